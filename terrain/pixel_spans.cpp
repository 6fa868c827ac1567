// Portable pixel spans, the decal rasterizer and the processor check. The
// SIMD forms live in pixel_spans_sse2.cpp and share the per-pixel rules here
// for the pixels left over at a span's end.
#include "terrain/pixel_spans.h"
#include "terrain/pixel_spans_inline.h"

#include <cmath>

#include "terrain/terrain_settings.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Composes decals and shading onto RGB ground pixels in software. decal_rasterize clips a
// quadrilateral to the square target, turns each row into one span with fixed-point texel
// coordinates and hands it to the set span_ops returns. That choice rests on two globals,
// g_have_mmx and g_span_simd_ops, which mmx_detect sets together. The portable loops go pixel by
// pixel through shared helpers, and without SSE2 the _mmx names simply forward to them.
void span_rgba_over_rgb_nearest(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                int32_t u, int32_t v, int32_t du, int32_t dv)
{
    // Stepping is unsigned because signed overflow is undefined; a coordinate that leaves the int
    // range wraps, just as the SIMD lanes do.
    uint32_t uu = (uint32_t)u, vv = (uint32_t)v;
    for (int k = 0; k < count; k++, uu += (uint32_t)du, vv += (uint32_t)dv) {
        const uint8_t *t = span_texel_nearest(image, width, height, (int32_t)uu, (int32_t)vv);
        span_blend_pixel(dest + 3 * k, t[0], t[1], t[2], t[3]);
    }
}

void span_rgba_over_rgb_bilinear(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                 int32_t u, int32_t v, int32_t du, int32_t dv)
{
    uint32_t uu = (uint32_t)u, vv = (uint32_t)v;
    for (int k = 0; k < count; k++, uu += (uint32_t)du, vv += (uint32_t)dv) {
        uint8_t t[4];
        span_texel_bilinear(image, width, height, (int32_t)uu, (int32_t)vv, t);
        span_blend_pixel(dest + 3 * k, t[0], t[1], t[2], t[3]);
    }
}

void span_shade_rgb(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                    int32_t du)
{
    // Bilinear lookup needs two samples a side; with fewer the pixels keep their colour.
    if (samples < 2)
        return;
    // v is constant along the span, so its rows are set up once and only u advances.
    ShadeRows rows = span_shade_rows(shading, samples, v);
    uint32_t uu = (uint32_t)u;
    for (int k = 0; k < count; k++, uu += (uint32_t)du)
        span_shade_pixel(dest + 3 * k, &rows, (int32_t)uu);
}

#if !defined(__SSE2__)
void span_rgba_over_rgb_nearest_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_rgba_over_rgb_nearest(dest, count, image, width, height, u, v, du, dv);
}

void span_rgba_over_rgb_bilinear_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_rgba_over_rgb_bilinear(dest, count, image, width, height, u, v, du, dv);
}

void span_shade_rgb_mmx(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                        int32_t du)
{
    span_shade_rgb(dest, count, shading, samples, u, v, du);
}
#endif

const SpanOps SPAN_OPS_PORTABLE = {span_rgba_over_rgb_nearest, span_rgba_over_rgb_bilinear, span_shade_rgb,
                                   "portable"};
const SpanOps SPAN_OPS_SSE2 = {span_rgba_over_rgb_nearest_mmx, span_rgba_over_rgb_bilinear_mmx, span_shade_rgb_mmx,
                               "sse2"};
const SpanOps SPAN_OPS_AVX2 = {span_rgba_over_rgb_nearest_avx2, span_rgba_over_rgb_bilinear_avx2,
                               span_shade_rgb_mmx, "avx2"};
const SpanOps *g_span_simd_ops = &SPAN_OPS_SSE2;

const SpanOps *span_ops()
{
    // A zero g_have_mmx overrides whatever set the pointer names.
    return g_have_mmx ? g_span_simd_ops : &SPAN_OPS_PORTABLE;
}

void mmx_detect()
{
    // Both globals are reset first, so a repeated call never keeps an earlier result.
    g_have_mmx = 0;
    g_span_simd_ops = &SPAN_OPS_SSE2;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
    unsigned a, b, c, d;
    // Bit 23 of EDX in CPUID leaf 1 is the MMX flag.
    if (__get_cpuid(1, &a, &b, &c, &d))
        g_have_mmx = (int)((d >> 23) & 1);
    if (g_have_mmx && span_avx2_supported())
        g_span_simd_ops = &SPAN_OPS_AVX2;
#endif
}

