// The window, display modes and GL context over SDL2.
#include "platform/host/host_window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static HostGlFormat g_host_gl_format = {24, 0, 16, 0, 0};

// Video drivers that show nothing on any screen. Without a display SDL falls
// back to them and the game would run unseen, so they are used only when
// SDL_VIDEODRIVER names them.
static int host_video_driver_headless(const char *name)
{
    return !strcmp(name, "offscreen") || !strcmp(name, "dummy") || !strcmp(name, "evdev");
}

// Every video driver that shows a window, as a list for SDL_VIDEODRIVER.
static void host_video_drivers_shown(char *list, size_t size)
{
    list[0] = 0;
    size_t used = 0;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
        const char *name = SDL_GetVideoDriver(i);
        if (!name || host_video_driver_headless(name))
            continue;
        size_t n = strlen(name);
        if (used + n + 2 > size)
            break;
        if (used)
            list[used++] = ',';
        memcpy(list + used, name, n + 1);
        used += n;
    }
}

// Why video could not start; said once on standard error when a window was
// asked for, so a player who starts the game without a display learns why
// nothing appears (the log may not be where they look). Listing the display
// modes alone says nothing: a command-line error that follows is the news.
static char g_host_video_failure[512];

static void host_window_failure(const char *why)
{
    snprintf(g_host_video_failure, sizeof g_host_video_failure, "%s", why && why[0] ? why : "no reason given");
}

void host_window_failure_tell()
{
    static int told;
    if (told || !g_host_video_failure[0])
        return;
    told = 1;
    fprintf(stderr, "No window could be opened: %s\n", g_host_video_failure);
    fflush(stderr);
}

int host_video_init()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return 1;
    // A fullscreen window that loses the focus gives the desktop its mode back and
    // minimises; the signals stay the program's own (Ctrl-C ends it as usual).
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const char *asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (!asked || !asked[0]) {
        char shown[512];
        host_video_drivers_shown(shown, sizeof shown);
        if (!shown[0]) {
            host_window_failure("this SDL has no video driver that shows a window");
            return 0;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, shown);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
        int named = (display && display[0]) || (wayland && wayland[0]);
        char why[512];
        snprintf(why, sizeof why, "%s%s", SDL_GetError(),
                 named ? "" : " (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        host_window_failure(why);
        return 0;
    }
    // Neither the screen saver nor monitor power-off may start while the game runs.
    SDL_DisableScreenSaver();
    return 1;
}

static void host_mode_from_sdl(const SDL_DisplayMode *sdl, HostDisplayMode *mode)
{
    mode->width = sdl->w;
    mode->height = sdl->h;
    mode->depth = (int)SDL_BITSPERPIXEL(sdl->format);
    mode->refresh = sdl->refresh_rate;
}

int host_desktop_mode(HostDisplayMode *mode)
{
    SDL_DisplayMode sdl;
    if (!host_video_init() || SDL_GetDesktopDisplayMode(0, &sdl) != 0)
        return 0;
    host_mode_from_sdl(&sdl, mode);
    return 1;
}

int host_display_mode_count()
{
    if (!host_video_init())
        return 0;
    int n = SDL_GetNumDisplayModes(0);
    return n < 0 ? 0 : n;
}

int host_display_mode(int index, HostDisplayMode *mode)
{
    SDL_DisplayMode sdl;
    if (!host_video_init() || SDL_GetDisplayMode(0, index, &sdl) != 0)
        return 0;
    host_mode_from_sdl(&sdl, mode);
    return 1;
}

void host_gl_set_format(const HostGlFormat *format)
{
    g_host_gl_format = *format;
}

static void host_gl_apply_format()
{
    const HostGlFormat *f = &g_host_gl_format;
    int r = 8, g = 8, b = 8;
    if (f->colour_bits == 16) {
        r = 5, g = 6, b = 5;
    } else if (f->colour_bits == 15) {
        r = 5, g = 5, b = 5;
    } else if (f->colour_bits > 0 && f->colour_bits <= 8) {
        r = 3, g = 3, b = 2;
    }
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, f->alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, f->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, f->stencil_bits);
    int accum = f->accumulation_bits > 0 ? f->accumulation_bits : 0;
    int channel = f->alpha_bits > 0 ? accum / 4 : accum / 3;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, f->alpha_bits > 0 ? channel : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Fixed-function drawing, display lists and client arrays: never a core profile.
    // Asking for 1.0 lets the driver give whatever legacy version it has; without
    // it SDL asks for 2.1, which a 1.x driver refuses and the window never opens.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
}

