// The Bike Setup, Suspension and Gearing, and Advanced Stability Setup
// screens. A change reaches the player's bike at once only while the viewed
// rider is the player's own; otherwise the next race start applies the setup.
#include "game/menu/menu_bike_setup.h"

#include <cmath>
#include <cstdio>

#include "bike/physics/bike.h"
#include "bike/physics/bike_info.h"
#include "game/globals.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/menu/menu.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/text.h"

#include <GL/gl.h>

// Runs three menu screens, each with a key handler, a draw function and a null-ended list of row
// boxes, all tied together by row number. A key handler asks menu_row_move for the current row,
// lets that row's widget change its g_cfg_ value, and then passes the change to the bike from
// setup_local_bike if there is one. Without a bike the new value simply stays in the
// configuration. Row 0 is the back button on each screen, so widget tables that start at a later
// row are indexed with an offset. Inserting or moving a row means changing the tables, the box
// list, the row tests and the draw order together.
#define DEGREES_TO_RADIANS 0.017453292519943295

static const int STOP_WHEELIES_MAP[3] = {0, 3, 2};

// The option order differs from the bike's numbering, so an index must pass through the map:
// option 1 becomes 3. An index outside 0 to 2 gives 0, the same value as the first option.
int stop_wheelies_value(int index) { return index >= 0 && index < 3 ? STOP_WHEELIES_MAP[index] : 0; }

// Looked up again for each key press, because the viewed slot can change between presses. Callers
// must test the result for null before they use it.
Bike *setup_local_bike()
{
    int slot = g_viewed_slot;
    // The range tests come first, so a slot such as -1 never reaches g_rider_kind or g_bikes.
    if (slot < 0 || slot >= MAX_RIDERS || g_rider_kind[slot] != RIDER_LOCAL)
        return nullptr;
    return g_bikes[slot];
}

// Works from the selected index, so g_cfg_bike.index must already hold the new model when this is
// called.
void bike_graphics_rebuild()
{
    int i = g_cfg_bike.index;
    // The lists are rebuilt before skin_choice_take reads the names, so the texture choice is made
    // from the new model's skins. An index outside the prefix table passes a null prefix instead
    // of reading past the end.
    skin_lists_build(&g_skin_paths, &g_skin_names, i >= 0 && i < BIKE_MENU_MODELS ? g_bike_skin_prefixes[i] : nullptr);
    skin_choice_take(&g_cfg_bike_texture, &g_skin_names);
    g_net_info_changed = 1;
}

void bike_choice_changed(int index)
{
    // Picking the model that is already selected stops here, so the chosen graphics survive. The
    // index is also checked against the option count before it is stored.
    if (index == g_cfg_bike.index || index < 0 || index >= g_cfg_bike.count)
        return;
    g_cfg_bike.index = index;
    bike_graphics_rebuild();
}

// The suspension and stability screens do not count as editing, so opening one of them from Bike
// Setup already ends the hold.
int rider_info_editing() { return g_menu_screen == MENU_BIKE_SETUP || g_menu_screen == MENU_PICKER; }

// Bike Setup.

static ButtonWidget g_setup_back = {"Back to Main Menu", {-1, -1, -1, -1}};
static ButtonWidget g_setup_suspension = {"Suspension and Gearing", {-1, -1, -1, -1}};
static ButtonWidget g_setup_stability = {"Advanced Stability Setup", {-1, -1, -1, -1}};

