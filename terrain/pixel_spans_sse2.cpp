// SIMD forms of the pixel spans, with SSE2 (the x86-64 baseline), four pixels
// a step: texel addresses are computed four at a time, the texels fetched one
// by one, and the filtering, blending and lighting run on 16-bit lanes. Every
// step reproduces the portable integer formulas exactly: 32-bit sums are
// carried across 16-bit halves and the division by 255 is
// (x + 1 + (x >> 8)) >> 8, exact for x <= 255 * 255.
// Destination pixels are read and written 12 bytes at a time, never past the span.
#include "terrain/pixel_spans.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "terrain/pixel_spans_inline.h"

namespace {

// Four RGB pixels (12 bytes) straight into 16-bit lanes, two pixels a register:
// [R G B x R G B x], the x lanes holding whatever is next (never used).
inline void load_rgb4_16(const uint8_t *d, __m128i *p01, __m128i *p23)
{
    const __m128i zero = _mm_setzero_si128();
    int32_t tail;
    memcpy(&tail, d + 8, 4);
    __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)d), _mm_cvtsi32_si128(tail));
    __m128i a = _mm_unpacklo_epi8(x, zero), b = _mm_unpacklo_epi8(_mm_srli_si128(x, 6), zero);
    *p01 = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_slli_si128(a, 2)), _mm_castsi128_pd(a)));
    *p23 = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_slli_si128(b, 2)), _mm_castsi128_pd(b)));
}

// The inverse: two registers of [R G B x R G B x] (values 0 .. 255) into 12 bytes.
inline void store_rgb4_16(uint8_t *d, __m128i p01, __m128i p23)
{
    const __m128i m012 = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i m456 = _mm_set_epi16(0, -1, -1, -1, 0, 0, 0, 0);
    const __m128i m2 = _mm_set_epi16(0, 0, 0, 0, 0, -1, 0, 0);
    __m128i lo = _mm_or_si128(_mm_or_si128(_mm_and_si128(p01, m012), _mm_srli_si128(_mm_and_si128(p01, m456), 2)),
                              _mm_slli_si128(p23, 12));
    __m128i hi = _mm_or_si128(_mm_srli_si128(_mm_and_si128(p23, m2), 4), _mm_srli_si128(_mm_and_si128(p23, m456), 6));
    __m128i c = _mm_packus_epi16(lo, hi);
    _mm_storel_epi64((__m128i *)d, c);
    int32_t t = _mm_cvtsi128_si32(_mm_srli_si128(c, 8));
    memcpy(d + 8, &t, 4);
}

// Two pixels in 16-bit lanes: source RGBA over destination RGB.
inline __m128i blend2(__m128i s, __m128i d)
{
    const __m128i c255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(c255, a)));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

inline void blend4(uint8_t *d, __m128i s_lo, __m128i s_hi)
{
    __m128i d01, d23;
    load_rgb4_16(d, &d01, &d23);
    store_rgb4_16(d, blend2(s_lo, d01), blend2(s_hi, d23));
}

// Four RGBA texels (32-bit lanes) stored as 12 RGB bytes, alpha dropped.
inline void store_rgba4_as_rgb(uint8_t *d, __m128i s)
{
    const __m128i zero = _mm_setzero_si128();
    store_rgb4_16(d, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero));
}

// Per-pixel weights of four pixels (32-bit lanes g and f, at most 256) spread
// for pixel pairs: out[0] = [g0 x4, g1 x4], out[1] = [g2 x4, g3 x4], out[2] and
// out[3] likewise from f.
inline void spread4(__m128i g, __m128i f, __m128i out[4])
{
    __m128i x = _mm_packs_epi32(g, f);
    __m128i lo = _mm_unpacklo_epi16(x, x), hi = _mm_unpackhi_epi16(x, x);
    out[0] = _mm_unpacklo_epi32(lo, lo);
    out[1] = _mm_unpackhi_epi32(lo, lo);
    out[2] = _mm_unpacklo_epi32(hi, hi);
    out[3] = _mm_unpackhi_epi32(hi, hi);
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


// Lanes u, u + d, u + 2d, u + 3d (wrapping like the scalar stepping).
inline __m128i lanes4(int32_t u, int32_t d)
{
    uint32_t a = (uint32_t)u, b = (uint32_t)d;
    return _mm_set_epi32((int)(a + 3 * b), (int)(a + 2 * b), (int)(a + b), (int)a);
}

// Each 32-bit lane limited to [lo, hi] (lo <= hi).
inline __m128i clamp32(__m128i x, __m128i lo, __m128i hi)
{
    __m128i below = _mm_cmplt_epi32(x, lo), above = _mm_cmpgt_epi32(x, hi);
    x = _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, x));
    return _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, x));
}

