// The shell's pure rules: the lists start-up builds, the frame time and catch-up,
// view modes, keys, screenshot numbers, video frames and the title's placement.
#include "game/shell/shell.h"
#include "game/net/net_client.h"
#include "platform/vesk.h"
#include "tests/game/shell/settings_fixture.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> g_descs;

// Stands in for the file reader: returns the number of bytes copied, or -1 when there is no such
// file. It adds no terminating zero and may fill the whole buffer, so the caller must end the text
// itself.
int desc_from_map(const char *name, char *buf, int size)
{
    auto found = g_descs.find(name);
    if (found == g_descs.end())
        return -1;
    int n = (int)found->second.size() < size ? (int)found->second.size() : size;
    memcpy(buf, found->second.data(), (size_t)n);
    return n;
}

class TrackListTest : public SettingsTest {
protected:
    void TearDown() override
    {
        track_list_free();
        demo_list_free();
        // The map is shared by the tests in this file, so a description left here could name a
        // track in a later test.
        g_descs.clear();
        SettingsTest::TearDown();
    }
};

// Copies the folder names, so one comparison covers both order and length and a failure prints the
// whole list.
std::vector<std::string> listed_dirs()
{
    std::vector<std::string> out;
    for (int i = 0; i < g_track_count; i++)
        out.push_back(g_track_dirs[i]);
    return out;
}

TEST_F(TrackListTest, FourTerrainFormsDescLinesAndCaseBlindOrder)
{
    // Five of these are tracks. "terrain.hfx" and "notterrain.hf" only resemble the wanted name,
    // and a desc file alone makes no track.
    const char *names[] = {"zeta/terrain.hf",          "alpha/terrain.hf.gz", "beta/terrain.hf.scram",
                           "gamma/terrain.hf.gz.scram", "delta/terrain.hfx",   "epsilon/notterrain.hf",
                           "lone/terrain.hf",          "zeta/desc",           nullptr};
    g_descs["@zeta/desc"] = std::string("apple hill\r\nsecond line");
    g_descs["@alpha/desc"] = "Banana Flats\nmore";
    // The length of 13 counts "cherry", the zero and "hidden"; without it the string would end at
    // the zero and the case would not be tested.
    g_descs["@beta/desc"] = std::string("cherry\0hidden", 13);
    g_descs["@gamma/desc"] = "Apple Hill";  // the same name, other case: stays after zeta
    ASSERT_EQ(5, track_list_build(names, desc_from_map));
    // Sorted by description, not by folder, and without regard to case. Equal names keep the order
    // of the file list, so zeta comes before gamma.
    std::vector<std::string> want = {"zeta", "gamma", "alpha", "beta", "lone"};
    EXPECT_EQ(want, listed_dirs());
    EXPECT_STREQ("apple hill", g_track_long_names[0]);
    EXPECT_STREQ("Apple Hill", g_track_long_names[1]);
    EXPECT_STREQ("Banana Flats", g_track_long_names[2]);
    EXPECT_STREQ("cherry", g_track_long_names[3]);
    EXPECT_STREQ("lone", g_track_long_names[4]);  // no desc: the folder name
    EXPECT_EQ(5, g_cfg_track.count);
    // Compares the pointers themselves: the menu record uses the same array as the track list and
    // no copy of it.
    EXPECT_EQ(g_track_long_names, g_cfg_track.options);
    // The result is the place in the sorted list, not in the list of files.
    EXPECT_EQ(3, track_list_find("beta"));
    EXPECT_TRUE(track_list_has("lone"));
    EXPECT_FALSE(track_list_has("delta"));
    EXPECT_FALSE(track_list_has("../zeta"));
    EXPECT_FALSE(track_list_has(nullptr));
}

