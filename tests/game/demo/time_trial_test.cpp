// A time trial on the sample track pinewood through the game's own race start
// and race tick: a computer rider rides the laps in slot 0, and the lap it
// closes comes back as the ghost in slot 1.
#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/world.h"
#include "game/demo/demo.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "tests/track/sample_track_fixture.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Slot 0 held still: throttle off, both brakes on.
void hold_player(void *, int slot, Bike *bike)
{
    if (slot != 0)
        return;
    bike_set_throttle(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
}

// The ticks of a lap's gates, from its line (first-lap count - 1) to the
// next crossing of it, each relative to the first.
std::vector<int> relative(const std::vector<int> &crossings)
{
    std::vector<int> out;
    for (int t : crossings)
        out.push_back(t < 0 || crossings.empty() ? -1 : t - crossings[0]);
    return out;
}

// The ghost starts on the attempt's first tick and passes every gate on the
// tick the recorded lap passed it; the time trial records from the line, so
// a fresh track gets no ghost of the run-up; and the Best the ghost's lap
// gives is the lap ridden, never faster.
TEST(TimeTrial, TheGhostRidesTheRecordedLapToTheTick)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("time-trial", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_learn_lines = 0;
        g_cfg_track_name = "pinewood";
        g_cfg_track.index = 0;
        race_start(nullptr, 0, 0, 0, 1000, 1);
        ASSERT_STREQ(g_track_name, "pinewood");
        ASSERT_TRUE(g_time_trial);
        ASSERT_NE(g_bikes[0], nullptr);
        EXPECT_EQ(g_demo_out, nullptr) << "the run-up to the line is not recorded";
        const int f = g_first_lap_gate_count, p = g_lap_gate_count;
        ASSERT_GE(f, 2);
        ASSERT_GE(p, 2);
        Bike *player = g_bikes[0];
        g_rider_kind[0] = RIDER_COMPUTER;
        bike_set_autopilot_personality(player, "quon");

        // The run-up, then one whole lap: the crossings of the lap's gates.
        int lap_changes = 0, start = bike_gate_crossing_tick(player, f - 1);
        std::vector<int> lap(p + 1, -1);
        const int limit = g_tick + 200 * 128;
        while (lap_changes < 2 && g_tick < limit) {
            race_tick();
            int line = bike_gate_crossing_tick(player, f - 1);
            if (line != start && line >= 0) {
                lap_changes++;
                if (lap_changes == 1) {
                    EXPECT_EQ(g_bikes[1], nullptr) << "a ghost of the run-up";
                    EXPECT_NE(g_demo_out, nullptr) << "the lap is recorded from its line";
                    lap[0] = line;
                } else {
                    lap[p] = lap[0] + g_last_lap_ticks;
                }
                start = line;
            }
            if (lap_changes == 1)
                for (int k = 1; k < p; k++)
                    if (lap[k] < 0)
                        lap[k] = bike_gate_crossing_tick(player, f - 1 + k);
        }
        ASSERT_EQ(lap_changes, 2) << "the rider did not close a lap in 200 s";
        const int ridden = g_last_lap_ticks;
        ASSERT_GT(ridden, 20 * 128);
        printf("lap ridden: %.3f s\n", ridden / 128.0);
        EXPECT_EQ(g_best_lap_ticks, ridden);

        // The lap rides again as the ghost while the player waits at the line.
        Bike *ghost = g_bikes[1];
        ASSERT_NE(ghost, nullptr);
        EXPECT_EQ(g_rider_kind[1], RIDER_REMOTE);
        g_rider_kind[0] = RIDER_LOCAL;
        const int attempt = bike_gate_crossing_tick(player, f - 1);
        std::vector<int> seen(p + 1, -1);
        while (bike_get_gates_passed(ghost) < f + p && g_tick < attempt + ridden + 10 * 128) {
            race_tick_with(hold_player, nullptr);
            for (int k = 0; k <= p; k++)
                if (seen[k] < 0)
                    seen[k] = bike_gate_crossing_tick(ghost, f - 1 + k);
        }
        EXPECT_EQ(seen[0], attempt) << "the ghost starts with the attempt";
        std::vector<int> want = relative(lap), got = relative(seen);
        for (int k = 0; k <= p; k++)
            EXPECT_EQ(got[k], want[k]) << "gate " << f - 1 + k;
        EXPECT_EQ(g_best_lap_ticks, ridden) << "the ghost's lap is the lap ridden";
        for (int m = 0; m < MAX_RIDERS; m++)
            rider_slot_free(m);
        demo_record_stop();
        track_unload();
        physics_world_destroy();
    });
}

} // namespace
