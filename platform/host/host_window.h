// The host layer's window, GL, event and input-device services, over SDL2.
// Nothing here logs; the platform library above says what happened.
#pragma once

#include <cstdint>

union SDL_Event;

// Display modes as the display driver lists them.
struct HostDisplayMode {
    int width;
    int height;
    int depth;
    int refresh;
};

int host_video_init();
// Says once on standard error why video could not start, when it could not.
void host_window_failure_tell();
// The desktop ("registry") mode; 0 when it cannot be read.
int host_desktop_mode(HostDisplayMode *mode);
int host_display_mode_count();
int host_display_mode(int index, HostDisplayMode *mode);

// The pixel format asked for; set before the window is created, since the
// window's visual is chosen from it.
struct HostGlFormat {
    int colour_bits;
    int alpha_bits;
    int depth_bits;
    int stencil_bits;
    int accumulation_bits;
};
void host_gl_set_format(const HostGlFormat *format);

struct HostWindow;
// width and height are the client size; fullscreen windows take the display mode
// closest to it (see host_window_enter_fullscreen).
HostWindow *host_window_create(const char *title, int width, int height, int fullscreen);
void host_window_destroy(HostWindow *window);
void host_window_set_user_data(HostWindow *window, void *data);
void *host_window_user_data(HostWindow *window);
uint32_t host_window_id(HostWindow *window);
// The window of an id that messages carry, or null.
HostWindow *host_window_from_id(uint32_t id);
// Brings the window to the front and gives it the input focus.
int host_window_foreground(HostWindow *window);
// X11 has no way to lock the foreground against other applications: 0.
int host_window_lock_foreground(HostWindow *window);
// Switches the display to width x height (the desktop mode when both are 0) and
// makes the window fullscreen on it; 1 when the switch took.
int host_window_enter_fullscreen(HostWindow *window, int width, int height);
// Leaves fullscreen (the display returns to the desktop mode) and gives the window
// that client size at the top left of the screen.
int host_window_leave_fullscreen(HostWindow *window, int width, int height);
void host_window_show(HostWindow *window);
void host_window_hide(HostWindow *window);
void host_window_minimise(HostWindow *window);
// 0 when the window cannot be drawn (hidden or minimised).
int host_window_visible(HostWindow *window);
// The drawable size of the client area in pixels; 0 when it cannot be read.
int host_window_client_size(HostWindow *window, int *width, int *height);
int host_window_position(HostWindow *window, int *x, int *y);

// GL context of a window; made current on the calling thread, its swaps tied to
// the display's vertical sync where the driver allows.
struct HostGlContext;
// The visual chosen for the window (the "pixel format number"), 0 when none.
int host_gl_pixel_format(HostWindow *window);
HostGlContext *host_gl_context_create(HostWindow *window);
// How a new context's buffer swaps are tied to the display's refresh (SDL's
// SDL_GL_SetSwapInterval: 0 on success); a seam so tests see what was asked.
extern int (*g_host_gl_set_swap_interval)(int interval);
void host_gl_context_delete(HostGlContext *context);
// Whether the last context made has its swaps tied to the display's refresh
// (a swap interval was taken); 0 when the driver refused every interval.
int host_gl_swap_synced();
// The refresh rate in Hz of the display the window is on; 0 when unknown.
int host_window_refresh_rate(HostWindow *window);
// 1 on success. With VESK_HOST_FRAMES=N in the environment the Nth swap of the
// process and every later one report 0, so a main loop ends after N frames.
int host_gl_swap(HostWindow *window);
void *host_gl_proc_address(const char *name);

// Window messages, translated from SDL events.
enum HostMessageKind {
    HOST_MESSAGE_INPUT = 1,   // code, pressed, ms: a key, a mouse button, a character
    HOST_MESSAGE_CLOSE,       // the close box; ms is now
    HOST_MESSAGE_SIZE,        // width, height: the new client size
    HOST_MESSAGE_ACTIVATE,    // pressed: 1 activated, 0 deactivated
    HOST_MESSAGE_PRIVATE,     // param, width, height: a message the library posted itself
};

