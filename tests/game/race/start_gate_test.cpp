// The start gates of the sample track pinewood, through the game's race start
// and race tick: a raised gate holds a bike on full gas, and once dropped it
// lies flat, so a bike at speed rides over it without touching it.
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "tests/track/sample_track_fixture.h"
#include "track/statue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct GateScript {
    int gas = 0; // 1: full throttle, clutch in, first gear; 0: brakes and foot down
};

void gate_script(void *user, int slot, Bike *bike)
{
    const GateScript *script = (const GateScript *)user;
    if (slot != 0)
        return;
    bike_set_steer(bike, 0);
    bike_set_lean(bike, 0);
    if (script->gas) {
        if (bike->gear < 1)
            bike->gear = 1;
        bike->options |= BIKE_OPT_AUTO_SHIFT;
        bike_set_throttle(bike, 1);
        bike_set_clutch(bike, 1);
        bike_set_dab(bike, 0);
        bike_set_front_brake(bike, 0);
        bike_set_rear_brake(bike, 0);
    } else {
        bike_set_throttle(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_dab(bike, 1);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
    }
}

// How far the front axle is ahead of grid place 0 along the place's heading.
float front_axle_ahead(const Bike *bike)
{
    const float *at = g_starting_grid.positions[0];
    float h = g_starting_grid.headings[0];
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    return (float)((p[0] - at[0]) * -sinf(h) + (p[2] - at[2]) * -cosf(h));
}

Statue *place_gate(int place)
{
    return (Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[place]);
}

int32_t latest_gate_contact()
{
    int32_t latest = 0;
    for (int p = 0; p < g_starting_grid.count; p++)
        latest = place_gate(p)->update_tick > latest ? place_gate(p)->update_tick : latest;
    return latest;
}

void start_one_rider()
{
    int lineup[MAX_RIDERS] = {};
    lineup[0] = ENTRY_HUMAN;
    g_tick = 0;
    race_start(lineup, 0, 0, 0, 3, 1);
    ASSERT_STREQ(g_track_name, "pinewood");
    ASSERT_NE(g_bikes[0], nullptr);
    ASSERT_GE(g_starting_grid.count, 1);
    ASSERT_GE(g_starting_grid.gate_statues[0], 0);
    ASSERT_GT(g_start_tick, 128);
}

// How far the rear axle is ahead of grid place 0 along the place's heading.
float rear_axle_ahead(const Bike *bike)
{
    const float *at = g_starting_grid.positions[0];
    float h = g_starting_grid.headings[0];
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    return (float)((p[0] - at[0]) * -sinf(h) + (p[2] - at[2]) * -cosf(h));
}

// A fresh file index over the search folders, bikes.saf among them: the
// bikes get their real collision shapes.
void real_shapes_use()
{
    g_file_index_built = 0;
    g_file_index.count = 0;
    g_file_names = nullptr;
    file_index_build();
}

void end_race()
{
    for (int m = 0; m < MAX_RIDERS; m++)
        if (g_bikes[m]) {
            bike_destroy(g_bikes[m]);
            g_bikes[m] = nullptr;
        }
}

TEST(StartGate, RaisedGateHoldsABikeAndTheDroppedGateLetsItRideOver)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("start-gate", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        GateScript script;

        // Full gas against the raised gate from the moment the bike is placed
        // until the drop: the front wheel stays behind the gate's bar, the
        // bike does not climb it, and it really leans on the gate.
        start_one_rider();
        Bike *bike = g_bikes[0];
        const float rest = front_axle_ahead(bike);
        const float rest_y = (float)dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1];
        script.gas = 1;
        float most_ahead = rest, most_up = rest_y;
        while (g_tick < g_start_tick) {
            race_tick_with(gate_script, &script);
            most_ahead = fmaxf(most_ahead, front_axle_ahead(bike));
            most_up = fmaxf(most_up, (float)dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1]);
        }
        printf("held: rest %.2f ft, most ahead %.2f ft, chassis up %.2f ft, last contact %d of %d\n", rest,
               most_ahead, most_up - rest_y, place_gate(0)->update_tick, g_tick);
        EXPECT_LT(most_ahead, -0.5f);
        EXPECT_LT(most_up - rest_y, 0.3f);
        EXPECT_GT(place_gate(0)->update_tick, g_start_tick - 128);
        EXPECT_EQ(g_start_gate_values[0], 1.0f);
        end_race();

        // Waiting on the brakes, clear of the gate: it falls in 1/8 s. The
        // clock starts again from 0, and the first race's contacts are
        // forgotten: one at the same tick number must not hold a gate.
        start_one_rider();
        bike = g_bikes[0];
        EXPECT_EQ(latest_gate_contact(), 0);
        script.gas = 0;
        while (g_tick <= g_start_tick + 20)
            race_tick_with(gate_script, &script);
        EXPECT_EQ(g_start_gate_values[0], 0.0f);
        EXPECT_EQ(latest_gate_contact(), 0);

        // A run-up from 60 ft behind the place on full gas, straight over
        // the dropped gate: no part of the bike touches any gate, and the bike
        // keeps its speed and its wheels.
        float h = g_starting_grid.headings[0];
        bike_translate(bike, 60 * sinf(h), 0, 60 * cosf(h));
        const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
        bike_translate(bike, 0, terrain_height(g_terrain, (float)c[0], (float)c[2]) + 2 - (float)c[1], 0);
        ASSERT_TRUE(bike_place_on_ground(bike));
        script.gas = 1;
        const float hinge = 3; // about where the gates are hinged
        float speed_in = -1, slowest = 1e9f, fastest_up = 0, touched_at = 1e9f;
        const int limit = g_tick + 15 * 128;
        while (g_tick < limit && front_axle_ahead(bike) < hinge + 8) {
            race_tick_with(gate_script, &script);
            float ahead = front_axle_ahead(bike);
            const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
            float speed = (float)sqrt(v[0] * v[0] + v[2] * v[2]);
            if (ahead > rest - 6 && speed_in < 0)
                speed_in = speed;
            if (touched_at > 1e8f && latest_gate_contact() == g_tick - 1)
                touched_at = ahead;
            if (ahead > rest - 6 && ahead < hinge + 6) {
                slowest = fminf(slowest, speed);
                fastest_up = fmaxf(fastest_up, (float)v[1]);
            }
        }
        printf("over: in at %.1f ft/s, slowest %.1f ft/s, fastest up %.2f ft/s\n", speed_in, slowest, fastest_up);
        if (touched_at < 1e8f)
            printf("a gate touched with the front axle %.2f ft ahead of the place\n", touched_at);
        EXPECT_GT(front_axle_ahead(bike), hinge + 8);
        EXPECT_GT(speed_in, 25.0f);
        EXPECT_GT(slowest, speed_in - 2.0f);
        EXPECT_LT(fastest_up, 2.0f);
        EXPECT_EQ(latest_gate_contact(), 0);
        end_race();
        track_unload();
        physics_world_destroy();
    });
}

