// Fonts cut from generated images, text measuring and the laid-out quads.
#include "render/text.h"

#include "files/services.h"
#include "tests/render/font_fixture.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

static const uint8_t *pixel_at(const Font &f, int x, int y)
{
    return f.pixels + ((size_t)y * f.width + x) * 4;
}

static void expect_pixel_box(const Font &f, unsigned char c, int x0, int y0, int x1, int y1)
{
    SCOPED_TRACE(std::string("glyph ") + (char)c);
    EXPECT_EQ(f.pixel_box[c][0], x0);
    EXPECT_EQ(f.pixel_box[c][1], y0);
    EXPECT_EQ(f.pixel_box[c][2], x1);
    EXPECT_EQ(f.pixel_box[c][3], y1);
    EXPECT_FLOAT_EQ(f.box[c][0], (float)x0 / f.width);
    EXPECT_FLOAT_EQ(f.box[c][1], (float)y0 / f.height);
    EXPECT_FLOAT_EQ(f.box[c][2], (float)x1 / f.width);
    EXPECT_FLOAT_EQ(f.box[c][3], (float)y1 / f.height);
    EXPECT_FLOAT_EQ(f.glyph_width[c], (float)(x1 - x0) / (y1 - y0));
}

TEST(FontGrid, UnevenCellsRowsAndTheLastRowAtTheBottom)
{
    Font f;
    font_reset(&f);
    // Row 0: cells 3, 5, 2 then a column that is no cell; row 1 (from y 7): 4, 6,
    // ending at the image bottom (y 17) although its row asks for 4.
    MipChain *chain = font_image_make(11, 17, {{7, {3, 5, 2}}, {4, {4, 6}}});
    font_parse(&f, chain, 11, 17, "abcde");
    expect_pixel_box(f, 'a', 0, 0, 3, 7);
    expect_pixel_box(f, 'b', 3, 0, 8, 7);
    expect_pixel_box(f, 'c', 8, 0, 10, 7);
    expect_pixel_box(f, 'd', 0, 7, 4, 17);
    expect_pixel_box(f, 'e', 4, 7, 10, 17);
    // Bytes not in the font.
    EXPECT_FLOAT_EQ(f.glyph_width['z'], 2.0f / 3);
    EXPECT_EQ(f.box['z'][2], 0);
    EXPECT_EQ(f.pixel_box['z'][2], 0);
    font_free(&f);
    font_free(&f);
}

TEST(FontGrid, StretchAfterLastMarkerIsNoCellAndAssignmentWraps)
{
    Font f;
    font_reset(&f);
    // Row 0: cells 2, 2 and a stretch of 4; row 1: one cell of 3 and a stretch.
    MipChain *chain = font_image_make(8, 10, {{4, {2, 2}}, {6, {3}}});
    font_parse(&f, chain, 8, 10, "pqrst");
    expect_pixel_box(f, 'p', 0, 0, 2, 4);
    expect_pixel_box(f, 'q', 2, 0, 4, 4);
    expect_pixel_box(f, 'r', 0, 4, 3, 10);
    // After the last row the cells start again at the first.
    expect_pixel_box(f, 's', 0, 0, 2, 4);
    expect_pixel_box(f, 't', 2, 0, 4, 4);
    font_free(&f);
}

// A cell ends only at a marker: a row whose top line has none beyond column 0
// holds no cell, and an image of one such row gives every character all of it.
TEST(FontGrid, RowsWithoutMarkers)
{
    Font f;
    font_reset(&f);
    MipChain *chain = mip_chain_alloc(6, 3, 4);
    memset(chain, 7, mip_chain_size(6, 3, 4));
    chain[0] = 9;
    font_parse(&f, chain, 6, 3, "xy");
    expect_pixel_box(f, 'x', 0, 0, 6, 3);
    expect_pixel_box(f, 'y', 0, 0, 6, 3);
    // Row 0 ends at its first marker and its last cell at 5; row 1 has no cell.
    chain = font_image_make(6, 8, {{4, {5}}, {4, {}}});
    chain[(size_t)4 * 6 * 4 + 5 * 4] = 1; // no marker after row 1's start
    font_parse(&f, chain, 6, 8, "uvw");
    expect_pixel_box(f, 'u', 0, 0, 5, 4);
    expect_pixel_box(f, 'v', 0, 4, 6, 8);
    expect_pixel_box(f, 'w', 0, 0, 5, 4);
    font_free(&f);
}

