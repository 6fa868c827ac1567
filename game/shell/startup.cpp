// Start-up: the nine logged stages that bring the game up, then the first race
// when the command line names a track, and the main loop.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/game_data.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/demo/demo.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "bike/rider/crash.h"
#include "platform/open_devices.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "ui/screen.h"
#include "game/menu/menu.h"
#include "game/net/net_client.h"
#include "game/race/race_tick.h"
#include "game/shell/run_options.h"
#include "game/shell/settings.h"
#include "game/race/series.h"
#include "game/shell/shell.h"
#include "game/shell/stock_shapes.h"
#include "platform/host/host.h"
#include "platform/vesk.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/pixel_spans.h"
#include "render/lighting.h"
#include "track/timing_gates.h"
#include "track/track_load.h"
#include "ui/widgets.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

// Tries at a first drawable frame, 1/16 s apart: 162 / 16 is a little over 10 seconds before
// start-up gives up.
static const int FIRST_FRAME_TRIES = 162;
// The order is that of g_menu_keys: startup_input stores the code of name i at index i, so the two
// have to change together.
static const char *const MENU_KEY_NAMES[12] = {"up",  "down",        "left",         "right",
                                               "enter", "keypad enter", "esc",        "pause",
                                               "cursor-left", "cursor-right", "page up", "page down"};

int g_fbo_available;
int g_shaders_available;
int g_video_mode;
FILE *g_record_audio_file;
TextureId g_tach_texture, g_shifter_texture, g_pitboard_texture;
static AxisHandle *g_cursor_axes[2];
static RunOptions g_run_options;

// Setup and skins, then "@config" over them: a later stage's values win.
static void startup_settings()
{
    stability_preset((int)g_cfg_stability.value);
    graphics_preset_compatibility();
    skin_lists_build(&g_rider_skin_paths, &g_rider_skin_names, "rider_body-");
    skin_choice_take(&g_cfg_rider_texture, &g_rider_skin_names);
    skin_lists_build(&g_helmet_skin_paths, &g_helmet_skin_names, "rider_head-");
    skin_choice_take(&g_cfg_head_texture, &g_helmet_skin_names);
    int model = g_cfg_bike.index;
    // The bike's skins depend on the model. An index outside the prefix table passes a null
    // prefix, which leaves "default" as the only choice.
    skin_lists_build(&g_skin_paths, &g_skin_names,
                     model >= 0 && model < BIKE_MENU_MODELS ? g_bike_skin_prefixes[model] : nullptr);
    skin_choice_take(&g_cfg_bike_texture, &g_skin_names);
    skin_lists_build(&g_wheel_skin_paths, &g_wheel_skin_names, "wheels-");
    skin_choice_take(&g_cfg_wheel_texture, &g_wheel_skin_names);
    lighting_set_defaults();
}

// The loading frame of the track loader and the race start.
static void startup_loading_draw(int width, int height, float fov, const char *message)
{
    g_view_width = width;
    g_view_height = height;
    perspective_set((float)width, (float)height, fov);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    loading_screen(message);
}

// Runs inside the first frame, between begin and end. The probe comes first because the log lines
// and the shader decisions below read g_gl_caps.
static void startup_gl()
{
    gl_caps_probe();
    vesk_log("GL_VENDOR: %s\n", g_gl_caps.vendor);
    vesk_log("GL_RENDERER: %s\n", g_gl_caps.renderer);
    vesk_log("GL_VERSION: %s\n", g_gl_caps.version);
    vesk_log("GL_EXTENSIONS: %s\n", g_gl_caps.extensions);
    g_fbo_available = g_gl_caps.has_framebuffer_object;
    g_shaders_available = g_gl_caps.has_fragment_shader && g_gl_caps.texture_units >= 4;
    if (g_cfg_ground_mipmaps.index == 0)
        g_ground_mipmaps = 0;
    // Shaders need the setting and the hardware, and shaders_init has the last word: when it
    // returns 0 the terrain shaders stay off too, whatever the render method.
    g_use_shaders = g_cfg_use_shader.index == 1 && g_shaders_available;
    if (g_use_shaders)
        g_use_shaders = shaders_init();
    g_terrain_shaders = g_use_shaders && g_cfg_render_method.index >= 3;

    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    // Image rows are packed without padding. A row of 3 RGB pixels is 9 bytes, where GL's default
    // alignment of 4 would step 12 bytes to the next row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (g_fugly)
        glShadeModel(GL_FLAT);
}