TEST_F(TrackListTest, NoTrackAndManyTracks)
{
    const char *none[] = {"title.png", "terrain.hf", nullptr};  // no folder before the name
    EXPECT_EQ(0, track_list_build(none, desc_from_map));
    EXPECT_EQ(0, g_track_count);
    std::vector<std::string> words;
    // Starting at 100 gives every name three digits, so the order of the text is also the order of
    // the numbers.
    for (int i = 0; i < 40; i++)
        words.push_back("t" + std::to_string(100 + i) + "/terrain.hf");
    // The pointers are collected after all the words are in place, because a growing vector moves
    // its strings and would leave earlier pointers dangling.
    std::vector<const char *> names;
    for (auto &w : words)
        names.push_back(w.c_str());
    names.push_back(nullptr);
    // Built over the earlier, empty list with no free in between, so a rebuild has to replace what
    // was there.
    ASSERT_EQ(40, track_list_build(names.data(), desc_from_map));
    EXPECT_STREQ("t100", g_track_dirs[0]);
    EXPECT_STREQ("t139", g_track_dirs[39]);
}

TEST_F(TrackListTest, DemoNames)
{
    // The shown name runs from the last slash to the .kvdemo ending, so "two.part" keeps its inner
    // dot and ".kvdemo" gives an empty name that is still listed. Files outside demos/ or with
    // another ending are skipped.
    const char *names[] = {"demos/first.kvdemo", "demos/sub/two.part.kvdemo", "other/x.kvdemo",
                           "demos/.kvdemo",      "demos/notes.txt",           nullptr};
    ASSERT_EQ(3, demo_list_build(names));
    EXPECT_STREQ("demos/first.kvdemo", g_demo_files[0]);
    EXPECT_STREQ("first", g_demo_names[0]);
    EXPECT_STREQ("two.part", g_demo_names[1]);
    EXPECT_STREQ("", g_demo_names[2]);
}

TEST_F(TrackListTest, VideoModesOfTheDesktopDepth)
{
    DisplayMode modes[] = {{1280, 1024, 24}, {800, 600, 16}, {1024, 768, 24}, {640, 480, 16},
                           {640, 480, 24},   {0, 0, 0}};
    // The three 24-bit modes and the two fixed entries make five; the 16-bit modes are left out.
    // An entry of zeros ends the array.
    ASSERT_EQ(5, video_mode_list_build_from(modes));
    EXPECT_EQ(5, g_cfg_video_mode.count);
    EXPECT_STREQ("Default Fullscreen", g_cfg_video_mode.options[0]);
    EXPECT_STREQ("Windowed", g_cfg_video_mode.options[1]);
    EXPECT_STREQ("1280x1024", g_cfg_video_mode.options[2]);
    EXPECT_STREQ("640x480", g_cfg_video_mode.options[4]);
    // The sizes share their index with the options. "Windowed" has no size of its own and holds 0.
    EXPECT_EQ(0, g_video_mode_sizes[1][0]);
    EXPECT_EQ(1024, g_video_mode_sizes[3][0]);
    EXPECT_EQ(768, g_video_mode_sizes[3][1]);
    DisplayMode empty[] = {{0, 0, 0}};
    EXPECT_EQ(2, video_mode_list_build_from(empty));
    video_mode_list_free();
    // Freeing the list leaves the record with its two fixed entries.
    EXPECT_EQ(2, g_cfg_video_mode.count);
}

TEST_F(SettingsTest, ModelDetailGivesLodScaleAndBias)
{
    // The scale is (2 - detail / 50) cubed: 0 gives 8, 10 gives 1.8 cubed, 50 gives 1 and 100
    // gives 0. The bias is 50 at 0 and 10, and 0 from 30 on.
    struct Case {
        double detail;
        float scale, bias;
    } cases[] = {{50, 1, 0}, {0, 8, 50}, {100, 0, 0}, {10, 1.8f * 1.8f * 1.8f, 50}, {30, 1.4f * 1.4f * 1.4f, 0}};
    for (const Case &c : cases) {
        g_cfg_model_detail.value = c.detail;
        settings_derive();
        EXPECT_NEAR(c.scale, g_lod_scale, 1e-4) << c.detail;
        EXPECT_NEAR(c.bias, g_lod_bias, 1e-4) << c.detail;
    }
}

