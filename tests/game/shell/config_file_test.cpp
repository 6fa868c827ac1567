// "@config": reading line by line, every kind of value, the read-only keys,
// writing in order, the round trip, and the order in which settings are taken.
#include "tests/game/shell/settings_fixture.h"
#include "tests/render/render_test_util.h"
#include "bike/draw/roost.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/track_files.h"

#include <cmath>

namespace {

// A search folder of the test's own, for the settings file on disk.
struct HomeFolder {
    // Removed only after the destructor's body has run, so the folder exists for as long as the
    // search list names it.
    ScopedTempDir dir{"config_home"};
    char *saved_folder = nullptr;
    int saved_count = 0;
    HomeFolder()
    {
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        // A heap copy, because the list holds plain char pointers; the destructor frees it.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        // With a count of 1 no other folder is searched, so a settings file elsewhere on the
        // machine cannot affect the test.
        g_search_folder_count = 1;
    }
    ~HomeFolder()
    {
        // Frees the test's own string and then puts the saved pointer back, which was never freed.
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
    }
};

class ConfigTest : public SettingsTest {};

// Start-up's order before the file: the stability preset, then the Compatibility graphics.
void start_up_presets()
{
    // The preset is picked by the slider's current value, so the settings must be at their
    // defaults before this is called.
    stability_preset((int)g_cfg_stability.value);
    graphics_preset_compatibility();
}

TEST_F(ConfigTest, OnlyRenderTextureLeavesTheCompatibilityGraphics)
{
    start_up_presets();
    // A single line, so every other value checked below must come from the presets.
    config_read_text("render_texture=Shaders/Direct\n");
    EXPECT_STREQ(g_cfg_render_method.options[g_cfg_render_method.index], "Shaders/Direct");
    EXPECT_EQ(g_cfg_ground_texture_dim.index, 1);
    EXPECT_EQ(g_cfg_texture_compress.index, 0);
    EXPECT_EQ(g_cfg_ground_mipmaps.index, 1);
    EXPECT_EQ(g_cfg_use_shader.index, 1);
    EXPECT_EQ(g_cfg_ground_detail.value, 70);
    EXPECT_EQ(g_cfg_roost_density.value, 1000);
    EXPECT_EQ(g_cfg_model_detail.value, 50);
    // Reading changes only the settings. The globals the renderer uses follow when they are
    // derived, here ground size 64 from choice 1.
    settings_derive();
    EXPECT_EQ(g_cfg_render_texture, 4);
    EXPECT_EQ(g_ground_texture_size, 64);
    EXPECT_EQ(g_roost_frequency, 1000);
    EXPECT_EQ(g_texture_compress, 0);
}

TEST_F(ConfigTest, ValuesByKind)
{
    // A piece of settings text and the state it must leave behind, starting from the defaults.
    struct Case {
        const char *text;
        std::function<bool()> check;
    };
    // Numbers out of range are held to the nearest limit: laps 75 becomes 50, map_scale 0.01
    // becomes 0.125, and an xres too big for an int becomes the largest one. Text that is no
    // number leaves the default, as does a NaN scale. Slot keys need two digits from 00 to 39, so
    // "slot5" and "slot40" are passed over. Only the first "=" splits a line, so a value may hold
    // more of them.
    const Case cases[] = {
        {"laps=75\n", [] { return g_cfg_laps.value == 50; }},
        {"laps=abc\n", [] { return g_cfg_laps.value == 5; }},
        {"laps=7\nlaps=9\n", [] { return g_cfg_laps.value == 9; }},  // the later line wins
        {"minutes=2.5\n", [] { return g_cfg_minutes.value == 2.5; }},
        {"map_scale=0.01\n", [] { return g_cfg_map_scale == 0.125f; }},
        {"map_scale=100\n", [] { return g_cfg_map_scale == 8.0f; }},
        {"map_scale=nan\n", [] { return g_cfg_map_scale == 1.0f; }},
        {"map_scale=2.5", [] { return g_cfg_map_scale == 2.5f; }},  // no line end at all
        {"skill=Expert\r\n", [] { return g_cfg_skill.index == 2; }},
        {"skill=expert\n", [] { return g_cfg_skill.index == 0; }},  // option texts match exactly
        {"skill=Expert \n", [] { return g_cfg_skill.index == 0; }},
        {"=Expert\nskill\n", [] { return g_cfg_skill.index == 0; }},
        {"Skill=Expert\n", [] { return g_cfg_skill.index == 0; }},
        {"xres=800\r\r\n", [] { return g_cfg_xres == 800; }},
        {"xres=abc\n", [] { return g_cfg_xres == 640; }},
        {"xres=99999999999\n", [] { return g_cfg_xres == 2147483647; }},
        {"message_lines=12\ndemo_backups=3\nspy=1\n",
         [] { return g_cfg_message_lines == 12 && g_cfg_demo_backups == 3 && g_cfg_spy == 1; }},
        {"slot00=Robot (4 stroke)\nslot39=Human\nslot19=Empty\n",
         [] { return g_cfg_slots[0].index == 4 && g_cfg_slots[39].index == 1 && g_cfg_slots[19].index == 0; }},
        {"slot40=Human\nslot5=Human\nslot-1=Human\n",
         [] { return g_cfg_slots[5].index == 0 && g_cfg_slots[4].index == 0; }},
        {"track=hills\n", [] { return std::string(g_cfg_track_name) == "hills"; }},
        {"server_name=race.example.org=2\n", [] { return std::string(g_cfg_server_name.buffer) == "race.example.org=2"; }},
        {"server_name_hist03=one\nserver_name_hist15=two\nserver_name_hist16=three\n",
         [] {
             // The history has 16 entries, 00 to 15. The line for entry 16 has no place to go and
             // must not disturb these two.
             return std::string(g_server_history[3]) == "one" && std::string(g_server_history[15]) == "two";
         }},
        {"ground_texture_distance=9\n", [] { return true; }},
        {"throttle_key=(k)q\nleft_key=(0.0625,0.9375)wheel\n",
         [] {
             // Binding lines go through the same parser as learned bindings, so both the key form
             // and the axis form work here.
             return std::string(g_key_bindings[BINDING_THROTTLE].key_name) == "q" &&
                    std::string(g_key_bindings[BINDING_LEFT].axis_name) == "wheel";
         }},
        // Setup keys go to the setup first; "name" is one of them.
        {"name=Ann\nstability=0\n", [] { return std::string(g_cfg_name.buffer) == "Ann" && g_cfg_roll_damping.value == 40; }},
    };
    for (const Case &c : cases) {
        // Both resets are needed for each case: a value left by the one before could make a line
        // that is wrongly ignored look as if it had been read.
        settings_reset();
        bindings_reset();
        config_read_text(c.text);
        EXPECT_TRUE(c.check()) << c.text;
    }
}

// The use_fbo key has no setting of its own in the written file; it only picks a rendering method,
// "No" for Hardware/Copy and "Yes" for Hardware/Direct. It competes with render_texture, and
// whichever line comes later decides.
TEST_F(ConfigTest, UseFboSetsTheRenderingMethodInFileOrder)
{
    config_read_text("use_fbo=No\nrender_texture=Software\n");
    EXPECT_STREQ(g_cfg_render_method.options[g_cfg_render_method.index], "Software");
    settings_reset();
    config_read_text("render_texture=Software\nuse_fbo=No\n");
    EXPECT_STREQ(g_cfg_render_method.options[g_cfg_render_method.index], "Hardware/Copy");
    settings_reset();
    config_read_text("render_texture=Software\nuse_fbo=Yes\n");
    EXPECT_STREQ(g_cfg_render_method.options[g_cfg_render_method.index], "Hardware/Direct");
    // An unknown text keeps the old choice, and the method follows it.
    settings_reset();
    // The first line leaves the choice at "No", so the unknown text in the second one still gives
    // Hardware/Copy.
    config_read_text("use_fbo=No\nuse_fbo=maybe\n");
    EXPECT_STREQ(g_cfg_render_method.options[g_cfg_render_method.index], "Hardware/Copy");
    // Never written.
    EXPECT_EQ(written_text(config_write_stream).find("use_fbo"), std::string::npos);
}

TEST_F(ConfigTest, LongLinesAreReadInPiecesOf1023)
{
    // "name=" and 1018 letters make exactly 1023 characters. The next piece therefore starts at
    // "laps=7" and is read as a line of its own; with any other piece length it would be split or
    // swallowed by the name.
    std::string text = "name=" + std::string(1018, 'a') + "laps=7\n";  // the first piece ends at "a"
    config_read_text(text);
    // The name took the whole first piece but keeps only SETUP_NAME_MAX characters.
    EXPECT_EQ(std::string(g_cfg_name.buffer), std::string(SETUP_NAME_MAX, 'a'));
    EXPECT_EQ(g_cfg_laps.value, 7);

    // A history entry of 127 characters or more is not taken.
    config_read_text("server_name_hist00=" + std::string(126, 'h') + "\nserver_name_hist01=" + std::string(127, 'h') +
                     "\n");
    // 126 characters are stored whole, while 127 are refused, not cut, so entry 1 stays empty.
    EXPECT_EQ(strlen(g_server_history[0]), 126u);
    EXPECT_EQ(g_server_history[1][0], 0);
}

TEST_F(ConfigTest, WrittenInTheTablesOrder)
{
    std::string text = written_text(config_write_stream);
    // Landmarks from each group, not the full list; the line count further down catches settings
    // added or lost between them.
    const char *order[] = {"xres=640\n", "yres=480\n", "draw_fps=0\n", "draw_time=0\n", "draw_ping=1\n", "spy=0\n",
                           "track=rabbithill\n", "record=No\n", "skill=Novice\n", "minutes=0.000000\n",
                           "laps=5.000000\n", "slot00=Empty\n", "slot17=Robot\n", "slot19=Human\n", "slot39=Empty\n",
                           "ghost_fade_distance=10.000000\n", "time_trial_abort=Yes\n", "bike=450sxf(2013)\n",
                           "rider_mass_distribution=0.330000\n", "video_mode=Default Fullscreen\n",
                           "server_name=localhost\n", "server_name_hist00=\n", "server_name_hist15=\n",
                           "ground_detail=", "render_texture=Hardware/Direct\n", "fov=110.000000\n",
                           "playback_mode=Playback Only\n", "billboard_optimize_lookahead=8\n",
                           "message_lines=5\n", "demo_backups=0\n", "map_scale=1.000000\n", "throttle_key=(k)x\n",
                           "dab_key=(k)right ctrl\n", "rewind_key=(k)\\\n", "screenshot_key=(k)s\n"};
    size_t at = 0;
    for (const char *line : order) {
        // The search goes on from the previous match, so a line written too early is not found and
        // the test fails.
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        // The match must start a line; otherwise a key that ends like another one could pass for
        // it.
        EXPECT_TRUE(found == 0 || text[found - 1] == '\n') << line;
        at = found;
    }
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    // One term for each group in the file, 97 lines besides the setup keys and the bindings. The
    // 40 are the slots and the 16 the server history. A new setting has to be counted here.
    EXPECT_EQ(lines, 6 + 1 + 4 + 40 + 2 + SETUP_KEY_COUNT + 1 + 1 + 16 + 22 + 4 + BINDING_COUNT);
    // A binding with neither key nor axis has no line.
    g_key_bindings[BINDING_SKIP].key_name = nullptr;
    EXPECT_EQ(written_text(config_write_stream).find("skip_key"), std::string::npos);
}

// Moves every setting away from its initial value.
void settings_scramble()
{
    g_cfg_xres = 1280, g_cfg_yres = 720, g_cfg_draw_fps = 1, g_cfg_draw_time = 1, g_cfg_draw_ping = 0;
    g_cfg_spy = 1, g_cfg_billboard_optimize_lookahead = 3, g_cfg_message_lines = 9, g_cfg_demo_backups = 4;
    g_cfg_map_scale = 2.75f;
    g_cfg_track_name = "hills";
    g_cfg_record.index = 1, g_cfg_skill.index = 2, g_cfg_time_trial_abort.index = 0;
    // Runs through the first five options, so neighbouring slots differ and a shift by one slot
    // would show.
    for (int i = 0; i < SLOT_SETTINGS; i++)
        g_cfg_slots[i].index = i % 5;
    ChoiceWidget *choices[] = {&g_cfg_ground_texture_dim, &g_cfg_ground_mipmaps, &g_cfg_texture_compress,
                               &g_cfg_render_method,      &g_cfg_use_shader,     &g_cfg_lens_flare,
                               &g_cfg_reflections,        &g_cfg_hide_rider,     &g_cfg_rigid_camera,
                               &g_cfg_playback_mode,      &g_cfg_video_mode,     &g_cfg_arcade,
                               &g_cfg_front_brake,        &g_cfg_rear_brake,     &g_cfg_stop_wheelies,
                               &g_cfg_auto_shift,         &g_cfg_auto_dab,       &g_cfg_auto_align,
                               &g_cfg_sticky_dab,         &g_cfg_reverse_steering, &g_cfg_lean_indicator,
                               &g_cfg_bike};
    // The next option, going round at the end, so the index stays in range and changes wherever
    // there are two or more options.
    for (ChoiceWidget *c : choices)
        c->index = (c->index + 1) % c->count;
    SliderWidget *sliders[] = {&g_cfg_minutes, &g_cfg_laps, &g_cfg_ghost_fade_distance, &g_cfg_ground_detail,
                               &g_cfg_ground_texture_detail, &g_cfg_roost_density, &g_cfg_model_detail,
                               &g_cfg_model_texture_detail, &g_cfg_field_of_view, &g_cfg_first_person_height,
                               &g_cfg_first_person_angle, &g_cfg_third_person_height,
                               &g_cfg_third_person_distance, &g_cfg_volume, &g_cfg_comp_volume,
                               &g_cfg_max_dab_speed, &g_cfg_rider_mass_distribution, &g_cfg_fork_preload_adjustment,
                               &g_cfg_restricted_lock, &g_cfg_leveling};
    int k = 0;
    for (SliderWidget *s : sliders) {
        // A value a few steps in, reached by adding steps as the menus do.
        double v = s->min;
        // Three to six steps, varying from slider to slider. Adding them one at a time gathers the
        // same rounding error as the menus do, which the written decimals have to cope with.
        for (int i = 0; i < 3 + k % 4; i++)
            v += s->step;
        s->value = v;
        k++;
    }
    widget_text_field_set(&g_cfg_server_name, "race.example.org");
    // The "=" inside the name shows that only the first one on the line separates key and value.
    widget_text_field_set(&g_cfg_name, "Joe = Motocross");
    widget_text_field_set(&g_cfg_number, "7");
    snprintf(g_server_history[2], sizeof g_server_history[2], "old.example.org");
    // One binding becomes an axis and the next a different key, so both text forms take part in
    // the round trip.
    key_binding_parse(&g_key_bindings[BINDING_THROTTLE], "(0.0625,0.9375)pedal");
    key_binding_parse(&g_key_bindings[BINDING_CLUTCH], "(k)left shift");
}

TEST_F(ConfigTest, AWrittenFileReadsBackToTheSameSettings)
{
    settings_scramble();
    std::string first = written_text(config_write_stream);
    // Kept aside before the reset, because sliders are compared as numbers and not by their text.
    double laps = g_cfg_laps.value, height = g_cfg_first_person_height.value;
    double mass = g_cfg_rider_mass_distribution.value;
    // Back to the defaults first, otherwise a line that is not read at all would still seem to
    // match.
    settings_reset();
    bindings_reset();
    config_read_text(first);
    // Sliders come back to six decimals.
    EXPECT_NEAR(g_cfg_laps.value, laps, 1e-6);
    EXPECT_NEAR(g_cfg_first_person_height.value, height, 1e-6);
    EXPECT_NEAR(g_cfg_rider_mass_distribution.value, mass, 1e-6);
    EXPECT_EQ(g_cfg_xres, 1280);
    EXPECT_FLOAT_EQ(g_cfg_map_scale, 2.75f);
    EXPECT_STREQ(g_cfg_track_name, "hills");
    EXPECT_STREQ(g_cfg_name.buffer, "Joe = Motocross");
    EXPECT_STREQ(g_server_history[2], "old.example.org");
    EXPECT_STREQ(g_key_bindings[BINDING_THROTTLE].axis_name, "pedal");
    EXPECT_STREQ(g_key_bindings[BINDING_CLUTCH].key_name, "left shift");
    // Writing once more must give the same text to the byte. This covers every setting not checked
    // by name above.
    EXPECT_EQ(written_text(config_write_stream), first);
}

TEST_F(ConfigTest, TheTrackIsWrittenAsTheChosenFolder)
{
    const char *options[] = {"Hills Long Name", "Dunes"};
    const char *dirs[] = {"hills", "dunes"};
    // The whole widget is copied, as its options, count and index are all replaced.
    ChoiceWidget saved_track = g_cfg_track;
    g_cfg_track.options = options;
    g_cfg_track.count = 2;
    g_cfg_track.index = 1;
    g_track_dirs = dirs;
    // The index of the choice picks from the folder names, so "dunes" is written and not the title
    // "Dunes".
    EXPECT_NE(written_text(config_write_stream).find("track=dunes\n"), std::string::npos);
    // The array lives in this test, so the global must let go of it before the test returns, and
    // so must the widget's options.
    g_track_dirs = nullptr;
    g_cfg_track = saved_track;
}

TEST_F(ConfigTest, PresetsThenTheFileThenTheCommandLine)
{
    start_up_presets();
    // Each line goes against a different earlier source: the graphics preset, the stability preset
    // or a plain default.
    config_read_text("ground_texture_dim=256x256\nroll_damping=99\nxres=1024\nmodel_texture_detail=9\n");
    EXPECT_EQ(g_cfg_ground_texture_dim.index, 3);  // the file over the preset
    EXPECT_EQ(g_cfg_roll_damping.value, 99);       // the file over the stability preset
    EXPECT_EQ(g_cfg_render_method.index, 0);       // the preset over the widget's own value
    // Derived before the command line is read, because deriving again afterwards would replace the
    // texture detail given there.
    settings_derive();
    EXPECT_EQ(g_ground_texture_size, 256);
    // A setting of 9 out of 10 drops one level; the option below then raises that to 3.
    EXPECT_EQ(g_texture_detail, 1);
    // Writable arrays, since argv holds plain char pointers. The two options show both ways to
    // give a value: joined with "=" and as the next argument.
    char a0[] = "korvale", a1[] = "--width=800", a2[] = "--texture-detail", a3[] = "3";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    RunOptions options;
    run_options_defaults(&options);
    EXPECT_EQ(options_read(&options, 4, argv, stderr), OPTIONS_RUN);
    EXPECT_EQ(g_cfg_xres, 800);  // the command line over the file
    EXPECT_EQ(g_texture_detail, 3);
    // The width is stored in the setting itself, so a value from the command line also ends up in
    // the written file.
    EXPECT_NE(written_text(config_write_stream).find("xres=800\n"), std::string::npos);
}

TEST_F(ConfigTest, DerivedValues)
{
    graphics_preset_compatibility();
    settings_derive();
    // The compatibility preset sets ground detail to 70, which divides the 0.125.
    EXPECT_FLOAT_EQ(g_detail, 0.125f / 70);
    EXPECT_EQ(g_ground_texture_detail, 1);
    EXPECT_EQ(g_ground_texture_size, 64);
    // Model detail 50 is the neutral point, with scale 1 and no bias.
    EXPECT_FLOAT_EQ(g_lod_scale, 1.0f);
    EXPECT_FLOAT_EQ(g_lod_bias, 0.0f);
    // Low texture settings derive up to 10 levels dropped; the renderers take at most 4,
    // as the command line allows.
    g_cfg_model_texture_detail.value = 0;
    g_cfg_ground_texture_detail.value = 2;
    g_cfg_model_detail.value = 0;
    // Zero is the value that could divide 0.125 by nothing.
    g_cfg_ground_detail.value = 0;
    settings_derive();
    EXPECT_EQ(g_texture_detail, 4);
    EXPECT_EQ(g_ground_texture_detail, 4);
    EXPECT_FLOAT_EQ(g_lod_scale, 8.0f);  // e = 2: cubed
    EXPECT_FLOAT_EQ(g_lod_bias, 50.0f);
    // The derivation has to keep its divisor away from 0, or the detail would be infinite.
    EXPECT_TRUE(std::isfinite(g_detail));
}

TEST_F(ConfigTest, TheFileOnDiskIsReplacedWhole)
{
    // Must come before any read or write here, since it decides which folder the settings file is
    // looked for in.
    HomeFolder home;
    config_read();  // no file: nothing changes, no message
    EXPECT_EQ(g_cfg_laps.value, 5);
    settings_scramble();
    config_write();
    EXPECT_TRUE(file_exists(home.dir / "config"));
    // The text goes to "config.new" first and takes the real name only once it is written, so
    // nothing of that name is left over.
    EXPECT_FALSE(file_exists(home.dir / "config.new"));
    std::string on_disk = file_read_all(home.dir / "config");
    EXPECT_EQ(on_disk, written_text(config_write_stream));
    settings_reset();
    bindings_reset();
    config_read();
    EXPECT_EQ(written_text(config_write_stream), on_disk);

    // When the new file cannot be made the old one stays as it was.
    ASSERT_EQ(mkdir((home.dir / "config.new").c_str(), 0700), 0);
    // A changed setting, so the file would differ if the write had reached it.
    g_cfg_xres = 1;
    config_write();
    EXPECT_EQ(file_read_all(home.dir / "config"), on_disk);
    rmdir((home.dir / "config.new").c_str());
}

} // namespace
