// The points series screens: the list's walk over pages, the standings table's
// blocks and cells, the grid of the next event and the buttons that start it.
#include "game/menu/menu_series.h"

#include "files/paths.h"
#include "game/race/race.h"
#include "game/race/series.h"
#include "tests/common/test_util.h"
#include "tests/game/menu/screens_fixture.h"
#include "tests/render/render_test_util.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <cstring>
#include <string>

namespace {

// A series of n robots numbered 20, 21, ... over events that end a stage where
// `ends` says so; stage points 50, 40, 30, ... by series rank.
void series_make(SeriesRecord *s, int n, const std::vector<int> &ends)
{
    // Zeroing comes first because events_done is not set below: a fresh series starts with no
    // event raced.
    memset(s, 0, sizeof *s);
    // The strings are heap copies because the record owns them: TearDown hands it to series_free.
    s->name = strdup("Test Cup");
    s->standings_name = strdup("@test.series_standings");
    s->rider_count = n;
    s->robot_skill = 1;
    for (int i = 0; i < n; i++)
        s->rider_numbers[i] = 20 + i;
    s->event_count = (int)ends.size();
    s->events = (SeriesEvent *)calloc(ends.size(), sizeof(SeriesEvent));
    for (int e = 0; e < s->event_count; e++) {
        SeriesEvent &event = s->events[e];
        event.name = strdup(("Event " + std::to_string(e + 1)).c_str());
        event.track = e % 2;
        // Only the second event is timed, at 5 minutes; a value of 0 leaves the others without a
        // time limit.
        event.minutes = e == 1 ? 5 : 0;
        event.laps = 3;
        for (int p = 0; p < 40; p++) {
            // Place points fall by one a place: 25, 24, 23 and so on. The biggest field in these
            // tests has 21 riders, so its last place, index 20, still earns 5.
            event.place_points[p] = 25 - p;
            // Nonzero stage points mark the event that ends a stage. An event with zeroes only
            // adds its place points to the stage that is still running.
            event.stage_points[p] = ends[e] ? 50 - 10 * p : 0;
        }
        // Places count from 0, so n is the last place in a field of n robots and the player. A
        // rider that event_done gets no place for stays there.
        for (int i = 0; i < MAX_RIDERS; i++)
            event.places[i] = n;
    }
}

// Records event e with the given places (rider index order, player last).
void event_done(SeriesRecord *s, const std::vector<int> &places)
{
    // The old count is the index of the event being recorded, so calls fill the events in order. A
    // test must not record more events than it gave series_make.
    SeriesEvent &event = s->events[s->events_done++];
    for (size_t i = 0; i < places.size(); i++)
        event.places[i] = places[i];
    // The ranks are worked out last, when both the new places and the raised count are in the
    // record.
    series_stage_ranks(s);
}

// Swaps the global series list for one the test builds with many(), and puts the old one back
// afterwards. The fixture owns the test's array and its records.
class SeriesScreens : public ScreensTest {
protected:
    SeriesRecord *saved_series = nullptr;
    int saved_count = 0, saved_selected = 0, saved_page = 0;
    // Filled by series_block_build and read by cell(), so a test has to build the block again
    // after each event before it looks at cells.
    SeriesBlock block;

