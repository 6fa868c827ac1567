// Per-pixel rules shared by the portable spans and the ends of the SIMD spans,
// so both forms agree to the bit.
#pragma once

#include <cstddef>
#include <cstdint>

inline int span_clamp(int64_t v, int64_t lo, int64_t hi)
{
    return (int)(v < lo ? lo : (v > hi ? hi : v));
}

// (source A + pixel (255 - A)) / 255 per channel, the remainder dropped; 255
// and 0 come out as replace and keep.
inline void span_blend_pixel(uint8_t *d, unsigned r, unsigned g, unsigned b, unsigned a)
{
    if (a == 255) {
        d[0] = (uint8_t)r;
        d[1] = (uint8_t)g;
        d[2] = (uint8_t)b;
    } else if (a != 0) {
        unsigned ia = 255 - a;
        d[0] = (uint8_t)((r * a + d[0] * ia) / 255);
        d[1] = (uint8_t)((g * a + d[1] * ia) / 255);
        d[2] = (uint8_t)((b * a + d[2] * ia) / 255);
    }
}

inline const uint8_t *span_texel_nearest(const uint8_t *image, int width, int height, int32_t u, int32_t v)
{
    int tx = span_clamp(u >> 16, 0, width - 1), ty = span_clamp(v >> 16, 0, height - 1);
    return image + ((size_t)ty * width + tx) * 4;
}

// Where a bilinear sample reads: the upper-left texel, the offsets to its right
// and lower neighbours (0 on an image one texel wide or high) and 8-bit weights.
struct BilinearTap {
    const uint8_t *t00;
    size_t right, down;
    unsigned fu, fv;
};

inline BilinearTap span_bilinear_tap(const uint8_t *image, int width, int height, int32_t u, int32_t v)
{
    // Half a texel back, so texel centres sample unblended; in 8.8 from here on.
    int64_t uu = ((int64_t)u - 32768) >> 8, vv = ((int64_t)v - 32768) >> 8;
    int ui = span_clamp(uu, 0, width > 1 ? 256 * (int64_t)width - 257 : 0);
    int vi = span_clamp(vv, 0, height > 1 ? 256 * (int64_t)height - 257 : 0);
    BilinearTap tap;
    tap.t00 = image + ((size_t)(vi >> 8) * width + (size_t)(ui >> 8)) * 4;
    tap.right = width > 1 ? 4 : 0;
    tap.down = height > 1 ? (size_t)width * 4 : 0;
    tap.fu = (unsigned)(ui & 255);
    tap.fv = (unsigned)(vi & 255);
    return tap;
}

inline void span_texel_bilinear(const uint8_t *image, int width, int height, int32_t u, int32_t v,
                                uint8_t out[4])
{
    BilinearTap tap = span_bilinear_tap(image, width, height, u, v);
    const uint8_t *a = tap.t00, *b = a + tap.right, *c = a + tap.down, *d = c + tap.right;
    unsigned w00 = (256 - tap.fu) * (256 - tap.fv), w10 = tap.fu * (256 - tap.fv);
    unsigned w01 = (256 - tap.fu) * tap.fv, w11 = tap.fu * tap.fv;
    for (int k = 0; k < 4; k++)
        out[k] = (uint8_t)((a[k] * w00 + b[k] * w10 + c[k] * w01 + d[k] * w11) >> 16);
}

// The two shading rows a light span reads and the row weight.
struct ShadeRows {
    const uint8_t *row0, *row1;
    int samples;
    unsigned fv;
    int32_t u_max;
};

// Positions are limited to samples - 1 - 1/256 so the right and lower
// neighbours always exist.
inline ShadeRows span_shade_rows(const uint8_t *shading, int samples, int32_t v)
{
    int64_t max = ((int64_t)(samples - 1) << 16) - 256;
    int64_t vv = v < 0 ? 0 : (v > max ? max : v);
    ShadeRows rows;
    rows.row0 = shading + (size_t)(vv >> 16) * samples * 3;
    rows.row1 = rows.row0 + (size_t)samples * 3;
    rows.samples = samples;
    rows.fv = (unsigned)((vv >> 8) & 255);
    rows.u_max = (int32_t)max;
    return rows;
}

// Channel = min(255, pixel x (sum of weight x shade) >> 23): 128 leaves it.
inline void span_shade_pixel(uint8_t *d, const ShadeRows *rows, int32_t u)
{
    int32_t uu = u < 0 ? 0 : (u > rows->u_max ? rows->u_max : u);
    unsigned fu = (unsigned)((uu >> 8) & 255), fv = rows->fv;
    size_t i = (size_t)(uu >> 16) * 3;
    const uint8_t *a = rows->row0 + i, *c = rows->row1 + i;
    uint32_t w00 = (256 - fu) * (256 - fv), w10 = fu * (256 - fv), w01 = (256 - fu) * fv, w11 = fu * fv;
    for (int k = 0; k < 3; k++) {
        uint32_t sum = a[k] * w00 + a[k + 3] * w10 + c[k] * w01 + c[k + 3] * w11;
        uint32_t value = (d[k] * sum) >> 23;
        d[k] = (uint8_t)(value > 255 ? 255 : value);
    }
}