static SDL_Window *sdl_window(HostWindow *window)
{
    return (SDL_Window *)window;
}

HostWindow *host_window_create(const char *title, int width, int height, int fullscreen)
{
    if (!host_video_init()) {
        host_window_failure_tell();
        return nullptr;
    }
    host_gl_apply_format();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!fullscreen)
        flags |= SDL_WINDOW_RESIZABLE;
    if (width <= 0 || height <= 0) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        } else {
            width = 640;
            height = 480;
        }
    }
    SDL_Window *w = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width, height, flags);
    if (!w) {
        host_window_failure(SDL_GetError());
        return nullptr;
    }
    if (!fullscreen)
        SDL_ShowWindow(w);
    SDL_StartTextInput();
    return (HostWindow *)w;
}

void host_window_destroy(HostWindow *window)
{
    if (!window)
        return;
    // The pointer is the player's again once the window is gone.
    host_input_window_closed();
    SDL_DestroyWindow(sdl_window(window));
}

void host_window_set_user_data(HostWindow *window, void *data)
{
    SDL_SetWindowData(sdl_window(window), "vesk", data);
}

void *host_window_user_data(HostWindow *window)
{
    return window ? SDL_GetWindowData(sdl_window(window), "vesk") : nullptr;
}

uint32_t host_window_id(HostWindow *window)
{
    return SDL_GetWindowID(sdl_window(window));
}

HostWindow *host_window_from_id(uint32_t id)
{
    return id ? (HostWindow *)SDL_GetWindowFromID(id) : nullptr;
}

int host_window_foreground(HostWindow *window)
{
    SDL_RaiseWindow(sdl_window(window));
    return 1;
}

int host_window_lock_foreground(HostWindow *)
{
    return 0;
}

int host_window_enter_fullscreen(HostWindow *window, int width, int height)
{
    SDL_Window *w = sdl_window(window);
    SDL_DisplayMode want, mode;
    int display = SDL_GetWindowDisplayIndex(w);
    if (display < 0)
        display = 0;
    int ok = 1;
    if (width <= 0 || height <= 0) {
        ok = SDL_GetDesktopDisplayMode(display, &mode) == 0;
    } else {
        // Width and height only: depth and refresh rate stay as they are.
        SDL_zero(want);
        want.w = width;
        want.h = height;
        ok = SDL_GetClosestDisplayMode(display, &want, &mode) != nullptr;
    }
    if (ok)
        ok = SDL_SetWindowDisplayMode(w, &mode) == 0;
    SDL_ShowWindow(w);
    if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0)
        ok = 0;
    return ok;
}

int host_window_leave_fullscreen(HostWindow *window, int width, int height)
{
    SDL_Window *w = sdl_window(window);
    SDL_HideWindow(w);
    int ok = SDL_SetWindowFullscreen(w, 0) == 0;
    if (width <= 0 || height <= 0) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        } else {
            width = 640;
            height = 480;
        }
    }
    SDL_SetWindowSize(w, width, height);
    SDL_SetWindowPosition(w, 0, 0);
    SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
    SDL_ShowWindow(w);
    return ok;
}

void host_window_show(HostWindow *window)
{
    SDL_ShowWindow(sdl_window(window));
}

void host_window_hide(HostWindow *window)
{
    SDL_HideWindow(sdl_window(window));
}

void host_window_minimise(HostWindow *window)
{
    SDL_MinimizeWindow(sdl_window(window));
}

int host_window_visible(HostWindow *window)
{
    Uint32 flags = SDL_GetWindowFlags(sdl_window(window));
    return !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

int host_window_client_size(HostWindow *window, int *width, int *height)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl_window(window), &w, &h);
    if (w <= 0 || h <= 0)
        SDL_GetWindowSize(sdl_window(window), &w, &h);
    if (w <= 0 || h <= 0)
        return 0;
    *width = w;
    *height = h;
    return 1;
}