// Does what a loop with a fixed tick does: adds the frame's time to what is owed, takes out whole
// ticks and leaves the rest for the next call.
int ticks_for(double dt, double *owed)
{
    *owed += dt;
    int n = 0;
    // The small allowance keeps a rounding error from costing a tick when the owed time is a hair
    // short of one. It may leave the owed time just below zero.
    while (*owed >= TICK_SECONDS - 1e-12) {
        *owed -= TICK_SECONDS;
        n++;
    }
    return n;
}

TEST(MainLoopRules, FrameTimes)
{
    // 30 frames a second alternates 4 and 5 ticks.
    double owed = 0;
    int fours = 0, fives = 0;
    for (int i = 0; i < 30; i++) {
        // At 128 ticks a second a frame is worth 128 / 30, about 4.27 ticks, so a fifth tick comes
        // whenever the remainders add up to one.
        int n = ticks_for(frame_dt_offline(1.0 / 30, 0, 0), &owed);
        fours += n == 4;
        fives += n == 5;
    }
    EXPECT_EQ(30, fours + fives);
    EXPECT_GT(fours, 0);
    EXPECT_GT(fives, 0);
    EXPECT_DOUBLE_EQ(0.125, frame_dt_offline(0.5, 0, 0));  // 16 ticks, not 64
    owed = 0;
    EXPECT_EQ(16, ticks_for(frame_dt_offline(0.5, 0, 0), &owed));
    // A rate in the second argument fixes the frame at 1 / 25 second whatever time really passed,
    // and it goes before the third argument. With the third alone, a frame is 100 ticks.
    EXPECT_NEAR(0.04, frame_dt_offline(0.3, 25, 0), 1e-7);
    EXPECT_NEAR(0.04, frame_dt_offline(0.001, 25, 1), 1e-7);
    EXPECT_DOUBLE_EQ(100 * TICK_SECONDS, frame_dt_offline(0.3, 0, 1));
    EXPECT_DOUBLE_EQ(0, frame_dt_offline(-2.0, 0, 0));  // a clock stepping back
    // A NaN must be stopped here: added to the owed time it would stay, and no later frame would
    // get a tick.
    EXPECT_DOUBLE_EQ(0, frame_dt_offline(NAN, 0, 0));
}

// A clock the test drives: each sleep moves it on by what was asked, times
// a factor (a sleep that wakes early or late), and is counted.
double s_clock, s_sleep_factor;
int s_sleeps;
// Plain functions, as frame_pace takes the clock and the sleep as function pointers; their state
// therefore lives in the variables above.
double driven_now() { return s_clock; }
void driven_sleep(double seconds)
{
    s_sleeps++;
    s_clock += seconds * s_sleep_factor;
}

