// Computer riders racing whole races on the generated loop with lines the
// scripted rider taught: every rider starts, takes every gate and finishes,
// none stays lost, and the same race run again ends the same.
#include "tests/bike/autopilot/computer_race_fixture.h"

#include "files/services.h"
#include "track/statue.h"
#include "tests/track/sample_track_fixture.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct RaceResult {
    std::vector<int> finish_ticks;  // tick of each rider's last gate, -1 unfinished
    int longest_recovery = 0;       // ticks
    int ticks = 0;
    std::string state;              // every rider's place and gates at the snapshot tick
};

// Every rider's chassis position, speed and gates passed, exactly.
std::string race_state(int count)
{
    std::string out;
    char text[200];
    for (int s = 0; s < count; s++) {
        const dReal *p = dBodyGetPosition(g_bikes[s]->bodies[BODY_CHASSIS]);
        snprintf(text, sizeof text, "%d: %a %a %a %a %d\n", s, (double)p[0], (double)p[1], (double)p[2],
                 (double)body_speed(g_bikes[s]->bodies[BODY_CHASSIS]), bike_get_gates_passed(g_bikes[s]));
        out += text;
    }
    return out;
}

} // namespace

class ComputerRaceScenario : public ComputerRaceTest {
protected:
    RaceResult race(int count, double seconds, const std::function<void(int)> &place = nullptr,
                    int snapshot_tick = -1)
    {
        RaceResult result;
        g_laps = 3;
        g_tick = 0;
        g_ready_tick = 640;
        g_start_tick = 896;
        g_standings_count = 0;
        mt_seed(2026);
        if (place)
            place(count);
        else
            grid(count);
        std::vector<int> recovering_since(count, -1);
        int limit = (int)(seconds * 128);
        int all = 0;
        for (int i = 0; i < limit && !all; i++) {
            race_tick_headless(nullptr, nullptr);
            if (g_tick == snapshot_tick)
                result.state = race_state(count);
            if (getenv("KV_RACE_DEBUG") && g_tick % 256 == 0)
                for (int s = 0; s < count; s++) {
                    Bike *b = g_bikes[s];
                    const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
                    fprintf(stderr, "t %d s %d pos %.1f %.1f %.1f v %.1f lean %.2f gates %d cur %d/%d rec %d thr %.2f br %.2f st %.2f crash %d sec %d\n",
                            g_tick, s, p[0], p[1], p[2], body_speed(b->bodies[BODY_CHASSIS]),
                            body_lean_angle(b->bodies[BODY_CHASSIS]), bike_get_gates_passed(b), b->path_cursor,
                            b->autopilot_path.count, b->recovery_count, b->throttle, b->front_brake_input, b->steer,
                            b->crash_timer, b->next_plan_section);
                }
            all = 1;
            for (int s = 0; s < count; s++) {
                Bike *b = g_bikes[s];
                all &= b->finished != 0;
                if (b->recovery_count > 0) {
                    if (recovering_since[s] < 0)
                        recovering_since[s] = g_tick;
                    int d = g_tick - recovering_since[s];
                    result.longest_recovery = d > result.longest_recovery ? d : result.longest_recovery;
                } else
                    recovering_since[s] = -1;
            }
        }
        result.ticks = g_tick;
        for (int s = 0; s < count; s++) {
            Bike *b = g_bikes[s];
            int n = bike_get_gates_passed(b);
            result.finish_ticks.push_back(b->finished && n > 0 ? bike_gate_crossing_tick(b, n - 1) : -1);
        }
        return result;
    }

    void race_end()
    {
        for (Bike *b : riders)
            bike_destroy(b);
        riders.clear();
        memset(g_bikes, 0, sizeof g_bikes);
        for (int s = 0; s < MAX_RIDERS; s++)
            g_rider_kind[s] = RIDER_LOCAL;
    }
};

TEST_F(ComputerRaceScenario, EightRidersFinishThreeLapsTheSameEachTime)
{
    ground_make(7, 4.0f);
    race_loop_make();
    g_laps = 3;
    teach({0, -5, 5});
    database_keep();
    RaceResult first = race(8, 240);
    for (int s = 0; s < 8; s++) {
        Bike *b = g_bikes[s];
        EXPECT_TRUE(b->finished) << "rider " << s << " at " << bike_get_gates_passed(b) << " gates";
        EXPECT_EQ(bike_get_gates_passed(b), 24) << s;
        for (int n = 0; n < bike_get_gates_passed(b); n++)
            EXPECT_NE(bike_gate_crossing_tick(b, n), -1) << s << " gate " << n;
    }
    EXPECT_LE(first.longest_recovery, 40 * 128);
    // Three laps of a 940 ft loop, taught at 30 to 34 ft/s, with the start.
    EXPECT_LT(first.ticks, 150 * 128);
    race_end();
    database_restore();
    RaceResult second = race(8, 240);
    EXPECT_EQ(first.finish_ticks, second.finish_ticks);
    EXPECT_EQ(first.ticks, second.ticks);
}

// The compact sample track with the lines the build made for it: its bumpy
// ground, berms and jumps, and its start gates as the track loads them, lying
// flat (this bike-level race does not raise them). The first minute, one bike
// model for all (the whole race with the roster's bikes is the game's race
// scenario): every rider is away from the grid and through three gates, the
// leaders most of the way round the first lap, none is lost in recovery, and a
// run repeated from the same seed rides exactly the same.
TEST_F(ComputerRaceScenario, EightRidersRaceTheCompactSampleTrack)
{
    track_in_child([this] {
        SampleTrackRoot r = sample_track_setup("computer-race", KV_GAME_DIR);
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        ASSERT_TRUE(lines_load("lines_amateur"));
        line_plans_build();
        ASSERT_GE(g_starting_grid.count, 8);
        database_keep();
        // The grid's places, each rider facing the first gate.
        auto place = [this](int count) {
            static const char *const NAMES[] = {"quon", "zephor", "flet", "tester"};
            const TimingGate &first = g_gates[lap_entry_gate(0)];
            for (int i = 0; i < count; i++) {
                const float *at = g_starting_grid.positions[i];
                Bike *b = bike_create("crf450(2013)", i, "7", nullptr, nullptr, nullptr, nullptr);
                riders.push_back(b);
                float dx = first.position[0] - at[0], dz = first.position[2] - at[2];
                bike_rotate(b, 0, 1, 0, atan2f(-dx, -dz));
                bike_translate(b, at[0], terrain_height(g_terrain, at[0], at[2]), at[2]);
                EXPECT_TRUE(bike_place_on_ground(b));
                g_bikes[i] = b;
                g_rider_kind[i] = RIDER_COMPUTER;
                bike_set_autopilot_personality(b, NAMES[i % 4]);
            }
        };
        const int compare = (7 + 20) * 128; // 20 s after the gate drop
        RaceResult first = race(8, 7 + 55, place, compare);
        printf("gates after 55 s:");
        for (int s = 0; s < 8; s++)
            printf(" %d", bike_get_gates_passed(g_bikes[s]));
        printf("\n");
        int most = 0;
        for (int s = 0; s < 8; s++) {
            EXPECT_GE(bike_get_gates_passed(g_bikes[s]), 3) << "rider " << s;
            most = std::max(most, bike_get_gates_passed(g_bikes[s]));
        }
        EXPECT_GE(most, 6);
        EXPECT_LE(first.longest_recovery, 40 * 128);
        race_end();
        database_restore();
        RaceResult second = race(8, compare / 128.0, place, compare);
        EXPECT_FALSE(first.state.empty());
        EXPECT_EQ(first.state, second.state);
        race_end();
        track_unload();
    });
}
