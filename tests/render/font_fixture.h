// Font images made in the tests: a grid of cells marked in a marker colour, with
// each glyph's pixels in a colour of its own, and a guard that puts a global font
// back as it was.
#pragma once

#include "render/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

static const uint8_t FONT_MARKER[4] = {255, 0, 255, 255};

struct FontRow {
    int height;
    std::vector<int> cells; // widths, left to right; a marker ends each, and the rest
                            // of the row is no cell
};

// The colour glyph k (in cell order, counted from 0) is filled with.
inline void font_glyph_colour(int k, uint8_t out[4])
{
    out[0] = (uint8_t)(10 + k * 7);
    out[1] = (uint8_t)(200 - k * 3);
    out[2] = (uint8_t)(k * 11);
    out[3] = 255;
}

// A font image of the rows (their heights add up to at most height; the rest of
// the image below belongs to the last row). A chain with room for the levels.
inline MipChain *font_image_make(int width, int height, const std::vector<FontRow> &rows)
{
    MipChain *chain = mip_chain_alloc(width, height, 4);
    memset(chain, 0, mip_chain_size(width, height, 4));
    int top = 0, k = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        int bottom = r + 1 < rows.size() ? top + rows[r].height : height;
        int x = 0;
        for (int w : rows[r].cells) {
            uint8_t colour[4];
            font_glyph_colour(k++, colour);
            for (int y = top; y < bottom; y++)
                for (int i = x; i < x + w && i < width; i++)
                    memcpy(chain + ((size_t)y * width + i) * 4, colour, 4);
            memcpy(chain + ((size_t)top * width + x) * 4, FONT_MARKER, 4);
            x += w;
        }
        if (x < width)
            memcpy(chain + ((size_t)top * width + x) * 4, FONT_MARKER, 4);
        top = bottom;
    }
    return chain;
}

// count cells of cell_w x cell_h, per_row to a row (one column more for the last marker).
inline MipChain *font_uniform_image(int count, int per_row, int cell_w, int cell_h, int *width,
                                    int *height)
{
    int rows = (count + per_row - 1) / per_row;
    std::vector<FontRow> grid;
    for (int r = 0; r < rows; r++) {
        FontRow row{cell_h, {}};
        for (int i = 0; i < per_row && r * per_row + i < count; i++)
            row.cells.push_back(cell_w);
        grid.push_back(row);
    }
    *width = per_row * cell_w + 1;
    *height = rows * cell_h;
    return font_image_make(*width, *height, grid);
}

// Puts the font back as it was when the scope ends; the font starts empty.
struct ScopedFont {
    Font *font;
    Font saved;
    explicit ScopedFont(Font *f) : font(f), saved(*f) { font_reset(f); }
    ~ScopedFont()
    {
        font_free(font);
        *font = saved;
    }
};

// The 94 printable characters "!".."~" in code order.
inline const char *font_printable()
{
    static char chars[95];
    for (int i = 0; i < 94; i++)
        chars[i] = (char)('!' + i);
    chars[94] = 0;
    return chars;
}

// g_font as a uniform font of the printable characters, cells of cell_w x cell_h.
inline void font_install_uniform(Font *font, int cell_w, int cell_h)
{
    int w, h;
    MipChain *chain = font_uniform_image(94, 16, cell_w, cell_h, &w, &h);
    font_parse(font, chain, w, h, font_printable());
}