TEST(MainLoopRules, FramePacingKeepsToTheRefreshWhenTheSwapsDoNot)
{
    // Swaps that wait for the display need no pace: a frame a tick at most.
    EXPECT_DOUBLE_EQ(TICK_SECONDS, frame_pace_period(0));
    EXPECT_DOUBLE_EQ(1.0 / 60, frame_pace_period(60));
    EXPECT_DOUBLE_EQ(TICK_SECONDS, frame_pace_period(240)); // never faster than the ticks
    // The sleeps are given as a range, because a sleep that wakes early takes several tries. The
    // upper limit of 64 catches a loop that would hardly get on.
    struct Case {
        double start, last, period, factor;
        int sleeps_at_least, sleeps_at_most;
    } cases[] = {
        {100.0, 100.0, 1.0 / 60, 1.0, 1, 1},      // a quick frame sleeps out the refresh
        {100.0, 100.0, 1.0 / 60, 0.25, 2, 64},    // woken early: sleeps again, and ends
        {100.0, 100.0, 1.0 / 60, 3.0, 1, 1},      // woken late: no second sleep
        {100.05, 100.0, 1.0 / 60, 1.0, 0, 0},     // a slow frame does not wait
        {99.0, 100.0, 1.0 / 60, 1.0, 0, 0},       // the clock went back: no wait
        {100.001, 100.0, TICK_SECONDS, 1.0, 1, 1} // paced to the ticks
    };
    for (const Case &c : cases) {
        s_clock = c.start;
        s_sleep_factor = c.factor;
        s_sleeps = 0;
        double t = frame_pace(c.last, c.period, driven_now, driven_sleep);
        // The returned time must be the clock after the sleeps, as the caller hands it back as the
        // start of the next frame.
        EXPECT_EQ(t, s_clock) << c.start;
        EXPECT_GE(s_sleeps, c.sleeps_at_least) << c.start << " " << c.factor;
        EXPECT_LE(s_sleeps, c.sleeps_at_most) << c.start << " " << c.factor;
        // Leaves out the row where the clock went back, since there the time since the last frame
        // is negative.
        if (c.start >= c.last) {
            EXPECT_GE(t - c.last, c.period * (1 - 1e-9)) << c.start;
        }
    }
    // Frames of no cost come one refresh apart: 60 a simulated second.
    s_clock = 0;
    s_sleep_factor = 1.0;
    double last = 0;
    int frames = 0;
    // Sixty sums of 1 / 60 can end a hair below 1; without the margin that would count a 61st
    // frame.
    while (s_clock < 1.0 - 1e-9) {
        last = frame_pace(last, frame_pace_period(60), driven_now, driven_sleep);
        frames++;
    }
    EXPECT_EQ(60, frames);
}

TEST(MainLoopRules, HistogramBins)
{
    // Each bin covers twice the ticks of the one before: under one tick is bin 0, 1 is bin 1, 2
    // and 3 are bin 2, and 63 is still bin 6. Five seconds are 640 ticks, but 7 is the last bin.
    struct Case {
        double dt;
        int bin;
    } cases[] = {{0, 0}, {TICK_SECONDS * 0.99, 0}, {TICK_SECONDS, 1}, {TICK_SECONDS * 3, 2},
                 {TICK_SECONDS * 63, 6}, {TICK_SECONDS * 64, 7}, {5.0, 7}};
    for (const Case &c : cases)
        EXPECT_EQ(c.bin, frame_histogram_bin(c.dt)) << c.dt;
}

TEST(MainLoopRules, CatchUpScale)
{
    // The scale rests on the first argument minus the second minus one, over 128. Being 20 behind
    // counts as 19, being 64 ahead as 65, and one behind as nothing, hence the 1.0 in the last
    // row. Here 1 + 19 / 128 would be about 1.148, but the result is 1.125. The ends are 4 before
    // the start and 0.5 when ahead.
    EXPECT_NEAR(1.125, frame_catch_up_scale(1020, 1000, 500), 1e-6);               // racing, 20 behind
    EXPECT_NEAR(1 + 3 * 19.0 / 128, frame_catch_up_scale(1020, 1000, 5000), 1e-6); // before the start
    EXPECT_NEAR(0.5 + 0.5 * (1 - 65.0 / 128), frame_catch_up_scale(1000, 1064, 0), 1e-6); // ahead
    EXPECT_NEAR(4.0, frame_catch_up_scale(100000, 0, 200000), 1e-6);
    EXPECT_NEAR(0.5, frame_catch_up_scale(0, 100000, 0), 1e-6);
    EXPECT_NEAR(1.0, frame_catch_up_scale(1001, 1000, 0), 1e-6);
}

