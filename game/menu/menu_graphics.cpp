// The Graphics/Sound Setup screen with its four presets, and the Advanced
// Graphics Setup screen with the twelve settings the presets set.
#include "game/menu/menu_graphics.h"

#include <cstdio>

#include "bike/draw/roost.h"
#include "render/render_settings.h"
#include "game/menu/menu.h"
#include "game/shell/settings.h"
#include "render/gl_caps.h"
#include "render/text.h"

#include <GL/gl.h>

// Edits the graphics, camera and sound settings on one screen and the detailed graphics settings
// on another. Presets are plain rows of numbers copied into the g_cfg_ widgets, and the active
// preset is found by comparing those widgets with the table, so no separate record of it exists.
// Key handlers and draw functions share row numbers, which also index the widget tables and box
// lists. Most changes stay in the widgets, while roost density and reflections are also copied to
// live variables on the advanced screen.
extern int g_fbo_available;
extern int g_shaders_available;

// Columns: Compatibility, High FPS, Normal, High Detail.
const GraphicsPreset GRAPHICS_PRESETS[GRAPHICS_PRESET_COUNT] = {
    {"Compatibility", 70, 9, 1, 1, 0, 0, 1, 50, 9, 1, 1, 1000},
    {"High FPS", 50, 7, 1, 1, 1, 2, 0, 25, 7, 0, 0, 0},
    {"Normal", 70, 9, 2, 1, 1, 4, 1, 50, 9, 1, 1, 1000},
    {"High Detail", 90, 10, 3, 1, 0, 4, 1, 75, 10, 1, 1, 1000},
};

// An index outside the table changes nothing. A valid one overwrites all twelve settings,
// including those the player had adjusted by hand.
void graphics_preset_apply(int preset)
{
    if (preset < 0 || preset >= GRAPHICS_PRESET_COUNT)
        return;
    const GraphicsPreset &p = GRAPHICS_PRESETS[preset];
    // Sliders take the number in value and choices take it in index, so a setting that changes its
    // widget kind needs a change here and in graphics_preset_current.
    g_cfg_ground_detail.value = p.ground_detail;
    g_cfg_ground_texture_detail.value = p.ground_texture_levels;
    g_cfg_ground_texture_dim.index = p.ground_texture_dim;
    g_cfg_ground_mipmaps.index = p.ground_mipmaps;
    g_cfg_texture_compress.index = p.texture_compress;
    g_cfg_render_method.index = p.render_method;
    g_cfg_use_shader.index = p.use_shader;
    g_cfg_model_detail.value = p.model_detail;
    g_cfg_model_texture_detail.value = p.model_texture_detail;
    g_cfg_lens_flare.index = p.lens_flare;
    g_cfg_reflections.index = p.reflections;
    g_cfg_roost_density.value = p.roost_density;
}

// Returns the first preset that matches in full, or -1. Setting the values back by hand makes the
// preset's name appear again.
int graphics_preset_current()
{
    for (int i = 0; i < GRAPHICS_PRESET_COUNT; i++) {
        const GraphicsPreset &p = GRAPHICS_PRESETS[i];
        // All twelve must agree, because presets share numbers: Compatibility and Normal both
        // start with 70 and 9. Changing ground detail from 70 to 71 is enough to match none. A
        // setting added to the presets must be compared here too.
        if (g_cfg_ground_detail.value == p.ground_detail &&
            g_cfg_ground_texture_detail.value == p.ground_texture_levels &&
            g_cfg_ground_texture_dim.index == p.ground_texture_dim && g_cfg_ground_mipmaps.index == p.ground_mipmaps &&
            g_cfg_texture_compress.index == p.texture_compress && g_cfg_render_method.index == p.render_method &&
            g_cfg_use_shader.index == p.use_shader && g_cfg_model_detail.value == p.model_detail &&
            g_cfg_model_texture_detail.value == p.model_texture_detail && g_cfg_lens_flare.index == p.lens_flare &&
            g_cfg_reflections.index == p.reflections && g_cfg_roost_density.value == p.roost_density)
            return i;
    }
    return -1;
}

void graphics_preset_label(char *out, size_t size)
{
    // Worked out afresh on each call, so the label follows edits made on the advanced screen.
    int i = graphics_preset_current();
    snprintf(out, size, "Current Settings: %s", i >= 0 ? GRAPHICS_PRESETS[i].name : "Custom");
}

// Only method 2 depends on framebuffer support; other indexes count as available.
int render_method_available()
{
    // "Hardware/Direct" draws into framebuffer objects.
    return !(g_cfg_render_method.index == 2 && !g_fbo_available);
}

int shaders_available() { return g_shaders_available != 0; }

// Graphics/Sound Setup.

