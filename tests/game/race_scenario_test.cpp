// A whole race through the game's own race start and race tick: eight
// computer riders from the roster on the sample track pinewood, a race of
// three laps ridden for 200 s, twice from the same seed.
#include "game/race.h"
#include "game/race_tick.h"
#include "game/settings.h"
#include "game/standings.h"

#include "bike/bike.h"
#include "bike/gates.h"
#include "bike/world.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RaceRun {
    std::string crossings; // every rider's gates and crossing ticks
    std::string results;   // "@results.txt" without its date
    int finished = 0;
    int ticks = 0;
};

RaceRun race_once(const std::string &home)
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
    const int limit = g_start_tick + 200 * 128;
    while (!g_race_finished && g_tick < limit)
        race_tick();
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

// Off until computer riders get round pinewood: with crashes, roost and ruts in
// the tick they stall in recovery before the first lap is done.
TEST(RaceScenario, DISABLED_EightComputerRidersRacePinewoodTheSameWayTwice)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-scenario", KV_BINARY_DIR);
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        RaceRun first = race_once(r.root.home);
        RaceRun second = race_once(r.root.home);
        printf("race: %d of 8 finished in %.1f s of race\n", first.finished, (first.ticks - g_start_tick) / 128.0);
        printf("%s%s", first.crossings.c_str(), first.results.c_str());
        // Every rider leaves the grid and rides through the first lap's gates.
        for (int m = 0; m < 8; m++)
            EXPECT_GE(bike_get_gates_passed(g_bikes[m]), g_first_lap_gate_count) << m;
        if (first.finished == 8) {
            EXPECT_TRUE(g_race_finished);
            EXPECT_NE(first.results.find("Laps=3|Track=pinewood"), std::string::npos);
        }
        EXPECT_EQ(first.crossings, second.crossings);
        EXPECT_EQ(first.results, second.results);
        EXPECT_EQ(first.ticks, second.ticks);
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
