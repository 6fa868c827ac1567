// Bitmap-font text: fonts cut out of RGBA images, measuring and laying out text
// with the terminal colour escapes, drawing it in batches, and rendering digits
// into pixel buffers for number plates.
//
// Text coordinates: one line is one unit high; a line spans y 0..1 and each new
// line is one unit lower. x grows by glyph widths, in line heights.
#pragma once

#include "render/image.h"
#include "render/texture_id.h"

#include <cstddef>
#include <cstdint>

// Style flags. Bits 0..2 pick a palette colour (with TEXT_BRIGHT, entries 8..15).
#define TEXT_COLOR_MASK 7
#define TEXT_BRIGHT 8
#define TEXT_OWN_COLOR 16
// A shadow pass: escapes 40..47 set the colour and 30..37 are ignored.
#define TEXT_SHADOW 32
// Escapes are skipped without being interpreted.
#define TEXT_RAW 64

#define TEXT_ESCAPE 27
// Quads drawn per batch.
#define TEXT_BATCH_QUADS 256
// Numbers read from one escape sequence.
#define TEXT_ESCAPE_MAX_NUMBERS 64
// Width of a byte the font does not hold, in line heights.
#define FONT_MISSING_WIDTH (2.0f / 3.0f)

struct Font {
    TextureId texture;  // 0 when the font has no texture
    MipChain *pixels;   // RGBA, or null
    int width, height;  // of the base level
    // Texture coordinates left, top, right, bottom (top is the smaller); zero for
    // bytes not in the font.
    float box[256][4];
    // The same boxes in whole pixels of the base level, so that pixel work never
    // depends on how a float box truncates.
    int pixel_box[256][4];
    // In line heights: pixel width over pixel height; FONT_MISSING_WIDTH when absent.
    float glyph_width[256];
};

extern Font g_font;                   // "@font.png": texture only
extern Font g_font_numbers;           // "@numbers.png": pixels only
extern Font g_font_numbers_condensed; // "@numbers-condensed.png": pixels only
extern const float g_text_palette[16][4];

// Loading.
void fonts_load();
// 1 when the image was read; on failure the font is left empty and a message printed.
int font_load(Font *font, const char *name, const char *characters);
// Cuts the grid out of pixels already in memory (an RGBA chain of width x height
// with room for its levels), which the font takes over; the marker pixels are
// cleared and the levels rebuilt. The font is reset first.
void font_parse(Font *font, MipChain *pixels, int width, int height, const char *characters);
// Empties the font: no texture, no pixels, every box zero and every width the
// missing width. Frees the pixels it held (never the texture). Safe to call twice.
void font_free(Font *font);
// Only resets the fields, freeing nothing.
void font_reset(Font *font);

// Measuring (with g_font, or the given font).
// Bytes an escape sequence starting at text (which points at ESC) takes.
int text_escape_length(const char *text);
float text_width(const char *text);
float font_text_width(const Font *font, const char *text);
// The width of the first n bytes of the text.
float font_text_width_n(const Font *font, const char *text, size_t n);
// 1 when the text holds nothing but blanks, tabs and line breaks.
int text_is_blank(const char *text);

// Layout: the quads of a text, in batches. A pure producer; the drawer walks it.
struct TextBatch {
    int count;                                   // quads
    float vertices[TEXT_BATCH_QUADS * 4 * 3];    // (x, y+1), (x+w, y+1), (x, y), (x+w, y)
    float uvs[TEXT_BATCH_QUADS * 4 * 2];
    float colours[TEXT_BATCH_QUADS * 4 * 4];
    uint32_t indices[TEXT_BATCH_QUADS * 6];      // counter-clockwise triangles
};

struct TextLayout {
    const char *next; // the next byte to lay out
    float x, y;
    int style;
    float r, g, b, a;
};

void text_layout_begin(TextLayout *layout, const char *text, float r, float g, float b, float a,
                       int style);
// Fills the batch with the next quads (up to TEXT_BATCH_QUADS); the count, 0 at the end.
int text_layout_next(TextLayout *layout, const Font *font, TextBatch *batch);
// The colour a quad gets in a style.
void text_style_colour(int style, float r, float g, float b, float a, float out[4]);

// Drawing with g_font at the current origin; the caller sets up the projection.
void text_draw_styled(float r, float g, float b, float a, const char *text, int style);
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadowed(float r, float g, float b, float a, const char *text);
void text_draw_grey(const char *text);
void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centred_shadowed(float r, float g, float b, float a, float x0, float x1,
                                const char *text);
void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text);
void text_flush_quads(int count, const float *vertices, const float *uvs, const uint32_t *indices,
                      const float *colours);

// Rendering into pixels with the number fonts.
// Renders the text centred into an RGBA buffer of width x height, blending with
// colour factors r, g, b and alpha a; the condensed digits are used when the text
// would be wider than 9/8 of the buffer. Untouched when the number font is empty.
void text_to_image(uint8_t *pixels, int width, int height, float r, float g, float b, float a,
                   const char *text);
// The chain a number plate is made of (levels built, borders transparent white on
// every level), or null when memory runs out. The caller frees it.
MipChain *number_plate_pixels(const char *text, int width, int height, const unsigned char at_white[3],
                              const unsigned char at_black[3]);
// The number plate as a texture (edge-clamped, mipmapped, uncompressed); 0 on failure.
TextureId number_plate_texture(const char *text, int width, int height, const unsigned char at_white[3],
                               const unsigned char at_black[3]);
