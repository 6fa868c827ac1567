// Line-based text files: one line at a time is read with stream_gets and then
// scanned through a stream over that line alone, so every line-based file
// parses with the game's own scanf dialect and a bad line cannot run on into
// the next one.
#pragma once

#include "files/stream.h"

#define LINE_TEXT_BYTES 1024

struct LineText {
    char text[LINE_TEXT_BYTES];
    int length;
    Stream stream; // over text[scan start .. length)
};

// Reads the next line of at most max_chars characters (at most LINE_TEXT_BYTES - 1;
// the line feed kept when reached) and points the line's stream at its start.
// 0 when the file was already at its end.
int line_text_read(LineText *line, Stream *file, int max_chars);
// Sets the line to a given text (cut to LINE_TEXT_BYTES - 1 characters) and
// points the stream at its start.
void line_text_set(LineText *line, const char *text);
// Points the line's stream at an offset into the text (clamped to the text).
void line_text_scan_from(LineText *line, int offset);
// Offset in the text of the next byte the stream's readers would see.
int line_text_offset(const LineText *line);
