// Fonts cut out of RGBA images. A font image is a grid of cells marked in the
// colour of its top-left pixel: a cell row starts at every row whose column-0
// pixel has that colour, and along a row's top line each marker pixel ends one
// cell and starts the next. The characters take the cells in reading order.
#include "render/text.h"

#include "files/services.h"
#include "render/texture.h"

#include <cstdlib>
#include <cstring>

Font g_font;
Font g_font_numbers;
Font g_font_numbers_condensed;

void font_reset(Font *font)
{
    font->texture = 0;
    font->pixels = nullptr;
    font->width = 0;
    font->height = 0;
    memset(font->box, 0, sizeof font->box);
    memset(font->pixel_box, 0, sizeof font->pixel_box);
    for (int i = 0; i < 256; i++)
        font->glyph_width[i] = FONT_MISSING_WIDTH;
}

void font_free(Font *font)
{
    free(font->pixels);
    font_reset(font);
}

static inline const uint8_t *font_pixel(const uint8_t *pixels, int width, int x, int y)
{
    return pixels + ((size_t)y * width + x) * 4;
}

static inline int is_marker(const uint8_t *pixels, int width, int x, int y, const uint8_t marker[4])
{
    return memcmp(font_pixel(pixels, width, x, y), marker, 4) == 0;
}

// The first column after x on row y holding the marker, or the width.
static int next_marker_column(const uint8_t *pixels, int width, int x, int y, const uint8_t marker[4])
{
    for (x++; x < width; x++)
        if (is_marker(pixels, width, x, y, marker))
            return x;
    return width;
}

// The first row after y whose column-0 pixel holds the marker, or the height.
static int next_marker_row(const uint8_t *pixels, int width, int height, int y, const uint8_t marker[4])
{
    for (y++; y < height; y++)
        if (is_marker(pixels, width, 0, y, marker))
            return y;
    return height;
}

static const uint8_t CLEAR_PIXEL[4] = {255, 255, 255, 0};

void font_parse(Font *font, MipChain *pixels, int width, int height, const char *characters)
{
    font_free(font);
    if (!pixels || width < 1 || height < 1) {
        free(pixels);
        return;
    }
    uint8_t marker[4];
    memcpy(marker, pixels, 4);
    int x0 = 0, y0 = 0;
    int x1 = next_marker_column(pixels, width, 0, 0, marker);
    int y1 = next_marker_row(pixels, width, height, 0, marker);
    for (const unsigned char *c = (const unsigned char *)characters; *c; c++) {
        if (x1 == width) {
            y0 = y1 == height ? 0 : y1;
            x0 = 0;
            x1 = next_marker_column(pixels, width, 0, y0, marker);
            y1 = next_marker_row(pixels, width, height, y0, marker);
        }
        font->box[*c][0] = (float)x0 / width;
        font->box[*c][1] = (float)y0 / height;
        font->box[*c][2] = (float)x1 / width;
        font->box[*c][3] = (float)y1 / height;
        font->pixel_box[*c][0] = x0;
        font->pixel_box[*c][1] = y0;
        font->pixel_box[*c][2] = x1;
        font->pixel_box[*c][3] = y1;
        font->glyph_width[*c] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = next_marker_column(pixels, width, x0, y0, marker);
    }
    font->glyph_width[(unsigned char)' '] = font->glyph_width[(unsigned char)'-'];

    // The markers must not show: clear them on every cell row's top line. The
    // marker colour was copied first, so clearing pixel (0, 0) changes nothing
    // that is still to be compared.
    for (int y = 0; y < height; y = next_marker_row(pixels, width, height, y, marker)) {
        for (int x = next_marker_column(pixels, width, 0, y, marker); x < width;
             x = next_marker_column(pixels, width, x, y, marker))
            memcpy(pixels + ((size_t)y * width + x) * 4, CLEAR_PIXEL, 4);
        if (y > 0)
            memcpy(pixels + (size_t)y * width * 4, CLEAR_PIXEL, 4);
    }
    memcpy(pixels, CLEAR_PIXEL, 4);

    mipmap_build_rgba(pixels, width, height);
    font->pixels = pixels;
    font->width = width;
    font->height = height;
}

int font_load(Font *font, const char *name, const char *characters)
{
    font_free(font);
    MipChain *pixels = nullptr;
    int width = 0, height = 0;
    if (!image_load_rgba(name, &pixels, &width, &height)) {
        message_printf("Can't open font '%.512s'", name);
        return 0;
    }
    font_parse(font, pixels, width, height, characters);
    return 1;
}

void fonts_load()
{
    char printable[95];
    for (int i = 0; i < 94; i++)
        printable[i] = (char)('!' + i);
    printable[94] = 0;
    font_load(&g_font, "@font.png", printable);
    if (g_font.pixels) {
        g_font.texture = texture_create_clamped(g_font.pixels, g_font.width, g_font.height, 4);
        free(g_font.pixels);
        g_font.pixels = nullptr;
    }
    font_load(&g_font_numbers, "@numbers.png", "0123456789");
    font_load(&g_font_numbers_condensed, "@numbers-condensed.png", "0123456789");
}