// Entry n is the box of row n, from 0 for the back button to 24 for the lean indicator. The order
// must follow the row tests in bike_setup_menu_key, and the null marks the end.
const WidgetRect *const g_bike_setup_rects[] = {
    &g_setup_back.rect,           &g_setup_suspension.rect,     &g_setup_stability.rect,
    &g_cfg_bike.rect,             &g_cfg_name.rect,             &g_cfg_number.rect,
    &g_cfg_rider_texture.rect,    &g_cfg_head_texture.rect,     &g_cfg_bike_texture.rect,
    &g_cfg_wheel_texture.rect,    &g_cfg_stability.rect,        &g_cfg_auto_clutch_rpms.rect,
    &g_cfg_brake_torque.rect,     &g_cfg_rear_brake_torque.rect, &g_cfg_max_dab_speed.rect,
    &g_cfg_arcade.rect,           &g_cfg_front_brake.rect,      &g_cfg_rear_brake.rect,
    &g_cfg_stop_wheelies.rect,    &g_cfg_auto_shift.rect,       &g_cfg_auto_dab.rect,
    &g_cfg_sticky_dab.rect,       &g_cfg_auto_align.rect,       &g_cfg_reverse_steering.rect,
    &g_cfg_lean_indicator.rect,   nullptr,
};

// Rows 6 to 9, indexed with row - 6. The titles below use the same index, so both arrays must keep
// one order.
static ChoiceWidget *const APPEARANCE[4] = {&g_cfg_rider_texture, &g_cfg_head_texture, &g_cfg_bike_texture,
                                            &g_cfg_wheel_texture};
static const char *const APPEARANCE_TITLES[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics",
                                                 "Choose Wheel Graphics"};
// Rows 10 to 14, indexed with row - 10. The first entry has its own branch in the key handler but
// is drawn in the same loop as the others.
static SliderWidget *const SETUP_SLIDERS[5] = {&g_cfg_stability, &g_cfg_auto_clutch_rpms, &g_cfg_brake_torque,
                                               &g_cfg_rear_brake_torque, &g_cfg_max_dab_speed};
// Rows 15 to 24, indexed with row - 15. The case numbers in option_key depend on this order.
static ChoiceWidget *const SETUP_OPTIONS[10] = {&g_cfg_arcade,    &g_cfg_front_brake,  &g_cfg_rear_brake,
                                                &g_cfg_stop_wheelies, &g_cfg_auto_shift, &g_cfg_auto_dab,
                                                &g_cfg_sticky_dab, &g_cfg_auto_align, &g_cfg_reverse_steering,
                                                &g_cfg_lean_indicator};

// These keys open the full list on a choice row; other keys go to the choice widget, which changes
// the option in place.
static int picker_key(int code)
{
    return menu_key_is(code, MENU_KEY_ENTER) || menu_key_is(code, MENU_KEY_KEYPAD_ENTER) ||
           menu_key_is(code, MENU_KEY_CLICK);
}

// The option rows 15..24: the choice, then its setter on the player's bike.
static void option_key(int row, int code, Bike *b)
{
    // Row 15 gives entry 0 and row 24 gives entry 9. The caller must not pass a lower row, since
    // the index would turn negative.
    ChoiceWidget *choice = SETUP_OPTIONS[row - 15];
    widget_choice_key(choice, code);
    // The choice has already been changed, so without a bike only the setting is kept.
    if (!b)
        return;
    switch (row) {
    // While arcade is disabled the bike is given 0 whatever the option says, but the option itself
    // keeps the player's choice.
    case 15: bike_set_arcade(b, g_arcade_disabled ? 0 : choice->index); break;
    case 16: bike_set_front_brake_antilock(b, choice->index); break;
    case 17: bike_set_rear_brake_antilock(b, choice->index); break;
    // The bike takes the mapped value, not the index: option 1 is sent as 3.
    case 18: bike_set_stop_wheelies(b, stop_wheelies_value(choice->index)); break;
    case 19: bike_set_auto_shift(b, choice->index); break;
    case 20: bike_set_auto_dab(b, choice->index); break;
    case 22: bike_set_auto_align(b, choice->index); break;
    default: break;  // read where they are used: the bindings and the HUD
    }
}

