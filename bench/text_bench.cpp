// Text layout runs every frame for the HUD, console and menus, and a number plate
// is rendered per bike at race start: their cost per glyph and per plate.
#include "render/text.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A grid font of count cells of cw x ch in one row, glyph pixels opaque white.
static void bench_font(Font *font, const char *characters, int cw, int ch)
{
    // One pixel wider than the cells, so that the marker closing the last cell has a column of its
    // own: 94 printable characters of 8 pixels make a row 753 wide.
    int count = (int)strlen(characters), w = count * cw + 1, h = ch;
    MipChain *chain = mip_chain_alloc(w, h, 4);
    memset(chain, 255, mip_chain_size(w, h, 4));
    const uint8_t marker[4] = {255, 0, 255, 255};
    // Runs to count inclusive: every cell starts with a magenta marker in the top pixel row, and
    // the one at count * cw lands in the last column, w - 1.
    for (int k = 0; k <= count; k++)
        memcpy(chain + (size_t)k * cw * 4, marker, 4);
    font_parse(font, chain, w, h, characters);
}

static std::string bench_printable()
{
    // '!' to '~' is 94 characters. The space is left out, though the measured texts contain
    // spaces.
    std::string s;
    for (int c = '!'; c <= '~'; c++)
        s += (char)c;
    return s;
}

static void BM_TextLayoutConsoleScreen(benchmark::State &state)
{
    bench_font(&g_font, bench_printable().c_str(), 8, 16);
    std::string screen;
    for (int line = 0; line < 40; line++)
        screen += "\x1b[32m[12:34]\x1b[0m Rider " + std::to_string(line) +
                  " crossed gate 7\tlap 3 of 10, best 1:02.345 \x1b[1;31mFASTEST\x1b[0m\n";
    size_t glyphs = 0;
    static TextBatch batch;
    for (auto _ : state) {
        TextLayout layout;
        text_layout_begin(&layout, screen.c_str(), 1, 1, 1, 1, TEXT_OWN_COLOR);
        // A return of zero ends the text. The same batch is handed in again on each call, so
        // glyphs has to be summed here as the pieces come.
        while (int n = text_layout_next(&layout, &g_font, &batch))
            glyphs += n;
        benchmark::DoNotOptimize(batch.vertices[0]);
    }
    state.SetItemsProcessed((int64_t)glyphs);
    font_free(&g_font);
}
BENCHMARK(BM_TextLayoutConsoleScreen);

static void BM_TextWidthLine(benchmark::State &state)
{
    bench_font(&g_font, bench_printable().c_str(), 8, 16);
    std::string line = "\x1b[33mRoost Density\x1b[0m\t250.00 and some more words to measure";
    for (auto _ : state)
        benchmark::DoNotOptimize(text_width(line.c_str()));
    // Items are the bytes of the line, colour escapes and the tab included, so this rate is per
    // byte and does not compare with the per-glyph rate of the layout case.
    state.SetItemsProcessed(state.iterations() * (int64_t)line.size());
    font_free(&g_font);
}
BENCHMARK(BM_TextWidthLine);

static void BM_NumberPlate128(benchmark::State &state)
{
    // Seven digits take 168 pixels of the wide font's cells and 98 of the condensed one's, against
    // a plate 128 wide.
    bench_font(&g_font_numbers, "0123456789", 24, 64);
    bench_font(&g_font_numbers_condensed, "0123456789", 14, 64);
    const unsigned char white[3] = {255, 255, 255}, black[3] = {20, 20, 160};
    for (auto _ : state) {
        MipChain *plate = number_plate_pixels("1234567", 128, 128, white, black);
        benchmark::DoNotOptimize(plate);
        // The plate belongs to the caller and is freed inside the timed loop, so its release is
        // part of the figure.
        free(plate);
    }
    state.SetItemsProcessed(state.iterations());
    font_free(&g_font_numbers);
    font_free(&g_font_numbers_condensed);
}
BENCHMARK(BM_NumberPlate128);
