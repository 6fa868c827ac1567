/*
 * Rasterises anti-aliased shapes, value noise and FreeType text into a float RGBA canvas. Pixels
 * are stored row by row with colour premultiplied by alpha, while the Colour values passed in and
 * handed back are not premultiplied. Shapes share one path: a signed distance function, negative
 * inside, is sampled at pixel centres, turned into coverage and composited by canvas_blend. Text
 * takes another path: glyphs accumulate in a Mask, which may be dilated and is then tinted onto
 * the canvas. A canvas or mask must be initialised before drawing, and canvas_bytes converts the
 * finished canvas to 8-bit.
 */
#include "tools/kvdata/canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The edges must differ, since their difference is the divisor. They may be given in descending
// order, which makes the result fall as x grows. For edges 0 and 4 and x = 1, t is 0.25 and the
// result is 0.0625 * 2.5 = 0.15625.
float smoothstep(float e0, float e1, float x)
{
    float t = clampf((x - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}

// Interpolates unpremultiplied channels, alpha included. t is not clamped, so values outside 0 to
// 1 extrapolate.
Colour colour_mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour colour_rgb(int r, int g, int b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1};
}

void canvas_init(Canvas *canvas, int width, int height, Colour fill)
{
    canvas->width = width;
    canvas->height = height;
    // The cast comes first so that the product is computed in size_t and a large canvas does not
    // overflow int.
    canvas->pixels.assign((size_t)width * height * 4, 0.0f);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        canvas->pixels[i * 4 + 0] = fill.r * fill.a;
        canvas->pixels[i * 4 + 1] = fill.g * fill.a;
        canvas->pixels[i * 4 + 2] = fill.b * fill.a;
        canvas->pixels[i * 4 + 3] = fill.a;
    }
}

// Source-over compositing on premultiplied pixels; positions off the canvas are ignored, so
// callers need not clip. White at alpha 1 and coverage 0.5 over opaque black gives colour 0.5 + 0
// * 0.5 = 0.5 and alpha 0.5 + 1 * 0.5 = 1.
void canvas_blend(Canvas *canvas, int x, int y, Colour colour, float coverage)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height || coverage <= 0)
        return;
    float a = clampf(colour.a * coverage, 0, 1);
    float *p = &canvas->pixels[((size_t)y * canvas->width + x) * 4];
    p[0] = colour.r * a + p[0] * (1 - a);
    p[1] = colour.g * a + p[1] * (1 - a);
    p[2] = colour.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
}

// Reads outside the canvas return the nearest edge pixel, so the canvas needs at least one pixel.
// The stored colour is divided by alpha to undo the premultiplication.
Colour canvas_get(const Canvas *canvas, int x, int y)
{
    x = std::clamp(x, 0, canvas->width - 1);
    y = std::clamp(y, 0, canvas->height - 1);
    const float *p = &canvas->pixels[((size_t)y * canvas->width + x) * 4];
    // Zero alpha has no recoverable colour and would divide by zero, so transparent white is
    // returned.
    if (p[3] <= 0)
        return {1, 1, 1, 0};
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
}

// Replaces the pixel, alpha included, instead of blending over it. Off-canvas writes are dropped,
// unlike canvas_get, which clamps.
void canvas_set(Canvas *canvas, int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height)
        return;
    float *p = &canvas->pixels[((size_t)y * canvas->width + x) * 4];
    p[0] = c.r * c.a;
    p[1] = c.g * c.a;
    p[2] = c.b * c.a;
    p[3] = c.a;
}

static Colour constant_colour(float, float, const void *context)
{
    return *(const Colour *)context;
}

// The distance must be in pixels for the edge to be one pixel wide, and b must enclose the shape
// because nothing beyond its small margin is visited. The colour callback receives the pixel
// centre and runs just where coverage is above zero.
void canvas_fill_shaded(Canvas *canvas, Box b, ShapeDistance distance, const void *shape, PixelColour colour,
                        const void *context)
{
    // The box grows by a pixel because the soft edge reaches half a pixel past the outline;
    // clipping it to the canvas keeps off-screen areas out of the loops.
    int x0 = std::max(0, (int)std::floor(b.x0) - 1), y0 = std::max(0, (int)std::floor(b.y0) - 1);
    int x1 = std::min(canvas->width - 1, (int)std::ceil(b.x1) + 1);
    int y1 = std::min(canvas->height - 1, (int)std::ceil(b.y1) + 1);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            float d = distance(px, py, shape);
            // Coverage ramps across the outline: d = -0.5 gives 1, d = 0 gives 0.5, d = 0.25 gives
            // 0.25, and d = 0.5 gives 0.
            float coverage = clampf(0.5f - d, 0, 1);
            if (coverage > 0)
                canvas_blend(canvas, x, y, colour(px, py, context), coverage);
        }
}

