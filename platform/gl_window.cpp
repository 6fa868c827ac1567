// The window with its OpenGL context, and the frame bracket.
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cstdlib>

Window *vesk_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                            int depth_bits, int stencil_bits, int accumulation_bits)
{
    int colour_bits = flags & 0xff;
    if (colour_bits == 32)
        colour_bits = 24;
    // The window's visual is chosen from the format when the window is made, so
    // the format is known before the window opens.
    HostGlFormat format = {colour_bits, alpha_bits, depth_bits, stencil_bits, accumulation_bits};
    host_gl_set_format(&format);

    Window *window = vesk_window_open(title, width, height, flags);
    if (!window)
        return nullptr;
    GlContext *gl = (GlContext *)calloc(1, sizeof *gl);
    if (!gl) {
        vesk_window_close(window);
        return nullptr;
    }
    gl->colour_bits = colour_bits;
    gl->alpha_bits = alpha_bits;
    gl->accumulation_bits = accumulation_bits;
    gl->depth_bits = depth_bits;
    gl->stencil_bits = stencil_bits;

    vesk_log("Choosing pixel format\n");
    gl->pixel_format = host_gl_pixel_format(window->native);
    if (!gl->pixel_format) {
        vesk_log("No suitable pixel formats found\n");
        free(gl);
        vesk_window_close(window);
        return nullptr;
    }
    vesk_log("Setting pixel format %d\n", gl->pixel_format);
    vesk_log("Creating OpenGL context\n");
    gl->context = host_gl_context_create(window->native);
    if (!gl->context) {
        vesk_log("Couldn't create OpenGL context\n");
        free(gl);
        vesk_window_close(window);
        return nullptr;
    }
    // The context goes on only now: size messages before this keep the asked size.
    window->gl = gl;
    return window;
}

void vesk_gl_window_close(Window *window)
{
    if (!window)
        return;
    GlContext *gl = window->gl;
    if (gl) {
        if (gl->context) {
            vesk_log("Deleting OpenGL context\n");
            host_gl_context_delete(gl->context);
        }
        free(gl);
        window->gl = nullptr;
    }
    vesk_window_close(window);
}

Surface *vesk_gl_begin_frame(Window *window)
{
    if (!window || !window->gl)
        return nullptr;
    // Nothing to draw into: say so at once rather than wait.
    if (!host_window_visible(window->native))
        return nullptr;
    vesk_mutex_lock(window->window_mutex);
    if (window->busy) {
        vesk_mutex_unlock(window->window_mutex);
        return nullptr;
    }
    Surface *surface = &window->surface;
    surface->pixels = nullptr;
    surface->pitch = 0;
    int width, height;
    if (host_window_client_size(window->native, &width, &height)) {
        surface->width = width;
        surface->height = height;
    } else {
        surface->width = window->width;
        surface->height = window->height;
    }
    return surface;
}

int vesk_gl_end_frame(Window *window)
{
    if (!window || !window->gl)
        return 0;
    int result = host_gl_swap(window->native);
    vesk_mutex_unlock(window->window_mutex);
    return result;
}

int vesk_gl_frame_pace_rate(Window *window)
{
    if (!window || !window->gl || host_gl_swap_synced())
        return 0;
    int hz = host_window_refresh_rate(window->native);
    // A display that does not say is taken for the common 60 Hz.
    return hz > 0 ? hz : 60;
}

void *vesk_gl_proc_address(const char *name)
{
    return host_gl_proc_address(name);
}