static ButtonWidget g_graphics_back = {"Back to Main Menu", {-1, -1, -1, -1}};
static ButtonWidget g_graphics_advanced = {"Advanced Graphics Setup", {-1, -1, -1, -1}};
// Must keep the order of GRAPHICS_PRESETS, since row - 2 selects both the button and the preset it
// applies.
static ButtonWidget g_graphics_presets[GRAPHICS_PRESET_COUNT] = {
    {"Use Compatibility Settings", {-1, -1, -1, -1}},
    {"Use High FPS Settings", {-1, -1, -1, -1}},
    {"Use Normal Settings", {-1, -1, -1, -1}},
    {"Use High Detail Settings", {-1, -1, -1, -1}},
};
static ButtonWidget g_graphics_switch = {"Switch To Selected Mode Now", {-1, -1, -1, -1}};

// Entry n is the box of row n: the presets take 2 to 5, and the sliders take 10 to 16.
const WidgetRect *const g_graphics_rects[] = {
    &g_graphics_back.rect,
    &g_graphics_advanced.rect,
    &g_graphics_presets[0].rect,
    &g_graphics_presets[1].rect,
    &g_graphics_presets[2].rect,
    &g_graphics_presets[3].rect,
    &g_cfg_video_mode.rect,
    &g_graphics_switch.rect,
    &g_cfg_hide_rider.rect,
    &g_cfg_rigid_camera.rect,
    &g_cfg_field_of_view.rect,
    &g_cfg_first_person_height.rect,
    &g_cfg_first_person_angle.rect,
    &g_cfg_third_person_height.rect,
    &g_cfg_third_person_distance.rect,
    &g_cfg_volume.rect,
    &g_cfg_comp_volume.rect,
    nullptr,
};

// Rows 10 to 16, indexed with row - 10 in the key handler and drawn in the same order.
static SliderWidget *const GRAPHICS_SLIDERS[7] = {
    &g_cfg_field_of_view,        &g_cfg_first_person_height, &g_cfg_first_person_angle, &g_cfg_third_person_height,
    &g_cfg_third_person_distance, &g_cfg_volume,              &g_cfg_comp_volume,
};

void graphics_sound_menu_key(int code)
{
    int row = menu_row_move(code, 16);
    if (row == 0) {
        if (widget_activated(&g_graphics_back, code))
            menu_open(MENU_MAIN);
    } else if (row == 1) {
        if (widget_activated(&g_graphics_advanced, code))
            menu_open(MENU_ADVANCED_GRAPHICS);
    } else if (row >= 2 && row <= 5) {
        if (widget_activated(&g_graphics_presets[row - 2], code))
            graphics_preset_apply(row - 2);
    } else if (row == 6) {
        // Only selects a mode; the display is switched by the button on row 7.
        widget_choice_key(&g_cfg_video_mode, code);
    } else if (row == 7) {
        if (widget_activated(&g_graphics_switch, code))
            menu_display_switch();
    } else if (row == 8) {
        widget_choice_key(&g_cfg_hide_rider, code);
    } else if (row == 9) {
        widget_choice_key(&g_cfg_rigid_camera, code);
    } else {
        // Rows 0 to 9 are handled above and 16 is the highest row, so the index stays within 0 to
        // 6.
        widget_slider_key(GRAPHICS_SLIDERS[row - 10], code);
    }
}

void graphics_sound_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Graphics/Sound Setup", &g_graphics_back, origin, scale);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_graphics_advanced, g_menu_row == 1, origin, scale, g_widget_width, 0);
    menu_end();

    // The first block was closed above, so this one sets its own origin and scale for the
    // remaining rows.
    menu_begin(36, 0, -(6 + g_widget_border), origin, scale);
    // Indents the presets by 12, undone after the loop. As 12 + 23.33 + 12 = 47.33, they sit
    // centred over the wider rows below.
    menu_translate(origin, scale, 12, -1.875f);
    char label[64];
    graphics_preset_label(label, sizeof label);
    menu_text_box(label, g_style_label.text, g_style_label.box, 23.33f, 0);
    for (int i = 0; i < GRAPHICS_PRESET_COUNT; i++) {
        menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_button_draw(&g_graphics_presets[i], g_menu_row == 2 + i, origin, scale, 23.33f, 0);
    }
    menu_translate(origin, scale, -12, -1.875f);
    widget_choice_draw(&g_cfg_video_mode, g_menu_row == 6, origin, scale, 47.33f, 0, 0.5f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_graphics_switch, g_menu_row == 7, origin, scale, 47.33f, 0);
    menu_translate(origin, scale, 0, -1.875f);
    widget_choice_draw(&g_cfg_hide_rider, g_menu_row == 8, origin, scale, 47.33f, 0, 0.5f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_choice_draw(&g_cfg_rigid_camera, g_menu_row == 9, origin, scale, 47.33f, 0, 0.5f);
    for (int i = 0; i < 7; i++) {
        menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_slider_draw(GRAPHICS_SLIDERS[i], g_menu_row == 10 + i, origin, scale, 47.33f, 0, 0.5f);
    }
    // 23.67 is half of the 47.33 row width, so the text range from -12.5 to 12.5 is centred under
    // the rows.
    menu_translate(origin, scale, 23.67f, -1.5f);
    text_draw_centred(1, 0, 0, 1, -12.5f, 12.5f, "Some settings will not take effect until next restart");
    // Plain GL calls are enough from here on: the remaining lines are text without a clickable
    // box, so origin and scale need not follow.
    glTranslatef(0, -1, 0);
    glScalef(0.75f, 0.75f, 0.75f);
    const char *lines[4] = {"Driver info:", g_gl_caps.vendor, g_gl_caps.renderer, g_gl_caps.version};
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            glTranslatef(0, -1, 0);
        // The limits are divided by 0.75 to cancel the scaling: 16.67 * 0.75 is 12.5 again. A
        // missing driver string is shown as "NULL" instead of being passed on as a null pointer.
        text_draw_centred(1, 1, 1, 1, -12.5f / 0.75f, 12.5f / 0.75f, lines[i] ? lines[i] : "NULL");
    }
    menu_end();
}

