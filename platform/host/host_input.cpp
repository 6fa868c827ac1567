// Input devices over SDL: joysticks ("Joystick N") and the mouse ("Mouse"), with
// buffered records taken from SDL's device events, or the whole state on request.
#include "platform/host/host_window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Values of HostInput::kind. They start at 1, so the zero left by calloc names neither kind.
enum { INPUT_JOYSTICK = 1, INPUT_MOUSE = 2 };

#define MOUSE_AXES 3
#define MOUSE_BUTTONS 3
// SDL numbers a joystick's axes and buttons with 8 bits: objects beyond 256 would
// be reported as lower ones.
#define INPUT_AXES_MAX 256
#define INPUT_BUTTONS_MAX 256

// One buffered change. An object below format_axes is an axis; from format_axes up it is
// format_axes plus the button's index, so the numbers have meaning only under the format in force
// when the record was added.
struct HostRecord {
    int object;
    int value;
    int64_t ms;
};

// One opened device, linked into g_host_inputs from creation to destruction so that routed events
// can find it. Axis and button counts are fixed at creation; the format counts may be lowered
// later but never exceed them.
struct HostInput {
    HostInput *next;
    int kind;
    SDL_Joystick *joystick;
    // SDL's id for the opened stick, which its events carry. It is not the enumeration index.
    SDL_JoystickID instance;
    int axes;
    int buttons;
    // What the reads deliver.
    int format_axes;
    int format_buttons;
    // While this is 0 no event is stored and host_input_state and host_input_record refuse to
    // deliver.
    int acquired;
    // The range each stick axis is scaled to, with low below high. The mouse ignores it.
    int32_t low[INPUT_AXES_MAX];
    int32_t high[INPUT_AXES_MAX];
    // A ring of record_capacity entries, null until host_input_set_buffer succeeds. The
    // record_count waiting entries start at record_head and wrap at the end.
    HostRecord *records;
    int record_capacity;
    int record_head;
    int record_count;
    // The mouse's state: motion since the last state read, and its buttons.
    int32_t mouse_motion[MOUSE_AXES];
    uint8_t mouse_buttons[MOUSE_BUTTONS];
};

// Head of the list of open devices, newest first.
static HostInput *g_host_inputs;
// A window of ours has the input focus (from the focus events routed here).
static int g_host_input_focus;

// The mouse device is captured while it is acquired and our window has the
// focus: SDL's relative mode keeps motion coming past the screen's edge (the
// pointer hidden and held in the window), as an exclusive mouse device does.
// Released on unacquire, focus loss and close, so the player gets the pointer
// back whenever the game is not reading the mouse.
static void host_mouse_capture_update()
{
    // Relative mode belongs to SDL's video part, so there is nothing to switch before that is up
    // or after it is gone.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    int want = 0;
    // One acquired mouse input is enough to want the capture, so releasing one of two acquired
    // mice keeps it.
    for (HostInput *i = g_host_inputs; i; i = i->next)
        if (i->kind == INPUT_MOUSE && i->acquired)
            want = g_host_input_focus;
    // SDL is called only when the mode has to change, which lets callers run this after every
    // event that might matter.
    if ((SDL_GetRelativeMouseMode() == SDL_TRUE) != (want != 0))
        SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
}

// A closed window can no longer hold the focus, so the flag is dropped here without waiting for a
// focus event.
void host_input_window_closed()
{
    g_host_input_focus = 0;
    host_mouse_capture_update();
}

// Starts SDL's joystick part on first use; later calls find it running and only enable its events
// again. host_input_route depends on those events for its buffered records.
int host_input_init()
{
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return 0;
    SDL_JoystickEventState(SDL_ENABLE);
    return 1;
}

