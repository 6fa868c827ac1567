// The pure rules of race start: the roster shuffle, the start tick, the grid,
// the lineup, the robot searches, the reload choice and the lines pruning.
#include "game/race/race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <set>
#include <string>

#include "files/services.h"
#include "game/shell/settings.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"
#include "track/race_limits.h"

namespace {

TEST(RaceStart, ShuffleMovesEveryEntryAndRepeatsForASeed)
{
    // Comparing entries with their own index is stricter than asking for a permutation, and the
    // set catches what that misses: one robot drawn twice and another left out.
    for (uint32_t seed : {0u, 1u, 1919u, 123456789u}) {
        int order[ROBOT_ROSTER_SIZE], again[ROBOT_ROSTER_SIZE];
        roster_shuffle(order, seed);
        roster_shuffle(again, seed);
        std::set<int> seen;
        for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
            EXPECT_NE(order[i], i) << "seed " << seed;
            EXPECT_EQ(order[i], again[i]);
            seen.insert(order[i]);
        }
        EXPECT_EQ(seen.size(), (size_t)ROBOT_ROSTER_SIZE);
    }
    int a[ROBOT_ROSTER_SIZE], b[ROBOT_ROSTER_SIZE];
    roster_shuffle(a, 5);
    roster_shuffle(b, 6);
    EXPECT_NE(memcmp(a, b, sizeof a), 0);
}

TEST(RaceStart, StartTickBetweenThirteenAndFifteenSeconds)
{
    // The bounds start outside the range, so the first draw sets both. At 128 ticks a second 1664
    // is 13 * 128 and 1919 is 15 * 128 - 1.
    int low = 1 << 30, high = 0;
    for (uint32_t seed = 0; seed < 200; seed++) {
        mt_seed(seed);
        int t = race_start_tick_draw();
        EXPECT_GE(t, 1664);
        EXPECT_LE(t, 1919);
        low = t < low ? t : low;
        high = t > high ? t : high;
    }
    // A draw stuck in the middle would pass the range checks, so the seeds must also reach close
    // to both ends.
    EXPECT_LT(low, 1700);
    EXPECT_GT(high, 1880);
}

TEST(RaceStart, GridRowsAndNoGrid)
{
    StartingGrid saved_grid = g_starting_grid;
    // g_terrain is about to point at a local, so it has to be put back before the test returns.
    // The checks are EXPECT because an early return from ASSERT would skip that.
    Terrain *saved_terrain = g_terrain;
    Terrain ground = {};
    ground.extent = 1024;
    g_terrain = &ground;
    // With no grid the riders start from the middle of the terrain, 1024 / 2 = 512 on both axes,
    // and place 3 stands 15 further along x.
    g_starting_grid.count = 0;
    float x, z, h;
    grid_position(0, &x, &z, &h);
    EXPECT_FLOAT_EQ(x, 512);
    EXPECT_FLOAT_EQ(z, 512);
    EXPECT_FLOAT_EQ(h, 0);
    grid_position(3, &x, &z, &h);
    EXPECT_FLOAT_EQ(x, 527);

    g_starting_grid.count = 2;
    g_starting_grid.positions[0][0] = 100;
    g_starting_grid.positions[0][2] = 200;
    g_starting_grid.headings[0] = 0;
    g_starting_grid.positions[1][0] = 110;
    g_starting_grid.positions[1][2] = 200;
    g_starting_grid.headings[1] = (float)(M_PI / 2);
    // p % count picks the grid position and p / count the row; each row adds 10 along the heading
    // to a fixed 0.625. Place 5 on a grid of 2 is position 1 in row 2: 110 + 2 * 10 + 0.625 =
    // 130.625. Heading 0 runs along z, a quarter turn along x.
    const struct {
        int p;
        float x, z;
    } cases[] = {{0, 100, 200.625f}, {1, 110.625f, 200}, {2, 100, 210.625f}, {5, 130.625f, 200}};
    for (const auto &c : cases) {
        grid_position(c.p, &x, &z, &h);
        EXPECT_NEAR(x, c.x, 1e-4) << c.p;
        EXPECT_NEAR(z, c.z, 1e-4) << c.p;
    }
    g_starting_grid = saved_grid;
    g_terrain = saved_terrain;
}

TEST(RaceStart, LineupKeepsOneHumanAndNeverRunsEmpty)
{
    // With every slot empty outside a demo, slot 0 gets a robot so that the race has a rider.
    int lineup[MAX_RIDERS] = {};
    EXPECT_EQ(lineup_normalise(lineup, 7, 0), 7) << "the camera stays where it was";
    EXPECT_EQ(lineup[0], ENTRY_ROBOT);

    memset(lineup, 0, sizeof lineup);
    // The first human is viewed although a robot sits in a lower slot, and the second human's slot
    // is emptied, not given to a robot.
    lineup[2] = ENTRY_ROBOT;
    lineup[4] = ENTRY_HUMAN;
    lineup[9] = ENTRY_HUMAN;
    EXPECT_EQ(lineup_normalise(lineup, 0, 0), 4);
    EXPECT_EQ(lineup[4], ENTRY_HUMAN);
    EXPECT_EQ(lineup[9], ENTRY_EMPTY);

    memset(lineup, 0, sizeof lineup);
    lineup[3] = ENTRY_ROBOT;
    EXPECT_EQ(lineup_normalise(lineup, 0, 0), 3);

    // A demo fills the empty slots with its riders: no robot, slot 0 viewed.
    memset(lineup, 0, sizeof lineup);
    EXPECT_EQ(lineup_normalise(lineup, 7, 1), 0);
    EXPECT_EQ(lineup[0], ENTRY_EMPTY);
}