    void SetUp() override
    {
        ScreensTest::SetUp();
        saved_series = g_series, saved_count = g_series_count;
        saved_selected = g_series_selected, saved_page = g_series_page;
        // With a null list and a count of 0, TearDown also works for a test that never calls
        // many().
        g_series = nullptr;
        g_series_count = 0;
    }
    void TearDown() override
    {
        // Frees as many records as the count says, so a test that frees them itself must set the
        // count to 0.
        for (int i = 0; i < g_series_count; i++)
            series_free(&g_series[i]);
        free(g_series);
        g_series = saved_series, g_series_count = saved_count;
        g_series_selected = saved_selected;
        g_series_active = g_series_event = -1;
        // The page entries point straight at the names of the series, so they are filled again
        // once the old list is back. Otherwise they would keep pointers into freed records.
        series_page_fill(saved_page);
        ScreensTest::TearDown();
    }
    // Meant for one call per test, since it overwrites g_series without freeing what was there.
    // The returned pointer leads into the array and lives as long as it does.
    SeriesRecord *many(int count, int n, const std::vector<int> &ends)
    {
        g_series = (SeriesRecord *)calloc((size_t)count, sizeof(SeriesRecord));
        g_series_count = count;
        for (int i = 0; i < count; i++)
            series_make(&g_series[i], n, ends);
        series_page_fill(0);
        return &g_series[0];
    }
    // The cell of a rider in a block's column.
    const char *cell(int rider, int column) { return block.cells[rider][column]; }
};

TEST_F(SeriesScreens, GridOfTheFirstAndLaterEvents)
{
    SeriesRecord *s = many(1, 5, {1, 1, 1});
    int lineup[MAX_RIDERS];
    ASSERT_EQ(series_grid(s, lineup), 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(lineup[i], ENTRY_ROSTER + 20 + i) << "file order";
    EXPECT_EQ(lineup[5], ENTRY_HUMAN) << "the player last";
    EXPECT_EQ(lineup[6], ENTRY_EMPTY);

    // Robot 3 won, the player came second, robot 0 was last; robots 1 and 2 tied.
    event_done(s, {5, 3, 3, 0, 2, 1});
    // From the second event on, riders line up from last place to first on every other slot from
    // 6. Six riders take slots 6, 8, 10, 12, 14 and 16.
    ASSERT_EQ(series_grid(s, lineup), 1);
    EXPECT_EQ(lineup[6], ENTRY_ROSTER + 20) << "the last-placed starts first, on slot 6";
    EXPECT_EQ(lineup[8], ENTRY_ROSTER + 21) << "equal places: index order";
    EXPECT_EQ(lineup[10], ENTRY_ROSTER + 22);
    EXPECT_EQ(lineup[12], ENTRY_ROSTER + 24);
    EXPECT_EQ(lineup[14], ENTRY_HUMAN);
    EXPECT_EQ(lineup[16], ENTRY_ROSTER + 23) << "the winner";
    for (int m : {0, 5, 7, 9, 18})
        EXPECT_EQ(lineup[m], ENTRY_EMPTY) << m;

    // Setting the count directly to the three events of the series is enough, as no places are
    // read for this answer.
    s->events_done = 3;
    EXPECT_EQ(series_grid(s, lineup), 0) << "nothing left to race";
}

TEST_F(SeriesScreens, BigFieldsStartFromTheMiddle)
{
    SeriesRecord *s = many(1, 20, {1, 1});
    std::vector<int> places;
    for (int i = 0; i <= 20; i++)
        places.push_back(20 - i);  // the player won, robot 0 was last
    event_done(s, places);
    int lineup[MAX_RIDERS];
    ASSERT_EQ(series_grid(s, lineup), 1);
    // With 21 riders there is no room for gaps. The last-placed gets slot 10, the next one slot 9
    // and the one after that slot 11, so the grid fills outwards from the middle.
    EXPECT_EQ(lineup[10], ENTRY_ROSTER + 20);
    EXPECT_EQ(lineup[9], ENTRY_ROSTER + 21);
    EXPECT_EQ(lineup[11], ENTRY_ROSTER + 22);
    EXPECT_EQ(lineup[20], ENTRY_HUMAN) << "the 21st placed takes the table's 21st slot";
}

TEST_F(SeriesScreens, TwoEventStageCells)
{
    // The first event gives no stage points and the second does, so the two form one stage and one
    // column. Rider 3 is the player, after robots 0 to 2.
    SeriesRecord *s = many(1, 3, {0, 1});
    series_block_build(s, 0, &block);
    ASSERT_EQ(block.stage_count, 1);
    EXPECT_EQ(block.stage_numbers[0], 1);
    EXPECT_STREQ(cell(3, 0), "-");

    event_done(s, {0, 1, 3, 2});  // the player third
    series_block_build(s, 0, &block);
    // Places are stored from 0 and shown from 1, so the stored 2 reads as 3. The gap after the
    // dash is the event still to come.
    EXPECT_STREQ(cell(3, 0), "- (3-)");
    EXPECT_STREQ(cell(0, 0), "- (1-)");

    // The player wins: 48 points like robots 0 and 1, and the better place in the stage end.
    event_done(s, {2, 1, 3, 0});
    series_block_build(s, 0, &block);
    EXPECT_STREQ(cell(3, 0), "50 (3-1)");
    EXPECT_STREQ(cell(1, 0), "40 (2-2)");
    EXPECT_STREQ(cell(0, 0), "30 (1-3)");
    // Robot 2 was fourth twice: 22 + 22 = 44 place points against 48 for the others, so the
    // tie-break does not touch it.
    EXPECT_STREQ(cell(2, 0), "20 (4-4)");
    EXPECT_EQ(block.rows[0].rider, 3);
    EXPECT_EQ(block.rows[0].points, 50);
    EXPECT_EQ(block.rows[3].rider, 2);
    EXPECT_TRUE(block.last);
}

TEST_F(SeriesScreens, ThreeEventAndSingleEventStageCells)
{
    // Events 1 to 3 make up the first stage and event 4 the second. In the first, the robot earns
    // 25 + 24 + 25 = 74 and the player 73, which gives the robot the 50 stage points.
    SeriesRecord *s = many(1, 1, {0, 0, 1, 1});
    event_done(s, {0, 1});
    event_done(s, {1, 0});
    series_block_build(s, 0, &block);
    EXPECT_STREQ(cell(0, 0), "-") << "a stage of three shows nothing before its end";
    event_done(s, {0, 1});
    event_done(s, {1, 0});
    series_block_build(s, 0, &block);
    EXPECT_STREQ(cell(0, 0), "50 (1-2-1)");
    EXPECT_STREQ(cell(1, 1), "50 (1)") << "one event: the series rank";
    EXPECT_STREQ(cell(0, 1), "40 (2)");
}

TEST_F(SeriesScreens, TwelveStagesInTwoBlocks)
{
    SeriesRecord *s = many(1, 2, std::vector<int>(12, 1));
    for (int e = 0; e < 12; e++)
        event_done(s, {0, 1, 2});  // robot 0 wins every stage
    series_block_build(s, 0, &block);
    EXPECT_EQ(block.stage_count, 8);
    EXPECT_EQ(block.stage_numbers[7], 8);
    EXPECT_FALSE(block.last);
    EXPECT_EQ(block.rows[0].points, 8 * 50) << "the first block counts its own eight stages";
    series_block_build(s, 1, &block);
    EXPECT_EQ(block.stage_count, 4);
    EXPECT_EQ(block.stage_numbers[0], 9);
    EXPECT_EQ(block.stage_numbers[3], 12);
    EXPECT_TRUE(block.last);
    // Points run on from the first block: the second one shows four columns but its rows sum
    // twelve stages, 600 for the winner.
    EXPECT_EQ(block.rows[0].points, 12 * 50);
    EXPECT_EQ(block.rows[2].points, 12 * 30);
}

TEST_F(SeriesScreens, EqualPointsOrderByTheLatestRank)
{
    SeriesRecord *s = many(1, 1, {1, 1});
    event_done(s, {0, 1});
    event_done(s, {1, 0});
    series_block_build(s, 0, &block);
    // Both riders have 50 + 40 = 90 points.
    EXPECT_EQ(block.rows[0].points, block.rows[1].points);
    EXPECT_EQ(block.rows[0].rider, 1) << "rank 0 in the latest stage";
    // More points come first whatever the rank, so b goes before a. At equal points the smaller
    // last value wins, so c goes before a.
    SeriesStandingRow a = {0, 10, 3}, b = {1, 12, 5}, c = {2, 10, 1};
    EXPECT_GT(series_standing_compare(&a, &b), 0);
    EXPECT_LT(series_standing_compare(&c, &a), 0);
}

TEST_F(SeriesScreens, ListWalkOverPages)
{
    many(25, 1, {1});
    // Row 0 is the back button, row 1 Prev Page, rows 2 to 21 the twenty entries and row 22 Next
    // Page.
    on(MENU_SERIES_LIST, 0);
    press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 2) << "no Prev Page on the first page";
    on(MENU_SERIES_LIST, 21);
    press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 22);
    press(KEY_ENTER);
    EXPECT_EQ(g_series_page, 1);
    // Entry 4 of page 1 is series 1 * 20 + 4 = 24, the last of the 25.
    EXPECT_EQ(g_series_entries[4].label, g_series[24].name);
    EXPECT_EQ(g_series_entries[5].label, nullptr);
    // Page 1 has 5 entries and no Next Page: down from the fifth stays on it.
    on(MENU_SERIES_LIST, 6);
    press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 6);
    on(MENU_SERIES_LIST, 22);  // where Next Page stood: walks back up
    press(KEY_LEFT);
    EXPECT_EQ(g_menu_row, 6);
    on(MENU_SERIES_LIST, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_series_page, 0);
    press(KEY_UP);
    EXPECT_EQ(g_menu_row, 0);
    // Row 3 is the second entry, so series 1 is selected.
    on(MENU_SERIES_LIST, 3);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_SERIES_STANDINGS);
    EXPECT_EQ(g_menu_row, 0);
    EXPECT_EQ(g_series_selected, 1);

    // With no series only the back row can be reached.
    for (int i = 0; i < g_series_count; i++)
        series_free(&g_series[i]);
    // A count of 0 keeps TearDown from freeing the records twice, and the refill below drops the
    // labels that pointed at their names.
    g_series_count = 0;
    series_page_fill(0);
    on(MENU_SERIES_LIST, 0);
    press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 0);
}

