// A race recorded through race start and played back through race start: the
// recorded riders come back in the empty slots as replayed bikes that ride
// where they rode, each with its engine voice.
#include "game/view/camera.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/menu/menu.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/race/standings.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/state_history.h"
#include "game/globals.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The race is run twice over the same span of ticks, first with robots and then from its demo, and
// each bike's end position is compared. A third race without playback then shows what race_start
// clears away.
TEST(RaceDemo, ARaceRecordedAtItsStartIsPlayedBackAtTheNext)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-demo", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        // Recordings are written under demos in the test's home. The mkdir must return 0, so a
        // directory left from an earlier run stops the test here.
        ASSERT_EQ(mkdir((r.root.home + "demos").c_str(), 0755), 0);
        g_learn_lines = 0;
        // A demo plays only on a listed track.
        static const char *dirs[] = {"pinewood"};
        // The array is static, so the global pointer to it stays valid for each race_start below.
        g_track_dirs = dirs;
        g_track_count = 1;
        g_cfg_track.index = 0;
        g_play_demo_path = nullptr;

        int lineup[MAX_RIDERS] = {};
        lineup[0] = lineup[1] = ENTRY_ROBOT;
        // The tick at race start seeds the robots, so a fixed value gives the same riders on each
        // run.
        g_tick = 0;
        // The second argument asks for playback and the third for recording: 0 and 1 record this
        // race, 1 and 0 below play it back, and 0 and 0 do neither.
        race_start(lineup, 0, 1, 0, 3, 1);
        ASSERT_EQ(g_standings_count, 2);
        for (int m = 0; m < 2; m++)
            EXPECT_NE(g_engine_voices[m], nullptr) << "slot " << m << " has its engine voice";
        const dReal *viewed = dBodyGetPosition(bike_get_chassis_body(g_bikes[g_viewed_slot]));
        EXPECT_FLOAT_EQ(g_free_camera.position[1], (float)viewed[1] + 5) << "the free camera waits above the viewed bike";
        EXPECT_FLOAT_EQ(g_free_camera.position[0], (float)viewed[0]);
        // The clock runs 128 ticks a second, so this is 384 ticks, or three seconds, past the
        // start.
        const int end = g_start_tick + 3 * 128;
        while (g_tick < end)
            race_tick();
        // The positions are copied because dBodyGetPosition points into the body, and these bikes
        // are gone once the next race_start has run.
        float rode[2][3];
        for (int m = 0; m < 2; m++)
            for (int i = 0; i < 3; i++)
                rode[m][i] = (float)dBodyGetPosition(bike_get_chassis_body(g_bikes[m]))[i];

        // Nobody on the grid: the demo's two riders take slots 0 and 1.
        int empty[MAX_RIDERS] = {};
        // The recording is still open at this point. It has to be closed before the demo is
        // opened, or there would be no finished file to play.
        race_start(empty, 1, 0, 0, 3, 1);
        ASSERT_NE(g_demo_in, nullptr);
        ASSERT_EQ(g_demo_header.rider_count, 2);
        EXPECT_EQ(g_standings_count, 2);
        EXPECT_EQ(g_viewed_slot, 0);
        for (int m = 0; m < 2; m++) {
            // This has to be an ASSERT, because the distance check below reads the chassis of both
            // bikes.
            ASSERT_NE(g_bikes[m], nullptr) << m;
            EXPECT_EQ(g_rider_kind[m], RIDER_REMOTE) << m;
            EXPECT_EQ(g_demo_header.riders[m].slot, m);
            EXPECT_NE(g_engine_voices[m], nullptr) << m;
        }
        EXPECT_EQ(g_bikes[2], nullptr);
        // The end tick is the one from the recording, so race_start must have put g_tick back
        // below it. If it had not, this loop would not run and the bikes would still be on the
        // grid.
        while (g_tick < end)
            race_tick();
        for (int m = 0; m < 2; m++) {
            const dReal *p = dBodyGetPosition(bike_get_chassis_body(g_bikes[m]));
            // The nested hypot gives the distance in three dimensions. Offsets of 0.3, 0.4 and 0
            // give 0.5, which passes; 0.3, 0.4 and 1.2 give 1.3, which fails.
            float d = std::hypot(std::hypot((float)p[0] - rode[m][0], (float)p[1] - rode[m][1]),
                                 (float)p[2] - rode[m][2]);
            EXPECT_LT(d, 1.0f) << "slot " << m << " rides where it was recorded";
        }

        // The next race frees the bikes and their voices.
        int one[MAX_RIDERS] = {};
        one[0] = ENTRY_ROBOT;
        race_start(one, 0, 0, 0, 3, 1);
        EXPECT_EQ(g_demo_in, nullptr);
        EXPECT_EQ(g_engine_voices[1], nullptr);
        EXPECT_EQ(g_bikes[1], nullptr);
        // Slot 0 still holds the last race's robot. Voices and bikes are released before the track
        // and the physics world, and the pointers are cleared so that no global keeps a destroyed
        // bike.
        for (int m = 0; m < MAX_RIDERS; m++) {
            engine_sound_slot_free(m);
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        }
        track_unload();
        physics_world_destroy();
    });
}

