// The ground-texture scheduler, headless: which texture is composed when, how
// the rings follow the camera, and how their textures are renumbered.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "terrain/terrain_settings.h"
#include "render/gl_caps.h"
#include "terrain/compositor.h"
#include "terrain_fixture.h"

namespace {

// Drives the ground-texture scheduler, terrain_update_textures, with a compose function that only
// logs its arguments, so no pixels are made and no GL is needed. Tests place the camera or set
// stamps, run frames, and compare the shared log g_composed with the expected order and the
// terrain's ready, dirty and far state arrays with the expected result. Texture ids are invented
// so that each one tells the ring, row and column it started in, which makes the renumbering after
// a scroll visible. Clearing the log between steps separates the work of one camera move from the
// next.
struct Composed {
    int x, z, tiles;
    TextureId color;
    bool operator==(const Composed &o) const
    {
        return x == o.x && z == o.z && tiles == o.tiles && color == o.color;
    }
};

std::vector<Composed> g_composed;

// Keeps the colour texture as the identity of the request; the set's other textures are not
// logged.
void record_compose(Terrain *, int x, int z, int tiles, const GroundTextureSet *set)
{
    g_composed.push_back({x, z, tiles, set->color});
}

// The two ranges must not meet: six rings of 16 use 1000 to 1095, and the 16 far blocks use 5000
// to 5015.
const TextureId NEAR_BASE = 1000, FAR_BASE = 5000;

inline TextureId near_id(int level, int r, int c)
{
    // Ring 2, row 3, column 3 gives 1000 + 32 + 12 + 3 = 1047.
    return NEAR_BASE + (TextureId)(level * 16 + r * 4 + c);
}

// n = 8 with spacing 1: 256 tiles, 513 samples, 4 x 4 far blocks.
class Scheduler : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ops = g_compositor_ops;
        saved_detail = g_ground_texture_detail;
        saved_ati = g_ati_workaround;
        // The table is indexed by the terrain's texture_method, so this catches method 1.
        g_compositor_ops.compose[1] = record_compose;
        g_composed.clear();
        terrain = terrain_make(terrain_params(8, 1.0f));
        ASSERT_TRUE(terrain);
        for (int l = 0; l < TERRAIN_NEAR_RINGS; l++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    terrain->near_color[l][r][c] = near_id(l, r, c);
        int f = terrain_far_per_side(terrain.get());
        for (int k = 0; k < f * f; k++)
            terrain->far_color[k] = FAR_BASE + (TextureId)k;
    }
    void TearDown() override
    {
        g_compositor_ops = saved_ops;
        g_ground_texture_detail = saved_detail;
        g_ati_workaround = saved_ati;
        g_composed.clear();
    }
    // Sets the ground position only; the height in camera_pos[1] stays as it was.
    void camera(float x, float z)
    {
        terrain->camera_pos[0] = x;
        terrain->camera_pos[2] = z;
    }
    // Frames until a frame composes nothing (at most limit).
    int settle(int limit = 200)
    {
        // The idle frame that ends the loop is not counted, so at one texture a frame the result
        // equals the number composed. A result equal to limit means that no idle frame was seen.
        for (int frame = 0; frame < limit; frame++) {
            size_t before = g_composed.size();
            terrain_update_textures(terrain.get());
            if (g_composed.size() == before)
                return frame;
        }
        return limit;
    }
    TerrainPtr terrain;
    CompositorOps saved_ops;
    int saved_detail = 0, saved_ati = -1;
};

TEST_F(Scheduler, FirstFrameComposesEveryFarBlockThenOneNearTexture)
{
    camera(150, 350);
    terrain_update_textures(terrain.get());
    const int f = 4;
    ASSERT_EQ(g_composed.size(), (size_t)(f * f + 1));
    // Far blocks go row by row, each 64 tiles wide: k = 6 is column 2, row 1, at tile (128, 64).
    for (int k = 0; k < f * f; k++) {
        EXPECT_EQ(g_composed[k], (Composed{(k % f) * 64, (k / f) * 64, 64, FAR_BASE + (TextureId)k})) << k;
        EXPECT_EQ(terrain->far_state[k], 0);
    }
    // Then the coarsest ring's first slot, with whichever texture the
    // recycling left there.
    int ox, oz;
    // Origins count whole textures of the ring, so level 5 multiplies by 32 to get tiles.
    terrain_ring_origin(terrain.get(), 5, &ox, &oz);
    EXPECT_EQ(g_composed.back(), (Composed{ox * 32, oz * 32, 32, terrain->near_color[5][0][0]}));
    EXPECT_EQ(terrain->camera_cell_x, 150);
    EXPECT_EQ(terrain->camera_cell_z, 350);
    EXPECT_EQ(terrain->stat_texture_pixels, 0);

    // One texture a frame, coarse rings first, until all 96 are ready.
    g_composed.clear();
    // Six rings of 16 make 96, less the one composed in the first frame.
    EXPECT_EQ(settle(), 95);
    ASSERT_EQ(g_composed.size(), 95u);
    // The coarsest ring has 15 textures left, entries 0 to 14, so entry 15 is the first of level
    // 4.
    EXPECT_EQ(g_composed[14].tiles, 32);
    EXPECT_EQ(g_composed[15].tiles, 16);
    EXPECT_EQ(g_composed.back().tiles, 1);
    for (int l = 0; l < TERRAIN_NEAR_RINGS; l++)
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(terrain->near_ready[l][k], 1);
}

