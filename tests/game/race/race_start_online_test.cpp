// The race start of a join, on the real sample track: the server's start tick,
// the starting position it gave us, its riders from what it said about them,
// and the player's Record Demo setting.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "game/demo/demo.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "files/file_index.h"
#include "render/image.h"
#include "tests/track/sample_track_fixture.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

extern int g_vesk_log_flush;  // the log's flushing switch (platform/log.cpp)

namespace {

// The starting position nearest to a point (the chassis stands a few feet from
// its grid point, less than the distance between neighbouring positions).
int nearest_position(const float *p, int count)
{
    int best = -1;
    float best_d = 1e9f;
    for (int i = 0; i < count; i++) {
        float x, z, heading;
        grid_position(i, &x, &z, &heading);
        float d = std::hypot(p[0] - x, p[2] - z);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// The log commits each line while a race is set up, and no longer once it runs.
int g_flush_while_loading = -1;
Surface *loading_frame_seen()
{
    if (g_flush_while_loading != 0)
        g_flush_while_loading = g_vesk_log_flush;
    return nullptr;
}

TEST(RaceStartOnline, AJoinStartsTheServersRaceWithItsRiders)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("race-online", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        ASSERT_EQ(mkdir((r.root.home + "demos").c_str(), 0755), 0);
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_learn_lines = 0;
        // A skin outside the game's files, named by the server.
        std::string outside = r.root.root + "/outside.png";
        std::vector<uint8_t> pixels(8 * 8 * 3, 90);
        ASSERT_TRUE(image_write_png(outside.c_str(), pixels.data(), 8, 8, 3, nullptr));

        g_net_socket = 3;  // connected; nothing here sends
        g_net_slot = 1;
        g_net_joined_race = 2;
        g_server_start_tick = 1234;
        g_server_track = "pinewood";
        g_entry_kind[0] = ENTRY_NETWORK;
        g_entry[0].bike = "crf450(2013)";
        snprintf(g_entry[0].number, sizeof g_entry[0].number, "7");
        g_entry[0].name = "Server Rider";
        g_entry[0].rider_texture = outside.c_str();
        g_entry[0].helmet_texture = "@../outside.png";
        // The player's own skin, kept compressed among the game's files.
        std::string gz = r.root.home + "rider_body-mine.png";
        ASSERT_TRUE(image_write_png(gz.c_str(), pixels.data(), 8, 8, 3, nullptr));
        ASSERT_EQ(shell_run("gzip '" + gz + "'"), 0);
        g_file_index.count = 0;
        g_file_index_built = 0;
        ASSERT_TRUE(file_index_build());
        g_entry_kind[1] = ENTRY_HUMAN;
        g_entry[1].rider_texture = "@rider_body-mine.png";
        g_entry[1].bike = "crf450(2013)";
        snprintf(g_entry[1].number, sizeof g_entry[1].number, "12");
        g_cfg_record.index = 1;
        g_cfg_skill.index = 2;
        g_tick = 500;
        g_track_load_screen.begin = loading_frame_seen;
        g_vesk_log_flush = 0;  // as the last race left it

        net_game_race_start(0, 2);
        EXPECT_EQ(g_flush_while_loading, 1) << "lines are committed while the race is set up";
        EXPECT_EQ(g_vesk_log_flush, 0) << "and not while it runs";

        ASSERT_NE(g_bikes[0], nullptr);
        ASSERT_NE(g_bikes[1], nullptr);
        EXPECT_EQ(g_bikes[2], nullptr);
        EXPECT_EQ(g_rider_kind[0], RIDER_REMOTE);
        EXPECT_EQ(g_rider_kind[1], RIDER_LOCAL);
        EXPECT_EQ(g_viewed_slot, 1);
        EXPECT_EQ(g_start_tick, 1234) << "the server's start tick";
        EXPECT_EQ(g_laps, 2);
        EXPECT_EQ(g_terrain->deform_lock, 1) << "nobody edits the server's track";
        int n = g_starting_grid.count;
        ASSERT_GT(n, 3);
        EXPECT_EQ(nearest_position(g_start_position, 2 * n), 2) << "the starting position the server gave";
        const dReal *remote = dBodyGetPosition(bike_get_chassis_body(g_bikes[0]));
        float at[3] = {(float)remote[0], (float)remote[1], (float)remote[2]};
        EXPECT_EQ(nearest_position(at, 2 * n), n) << "the others wait behind the grid for their states";
        EXPECT_STREQ(bike_get_number(g_bikes[0]), "7");
        EXPECT_STREQ(bike_get_number(g_bikes[1]), "12");
        const char *skin = bike_get_rider_texture(g_bikes[0]);
        EXPECT_TRUE(!skin || outside != skin) << "a file outside the game's data was loaded: " << skin;
        EXPECT_STREQ(bike_get_rider_texture(g_bikes[1]), "@rider_body-mine.png") << "the game's own files load";
        const char *helmet = bike_get_head_texture(g_bikes[0]);
        EXPECT_TRUE(!helmet || std::string(helmet).find("..") == std::string::npos) << helmet;
        EXPECT_NE(g_demo_out, nullptr) << "the Record Demo setting records the server's race";
        EXPECT_EQ(g_lines_skill, 0) << "no robots ride a server's race";
        demo_record_stop();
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
