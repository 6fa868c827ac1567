// The console's input line, its history and the scroll of the message view.
#include "game/menu/console.h"

#include "files/services.h"
#include "ui/screen.h"

#include <cstdio>
#include <cstring>

// Key codes enter at console_input_key, which submits, browses or scrolls, and hands a code it
// does not claim to the text field. Browsing saves the shown text into its history entry before
// loading another, and an accepted line goes through entry 0 into entry 1. Position, count and
// scroll persist between events until console_reset.
static char g_console_input_text[CONSOLE_INPUT_MAX + 1];

TextFieldWidget g_console_input = {"> ", CONSOLE_INPUT_MAX, g_console_input_text, 0, 1, {-1, -1, -1, -1}};
char g_console_history[CONSOLE_HISTORY_LINES][CONSOLE_LINE_BYTES];
int g_console_history_count = 1;
int g_console_history_pos;
int g_console_scroll;
double g_last_chat_time;

void console_reset()
{
    memset(g_console_input_text, 0, sizeof g_console_input_text);
    g_console_input.cursor = 0;
    g_console_input.insert = 1;
    memset(g_console_history, 0, sizeof g_console_history);
    g_console_history_count = 1;
    g_console_history_pos = 0;
    g_console_scroll = 0;
    // console_chat compares g_clock with this plus the interval, so after a reset chat is accepted
    // once the clock is past 2.0.
    g_last_chat_time = 0;
}

int console_message_lines()
{
    int n = g_cfg_message_lines;
    // The messagelines command stores its number unbounded, so the limit is applied at each read:
    // -5 gives 0.
    return n < 0 ? 0 : n > MESSAGE_LINES ? MESSAGE_LINES : n;
}

static int is_key(int code, int which)
{
    // A zero slot in g_menu_keys matches nothing, not even code 0.
    return g_menu_keys[which] != 0 && code == g_menu_keys[which];
}

static void history_store(int entry, const char *text)
{
    snprintf(g_console_history[entry], CONSOLE_LINE_BYTES, "%s", text);
}

// Shows a history entry in the input line, the cursor at its end.
static void history_show(int entry)
{
    widget_text_field_set(&g_console_input, g_console_history[entry]);
    g_console_input.cursor = (int)strlen(g_console_input.buffer);
}

void console_input_key(int code)
{
    // Whatever set them, the history's bounds hold before they index it.
    if (g_console_history_count < 1 || g_console_history_count > CONSOLE_HISTORY_LINES)
        g_console_history_count = 1;
    if (g_console_history_pos < 0 || g_console_history_pos >= g_console_history_count)
        g_console_history_pos = 0;

    if (is_key(code, MENU_KEY_ENTER) || is_key(code, MENU_KEY_KEYPAD_ENTER)) {
        // The command may print or change things, never the line it was given.
        char line[CONSOLE_INPUT_MAX + 1];
        snprintf(line, sizeof line, "%s", g_console_input.buffer);
        if (!console_command(line))
            return;
        // A line recalled from an older entry also goes to entry 0, so it becomes the newest while
        // the older entry keeps its text.
        history_store(0, line);
        int count = g_console_history_count + 1;
        if (count > CONSOLE_HISTORY_LINES)
            count = CONSOLE_HISTORY_LINES;
        g_console_history_count = count;
        // Copying from the oldest end down reads each entry before it is overwritten. With the
        // list full, entry 98 replaces entry 99 and the oldest line drops out.
        for (int k = count - 1; k >= 1; k--)
            memcpy(g_console_history[k], g_console_history[k - 1], CONSOLE_LINE_BYTES);
        g_console_history[0][0] = 0;
        g_console_history_pos = 0;
        widget_text_field_set(&g_console_input, "");
        g_console_input.cursor = 0;
    } else if (is_key(code, MENU_KEY_UP)) {
        // Saving first keeps edits made to a recalled line, and at position 0 keeps the unfinished
        // draft for the way back.
        history_store(g_console_history_pos, g_console_input.buffer);
        if (g_console_history_pos + 1 < g_console_history_count)
            g_console_history_pos++;
        history_show(g_console_history_pos);
    } else if (is_key(code, MENU_KEY_DOWN)) {
        history_store(g_console_history_pos, g_console_input.buffer);
        if (g_console_history_pos > 0)
            g_console_history_pos--;
        history_show(g_console_history_pos);
    } else if (is_key(code, MENU_KEY_PAGE_UP)) {
        g_console_scroll = g_console_scroll < CONSOLE_SCROLL_MAX ? g_console_scroll + 1 : CONSOLE_SCROLL_MAX;
    } else if (is_key(code, MENU_KEY_PAGE_DOWN)) {
        g_console_scroll = g_console_scroll > 0 ? g_console_scroll - 1 : 0;
    } else {
        widget_text_field_key(&g_console_input, code);
    }
}
