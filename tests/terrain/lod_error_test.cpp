#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terrain_fixture.h"

namespace {

float node_value(const Terrain *t, int level, int c, int r)
{
    return t->node_error[terrain_level_start(level) + (int64_t)r * (1 << level) + c];
}

float own_radius_squared(const Terrain *t, int level)
{
    float radius = t->extent * ldexpf(1.0f, -level) * 0.70710677f;
    return radius * radius;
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