void bike_setup_menu_key(int code)
{
    // The second argument is the highest row number, not the number of rows: 24 here stands for 25
    // rows, counting the back button as row 0.
    int row = menu_row_move(code, 24);
    Bike *b = setup_local_bike();
    if (row == 0) {
        if (widget_activated(&g_setup_back, code))
            menu_open(MENU_MAIN);
    } else if (row == 1) {
        if (widget_activated(&g_setup_suspension, code))
            menu_open(MENU_SUSPENSION);
    } else if (row == 2) {
        if (widget_activated(&g_setup_stability, code))
            menu_open(MENU_STABILITY);
    } else if (row == 3) {
        if (picker_key(code)) {
            // The picker reports the selection through bike_choice_changed, which stores the index
            // and rebuilds the graphics. That is why this branch does neither.
            list_picker_open(&g_cfg_bike, "Choose Bike", bike_choice_changed);
        } else {
            // The old index is kept because the widget changes it in place. The rebuild resets the
            // graphics choice, so it must run only when the model really differs.
            int before = g_cfg_bike.index;
            widget_choice_key(&g_cfg_bike, code);
            if (g_cfg_bike.index != before)
                bike_graphics_rebuild();
        }
    } else if (row == 4 || row == 5) {
        widget_text_field_key(row == 4 ? &g_cfg_name : &g_cfg_number, code);
        // Raised for each key handled on these two rows, without comparing the text before and
        // after.
        g_net_info_changed = 1;
    } else if (row <= 9) {
        // Rows 0 to 5 were taken by the branches above, so row - 6 stays within 0 to 3.
        if (picker_key(code))
            list_picker_open(APPEARANCE[row - 6], APPEARANCE_TITLES[row - 6], picker_select_option);
        else
            widget_choice_key(APPEARANCE[row - 6], code);
        g_net_info_changed = 1;
    } else if (row == 10) {
        // A shortcut from the stability slider to the advanced screen. Returning at once keeps the
        // key away from the slider and from setup_apply.
        if (code == '*') {
            menu_open(MENU_STABILITY);
            return;
        }
        // Only the whole part counts: a move from 2.0 to 2.4 loads no preset, while a move from
        // 2.9 to 3.0 does. Comparing first avoids loading the same preset again on a key that
        // leaves the level unchanged.
        int before = (int)g_cfg_stability.value;
        widget_slider_key(&g_cfg_stability, code);
        if ((int)g_cfg_stability.value != before)
            stability_preset((int)g_cfg_stability.value);
        // Comes after stability_preset, so the setup is applied with the preset for the new level
        // already loaded.
        if (b)
            setup_apply(b);
    } else if (row <= 14) {
        // Rows 11 to 14 reach entries 1 to 4. The whole setup is applied again instead of calling
        // one setter for each slider.
        widget_slider_key(SETUP_SLIDERS[row - 10], code);
        if (b)
            setup_apply(b);
    } else {
        option_key(row, code, b);
    }
}

// Each menu_translate moves on from the position before it, and origin follows so that the widgets
// get matching coordinates. Changing one offset therefore shifts everything drawn after it.
void bike_setup_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Bike Setup", &g_setup_back, origin, scale);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_setup_suspension, g_menu_row == 1, origin, scale, g_widget_width, 0);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_setup_stability, g_menu_row == 2, origin, scale, g_widget_width, 0);

    // Moves to a right-hand column for the bike, name and number rows, beside the buttons.
    menu_translate(origin, scale, 21.993f, 0.875f);
    widget_choice_draw(&g_cfg_bike, g_menu_row == 3, origin, scale, 20.333f, 0, 0.33f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_text_field_draw(&g_cfg_name, g_menu_row == 4, origin, scale, 20.333f, 0, 0.33f);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_text_field_draw(&g_cfg_number, g_menu_row == 5, origin, scale, 20.333f, 0, 0.33f);

    // Returns to the left side below both columns. The net shift is 21.993 - 21.663 = 0.33, so the
    // rows from here on start 0.33 to the right of the buttons.
    menu_translate(origin, scale, -21.663f, -1.875f);
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_choice_draw(APPEARANCE[i], g_menu_row == 6 + i, origin, scale, MENU_PAGE_WIDTH, 0, 0.33f);
    }
    menu_translate(origin, scale, 0, -1.875f);
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_slider_draw(SETUP_SLIDERS[i], g_menu_row == 10 + i, origin, scale, MENU_PAGE_WIDTH, 0, 0.5f);
    }
    menu_translate(origin, scale, 0, -1.875f);
    for (int i = 0; i < 10; i++) {
        // The sixth option starts the second column. The left column has taken four row steps by
        // then, so the 5.5 upward must equal four steps for row 20 to sit level with row 15.
        if (i == 5)
            menu_translate(origin, scale, 21.663f, 5.5f);
        else if (i > 0)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_choice_draw(SETUP_OPTIONS[i], g_menu_row == 15 + i, origin, scale, 20.333f, 0, 0.67f);
    }
    menu_end();
}

