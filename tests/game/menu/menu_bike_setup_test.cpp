// The bike setup screens: what a key on each row does to the settings and to
// the player's bike, the bike graphics on a model change, and the physical
// values of the Suspension and Gearing screen.
#include "game/menu/menu_bike_setup.h"

#include "bike/physics/bike_info.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "tests/bike/physics/bike_fixture.h"
#include "tests/game/menu/screens_fixture.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "game/globals.h"

#include <string>

namespace {

// Puts a new bike with a local rider in the viewed slot, so each key press can be followed from
// the menu row through the setting to the bike's own values. The menu, the settings and the slot's
// old contents are put back afterwards.
class BikeSetupScreens : public BikeTest {
protected:
    SavedGlobals saved;
    MenuTestState menu;
    int saved_viewed = 0, saved_kind = 0, saved_info_changed = 0;
    Bike *saved_bike = nullptr;
    // A slot other than 0, so code that took the first bike instead of the viewed one would fail
    // these tests.
    static constexpr int SLOT = 3;

    void SetUp() override
    {
        BikeTest::SetUp();
        saved.save();
        settings_reset();
        menu.enter();
        saved_viewed = g_viewed_slot, saved_kind = g_rider_kind[SLOT], saved_bike = g_bikes[SLOT];
        saved_info_changed = g_net_info_changed;
        g_viewed_slot = SLOT;
        g_bikes[SLOT] = make();
        g_rider_kind[SLOT] = RIDER_LOCAL;
        g_clock = 0;
        g_setup_refused_clock = -20;
    }
    void TearDown() override
    {
        g_viewed_slot = saved_viewed, g_rider_kind[SLOT] = saved_kind, g_bikes[SLOT] = saved_bike;
        g_net_info_changed = saved_info_changed;
        menu.leave();
        settings_reset();
        skin_lists_free();
        saved.restore();
        BikeTest::TearDown();
    }
    // Shifts the option's bits down to a small number: 2 stands for the front brake only and 3 for
    // "Yes".
    static int stop_wheelies_bits(const Bike *b)
    {
        return (b->options & BIKE_OPT_STOP_WHEELIES) >> BIKE_OPT_STOP_WHEELIES_SHIFT;
    }
};

TEST_F(BikeSetupScreens, ASpectatedBikeKeepsItsSetup)
{
    // The viewed bike now belongs to a computer rider. Menu keys still change the player's
    // settings, but the setup must not be handed to that bike.
    g_rider_kind[SLOT] = RIDER_COMPUTER;
    float before = bike->leveling;
    on(MENU_STABILITY, 1);
    press(KEY_RIGHT);
    EXPECT_EQ(g_cfg_leveling.value, 21);
    EXPECT_EQ(bike->leveling, before) << "the setting changed, no bike did";
    on(MENU_BIKE_SETUP, 18);
    press(KEY_RIGHT);
    EXPECT_EQ(g_cfg_stop_wheelies.index, 1);
    EXPECT_EQ(stop_wheelies_bits(bike), 2) << "the new bike's own: front brake only";

    g_rider_kind[SLOT] = RIDER_LOCAL;
    on(MENU_STABILITY, 1);
    press(KEY_RIGHT);
    // The setting went to 21 while the bike was not the player's, so this second press makes it
    // 22. The bike gets the current value, not just one step.
    EXPECT_FLOAT_EQ(bike->leveling, 22);
    on(MENU_STABILITY, 3);
    press(KEY_LEFT);
    EXPECT_NEAR(bike->roll_limit_angle, 44 * M_PI / 180, 1e-6) << "degrees on the screen, radians on the bike";
    on(MENU_STABILITY, 15);
    press(KEY_RIGHT);
    EXPECT_NEAR(bike->restricted_lock, 7.625 * M_PI / 180, 1e-6);
}

TEST_F(BikeSetupScreens, OptionRowsReachTheBike)
{
    // The sign of presses gives the direction: -1 is one press of Left, 2 is two of Right. The
    // rows with -1 switch off options that are on by default.
    struct Case {
        int row, presses;
        std::function<int(const Bike *)> got;
        int want;
    } cases[] = {
        {18, 2, stop_wheelies_bits, 2},  // "Front Only"
        {18, 1, stop_wheelies_bits, 3},  // "Yes"
        {16, -1, [](const Bike *b) { return (b->options & BIKE_OPT_FRONT_ANTILOCK) != 0; }, 0},
        {17, 1, [](const Bike *b) { return (b->options & BIKE_OPT_REAR_ANTILOCK) != 0; }, 1},
        {19, -1, [](const Bike *b) { return (b->options & BIKE_OPT_AUTO_SHIFT) != 0; }, 0},
        {20, -1, [](const Bike *b) { return (b->options & BIKE_OPT_AUTO_DAB) != 0; }, 0},
        {22, -1, [](const Bike *b) { return (b->options & BIKE_OPT_AUTO_ALIGN) != 0; }, 0},
    };
    for (const Case &c : cases) {
        // Presses are counted from the defaults, so each row needs them back. The bike is not
        // remade; the key press brings it up to date.
        settings_reset();
        on(MENU_BIKE_SETUP, c.row);
        for (int i = 0; i < (c.presses < 0 ? -c.presses : c.presses); i++)
            press(c.presses < 0 ? KEY_LEFT : KEY_RIGHT);
        EXPECT_EQ(c.got(bike), c.want) << "row " << c.row;
    }
    // The server's word wins over "Arcade Physics".
    g_arcade_disabled = 1;
    g_cfg_arcade.index = 0;
    on(MENU_BIKE_SETUP, 15);
    press(KEY_RIGHT);
    // The player's choice is stored as usual; only the bike's bit is held back while the server
    // forbids it.
    EXPECT_EQ(g_cfg_arcade.index, 1);
    EXPECT_EQ(bike->options2 & BIKE_OPT2_ARCADE, 0);
    g_arcade_disabled = 0;
    // Lifting the ban alone changes nothing on the bike. Going to 0 and back to 1 hands the setup
    // over again, and now the bit is set.
    press(KEY_LEFT);
    press(KEY_RIGHT);
    EXPECT_EQ(bike->options2 & BIKE_OPT2_ARCADE, BIKE_OPT2_ARCADE);
}

TEST_F(BikeSetupScreens, StabilityRowRunsThePresetOnlyWhenItsValueChanges)
{
    // The preset at 51, for comparison.
    stability_preset(51);
    // The preset's results are noted first and the settings reset, so the row's effect can later
    // be compared with them.
    double leveling_51 = g_cfg_leveling.value, steering_51 = g_cfg_steering_damping.value;
    settings_reset();
    g_cfg_stability.value = 50;
    g_cfg_leveling.value = 77;  // a marker the preset overwrites
    on(MENU_BIKE_SETUP, 10);
    press('*');
    EXPECT_EQ(g_menu_screen, MENU_STABILITY);
    EXPECT_EQ(g_menu_row, 0);
    EXPECT_EQ(g_cfg_stability.value, 50) << "'*' only opens the advanced screen";
    EXPECT_EQ(g_cfg_leveling.value, 77);

    on(MENU_BIKE_SETUP, 11);
    press(KEY_LEFT);
    EXPECT_EQ(g_cfg_auto_clutch_rpms.value, 4900);
    // The marker of 77 survives because only a changed stability value runs the preset, which
    // would overwrite it.
    EXPECT_EQ(g_cfg_leveling.value, 77) << "Auto Clutch RPMs runs no preset";
    EXPECT_FLOAT_EQ(bike->auto_clutch_rpms, 4900) << "but the setup reaches the bike";

    on(MENU_BIKE_SETUP, 10);
    press(KEY_RIGHT);
    // One step from 50 gives 51, the value noted at the start, so leveling and steering damping
    // must match exactly.
    EXPECT_EQ(g_cfg_stability.value, 51);
    EXPECT_EQ(g_cfg_leveling.value, leveling_51);
    EXPECT_EQ(g_cfg_steering_damping.value, steering_51);
    EXPECT_FLOAT_EQ(bike->leveling, (float)leveling_51) << "and the bike takes it at once";

    // Moving onto the row applies the setup too, without a preset.
    g_cfg_leveling.value = 33;
    on(MENU_BIKE_SETUP, 9);
    // Down from row 9 lands on the stability row without changing its value. The 33 therefore
    // stays in the settings and still reaches the bike.
    press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 10);
    EXPECT_EQ(g_cfg_leveling.value, 33);
    EXPECT_FLOAT_EQ(bike->leveling, 33);
}