TEST_F(Scheduler, RingOriginsAtBothCornersOfTheField)
{
    const struct {
        float x, z;
        bool high;
    } cases[] = {{0, 0, false}, {3, 1, false}, {-50, -1e9f, false}, {512, 512, true}, {511.5f, 5000, true}};
    for (const auto &c : cases) {
        camera(c.x, c.z);
        terrain_update_textures(terrain.get());
        for (int l = 0; l < TERRAIN_NEAR_RINGS; l++) {
            // A level-l texture spans 1 << l of the 256 tiles, and the last origin leaves room for
            // four textures: 256 - 4 = 252 for level 0, 8 - 4 = 4 for level 5. Cameras beyond the
            // edge stop at the same limits.
            int ox, oz, expect = c.high ? (1 << (8 - l)) - 4 : 0;
            terrain_ring_origin(terrain.get(), l, &ox, &oz);
            EXPECT_EQ(ox, expect) << c.x << " level " << l;
            EXPECT_EQ(oz, expect) << c.z << " level " << l;
        }
    }
    // Inside the field each ring is four textures wide with the camera in its middle two.
    camera(259, 300);
    terrain_update_textures(terrain.get());
    for (int l = 0; l < TERRAIN_NEAR_RINGS; l++) {
        int x, z, tiles, x2, z2;
        terrain_near_area(terrain.get(), l, 1, 1, &x, &z, &tiles);
        terrain_near_area(terrain.get(), l, 2, 2, &x2, &z2, &tiles);
        // A tile is two cells wide, hence the 2. The camera must lie between the low edge of
        // texture (1, 1) and the high edge of texture (2, 2).
        EXPECT_LE(2 * x, 259) << l;
        EXPECT_GT(2 * (x2 + tiles), 259) << l;
        EXPECT_LE(2 * z, 300) << l;
        EXPECT_GT(2 * (z2 + tiles), 300) << l;
    }
}

TEST_F(Scheduler, OneColumnScrollKeepsThreeColumnsReady)
{
    // Cell 254 to 256 moves level 0 by one texture and leaves every coarser ring in place.
    camera(254.5f, 254.5f);
    // Everything must be ready first, or leftover work would mix with what the scroll causes.
    settle();
    int before[TERRAIN_NEAR_RINGS][2];
    for (int l = 0; l < TERRAIN_NEAR_RINGS; l++)
        terrain_ring_origin(terrain.get(), l, &before[l][0], &before[l][1]);
    TextureId old[4][4];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            old[r][c] = terrain->near_color[0][r][c];
    // Row 1, column 2 is index 6; after the scroll the stamp must be at index 5, one column lower,
    // and index 6 must be clear.
    terrain->near_dirty[0][1 * 4 + 2] = 7;  // travels with its texture

    g_composed.clear();
    camera(256.5f, 254.5f);
    terrain_update_textures(terrain.get());
    for (int l = 0; l < TERRAIN_NEAR_RINGS; l++) {
        int ox, oz;
        terrain_ring_origin(terrain.get(), l, &ox, &oz);
        EXPECT_EQ(ox, before[l][0] + (l == 0 ? 1 : 0)) << l;
        EXPECT_EQ(oz, before[l][1]) << l;
    }
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Each texture moves one column down, and the one that falls off column 0 wraps round
            // to column 3 to be reused.
            EXPECT_EQ(terrain->near_color[0][r][c], old[r][(c + 1) % 4]) << r << "," << c;
            // The first recycled slot is composed in this same frame.
            EXPECT_EQ(terrain->near_ready[0][r * 4 + c], c < 3 || r == 0 ? 1 : 0) << r << "," << c;
        }
    }
    EXPECT_EQ(terrain->near_dirty[0][1 * 4 + 1], 7);
    EXPECT_EQ(terrain->near_dirty[0][1 * 4 + 2], 0);
    // The recycled column goes over its new ground, top row first.
    int ox, oz;
    terrain_ring_origin(terrain.get(), 0, &ox, &oz);
    ASSERT_EQ(g_composed.size(), 1u);
    // The new ground is the ring's fourth column, origin + 3, drawn into the texture that used to
    // be in column 0.
    EXPECT_EQ(g_composed[0], (Composed{ox + 3, oz, 1, old[0][0]}));
    // Three more recycled slots, then the stamped texture that moved.
    EXPECT_EQ(settle(), 4);
    EXPECT_EQ(g_composed.back().color, old[1][2]);
    for (int l = 1; l < TERRAIN_NEAR_RINGS; l++)
        for (int k = 0; k < 16; k++)
            EXPECT_EQ(terrain->near_ready[l][k], 1);
}

