/*
 * Checks an index that divides a terrain field into an 8 by 8 grid of cells, each holding a sorted
 * list of the decal numbers that touch it. The tests append decals to the terrain's array, put
 * them into the index one by one or by a rebuild, then read either single cells or the answer of a
 * rectangle query. Since lists hold array positions rather than decals, a decal must be in the
 * array before its number is inserted, and deleting one shifts the numbers after it. The last test
 * covers how a decal marks ground textures stale.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "files/services.h"
#include "terrain/decal_index.h"
#include "terrain_fixture.h"

namespace {

// n = 7 with spacing 1: the field is 256 feet, each index cell 32 feet.
class DecalIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test gets its own terrain. A fatal failure here makes gtest skip the test body, so
        // the tests need not check the pointer again.
        terrain = terrain_make(terrain_params(7, 1.0f));
        ASSERT_TRUE(terrain);
        ASSERT_TRUE(terrain_decals_init(terrain.get()));
    }
    // Appends to the array only; the decal stays out of the index until a test inserts it or
    // rebuilds. The result is the number that the cell lists store.
    int add(float x, float z, float size, float angle = 0, float aspect = 1)
    {
        Decal d = {};
        decal_set_geometry(&d, x, z, angle, size, aspect);
        EXPECT_TRUE(grow_array_append(&terrain->decals, &d));
        return terrain->decals.count - 1;
    }
    // Rows run along z and columns along x. The list is copied, so the result stays valid when a
    // later insert or removal changes the cell.
    std::vector<int> cell(int row, int col)
    {
        const GrowArray &list = terrain->decal_index.cells[row][col];
        const int32_t *data = (const int32_t *)list.data;
        return std::vector<int>(data, data + list.count);
    }
    static std::vector<int> items(const GrowArray *list)
    {
        const int32_t *data = (const int32_t *)list->data;
        return std::vector<int>(data, data + list->count);
    }
    TerrainPtr terrain;
};

TEST_F(DecalIndexTest, CellsClampOutsideTheField)
{
    const Terrain *t = terrain.get();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A cell is the coordinate divided by 32, rounded down and clamped: 31.9 gives 0, 255 gives 7,
    // and 256 would give 8 but stays at 7. NaN lands in cell 0.
    const struct {
        float v;
        int cell;
    } cases[] = {{-10, 0}, {0, 0}, {31.9f, 0}, {32, 1}, {255, 7}, {256, 7}, {266, 7}, {1e30f, 7}, {-1e30f, 0}, {nan, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(decal_index_cell(t, c.v), c.cell) << c.v;

    // Both decals lie wholly off the field, at x -11 .. -9 and 265 .. 267, yet are listed in the
    // nearest border column. At z 100 the row is 3, covering 96 .. 128.
    int left = add(-10, 100, 2);
    int right = add(t->extent + 10, 100, 2);
    decal_index_insert(terrain.get(), left);
    decal_index_insert(terrain.get(), right);
    EXPECT_EQ(cell(3, 0), std::vector<int>{left});
    EXPECT_EQ(cell(3, 7), std::vector<int>{right});
}

TEST_F(DecalIndexTest, StraddlingDecalIsReturnedOnce)
{
    int k = add(32, 40, 4);  // spans x 30 .. 34 across the column 0 | 1 border
    decal_index_insert(terrain.get(), k);
    EXPECT_EQ(cell(1, 0), std::vector<int>{k});
    EXPECT_EQ(cell(1, 1), std::vector<int>{k});
    EXPECT_EQ(cell(1, 2), std::vector<int>{});
    // The rectangle touches columns 0 and 1 of row 1, and both lists hold k, so joining them must
    // drop the duplicate.
    EXPECT_EQ(items(decal_index_query(terrain.get(), 0, 33, 63, 60)), std::vector<int>{k});
    // A query inside one cell answers that cell's own list.
    EXPECT_EQ(decal_index_query(terrain.get(), 40, 40, 50, 50), &terrain->decal_index.cells[1][1]);
}

TEST_F(DecalIndexTest, TurnedDecalCoversItsBoundingBox)
{
    // 20 x 4 feet turned by a quarter turn: 4 wide in x and 20 along z.
    int k = add(100, 100, 4, (float)M_PI / 2, 5);
    // The box is x 98 .. 102 and z 90 .. 110: column 3 alone, but rows 2 and 3, because z crosses
    // the border at 96.
    decal_index_insert(terrain.get(), k);
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 8; col++)
            EXPECT_EQ(cell(row, col).size(), (col == 3 && (row == 2 || row == 3)) ? 1u : 0u) << row << "," << col;
}

TEST_F(DecalIndexTest, InsertsSortedAndRemoves)
{
    for (int k = 0; k < 10; k++)
        add(200, 200, 1);
    // All ten decals share cell (6, 6), as 200 / 32 = 6.25. Inserting out of order shows that the
    // list sorts by number.
    for (int k : {5, 2, 9})
        decal_index_insert(terrain.get(), k);
    EXPECT_EQ(cell(6, 6), (std::vector<int>{2, 5, 9}));
    decal_index_remove(terrain.get(), 4);  // not listed: nothing changes
    EXPECT_EQ(cell(6, 6), (std::vector<int>{2, 5, 9}));
    decal_index_remove(terrain.get(), 5);
    EXPECT_EQ(cell(6, 6), (std::vector<int>{2, 9}));
    // Numbers beyond the array are refused.
    decal_index_insert(terrain.get(), 10);
    decal_index_insert(terrain.get(), -1);
    EXPECT_EQ(cell(6, 6), (std::vector<int>{2, 9}));
    // Many entries make the list grow past its first capacity.
    for (int k = 0; k < 40; k++)
        add(200, 200, 1);
    // Descending order places each new number in front of the larger ones already there, not at
    // the end. The two survivors and these 40 make 42.
    for (int k = 49; k >= 10; k--)
        decal_index_insert(terrain.get(), k);
    std::vector<int> list = cell(6, 6);
    EXPECT_EQ(list.size(), 42u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

TEST_F(DecalIndexTest, RenumberAfterDeletingFromTheMiddle)
{
    for (int k = 0; k < 10; k++)
        add(10.0f + 24.0f * k, 10.0f + 24.0f * k, 1);
    decal_index_rebuild(terrain.get());
    // The removal has to come first: renumbering turns 4 into 3, which would collide with an entry
    // 3 still listed.
    decal_index_remove(terrain.get(), 3);
    decal_index_renumber(terrain.get(), 4, -1);
    std::vector<int> all = items(decal_index_query(terrain.get(), 0, 0, 256, 256));
    EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Decal 4 was in cell (3, 3) at 106 feet; it now answers as 3.
    EXPECT_EQ(cell(3, 3), std::vector<int>{3});
}

TEST_F(DecalIndexTest, QueryMatchesBruteForce)
{
    // A fixed seed repeats the same sequence of values in 0 .. 1 on every run; the unsigned
    // arithmetic wraps by definition.
    unsigned x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return (float)((x >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int k = 0; k < 300; k++)
        add(next() * 300 - 20, next() * 300 - 20, next() * 40, next() * 6.28f, 0.2f + next() * 3);
    decal_index_rebuild(terrain.get());
    const Terrain *t = terrain.get();
    for (int q = 0; q < 200; q++) {
        float x0 = next() * 280 - 10, z0 = next() * 280 - 10;
        float x1 = x0 + next() * 120, z1 = z0 + next() * 120;
        int c0 = decal_index_cell(t, x0), c1 = decal_index_cell(t, x1);
        int r0 = decal_index_cell(t, z0), r1 = decal_index_cell(t, z1);
        // The expected answer is the union of the cell lists, which a set keeps sorted and free of
        // duplicates. This checks how queries join lists, not which cells a decal was put into.
        std::set<int> expect;
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++)
                for (int v : cell(r, c))
                    expect.insert(v);
        std::vector<int> got = items(decal_index_query(terrain.get(), x0, z0, x1, z1));
        ASSERT_EQ(got, std::vector<int>(expect.begin(), expect.end())) << q;
    }
}

TEST_F(DecalIndexTest, MarkDirtyStampsOnlyUpToDateTextures)
{
    Terrain *t = terrain.get();
    ASSERT_EQ(terrain_far_per_side(t), 2);
    t->frame_counter = 33;
    // Zero means up to date, -1 not yet rendered, and a positive value is the frame at which the
    // texture went stale. Only the zeros may take the new stamp.
    t->far_state[0] = 0;
    t->far_state[1] = -1;
    t->far_state[2] = 12;
    t->far_state[3] = 0;
    t->camera_cell_x = 100;
    t->camera_cell_z = 100;
    // 20 feet square around (128, 128): all four far blocks.
    int k = add(128, 128, 20);
    decal_mark_dirty(t, k);
    EXPECT_EQ(t->far_state[0], 33);
    EXPECT_EQ(t->far_state[1], -1);
    EXPECT_EQ(t->far_state[2], 12);
    EXPECT_EQ(t->far_state[3], 33);
    // Ring 0 around cell 100 covers samples 96 .. 104: the decal (118 .. 138) misses it.
    for (int s = 0; s < 16; s++)
        EXPECT_EQ(t->near_dirty[0][s], 0);
    // Ring 3 around cell 100: origin 4, textures of 16 samples from 64; only the
    // last (112 .. 128) reaches the decal, in x and in z.
    int ox, oz;
    // The origin counts textures, not samples: 4 x 16 = 64.
    terrain_ring_origin(t, 3, &ox, &oz);
    EXPECT_EQ(ox, 4);
    EXPECT_EQ(oz, 4);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(t->near_dirty[3][r * 4 + c], (r == 3 && c == 3) ? 33 : 0) << r << "," << c;
}

}  // namespace
