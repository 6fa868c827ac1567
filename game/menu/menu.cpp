// What every menu screen shares: the dispatch of drawing and events by screen
// id, the one-change-per-frame rule, row navigation, the pointer's hover and
// drag, page lists, the standard frame and the display switch.
#include "game/menu/menu.h"

#include "game/shell/bindings.h"
#include "game/globals.h"
#include "platform/open_devices.h"
#include "ui/screen.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"
#include "render/text.h"

#include <GL/gl.h>

// Drawing and events go to the table entry of g_menu_screen, while the selected row and pointer
// state are shared by the screens. Each frame's input starts with menu_input_frame_begin;
// menu_input_event_taken then runs before each event is handled, and once it sees a different
// screen the dispatcher drops events until the next frame. The pointer step sends drags while the
// button is held and otherwise tests hover. The drawing helpers pass origin and scale along, so
// each piece starts where the previous one left off.
int g_menu_row;
int g_menu_screen_changed;
MenuRaceStartFunction g_menu_race_start = race_start;
void (*g_menu_net_leave)() = net_leave;

extern int g_video_mode;

// The screen id at the start of the frame's input, and the pointer's state.
static int g_menu_screen_seen = MENU_NONE;
static int g_pointer_held;
static int32_t g_drag_last[2];
static int32_t g_hover_last[2];

const MenuScreenEntry *menu_screen_entry(int screen)
{
    if (screen < 0 || screen >= MENU_SCREEN_SLOTS)
        return nullptr;
    return &g_menu_screen_table[screen];
}

int menu_key_is(int code, int which)
{
    return g_menu_keys[which] != 0 && code == g_menu_keys[which];
}

void menu_open(int screen)
{
    // The change is not flagged here; menu_input_event_taken finds it by comparison when the next
    // event arrives.
    g_menu_screen = screen;
    g_menu_row = 0;
}

void menu_handle_event(int code)
{
    // Without this, a second press in the same frame would act on the screen that the first one
    // had just opened.
    if (g_menu_screen_changed)
        return;
    if (g_menu_screen == MENU_EXIT) {
        // Only a deliberate press ends the program, never the pointer's drag.
        if (code != MENU_EVENT_DRAG)
            g_quit = 1;
        return;
    }
    // MENU_NONE lies outside the table and yields null, so events are ignored while no menu is
    // open.
    const MenuScreenEntry *entry = menu_screen_entry(g_menu_screen);
    if (entry && entry->key)
        entry->key(code);
}

void menu_draw()
{
    const MenuScreenEntry *entry = menu_screen_entry(g_menu_screen);
    if (entry && entry->draw)
        entry->draw();
}

void menu_install()
{
    g_menu_draw = menu_draw;
    g_menu_handle_event = menu_handle_event;
}

void menu_input_frame_begin()
{
    g_menu_screen_seen = g_menu_screen;
    g_menu_screen_changed = 0;
}

void menu_input_event_taken()
{
    // This runs before the handler, so the event that switches screens is still handled in full.
    // If one event goes from MENU_MAIN to MENU_GRAPHICS, the next compares 11 with 0 and sets the
    // flag.
    if (g_menu_screen != g_menu_screen_seen) {
        g_menu_screen_seen = g_menu_screen;
        g_menu_screen_changed = 1;
    }
}

int menu_event_passes(int code)
{
    return code >= 32 || code == WIDGET_KEY_BACKSPACE || code == WIDGET_KEY_TAB;
}

void menu_pointer_button(int code, int pressed)
{
    if (menu_key_is(code, MENU_KEY_CLICK))
        g_pointer_held = pressed != 0;
}

void menu_pointer_reset()
{
    g_pointer_held = 0;
    g_drag_last[0] = g_drag_last[1] = 0;
    g_hover_last[0] = g_hover_last[1] = 0;
    // An open screen would now count as changed at the next event, so menu_input_frame_begin has
    // to run before input is handled again.
    g_menu_screen_seen = MENU_NONE;
}

void menu_hover()
{
    // A resting pointer does nothing, so it cannot pull the row back after the arrow keys have
    // moved it.
    if (g_cursor_x == g_hover_last[0] && g_cursor_y == g_hover_last[1])
        return;
    g_hover_last[0] = g_cursor_x;
    g_hover_last[1] = g_cursor_y;
    const MenuScreenEntry *entry = menu_screen_entry(g_menu_screen);
    if (!entry || !entry->hover_rects)
        return;
    // The index found becomes the row, so a screen's rectangle list must follow its row numbering
    // exactly.
    int hit = widget_hover_index(entry->hover_rects);
    if (hit >= 0)
        g_menu_row = hit;
}

void menu_pointer_step()
{
    int moved = g_cursor_x != g_drag_last[0] || g_cursor_y != g_drag_last[1];
    // The position is recorded even with no menu open, so movement made before a menu appears is
    // not reported as a drag later.
    g_drag_last[0] = g_cursor_x;
    g_drag_last[1] = g_cursor_y;
    if (g_menu_screen == MENU_NONE)
        return;
    // Dragging leaves hover's own last position alone. After release, the next step therefore
    // still sees a difference and can select the row under the pointer without further movement.
    if (g_pointer_held) {
        if (moved)
            menu_handle_event(MENU_EVENT_DRAG);
    } else if (!g_binding_watch) {
        // Hover is held back while g_binding_watch is set, so pointer movement does not change the
        // row then.
        menu_hover();
    }
}