TEST_F(Scheduler, ScrollRenumbersBothWaysAndRecyclesWholeRings)
{
    // Normal and specular textures must be renumbered together with the colour texture of their
    // slot.
    terrain->normal_maps = 1;
    for (int k = 0; k < 16; k++) {
        terrain->near_normal[2][k / 4][k % 4] = 100 + k;
        terrain->near_specular[2][k / 4][k % 4] = 200 + k;
        terrain->near_ready[2][k] = 1;
    }
    terrain_ring_scroll(terrain.get(), 2, -1, 2);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // The ring moves by -1 in x and 2 in z, so slot (r, c) takes the texture of (r + 2, c
            // - 1), modulo 4; adding 3 avoids a negative remainder. Slot (0, 1) gets the old (2,
            // 0), id 1040.
            int sr = (r + 2) % 4, sc = (c + 3) % 4;
            EXPECT_EQ(terrain->near_color[2][r][c], near_id(2, sr, sc));
            EXPECT_EQ(terrain->near_normal[2][r][c], 100u + sr * 4 + sc);
            EXPECT_EQ(terrain->near_specular[2][r][c], 200u + sr * 4 + sc);
            // A slot stays ready only if its source lay inside the old ring without wrapping: r +
            // 2 < 4 and c - 1 >= 0.
            EXPECT_EQ(terrain->near_ready[2][r * 4 + c], r < 2 && c > 0 ? 1 : 0);
        }
    // A jump of four or more leaves nothing ready; the textures stay in the ring.
    terrain_ring_scroll(terrain.get(), 2, 1000005, -4);
    std::vector<int> seen(16, 0);
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(terrain->near_ready[2][k], 0);
        // Counts each id by its starting slot; all ones means that no texture was lost or held
        // twice.
        seen[terrain->near_color[2][k / 4][k % 4] - near_id(2, 0, 0)]++;
    }
    EXPECT_EQ(seen, std::vector<int>(16, 1));
}

TEST_F(Scheduler, StalestStampFirstNearBeforeFarOnTies)
{
    camera(200, 200);
    settle();
    g_composed.clear();
    int ox, oz;
    terrain_ring_origin(terrain.get(), 3, &ox, &oz);
    // Taken before the stamps are set, to name the texture at row 1, column 2, which is index 6
    // below.
    TextureId near_texture = terrain->near_color[3][1][2];
    terrain->far_state[10] = 100;
    terrain->near_dirty[3][6] = 100;
    // The lowest stamp is the stalest, so 90 goes before the two at 100, although it was set last.
    terrain->far_state[13] = 90;
    // A stamp on a ring level that is not in use waits for ever.
    g_ground_texture_detail = 1;
    terrain->near_dirty[0][0] = 5;
    EXPECT_EQ(settle(), 3);
    const std::vector<Composed> expect = {
        {(13 % 4) * 64, (13 / 4) * 64, 64, FAR_BASE + 13},
        {(ox + 2) * 8, (oz + 1) * 8, 8, near_texture},
        {(10 % 4) * 64, (10 / 4) * 64, 64, FAR_BASE + 10},
    };
    EXPECT_EQ(g_composed, expect);
    EXPECT_EQ(terrain->far_state[13], 0);
    EXPECT_EQ(terrain->near_dirty[3][6], 0);
    EXPECT_EQ(terrain->near_dirty[0][0], 5);
    // Equal near stamps: the finer level is found first.
    g_composed.clear();
    terrain->near_dirty[4][0] = 50;
    // Index 15 is row 3, column 3.
    terrain->near_dirty[2][15] = 50;
    terrain_update_textures(terrain.get());
    ASSERT_EQ(g_composed.size(), 1u);
    EXPECT_EQ(g_composed[0].color, terrain->near_color[2][3][3]);
}

