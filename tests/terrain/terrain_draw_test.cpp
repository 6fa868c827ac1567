// The ground mesh, headless through the capture: watertight for any field and
// camera, the midpoint rule, the cull, the texture choice, the split bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "terrain/terrain_settings.h"
#include "terrain/terrain_draw.h"
#include "terrain_fixture.h"

namespace {

struct CaptureScope {
    const TerrainDrawOps *saved_ops = g_terrain_draw_ops;
    int saved_detail = g_ground_texture_detail;
    CaptureScope()
    {
        g_terrain_draw_ops = &TERRAIN_DRAW_CAPTURE;
        terrain_capture_reset();
    }
    ~CaptureScope()
    {
        g_terrain_draw_ops = saved_ops;
        g_ground_texture_detail = saved_detail;
        terrain_capture_free();
    }
};

const TerrainVertex *cap_vertices() { return (const TerrainVertex *)g_terrain_capture.vertices.data; }
const TerrainCapturedFan *cap_fans() { return (const TerrainCapturedFan *)g_terrain_capture.fans.data; }

void draw(Terrain *t, float x, float y, float z, float dx = 0, float dy = 0, float dz = 0)
{
    t->camera_pos[0] = x;
    t->camera_pos[1] = y;
    t->camera_pos[2] = z;
    t->camera_dir[0] = dx;
    t->camera_dir[1] = dy;
    t->camera_dir[2] = dz;
    terrain_capture_reset();
    terrain_draw(t);
    ASSERT_EQ(g_terrain_capture.failed, 0);
}

struct MeshCheck {
    int64_t triangles = 0;
    int64_t twice_area = 0;
    int degenerate = 0, repeated = 0, open_inside = 0;
};

// Every triangle of the captured fans in sample coordinates; every directed
// edge must occur once, and its reverse too unless it lies on the field's rim.
// Together with the area this rules out gaps, overlaps and T-junctions.
MeshCheck mesh_check(int samples)
{
    MeshCheck m;
    std::map<std::pair<int64_t, int64_t>, int> edges;
    auto key = [samples](const TerrainVertex &v) { return (int64_t)v.j * samples + v.i; };
    const TerrainVertex *v = cap_vertices();
    for (int f = 0; f < g_terrain_capture.fans.count; f++) {
        const TerrainCapturedFan &fan = cap_fans()[f];
        const TerrainVertex &c = v[fan.first];
        for (int k = 1; k + 1 < fan.count; k++) {
            const TerrainVertex &a = v[fan.first + k], &b = v[fan.first + k + 1];
            int64_t area = (int64_t)(a.i - c.i) * (b.j - c.j) - (int64_t)(a.j - c.j) * (b.i - c.i);
            if (area == 0) {
                m.degenerate++;
                continue;
            }
            m.triangles++;
            m.twice_area += area;
            const TerrainVertex *corner[3] = {&c, &a, &b};
            for (int e = 0; e < 3; e++)
                if (++edges[{key(*corner[e]), key(*corner[(e + 1) % 3])}] > 1)
                    m.repeated++;
        }
    }
    const int last = samples - 1;
    for (const auto &e : edges) {
        if (edges.count({e.first.second, e.first.first}))
            continue;
        int ai = (int)(e.first.first % samples), aj = (int)(e.first.first / samples);
        int bi = (int)(e.first.second % samples), bj = (int)(e.first.second / samples);
        bool rim = (ai == bi && (ai == 0 || ai == last)) || (aj == bj && (aj == 0 || aj == last));
        if (!rim)
            m.open_inside++;
    }
    return m;
}

TerrainPtr random_field(int n, unsigned seed, float detail)
{
    static unsigned seeds[64];
    seeds[seed % 64] = seed;
    TerrainBuildParams p = terrain_params(n, 1.0f + (float)(seed % 3), height_random, &seeds[seed % 64]);
    p.detail = detail;
    return terrain_make(p);
}

TEST(TerrainDraw, MeshIsWatertightOverRandomFieldsAndCameras)
{
    CaptureScope scope;
    std::mt19937 rng(1234);
    for (int field = 0; field < 6; field++) {
        int n = 7 + field % 2;
        TerrainPtr t = random_field(n, 100 + field, field < 3 ? 1.0f : 4.0f);
        ASSERT_TRUE(t);
        const float extent = t->extent;
        for (int cam = 0; cam < 12; cam++) {
            std::uniform_real_distribution<float> pos(-0.2f * extent, 1.2f * extent);
            float x = pos(rng), z = pos(rng), y = std::uniform_real_distribution<float>(0, 60)(rng);
            if (cam < 3) {
                // Corners, where the rings are pushed inward.
                x = cam == 1 ? extent - 0.5f : 0.5f;
                z = cam == 2 ? extent - 0.5f : 0.5f;
            }
            draw(t.get(), x, y, z);
            MeshCheck m = mesh_check(t->samples);
            SCOPED_TRACE(testing::Message() << "field " << field << " camera " << x << "," << z);
            EXPECT_EQ(m.degenerate, 0);
            EXPECT_EQ(m.repeated, 0);
            EXPECT_EQ(m.open_inside, 0);
            const int64_t side = t->samples - 1;
            EXPECT_EQ(m.twice_area, -2 * side * side);  // every fan turns the same way
            int64_t perimeter = 0;
            for (int f = 0; f < g_terrain_capture.fans.count; f++)
                perimeter += cap_fans()[f].count - 1;
            EXPECT_EQ(t->stat_ground_polygons, perimeter);
        }
    }
}

// A field with hand-set split bits: only the chosen nodes (and everything
// above them) are split.
void split_only(Terrain *t, const std::vector<std::pair<int, int>> &tiles)
{
    const int n = t->log2_tiles;
    memset(t->split_bits, 0, (size_t)(terrain_node_count(n) + 7) / 8);
    for (auto tile : tiles)
        for (int level = n, c = tile.first, r = tile.second; level >= 0; level--, c >>= 1, r >>= 1)
            terrain_bit_set(t->split_bits, terrain_node_index(level, c, r));
}

TEST(TerrainDraw, MidpointsFollowTheNeighbourAcrossEachEdge)
{
    CaptureScope scope;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    const int n = 7;
    TerrainVertex v[10];
    struct Case {
        std::vector<std::pair<int, int>> split;
        int c, r;
        int vertices;  // centre included
    } cases[] = {
        {{{40, 40}}, 40, 40, 5},                                              // lone split tile: 4 triangles
        {{{40, 40}, {39, 40}, {41, 40}, {40, 39}, {40, 41}}, 40, 40, 9},     // all four neighbours: 8
        {{{40, 40}, {41, 40}}, 40, 40, 6},                                    // one neighbour: its midpoint only
        {{{40, 40}, {41, 41}}, 40, 40, 5},                                    // a diagonal neighbour adds none
        {{{0, 0}}, 0, 0, 7},                                                  // field corner: both rim midpoints
        {{{127, 60}}, 127, 60, 6},                                            // high-x rim
    };
    for (const Case &k : cases) {
        split_only(t.get(), k.split);
        EXPECT_EQ(terrain_fan_vertices(t.get(), n, k.c, k.r, 1, 9, 6, v), k.vertices + 1)
            << "tile " << k.c << "," << k.r;  // the closing corner repeats
    }
    // A split tile next to an unsplit sibling leaves out the shared midpoint:
    // the sibling is drawn by the parent's fan, which has no vertex there.
    split_only(t.get(), {{40, 40}});
    EXPECT_FALSE(terrain_midpoint_emitted(t.get(), n, 40, 40, 6));
    EXPECT_FALSE(terrain_midpoint_emitted(t.get(), n - 1, 20, 20, 6));
    EXPECT_TRUE(terrain_midpoint_emitted(t.get(), n, 0, 5, 2));  // outside the field counts as split
    EXPECT_EQ(terrain_fan_vertices(t.get(), n, 40, 40, 1, 0, 6, v), 0);
}

TEST(TerrainDraw, HandSetSplitsDrawWatertight)
{
    // Bits set by hand with the neighbour closure the node error guarantees: a
    // split node's coarser neighbours are split.
    CaptureScope scope;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f, height_bumpy));
    ASSERT_TRUE(t);
    t->camera_pos[0] = t->camera_pos[2] = 100.0f;
    memset(t->camera_dir, 0, sizeof t->camera_dir);
    terrain_split_prepare(t.get());
    split_only(t.get(), {{40, 40}, {41, 40}, {70, 33}});
    // Close: every level-L split node's level-(L-1) edge neighbours split.
    const int n = 7;
    for (int pass = 0; pass < 8; pass++)
        for (int level = n; level >= 1; level--)
            for (int r = 0; r < (1 << level); r++)
                for (int c = 0; c < (1 << level); c++) {
                    if (!terrain_bit(t->split_bits, terrain_node_index(level, c, r)))
                        continue;
                    static const int D[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                    for (auto &d : D) {
                        int nc = (c + d[0]) >> 1, nr = (r + d[1]) >> 1, side = 1 << (level - 1);
                        if (c + d[0] < 0 || r + d[1] < 0 || nc >= side || nr >= side)
                            continue;
                        for (int l = level - 1, cc = nc, rr = nr; l >= 0; l--, cc >>= 1, rr >>= 1)
                            terrain_bit_set(t->split_bits, terrain_node_index(l, cc, rr));
                    }
                }
    terrain_capture_reset();
    terrain_bind_cache_reset();
    terrain_draw_node(t.get(), 0, 0, 0);
    MeshCheck m = mesh_check(t->samples);
    EXPECT_EQ(m.open_inside, 0);
    EXPECT_EQ(m.repeated, 0);
    EXPECT_EQ(m.twice_area, -2 * 256 * 256);
}