TEST(FontGrid, MarkersClearedBlankTakesDashWidthLevelsRebuilt)
{
    Font f;
    font_reset(&f);
    MipChain *chain = font_image_make(8, 8, {{4, {2, 5}}, {4, {4, 2}}});
    font_parse(&f, chain, 8, 8, "-ab.");
    const uint8_t clear[4] = {255, 255, 255, 0};
    for (auto xy : {std::pair<int, int>{0, 0}, {2, 0}, {7, 0}, {0, 4}, {4, 4}, {6, 4}}) {
        SCOPED_TRACE(xy.first * 100 + xy.second);
        EXPECT_EQ(memcmp(pixel_at(f, xy.first, xy.second), clear, 4), 0);
    }
    uint8_t glyph0[4];
    font_glyph_colour(0, glyph0);
    EXPECT_EQ(memcmp(pixel_at(f, 1, 0), glyph0, 4), 0); // top line of a glyph stays
    EXPECT_EQ(memcmp(pixel_at(f, 0, 1), glyph0, 4), 0);
    EXPECT_FLOAT_EQ(f.glyph_width[' '], f.glyph_width['-']);
    EXPECT_FLOAT_EQ(f.glyph_width[' '], 0.5f);
    // Level 1 (4 x 4) is the reduction of the cleared level 0.
    MipChain *copy = mip_chain_alloc(8, 8, 4);
    memcpy(copy, f.pixels, 8 * 8 * 4);
    mipmap_build_rgba(copy, 8, 8);
    EXPECT_EQ(memcmp(copy, f.pixels, mip_chain_size(8, 8, 4)), 0);
    free(copy);
    font_free(&f);
}

TEST(FontLoad, MissingFileLeavesAnEmptyFontAndSaysSo)
{
    Font f;
    font_reset(&f);
    message_ring_clear();
    EXPECT_EQ(font_load(&f, "/nonexistent/korvale/font.png", "ab"), 0);
    EXPECT_EQ(messages_with("Can't open font '/nonexistent/korvale/font.png'"), 1);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.texture, 0u);
    EXPECT_FLOAT_EQ(f.glyph_width['a'], 2.0f / 3);
    message_ring_clear();
}

TEST(FontLoad, ReadsAPngWrittenByOurWriter)
{
    ScopedTempDir dir("font");
    MipChain *chain = font_image_make(13, 6, {{6, {4, 4, 4}}});
    std::string path = dir / "font.png";
    ASSERT_TRUE(image_write_png(path.c_str(), chain, 13, 6, 4, nullptr));
    free(chain);
    Font f;
    font_reset(&f);
    ASSERT_EQ(font_load(&f, path.c_str(), "012"), 1);
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, 13);
    EXPECT_EQ(f.height, 6);
    expect_pixel_box(f, '2', 8, 0, 12, 6);
    font_free(&f);
}

struct WidthCase {
    const char *text;
    float width; // in glyph widths of 0.5 (8 x 16 cells)
};

TEST(TextWidth, LastLineEscapesTabsAndBlanks)
{
    ScopedFont scoped(&g_font);
    font_install_uniform(&g_font, 8, 16); // every glyph and the blank 0.5 wide
    const WidthCase cases[] = {
        {"", 0},
        {"ab", 1},
        {"ab\ncd", 1},
        {"abc\nd", 0.5f},
        {"abcd\r", 0},
        {"ab\rc", 0.5f},
        {"   ", 1.5f},
        {"\x1b[31mab\x1b[0m", 1},
        {"a\x1b[1;32mb", 1},
        {"a\x1bXb", 1},           // no "[": up to the final byte X
        {"a\x1b[12;3", 0.5f},      // the text's end ends the escape
        {"\t", 4},                // a stop is 8 blanks = 4
        {"a\t", 4},
        {"abcdefgh\t", 8},        // exactly at a stop moves to the next
        {"abcdefghi\tx", 8.5f},
        {"\xc3\xa9", 4.0f / 3},   // bytes outside the font: 2/3 each
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(text_width(c.text), c.width);
    }
    EXPECT_FLOAT_EQ(font_text_width_n(&g_font, "abcdef", 3), 1.5f);
    EXPECT_TRUE(text_is_blank(" \t\r\n"));
    EXPECT_TRUE(text_is_blank(""));
    EXPECT_FALSE(text_is_blank("  .  "));
}

// Every quad of a text, one style pass.
struct LaidOut {
    std::vector<std::array<float, 4>> colours; // per quad
    std::vector<std::array<float, 2>> origins; // bottom-left corner per quad
    std::vector<float> widths;
    int batches = 0;
};

