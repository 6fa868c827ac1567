// Points series: the series and standings readers, stage rankings, recording an
// event from the results or the standings, and loading every series at start.
#include "game/race/series.h"

#include "files/file_index.h"
#include "files/paths.h"
#include "files/stream.h"
#include "game/hud/hud.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "tests/common/test_util.h"
#include "tests/game/race/race_fixture.h"
#include "tests/render/render_test_util.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "track/track_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The track list the series name their tracks from, put back afterwards.
struct ScopedTracks {
    // These initialisers run before the constructor's body, so they catch the globals before it
    // clears them.
    const char **dirs = g_track_dirs, **long_names = g_track_long_names;
    int count = g_track_count;
    ChoiceWidget track = g_cfg_track;
    ScopedTracks()
    {
        // Cleared first, so the build starts with no list and the saved arrays stay as they were.
        g_track_dirs = g_track_long_names = nullptr;
        g_track_count = 0;
        const char *names[] = {"pinewood/terrain.hf", "highmoor/terrain.hf", nullptr};
        // The names end with a null pointer. The callback fills in nothing and returns -1, so the
        // list is built without any long name from a terrain file.
        track_list_build(names, [](const char *, char *, int) { return -1; });
    }
    ~ScopedTracks()
    {
        // The test's list has to go while the globals still point at it; after the saved pointers
        // are back it could no longer be reached.
        track_list_free();
        g_track_dirs = dirs;
        g_track_long_names = long_names;
        g_track_count = count;
        g_cfg_track = track;
    }
};

// A line of numbers rising or falling by a fixed step: table(3, 25, -1) gives 25 24 23. With 25
// and -1 the points for a place counted from 0 are 25 - place, which the ranking tests rely on.
std::string table(int count, int first, int step)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s += std::to_string(first + step * i) + " ";
    return s + "\n";
}

// As a stage table, all zeros mean that the event does not end a stage.
std::string zeros(int count) { return table(count, 0, 0); }

// An event: place points 25, 22, 20, ... and the stage table given.
std::string event_text(const char *name, const char *track, const std::string &stage)
{
    return std::string(name) + " " + track + " 0 3\n" + table(40, 25, -1) + stage;
}

// The event count is given apart from the events, so a test can make the two disagree. Rider
// numbers run from 20 to 99 and then start again: the robot at index 80 is 20 once more.
std::string series_text(int robots, const std::string &events, int event_count, const char *skill = "Amateur")
{
    std::string s = "\"Spring Cup\" " + std::to_string(robots) + " " + skill + "\n";
    for (int i = 0; i < robots; i++)
        s += std::to_string(20 + i % 80) + " ";
    return s + "\n" + std::to_string(event_count) + "\n" + events;
}

// The path is made up and no such file is opened; the reader derives the name of the standings
// file from it.
int read_text(SeriesRecord *series, const std::string &text)
{
    Stream stream;
    stream_init_memory(&stream, text.data(), (int)text.size());
    return series_read(series, &stream, "cups/spring.series");
}

void standings_text(SeriesRecord *series, const std::string &text)
{
    Stream stream;
    stream_init_memory(&stream, text.data(), (int)text.size());
    series_standings_read(series, &stream);
}

std::string standings_written(const SeriesRecord *series)
{
    char *buffer = nullptr;
    size_t size = 0;
    // The buffer and its size are settled by fclose, so they are read after it, and the buffer is
    // then the caller's to free.
    FILE *file = open_memstream(&buffer, &size);
    Stream stream;
    memset(&stream, 0, sizeof stream);
    stream.file = file;
    series_standings_write(series, &stream);
    fclose(file);
    std::string out(buffer, size);
    free(buffer);
    return out;
}