// The same from [tx0 .. tx3, ty0 .. ty3] in 16-bit lanes.
inline void texel_index4_packed(__m128i t, int width, int32_t out[4])
{
    __m128i pairs = _mm_unpacklo_epi16(t, _mm_srli_si128(t, 8));
    _mm_storeu_si128((__m128i *)out, _mm_madd_epi16(pairs, _mm_set1_epi32(1 | width << 16)));
}

// Texel numbers ty x width + tx of four pixels, tx and ty already inside the
// image (so they fit 16 bits), as four 32-bit lanes.
inline void texel_index4(__m128i tx, __m128i ty, int width, int32_t out[4])
{
    texel_index4_packed(_mm_packs_epi32(tx, ty), width, out);
}

// Horizontal half of a bilinear sample from two adjacent texels: the low four
// lanes hold t0 (256 - fu) + t1 fu.
inline __m128i lerp_adjacent(const uint8_t *t, __m128i wu)
{
    __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)t), _mm_setzero_si128());
    __m128i p = _mm_mullo_epi16(x, wu);
    return _mm_add_epi16(p, _mm_srli_si128(p, 8));
}

}  // namespace

void span_rgba_over_rgb_nearest_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                    int32_t u, int32_t v, int32_t du, int32_t dv)
{
    if (width > SPAN_MAX_IMAGE_SIDE || height > SPAN_MAX_IMAGE_SIDE) {
        span_rgba_over_rgb_nearest(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
    const __m128i limit = _mm_set_epi16((short)(height - 1), (short)(height - 1), (short)(height - 1),
                                        (short)(height - 1), (short)(width - 1), (short)(width - 1),
                                        (short)(width - 1), (short)(width - 1));
    const __m128i step_u = _mm_set1_epi32((int)(4 * (uint32_t)du)), step_v = _mm_set1_epi32((int)(4 * (uint32_t)dv));
    __m128i uu = lanes4(u, du), vv = lanes4(v, dv);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        alignas(16) int32_t index[4];
        // Whole texels fit 16 bits (u >> 16 of an int), so the clamp runs on both axes at once.
        __m128i whole = _mm_packs_epi32(_mm_srai_epi32(uu, 16), _mm_srai_epi32(vv, 16));
        texel_index4_packed(_mm_min_epi16(_mm_max_epi16(whole, zero), limit), width, index);
        int32_t t[4];
        for (int j = 0; j < 4; j++)
            memcpy(&t[j], image + (size_t)index[j] * 4, 4);
        __m128i s = _mm_set_epi32(t[3], t[2], t[1], t[0]);
        // Four opaque texels replace, four clear ones keep: decals are mostly one or the other.
        int opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(s, ones)) & 0x8888;
        int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) & 0x8888;
        if (opaque == 0x8888)
            store_rgba4_as_rgb(dest + 3 * k, s);
        else if (clear != 0x8888)
            blend4(dest + 3 * k, _mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero));
        uu = _mm_add_epi32(uu, step_u);
        vv = _mm_add_epi32(vv, step_v);
    }
    span_rgba_over_rgb_nearest(dest + 3 * k, count - k, image, width, height, _mm_cvtsi128_si32(uu),
                               _mm_cvtsi128_si32(vv), du, dv);
}

