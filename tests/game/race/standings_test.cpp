// The running order, the laps of a timed race, the end of a race, the
// missed-gate penalties, the results file and the off-course and ghost rules.
#include "tests/game/race/race_fixture.h"

#include "bike/physics/state_history.h"
#include "files/paths.h"
#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"

#include <string>

namespace {

// The first value is one step past first, so every(5, 7) gives 5, 10 and so on up to 35, never
// first itself.
std::vector<double> every(double step, int count, double first = 0)
{
    std::vector<double> s;
    for (int i = 0; i < count; i++)
        s.push_back(first + step * (i + 1));
    return s;
}

// Slot 7 leads with three gates although its last one is the latest. Slot 1 beats the other
// two-gate riders by a second. Slots 2 and 4 tie at 20 s, and the lower slot goes first although
// slot 4 was set up before it.
TEST_F(RaceTest, OrderByGatesThenTimeThenSlot)
{
    timed(4, {10, 20});
    timed(2, {10, 20});
    timed(7, {10, 20, 30});
    timed(1, {10, 19});
    timed(3, {});
    standings_update();
    ASSERT_EQ(g_standings_count, 5);
    const int order[] = {7, 1, 2, 4, 3};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(g_standings[i].slot, order[i]) << i;
    // A rider without a gate has tick 0, the earliest of all, so the gate count has to be compared
    // before the time.
    EXPECT_EQ(g_standings[4].last_gate_tick, 0);
    EXPECT_FALSE(g_race_finished);
}

// 10 minutes and 2 laps: the leader's laps end at 2:30, 5:00, 7:30, 9:50 and 11:40.
TEST_F(RaceTest, TimedRaceFixesItsLapsOnceTheTimeIsUp)
{
    g_time_limit_ticks = 10 * 60 * 128;
    g_laps = 2;
    g_total_laps = g_half_laps = RACE_UNDECIDED_LAPS;
    const double lap_end[] = {150, 300, 450, 590, 700};
    std::vector<double> s;
    // Lap 1 has three gates and each later lap four, so laps end after 3, 7, 11, 15 and 19 gates.
    // Each lap's gates are spread evenly up to its end time.
    for (int lap = 0; lap < 5; lap++) {
        int gates = lap == 0 ? 3 : 4;
        double from = lap == 0 ? 0 : lap_end[lap - 1];
        for (int g = 1; g <= gates; g++)
            s.push_back(from + (lap_end[lap] - from) * g / gates);
    }
    Bike *leader = timed(0, s);
    timed(1, {20, 40});
    // All 19 crossing times are already stored; only this count tells the standings how far the
    // leader has come, so the test moves it by hand along with g_tick.
    leader->gates.gates_passed = 7; // two laps
    g_tick = 280 * 128;
    standings_update();
    EXPECT_EQ(g_half_laps, RACE_UNDECIDED_LAPS);
    // Half of the ten minutes is 300 s, the very tick on which the leader ends lap 2. The half-way
    // count is then fixed at those two laps plus one.
    g_tick = 300 * 128;
    standings_update();
    EXPECT_EQ(g_half_laps, 2 + 1) << "the leader had 2 laps at half time";

    leader->gates.gates_passed = 15; // four laps
    g_tick = 650 * 128; // time up, nobody has reached the end of lap 5
    standings_update();
    EXPECT_EQ(g_total_laps, RACE_UNDECIDED_LAPS);

    // Lap 5 ends at 700 s, the first lap end after the 600 s limit. The total becomes those five
    // laps plus the two of g_laps, so the leader still has two to ride and the race stays open.
    leader->gates.gates_passed = (int)s.size();
    g_tick = 700 * 128 + 1;
    standings_update();
    EXPECT_EQ(g_total_laps, 5 + 2);
    EXPECT_FALSE(g_race_finished);
}

TEST_F(RaceTest, RaceEndsWhenNobodyIsStillRacing)
{
    ScopedTempDir dir("standings");
    char *saved_folder = g_search_folders[0];
    int saved_count = g_search_folder_count;
    std::string folder = dir.path + "/";
    // The global keeps a bare pointer into the local string, so folder must live, unchanged, until
    // the saved pointer is put back at the end of the test.
    g_search_folders[0] = (char *)folder.c_str();
    g_search_folder_count = 1;

    g_laps = 1;
    Bike *a = timed(0, {10, 20, 30});
    Bike *b = timed(1, {11, 21});
    g_tick = 31 * 128;
    a->finished = 1;
    standings_update();
    EXPECT_FALSE(g_race_finished) << "slot 1 still races";
    EXPECT_FALSE(file_exists(dir / "results.txt"));

    // Gate indices count from 0, so index 2 is the third gate, the last of a one-lap race. The
    // crossing tick and the gate count are set separately and have to agree.
    bike_set_gate_tick(b, 2, 32 * 128);
    b->gates.gates_passed = 3;
    b->finished = 1;
    standings_update();
    EXPECT_TRUE(g_race_finished);
    EXPECT_TRUE(file_exists(dir / "results.txt"));
    // No file under the .new name may be left beside the finished results.
    EXPECT_FALSE(file_exists(dir / "results.txt.new"));
    ASSERT_EQ(g_results_count, 2);
    EXPECT_EQ(g_results[0].slot, 0);

    // Frozen once finished.
    bike_reset_gates(a, 0);
    // Slot 0 has just lost its gates, so a fresh count would drop it behind slot 1. Still finding
    // it first with three gates shows the order was not rebuilt.
    standings_update();
    EXPECT_EQ(g_standings[0].slot, 0);
    EXPECT_EQ(g_standings[0].gates_passed, 3);

    g_search_folders[0] = saved_folder;
    g_search_folder_count = saved_count;
}

// A replayed rider keeps the race open until 10 s past its last record.
TEST_F(RaceTest, ReplayedRiderTimesOutTenSecondsAfterItsLastState)
{
    char *saved_folder = g_search_folders[0];
    int saved_count = g_search_folder_count;
    g_search_folder_count = 0; // no results file
    Bike *a = timed(0, {10, 20, 30});
    a->finished = 1;
    timed(1, {11});
    g_rider_kind[1] = RIDER_REMOTE;
    state_history_clear(1);
    // The record stays zeroed because only the ticks it is stored under matter here.
    BikeStateRecord record = {};
    add_state_to_history(1, &record, 2000);
    add_state_to_history(1, &record, 3000);
    // Ten seconds are 1280 ticks. With the last record at 3000 the rider still races at 4280, and
    // the race ends at 4281.
    const struct {
        int tick;
        int finished;
    } cases[] = {{2500, 0}, {3000 + 1280, 0}, {3000 + 1281, 1}};
    for (const auto &c : cases) {
        // A finished race keeps its standings, so the flag has to be cleared before each case or
        // the later ones would test nothing.
        g_race_finished = 0;
        g_tick = c.tick;
        standings_update();
        EXPECT_EQ(g_race_finished, c.finished) << c.tick;
    }
    state_history_clear(1);
    g_race_finished = 0;
    g_tick = 100;
    standings_update();
    EXPECT_TRUE(g_race_finished) << "an empty history does not race";
    state_history_clear(1);
    g_search_folders[0] = saved_folder;
    g_search_folder_count = saved_count;
}

// Missed gates 1 and 2, then 3 s for a stretch the field rides in 10 s: 10 + 1 - 3 = 8 s added.
TEST_F(RaceTest, MissedGatePenalty)
{
    timed(0, {10, -1, -1, 13});
    timed(1, {10, 13, 16, 20});
    // The standings are filled directly, without standings_update, so the end of the race is not
    // judged here. The returned count must be stored by hand.
    g_standings_count = standings_fill(g_standings);
    // Slot 1 rode from gate 0 to gate 3 in 20 - 10 = 10 s. Slot 0's 3 s, with two gates missed on
    // the way, does not pull the value down.
    EXPECT_EQ(segment_typical_ticks(0, 3), 10 * 128);
    // Index -1 stands for the start, so the segment runs from 0 to the first gate at 10 s.
    EXPECT_EQ(segment_typical_ticks(-1, 0), 10 * 128);
    EXPECT_EQ(segment_typical_ticks(7, 9), 60 * 128) << "nobody rode it";
    results_build();
    ASSERT_EQ(g_results_count, 2);
    EXPECT_EQ(g_results[0].slot, 1);
    EXPECT_EQ(g_results[1].slot, 0);
    // The penalty turns 13 s into 21 s, behind slot 1's 20 s, so the rider who crossed first comes
    // second. The gate count stays whole.
    EXPECT_EQ(g_results[1].last_gate_tick, 13 * 128 + 8 * 128);
    EXPECT_EQ(g_results[1].gates_passed, 4);
}

// A penalty of 56 s against a best lap of 20 s costs two laps and leaves 16 s.
TEST_F(RaceTest, PenaltyLongerThanTheBestLapCostsLaps)
{
    // Slot 0 ends lap 1 at 15 s and lap 2 at 35 s, then misses three gates and ends lap 3 at 60 s.
    // Slot 1 needs 80 s for that last stretch, so the penalty is 80 + 1 - 25 = 56 s.
    std::vector<double> x = every(5, 7);
    x.insert(x.end(), {-1, -1, -1, 60});
    timed(0, x);
    timed(1, every(20, 11));
    g_standings_count = standings_fill(g_standings);
    EXPECT_EQ(result_best_lap(g_bikes[0], 3), 2);
    results_build();
    const StandingEntry *e = g_results[0].slot == 0 ? &g_results[0] : &g_results[1];
    // Two best laps of 20 s come off the 56 s, each costing four gates: 11 - 8 = 3. The remaining
    // 16 s are added to the last crossing.
    EXPECT_EQ(e->gates_passed, 3);
    EXPECT_EQ(e->last_gate_tick, 60 * 128 + 16 * 128);
}

TEST_F(RaceTest, BestLapSkipsLapOneAndKeepsTies)
{
    // Laps 1..4 take 5, 20, 15, 15 s.
    Bike *b = timed(0, {1, 3, 5, 10, 15, 20, 25, 28, 31, 35, 40, 50, 55, 60, 65});
    EXPECT_EQ(result_best_lap(b, 4), 3);
    // Lap 1 does not count, so a rider with one lap has no best lap and gets 0. With two laps, lap
    // 2 wins with 20 s although lap 1 took only 5 s.
    EXPECT_EQ(result_best_lap(b, 1), 0);
    EXPECT_EQ(result_best_lap(b, 2), 2);
}

TEST_F(RaceTest, ResultsFileLayout)
{
    ScopedTempDir dir("results");
    char *saved_folder = g_search_folders[0];
    int saved_count = g_search_folder_count;
    std::string folder = dir.path + "/";
    g_search_folders[0] = (char *)folder.c_str();
    g_search_folder_count = 1;
    char saved_track[sizeof g_track_name];
    memcpy(saved_track, g_track_name, sizeof saved_track);
    snprintf(g_track_name, sizeof g_track_name, "pinewood");

    g_laps = 2;
    // The race starts at 13 s on the clock and at() shifts each crossing by that much, so the
    // times in the file must come out relative to the start.
    g_start_tick = 1664;
    auto at = [](double s) { return 1664.0 / 128 + s; };
    Bike *a = timed(3, {at(10), at(20), at(30.5), at(40), at(50), at(60), at(70.25)});
    // Slot 5 rides from gate 0 to gate 2 in 20 s, where slot 3 takes 20.5 s. The missed gate
    // therefore costs 20.5 + 1 - 20 = 1.5 s, and the total is 1:13.500.
    Bike *b = timed(5, {at(11), -1, at(31), at(41), at(51), at(61), at(72)});
    Bike *c = timed(6, {at(12), at(22)});
    a->finished = b->finished = 1;
    g_rider_kind[6] = RIDER_REMOTE; // a replayed rider without records: no longer racing
    state_history_clear(6);
    g_tick = (int32_t)(at(80) * 128);
    standings_update();
    ASSERT_TRUE(g_race_finished);
    std::string text = file_read_all(dir / "results.txt");
    size_t date = text.find("|Date=");
    ASSERT_NE(date, std::string::npos);
    size_t eol = text.find("\r\n", date);
    // The date changes from run to run, so everything after the six characters of "|Date=" is cut
    // before comparing.
    text.erase(date + 6, eol - date - 6);
    // The penalty shows in the total only: the gate list keeps the plain 72.000 and prints a
    // missed gate as -1. Slot 6, with two gates and no full lap, appears in neither part.
    const char *golden = "Time=0.00|Laps=2|Track=pinewood|Date=\r\n"
                         " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
                         "   7 | crf450(2013) |    2 |   1:10.250 |    2 |   0:39.750\r\n"
                         "   7 | crf450(2013) |    2 |   1:13.500 |    2 |   0:41.000\r\n"
                         "\r\n7\r\n  10.000   20.000   30.500\r\n  40.000   50.000   60.000   70.250\r\n"
                         "\r\n7\r\n  11.000       -1   31.000\r\n  41.000   51.000   61.000   72.000\r\n";
    EXPECT_EQ(text, golden);
    (void)c;
    memcpy(g_track_name, saved_track, sizeof saved_track);
    g_search_folders[0] = saved_folder;
    g_search_folder_count = saved_count;
}

TEST_F(RaceTest, OffCourseTable)
{
    // The leader rides 10 s a gate; the reference segment ending at gate 2 takes 10 s.
    timed(0, {10, 20, 30, 40});
    Bike *slow = timed(1, {10, 20});
    g_standings_count = standings_fill(g_standings);
    // Allowed: start 20 s + 10 s x 1.5 + 10 s bias = 45 s.
    const struct {
        double now;
        int off;
    } cases[] = {{44.9, 0}, {45.0, 1}, {60, 1}};
    for (const auto &c : cases) {
        // The rider has not crossed gate 2 yet, so the current time is measured against the limit,
        // and 45.0 s exactly is already too late.
        g_tick = (int32_t)(c.now * 128);
        EXPECT_EQ(rider_off_course(slow, 2), c.off) << c.now;
    }
    g_tick = 100 * 128;
    EXPECT_FALSE(rider_off_course(slow, 4)) << "the leader has not passed beyond gate 4";
    // Once the gate is crossed, the crossing time decides and not the clock, which stands at 100
    // s: 50 s is off course, 44 s is not.
    bike_set_gate_tick(slow, 2, 50 * 128);
    slow->gates.gates_passed = 3;
    EXPECT_TRUE(rider_off_course(slow, 2)) << "crossed at 50 s, after the 45 s allowed";
    bike_set_gate_tick(slow, 2, 44 * 128);
    EXPECT_FALSE(rider_off_course(slow, 2));
}

TEST_F(RaceTest, GhostTable)
{
    EXPECT_TRUE(rider_is_ghost(9)) << "no bike";
    timed(0, {});
    timed(1, {});
    g_rider_kind[0] = RIDER_LOCAL;
    g_rider_kind[1] = RIDER_REMOTE;
    EXPECT_FALSE(rider_is_ghost(0));
    state_history_clear(1);
    EXPECT_TRUE(rider_is_ghost(1)) << "empty history";
    BikeStateRecord record = {};
    add_state_to_history(1, &record, 1000);
    add_state_to_history(1, &record, 1200);
    const struct {
        // The rider is shown from one second (128 ticks) before its first record to one second
        // after its last: 1000 - 128 = 872 and 1200 + 128 = 1328, both included.
        int tick;
        int ghost;
    } cases[] = {{871, 1}, {872, 0}, {1100, 0}, {1328, 0}, {1329, 1}};
    for (const auto &c : cases) {
        g_tick = c.tick;
        EXPECT_EQ(rider_is_ghost(1), c.ghost) << c.tick;
    }
    state_history_clear(1);
}

} // namespace