TEST(MainLoopRules, ViewModesAndTab)
{
    // The first flag at 0 leads to the title. With it set, the title gives way to first person.
    // The second flag marks the local rider, who gets no TV view, and the third a bike in the
    // slot, without which only TV is left.
    EXPECT_EQ(VIEW_FIRST_PERSON, view_mode_fix(VIEW_TITLE, 1, 1, 1));
    EXPECT_EQ(VIEW_FIRST_PERSON, view_mode_fix(VIEW_TV, 1, 1, 1));  // local rider: TV falls back
    EXPECT_EQ(VIEW_CHASE, view_mode_fix(VIEW_CHASE, 1, 1, 1));
    EXPECT_EQ(VIEW_EDITOR, view_mode_fix(VIEW_EDITOR, 1, 1, 1));
    EXPECT_EQ(VIEW_TV, view_mode_fix(VIEW_TV, 1, 0, 1));
    EXPECT_EQ(VIEW_TV, view_mode_fix(VIEW_FIRST_PERSON, 1, 0, 0));  // no bike in the slot
    EXPECT_EQ(VIEW_TITLE, view_mode_fix(VIEW_CHASE, 0, 1, 1));
    // The round is first person, editor if allowed, chase, TV and back to first person. The title
    // is not part of it and stays.
    EXPECT_EQ(VIEW_CHASE, view_mode_next(VIEW_FIRST_PERSON, 0));
    EXPECT_EQ(VIEW_EDITOR, view_mode_next(VIEW_FIRST_PERSON, 1));
    EXPECT_EQ(VIEW_CHASE, view_mode_next(VIEW_EDITOR, 1));
    EXPECT_EQ(VIEW_TV, view_mode_next(VIEW_CHASE, 1));
    EXPECT_EQ(VIEW_FIRST_PERSON, view_mode_next(VIEW_TV, 0));
    EXPECT_EQ(VIEW_TITLE, view_mode_next(VIEW_TITLE, 1));
}

TEST(MainLoopRules, CameraDigitsAndViewedPositions)
{
    // Digit 1 is camera 0, and a digit beyond the last camera gives the last one: 5 of 3 gives 2.
    // Digit 0, or having no cameras, gives -1.
    EXPECT_EQ(2, tv_camera_from_digit(5, 3));
    EXPECT_EQ(-1, tv_camera_from_digit(0, 3));
    EXPECT_EQ(0, tv_camera_from_digit(1, 3));
    EXPECT_EQ(-1, tv_camera_from_digit(9, 0));
    // Steps stop at both ends and do not wrap round.
    EXPECT_EQ(0, viewed_position_step(0, -1, 4));
    EXPECT_EQ(3, viewed_position_step(3, 1, 4));
    EXPECT_EQ(3, viewed_position_step(4, 1, 4));  // absent: the count, kept in the table
    EXPECT_EQ(0, viewed_position_step(0, 1, 0));  // empty table
}

TEST(MainLoopRules, ScreenshotNumbers)
{
    const char *none[] = {"title.png", nullptr};
    EXPECT_EQ(1, screenshot_first_number(none));
    // The next number is one above the highest found: 007 counts as 7 and 12 wins, whatever its
    // ending. A name without digits and a file in a subfolder do not count, or 99 would give 100.
    const char *some[] = {"screenshot007.png", "screenshot12.ppm", "screenshotx.png", "shots/screenshot99.png",
                          nullptr};
    EXPECT_EQ(13, screenshot_first_number(some));
    EXPECT_EQ(1, screenshot_first_number(nullptr));
}

TEST(MainLoopRules, VideoFrameTopRowFirst)
{
    // The file format wants the top row first, so the writer has to turn the rows round: bytes 7
    // to 12 come out before 1 to 6.
    const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // bottom row first
    FILE *out = tmpfile();
    ASSERT_TRUE(out);
    ASSERT_TRUE(video_frame_write(out, rgb, 2, 2));
    rewind(out);
    // Header and pixels take 11 + 12 = 23 bytes, so the larger buffer also shows any bytes written
    // beyond them.
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf, out);
    fclose(out);
    std::string text(buf, n);
    std::string want = std::string("P6\n2 2\n255\n") + std::string("\7\10\11\12\13\14\1\2\3\4\5\6", 12);
    EXPECT_EQ(want, text);
}

