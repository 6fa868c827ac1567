// The geometry of the GL-drawn ground textures, headless: decal quads and their
// pieces, the light's texture matrix, and when the back buffer can hold a texture.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/open_devices.h"
#include "terrain/terrain_settings.h"
#include "platform/window_record.h"
#include "terrain/ground_gl.h"
#include "terrain/terrain_file.h"
#include "terrain_fixture.h"

namespace {

TEST(GroundGlGeometry, LargeDecalsAreCutOnlyWithTheWorkaround)
{
    struct {
        float size;
        int workaround, pieces;
    } cases[] = {
        {300, 1, 2}, {1000, 1, 4}, {256, 1, 1}, {257, 1, 2}, {512, 1, 2}, {513, 1, 4},
        {1000, 0, 1}, {1000, -1, 1}, {1e30f, 1, GROUND_DECAL_MAX_PIECES}, {NAN, 1, 1}, {-5, 1, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(ground_decal_pieces(c.size, c.workaround), c.pieces) << c.size << " " << c.workaround;
}

Decal decal_at(float x, float z, float angle, float size, float aspect)
{
    Decal d = {};
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    d.sin_angle = sinf(angle);
    d.cos_angle = cosf(angle);
    return d;
}

TEST(GroundGlGeometry, DecalCornersCarryTheirTextureCoordinates)
{
    // Area 0 .. 100 feet; a decal 20 x 10 feet at (50, 30).
    Decal d = decal_at(50, 30, 0, 10, 2);
    GroundQuad q = ground_decal_quad(&d, 0, 0, 100, 100, 1, 0, 0);
    const float want[4][4] = {{0, 0, -0.2f, -0.5f}, {1, 0, 0.2f, -0.5f}, {1, 1, 0.2f, -0.3f}, {0, 1, -0.2f, -0.3f}};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(q.s[i], want[i][0]);
        EXPECT_FLOAT_EQ(q.t[i], want[i][1]);
        EXPECT_NEAR(q.x[i], want[i][2], 1e-6);
        EXPECT_NEAR(q.y[i], want[i][3], 1e-6);
    }
    // A quarter turn: u = (cos, -sin) points to -z, v = (sin, cos) to +x.
    Decal turned = decal_at(50, 50, (float)M_PI / 2, 10, 2);
    q = ground_decal_quad(&turned, 0, 0, 100, 100, 1, 0, 0);
    EXPECT_NEAR(q.x[1] - q.x[0], 0, 1e-6);
    EXPECT_NEAR(q.y[1] - q.y[0], -0.4f, 1e-6);  // aspect x size = 20 feet along -z
    EXPECT_NEAR(q.x[3] - q.x[0], 0.2f, 1e-6);
    // Pieces tile the whole quad: piece (a, b) of 4 spans its share of both.
    Decal big = decal_at(40, 60, 0.3f, 30, 1.5f);
    GroundQuad whole = ground_decal_quad(&big, 0, 0, 100, 100, 1, 0, 0);
    for (int b = 0; b < 4; b++)
        for (int a = 0; a < 4; a++) {
            GroundQuad p = ground_decal_quad(&big, 0, 0, 100, 100, 4, a, b);
            EXPECT_FLOAT_EQ(p.s[0], a / 4.0f);
            EXPECT_FLOAT_EQ(p.t[2], (b + 1) / 4.0f);
            // Bilinear in the corners of the whole quad.
            float s = p.s[0], t = p.t[0];
            float x = whole.x[0] + s * (whole.x[1] - whole.x[0]) + t * (whole.x[3] - whole.x[0]);
            EXPECT_NEAR(p.x[0], x, 1e-5);
        }
}

TEST(GroundGlGeometry, ShadingMatrixMapsTheAreaOntoItsLowDetailTexels)
{
    TerrainPtr t = terrain_make(terrain_params(9, 1.0f));  // 1025 samples: W = 3
    ASSERT_TRUE(t);
    ASSERT_EQ(t->low_detail_per_side, 3);
    t->low_detail_texel = 1.0f / 256;
    int index;
    float m[4];
    // Area of 8 samples from (0, 0): texels 64.5 .. 72.5 of a 512 texture.
    ground_shading_transform(t.get(), 0, 0, 8, &index, m);
    EXPECT_EQ(index, 0);
    EXPECT_FLOAT_EQ(m[0] - m[2], 64.5f / 512);
    EXPECT_FLOAT_EQ(m[0] + m[2], 72.5f / 512);
    EXPECT_FLOAT_EQ(m[1] - m[3], 64.5f / 512);
    // Second column and row: 384 + 16 in x, 384 in z.
    ground_shading_transform(t.get(), 400, 384, 32, &index, m);
    EXPECT_EQ(index, 1 * 3 + 1);
    EXPECT_FLOAT_EQ(m[0] - m[2], (16 + 64.5f) / 512);
    EXPECT_FLOAT_EQ(m[1] + m[3], (32 + 64.5f) / 512);
    // The last column uses the record's own texel size.
    ground_shading_transform(t.get(), 2 * 384, 0, 128, &index, m);
    EXPECT_EQ(index, 2);
    EXPECT_FLOAT_EQ(m[0] - m[2], 64.5f / 256);
    EXPECT_FLOAT_EQ(m[0] + m[2], (128 + 64.5f) / 256);
    // Outside the grid the index stays inside the table.
    ground_shading_transform(t.get(), 100000, -5, 8, &index, m);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, 9);
}

TEST(GroundGlGeometry, CopyMethodNeedsAWindowAsLargeAsATexture)
{
    EXPECT_TRUE(ground_copy_fits(256, 256, 256));
    EXPECT_FALSE(ground_copy_fits(320, 200, 256));
    EXPECT_FALSE(ground_copy_fits(200, 320, 256));

    Window *saved_window = g_window;
    int saved_size = g_ground_texture_size;
    Window small = {};
    small.width = 320;
    small.height = 200;
    g_window = &small;
    g_ground_texture_size = 256;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    EXPECT_EQ(terrain_method_choose(t.get(), 2), 1);
    g_ground_texture_size = 128;  // 128 fits in 320 x 200
    EXPECT_EQ(terrain_method_choose(t.get(), 2), 2);
    small.height = 600;
    g_ground_texture_size = 512;  // copying caps the size at 256
    EXPECT_EQ(terrain_method_choose(t.get(), 2), 2);
    EXPECT_EQ(t->texture_size, 256);
    g_window = saved_window;
    g_ground_texture_size = saved_size;
}

}  // namespace
