// The system's input devices (joysticks, and the mouse unless sticks only): found
// at window open, each with named axes and buttons.
#include "platform/host/host.h"
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns host input devices into a window's named axes and button events. vesk_dinput_open lists
// the devices and device_add builds one InputDevice for each usable one, sizing its arrays from
// the capped axis and button counts. Afterwards the window works through the HOST_DEVICE_OPS
// table, whose axis read and poll both end in device_read. That function fills axis_values and
// pushes an event for each button change, from buffered records where the device has a buffer and
// from whole-state snapshots otherwise. A lost acquisition is mended there, on the next read.
#define DEVICE_AXES_MAX 100
#define DEVICE_BUTTONS_MAX 500
#define DEVICE_BUFFER_ENTRIES 25
#define DEVICE_NAME_SUFFIX 16

static void device_acquire(InputDevice *device)
{
    // Acquiring may fail (another program holds the device); the next read retries.
    host_input_acquire(device->input);
}

static void device_push_button(InputDevice *device, int button, int pressed, int64_t ms)
{
    // The event code is the device's id plus the button number, and the time is split into seconds
    // and microseconds: 12345 ms becomes 12 and 345000.
    vesk_window_push_event(device->window, device->id + button, pressed, (int)(ms / 1000), (int)(ms % 1000) * 1000);
}

// Brings axis_values and button_states up to date and pushes an event for each button change. A
// non-null state_axes, set in device_add when the buffer was refused, selects the snapshot path.
static void device_read(InputDevice *device)
{
    if (device->polled)
        host_input_poll(device->input);
    if (device->state_axes) {
        // One failed read leads to one reacquire and one more try; if that fails too, the old
        // values stand until the next call.
        if (!host_input_state(device->input, device->state_axes, device->state_buttons)) {
            device_acquire(device);
            if (!host_input_state(device->input, device->state_axes, device->state_buttons))
                return;
        }
        memcpy(device->axis_values, device->state_axes, sizeof(int32_t) * (size_t)device->axis_count);
        // A snapshot carries no times, so every change found in it gets the same current time. A
        // button pressed and released between two reads goes unnoticed here.
        int64_t now = host_clock_ms();
        for (int j = 0; j < device->button_count; j++) {
            if (device->state_buttons[j] != device->button_states[j]) {
                device->button_states[j] = device->state_buttons[j];
                device_push_button(device, j, device->state_buttons[j] != 0, now);
            }
        }
        return;
    }
    for (;;) {
        int object, value;
        int64_t ms;
        int got = host_input_record(device->input, &object, &value, &ms);
        // A negative result means not acquired, while 0 means the buffer is empty, so only the
        // former reacquires.
        if (got < 0) {
            device_acquire(device);
            got = host_input_record(device->input, &object, &value, &ms);
        }
        if (got <= 0)
            return;
        if (object < device->axis_count) {
            // Relative records are steps and add up until device_read_axis takes them; absolute
            // records are positions, so the newest replaces the last.
            if (device->relative)
                device->axis_values[object] += value;
            else
                device->axis_values[object] = value;
            continue;
        }
        // Buttons are numbered after the axes: with 2 axes, object 5 is button 3.
        int button = object - device->axis_count;
        if (button >= device->button_count)
            continue;
        uint8_t state = (uint8_t)value;
        // Only a change of state makes an event, so a repeated record is dropped.
        if (state == device->button_states[button])
            continue;
        device->button_states[button] = state;
        int64_t stamp = vesk_device_stamp(device, ms, host_clock_ms());
        device_push_button(device, button, state != 0, stamp);
    }
}

// Reports success even if acquiring failed, because device_read tries again.
static int device_enable_buttons(InputDevice *device)
{
    device_acquire(device);
    return 1;
}

static int device_open_axes(InputDevice *device)
{
    device_acquire(device);
    return 1;
}

// Buttons share the acquisition with the axes, so the device is let go only when they are not in
// use.
static void device_close_axes(InputDevice *device)
{
    if (!device->buttons_enabled)
        host_input_unacquire(device->input);
}

