// AVX2 forms of the decal spans, eight pixels a step, for processors that have
// it (chosen at run time: only these functions are compiled for AVX2, so the
// game still runs where SSE2 is all there is). Texel addresses are computed
// eight at a time and the texels loaded one by one (on the processors we
// measured, loads outrun the gather instruction, bilinear by half again); the
// 24-bit destination is spread to 32-bit pixels and packed back with byte
// shuffles, and the filter and blend use the integer formulas of the SSE2
// forms, so every pixel matches the portable spans exactly. The pixels left
// at a span's end go to the SSE2 forms.
#include "terrain/pixel_spans.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define SPAN_AVX2 __attribute__((target("avx2")))

namespace {

// Eight RGB pixels (24 bytes, never more) as eight 32-bit lanes [R G B 0].
SPAN_AVX2 inline __m256i load_rgb8(const uint8_t *d)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)d)),
                                        _mm_loadu_si128((const __m128i *)(d + 8)), 1);
    return _mm256_shuffle_epi8(x, spread);
}

// The inverse: eight 32-bit pixels into 24 RGB bytes, the fourth byte dropped.
SPAN_AVX2 inline void store_rgb8(uint8_t *d, __m256i p)
{
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Each half holds 12 bytes in three words; the six words side by side.
    __m256i x = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128((__m128i *)d, _mm256_castsi256_si128(x));
    _mm_storel_epi64((__m128i *)(d + 16), _mm256_extracti128_si256(x, 1));
}

// Source RGBA over destination pixels, both in 16-bit lanes, four pixels.
SPAN_AVX2 inline __m256i blend16(__m256i s, __m256i d)
{
    const __m256i c255 = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1);
    __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_mullo_epi16(d, _mm256_sub_epi16(c255, a)));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8);
}

// Eight source pixels as the low and high byte unpacks of their RGBA lanes.
SPAN_AVX2 inline void blend8(uint8_t *dest, __m256i s_lo, __m256i s_hi)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i d = load_rgb8(dest);
    __m256i lo = blend16(s_lo, _mm256_unpacklo_epi8(d, zero)), hi = blend16(s_hi, _mm256_unpackhi_epi8(d, zero));
    store_rgb8(dest, _mm256_packus_epi16(lo, hi));
}

// Eight RGBA pixels (values 0 .. 255): every alpha 255 replaces, every alpha 0 keeps.
SPAN_AVX2 inline void put8(uint8_t *dest, __m256i s, __m256i s_lo, __m256i s_hi)
{
    const unsigned ALPHAS = 0x88888888u;
    unsigned opaque = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(s, _mm256_set1_epi32(-1))) & ALPHAS;
    unsigned clear = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(s, _mm256_setzero_si256())) & ALPHAS;
    if (opaque == ALPHAS)
        store_rgb8(dest, s);
    else if (clear != ALPHAS)
        blend8(dest, s_lo, s_hi);
}

// Lanes u, u + d .. u + 7d, wrapping like the scalar stepping.
SPAN_AVX2 inline __m256i lanes8(int32_t u, int32_t d)
{
    uint32_t a = (uint32_t)u, b = (uint32_t)d;
    return _mm256_setr_epi32((int)a, (int)(a + b), (int)(a + 2 * b), (int)(a + 3 * b), (int)(a + 4 * b),
                             (int)(a + 5 * b), (int)(a + 6 * b), (int)(a + 7 * b));
}

SPAN_AVX2 inline __m256i clamp32(__m256i x, __m256i lo, __m256i hi)
{
    return _mm256_min_epi32(_mm256_max_epi32(x, lo), hi);
}

// High 16 bits of p x wp + q x wq (unsigned 16 x 16 products, sum below 2^32).
SPAN_AVX2 inline __m256i sum_high(__m256i p, __m256i wp, __m256i q, __m256i wq)
{
    const __m256i bias = _mm256_set1_epi16((short)0x8000);
    __m256i plo = _mm256_mullo_epi16(p, wp), phi = _mm256_mulhi_epu16(p, wp);
    __m256i qlo = _mm256_mullo_epi16(q, wq), qhi = _mm256_mulhi_epu16(q, wq);
    __m256i lo = _mm256_add_epi16(plo, qlo);
    // -1 where the low halves carried (unsigned lo < plo).
    __m256i carry = _mm256_cmpgt_epi16(_mm256_xor_si256(plo, bias), _mm256_xor_si256(lo, bias));
    return _mm256_sub_epi16(_mm256_add_epi16(phi, qhi), carry);
}