TEST_F(Scheduler, DetailTwoNeverComposesTheFinestRings)
{
    g_ground_texture_detail = 2;
    camera(100, 450);
    terrain_update_textures(terrain.get());
    // Rings 2 to 5 hold 64 textures and the first frame has already composed one of them.
    EXPECT_EQ(settle(), 63);
    for (const Composed &c : g_composed)
        EXPECT_GE(c.tiles, 4) << c.x << "," << c.z;
    EXPECT_EQ(g_composed.size(), 16u + 64u);
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(terrain->near_ready[0][k], 0);
        EXPECT_EQ(terrain->near_ready[1][k], 0);
    }
}

TEST_F(Scheduler, FullRefreshRecomposesEveryRing)
{
    camera(100, 100);
    settle();
    g_composed.clear();
    // This marker makes the next frame treat all the rings as new. The far blocks are not composed
    // again, so the count is exactly 6 * 16 = 96.
    terrain->camera_cell_x = TERRAIN_NO_CAMERA_CELL;
    EXPECT_EQ(settle(), 96);
    EXPECT_EQ(g_composed.size(), 96u);
}

TEST_F(Scheduler, ComposeDispatchesOnTheMethodAndTheWorkaroundIsDecidedOnce)
{
    GroundTextureSet set = {42, 0, 0};
    terrain->texture_method = 2;  // no GL passes here: nothing happens
    terrain_compose(terrain.get(), 0, 0, 4, &set);
    EXPECT_TRUE(g_composed.empty());
    terrain->texture_method = 1;
    terrain_compose(terrain.get(), 8, 16, 4, &set);
    EXPECT_EQ(g_composed, (std::vector<Composed>{{8, 16, 4, 42}}));

    const char *saved_renderer = g_gl_caps.renderer;
    const struct {
        const char *renderer;
        int expect;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", 0}, {"ATI Radeon X1270 OpenGL Engine", 1}, {nullptr, 0}};
    for (const auto &c : cases) {
        g_gl_caps.renderer = c.renderer;
        // -1 means not decided yet. The first update settles it from the renderer name, and the
        // second, under another name, must leave it as it is. A null name counts as no match.
        g_ati_workaround = -1;
        terrain_update_textures(terrain.get());
        EXPECT_EQ(g_ati_workaround, c.expect);
        g_gl_caps.renderer = "ATI Radeon X1270";
        terrain_update_textures(terrain.get());
        EXPECT_EQ(g_ati_workaround, c.expect);
    }
    // The fixture does not save this one. The EXPECT checks above do not leave the test when they
    // fail, so this line is still reached.
    g_gl_caps.renderer = saved_renderer;
}

TEST_F(Scheduler, TexelCentresMapOntoTheGround)
{
    terrain->texture_size = 128;
    double gx, gz;
    // A level-2 texture over tiles (8, 12) .. (11, 15): 8 feet over 128 pixels.
    terrain_texel_ground(terrain.get(), 8, 12, 4, 0, 0, &gx, &gz);
    // Tile 8 starts at 16 feet and a texel is 8 / 128 = 0.0625 feet wide, so the first centre lies
    // half a texel in, at 16.03125.
    EXPECT_DOUBLE_EQ(gx, 16 + 0.5 * 8 / 128);
    EXPECT_DOUBLE_EQ(gz, 24 + 0.5 * 8 / 128);
    terrain_texel_ground(terrain.get(), 8, 12, 4, 127, 64, &gx, &gz);
    EXPECT_DOUBLE_EQ(gx, 24 - 0.5 * 8 / 128);
    EXPECT_DOUBLE_EQ(gz, 28 + 0.5 * 8 / 128);
    // The cell is rounded down, not toward zero: -0.5 gives -1, and 7.9 / 2 = 3.95 gives 3.
    EXPECT_EQ(terrain_camera_cell(-0.5f, 1.0f), -1);
    EXPECT_EQ(terrain_camera_cell(7.9f, 2.0f), 3);
    // Values that no int can hold have fixed results: NaN gives 0 and huge positions stop at 1 <<
    // 30.
    EXPECT_EQ(terrain_camera_cell(std::nanf(""), 1.0f), 0);
    EXPECT_EQ(terrain_camera_cell(1e30f, 1.0f), 1 << 30);
}

}  // namespace
