// SIMD forms of the pixel spans, with SSE2 (the x86-64 baseline). Texel
// addressing stays scalar; the filtering, blending and lighting run on 16-bit
// lanes, four pixels a step. Every step reproduces the portable integer
// formulas exactly: 32-bit sums are carried across 16-bit halves and the
// division by 255 is (x + 1 + (x >> 8)) >> 8, exact for x <= 255 * 255.
// Destination pixels are read and written 12 bytes at a time, never past the span.
#include "terrain/pixel_spans.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "terrain/pixel_spans_inline.h"

namespace {

inline __m128i lane_mask(int lane)
{
    alignas(16) int32_t m[4] = {0, 0, 0, 0};
    m[lane] = 0x00FFFFFF;
    return _mm_load_si128((const __m128i *)m);
}

struct RgbMasks {
    __m128i m0, m1, m2, m3;
};

inline RgbMasks rgb_masks()
{
    return {lane_mask(0), lane_mask(1), lane_mask(2), lane_mask(3)};
}

// Four RGB pixels (12 bytes) into four 32-bit lanes R, G, B, 0.
inline __m128i load_rgb4(const uint8_t *d, const RgbMasks &m)
{
    int32_t tail;
    memcpy(&tail, d + 8, 4);
    __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)d), _mm_cvtsi32_si128(tail));
    __m128i r = _mm_and_si128(x, m.m0);
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(x, 1), m.m1));
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(x, 2), m.m2));
    return _mm_or_si128(r, _mm_and_si128(_mm_slli_si128(x, 3), m.m3));
}

// The inverse: the lanes' R, G, B back into 12 bytes (the fourth byte dropped).
inline void store_rgb4(uint8_t *d, __m128i y, const RgbMasks &m)
{
    __m128i c = _mm_and_si128(y, m.m0);
    c = _mm_or_si128(c, _mm_srli_si128(_mm_and_si128(y, m.m1), 1));
    c = _mm_or_si128(c, _mm_srli_si128(_mm_and_si128(y, m.m2), 2));
    c = _mm_or_si128(c, _mm_srli_si128(_mm_and_si128(y, m.m3), 3));
    _mm_storel_epi64((__m128i *)d, c);
    int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(c, 8));
    memcpy(d + 8, &tail, 4);
}

// Two pixels in 16-bit lanes: source RGBA over destination RGB.
inline __m128i blend2(__m128i s, __m128i d)
{
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

inline void blend4(uint8_t *d, __m128i s_lo, __m128i s_hi, const RgbMasks &m)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i dst = load_rgb4(d, m);
    __m128i lo = blend2(s_lo, _mm_unpacklo_epi8(dst, zero));
    __m128i hi = blend2(s_hi, _mm_unpackhi_epi8(dst, zero));
    store_rgb4(d, _mm_packus_epi16(lo, hi), m);
}

// Two 16-bit weights a and b spread as [a a a a b b b b].
inline __m128i weights2(unsigned a, unsigned b)
{
    __m128i x = _mm_cvtsi32_si128((int)(a | (b << 16)));
    x = _mm_unpacklo_epi16(x, x);
    return _mm_unpacklo_epi32(x, x);
}

// High 16 bits of p x wp + q x wq (unsigned 16 x 16 products, sum below 2^32).
inline __m128i sum_high(__m128i p, __m128i wp, __m128i q, __m128i wq, __m128i *low)
{
    const __m128i bias = _mm_set1_epi16((short)0x8000);
    __m128i plo = _mm_mullo_epi16(p, wp), phi = _mm_mulhi_epu16(p, wp);
    __m128i qlo = _mm_mullo_epi16(q, wq), qhi = _mm_mulhi_epu16(q, wq);
    __m128i lo = _mm_add_epi16(plo, qlo);
    // -1 where the low halves carried (unsigned lo < plo).
    __m128i carry = _mm_cmplt_epi16(_mm_xor_si128(lo, bias), _mm_xor_si128(plo, bias));
    if (low)
        *low = lo;
    return _mm_sub_epi16(_mm_add_epi16(phi, qhi), carry);
}

// Horizontal half of a bilinear sample: [t00 (256 - fu) + t10 fu] in the low four lanes.
inline __m128i lerp_pair(const uint8_t *t, size_t right, __m128i wu)
{
    int32_t a, b;
    memcpy(&a, t, 4);
    memcpy(&b, t + right, 4);
    __m128i x = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)),
                                  _mm_setzero_si128());
    __m128i p = _mm_mullo_epi16(x, wu);
    return _mm_add_epi16(p, _mm_srli_si128(p, 8));
}

// Two bilinear samples (RGBA in 16-bit lanes), exactly as the portable sum >> 16.
inline __m128i bilinear2(const BilinearTap &a, const BilinearTap &b)
{
    __m128i wa = weights2(256 - a.fu, a.fu), wb = weights2(256 - b.fu, b.fu);
    __m128i top = _mm_unpacklo_epi64(lerp_pair(a.t00, a.right, wa), lerp_pair(b.t00, b.right, wb));
    __m128i bottom = _mm_unpacklo_epi64(lerp_pair(a.t00 + a.down, a.right, wa),
                                        lerp_pair(b.t00 + b.down, b.right, wb));
    return sum_high(top, weights2(256 - a.fv, 256 - b.fv), bottom, weights2(a.fv, b.fv), nullptr);
}

}  // namespace

