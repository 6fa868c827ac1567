// Leaving the editor with Tab: the ground may have been raised under the bikes,
// so each is lifted until it no longer touches it, and the chase view follows.
// A bike sunk into the ground comes back up to about where it stood on it.
#include "bike/physics/physics.h"
#include "editor/editor.h"
#include "game/shell/shell.h"
#include "tests/bike/physics/riding_fixture.h"
#include "game/globals.h"

namespace {

class EditorLeaveTest : public RidingTest {
protected:
    int saved_mode = 0, saved_open = 0, saved_screen = 0;
    int32_t saved_enabled = 0;
    void SetUp() override
    {
        RidingTest::SetUp();
        saved_mode = g_view_mode;
        saved_open = g_editor.open;
        saved_enabled = g_editor_enabled;
        saved_screen = g_menu_screen;
        g_menu_screen = -1;
    }
    void TearDown() override
    {
        g_view_mode = saved_mode;
        g_editor.open = saved_open;
        g_editor_enabled = saved_enabled;
        g_menu_screen = saved_screen;
        RidingTest::TearDown();
    }
};

TEST_F(EditorLeaveTest, TabLiftsBikesOutOfRaisedGround)
{
    const struct {
        const char *what;
        float sunk;  // feet below where the bike stood on the ground
    } cases[] = {{"standing on the ground", 0}, {"half a foot in", 0.5f}, {"buried 3 ft", 3}};
    ground_make(7, 4.0f);
    for (const auto &c : cases) {
        bike_at(256, 256);
        double before = chassis_pos()[1];
        bike_translate(bike, 0, -c.sunk, 0);
        g_view_mode = VIEW_EDITOR;
        g_editor.open = 0;
        g_editor_enabled = 1;
        main_loop_event(9, 1);
        main_loop_event(9, 0);
        EXPECT_EQ(VIEW_CHASE, g_view_mode) << c.what;
        double after = chassis_pos()[1];
        // It is left an eighth of a foot below where it came clear: resting on
        // the ground, not dropped onto it from a height, and not buried.
        bike_translate(bike, 0, 0.125f, 0);
        EXPECT_EQ(0, bike_collide_terrain(bike)) << c.what;
        bike_translate(bike, 0, -0.125f, 0);
        EXPECT_GT(after, before - 0.375) << c.what;
        EXPECT_LT(after, before + 0.375) << c.what;
        if (g_contact_group)
            dJointGroupEmpty(g_contact_group);
    }
}

}  // namespace