TEST(MainLoopRules, WarpLapsGuarded)
{
    // Below the second argument there is no lap. From there on it is one lap plus one for each
    // full third argument: (8 - 3) / 5 + 1 = 2.
    EXPECT_EQ(0, warp_leader_laps(2, 3, 5));
    EXPECT_EQ(1, warp_leader_laps(3, 3, 5));
    EXPECT_EQ(2, warp_leader_laps(8, 3, 5));
    EXPECT_EQ(1, warp_leader_laps(8, 3, 0));  // no gates in a lap: no division by zero
}

TEST(Projection, TangentsAcrossA43Area)
{
    float x, y;
    // Half of 90 degrees in radians, since the tangent is measured from the middle of the view; t
    // is therefore 1.
    float t = tanf(90 * (float)M_PI / 360);
    perspective_tangents(1024, 768, 90, &x, &y);
    EXPECT_NEAR(t, x, 1e-6);
    EXPECT_NEAR(t * 0.75f, y, 1e-6);
    perspective_tangents(1920, 1080, 90, &x, &y);  // wider: same height, more at the sides
    EXPECT_NEAR(t * 0.75f, y, 1e-6);
    EXPECT_NEAR(t * 0.75f * 16 / 9, x, 1e-5);
    // Here the width keeps its tangent of 1 and the height grows to 800 / 600, about 1.33.
    perspective_tangents(600, 800, 90, &x, &y);  // narrower: the angle across
    EXPECT_NEAR(t, x, 1e-6);
    EXPECT_NEAR(t * 800 / 600, y, 1e-5);
}

TEST(Projection, SplashRectAtEveryAspect)
{
    // The picture is twice as wide as high and must cover the area without gaps. The rectangle is
    // left, top, right, bottom in half sizes: for 4:3 the height of 3 asks for a width of 6, which
    // goes past the sides at 4.
    struct Case {
        float x, y, rect[4];
    } cases[] = {
        {4, 3, {-6, 3, 6, -3}},          // 4:3: full height, cut at the sides
        {16, 9, {-18, 9, 18, -9}},       // 16:9 the same
        {2, 1, {-2, 1, 2, -1}},          // 2:1 fits exactly
        {3, 1, {-3, 1.5f, 3, -1.5f}},    // 3:1: full width, cut at top and bottom
    };
    for (const Case &c : cases) {
        float rect[4];
        splash_rect(c.x, c.y, rect);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(c.rect[i], rect[i]) << c.x << ":" << c.y << " corner " << i;
    }
}

}  // namespace