void canvas_fill(Canvas *canvas, Box bounds, ShapeDistance distance, const void *shape, Colour colour)
{
    // Passing the address of the parameter works because the fill finishes before this function
    // returns.
    canvas_fill_shaded(canvas, bounds, distance, shape, constant_colour, &colour);
}

struct CircleShape {
    float cx, cy, r, half_width;
};

static float circle_distance(float x, float y, const void *s)
{
    const CircleShape *c = (const CircleShape *)s;
    return std::hypot(x - c->cx, y - c->cy) - c->r;
}

// Distance to the circle's centreline, less half_width, so the band extends half_width to either
// side of the radius.
static float ring_distance(float x, float y, const void *s)
{
    const CircleShape *c = (const CircleShape *)s;
    return std::fabs(std::hypot(x - c->cx, y - c->cy) - c->r) - c->half_width;
}

void canvas_circle(Canvas *canvas, float cx, float cy, float radius, Colour colour)
{
    CircleShape c{cx, cy, radius, 0};
    canvas_fill(canvas, {cx - radius, cy - radius, cx + radius, cy + radius}, circle_distance, &c, colour);
}

void canvas_ring(Canvas *canvas, float cx, float cy, float radius, float half_width, Colour colour)
{
    CircleShape c{cx, cy, radius, half_width};
    float r = radius + half_width;
    canvas_fill(canvas, {cx - r, cy - r, cx + r, cy + r}, ring_distance, &c, colour);
}

struct LineShape {
    float x0, y0, x1, y1, half_width;
};

static float line_distance(float x, float y, const void *s)
{
    const LineShape *l = (const LineShape *)s;
    float dx = l->x1 - l->x0, dy = l->y1 - l->y0;
    float len2 = dx * dx + dy * dy;
    // Projects the point onto the segment and clamps to its ends, which gives round caps. A
    // zero-length line keeps t at 0 and is drawn as a dot, avoiding a division by zero.
    float t = len2 > 0 ? clampf(((x - l->x0) * dx + (y - l->y0) * dy) / len2, 0, 1) : 0;
    return std::hypot(x - (l->x0 + t * dx), y - (l->y0 + t * dy)) - l->half_width;
}

void canvas_line(Canvas *canvas, float x0, float y0, float x1, float y1, float width, Colour colour)
{
    LineShape l{x0, y0, x1, y1, width / 2};
    float h = width / 2;
    canvas_fill(canvas, {std::min(x0, x1) - h, std::min(y0, y1) - h, std::max(x0, x1) + h, std::max(y0, y1) + h},
                line_distance, &l, colour);
}

struct RectShape {
    float cx, cy, hw, hh, corner;
};

// Measures against the rectangle shrunk by the corner radius, then subtracts that radius to round
// the corners. With hw = hh = 10 and corner = 3, a point 9 right of centre has qx = 2 and qy = -7,
// giving 2 + 0 - 3 = -1, one pixel inside. The corner should not exceed the smaller half-size.
static float rect_distance(float x, float y, const void *s)
{
    const RectShape *r = (const RectShape *)s;
    float qx = std::fabs(x - r->cx) - (r->hw - r->corner), qy = std::fabs(y - r->cy) - (r->hh - r->corner);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r->corner;
}

void canvas_rect(Canvas *canvas, float x0, float y0, float x1, float y1, float corner, Colour colour)
{
    RectShape r{(x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, corner};
    canvas_fill(canvas, {x0, y0, x1, y1}, rect_distance, &r, colour);
}

// Finds the nearest edge for the magnitude and uses the even-odd rule for the sign, so winding
// direction does not matter and self-overlaps can leave holes. Points are flat x, y pairs; j
// starts at the last point, which closes the outline without repeating the first.
float polygon_distance(float x, float y, const void *s)
{
    const std::vector<float> &p = ((const Polygon *)s)->points;
    size_t n = p.size() / 2;
    float best = 1e30f;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float ax = p[j * 2], ay = p[j * 2 + 1], bx = p[i * 2], by = p[i * 2 + 1];
        float ex = bx - ax, ey = by - ay, wx = x - ax, wy = y - ay;
        float len2 = ex * ex + ey * ey;
        float t = len2 > 0 ? clampf((wx * ex + wy * ey) / len2, 0, 1) : 0;
        best = std::min(best, std::hypot(wx - ex * t, wy - ey * t));
        // Counts edges crossed by a ray going right. The strict comparison on both ends counts a
        // vertex shared by a rising pair of edges once, and rejects horizontal edges, so ey is
        // never zero in the division.
        if ((ay > y) != (by > y) && x < ax + (y - ay) * ex / ey)
            inside = !inside;
    }
    return inside ? -best : best;
}