// Quoted and bare names are mixed on purpose: the quotes are dropped, and they are needed just
// where a name holds a space. The two events differ in their stage tables, all zeros against all
// tens, which decides whether each ends a stage.
TEST(SeriesRead, ItemsInOrderWithQuotedNames)
{
    ScopedTracks tracks;
    std::string events = event_text("\"Round One\"", "pinewood", zeros(40)) +
                         event_text("Two", "\"highmoor\"", table(40, 10, 0));
    SeriesRecord s;
    ASSERT_EQ(read_text(&s, series_text(5, events, 2, "Novice")), 1);
    EXPECT_STREQ(s.name, "Spring Cup");
    EXPECT_STREQ(s.standings_name, "@cups/spring.series_standings");
    EXPECT_EQ(s.rider_count, 5);
    EXPECT_EQ(s.robot_skill, 0);
    EXPECT_EQ(s.rider_numbers[4], 24);
    ASSERT_EQ(s.event_count, 2);
    EXPECT_EQ(s.events_done, 0);
    EXPECT_STREQ(s.events[0].name, "Round One");
    EXPECT_EQ(s.events[0].track, track_list_find("pinewood"));
    EXPECT_EQ(s.events[1].track, track_list_find("highmoor"));
    EXPECT_EQ(s.events[0].laps, 3);
    EXPECT_EQ(s.events[0].place_points[0], 25);
    // Place points may be negative: the last of the 40 is 25 - 39 = -14 and is kept as read.
    EXPECT_EQ(s.events[0].place_points[39], 25 - 39);
    EXPECT_EQ(s.events[0].place_points[40], 0) << "only 40 are read";
    EXPECT_FALSE(series_event_ends_stage(&s.events[0]));
    EXPECT_TRUE(series_event_ends_stage(&s.events[1]));
    // With 5 robots the riders have indices 0 to 5, the player last, and places also run from 0 to
    // 5. Place 5 is therefore both the last place and the mark for not finishing.
    EXPECT_EQ(s.events[1].places[3], 5) << "nothing done: everyone did not finish";
    series_free(&s);
    series_free(&s);  // safe twice
}

TEST(SeriesRead, DroppedSeries)
{
    ScopedTracks tracks;
    std::string one = event_text("A", "pinewood", zeros(40));
    // The replace calls swap the robot count in the text: the quoted name takes characters 0 to
    // 11, a space follows, and the count 0 stands at 13. The one accepted case has 159 robots,
    // which with the player makes 160 riders.
    struct Case {
        const char *what;
        std::string text;
        int ok;
    } cases[] = {
        {"159 riders fill the field", series_text(159, one, 1), 1},
        {"160 riders leave no room for the player", series_text(160, one, 1), 0},
        {"a negative rider count", series_text(0, one, 1).replace(13, 1, "-1"), 0},
        {"the largest rider count", series_text(0, one, 1).replace(13, 1, "2147483647"), 0},
        {"39 numbers in the stage table", series_text(3, event_text("A", "pinewood", zeros(39)), 1), 0},
        {"a track not in the list", series_text(3, event_text("A", "nowhere", zeros(40)), 1), 0},
        {"fewer events than counted", series_text(3, one, 2), 0},
        {"an unclosed name", "\"Spring Cup 3 Expert 20 21 22 1\n" + one, 0},
        {"a rider number that is not a number", "Cup 2 Expert 20 x 1\n" + one, 0},
        {"an event count past the bound", series_text(3, one, SERIES_EVENTS_MAX + 1), 0},
        {"an empty file", "", 0},
    };
    for (const Case &c : cases) {
        // Left uninitialised, so the reader has to set the record up even when it refuses the
        // text. The check for null events and the series_free call below both depend on that.
        SeriesRecord s;
        EXPECT_EQ(read_text(&s, c.text), c.ok) << c.what;
        if (c.ok)
            EXPECT_EQ(s.rider_count, 159);
        else
            EXPECT_EQ(s.events, nullptr) << c.what;
        series_free(&s);
    }
    // An unknown skill name races Expert robots.
    SeriesRecord s;
    ASSERT_EQ(read_text(&s, series_text(2, one, 1, "Hard")), 1);
    EXPECT_EQ(s.robot_skill, 2);
    series_free(&s);
}

// Ranks are checked on four riders: robots at indices 0 to 2 and the player at 3. Each test first
// calls make, then reads standings, then asks for the ranks.
class SeriesRanks : public ::testing::Test {
protected:
    // Declared before the record, so the track list outlives it; TearDown frees the record before
    // either member is destroyed.
    ScopedTracks tracks;
    SeriesRecord s;
    // Three robots, events of place points 25 22 21 20 ...; stage ends given by 1.
    void make(const std::vector<int> &stage_ends)
    {
        std::string events;
        for (int end : stage_ends)
            events += event_text("E", "pinewood", end ? table(40, 10, -2) : zeros(40));
        ASSERT_EQ(read_text(&s, series_text(3, events, (int)stage_ends.size())), 1);
    }
    void TearDown() override { series_free(&s); }
};

