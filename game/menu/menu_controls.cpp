// The Customize Controls screen: one row per binding, learned by pressing a
// key or moving an axis (the main loop takes the presses while learning).
#include <cstdio>

#include "game/shell/bindings.h"
#include "platform/open_devices.h"
#include "game/menu/menu.h"
#include "game/menu/menu_graphics.h"

#include <GL/gl.h>

// Shows the bindings as label and value rows and starts the learning of a new one. Row 0 is the
// back button and row n is g_key_bindings[n - 1]. Activating a row hands its binding to
// axes_watch, and while g_binding_watch points at a binding its row shows a prompt instead of a
// name. Drawing a row also stores its box, which the key handler later uses to test clicks.
static ButtonWidget g_controls_back = {"Back to Main Menu", {-1, -1, -1, -1}};

// Names bindings 0 to 18 and then the last one, so it covers them all only while BINDING_COUNT is
// 20. A new binding needs its own entry before the null.
const WidgetRect *const g_controls_rects[] = {
    &g_controls_back.rect,           &g_key_bindings[0].rect,  &g_key_bindings[1].rect,  &g_key_bindings[2].rect,
    &g_key_bindings[3].rect,         &g_key_bindings[4].rect,  &g_key_bindings[5].rect,  &g_key_bindings[6].rect,
    &g_key_bindings[7].rect,         &g_key_bindings[8].rect,  &g_key_bindings[9].rect,  &g_key_bindings[10].rect,
    &g_key_bindings[11].rect,        &g_key_bindings[12].rect, &g_key_bindings[13].rect, &g_key_bindings[14].rect,
    &g_key_bindings[15].rect,        &g_key_bindings[16].rect, &g_key_bindings[17].rect, &g_key_bindings[18].rect,
    &g_key_bindings[BINDING_COUNT - 1].rect, nullptr,
};

void binding_value_text(const KeyBinding *binding, char *out, size_t size)
{
    // The watched binding is tested first, so the prompt replaces its old name. A key name wins
    // over an axis name, and a calibration_max below 0 marks the axis as negative, while 0 counts
    // as positive.
    if (binding == g_binding_watch)
        snprintf(out, size, "<<PRESS A KEY>>");
    else if (binding->key_name)
        snprintf(out, size, "%.1023s", binding->key_name);
    else if (binding->axis_name)
        snprintf(out, size, "%.1000s %s", binding->axis_name,
                 binding->calibration_max < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, size, "None");
}

void binding_row_draw(KeyBinding *binding, int highlighted, const float origin[2], const float scale[2],
                      float width, float align, float label_fraction)
{
    // Large enough for the limits in binding_value_text: a key name is cut at 1023 characters, and
    // an axis name at 1000 before its direction is added.
    char value[1100];
    binding_value_text(binding, value, sizeof value);
    // Turns menu units into a clickable box, with y0 as the upper edge. Origin (2, 5), scale (10,
    // 10) and width 30 give x from 20 to 320 and y from 60 to 50.
    binding->rect.x0 = (int32_t)(origin[0] * scale[0]);
    binding->rect.y0 = (int32_t)((origin[1] + 1) * scale[1]);
    binding->rect.x1 = (int32_t)((origin[0] + width) * scale[0]);
    binding->rect.y1 = (int32_t)(origin[1] * scale[1]);
    menu_text_box(binding->label, g_style_label.text, g_style_label.box, width * label_fraction - g_widget_border,
                  align);
    // The shift to the value box is undone below, so the next row starts from the left edge again.
    // The two boxes stay two border widths apart.
    glPushMatrix();
    glTranslatef(width * label_fraction + g_widget_border, 0, 0);
    const WidgetStyle &style = highlighted ? g_style_highlight : g_style_normal;
    menu_text_box(value, style.text, style.box, width * (1 - label_fraction) - g_widget_border, align);
    glPopMatrix();
}

void controls_menu_key(int code)
{
    int row = menu_row_move(code, BINDING_COUNT);
    if (row == 0) {
        if (widget_activated(&g_controls_back, code))
            menu_open(MENU_MAIN);
        return;
    }
    KeyBinding *binding = &g_key_bindings[row - 1];
    // A click counts only over the row: the row may have been reached by keys.
    if (menu_key_is(code, MENU_KEY_ENTER) || menu_key_is(code, MENU_KEY_KEYPAD_ENTER) ||
        (menu_key_is(code, MENU_KEY_CLICK) && widget_rect_hover(&binding->rect)))
        axes_watch(g_window, binding);
}

void controls_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Customize Controls", &g_controls_back, origin, scale);
    menu_translate(origin, scale, 0, -1.875f);
    for (int i = 0; i < BINDING_COUNT; i++) {
        if (i > 0)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        binding_row_draw(&g_key_bindings[i], g_menu_row == i + 1, origin, scale, MENU_PAGE_WIDTH, 0, 0.25f);
    }
    menu_end();
}