// Lists sticks first and then the mouse, the same order host_input_create expects. The full count
// is returned even when it exceeds max, while no more than max entries are written.
int host_input_enumerate(int sticks_only, HostInputInfo *out, int max)
{
    if (!host_input_init())
        return 0;
    int sticks = SDL_NumJoysticks();
    if (sticks < 0)
        sticks = 0;
    int total = sticks + (sticks_only ? 0 : 1);
    for (int i = 0; i < total && i < max; i++) {
        if (i < sticks) {
            snprintf(out[i].instance_name, sizeof out[i].instance_name, "Joystick %d", i + 1);
            const char *product = SDL_JoystickNameForIndex(i);
            snprintf(out[i].product_name, sizeof out[i].product_name, "%s", product ? product : "");
        } else {
            snprintf(out[i].instance_name, sizeof out[i].instance_name, "Mouse");
            snprintf(out[i].product_name, sizeof out[i].product_name, "System mouse");
        }
    }
    return total;
}

// Opens the device at an enumeration index: with two sticks, 0 and 1 are the sticks and 2 is the
// mouse, which sticks_only turns into a failure. The device starts unacquired, unbuffered and with
// every axis and button in its format.
HostInput *host_input_create(int index, int sticks_only)
{
    if (!host_input_init() || index < 0)
        return nullptr;
    int sticks = SDL_NumJoysticks();
    if (sticks < 0)
        sticks = 0;
    HostInput *input = (HostInput *)calloc(1, sizeof *input);
    if (!input)
        return nullptr;
    if (index < sticks) {
        input->kind = INPUT_JOYSTICK;
        input->joystick = SDL_JoystickOpen(index);
        if (!input->joystick) {
            free(input);
            return nullptr;
        }
        input->instance = SDL_JoystickInstanceID(input->joystick);
        input->axes = SDL_JoystickNumAxes(input->joystick);
        input->buttons = SDL_JoystickNumButtons(input->joystick);
        // A negative count, SDL's sign of failure, becomes zero, and the upper limit keeps axis
        // indexes inside low and high.
        if (input->axes < 0)
            input->axes = 0;
        if (input->axes > INPUT_AXES_MAX)
            input->axes = INPUT_AXES_MAX;
        if (input->buttons < 0)
            input->buttons = 0;
        if (input->buttons > INPUT_BUTTONS_MAX)
            input->buttons = INPUT_BUTTONS_MAX;
    } else if (index == sticks && !sticks_only) {
        input->kind = INPUT_MOUSE;
        input->axes = MOUSE_AXES;
        input->buttons = MOUSE_BUTTONS;
    } else {
        free(input);
        return nullptr;
    }
    // The default range equals SDL's own, so axis_in_range passes raw values through unchanged
    // until host_input_set_range is called.
    for (int j = 0; j < INPUT_AXES_MAX; j++) {
        input->low[j] = -32768;
        input->high[j] = 32767;
    }
    input->format_axes = input->axes;
    input->format_buttons = input->buttons;
    input->next = g_host_inputs;
    g_host_inputs = input;
    return input;
}

// Unlinks the device before freeing it, so that neither a later event nor the capture update can
// reach freed memory. Null is ignored.
void host_input_destroy(HostInput *input)
{
    if (!input)
        return;
    // Walking the links instead of the nodes lets the head be removed in the same way as an inner
    // entry.
    for (HostInput **p = &g_host_inputs; *p; p = &(*p)->next) {
        if (*p == input) {
            *p = input->next;
            break;
        }
    }
    if (input->joystick)
        SDL_JoystickClose(input->joystick);
    free(input->records);
    // The kind is saved because input is gone by the time the capture is worked out again, and
    // that has to happen with this mouse off the list.
    int mouse = input->kind == INPUT_MOUSE;
    free(input);
    if (mouse)
        host_mouse_capture_update();
}

int host_input_caps(HostInput *input, int *axes, int *buttons, int *polled)
{
    if (!input)
        return 0;
    *axes = input->axes;
    *buttons = input->buttons;
    // SDL reads joysticks when asked to update them.
    *polled = input->kind == INPUT_JOYSTICK;
    return 1;
}

// Mouse axes report motion and stick axes a position. This holds for the whole device, so the axis
// number is not looked at.
int host_input_axis_relative(HostInput *input, int)
{
    return input && input->kind == INPUT_MOUSE;
}