// A network race: the player on the place the server gave, the others after
// the grid in slot order, stepping over the player's place beyond the grid.
TEST(RaceStart, NetworkGridPlaces)
{
    const int grid = 4;
    struct {
        int own;
        std::vector<int> kinds;
        std::vector<int> places;
    } cases[] = {
        {2, {ENTRY_NETWORK, ENTRY_HUMAN, ENTRY_NETWORK}, {4, 2, 5}},
        {MAX_RIDERS, {ENTRY_HUMAN, ENTRY_NETWORK}, {0, 4}},
        {5, {ENTRY_NETWORK, ENTRY_NETWORK, ENTRY_HUMAN, ENTRY_NETWORK}, {4, 6, 5, 7}},
        {4, {ENTRY_NETWORK, ENTRY_HUMAN}, {5, 4}},
    };
    for (const auto &c : cases) {
        // The count carries over between calls, so the slots must be asked in order and each race
        // starts from 0. With own place 5 and a grid of 4 the network riders get 4, then 6 because
        // 5 is taken, then 7. An own place of MAX_RIDERS is out of range and leaves the player on
        // 0.
        int riders = 0;
        for (size_t i = 0; i < c.kinds.size(); i++)
            EXPECT_EQ(network_grid_slot(c.kinds[i], c.own, grid, &riders), c.places[i]) << c.own << " " << i;
    }
}

TEST(RaceStart, RosterSearches)
{
    int order[ROBOT_ROSTER_SIZE];
    roster_shuffle(order, 42);
    int row = roster_pick(order, 0, ENTRY_ROSTER + 55);
    ASSERT_GE(row, 0);
    EXPECT_STREQ(g_robot_roster[row].number, "55");
    EXPECT_STREQ(g_robot_roster[row].model, "yz250f");
    EXPECT_STREQ(g_robot_roster[row].personality, "quon");
    // The row picked also ends up at position k of the order, so one order serves a run of
    // searches with rising k.
    EXPECT_EQ(order[0], row);
    bool aliased = false;
    for (const auto &alias : g_model_aliases)
        aliased |= strcmp(alias[0], "yz250f") == 0 && strcmp(alias[1], "yz250f(2008)") == 0;
    EXPECT_TRUE(aliased);

    for (int k = 1; k < 10; k++) {
        int two = roster_pick(order, k, k % 2 ? ENTRY_ROBOT_TWO_STROKE : ENTRY_ROBOT_FOUR_STROKE);
        EXPECT_NE(strstr(g_robot_roster[two].model, k % 2 ? "125" : "250"), nullptr) << k;
    }
    // Twenty two-strokes only: the twenty-first search takes whatever sits at k.
    roster_shuffle(order, 9);
    for (int k = 0; k < 20; k++)
        EXPECT_NE(strstr(g_robot_roster[roster_pick(order, k, ENTRY_ROBOT_TWO_STROKE)].model, "125"), nullptr);
    // Read before the call, because a pick may rearrange the order.
    int at20 = order[20];
    EXPECT_EQ(roster_pick(order, 20, ENTRY_ROBOT_TWO_STROKE), at20);
    EXPECT_EQ(roster_pick(order, ROBOT_ROSTER_SIZE, ENTRY_ROBOT), -1) << "at most 80 robots";

    // The table itself: numbers 20..99 in order, textures of the table's form.
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
        EXPECT_EQ(std::to_string(20 + i), g_robot_roster[i].number);
        if (g_robot_roster[i].rider_texture) {
            EXPECT_EQ(std::string(g_robot_roster[i].rider_texture).rfind("@rider_body-alt", 0), 0u);
        }
    }
    EXPECT_STREQ(g_robot_roster[3].bike_texture, "@kx125-alt1.png");
    EXPECT_STREQ(g_robot_roster[39].model, "yz250f_se(2006)");
    EXPECT_STREQ(g_robot_roster[61].bike_texture, "@crf250-alt2.png");
    EXPECT_STREQ(g_robot_roster[79].wheel_texture, "@wheels-alt1.png");
    EXPECT_EQ(g_robot_roster[19].rider_texture, nullptr);
}

TEST(RaceStart, TrackReloadDecision)
{
    // Names are compared with their case, so Pinewood is not pinewood. An edited track is loaded
    // again in a network race but kept offline, and the reload flag forces a load even of the
    // track already there.
    const struct {
        const char *loaded, *chosen;
        int network, edited, reload, load;
    } cases[] = {
        {nullptr, "pinewood", 0, 0, 0, 1}, {"", "pinewood", 0, 0, 0, 1},
        {"pinewood", "pinewood", 0, 0, 0, 0}, {"pinewood", "Pinewood", 0, 0, 0, 1},
        {"pinewood", "highmoor", 0, 0, 0, 1}, {"pinewood", "pinewood", 1, 0, 0, 0},
        {"pinewood", "pinewood", 1, 1, 0, 1}, {"pinewood", "pinewood", 0, 1, 0, 0},
        {"pinewood", "pinewood", 0, 0, 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(race_track_needs_load(c.loaded, c.chosen, c.network, c.edited, c.reload), c.load)
            << (c.loaded ? c.loaded : "(none)") << " " << c.chosen << c.network << c.edited << c.reload;
}

} // namespace
