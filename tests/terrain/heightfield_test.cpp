/*
 * Tests a terrain's height grid and the data derived from it: sample normals, the baked shading
 * and normal map bytes, local deforming, and the marking and refreshing of stale ground textures.
 * A deform edits heights, relights the samples around them, updates the height limits and change
 * counter, and marks textures stale; a later refresh or per-frame update uploads them again.
 * Lighting and the texture upload functions are global state, so the fixtures that replace them
 * put the defaults back after each test. Expected values are mostly recomputed from formulas or
 * compared with a full relight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "terrain_fixture.h"
#include "render/lighting.h"

namespace {

// Copies the whole grid row by row, so a test can compare heights before and after a call. The
// cast makes the product size_t arithmetic rather than int.
std::vector<float> heights_of(const Terrain *t)
{
    return std::vector<float>(t->heights, t->heights + (size_t)t->samples * t->samples);
}

TEST(TerrainNormalAt, FlatSlopedAndCorner)
{
    TerrainPtr flat = terrain_make(terrain_params(7, 2.0f));
    ASSERT_TRUE(flat);
    // The grid has samples 0 .. 256, so -3 and 300 lie outside it and must still give a valid
    // normal.
    for (int i : {-3, 0, 10, 256, 300}) {
        float n[3];
        terrain_normal_at(flat.get(), i, i / 2, n);
        EXPECT_FLOAT_EQ(n[0], 0);
        EXPECT_FLOAT_EQ(n[1], 1);
        EXPECT_FLOAT_EQ(n[2], 0);
    }
    float ab[2] = {0.5f, 0.25f};
    TerrainPtr plane = terrain_make(terrain_params(7, 1.0f, height_plane, ab));
    ASSERT_TRUE(plane);
    // For a plane rising a per foot in x and b in z, the normal is (-a, 1, -b) divided by its
    // length. Here the length is 1.146, giving about (-0.436, 0.873, -0.218).
    float len = sqrtf(ab[0] * ab[0] + 1 + ab[1] * ab[1]);
    float n[3];
    terrain_normal_at(plane.get(), 40, 70, n);
    EXPECT_NEAR(n[0], -ab[0] / len, 1e-6);
    EXPECT_NEAR(n[1], 1 / len, 1e-6);
    EXPECT_NEAR(n[2], -ab[1] / len, 1e-6);
    // At the corner the outside is level with the edge: a gentler unit normal.
    float corner[3];
    // Both horizontal parts are negative, so a gentler slope shows as a value greater than that of
    // the inner sample, yet still below zero.
    terrain_normal_at(plane.get(), 0, 0, corner);
    EXPECT_NEAR(corner[0] * corner[0] + corner[1] * corner[1] + corner[2] * corner[2], 1.0f, 1e-6);
    EXPECT_LT(corner[0], 0);
    EXPECT_GT(corner[0], n[0]);
    EXPECT_LT(corner[2], 0);
    EXPECT_GT(corner[2], n[2]);
}

class Relight : public ::testing::Test {
protected:
    // The tests below write to the global lighting, which would otherwise carry over into whatever
    // test runs next.
    void TearDown() override { lighting_set_defaults(); }
};

TEST_F(Relight, ShadingFollowsSunShadowAndAmbient)
{
    float ab[2] = {0.5f, 0.0f};
    TerrainBuildParams p = terrain_params(7, 1.0f, height_plane, ab);
    // These two settings give the terrain both a shading and a normal map buffer, and one relight
    // call has to fill both.
    p.texture_method = 2;
    p.normal_maps = 1;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    const int s = t->samples;
    struct Case {
        float sun[3], color[3], ambient[3];
        uint8_t shadow;
    } cases[] = {
        {{0, 1, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, 0},
        {{0.6f, 0.8f, 0}, {1, 0.5f, 0.25f}, {0.1f, 0.2f, 0.3f}, 100},
        {{-0.6f, 0.8f, 0}, {1, 1, 1}, {0, 0, 0}, 255},
        {{0, -1, 0}, {1, 1, 1}, {0.25f, 0.5f, 0.75f}, 0},  // sun below: ambient only
        {{0, 1, 0}, {9, 9, 1e30f}, {-5, 0, 0}, 0},          // clamped to 0 .. 255
    };
    for (const Case &c : cases) {
        // The lighting has to be in place before the relight call, which bakes it into the bytes.
        // Later changes to it do not show until the next relight.
        memcpy(g_lighting.sun_vector, c.sun, sizeof c.sun);
        memcpy(g_lighting.sun_color, c.color, sizeof c.color);
        memcpy(g_lighting.ambient, c.ambient, sizeof c.ambient);
        const int i = 30, j = 40;
        t->shadow[j * s + i] = c.shadow;
        // Both ends of the rectangle are inclusive, so equal corners relight exactly one sample.
        terrain_relight_rect(t.get(), i, j, i, j);
        float len = sqrtf(1.25f);
        double n[3] = {-0.5 / len, 1 / len, 0};
        // In the second case w = 0.6 x -0.447 + 0.8 x 0.894 = 0.447. Shadow 100 leaves 0.608 of
        // it, so light is 0.272 and red is (0.272 + 0.1) x 127.5 = 47.4, stored as 47.
        double w = c.sun[0] * n[0] + c.sun[1] * n[1] + c.sun[2] * n[2];
        w = w < 0 ? 0 : (w > 1 ? 1 : w);
        double light = w * (1 - c.shadow / 255.0);
        const uint8_t *rgb = t->shading + (j * s + i) * 3;
        for (int k = 0; k < 3; k++) {
            double v = (c.color[k] * light + c.ambient[k]) * 0.5 * 255;
            v = v < 0 ? 0 : (v > 255 ? 255 : v);
            // The byte is the integer part: 177.78 gives 177, not 178. No case
            // lies within float noise of a whole number except the clamped ends.
            EXPECT_EQ(rgb[k], (int)v) << k << " shadow " << (int)c.shadow << " value " << v;
        }
        // The middle byte holds the unshadowed share instead of the normal's y. For x, 127 x
        // -0.447 = -56.8 is cut toward zero to -56, giving 72; a z of zero gives 128.
        const uint8_t *packed = t->normal_map + (j * s + i) * 3;
        EXPECT_EQ(packed[0], 128 + (int)(127 * (-0.5 / len)));
        EXPECT_EQ(packed[1], 255 - c.shadow);
        EXPECT_EQ(packed[2], 128);
    }
}

TEST_F(Relight, ClampsTheRectangleToTheGrid)
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    // Changed after the terrain was built, so samples outside the relit rectangle keep a red byte
    // made with the old ambient. That difference shows which samples were touched.
    g_lighting.ambient[0] = 0;
    const int s = t->samples;
    // After clamping, columns 0 .. 2 and the last three rows remain: nine samples in one corner.
    terrain_relight_rect(t.get(), -50, s - 3, 2, s + 100);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            bool inside = i <= 2 && j >= s - 3;
            // Without ambient, full light gives 0.5 x 255 = 127.5, stored as 127.
            EXPECT_EQ(t->shading[(j * s + i) * 3] == 127, inside) << i << "," << j;
        }
}

TEST(Deform, AmountZeroChangesNothing)
{
    unsigned seed = 9;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    std::vector<float> before = heights_of(t.get());
    std::vector<uint8_t> shading(t->shading, t->shading + t->samples * t->samples * 3);
    terrain_deform(t.get(), 50, 50, 10, 0.0f);
    EXPECT_EQ(heights_of(t.get()), before);
    EXPECT_EQ(memcmp(shading.data(), t->shading, shading.size()), 0);
    // A new terrain starts at 1, so an amount of zero does not even count as a change. A locked
    // deform differs: it leaves the heights alone but does count.
    EXPECT_EQ(t->change_counter, 1);
    EXPECT_EQ(t->change_flags, 0);
}

TEST(Deform, OneSpacingOnASampleChangesOnlyThatSample)
{
    unsigned seed = 4;
    TerrainPtr t = terrain_make(terrain_params(7, 2.0f, height_random, &seed));
    ASSERT_TRUE(t);
    const int s = t->samples;
    // The corners and the edge check that the affected area is cut off at the grid's border. The
    // terrain is not rebuilt between cases, so heights and counter are read afresh for each.
    for (const auto &at : {std::pair<int, int>{40, 60}, {0, 0}, {s - 1, s - 1}, {s - 1, 3}}) {
        std::vector<float> before = heights_of(t.get());
        int counter = t->change_counter;
        terrain_deform(t.get(), at.first * 2.0f, at.second * 2.0f, 2.0f, -1.5f);
        std::vector<float> after = heights_of(t.get());
        for (int j = 0; j < s; j++)
            for (int i = 0; i < s; i++) {
                // The neighbours lie exactly one radius away, where the falloff is zero, and the
                // centre has full weight. An exact comparison therefore works for both.
                float expect = before[j * s + i] + ((i == at.first && j == at.second) ? -1.5f : 0.0f);
                ASSERT_EQ(after[j * s + i], expect) << i << "," << j;
            }
        EXPECT_EQ(t->change_counter, counter + 1);
        EXPECT_EQ(t->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        // The limit has to include the lowered sample, but another sample may lie lower still,
        // hence no test for equality.
        EXPECT_LE(t->min_height, after[at.second * s + at.first]);
    }
}

TEST(Deform, FalloffWithinTheRadius)
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    const int s = t->samples;
    const float cx = 100.3f, cz = 80.6f, radius = 5.5f, amount = 2.0f;
    terrain_deform(t.get(), cx, cz, radius, amount);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            double d = hypot(cx - i, cz - j);
            double expect = 0;
            if (d <= radius) {
                double u = d / radius;
                // The weight falls smoothly from 1 at the centre to 0 at the rim. Halfway out, u =
                // 0.5 gives 0.25 - 0.75 + 1 = 0.5, so an amount of 2 raises the ground by 1.
                expect = amount * (2 * u * u * u - 3 * u * u + 1);
            }
            ASSERT_NEAR(terrain_sample(t.get(), i, j), expect, 1e-5) << i << "," << j;
        }
    float top = 0;
    for (int k = 0; k < s * s; k++)
        top = std::max(top, t->heights[k]);
    // The nearest sample, (100, 81), is 0.5 from the centre. With u = 0.091 the weight is 0.977,
    // so it rises by about 1.95.
    EXPECT_GT(top, 1.9f);
    EXPECT_EQ(t->max_height, top);
    EXPECT_EQ(t->min_height, 0.0f);
    // The level of detail notices: the next step starts a pass.
    EXPECT_EQ(terrain_lod_error_step(t.get(), 10), 0);
}

TEST(Deform, ShadingAroundTheChangeIsCurrent)
{
    // A sample normal reads the eight samples around it, so the shading of
    // the samples next to a changed one must be redone as well. Each case is
    // compared with relighting the whole field afresh.
    unsigned seed = 12;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    const int s = t->samples;
    const size_t bytes = (size_t)s * s * 3;
    // In the first case samples 49 .. 51 move, so shading can change for 48 .. 52. The last two
    // cases reach the field's border, where part of that margin falls outside.
    const float cases[][4] = {{50, 50, 1.5f, 3}, {80.4f, 20.7f, 4.2f, -2}, {0.5f, 0.5f, 2, 5},
                              {(float)(s - 1), 100, 3, 1}};
    for (const auto &c : cases) {
        terrain_deform(t.get(), c[0], c[1], c[2], c[3]);
        // Taken before the full relight, which overwrites the same buffer.
        std::vector<uint8_t> after(t->shading, t->shading + bytes);
        terrain_relight_rect(t.get(), 0, 0, s - 1, s - 1);
        for (size_t k = 0; k < bytes; k += 3)
            ASSERT_EQ(after[k], t->shading[k]) << "sample " << (k / 3) % s << "," << (k / 3) / s << " after "
                                               << c[0] << "," << c[1];
    }
}

TEST(Deform, LockKeepsHeightsAndFlagsButCounts)
{
    unsigned seed = 6;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    t->deform_lock = 1;
    std::vector<float> before = heights_of(t.get());
    float lo = t->min_height, hi = t->max_height;
    terrain_deform(t.get(), 60, 60, 8, 100.0f);
    EXPECT_EQ(heights_of(t.get()), before);
    EXPECT_EQ(t->change_flags, 0);
    EXPECT_EQ(t->min_height, lo);
    EXPECT_EQ(t->max_height, hi);
    // The call still counts although nothing moved, so code that watches the counter sees a change
    // while the flags report none.
    EXPECT_EQ(t->change_counter, 2);
}

TEST(Deform, AnyInputIsSafe)
{
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][4] = {
        {nan, 10, 3, 1}, {10, nan, 3, 1}, {10, 10, nan, 1}, {1e30f, 1e30f, 3, 1}, {-1e30f, 5, 1e30f, 1},
        {-inf, 5, 3, 1}, {5, 5, -3, 1},   {-2, -2, 4, 1},   {300, 300, 70, 1},    {inf, inf, inf, 1},
    };
    for (const auto &c : cases)
        terrain_deform(t.get(), c[0], c[1], c[2], c[3]);
    // Each call adds one to the starting value of 1, including those with NaN, infinite or
    // negative input.
    EXPECT_EQ(t->change_counter, 1 + (int)(sizeof cases / sizeof cases[0]));
    // The partly outside deforms reached the corners; nothing is NaN.
    EXPECT_GT(terrain_sample(t.get(), 0, 0), 0.0f);
    // The centre (300, 300) is about 62 from sample (256, 256), inside its radius of 70. Likewise
    // (-2, -2) is 2.8 from the first sample, inside a radius of 4.
    EXPECT_GT(terrain_sample(t.get(), t->samples - 1, t->samples - 1), 0.0f);
    for (int k = 0; k < t->samples * t->samples; k++)
        ASSERT_FALSE(std::isnan(t->heights[k])) << k;
    // A radius far beyond the field from far outside still raises all of it.
    std::vector<float> before = heights_of(t.get());
    // The distance is about a thousandth of the radius, so the weight is within a few millionths
    // of 1, well inside the tolerance.
    terrain_deform(t.get(), -1e6f, 0, 1e9f, 1.0f);
    for (int k = 0; k < t->samples * t->samples; k += 97)
        ASSERT_NEAR(t->heights[k], before[k] + 1.0f, 1e-4) << k;
}

// Ground-texture staleness.

TEST(MarkDirty, MethodOneStampsFarAndNearTextures)
{
    TerrainPtr t = terrain_make(terrain_params(8, 1.0f));
    ASSERT_TRUE(t);
    ASSERT_EQ(terrain_far_per_side(t.get()), 4);
    uint8_t sentinel[1] = {0};
    // The byte stands in for the dirty bits, so a stray write in this method would show up in it.
    t->low_detail_dirty = sentinel;  // must stay untouched in method 1
    t->low_detail_per_side = 2;
    t->frame_counter = 50;
    for (int k = 0; k < 16; k++)
        t->far_state[k] = 0;
    t->far_state[1] = -1;
    t->far_state[4] = 7;
    t->far_state[6] = 0;
    t->camera_cell_x = 0;  // rings at the low corner
    t->camera_cell_z = 0;
    // Samples 100 .. 130 cross far columns 0 and 1 and far rows 0 and 1.
    terrain_mark_dirty(t.get(), 100, 10, 130, 130);
    // The local byte goes out of scope before the terrain does, so the terrain must not keep
    // pointing at it.
    t->low_detail_dirty = nullptr;
    EXPECT_EQ(sentinel[0], 0);
    EXPECT_EQ(t->far_state[0], 50);
    EXPECT_EQ(t->far_state[5], 50);
    EXPECT_EQ(t->far_state[1], -1);  // never rendered stays so
    EXPECT_EQ(t->far_state[4], 7);   // already stale keeps its stamp
    EXPECT_EQ(t->far_state[2], 0);
    EXPECT_EQ(t->far_state[6], 0);
    // Level 5 textures cover 64 samples each from 0 (ends shared): columns 1, 2 and rows 0 .. 2.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(t->near_dirty[5][r * 4 + c], (r <= 2 && (c == 1 || c == 2)) ? 50 : 0) << r << "," << c;
    // Level 0 textures cover 2 samples from 0: only up to sample 8, untouched.
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(t->near_dirty[0][k], 0);
}

TEST(MarkDirty, LowDetailBordersAreIncluded)
{
    TerrainBuildParams p = terrain_params(9, 1.0f);
    p.texture_method = 2;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->low_detail_per_side, 3);
    // The flags are packed one bit per texture, row by row: column a of row b is bit b x 3 + a.
    auto dirty = [&t](int a, int b) { return terrain_bit(t->low_detail_dirty, b * 3 + a); };
    // Texture columns copy samples -64 .. 447, 320 .. 831 and 704 .. 1215.
    struct Case {
        // Neighbouring textures overlap by 128 samples, so one sample can make several stale. In
        // the third case x 447 is the last sample of column 0 and z 320 the first of row 1, which
        // marks four textures. A rectangle with its ends swapped marks none.
        int x0, z0, x1, z1;
        int expect[3][3];  // [b][a]
    } cases[] = {
        {10, 10, 10, 10, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {400, 10, 400, 10, {{1, 1, 0}, {0, 0, 0}, {0, 0, 0}}},
        {447, 319, 448, 320, {{1, 1, 0}, {1, 1, 0}, {0, 0, 0}}},
        {1024, 1024, 1024, 1024, {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
        {-100, -100, 2000, 2000, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}},
        {832, 0, 832, 0, {{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}},
        {600, 600, 500, 500, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases) {
        // Nine bits need two bytes. Clearing them keeps one case from leaking into the next.
        memset(t->low_detail_dirty, 0, 2);
        terrain_mark_dirty(t.get(), c.x0, c.z0, c.x1, c.z1);
        for (int b = 0; b < 3; b++)
            for (int a = 0; a < 3; a++)
                EXPECT_EQ(dirty(a, b), c.expect[b][a]) << c.x0 << "," << c.z0 << " texture " << a << "," << b;
    }
}

// Low-detail refresh through a recording upload.

struct Upload {
    TextureId texture;
    int width, height;
    // A copy made during the upload call, so the test does not depend on how long the caller's
    // buffer lives.
    std::vector<uint8_t> pixels;
};
// Kept at namespace scope so that the replacement functions can reach the records without
// capturing anything.
std::vector<Upload> g_uploads;
int g_unbinds;

class LowDetail : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_uploads.clear();
        g_unbinds = 0;
        // Recording replaces the real upload, so these tests run without a GL context and can
        // inspect the exact pixels sent.
        g_terrain_texture_ops.upload_rgb = [](TextureId id, int w, int h, const uint8_t *px) {
            g_uploads.push_back({id, w, h, std::vector<uint8_t>(px, px + (size_t)w * h * 3)});
        };
        g_terrain_texture_ops.unbind = [] { g_unbinds++; };
    }
    void TearDown() override { g_terrain_texture_ops = TERRAIN_TEXTURE_OPS_GL; }

    TerrainPtr make(int n, int method, int normal_maps = 0)
    {
        unsigned seed = 21;
        TerrainBuildParams p = terrain_params(n, 1.0f, height_random, &seed);
        p.texture_method = method;
        p.normal_maps = normal_maps;
        TerrainPtr t = terrain_make(p);
        // Gives texture k the id 100 + k, so a recorded upload tells which texture it was for. The
        // checks pass over a failed build, which the caller asserts on, and a terrain without such
        // textures.
        if (t && t->low_detail_textures)
            for (int k = 0; k < t->low_detail_per_side * t->low_detail_per_side; k++)
                t->low_detail_textures[k] = 100 + k;
        return t;
    }
};

TEST_F(LowDetail, RefreshUploadsStaleTexturesOneAtATime)
{
    TerrainPtr t = make(8, 2);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->low_detail_per_side, 2);
    t->frame_counter = 9;
    for (int k = 0; k < 16; k++)
        t->far_state[k] = 0;
    // Bit 1 is the texture at column 1, row 0, and bit 2 the one at column 0, row 1. Two stale
    // textures are needed to see that a call handles just one.
    terrain_bit_set(t->low_detail_dirty, 1);
    terrain_bit_set(t->low_detail_dirty, 2);
    terrain_low_detail_refresh(t.get(), 1);
    ASSERT_EQ(g_uploads.size(), 1u);
    EXPECT_EQ(g_uploads[0].texture, 101u);
    // Column 1 has 128 spacings left up to sample 512; with 64 more on either side that makes 256.
    // The height is 384 + 128 = 512.
    EXPECT_EQ(g_uploads[0].width, 256);
    EXPECT_EQ(g_uploads[0].height, 512);
    EXPECT_EQ(g_unbinds, 1);
    EXPECT_FALSE(terrain_bit(t->low_detail_dirty, 1));
    EXPECT_TRUE(terrain_bit(t->low_detail_dirty, 2));
    // Texture (1, 0) covers samples 384 .. 768 in x: far columns 3 .. 6, clamped to 3.
    EXPECT_EQ(t->far_state[0 * 4 + 3], 9);
    EXPECT_EQ(t->far_state[3 * 4 + 3], 9);
    EXPECT_EQ(t->far_state[0 * 4 + 2], 0);
    // Its pixels copy the shading with clamped sources, 64 samples before its origin.
    const int s = t->samples;
    const Upload &u = g_uploads[0];
    // The steps of 37 and 13 pick a spread of pixels instead of testing them all.
    for (int q = 0; q < u.height; q += 37)
        for (int px = 0; px < u.width; px += 13) {
            // Pixel 0 reads sample 320 and pixel 192 reads 512, the last one. Pixels beyond that
            // repeat the edge sample.
            int si = std::min(std::max(384 - 64 + px, 0), s - 1);
            int sj = std::min(std::max(-64 + q, 0), s - 1);
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(u.pixels[(q * u.width + px) * 3 + k], t->shading[(sj * s + si) * 3 + k]);
        }
    terrain_low_detail_refresh(t.get(), 1);
    ASSERT_EQ(g_uploads.size(), 2u);
    EXPECT_EQ(g_uploads[1].texture, 102u);
    EXPECT_EQ(g_uploads[1].width, 512);
    EXPECT_EQ(g_uploads[1].height, 256);
    // Nothing is stale any more, so no upload follows, yet the call still unbinds; that is why
    // three unbinds go with two uploads.
    terrain_low_detail_refresh(t.get(), 1);
    EXPECT_EQ(g_uploads.size(), 2u);
    EXPECT_EQ(g_unbinds, 3);
}

TEST_F(LowDetail, NormalMapsAreUploadedInsteadOfShading)
{
    TerrainPtr t = make(7, 3, 1);
    ASSERT_TRUE(t);
    terrain_bit_set(t->low_detail_dirty, 0);
    terrain_low_detail_refresh(t.get(), 0);
    ASSERT_EQ(g_uploads.size(), 1u);
    const int s = t->samples;
    const Upload &u = g_uploads[0];
    EXPECT_EQ(u.width, 512);
    // Sample (90, 70) lands 64 pixels further along in both directions, because the texture begins
    // 64 samples before the field.
    int sample = 70 * s + 90;
    int pixel = (70 + 64) * 512 + 90 + 64;
    EXPECT_EQ(memcmp(&u.pixels[pixel * 3], &t->normal_map[sample * 3], 3), 0);
}

TEST_F(LowDetail, MethodOneDoesNothing)
{
    TerrainPtr t = make(7, 1);
    ASSERT_TRUE(t);
    terrain_low_detail_refresh(t.get(), 0);
    terrain_update(t.get());
    EXPECT_EQ(g_uploads.size(), 0u);
    EXPECT_EQ(g_unbinds, 0);
}

TEST_F(LowDetail, RefreshAllRedoesEveryStaleTexture)
{
    TerrainPtr t = make(9, 2);
    ASSERT_TRUE(t);
    // Any real cell number will do: it makes the reset checked below visible.
    t->camera_cell_x = 10;
    terrain_deform(t.get(), 400, 400, 100, 3.0f);
    int stale = 0;
    for (int k = 0; k < 9; k++)
        stale += terrain_bit(t->low_detail_dirty, k);
    // The deform covers samples 300 .. 500 in both directions. That reaches columns 0 and 1, which
    // overlap at 320 .. 447, but not column 2, which starts at 704: two by two textures.
    EXPECT_EQ(stale, 4);
    terrain_refresh_all(t.get());
    EXPECT_EQ((int)g_uploads.size(), stale);
    for (int k = 0; k < 9; k++)
        EXPECT_FALSE(terrain_bit(t->low_detail_dirty, k));
    EXPECT_EQ(t->camera_cell_x, TERRAIN_NO_CAMERA_CELL);
    EXPECT_EQ(t->lod_done_counter, t->change_counter);
}

TEST_F(LowDetail, UpdateSpreadsTheWorkOverFrames)
{
    TerrainPtr t = make(9, 2);
    ASSERT_TRUE(t);
    for (int k = 0; k < 9; k++)
        terrain_bit_set(t->low_detail_dirty, k);
    // Raising the counter by hand makes the level of detail out of date without touching heights
    // or textures.
    t->change_counter++;
    int frames = 0;
    size_t last = 0;
    // Runs until the level of detail has caught up and all nine textures are uploaded, whichever
    // takes longer.
    while (t->lod_done_counter != t->change_counter || last < 9) {
        terrain_update(t.get());
        frames++;
        // One update may add at most one upload.
        ASSERT_LE(g_uploads.size(), last + 1);
        last = g_uploads.size();
        // Ends the test with a failure if the work never finishes, instead of looping forever.
        ASSERT_LT(frames, 100000);
    }
    EXPECT_EQ(g_uploads.size(), 9u);
    EXPECT_GT(frames, 9);
    // Each texture once, in cursor order.
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(g_uploads[k].texture, (TextureId)(100 + k));
}

}  // namespace