Box polygon_bounds(const Polygon &polygon)
{
    // Starts inverted so that the first point sets all four sides. With no points it stays
    // inverted, and the polygon fills check for three points (six floats) before using it.
    Box b{1e30f, 1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i + 1 < polygon.points.size(); i += 2) {
        b.x0 = std::min(b.x0, polygon.points[i]);
        b.x1 = std::max(b.x1, polygon.points[i]);
        b.y0 = std::min(b.y0, polygon.points[i + 1]);
        b.y1 = std::max(b.y1, polygon.points[i + 1]);
    }
    return b;
}

void canvas_polygon(Canvas *canvas, const Polygon &polygon, Colour colour)
{
    if (polygon.points.size() >= 6)
        canvas_fill(canvas, polygon_bounds(polygon), polygon_distance, &polygon, colour);
}

void canvas_polygon_shaded(Canvas *canvas, const Polygon &polygon, PixelColour colour, const void *context)
{
    if (polygon.points.size() >= 6)
        canvas_fill_shaded(canvas, polygon_bounds(polygon), polygon_distance, &polygon, colour, context);
}

// Each step is reversible on 32 bits, so distinct inputs give distinct outputs; zero maps to zero.
uint32_t hash_u32(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

static float lattice(int x, int y, uint32_t seed)
{
    // Unsigned arithmetic lets negative coordinates wrap predictably. The low 24 bits fit a float
    // exactly, and dividing by their maximum gives 0 to 1 inclusive.
    return (hash_u32((uint32_t)x * 0x8da6b343U ^ (uint32_t)y * 0xd8163841U ^ seed * 0xcb1ab31fU) & 0xffffff) /
           16777215.0f;
}

float noise_2d(float x, float y, uint32_t seed)
{
    // Floor, not truncation, keeps cells continuous below zero: x = -0.25 gives ix = -1 and fx =
    // 0.75.
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    // Easing the fractions flattens the slope at cell borders, so neighbouring cells join without
    // visible creases.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
    float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Sums octaves of halving amplitude and divides by their total, keeping the result within 0 to 1.
// Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. At least one octave is needed, or the division
// is 0 / 0.
float noise_fbm(float x, float y, int octaves, uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int i = 0; i < octaves; i++) {
        sum += noise_2d(x, y, seed + i * 101) * amplitude;
        total += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / total;
}

static uint8_t to_byte(float v)
{
    return (uint8_t)std::lround(clampf(v, 0, 1) * 255.0f);
}

// Three channels write the premultiplied colour, which equals the canvas composited over black.
// Otherwise four bytes are written per pixel with colour unpremultiplied, so channels must then be
// 4.
std::vector<uint8_t> canvas_bytes(const Canvas *canvas, int channels)
{
    std::vector<uint8_t> out((size_t)canvas->width * canvas->height * channels);
    for (size_t i = 0; i < (size_t)canvas->width * canvas->height; i++) {
        const float *p = &canvas->pixels[i * 4];
        uint8_t *o = &out[i * channels];
        if (channels == 3) {
            o[0] = to_byte(p[0]);
            o[1] = to_byte(p[1]);
            o[2] = to_byte(p[2]);
        } else {
            // The test uses the rounded alpha, so pixels that would export as fully transparent
            // become white and no division by zero occurs.
            uint8_t a = to_byte(p[3]);
            o[3] = a;
            for (int k = 0; k < 3; k++)
                o[k] = a == 0 ? 255 : to_byte(p[k] / p[3]);
        }
    }
    return out;
}

struct TextFace {
    FT_Library library;
    FT_Face face;
};

// Returns null if the library or the font cannot be opened, releasing what was already acquired.
// The caller owns the result and frees it with text_face_close.
TextFace *text_face_open(const std::string &path)
{
    TextFace *t = new TextFace();
    if (FT_Init_FreeType(&t->library)) {
        delete t;
        return nullptr;
    }
    if (FT_New_Face(t->library, path.c_str(), 0, &t->face)) {
        FT_Done_FreeType(t->library);
        delete t;
        return nullptr;
    }
    return t;
}

void text_face_close(TextFace *t)
{
    if (!t)
        return;
    // The face goes first because shutting down the library also destroys its remaining faces.
    FT_Done_Face(t->face);
    FT_Done_FreeType(t->library);
    delete t;
}

// FreeType reports these in 1/64 pixel, with the descender normally negative below the baseline;
// the sign is flipped so both come out as positive distances.
void text_face_metrics(TextFace *t, int pixel_size, float *ascender, float *descender)
{
    FT_Set_Pixel_Sizes(t->face, 0, pixel_size);
    *ascender = t->face->size->metrics.ascender / 64.0f;
    *descender = -t->face->size->metrics.descender / 64.0f;
}

// Returns 1 on success, or 0 with g untouched. The bitmap is copied because the face's glyph slot
// is overwritten by the next load.
int text_face_glyph(TextFace *t, int pixel_size, int character, Glyph *g)
{
    FT_Set_Pixel_Sizes(t->face, 0, pixel_size);
    if (FT_Load_Char(t->face, (FT_ULong)character, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
        return 0;
    FT_GlyphSlot slot = t->face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    g->width = (int)bm.width;
    g->height = (int)bm.rows;
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->advance = slot->advance.x / 64.0f;
    g->coverage.assign((size_t)g->width * g->height, 0.0f);
    // Source rows step by pitch, which may include padding beyond the width, while the copy is
    // tightly packed.
    for (int y = 0; y < g->height; y++)
        for (int x = 0; x < g->width; x++)
            g->coverage[(size_t)y * g->width + x] = bm.buffer[y * bm.pitch + x] / 255.0f;
    return 1;
}

// Adds the same advances as text_face_draw, without kerning, and likewise skips glyphs that fail
// to load. Each byte is one character code; the unsigned cast keeps bytes above 127 from becoming
// negative.
float text_face_measure(TextFace *t, int pixel_size, const char *text)
{
    float w = 0;
    for (const char *c = text; *c; c++) {
        Glyph g;
        if (text_face_glyph(t, pixel_size, (unsigned char)*c, &g))
            w += g.advance;
    }
    return w;
}

void mask_init(Mask *mask, int width, int height)
{
    mask->width = width;
    mask->height = height;
    mask->coverage.assign((size_t)width * height, 0.0f);
}

// x is the starting pen position and y the baseline. Coverage is added to what the mask already
// holds, so several strings can share one mask.
void text_face_draw(TextFace *t, int pixel_size, const char *text, float x, float y, Mask *mask)
{
    float pen = x;
    for (const char *c = text; *c; c++) {
        Glyph g;
        if (!text_face_glyph(t, pixel_size, (unsigned char)*c, &g))
            continue;
        // The pen stays fractional and is rounded per glyph, so rounding errors do not build up.
        // top counts upward from the baseline: y = 20 with top = 12 starts at row 8.
        int ox = (int)std::lround(pen) + g.left, oy = (int)std::lround(y) - g.top;
        for (int j = 0; j < g.height; j++)
            for (int i = 0; i < g.width; i++) {
                int mx = ox + i, my = oy + j;
                if (mx < 0 || my < 0 || mx >= mask->width || my >= mask->height)
                    continue;
                float &m = mask->coverage[(size_t)my * mask->width + mx];
                // Overlapping glyphs add up but saturate at full coverage.
                m = std::min(1.0f, m + g.coverage[(size_t)j * g.width + i]);
            }
        pen += g.advance;
    }
}

Mask mask_dilate(const Mask &mask, float radius)
{
    Mask out;
    mask_init(&out, mask.width, mask.height);
    // The weight reaches zero at radius + 0.5, so this window holds the whole disc. Radius 2 scans
    // 7 by 7 pixels, and a neighbour at distance 2 counts half.
    int r = (int)std::ceil(radius) + 1;
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++) {
            float best = 0;
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= mask.width || sy >= mask.height)
                        continue;
                    float c = mask.coverage[(size_t)sy * mask.width + sx];
                    // Weights never exceed 1, so a sample no stronger than the current best cannot
                    // improve it, and the square root is skipped.
                    if (c <= best)
                        continue;
                    // a disc of the radius with a soft one-pixel edge
                    float weight = clampf(radius + 0.5f - std::sqrt((float)(dx * dx + dy * dy)), 0, 1);
                    best = std::max(best, c * weight);
                }
            out.coverage[(size_t)y * mask.width + x] = best;
        }
    return out;
}

// Places the mask's top-left corner at dx, dy; parts that fall off the canvas are discarded by
// canvas_blend.
void canvas_mask(Canvas *canvas, const Mask &mask, Colour colour, int dx, int dy)
{
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++) {
            float c = mask.coverage[(size_t)y * mask.width + x];
            if (c > 0)
                canvas_blend(canvas, x + dx, y + dy, colour, c);
        }
}
