// Window, display modes, GL context and frames, input events, key names,
// input devices and axes.
#pragma once

#include <cstdint>

struct Window;
struct InputDevice;
struct AxisHandle;

// Lists of modes end with an all-zero entry.
struct DisplayMode {
    int width;
    int height;
    int depth;
};

// What a frame start hands out; pixels are always null for a GL window.
struct Surface {
    void *pixels;
    int width;
    int height;
    int pitch;
};

// Open flags: colour bits in the low byte, and fullscreen.
#define VESK_WINDOW_FULLSCREEN 0x200

// Event codes.
#define EVENT_KEY_BASE 0x1000
#define EVENT_MOUSE_LEFT 0x2000
#define EVENT_MOUSE_MIDDLE 0x2001
#define EVENT_MOUSE_RIGHT 0x2002
#define EVENT_CLOSE 0xDEAD
// Device ids occupy bits 16..30 of a device button's code.
#define EVENT_DEVICE_ID_MASK 0x7fff0000

struct InputEvent {
    int code;
    int pressed;
    int seconds;
    int microseconds;
};

#define EVENT_QUEUE_SIZE 256
// A ring kept in time-stamp order, oldest at the head; bit 31 of a code marks a release.
struct EventQueue {
    int head;
    int count;
    uint32_t code[EVENT_QUEUE_SIZE];
    int seconds[EVENT_QUEUE_SIZE];
    int microseconds[EVENT_QUEUE_SIZE];
};

// Display modes.
const DisplayMode *vesk_display_modes();

// The window. Applications open it through vesk_gl_window_open.
Window *vesk_window_open(const char *title, int width, int height, int flags);
void vesk_window_close(Window *window);
int vesk_window_set_display(Window *window, int width, int height, int flags);
void vesk_window_pump(Window *window);
void *vesk_window_handle(Window *window);
const char *const *vesk_window_axis_names(Window *window);
int vesk_window_add_axis_name(Window *window, const char *name);

// GL window and frames. Between a begin that returned a surface and its end the
// context may be drawn to; a null surface means: draw nothing, do not end.
Window *vesk_gl_window_open(const char *title, int width, int height, int flags, int alpha_bits,
                            int depth_bits, int stencil_bits, int accumulation_bits);
void vesk_gl_window_close(Window *window);
Surface *vesk_gl_begin_frame(Window *window);
int vesk_gl_end_frame(Window *window);
// The frames a second a frame loop must keep to by itself: 0 when buffer swaps
// already wait for the display's refresh, else the display's refresh rate (60
// when the display does not say).
int vesk_gl_frame_pace_rate(Window *window);
// Address of a GL function by name. Non-null does not prove the driver has it:
// gate every use on the extension or version that provides it.
void *vesk_gl_proc_address(const char *name);

// Input events.
int vesk_event_next_until(Window *window, int *code, int *pressed, int seconds, int microseconds);
int vesk_event_next_timed(Window *window, int *code, int *pressed, int *seconds, int *microseconds);
int vesk_event_next(Window *window, int *code, int *pressed);
void vesk_window_push_event(Window *window, int code, int pressed, int seconds, int microseconds);
void vesk_window_push_event_now(Window *window, int code, int pressed);
void vesk_message_time(int *seconds, int *microseconds);

// Queue operations; the callers hold the window's event mutex.
void vesk_event_queue_push(EventQueue *queue, int code, int pressed, int seconds, int microseconds);
void vesk_event_queue_push_now(EventQueue *queue, int code, int pressed);
int vesk_event_queue_pop_timed(EventQueue *queue, int *code, int *pressed, int *seconds, int *microseconds);
int vesk_event_queue_pop(EventQueue *queue, int *code, int *pressed);
int vesk_event_queue_pop_until(EventQueue *queue, int *code, int *pressed, int seconds, int microseconds);

// Key and button names.
int vesk_key_code(Window *window, int *code, const char *name);
const char *vesk_key_name(Window *window, int code);
int vesk_key_code_lookup(int *code, const char *name);
const char *vesk_device_button_name(InputDevice *device, int code);
int vesk_alias_add(const char *name, const char *target);
const char *vesk_alias_lookup(const char *name);
const char *vesk_intern(const char *text);
int vesk_name_compare_loose(const char *a, const char *b);

// Axes and devices.
AxisHandle *vesk_axis_open(Window *window, const char *name);
void vesk_axis_close(AxisHandle *handle);
int vesk_axis_read(AxisHandle *handle);
InputDevice *vesk_window_devices(Window *window);
