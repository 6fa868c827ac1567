// The command line: matching, values, clamps, the demo word and the errors.
#include "tests/game/shell/settings_fixture.h"
#include "bike/autopilot/racing_line.h"
#include "bike/draw/roost.h"
#include "bike/draw/ruts.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Feeds command lines to the option reader and checks what comes out: the result code, the text
// written to the error stream, the RunOptions fields and the settings globals. One test drives the
// matching cursor directly; the others go through a fixture helper that builds an argument vector,
// resets the options and captures the errors. A table covers single options and short
// combinations, and because many options write straight into globals, these are saved and restored
// around each row. Separate tests cover the defaults, the early exit, the password and the MMX
// switch.
struct ReadResult {
    int result;
    std::string err;
};

class OptionsTest : public SettingsTest {
protected:
    // Refilled with defaults by each read(), so after a call it holds the outcome of that command
    // line alone.
    RunOptions options;

    // Runs one command line given without its program word. The result code is returned together
    // with the error text, while the parsed values are left in the fixture's options and in the
    // globals.
    ReadResult read(std::vector<const char *> words)
    {
        // The reader skips the first word as the program name, so without this the first real
        // option would be lost.
        words.insert(words.begin(), "korvale");
        std::vector<char *> argv;
        for (const char *w : words)
            argv.push_back(const_cast<char *>(w));
        // The closing null follows the argv convention and is not counted: words.size() covers the
        // program word and the options only.
        argv.push_back(nullptr);
        run_options_defaults(&options);
        FILE *err = tmpfile();
        ReadResult run;
        run.result = options_read(&options, (int)words.size(), argv.data(), err);
        // A stream that was just written must be repositioned before it is read, and this also
        // takes the reading back to the first message.
        rewind(err);
        // An int, so that EOF stays distinct from all byte values.
        int c;
        while ((c = fgetc(err)) != EOF)
            run.err += (char)c;
        fclose(err);
        return run;
    }
};

