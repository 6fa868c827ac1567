// The console: the input line and its history, chat and the command table.
#include "tests/bike/physics/bike_fixture.h"
#include "tests/game/shell/settings_fixture.h"
#include "tests/render/render_test_util.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "ui/screen.h"

#include "bike/physics/bike.h"
#include "files/file_index.h"
#include "game/view/camera.h"
#include "game/menu/console.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/view/render_stats.h"
#include "game/shell/shell.h"

#include <climits>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Key codes the menus resolve at start-up; any distinct non-character codes do.
const int KEY_UP = 1001, KEY_DOWN = 1002, KEY_LEFT = 1003, KEY_RIGHT = 1004, KEY_ENTER = 1005,
          KEY_KEYPAD_ENTER = 1006, KEY_PAGE_UP = 1010, KEY_PAGE_DOWN = 1011;

// g_message_next is the slot the next message will take, so the newest one lies just behind it.
// Adding MESSAGE_LINES first keeps the index from going negative: with next at 0 the result is the
// last slot, MESSAGE_LINES - 1. On a freshly cleared ring there is no newest message, so tests for
// silence look at g_message_next instead.
std::string last_message()
{
    return g_message_ring[(g_message_next + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

// Commands write straight into globals, so the fixture saves the ones its tests touch and starts
// each test from the same state: offline, viewing slot 0, no bike, no engine voice, no recording,
// and an empty history and message ring. A test that changes further globals has to put them back
// itself.
class ConsoleTest : public SettingsTest {
protected:
    // The copies below use the size of this array, so its length must match the number of entries
    // in g_menu_keys that the tests replace.
    int32_t saved_keys[12];
    int saved_socket, saved_viewed, saved_rider_kind, saved_track_reload, saved_graph, saved_info_changed;
    uint32_t saved_histogram[8];
    Bike *saved_bike;
    EngineVoice *saved_voice;
    Stream *saved_demo_out;
    char saved_demo_name[DEMO_SAVE_NAME_BYTES];

    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the state saved below is the one the
        // base has set up, and it is put back before the base undoes its own part.
        SettingsTest::SetUp();
        memcpy(saved_keys, g_menu_keys, sizeof saved_keys);
        saved_socket = g_net_socket, saved_viewed = g_viewed_slot, saved_rider_kind = g_rider_kind[0];
        saved_track_reload = g_track_reload, saved_graph = g_suspension_graph;
        saved_info_changed = g_net_info_changed;
        memcpy(saved_histogram, g_frame_histogram, sizeof saved_histogram);
        saved_bike = g_bikes[0], saved_voice = g_engine_voices[0], saved_demo_out = g_demo_out;
        memcpy(saved_demo_name, g_demo_save_name, sizeof saved_demo_name);

        // The position in this table gives a key its meaning, so the order matters. The bare
        // numbers fill slots whose keys no test here presses. All the codes lie above 255 and
        // cannot collide with a typed character.
        const int32_t keys[12] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_ENTER, KEY_KEYPAD_ENTER, 1007, 1008,
                                  1009, 1012, KEY_PAGE_UP, KEY_PAGE_DOWN};
        memcpy(g_menu_keys, keys, sizeof keys);
        // With no socket, chat is answered with "Not connected to server" instead of being queued.
        g_net_socket = -1;
        g_viewed_slot = 0;
        g_bikes[0] = nullptr;
        g_engine_voices[0] = nullptr;
        g_demo_out = nullptr;
        // Measured from a last chat time of 0, a clock of 100 is far past the two-second spam
        // guard.
        g_clock = 100;
        console_reset();
        message_ring_clear();
    }
    void TearDown() override
    {
        console_reset();
        message_ring_clear();
        memcpy(g_menu_keys, saved_keys, sizeof saved_keys);
        g_net_socket = saved_socket, g_viewed_slot = saved_viewed, g_rider_kind[0] = saved_rider_kind;
        g_track_reload = saved_track_reload, g_suspension_graph = saved_graph;
        g_net_info_changed = saved_info_changed;
        memcpy(g_frame_histogram, saved_histogram, sizeof saved_histogram);
        g_bikes[0] = saved_bike, g_engine_voices[0] = saved_voice, g_demo_out = saved_demo_out;
        memcpy(g_demo_save_name, saved_demo_name, sizeof saved_demo_name);
        SettingsTest::TearDown();
    }

    // Types the text and presses Enter.
    static void enter_line(const char *text, int enter = KEY_ENTER)
    {
        // The cast keeps bytes above 127 from turning into negative key codes where char is
        // signed.
        for (const char *p = text; *p; p++)
            console_input_key((unsigned char)*p);
        console_input_key(enter);
    }
};

// Each row runs one line from default settings and checks the result, the message and the state.
// Result 1 means the line was taken, even if it only earned a usage message; 0 means it was
// refused and nothing was printed.
TEST_F(ConsoleTest, CommandMatching)
{
    struct Case {
        const char *line;
        int result;
        const char *message; // null: nothing printed
        // A lambda without captures converts to this plain function pointer, so a check can look
        // only at globals.
        bool (*check)();
    };
    // Three kinds of matching appear: exact names, prefixes that a number may follow directly, and
    // whole words that need a blank before the number. Numbers out of range are clamped, not
    // refused: fov 300 becomes 170, map scale 20 becomes 8 and 0.01 becomes 0.125, and a billboard
    // window too big for an int stops at INT_MAX. A row that expects no change names the default,
    // such as 110 for fov or 5 for message lines.
    const Case cases[] = {
        {"/togglefps", 1, "FPS display ON", [] { return g_cfg_draw_fps == 1; }},
        // Exact names take nothing after them, not even a blank.
        {"/togglefps ", 0, nullptr, [] { return g_cfg_draw_fps == 0; }},
        {"/ togglefps", 0, nullptr, [] { return g_cfg_draw_fps == 0; }},
        {"\\togglespy", 1, "Spy mode ON", [] { return g_cfg_spy == 1; }},
        {"/togglegraph", 1, "Suspension graph ON", [] { return g_suspension_graph == 1; }},
        {"/toggletime", 1, "Time display ON", [] { return g_cfg_draw_time == 1; }},
        {"/toggleping", 1, "Ping display ON", [] { return g_cfg_draw_ping == 1; }},
        {"/forcereload", 1, "Track will be reloaded on next restart", [] { return g_track_reload == 1; }},
        // No track: the save does nothing and says nothing.
        {"/savetrackinfo", 1, nullptr, [] { return true; }},
        // Prefix: the number may follow at once.
        {"/fov120", 1, "fov set", [] { return g_cfg_field_of_view.value == 120 && g_cfg_fov == 120; }},
        {"/fov 300", 1, "fov set", [] { return g_cfg_field_of_view.value == 170; }},
        {"/fovx", 1, "Usage: fov <degrees>", [] { return g_cfg_field_of_view.value == 110; }},
        {"/bbopt7", 1, "Billboard optimization window is now 7",
         [] { return g_cfg_billboard_optimize_lookahead == 7; }},
        {"/bbopt 99999999999", 1, "Billboard optimization window is now 2147483647",
         [] { return g_cfg_billboard_optimize_lookahead == INT_MAX; }},
        // Word: blanks before the name and between name and number.
        {"/ messagelines 5", 1, "Maximum showing messages is now 5", [] { return g_cfg_message_lines == 5; }},
        {"/messagelines   12", 1, "Maximum showing messages is now 12", [] { return g_cfg_message_lines == 12; }},
        {"/messagelines12", 0, nullptr, [] { return g_cfg_message_lines == 5; }},
        {"/demobackups 3", 1, "Now keeping 3 demo backups", [] { return g_cfg_demo_backups == 3; }},
        {"/demobackups", 1, "Now keeping 0 demo backups", [] { return g_cfg_demo_backups == 0; }},
        {"/mapscale 20", 1, "Map scale set to 8.000000", [] { return g_cfg_map_scale == 8.0f; }},
        {"/mapscale 0.01", 1, "Map scale set to 0.125000", [] { return g_cfg_map_scale == 0.125f; }},
        {"/mapscale 2.5", 1, "Map scale set to 2.500000", [] { return g_cfg_map_scale == 2.5f; }},
        // Nothing that reads: the old value, reported.
        {"/mapscale", 1, "Map scale set to 1.000000", [] { return g_cfg_map_scale == 1.0f; }},
        {"/mapscale nan", 1, "Map scale set to 1.000000", [] { return g_cfg_map_scale == 1.0f; }},
        {"/mapscale inf", 1, "Map scale set to 1.000000", [] { return g_cfg_map_scale == 1.0f; }},
        {"/unknown", 0, nullptr, [] { return true; }},
        {"/", 0, nullptr, [] { return true; }},
        {"\\", 0, nullptr, [] { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Without this a row would see what earlier rows set: "/messagelines12" expects the
        // default 5, though the row before it stored 12.
        settings_reset();
        g_track_reload = 0, g_suspension_graph = 0;
        // The toggles flip what they find, so each must start at 0 for its row to read "ON".
        g_cfg_draw_fps = g_cfg_draw_time = g_cfg_draw_ping = g_cfg_spy = 0;
        message_ring_clear();
        EXPECT_EQ(console_command(c.line), c.result);
        if (c.message) {
            // The ring was just cleared, so a next slot of 1 proves that the command printed
            // exactly one line.
            EXPECT_EQ(g_message_next, 1);
            EXPECT_EQ(last_message(), c.message);
        } else {
            EXPECT_EQ(g_message_next, 0);
        }
        EXPECT_TRUE(c.check());
    }
}

TEST_F(ConsoleTest, TogglesTurnBackOff)
{
    // The result says that the line was taken, not which way the switch went: both calls return 1
    // while the value goes from 0 to 1 and back.
    EXPECT_EQ(console_command("/togglefps"), 1);
    EXPECT_EQ(console_command("/togglefps"), 1);
    EXPECT_EQ(g_cfg_draw_fps, 0);
    EXPECT_EQ(last_message(), "FPS display OFF");
    // Any value other than 0 counts as on.
    g_cfg_spy = 5;
    // From 5 the toggle must land on 0; flipping by 1 - value would give -4, which still counts as
    // on.
    console_command("/togglespy");
    EXPECT_EQ(g_cfg_spy, 0);
    EXPECT_EQ(last_message(), "Spy mode OFF");
}

TEST_F(ConsoleTest, HistoryBrowsing)
{
    // Offline chat is taken (it only says so), three seconds apart to pass the spam guard.
    for (const char *line : {"a", "b", "c"}) {
        g_clock += 3;
        enter_line(line);
    }
    // Three entered lines plus slot 0, which holds the line now being typed.
    EXPECT_EQ(g_console_history_count, 4);
    EXPECT_STREQ(g_console_input.buffer, "");
    enter_line("xy", 0); // typed, not entered (code 0 is no key)
    EXPECT_STREQ(g_console_input.buffer, "xy");

    // Up walks from the newest line to the oldest and stops there, so the fourth press still shows
    // "a".
    const char *up[] = {"c", "b", "a", "a"};
    for (const char *want : up) {
        console_input_key(KEY_UP);
        EXPECT_STREQ(g_console_input.buffer, want);
        // A recalled line puts the cursor at its end, so typing goes on from there.
        EXPECT_EQ(g_console_input.cursor, (int)strlen(want));
    }
    // Down walks back to slot 0, where the unfinished "xy" reappears: it was kept when the first
    // Up left it. Another Down has nowhere to go and changes nothing.
    const char *down[] = {"b", "c", "xy", "xy"};
    for (const char *want : down) {
        console_input_key(KEY_DOWN);
        EXPECT_STREQ(g_console_input.buffer, want);
    }

    // An entry edited while browsed keeps the edit until it is left.
    console_input_key(KEY_UP);
    // The Up before this recalled "c" with the cursor at its end, so the field becomes "c!". The
    // next Up moves on to "b", and Down must bring back the edited text rather than the line as
    // first entered.
    console_input_key('!');
    console_input_key(KEY_UP);
    console_input_key(KEY_DOWN);
    EXPECT_STREQ(g_console_input.buffer, "c!");
}

TEST_F(ConsoleTest, EnteringLines)
{
    // A refused line stays for editing and does not join the history.
    enter_line("/togglefps ");
    // The trailing blank breaks the exact match, so the command returns 0 and Enter leaves the
    // field alone.
    EXPECT_STREQ(g_console_input.buffer, "/togglefps ");
    // Only slot 0, the line being typed, is counted.
    EXPECT_EQ(g_console_history_count, 1);
    // Removing the blank turns the same text into a valid command. The keypad's Enter then has to
    // submit it just as the main one does.
    console_input_key(WIDGET_KEY_BACKSPACE);
    console_input_key(KEY_KEYPAD_ENTER);
    EXPECT_STREQ(g_console_input.buffer, "");
    EXPECT_EQ(g_console_input.cursor, 0);
    EXPECT_EQ(g_console_history_count, 2);
    // Entering shifts the lines up by one: the newest is at 1, and slot 0 is emptied for the next
    // line.
    EXPECT_STREQ(g_console_history[1], "/togglefps");
    EXPECT_STREQ(g_console_history[0], "");

    // The field holds at most 119 characters.
    for (int i = 0; i < 200; i++)
        console_input_key('x');
    // Keys past the limit are dropped; they neither push out earlier characters nor overrun the
    // buffer.
    EXPECT_EQ(strlen(g_console_input.buffer), (size_t)CONSOLE_INPUT_MAX);

    // After 120 lines only the newest 99 remain, newest first.
    console_reset();
    for (int i = 0; i < 120; i++) {
        // Commands are used because the clock stands still in this loop, and chat would run into
        // the spam guard. Setting the field directly spares typing each line key by key.
        widget_text_field_set(&g_console_input, ("/bbopt " + std::to_string(i)).c_str());
        console_input_key(KEY_ENTER);
    }
    EXPECT_EQ(g_console_history_count, CONSOLE_HISTORY_LINES);
    EXPECT_STREQ(g_console_history[1], "/bbopt 119");
    EXPECT_STREQ(g_console_history[99], "/bbopt 21");
    // More presses than there are lines: the position must stop at the last filled slot instead of
    // running past the array.
    for (int i = 0; i < 150; i++)
        console_input_key(KEY_UP);
    EXPECT_EQ(g_console_history_pos, 99);
    EXPECT_STREQ(g_console_input.buffer, "/bbopt 21");
}

TEST_F(ConsoleTest, ScrollClamps)
{
    // Each press scrolls by one line, and the count is meant to go well past the limit.
    for (int i = 0; i < 1000; i++)
        console_input_key(KEY_PAGE_UP);
    EXPECT_EQ(g_console_scroll, CONSOLE_SCROLL_MAX);
    // A single step down must show at once. If the presses beyond the limit had been counted, the
    // scroll would still read as the maximum here.
    console_input_key(KEY_PAGE_DOWN);
    EXPECT_EQ(g_console_scroll, CONSOLE_SCROLL_MAX - 1);
    for (int i = 0; i < 1000; i++)
        console_input_key(KEY_PAGE_DOWN);
    EXPECT_EQ(g_console_scroll, 0);
    // Left and Right move the cursor: they are the field's, not the history's.
    enter_line("ab", 0);
    // The cursor stands after "ab" at 2; Left moves it to 1, so the X goes in between the letters.
    console_input_key(KEY_LEFT);
    console_input_key('X');
    EXPECT_STREQ(g_console_input.buffer, "aXb");
    EXPECT_EQ(g_console_scroll, 0);
}

// The guard measures from the last chat that was accepted and wants more than two seconds, so a
// gap of exactly 2.0 is still refused.
TEST_F(ConsoleTest, ChatSpamGuardAndOffline)
{
    struct Step {
        double clock;
        int result;
        const char *message;
    };
    // The clock starts at 0 and the first chat time is 0: the first two seconds are refused.
    const Step steps[] = {
        {0.0, 0, "No one likes a spammer"},  {2.0, 0, "No one likes a spammer"},
        {2.5, 1, "Not connected to server"}, {3.5, 0, "No one likes a spammer"},
        {5.0, 1, "Not connected to server"},
    };
    // The first chat time is a global that other tests move, so it is set here for the steps to
    // add up.
    g_last_chat_time = 0;
    // Accepted at 2.5, the guard refuses 3.5, one second later. A refusal does not restart the
    // wait: 5.0 is 2.5 seconds after the accepted line and passes, whereas counted from 3.5 it
    // would be only 1.5 seconds and fail.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.clock);
        g_clock = s.clock;
        EXPECT_EQ(console_command("hello"), s.result);
        EXPECT_EQ(last_message(), s.message);
    }
    // The time is recorded even though the player is offline and the text went nowhere.
    EXPECT_EQ(g_last_chat_time, 5.0);
    // An empty line is chat too.
    g_clock = 10;
    EXPECT_EQ(console_command(""), 1);
    EXPECT_EQ(last_message(), "Not connected to server");
}

// Online, chat becomes a message in the reliable channel's queue. The test reads the queued bytes
// directly and needs no server.
TEST_F(ConsoleTest, ChatQueuedReliably)
{
    NetReliable saved_channel = g_net_channel;
    uint32_t saved_slot = g_net_slot, saved_session = g_net_session;
    // The struct was copied with its queue pointer, so zeroing gives an empty queue without
    // touching the messages of the saved channel.
    memset(&g_net_channel, 0, sizeof g_net_channel);
    // Starting at 7 rather than 0 shows that the number comes from the channel: the two messages
    // take 7 and 8, and 9 is left for the next.
    g_net_channel.out_sequence = 7;
    g_net_socket = 1000; // queueing only; nothing is sent here
    g_net_slot = 3, g_net_session = 0x01020304;

    EXPECT_EQ(console_command("hi there"), 1);
    std::string longer(600, 'z');
    // Moves past the spam guard, which applies to online chat as well.
    g_clock += 3;
    EXPECT_EQ(console_command(longer.c_str()), 1);
    EXPECT_EQ(g_message_next, 0); // the console does not print the chat itself

    // The queue runs oldest first, so the short line comes before the long one.
    const ReliableMessage *first = g_net_channel.queue;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequence, 7u);
    // The text starts at byte 14, right after the inner type at 13. Its 8 characters are counted
    // without a terminating zero.
    EXPECT_EQ(first->length, 14 + 8);
    EXPECT_EQ(first->datagram[0], NET_RELIABLE);
    EXPECT_EQ(first->datagram[13], NET_INNER_CHAT);
    EXPECT_EQ(std::string((const char *)first->datagram + 14, 8), "hi there");
    const ReliableMessage *second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->sequence, 8u);
    // The 600 characters are cut to CONSOLE_CHAT_MAX, and the line is still accepted.
    EXPECT_EQ(second->length, 14 + CONSOLE_CHAT_MAX);
    EXPECT_EQ(g_net_channel.out_sequence, 9u);

    // The reset has to come before the copy. Afterwards the channel would be the saved one, and
    // the pointer to the two test messages would be lost.
    net_reliable_reset(&g_net_channel);
    g_net_channel = saved_channel;
    g_net_slot = saved_slot, g_net_session = saved_session;
}