void span_rgba_over_rgb_nearest_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    const RgbMasks m = rgb_masks();
    const __m128i zero = _mm_setzero_si128();
    uint32_t uu = (uint32_t)u, vv = (uint32_t)v;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        int32_t t[4];
        for (int j = 0; j < 4; j++, uu += (uint32_t)du, vv += (uint32_t)dv)
            memcpy(&t[j], span_texel_nearest(image, width, height, (int32_t)uu, (int32_t)vv), 4);
        __m128i s = _mm_set_epi32(t[3], t[2], t[1], t[0]);
        blend4(dest + 3 * k, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero), m);
    }
    span_rgba_over_rgb_nearest(dest + 3 * k, count - k, image, width, height, (int32_t)uu, (int32_t)vv, du, dv);
}

void span_rgba_over_rgb_bilinear_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv)
{
    const RgbMasks m = rgb_masks();
    uint32_t uu = (uint32_t)u, vv = (uint32_t)v;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        BilinearTap tap[4];
        for (int j = 0; j < 4; j++, uu += (uint32_t)du, vv += (uint32_t)dv)
            tap[j] = span_bilinear_tap(image, width, height, (int32_t)uu, (int32_t)vv);
        blend4(dest + 3 * k, bilinear2(tap[0], tap[1]), bilinear2(tap[2], tap[3]), m);
    }
    span_rgba_over_rgb_bilinear(dest + 3 * k, count - k, image, width, height, (int32_t)uu, (int32_t)vv, du,
                                dv);
}

void span_shade_rgb_mmx(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                        int32_t du)
{
    if (samples < 2)
        return;
    const RgbMasks m = rgb_masks();
    const __m128i zero = _mm_setzero_si128();
    ShadeRows rows = span_shade_rows(shading, samples, v);
    const __m128i wv0 = _mm_set1_epi16((short)(256 - rows.fv)), wv1 = _mm_set1_epi16((short)rows.fv);
    uint32_t uu = (uint32_t)u;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        // Per pixel: the shading row blended vertically at samples i and i + 1,
        // [c_i (4 lanes), c_i+1 (4 lanes)], each at most 255 x 256.
        __m128i col[4];
        unsigned fu[4];
        for (int j = 0; j < 4; j++, uu += (uint32_t)du) {
            int32_t p = (int32_t)uu;
            p = p < 0 ? 0 : (p > rows.u_max ? rows.u_max : p);
            fu[j] = (unsigned)((p >> 8) & 255);
            size_t i = (size_t)(p >> 16) * 3;
            uint32_t a0, c0;
            uint16_t a1, c1;
            memcpy(&a0, rows.row0 + i, 4);
            memcpy(&a1, rows.row0 + i + 4, 2);
            memcpy(&c0, rows.row1 + i, 4);
            memcpy(&c1, rows.row1 + i + 4, 2);
            __m128i top = _mm_unpacklo_epi8(
                _mm_set_epi32(0, 0, (int)((a0 >> 24) | ((uint32_t)a1 << 8)), (int)(a0 & 0xFFFFFF)), zero);
            __m128i bottom = _mm_unpacklo_epi8(
                _mm_set_epi32(0, 0, (int)((c0 >> 24) | ((uint32_t)c1 << 8)), (int)(c0 & 0xFFFFFF)), zero);
            col[j] = _mm_add_epi16(_mm_mullo_epi16(top, wv0), _mm_mullo_epi16(bottom, wv1));
        }
        __m128i dst = load_rgb4(dest + 3 * k, m);
        __m128i out[2];
        for (int h = 0; h < 2; h++) {
            __m128i left = _mm_unpacklo_epi64(col[2 * h], col[2 * h + 1]);
            __m128i right = _mm_unpackhi_epi64(col[2 * h], col[2 * h + 1]);
            __m128i low;
            __m128i high = sum_high(left, weights2(256 - fu[2 * h], 256 - fu[2 * h + 1]), right,
                                    weights2(fu[2 * h], fu[2 * h + 1]), &low);
            __m128i d = h == 0 ? _mm_unpacklo_epi8(dst, zero) : _mm_unpackhi_epi8(dst, zero);
            // (pixel x sum) >> 23 with sum = high x 2^16 + low.
            __m128i prod = _mm_add_epi16(_mm_mullo_epi16(d, high), _mm_mulhi_epu16(d, low));
            out[h] = _mm_srli_epi16(prod, 7);
        }
        store_rgb4(dest + 3 * k, _mm_packus_epi16(out[0], out[1]), m);
    }
    for (; k < count; k++, uu += (uint32_t)du)
        span_shade_pixel(dest + 3 * k, &rows, (int32_t)uu);
}

#endif