// Per-pixel weights (32-bit lanes, at most 256) spread over the four channels
// of the pixels in the low (lo) and high (hi) byte unpacks.
SPAN_AVX2 inline void spread8(__m256i w, __m256i *lo, __m256i *hi)
{
    __m256i x = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    *lo = _mm256_unpacklo_epi32(x, x);
    *hi = _mm256_unpackhi_epi32(x, x);
}

// The texels at[0 .. 3] of an image, one to a 32-bit lane.
SPAN_AVX2 inline __m128i texels4(const uint8_t *image, const int32_t *at)
{
    int32_t t[4];
    for (int j = 0; j < 4; j++)
        memcpy(&t[j], image + (size_t)at[j] * 4, 4);
    __m128i x = _mm_cvtsi32_si128(t[0]);
    x = _mm_insert_epi32(x, t[1], 1);
    x = _mm_insert_epi32(x, t[2], 2);
    return _mm_insert_epi32(x, t[3], 3);
}

// The eight bytes at row + 4 x at[j] (a texel and its right neighbour) for
// j = 0 .. 3, one to a 64-bit lane.
SPAN_AVX2 inline __m256i pairs4(const uint8_t *row, const int32_t *at)
{
    __m128i lo = _mm_loadl_epi64((const __m128i *)(row + (size_t)at[0] * 4));
    __m128i hi = _mm_loadl_epi64((const __m128i *)(row + (size_t)at[2] * 4));
    lo = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), (const double *)(row + (size_t)at[1] * 4)));
    hi = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(hi), (const double *)(row + (size_t)at[3] * 4)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace

SPAN_AVX2 void span_rgba_over_rgb_nearest_avx2(uint8_t *dest, int count, const uint8_t *image, int width,
                                               int height, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    if (width > SPAN_MAX_IMAGE_SIDE || height > SPAN_MAX_IMAGE_SIDE) {
        span_rgba_over_rgb_nearest(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wmax = _mm256_set1_epi32(width - 1), hmax = _mm256_set1_epi32(height - 1);
    const __m256i row = _mm256_set1_epi32(width);
    const __m256i step_u = _mm256_set1_epi32((int)(8 * (uint32_t)du)), step_v = _mm256_set1_epi32((int)(8 * (uint32_t)dv));
    __m256i uu = lanes8(u, du), vv = lanes8(v, dv);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i tx = clamp32(_mm256_srai_epi32(uu, 16), zero, wmax);
        __m256i ty = clamp32(_mm256_srai_epi32(vv, 16), zero, hmax);
        // Below 2^30 with both sides at most 32767.
        __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(ty, row), tx);
        alignas(32) int32_t at[8];
        _mm256_store_si256((__m256i *)at, index);
        __m256i s = _mm256_inserti128_si256(_mm256_castsi128_si256(texels4(image, at)), texels4(image, at + 4), 1);
        put8(dest + 3 * k, s, _mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero));
        uu = _mm256_add_epi32(uu, step_u);
        vv = _mm256_add_epi32(vv, step_v);
    }
    span_rgba_over_rgb_nearest_mmx(dest + 3 * k, count - k, image, width, height,
                                   _mm_cvtsi128_si32(_mm256_castsi256_si128(uu)),
                                   _mm_cvtsi128_si32(_mm256_castsi256_si128(vv)), du, dv);
}

