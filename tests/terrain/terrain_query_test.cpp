/*
 * Checks the ground lookups (height, tile, triangle normal, object orientation) and the builder's
 * results on small terrains made from height functions. Height answers are compared with stored
 * samples and with a second calculation in doubles, so the two can only agree if both cut the
 * cells by the same diagonals. The query tests get a newly built record each, which lets one of
 * them overwrite the tilemap. The orientation call takes no terrain argument, so its fixture
 * points g_terrain at its own record for the length of a test and puts the old pointer back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terrain_fixture.h"

namespace {

// The checkerboard surface worked out directly in doubles: cells with i + j
// even are cut by the diagonal (i, j)-(i+1, j+1), the others by (i+1, j)-(i, j+1).
double reference_height(const Terrain *t, double x, double z)
{
    double u = x / t->spacing, v = z / t->spacing;
    int i = (int)std::floor(u), j = (int)std::floor(v);
    double fu = u - i, fv = v - j;
    // Clamping the sample numbers makes the far edge work: at x = extent, i is the last sample and
    // i + 1 reads that same sample again, so no read leaves the array.
    auto h = [t](int a, int b) {
        a = a < 0 ? 0 : (a >= t->samples ? t->samples - 1 : a);
        b = b < 0 ? 0 : (b >= t->samples ? t->samples - 1 : b);
        return (double)terrain_sample(t, a, b);
    };
    double h00 = h(i, j), h10 = h(i + 1, j), h01 = h(i, j + 1), h11 = h(i + 1, j + 1);
    if (((i + j) & 1) == 0) {
        // Below the diagonal the triangle is h00, h10, h11: go along x to h10, then along z to
        // h11. Above it the path runs through h01 instead.
        if (fv <= fu)
            return h00 + fu * (h10 - h00) + fv * (h11 - h10);
        return h00 + fv * (h01 - h00) + fu * (h11 - h01);
    }
    // The corner at (i, j) owns this triangle; the other one is measured back from h11. On the
    // diagonal both agree: fu = fv = 0.5 gives (h10 + h01) / 2 either way.
    if (fu + fv <= 1)
        return h00 + fu * (h10 - h00) + fv * (h01 - h00);
    return h11 + (1 - fu) * (h01 - h11) + (1 - fv) * (h10 - h11);
}

class TerrainQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 257 samples a side, 2 apart, so the field runs from 0 to 512. The heights are quarter
        // steps from 0 to 4.
        terrain = terrain_make(terrain_params(7, 2.0f, height_bumpy));
        ASSERT_TRUE(terrain);
    }
    TerrainPtr terrain;
};

TEST_F(TerrainQuery, HeightOnSamplesIsExact)
{
    const Terrain *t = terrain.get();
    const int last = t->samples - 1;
    const int cases[][2] = {{0, 0}, {1, 0}, {0, 1}, {5, 8}, {6, 8}, {17, 33}, {last, 0}, {0, last}, {last, last}, {100, 101}};
    for (const auto &c : cases) {
        float x = (float)c[0] * t->spacing, z = (float)c[1] * t->spacing;
        // Exact equality is meant: on a sample point nothing may be blended in, and the
        // quarter-step heights are exact in a float.
        EXPECT_EQ(terrain_height(t, x, z), terrain_sample(t, c[0], c[1])) << c[0] << "," << c[1];
    }
}

TEST_F(TerrainQuery, HeightMatchesCheckerboardTriangles)
{
    const Terrain *t = terrain.get();
    // Both parities, both triangles of each, points on and either side of the diagonals.
    const float cases[][2] = {
        {0.25f, 0.5f}, {0.5f, 0.25f}, {1.25f, 0.5f}, {1.5f, 0.25f}, {3.5f, 3.5f}, {4.5f, 3.5f},
        {4.499f, 3.5f}, {4.501f, 3.5f}, {5.25f, 6.75f}, {5.75f, 6.25f}, {200.1f, 301.7f},
        {12.0f, 13.3f}, {12.3f, 14.0f}, {511.9f, 511.9f}, {0.0f, 0.0f}, {512.0f, 512.0f}};
    for (const auto &c : cases) {
        // The table counts half cells. (4.5, 3.5) becomes u 2.25 and v 1.75, which is odd cell (2,
        // 1), and 0.25 + 0.75 = 1 puts it on the diagonal.
        float x = c[0] * t->spacing * 0.5f, z = c[1] * t->spacing * 0.5f;
        EXPECT_NEAR(terrain_height(t, x, z), reference_height(t, x, z), 2e-5) << x << "," << z;
    }
    // Scattered but repeatable points. The remainders stay below their divisors, so x and z stay
    // inside the field, and the products fit an int. ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (int k = 0; k < 2000; k++) {
        float x = (float)((k * 7919) % 100003) * (t->extent / 100003.0f);
        float z = (float)((k * 104729) % 100019) * (t->extent / 100019.0f);
        ASSERT_NEAR(terrain_height(t, x, z), reference_height(t, x, z), 2e-5) << x << "," << z;
    }
}

TEST_F(TerrainQuery, DiagonalPointsAgreeFromBothTriangles)
{
    const Terrain *t = terrain.get();
    // Cell (4, 6) is even: diagonal from (4, 6) to (5, 7); cell (5, 6) odd: (6, 6) to (5, 7).
    for (float f : {0.125f, 0.5f, 0.875f}) {
        float x = (4 + f) * t->spacing, z = (6 + f) * t->spacing;
        float on = terrain_height(t, x, z);
        // Neighbouring samples differ by at most 4 over a spacing of 2, so a step of 1e-4 changes
        // the height by at most 2e-4. A larger jump would mean that the two triangles do not meet.
        EXPECT_NEAR(on, terrain_height(t, x + 1e-4f, z), 1e-3);
        EXPECT_NEAR(on, terrain_height(t, x - 1e-4f, z), 1e-3);
        double expect = terrain_sample(t, 4, 6) + f * (terrain_sample(t, 5, 7) - terrain_sample(t, 4, 6));
        EXPECT_NEAR(on, expect, 1e-5);
        // In cell (5, 6) this is fu = 1 - f and fv = f, whose sum is 1, so the point lies on the
        // odd cell's diagonal.
        x = (6 - f) * t->spacing;
        on = terrain_height(t, x, z);
        expect = terrain_sample(t, 6, 6) + f * (terrain_sample(t, 5, 7) - terrain_sample(t, 6, 6));
        EXPECT_NEAR(on, expect, 1e-5);
    }
}

TEST_F(TerrainQuery, OutsideTheFieldContinuesTheEdge)
{
    const Terrain *t = terrain.get();
    const float e = t->extent;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // edge_x and edge_z name the point inside the field that must give the same height. Each
    // coordinate is clamped by itself, and NaN counts as 0. Infinity and 1e30 fit no int, so the
    // clamp has to come before any conversion to a cell number.
    struct Case {
        float x, z, edge_x, edge_z;
    } cases[] = {
        {-0.5f, 37.3f, 0, 37.3f},    {-1e30f, 37.3f, 0, 37.3f},   {-inf, 11.1f, 0, 11.1f},
        {e + 0.5f, 37.3f, e, 37.3f}, {e + 1e9f, 80.2f, e, 80.2f}, {inf, 80.2f, e, 80.2f},
        {55.5f, -3.0f, 55.5f, 0},    {55.5f, 1e38f, 55.5f, e},    {-7.0f, -7.0f, 0, 0},
        {e * 3, e * 3, e, e},        {nan, 20.5f, 0, 20.5f},      {20.5f, nan, 20.5f, 0},
    };
    for (const Case &c : cases) {
        float h = terrain_height(t, c.x, c.z);
        EXPECT_NEAR(h, terrain_height(t, c.edge_x, c.edge_z), 1e-5) << c.x << "," << c.z;
    }
}

TEST_F(TerrainQuery, TileAtEdgesAndBeyond)
{
    Terrain *t = terrain.get();
    const int tiles = terrain_tiles_per_side(t);
    // The remainder fits a byte and tells rows from columns: with 128 tiles a side, tile (3, 4)
    // holds 515 % 251 = 13, while (4, 3) holds 388 % 251 = 137.
    for (int k = 0; k < tiles * tiles; k++)
        t->tilemap[k] = (uint8_t)(k % 251);
    auto tile = [tiles](int tx, int tz) { return (tz * tiles + tx) % 251; };
    const float e = t->extent, sp = t->spacing;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A tile is two cells wide, so 2 * sp is the first x of tile 1. At x = extent the division
    // gives 128, one past the end, and the answer must be tile 127.
    struct Case {
        float x, z;
        int tx, tz;
    } cases[] = {
        {0, 0, 0, 0},
        {2 * sp - 0.01f, 0, 0, 0},
        {2 * sp, 0, 1, 0},
        {e, 5 * sp, tiles - 1, 2},
        {-3, 5 * sp, 0, 2},
        {-1e30f, e, 0, tiles - 1},
        {e + 100, -100, tiles - 1, 0},
        {nan, nan, 0, 0},
        {7 * sp, 9.5f * sp, 3, 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(terrain_tile_at(t, c.x, c.z), tile(c.tx, c.tz)) << c.x << "," << c.z;
}

TEST(TerrainNormal, FlatAndSloped)
{
    TerrainPtr flat = terrain_make(terrain_params(7, 3.0f));
    ASSERT_TRUE(flat);
    for (float x : {0.0f, 1.3f, 4.5f, 200.0f, -5.0f, 1000.0f}) {
        float n[3];
        terrain_triangle_normal(flat.get(), x, x * 0.7f, n);
        EXPECT_EQ(n[0], 0.0f);
        // The normal is not scaled to length 1. Its y part is the spacing squared, 3 * 3 = 9, so
        // callers that need a unit vector must divide by the length.
        EXPECT_EQ(n[1], 9.0f);
        EXPECT_EQ(n[2], 0.0f);
    }
    float ab[2] = {0.5f, -0.25f};
    TerrainPtr plane = terrain_make(terrain_params(7, 1.0f, height_plane, ab));
    ASSERT_TRUE(plane);
    for (float x : {3.2f, 3.8f, 10.5f, 100.1f}) {
        float n[3];
        terrain_triangle_normal(plane.get(), x, x + 0.4f, n);
        // For h = a x + b z with spacing 1 the normal is (-a, 1, -b), here (-0.5, 1, 0.25), in
        // either triangle of a cell.
        EXPECT_FLOAT_EQ(n[0], -0.5f);
        EXPECT_FLOAT_EQ(n[1], 1.0f);
        EXPECT_FLOAT_EQ(n[2], 0.25f);
    }
}

class TerrainOrientation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything can fail: TearDown runs even when the ASSERT below stops SetUp,
        // and it would otherwise restore an unset pointer.
        saved = g_terrain;
        terrain = terrain_make(terrain_params(7, 1.0f, height_plane, ab));
        ASSERT_TRUE(terrain);
        g_terrain = terrain.get();
    }
    // Runs before the terrain member is destroyed, so g_terrain does not keep pointing at a freed
    // record.
    void TearDown() override { g_terrain = saved; }
    float ab[2] = {0.3f, -0.6f};
    Terrain *saved;
    TerrainPtr terrain;
};

TEST_F(TerrainOrientation, LargeHeadingGivesIdentity)
{
    // 3.25 already gives the identity, while the slope test below still expects 3.2 to follow the
    // ground.
    for (float heading : {3.25f, 4.0f, 1e30f}) {
        float m[9];
        terrain_orientation(m, 50, 50, heading);
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(m[k], k % 4 == 0 ? 1.0f : 0.0f) << heading;
    }
}

TEST_F(TerrainOrientation, VeryNegativeHeadingStandsUpright)
{
    for (float heading : {-7.0f, -6.2831855f, -100.0f}) {
        float m[9];
        terrain_orientation(m, 50, 50, heading);
        float c = cosf(heading), s = sinf(heading);
        // A plain turn about the y axis, although the ground here slopes: the up column stays (0,
        // 1, 0).
        const float expect[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(m[k], expect[k], 1e-6) << heading << " " << k;
    }
}

// Where x + 1 is x there is no slope to measure, and a heading that is no
// number turns nothing: the object stands upright instead of getting a matrix
// of zeros or NaNs.
TEST_F(TerrainOrientation, NoSlopeToFollowStandsUpright)
{
    struct Case {
        float x, z, heading;
    } cases[] = {{1e30f, 5, 0.5f}, {5, 1e30f, 0.5f}, {-1e30f, -1e30f, 0}};
    for (const Case &c : cases) {
        float m[9];
        terrain_orientation(m, c.x, c.z, c.heading);
        float co = cosf(c.heading), si = sinf(c.heading);
        const float expect[9] = {co, 0, si, 0, 1, 0, -si, 0, co};
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(m[k], expect[k], 1e-6) << c.x << " " << c.z << " " << k;
    }
    float m[9];
    terrain_orientation(m, 50, 50, std::numeric_limits<float>::quiet_NaN());
    for (int k = 0; k < 9; k++)
        EXPECT_TRUE(std::isfinite(m[k])) << k;
    // m[4] is the y part of the up axis, so this rules out a zero matrix or one lying on its side.
    EXPECT_GT(m[4], 0.5f);
}

TEST_F(TerrainOrientation, OnASlopeOrthonormalWithGroundUp)
{
    // The plane's normal (-a, 1, -b) scaled to length 1: with 0.3 and -0.6 the length is about
    // 1.204 and up is about (-0.249, 0.830, 0.498).
    float len = sqrtf(ab[0] * ab[0] + 1 + ab[1] * ab[1]);
    const float up[3] = {-ab[0] / len, 1 / len, -ab[1] / len};
    for (float heading : {0.0f, 0.7f, -2.5f, 3.2f}) {
        float m[9];
        terrain_orientation(m, 40.3f, 60.6f, heading);
        float col[3][3];
        // The axes are the columns of a matrix stored by rows: column 0 is the side, 1 is up and 2
        // is forward.
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++)
                col[c][r] = m[r * 3 + c];
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(col[1][r], up[r], 1e-5) << heading;
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) {
                float dot = col[a][0] * col[b][0] + col[a][1] * col[b][1] + col[a][2] * col[b][2];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5) << heading << " " << a << b;
            }
        // Turned by the heading: the forward axis is square to the heading's
        // level side direction, and the side axis leans towards it.
        const float level_side[3] = {cosf(heading), 0, -sinf(heading)};
        EXPECT_NEAR(col[2][0] * level_side[0] + col[2][2] * level_side[2], 0.0f, 1e-5);
        EXPECT_GT(col[0][0] * level_side[0] + col[0][2] * level_side[2], 0.5f);
    }
}

TEST(TerrainBuild, RefusesBadParameters)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1 << 30 is an exponent here, so it must be refused before anything is shifted by it. NaN
    // fails every ordered comparison, so a check for spacing <= 0 alone would let it pass.
    struct Case {
        int n;
        float spacing;
        int ok;
    } cases[] = {{6, 1, 0}, {13, 1, 0}, {-1, 1, 0}, {1 << 30, 1, 0}, {7, 0, 0},
                 {7, -2, 0}, {7, nan, 0},  {7, INFINITY, 0}, {7, 0.5f, 1}, {8, 4, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(terrain_make(terrain_params(c.n, c.spacing)) != nullptr, c.ok != 0) << c.n << " " << c.spacing;
}

TEST(TerrainBuild, RecordShape)
{
    TerrainBuildParams p = terrain_params(8, 2.0f, height_bumpy);
    p.texture_method = 3;
    p.normal_maps = 1;
    p.tile_count = 3;
    // Gives values outside 0 to 2 on purpose, to be clamped to the three types: tile (0, 0) gives
    // -5 and is stored as 0, (6, 0) gives 1, and (255, 255) gives 505 and is stored as 2.
    p.tile = [](void *, int tx, int tz) { return tx + tz - 5; };
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->samples, 513);
    EXPECT_EQ(t->extent, 1024.0f);
    EXPECT_EQ(t->low_detail_per_side, 2);
    EXPECT_EQ(t->low_detail_texel, 1.0f / 256);
    EXPECT_EQ(t->change_counter, 1);
    EXPECT_EQ(t->lod_done_counter, 1);
    EXPECT_EQ(t->camera_cell_x, TERRAIN_NO_CAMERA_CELL);
    EXPECT_EQ(t->far_state[0], -1);
    EXPECT_EQ(t->min_height, 0.0f);
    // height_bumpy takes a remainder of 17, so its top is 16 * 0.25 = 4.
    EXPECT_EQ(t->max_height, 4.0f);
    EXPECT_EQ(t->tilemap[0], 0);
    EXPECT_EQ(t->tilemap[6], 1);
    EXPECT_EQ(t->tilemap[255 * 256 + 255], 2);
    ASSERT_NE(t->normal_map, nullptr);
    EXPECT_EQ(t->far_normal, t->far_color + 16);
}

}  // namespace
