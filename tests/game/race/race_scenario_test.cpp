// Races through the game's own race start and race tick: eight
// computer riders from the roster on the sample track pinewood, twice from
// the same seed.
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/race/standings.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/world.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct RaceRun {
    std::string crossings; // every rider's gates and crossing ticks
    std::string results;   // "@results.txt" without its date
    std::string state;     // every rider's place and gates `compare` s after the drop
    int finished = 0;
    int ticks = 0;
    int longest_recovery = 0; // ticks in the recovery state, the path being found again
    int longest_stall = 0;    // ticks without reaching the next point of the path
};

std::string race_state()
{
    std::string out;
    char text[200];
    for (int m = 0; m < 8; m++) {
        if (!g_bikes[m])
            continue;
        const dReal *p = dBodyGetPosition(g_bikes[m]->bodies[BODY_CHASSIS]);
        snprintf(text, sizeof text, "%d: %a %a %a %d\n", m, (double)p[0], (double)p[1], (double)p[2],
                 bike_get_gates_passed(g_bikes[m]));
        out += text;
    }
    return out;
}

// The rider rows of "@results.txt" (after the two header lines): laps, total
// and best lap time in seconds.
struct ResultRows {
    std::vector<int> laps;
    std::vector<double> total, best;
};

double result_time(const std::string &field)
{
    int minutes = 0, seconds = 0, ms = 0;
    if (sscanf(field.c_str(), "%d:%d.%d", &minutes, &seconds, &ms) != 3)
        return -1;
    return minutes * 60.0 + seconds + ms / 1000.0;
}

ResultRows result_rows(const std::string &text)
{
    ResultRows rows;
    size_t at = 0;
    for (int line = 0; at < text.size(); line++) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string row = text.substr(at, end - at);
        at = end + 2;
        if (line < 2)
            continue;
        if (row.empty())
            break; // the gate times follow
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t bar; (bar = row.find('|', from)) != std::string::npos; from = bar + 1)
            fields.push_back(row.substr(from, bar - from));
        fields.push_back(row.substr(from));
        if (fields.size() != 6)
            break;
        rows.laps.push_back(atoi(fields[2].c_str()));
        rows.total.push_back(result_time(fields[3]));
        rows.best.push_back(result_time(fields[5]));
    }
    return rows;
}

RaceRun race_once(const std::string &home, int seconds, int compare)
{
    RaceRun run;
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < 8; m++)
        lineup[m] = ENTRY_ROBOT;
    g_tick = 0; // the roster's seed
    race_start(lineup, 0, 0, 0, 3, 1);
    EXPECT_STREQ(g_track_name, "pinewood");
    EXPECT_EQ(g_standings_count, 8);
    EXPECT_GE(g_start_tick, 1664);
    EXPECT_LE(g_start_tick, 1919);
    for (int m = 0; m < 8; m++) {
        EXPECT_NE(g_bikes[m], nullptr) << m;
        EXPECT_EQ(g_rider_kind[m], RIDER_COMPUTER) << m;
    }
    const int limit = g_start_tick + seconds * 128;
    int recovering_since[8];
    for (int &t : recovering_since)
        t = -1;
    while (!g_race_finished && g_tick < limit) {
        race_tick();
        if (g_tick == g_start_tick + compare * 128)
            run.state = race_state();
        for (int m = 0; m < 8; m++) {
            // A rider that reaches no point of its path for 40 s has its
            // path cursor moved on: the sign of a rider lost.
            if (g_bikes[m] && !g_bikes[m]->finished && g_tick > g_start_tick &&
                g_tick - g_bikes[m]->last_progress_tick > run.longest_stall)
                run.longest_stall = g_tick - g_bikes[m]->last_progress_tick;
            if (!g_bikes[m] || g_bikes[m]->recovery_count <= 0) {
                recovering_since[m] = -1;
                continue;
            }
            if (recovering_since[m] < 0)
                recovering_since[m] = g_tick;
            if (g_tick - recovering_since[m] > run.longest_recovery)
                run.longest_recovery = g_tick - recovering_since[m];
        }
    }
    run.ticks = g_tick;
    for (int m = 0; m < 8; m++) {
        Bike *b = g_bikes[m];
        if (!b)
            continue;
        run.finished += b->finished != 0;
        run.crossings += std::to_string(m) + ":";
        for (int g = 0; g < bike_get_gates_passed(b); g++)
            run.crossings += " " + std::to_string(bike_gate_crossing_tick(b, g));
        run.crossings += "\n";
    }
    run.results = file_read_all(home + "results.txt");
    size_t date = run.results.find("|Date=");
    if (date != std::string::npos)
        run.results.erase(date, run.results.find("\r\n", date) - date);
    return run;
}

// Through the game's own race start and race tick, the start gates, crashes,
// roost and ruts in it: a whole race of three laps on the compact sample track,
// every rider finishing at the line, none lost in recovery for long,
// and the same race again from the same seed crossing every gate on the same
// tick.
TEST(RaceScenario, EightComputerRidersRacePinewoodTheSameWayTwice)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-scenario", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        const int compare = 20, seconds = 300;
        RaceRun first = race_once(r.root.home, seconds, compare);
        printf("race: %d of 8 finished in %.1f s of race, longest recovery %.1f s, longest without progress %.1f s\n",
               first.finished, (first.ticks - g_start_tick) / 128.0, first.longest_recovery / 128.0,
               first.longest_stall / 128.0);
        printf("%s", first.crossings.c_str());
        EXPECT_EQ(first.finished, 8);
        EXPECT_EQ(g_race_finished, 1);
        // The winner rides all three laps; a rider he laps finishes at the
        // line after him, a lap or more short, but never part-way round one.
        int most = 0;
        for (int m = 0; m < 8; m++) {
            int n = bike_get_gates_passed(g_bikes[m]);
            most = n > most ? n : most;
            EXPECT_GE(n, 8) << m;
            EXPECT_TRUE(n > 0 && lap_entry_ends_lap(n - 1)) << m << " at " << n << " gates";
        }
        EXPECT_EQ(most, 24);
        // "@results.txt": the eight in order, most laps first, then the
        // earlier finish, with lap times a rider on this track can ride.
        ResultRows rows = result_rows(first.results);
        ASSERT_EQ(rows.laps.size(), 8u) << first.results;
        EXPECT_EQ(rows.laps[0], 3) << first.results;
        // Lap 1, from the start, is never a best lap: a rider lapped twice
        // finishes with that lap alone and no best lap (0:00.000).
        for (size_t i = 0; i < rows.laps.size(); i++) {
            if (rows.laps[i] <= 1) {
                EXPECT_EQ(rows.best[i], 0.0) << first.results;
            } else {
                EXPECT_GE(rows.best[i], 30.0) << first.results;
                EXPECT_LE(rows.best[i], 150.0) << first.results;
                EXPECT_LT(rows.best[i], rows.total[i]) << first.results;
            }
            if (i > 0) {
                EXPECT_LE(rows.laps[i], rows.laps[i - 1]) << first.results;
                if (rows.laps[i] == rows.laps[i - 1])
                    EXPECT_GE(rows.total[i], rows.total[i - 1]) << first.results;
            }
        }
        EXPECT_LT(first.longest_stall, 40 * 128);
        RaceRun second = race_once(r.root.home, seconds, compare);
        EXPECT_FALSE(first.state.empty());
        EXPECT_EQ(first.state, second.state);
        EXPECT_EQ(first.crossings, second.crossings);
        EXPECT_EQ(first.results, second.results);
        for (int m = 0; m < MAX_RIDERS; m++)
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        track_unload();
        physics_world_destroy();
    });
}

} // namespace
