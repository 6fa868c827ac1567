// Control bindings: keys and analogue axes that drive the rider, their text
// form in "@config", learning a new one, and the sums handed to the bike.
#pragma once

#include "ui/widgets.h"

struct AxisHandle;
struct Bike;
struct Stream;
struct Window;

struct KeyBinding {
    const char *label;
    const char *key_name;   // interned, or null
    int key_code;           // 0 when unresolved
    const char *axis_name;  // interned, or null
    AxisHandle *axis;
    float calibration_min;  // axis position giving 0
    float calibration_max;  // axis position giving 1
    WidgetRect rect;
};

enum BindingId {
    BINDING_THROTTLE,
    BINDING_FRONT_BRAKE,
    BINDING_REAR_BRAKE,
    BINDING_LEFT,
    BINDING_RIGHT,
    BINDING_CLUTCH,
    BINDING_UPSHIFT,
    BINDING_DOWNSHIFT,
    BINDING_DAB,
    BINDING_BACK_UP,
    BINDING_LEAN_FORWARD,
    BINDING_LEAN_BACKWARD,
    BINDING_PAUSE,
    BINDING_STEP,
    BINDING_REWIND,
    BINDING_SKIP,
    BINDING_PREV,
    BINDING_NEXT,
    BINDING_CONSOLE,
    BINDING_SCREENSHOT,
    BINDING_COUNT,
};
#define CONTROL_BINDING_COUNT 12

enum Control {
    CONTROL_STEER,
    CONTROL_THROTTLE,
    CONTROL_FRONT_BRAKE,
    CONTROL_REAR_BRAKE,
    CONTROL_SHIFT,
    CONTROL_CLUTCH,
    CONTROL_DAB,
    CONTROL_BACK_UP,
    CONTROL_LEAN,
    CONTROL_COUNT,
};

struct ControlBinding {
    KeyBinding *binding;  // null ends the table
    int control;
    float weight;
    float value;  // 0..1
};

extern KeyBinding g_key_bindings[BINDING_COUNT];
extern const char *const g_binding_settings_keys[BINDING_COUNT];
extern ControlBinding g_control_bindings[CONTROL_BINDING_COUNT + 1];
extern int g_sticky_dab_on;
extern float g_dab_sum_before;

// The platform calls the bindings make, behind a table so the tests can feed
// fake keys and axes.
struct BindingInput {
    int (*key_code)(Window *window, int *code, const char *name);
    const char *(*key_name)(Window *window, int code);
    AxisHandle *(*axis_open)(Window *window, const char *name);
    void (*axis_close)(AxisHandle *axis);
    int (*axis_read)(AxisHandle *axis);
    const char *const *(*axis_names)(Window *window);
};
extern const BindingInput BINDING_INPUT_PLATFORM;
extern const BindingInput *g_binding_input;

// Learning: the binding being learned (null when none), the window's axis names
// and one handle per name (null where it did not open or was not centred).
extern KeyBinding *g_binding_watch;
extern const char *const *g_watch_axis_names;
extern AxisHandle **g_watch_axes;

// The defaults: every binding back to its default key, no axis (the open axes are closed).
void bindings_reset();
// Sets a binding from its settings text; always 1.
int key_binding_parse(KeyBinding *binding, const char *text);
// The settings line of a binding ("key=(k)name\n" or "key=(min,max)axis\n") into
// out; 0 (out empty) for a binding with neither.
int key_binding_format(const KeyBinding *binding, const char *settings_key, char *out, int size);
void bindings_write(Stream *stream);
// The binding of a settings key, or null.
KeyBinding *binding_for_settings_key(const char *key);
// Key codes and axes from the names, for the control bindings and then the others.
void bindings_resolve(Window *window);
void bindings_close_axes();

void bindings_key_event(int code, int pressed);
// Starts learning a binding: opens every centred axis of the window.
void axes_watch(Window *window, KeyBinding *binding);
// A press while learning; 1 when learning took it (it always does while learning).
int binding_watch_key(Window *window, int code, int esc_code);
void binding_watch_end();
// The tick's work: axis learning, axis values, and the nine sums.
void bindings_tick(float sums[CONTROL_COUNT]);
// Hands the sums to the local rider's bike.
void controls_apply(Bike *bike, const float sums[CONTROL_COUNT]);
// A time-trial attempt given up by backing up: 1 when the sums ask for it.
int controls_abort_requested(const float sums[CONTROL_COUNT]);
// What ends a time-trial attempt. Seam: race start's solo_reset does not exist
// yet; it sets this once it lands (null: backing up aborts nothing).
extern void (*g_time_trial_abort_hook)();
// The main loop's step for the local rider: the time-trial abort, then the bike
// (when there is one) takes the controls.
void controls_local_rider(Bike *bike, const float sums[CONTROL_COUNT]);
