// Measuring and laying out text: escapes, tabs and line breaks, and the quads of
// every glyph with its colour. Nothing here touches GL.
#include "render/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns strings with escapes into positioned, coloured quads, and measures their width by the same
// rules for tabs, line breaks and escapes. text_layout_begin puts the text, base colour and style
// into a TextLayout. Each text_layout_next then fills one batch from where the last call stopped,
// carrying the pen and the style over. Fewer than TEXT_BATCH_QUADS quads in a batch means the text
// has ended.
const float g_text_palette[16][4] = {
    {0, 0, 0, 1},          {0.75f, 0, 0, 1},    {0, 0.75f, 0, 1},    {0.75f, 0.75f, 0, 1},
    {0, 0, 0.75f, 1},      {0.75f, 0, 0.75f, 1}, {0, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0, 0, 1},          {1, 0, 0, 1},        {0, 1, 0, 1},        {1, 1, 0, 1},
    {0, 0, 1, 1},          {1, 0, 1, 1},        {0, 1, 1, 1},        {1, 1, 1, 1},
};

// Expects text to point at the escape byte. The '[' has to be stepped over first, since it lies in
// the 0x40 to 0x7e range that ends a sequence. ESC "[31m" gives 5; a sequence cut short by the end
// of the string stops at the terminator without counting it.
int text_escape_length(const char *text)
{
    const char *p = text + 1;
    if (*p == '[')
        p++;
    while (*p) {
        unsigned char c = (unsigned char)*p++;
        if (c >= 0x40 && c <= 0x7e)
            break;
    }
    return (int)(p - text);
}

// The empty string counts as blank; a string with an escape in it does not.
int text_is_blank(const char *text)
{
    for (; *text; text++)
        if (!strchr(" \t\r\n\v\f", *text))
            return 0;
    return 1;
}

// The next tab stop strictly beyond x.
static inline float text_tab_stop(const Font *font, float x)
{
    float stop = 8 * font->glyph_width[(unsigned char)' '];
    // A font whose space has no width would divide by zero below, so its tabs don't move the pen.
    if (!(stop > 0))
        return x;
    // With a space of 0.5 the stops are 4 apart: x = 3.9 goes to 4, and x = 4 goes on to 8.
    return stop * (floorf(x / stop) + 1);
}

float font_text_width_n(const Font *font, const char *text, size_t n)
{
    float x = 0;
    const char *end = text + n;
    // An escape that starts before the limit is skipped whole, so p can land beyond end; hence the
    // < test. The result is the pen's final x, which a line break sets back to 0.
    for (const char *p = text; p < end && *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == TEXT_ESCAPE) {
            p += text_escape_length(p);
            continue;
        }
        if (c == '\t')
            x = text_tab_stop(font, x);
        else if (c == '\r' || c == '\n')
            x = 0;
        else
            x += font->glyph_width[c];
        p++;
    }
    return x;
}

float font_text_width(const Font *font, const char *text)
{
    return font_text_width_n(font, text, strlen(text));
}

float text_width(const char *text)
{
    return font_text_width(&g_font, text);
}

void text_style_colour(int style, float r, float g, float b, float a, float out[4])
{
    if (style & TEXT_OWN_COLOR) {
        // Bright own colours are lifted by a quarter and capped: 0.9 becomes 1, not 1.15.
        float raise = (style & TEXT_BRIGHT) ? 0.25f : 0;
        out[0] = fminf(r + raise, 1);
        out[1] = fminf(g + raise, 1);
        out[2] = fminf(b + raise, 1);
    } else {
        // The mask keeps the index inside the table whatever other flags the style holds. The
        // entry's alpha is ignored, as alpha comes from the caller in both cases.
        const float *entry = g_text_palette[style & 15];
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    }
    out[3] = a;
}

// Applies the numbers of one "m" sequence to a style.
static int text_style_apply(int style, const long *numbers, int count)
{
    // A sequence without numbers resets the style, as a 0 does.
    if (count == 0)
        return TEXT_OWN_COLOR;
    for (int i = 0; i < count; i++) {
        long n = numbers[i];
        if (n == 0)
            style = TEXT_OWN_COLOR;
        else if (n == 1)
            style |= TEXT_BRIGHT;
        else if (n == 22)
            style &= ~TEXT_BRIGHT;
        else if (n >= 30 && n <= 37 && !(style & TEXT_SHADOW))
            style = (int)(n - 30) | (style & TEXT_BRIGHT);
        else if (n >= 40 && n <= 47 && (style & TEXT_SHADOW))
            style = (int)(n - 40) | (style & TEXT_BRIGHT);
    }
    return style;
}

