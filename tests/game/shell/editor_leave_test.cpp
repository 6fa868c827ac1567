// Leaving the editor view: a bike that edited ground now buries is lifted just
// clear of it, and a bike already clear stays where it is.
#include "game/sound/engine_sound.h"
#include "game/globals.h"
#include "bike/autopilot/racing_line.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/physics/world.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

namespace {

// Starts a race with two robot riders on a sample track, pushes one bike 3 ft into the terrain,
// runs the lift and then compares both bikes with where they stood. The second bike is the control
// and must end at its starting height. The contact group is emptied after each terrain probe, so
// joints made by one probe do not reach the next.
TEST(EditorLeave, BuriedBikesComeUpClearOfTheGroundAndOthersStay)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("editor-leave", KV_GAME_DIR);
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_cfg_track.index = 0;
        g_play_demo_path = nullptr;
        int lineup[MAX_RIDERS] = {};
        lineup[0] = lineup[1] = ENTRY_ROBOT;
        race_start(lineup, 0, 0, 0, 3, 1);
        ASSERT_NE(g_bikes[0], nullptr);
        ASSERT_NE(g_bikes[1], nullptr);
        dJointGroupEmpty(g_contact_group);

        auto height = [](int m) { return (float)dBodyGetPosition(bike_get_chassis_body(g_bikes[m]))[1]; };
        // Taken before slot 0 is moved, since both height checks at the end measure against these.
        float placed[2] = {height(0), height(1)};
        // Slot 0 as if a hill had been raised under it by 3 ft.
        bike_translate(g_bikes[0], 0, -3, 0);
        // Shows that the bike really is in the ground; without this the lift could do nothing and
        // the test would prove little.
        ASSERT_NE(bike_collide_terrain(g_bikes[0]), 0);
        dJointGroupEmpty(g_contact_group);

        bikes_lift_clear_of_ground();
        for (int m = 0; m < 2; m++) {
            // A lifted bike may still touch by up to an eighth of a foot. The same amount comes
            // off again below, so the heights compared later are the ones the lift left.
            bike_translate(g_bikes[m], 0, 0.125f, 0);
            EXPECT_EQ(bike_collide_terrain(g_bikes[m]), 0) << "slot " << m << " is clear of the ground";
            dJointGroupEmpty(g_contact_group);
            bike_translate(g_bikes[m], 0, -0.125f, 0);
        }
        EXPECT_NEAR(height(0), placed[0], 0.5f) << "lifted back to about where it stood";
        EXPECT_FLOAT_EQ(height(1), placed[1]) << "a bike clear of the ground stays";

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

} // namespace