TEST(TerrainDraw, CullSkipsWhatIsBehindAndAZeroDirectionDrawsAll)
{
    CaptureScope scope;
    unsigned seed = 7;
    TerrainPtr t = terrain_make(terrain_params(8, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    draw(t.get(), 256, 20, 256);
    const int all_fans = g_terrain_capture.fans.count;
    const int all_vertices = g_terrain_capture.vertices.count;
    draw(t.get(), 256, 20, 256, 1, 0, 0);
    const int half = g_terrain_capture.fans.count;
    EXPECT_LT(half, all_fans);
    EXPECT_GT(half, 0);
    // Nothing drawn lies wholly behind the camera; whole nodes go, so a little
    // behind is kept next to the camera plane.
    for (int k = 0; k < g_terrain_capture.vertices.count; k++)
        EXPECT_GT(cap_vertices()[k].x, 256 - 130) << k;
    // From a corner looking out of the field, only the corner's nodes remain.
    draw(t.get(), 1, 20, 1, -1, -0.2f, -1);
    EXPECT_LT(g_terrain_capture.fans.count, all_fans / 4);
    draw(t.get(), 256, 20, 256);
    EXPECT_EQ(g_terrain_capture.fans.count, all_fans);
    EXPECT_EQ(g_terrain_capture.vertices.count, all_vertices);
}

// Distinct texture ids: near ring k slot s is 1000 + 16k + s, far block b is 5000 + b.
void give_textures(Terrain *t)
{
    const int f = terrain_far_per_side(t);
    free(t->far_color);
    t->far_color = (TextureId *)calloc((size_t)f * f * 3, sizeof(TextureId));
    t->far_normal = t->far_color + f * f;
    t->far_specular = t->far_normal + f * f;
    for (int b = 0; b < f * f; b++)
        t->far_color[b] = 5000 + b;
    for (int k = 0; k < TERRAIN_NEAR_RINGS; k++)
        for (int s = 0; s < 16; s++)
            t->near_color[k][s / 4][s % 4] = 1000 + 16 * k + s;
}

// Ring level of a captured fan's texture, 6 for a far block.
int fan_level(const TerrainCapturedFan &fan)
{
    return fan.texture >= 5000 ? 6 : (int)(fan.texture - 1000) / 16;
}

TEST(TerrainDraw, TextureLevelFallsBackToCoarserRingsAndFarBlocks)
{
    CaptureScope scope;
    unsigned seed = 3;
    TerrainPtr t = terrain_make(terrain_params(8, 1.0f, height_random, &seed));
    ASSERT_TRUE(t);
    give_textures(t.get());
    const int f = terrain_far_per_side(t.get());
    // Nothing ready: every fan uses its far block, with coordinates inside it.
    draw(t.get(), 300, 10, 200);
    ASSERT_GT(g_terrain_capture.fans.count, 0);
    for (int k = 0; k < g_terrain_capture.fans.count; k++) {
        const TerrainCapturedFan &fan = cap_fans()[k];
        const TerrainVertex &c = cap_vertices()[fan.first];
        ASSERT_EQ(fan.texture, (TextureId)(5000 + (c.j / 128) * f + c.i / 128));
        for (int v = 0; v < fan.count; v++) {
            const TerrainVertex &p = cap_vertices()[fan.first + v];
            EXPECT_GE(p.s, 0.0f);
            EXPECT_LE(p.s, 1.0f);
            EXPECT_FLOAT_EQ(p.s, (float)(p.i - (c.i & -128)) / 128.0f);
        }
    }
    EXPECT_LT(g_terrain_capture.binds, g_terrain_capture.fans.count);  // the one-entry cache

    // Everything ready: the tiles round the camera use ring 0, coarser nodes coarser rings.
    for (auto &level : t->near_ready)
        for (int &ready : level)
            ready = 1;
    g_ground_texture_detail = 0;
    draw(t.get(), 300, 10, 200);
    int ring0 = 0;
    for (int k = 0; k < g_terrain_capture.fans.count; k++) {
        const TerrainCapturedFan &fan = cap_fans()[k];
        const TerrainVertex &c = cap_vertices()[fan.first];
        int level = fan_level(fan);
        int ox, oz;
        if (level < 6) {
            terrain_ring_origin(t.get(), level, &ox, &oz);
            int tx = c.i / 2, tz = c.j / 2;
            EXPECT_GE(tx >> level, ox);
            EXPECT_LT(tx >> level, ox + 4);
            EXPECT_GE(tz >> level, oz);
            EXPECT_LT(tz >> level, oz + 4);
        }
        ring0 += level == 0;
    }
    EXPECT_GT(ring0, 0);

    // Ring 0 not ready at the camera's slots: those tiles use ring 1.
    for (int &ready : t->near_ready[0])
        ready = 0;
    draw(t.get(), 300, 10, 200);
    for (int k = 0; k < g_terrain_capture.fans.count; k++)
        EXPECT_NE(fan_level(cap_fans()[k]), 0);

    // Detail 2: rings 0 and 1 never used, whatever is ready.
    for (int &ready : t->near_ready[0])
        ready = 1;
    g_ground_texture_detail = 2;
    draw(t.get(), 300, 10, 200);
    int ring2 = 0;
    for (int k = 0; k < g_terrain_capture.fans.count; k++) {
        int level = fan_level(cap_fans()[k]);
        EXPECT_GE(level, 2);
        ring2 += level == 2;
    }
    EXPECT_GT(ring2, 0);
    MeshCheck m = mesh_check(t->samples);
    EXPECT_EQ(m.open_inside, 0);
}

TEST(TerrainDraw, SplitBitsStayInsideTheirArrayAndCloseUpward)
{
    for (int n = 7; n <= 12; n++) {
        Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
        ASSERT_TRUE(t);
        t->log2_tiles = n;
        t->samples = (2 << n) + 1;
        t->spacing = 2.0f;
        const int64_t q = terrain_node_count(n);
        const size_t bytes = (size_t)(q + 7) / 8;
        const size_t guard = 64;
        uint8_t *block = (uint8_t *)malloc(bytes + 2 * guard);
        float *error = (float *)calloc((size_t)q, sizeof(float));
        ASSERT_TRUE(block && error);
        t->split_bits = block + guard;
        t->node_error = error;
        const float extent = (float)(4 << n);
        const float cameras[][2] = {{0, 0}, {extent, extent}, {extent / 2, 3}, {-1e9f, 1e9f}, {extent + 50, -50}};
        for (auto &cam : cameras) {
            memset(block, 0xA5, bytes + 2 * guard);
            t->camera_pos[0] = cam[0];
            t->camera_pos[2] = cam[1];
            terrain_split_prepare(t);
            for (size_t k = 0; k < guard; k++) {
                ASSERT_EQ(block[k], 0xA5) << "n " << n;
                ASSERT_EQ(block[guard + bytes + k], 0xA5) << "n " << n;
            }
            // Padding bits after the last node stay clear.
            for (int64_t b = q; b < (int64_t)bytes * 8; b++)
                ASSERT_FALSE(terrain_bit(t->split_bits, b));
            // A split node's parent is split, and the coarse levels are all split.
            int forced_tiles = 0;
            for (int level = 1; level <= n; level++)
                for (int64_t r = 0; r < (1 << level); r++)
                    for (int64_t c = 0; c < (1 << level); c++)
                        if (terrain_bit(t->split_bits, terrain_node_index(level, c, r))) {
                            ASSERT_TRUE(terrain_bit(t->split_bits, terrain_node_index(level - 1, c / 2, r / 2)))
                                << "n " << n << " level " << level;
                            forced_tiles += level == n;
                        }
            for (int64_t b = 0; b <= terrain_level_start(n - 5); b++)
                ASSERT_TRUE(terrain_bit(t->split_bits, b));
            EXPECT_EQ(forced_tiles, 16);  // the camera's ring-0 block
        }
        free(block);
        free(error);
        free(t);
    }
}

TEST(TerrainDraw, FrameCounterWrapsToOne)
{
    CaptureScope scope;
    TerrainPtr t = terrain_make(terrain_params(7, 1.0f));
    ASSERT_TRUE(t);
    t->frame_counter = 0;
    draw(t.get(), 10, 5, 10);
    EXPECT_EQ(t->frame_counter, 1);
    t->frame_counter = INT32_MAX;
    draw(t.get(), 10, 5, 10);
    EXPECT_EQ(t->frame_counter, 1);
    EXPECT_EQ(t->camera_cell_x, 10);
    EXPECT_EQ(t->view_octant, 7);
    draw(t.get(), 10, 5, 10, -1, 0.5f, -1);
    EXPECT_EQ(t->view_octant, 2);
}

TEST(TerrainDraw, FlatFieldFarAwayIsCoarse)
{
    // A flat field only needs what the distance asks for: far from the
    // camera the fans are large.
    CaptureScope scope;
    TerrainPtr t = terrain_make(terrain_params(9, 1.0f));
    ASSERT_TRUE(t);
    draw(t.get(), 10, 5, 10);
    int largest = 0;
    for (int k = 0; k < g_terrain_capture.fans.count; k++) {
        const TerrainCapturedFan &fan = cap_fans()[k];
        int span = abs(cap_vertices()[fan.first + 1].i - cap_vertices()[fan.first].i);
        largest = span > largest ? span : largest;
    }
    EXPECT_GE(largest, 16);
    EXPECT_LT(g_terrain_capture.fans.count, 2000);
    MeshCheck m = mesh_check(t->samples);
    EXPECT_EQ(m.open_inside, 0);
}

}  // namespace

