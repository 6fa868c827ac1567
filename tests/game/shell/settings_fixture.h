// Every settings test starts from the records as the program starts them and
// leaves them that way, with the plain globals the settings touch put back.
#pragma once

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/shell/bindings.h"
#include "game/globals.h"
#include "bike/autopilot/racing_line.h"
#include "bike/draw/roost.h"
#include "bike/draw/ruts.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "game/shell/run_options.h"
#include "game/shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// A flat copy of globals, taken and put back by value. A global needs a member here, a line in
// save() and the mirrored line in restore(); if the last is missing, a test's value carries over
// into the next test.
struct SavedGlobals {
    int fugly, practice, learn, debug, have_mmx, no_vertex_arrays, editor, texture_detail, ground_texture_detail;
    int roost, fake_loss, rotate, xres, yres, draw_fps, draw_time, draw_ping, render_stats, accurate_skip;
    int print_orientation, spy, lookahead, message_lines, demo_backups, texture_compress, reflections;
    int ground_texture_size, render_texture, time_trial, arcade_disabled;
    float erode, detail, detail_distance, detail_distance_far, lod_scale, lod_bias, fake_lag, map_scale, fov;
    // Only the pointers are kept, not the text behind them. A test may point the globals at a
    // literal such as "server", but must not free or change the string that was there before.
    const char *connect, *password, *demo;
    char track[256];
    double clock, refused;

    void save()
    {
        fugly = g_fugly, practice = g_practice, learn = g_learn_lines, debug = g_debug_level;
        have_mmx = g_have_mmx, no_vertex_arrays = g_no_vertex_arrays, editor = g_editor_enabled;
        texture_detail = g_texture_detail, ground_texture_detail = g_ground_texture_detail;
        roost = g_roost_frequency, fake_loss = g_fake_loss, rotate = g_rotate_lineup;
        xres = g_cfg_xres, yres = g_cfg_yres, draw_fps = g_cfg_draw_fps, draw_time = g_cfg_draw_time;
        draw_ping = g_cfg_draw_ping, render_stats = g_draw_render_stats, accurate_skip = g_accurate_skip;
        print_orientation = g_print_orientation, spy = g_cfg_spy, lookahead = g_cfg_billboard_optimize_lookahead;
        message_lines = g_cfg_message_lines, demo_backups = g_cfg_demo_backups;
        texture_compress = g_texture_compress, reflections = g_reflections;
        ground_texture_size = g_ground_texture_size, render_texture = g_cfg_render_texture;
        time_trial = g_time_trial, arcade_disabled = g_arcade_disabled;
        erode = g_erode, detail = g_detail, detail_distance = g_detail_distance;
        detail_distance_far = g_detail_distance_far, lod_scale = g_lod_scale, lod_bias = g_lod_bias;
        fake_lag = g_fake_lag, map_scale = g_cfg_map_scale, fov = g_cfg_fov;
        connect = g_connect_address, password = g_server_password, demo = g_play_demo_path;
        // Copies all 256 bytes whatever the length of the name, so g_track_name must be at least
        // as large as this member. The same holds for the copy back.
        memcpy(track, g_track_name, sizeof track);
        clock = g_clock, refused = g_setup_refused_clock;
    }
    void restore() const
    {
        g_fugly = fugly, g_practice = practice, g_learn_lines = learn, g_debug_level = debug;
        g_have_mmx = have_mmx, g_no_vertex_arrays = no_vertex_arrays, g_editor_enabled = editor;
        g_texture_detail = texture_detail, g_ground_texture_detail = ground_texture_detail;
        g_roost_frequency = roost, g_fake_loss = fake_loss, g_rotate_lineup = rotate;
        g_cfg_xres = xres, g_cfg_yres = yres, g_cfg_draw_fps = draw_fps, g_cfg_draw_time = draw_time;
        g_cfg_draw_ping = draw_ping, g_draw_render_stats = render_stats, g_accurate_skip = accurate_skip;
        g_print_orientation = print_orientation, g_cfg_spy = spy, g_cfg_billboard_optimize_lookahead = lookahead;
        g_cfg_message_lines = message_lines, g_cfg_demo_backups = demo_backups;
        g_texture_compress = texture_compress, g_reflections = reflections;
        g_ground_texture_size = ground_texture_size, g_cfg_render_texture = render_texture;
        g_time_trial = time_trial, g_arcade_disabled = arcade_disabled;
        g_erode = erode, g_detail = detail, g_detail_distance = detail_distance;
        g_detail_distance_far = detail_distance_far, g_lod_scale = lod_scale, g_lod_bias = lod_bias;
        g_fake_lag = fake_lag, g_cfg_map_scale = map_scale, g_cfg_fov = fov;
        g_connect_address = connect, g_server_password = password, g_play_demo_path = demo;
        memcpy(g_track_name, track, sizeof track);
        g_clock = clock, g_setup_refused_clock = refused;
    }
};

class SettingsTest : public ::testing::Test {
protected:
    SavedGlobals saved;

    void SetUp() override
    {
        // The copy comes before the resets, so whatever they write to these globals is undone as
        // well.
        saved.save();
        settings_reset();
        bindings_reset();
    }
    void TearDown() override
    {
        // Ends a binding watch that a test may have left running, so it cannot reach into the next
        // test.
        binding_watch_end();
        bindings_reset();
        settings_reset();
        skin_lists_free();
        // Last, because the resets above may write to the same globals and would overwrite the
        // restored values.
        saved.restore();
    }
};

// Reads settings text as "@config" would hold it.
inline void config_read_text(const std::string &text)
{
    Stream stream;
    stream_init_memory(&stream, text.data(), (int)text.size());
    config_read_stream(&stream);
}

// Goes through the stream reader and not straight to setup_set_key, so the split into key and
// value is tested too. Nothing is reset first; a test that needs fresh records calls
// settings_reset itself.
inline void setup_read_text(const std::string &text)
{
    Stream stream;
    stream_init_memory(&stream, text.data(), (int)text.size());
    setup_read_stream(&stream);
}

// The lines a writer produces, through a real file.
inline std::string written_text(FileWriter writer)
{
    FILE *file = tmpfile();
    // Without a temporary file the result is empty, which a comparison with the expected lines
    // then reports as a failure.
    if (!file)
        return "";
    Stream stream;
    // Clears the whole stream first, so the writer sees nothing set but the file.
    memset(&stream, 0, sizeof stream);
    stream.file = file;
    writer(&stream);
    // A file open for both writing and reading needs a flush or a seek between the two. The rewind
    // then brings the position back to the first byte.
    fflush(file);
    std::string text;
    rewind(file);
    // An int, since EOF must stay distinct from the byte 255; a char could end the loop early.
    int c;
    while ((c = fgetc(file)) != EOF)
        text += (char)c;
    // Closing also deletes the file, as it came from tmpfile().
    fclose(file);
    return text;
}
