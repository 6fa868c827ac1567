// Korvale's entry point: start-up, the main loop and shutdown, as far as the
// game's layers reach so far. The game opens its window and sound, probes GL
// and runs its frame loop until the window is closed.
#include "bike/world.h"
#include "files/game_data.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/bindings.h"
#include "game/globals.h"
#include "game/run_options.h"
#include "game/settings.h"
#include "platform/vesk.h"
#include "render/gl_caps.h"
#include "terrain/pixel_spans.h"

#include <GL/gl.h>
#include <cstdio>

static const int WINDOW_WIDTH = 1024;
static const int WINDOW_HEIGHT = 768;
static const int WINDOW_COLOUR_BITS = 32;
static const int WINDOW_DEPTH_BITS = 24;
static const int FIRST_FRAME_TRIES = 162;

// Waits for the first drawable frame; 0 when the window never became drawable.
static int main_first_frame()
{
    for (int i = 0; i < FIRST_FRAME_TRIES; i++) {
        Surface *surface = vesk_gl_begin_frame(g_window);
        if (surface) {
            g_view_width = surface->width;
            g_view_height = surface->height;
            return 1;
        }
        vesk_sleep(0, 1000000 / 16);
    }
    return 0;
}

static void main_log_gl()
{
    gl_caps_probe();
    vesk_log("GL_VENDOR: %s\n", g_gl_caps.vendor);
    vesk_log("GL_RENDERER: %s\n", g_gl_caps.renderer);
    vesk_log("GL_VERSION: %s\n", g_gl_caps.version);
    vesk_log("GL_EXTENSIONS: %s\n", g_gl_caps.extensions);
    // Texture uploads hand over rows packed byte to byte.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

static void main_draw_title()
{
    glViewport(0, 0, g_view_width, g_view_height);
    glClearColor(0.42f, 0.62f, 0.88f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Takes every queued event; 0 once the window has been asked to close.
static int main_take_events()
{
    int code = 0, pressed = 0;
    while (vesk_event_next(g_window, &code, &pressed)) {
        if (code == EVENT_CLOSE)
            return 0;
        bindings_key_event(code, pressed);
    }
    return 1;
}

// Setup and skins, then "@config" over them: a later stage's values win.
static void main_settings_start()
{
    stability_preset((int)g_cfg_stability.value);
    graphics_preset_compatibility();
    skin_lists_build(&g_rider_skin_paths, &g_rider_skin_names, "rider_body-");
    skin_choice_take(&g_cfg_rider_texture, &g_rider_skin_names);
    skin_lists_build(&g_helmet_skin_paths, &g_helmet_skin_names, "rider_head-");
    skin_choice_take(&g_cfg_head_texture, &g_helmet_skin_names);
    int model = g_cfg_bike.index;
    skin_lists_build(&g_skin_paths, &g_skin_names,
                     model >= 0 && model < BIKE_MENU_MODELS ? g_bike_skin_prefixes[model] : nullptr);
    skin_choice_take(&g_cfg_bike_texture, &g_skin_names);
    skin_lists_build(&g_wheel_skin_paths, &g_wheel_skin_names, "wheels-");
    skin_choice_take(&g_cfg_wheel_texture, &g_wheel_skin_names);
    config_read();
}

int main(int argc, char **argv)
{
    mmx_detect();
    // The check also creates the home folder and points the log at it.
    if (!game_data_check()) {
        vesk_message_box("Problem starting Korvale", "Can't find game data\n");
        return 0;
    }
    message_ring_clear();
    main_settings_start();

    // The command line overrides the settings; its errors end the run before any window opens.
    g_track_name[0] = 0;
    settings_derive();
    static RunOptions options;
    run_options_defaults(&options);
    int status = options_read(&options, argc, argv, stderr);
    if (status != OPTIONS_RUN) {
        skin_lists_free();
        vesk_log(nullptr);
        return status;
    }

    if (!physics_world_create())
        return 1;

    g_window = vesk_gl_window_open("Korvale", WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_COLOUR_BITS, 0, WINDOW_DEPTH_BITS,
                                   0, 0);
    if (!g_window) {
        physics_world_destroy();
        return 1;
    }
    if (!options.nosound)
        g_audio = vesk_audio_open(g_window);

    if (main_first_frame()) {
        main_log_gl();
        bindings_resolve(g_window);
        main_draw_title();
        int running = vesk_gl_end_frame(g_window);
        while (running) {
            Surface *surface = vesk_gl_begin_frame(g_window);
            if (surface) {
                g_view_width = surface->width;
                g_view_height = surface->height;
                main_draw_title();
                running = vesk_gl_end_frame(g_window);
            } else {
                // Minimised or hidden: nothing to draw, so do not spin.
                vesk_sleep(0, 1000000 / 64);
            }
            if (g_audio)
                vesk_audio_update(g_audio);
            if (!main_take_events())
                running = 0;
        }
    }

    if (g_audio) {
        vesk_audio_close(g_audio);
        g_audio = nullptr;
    }
    bindings_close_axes();
    vesk_gl_window_close(g_window);
    g_window = nullptr;
    physics_world_destroy();
    config_write();
    skin_lists_free();
    vesk_log(nullptr);
    return 0;
}
