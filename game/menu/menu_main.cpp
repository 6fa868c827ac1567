// The three screens that frame the front end: the main menu, the console view
// over the message history, and the exit screen that asks for one more key.
#include "game/menu/menu.h"

#include "files/services.h"
#include "game/menu/console.h"
#include "game/globals.h"
#include "ui/screen.h"
#include "game/shell/shell.h"
#include "render/text.h"
#include "terrain/terrain.h"

#include <GL/gl.h>
#include <cmath>

// Keys on the main menu become a row number, and an activated row opens the screen held at the
// same index of MAIN_MENU_TARGETS. The console counts its fifty text rows back from the ring's
// next write position, less the scroll, and the exit screen adds a blinking warning for unsaved
// track edits. Each draw function opens a frame with menu_begin, steps down it with menu_translate
// and closes it with menu_end.
ButtonWidget g_main_menu_buttons[9] = {
    {"New Race", {}},   {"Playback Race", {}},        {"Points Series", {}},
    {"Time Trial", {}}, {"Multiplayer", {}},          {"Bike Setup", {}},
    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}}, {"Quit", {}},
};

// Must stay in the order of g_main_menu_buttons: row 6, Graphics/Sound Setup, opens entry 6,
// MENU_GRAPHICS. A new button also needs a rect below, a higher last row in main_menu_key and a
// higher count in main_menu_draw.
static const int MAIN_MENU_TARGETS[9] = {MENU_NEW_RACE,  MENU_PLAYBACK,   MENU_SERIES_LIST,
                                         MENU_TIME_TRIAL, MENU_MULTIPLAYER, MENU_BIKE_SETUP,
                                         MENU_GRAPHICS,  MENU_CONTROLS,   MENU_EXIT};

const WidgetRect *const g_main_menu_rects[] = {
    &g_main_menu_buttons[0].rect, &g_main_menu_buttons[1].rect, &g_main_menu_buttons[2].rect,
    &g_main_menu_buttons[3].rect, &g_main_menu_buttons[4].rect, &g_main_menu_buttons[5].rect,
    &g_main_menu_buttons[6].rect, &g_main_menu_buttons[7].rect, &g_main_menu_buttons[8].rect,
    nullptr,
};

void main_menu_key(int code)
{
    int row = menu_row_move(code, 8);
    if (!widget_activated(&g_main_menu_buttons[row], code))
        return;
    menu_open(MAIN_MENU_TARGETS[row]);
    if (g_menu_screen == MENU_PLAYBACK)
        playback_menu_enter();
    // The rest of this frame's keys must not end the program at once.
    if (g_menu_screen == MENU_EXIT)
        g_menu_screen_changed = 1;
}

float main_menu_disclaimer_alpha(double clock)
{
    // Full until 9 seconds, then a one-second fade: clock 9.25 gives 0.75, and 10 or later gives
    // 0.
    double a = 10 - clock;
    return a < 0 ? 0.0f : a > 1 ? 1.0f : (float)a;
}

void main_menu_draw()
{
    menu_backdrop_draw();
    float origin[2], scale[2];
    menu_begin(32, 0, -4.5f, origin, scale);
    for (int i = 0; i < 9; i++) {
        if (i > 0)
            menu_translate(origin, scale, 0, -MENU_ROW_STEP);
        widget_button_draw(&g_main_menu_buttons[i], g_menu_row == i, origin, scale, g_widget_width, 0);
    }
    menu_end();
    float a = main_menu_disclaimer_alpha(g_clock);
    if (a <= 0)
        return;
    text_lines_begin(40);
    glTranslatef(0, -37, 0);
    // Turns the 40-line height into a width in the same units: a 4:3 view gives 53.33. A zero
    // vertical extent gives 0 instead of a division by zero.
    float right = g_view_tan_y > 0 ? 40 * g_view_tan_x / g_view_tan_y : 0;
    text_draw_centred(1, 1, 1, a, 0, right, "Although this software depicts real objects and places, it is not");
    glTranslatef(0, -1, 0);
    text_draw_centred(1, 1, 1, a, 0, right, "endorsed by or affiliated with any of the subjects depicted.");
    menu_end();
}

static const char CONSOLE_SCROLL_MARKER[] = "^    ^    ^    ^    ^";

// Non-negative remainder: the scroll may reach back past the ring's start.
static int ring_index(long value, int size)
{
    // The remainder takes the sign of the dividend, so -3 % 100 is -3 and needs the size added to
    // become 97.
    long r = value % size;
    return (int)(r < 0 ? r + size : r);
}

int console_view_line(int i, int next, int scroll)
{
    // Row 49 with no scroll is next - 1, the newest line; each step of scroll moves the window one
    // line older.
    return ring_index((long)next - 50 - scroll + i, MESSAGE_LINES);
}

const char *console_line_text(int i, int next, int scroll)
{
    if (i == 49 && scroll > 0)
        return CONSOLE_SCROLL_MARKER;
    return g_message_ring[console_view_line(i, next, scroll)];
}

extern const WidgetRect *const g_console_rects[] = {&g_console_input.rect, nullptr};

void console_screen_draw()
{
    menu_gl_state();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    // At distance 1 the view reaches exactly its tangents to either side, so this rectangle covers
    // the whole screen.
    menu_fill_rect(0, 0, 0, 0.75f, -g_view_tan_x, -g_view_tan_y, g_view_tan_x, g_view_tan_y);
    glPopMatrix();
    float origin[2], scale[2];
    menu_begin(53, 0.67f, -1, origin, scale);
    int scroll = g_console_scroll;
    for (int i = 0; i < 50; i++) {
        if (i > 0)
            menu_translate(origin, scale, 0, -1);
        glPushMatrix();
        const char *text = console_line_text(i, g_message_next, scroll);
        // Compared by address, so a message that happens to hold the same characters is still
        // drawn as a message.
        if (text == CONSOLE_SCROLL_MARKER)
            text_draw_centred_shadowed(0.75f, 0.75f, 0.75f, 1, 0, 70.667f, text);
        else
            text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, text);
        glPopMatrix();
    }
    // Below the last line, clear of it; the "> " label stands just left of the
    // input, as wide as the step back.
    menu_translate(origin, scale, -0.67f, -(1 + 3 * g_widget_border));
    // 0.009481132 of 70.667 is 0.67, the step back above; change one and the others must follow.
    widget_text_field_draw(&g_console_input, g_menu_row == 0, origin, scale, 70.667f, 1, 0.009481132f);
    menu_end();
}

int exit_warning_shown(double clock)
{
    if (!g_editor_enabled || !g_terrain || !(g_terrain->change_flags & TERRAIN_UNSAVED))
        return 0;
    // Doubling the clock makes the warning blink twice a second: 3.3 gives 6.6 and shows it, 3.2
    // gives 6.4 and hides it.
    double twice = 2 * clock;
    return twice - floor(twice) > 0.5;
}

void exit_screen_draw()
{
    menu_backdrop_draw();
    float origin[2], scale[2];
    menu_begin(25, 16.667f, -10, origin, scale);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Korvale");
    menu_translate(origin, scale, 0, -4);
    text_draw_centred_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    if (exit_warning_shown(g_clock)) {
        menu_translate(origin, scale, 0, -1.5f);
        text_draw_centred_shadowed(1, 0, 0, 1, -12.5f, 12.5f,
                                   "Track has been modified since last save!  Think about it!!!");
    }
    menu_end();
}
