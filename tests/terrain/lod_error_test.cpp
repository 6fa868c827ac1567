/*
 * Checks the table of squared errors that the game keeps for its quadtree of terrain nodes,
 * against a direct recomputation and against rules that must hold between levels. terrain_make
 * hands back a record whose table is complete, so some tests read node_error at once. Others alter
 * the heights or change_counter and call terrain_lod_error_step until it returns 1, since it
 * returns 0 while its budget leaves work undone. lod_done_counter tells which change the finished
 * table belongs to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "terrain_fixture.h"

namespace {

// The levels lie one after another, each row by row with 2^level nodes to a row: at level 3, node
// (c 2, r 1) is entry 10 of its level.
float node_value(const Terrain *t, int level, int c, int r)
{
    return t->node_error[terrain_level_start(level) + (int64_t)r * (1 << level) + c];
}

float own_radius_squared(const Terrain *t, int level)
{
    // Half the diagonal of the node's square, squared because the table holds squares: a side of 8
    // gives 5.657 and so 32.
    float radius = t->extent * ldexpf(1.0f, -level) * 0.70710677f;
    return radius * radius;
}

// The error table worked out plainly: every node in one go, one sample at a
// time, with the same float operations as the game.
std::vector<float> plain_error_table(const Terrain *t)
{
    const int n = t->log2_tiles, s = t->samples;
    std::vector<float> table(terrain_node_count(n));
    auto H = [t, s](int i, int j) { return t->heights[(size_t)j * s + i]; };
    // Returns the larger of m and the greatest height difference between the samples and the plane
    // through a, b and c. The right angle must be at a, with b along x and c along z; dx and dz
    // then walk from a towards them. Edges are included, so len 2 visits 3 + 2 + 1 samples.
    auto triangle = [&](int ax, int az, int bx, int bz, int cx, int cz, int len, float m) {
        float ha = H(ax, az);
        float sb = (H(bx, bz) - ha) / (float)len, sc = (H(cx, cz) - ha) / (float)len;
        int dx = bx > ax ? 1 : -1, dz = cz > az ? 1 : -1;
        for (int row = 0; row <= len; row++)
            for (int k = 0; k <= len - row; k++) {
                float d = fabsf(H(ax + k * dx, az + row * dz) - (ha + (float)k * sb + (float)row * sc));
                m = d > m ? d : m;
            }
        return m;
    };
    // Finest level first, because each coarser node reads finished entries of the level below it.
    for (int level = n; level >= 0; level--) {
        int side = 1 << level, h = (s - 1) >> (level + 1), len = 2 * h;
        float scale = ldexpf(1.0f, -level);
        for (int r = 0; r < side; r++)
            for (int c = 0; c < side; c++) {
                int x0 = 2 * c * h, x1 = x0 + len, z0 = 2 * r * h, z1 = z0 + len;
                float m = 0;
                // The diagonal alternates like a chessboard: nodes with c + r even are cut from
                // (x1, z0) to (x0, z1), the others from (x0, z0) to (x1, z1).
                if (((c + r) & 1) == 0) {
                    m = triangle(x0, z0, x1, z0, x0, z1, len, m);
                    m = triangle(x1, z1, x0, z1, x1, z0, len, m);
                } else {
                    m = triangle(x0, z1, x1, z1, x0, z0, len, m);
                    m = triangle(x1, z0, x0, z0, x1, z1, len, m);
                }
                float e = m / t->detail + t->extent * scale * 0.70710677f;
                e = e * e;
                if (level < n) {
                    const float *kids = &table[terrain_level_start(level + 1)];
                    int kside = 2 * side;
                    // Offsets from the first child (2c, 2r) to the eight nodes of the finer level
                    // that share an edge with this node; diagonal neighbours are left out.
                    static const int AROUND[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
                    float m8 = 0;
                    for (const auto &o : AROUND) {
                        int x = 2 * c + o[0], z = 2 * r + o[1];
                        if (x >= 0 && z >= 0 && x < kside && z < kside)
                            m8 = std::max(m8, kids[z * kside + x]);
                    }
                    // Roots are added as distances and squared afterwards. From this node's centre
                    // to such a neighbour's centre is sqrt(1.5 x 1.5 + 0.5 x 0.5) = 1.5811 child
                    // sides; the factors here give 1.5827, a little more, so a circle of radius p
                    // encloses the neighbour's. At level 0 no neighbour exists and m8 stays 0.
                    float p = sqrtf(m8) + t->extent * (scale * 0.5f) * 3.1622777f * 0.50048828125f;
                    e = std::max(e, p * p);
                    for (int k = 0; k < 4; k++)
                        e = std::max(e, kids[(2 * r + (k >> 1)) * kside + 2 * c + (k & 1)]);
                }
                table[terrain_level_start(level) + r * side + c] = e;
            }
    }
    return table;
}

TEST(LodError, SameAsThePlainComputation)
{
    for (unsigned seed : {8u, 9u}) {
        TerrainPtr t = terrain_make(terrain_params(7, seed == 8 ? 1.0f : 2.5f, height_random, &seed));
        ASSERT_TRUE(t);
        std::vector<float> plain = plain_error_table(t.get());
        // Compared bit for bit, so even a different order of float additions in the plain version
        // could fail here.
        ASSERT_EQ(memcmp(plain.data(), t->node_error, plain.size() * sizeof(float)), 0) << seed;
    }
}

TEST(LodError, FlatFieldIsTheHalfDiagonal)
{
    TerrainPtr t = terrain_make(terrain_params(7, 2.0f));
    ASSERT_TRUE(t);
    const int n = t->log2_tiles;
    for (int level = 0; level <= n; level++) {
        float own = own_radius_squared(t.get(), level);
        for (int r = 0; r < (1 << level); r++)
            for (int c = 0; c < (1 << level); c++) {
                float v = node_value(t.get(), level, c, r);
                // The finest nodes have only their own radius. Coarser ones also take in finer
                // nodes: even level 0, without neighbours, gets 0.7913 x extent against its own
                // 0.7071.
                if (level == n)
                    ASSERT_FLOAT_EQ(v, own) << c << "," << r;
                else
                    ASSERT_GE(v, own) << level << " " << c << "," << r;
            }
    }
}

TEST(LodError, DeviationIsScaledByDetail)
{
    // One raised centre sample of tile (5, 9): only that tile's finest node sees it.
    static const int CX = 11, CZ = 19;
    // Tile (5, 9) spans samples 10 to 12 and 18 to 20, so sample (11, 19) lies on none of its
    // edges and the neighbours keep a deviation of 0.
    TerrainBuildParams p = terrain_params(7, 1.0f, [](void *, int i, int j) {
        return (i == CX && j == CZ) ? 3.0f : 0.0f;
    });
    p.detail = 0.5f;
    TerrainPtr t = terrain_make(p);
    ASSERT_TRUE(t);
    const int n = 7;
    float radius = t->extent * ldexpf(1.0f, -n) * 0.70710677f;
    EXPECT_FLOAT_EQ(node_value(t.get(), n, 5, 9), (3.0f / 0.5f + radius) * (3.0f / 0.5f + radius));
    EXPECT_FLOAT_EQ(node_value(t.get(), n, 6, 9), radius * radius);
    EXPECT_FLOAT_EQ(node_value(t.get(), n, 5, 10), radius * radius);
}

TEST(LodError, UnchangedHeightsDoNoWork)
{
    unsigned seed = 3;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    float *done = t->node_error;
    // A marker value: it survives only if the step returns before it sets up a budget.
    t->lod_budget = 12345;
    EXPECT_EQ(terrain_lod_error_step(t.get(), 1), 1);
    EXPECT_EQ(t->lod_budget, 12345);
    EXPECT_EQ(t->node_error, done);
    EXPECT_EQ(t->lod_done_counter, t->change_counter);
}

TEST(LodError, SmallBudgetResumesToTheSameResult)
{
    unsigned seed = 11;
    TerrainPtr whole = terrain_make(terrain_params(7, 1.5f, height_random, &seed));
    TerrainPtr pieces = terrain_make(terrain_params(7, 1.5f, height_random, &seed));
    ASSERT_TRUE(whole && pieces);
    const int64_t q = terrain_node_count(7);
    // Change the heights of both the same way, then redo the error.
    for (Terrain *t : {whole.get(), pieces.get()}) {
        for (int k = 0; k < t->samples * t->samples; k += 7)
            t->heights[k] = -t->heights[k];
        // Without a new counter value the step would take the table as current and return 1 at
        // once.
        t->change_counter++;
    }
    EXPECT_EQ(terrain_lod_error_step(whole.get(), INT32_MAX), 1);
    std::vector<float> before(pieces->node_error, pieces->node_error + q);
    long calls = 0;
    while (terrain_lod_error_step(pieces.get(), 1) == 0) {
        calls++;
        ASSERT_LT(calls, 10000000);
        // The completed table stays in use while the pass runs.
        if (calls == 1000) {
            ASSERT_EQ(memcmp(before.data(), pieces->node_error, q * sizeof(float)), 0);
        }
    }
    EXPECT_GT(calls, 1000);
    EXPECT_EQ(memcmp(whole->node_error, pieces->node_error, q * sizeof(float)), 0);
    EXPECT_EQ(pieces->lod_done_counter, pieces->change_counter);

    // A middling budget gives the same again, and stops at least once per level.
    pieces->change_counter++;
    // Starts at 1 for the last call, which returns 1 and ends the loop uncounted; size 7 has 8
    // levels, 0 to 7.
    int steps = 1;
    while (terrain_lod_error_step(pieces.get(), 5000) == 0)
        steps++;
    EXPECT_GT(steps, 8);
    EXPECT_EQ(memcmp(whole->node_error, pieces->node_error, q * sizeof(float)), 0);
}

TEST(LodError, ChangeDuringAPassStartsAnother)
{
    unsigned seed = 5;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    t->change_counter = 2;
    EXPECT_EQ(terrain_lod_error_step(t.get(), 100), 0);
    t->change_counter = 3;
    while (terrain_lod_error_step(t.get(), 8000) == 0) {
    }
    // That pass was for counter 2; the next call begins the pass for 3.
    EXPECT_EQ(t->lod_done_counter, 2);
    EXPECT_EQ(terrain_lod_error_step(t.get(), 100), 0);
    // A negative value marks a pass still running for that counter; finishing it makes the value
    // positive.
    EXPECT_EQ(t->lod_done_counter, -3);
    EXPECT_EQ(terrain_lod_error_step(t.get(), INT32_MAX), 1);
    EXPECT_EQ(t->lod_done_counter, 3);
}

TEST(LodError, ParentsCoverChildrenAndGrownNeighbours)
{
    for (unsigned seed : {1u, 2u, 77u}) {
        for (int n : {7, 8}) {
            TerrainPtr t = terrain_make(terrain_params(n, seed == 2 ? 0.75f : 2.0f, height_random, &seed));
            ASSERT_TRUE(t);
            static const int AROUND[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
            for (int level = 0; level < n; level++) {
                int side = 1 << level;
                float grown = t->extent * ldexpf(1.0f, -(level + 1)) * 3.1622777f * 0.50048828125f;
                for (int r = 0; r < side; r++)
                    for (int c = 0; c < side; c++) {
                        float v = node_value(t.get(), level, c, r);
                        for (int k = 0; k < 4; k++)
                            ASSERT_GE(v, node_value(t.get(), level + 1, 2 * c + (k & 1), 2 * r + (k >> 1)));
                        for (const auto &o : AROUND) {
                            int x = 2 * c + o[0], z = 2 * r + o[1];
                            if (x < 0 || z < 0 || x >= 2 * side || z >= 2 * side)
                                continue;
                            float reach = sqrtf(node_value(t.get(), level + 1, x, z)) + grown;
                            ASSERT_GE(v, reach * reach * (1 - 1e-6f)) << level << " " << c << "," << r;
                        }
                    }
            }
        }
    }
}

}  // namespace
