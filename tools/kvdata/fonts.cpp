// The three fonts: the text font cut into a grid of cells, and the two digit
// fonts of the number plates. The grid: the top-left pixel's colour marks where
// each cell row starts (in column 0) and where each cell starts along its row's
// top line; a trailing marker ends every row, and the image is exactly as high as
// its rows. Glyphs are white with their coverage in alpha on transparent white.
#include "tools/kvdata/kvdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

static const uint8_t MARKER[4] = {255, 0, 255, 255};

struct GridCell {
    int width;
    int shift; // pixels the pen moves right so that no ink lies left of the cell
    Glyph glyph;
};

struct GridRow {
    std::vector<GridCell> cells;
};

static void put(std::vector<uint8_t> *image, int width, int x, int y, const uint8_t rgba[4])
{
    std::copy(rgba, rgba + 4, image->begin() + ((size_t)y * width + x) * 4);
}

// Lays the cells into rows (a power-of-two count, as even as the cells allow,
// each within width with a column kept for the trailing marker) and draws them:
// glyph pixels as coverage over transparent white, drawn from pen position pad +
// bitmap left, baseline at the row's top plus baseline. Returns the image bytes,
// height rows * row_height.
static std::vector<uint8_t> grid_draw(const std::vector<GridCell> &cells, int width, int row_height, int baseline,
                                      int pad, int *height, int *row_count,
                                      void (*paint)(uint8_t out[4], float coverage, float rim))
{
    int total = 0;
    for (const GridCell &c : cells)
        total += c.width;
    std::vector<GridRow> rows;
    for (int count = 1; count <= 64; count *= 2) {
        // Row k ends at the cell boundary nearest to (k + 1) / count of the total.
        rows.assign(1, GridRow());
        int done = 0;
        bool fits = true;
        for (const GridCell &c : cells) {
            int k = (int)rows.size();
            float target = (float)total * k / count;
            if (k < count && done + c.width / 2.0f > target && !rows.back().cells.empty())
                rows.emplace_back();
            rows.back().cells.push_back(c);
            done += c.width;
        }
        for (const GridRow &r : rows) {
            int w = 0;
            for (const GridCell &c : r.cells)
                w += c.width;
            fits = fits && w + 1 <= width;
        }
        if (fits && (int)rows.size() == count)
            break;
    }
    int x = 0;
    *row_count = (int)rows.size();
    *height = *row_count * row_height;
    std::vector<uint8_t> image((size_t)width * *height * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = image[i + 1] = image[i + 2] = 255;
        image[i + 3] = 0;
    }
    for (size_t r = 0; r < rows.size(); r++) {
        int top = (int)r * row_height;
        x = 0;
        for (const GridCell &c : rows[r].cells) {
            const Glyph &g = c.glyph;
            int ox = x + pad + c.shift + g.left, oy = top + baseline - g.top;
            for (int j = 0; j < g.height; j++)
                for (int i = 0; i < g.width; i++) {
                    int px = ox + i, py = oy + j;
                    // Cells clip their glyphs; the top line belongs to the markers.
                    if (px <= x || px >= x + c.width || py <= top || py >= top + row_height)
                        continue;
                    uint8_t rgba[4];
                    float rim = g.coverage[(size_t)j * g.width + i];
                    paint(rgba, rim, rim);
                    put(&image, width, px, py, rgba);
                }
            put(&image, width, x, top, MARKER);
            x += c.width;
        }
        put(&image, width, x, top, MARKER);
    }
    return image;
}

static void paint_white(uint8_t out[4], float coverage, float)
{
    out[0] = out[1] = out[2] = 255;
    out[3] = (uint8_t)std::lround(clampf(coverage, 0, 1) * 255);
}

static int make_text_font(DataOutput *out)
{
    TextFace *face = text_face_open(out->font_folder + "/DejaVuSans.ttf");
    if (!face) {
        fprintf(stderr, "kvdata: cannot open DejaVuSans.ttf in %s\n", out->font_folder.c_str());
        out->failures++;
        return 0;
    }
    // Rows of 64 pixels: the face's ascender and descender fit with three rows to
    // spare above and below, so no glyph touches the marker line and filtering at
    // a cell's top or bottom edge never picks up the row next to it.
    const int ROW = 64, WIDTH = 1024, PAD = 1;
    int size = 54;
    float ascender = 0, descender = 0;
    for (;; size--) {
        text_face_metrics(face, size, &ascender, &descender);
        if (ascender + descender <= ROW - 6 || size < 8)
            break;
    }
    int baseline = 3 + (int)std::lround(ascender);
    std::vector<GridCell> cells;
    for (int c = '!'; c <= '~'; c++) {
        GridCell cell;
        if (!text_face_glyph(face, size, c, &cell.glyph)) {
            fprintf(stderr, "kvdata: no glyph for '%c'\n", c);
            out->failures++;
        }
        // The cell holds all of the glyph's ink (an overhanging hook or tail
        // would touch the next cell and bleed into it when filtered), with a
        // column of transparent padding on each side.
        const Glyph &g = cell.glyph;
        cell.shift = std::max(0, -g.left);
        int ink_right = cell.shift + g.left + g.width;
        cell.width = std::max(std::max(2, (int)std::lround(g.advance) + cell.shift), ink_right) + 2 * PAD;
        cells.push_back(cell);
    }
    text_face_close(face);
    int height = 0, rows = 0;
    std::vector<uint8_t> image = grid_draw(cells, WIDTH, ROW, baseline, PAD, &height, &rows, paint_white);
    // Power-of-two sides: four rows of 64 make 256.
    if (height & (height - 1)) {
        fprintf(stderr, "kvdata: the font grid is %d rows high, not a power of two\n", height);
        out->failures++;
    }
    output_png_bytes(out, "font.png", image, WIDTH, height, 4);
    return 1;
}