// Drains all pending input first, so reading one axis can also push button events. A relative axis
// is zeroed once read: steps of 3 and 4 give 7, then 0. The caller must pass an axis below
// axis_count.
static int device_read_axis(InputDevice *device, int axis)
{
    device_read(device);
    int value = device->axis_values[axis];
    if (device->relative)
        device->axis_values[axis] = 0;
    return value;
}

static void device_poll(InputDevice *device)
{
    device_read(device);
}

// Also serves a half-built device: calloc left unset pointers null, which free accepts. The name
// lies in the device's own block and goes with it.
static void device_free(InputDevice *device)
{
    free(device->axis_values);
    free(device->button_states);
    free(device->state_axes);
    free(device->state_buttons);
    if (device->input) {
        host_input_unacquire(device->input);
        host_input_destroy(device->input);
    }
    free(device);
}

static void device_destroy(InputDevice *device)
{
    vesk_log("Killing %s\n", device->name);
    if (device->stamp_adjust_ms > 0)
        vesk_log("Timestamp adjustment was %d\n", device->stamp_adjust_ms);
    device_free(device);
}

static const InputDeviceOps HOST_DEVICE_OPS = {device_enable_buttons, device_open_axes, device_close_axes,
                                               device_read_axis, device_poll, device_destroy};

// 1 to go on with the next device, 0 to stop the roll call.
static int device_add(Window *window, int index, const HostInputInfo *info, int sticks_only)
{
    // The name is stored right behind the struct in one allocation; the suffix room also covers
    // the terminating zero. A 10-character name gets 26 bytes.
    size_t name_room = strlen(info->instance_name) + DEVICE_NAME_SUFFIX;
    InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice) + name_room);
    if (!device) {
        vesk_log("Out of memory\n");
        return 0;
    }
    vesk_log("%s (%s)\n", info->instance_name, info->product_name);
    device->name = (char *)(device + 1);
    vesk_device_name_unique(window, info->instance_name, device->name, (int)name_room);
    device->id = vesk_device_id(window, device->name);
    device->ops = &HOST_DEVICE_OPS;
    // An id of 0 means none was free. No host device is open yet, so a plain free is enough.
    if (!device->id) {
        vesk_log("No free id for \"%s\"\n", device->name);
        free(device);
        return 1;
    }
    // The index counts within the enumerated list, so sticks_only must be the value that list was
    // made with.
    device->input = host_input_create(index, sticks_only);
    if (!device->input) {
        vesk_log("Can't create \"%s\"\n", device->name);
        free(device);
        return 1;
    }
    int axes = 0, buttons = 0, polled = 0;
    if (!host_input_caps(device->input, &axes, &buttons, &polled)) {
        vesk_log("Can't get device caps\n");
        device_free(device);
        return 1;
    }
    if (axes == 0 && buttons == 0) {
        vesk_log("Ignoring Dunsel device\n");
        device_free(device);
        return 1;
    }
    device->polled = polled;
    vesk_log("%d axes, %d keys\n", axes, buttons);

    char object_name[260] = "";
    int axis_count = axes;
    if (axis_count > DEVICE_AXES_MAX) {
        // Kept axes are 0 to 99, so index 100 names the first one dropped.
        host_input_axis_name(device->input, DEVICE_AXES_MAX, object_name, sizeof object_name);
        vesk_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", object_name);
        axis_count = DEVICE_AXES_MAX;
    }
    int button_count = buttons;
    if (button_count > DEVICE_BUTTONS_MAX) {
        host_input_button_name(device->input, DEVICE_BUTTONS_MAX, object_name, sizeof object_name);
        vesk_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n", object_name);
        button_count = DEVICE_BUTTONS_MAX;
    }
    if (axis_count != axes)
        vesk_log("Axis count (%d) doesn't match actual number of axes (%d)\n", axes, axis_count);
    if (button_count != buttons)
        vesk_log("Button count (%d) doesn't match actual number of buttons (%d)\n", buttons, button_count);
    device->axis_count = axis_count;
    device->button_count = button_count;

    // The first axis decides for all.
    device->relative = axis_count > 0 && host_input_axis_relative(device->input, 0);
    for (int j = 0; j < axis_count; j++) {
        int relative = host_input_axis_relative(device->input, j);
        vesk_log("axis %d is %s\n", j, relative ? "relative" : "absolute");
        if (j > 0 && relative != device->relative)
            vesk_log("'%s' has both absolute and relative axes\n", device->name);
    }

    // Reads deliver exactly the objects kept, numbered as this device counts them.
    if (!host_input_set_format(device->input, axis_count, button_count)) {
        vesk_log("Can't set device data format\n");
        device_free(device);
        return 1;
    }

    // At least one element is requested, since calloc of zero bytes may return null and look like
    // exhausted memory.
    size_t axis_bytes = sizeof(int32_t) * (size_t)(axis_count > 0 ? axis_count : 1);
    size_t button_bytes = (size_t)(button_count > 0 ? button_count : 1);
    device->axis_values = (int32_t *)calloc(1, axis_bytes);
    device->button_states = (uint8_t *)calloc(1, button_bytes);
    int ok = device->axis_values && device->button_states;
    if (ok && !host_input_set_buffer(device->input, DEVICE_BUFFER_ENTRIES)) {
        vesk_log("Can't set buffer size\n");
        // Without a record buffer the device stays usable: these two arrays receive snapshots and
        // switch device_read to that path.
        device->state_axes = (int32_t *)calloc(1, axis_bytes);
        device->state_buttons = (uint8_t *)calloc(1, button_bytes);
        ok = device->state_axes && device->state_buttons;
    }
    if (!ok) {
        vesk_log("Out of memory\n");
        device_free(device);
        return 1;
    }

    // Only absolute axes are given a listed name and a range, here symmetric about 0. A refused
    // range is logged and the device is kept.
    if (!device->relative) {
        for (int j = 0; j < axis_count; j++) {
            char axis_name[260];
            snprintf(axis_name, sizeof axis_name, "%.200s axis %d", device->name, j);
            vesk_log("Adding axis \"%s\"\n", axis_name);
            vesk_window_add_axis_name(window, axis_name);
            if (!host_input_set_range(device->input, j, -0x7fff, 0x7fff))
                vesk_log("Can't set range for axis %d\n", j);
        }
    }
    // Added last, once every step that can reject the device has passed; device_add no longer
    // frees it after this.
    vesk_device_add(window, device);
    return 1;
}