struct HostMessage {
    int kind;
    uint32_t window_id;
    int code;
    int pressed;
    int64_t ms;
    int width;
    int height;
    int param;
};

// Event stamps: SDL's 32-bit millisecond stamps moved onto host_clock_ms by an
// offset taken once, and never later than now.
struct HostEventClock {
    int offset_taken;
    int64_t offset_ms;
    int64_t now_ms;
};

// Per-translation state: the keyboard's Alt state decides which presses are
// system keys, which produce no key or character messages.
struct HostTranslateState {
    HostEventClock clock;
    int alt_down; // Left Alt held without Ctrl, as of the last key event
    uint32_t private_type;  // the SDL event type of the library's private messages
};

// A text event can type up to 32 characters.
#define HOST_MESSAGES_MAX 32
// Translates one SDL event into up to HOST_MESSAGES_MAX messages; returns how many.
// Pure: it reads nothing but its arguments.
int host_event_translate(const SDL_Event *event, HostTranslateState *state, HostMessage *out, int max);
// The PC set-1 scan code (0x100 = extended) of an SDL scan code, or 0.
int host_scan_code(int sdl_scancode);
// The SDL scan code of a set-1 scan code, or 0 (SDL_SCANCODE_UNKNOWN).
int host_sdl_scancode(int scan);
// Our fixed English name of a 9-bit scan code, or "" (what the OS key-name call gives).
const char *host_key_name(int scan);

// Posts a private message to the window, handled at the next pump.
int host_window_post(HostWindow *window, int param, int width, int height);
// Pumps the host's events on the calling thread: each message is handed to handle;
// device records are buffered for host_input_record.
typedef void (*HostMessageHandler)(const HostMessage *message, void *user);
void host_events_pump(HostMessageHandler handle, void *user);

// An SDL event stamp on host_clock_ms (the pump's clock).
int64_t host_event_ms(uint32_t timestamp);
// Hands device events (joysticks, mouse motion) to the open input devices' buffers.
void host_input_route(const SDL_Event *event);
// The window is going: a captured mouse is released.
void host_input_window_closed();

// Global pointer position on the screen.
int host_mouse_global(int *x, int *y);

// Input devices (what DirectInput offered): joysticks named "Joystick N" and,
// unless sticks only, the mouse named "Mouse".
struct HostInputInfo {
    char instance_name[64];
    char product_name[256];
};
int host_input_init();
// Fills up to max entries; returns how many devices there are.
int host_input_enumerate(int sticks_only, HostInputInfo *out, int max);
struct HostInput;
HostInput *host_input_create(int index, int sticks_only);
void host_input_destroy(HostInput *input);
// Counts of axes and buttons; polled: the device needs host_input_poll before reads.
int host_input_caps(HostInput *input, int *axes, int *buttons, int *polled);
// Axis j is relative (a mouse) or absolute.
int host_input_axis_relative(HostInput *input, int axis);
int host_input_axis_name(HostInput *input, int axis, char *buffer, int size);
int host_input_button_name(HostInput *input, int button, char *buffer, int size);
int host_input_set_range(HostInput *input, int axis, int low, int high);
// The objects reads deliver (the data format): axes 0..axes-1 and buttons
// 0..buttons-1. Records number buttons from axes up; state reads fill exactly these
// counts. 0 when the device has fewer. Until set, every object the device has.
int host_input_set_format(HostInput *input, int axes, int buttons);
// Asks for a record buffer; 0 when the device cannot buffer (and with
// VESK_HOST_INPUT_UNBUFFERED=1, for tests of the unbuffered path).
int host_input_set_buffer(HostInput *input, int entries);
int host_input_acquire(HostInput *input);
int host_input_unacquire(HostInput *input);
int host_input_poll(HostInput *input);
// The whole state: the format's axes (in range) and buttons (0 or 0x80); 0 when
// not acquired.
int host_input_state(HostInput *input, int32_t *axes, uint8_t *buttons);
// Takes the oldest buffered record: object j below the format's axes is axis j,
// else button j - axes.
// 1 with a record, 0 when none is left, -1 when the device is not acquired.
int host_input_record(HostInput *input, int *object, int *value, int64_t *ms);