TEST_F(BikeSetupScreens, ModelChoiceAndTheBikeGraphics)
{
    // Static, because the settings keep a pointer to this list rather than to a copy of its names.
    static const char *const two[] = {"default", "red"};
    auto two_graphics = [] {
        g_cfg_bike_texture.options = two;
        g_cfg_bike_texture.count = 2;
        // The second graphic is selected, so a rebuilt list shows itself by falling back to index
        // 0.
        g_cfg_bike_texture.index = 1;
    };
    two_graphics();
    g_net_info_changed = 0;
    on(MENU_BIKE_SETUP, 3);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_PICKER);
    EXPECT_EQ(g_picker_choice, &g_cfg_bike);
    EXPECT_EQ(g_picker_callback, bike_choice_changed);
    EXPECT_STREQ(g_picker_title, "Choose Bike");
    EXPECT_EQ(rider_info_editing(), 1) << "the client holds the changed info back";
    on(MENU_MAIN, 0);
    EXPECT_EQ(rider_info_editing(), 0);

    // Called directly, as the picker would on a choice. The index is the current one, so neither
    // the graphics nor the changed flag may move.
    bike_choice_changed(g_cfg_bike.index);
    EXPECT_EQ(g_cfg_bike_texture.index, 1) << "the same model keeps its graphics";
    EXPECT_EQ(g_net_info_changed, 0);
    // A different model has its own graphics: the list is rebuilt, "default" is selected and the
    // change is flagged for the server.
    bike_choice_changed(38);
    EXPECT_EQ(g_cfg_bike.index, 38);
    EXPECT_EQ(g_cfg_bike_texture.index, 0);
    EXPECT_STREQ(g_cfg_bike_texture.options[0], "default");
    EXPECT_EQ(g_net_info_changed, 1);

    // Stepping the choice rebuilds as well.
    two_graphics();
    on(MENU_BIKE_SETUP, 3);
    // Right steps the choice from 38 to 39 without the picker, and the old graphics must go here
    // as well.
    press(KEY_RIGHT);
    EXPECT_EQ(g_cfg_bike.index, 39);
    EXPECT_EQ(g_cfg_bike_texture.index, 0);

    // The appearance rows open their pickers with the plain selection.
    on(MENU_BIKE_SETUP, 7);
    press(KEY_CLICK);
    EXPECT_EQ(g_menu_screen, MENU_PICKER);
    EXPECT_EQ(g_picker_choice, &g_cfg_head_texture);
    EXPECT_EQ(g_picker_callback, picker_select_option);
    EXPECT_STREQ(g_picker_title, "Choose Helmet");
}