int host_window_position(HostWindow *window, int *x, int *y)
{
    SDL_GetWindowPosition(sdl_window(window), x, y);
    return 1;
}

int host_gl_pixel_format(HostWindow *window)
{
    // SDL chose the visual from the attributes when it made the window.
    return (SDL_GetWindowFlags(sdl_window(window)) & SDL_WINDOW_OPENGL) ? 1 : 0;
}

int (*g_host_gl_set_swap_interval)(int interval) = SDL_GL_SetSwapInterval;

// Whether the last context made took a swap interval.
static int g_host_swap_synced;

HostGlContext *host_gl_context_create(HostWindow *window)
{
    SDL_GLContext context = SDL_GL_CreateContext(sdl_window(window));
    if (!context) {
        // A window without its GL context is no window the game can show.
        host_window_failure(SDL_GetError());
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(sdl_window(window), context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // Buffer swaps follow the display's vertical sync, as the system's swap
    // does by default elsewhere: without it the frame loop runs as fast as it
    // can, drawing frames nobody sees. Adaptive where the driver offers it (a
    // late frame is shown at once instead of waiting a whole refresh), else
    // every refresh. A driver that offers neither swaps unpaced, as before.
    // VESK_HOST_NO_SWAP_CONTROL=1 leaves the interval alone and reports it
    // refused, as a driver without swap control would (scripted runs of the pacing).
    const char *refuse = getenv("VESK_HOST_NO_SWAP_CONTROL");
    if (refuse && refuse[0] == '1')
        g_host_swap_synced = 0;
    else
        g_host_swap_synced = g_host_gl_set_swap_interval(-1) == 0 || g_host_gl_set_swap_interval(1) == 0;
    return (HostGlContext *)context;
}

void host_gl_context_delete(HostGlContext *context)
{
    if (!context)
        return;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext((SDL_GLContext)context);
}

int host_gl_swap_synced() { return g_host_swap_synced; }

int host_window_refresh_rate(HostWindow *window)
{
    SDL_DisplayMode mode;
    if (window && SDL_GetWindowDisplayMode(sdl_window(window), &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    int display = window ? SDL_GetWindowDisplayIndex(sdl_window(window)) : 0;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0;
}

typedef void (*HostReadPixels)(int x, int y, int width, int height, unsigned format, unsigned type, void *pixels);

// The back buffer as a binary PPM, top row first; 0 when it cannot be read or written.
static int host_frame_write_ppm(HostWindow *window, const char *path)
{
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl_window(window), &w, &h);
    HostReadPixels read_pixels = (HostReadPixels)SDL_GL_GetProcAddress("glReadPixels");
    typedef void (*HostPixelStore)(unsigned name, int value);
    HostPixelStore pixel_store = (HostPixelStore)SDL_GL_GetProcAddress("glPixelStorei");
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || !read_pixels || !pixel_store)
        return 0;
    size_t row = (size_t)w * 3;
    unsigned char *rgb = (unsigned char *)malloc(row * (size_t)h);
    if (!rgb)
        return 0;
    const unsigned GL_PACK_ALIGNMENT_ = 0x0D05, GL_RGB_ = 0x1907, GL_UNSIGNED_BYTE_ = 0x1401;
    pixel_store(GL_PACK_ALIGNMENT_, 1);
    read_pixels(0, 0, w, h, GL_RGB_, GL_UNSIGNED_BYTE_, rgb);
    FILE *f = fopen(path, "wb");
    int ok = f != nullptr;
    if (f) {
        ok = fprintf(f, "P6\n%d %d\n255\n", w, h) > 0;
        for (int y = h - 1; y >= 0 && ok; y--)
            ok = fwrite(rgb + (size_t)y * row, 1, row, f) == row;
        ok = fclose(f) == 0 && ok;
    }
    free(rgb);
    return ok;
}

static long g_host_frames_left = -2;  // -2 unread, -1 no limit
static long g_host_frame_number;

// Scripted runs press keys without anyone at the keyboard: VESK_HOST_KEYS holds
// "frame:key" words (SDL's scan code names, such as "Return" or "Down"); each
// named key is pressed and released as that frame ends. "frame:=text" types text;
// "frame:+key" and "frame:-key" press or release alone.
static void host_script_keys(HostWindow *window)
{
    const char *p = getenv("VESK_HOST_KEYS");
    g_host_frame_number++;
    while (p && *p) {
        char *end = nullptr;
        long frame = strtol(p, &end, 10);
        if (end == p || *end != ':')
            return;
        p = end + 1;
        size_t n = strcspn(p, " ");
        char name[32];
        if (frame == g_host_frame_number && n > 1 && p[0] == '=' && n - 1 < sizeof(SDL_TextInputEvent{}.text)) {
            // "frame:=text" types text, "+" standing for a space.
            SDL_Event event;
            memset(&event, 0, sizeof event);
            event.type = SDL_TEXTINPUT;
            event.text.timestamp = SDL_GetTicks();
            event.text.windowID = SDL_GetWindowID(sdl_window(window));
            for (size_t i = 1; i < n; i++)
                event.text.text[i - 1] = p[i] == '+' ? ' ' : p[i];
            SDL_PushEvent(&event);
        } else if (frame == g_host_frame_number && n < sizeof name) {
            memcpy(name, p, n);
            name[n] = 0;
            // "+name" only presses the key and "-name" only releases it, so a
            // key can be held down over frames (the throttle in a race).
            int from = 1, to = 0;
            const char *key = name;
            if (n > 1 && (name[0] == '+' || name[0] == '-')) {
                from = to = name[0] == '+';
                key = name + 1;
            }
            SDL_Scancode scan = SDL_GetScancodeFromName(key);
            for (int down = from; down >= to && scan != SDL_SCANCODE_UNKNOWN; down--) {
                SDL_Event event;
                memset(&event, 0, sizeof event);
                event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                event.key.timestamp = SDL_GetTicks();
                event.key.windowID = SDL_GetWindowID(sdl_window(window));
                event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
                event.key.keysym.scancode = scan;
                event.key.keysym.sym = SDL_GetKeyFromScancode(scan);
                SDL_PushEvent(&event);
            }
        }
        p += n;
        while (*p == ' ')
            p++;
    }
}

// Scripted runs look at what was drawn: VESK_HOST_SHOTS holds "frame:file"
// words; the frame's picture is written to the file (binary PPM) just before
// that frame's buffer swap, so it shows what the frame's keys acted on.
static void host_script_shot(HostWindow *window, long frame)
{
    const char *p = getenv("VESK_HOST_SHOTS");
    while (p && *p) {
        char *end = nullptr;
        long at = strtol(p, &end, 10);
        if (end == p || *end != ':')
            return;
        p = end + 1;
        size_t n = strcspn(p, " ");
        char path[1024];
        if (at == frame && n > 0 && n < sizeof path) {
            memcpy(path, p, n);
            path[n] = 0;
            host_frame_write_ppm(window, path);
        }
        p += n;
        while (*p == ' ')
            p++;
    }
}

int host_gl_swap(HostWindow *window)
{
    if (!window)
        return 0;
    if (g_host_frames_left == -2) {
        const char *text = getenv("VESK_HOST_FRAMES");
        long n = text ? strtol(text, nullptr, 10) : 0;
        g_host_frames_left = n > 0 ? n : -1;
    }
    host_script_shot(window, g_host_frame_number + 1);
    SDL_GL_SwapWindow(sdl_window(window));
    host_script_keys(window);
    if (g_host_frames_left > 0 && --g_host_frames_left == 0) {
        g_host_frames_left = 0;
        return 0;
    }
    return g_host_frames_left != 0;
}

void *host_gl_proc_address(const char *name)
{
    if (!name || !host_video_init())
        return nullptr;
    return SDL_GL_GetProcAddress(name);
}

int host_mouse_global(int *x, int *y)
{
    SDL_GetGlobalMouseState(x, y);
    return 1;
}