void span_rgba_over_rgb_bilinear_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv)
{
    int k = 0;
    if (width > SPAN_MAX_IMAGE_SIDE || height > SPAN_MAX_IMAGE_SIDE) {
        span_rgba_over_rgb_bilinear(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    if (width > 1 && height > 1) {
        // Half a texel back and halved, so the shift cannot overflow: x = (u - 1/2) / 2,
        // texel x >> 15, weight (x >> 7) & 255; the limits are those of the 8.8 clamp.
        const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
        const __m128i half = _mm_set1_epi32(16384), c255 = _mm_set1_epi32(255);
        const __m128i c256 = _mm_set1_epi32(256);
        const __m128i xmax = _mm_set1_epi32((int)((65536 * (int64_t)width - 65537) >> 1));
        const __m128i ymax = _mm_set1_epi32((int)((65536 * (int64_t)height - 65537) >> 1));
        const __m128i step_u = _mm_set1_epi32((int)(4 * (uint32_t)du)),
                      step_v = _mm_set1_epi32((int)(4 * (uint32_t)dv));
        const size_t down = (size_t)width * 4;
        __m128i uu = lanes4(u, du), vv = lanes4(v, dv);
        for (; k + 4 <= count; k += 4) {
            __m128i x = clamp32(_mm_sub_epi32(_mm_srai_epi32(uu, 1), half), zero, xmax);
            __m128i y = clamp32(_mm_sub_epi32(_mm_srai_epi32(vv, 1), half), zero, ymax);
            alignas(16) int32_t index[4];
            texel_index4(_mm_srai_epi32(x, 15), _mm_srai_epi32(y, 15), width, index);
            __m128i fu = _mm_and_si128(_mm_srai_epi32(x, 7), c255), fv = _mm_and_si128(_mm_srai_epi32(y, 7), c255);
            // Per pixel [256 - fu (4 lanes), fu (4 lanes)].
            __m128i pair_u = _mm_or_si128(_mm_sub_epi32(c256, fu), _mm_slli_epi32(fu, 16));
            __m128i wv[4];
            spread4(_mm_sub_epi32(c256, fv), fv, wv);
            __m128i out[2];
            for (int h = 0; h < 2; h++) {
                __m128i top[2], bottom[2];
                for (int j = 0; j < 2; j++) {
                    int p = 2 * h + j;
                    __m128i w = _mm_shuffle_epi32(pair_u, _MM_SHUFFLE(0, 0, 0, 0));
                    if (p == 1)
                        w = _mm_shuffle_epi32(pair_u, _MM_SHUFFLE(1, 1, 1, 1));
                    else if (p == 2)
                        w = _mm_shuffle_epi32(pair_u, _MM_SHUFFLE(2, 2, 2, 2));
                    else if (p == 3)
                        w = _mm_shuffle_epi32(pair_u, _MM_SHUFFLE(3, 3, 3, 3));
                    w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(1, 1, 1, 1));
                    const uint8_t *t = image + (size_t)index[p] * 4;
                    top[j] = lerp_adjacent(t, w);
                    bottom[j] = lerp_adjacent(t + down, w);
                }
                out[h] = sum_high(_mm_unpacklo_epi64(top[0], top[1]), wv[h], _mm_unpacklo_epi64(bottom[0], bottom[1]),
                                  wv[2 + h], nullptr);
            }
            // Alpha lanes 3 and 7 of both halves: all 255 replaces, all 0 keeps.
            __m128i alpha = _mm_packus_epi16(out[0], out[1]);
            int opaque = _mm_movemask_epi8(_mm_cmpeq_epi8(alpha, ones)) & 0x8888;
            int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(alpha, zero)) & 0x8888;
            if (opaque == 0x8888)
                store_rgb4_16(dest + 3 * k, out[0], out[1]);
            else if (clear != 0x8888)
                blend4(dest + 3 * k, out[0], out[1]);
            uu = _mm_add_epi32(uu, step_u);
            vv = _mm_add_epi32(vv, step_v);
        }
        u = _mm_cvtsi128_si32(uu);
        v = _mm_cvtsi128_si32(vv);
    } else {
        // An image one texel wide or high: the neighbours are the texel itself.
        uint32_t us = (uint32_t)u, vs = (uint32_t)v;
        for (; k + 4 <= count; k += 4) {
            BilinearTap tap[4];
            for (int j = 0; j < 4; j++, us += (uint32_t)du, vs += (uint32_t)dv)
                tap[j] = span_bilinear_tap(image, width, height, (int32_t)us, (int32_t)vs);
            blend4(dest + 3 * k, bilinear2(tap[0], tap[1]), bilinear2(tap[2], tap[3]));
        }
        u = (int32_t)us;
        v = (int32_t)vs;
    }
    span_rgba_over_rgb_bilinear(dest + 3 * k, count - k, image, width, height, u, v, du, dv);
}

// Samples a light span may pre-blend on the stack.
#define SHADE_ROW_CACHE 1024