int host_input_axis_name(HostInput *input, int axis, char *buffer, int size)
{
    static const char *const MOUSE_AXIS_NAMES[MOUSE_AXES] = {"X-axis", "Y-axis", "Wheel"};
    if (!input || axis < 0 || axis >= input->axes || size <= 0)
        return 0;
    if (input->kind == INPUT_MOUSE)
        snprintf(buffer, (size_t)size, "%s", MOUSE_AXIS_NAMES[axis]);
    else
        snprintf(buffer, (size_t)size, "Axis %d", axis);
    return 1;
}

int host_input_button_name(HostInput *input, int button, char *buffer, int size)
{
    static const char *const MOUSE_BUTTON_NAMES[MOUSE_BUTTONS] = {"Left button", "Right button",
                                                                  "Middle button"};
    if (!input || button < 0 || button >= input->buttons || size <= 0)
        return 0;
    if (input->kind == INPUT_MOUSE)
        snprintf(buffer, (size_t)size, "%s", MOUSE_BUTTON_NAMES[button]);
    else
        snprintf(buffer, (size_t)size, "Button %d", button);
    return 1;
}

// Sets what axis_in_range scales to. Sticks only, since mouse motion is delivered in unscaled
// counts; an empty or reversed range is refused and leaves the old one in place.
int host_input_set_range(HostInput *input, int axis, int low, int high)
{
    if (!input || input->kind != INPUT_JOYSTICK || axis < 0 || axis >= input->axes || low >= high)
        return 0;
    input->low[axis] = low;
    input->high[axis] = high;
    return 1;
}

// Chooses how many leading axes and buttons are delivered. Counts above the device's own are
// refused, which also keeps the copy of mouse_buttons in host_input_state within its array.
int host_input_set_format(HostInput *input, int axes, int buttons)
{
    if (!input || axes < 0 || buttons < 0 || axes > input->axes || buttons > input->buttons)
        return 0;
    input->format_axes = axes;
    input->format_buttons = buttons;
    // Waiting records number their buttons from the old format_axes and would be misread under the
    // new one. The head may stay where it is, as an empty ring can start at any entry.
    input->record_count = 0;
    return 1;
}

// Gives the device a ring of the given size and drops any waiting records. The environment
// variable turns buffering off unless it is unset, empty or "0"; the caller then gets the same 0
// as for a failed allocation.
int host_input_set_buffer(HostInput *input, int entries)
{
    const char *unbuffered = getenv("VESK_HOST_INPUT_UNBUFFERED");
    if (!input || entries <= 0 || (unbuffered && unbuffered[0] && strcmp(unbuffered, "0") != 0))
        return 0;
    HostRecord *records = (HostRecord *)calloc((size_t)entries, sizeof *records);
    if (!records)
        return 0;
    // The old ring is freed only after the new one exists, so a failed call leaves the device as
    // it was.
    free(input->records);
    input->records = records;
    input->record_capacity = entries;
    input->record_head = 0;
    input->record_count = 0;
    return 1;
}

int host_input_acquire(HostInput *input)
{
    if (!input)
        return 0;
    input->acquired = 1;
    if (input->kind == INPUT_MOUSE)
        host_mouse_capture_update();
    return 1;
}

// Stops delivery and discards waiting records and gathered motion, so the next acquire does not
// replay movement from before the pause.
int host_input_unacquire(HostInput *input)
{
    if (!input)
        return 0;
    input->acquired = 0;
    input->record_count = 0;
    memset(input->mouse_motion, 0, sizeof input->mouse_motion);
    if (input->kind == INPUT_MOUSE)
        host_mouse_capture_update();
    return 1;
}

