// Input devices of a window, their ids and names, the axis handles and the
// "cursor" pseudo-device.
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps a window's input devices in a linked list and works on them through each device's table of
// operations. Devices get an id and a name, and axes are opened by name into handles that count
// their uses, so that a device's axes open with the first handle and close with the last. The
// pointer is offered as one more device, with two axes and no buttons. vesk_devices_close destroys
// the listed devices, so axis handles must be closed before it.
InputDevice *vesk_window_devices(Window *window)
{
    return window ? window->devices : nullptr;
}

InputDevice *vesk_device_find(Window *window, const char *name)
{
    for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next)
        if (strcmp(d->name, name) == 0)
            return d;
    return nullptr;
}

void vesk_device_add(Window *window, InputDevice *device)
{
    device->window = window;
    // New devices go to the head, so searches meet the latest first. From here the list owns the
    // device.
    device->next = window->devices;
    window->devices = device;
}

static int device_id_used(Window *window, int id)
{
    for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next)
        if (d->id == id)
            return 1;
    return 0;
}

int vesk_device_id(Window *window, const char *name)
{
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        // The signed cast gives the same id for non-ASCII names whether or not the platform's char
        // is signed.
        if (i % 2 == 0)
            even += (signed char)name[i];
        else
            odd += (signed char)name[i];
    }
    // For "cursor" the even places sum to 324 and the odd ones to 346: 256 * 346 + 324 = 88900,
    // masked to 23364. Fifteen bits keep the id positive once shifted, and the low 16 bits stay
    // clear.
    int number = (256 * odd + even) & 0x7fff;
    for (int tries = 0; tries < 65535; tries++) {
        // Id 0 would make character codes look like this device's buttons.
        if (number != 0 && !device_id_used(window, number << 16))
            return number << 16;
        // A taken number moves on to the next, wrapping at 0x7fff, so an id also depends on the
        // devices already listed.
        number = (number + 1) & 0x7fff;
    }
    return 0;
}

void vesk_device_name_unique(Window *window, const char *instance_name, char *out, int size)
{
    if (size <= 0)
        return;
    int n = 0;
    for (const char *p = instance_name; *p && n < size - 1; p++)
        if (*p != ' ' && *p != '.')
            out[n++] = *p;
    out[n] = 0;
    if (!vesk_device_find(window, out))
        return;
    // The base needs its own copy, because snprintf must not read from the buffer it writes.
    char *cleaned = (char *)malloc((size_t)n + 1);
    if (!cleaned)
        return;
    memcpy(cleaned, out, (size_t)n + 1);
    // A second "Pad" becomes "Pad#2", a third "Pad#3".
    for (int suffix = 2; suffix < 1000000; suffix++) {
        snprintf(out, (size_t)size, "%s#%d", cleaned, suffix);
        if (!vesk_device_find(window, out))
            break;
    }
    free(cleaned);
}

int64_t vesk_device_stamp(InputDevice *device, int64_t record_ms, int64_t now_ms)
{
    int64_t stamp = record_ms - device->stamp_adjust_ms;
    // An event can't lie in the future, so the offset between the clocks is learned here. With no
    // offset yet, record 5000 at time 4000 gives stamp 4000 and offset 1000; record 5010 then
    // gives 4010.
    if (stamp > now_ms) {
        device->stamp_adjust_ms = (int)(record_ms - now_ms);
        stamp = now_ms;
    }
    return stamp;
}

static int axis_name_read(const char *name, char *device_name, int *axis)
{
    // Accepts "pad.axis[1]" and, below, "pad axis 1". The width of 63 leaves room for the
    // terminator in the caller's 64 bytes.
    if (sscanf(name, "%63[^.].axis[%d]", device_name, axis) == 2)
        return 1;
    return sscanf(name, "%63s axis %d", device_name, axis) == 2;
}

AxisHandle *vesk_axis_open(Window *window, const char *name)
{
    name = vesk_alias_lookup(name);
    if (!window || !name)
        return nullptr;
    char device_name[64];
    int axis;
    if (!axis_name_read(name, device_name, &axis) || axis < 0)
        return nullptr;
    InputDevice *device = vesk_device_find(window, device_name);
    if (!device || axis >= device->axis_count)
        return nullptr;
    AxisHandle *handle = (AxisHandle *)calloc(1, sizeof *handle);
    if (!handle)
        return nullptr;
    handle->device = device;
    handle->axis = axis;
    // The use count rises only after open_axes succeeds, so a failure leaves the device as it was.
    if (device->axis_uses <= 0 && !device->ops->open_axes(device)) {
        free(handle);
        return nullptr;
    }
    device->axis_uses++;
    return handle;
}

void vesk_axis_close(AxisHandle *handle)
{
    if (!handle)
        return;
    InputDevice *device = handle->device;
    if (--device->axis_uses <= 0) {
        device->ops->close_axes(device);
        device->axis_uses = 0;
    }
    free(handle);
}

int vesk_axis_read(AxisHandle *handle)
{
    if (!handle)
        return 0;
    return handle->device->ops->read_axis(handle->device, handle->axis);
}

void vesk_devices_poll(InputDevice *first)
{
    for (InputDevice *d = first; d; d = d->next)
        if (d->buttons_enabled)
            d->ops->poll(d);
}

void vesk_devices_close(Window *window)
{
    InputDevice *d = window->devices;
    window->devices = nullptr;
    while (d) {
        // The next link is read first because destroy may free the device.
        InputDevice *next = d->next;
        if (d->axis_uses > 0) {
            d->axis_uses = 0;
            d->ops->close_axes(d);
        }
        d->ops->destroy(d);
        d = next;
    }
}

// The cursor: the pointer's position in the window's client area, which lies
// outside the window (even negative) when the pointer does.
static int cursor_yes(InputDevice *)
{
    return 1;
}

static void cursor_nothing(InputDevice *) {}

static int cursor_read_axis(InputDevice *device, int axis)
{
    int x = 0, y = 0, left = 0, top = 0;
    host_mouse_global(&x, &y);
    // Without a native window the offsets stay 0 and the result is in screen coordinates. A
    // pointer at 100 with the window's left edge at 150 reads -50.
    if (device->window && device->window->native)
        host_window_position(device->window->native, &left, &top);
    return axis == 0 ? x - left : y - top;
}

static void cursor_destroy(InputDevice *device)
{
    free(device);
}

static const InputDeviceOps CURSOR_OPS = {cursor_yes, cursor_yes, cursor_nothing, cursor_read_axis, cursor_nothing,
                                          cursor_destroy};

int vesk_cursor_device_add(Window *window)
{
    static const char NAME[] = "cursor";
    // The name is stored in the same block right behind the device, so cursor_destroy needs a
    // single free.
    InputDevice *device = (InputDevice *)calloc(1, sizeof(InputDevice) + sizeof NAME);
    if (!device)
        return 0;
    device->name = (char *)(device + 1);
    memcpy(device->name, NAME, sizeof NAME);
    device->id = vesk_device_id(window, device->name);
    if (!device->id) {
        free(device);
        return 0;
    }
    device->axis_count = 2;
    device->button_count = 0;
    device->ops = &CURSOR_OPS;
    vesk_device_add(window, device);
    vesk_alias_add("cursor-x", "cursor.axis[0]");
    vesk_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}