static LaidOut lay_out(const char *text, float r, float g, float b, float a, int style)
{
    LaidOut out;
    TextLayout layout;
    static TextBatch batch;
    text_layout_begin(&layout, text, r, g, b, a, style);
    while (text_layout_next(&layout, &g_font, &batch)) {
        out.batches++;
        for (int q = 0; q < batch.count; q++) {
            const float *c = batch.colours + q * 16;
            for (int k = 1; k < 4; k++)
                EXPECT_EQ(memcmp(c, c + k * 4, 16), 0);
            out.colours.push_back({c[0], c[1], c[2], c[3]});
            const float *v = batch.vertices + q * 12;
            out.origins.push_back({v[6], v[7]});
            out.widths.push_back(v[3] - v[0]);
        }
    }
    return out;
}

static void expect_colour(const std::array<float, 4> &c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
    EXPECT_FLOAT_EQ(c[3], a);
}

TEST(TextLayout, QuadCornersTextureCoordinatesAndWinding)
{
    ScopedFont scoped(&g_font);
    font_install_uniform(&g_font, 8, 16);
    TextLayout layout;
    static TextBatch batch;
    text_layout_begin(&layout, "b a\nc", 1, 1, 1, 1, TEXT_OWN_COLOR);
    ASSERT_EQ(text_layout_next(&layout, &g_font, &batch), 3);
    // 'a' is the second quad: after 'b' and a blank, x = 1.
    const float *v = batch.vertices + 12;
    const float expect_v[12] = {1, 1, 0, 1.5f, 1, 0, 1, 0, 0, 1.5f, 0, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ(v[i], expect_v[i]) << i;
    const float *box = g_font.box['a'];
    const float *uv = batch.uvs + 8;
    const float expect_uv[8] = {box[0], box[1], box[2], box[1], box[0], box[3], box[2], box[3]};
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(uv[i], expect_uv[i]) << i;
    const uint32_t expect_i[6] = {6, 5, 4, 6, 7, 5};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(batch.indices[6 + i], expect_i[i]);
    // Both triangles wind counter-clockwise.
    for (int t = 0; t < 2; t++) {
        const uint32_t *tri = batch.indices + 6 + t * 3;
        const float *p0 = batch.vertices + tri[0] * 3, *p1 = batch.vertices + tri[1] * 3,
                    *p2 = batch.vertices + tri[2] * 3;
        float cross = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
        EXPECT_GT(cross, 0);
    }
    // 'c' on the next line, back at x 0.
    EXPECT_FLOAT_EQ(batch.vertices[24 + 6], 0);
    EXPECT_FLOAT_EQ(batch.vertices[24 + 7], -1);
    EXPECT_EQ(text_layout_next(&layout, &g_font, &batch), 0);
}

TEST(TextLayout, EscapeColoursAndTheShadowPass)
{
    ScopedFont scoped(&g_font);
    font_install_uniform(&g_font, 8, 16);
    const float r = 0.2f, g = 0.4f, b = 0.6f;
    {
        LaidOut o = lay_out("a\x1b[31mword\x1b[0mz", r, g, b, 0.5f, TEXT_OWN_COLOR);
        ASSERT_EQ(o.colours.size(), 6u);
        expect_colour(o.colours[0], r, g, b, 0.5f);
        for (int i = 1; i <= 4; i++)
            expect_colour(o.colours[i], 0.75f, 0, 0, 0.5f);
        expect_colour(o.colours[5], r, g, b, 0.5f);
    }
    {
        // The shadow pass of the same text stays black at half alpha.
        LaidOut o = lay_out("a\x1b[31mword\x1b[0mz", 0, 0, 0, 0.25f, TEXT_OWN_COLOR | TEXT_SHADOW);
        for (auto &c : o.colours)
            expect_colour(c, 0, 0, 0, 0.25f);
    }
    {
        LaidOut o = lay_out("\x1b[1;32mg", r, g, b, 1, TEXT_OWN_COLOR);
        expect_colour(o.colours[0], 0, 1, 0, 1);
    }
    {
        LaidOut o = lay_out("\x1b[1mw\x1b[22mx", 0.8f, 0.8f, 0.8f, 1, TEXT_OWN_COLOR);
        expect_colour(o.colours[0], 1, 1, 1, 1);
        expect_colour(o.colours[1], 0.8f, 0.8f, 0.8f, 1);
    }
    {
        // Raw text skips the escapes without reading them.
        LaidOut o = lay_out("\x1b[31mq", r, g, b, 1, TEXT_OWN_COLOR | TEXT_RAW);
        ASSERT_EQ(o.colours.size(), 1u);
        expect_colour(o.colours[0], r, g, b, 1);
        EXPECT_FLOAT_EQ(o.origins[0][0], 0);
    }
    {
        // A bare "m" sequence resets; a number that means nothing changes nothing;
        // a sequence ending in another final byte is skipped unread.
        LaidOut o = lay_out("\x1b[33ma\x1b[mb\x1b[35;99mc\x1b[31Hd", r, g, b, 1, TEXT_OWN_COLOR);
        ASSERT_EQ(o.colours.size(), 4u);
        expect_colour(o.colours[0], 0.75f, 0.75f, 0, 1);
        expect_colour(o.colours[1], r, g, b, 1);
        expect_colour(o.colours[2], 0.75f, 0, 0.75f, 1);
        expect_colour(o.colours[3], 0.75f, 0, 0.75f, 1);
    }
}

// The shadow bit is cleared by a reset and by a background colour: after either,
// a shadow pass takes foreground colours like the text itself does.
TEST(TextLayout, ShadowBitAfterResetAndBackgroundColours)
{
    ScopedFont scoped(&g_font);
    font_install_uniform(&g_font, 8, 16);
    int shadow = TEXT_OWN_COLOR | TEXT_SHADOW;
    {
        LaidOut o = lay_out("\x1b[31ma\x1b[0m\x1b[31mb", 0, 0, 0, 0.5f, shadow);
        expect_colour(o.colours[0], 0, 0, 0, 0.5f);
        expect_colour(o.colours[1], 0.75f, 0, 0, 0.5f);
    }
    {
        LaidOut o = lay_out("\x1b[1;44ma\x1b[32mb", 0, 0, 0, 0.5f, shadow);
        expect_colour(o.colours[0], 0, 0, 1, 0.5f);
        expect_colour(o.colours[1], 0, 1, 0, 0.5f);
    }
    {
        // Outside a shadow pass the background colours are ignored.
        LaidOut o = lay_out("\x1b[41ma", 0.1f, 0.1f, 0.1f, 1, TEXT_OWN_COLOR);
        expect_colour(o.colours[0], 0.1f, 0.1f, 0.1f, 1);
    }
}

TEST(TextLayout, BlanksTabsMissingBytesAndBatches)
{
    ScopedFont scoped(&g_font);
    font_install_uniform(&g_font, 8, 16);
    EXPECT_EQ(lay_out("   \t ", 1, 1, 1, 1, TEXT_OWN_COLOR).colours.size(), 0u);
    {
        LaidOut o = lay_out("a\tb", 1, 1, 1, 1, TEXT_OWN_COLOR);
        EXPECT_FLOAT_EQ(o.origins[1][0], 4);
    }
    {
        // A byte outside the font takes 2/3 and shows the top-left texel.
        LaidOut o = lay_out("\x80x", 1, 1, 1, 1, TEXT_OWN_COLOR);
        ASSERT_EQ(o.widths.size(), 2u);
        EXPECT_FLOAT_EQ(o.widths[0], 2.0f / 3);
        EXPECT_FLOAT_EQ(o.origins[1][0], 2.0f / 3);
    }
    {
        std::string long_text(300, 'k');
        TextLayout layout;
        static TextBatch batch;
        text_layout_begin(&layout, long_text.c_str(), 1, 1, 1, 1, TEXT_OWN_COLOR);
        EXPECT_EQ(text_layout_next(&layout, &g_font, &batch), 256);
        EXPECT_EQ(batch.indices[255 * 6 + 4], 255u * 4 + 3);
        EXPECT_EQ(text_layout_next(&layout, &g_font, &batch), 44);
        EXPECT_EQ(batch.indices[0], 2u); // a new batch counts from 0
        EXPECT_FLOAT_EQ(batch.vertices[6], 128);
        EXPECT_EQ(text_layout_next(&layout, &g_font, &batch), 0);
    }
}

TEST(TextLayout, PaletteAndStyleColours)
{
    float out[4];
    for (int i = 0; i < 16; i++) {
        text_style_colour(i, 0.3f, 0.3f, 0.3f, 0.7f, out);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(out[k], g_text_palette[i][k]);
        EXPECT_FLOAT_EQ(out[3], 0.7f); // the palette's alpha never applies
    }
    text_style_colour(TEXT_OWN_COLOR | TEXT_BRIGHT, 0.5f, 0.9f, 0, 1, out);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 1);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
}