namespace {

// Events as the loop hands them over, one by one, against the loop's own keys.
class LoopEventTest : public SettingsTest {
protected:
    // Holds what SavedGlobals does not cover. The pause, view and standings tests also change
    // g_cfg_spy and g_connect_address, which the base class puts back.
    int saved_mode, saved_paused, saved_viewed, saved_quit, saved_camera, saved_count;
    int saved_kind[3];
    StandingEntry saved_standings[3];
    void SetUp() override
    {
        // The base goes first, because it resets the bindings and would undo the keys set below.
        SettingsTest::SetUp();
        saved_mode = g_view_mode, saved_paused = g_paused, saved_viewed = g_viewed_slot, saved_quit = g_quit;
        saved_camera = g_tv_camera, saved_count = g_standings_count;
        // Only the first three slots and places are kept, so a test here must not change others.
        for (int i = 0; i < 3; i++)
            saved_kind[i] = g_rider_kind[i], saved_standings[i] = g_standings[i];
        g_key_bindings[BINDING_PAUSE].key_code = 'p';
        g_key_bindings[BINDING_PREV].key_code = ',';
        g_key_bindings[BINDING_NEXT].key_code = '.';
        // A view other than the title, where the keys would be ignored.
        g_view_mode = VIEW_CHASE;
        g_paused = 0;
        for (int i = 0; i < 3; i++) {
            g_standings[i] = StandingEntry{2 - i, 0, 0};  // slots 2, 1, 0 in that order
            g_rider_kind[i] = RIDER_COMPUTER;
        }
        g_standings_count = 3;
        g_viewed_slot = 1;
    }
    void TearDown() override
    {
        // Comes before the base teardown, which puts back its own, separate set of globals.
        g_view_mode = saved_mode, g_paused = saved_paused, g_viewed_slot = saved_viewed, g_quit = saved_quit;
        g_tv_camera = saved_camera, g_standings_count = saved_count;
        for (int i = 0; i < 3; i++)
            g_rider_kind[i] = saved_kind[i], g_standings[i] = saved_standings[i];
        bindings_reset();
        SettingsTest::TearDown();
    }
};

TEST_F(LoopEventTest, PauseOfflineOnlyAndNothingInTheTitle)
{
    main_loop_event('p', 1);
    EXPECT_EQ(1, g_paused);
    main_loop_event('p', 0);  // releases do nothing
    EXPECT_EQ(1, g_paused);
    main_loop_event('p', 1);
    EXPECT_EQ(0, g_paused);
    // An address to connect to is enough to count as online here, and pausing is then refused.
    g_connect_address = "server";
    main_loop_event('p', 1);
    EXPECT_EQ(0, g_paused);
    g_connect_address = nullptr;
    g_view_mode = VIEW_TITLE;
    main_loop_event('p', 1);
    // 9 is the character code of Tab, which must not leave the title.
    main_loop_event(9, 1);
    EXPECT_EQ(0, g_paused);
    EXPECT_EQ(VIEW_TITLE, g_view_mode);
}

TEST_F(LoopEventTest, TabDigitsAndTheCloseBox)
{
    main_loop_event(9, 1);
    EXPECT_EQ(VIEW_TV, g_view_mode);
    main_loop_event(9, 1);
    EXPECT_EQ(VIEW_FIRST_PERSON, g_view_mode);
    // Digit 0 chooses no fixed camera, stored as -1.
    main_loop_event('0', 1);
    EXPECT_EQ(-1, g_tv_camera);
    EXPECT_EQ(0, g_quit);
    // The close box only raises the flag; nothing ends here, and the teardown lowers it again.
    main_loop_event(EVENT_CLOSE, 1);
    EXPECT_EQ(1, g_quit);
}

TEST_F(LoopEventTest, PrevAndNextAlongTheStandings)
{
    main_loop_event('.', 1);  // slot 1 is second: on to the third, slot 0
    EXPECT_EQ(0, g_viewed_slot);
    main_loop_event('.', 1);  // the last stays
    EXPECT_EQ(0, g_viewed_slot);
    main_loop_event(',', 1);
    main_loop_event(',', 1);
    // One press more than there are places above, to show that the first place, slot 2, also
    // stays.
    main_loop_event(',', 1);
    EXPECT_EQ(2, g_viewed_slot);
    // Watching the player's own rider, the keys are refused unless spying.
    g_rider_kind[2] = RIDER_LOCAL;
    main_loop_event('.', 1);
    EXPECT_EQ(2, g_viewed_slot);
    // Spying lifts the refusal, so the same key now moves from slot 2 to slot 1.
    g_cfg_spy = 1;
    main_loop_event('.', 1);
    EXPECT_EQ(1, g_viewed_slot);
    g_cfg_spy = 0;
    // Online, warming up before joining the race, the player may look round too;
    // once in the race, not.
    g_rider_kind[1] = RIDER_LOCAL;
    // These two are in neither saved set, so the test puts them back itself.
    int saved_socket = g_net_socket;
    uint32_t saved_joined = g_net_joined_race;
    g_net_socket = 3;
    // MAX_RIDERS here means that the race has not been joined; the 0 set further down means that
    // it has.
    g_net_joined_race = MAX_RIDERS;
    main_loop_event('.', 1);
    EXPECT_EQ(0, g_viewed_slot);
    // The viewed slot must be the player's own again, or the key would be allowed for that reason
    // alone and the refusal would not be tested.
    g_rider_kind[0] = RIDER_LOCAL;
    g_net_joined_race = 0;
    main_loop_event(',', 1);
    EXPECT_EQ(0, g_viewed_slot);
    g_net_socket = saved_socket;
    g_net_joined_race = saved_joined;
}

}  // namespace