// Advanced Graphics Setup.

static ButtonWidget g_advanced_back = {"Back to Graphics/Sound Menu", {-1, -1, -1, -1}};

// Must follow the row numbers in advanced_slider and advanced_choice, with the back button as
// entry 0.
const WidgetRect *const g_advanced_graphics_rects[] = {
    &g_advanced_back.rect,
    &g_cfg_ground_detail.rect,
    &g_cfg_ground_texture_detail.rect,
    &g_cfg_ground_texture_dim.rect,
    &g_cfg_ground_mipmaps.rect,
    &g_cfg_texture_compress.rect,
    &g_cfg_render_method.rect,
    &g_cfg_use_shader.rect,
    &g_cfg_model_detail.rect,
    &g_cfg_model_texture_detail.rect,
    &g_cfg_roost_density.rect,
    &g_cfg_lens_flare.rect,
    &g_cfg_reflections.rect,
    nullptr,
};

// Row 1..12: a slider or a choice.
static SliderWidget *advanced_slider(int row)
{
    // Null tells the caller that the row is not a slider. Together with advanced_choice this
    // covers rows 1 to 12 once each, so a new row belongs in exactly one of the two.
    switch (row) {
    case 1: return &g_cfg_ground_detail;
    case 2: return &g_cfg_ground_texture_detail;
    case 8: return &g_cfg_model_detail;
    case 9: return &g_cfg_model_texture_detail;
    case 10: return &g_cfg_roost_density;
    default: return nullptr;
    }
}

static ChoiceWidget *advanced_choice(int row)
{
    switch (row) {
    case 3: return &g_cfg_ground_texture_dim;
    case 4: return &g_cfg_ground_mipmaps;
    case 5: return &g_cfg_texture_compress;
    case 6: return &g_cfg_render_method;
    case 7: return &g_cfg_use_shader;
    case 11: return &g_cfg_lens_flare;
    case 12: return &g_cfg_reflections;
    default: return nullptr;
    }
}

void graphics_menu_key(int code)
{
    int row = menu_row_move(code, 12);
    if (row == 0) {
        if (widget_activated(&g_advanced_back, code))
            menu_open(MENU_GRAPHICS);
        return;
    }
    // The slider is tried first and the choice only when there is none, so one widget gets the
    // key.
    if (SliderWidget *slider = advanced_slider(row))
        widget_slider_key(slider, code);
    else if (ChoiceWidget *choice = advanced_choice(row))
        widget_choice_key(choice, code);
    // These two take effect at once; the others wait for the next start.
    if (row == 10)
        g_roost_frequency = (int32_t)g_cfg_roost_density.value;
    else if (row == 12)
        g_reflections = g_cfg_reflections.index;
}

static void availability_box(int available)
{
    const WidgetStyle &style = available ? g_style_good : g_style_bad;
    glPushMatrix();
    // The border widths cancel out: the box ends at 31.67 + 10.997 - 0.67 = 41.997 whatever the
    // border is.
    glTranslatef(31.67f + 3 * g_widget_border, 0, 0);
    menu_text_box(available ? "Available" : "Not Available", style.text, style.box,
                  10.997f - 3 * g_widget_border - 0.67f, 0.5f);
    glPopMatrix();
}

void advanced_graphics_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Advanced Graphics Setup", &g_advanced_back, origin, scale);
    menu_translate(origin, scale, 0, -(1.5f + MENU_ROW_STEP));
    for (int row = 1; row <= 12; row++) {
        if (row > 1)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        int highlighted = g_menu_row == row;
        // Rows 6 and 7 are cut to 31.67 to leave room for the availability box on their right.
        // Their label share rises to 0.663, which keeps the label about 21 units wide.
        float width = row == 6 || row == 7 ? 31.67f : MENU_PAGE_WIDTH;
        float fraction = row == 6 || row == 7 ? 0.663f : 0.5f;
        // For rows 1 to 12 a null slider means that advanced_choice has a widget, so its result
        // needs no null test.
        if (SliderWidget *slider = advanced_slider(row))
            widget_slider_draw(slider, highlighted, origin, scale, width, 0, fraction);
        else
            widget_choice_draw(advanced_choice(row), highlighted, origin, scale, width, 0, fraction);
        // Asked again on each draw, so the box changes as soon as another render method is
        // selected.
        if (row == 6)
            availability_box(render_method_available());
        else if (row == 7)
            availability_box(shaders_available());
    }
    menu_end();
}
