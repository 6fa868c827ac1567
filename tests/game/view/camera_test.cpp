// The cameras' pure rules: smoothed ground, the chase offset, the director's
// cuts and aiming, and the keyframe list.
#include "game/view/camera.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "bike/physics/race_clock.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/world.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A field of n x n samples at spacing s with heights from f(i, j).
struct SmallField {
    std::unique_ptr<Terrain> terrain{new Terrain()};
    std::vector<float> heights;
    SmallField(int n, float s, float (*f)(int, int))
    {
        heights.resize((size_t)n * n);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                heights[(size_t)j * n + i] = f(i, j);
        terrain->heights = heights.data();
        terrain->samples = n;
        terrain->spacing = s;
    }
};

TEST(TerrainHeightSmoothed, FlatGroundGivesItsHeightEverywhereEvenOutside)
{
    SmallField flat(16, 4, [](int, int) { return 7.5f; });
    for (float x : {-30.0f, 0.0f, 13.3f, 31.9f, 100.0f})
        EXPECT_FLOAT_EQ(terrain_height_smoothed(flat.terrain.get(), x, 20, 10), 7.5f) << x;
}

TEST(TerrainHeightSmoothed, BorderSamplesRepeatOutsideTheField)
{
    // Height i along x: outside the field x < 0 every sample is column 0's.
    SmallField ramp(16, 4, [](int i, int) { return (float)i; });
    EXPECT_FLOAT_EQ(terrain_height_smoothed(ramp.terrain.get(), -200, 30, 10), 0.0f);
    EXPECT_FLOAT_EQ(terrain_height_smoothed(ramp.terrain.get(), 5000, 30, 10), 15.0f);
    // In the middle the mean of a linear ramp is the ramp at the point.
    EXPECT_NEAR(terrain_height_smoothed(ramp.terrain.get(), 32, 32, 10), 8.0f, 1e-4);
    // At the edge the repeated border pulls the mean above the ramp's value.
    EXPECT_GT(terrain_height_smoothed(ramp.terrain.get(), 0, 32, 10), 0.5f);
    // Radius 0: the sample under the point carries the weight.
    EXPECT_NEAR(terrain_height_smoothed(ramp.terrain.get(), 20, 20, 0), 5.0f, 1e-4);
}

TEST(ChaseCamera, DirectionBlendsFromTheBikeAxisToTheTravelDirection)
{
    const float back[3] = {1, 0.3f, 0};
    struct Case {
        float vx, vz;
        int rigid;
        float dx, dz;
    } cases[] = {
        {0, 5, 0, 1, 0},          // 5 ft/s: the bike's own axis
        {0, 20, 0, 0.5f, -10},    // 20 ft/s: half way to (-vx, -vz)
        {0, 30, 0, 0, -30},       // 30 ft/s: behind the travel
        {0, 50, 1, 1, 0},         // rigid: always the axis
    };
    for (const Case &c : cases) {
        float v[3] = {c.vx, 3, c.vz}, d[3];
        chase_direction(back, v, c.rigid, d);
        EXPECT_NEAR(d[0], c.dx, 1e-5) << c.vz;
        EXPECT_EQ(d[1], 0);
        EXPECT_NEAR(d[2], c.dz, 1e-5) << c.vz;
    }
}

float flat_ground(float, float) { return 0; }
float hill_ground(float, float) { return 40; }