TEST_F(SeriesRanks, ShortLastLineAndClampedPlaces)
{
    make({1, 1, 1});
    // Places count from 1 in the text and from 0 in the record, so the 4 that opens the second
    // line is stored as 3. A line counts as an event done when it holds a place for each of the
    // four riders.
    standings_text(&s, "1 2 3 4 \n4 3 2 1\n2 1 3\n");
    EXPECT_EQ(s.events_done, 2) << "the short third line does not count";
    EXPECT_EQ(s.events[1].places[0], 3);
    // A new reading replaces the old one. The first line is limited to 1 to 4 before it is stored:
    // 0 and -7 become place 0, 99 becomes 3, and 2 becomes 1. Written back with 1 added, that is 1
    // 4 1 2.
    standings_text(&s, "0 99 -7 2\n1 2 3 4 5 6\nx 1 2 3\n");
    ASSERT_EQ(s.events_done, 2) << "extra numbers are ignored; stray text ends the reading";
    EXPECT_EQ(s.events[0].places[0], 0);
    EXPECT_EQ(s.events[0].places[1], 3) << "limited to n";
    EXPECT_EQ(s.events[0].places[2], 0);
    EXPECT_EQ(standings_written(&s), "1 4 1 2 \n1 2 3 4 \n");
    standings_text(&s, "1 2 3 4\n1 2 3 4\n1 2 3 4\n1 2 3 4\n");
    EXPECT_EQ(s.events_done, 3) << "never past the event count";
}

TEST_F(SeriesRanks, TotalsThenTheBetterPlaceThenTheLowerIndex)
{
    // The first event has a zero stage table, so both events belong to one stage and the ranks are
    // looked up in the second, which ends it.
    make({0, 1});
    // Place points are 25 - place. Totals: rider 0 25 + 24 = 49; riders 1, 2
    // and 3 all 47, with places 2, 2 and 0 in the stage end.
    standings_text(&s, "1 2 2 4\n2 3 3 1\n");
    // Adding up place points has to come before the tie-breaks: rider 3 won the stage end, yet
    // stays behind rider 0 by 47 points to 49.
    series_stage_ranks(&s);
    const int *ranks = s.events[1].series_ranks;
    EXPECT_EQ(ranks[0], 0) << "the higher total beats the better place";
    EXPECT_EQ(ranks[3], 1) << "equal totals: the better place in the stage end";
    EXPECT_EQ(ranks[1], 2) << "equal totals and places: the lower index";
    EXPECT_EQ(ranks[2], 3);
}

TEST_F(SeriesRanks, StagesStartFromEqualFootingAndZeroTablesCarryForward)
{
    make({1, 0, 1});
    // Stage 1 (event 0): rider 1 wins. Stage 2 (events 1 and 2): rider 0 takes
    // 25 + 24, rider 1 22 + 25: rider 0 only wins when event 1 counts and the
    // points of stage 1 do not.
    standings_text(&s, "4 1 2 3\n1 4 4 4\n2 1 3 4\n");
    series_stage_ranks(&s);
    // In stage 2 riders 2 and 3 total 22 + 23 = 45 and 22 + 22 = 44, which gives the order 0 1 2
    // 3. If stage 1 were added, rider 1 would lead rider 0 by 72 to 71; if event 1 were left out,
    // rider 1 would win with 25 to 24.
    const int want_first[] = {3, 0, 1, 2}, want_second[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s.events[0].series_ranks[i], want_first[i]) << i;
        EXPECT_EQ(s.events[2].series_ranks[i], want_second[i]) << i;
    }
}

// Recording an event: riders found by their numbers, the player by kind.
class SeriesUpdate : public RaceTest {
protected:
    ScopedTracks tracks;
    ScopedTempDir dir{"series_update"};
    std::string folder;
    char *saved_folder = nullptr;
    int saved_count = 0;
    SeriesRecord *saved_series = nullptr;
    int saved_series_count = 0;