// Reads an escape at p (ESC); returns the new style.
static int text_escape_style(const char *p, int length, int style)
{
    // Raw text keeps its style, but text_layout_next still skips the escape, so its bytes are not
    // drawn.
    if (style & TEXT_RAW)
        return style;
    const char *end = p + length;
    if (length < 2 || p[1] != '[' || end[-1] != 'm')
        return style;
    // The numbers and separators all lie below the final byte, so reading them
    // never passes the sequence's end.
    long numbers[TEXT_ESCAPE_MAX_NUMBERS];
    int count = 0;
    const char *q = p + 2;
    // ESC "[m" has nothing between the bracket and the final byte and leaves count at 0. ESC
    // "[1;31m" reads 1, steps over the separator, reads 31 and stops at the 'm'.
    if (q < end - 1) {
        while (count < TEXT_ESCAPE_MAX_NUMBERS) {
            char *after;
            // Where no digits stand, strtol gives 0 and doesn't advance, so "[;31m" reads as 0 and
            // then 31.
            numbers[count++] = strtol(q, &after, 10);
            q = after;
            if (q >= end - 1 || *q != ';')
                break;
            q++;
        }
    }
    return text_style_apply(style, numbers, count);
}

void text_layout_begin(TextLayout *layout, const char *text, float r, float g, float b, float a,
                       int style)
{
    // Only the pointer is kept, so the text must outlive the last text_layout_next.
    layout->next = text;
    layout->x = 0;
    layout->y = 0;
    layout->style = style;
    layout->r = r;
    layout->g = g;
    layout->b = b;
    layout->a = a;
}

static void text_batch_quad(TextBatch *batch, const float *box, float x, float y, float w,
                            const float colour[4])
{
    // There is no room check here: the loop in text_layout_next keeps count below
    // TEXT_BATCH_QUADS. A quad takes 12 position floats, 8 texture coordinates, 16 colour floats
    // and 6 indices.
    int n = batch->count++;
    float *v = batch->vertices + n * 12;
    float corners[4][2] = {{x, y + 1}, {x + w, y + 1}, {x, y}, {x + w, y}};
    float uv[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}};
    for (int i = 0; i < 4; i++) {
        v[i * 3] = corners[i][0];
        v[i * 3 + 1] = corners[i][1];
        v[i * 3 + 2] = 0;
        batch->uvs[n * 8 + i * 2] = uv[i][0];
        batch->uvs[n * 8 + i * 2 + 1] = uv[i][1];
        memcpy(batch->colours + n * 16 + i * 4, colour, 4 * sizeof(float));
    }
    // Corners run top left, top right, bottom left, bottom right, and both triangles wind
    // counter-clockwise. Quad 1 gets the indices 6, 5, 4, 6, 7, 5.
    static const uint32_t order[6] = {2, 1, 0, 2, 3, 1};
    for (int i = 0; i < 6; i++)
        batch->indices[n * 6 + i] = order[i] + 4 * (uint32_t)n;
}

int text_layout_next(TextLayout *layout, const Font *font, TextBatch *batch)
{
    batch->count = 0;
    const char *p = layout->next;
    while (*p && batch->count < TEXT_BATCH_QUADS) {
        unsigned char c = (unsigned char)*p;
        if (c == TEXT_ESCAPE) {
            int length = text_escape_length(p);
            layout->style = text_escape_style(p, length, layout->style);
            p += length;
            continue;
        }
        // Spaces move the pen without a quad, so they take no room in the batch.
        if (c == ' ')
            layout->x += font->glyph_width[(unsigned char)' '];
        else if (c == '\r')
            layout->x = 0;
        else if (c == '\n') {
            // y grows upwards and a line is one unit high, the height of a quad.
            layout->y -= 1;
            layout->x = 0;
        } else if (c == '\t')
            layout->x = text_tab_stop(font, layout->x);
        else {
            float colour[4];
            text_style_colour(layout->style, layout->r, layout->g, layout->b, layout->a, colour);
            float w = font->glyph_width[c];
            text_batch_quad(batch, font->box[c], layout->x, layout->y, w, colour);
            layout->x += w;
        }
        p++;
    }
    // When the batch filled up, this is the first character not yet laid out.
    layout->next = p;
    return batch->count;
}