int menu_row_move(int code, int last_row)
{
    if (menu_key_is(code, MENU_KEY_DOWN))
        g_menu_row++;
    else if (menu_key_is(code, MENU_KEY_UP))
        g_menu_row--;
    // The lower bound is applied last, so a last_row of -1 still gives row 0. There is no
    // wrapping: Down on the last row stays there.
    if (g_menu_row > last_row)
        g_menu_row = last_row;
    if (g_menu_row < 0)
        g_menu_row = 0;
    return g_menu_row;
}

int menu_page_row_move(int code, int first, int filled, int last_row)
{
    int direction = menu_key_is(code, MENU_KEY_UP) ? -1 : 1;
    if (menu_key_is(code, MENU_KEY_DOWN))
        g_menu_row++;
    else if (menu_key_is(code, MENU_KEY_UP))
        g_menu_row--;
    // With first 2 and filled 3, the filled rows are 2 to 4. Down from 4 reaches 5 and slides on
    // to 22, while Up from 22 reaches 21 and slides back to 4. A filled value outside
    // 0..LIST_PAGE_SIZE skips the slide.
    if (filled >= 0 && filled <= LIST_PAGE_SIZE)
        while (g_menu_row >= first + filled && g_menu_row < first + LIST_PAGE_SIZE)
            g_menu_row += direction;
    if (g_menu_row > last_row)
        g_menu_row = last_row;
    if (g_menu_row < 0)
        g_menu_row = 0;
    return g_menu_row;
}

int menu_page_count(int count)
{
    // An empty list still has one page, so page 0 exists; otherwise the division rounds up, and 41
    // entries make 3 pages.
    if (count <= 0)
        return 1;
    return (count + LIST_PAGE_SIZE - 1) / LIST_PAGE_SIZE;
}

int menu_page_filled(int count, int page)
{
    // For 45 entries, page 2 leaves 5, and page 3 gives -15, which becomes 0.
    long n = (long)count - (long)page * LIST_PAGE_SIZE;
    if (n < 0)
        return 0;
    return n > LIST_PAGE_SIZE ? LIST_PAGE_SIZE : (int)n;
}

void menu_page_fill(ButtonWidget entries[LIST_PAGE_SIZE], const char *const *texts, int count, int page)
{
    for (int k = 0; k < LIST_PAGE_SIZE; k++) {
        long i = (long)page * LIST_PAGE_SIZE + k;
        // The entry keeps the pointer rather than a copy, so the strings must outlive their
        // display.
        entries[k].label = texts && page >= 0 && i < count ? texts[i] : nullptr;
        // An emptied entry must not be hit before the next frame draws the page.
        if (!entries[k].label)
            widget_rect_hide(&entries[k].rect);
    }
}

void menu_backdrop_draw()
{
    menu_gl_state();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    menu_fill_rect(0.2f, 0.2f, 0.2f, 0.5f, -g_view_tan_x, -g_view_tan_y, g_view_tan_x, g_view_tan_y);
    // The full height at this depth is twice g_view_tan_y, so the version text is scaled to 1/32
    // of it and anchored at the lower right corner.
    float h = g_view_tan_y / 16;
    glTranslatef(g_view_tan_x, -g_view_tan_y, 0);
    glScalef(h, h, h);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, SHELL_VERSION_TEXT);
    glPopMatrix();
}

void menu_frame_begin(const char *title, ButtonWidget *first, float origin[2], float scale[2])
{
    menu_backdrop_draw();
    menu_begin(32, 0, -(1 + g_widget_border), origin, scale);
    menu_text_box(title, g_style_label.text, g_style_label.box, g_widget_width, 0);
    menu_translate(origin, scale, 0, -2);
    widget_button_draw(first, g_menu_row == 0, origin, scale, g_widget_width, 0);
}

void menu_page_list_draw(ButtonWidget *prev, ButtonWidget entries[LIST_PAGE_SIZE], ButtonWidget *next,
                         int first_row, float origin[2], const float scale[2])
{
    widget_button_draw(prev, g_menu_row == first_row, origin, scale, MENU_PAGE_WIDTH, 0);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    // The step comes before each entry but the first, and empty entries take it too, so Next Page
    // keeps its place on a partly filled page.
    for (int k = 0; k < LIST_PAGE_SIZE; k++) {
        if (k > 0)
            menu_translate(origin, scale, 0, -MENU_PAGE_ROW_STEP);
        if (entries[k].label)
            widget_toggle_draw(&entries[k], g_menu_row == first_row + 1 + k, origin, scale, MENU_PAGE_WIDTH, 0,
                               k);
        else
            widget_rect_hide(&entries[k].rect);
    }
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    // With first_row 1, Prev Page is row 1, the entries are rows 2 to 21 and this is row 22. The
    // matching first argument of menu_page_row_move is thus first_row + 1.
    widget_button_draw(next, g_menu_row == first_row + 1 + LIST_PAGE_SIZE, origin, scale, MENU_PAGE_WIDTH, 0);
}

void menu_display_switch()
{
    int i = g_cfg_video_mode.index;
    // Option 1 is the windowed mode, using the configured size and no fullscreen flag.
    if (i == 1) {
        vesk_window_set_display(g_window, g_cfg_xres, g_cfg_yres, 0);
    } else {
        // Option 0 has no size of its own: 0 x 0 opens at the desktop's size.
        int width = 0, height = 0;
        // If the size list is absent or the index lies outside the options, the size stays 0 x 0.
        if (g_video_mode_sizes && i >= 0 && i < g_cfg_video_mode.count) {
            width = g_video_mode_sizes[i][0];
            height = g_video_mode_sizes[i][1];
        }
        vesk_window_set_display(g_window, width, height, VESK_WINDOW_FULLSCREEN);
    }
    g_video_mode = i;
}
