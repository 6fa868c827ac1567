// Text rendered into pixel buffers with the number fonts, and the number plates
// made from it.
#include "render/text.h"

#include "render/texture.h"

#include <cstdlib>
#include <cstring>

// Pixel extent of a text in a font (escapes take no space).
static void text_image_measure(const Font *font, const char *text, int *total, int *glyph_height)
{
    *total = 0;
    *glyph_height = 0;
    for (const char *p = text; *p;) {
        if (*p == TEXT_ESCAPE) {
            p += text_escape_length(p);
            continue;
        }
        const int *box = font->pixel_box[(unsigned char)*p++];
        *total += box[2] - box[0];
        if (box[3] - box[1] > *glyph_height)
            *glyph_height = box[3] - box[1];
    }
}

static inline uint8_t to_byte(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return (uint8_t)v;
}

// Copies one glyph's pixel box to (x, y), clipped to the buffer and the font image.
static void text_image_glyph(uint8_t *pixels, int width, int height, const Font *font, const int *box,
                             int x, int y, const float factor[3], float a)
{
    // Source ranges that land inside both the font image and the buffer.
    long left = box[0] > 0 ? box[0] : 0, top = box[1] > 0 ? box[1] : 0;
    long right = box[2] < font->width ? box[2] : font->width;
    long bottom = box[3] < font->height ? box[3] : font->height;
    long dx0 = (long)x - box[0], dy0 = (long)y - box[1];
    if (left < -dx0)
        left = -dx0;
    if (right > width - dx0)
        right = width - dx0;
    if (top < -dy0)
        top = -dy0;
    if (bottom > height - dy0)
        bottom = height - dy0;
    for (long sy = top; sy < bottom; sy++) {
        for (long sx = left; sx < right; sx++) {
            const uint8_t *s = font->pixels + ((size_t)sy * font->width + sx) * 4;
            uint8_t *d = pixels + ((size_t)(sy + dy0) * width + (sx + dx0)) * 4;
            float t = s[3] / 255.0f * a;
            for (int i = 0; i < 3; i++)
                d[i] = to_byte((d[i] / 255.0f * (1 - t) + s[i] / 255.0f * factor[i] * t) * 255);
            d[3] = to_byte((t * t + d[3] / 255.0f * (1 - t)) * 255);
        }
    }
}

void text_to_image(uint8_t *pixels, int width, int height, float r, float g, float b, float a,
                   const char *text)
{
    const Font *font = &g_font_numbers;
    if (!font->pixels || !pixels || width < 1 || height < 1)
        return;
    int total, glyph_height;
    text_image_measure(font, text, &total, &glyph_height);
    if ((long long)total > (long long)width * 9 / 8 && g_font_numbers_condensed.pixels) {
        font = &g_font_numbers_condensed;
        text_image_measure(font, text, &total, &glyph_height);
    }
    int x = width / 2 - total / 2, y = height / 2 - glyph_height / 2;
    const float factor[3] = {r, g, b};
    for (const char *p = text; *p;) {
        // Escapes are skipped here as they are when measuring, or their bytes
        // would take room the measure never gave them.
        if (*p == TEXT_ESCAPE) {
            p += text_escape_length(p);
            continue;
        }
        const int *box = font->pixel_box[(unsigned char)*p++];
        text_image_glyph(pixels, width, height, font, box, x, y, factor, a);
        x += box[2] - box[0];
    }
}

static const uint8_t PLATE_CLEAR[4] = {255, 255, 255, 0};

MipChain *number_plate_pixels(const char *text, int width, int height, const unsigned char at_white[3],
                              const unsigned char at_black[3])
{
    if (!image_size_valid(width, height))
        return nullptr;
    MipChain *chain = mip_chain_try_alloc(width, height, 4);
    if (!chain)
        return nullptr;
    size_t count = (size_t)width * height;
    for (size_t i = 0; i < count; i++)
        memcpy(chain + i * 4, PLATE_CLEAR, 4);
    text_to_image(chain, width, height, 1, 1, 1, 1, text);
    for (size_t i = 0; i < count; i++)
        for (int c = 0; c < 3; c++) {
            int v = chain[i * 4 + c], white = at_white[c], black = at_black[c];
            chain[i * 4 + c] = (uint8_t)(black + (double)((white - black) * v) / 255.0);
        }
    mipmap_build_rgba(chain, width, height);
    // A transparent rim on every level keeps the plate from smearing into the
    // texels around it when filtered.
    uint8_t *level = chain;
    int w = width, h = height;
    for (;;) {
        for (int x = 0; x < w; x++) {
            memcpy(level + (size_t)x * 4, PLATE_CLEAR, 4);
            memcpy(level + ((size_t)(h - 1) * w + x) * 4, PLATE_CLEAR, 4);
        }
        for (int y = 0; y < h; y++) {
            memcpy(level + (size_t)y * w * 4, PLATE_CLEAR, 4);
            memcpy(level + ((size_t)y * w + w - 1) * 4, PLATE_CLEAR, 4);
        }
        if (w == 1 && h == 1)
            break;
        level += (size_t)w * h * 4;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return chain;
}

TextureId number_plate_texture(const char *text, int width, int height, const unsigned char at_white[3],
                               const unsigned char at_black[3])
{
    MipChain *chain = number_plate_pixels(text, width, height, at_white, at_black);
    if (!chain)
        return 0;
    TextureId id = texture_create(chain, width, height, 4, 0);
    free(chain);
    return id;
}