void span_shade_rgb_mmx(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                        int32_t du)
{
    if (samples < 2 || count <= 0)
        return;
    const __m128i zero = _mm_setzero_si128();
    ShadeRows rows = span_shade_rows(shading, samples, v);
    const __m128i wv0 = _mm_set1_epi16((short)(256 - rows.fv)), wv1 = _mm_set1_epi16((short)rows.fv);
    // The samples the span reads: from the clamped ends (the stepping is linear
    // while it stays inside the int range).
    int64_t end = (int64_t)u + (int64_t)(count - 1) * du;
    auto clamp_u = [&rows](int64_t p) { return p < 0 ? 0 : (p > rows.u_max ? (int64_t)rows.u_max : p); };
    int64_t first = clamp_u(du >= 0 ? u : end) >> 16, last = clamp_u(du >= 0 ? end : u) >> 16;
    int k = 0;
    if (end >= INT32_MIN && end <= INT32_MAX && last - first + 2 <= SHADE_ROW_CACHE) {
        // The two rows blended vertically once per sample: [c_i (RGBX, 16 bits each)],
        // each at most 255 x 256; then every pixel reads c_i and c_i+1 in one load.
        alignas(16) uint16_t cache[SHADE_ROW_CACHE * 4 + 8];
        int n = (int)(last - first + 2);
        const uint8_t *r0 = rows.row0 + first * 3, *r1 = rows.row1 + first * 3;
        int i = 0;
        for (; i + 4 <= n && first + i + 4 <= samples; i += 4) {
            __m128i a01, a23, b01, b23;
            load_rgb4_16(r0 + 3 * i, &a01, &a23);
            load_rgb4_16(r1 + 3 * i, &b01, &b23);
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(a01, wv0), _mm_mullo_epi16(b01, wv1));
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(a23, wv0), _mm_mullo_epi16(b23, wv1));
            _mm_store_si128((__m128i *)(cache + 4 * i), lo);
            _mm_store_si128((__m128i *)(cache + 4 * i + 8), hi);
        }
        for (; i < n; i++)
            for (int c = 0; c < 4; c++)
                cache[4 * i + c] = c == 3 ? 0
                                          : (uint16_t)(r0[3 * i + c] * (256 - rows.fv) + r1[3 * i + c] * rows.fv);
        const __m128i c256 = _mm_set1_epi32(256), c255 = _mm_set1_epi32(255);
        const __m128i umax = _mm_set1_epi32(rows.u_max), base = _mm_set1_epi32((int)first);
        const __m128i step = _mm_set1_epi32((int)(4 * (uint32_t)du));
        __m128i uu = lanes4(u, du);
        for (; k + 4 <= count; k += 4) {
            __m128i p = clamp32(uu, zero, umax);
            alignas(16) int32_t at[4];
            _mm_store_si128((__m128i *)at, _mm_slli_epi32(_mm_sub_epi32(_mm_srai_epi32(p, 16), base), 2));
            __m128i fu = _mm_and_si128(_mm_srai_epi32(p, 8), c255);
            __m128i wu[4];
            spread4(_mm_sub_epi32(c256, fu), fu, wu);
            __m128i dst[2];
            load_rgb4_16(dest + 3 * k, &dst[0], &dst[1]);
            __m128i out[2];
            for (int h = 0; h < 2; h++) {
                __m128i c0 = _mm_loadu_si128((const __m128i *)(cache + at[2 * h]));
                __m128i c1 = _mm_loadu_si128((const __m128i *)(cache + at[2 * h + 1]));
                __m128i low;
                __m128i high = sum_high(_mm_unpacklo_epi64(c0, c1), wu[h], _mm_unpackhi_epi64(c0, c1), wu[2 + h], &low);
                // (pixel x sum) >> 23 with sum = high x 2^16 + low.
                out[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dst[h], high), _mm_mulhi_epu16(dst[h], low)), 7);
            }
            store_rgb4_16(dest + 3 * k, out[0], out[1]);
            uu = _mm_add_epi32(uu, step);
        }
        u = _mm_cvtsi128_si32(uu);
    }
    uint32_t uu = (uint32_t)u;
    for (; k + 4 <= count; k += 4) {
        // Far-reaching steps: each pixel gathers its four samples.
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
        __m128i dst[2];
        load_rgb4_16(dest + 3 * k, &dst[0], &dst[1]);
        __m128i out[2];
        for (int h = 0; h < 2; h++) {
            __m128i left = _mm_unpacklo_epi64(col[2 * h], col[2 * h + 1]);
            __m128i right = _mm_unpackhi_epi64(col[2 * h], col[2 * h + 1]);
            __m128i low;
            __m128i high = sum_high(left, weights2(256 - fu[2 * h], 256 - fu[2 * h + 1]), right,
                                    weights2(fu[2 * h], fu[2 * h + 1]), &low);
            out[h] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dst[h], high), _mm_mulhi_epu16(dst[h], low)), 7);
        }
        store_rgb4_16(dest + 3 * k, out[0], out[1]);
    }
    for (; k < count; k++, uu += (uint32_t)du)
        span_shade_pixel(dest + 3 * k, &rows, (int32_t)uu);
}

#endif
