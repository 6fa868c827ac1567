#include <GL/gl.h>

#include "platform/open_devices.h"
#include "platform/vesk_core.h"
#include "platform/vesk_window.h"
#include "track/track_load.h"

namespace {

Surface *screen_begin()
{
    return g_window ? vesk_gl_begin_frame(g_window) : nullptr;
}

// The plain loading frame until the front end's loading screen draws over it:
// the view set for the frame and cleared, and the message logged.
void screen_draw(int width, int height, float, const char *message)
{
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vesk_log("%s\n", message);
}

void screen_end()
{
    vesk_gl_end_frame(g_window);
}

}  // namespace

const TrackLoadScreen TRACK_LOAD_SCREEN_GL = {screen_begin, screen_draw, screen_end};
TrackLoadScreen g_track_load_screen = TRACK_LOAD_SCREEN_GL;