TEST(ChaseCamera, PlacementLooksAtTheTargetWithAnUprightFrame)
{
    float target[3] = {10, 2, 20}, d[3] = {0, 0, 4}, previous[3] = {0, 0, 1}, p[3], m[9];
    chase_camera_place(target, d, 10, 5, previous, flat_ground, p, m);
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[1], 7, 1e-5);
    EXPECT_NEAR(p[2], 30, 1e-5);
    // Looking along -back from the camera reaches the target's direction.
    float to[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    float len = sqrtf(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(-m[k * 3 + 2], to[k] / len, 1e-5);
    // The right axis is horizontal, and the frame is orthonormal and right-handed.
    EXPECT_NEAR(m[3], 0, 1e-6);
    EXPECT_GT(m[4], 0); // up has a positive y
    float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                m[2] * (m[3] * m[7] - m[4] * m[6]);
    EXPECT_NEAR(det, 1, 1e-5);
    // right = normalize(y x back): for back near +z it is +x.
    EXPECT_NEAR(m[0], 1, 1e-5);
}

TEST(ChaseCamera, StaysFiveFeetAboveTheGroundAndKeepsTheLastDirectionWhenThereIsNone)
{
    float target[3] = {0, 2, 0}, d[3] = {3, 0, 0}, previous[3] = {0, 0, 1}, p[3], m[9];
    chase_camera_place(target, d, 10, 5, previous, hill_ground, p, m);
    EXPECT_NEAR(p[1], 45, 1e-5); // above the target's own height of 7
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(previous[0], 1, 1e-6);
    // A crashed bike, back axis straight up, at rest: the direction stays.
    float none[3] = {0, 0, 0};
    chase_camera_place(target, none, 10, 5, previous, flat_ground, p, m);
    EXPECT_NEAR(p[0], 10, 1e-5);
    EXPECT_NEAR(p[2], 0, 1e-5);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
}

struct GateFixture {
    int32_t *saved_lap_gates = g_lap_gates;
    int32_t saved_first = g_first_lap_gate_count, saved_lap = g_lap_gate_count;
    int32_t saved_cameras[GATE_CAMERA_SLOTS];
    int32_t lap_gates[5] = {0, 1, 2, 1, LAP_GATE_NO_SWITCH_POINT + 2};
    GateFixture()
    {
        memcpy(saved_cameras, g_gate_camera, sizeof saved_cameras);
        for (int32_t &c : g_gate_camera)
            c = -1;
        g_gate_camera[0] = 0;
        g_gate_camera[1] = 1;
        g_gate_camera[2] = -1;
        g_lap_gates = lap_gates;
        g_first_lap_gate_count = 3;
        g_lap_gate_count = 2;
    }
    ~GateFixture()
    {
        memcpy(g_gate_camera, saved_cameras, sizeof saved_cameras);
        g_lap_gates = saved_lap_gates;
        g_first_lap_gate_count = saved_first;
        g_lap_gate_count = saved_lap;
    }
};

TEST(TvDirector, GateCameraThroughTheLapLists)
{
    GateFixture f;
    // Gates passed 0..2 on the first lap, then the two normal-lap entries in turn.
    const int expected[] = {0, 1, -1, 1, -1, 1, -1};
    for (int g = 0; g < 7; g++)
        EXPECT_EQ(director_gate_camera(g), expected[g]) << g;
    // No normal-lap gates: no division by zero, the last first-lap entry holds.
    g_lap_gate_count = 0;
    EXPECT_EQ(lap_gate_position(9, 3, 0), 2);
    EXPECT_EQ(director_gate_camera(9), -1);
    EXPECT_EQ(lap_gate_position(4, 0, 0), -1);
    g_first_lap_gate_count = 0;
    EXPECT_EQ(director_gate_camera(4), -1);
}

struct TvFixture {
    int director = g_tv_director;
    float dab = g_tv_previous_dab;
    TrackCamera free_camera = g_free_camera;
    float speed = g_free_camera_speed;
    int tv = g_tv_camera;
    Terrain *terrain = g_terrain;
    double fov = g_cfg_field_of_view.value;
    ~TvFixture()
    {
        g_tv_director = director;
        g_tv_previous_dab = dab;
        g_free_camera = free_camera;
        g_free_camera_speed = speed;
        g_tv_camera = tv;
        g_terrain = terrain;
        g_cfg_field_of_view.value = fov;
    }
};

TEST(CameraSmooth, HandAimingRampsTheRateAndWrapsTheYaw)
{
    TvFixture f;
    g_tv_director = 0;
    TrackCamera k = {};
    k.yaw = 3.14f;
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_STEER] = 1;
    float target[3] = {}, velocity[3] = {};
    camera_smooth(&k, sums, target, velocity, 0);
    // The rate moves towards 3 pi / 8 by at most pi / 128 a tick.
    EXPECT_NEAR(k.yaw_rate, M_PI / 128, 1e-6);
    for (int t = 0; t < 200; t++)
        camera_smooth(&k, sums, target, velocity, 0);
    EXPECT_NEAR(k.yaw_rate, 3 * M_PI / 8, 1e-5);
    EXPECT_GE(k.yaw, -M_PI);
    EXPECT_LE(k.yaw, M_PI);
    sums[CONTROL_STEER] = 0;
    sums[CONTROL_SHIFT] = 1;
    for (int t = 0; t < 2000; t++)
        camera_smooth(&k, sums, target, velocity, 0);
    EXPECT_FLOAT_EQ(k.pitch, (float)(M_PI / 2));
}

