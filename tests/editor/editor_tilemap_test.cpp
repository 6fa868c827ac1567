// Painting the tilemap: corner fitting of the neighbours, texture variants,
// strokes over the map's edge and the deform lock.
#include "editor/editor_tools.h"
#include "tests/editor/editor_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const int TILES = 128;

// A "tileinfo" of our own: grass (0), dirt (1), a grass variant (2) and,
// unless plain_only, every grass-dirt transition (3 + mask - 1 for masks
// 1..14, a set corner bit meaning dirt at that corner).
void tileinfo_load(EditorFixture &f, bool plain_only = false)
{
    std::vector<std::string> names = {"grass.ppm", "dirt.ppm", "grass-alt1.ppm"};
    if (!plain_only)
        for (int mask = 1; mask <= 14; mask++) {
            std::string bits;
            for (int b = 3; b >= 0; b--)
                bits += (mask >> b & 1) ? '1' : '0';
            names.push_back("grass-dirt-" + bits + ".ppm");
        }
    std::string text;
    for (const std::string &n : names) {
        f.put_ppm("trk/" + n);
        text += "texture @trk/" + n + "\naddtile\n";
    }
    Stream s;
    stream_init_memory(&s, text.data(), (int)text.size());
    ASSERT_EQ(tileinfo_parse(g_terrain, &s), 1);
    ASSERT_EQ(g_terrain->tile_count, (int)names.size());
}

int tile(int x, int z)
{
    return g_terrain->tilemap[z * TILES + x];
}

// The material at corner k (0: -x-z, 1: +x-z, 2: -x+z, 3: +x+z) of tile (x, z).
int corner(int x, int z, int k)
{
    const uint32_t code = (uint32_t)g_terrain->tile_corners[tile(x, z)];
    const int bit = 8 >> k;
    return (code & bit) ? (int)(code >> 8 & 255) : (int)(code >> 16 & 255);
}

// Every grid point in the rectangle sees one material from all the tiles that meet there.
void expect_corners_match(int x0, int z0, int x1, int z1)
{
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) {
            // Point (x, z) is corner 3 of (x-1, z-1), 2 of (x, z-1), 1 of (x-1, z), 0 of (x, z).
            const int m[4] = {corner(x - 1, z - 1, 3), corner(x, z - 1, 2), corner(x - 1, z, 1), corner(x, z, 0)};
            for (int k = 1; k < 4; k++)
                EXPECT_EQ(m[k], m[0]) << "grid point " << x << ", " << z;
        }
}

// Paints at the centre of tile (tx, tz) with a brush that reaches that tile only.
void paint_tile(int tx, int tz)
{
    const float c = 1.0f; // spacing 1: tile centres at odd samples
    tilemap_paint_stroke((2 * tx + 1) * c, (2 * tz + 1) * c, (2 * tx + 1) * c, (2 * tz + 1) * c, 0.5f);
}

}  // namespace

TEST(Tilemap, PaintingFitsTheEightNeighboursWithTransitions)
{
    in_child([] {
        EditorFixture f;
        tileinfo_load(f);
        g_ed_tile.value = 1; // dirt
        g_terrain->change_flags = 0;
        paint_tile(10, 10);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        EXPECT_EQ(tile(10, 10), 1);
        // Each neighbour has dirt exactly on the corners touching the painted tile.
        EXPECT_EQ(tile(9, 9), 3 + 1 - 1);
        EXPECT_EQ(tile(10, 9), 3 + 3 - 1);
        EXPECT_EQ(tile(11, 9), 3 + 2 - 1);
        EXPECT_EQ(tile(9, 10), 3 + 5 - 1);
        EXPECT_EQ(tile(11, 10), 3 + 10 - 1);
        EXPECT_EQ(tile(9, 11), 3 + 4 - 1);
        EXPECT_EQ(tile(10, 11), 3 + 12 - 1);
        EXPECT_EQ(tile(11, 11), 3 + 8 - 1);
        EXPECT_EQ(tile(8, 10), 0);
        EXPECT_EQ(tile(12, 12), 0);
        expect_corners_match(8, 8, 13, 13);

        // A second tile beside it: the shared neighbours merge their corners.
        paint_tile(11, 10);
        EXPECT_EQ(tile(10, 10), 1);
        EXPECT_EQ(tile(11, 10), 1);
        EXPECT_EQ(tile(10, 9), 3 + 3 - 1);
        EXPECT_EQ(tile(11, 9), 3 + 3 - 1);
        expect_corners_match(8, 8, 14, 13);

        // A stroke along a line keeps every corner consistent too.
        tilemap_paint_stroke(60, 40, 90, 70, 6);
        EXPECT_EQ(tile(37, 27), 1);
        expect_corners_match(20, 10, 60, 50);
    });
}