// Maps SDL's -32768..32767 linearly onto low..high, hitting both ends exactly. With a range of
// -1000..1000, raw 0 gives -1000 + 32768 * 2000 / 65535 = 0. The 64-bit arithmetic is needed
// because a wide range times 65535 overflows 32 bits.
static int32_t axis_in_range(const HostInput *input, int axis, int raw)
{
    int64_t low = input->low[axis], high = input->high[axis];
    return (int32_t)(low + ((int64_t)raw + 32768) * (high - low) / 65535);
}

// Queues one change for host_input_record. Devices that are unacquired or have no ring drop it,
// which also keeps the modulo below from dividing by a zero capacity.
static void record_add(HostInput *input, int object, int value, int64_t ms)
{
    if (!input->acquired || !input->records)
        return;
    // An axis already waiting in the buffer takes the new value (the mouse adds its
    // motion) instead of another record: a moving stick would otherwise fill the
    // buffer and push out a button release, leaving the control held.
    if (object < input->format_axes) {
        for (int k = 0; k < input->record_count; k++) {
            HostRecord *r = &input->records[(input->record_head + k) % input->record_capacity];
            if (r->object != object)
                continue;
            r->value = input->kind == INPUT_MOUSE ? r->value + value : value;
            // The merged record keeps its place in the queue but takes the new time, so times need
            // not ascend: an axis queued at 10 and changed at 30 is still read before a button
            // queued at 20.
            r->ms = ms;
            return;
        }
    }
    // A full buffer (of buttons) loses its oldest record: the button states
    // compared on reading keep a later release from being mistaken.
    if (input->record_count == input->record_capacity) {
        // With capacity 4 and head 3, the oldest entry at 3 is given up and the head wraps to 0.
        // The new record then lands at (0 + 3) % 4 = 3, the entry just freed.
        input->record_head = (input->record_head + 1) % input->record_capacity;
        input->record_count--;
    }
    HostRecord *r = &input->records[(input->record_head + input->record_count) % input->record_capacity];
    r->object = object;
    r->value = value;
    r->ms = ms;
    input->record_count++;
}

// Finds the open stick an event belongs to, or null for one that was not opened. The kind is
// checked too, because a mouse's instance is 0, which SDL may also give to a stick.
static HostInput *joystick_input(SDL_JoystickID instance)
{
    for (HostInput *i = g_host_inputs; i; i = i->next)
        if (i->kind == INPUT_JOYSTICK && i->instance == instance)
            return i;
    return nullptr;
}

// Hands one mouse change to every acquired mouse input. Objects here use fixed numbers, 0 to 2 for
// axes and 3 to 5 for buttons, whatever format a device has.
static void mouse_route(int object, int value, int64_t ms)
{
    for (HostInput *i = g_host_inputs; i; i = i->next) {
        if (i->kind != INPUT_MOUSE || !i->acquired)
            continue;
        if (object < MOUSE_AXES) {
            // The running state is updated even for axes outside the format or when no ring is
            // set, since host_input_state reads it apart from the records.
            i->mouse_motion[object] += value;
            if (object < i->format_axes)
                record_add(i, object, value, ms);
        } else {
            int button = object - MOUSE_AXES;
            i->mouse_buttons[button] = (uint8_t)value;
            // The fixed number becomes the device's own: with two axes in the format, the left
            // button comes in as 3 and is recorded as 2.
            if (button < i->format_buttons)
                record_add(i, i->format_axes + button, value, ms);
        }
    }
}