static void startup_input()
{
    g_cursor_axes[0] = vesk_axis_open(g_window, "cursor-x");
    g_cursor_axes[1] = vesk_axis_open(g_window, "cursor-y");
    bindings_resolve(g_window);
    for (int i = 0; i < 12; i++) {
        int code = 0;
        // A key name the window does not know leaves code 0 in its place, so the table has no
        // stale entries.
        g_menu_keys[i] = vesk_key_code(g_window, &code, MENU_KEY_NAMES[i]) ? code : 0;
    }
}

// The pointer's position from the cursor axes (0 where an axis did not open).
void startup_cursor_read()
{
    g_cursor_x = g_cursor_axes[0] ? vesk_axis_read(g_cursor_axes[0]) : 0;
    g_cursor_y = g_cursor_axes[1] ? vesk_axis_read(g_cursor_axes[1]) : 0;
}

// Each handle is nulled once closed, so startup_cursor_read gives 0 afterwards and a second call
// does not close a cursor axis twice. Call it while the window is still open, as shutdown_run
// does.
void startup_axes_close()
{
    for (AxisHandle *&axis : g_cursor_axes) {
        if (axis)
            vesk_axis_close(axis);
        axis = nullptr;
    }
    bindings_close_axes();
}

// Takes the track from g_cfg_track, not from g_track_name, and uses only the lap count of its
// arguments. A bad index is refused before anything is touched; a failed load returns 0 with the
// old bikes and track already gone.
int shell_race_start_basic(int, int, int32_t, int32_t laps, float)
{
    int index = g_cfg_track.index;
    if (index < 0 || index >= g_track_count)
        return 0;
    // The old bikes go before their track is unloaded, the same order as in shutdown_run.
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (g_bikes[slot])
            bike_destroy(g_bikes[slot]);
        g_bikes[slot] = nullptr;
        g_rider_kind[slot] = RIDER_REMOTE;
    }
    g_standings_count = 0;
    if (g_loaded_track_name && g_loaded_track_name[0])
        track_unload();
    // track_load takes no argument, so the folder has to be in g_track_name before the call.
    snprintf(g_track_name, sizeof g_track_name, "%s", g_track_dirs[index]);
    if (!track_load())
        return 0;
    vesk_log("Race start: '%s', %d laps\n", g_track_name, (int)laps);
    const char *model = g_cfg_bike.options && g_cfg_bike.index >= 0 && g_cfg_bike.index < g_cfg_bike.count
                            ? g_cfg_bike.options[g_cfg_bike.index]
                            : nullptr;
    Bike *bike = bike_create(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The bike is turned about the y axis to the grid's heading, then moved to the first place.
    // Without a grid it stays where it was created, and either way it is set on the ground last.
    if (g_starting_grid.count > 0) {
        const float *p = g_starting_grid.positions[0];
        bike_rotate(bike, 0, 1, 0, g_starting_grid.headings[0]);
        bike_translate(bike, p[0], p[1], p[2]);
    }
    bike_place_on_ground(bike);
    g_bikes[0] = bike;
    g_rider_kind[0] = RIDER_LOCAL;
    g_viewed_slot = 0;
    // The player is slot 0 throughout: bike, rider kind, viewed slot and the single entry in the
    // standings have to agree.
    g_standings[0] = StandingEntry{0, 0, 0};
    g_standings_count = 1;
    g_laps = laps;
    g_tick = 0;
    g_start_tick = 0;
    vesk_log("Race started with %d rider\n", g_standings_count);
    return 1;
}