namespace {

// x of the line a -> b at height y; a line of no height counts as flat.
inline double edge_x(SpanPoint a, SpanPoint b, double y)
{
    double h = b.y - a.y;
    double slope = h != 0 ? (b.x - a.x) / h : 0.0;
    return a.x + (y - a.y) * slope;
}

// Rounded 16.16 value, held inside the int range.
inline int32_t to_fixed(double v)
{
    double f = floor(v * 65536.0 + 0.5);
    // Only NaN differs from itself. It and the limits are handled before the cast, which is
    // undefined for values outside int32_t.
    if (!(f == f))
        return 0;
    if (f > 2147483647.0)
        return INT32_MAX;
    if (f < -2147483648.0)
        return INT32_MIN;
    return (int32_t)f;
}

// Pixel index of the first centre at or after position a (floor(a - 1/2) + 1),
// held inside [lo, hi + 1] so the conversion stays defined.
inline int64_t first_centre(double a, int64_t lo, int64_t hi)
{
    // A centre exactly at a is left out: a = 2.5 gives floor(2.0) + 1 = 3, although pixel 2 has
    // its centre there. last_centre includes it, so quads sharing an edge don't both draw that
    // pixel.
    double v = floor(a - 0.5) + 1;
    // The negated test also sends NaN to lo.
    if (!(v >= (double)lo))
        return lo;
    return v > (double)(hi + 1) ? hi + 1 : (int64_t)v;
}

// Index of the last pixel centre at or before b, held inside [lo - 1, hi]: b = 5.2 gives
// floor(4.7) = 4. NaN gives lo - 1, an empty range.
inline int64_t last_centre(double b, int64_t lo, int64_t hi)
{
    double v = floor(b - 0.5);
    if (!(v <= (double)hi))
        return v == v ? hi : lo - 1;
    return v < (double)(lo - 1) ? lo - 1 : (int64_t)v;
}

}  // namespace

void decal_rasterize(uint8_t *dest, int size, const uint8_t *image, int width, int height, SpanPoint top,
                     SpanPoint left, SpanPoint bottom, SpanPoint right, SpanPoint origin, SpanPoint step_x,
                     SpanPoint step_y)
{
    // The side limit keeps 16.16 texel positions in range: 32767 x 65536 still fits an int32_t,
    // 32768 x 65536 does not.
    if (size < 1 || !image || width < 1 || height < 1 || width > SPAN_MAX_IMAGE_SIDE ||
        height > SPAN_MAX_IMAGE_SIDE)
        return;
    // With size 4, top.y = 1.2 and bottom.y = 3.6 give rows 1 to 3. A quadrilateral wholly above
    // or below the target gives row0 > row1, and nothing is drawn.
    int64_t row0 = first_centre(top.y, 0, size - 1);
    int64_t row1 = last_centre(bottom.y, 0, size - 1);
    // Magnified in either direction: smooth; otherwise each pixel takes one texel.
    int bilinear = step_x.x * step_x.x + step_x.y * step_x.y < 1.0 ||
                   step_y.x * step_y.x + step_y.y * step_y.y < 1.0;
    int32_t du = to_fixed(step_x.x), dv = to_fixed(step_x.y);
    const SpanOps *ops = span_ops();
    for (int64_t i = row0; i <= row1; i++) {
        double y = (double)i + 0.5;
        // Each side bends at its corner: rows above left.y follow top to left, the others left to
        // bottom. The right side does the same with its own corner.
        double lx = left.y > y ? edge_x(top, left, y) : edge_x(left, bottom, y);
        double rx = y < right.y ? edge_x(top, right, y) : edge_x(right, bottom, y);
        int64_t p0 = first_centre(lx, 0, size - 1);
        int64_t p1 = last_centre(rx, 0, size - 1);
        if (p0 > p1)
            continue;
        // Texel coordinates start afresh from doubles on each row, so rounding in du and dv builds
        // up along one span only. With origin.x = 2, p0 = 3 and step_x.x = 0.5, px is 1.5 and adds
        // 0.75 texel to u.
        double px = (double)p0 + 0.5 - origin.x, py = y - origin.y;
        int32_t u = to_fixed(px * step_x.x + py * step_y.x);
        int32_t v = to_fixed(px * step_x.y + py * step_y.y);
        uint8_t *row = dest + ((size_t)i * size + (size_t)p0) * 3;
        int count = (int)(p1 - p0 + 1);
        (bilinear ? ops->bilinear : ops->nearest)(row, count, image, width, height, u, v, du, dv);
    }
}
