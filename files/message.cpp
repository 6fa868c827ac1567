/*
 * Sends each message to the log and keeps a copy in a ring of recent lines, together with how many
 * lines count as shown and until when. The formatted variant builds its text first and goes
 * through the same path.
 */
#include "files/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char g_message_ring[MESSAGE_LINES][MESSAGE_LINE_BYTES];
int g_message_next;
int g_message_count;
double g_message_until;
double g_clock;
int32_t g_cfg_message_lines = 5;
int32_t g_debug_level = 0;

void message_print(const char *text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    // Character 27 starts a terminal escape sequence; the reset keeps its colour from running into
    // later log output.
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    if (n > 0 && text[n - 1] == '\n')
        vesk_log("%s%s", text, reset);
    else
        vesk_log("%s%s\n", text, reset);

    // Once the ring is full this slot holds the oldest line, which is overwritten. The copy is cut
    // to the slot's size, while the log got the whole text.
    char *line = g_message_ring[g_message_next];
    g_message_next = (g_message_next + 1) % MESSAGE_LINES;
    snprintf(line, MESSAGE_LINE_BYTES, "%s", text);
    // The setting is kept as typed; no more lines are counted than the ring holds.
    int shown = g_cfg_message_lines < MESSAGE_LINES ? g_cfg_message_lines : MESSAGE_LINES;
    if (g_message_count < shown)
        g_message_count++;
    g_message_until = g_clock + 2.0;
}

void message_printf(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    message_print(text);
}

void message_ring_clear()
{
    memset(g_message_ring, 0, sizeof g_message_ring);
    g_message_next = 0;
    g_message_count = 0;
}
