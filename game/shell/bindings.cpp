// Control bindings: parsing and writing their settings text, resolving names,
// learning, and turning held keys and axis positions into the rider's controls.
#include "game/shell/bindings.h"

#include "bike/physics/bike.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "game/shell/settings.h"
#include "platform/vesk.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns binding text into rider input in three stages. A binding carries either a key name or an
// axis name, set from settings text or by learning; resolving against a window then turns the name
// into a key code or an open axis handle. Key events and axis reads write the 0..1 values in
// g_control_bindings, which bindings_tick weights and sums per control, and controls_local_rider
// passes those sums to the bike. Parsing drops the code and the handle, so bindings_resolve has to
// run afterwards, while learning fills them in itself.
#define NO_RECT {-1, -1, -1, -1}
#define BINDING(label, key) {label, key, 0, nullptr, nullptr, 0, 0, NO_RECT}

// Kept apart from the live table so bindings_reset has something to copy back. Rows are indexed by
// BindingId, so their order must follow that enum.
static const KeyBinding DEFAULT_BINDINGS[BINDING_COUNT] = {
    BINDING("Throttle", "x"),        BINDING("Front Brake", "c"),   BINDING("Rear Brake", "v"),
    BINDING("Left", "left"),         BINDING("Right", "right"),     BINDING("Clutch", "z"),
    BINDING("Upshift", "up"),        BINDING("Downshift", "down"),  BINDING("Sit/Dab", "right ctrl"),
    BINDING("Back up", "b"),         BINDING("Lean Forward", "n"),  BINDING("Lean Backward", "m"),
    BINDING("Pause", "pause"),       BINDING("Step", "."),          BINDING("Rewind", "\\"),
    BINDING("Skip", "/"),            BINDING("Previous Bike", "["), BINDING("Next Bike", "]"),
    BINDING("Chat", "t"),            BINDING("Screenshot", "s"),
};

KeyBinding g_key_bindings[BINDING_COUNT] = {
    BINDING("Throttle", "x"),        BINDING("Front Brake", "c"),   BINDING("Rear Brake", "v"),
    BINDING("Left", "left"),         BINDING("Right", "right"),     BINDING("Clutch", "z"),
    BINDING("Upshift", "up"),        BINDING("Downshift", "down"),  BINDING("Sit/Dab", "right ctrl"),
    BINDING("Back up", "b"),         BINDING("Lean Forward", "n"),  BINDING("Lean Backward", "m"),
    BINDING("Pause", "pause"),       BINDING("Step", "."),          BINDING("Rewind", "\\"),
    BINDING("Skip", "/"),            BINDING("Previous Bike", "["), BINDING("Next Bike", "]"),
    BINDING("Chat", "t"),            BINDING("Screenshot", "s"),
};

// Entry i names g_key_bindings[i] for both reading and writing, so a new BindingId needs its key
// at the same position here.
const char *const g_binding_settings_keys[BINDING_COUNT] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key",  "right_key",      "clutch_key",
    "upshift_key",  "downshift_key",   "dab_key",        "back_up_key", "lean_forward_key", "lean_backward_key",
    "pause_key",    "step_key",        "rewind_key",     "skip_key",  "prev_key",       "next_key",
    "console_key",  "screenshot_key",
};

// Two rows may feed one control with opposite weights: left gives steer +1, right gives -1, and
// both held cancel to 0. The loops stop at the null binding, so that row must stay last.
ControlBinding g_control_bindings[CONTROL_BINDING_COUNT + 1] = {
    {&g_key_bindings[BINDING_LEFT], CONTROL_STEER, 1, 0},
    {&g_key_bindings[BINDING_RIGHT], CONTROL_STEER, -1, 0},
    {&g_key_bindings[BINDING_THROTTLE], CONTROL_THROTTLE, 1, 0},
    {&g_key_bindings[BINDING_FRONT_BRAKE], CONTROL_FRONT_BRAKE, 1, 0},
    {&g_key_bindings[BINDING_REAR_BRAKE], CONTROL_REAR_BRAKE, 1, 0},
    {&g_key_bindings[BINDING_UPSHIFT], CONTROL_SHIFT, 1, 0},
    {&g_key_bindings[BINDING_DOWNSHIFT], CONTROL_SHIFT, -1, 0},
    {&g_key_bindings[BINDING_CLUTCH], CONTROL_CLUTCH, 1, 0},
    {&g_key_bindings[BINDING_DAB], CONTROL_DAB, 1, 0},
    {&g_key_bindings[BINDING_BACK_UP], CONTROL_BACK_UP, 1, 0},
    {&g_key_bindings[BINDING_LEAN_FORWARD], CONTROL_LEAN, -1, 0},
    {&g_key_bindings[BINDING_LEAN_BACKWARD], CONTROL_LEAN, 1, 0},
    {nullptr, 0, 0, 0},
};