// Suspension and Gearing.

static ButtonWidget g_suspension_back = {"Back to Bike Setup Menu", {-1, -1, -1, -1}};

// Row n uses entry n - 1. The case numbers in suspension_value_text and the group starts in
// suspension_menu_draw rely on this order.
static SliderWidget *const SUSPENSION_SLIDERS[SUSPENSION_ROWS] = {
    &g_cfg_fork_compression_adjustment,  &g_cfg_fork_slow_compression_adjustment,
    &g_cfg_fork_rebound_adjustment,      &g_cfg_fork_slow_rebound_adjustment,
    &g_cfg_fork_spring_rate_adjustment,  &g_cfg_fork_preload_adjustment,
    &g_cfg_fork_oil_level_adjustment,    &g_cfg_shock_compression_adjustment,
    &g_cfg_shock_slow_compression_adjustment, &g_cfg_shock_rebound_adjustment,
    &g_cfg_shock_slow_rebound_adjustment, &g_cfg_shock_spring_rate_adjustment,
    &g_cfg_shock_preload_adjustment,     &g_cfg_front_sprocket_adjustment,
    &g_cfg_rear_sprocket_adjustment,     &g_cfg_rider_yspring,
    &g_cfg_rider_ydamping,               &g_cfg_rider_zspring,
    &g_cfg_rider_zdamping,               &g_cfg_rider_mass_distribution,
};

// Holds the back button at 0, so here row n is entry n, one further along than in
// SUSPENSION_SLIDERS.
const WidgetRect *const g_suspension_rects[] = {
    &g_suspension_back.rect,
    &g_cfg_fork_compression_adjustment.rect,
    &g_cfg_fork_slow_compression_adjustment.rect,
    &g_cfg_fork_rebound_adjustment.rect,
    &g_cfg_fork_slow_rebound_adjustment.rect,
    &g_cfg_fork_spring_rate_adjustment.rect,
    &g_cfg_fork_preload_adjustment.rect,
    &g_cfg_fork_oil_level_adjustment.rect,
    &g_cfg_shock_compression_adjustment.rect,
    &g_cfg_shock_slow_compression_adjustment.rect,
    &g_cfg_shock_rebound_adjustment.rect,
    &g_cfg_shock_slow_rebound_adjustment.rect,
    &g_cfg_shock_spring_rate_adjustment.rect,
    &g_cfg_shock_preload_adjustment.rect,
    &g_cfg_front_sprocket_adjustment.rect,
    &g_cfg_rear_sprocket_adjustment.rect,
    &g_cfg_rider_yspring.rect,
    &g_cfg_rider_ydamping.rect,
    &g_cfg_rider_zspring.rect,
    &g_cfg_rider_zdamping.rect,
    &g_cfg_rider_mass_distribution.rect,
    nullptr,
};