// Entry point for SDL events, called for queued stick events by host_input_poll as well. Events of
// other types are ignored.
void host_input_route(const SDL_Event *event)
{
    switch (event->type) {
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            g_host_input_focus = event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            host_mouse_capture_update();
        }
        break;
    case SDL_JOYAXISMOTION: {
        HostInput *i = joystick_input(event->jaxis.which);
        // An axis beyond the format has to be dropped, because its number would read as a button
        // in the record.
        if (i && event->jaxis.axis < i->format_axes)
            record_add(i, event->jaxis.axis, axis_in_range(i, event->jaxis.axis, event->jaxis.value),
                       host_event_ms(event->jaxis.timestamp));
        break;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
        HostInput *i = joystick_input(event->jbutton.which);
        if (i && event->jbutton.button < i->format_buttons)
            record_add(i, i->format_axes + event->jbutton.button, event->jbutton.state ? 0x80 : 0,
                       host_event_ms(event->jbutton.timestamp));
        break;
    }
    case SDL_MOUSEMOTION:
        // Motion that SDL makes up from touches is left out, as are such button presses below.
        if (event->motion.which == SDL_TOUCH_MOUSEID)
            break;
        if (event->motion.xrel)
            mouse_route(0, event->motion.xrel, host_event_ms(event->motion.timestamp));
        if (event->motion.yrel)
            mouse_route(1, event->motion.yrel, host_event_ms(event->motion.timestamp));
        break;
    case SDL_MOUSEWHEEL:
        // One notch is 120, as wheel counts usually go.
        if (event->wheel.y)
            mouse_route(2, event->wheel.y * 120, host_event_ms(event->wheel.timestamp));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // SDL numbers the middle button before the right one; this puts them in the order of
        // MOUSE_BUTTON_NAMES. Further buttons give -1 and are ignored.
        int b = event->button.button == SDL_BUTTON_LEFT    ? 0
                : event->button.button == SDL_BUTTON_RIGHT ? 1
                : event->button.button == SDL_BUTTON_MIDDLE ? 2
                                                            : -1;
        if (b >= 0 && event->button.which != SDL_TOUCH_MOUSEID)
            mouse_route(MOUSE_AXES + b, event->button.state ? 0x80 : 0, host_event_ms(event->button.timestamp));
        break;
    }
    default:
        break;
    }
}

// Brings sticks up to date and moves their changes into the rings. A mouse needs no work here, as
// its changes arrive through host_input_route.
int host_input_poll(HostInput *input)
{
    if (!input)
        return 0;
    if (input->kind == INPUT_JOYSTICK) {
        SDL_JoystickUpdate();
        // Route what the update produced now; window events stay queued for the pump.
        SDL_Event events[32];
        int n;
        // Takes events in batches of 32 until none is left. They may belong to other open sticks,
        // and each goes to its own device; ball and hat events lie in the same range and are
        // removed without effect.
        while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYBUTTONUP)) > 0)
            for (int i = 0; i < n; i++)
                host_input_route(&events[i]);
    }
    return 1;
}

// Copies the whole current state in the set format, buttons as 0x80 or 0. Stick values are those
// of SDL's last update, so host_input_poll comes first when fresh ones are needed.
int host_input_state(HostInput *input, int32_t *axes, uint8_t *buttons)
{
    if (!input || !input->acquired)
        return 0;
    if (input->kind == INPUT_JOYSTICK) {
        for (int j = 0; j < input->format_axes; j++)
            axes[j] = axis_in_range(input, j, SDL_JoystickGetAxis(input->joystick, j));
        for (int j = 0; j < input->format_buttons; j++)
            buttons[j] = SDL_JoystickGetButton(input->joystick, j) ? 0x80 : 0;
    } else {
        for (int j = 0; j < input->format_axes; j++)
            axes[j] = input->mouse_motion[j];
        // Motion is handed out once: after a read of 5 counts, a second read with no movement
        // gives 0. Button states stay.
        memset(input->mouse_motion, 0, sizeof input->mouse_motion);
        memcpy(buttons, input->mouse_buttons, (size_t)input->format_buttons);
    }
    return 1;
}

// Takes the oldest waiting record: 1 with the outputs filled, 0 when nothing waits, -1 when the
// device is not acquired. The outputs are untouched in the last two cases.
int host_input_record(HostInput *input, int *object, int *value, int64_t *ms)
{
    if (!input)
        return 0;
    if (!input->acquired)
        return -1;
    if (input->record_count == 0)
        return 0;
    HostRecord *r = &input->records[input->record_head];
    *object = r->object;
    *value = r->value;
    *ms = r->ms;
    input->record_head = (input->record_head + 1) % input->record_capacity;
    input->record_count--;
    return 1;
}