// Sticky dab state: whether the dab is latched on, and the previous dab sum, which lets
// controls_apply tell a new press from a held one.
int g_sticky_dab_on;
float g_dab_sum_before;

// Filled by position, so the order must match the members of BindingInput.
const BindingInput BINDING_INPUT_PLATFORM = {vesk_key_code, vesk_key_name, vesk_axis_open,
                                             vesk_axis_close, vesk_axis_read, vesk_window_axis_names};
const BindingInput *g_binding_input = &BINDING_INPUT_PLATFORM;

KeyBinding *g_binding_watch;
const char *const *g_watch_axis_names;
AxisHandle **g_watch_axes;
// Length of g_watch_axes. The array holds null entries in the middle, so null cannot mark its end.
static int g_watch_count;

// Clears the handle after closing it, so a second call on the same binding does nothing.
static void binding_axis_close(KeyBinding *binding)
{
    if (binding->axis)
        g_binding_input->axis_close(binding->axis);
    binding->axis = nullptr;
}

void bindings_reset()
{
    // Must come before the copy: the defaults carry a null axis, and overwriting an open handle
    // would lose it.
    bindings_close_axes();
    for (int i = 0; i < BINDING_COUNT; i++)
        g_key_bindings[i] = DEFAULT_BINDINGS[i];
    // The copied bindings have key code 0, so the release of a key held right now would match
    // nothing and its value would stay at 1.
    for (ControlBinding *c = g_control_bindings; c->binding; c++)
        c->value = 0;
    g_sticky_dab_on = 0;
    g_dab_sum_before = 0;
}