TEST_F(BikeSetupScreens, PhysicalValuesOfTheSuspensionRows)
{
    g_cfg_bike.index = 0;
    const BikeInfo *info = bike_info_find(g_cfg_bike.options[0]);
    ASSERT_NE(info, nullptr);
    char text[64];
    // The slider counts in percent, so 30 is passed on as 0.3. The expected text is built with the
    // same function the bike data offers.
    g_cfg_fork_spring_rate_adjustment.value = 30;
    ASSERT_EQ(suspension_value_text(5, text, sizeof text), 1);
    char want[64];
    snprintf(want, sizeof want, "%.3f kg/mm", bike_info_fork_spring_rate(info, 0.3f));
    EXPECT_STREQ(text, want);
    g_cfg_rear_sprocket_adjustment.value = -2;
    ASSERT_EQ(suspension_value_text(15, text, sizeof text), 1);
    // Here the adjustment is a number of teeth, added to the model's own sprocket and not scaled.
    snprintf(want, sizeof want, "%.2f teeth", bike_info_rear_sprocket(info) - 2);
    EXPECT_STREQ(text, want);
    EXPECT_EQ(suspension_value_text(1, text, sizeof text), 0) << "damping rows show the slider alone";
    EXPECT_EQ(suspension_value_text(20, text, sizeof text), 0);

    // With a name missing from the bike table there are no base values to adjust, so the row
    // yields no text instead of a wrong number.
    static const char *const unknown[] = {"nosuch(1999)"};
    g_cfg_bike.options = unknown;
    g_cfg_bike.count = 1;
    g_cfg_bike.index = 0;
    EXPECT_EQ(suspension_value_text(5, text, sizeof text), 0) << "a model the table does not know";

    // Every slider row hands the setup to the bike.
    settings_reset();
    g_cfg_rider_zdamping.value = 70;
    on(MENU_SUSPENSION, 18);
    press(KEY_DOWN);
    // Percent on the screen, a fraction on the bike: 70 becomes 0.7.
    EXPECT_NEAR(bike->rider_zdamping, 0.7, 1e-6) << "moving onto a row applies the setup";
    on(MENU_SUSPENSION, 16);
    press(KEY_RIGHT);
    EXPECT_NEAR(bike->rider_yspring, 0.51, 1e-6);
    on(MENU_SUSPENSION, 0);
    // Row 0 leads back to the screen this one was opened from.
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_BIKE_SETUP);
}

}  // namespace
