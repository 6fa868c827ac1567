// The pixel spans of software ground composition: SIMD against portable over
// random input, the blending and lighting rules, and the decal rasterizer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "terrain/pixel_spans.h"

namespace {

struct Rng {
    uint32_t x;
    uint32_t next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// A mip chain of random RGBA texels whose alpha is often exactly 0 or 255.
std::vector<uint8_t> random_image(Rng &rng, int w, int h)
{
    std::vector<uint8_t> img(mip_chain_size(w, h, 4));
    for (size_t i = 0; i < img.size(); i++) {
        img[i] = (uint8_t)rng.next();
        if (i % 4 == 3) {
            int pick = rng.range(0, 3);
            img[i] = pick == 0 ? 0 : (pick == 1 ? 255 : img[i]);
        }
    }
    return img;
}

class HaveMmx : public ::testing::Test {
protected:
    void SetUp() override { saved = g_have_mmx, saved_ops = g_span_simd_ops; }
    void TearDown() override { g_have_mmx = saved, g_span_simd_ops = saved_ops; }
    int saved = 0;
    const SpanOps *saved_ops = nullptr;
};

typedef void (*DecalSpan)(uint8_t *, int, const uint8_t *, int, int, int32_t, int32_t, int32_t, int32_t);

// Guard bytes on both sides show any write outside the span.
const int GUARD = 16;

// A SIMD set against the portable one over random input, guard bytes watching
// for writes outside the span; spans long enough for several eight-pixel steps.
void expect_portable_results(const SpanOps &simd)
{
    Rng rng = {12345};
    const struct {
        DecalSpan portable, simd;
        const char *name;
    } kinds[] = {
        {span_rgba_over_rgb_nearest, simd.nearest, "nearest"},
        {span_rgba_over_rgb_bilinear, simd.bilinear, "bilinear"},
    };
    for (const auto &kind : kinds) {
        for (int trial = 0; trial < 400; trial++) {
            int w = trial % 7 == 0 ? 1 : rng.range(1, 40), h = trial % 5 == 0 ? 1 : rng.range(1, 40);
            std::vector<uint8_t> img = random_image(rng, w, h);
            int count = rng.range(0, 53);
            int32_t u = rng.range(-3 << 16, (w + 3) << 16), v = rng.range(-3 << 16, (h + 3) << 16);
            int32_t du = rng.range(-2 << 16, 2 << 16), dv = rng.range(-2 << 16, 2 << 16);
            std::vector<uint8_t> a(count * 3 + 2 * GUARD);
            for (auto &b : a)
                b = (uint8_t)rng.next();
            std::vector<uint8_t> b = a;
            kind.portable(a.data() + GUARD, count, img.data(), w, h, u, v, du, dv);
            kind.simd(b.data() + GUARD, count, img.data(), w, h, u, v, du, dv);
            ASSERT_EQ(a, b) << simd.name << " " << kind.name << " trial " << trial << " " << w << "x" << h << " count " << count;
        }
    }
    // Mostly short steps; a fifth long ones over a wide map, both directions.
    std::vector<uint8_t> wide_map((size_t)1100 * 1100 * 3);
    for (auto &x : wide_map)
        x = (uint8_t)rng.next();
    for (int trial = 0; trial < 500; trial++) {
        bool wide = trial % 5 == 4;
        int s = wide ? 1100 : rng.range(2, 20);
        std::vector<uint8_t> shading;
        if (wide)
            shading = wide_map;
        else
            shading.resize((size_t)s * s * 3);
        for (size_t i = 0; !wide && i < shading.size(); i++)
            shading[i] = (uint8_t)rng.next();
        int count = rng.range(0, 37);
        int32_t u = rng.range(-2 << 16, (s + 2) << 16), v = rng.range(-2 << 16, (s + 2) << 16);
        int32_t du = wide ? rng.range(-64 << 16, 64 << 16) : rng.range(-(1 << 15), 1 << 17);
        std::vector<uint8_t> a(count * 3 + 2 * GUARD);
        for (auto &x : a)
            x = (uint8_t)rng.next();
        std::vector<uint8_t> b = a;
        span_shade_rgb(a.data() + GUARD, count, shading.data(), s, u, v, du);
        simd.shade(b.data() + GUARD, count, shading.data(), s, u, v, du);
        ASSERT_EQ(a, b) << simd.name << " shade trial " << trial;
    }
}

TEST(PixelSpans, SimdFormsGiveThePortableResultsAndStayInsideTheSpan)
{
    expect_portable_results(SPAN_OPS_SSE2);
}

TEST(PixelSpans, Avx2FormsGiveThePortableResultsAndStayInsideTheSpan)
{
    if (!span_avx2_supported())
        GTEST_SKIP() << "this processor has no AVX2";
    expect_portable_results(SPAN_OPS_AVX2);
}

// One opaque-or-not texel over a known pixel: replace, keep, and the exact blend.
TEST(PixelSpans, BlendRules)
{
    const struct {
        uint8_t src, alpha, dst, expect;
    } cases[] = {
        {255, 128, 0, 128},   // 255 x 128 / 255
        {200, 255, 17, 200},  // opaque replaces
        {200, 0, 17, 17},     // transparent keeps
        {0, 1, 255, 254},     // 255 x 254 / 255 = 254
        {100, 100, 50, 69},   // (10000 + 7750) / 255 = 69.6
    };
    for (const auto &c : cases) {
        uint8_t texel[4] = {c.src, c.src, c.src, c.alpha};
        std::vector<DecalSpan> spans = {span_rgba_over_rgb_nearest, span_rgba_over_rgb_nearest_mmx,
                                        span_rgba_over_rgb_bilinear, span_rgba_over_rgb_bilinear_mmx};
        if (span_avx2_supported())
            spans.insert(spans.end(), {span_rgba_over_rgb_nearest_avx2, span_rgba_over_rgb_bilinear_avx2});
        for (DecalSpan span : spans) {
            uint8_t px[11 * 3];
            memset(px, c.dst, sizeof px);
            span(px, 11, texel, 1, 1, 1 << 15, 1 << 15, 1 << 10, 0);
            for (uint8_t b : px)
                ASSERT_EQ(b, c.expect) << (int)c.src << " a " << (int)c.alpha << " over " << (int)c.dst;
        }
    }
}

TEST(PixelSpans, BilinearBlendsNeighboursAndHoldsOneTexelImages)
{
    // Two texels side by side, 0 and 255: a quarter of the way between their
    // centres gives 255 x 64 / 256, the fraction dropped.
    uint8_t two[2 * 4] = {0, 0, 0, 255, 255, 255, 255, 255};
    uint8_t px[3] = {9, 9, 9};
    span_rgba_over_rgb_bilinear(px, 1, two, 2, 1, (1 << 15) + (1 << 14), 1 << 15, 0, 0);
    EXPECT_EQ(px[0], 63);
    // An image one texel wide or high has no right or lower neighbour to read.
    uint8_t one[4 * 3] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    for (auto span : {span_rgba_over_rgb_bilinear, span_rgba_over_rgb_bilinear_mmx}) {
        uint8_t row[8 * 3] = {};
        span(row, 8, one, 1, 3, 0, 1 << 16 | 1 << 15, 1 << 13, 0);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(row[3 * k], 40) << k;
        span(row, 8, one, 3, 1, 1 << 16 | 1 << 15, 1 << 14, 0, 1 << 13);
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(row[3 * k + 1], 50) << k;
    }
}

TEST(PixelSpans, ShadeScalesByShadeOver128)
{
    const struct {
        uint8_t shade, pixel, expect;
    } cases[] = {{128, 77, 77}, {255, 100, 199}, {255, 200, 255}, {0, 200, 0}, {64, 201, 100}};
    for (const auto &c : cases) {
        std::vector<uint8_t> shading(3 * 3 * 3, c.shade);
        for (auto span : {span_shade_rgb, span_shade_rgb_mmx}) {
            uint8_t px[6 * 3];
            memset(px, c.pixel, sizeof px);
            span(px, 6, shading.data(), 3, 1 << 14, 1 << 15, 1 << 14);
            for (uint8_t b : px)
                ASSERT_EQ(b, c.expect) << "shade " << (int)c.shade;
        }
    }
    // Positions beyond the last sample read it, never past it.
    uint8_t shading[2 * 2 * 3] = {128, 128, 128, 255, 255, 255, 128, 128, 128, 255, 255, 255};
    uint8_t px[3] = {100, 100, 100};
    span_shade_rgb(px, 1, shading, 2, 5 << 16, 7 << 16, 0);
    EXPECT_EQ(px[0], 198);  // at 1 - 1/256: 128 + 127 x 255/256
}

TEST_F(HaveMmx, DetectFollowsTheProcessor)
{
    mmx_detect();
#if defined(__x86_64__)
    EXPECT_EQ(g_have_mmx, 1);
    EXPECT_EQ(g_span_simd_ops, span_avx2_supported() ? &SPAN_OPS_AVX2 : &SPAN_OPS_SSE2);
    EXPECT_EQ(span_ops(), g_span_simd_ops);
    g_have_mmx = 0;
    EXPECT_EQ(span_ops(), &SPAN_OPS_PORTABLE);
#else
    EXPECT_EQ(g_have_mmx, 0);
#endif
}

// A decal image whose texel (s, t) has red s and green t, fully opaque.
std::vector<uint8_t> coordinate_image(int w, int h)
{
    std::vector<uint8_t> img(mip_chain_size(w, h, 4));
    for (int t = 0; t < h; t++)
        for (int s = 0; s < w; s++) {
            uint8_t *p = &img[((size_t)t * w + s) * 4];
            p[0] = (uint8_t)s;
            p[1] = (uint8_t)t;
            p[2] = 1;
            p[3] = 255;
        }
    return img;
}

int drawn_pixels(const std::vector<uint8_t> &dest)
{
    int n = 0;
    for (size_t i = 0; i < dest.size(); i += 3)
        n += dest[i + 2] != 0;
    return n;
}

TEST_F(HaveMmx, RasterizeCoversPixelCentresInsideTheQuad)
{
    for (int mmx : {0, 1}) {
        g_have_mmx = mmx;
        const int N = 16;
        std::vector<uint8_t> img = coordinate_image(4, 4);
        // Axis-aligned from (2, 3) to (10, 11), one texel per two pixels.
        std::vector<uint8_t> dest(N * N * 3, 0);
        decal_rasterize(dest.data(), N, img.data(), 4, 4, {2, 3}, {2, 11}, {10, 11}, {10, 3}, {2, 3},
                        {0.5, 0}, {0, 0.5});
        EXPECT_EQ(drawn_pixels(dest), 64);
        // The quad's left and top edges are open, its right and bottom closed.
        EXPECT_EQ(dest[(3 * N + 2) * 3 + 2], 1);
        EXPECT_EQ(dest[(2 * N + 2) * 3 + 2], 0);
        EXPECT_EQ(dest[(3 * N + 10) * 3 + 2], 0);
        // Nearest at one texel per pixel: pixel (p, q) shows texel (p - 2, q - 3).
        std::vector<uint8_t> big = coordinate_image(8, 8);
        std::fill(dest.begin(), dest.end(), 0);
        decal_rasterize(dest.data(), N, big.data(), 8, 8, {2, 3}, {2, 11}, {10, 11}, {10, 3}, {2, 3},
                        {1, 0}, {0, 1});
        for (int q = 3; q < 11; q++)
            for (int p = 2; p < 10; p++) {
                ASSERT_EQ(dest[(q * N + p) * 3], p - 2) << p << "," << q;
                ASSERT_EQ(dest[(q * N + p) * 3 + 1], q - 3) << p << "," << q;
            }
        // Turned by 45 degrees: a diamond of half-diagonal 4 around (8, 8) holds 32 centres.
        std::fill(dest.begin(), dest.end(), 0);
        decal_rasterize(dest.data(), N, big.data(), 8, 8, {8, 4}, {4, 8}, {8, 12}, {12, 8}, {8, 4},
                        {0.5, 0.5}, {-0.5, 0.5});
        EXPECT_EQ(drawn_pixels(dest), 32);
    }
}

TEST_F(HaveMmx, RasterizeClipsToTheDestination)
{
    for (int mmx : {0, 1}) {
        g_have_mmx = mmx;
        const int N = 8;
        std::vector<uint8_t> img = coordinate_image(2, 2);
        std::vector<uint8_t> dest(N * N * 3 + 2 * GUARD, 0xEE);
        uint8_t *d = dest.data() + GUARD;
        memset(d, 0, N * N * 3);
        // Wholly outside on each side: nothing.
        SpanPoint s1 = {1, 0}, s2 = {0, 1};
        decal_rasterize(d, N, img.data(), 2, 2, {-9, -9}, {-9, -1}, {-1, -1}, {-1, -9}, {-9, -9}, s1, s2);
        decal_rasterize(d, N, img.data(), 2, 2, {9, 9}, {9, 20}, {20, 20}, {20, 9}, {9, 9}, s1, s2);
        decal_rasterize(d, N, img.data(), 2, 2, {-20, 2}, {-20, 5}, {-10, 5}, {-10, 2}, {-20, 2}, s1, s2);
        EXPECT_EQ(drawn_pixels(std::vector<uint8_t>(d, d + N * N * 3)), 0);
        // Partly outside: clipped to rows and columns 0 .. 7.
        decal_rasterize(d, N, img.data(), 2, 2, {-5, -5}, {-5, 4}, {4, 4}, {4, -5}, {-5, -5}, s1, s2);
        EXPECT_EQ(drawn_pixels(std::vector<uint8_t>(d, d + N * N * 3)), 16);
        decal_rasterize(d, N, img.data(), 2, 2, {5, 5}, {5, 50}, {50, 50}, {50, 5}, {5, 5}, s1, s2);
        EXPECT_EQ(drawn_pixels(std::vector<uint8_t>(d, d + N * N * 3)), 16 + 9);
        for (int i = 0; i < GUARD; i++) {
            EXPECT_EQ(dest[i], 0xEE);
            EXPECT_EQ(dest[GUARD + N * N * 3 + i], 0xEE);
        }
    }
}

}  // namespace
