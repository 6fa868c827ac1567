// The TV director left to itself through a race on a sample track: the
// trackside camera it cuts to and aims keeps the viewed rider in the picture.
#include "game/shell/bindings.h"
#include "game/view/camera.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/race/standings.h"
#include "game/view/world.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

struct Framing {
    int frames = 0, in_view = 0, in_sight = 0, cuts = 0;
};

// 1 when the ground stands nowhere between the camera and the rider.
int ground_clear(const float a[3], const float b[3])
{
    float d = sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[2] - a[2]) * (b[2] - a[2]));
    int steps = (int)(d / 2) + 1;
    for (int k = 1; k < steps; k++) {
        float t = (float)k / (float)steps;
        float x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t, z = a[2] + (b[2] - a[2]) * t;
        if (terrain_height(g_terrain, x, z) > y)
            return 0;
    }
    return 1;
}

// A race of four with the director on from the first trackside camera, as a
// viewer picks camera 1 and hands over; a frame every 4 ticks (32 a second)
// on a 4:3 screen from the gate drop until the viewed rider finishes.
Framing directed_race(const char *track, int seconds)
{
    Framing f;
    g_cfg_track_name = track;
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < 4; m++)
        lineup[m] = ENTRY_ROBOT;
    g_tick = 3;
    race_start(lineup, 0, 0, 0, 1, 2);
    EXPECT_GT(g_track_cameras.count, 0);
    if (g_track_cameras.count <= 0 || !g_bikes[g_viewed_slot])
        return f;
    int saved_director = g_tv_director, saved_camera = g_tv_camera;
    g_tv_director = 1;
    g_tv_camera = 0;
    float sums[CONTROL_COUNT] = {};
    Bike *viewed = g_bikes[g_viewed_slot];
    const int end = g_start_tick + seconds * 128;
    while (!g_race_finished && g_tick < end && !viewed->finished) {
        int before = g_tv_camera;
        tv_camera_control(g_viewed_slot, sums, 0);
        f.cuts += g_tv_camera != before;
        race_tick();
        if (g_tick <= g_start_tick || g_tick % 4)
            continue;
        const TrackCamera *k = (const TrackCamera *)g_track_cameras.data + g_tv_camera;
        float m[9], tx, ty;
        yaw_pitch_matrix(m, k->pitch, k->yaw);
        perspective_tangents(1024, 768, k->fov, &tx, &ty);
        const dReal *p = dBodyGetPosition(bike_get_chassis_body(viewed));
        float v[3] = {(float)p[0] - k->position[0], (float)p[1] - k->position[1], (float)p[2] - k->position[2]};
        float e[3];
        for (int c = 0; c < 3; c++)
            e[c] = m[0 * 3 + c] * v[0] + m[1 * 3 + c] * v[1] + m[2 * 3 + c] * v[2];
        f.frames++;
        int inside = e[2] < 0 && fabsf(e[0]) <= -e[2] * tx && fabsf(e[1]) <= -e[2] * ty;
        f.in_view += inside;
        float at[3] = {(float)p[0], (float)p[1], (float)p[2]};
        f.in_sight += inside && ground_clear(k->position, at);
    }
    g_tv_director = saved_director;
    g_tv_camera = saved_camera;
    return f;
}

TEST(TvDirector, KeepsTheViewedRiderInThePictureThroughARace)
{
    // The compact track: a whole lap, every camera cut to in turn. (The
    // full-size track's cameras are checked for sight by the track tests.)
    for (const char *track : {"pinewood"}) {
        SCOPED_TRACE(track);
        track_in_child([track] {
            SampleTrackRoot r = sample_track_setup("tv-director", KV_GAME_DIR);
            ASSERT_TRUE(physics_world_create());
            g_learn_lines = 0;
            g_track_dirs = nullptr;
            g_track_count = 0;
            Framing f = directed_race(track, 90);
            printf("tv director on %s: %d frames, viewed rider inside the view in %d (%.1f %%), in sight over the "
                   "ground in %d (%.1f %%), %d cuts\n",
                   track, f.frames, f.in_view, 100.0 * f.in_view / (f.frames ? f.frames : 1), f.in_sight,
                   100.0 * f.in_sight / (f.frames ? f.frames : 1), f.cuts);
            EXPECT_GT(f.frames, 32 * 40);
            EXPECT_GE(10 * f.in_view, 9 * f.frames);
            EXPECT_GE(f.cuts, g_gate_count - 1);
            for (int m = 0; m < MAX_RIDERS; m++)
                if (g_bikes[m]) {
                    bike_destroy(g_bikes[m]);
                    g_bikes[m] = nullptr;
                }
            track_unload();
            physics_world_destroy();
        });
    }
}

} // namespace