TEST_F(ConsoleTest, FrameHistogramPrintsAndClears)
{
    // Different counts per bucket reveal a mixed-up order. Bucket i is printed under the label 128
    // >> i, so bucket 0 with 10 appears as "128=10" and bucket 7 with 80 as "1=80".
    for (int i = 0; i < 8; i++)
        g_frame_histogram[i] = (uint32_t)(i + 1) * 10;
    EXPECT_EQ(console_command("/fpshist"), 1);
    EXPECT_EQ(last_message(), "128=10 64=20 32=30 16=40 8=50 4=60 2=70 1=80 ");
    // Printing empties the buckets, so a second call shows only what came in since the first.
    EXPECT_EQ(console_command("/fpshist"), 1);
    EXPECT_EQ(last_message(), "128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 ");
}

// The command starts from a set of defaults picked by the bike's class and replaces them, in
// order, with the numbers typed. The bands it leaves in the engine voice are compared with those
// engine_pipe_bands_set makes from the expected values.
TEST_F(ConsoleTest, PipeDefaultsByClass)
{
    std::unique_ptr<Bike> bike(new Bike());
    std::unique_ptr<EngineVoice> voice(new EngineVoice());
    // No bike in the viewed slot: refused without a word.
    EXPECT_EQ(console_command("/pipe"), 0);
    EXPECT_EQ(g_message_next, 0);
    g_bikes[0] = bike.get();
    g_engine_voices[0] = voice.get();

    struct Case {
        const char *bike_class;
        const char *line;
        float length, spread, gain;
        int first, last;
    };
    // The two classes ending in "f" share one set of defaults and the other two another. Typed
    // numbers fill length, spread, gain, first and last from the left: "/pipe3 1" gives length 3
    // and spread 1, and the gain stays at the class's -0.85.
    const Case cases[] = {
        {"250f", "/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
        {"450f", "/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
        {"125", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
        {"250", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
        {"125", "/pipe 3", 3.0f, 0.3f, -0.75f, 0, 15},
        {"250f", "/pipe3 1", 3.0f, 1.0f, -0.85f, 0, 15},
        {"125", "/pipe 2 0.5 -0.5 2 9", 2.0f, 0.5f, -0.5f, 2, 9},
        // Numbers are read until the first that does not: the rest keep the defaults.
        {"125", "/pipe 2 x 9", 2.0f, 0.3f, -0.75f, 0, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bike_class) + " " + c.line);
        bike->info.class_name = c.bike_class;
        // Bands outside first..last are left as they were: start both from the same marks.
        for (int i = 0; i < ENGINE_PIPE_BANDS; i++) {
            // Each band gets its own offset, so a value written to the wrong band shows up.
            voice->model.pipe_offset[i] = 1000 + i;
            voice->model.pipe_gain[i] = 9.0f;
        }
        // The expected model is copied after the marks are set. For the bands 2 to 9, it therefore
        // still holds 1000, 1001 and so on outside the range, and the loop below also catches a
        // command that writes too far.
        EngineModel want = voice->model;
        engine_pipe_bands_set(&want, c.length, c.spread, c.gain, c.first, c.last);
        EXPECT_EQ(console_command(c.line), 1);
        EXPECT_EQ(last_message(), "Pipe updated");
        for (int i = 0; i < ENGINE_PIPE_BANDS; i++) {
            EXPECT_EQ(voice->model.pipe_offset[i], want.pipe_offset[i]) << i;
            EXPECT_EQ(voice->model.pipe_gain[i], want.pipe_gain[i]) << i;
        }
    }
}

TEST_F(ConsoleTest, NameDemo)
{
    // The line is taken although there is no recording to name; only the message tells the player
    // so.
    EXPECT_EQ(console_command("/namedemo race1"), 1);
    EXPECT_EQ(last_message(), "Not currently recording a demo");
    Stream recording;
    memset(&recording, 0, sizeof recording);
    // A zeroed stream is enough: the command needs to see that a recording is open, and the test
    // never writes to it.
    g_demo_out = &recording;
    // In a time trial the command gives the same answer as with no recording, even though the
    // output stream is set.
    g_time_trial = 1;
    console_command("/namedemo race1");
    EXPECT_EQ(last_message(), "Not currently recording a demo");
    g_time_trial = 0;

    struct Case {
        const char *line;
        const char *message;
        const char *stored; // the name afterwards
    };
    // The suffix ".kvdemo" is 7 characters and the terminating zero is 1, so 8 bytes must stay
    // free. This is the longest name that fits, and one more "n" is refused instead of being cut.
    const std::string longest(DEMO_SAVE_NAME_BYTES - 8, 'n');
    const std::string too_long = longest + "n";
    // The table keeps bare pointers into these strings, so they need names that outlive the loop;
    // temporaries would be gone before it ran.
    const std::string longest_line = "/namedemo " + longest, too_long_line = "/namedemo " + too_long;
    const std::string longest_stored = longest + ".kvdemo";
    // The suffix is added unless the name already ends with it in lower case, which is why
    // "race3.KVDEMO" gets a second one. The name ends at the first blank, so "second" is ignored.
    // An empty name fails the same check as a path.
    const Case cases[] = {
        {"/namedemo race1", "Demo name updated", "race1.kvdemo"},
        {"/namedemo race2.kvdemo", "Demo name updated", "race2.kvdemo"},
        {"/namedemo race3.KVDEMO", "Demo name updated", "race3.KVDEMO.kvdemo"},
        {"/namedemo   first second", "Demo name updated", "first.kvdemo"},
        {"/namedemorace4", "Demo name updated", "race4.kvdemo"},
        {longest_line.c_str(), "Demo name updated", longest_stored.c_str()},
        {too_long_line.c_str(), "Name too long", "keep"},
        // Names, never paths.
        {"/namedemo ../up", "Demo name may only contain alphanumeric characters, '_' or '.'", "keep"},
        {"/namedemo a/b", "Demo name may only contain alphanumeric characters, '_' or '.'", "keep"},
        {"/namedemo .hidden", "Demo name may only contain alphanumeric characters, '_' or '.'", "keep"},
        {"/namedemo", "Demo name may only contain alphanumeric characters, '_' or '.'", "keep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // A known old name makes it visible that a refused one leaves the stored name untouched.
        snprintf(g_demo_save_name, sizeof g_demo_save_name, "keep");
        EXPECT_EQ(console_command(c.line), 1);
        EXPECT_EQ(last_message(), c.message);
        EXPECT_STREQ(g_demo_save_name, c.stored);
        // Whatever the console stores, the recorder takes it as a name.
        EXPECT_TRUE(demo_save_name_valid(g_demo_save_name));
    }
}

TEST_F(ConsoleTest, RenderStatsStartsFromZeroMaxima)
{
    int saved_max[RENDER_STAT_COUNT];
    memcpy(saved_max, g_render_stat_max, sizeof saved_max);
    // Non-zero maxima everywhere, so that an entry the command forgot to clear would stand out.
    for (int i = 0; i < RENDER_STAT_COUNT; i++)
        g_render_stat_max[i] = 100 + i;
    EXPECT_EQ(console_command("/renderstats"), 1);
    // Unlike the other display switches, this one prints nothing.
    EXPECT_EQ(g_message_next, 0);
    EXPECT_EQ(g_draw_render_stats, 1);
    for (int i = 0; i < RENDER_STAT_COUNT; i++)
        EXPECT_EQ(g_render_stat_max[i], 0) << i;
    memcpy(g_render_stat_max, saved_max, sizeof saved_max);
}

// Adds the free camera, its keyframes and the tick to the saved state. The bike is created but not
// put into a slot, so a test can first try a command without one.
class ConsoleCameraTest : public ConsoleTest {
protected:
    TrackCamera saved_camera;
    // This hides the key table of the same name in ConsoleTest, whose own SetUp and TearDown go on
    // using theirs.
    GrowArray saved_keys;
    int32_t saved_tick;
    int saved_keycam;
    Bike *bike = nullptr;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        saved_camera = g_free_camera, saved_keys = g_camera_keyframes, saved_tick = g_tick;
        saved_keycam = g_keyframe_camera;
        // The saved copy still points at the old keyframes, so the global is zeroed, not freed.
        // New keyframes then get storage of their own.
        memset(&g_camera_keyframes, 0, sizeof g_camera_keyframes);
        g_keyframe_camera = 0;
        bike = new Bike();
    }
    void TearDown() override
    {
        // The test's storage is freed before the saved struct is copied over the only pointer to
        // it.
        grow_array_free(&g_camera_keyframes);
        g_free_camera = saved_camera, g_camera_keyframes = saved_keys, g_tick = saved_tick;
        g_keyframe_camera = saved_keycam;
        // The slot is cleared before the bike is deleted, so it does not point at freed memory
        // while the base TearDown runs.
        g_bikes[0] = nullptr;
        delete bike;
        ConsoleTest::TearDown();
    }
};

TEST_F(ConsoleCameraTest, CamAngle)
{
    // Angles and rates start away from zero, so both a refused and a completed command can be told
    // from the starting state.
    g_free_camera.yaw = g_free_camera.pitch = 0.5f;
    g_free_camera.yaw_rate = g_free_camera.pitch_rate = 2;
    // Without a bike to view: refused, the line stays.
    EXPECT_EQ(console_command("/camangle 90 -45"), 0);
    EXPECT_EQ(g_message_next, 0);
    EXPECT_EQ(g_free_camera.yaw, 0.5f);

    g_bikes[0] = bike;
    // With one number missing, the line is taken but answered with the usage. The yaw that was
    // given must not be applied alone.
    EXPECT_EQ(console_command("/camangle 90"), 1);
    EXPECT_EQ(last_message(), "Usage: camangle <yaw> <pitch>");
    EXPECT_EQ(g_free_camera.yaw, 0.5f);
    EXPECT_EQ(console_command("/camangle90 -45"), 1);
    EXPECT_EQ(last_message(), "Camera aimed");
    // Degrees are typed and radians stored: 90 becomes pi/2 and -45 becomes -pi/4.
    EXPECT_FLOAT_EQ(g_free_camera.yaw, (float)(M_PI / 2));
    EXPECT_FLOAT_EQ(g_free_camera.pitch, (float)(-M_PI / 4));
    // Aiming also stops any turn in progress, so the rates of 2 are gone.
    EXPECT_EQ(g_free_camera.yaw_rate, 0);
    EXPECT_EQ(g_free_camera.pitch_rate, 0);
}

TEST_F(ConsoleCameraTest, Keyframes)
{
    // These numbers are exact in binary, so the two decimals in the listing do not depend on
    // rounding.
    const float position[3] = {1, 2.5f, -3};
    memcpy(g_free_camera.position, position, sizeof position);
    g_free_camera.yaw = 0.25f, g_free_camera.pitch = -0.125f;
    // Time is listed in seconds at 128 ticks each, so ticks 256 and 384 appear as 2.00 and 3.00.
    g_tick = 256;
    EXPECT_EQ(console_command("/addkey"), 1);
    EXPECT_EQ(last_message(), "Keyframe added");
    g_tick = 384;
    console_command("/addkey");
    EXPECT_EQ(g_camera_keyframes.count, 2);

    float q[4];
    // The listing shows the stored rotation, not yaw and pitch, so the expected numbers come from
    // the same conversion.
    camera_keyframe_rotation(0.25f, -0.125f, q);
    char line[256];
    // After clearing, the two listed lines land in slots 0 and 1, where the loop looks for them.
    message_ring_clear();
    EXPECT_EQ(console_command("/listkeys"), 1);
    ASSERT_EQ(g_message_next, 2);
    for (int i = 0; i < 2; i++) {
        snprintf(line, sizeof line,
                 "pos = { 1.00, 2.50, -3.00 }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", q[0], q[1], q[2], q[3],
                 i == 0 ? 2.0 : 3.0);
        EXPECT_STREQ(g_message_ring[i], line);
    }

    EXPECT_EQ(console_command("/deletekey"), 1);
    EXPECT_EQ(last_message(), "Keyframe deleted");
    EXPECT_EQ(g_camera_keyframes.count, 1);
    // Another name for the same command; it removes the remaining keyframe.
    EXPECT_EQ(console_command("/rmkey"), 1);
    EXPECT_EQ(g_camera_keyframes.count, 0);
    console_command("/addkey");
    EXPECT_EQ(console_command("/clearkeys"), 1);
    EXPECT_EQ(last_message(), "Keyframes cleared");
    EXPECT_EQ(g_camera_keyframes.count, 0);
    EXPECT_NE(g_camera_keyframes.data, nullptr); // the room is kept
    // Cleared so that the next slot staying at 0 proves an empty list prints nothing.
    message_ring_clear();
    EXPECT_EQ(console_command("/listkeys"), 1);
    EXPECT_EQ(g_message_next, 0);

    EXPECT_EQ(console_command("/togglekeycam"), 1);
    EXPECT_EQ(last_message(), "Keycam mode ON");
    EXPECT_EQ(g_keyframe_camera, 1);
    console_command("/togglekeycam");
    EXPECT_EQ(last_message(), "Keycam mode OFF");
    // The keyframe names are matched exactly, so the trailing blank gets the line refused.
    EXPECT_EQ(console_command("/addkey "), 0);
}

// Makes a temporary folder the only search folder, so the setup and file commands read and write
// there and not in the player's own files.
class ConsoleHomeTest : public ConsoleTest {
protected:
    ScopedTempDir dir{"console_home"};
    char *saved_folder = nullptr;
    int saved_count = 0;

    void SetUp() override
    {
        ConsoleTest::SetUp();
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        // TearDown releases this entry with free, so it must come from the heap. The saved pointer
        // is only set aside.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
    }
    void TearDown() override
    {
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
        ConsoleTest::TearDown();
    }
};

TEST_F(ConsoleHomeTest, SetupFilesRoundTrip)
{
    // Values other than the defaults, so that reading them back proves they came from the file.
    widget_text_field_set(&g_cfg_name, "Console Rider");
    g_cfg_stability.value = 7;
    // The "setups" folder does not exist yet: writing makes it.
    EXPECT_EQ(console_command("/writesetup mine"), 1);
    EXPECT_EQ(last_message(), "Setup written");
    EXPECT_TRUE(file_exists(dir / "setups/mine"));

    settings_reset();
    g_net_info_changed = 0;
    // Blanks on both sides of the name are dropped, so this opens the file written as "mine".
    EXPECT_EQ(console_command("/readsetup   mine  "), 1);
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_STREQ(g_cfg_name.buffer, "Console Rider");
    EXPECT_EQ(g_cfg_stability.value, 7);
    EXPECT_EQ(g_net_info_changed, 1);

    g_net_info_changed = 0;
    EXPECT_EQ(console_command("/readsetup missing"), 1);
    EXPECT_EQ(last_message(), "Error reading setup");
    // A failed read raises the flag just like a good one.
    EXPECT_EQ(g_net_info_changed, 1);

    // A file that cannot be created is reported, not taken for written.
    ASSERT_EQ(mkdir((dir / "setups/blocked.new").c_str(), 0755), 0);
    EXPECT_EQ(console_command("/writesetup blocked"), 1);
    EXPECT_EQ(last_message(), "Error writing setup");
}

TEST_F(ConsoleHomeTest, SetupNamesAreNotPaths)
{
    const char *refused[] = {
        "/writesetup ../config", "/writesetup /tmp/x", "/writesetup a/b",    "/writesetup .hidden",
        "/writesetup",           "/writesetup two words", "/readsetup ../config", "/readsetup x..y",
    };
    // This file sits one level above "setups", exactly where "../config" would lead if it were
    // followed.
    file_write_all(dir / "config", "keep");
    for (const char *line : refused) {
        SCOPED_TRACE(line);
        g_net_info_changed = 0;
        EXPECT_EQ(console_command(line), 1);
        EXPECT_EQ(last_message(), "Setup name may only contain alphanumeric characters, '_' or '.'");
        // A refused name ends the command early: the flag stays at 0, unlike after a missing file.
        EXPECT_EQ(g_net_info_changed, 0);
    }
    EXPECT_EQ(file_read_all(dir / "config"), "keep");
    // Even the folder was not made, so the name is checked before anything on disk is touched.
    EXPECT_FALSE(file_exists(dir / "setups"));
}

TEST_F(ConsoleHomeTest, SendFilePassesTheNameOnly)
{
    struct Case {
        const char *line;
        const char *message;
    };
    // Every row is taken with result 1; only the message tells a bad name from a file that is not
    // there. A missing name counts as a bad one.
    const Case cases[] = {
        {"/sendfile ../secret", "Filename may only contain alphanumeric characters, '_' or '.'"},
        {"/ sendfile   missing", "Can't open file"},
        // A file may be called like the command.
        {"/sendfile sendfile", "Can't open file"},
        {"/sendfile", "Filename may only contain alphanumeric characters, '_' or '.'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(console_command(c.line), 1);
        EXPECT_EQ(last_message(), c.message);
    }
    // The name must end there or be followed by a blank, so a longer word is not this command.
    EXPECT_EQ(console_command("/sendfilex"), 0);
}

TEST_F(ConsoleTest, ListFilesFiltersIgnoringCase)
{
    // The index is saved as a plain struct copy and the global then zeroed, so the real entries
    // stay in memory until the copy goes back.
    GrowArray saved_index = g_file_index;
    int saved_built = g_file_index_built;
    memset(&g_file_index, 0, sizeof g_file_index);
    grow_array_init(&g_file_index, sizeof(FileIndexEntry));
    // Marks the hand-made index as ready, so the listing works on the three entries below.
    g_file_index_built = 1;
    const FileIndexEntry entries[] = {
        {"/home/p/Track1/desc", "Track1/desc", 0, 4, 0},
        {"/data/bikes.saf", "bikes/kx.png", 10, 20, 1},
        {"/home/p/ridge/tRaCk.png", "ridge/tRaCk.png", 0, 9, 0},
    };
    for (const FileIndexEntry &e : entries)
        grow_array_append(&g_file_index, &e);

    struct Case {
        const char *line;
        std::vector<std::string> printed;
    };
    // The filter looks at the source path as well as the name: "saf" occurs only in
    // "/data/bikes.saf", yet it finds the entry. No filter lists all entries in index order, and a
    // filter without a match prints nothing.
    const Case cases[] = {
        {"/listfiles TRACK", {"Track1/desc -> /home/p/Track1/desc", "ridge/tRaCk.png -> /home/p/ridge/tRaCk.png"}},
        {"/ listfiles  saf", {"bikes/kx.png -> /data/bikes.saf"}},
        {"/listfiles",
         {"Track1/desc -> /home/p/Track1/desc", "bikes/kx.png -> /data/bikes.saf",
          "ridge/tRaCk.png -> /home/p/ridge/tRaCk.png"}},
        {"/listfiles nothing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        message_ring_clear();
        EXPECT_EQ(console_command(c.line), 1);
        std::vector<std::string> printed;
        // Reading from slot 0 works because the ring was cleared for this row and the few lines do
        // not wrap.
        for (int i = 0; i < g_message_next; i++)
            printed.push_back(g_message_ring[i]);
        EXPECT_EQ(printed, c.printed);
    }
    EXPECT_EQ(console_command("/listfilesx"), 0);

    // Frees the hand-made entries while the global still points at them; then the real index
    // returns.
    grow_array_free(&g_file_index);
    g_file_index = saved_index;
    g_file_index_built = saved_built;
}

TEST_F(ConsoleTest, MessageLinesBoundedByTheRing)
{
    EXPECT_EQ(console_command("/messagelines 5000"), 1);
    EXPECT_EQ(g_cfg_message_lines, 5000); // kept as typed
    // The limit applies when the value is used, not when it is stored: 5000 gives MESSAGE_LINES,
    // and -3 below gives 0.
    EXPECT_EQ(console_message_lines(), MESSAGE_LINES);
    for (int i = 0; i < MESSAGE_LINES + 200; i++)
        message_print("line");
    // The 200 extra lines overwrite the oldest ones, and the count stays at the ring's size.
    EXPECT_EQ(g_message_count, MESSAGE_LINES);
    console_command("/messagelines -3");
    EXPECT_EQ(console_message_lines(), 0);
}

// Reading a setup hands it to the viewed bike when that bike is the player's own.
class ConsoleBikeTest : public BikeTest {
protected:
    SavedGlobals saved;
    ScopedTempDir dir{"console_bike"};
    char *saved_folder = nullptr;
    int saved_count = 0, saved_viewed = 0, saved_kind = 0;
    Bike *saved_bike = nullptr;

    void SetUp() override
    {
        BikeTest::SetUp();
        saved.save();
        settings_reset();
        saved_folder = g_search_folders[0], saved_count = g_search_folder_count;
        saved_viewed = g_viewed_slot, saved_kind = g_rider_kind[0], saved_bike = g_bikes[0];
        // Heap memory, since TearDown frees the entry before it puts the saved pointer back.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        g_setup_refused_clock = -20;
        g_viewed_slot = 0;
    }
    void TearDown() override
    {
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder, g_search_folder_count = saved_count;
        g_viewed_slot = saved_viewed, g_rider_kind[0] = saved_kind, g_bikes[0] = saved_bike;
        g_net_info_changed = 0;
        settings_reset();
        saved.restore();
        BikeTest::TearDown();
    }
};

TEST_F(ConsoleBikeTest, ReadSetupAppliesToTheOwnBikeOnly)
{
    Bike *b = make();
    g_bikes[0] = b;
    // The value goes out to the file and the settings are then reset, so a 33 on the bike can only
    // come from reading the setup.
    g_cfg_leveling.value = 33;
    ASSERT_EQ(console_command("/writesetup lev"), 1);
    settings_reset();

    g_rider_kind[0] = RIDER_REMOTE;
    // A mark the file does not contain. With a remote rider in the viewed slot it must survive the
    // read; once the rider is local, the same command replaces it with 33.
    b->leveling = -1;
    console_command("/readsetup lev");
    EXPECT_EQ(b->leveling, -1);

    g_rider_kind[0] = RIDER_LOCAL;
    console_command("/readsetup lev");
    EXPECT_FLOAT_EQ(b->leveling, 33);
}

} // namespace