void shutdown_run(const RunOptions *options);

// Returns 0 after a normal run and also when the game data is missing, 1 when there are no tracks,
// and the option reader's status when that ends the program early.
int shell_main(int argc, char **argv)
{
    {
        int seconds = 0, microseconds = 0;
        vesk_time(&seconds, &microseconds);
        // Seconds and microseconds joined into one number: 12 s and 500000 us give 12.5.
        g_startup_time = seconds + microseconds * 1e-6;
    }
    message_ring_clear();
    // The check also creates the home folder and points the log at it.
    if (!game_data_check()) {
        vesk_message_box("Problem starting Korvale", "Can't find game data\n");
        return 0;
    }

    vesk_log("Init stage 1\n");
    stock_shapes_check();
    memset(g_server_history, 0, sizeof g_server_history);
    memset(g_knockout, 0, sizeof g_knockout);

    vesk_log("Init stage 2\n");
    video_mode_list_build();
    mmx_detect();
    if (!g_have_mmx)
        vesk_log("This CPU does not have MMX!\n");

    vesk_log("Init stage 3\n");
    startup_settings();

    vesk_log("Init stage 4\n");
    config_read();

    vesk_log("Init stage 5\n");
    // Emptied before the options are read, because the later stages take a non-empty name as a
    // request for that track.
    g_track_name[0] = 0;
    settings_derive();
    RunOptions *options = &g_run_options;
    run_options_defaults(options);
    int status = options_read(options, argc, argv, stderr);
    // Video frames own standard output: nothing else may write there.
    if (status == OPTIONS_RUN && options->record_video && g_print_orientation) {
        fprintf(stderr, "--print-orientation writes to standard output, which --record-video needs\n");
        status = OPTIONS_EXIT_ERROR;
    }
    // Ends before any window exists. Of the lists that shutdown_run frees, the skins and video
    // modes are the ones built so far, so they are freed here by hand.
    if (status != OPTIONS_RUN) {
        skin_lists_free();
        video_mode_list_free();
        vesk_log(nullptr);
        return status;
    }

    vesk_log("Init stage 6\n");
    // A connection drops the requested track, so stage 8 falls back to the stored one and no local
    // race starts below.
    if (g_connect_address)
        g_track_name[0] = 0;
    if (!track_list_build(file_index_names(), desc_read_file)) {
        fprintf(stderr, "No tracks found\n");
        skin_lists_free();
        video_mode_list_free();
        vesk_log(nullptr);
        return 1;
    }

    vesk_log("Init stage 7\n");
    demo_list_build(file_index_names());

    vesk_log("Init stage 8\n");
    series_load_all();
    {
        // The requested track wins, then the stored one, then "rabbithill". If the folder is not
        // in the list, g_cfg_track keeps the index it had.
        const char *wanted = g_track_name[0] ? g_track_name : g_cfg_track_name ? g_cfg_track_name : "rabbithill";
        int index = track_list_find(wanted);
        if (index >= 0)
            g_cfg_track.index = index;
        else if (g_track_name[0]) {
            // The stored track is raced instead; say so in the log and on screen too.
            fprintf(stderr, "Can't find track '%s'\n", g_track_name);
            message_printf("Can't find track '%.200s'", g_track_name);
        }
    }

    vesk_log("Init stage 9\n");
    int width = g_cfg_xres, height = g_cfg_yres, flags = options->colour_bits;
    // Index 1 is "Windowed" and uses the configured size. Any other index is fullscreen with the
    // size from the mode table, or 0 by 0 when the index lies outside it. The colour bits share
    // the flags word with the fullscreen flag.
    if (g_cfg_video_mode.index != 1) {
        flags |= VESK_WINDOW_FULLSCREEN;
        width = height = 0;
        if (g_video_mode_sizes && g_cfg_video_mode.index >= 0 && g_cfg_video_mode.index < g_cfg_video_mode.count) {
            width = g_video_mode_sizes[g_cfg_video_mode.index][0];
            height = g_video_mode_sizes[g_cfg_video_mode.index][1];
        }
    }
    g_window = vesk_gl_window_open("Korvale", width, height, flags, 0, options->depth_bits, 0, 0);
    if (!g_window)
        exit(1);
    g_video_mode = g_cfg_video_mode.index;
    if (options->record_video)
        host_ignore_broken_pipe();

    // Recording takes precedence over "nosound": the readback device is opened even when both are
    // given.
    if (options->record_audio_path) {
        g_record_audio_file = fopen(options->record_audio_path, "wb");
        g_audio = vesk_audio_open_readback(g_window, 88320, options->audio_frames_per_tick);
    } else if (!options->nosound) {
        g_audio = vesk_audio_open(g_window);
        // The drivers only log why; the player would hear nothing and not know.
        if (!g_audio)
            message_print("No sound device: playing without sound");
    }

    int drawable = 0;
    // The window may not be drawable at once, so a frame is tried repeatedly. On success the frame
    // stays open for the GL set-up and texture loads below.
    for (int i = 0; i < FIRST_FRAME_TRIES && !drawable; i++) {
        Surface *surface = vesk_gl_begin_frame(g_window);
        if (surface) {
            drawable = 1;
            g_view_width = surface->width;
            g_view_height = surface->height;
        } else {
            vesk_sleep(0, 1000000 / 16);
        }
    }
    if (drawable) {
        startup_gl();
        fonts_load();
        g_tach_texture = texture_load("!@tach.png");
        g_shifter_texture = texture_load("!@shifter.png");
        g_pitboard_texture = texture_load("!@pitboard.png");
        g_title_texture = texture_load("!@title.png");
        // A frame that cannot be ended counts as not drawable: the race, menu and main loop are
        // skipped, but shutdown_run still runs.
        if (!vesk_gl_end_frame(g_window))
            drawable = 0;
    }
    if (drawable) {
        startup_input();
        physics_world_create();
        // Installed before the first race start, so that a track loaded there can already draw its
        // loading screen.
        g_track_load_screen.draw = startup_loading_draw;
        // A named demo chooses the first race's track; race start opens it again.
        int demo_named = g_play_demo_path != nullptr;
        if (demo_named && demo_play_open()) {
            snprintf(g_track_name, sizeof g_track_name, "%s", g_demo_header.track);
            demo_play_close();
        }
        for (int slot = 0; slot < MAX_RIDERS; slot++) {
            g_bikes[slot] = nullptr;
            g_rider_kind[slot] = RIDER_REMOTE;
        }
        // A named demo empties the whole line-up, even when the file could not be opened above.
        if (demo_named)
            for (int slot = 0; slot < MAX_RIDERS; slot++)
                g_lineup[slot] = ENTRY_EMPTY;
        g_standings_count = 0;
        net_client_install();
        // The name only tells that a race is wanted. It is cleared before the start, and
        // shell_race_start_basic writes it again from the chosen index.
        if (g_track_name[0]) {
            g_track_name[0] = 0;
            if (g_race_start)
                g_race_start(demo_named, 0, 0, 1000, (float)g_cfg_skill.index);
        }
        // Cleared only after the race start has had its chance to open the demo; demo_named keeps
        // the answer until then.
        g_play_demo_path = nullptr;
        g_view_width = g_cfg_xres;
        g_view_height = g_cfg_yres;
        menu_install();
        demo_entries_fill();
        // "--warp" runs races unattended: a menu over them would hold them still.
        int unattended = options->warp && g_track_name[0];
        menu_open(g_connect_address || unattended ? MENU_NONE : MENU_MAIN);
        main_loop_run(options);
    }
    // Also reached when no frame could be drawn, so the shutdown has to cope with a world, audio
    // device or track that was never set up.
    shutdown_run(options);
    return 0;
}