TEST(RaceDemo, RidersAreNamedAndTheirNamesComeBackFromTheDemo)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-demo-names", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        ASSERT_EQ(mkdir((r.root.home + "demos").c_str(), 0755), 0);
        g_learn_lines = 0;
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_cfg_track.index = 0;
        g_play_demo_path = nullptr;
        // max_length leaves out the terminating zero, hence the + 1. A longer name would be cut to
        // fit.
        snprintf(g_cfg_name.buffer, (size_t)g_cfg_name.max_length + 1, "%s", "Ada Holeshot");

        int lineup[MAX_RIDERS] = {};
        // The human entry races under the configured name, while the robot gets its name from
        // race_start.
        lineup[0] = ENTRY_HUMAN;
        lineup[1] = ENTRY_ROBOT;
        g_tick = 0;
        race_start(lineup, 0, 1, 0, 3, 1);
        ASSERT_NE(g_bikes[0], nullptr);
        ASSERT_NE(g_bikes[1], nullptr);
        ASSERT_NE(g_entry[0].name, nullptr);
        EXPECT_STREQ(g_entry[0].name, "Ada Holeshot");
        ASSERT_NE(g_entry[1].name, nullptr);
        EXPECT_STREQ(g_entry[1].name, "Roborider");
        // Half a second of riding is enough, since this test compares names and no positions.
        for (int i = 0; i < 64; i++)
            race_tick();

        // Played back, each recorded rider keeps the name it raced under.
        int empty[MAX_RIDERS] = {};
        race_start(empty, 1, 0, 0, 3, 1);
        ASSERT_NE(g_demo_in, nullptr);
        ASSERT_EQ(g_demo_header.rider_count, 2);
        const char *want[2] = {"Ada Holeshot", "Roborider"};
        for (int d = 0; d < 2; d++) {
            // The slot is read from the header, so the names are checked in header order wherever
            // the riders were seated. A negative slot stops the test before it is used as an
            // index.
            int slot = g_demo_header.riders[d].slot;
            ASSERT_GE(slot, 0);
            ASSERT_NE(g_entry[slot].name, nullptr) << d;
            EXPECT_STREQ(g_entry[slot].name, want[d]) << d;
        }

        // A race without those riders names nobody.
        int one[MAX_RIDERS] = {};
        one[0] = ENTRY_ROBOT;
        race_start(one, 0, 0, 0, 3, 1);
        // Slot 1 had a name during the playback, so null here shows that race_start clears the
        // names of empty slots. Slot 0 is not checked because a robot rides there.
        EXPECT_EQ(g_entry[1].name, nullptr);
        for (int m = 0; m < MAX_RIDERS; m++) {
            engine_sound_slot_free(m);
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        }
        track_unload();
        physics_world_destroy();
    });
}