// Returns 0 when the option is off or host input cannot start, and 1 otherwise, even if no device
// was found.
int vesk_dinput_open(Window *window)
{
    if (!vesk_option_bool("dinput", 1)) {
        vesk_log("DirectInput disabled\n");
        return 0;
    }
    if (!host_input_init()) {
        vesk_log("Can't open direct input library\n");
        return 0;
    }
    int sticks_only = vesk_option_bool("dinputsticksonly", 1);
    vesk_log("DirectInput roll call...\n");
    HostInputInfo infos[64];
    int count = host_input_enumerate(sticks_only, infos, 64);
    // The count returned is of the devices present, which may exceed the 64 entries filled in.
    if (count > 64)
        count = 64;
    // The loop stops early only when a device record cannot be allocated; other failures skip just
    // that device.
    for (int i = 0; i < count; i++)
        if (!device_add(window, i, &infos[i], sticks_only))
            break;
    vesk_log("End of DirectInput roll call\n");

    // These aliases are added whichever devices were found, so one may name an absent device, such
    // as the mouse when only sticks are listed.
    vesk_alias_add("mouse-x", "Mouse.axis[0]");
    vesk_alias_add("mouse-y", "Mouse.axis[1]");
    vesk_alias_add("mouse-left", "Mouse.key[0]");
    vesk_alias_add("mouse-right", "Mouse.key[1]");
    vesk_alias_add("mouse-middle", "Mouse.key[2]");
    vesk_alias_add("joystick-a-x", "Joystick1.axis[0]");
    vesk_alias_add("joystick-a-y", "Joystick1.axis[1]");
    vesk_alias_add("joystick-a-1", "Joystick1.key[0]");
    vesk_alias_add("joystick-a-2", "Joystick1.key[1]");
    vesk_alias_add("joystick-b-x", "Joystick2.axis[0]");
    vesk_alias_add("joystick-b-y", "Joystick2.axis[1]");
    vesk_alias_add("joystick-b-1", "Joystick2.key[0]");
    vesk_alias_add("joystick-b-2", "Joystick2.key[1]");
    return 1;
}