// Takes "(k)name", "(min,max)axis" or a bare key name. For example "(0.0625,0.9375)X" gives axis
// "X" with that calibration, and "x" gives key "x". Only names are stored here; the code stays 0
// and the axis closed until the binding is resolved.
int key_binding_parse(KeyBinding *binding, const char *text)
{
    while (*text && isspace((unsigned char)*text))
        text++;
    binding_axis_close(binding);
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = nullptr;
    binding->calibration_min = 0;
    binding->calibration_max = 1;
    const char *close = strchr(text, ')');
    float lo, hi;
    // "(k)" fails the number scan, so key texts fall through to the key branch below, as does a
    // bracketed text without two numbers. The axis name is whatever follows the first closing
    // bracket.
    if (text[0] == '(' && close && sscanf(text, "(%f,%f)", &lo, &hi) == 2) {
        binding->calibration_min = lo;
        binding->calibration_max = hi;
        binding->axis_name = string_intern(close + 1);
    }
    if (!binding->axis_name)
        binding->key_name = string_intern(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
    return 1;
}

int key_binding_format(const KeyBinding *binding, const char *settings_key, char *out, int size)
{
    int n = 0;
    if (binding->key_name)
        n = snprintf(out, (size_t)size, "%s=(k)%s\n", settings_key, binding->key_name);
    else if (binding->axis_name)
        n = snprintf(out, (size_t)size, "%s=(%f,%f)%s\n", settings_key, binding->calibration_min,
                     binding->calibration_max, binding->axis_name);
    else if (size > 0)
        out[0] = 0;
    return n > 0;
}

// Writes the same forms key_binding_parse reads. A binding with neither name gets no line, so
// reading the file back leaves that binding as it was.
void bindings_write(Stream *stream)
{
    for (int i = 0; i < BINDING_COUNT; i++) {
        const KeyBinding *b = &g_key_bindings[i];
        if (b->key_name)
            stream_printf(stream, "%s=(k)%s\n", g_binding_settings_keys[i], b->key_name);
        else if (b->axis_name)
            stream_printf(stream, "%s=(%f,%f)%s\n", g_binding_settings_keys[i], b->calibration_min,
                          b->calibration_max, b->axis_name);
    }
}

KeyBinding *binding_for_settings_key(const char *key)
{
    for (int i = 0; i < BINDING_COUNT; i++)
        if (strcmp(g_binding_settings_keys[i], key) == 0)
            return &g_key_bindings[i];
    return nullptr;
}

// A key name takes precedence over an axis name. The old axis handle is closed before the new one
// is opened, so resolving again does not leak it.
static void binding_resolve(Window *window, KeyBinding *binding)
{
    if (binding->key_name) {
        int code = 0;
        // The code counts only when the lookup succeeds; otherwise it becomes 0, which
        // bindings_key_event ignores.
        binding->key_code = g_binding_input->key_code(window, &code, binding->key_name) ? code : 0;
    } else if (binding->axis_name) {
        binding_axis_close(binding);
        binding->axis = g_binding_input->axis_open(window, binding->axis_name);
    }
}

void bindings_resolve(Window *window)
{
    // The control bindings come first (with their values cleared), then the main loop's own.
    for (ControlBinding *c = g_control_bindings; c->binding; c++) {
        c->value = 0;
        binding_resolve(window, c->binding);
    }
    // Relies on the enum order: everything before BINDING_PAUSE has a row in g_control_bindings
    // and was resolved above.
    for (int i = BINDING_PAUSE; i < BINDING_COUNT; i++)
        binding_resolve(window, &g_key_bindings[i]);
}

void bindings_close_axes()
{
    for (KeyBinding &b : g_key_bindings)
        binding_axis_close(&b);
}

void bindings_key_event(int code, int pressed)
{
    // 0 is the code of a key that did not resolve, and of an axis binding.
    if (code == 0)
        return;
    // Does not stop at the first match, so one key bound to several controls drives them all.
    for (ControlBinding *c = g_control_bindings; c->binding; c++)
        if (c->binding->key_code == code)
            c->value = pressed ? 1.0f : 0.0f;
}

void axes_watch(Window *window, KeyBinding *binding)
{
    // Ends any earlier session first, because its handles would be lost when g_watch_axes is
    // replaced.
    binding_watch_end();
    g_binding_watch = binding;
    g_watch_axis_names = g_binding_input->axis_names(window);
    if (g_debug_level >= 1)
        vesk_log("Watching pots\n");
    int count = 0;
    while (g_watch_axis_names && g_watch_axis_names[count])
        count++;
    g_watch_count = count;
    // Without axes the session still runs, since g_binding_watch is set and a key press can
    // complete it.
    if (count == 0) {
        g_watch_axes = nullptr;
        return;
    }
    g_watch_axes = (AxisHandle **)xmalloc_array((size_t)count, sizeof(AxisHandle *));
    for (int i = 0; i < count; i++) {
        AxisHandle *axis = g_binding_input->axis_open(window, g_watch_axis_names[i]);
        // 16384 is half travel. A pedal resting at -32768 would read as -1.0 and win the first
        // watch_axes_tick without being touched, so such axes are left out.
        if (axis && abs(g_binding_input->axis_read(axis)) > 16384) {
            if (g_debug_level >= 1)
                vesk_log("\t%s Ignored (not centered)\n", g_watch_axis_names[i]);
            g_binding_input->axis_close(axis);
            axis = nullptr;
        } else if (g_debug_level >= 1) {
            vesk_log("\t%s %s\n", g_watch_axis_names[i], axis ? "Ok" : "Failed");
        }
        g_watch_axes[i] = axis;
    }
}

// Closes the handles still in the array. Null entries are axes that did not open, were not
// centred, or were handed to the learned binding. With no session running it returns without
// logging.
void binding_watch_end()
{
    if (!g_binding_watch && !g_watch_axes)
        return;
    for (int i = 0; g_watch_axes && i < g_watch_count; i++)
        if (g_watch_axes[i])
            g_binding_input->axis_close(g_watch_axes[i]);
    free(g_watch_axes);
    g_watch_axes = nullptr;
    g_watch_count = 0;
    g_watch_axis_names = nullptr;
    g_binding_watch = nullptr;
    if (g_debug_level >= 1)
        vesk_log("Done watching pots\n");
}

// Returns 0 only when nothing is being learned, so the caller can treat the key normally. The
// escape code ends learning and leaves the binding unchanged.
int binding_watch_key(Window *window, int code, int esc_code)
{
    KeyBinding *binding = g_binding_watch;
    if (!binding)
        return 0;
    if (code == esc_code) {
        binding_watch_end();
        return 1;
    }
    const char *name = g_binding_input->key_name(window, code);
    if (!name)
        return 1;  // keep listening
    binding->key_name = string_intern(name);
    // The code comes straight from the key press, so the binding works without another resolve.
    binding->key_code = code;
    binding->axis_name = nullptr;
    binding_axis_close(binding);
    binding_watch_end();
    return 1;
}

// Axis learning: the watched axis furthest from centre wins once past half travel.
static void watch_axes_tick()
{
    int winner = -1;
    float best = 0;
    for (int i = 0; g_watch_axes && i < g_watch_count; i++) {
        if (!g_watch_axes[i])
            continue;
        float v = (float)g_binding_input->axis_read(g_watch_axes[i]) / 32768.0f;
        // The first open axis is taken whatever it reads; later ones must be further from centre.
        // best keeps its sign, which decides the calibration direction.
        if (winner < 0 || fabsf(v) > fabsf(best)) {
            winner = i;
            best = v;
        }
    }
    if (winner < 0 || fabsf(best) <= 0.5f)
        return;
    KeyBinding *binding = g_binding_watch;
    binding->key_name = nullptr;
    binding->key_code = 0;
    binding->axis_name = string_intern(g_watch_axis_names[winner]);
    binding_axis_close(binding);
    binding->axis = g_watch_axes[winner];
    // The open handle now belongs to the binding. Clearing the slot stops binding_watch_end below
    // from closing it.
    g_watch_axes[winner] = nullptr;
    // Leaves a sixteenth of the travel dead at each end, with the sign following the direction
    // moved. A position of 0.5 gives (0.5 - 0.0625) / 0.875 = 0.5, and -0.5 with the negative pair
    // gives 0.5 as well.
    binding->calibration_min = best > 0 ? 0.0625f : -0.0625f;
    binding->calibration_max = best > 0 ? 0.9375f : -0.9375f;
    binding_watch_end();
}

static float clamp01(float v)
{
    // A calibration with min equal to max divides by zero: NaN counts as released.
    if (!(v > 0))
        return 0;
    return v > 1 ? 1 : v;
}

void bindings_tick(float sums[CONTROL_COUNT])
{
    // Runs before the axes are read, so a control binding learned in this tick already counts in
    // the sums.
    if (g_binding_watch)
        watch_axes_tick();
    for (ControlBinding *c = g_control_bindings; c->binding; c++) {
        KeyBinding *b = c->binding;
        // Key bindings keep the value bindings_key_event last stored; only open axes are read
        // here.
        if (b->key_name || !b->axis)
            continue;
        float v = (float)g_binding_input->axis_read(b->axis) / 32768.0f;
        c->value = clamp01((v - b->calibration_min) / (b->calibration_max - b->calibration_min));
    }
    for (int i = 0; i < CONTROL_COUNT; i++)
        sums[i] = 0;
    for (ControlBinding *c = g_control_bindings; c->binding; c++)
        sums[c->control] += c->weight * c->value;
}

// Needs a time trial, the abort option at index 1, and back-up pressed past half.
int controls_abort_requested(const float sums[CONTROL_COUNT])
{
    return g_time_trial && g_cfg_time_trial_abort.index == 1 && sums[CONTROL_BACK_UP] > 0.5f;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Meant to run once per tick: the clutch step and the sticky dab both depend on the call before.
void controls_apply(Bike *bike, const float sums[CONTROL_COUNT])
{
    float steer = sums[CONTROL_STEER];
    bike_set_steer(bike, g_cfg_reverse_steering.index == 1 ? -steer : steer);
    bike_set_front_brake(bike, sums[CONTROL_FRONT_BRAKE]);
    bike_set_rear_brake(bike, sums[CONTROL_REAR_BRAKE]);
    bike_set_throttle(bike, sums[CONTROL_THROTTLE]);
    float dab = sums[CONTROL_DAB];
    if (g_cfg_sticky_dab.index == 1) {
        // Toggles only on the way up through one half. Sums of 0, 1, 1, 0, 1 switch the dab on at
        // the second call and off at the fifth; holding the key changes nothing.
        if (dab >= 0.5f && g_dab_sum_before < 0.5f)
            g_sticky_dab_on = !g_sticky_dab_on;
        g_dab_sum_before = dab;
        bike_set_dab(bike, g_sticky_dab_on ? 1.0f : 0.0f);
    } else {
        bike_set_dab(bike, dab);
    }
    bike_set_back_up(bike, sums[CONTROL_BACK_UP]);
    bike_set_lean(bike, sums[CONTROL_LEAN]);
    // The lever frees the clutch fully at 7/8 of its travel; letting go engages
    // it at 4 per second, pulling frees it at once.
    float engaged = bike_get_clutch(bike);
    // A lever at 0.4375 gives 1 - 0.5 = 0.5 engaged, and 0.875 or more gives 0.
    float target = clampf(1.0f - sums[CONTROL_CLUTCH] * 8.0f / 7.0f, 0, 1);
    if (target <= engaged)
        bike_set_clutch(bike, target);
    else
        bike_set_clutch(bike, engaged + 4.0f * (float)TICK_SECONDS);
    float shift = sums[CONTROL_SHIFT];
    // Upshift and downshift held together sum to 0, so no shift is asked for.
    bike_shift(bike, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

void (*g_time_trial_abort_hook)();

void controls_local_rider(Bike *bike, const float sums[CONTROL_COUNT])
{
    // Checked before the bike test, so an attempt can be given up even when there is no bike.
    if (controls_abort_requested(sums) && g_time_trial_abort_hook)
        g_time_trial_abort_hook();
    if (bike)
        controls_apply(bike, sums);
}