SPAN_AVX2 void span_rgba_over_rgb_bilinear_avx2(uint8_t *dest, int count, const uint8_t *image, int width,
                                                int height, int32_t u, int32_t v, int32_t du, int32_t dv)
{
    // Images one texel wide or high have neighbours of their own: left to the SSE2 form.
    if (width > SPAN_MAX_IMAGE_SIDE || height > SPAN_MAX_IMAGE_SIDE || width < 2 || height < 2) {
        span_rgba_over_rgb_bilinear_mmx(dest, count, image, width, height, u, v, du, dv);
        return;
    }
    // Half a texel back and halved, so the shift cannot overflow: x = (u - 1/2) / 2,
    // texel x >> 15, weight (x >> 7) & 255; the limits are those of the 8.8 clamp.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(16384), c255 = _mm256_set1_epi32(255), c256 = _mm256_set1_epi32(256);
    const __m256i xmax = _mm256_set1_epi32((int)((65536 * (int64_t)width - 65537) >> 1));
    const __m256i ymax = _mm256_set1_epi32((int)((65536 * (int64_t)height - 65537) >> 1));
    const __m256i row = _mm256_set1_epi32(width);
    const __m256i step_u = _mm256_set1_epi32((int)(8 * (uint32_t)du)), step_v = _mm256_set1_epi32((int)(8 * (uint32_t)dv));
    // The right and lower neighbours exist: the clamp keeps x and y a texel
    // from the far edges. Each gather fetches a texel with its right neighbour.
    const uint8_t *top_row = image, *bottom_row = image + (size_t)width * 4;
    const __m256i alphas = _mm256_set1_epi32((int)0xFF000000u);
    __m256i uu = lanes8(u, du), vv = lanes8(v, dv);
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256i x = clamp32(_mm256_sub_epi32(_mm256_srai_epi32(uu, 1), half), zero, xmax);
        __m256i y = clamp32(_mm256_sub_epi32(_mm256_srai_epi32(vv, 1), half), zero, ymax);
        __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 15), row), _mm256_srai_epi32(x, 15));
        uu = _mm256_add_epi32(uu, step_u);
        vv = _mm256_add_epi32(vv, step_v);
        // Pixels 0 .. 3 (group a) and 4 .. 7 (group b): [texel, right] of
        // pixels 0 and 1 in the low half, 2 and 3 in the high.
        alignas(32) int32_t at[8];
        _mm256_store_si256((__m256i *)at, index);
        __m256i top_a = pairs4(top_row, at), top_b = pairs4(top_row, at + 4);
        __m256i bottom_a = pairs4(bottom_row, at), bottom_b = pairs4(bottom_row, at + 4);
        // All sixteen texels clear: the eight pixels stay as they are.
        __m256i any = _mm256_or_si256(_mm256_or_si256(top_a, top_b), _mm256_or_si256(bottom_a, bottom_b));
        if (_mm256_testz_si256(any, alphas))
            continue;
        // Weights in the order the groups come out: [0 1 | 2 3] for a, [4 5 | 6 7] for b.
        __m256i fu = _mm256_permute4x64_epi64(_mm256_and_si256(_mm256_srai_epi32(x, 7), c255), _MM_SHUFFLE(3, 1, 2, 0));
        __m256i fv = _mm256_permute4x64_epi64(_mm256_and_si256(_mm256_srai_epi32(y, 7), c255), _MM_SHUFFLE(3, 1, 2, 0));
        __m256i u0[2], u1[2], v0[2], v1[2];
        spread8(_mm256_sub_epi32(c256, fu), &u0[0], &u0[1]);
        spread8(fu, &u1[0], &u1[1]);
        spread8(_mm256_sub_epi32(c256, fv), &v0[0], &v0[1]);
        spread8(fv, &v1[0], &v1[1]);
        const __m256i gathered[2][2] = {{top_a, bottom_a}, {top_b, bottom_b}};
        __m256i out[2];
        for (int g = 0; g < 2; g++) {
            __m256i sum[2];
            for (int r = 0; r < 2; r++) {
                __m256i even = _mm256_unpacklo_epi8(gathered[g][r], zero), odd = _mm256_unpackhi_epi8(gathered[g][r], zero);
                __m256i left = _mm256_unpacklo_epi64(even, odd), right = _mm256_unpackhi_epi64(even, odd);
                // At most 255 x 256: the horizontal halves fit 16 bits.
                sum[r] = _mm256_add_epi16(_mm256_mullo_epi16(left, u0[g]), _mm256_mullo_epi16(right, u1[g]));
            }
            out[g] = sum_high(sum[0], v0[g], sum[1], v1[g]);
        }
        __m256i s = _mm256_permute4x64_epi64(_mm256_packus_epi16(out[0], out[1]), _MM_SHUFFLE(3, 1, 2, 0));
        put8(dest + 3 * k, s, _mm256_unpacklo_epi8(s, zero), _mm256_unpackhi_epi8(s, zero));
    }
    span_rgba_over_rgb_bilinear_mmx(dest + 3 * k, count - k, image, width, height,
                                    _mm_cvtsi128_si32(_mm256_castsi256_si128(uu)),
                                    _mm_cvtsi128_si32(_mm256_castsi256_si128(vv)), du, dv);
}

int span_avx2_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 1 : 0;
}

#else

// Elsewhere the SSE2 names stand for whatever that processor has.
void span_rgba_over_rgb_nearest_avx2(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_rgba_over_rgb_nearest_mmx(dest, count, image, width, height, u, v, du, dv);
}

void span_rgba_over_rgb_bilinear_avx2(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                      int32_t u, int32_t v, int32_t du, int32_t dv)
{
    span_rgba_over_rgb_bilinear_mmx(dest, count, image, width, height, u, v, du, dv);
}

int span_avx2_supported()
{
    return 0;
}

#endif
