// Korvale's entry point: start-up, the main loop and shutdown, as far as the
// game's layers reach so far. The game opens its window and sound, probes GL
// and runs its frame loop until the window is closed.
#include "bike/world.h"
#include "files/game_data.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/globals.h"
#include "platform/vesk.h"
#include "render/gl_caps.h"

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
    while (vesk_event_next(g_window, &code, &pressed))
        if (code == EVENT_CLOSE)
            return 0;
    return 1;
}

int main(int, char **)
{
    // The check also creates the home folder and points the log at it.
    if (!game_data_check()) {
        vesk_message_box("Problem starting Korvale", "Can't find game data\n");
        return 0;
    }
    message_ring_clear();
    if (!physics_world_create())
        return 1;

    g_window = vesk_gl_window_open("Korvale", WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_COLOUR_BITS, 0, WINDOW_DEPTH_BITS,
                                   0, 0);
    if (!g_window) {
        physics_world_destroy();
        return 1;
    }
    g_audio = vesk_audio_open(g_window);

    if (main_first_frame()) {
        main_log_gl();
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
    vesk_gl_window_close(g_window);
    g_window = nullptr;
    physics_world_destroy();
    vesk_log(nullptr);
    return 0;
}
