/*
 * Formats text, cut at 1023 characters, and returns the host box's result; a null format shows
 * empty text.
 */
#include "platform/vesk_core.h"
#include "platform/host/host.h"

#include <cstdarg>
#include <cstdio>

int vesk_message_box(const char *title, const char *format, ...)
{
    char text[1024];
    text[0] = 0;
    if (format) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    return host_message_box(title, text);
}