    void SetUp() override
    {
        RaceTest::SetUp();
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        folder = dir.path + "/";
        // The search folder borrows the characters of the member string, so that string must stay
        // unchanged until TearDown puts the old pointer back.
        g_search_folders[0] = (char *)folder.c_str();
        g_search_folder_count = 1;
        saved_series = g_series;
        saved_series_count = g_series_count;
        // Allocated with calloc because TearDown releases it with free.
        g_series = (SeriesRecord *)calloc(1, sizeof(SeriesRecord));
        g_series_count = 1;
        std::string events = event_text("A", "pinewood", zeros(40)) + event_text("B", "pinewood", table(40, 5, 0));
        ASSERT_EQ(read_text(&g_series[0], series_text(3, events, 2)), 1);
        // The record owns this name and series_free releases it, so the old one is freed and the
        // new one is a heap copy. The new name puts the standings file directly in the temporary
        // folder.
        free(g_series[0].standings_name);
        g_series[0].standings_name = strdup("@spring_standings");
        // Event 0 is both the event being raced and the next one due, since no event is done yet;
        // an update records under that condition.
        g_series_active = 0;
        g_series_event = 0;
    }
    void TearDown() override
    {
        // The record's contents go first, then the array that holds it, and the game's own series
        // come back last.
        series_free(&g_series[0]);
        free(g_series);
        g_series = saved_series;
        g_series_count = saved_series_count;
        g_series_active = g_series_event = -1;
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
        RaceTest::TearDown();
    }
    // Puts a rider with the given gate times in a slot. The number is what matches a robot to its
    // entry in the series, while RIDER_LOCAL marks the player, whose number 7 is not among the
    // series' robots.
    Bike *numbered(int slot, const char *number, const std::vector<double> &seconds, int kind = RIDER_COMPUTER)
    {
        Bike *b = timed(slot, seconds);
        snprintf(b->number, sizeof b->number, "%s", number);
        g_rider_kind[slot] = kind;
        return b;
    }
};

TEST_F(SeriesUpdate, FinishedRaceTakesTheResults)
{
    // The series has robots 20, 21 and 22 at indices 0 to 2 and the player at 3. Rider 99 is there
    // to take a place in the race that must not count in the series.
    g_laps = 1;
    numbered(0, "21", {10, 20, 30})->finished = 1;
    numbered(1, "7", {11, 21, 31}, RIDER_LOCAL)->finished = 1;
    numbered(2, "99", {12, 22, 32})->finished = 1;  // not in the series
    numbered(3, "20", {13, 23})->finished = 1;
    // Forty seconds into the race, later than the last gate time of 32 seconds.
    g_tick = 40 * 128;
    standings_update();  // the end of the race records the event
    ASSERT_TRUE(g_race_finished);
    const SeriesEvent &e = g_series[0].events[0];
    EXPECT_EQ(e.places[1], 0);
    EXPECT_EQ(e.places[3], 1) << "the player";
    // Robot 20 comes fourth in the race but third in the series, because places are counted over
    // the series' own riders and 99 is passed over.
    EXPECT_EQ(e.places[0], 2);
    EXPECT_EQ(e.places[2], 3) << "robot 22 never raced: did not finish";
    EXPECT_EQ(g_series[0].events_done, 1);
    EXPECT_EQ(g_series_active, -1);
    EXPECT_EQ(g_series_event, -1);
    // One line by rider index, each place with 1 added: places 2, 0, 3 and 1 become 3 1 4 2. No
    // file ending in .new may be left beside it.
    EXPECT_EQ(file_read_all(dir / "spring_standings"), "3 1 4 2 \n");
    EXPECT_FALSE(file_exists(dir / "spring_standings.new"));

    // A second call has nothing active and records nothing.
    series_standings_update();
    EXPECT_EQ(g_series[0].events_done, 1);
}

TEST_F(SeriesUpdate, LeftEarlyTakesTheStandings)
{
    struct Case {
        const char *what;
        int finished;
        double missed;  // -1: the player missed the second gate
        int player_place;
    } cases[] = {
        {"still racing: no place", 0, 21, 3},
        {"finished cleanly", 1, 21, 1},
        {"finished past a missed gate", 1, -1, 3},
    };
    for (const Case &c : cases) {
        // An update counts the event as done and clears the active series, so each case has to set
        // both back or it would record nothing.
        g_series[0].events_done = 0;
        g_series_active = g_series_event = 0;
        // With the race not finished the update works from g_standings, which is why they are
        // filled just before the call.
        g_race_finished = 0;
        numbered(0, "21", {10, 20, 30});
        // Finished is set here for the player alone. Robots take places from the standings as they
        // are, but the player needs a clean finish; otherwise the place is 3, as for a rider who
        // was not there.
        numbered(1, "7", {11, c.missed, 31}, RIDER_LOCAL)->finished = c.finished;
        numbered(2, "20", {12});
        g_tick = 35 * 128;
        g_standings_count = standings_fill(g_standings);
        series_standings_update();
        const SeriesEvent &e = g_series[0].events[0];
        EXPECT_EQ(e.places[3], c.player_place) << c.what;
        EXPECT_EQ(e.places[1], 0) << c.what;
        // When the player gets no place, robot 20 moves up from 2 to 1, so no gap is left in the
        // order.
        EXPECT_EQ(e.places[0], c.player_place == 1 ? 2 : 1) << c.what;
        EXPECT_EQ(e.places[2], 3) << c.what;
    }
}