// Rider numbers in header order, copied into strings so that they outlast the next change to the
// header.
std::vector<std::string> header_numbers()
{
    std::vector<std::string> out;
    for (int d = 0; d < g_demo_header.rider_count; d++)
        out.push_back(g_demo_header.riders[d].number);
    return out;
}

// Rider numbers in slot order for the first count slots. A slot without a bike or a number gives
// "-", which keeps the positions aligned and avoids building a string from null.
std::vector<std::string> bike_numbers(int count)
{
    std::vector<std::string> out;
    for (int m = 0; m < count; m++)
        out.push_back(g_bikes[m] && bike_get_number(g_bikes[m]) ? bike_get_number(g_bikes[m]) : "-");
    return out;
}

// Race A is recorded, then race B while "default" on disk is A: Playback Race
// lists it without a restart, and picking it plays A, the race the list
// showed, not B (whose recording closes as the playback starts).
TEST(RaceDemo, ThePickedDemoIsPlayedNotTheRecordingRunningThen)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-demo-picked", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        ASSERT_EQ(mkdir((r.root.home + "demos").c_str(), 0755), 0);
        g_learn_lines = 0;
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_cfg_track.index = 0;
        g_cfg_demo_backups = 0;
        g_play_demo_path = nullptr;
        // The empty list is the baseline: the one demo found later must come from this test.
        demo_list_refresh();
        EXPECT_EQ(g_demo_count, 0);

        int lineup[MAX_RIDERS] = {};
        lineup[0] = lineup[1] = ENTRY_ROBOT;
        g_tick = 0;
        race_start(lineup, 0, 1, 0, 3, 1);
        // A's numbers are taken now, because the next race_start replaces these bikes.
        std::vector<std::string> a = bike_numbers(2);
        for (int i = 0; i < 64; i++)
            race_tick();
        g_tick = 4321;  // another seed: other robots
        // Starting B ends A's recording, which leaves A as default.kvdemo while B is written to
        // the .part file beside it.
        race_start(lineup, 0, 1, 0, 3, 1);
        std::vector<std::string> b = bike_numbers(2);
        // If both races had the same numbers, the checks below could not tell which one was
        // played.
        ASSERT_NE(a, b);
        for (int i = 0; i < 64; i++)
            race_tick();
        EXPECT_TRUE(file_exists(r.root.home + "demos/default.kvdemo.part")) << "B is being recorded";

        // Entering the menu must read the directory again, as the list was last filled when it was
        // empty. The unfinished .part file must not be counted.
        playback_menu_enter();
        ASSERT_EQ(g_demo_count, 1) << "the demo recorded since start is listed";
        EXPECT_STREQ(g_demo_names[0], "default");
        EXPECT_STREQ(g_demo_files[0], "demos/default.kvdemo");

        // The picked path is the listed file name with an @ in front.
        static char picked[] = "@demos/default.kvdemo";
        g_play_demo_path = picked;
        int empty[MAX_RIDERS] = {};
        // This call both closes B's recording and opens the picked demo. If B took over the name
        // default.kvdemo before the file was opened, B would be played instead of A.
        race_start(empty, 1, 0, 0, 10, 1);
        g_play_demo_path = nullptr;
        ASSERT_NE(g_demo_in, nullptr);
        EXPECT_EQ(header_numbers(), a) << "the race the list showed is played";
        // The header shows which file was read; the bikes show that its riders were really put
        // into slots 0 and 1.
        EXPECT_EQ(bike_numbers(2), a);
        EXPECT_FALSE(file_exists(r.root.home + "demos/default.kvdemo.part")) << "B's recording was closed";

        for (int m = 0; m < MAX_RIDERS; m++)
            rider_slot_free(m);
        // No further race_start follows to end the playback, so it is closed by hand.
        demo_play_close();
        track_unload();
        physics_world_destroy();
    });
}

} // namespace
