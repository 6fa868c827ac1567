// The records behind the window interface, shared by the platform library's
// window, GL, event and device files (and their tests).
#pragma once

#include "platform/vesk_core.h"
#include "platform/vesk_window.h"

struct HostWindow;
struct HostGlContext;
struct HostInput;
struct HostMessage;
struct HostDisplayMode;

struct GlContext {
    HostGlContext *context;
    // The pixel format asked for.
    int colour_bits;
    int alpha_bits;
    int accumulation_bits;
    int depth_bits;
    int stencil_bits;
    int pixel_format;
};

struct InputDeviceOps {
    int (*enable_buttons)(InputDevice *device);
    int (*open_axes)(InputDevice *device);
    void (*close_axes)(InputDevice *device);
    int (*read_axis)(InputDevice *device, int axis);
    void (*poll)(InputDevice *device);
    void (*destroy)(InputDevice *device);
};

struct InputDevice {
    InputDevice *next;
    Window *window;
    char *name;
    int id;
    int axis_uses;
    int buttons_enabled;
    int button_count;
    int axis_count;
    const InputDeviceOps *ops;
    // Host devices only.
    HostInput *input;
    int32_t *axis_values;
    uint8_t *button_states;
    // Unbuffered devices: the whole state as last read.
    int32_t *state_axes;
    uint8_t *state_buttons;
    int stamp_adjust_ms;
    int polled;
    int relative;
};

struct AxisHandle {
    InputDevice *device;
    int axis;
};

struct Window {
    HostWindow *native;
    Surface surface;
    int width;
    int height;
    int colour_bits;
    int mode_width;
    int mode_height;
    Mutex window_mutex;
    InputDevice *devices;
    const char **axis_names;
    GrowArray axis_name_list;
    Mutex event_mutex;
    EventQueue events;
    int closing;
    int busy;
    int threaded;
    int fullscreen;
    GlContext *gl;
    char *title;
};

// Private messages the library posts to its own window.
#define VESK_MESSAGE_CLOSING 0x8001
#define VESK_MESSAGE_FULLSCREEN 0x8006
#define VESK_MESSAGE_WINDOWED 0x8007

// Builds the mode list from the desktop mode and the driver's modes; the caller frees it.
DisplayMode *vesk_display_modes_build(const HostDisplayMode *registry, int registry_ok,
                                      const HostDisplayMode *modes, int count);
// Chooses the fullscreen size for a wanted size from a mode list (may be null).
void vesk_display_mode_choose(const DisplayMode *modes, int width, int height, int desktop_width,
                              int desktop_height, int *out_width, int *out_height);
int vesk_desktop_size(int *width, int *height);
void vesk_window_set_busy(Window *window, int busy);
void vesk_window_proc(Window *window, const HostMessage *message);

// Devices.
int vesk_dinput_open(Window *window);
int vesk_cursor_device_add(Window *window);
void vesk_device_add(Window *window, InputDevice *device);
int vesk_device_id(Window *window, const char *name);
void vesk_devices_poll(InputDevice *first);
void vesk_devices_close(Window *window);
InputDevice *vesk_device_find(Window *window, const char *name);
// The window's unique name for a device's cleaned instance name: the name, or the
// name followed by "#2", "#3", ...; written into out (room for size bytes).
void vesk_device_name_unique(Window *window, const char *instance_name, char *out, int size);
// Moves a buffered record's stamp onto the library clock: never in the future,
// and the device's adjustment only grows.
int64_t vesk_device_stamp(InputDevice *device, int64_t record_ms, int64_t now_ms);
