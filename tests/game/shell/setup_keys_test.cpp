// Bike setup keys, the stability presets, setup files and applying the setup.
#include "tests/bike/physics/bike_fixture.h"
#include "tests/game/shell/settings_fixture.h"
#include "files/services.h"
#include "game/globals.h"

#include "files/file_index.h"

#include <cmath>
#include <sys/stat.h>

namespace {

class SetupTest : public SettingsTest {};

const char *bike_name()
{
    // Looks the name up through the current index on each call, so it must be called after the key
    // is set, not before.
    return g_cfg_bike.options[g_cfg_bike.index];
}

TEST_F(SetupTest, BikeKeyWithAliasesAndTheGraphicsReset)
{
    struct Case {
        const char *value;
        const char *bike;
    };
    // The rows run in order with no reset between them. "KX250F" and "" match no bike, so they
    // must leave the "rs50yz" chosen by the row before; the first also shows that case counts.
    // Moving a row changes what the unmatched ones expect.
    const Case cases[] = {
        {"kx250f", "kx250f(2008)"}, {"kx250f(2013)", "kx250f(2013)"}, {"crf250", "crf250(2008)"},
        {"rs50yz", "rs50yz"},       {"KX250F", "rs50yz"},             {"", "rs50yz"},
    };
    // A made-up list with its last entry chosen, set again for each row, so the index of 0 checked
    // below can only come from setup_set_key.
    const char *options[] = {"default", "red", "blue"};
    for (const Case &c : cases) {
        g_cfg_bike_texture.options = options;
        g_cfg_bike_texture.count = 3;
        g_cfg_bike_texture.index = 2;
        // The result says that the key is known, not that the value was found: the unmatched names
        // return 1 too.
        EXPECT_EQ(setup_set_key("bike", c.value), 1);
        EXPECT_STREQ(bike_name(), c.bike) << c.value;
        EXPECT_EQ(g_cfg_bike_texture.index, 0) << c.value;
        // An ASSERT, since reading options[0] from an empty list would go out of bounds.
        ASSERT_GE(g_cfg_bike_texture.count, 1);
        EXPECT_STREQ(g_cfg_bike_texture.options[0], "default");
    }
}

TEST_F(SetupTest, StabilityPresets)
{
    struct Case {
        const char *value;
        double stability;
        double roll_damping, roll_limit_angle, roll_limit_factor, slow_damping_factor, land_falloff, land_factor;
        double restricted_lock, direct_steering;
    };
    // The preset works on x = level / 20. At 99, x is 4.95 and direct_steering is 0.05, on the way
    // down to 0 at x = 5. "99.9" is stored as it is, but the preset takes the whole level 99. "-5"
    // is held at 0. The "abc" row lists the values settings_reset gives, which differ from the
    // preset for 100: roll damping is 60 there, not 80.
    const Case cases[] = {
        {"50", 50, 65, 42.5, 21, 1.75, 0.25, 2, 7.5, 1},
        {"100", 100, 80, 35, 32, 2, 0.25, 2, 5, 0},
        {"-5", 0, 40, 90, 0, 1, 0, 1, 45, 1},
        {"99.9", 99.9, 79.75, 35, 32, 2, 0.25, 2, 5, 0.05},  // level 99: x = 4.95
        {"20", 20, 50, 45, 5, 1, 0.125, 1.5, 15, 1},
        {"abc", 100, 60, 45, 10, 2, 0.25, 2, 7.5, 1},      // not a number: nothing changes
    };
    for (const Case &c : cases) {
        // Each row starts afresh; otherwise "abc" would show the preset of the row before it.
        settings_reset();
        EXPECT_EQ(setup_set_key("stability", c.value), 1);
        EXPECT_DOUBLE_EQ(g_cfg_stability.value, c.stability) << c.value;
        EXPECT_NEAR(g_cfg_roll_damping.value, c.roll_damping, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_roll_limit_angle.value, c.roll_limit_angle, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_roll_limit_factor.value, c.roll_limit_factor, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_slow_damping_factor.value, c.slow_damping_factor, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_land_damping_falloff.value, c.land_falloff, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_land_damping_factor.value, c.land_factor, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_restricted_lock.value, c.restricted_lock, 1e-9) << c.value;
        EXPECT_NEAR(g_cfg_direct_steering.value, c.direct_steering, 1e-9) << c.value;
    }
    // Start-up's preset at the initial Stability of 100 is what a new player gets.
    settings_reset();
    // The reset alone leaves roll damping at 60 beside a stability of 100, so the preset has to be
    // applied by a call of its own.
    stability_preset((int)g_cfg_stability.value);
    EXPECT_EQ(g_cfg_roll_damping.value, 80);
    EXPECT_EQ(g_cfg_roll_limit_factor.value, 32);
    EXPECT_EQ(g_cfg_direct_steering.value, 0);
    EXPECT_EQ(g_cfg_restricted_lock.value, 5);
    // Advanced keys after "stability" win over the preset, as the written order has them.
    setup_read_text("stability=0\nroll_damping=77\n");
    EXPECT_EQ(g_cfg_roll_damping.value, 77);
    // This value comes from the preset for 0, which shows that the later key replaced roll_damping
    // and nothing else of the preset.
    EXPECT_EQ(g_cfg_restricted_lock.value, 45);
}

TEST_F(SetupTest, KeysAndValues)
{
    // The taken field is what setup_set_key returns: 1 for a known key, even when its value is
    // cut, held to a limit or ignored, and 0 for an unknown key.
    struct Case {
        const char *key, *value;
        int taken;
        // Reads the globals when it is called, so it sees the state after the key was set.
        std::function<bool()> check;
    };
    // Kept in a named string so that the pointer from c_str() stays valid as long as the table
    // uses it. At 80 characters it is longer than a name may be.
    static const std::string LONG_NAME(80, 'n');
    // Numbers outside the range end at the nearest limit: 100 becomes 60, 0.2 becomes 0.33 and -7
    // becomes -2. A "nan" leaves leveling at its initial 20. Text is cut to fit, "12345" to "123".
    // Keys must match exactly, so "Name" and "name " with a trailing space are refused. Where the
    // check just returns true, only the refusal is tested.
    const Case cases[] = {
        {"max_dab_speed", "100", 1, [] { return g_cfg_max_dab_speed.value == 60; }},
        {"rider_mass_distribution", "0.2", 1, [] { return g_cfg_rider_mass_distribution.value == 0.33; }},
        {"front_sprocket_adjustment", "-7", 1, [] { return g_cfg_front_sprocket_adjustment.value == -2; }},
        {"leveling", "nan", 1, [] { return g_cfg_leveling.value == 20; }},
        {"name", "Joe = Motocross", 1, [] { return std::string(g_cfg_name.buffer) == "Joe = Motocross"; }},
        {"name", LONG_NAME.c_str(), 1, [] { return strlen(g_cfg_name.buffer) == SETUP_NAME_MAX; }},
        {"number", "12345", 1, [] { return std::string(g_cfg_number.buffer) == "123"; }},
        {"stop_wheelies", "Front Only", 1, [] { return g_cfg_stop_wheelies.index == 2; }},
        {"front_brake", "antilock", 1, [] { return g_cfg_front_brake.index == 1; }},  // unchanged
        {"rider_texture", "nothing like it", 1, [] { return g_cfg_rider_texture.index == 0; }},
        {"Name", "X", 0, [] { return std::string(g_cfg_name.buffer) == "Joe Motocross"; }},
        {"laps", "3", 0, [] { return true; }},
        {"name ", "X", 0, [] { return true; }},
    };
    for (const Case &c : cases) {
        settings_reset();
        EXPECT_EQ(setup_set_key(c.key, c.value), c.taken) << c.key;
        EXPECT_TRUE(c.check()) << c.key << "=" << c.value;
    }
}

TEST_F(SetupTest, ANameLineIsTakenWholeAfterTheFirstEquals)
{
    // Both characters of the "\r\n" ending must be dropped, while the spaces around the second
    // equals sign stay.
    setup_read_text("name=Joe = Motocross\r\n");
    EXPECT_STREQ(g_cfg_name.buffer, "Joe = Motocross");
    // The first of the 71 equals signs separates key and value, and the other 70 are the name, cut
    // to SETUP_NAME_MAX. A reader that split at the last sign or skipped a run of them would leave
    // an empty name.
    setup_read_text("name=" + std::string(70, '=') + "\n");
    EXPECT_EQ(std::string(g_cfg_name.buffer), std::string(SETUP_NAME_MAX, '='));
}

TEST_F(SetupTest, TheWrittenBlockReadsBack)
{
    std::string text = written_text(setup_write);
    // The three lines have 18, 19 and 11 characters with their line ends, 48 together. This also
    // fixes the order in which the block begins.
    EXPECT_EQ(text.substr(0, 48), "bike=450sxf(2013)\nname=Joe Motocross\nnumber=999\n");
    // The leading line break makes the key match only at the start of a line. Numbers are written
    // with six decimals.
    EXPECT_NE(text.find("\nleveling=20.000000\n"), std::string::npos);
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    // One line for each key, so a key left out of the writer changes the count.
    EXPECT_EQ(lines, SETUP_KEY_COUNT);

    // Values off their initial ones, some reached by repeated steps.
    setup_set_key("bike", "yz125");
    widget_text_field_set(&g_cfg_name, "Ann");
    // Writing the value directly does not run the preset, but reading "stability=37" back does.
    // The block must therefore name stability before the keys a preset sets, or their own values
    // would be lost.
    g_cfg_stability.value = 37;
    // Repeated additions give a value that six decimals may not hold exactly, which is why it is
    // compared with a tolerance of 1e-6 further down.
    for (int i = 0; i < 7; i++)
        g_cfg_rider_mass_distribution.value += g_cfg_rider_mass_distribution.step;
    g_cfg_restricted_lock.value = 12.375;
    g_cfg_arcade.index = 0;
    g_cfg_stop_wheelies.index = 2;
    g_cfg_fork_preload_adjustment.value = 81;
    std::string written = written_text(setup_write);
    // Taken before the reset, which puts the record back to its initial value.
    double mass = g_cfg_rider_mass_distribution.value;
    settings_reset();
    setup_read_text(written);
    EXPECT_STREQ(bike_name(), "yz125");
    EXPECT_STREQ(g_cfg_name.buffer, "Ann");
    EXPECT_EQ(g_cfg_stability.value, 37);
    EXPECT_NEAR(g_cfg_rider_mass_distribution.value, mass, 1e-6);
    EXPECT_EQ(g_cfg_restricted_lock.value, 12.375);  // stored over the preset of 37
    EXPECT_EQ(g_cfg_arcade.index, 0);
    EXPECT_EQ(g_cfg_stop_wheelies.index, 2);
    EXPECT_EQ(g_cfg_fork_preload_adjustment.value, 81);
    // Writing what was read gives the same text, so values rounded to six decimals do not drift
    // from one save to the next.
    EXPECT_EQ(written_text(setup_write), written);
}

TEST_F(SetupTest, SkinListsFromTheFileIndex)
{
    // The body replaces the search folders and the file index and does not put them back, so it
    // runs in a child and answers by exit status: 1 for a wrong list, 2 for wrong bike graphics, 3
    // for a wrong count after rebuilding.
    int status = run_in_child([] {
        ScopedTempDir dir("skins");
        // Five of these must stay out of the list: the _norm and _spec companions of a skin, the
        // name without a dash, the one where the prefix is not at the start, and the .txt file.
        // The kx125 file belongs to another prefix. A .scram ending is dropped from the listed
        // path.
        const char *files[] = {"rider_body-red.png",      "rider_body-blue.png.scram", "rider_body-red_norm.png",
                               "rider_body-red_spec.png.scram", "skins/rider_body-gold.png", "rider_body.png",
                               "xrider_body-no.png",      "rider_body-.png",           "kx125-green.png",
                               "rider_body-text.txt"};
        for (const char *f : files) {
            std::string path = dir / f;
            // One of the names lies in a subfolder, which has to exist before the file can be
            // written.
            path_create_folders(path.c_str());
            file_write_all(path, "x");
        }
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folders[1] = nullptr;
        g_search_folder_count = 1;
        // Clears the built flag and the old contents together, so that the index is made from the
        // temporary folder and not taken from before.
        g_file_index_built = 0;
        memset(&g_file_index, 0, sizeof g_file_index);
        g_file_names = nullptr;
        GrowArray paths = {}, names = {};
        skin_lists_build(&paths, &names, "rider_body-");
        // The two arrays run side by side: entry i of one belongs to entry i of the other. The
        // "default" entry has no file, hence the null path printed as "none".
        const char **p = (const char **)paths.data, **n = (const char **)names.data;
        std::string got;
        for (int i = 0; i < names.count; i++)
            got += std::string(n[i]) + ":" + (p[i] ? p[i] : "none") + ";";
        // By name, whichever folder a skin lies in.
        if (got != "default:none;:@rider_body-.png;blue:@rider_body-blue.png;gold:@skins/rider_body-gold.png;"
                   "red:@rider_body-red.png;") {
            // The exit status cannot show which entry differs, so the whole list is printed first.
            fprintf(stderr, "%s\n", got.c_str());
            _exit(1);
        }
        // The rs50kx takes the kx125 graphics.
        setup_set_key("bike", "rs50kx");
        // Two entries are "default" and the green skin from kx125-green.png.
        if (g_cfg_bike_texture.count != 2 || strcmp(g_cfg_bike_texture.options[1], "green") != 0)
            _exit(2);
        // Rebuilding reuses the lists.
        skin_lists_build(&paths, &names, "rider_body-");
        // Still default, the empty name, blue, gold and red. Adding to the old entries instead of
        // replacing them would give a higher count.
        if (names.count != 5)
            _exit(3);
        _exit(0);
    });
    EXPECT_EQ(status, 0);
}

TEST_F(SetupTest, SetupFilesUnderTheSetupsFolder)
{
    ScopedTempDir dir("setups_home");
    // The old pointer is kept and not freed, because it goes back into the table at the end.
    char *saved_folder = g_search_folders[0];
    int saved_count = g_search_folder_count;
    g_search_folders[0] = strdup((dir.path + "/").c_str());
    g_search_folder_count = 1;

    widget_text_field_set(&g_cfg_name, "Saved Rider");
    // The checks in this test are EXPECTs, which do not stop it, so the search folder is put back
    // even when one fails.
    EXPECT_EQ(setup_file_write("mine"), 1);
    EXPECT_TRUE(file_exists(dir / "setups/mine"));
    // The finished file must not leave a ".new" file beside it.
    EXPECT_FALSE(file_exists(dir / "setups/mine.new"));
    // Without this reset the name would still be in memory and the read would prove nothing.
    settings_reset();
    EXPECT_EQ(setup_file_read("mine"), 1);
    EXPECT_STREQ(g_cfg_name.buffer, "Saved Rider");
    EXPECT_EQ(setup_file_read("missing"), 0);
    EXPECT_EQ(setup_file_read(""), 0);
    // A name that climbs out of the setups folder is refused for writing and for reading. Followed
    // literally, "setups/../escape" would land in the home folder, which is where the last check
    // looks.
    EXPECT_EQ(setup_file_write("../escape"), 0);
    EXPECT_EQ(setup_file_read("../config"), 0);
    EXPECT_FALSE(file_exists(dir / "escape"));

    // Frees the copy made by strdup before its slot is overwritten with the old pointer.
    free(g_search_folders[0]);
    g_search_folders[0] = saved_folder;
    g_search_folder_count = saved_count;
}

// Needs the bike fixture as its base, so it repeats the saving and resetting of SettingsTest. The
// teardown runs in the reverse order of the setup.
class SetupApplyTest : public BikeTest {
protected:
    SavedGlobals saved;
    void SetUp() override
    {
        BikeTest::SetUp();
        saved.save();
        settings_reset();
        // Places the last refusal 20 seconds before the clock, so that the next one counts as a
        // first refusal, which gives no message.
        g_setup_refused_clock = -20;
        g_clock = 0;
    }
    void TearDown() override
    {
        settings_reset();
        saved.restore();
        BikeTest::TearDown();
    }
};

TEST_F(SetupApplyTest, ConversionsIntoTheBike)
{
    Bike *b = make();
    g_cfg_roll_limit_angle.value = 90;
    g_cfg_restricted_lock.value = 45;
    g_cfg_stop_wheelies.index = 1;
    dBodySetLinearVel(bike_get_chassis_body(b), 0.125, 0, 0);  // exactly the limit still applies
    setup_apply(b);
    // Miles per hour become feet per second by 22 / 15: 20 * 22 / 15 = 29.3333.
    EXPECT_NEAR(b->max_dab_speed, 29.333333, 1e-4);  // 20 MPH
    // The menu holds degrees and the bike radians: 90 becomes pi / 2 and 45 becomes pi / 4.
    EXPECT_NEAR(b->roll_limit_angle, M_PI / 2, 1e-6);
    EXPECT_NEAR(b->restricted_lock, M_PI / 4, 1e-6);
    EXPECT_FLOAT_EQ(b->leveling, 20);
    EXPECT_FLOAT_EQ(b->max_steering_force, 400);
    // Sliders at 50: the damping bases, the middle of the spring, preload and oil ranges.
    const BikeInfo &info = b->info;
    EXPECT_NEAR(b->fork_compression_damping, info.fork_compression_base, 1e-5);
    EXPECT_NEAR(b->fork_rebound_damping, info.fork_rebound_base, 1e-5);
    EXPECT_NEAR(b->fork_slow_compression_damping, 0, 1e-6);
    EXPECT_NEAR(b->shock_compression_damping, info.shock_compression_base, 1e-5);
    EXPECT_NEAR(b->fork_spring_rate, (info.fork_spring_range[0] + info.fork_spring_range[1]) / 2, 1e-3);
    EXPECT_NEAR(b->fork_oil_level, (info.fork_oil_level_range[0] + info.fork_oil_level_range[1]) / 2, 1e-5);
    EXPECT_NEAR(b->shock_preload, (info.shock_preload_range[0] + info.shock_preload_range[1]) / 2, 1e-5);
    EXPECT_NEAR(b->rider_yspring, 0.5, 1e-6);
    EXPECT_NEAR(b->rider_zdamping, 0.5, 1e-6);

    // High-speed damping at the ends of the slider: a quarter and four times the base.
    g_cfg_fork_compression_adjustment.value = 0;
    g_cfg_shock_rebound_adjustment.value = 100;
    g_cfg_fork_slow_rebound_adjustment.value = 100;
    setup_apply(b);
    // The checked points 0, 50 and 100 give 0.25, 1 and 4 times the base, as 4 to the power (value
    // - 50) / 50 does. Slow damping differs: at 100 it is just the base.
    EXPECT_NEAR(b->fork_compression_damping, 0.25 * info.fork_compression_base, 1e-5);
    EXPECT_NEAR(b->shock_rebound_damping, 4 * info.shock_rebound_base, 1e-4);
    EXPECT_NEAR(b->fork_slow_rebound_damping, info.fork_slow_rebound_base, 1e-5);
}

TEST_F(SetupApplyTest, ArcadeFollowsTheServerWithoutTouchingTheMenu)
{
    Bike *b = make();
    setup_apply(b);
    uint8_t with_arcade = b->options2;
    g_arcade_disabled = 1;
    setup_apply(b);
    // The server's switch must reach the bike's options while the player's choice stays as it was,
    // so that it holds again on the next server.
    EXPECT_NE(b->options2, with_arcade);
    EXPECT_EQ(g_cfg_arcade.index, 1);
    g_arcade_disabled = 0;
    g_cfg_arcade.index = 0;
    setup_apply(b);
    uint8_t without = b->options2;
    g_arcade_disabled = 1;
    setup_apply(b);
    // With arcade already off in the menu, the server's switch has nothing left to change.
    EXPECT_EQ(b->options2, without);
}

TEST_F(SetupApplyTest, AMovingBikeKeepsItsSetup)
{
    Bike *b = make();
    // Applied at rest, this gives the bike the 20 MPH value that the refused calls below must
    // leave alone.
    setup_apply(b);
    g_cfg_max_dab_speed.value = 40;
    // Each part is below the limit of 0.125, but the length, the root of 0.1 * 0.1 + 0.1 * 0.1, is
    // above it. This shows that the whole speed counts and not one axis.
    dBodySetLinearVel(bike_get_chassis_body(b), 0, 0.1, 0.1);  // 0.141 ft/s
    message_ring_clear();
    setup_apply(b);
    EXPECT_NEAR(b->max_dab_speed, 29.333333, 1e-4);
    EXPECT_EQ(messages_with("Settings not applied.  Mechanic can't keep up error."), 0);  // the first is silent

    struct Step {
        double clock;
        int messages;
    };
    // Repeated refusals are reported at intervals: at 3, not at 15 (12 seconds later), again at 18
    // (15 seconds later), and not at 28.5 (10.5 seconds later). The counts are running totals.
    const Step steps[] = {{3, 1}, {15, 1}, {18, 2}, {28.5, 2}};
    g_clock = 0;
    // The refusal above may have moved this clock, so it is set back for the steps to begin with a
    // silent one.
    g_setup_refused_clock = -20;
    setup_apply(b);
    for (const Step &s : steps) {
        g_clock = s.clock;
        setup_apply(b);
        EXPECT_EQ(messages_with("Mechanic can't keep up"), s.messages) << s.clock;
    }
    EXPECT_NEAR(b->max_dab_speed, 29.333333, 1e-4);
    dBodySetLinearVel(bike_get_chassis_body(b), 0, 0, 0);
    setup_apply(b);
    // Once the bike stands still, the waiting menu value goes in: 40 * 22 / 15 = 58.67 feet per
    // second.
    EXPECT_NEAR(b->max_dab_speed, 40 * 22.0 / 15, 1e-4);
}

} // namespace
