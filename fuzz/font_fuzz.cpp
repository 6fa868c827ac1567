// The font grid over arbitrary pixels, and everything that then reads the boxes:
// measuring, layout, digits into pixels and number plates. Byte 0 is the width
// less one, byte 1 the height less one (1..64 each), byte 2 the length of the
// character string that follows; the rest fills the pixels (repeated when short).
#include "render/text.h"

#include <cstdlib>
#include <cstring>
#include <string>

static void check_font(const Font *font, const std::string &characters)
{
    for (unsigned char c : characters) {
        const int *b = font->pixel_box[c];
        if (b[0] < 0 || b[1] < 0 || b[2] > font->width || b[3] > font->height || b[2] <= b[0] ||
            b[3] <= b[1])
            abort();
        if (!(font->glyph_width[c] > 0))
            abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    int width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    size_t n = data[2];
    data += 3;
    size -= 3;
    if (n > size)
        n = size;
    std::string characters((const char *)data, n);
    characters = characters.c_str(); // up to the first NUL, as a text would end
    data += n;
    size -= n;

    MipChain *chain = mip_chain_alloc(width, height, 4);
    size_t bytes = (size_t)width * height * 4;
    for (size_t i = 0; i < bytes; i++)
        chain[i] = size ? data[i % size] : 0;

    Font *font = &g_font_numbers;
    font_parse(font, chain, width, height, characters.c_str());
    check_font(font, characters);
    // The same grid serves as the condensed digits.
    MipChain *copy = mip_chain_alloc(width, height, 4);
    memcpy(copy, font->pixels, mip_chain_size(width, height, 4));
    font_parse(&g_font_numbers_condensed, copy, width, height, characters.c_str());

    std::string text = characters + "\t\n\x1b[1;31m" + characters + "\x1b[";
    volatile float w = font_text_width(font, text.c_str());
    (void)w;
    TextLayout layout;
    static TextBatch batch;
    text_layout_begin(&layout, text.c_str(), 1, 1, 1, 1, TEXT_OWN_COLOR | TEXT_SHADOW);
    while (text_layout_next(&layout, font, &batch)) {
    }

    static uint8_t pixels[37 * 23 * 4];
    text_to_image(pixels, 37, 23, 1, 0.5f, 0.25f, 1, text.c_str());
    const unsigned char white[3] = {255, 200, 0}, black[3] = {0, 20, 255};
    MipChain *plate = number_plate_pixels(characters.c_str(), 16, 8, white, black);
    free(plate);

    font_free(font);
    font_free(&g_font_numbers_condensed);
    return 0;
}