TEST(CameraSmooth, DirectorCutSnapsOntoTheTargetAndFitsTheFieldOfView)
{
    TvFixture f;
    g_tv_director = 1;
    TrackCamera k = {};
    k.fov = 90;
    k.autofov_size = 10;
    float sums[CONTROL_COUNT] = {};
    float target[3] = {30, 0, 40}, still[3] = {0, 0, 0};
    camera_smooth(&k, sums, target, still, 1);
    float bearing = atan2f(30, 40);
    EXPECT_NEAR(k.yaw, bearing, 0.02);
    EXPECT_NEAR(k.pitch, 0, 1e-5);
    EXPECT_NEAR(k.fov, 2 * atan2f(10, 50) * 180 / M_PI, 1e-3);
    // Without a cut the director turns the camera towards the target over ticks.
    TrackCamera slow = {};
    slow.fov = 90;
    for (int t = 0; t < 128 * 4; t++)
        camera_smooth(&slow, sums, target, still, 0);
    EXPECT_NEAR(slow.yaw, bearing, 0.05);
}

TEST(TvCameraControl, DirectorToggleCutAndFreeFlight)
{
    TvFixture f;
    GateFixture gates;
    g_terrain = nullptr;
    g_tv_director = 0;
    g_tv_previous_dab = 0;
    g_tv_camera = -1;
    g_free_camera = {};
    g_free_camera_speed = 0;
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_DAB] = 1;
    tv_camera_control(-1, sums, 0);
    EXPECT_EQ(g_tv_director, 1);
    tv_camera_control(-1, sums, 0); // held: no second toggle
    EXPECT_EQ(g_tv_director, 1);
    sums[CONTROL_DAB] = 0;
    sums[CONTROL_THROTTLE] = 1;
    for (int t = 0; t < 128; t++)
        tv_camera_control(-1, sums, 0);
    // 20 ft/s^2 net for a second.
    EXPECT_NEAR(g_free_camera_speed, 20, 0.01);
    EXPECT_GT(g_free_camera.position[2], 9);
    EXPECT_FLOAT_EQ(g_free_camera.fov, (float)g_cfg_field_of_view.value);
    sums[CONTROL_THROTTLE] = 0;
    for (int t = 0; t < 128; t++)
        tv_camera_control(-1, sums, 0);
    EXPECT_EQ(g_free_camera_speed, 0);
    // With the free camera chosen the director never cuts to a trackside camera.
    EXPECT_EQ(g_tv_camera, -1);
}

struct KeyframeFixture {
    int32_t tick = g_tick;
    TrackCamera free_camera = g_free_camera;
    int keycam = g_keyframe_camera;
    int count = g_camera_keyframes.count;
    std::vector<CameraKeyframe> saved;
    KeyframeFixture()
    {
        for (int i = 0; i < g_camera_keyframes.count; i++)
            saved.push_back(((CameraKeyframe *)g_camera_keyframes.data)[i]);
        camera_keyframes_clear();
        g_free_camera = {};
    }
    ~KeyframeFixture()
    {
        camera_keyframes_clear();
        for (const CameraKeyframe &k : saved)
            grow_array_append(&g_camera_keyframes, &k);
        g_tick = tick;
        g_free_camera = free_camera;
        g_keyframe_camera = keycam;
    }
    void add_at(int32_t t, float x)
    {
        g_tick = t;
        g_free_camera.position[0] = x;
        ASSERT_NE(camera_keyframe_add(), nullptr);
    }
    std::vector<int32_t> ticks()
    {
        std::vector<int32_t> out;
        for (int i = 0; i < g_camera_keyframes.count; i++)
            out.push_back(((CameraKeyframe *)g_camera_keyframes.data)[i].tick);
        return out;
    }
};

TEST(CameraKeyframes, KeptInTickOrderAndGrowPastTheirFirstRoom)
{
    KeyframeFixture f;
    EXPECT_EQ(sizeof(CameraKeyframe), 36u);
    f.add_at(200, 1);
    f.add_at(100, 2);
    f.add_at(200, 3); // after the one of the same tick
    f.add_at(150, 4);
    EXPECT_EQ(f.ticks(), (std::vector<int32_t>{100, 150, 200, 200}));
    EXPECT_EQ(((CameraKeyframe *)g_camera_keyframes.data)[3].position[0], 3);
    for (int i = 0; i < 40; i++)
        f.add_at(1000 - i, 0);
    EXPECT_EQ(g_camera_keyframes.count, 44);
    std::vector<int32_t> t = f.ticks();
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    char line[160];
    ASSERT_TRUE(camera_keyframe_describe(0, line, sizeof line));
    EXPECT_STREQ(line, "pos = { 2.00, 0.00, 0.00 }, rot = { 0.00, 0.00, -0.00, 1.00 }, time = 0.78");
    EXPECT_FALSE(camera_keyframe_describe(44, line, sizeof line));
}