TEST(Tilemap, WithoutATransitionTheNeighbourStays)
{
    in_child([] {
        EditorFixture f;
        tileinfo_load(f, true);
        g_ed_tile.value = 1;
        paint_tile(10, 10);
        EXPECT_EQ(tile(10, 10), 1);
        for (int z = 9; z <= 11; z++)
            for (int x = 9; x <= 11; x++)
                if (x != 10 || z != 10) {
                    EXPECT_EQ(tile(x, z), 0) << x << ", " << z;
                }
    });
}

TEST(Tilemap, VariantsAreScatteredFromTheSeed)
{
    in_child([] {
        EditorFixture f;
        tileinfo_load(f);
        auto paint_all_grass = [](uint32_t seed) {
            memset(g_terrain->tilemap, 1, (size_t)TILES * TILES);
            editor_random_seed(seed);
            g_ed_tile.value = 0;
            tilemap_paint_stroke(100, 100, 140, 100, 10);
            return std::vector<uint8_t>(g_terrain->tilemap, g_terrain->tilemap + TILES * TILES);
        };
        const std::vector<uint8_t> a = paint_all_grass(7);
        int counts[3] = {0, 0, 0};
        for (int z = 50; z < 52; z++)
            for (int x = 52; x < 68; x++) {
                ASSERT_LT(tile(x, z), 3);
                counts[tile(x, z)]++;
            }
        EXPECT_GT(counts[0], 4);
        EXPECT_GT(counts[2], 4);
        EXPECT_EQ(counts[1], 0);
        EXPECT_EQ(paint_all_grass(7), a);
        EXPECT_NE(paint_all_grass(8), a);
    });
}

TEST(Tilemap, StrokesOverTheEdgeFitNothingOutsideAndTheLockWritesNothing)
{
    in_child([] {
        EditorFixture f;
        tileinfo_load(f);
        g_ed_tile.value = 1;
        std::vector<uint8_t> before(g_terrain->tilemap, g_terrain->tilemap + TILES * TILES);
        // Tile (-1, 5) would be fitted by reading its clamped neighbour (0, 5); nothing is written.
        EXPECT_EQ(tile_corner_assign(g_terrain, -1, 5, 1, 10), 0);
        EXPECT_EQ(tile_corner_assign(g_terrain, 5, TILES, 1, 3), 0);
        EXPECT_EQ(std::vector<uint8_t>(g_terrain->tilemap, g_terrain->tilemap + TILES * TILES), before);

        tilemap_paint_stroke(-20, -20, 3, 3, 3);
        tilemap_paint_stroke(250, 250, 300, 300, 4);
        EXPECT_EQ(tile(0, 0), 1);
        EXPECT_EQ(tile(1, 1), 1);
        EXPECT_EQ(tile(TILES - 1, TILES - 1), 1);
        expect_corners_match(1, 1, 6, 6);
        expect_corners_match(TILES - 6, TILES - 6, TILES - 1, TILES - 1);

        memcpy(g_terrain->tilemap, before.data(), before.size());
        g_terrain->deform_lock = 1;
        g_terrain->change_flags = 0;
        paint_tile(20, 20);
        EXPECT_EQ(std::vector<uint8_t>(g_terrain->tilemap, g_terrain->tilemap + TILES * TILES), before);
        EXPECT_EQ(g_terrain->change_flags, 0);
        g_terrain->deform_lock = 0;
    });
}

TEST(Tilemap, HeldButtonPaintsOnTheFirstAndEvery32ndTickJoiningTheStroke)
{
    in_child([] {
        EditorFixture f;
        tileinfo_load(f, true);
        g_ed_tile.value = 1;
        g_ed_radius.value = 1; // one foot at zoom 0
        g_editor.press_ticks = 0;
        g_editor.line_start_x = g_editor.line_start_z = -1;
        EXPECT_EQ(tilemap_drag(21, 21), 1);
        EXPECT_EQ(tile(10, 10), 1);
        for (int k = 1; k < 32; k++)
            EXPECT_EQ(tilemap_drag(61, 21), 0);
        EXPECT_EQ(tile(30, 10), 0);
        EXPECT_EQ(tilemap_drag(61, 21), 1);
        // The whole segment from the last application is painted.
        for (int x = 10; x <= 30; x++)
            EXPECT_EQ(tile(x, 10), 1) << x;
    });
}