TEST_F(SeriesScreens, EnterPracticeAndReset)
{
    ScopedTempDir dir("series_screen");
    char *saved_folder = g_search_folders[0];
    int saved_count_folders = g_search_folder_count;
    std::string folder = dir.path + "/";
    // The global borrows the string's buffer, so `folder` has to stay unchanged until the saved
    // folder is put back at the end.
    g_search_folders[0] = (char *)folder.c_str();
    g_search_folder_count = 1;
    const char *track_dirs[] = {"pinewood", "highmoor"};
    const char **saved_dirs = g_track_dirs;
    int saved_tracks = g_track_count;
    g_track_dirs = track_dirs;
    g_track_count = 2;
    g_cfg_record.index = 1;

    SeriesRecord *s = many(2, 2, {0, 1, 1});
    event_done(s, {0, 1, 2});
    g_series_selected = 0;
    // Row 1 enters the next event, row 2 is practice and row 3 resets the points.
    on(MENU_SERIES_STANDINGS, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    ASSERT_EQ(g_race_start_calls.size(), 1u);
    const RaceStartCall &call = g_race_start_calls[0];
    // Minutes become ticks at 128 a second: 5 * 60 * 128 = 38400.
    EXPECT_EQ(call.time_limit, 5 * 60 * 128) << "event 2 is timed";
    EXPECT_EQ(call.laps, 3);
    EXPECT_EQ(call.skill, 1);
    EXPECT_EQ(call.record, 1);
    EXPECT_EQ(call.play_demo, 0);
    EXPECT_EQ(call.lineup[6], ENTRY_HUMAN) << "the player was last in event 1";
    EXPECT_EQ(call.lineup[10], ENTRY_ROSTER + 20);
    EXPECT_EQ(g_cfg_track.index, 1);
    EXPECT_EQ(g_net_leave_calls, 1);
    EXPECT_EQ(g_series_active, 0);
    EXPECT_EQ(g_series_event, 1);

    // Being raced: entering again does nothing.
    on(MENU_SERIES_STANDINGS, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_SERIES_STANDINGS);
    EXPECT_EQ(g_race_start_calls.size(), 1u);

    // Practice on another series counts nothing.
    g_series_active = g_series_event = -1;
    g_series_selected = 1;
    on(MENU_SERIES_STANDINGS, 2);
    press(' ');
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    EXPECT_EQ(g_race_start_calls.size(), 2u);
    EXPECT_EQ(g_series_active, -1);

    // Reset Points starts the series again and rewrites its standings.
    g_series_selected = 0;
    on(MENU_SERIES_STANDINGS, 3);
    press(KEY_ENTER);
    EXPECT_EQ(s->events_done, 0);
    // The '@' in the standings name stands for a search folder, here the temporary one.
    EXPECT_TRUE(file_exists(dir / "test.series_standings"));
    EXPECT_EQ(file_read_all(dir / "test.series_standings"), "");

    // Every event done: the buttons only close the menu.
    s->events_done = 3;
    on(MENU_SERIES_STANDINGS, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    EXPECT_EQ(g_race_start_calls.size(), 2u);
    EXPECT_EQ(g_series_active, -1);

    // The globals must let go of the local array and string before these go out of scope.
    g_track_dirs = saved_dirs;
    g_track_count = saved_tracks;
    g_search_folders[0] = saved_folder;
    g_search_folder_count = saved_count_folders;
}

}  // namespace
