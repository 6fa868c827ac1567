/*
 * Holds one line of text and a stream over it, which is rebuilt whenever the text or the scan
 * start changes. The stream points into the struct's own text, so a plain copy of a LineText would
 * still scan the original.
 */
#include "files/line_text.h"

#include <cstring>

static void line_text_restart(LineText *line, int offset)
{
    if (offset < 0)
        offset = 0;
    if (offset > line->length)
        offset = line->length;
    stream_init_memory(&line->stream, line->text + offset, line->length - offset);
}

int line_text_read(LineText *line, Stream *file, int max_chars)
{
    if (max_chars > LINE_TEXT_BYTES - 1)
        max_chars = LINE_TEXT_BYTES - 1;
    if (max_chars < 1)
        max_chars = 1;
    // One more than max_chars, for the terminating NUL.
    if (!stream_gets(file, line->text, max_chars + 1)) {
        line->text[0] = 0;
        line->length = 0;
        line_text_restart(line, 0);
        return 0;
    }
    // A zero byte inside the line ends the text there: what follows it is not
    // part of anything a reader looks at.
    line->length = (int)strlen(line->text);
    line_text_restart(line, 0);
    return 1;
}

void line_text_set(LineText *line, const char *text)
{
    size_t n = strlen(text);
    if (n > LINE_TEXT_BYTES - 1)
        n = LINE_TEXT_BYTES - 1;
    memcpy(line->text, text, n);
    line->text[n] = 0;
    line->length = (int)n;
    line_text_restart(line, 0);
}

void line_text_scan_from(LineText *line, int offset)
{
    line_text_restart(line, offset);
}

int line_text_offset(const LineText *line)
{
    const Stream *s = &line->stream;
    // A pushed-back character counts as consumed in position but will be read again. Scanning from
    // 10, after three characters read and one pushed back, the offset is 10 + 3 - 1 = 12.
    int consumed = (int)s->position - (s->pushed_back >= 0 ? 1 : 0);
    return (int)(s->memory - (const unsigned char *)line->text) + consumed;
}