// Black digits with an opaque white rim on transparent white: the plate maker
// turns white into the plate's background and black into its foreground.
static void paint_digit(uint8_t out[4], float coverage, float rim)
{
    uint8_t v = (uint8_t)std::lround((1 - clampf(coverage, 0, 1)) * 255);
    out[0] = out[1] = out[2] = v;
    out[3] = (uint8_t)std::lround(clampf(rim, 0, 1) * 255);
}

// The digits in cells of one row, height 128 like the plate, each digit grown
// by the rim first. The advance decides the cell: three normal digits stay
// within 9/8 of a 128-pixel plate, four condensed ones within the plate itself.
static void make_digit_font(DataOutput *out, const char *face_file, const char *name, int size, int digits_fit,
                            int fit_width)
{
    TextFace *face = text_face_open(out->font_folder + "/" + face_file);
    if (!face) {
        fprintf(stderr, "kvdata: cannot open %s in %s\n", face_file, out->font_folder.c_str());
        out->failures++;
        return;
    }
    const int ROW = 128;
    const float RIM = 3.5f;
    const int rim_pad = (int)std::ceil(RIM) + 1;
    int cell_width = 0;
    for (int d = 0; d < 10; d++) {
        Glyph g;
        if (text_face_glyph(face, size, '0' + d, &g))
            cell_width = std::max(cell_width, g.width + 2 * rim_pad);
    }
    if (cell_width * digits_fit > fit_width) {
        fprintf(stderr, "kvdata: %d digits of %s do not fit a plate\n", digits_fit, name);
        out->failures++;
    }
    int WIDTH = 1;
    while (WIDTH < 10 * cell_width + 1)
        WIDTH *= 2;
    std::vector<uint8_t> image((size_t)WIDTH * ROW * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = image[i + 1] = image[i + 2] = 255;
        image[i + 3] = 0;
    }
    // Every digit on one baseline, the digits' height centred in the row.
    Glyph zero;
    text_face_glyph(face, size, '0', &zero);
    int baseline = (ROW + zero.top) / 2;
    int x = 0;
    for (int d = 0; d < 10; d++) {
        Glyph g;
        if (!text_face_glyph(face, size, '0' + d, &g)) {
            out->failures++;
            continue;
        }
        // The digit's own box, padded for the rim, centred in the cell.
        Mask mask;
        mask_init(&mask, g.width + 2 * rim_pad, g.height + 2 * rim_pad);
        for (int j = 0; j < g.height; j++)
            for (int i = 0; i < g.width; i++)
                mask.coverage[(size_t)(j + rim_pad) * mask.width + i + rim_pad] =
                    g.coverage[(size_t)j * g.width + i];
        Mask rim = mask_dilate(mask, RIM);
        int ox = x + (cell_width - mask.width) / 2, oy = baseline - g.top - rim_pad;
        for (int j = 0; j < mask.height; j++)
            for (int i = 0; i < mask.width; i++) {
                int px = ox + i, py = oy + j;
                if (px <= x || px >= x + cell_width || py <= 0 || py >= ROW)
                    continue;
                uint8_t rgba[4];
                paint_digit(rgba, mask.coverage[(size_t)j * mask.width + i], rim.coverage[(size_t)j * mask.width + i]);
                put(&image, WIDTH, px, py, rgba);
            }
        put(&image, WIDTH, x, 0, MARKER);
        x += cell_width;
    }
    put(&image, WIDTH, x, 0, MARKER);
    text_face_close(face);
    output_png_bytes(out, name, image, WIDTH, ROW, 4);
}

void make_fonts(DataOutput *out)
{
    make_text_font(out);
    // Two normal digits fill a plate (the plate maker allows 9/8 of its width);
    // three and more switch to the condensed ones, three of which fit the plate.
    make_digit_font(out, "DejaVuSans-Bold.ttf", "numbers.png", 96, 2, 128 * 9 / 8);
    make_digit_font(out, "DejaVuSansCondensed-Bold.ttf", "numbers-condensed.png", 58, 3, 128);
}
