// PNG fixtures written with libpng directly, so the tests control colour type, bit
// depth, palette, transparency, interlacing and where the text chunks go.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct PngFixture {
    int width, height;
    int colour_type, bit_depth;
    int interlace;
    const png_color *palette;
    int palette_count;
    const png_byte *trns; // palette alphas
    int trns_count;
    const png_color_16 *trns_value; // grey or RGB key colour
    const char *const *text_before; // null-terminated lists
    const char *const *text_after;
    const unsigned char *rows; // packed rows as the file holds them, top first
    size_t row_bytes;
};

static void png_fixture_text(png_structp png, png_infop info, const char *const *texts)
{
    for (int i = 0; texts && texts[i]; i++) {
        png_text t;
        memset(&t, 0, sizeof t);
        t.compression = i % 2 ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        t.key = (png_charp)(i % 2 ? "Description" : "Comment");
        t.text = (png_charp)texts[i];
        png_set_text(png, info, &t, 1);
    }
}

// 1 when the file was written.
static int png_fixture_write(const char *path, const PngFixture *f)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_bytep *rows = (png_bytep *)malloc(sizeof(png_bytep) * (size_t)f->height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(rows);
        fclose(file);
        return 0;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, f->width, f->height, f->bit_depth, f->colour_type,
                 f->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (f->palette)
        png_set_PLTE(png, info, f->palette, f->palette_count);
    if (f->trns || f->trns_value)
        png_set_tRNS(png, info, f->trns, f->trns_count, f->trns_value);
    png_fixture_text(png, info, f->text_before);
    png_write_info(png, info);
    for (int i = 0; i < f->height; i++)
        rows[i] = (png_bytep)f->rows + (size_t)i * f->row_bytes;
    png_write_image(png, rows);
    png_fixture_text(png, info, f->text_after);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(rows);
    fclose(file);
    return 1;
}