TEST_F(SeriesUpdate, AnotherEventBeingRacedOnlyClears)
{
    // Recording now would put the result in the wrong row, because standings are stored in event
    // order. The update therefore writes no file and just leaves the series.
    g_series_event = 1;  // the menu started event 1, but event 0 is next
    numbered(0, "21", {10});
    g_standings_count = standings_fill(g_standings);
    series_standings_update();
    EXPECT_EQ(g_series[0].events_done, 0);
    EXPECT_EQ(g_series_active, -1);
    EXPECT_FALSE(file_exists(dir / "spring_standings"));
}

// The HUD's race title names the event raced for points, and nothing once the
// series is left or its indices point nowhere.
TEST_F(SeriesUpdate, HudTitleNamesTheEventBeingRaced)
{
    // The HUD reaches the series through a function pointer, so it must be set before the calls
    // below.
    ASSERT_NE(g_hud_series_event, nullptr);
    // There is one series with two events, so event 2 and series 1 are each the first index past
    // the end, and -1 means none. A pair outside these bounds has to give null, not read past an
    // array.
    const struct {
        int active, event;
        const char *name;
    } cases[] = {
        {0, 0, "A"}, {0, 1, "B"}, {-1, -1, nullptr}, {0, 2, nullptr}, {0, -1, nullptr}, {1, 0, nullptr},
    };
    for (const auto &c : cases) {
        g_series_active = c.active;
        g_series_event = c.event;
        const char *name = g_hud_series_event();
        if (c.name)
            EXPECT_STREQ(name, c.name) << c.active << " " << c.event;
        else
            EXPECT_EQ(name, nullptr) << c.active << " " << c.event;
    }
    // Recording the event ends it: the next race's title is the track's again.
    g_series_active = g_series_event = 0;
    numbered(0, "21", {10});
    g_standings_count = standings_fill(g_standings);
    series_standings_update();
    EXPECT_EQ(g_hud_series_event(), nullptr);
}

