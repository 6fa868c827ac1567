// The world renderer's pure steps: the camera matrices, ghost fades, the
// flaggers' states, billboard keys, order and batching, statues and the flare.
#include "game/view/world.h"
#include "files/services.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/world.h"
#include "render/render_settings.h"
#include "track/race_limits.h"
#include "game/view/views.h"
#include "track/billboard.h"
#include "bike/physics/bike.h"
#include "track/flaggers.h"
#include "track/timing_gates.h"
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

void expect_matrix(const float *m, const float *e, const char *what)
{
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(m[k], e[k], 1e-5) << what << " element " << k;
}

TEST(CameraMatrices, YawPitchLooksAlongItsDirection)
{
    float m[9];
    yaw_pitch_matrix(m, 0, 0);
    const float straight[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    expect_matrix(m, straight, "yaw 0 pitch 0");
    // The look direction -(third column) is (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
    const float cases[][2] = {{0.5f, 0.3f}, {-2, -1}, {3, 1.4f}, {1.5707963f, 0}};
    for (const auto &c : cases) {
        float yaw = c[0], pitch = c[1];
        yaw_pitch_matrix(m, pitch, yaw);
        EXPECT_NEAR(-m[2], sinf(yaw) * cosf(pitch), 1e-5);
        EXPECT_NEAR(-m[5], sinf(pitch), 1e-5);
        EXPECT_NEAR(-m[8], cosf(yaw) * cosf(pitch), 1e-5);
        EXPECT_NEAR(m[3], 0, 1e-6); // no roll: the right axis stays level
    }
}

TEST(CameraMatrices, QuaternionTable)
{
    const float s = sqrtf(0.5f);
    struct Case {
        float w, x, y, z;
        float m[9];
    } cases[] = {
        {1, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0, 1, 0, 0, {1, 0, 0, 0, -1, 0, 0, 0, -1}},
        {s, 0, s, 0, {0, 0, 1, 0, 1, 0, -1, 0, 0}},  // 90 degrees about y
        {s, 0, 0, s, {0, -1, 0, 1, 0, 0, 0, 0, 1}},  // 90 degrees about z
        {s, s, 0, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},  // 90 degrees about x
    };
    for (const Case &c : cases) {
        float m[9];
        quat_matrix(m, c.w, c.x, c.y, c.z);
        expect_matrix(m, c.m, "quaternion");
    }
}

TEST(GhostFade, ByDistanceFromTheLocalRider)
{
    struct Case {
        int remote, ghost;
        float distance, fade_distance, fade;
    } cases[] = {
        {1, 0, 0, 10, 0},      // right at the local rider: invisible
        {1, 0, 5, 10, 0},      // half the fade distance
        {1, 0, 7.5f, 10, 0.5f},
        {1, 0, 10, 10, 1},
        {1, 0, 50, 10, 1},
        {1, 0, 0, 0, 1},       // fade distance 0: always opaque
        {0, 1, 100, 10, 0},    // another ghost: never drawn
        {0, 0, 0, 10, 1},      // an ordinary rider
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ghost_fade(c.remote, c.ghost, c.distance, c.fade_distance), c.fade)
            << c.distance << " of " << c.fade_distance;
}

TEST(Flaggers, StarterAndLapBoardFollowTheRace)
{
    // Intro of 5 whole seconds, a 2 s walk.
    struct Starter {
        float t;
        int texture;
    } starter[] = {{0, 0}, {5.05f, 0}, {5.2f, 1}, {5.5f, 2}, {6.5f, 3}, {7.9f, 3}, {8.1f, 4}};
    for (const Starter &c : starter)
        EXPECT_EQ(starter_texture_index(c.t, 5, 2), c.texture) << c.t;
    // Three first-lap gates, four a lap, a 5-lap race half way at lap 2; the
    // board changes one gate before the line.
    struct Board {
        int gates, texture;
    } board[] = {{0, 0}, {1, 0}, {2, 0},  {5, 0},  {6, 1},  {10, 0}, {13, 0},
                 {14, 2}, {17, 2}, {18, 3}, {40, 3}};
    for (const Board &c : board)
        EXPECT_EQ(lap_board_texture_index(c.gates, 3, 4, 5, 2), c.texture) << c.gates;
    // No normal-lap gates: no division by zero.
    EXPECT_EQ(lap_board_texture_index(10, 3, 0, 5, 2), 0);
}

TEST(Billboards, KeysOrderFarToNearLikeAStableSort)
{
    EXPECT_EQ(billboard_depth_key(0), 1 << 24);
    EXPECT_EQ(billboard_depth_key(-1.0f / 1024), (1 << 24) - 1);
    EXPECT_EQ(billboard_depth_key(-1e9f), 0);
    std::mt19937 random(7);
    const int n = 3000;
    std::vector<int32_t> keys(n), order(n), scratch(n);
    for (int i = 0; i < n; i++)
        keys[i] = billboard_depth_key((float)(random() % 40000) / 8.0f - 2500) + (i % 3 == 0 ? 0x1000000 : 0);
    std::iota(order.begin(), order.end(), 0);
    std::vector<int32_t> expected = order;
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    billboard_radix_sort(order.data(), scratch.data(), n, keys.data());
    EXPECT_EQ(order, expected);
}

Billboard board_at(float x, float z, float width, TextureId texture)
{
    Billboard b = {};
    b.x = x;
    b.z = z;
    b.width = width;
    b.height = 2;
    b.texture = texture;
    b.color[3] = 255;
    return b;
}

TEST(Billboards, OnlyThoseInFrontTakePartFarthestFirst)
{
    // Camera at the origin looking along +z: its backward axis is -z. Every
    // billboard lies past the roost pool's 2000 places.
    std::vector<Billboard> boards(2004);
    boards[2000] = board_at(0, 10, 1, 1);
    boards[2001] = board_at(0, 30, 1, 1);
    boards[2002] = board_at(0, -5, 1, 1); // behind
    boards[2003] = board_at(0, 20, 1, 0); // no texture
    std::vector<int32_t> order(boards.size()), scratch(boards.size());
    const float camera[3] = {0, 0, 0}, back[3] = {0, 0, -1};
    int n = billboard_order_build(boards.data(), (int)boards.size(), camera, back, order.data(), scratch.data());
    ASSERT_EQ(n, 2);
    EXPECT_EQ(order[0], 2001);
    EXPECT_EQ(order[1], 2000);
}

// The reorder moves the next billboard of the same texture up only when
// nothing between overlaps it as seen from the camera.
TEST(Billboards, BatchingReorderWithAndWithoutOverlap)
{
    // A camera looking along +z has its right hand towards -x.
    const float right[3] = {-1, 0, 0}, camera[3] = {0, 0, 0};
    struct Case {
        const char *what;
        float middle_x;
        int lookahead;
        std::vector<int32_t> expected;
    } cases[] = {
        {"apart", 30, 8, {0, 2, 1}},
        {"overlapping", 0.5f, 8, {0, 1, 2}},
        {"look-ahead 1", 30, 1, {0, 1, 2}},
        {"look-ahead 0", 30, 0, {0, 1, 2}},
        {"look-ahead 2 reaches one place", 30, 2, {0, 1, 2}},
        {"look-ahead 3", 30, 3, {0, 2, 1}},
        {"look-ahead far past the count", 30, INT_MAX, {0, 2, 1}},
        {"negative look-ahead", 30, INT_MIN, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        // Far to near: A (texture 1), B (texture 2), C (texture 1).
        Billboard boards[3] = {board_at(0, 30, 2, 1), board_at(c.middle_x, 20, 2, 2), board_at(0, 10, 2, 1)};
        std::vector<int32_t> order = {0, 1, 2};
        billboard_batch_reorder(order.data(), 3, c.lookahead, boards, right, camera);
        EXPECT_EQ(order, c.expected) << c.what;
    }
}

TEST(Statues, FacingFrameAndTheDetailCut)
{
    float m[9];
    const float camera[3] = {10, 50, 0};
    statue_facing_orientation(0, 0, camera, m);
    // z toward the camera (horizontal), y up, x = y cross z.
    EXPECT_NEAR(m[2], 1, 1e-6);
    EXPECT_NEAR(m[8], 0, 1e-6);
    EXPECT_NEAR(m[4], 1, 1e-6);
    EXPECT_NEAR(m[6], -1, 1e-6);
    EXPECT_NEAR(m[0], 0, 1e-6);
    // Angle 3 (below the facing angle) has no facing distance and never turns;
    // angle 5 turns once the camera is farther than (32 - bias) / scale.
    float bias = g_lod_bias, scale = g_lod_scale;
    g_lod_bias = 2;
    g_lod_scale = 0.5f;
    EXPECT_FALSE(statue_turns_to_camera(0, 1e6f));
    EXPECT_FALSE(statue_turns_to_camera(32, 59));
    EXPECT_TRUE(statue_turns_to_camera(32, 61));
    g_lod_bias = bias;
    g_lod_scale = scale;
    EXPECT_FALSE(statue_lod_hidden(10, 199));
    EXPECT_TRUE(statue_lod_hidden(10, 201));
    EXPECT_FALSE(statue_lod_hidden(11, 100000));
    EXPECT_TRUE(statue_lod_hidden(0, 0.5f));
}

TEST(BikeCulling, SpheresOutsideTheViewAreLeftOut)
{
    const float tx = 1, ty = 0.75f, r = 8;
    struct Case {
        float e[3];
        int visible;
    } cases[] = {
        {{0, 0, -50}, 1},      // straight ahead
        {{0, 0, 5}, 1},        // the camera inside the sphere
        {{0, 0, 9}, 0},        // behind
        {{55, 0, -50}, 1},     // just past the right edge, still touching it
        {{70, 0, -50}, 0},     // wholly right of the view
        {{-70, 0, -50}, 0},
        {{0, 50, -50}, 0},     // above
        {{0, -40, -50}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sphere_in_view(c.e, r, tx, ty), c.visible) << c.e[0] << " " << c.e[1] << " " << c.e[2];
}

struct InjectedPixel {
    unsigned char rgb[3];
    float depth;
    int color_reads, depth_reads;
} g_pixel;

void injected_color(int, int, unsigned char rgb[3])
{
    g_pixel.color_reads++;
    for (int k = 0; k < 3; k++)
        rgb[k] = g_pixel.rgb[k];
}
float injected_depth(int, int)
{
    g_pixel.depth_reads++;
    return g_pixel.depth;
}
const FlarePixelReader INJECTED = {injected_color, injected_depth};

TEST(LensFlare, VisibleOnlyOnBrightFarPixelsAndFadedAtTheEdge)
{
    const float n = 0.5f, f = 6000, tx = 1, ty = 0.75f;
    const float ahead[3] = {0, 0, -1};
    // Depth buffer value of the far plane and of something 10 ft away.
    const float far_z = 1.0f, near_z = (f / (f - n)) * (1 - n / 10);
    struct Case {
        const char *what;
        unsigned char rgb[3];
        float depth;
        float visibility;
        int depth_reads;
    } cases[] = {
        {"sky", {255, 250, 240}, far_z, 1, 1},
        {"a hill in front", {255, 250, 240}, near_z, 0, 1},
        {"a dark pixel", {255, 200, 255}, far_z, 0, 0},
    };
    for (const Case &c : cases) {
        g_pixel = {{c.rgb[0], c.rgb[1], c.rgb[2]}, c.depth, 0, 0};
        float sx = 9, sy = 9;
        EXPECT_FLOAT_EQ(lens_flare_visibility(ahead, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy),
                        c.visibility)
            << c.what;
        EXPECT_EQ(g_pixel.depth_reads, c.depth_reads) << c.what;
        EXPECT_FLOAT_EQ(sx, 0);
    }
    g_pixel = {{255, 255, 255}, far_z, 0, 0};
    float sx, sy;
    // Behind the camera or outside the side planes: not tested further.
    const float behind[3] = {0, 0, 1}, aside[3] = {2, 0, -1};
    EXPECT_EQ(lens_flare_visibility(behind, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy), 0);
    EXPECT_EQ(lens_flare_visibility(aside, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy), 0);
    EXPECT_EQ(g_pixel.color_reads, 0);
    // 1/32 of the smaller half view from the edge: full; at the edge: none.
    float m = ty / 32;
    const float inside[3] = {tx - m, 0, -1}, edge[3] = {tx * 0.99999f, 0, -1}, half[3] = {tx - m / 2, 0, -1};
    EXPECT_NEAR(lens_flare_visibility(inside, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy), 1, 1e-4);
    EXPECT_NEAR(lens_flare_visibility(half, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy), 0.5f, 1e-3);
    EXPECT_NEAR(lens_flare_visibility(edge, 1, tx, ty, 640, 480, n, f, &INJECTED, &sx, &sy), 0, 1e-3);
}

}  // namespace

namespace {

// Caution flags from a rider down: three first-lap gates and three a lap, one
// flagger watching gate 2 and one watching gate 0.
struct CautionFixture {
    TimingGate *gates = g_gates;
    int32_t gate_count = g_gate_count, *lap_gates = g_lap_gates, first = g_first_lap_gate_count,
            lap = g_lap_gate_count;
    StandingEntry standings[MAX_RIDERS];
    int standings_count = g_standings_count;
    Bike *bike0 = g_bikes[0];
    int kind0 = g_rider_kind[0];
    GrowArray flaggers = g_flaggers, billboards = g_billboards;
    FlaggerConfig config = g_flagger_config;
    TimingGate my_gates[4] = {};
    int32_t my_lap_gates[6] = {0, 1, 2, 1, LAP_GATE_NO_SWITCH_POINT + 2, 3};
    Bike *bike = (Bike *)calloc(1, sizeof(Bike));
    CautionFixture()
    {
        memcpy(standings, g_standings, sizeof standings);
        g_gates = my_gates;
        g_gate_count = 4;
        g_lap_gates = my_lap_gates;
        g_first_lap_gate_count = 3;
        g_lap_gate_count = 3;
        g_flagger_config = {};
        g_flagger_config.start_billboard = -1;
        g_flagger_config.finish_billboard = -1;
        g_billboards = {};
        g_flaggers = {};
        grow_array_init(&g_billboards, sizeof(Billboard));
        grow_array_init(&g_flaggers, sizeof(Flagger));
        for (int i = 0; i < 2; i++) {
            Billboard b = {};
            grow_array_append(&g_billboards, &b);
            Flagger f = {i, (TextureId)(10 + i), (TextureId)(20 + i), {i == 0 ? 2 : 0, -1, -1, -1}};
            grow_array_append(&g_flaggers, &f);
        }
        g_bikes[0] = bike;
        g_rider_kind[0] = RIDER_COMPUTER;
        g_standings_count = 1;
        g_standings[0] = {0, 0, 0};
    }
    ~CautionFixture()
    {
        grow_array_free(&g_billboards);
        grow_array_free(&g_flaggers);
        free(bike);
        g_gates = gates;
        g_gate_count = gate_count;
        g_lap_gates = lap_gates;
        g_first_lap_gate_count = first;
        g_lap_gate_count = lap;
        memcpy(g_standings, standings, sizeof standings);
        g_standings_count = standings_count;
        g_bikes[0] = bike0;
        g_rider_kind[0] = kind0;
        g_flaggers = flaggers;
        g_billboards = billboards;
        g_flagger_config = config;
    }
    TextureId shown(int flagger) { return ((Billboard *)g_billboards.data)[flagger].texture; }
};

TEST(Flaggers, RiderDownRaisesTheCautionOfTheGateAhead)
{
    struct Case {
        const char *what;
        int fallen, gates_passed;
        int flagged_gate; // -1: none
    } cases[] = {
        {"riding", 0, 4, -1},
        {"down before the first gate", 1, 0, 0},
        {"down on the first lap", 1, 2, 2},
        {"down on lap 3, second gate of the lap", 1, 3 + 3 + 1, 2},
        {"down on lap 2, at its line", 1, 3 + 2, 3},
    };
    for (const Case &c : cases) {
        CautionFixture f;
        f.bike->fallen = c.fallen;
        g_standings[0].gates_passed = c.gates_passed;
        flaggers_animate();
        for (int g = 0; g < 4; g++)
            EXPECT_EQ(g_gates[g].rider_down, g == c.flagged_gate) << c.what << ", gate " << g;
        EXPECT_EQ(f.shown(0), c.flagged_gate == 2 ? 20u : 10u) << c.what;
        EXPECT_EQ(f.shown(1), c.flagged_gate == 0 ? 21u : 11u) << c.what;
    }
}

}  // namespace

TEST(WorldSky, FacesShowTheirCornersAndAreNotMirroredFromInside)
{
    // Outward axis of each face, in face order.
    const float AXIS[SKY_FACES][3] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}};
    for (int f = 0; f < SKY_FACES; f++) {
        SCOPED_TRACE(f);
        for (int c = 0; c < 4; c++) {
            float d[3];
            sky_face_direction(f, SKY_FACE_UV[c][0], SKY_FACE_UV[c][1], d);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(SKY_FACE_CORNERS[f][c][k], d[k], 1e-6) << "corner " << c;
        }
        float centre[3], right[3], down[3];
        sky_face_direction(f, 0.5f, 0.5f, centre);
        sky_face_direction(f, 0.6f, 0.5f, right);
        sky_face_direction(f, 0.5f, 0.6f, down);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(AXIS[f][k], centre[k], 1e-6);
        // Seen from inside, s runs right and rows run down: right x down points
        // out through the face. A flipped face would point in.
        float ds[3], dt[3];
        for (int k = 0; k < 3; k++) {
            ds[k] = right[k] - centre[k];
            dt[k] = down[k] - centre[k];
        }
        float n[3] = {ds[1] * dt[2] - ds[2] * dt[1], ds[2] * dt[0] - ds[0] * dt[2], ds[0] * dt[1] - ds[1] * dt[0]};
        EXPECT_GT(n[0] * AXIS[f][0] + n[1] * AXIS[f][1] + n[2] * AXIS[f][2], 0);
        // The horizon faces have the sky at the top of the picture.
        if (f < 4) {
            float top[3];
            sky_face_direction(f, 0.5f, 0.0f, top);
            EXPECT_GT(top[1], 1.0f); // the first row lies just past the top edge
        }
    }
}