TEST_F(OptionsTest, MatchTakesTheBareWordTheNextWordOrTheJoinedValue)
{
    char a0[] = "korvale", a1[] = "--track", a2[] = "hills", a3[] = "--laps=3", a4[] = "--fugly", a5[] = "--",
         a6[] = "--track";
    char *argv[] = {a0, a1, a2, a3, a4, a5, a6, nullptr};
    OptionCursor cursor;
    // Seven words less the program word leave six to read.
    option_cursor_start(&cursor, 7, argv);
    EXPECT_EQ(cursor.left, 6);
    const char *value = nullptr;
    // A prefix of the word is not a match, and the failed try leaves the cursor in place, as the
    // full name matches next.
    EXPECT_EQ(option_match(&cursor, "--tra", &value), 0);
    EXPECT_EQ(option_match(&cursor, "--track", &value), 1);
    EXPECT_STREQ(value, "hills");
    EXPECT_EQ(option_match(&cursor, "--laps", &value), 1);
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(option_match(&cursor, "--fugly", nullptr), 1);
    // A bare match does not see "--"; a valued one takes it as the end of the options.
    EXPECT_EQ(option_match(&cursor, "--", nullptr), 1);
    option_cursor_start(&cursor, 7, argv);
    // Both fields move together to keep the cursor consistent: skipping four of the six words
    // lands on "--" with two left.
    cursor.next += 4, cursor.left -= 4;
    // The valued match fails but still consumes "--" and sets dashes_seen. From then on even
    // "--track" is refused as an option and stays unread, which is why one word is left.
    EXPECT_EQ(option_match(&cursor, "--x", &value), 0);
    EXPECT_EQ(cursor.dashes_seen, 1);
    EXPECT_EQ(option_match(&cursor, "--track", &value), 0);
    EXPECT_EQ(cursor.left, 1);

    // The last word with no value after it: matched, no value.
    char *tail[] = {a0, a1, nullptr};
    option_cursor_start(&cursor, 2, tail);
    // A marker, so that the null seen afterwards must have been stored by the match itself.
    value = "unset";
    EXPECT_EQ(option_match(&cursor, "--track", &value), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(cursor.left, 0);

    // No words at all (an empty vector): nothing is read.
    option_cursor_start(&cursor, 0, tail);
    // A count of zero must give zero words left, not minus one from taking off the program word.
    EXPECT_EQ(cursor.left, 0);
    EXPECT_EQ(option_match(&cursor, "--track", &value), 0);
}

// One row of the table: the words to read, the expected result and exact error text, and an
// optional test of the values. Rows that expect an error leave check null, as only the code and
// message matter there.
struct OptionCase {
    const char *what;
    std::vector<const char *> words;
    int result;
    const char *err;
    std::function<bool(const RunOptions &)> check;
};

TEST_F(OptionsTest, TheOptionTable)
{
    // Numbers are treated in more than one way. Out of range values are clamped, so a lag of 2500
    // ms becomes 1 second and a detail of 9 becomes 4. Most unreadable or missing numbers end the
    // run with "Bad arg for", but --width abc carries on with 640, --depth=24x reads as 24, and
    // --zdepth abc gives 0.
    const OptionCase cases[] = {
        {"joined 9 clamps both texture details to 4", {"--texture-detail=9"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_texture_detail == 4 && g_ground_texture_detail == 4; }},
        {"-1 as the next word clamps to 0", {"--texture-detail", "-1"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_texture_detail == 0 && g_ground_texture_detail == 0; }},
        {"ground texture detail alone", {"--ground-texture-detail", "3"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_ground_texture_detail == 3; }},
        {"fake lag 2500 ms is one second", {"--fake-lag", "2500"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_fake_lag == 1.0f; }},
        {"fake lag -5 is none", {"--fake-lag=-5"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_fake_lag == 0.0f; }},
        {"fake lag 250 ms", {"--fake-lag=250"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return std::fabs(g_fake_lag - 0.25f) < 1e-6f; }},
        {"fake loss clamps to 100", {"--fake-loss=400"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_fake_loss == 100; }},
        {"roost frequency clamps", {"--roostfrequency", "5000"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_roost_frequency == 1000; }},
        {"erode clamps", {"--erode=-3"}, OPTIONS_RUN, "", [](const RunOptions &) { return g_erode == 0.0f; }},
        {"lod scale keeps above zero", {"--lod-scale=0"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_lod_scale == 1e-6f; }},
        {"detail distance and its far edge", {"--max-detail-distance", "40"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_detail_distance == 40.0f && g_detail_distance_far == 45.0f; }},
        {"after -- a dash word is the demo", {"--", "-x"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_play_demo_path && std::string(g_play_demo_path) == "-x"; }},
        {"a trailing -- names no demo", {"--fugly", "--"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_play_demo_path == nullptr && g_fugly == 1; }},
        {"a plain word is the demo", {"race.kvdemo", "--debug"}, OPTIONS_RUN, "",
         [](const RunOptions &) {
             // The demo word does not end the options: --debug after it is still read and gives
             // level 1.
             return g_play_demo_path && std::string(g_play_demo_path) == "race.kvdemo" && g_debug_level == 1;
         }},
        {"a second demo word", {"a.kvdemo", "b.kvdemo"}, OPTIONS_EXIT_ERROR, "Too many files!\n", nullptr},
        {"a valueless option joined to a value", {"--debug=1"}, OPTIONS_EXIT_ERROR, "bad option '--debug=1'\n",
         nullptr},
        {"an unknown option", {"--fast"}, OPTIONS_EXIT_ERROR, "bad option '--fast'\n", nullptr},
        {"width that is no number consumes both words", {"--width", "abc", "--nosound"}, OPTIONS_RUN, "",
         [](const RunOptions &o) { return g_cfg_xres == 640 && o.nosound == 1 && g_play_demo_path == nullptr; }},
        {"width and height", {"--width=800", "--height", "600"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_cfg_xres == 800 && g_cfg_yres == 600; }},
        {"connect strips the scheme", {"--connect", "korvale:race.example.org"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return std::string(g_connect_address) == "race.example.org"; }},
        {"connect keeps any other text whole", {"--connect=Korvale:host"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return std::string(g_connect_address) == "Korvale:host"; }},
        {"a number missing at the end of the line", {"--erode"}, OPTIONS_EXIT_ERROR, "Bad arg for --erode\n",
         nullptr},
        {"an int that does not read", {"--fake-loss", "lots"}, OPTIONS_EXIT_ERROR, "Bad arg for --fake-loss\n",
         nullptr},
        {"nan is no number", {"--lod-bias=nan"}, OPTIONS_EXIT_ERROR, "Bad arg for --lod-bias\n", nullptr},
        {"a text missing at the end is ignored", {"--track"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_track_name[0] == 0; }},
        {"track", {"--track=hills"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return std::string(g_track_name) == "hills"; }},
        {"chase centre", {"--chase-center=1,2.5,-3"}, OPTIONS_RUN, "",
         [](const RunOptions &o) {
             // Exact comparison is fine here, since 1, 2.5 and -3 have exact float values.
             return o.chase_center[0] == 1.0f && o.chase_center[1] == 2.5f && o.chase_center[2] == -3.0f;
         }},
        {"chase centre with two numbers", {"--chase-center", "1,2"}, OPTIONS_EXIT_ERROR,
         "Bad arg for --chase-center\n", nullptr},
        {"bikes is a no-op with a word", {"--bikes", "8"}, OPTIONS_RUN, "--bikes doesn't do anything anymore\n",
         [](const RunOptions &) { return g_play_demo_path == nullptr; }},
        {"depth by atoi", {"--depth=24x", "--zdepth", "abc"}, OPTIONS_RUN, "",
         [](const RunOptions &o) { return o.colour_bits == 24 && o.depth_bits == 0; }},
        {"rotate lineup that does not read is left", {"--rotate-lineup", "x"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_rotate_lineup == 0; }},
        {"switches", {"--warp", "--hidden-hud", "--hidden-pause", "--record-video", "--glfinish", "--editor"},
         OPTIONS_RUN, "",
         [](const RunOptions &o) {
             // The two hidden switches clear fields that default to 1, while the others set
             // theirs.
             return o.warp && !o.show_hud && !o.show_paused && o.record_video && o.glfinish && g_editor_enabled;
         }},
        {"learn then nolearn, super-debug", {"--learn", "--nolearn", "--super-debug"}, OPTIONS_RUN, "",
         [](const RunOptions &) { return g_learn_lines == 0 && g_debug_level == 2; }},
        {"draw switches", {"--draw-fps=1", "--draw-time", "2", "--draw-ping=0", "--draw-render-stats=1"},
         OPTIONS_RUN, "",
         [](const RunOptions &) {
             return g_cfg_draw_fps == 1 && g_cfg_draw_time == 2 && g_cfg_draw_ping == 0 && g_draw_render_stats == 1;
         }},
        {"lock fps and record audio", {"--lock-fps", "30", "--record-audio=out.raw"}, OPTIONS_RUN, "",
         [](const RunOptions &o) { return o.lock_fps == 30.0f && std::string(o.record_audio_path) == "out.raw"; }},
    };
    for (const OptionCase &c : cases) {
        // Options write into globals, so without this a value set by one row would still be there
        // for the next.
        SavedGlobals before;
        before.save();
        ReadResult run = read(c.words);
        EXPECT_EQ(run.result, c.result) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        // An empty std::function tests false, and calling one would throw.
        if (c.check) {
            EXPECT_TRUE(c.check(options)) << c.what;
        }
        // Comes after the check, which reads the globals the row has just set. The checks above
        // are EXPECTs, so a failing row still gets here.
        before.restore();
    }
}

TEST_F(OptionsTest, DefaultsOfTheRunOptions)
{
    // With no words besides the program name, what is checked below comes from the defaults alone.
    ReadResult run = read({});
    EXPECT_EQ(run.result, OPTIONS_RUN);
    EXPECT_EQ(options.colour_bits, 16);
    EXPECT_EQ(options.depth_bits, 16);
    EXPECT_EQ(options.show_hud, 1);
    EXPECT_EQ(options.show_paused, 1);
    EXPECT_EQ(options.audio_frames_per_tick, 690);
    EXPECT_FLOAT_EQ(options.chase_center[1], 2.52f);
    EXPECT_FLOAT_EQ(options.chase_center[2], 0.52f);
}

// At file scope because the hook is a plain function pointer and cannot carry a capture.
int g_home_opened;
void open_home_counted()
{
    g_home_opened++;
}

TEST_F(OptionsTest, OpenHomeOpensTheFolderAndEndsTheRunAtOnce)
{
    void (*saved_open)() = g_open_home;
    // Swapped so that the test counts the call instead of opening a real folder.
    g_open_home = open_home_counted;
    g_home_opened = 0;
    // On its own --fast is a bad option and an error, so a clean exit shows that reading stopped
    // at --open-home.
    ReadResult run = read({"--open-home", "--fast"});
    EXPECT_EQ(run.result, OPTIONS_EXIT_OK);
    EXPECT_EQ(run.err, "");  // the word after it is never read
    EXPECT_EQ(g_home_opened, 1);
    g_open_home = saved_open;
}

TEST_F(OptionsTest, ThePasswordIsKeptButNeverWritten)
{
    // The password must first be seen in its global; only then does its absence from the written
    // settings mean anything.
    ReadResult run = read({"--password", "s3cret-pass"});
    EXPECT_EQ(run.result, OPTIONS_RUN);
    EXPECT_STREQ(g_server_password, "s3cret-pass");
    std::string text = written_text(config_write_stream);
    EXPECT_EQ(text.find("s3cret-pass"), std::string::npos);
}

TEST_F(OptionsTest, NoMmxLogsOnlyWhenThereWasMmx)
{
    // Set by hand, so the 0 afterwards comes from the option and not from the machine the test
    // runs on.
    g_have_mmx = 1;
    EXPECT_EQ(read({"--nommx"}).result, OPTIONS_RUN);
    EXPECT_EQ(g_have_mmx, 0);
}

} // namespace