// Leaves out untouched when it returns 0, so a caller must check the result before using the text.
int suspension_value_text(int row, char *out, size_t size)
{
    int b = g_cfg_bike.index;
    // The name is read only when the option list exists and the index lies inside it; otherwise
    // the lookup is skipped and info stays null.
    const char *model = g_cfg_bike.options && b >= 0 && b < g_cfg_bike.count ? g_cfg_bike.options[b] : nullptr;
    const BikeInfo *info = model ? bike_info_find(model) : nullptr;
    // The row must be checked before the slider table is read, because row 0 would index entry -1.
    if (!info || row < 1 || row > SUSPENSION_ROWS)
        return 0;
    // The slider holds a percentage and the bike_info functions take a fraction: 25 becomes 0.25.
    float fraction = (float)(SUSPENSION_SLIDERS[row - 1]->value * 0.01);
    double value = SUSPENSION_SLIDERS[row - 1]->value;
    switch (row) {
    case 5: snprintf(out, size, "%.3f kg/mm", bike_info_fork_spring_rate(info, fraction)); return 1;
    case 6: snprintf(out, size, "%.2f mm", bike_info_fork_preload(info, fraction)); return 1;
    case 7: snprintf(out, size, "%.2f mm", bike_info_fork_oil_level(info, fraction)); return 1;
    case 12: snprintf(out, size, "%.2f kg/mm", bike_info_shock_spring_rate(info, fraction)); return 1;
    case 13: snprintf(out, size, "%.2f mm", bike_info_shock_preload(info, fraction)); return 1;
    // Sprocket sliders count teeth, so the plain value is added to the model's own number: 13
    // teeth with the slider at -1 reads "12.00 teeth".
    case 14: snprintf(out, size, "%.2f teeth", bike_info_front_sprocket(info) + value); return 1;
    case 15: snprintf(out, size, "%.2f teeth", bike_info_rear_sprocket(info) + value); return 1;
    default: return 0;
    }
}

void suspension_menu_key(int code)
{
    int row = menu_row_move(code, SUSPENSION_ROWS);
    if (row == 0) {
        if (widget_activated(&g_suspension_back, code))
            menu_open(MENU_BIKE_SETUP);
        // Leaving here keeps row - 1 below from becoming -1 on the back button.
        return;
    }
    widget_slider_key(SUSPENSION_SLIDERS[row - 1], code);
    // The whole setup is applied after each key on a slider row, whichever slider it was.
    if (Bike *b = setup_local_bike())
        setup_apply(b);
}

void suspension_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Suspension and Gearing", &g_suspension_back, origin, scale);
    // Closes the title frame before menu_begin opens a second block for the rows. Each begin needs
    // its own menu_end, so the function ends with another.
    menu_end();
    menu_begin(40, 0, -1.125f, origin, scale);
    // Moves down by 4.875 * 1.25 = 6.09375 units before the first row.
    menu_translate(origin, scale, 0, (-1.375f - 3.5f) * 1.25f);
    // The groups: fork, shock, the two sprockets, rider vertical, rider forward, mass.
    static const int GROUP_STARTS[] = {1, 8, 14, 15, 16, 18, 20};
    char text[64];
    for (int row = 1; row <= SUSPENSION_ROWS; row++) {
        if (row > 1) {
            int starts = 0;
            // A row listed in GROUP_STARTS gets the 1.875 gap instead of the normal step: row 8 is
            // set apart from row 7, row 9 follows closely. The entry for row 1 has no effect,
            // since the first row is not moved.
            for (int s : GROUP_STARTS)
                starts |= s == row;
            menu_translate(origin, scale, 0, starts ? -1.875f : -MENU_ROW_STEP);
        }
        widget_slider_draw(SUSPENSION_SLIDERS[row - 1], g_menu_row == row, origin, scale, 52.663f, 0, 0.5f);
        // Drawn after the slider so that the text lies over it. Rows without a physical value show
        // the slider alone.
        if (suspension_value_text(row, text, sizeof text))
            text_draw_centred(0.5f, 0.5f, 0.5f, 0.8f, 20.998f, 52.663f, text);
    }
    menu_end();
}

// Advanced Stability Setup.

static ButtonWidget g_stability_back = {"Back to Bike Setup Menu", {-1, -1, -1, -1}};