TEST(SeriesLoad, EverySeriesOfTheFileIndex)
{
    // The load replaces search folders, file index and series without saving them, so it runs in a
    // child process. Each failed check has its own exit code from 1 to 6, and 0 means that all
    // passed.
    ScopedTempDir dir("series_load");
    int status = run_in_child([&dir] {
        ScopedTracks tracks;
        std::string one = event_text("A", "pinewood", zeros(40)) + event_text("B", "pinewood", table(40, 3, 0));
        file_write_all(dir / "a.series", series_text(5, one, 2));
        // Five robots and the player need six places a line. The first line is complete and the
        // second has three, so one event counts as done.
        file_write_all(dir / "a.series_standings", "1 2 3 4 5 6 \n6 5 4\n");
        path_create_folders((dir / "b/big.series").c_str());
        // Forty robots are refused here although series_read takes up to 159: the limit is the
        // loader's own. The 39 in d.series are accepted, so with the broken file dropped as well,
        // two series remain.
        file_write_all(dir / "b/big.series", series_text(40, one, 2));
        file_write_all(dir / "c.series", "broken");
        file_write_all(dir / "d.series", series_text(39, one, 2));
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folders[1] = nullptr;
        g_search_folder_count = 1;
        // Marked as not built and emptied, so that the index is made again from the temporary
        // folder.
        g_file_index_built = 0;
        memset(&g_file_index, 0, sizeof g_file_index);
        g_file_names = nullptr;
        // Emptied first, so the message counted below comes from this load.
        message_ring_clear();
        if (series_load_all() != 1 || g_series_count != 2)
            _exit(1);
        if (g_series[0].rider_count != 5 || g_series[0].events_done != 1 || g_series[1].rider_count != 39)
            _exit(2);
        if (g_series[0].events[0].places[0] != 0 || g_series[0].events[0].places[5] != 5)
            _exit(3);
        if (g_series_selected != 0 || g_series_active != -1 || g_series_event != -1)
            _exit(4);
        // The pointers are compared, not the texts: the menu entry shares the series' name and is
        // valid just as long as the series is. A null label after the two entries ends the list.
        if (g_series_entries[0].label != g_series[0].name || g_series_entries[2].label != nullptr)
            _exit(5);
        if (messages_with("has 40 robots") != 1)
            _exit(6);
        series_free_all();
        _exit(0);
    });
    EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

// The series the game ships read whole against the sample tracks.
TEST(SeriesRead, ShippedSeries)
{
    ScopedTracks tracks;
    // The expected stages are the number of events with a stage table that is not all zeros, so
    // the first series groups its six events while the others end a stage with each one.
    struct Case {
        const char *file;
        int robots, events, stages;
    } cases[] = {
        {"two_stroke_weekend.series", 5, 6, 3},
        {"twelve_rounds.series", 9, 12, 12},
        {"novice_sprint.series", 3, 3, 3},
    };
    for (const Case &c : cases) {
        std::string text = file_read_all(std::string(KV_SOURCE_DIR) + "/data/base/series/" + c.file);
        SeriesRecord s;
        ASSERT_EQ(read_text(&s, text), 1) << c.file;
        EXPECT_EQ(s.rider_count, c.robots) << c.file;
        EXPECT_EQ(s.event_count, c.events) << c.file;
        int stages = 0;
        for (int e = 0; e < s.event_count; e++)
            stages += series_event_ends_stage(&s.events[e]);
        EXPECT_EQ(stages, c.stages) << c.file;
        // The last event has to end a stage, or the events since the previous stage end would
        // belong to none.
        EXPECT_TRUE(series_event_ends_stage(&s.events[s.event_count - 1])) << c.file;
        // A series names robots by number, so each one must be found in the roster, where the
        // numbers run from 20 to 99.
        for (int i = 0; i < s.rider_count; i++) {
            bool in_roster = false;
            for (const RobotRosterEntry &row : g_robot_roster)
                in_roster |= std::to_string(s.rider_numbers[i]) == row.number;
            EXPECT_TRUE(in_roster) << c.file << " " << s.rider_numbers[i];
        }
        series_free(&s);
    }
}

}  // namespace

namespace {

// The fuzz target's seeds: each shipped series, then 0x01 and standings that
// the standings writer wrote for some of its events.
TEST(SeriesFuzzSeeds, WrittenByTheWriters)
{
    // Writes seed files instead of just checking, so it is skipped unless the folder is named in
    // the environment.
    const char *out = getenv("KV_FUZZ_SEEDS_DIR");
    if (!out)
        GTEST_SKIP() << "KV_FUZZ_SEEDS_DIR not set";
    std::string folder = std::string(out) + "/series_fuzz";
    // Folders are made for the path in front of the last name, so a dummy name is added to get the
    // seed folder itself.
    path_create_folders((folder + "/x").c_str());
    ScopedTracks tracks;
    const char *files[] = {"two_stroke_weekend.series", "twelve_rounds.series", "novice_sprint.series"};
    for (const char *file : files) {
        std::string text = file_read_all(std::string(KV_SOURCE_DIR) + "/data/base/series/" + file);
        SeriesRecord s;
        ASSERT_EQ(read_text(&s, text), 1) << file;
        // Events done in a shifting order, the player last in every other one.
        s.events_done = s.event_count - 1;
        // Shifting by the event number keeps each line a full set of places: with 5 robots event 0
        // gets 0 1 2 3 4 5 and event 1 gets 1 2 3 4 5 0. The last event is left undone, so the
        // standings are shorter than the series.
        for (int e = 0; e < s.events_done; e++)
            for (int i = 0; i <= s.rider_count; i++)
                s.events[e].places[i] = (i + e) % (s.rider_count + 1);
        EXPECT_TRUE(file_write_all(folder + "/" + file, text)) << file;
        EXPECT_TRUE(file_write_all(folder + "/" + std::string(file) + "_with_standings",
                                   text + "\x01" + standings_written(&s)))
            << file;
        series_free(&s);
    }
}

}  // namespace