// A rider who revs against the gate from 2 s before the drop and keeps the
// throttle pinned through it: the bar may hold the bike a moment, but the
// whole bike is past the gate line within 2 s of the drop.
TEST(StartGate, ABikePushingItsGateAtTheDropStillGetsAway)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("start-gate-push", KV_GAME_DIR);
        real_shapes_use();
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        GateScript script;
        start_one_rider();
        Bike *bike = g_bikes[0];
        ASSERT_NE(bike->frame_shape, nullptr);
        ASSERT_NE(bike->rider_shape, nullptr);
        const float hinge = 3; // about where the gates are hinged
        const int32_t drop = g_start_tick;
        int32_t past_at = -1, last_push = -1;
        while (g_tick <= drop + 2 * 128 && past_at < 0) {
            script.gas = g_tick >= drop - 2 * 128;
            race_tick_with(gate_script, &script);
            if (place_gate(0)->update_tick == g_tick - 1)
                last_push = g_tick - 1;
            if (g_tick > drop && rear_axle_ahead(bike) > hinge + 1)
                past_at = g_tick;
        }
        printf("pushed the gate until %d ticks after the drop, gate value %.3f, past the gate line %.2f s after it\n",
               last_push - drop, g_start_gate_values[0], past_at < 0 ? -1.0 : (past_at - drop) / 128.0);
        EXPECT_GT(last_push, drop - 128) << "the bike really leaned on its gate";
        EXPECT_EQ(g_start_gate_values[0], 0.0f);
        EXPECT_GT(past_at, drop) << "still behind the gate line 2 s after the drop";
        end_race();
        track_unload();
        physics_world_destroy();
    });
}

} // namespace