// Row n uses entry n - 1, and the setter cases in stability_menu_key must follow the same order.
static SliderWidget *const STABILITY_SLIDERS[STABILITY_ROWS] = {
    &g_cfg_leveling,           &g_cfg_roll_damping,       &g_cfg_roll_limit_angle,      &g_cfg_roll_limit_factor,
    &g_cfg_steering_damping,   &g_cfg_steering_strength,  &g_cfg_max_steering_force,    &g_cfg_direct_steering,
    &g_cfg_slow_damping_speed, &g_cfg_slow_damping_factor, &g_cfg_land_damping_falloff, &g_cfg_land_damping_factor,
    &g_cfg_full_lock_speed,    &g_cfg_restricted_lock_speed, &g_cfg_restricted_lock,
};

// Starts with the back button, so the box of row n is entry n and the sliders follow in table
// order.
const WidgetRect *const g_stability_rects[] = {
    &g_stability_back.rect,
    &g_cfg_leveling.rect,
    &g_cfg_roll_damping.rect,
    &g_cfg_roll_limit_angle.rect,
    &g_cfg_roll_limit_factor.rect,
    &g_cfg_steering_damping.rect,
    &g_cfg_steering_strength.rect,
    &g_cfg_max_steering_force.rect,
    &g_cfg_direct_steering.rect,
    &g_cfg_slow_damping_speed.rect,
    &g_cfg_slow_damping_factor.rect,
    &g_cfg_land_damping_falloff.rect,
    &g_cfg_land_damping_factor.rect,
    &g_cfg_full_lock_speed.rect,
    &g_cfg_restricted_lock_speed.rect,
    &g_cfg_restricted_lock.rect,
    nullptr,
};

void stability_menu_key(int code)
{
    int row = menu_row_move(code, STABILITY_ROWS);
    if (row == 0) {
        if (widget_activated(&g_stability_back, code))
            menu_open(MENU_BIKE_SETUP);
        return;
    }
    SliderWidget *slider = STABILITY_SLIDERS[row - 1];
    widget_slider_key(slider, code);
    // The slider has already taken the key, so returning without a bike still keeps the new
    // setting.
    Bike *b = setup_local_bike();
    if (!b)
        return;
    float v = (float)slider->value;
    // Only the setter of the changed row is called, unlike the suspension screen, which applies
    // the whole setup.
    switch (row) {
    case 1: bike_set_leveling(b, v); break;
    case 2: bike_set_roll_damping(b, v); break;
    // The menu shows degrees and the bike takes radians: 45 becomes about 0.785. Row 15 is the
    // other angle and is converted in the same way.
    case 3: bike_set_roll_limit_angle(b, (float)(slider->value * DEGREES_TO_RADIANS)); break;
    case 4: bike_set_roll_limit_factor(b, v); break;
    case 5: bike_set_steering_damping(b, v); break;
    case 6: bike_set_steering_strength(b, v); break;
    case 7: bike_set_max_steering_force(b, v); break;
    case 8: bike_set_direct_steering(b, v); break;
    case 9: bike_set_slow_damping_speed(b, v); break;
    case 10: bike_set_slow_damping_factor(b, v); break;
    case 11: bike_set_land_damping_falloff(b, v); break;
    case 12: bike_set_land_damping_factor(b, v); break;
    case 13: bike_set_full_lock_speed(b, v); break;
    case 14: bike_set_restricted_lock_speed(b, v); break;
    case 15: bike_set_restricted_lock(b, (float)(slider->value * DEGREES_TO_RADIANS)); break;
    default: break;
    }
}

void stability_menu_draw()
{
    float origin[2], scale[2];
    menu_frame_begin("Advanced Stability Setup", &g_stability_back, origin, scale);
    // Leaves 1.5 units more than a normal row step between the back button and the first slider.
    menu_translate(origin, scale, 0, -(1.5f + MENU_ROW_STEP));
    for (int row = 1; row <= STABILITY_ROWS; row++) {
        if (row > 1)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_slider_draw(STABILITY_SLIDERS[row - 1], g_menu_row == row, origin, scale, MENU_PAGE_WIDTH, 0, 0.5f);
    }
    menu_end();
}
