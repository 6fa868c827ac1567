// Digits rendered into pixel buffers and the number plates made from them.
#include "render/text.h"

#include "tests/render/font_fixture.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <string>

// Digit fonts whose glyphs are solid in their colour: "0".."9" in cells of
// digit_w x digit_h, one row.
static void install_digits(Font *font, int digit_w, int digit_h)
{
    int w, h;
    MipChain *chain = font_uniform_image(10, 10, digit_w, digit_h, &w, &h);
    font_parse(font, chain, w, h, "0123456789");
}

static const uint8_t *px(const std::vector<uint8_t> &buf, int width, int x, int y)
{
    return buf.data() + ((size_t)y * width + x) * 4;
}

TEST(TextToImage, CentresCopiesAndBlends)
{
    ScopedFont numbers(&g_font_numbers), condensed(&g_font_numbers_condensed);
    install_digits(&g_font_numbers, 4, 6);
    std::vector<uint8_t> buf(20 * 10 * 4, 0);
    text_to_image(buf.data(), 20, 10, 1, 1, 1, 1, "12");
    // 8 pixels wide, 6 high: x from 10 - 4 = 6, y from 5 - 3 = 2.
    uint8_t one[4], two[4];
    font_glyph_colour(1, one);
    font_glyph_colour(2, two);
    EXPECT_EQ(memcmp(px(buf, 20, 6, 2), "\0\0\0\0", 4), 0); // the cleared marker adds nothing
    EXPECT_EQ(memcmp(px(buf, 20, 7, 2), one, 4), 0);
    EXPECT_EQ(memcmp(px(buf, 20, 6, 3), one, 4), 0);
    EXPECT_EQ(memcmp(px(buf, 20, 13, 7), two, 4), 0);
    EXPECT_EQ(px(buf, 20, 5, 3)[3], 0);
    EXPECT_EQ(px(buf, 20, 14, 3)[3], 0);
    EXPECT_EQ(px(buf, 20, 8, 1)[3], 0);
    EXPECT_EQ(px(buf, 20, 8, 8)[3], 0);

    // Blending: t = source alpha x a; colour (d (1 - t) + s f t), alpha t t + d (1 - t).
    std::vector<uint8_t> grey(20 * 10 * 4, 100);
    text_to_image(grey.data(), 20, 10, 0.5f, 1, 0, 0.5f, "1");
    const uint8_t *p = px(grey, 20, 9, 4);
    float t = 0.5f;
    EXPECT_EQ(p[0], (uint8_t)((100 / 255.0f * (1 - t) + one[0] / 255.0f * 0.5f * t) * 255));
    EXPECT_EQ(p[1], (uint8_t)((100 / 255.0f * (1 - t) + one[1] / 255.0f * t) * 255));
    EXPECT_EQ(p[2], (uint8_t)((100 / 255.0f * (1 - t)) * 255));
    EXPECT_EQ(p[3], (uint8_t)((t * t + 100 / 255.0f * (1 - t)) * 255));
}

TEST(TextToImage, CondensedDigitsWhenTooWideAndClipping)
{
    ScopedFont numbers(&g_font_numbers), condensed(&g_font_numbers_condensed);
    install_digits(&g_font_numbers, 6, 8);
    // Condensed digits in other colours: cells of 3 in a second image.
    int w, h;
    MipChain *chain = font_uniform_image(20, 20, 3, 8, &w, &h);
    font_parse(&g_font_numbers_condensed, chain, w, h, "xxxxxxxxxx0123456789");
    uint8_t normal7[4], condensed7[4];
    font_glyph_colour(7, normal7);
    font_glyph_colour(17, condensed7);

    // 3 digits = 18 pixels into 16: 18 <= 16 x 9 / 8 = 18, still the normal font,
    // centred at 8 - 9 = -1, so the first column is clipped away.
    std::vector<uint8_t> buf(16 * 8 * 4, 0);
    text_to_image(buf.data(), 16, 8, 1, 1, 1, 1, "777");
    EXPECT_EQ(memcmp(px(buf, 16, 0, 4), normal7, 4), 0);
    EXPECT_EQ(memcmp(px(buf, 16, 15, 4), normal7, 4), 0);
    // 4 digits = 24 > 18: condensed, 12 wide, from x 2.
    std::fill(buf.begin(), buf.end(), 0);
    text_to_image(buf.data(), 16, 8, 1, 1, 1, 1, "7777");
    EXPECT_EQ(px(buf, 16, 1, 4)[3], 0);
    EXPECT_EQ(memcmp(px(buf, 16, 2, 3), condensed7, 4), 0);
    EXPECT_EQ(memcmp(px(buf, 16, 3, 4), condensed7, 4), 0);
    EXPECT_EQ(memcmp(px(buf, 16, 13, 4), condensed7, 4), 0);
    EXPECT_EQ(px(buf, 16, 14, 4)[3], 0);

    // Wider than the buffer even condensed: clipped on both sides, never outside.
    std::vector<uint8_t> small(4 * 2 * 4 + 64, 0xAB);
    text_to_image(small.data(), 4, 2, 1, 1, 1, 1, "12345678901234567890");
    for (size_t i = 4 * 2 * 4; i < small.size(); i++)
        ASSERT_EQ(small[i], 0xAB);
    EXPECT_EQ(small[3], 255);
}