TEST(CameraKeyframes, DeleteRemovesTheNearerOne)
{
    struct Case {
        int32_t tick;
        int32_t left;
    } cases[] = {{140, 200}, {160, 100}, {150, 200}, {50, 200}, {250, 100}};
    for (const Case &c : cases) {
        KeyframeFixture f;
        f.add_at(100, 0);
        f.add_at(200, 0);
        g_tick = c.tick;
        EXPECT_EQ(camera_keyframe_delete(), 1);
        EXPECT_EQ(f.ticks(), std::vector<int32_t>{c.left}) << c.tick;
        // One left: deleting empties the list.
        EXPECT_EQ(camera_keyframe_delete(), 0);
        EXPECT_EQ(g_camera_keyframes.count, 0);
    }
}

TEST(CameraKeyframes, PathStandsStillOnOneAndTakesTheShortWayBetweenTwo)
{
    KeyframeFixture f;
    float p[3], m[9], fov;
    EXPECT_FALSE(camera_keyframe_pose(0, p, m, &fov));
    g_free_camera.yaw = 0.5f;
    f.add_at(100, 4);
    for (int32_t t : {0, 100, 5000}) {
        ASSERT_TRUE(camera_keyframe_pose(t, p, m, &fov));
        EXPECT_EQ(p[0], 4);
        float expected[9];
        yaw_pitch_matrix(expected, 0, 0.5f);
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(m[k], expected[k], 1e-5) << k;
    }
    // A second keyframe whose stored quaternion has the other sign: the same
    // orientation, so half way stays on it rather than swinging through.
    f.add_at(200, 8);
    CameraKeyframe *k = (CameraKeyframe *)g_camera_keyframes.data;
    for (float &q : k[1].rotation)
        q = -q;
    ASSERT_TRUE(camera_keyframe_pose(150, p, m, &fov));
    EXPECT_FLOAT_EQ(p[0], 6);
    float expected[9];
    yaw_pitch_matrix(expected, 0, 0.5f);
    for (int c = 0; c < 9; c++)
        EXPECT_NEAR(m[c], expected[c], 1e-5) << c;
}

TEST(CameraKeyframes, StoredRotationGivesTheYawPitchCamera)
{
    const float angles[][2] = {{0, 0}, {0.7f, 0}, {0, 0.4f}, {-2.5f, -0.9f}, {3.1f, 1.2f}};
    for (const auto &a : angles) {
        float q[4], m[9], expected[9];
        camera_keyframe_rotation(a[0], a[1], q);
        camera_keyframe_matrix(q, m);
        yaw_pitch_matrix(expected, a[1], a[0]);
        for (int c = 0; c < 9; c++)
            EXPECT_NEAR(m[c], expected[c], 1e-5) << a[0] << " " << a[1] << " " << c;
    }
}

struct ChaseFixture {
    float yaw = g_chase_yaw, distance = g_chase_distance, height = g_chase_height;
    ~ChaseFixture()
    {
        g_chase_yaw = yaw;
        g_chase_distance = distance;
        g_chase_height = height;
    }
};

TEST(SpectatorChase, SteerTurnsThrottleNearsAndShiftRaises)
{
    ChaseFixture f;
    g_chase_yaw = 0;
    g_chase_distance = 0.3f;
    g_chase_height = 5;
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_STEER] = 1;
    sums[CONTROL_THROTTLE] = 1;
    sums[CONTROL_SHIFT] = 1;
    for (int t = 0; t < 128; t++)
        spectator_chase_control(sums);
    EXPECT_NEAR(g_chase_yaw, M_PI / 4, 1e-4);
    EXPECT_FLOAT_EQ(g_chase_distance, 0.25f);
    EXPECT_NEAR(g_chase_height, 6, 1e-4);
    for (int t = 0; t < 128 * 8; t++)
        spectator_chase_control(sums);
    EXPECT_GE(g_chase_yaw, -M_PI);
    EXPECT_LE(g_chase_yaw, M_PI);
}

}  // namespace