TEST(TextToImage, EscapesTakeNoRoomAndEmptyFontsChangeNothing)
{
    ScopedFont numbers(&g_font_numbers), condensed(&g_font_numbers_condensed);
    std::vector<uint8_t> buf(8 * 8 * 4, 0x55), before = buf;
    text_to_image(buf.data(), 8, 8, 1, 1, 1, 1, "12");
    EXPECT_EQ(buf, before);

    install_digits(&g_font_numbers, 2, 4);
    std::vector<uint8_t> plain(12 * 4 * 4, 0), escaped(12 * 4 * 4, 0);
    text_to_image(plain.data(), 12, 4, 1, 1, 1, 1, "12");
    text_to_image(escaped.data(), 12, 4, 1, 1, 1, 1, "\x1b[31m1\x1b[0m2");
    EXPECT_EQ(plain, escaped);
}

TEST(NumberPlate, ColoursBordersOnEveryLevelAndTheTexture)
{
    ScopedFont numbers(&g_font_numbers), condensed(&g_font_numbers_condensed);
    install_digits(&g_font_numbers, 8, 12);
    const unsigned char white[3] = {200, 40, 0}, black[3] = {10, 250, 128};
    MipChain *chain = number_plate_pixels("5", 32, 16, white, black);
    ASSERT_NE(chain, nullptr);
    uint8_t five[4];
    font_glyph_colour(5, five);
    // Inside the glyph (x 12..19, y 2..13): each channel mapped from black to white.
    const uint8_t *p = chain + ((size_t)6 * 32 + 15) * 4;
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(p[c], (uint8_t)(black[c] + (double)((white[c] - black[c]) * five[c]) / 255.0)) << c;
    EXPECT_EQ(p[3], 255);
    // Outside it the transparent white background maps to the colour at white.
    const uint8_t *q = chain + ((size_t)6 * 32 + 4) * 4;
    EXPECT_EQ(memcmp(q, white, 3), 0);
    EXPECT_EQ(q[3], 0);
    // Every level's rim is transparent white.
    const uint8_t *level = chain;
    int w = 32, h = 16, levels = 0;
    for (;;) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    const uint8_t *e = level + ((size_t)y * w + x) * 4;
                    ASSERT_EQ(memcmp(e, "\xff\xff\xff\x00", 4), 0) << levels << " " << x << "," << y;
                }
        levels++;
        if (w == 1 && h == 1)
            break;
        level += (size_t)w * h * 4;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    EXPECT_EQ(levels, 6);
    free(chain);

    // The texture: made through the backend with flags 0, from the same pixels.
    const TextureBackend *old_backend = g_texture_backend;
    unsigned long old_memory = g_texture_memory;
    size_t old_fakes = fake_textures().size();
    g_texture_backend = &FAKE_TEXTURE_BACKEND;
    TextureId id = number_plate_texture("5", 32, 16, white, black);
    FakeTexture *t = fake_texture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 16);
    EXPECT_EQ(t->channels, 4);
    EXPECT_EQ(t->flags, 0);
    MipChain *again = number_plate_pixels("5", 32, 16, white, black);
    EXPECT_EQ(memcmp(t->level0.data(), again, 32 * 16 * 4), 0);
    free(again);
    g_texture_backend = old_backend;
    g_texture_memory = old_memory;
    fake_textures().resize(old_fakes);

    EXPECT_EQ(number_plate_pixels("5", 0, 16, white, black), nullptr);
}
