// Bindings: their text form, resolution, learning with fake keys and axes, the
// sums and what the local bike gets from them.
#include "tests/bike/physics/bike_fixture.h"
#include "tests/game/shell/settings_fixture.h"
#include "game/globals.h"

#include <map>
#include <string>

namespace {

// Fake platform: keys "a".."z" have codes 'a'..'z'; axes are slots with positions.
struct FakeAxis {
    std::string name;
    int position;
    // Opens less closes. It must be back at 0 when a test ends, otherwise a handle was left open.
    int open;
};
FakeAxis g_axes[4];
// Four names and the null that ends the list.
const char *g_axis_name_list[5];
int g_axis_closes;

int fake_key_code(Window *, int *code, const char *name)
{
    if (name && name[0] >= 'a' && name[0] <= 'z' && name[1] == 0) {
        *code = name[0];
        return 1;
    }
    // The one key here with a longer name. Its code 1000 lies outside the letters, so a mix-up
    // with a letter key would show.
    if (name && std::string(name) == "left") {
        *code = 1000;
        return 1;
    }
    // An unknown name leaves the code unwritten and reports failure only through the result.
    return 0;
}

const char *fake_key_name(Window *, int code)
{
    // Static, because the caller gets a pointer into it. The second byte of each entry starts as 0
    // and is never written, so it ends the one-letter name.
    static char names[26][2];
    if (code >= 'a' && code <= 'z') {
        names[code - 'a'][0] = (char)code;
        return names[code - 'a'];
    }
    // Without a name a code cannot be learned as a key; the learning test uses 5000 for this.
    return nullptr;
}

AxisHandle *fake_axis_open(Window *, const char *name)
{
    // The handle is the address of the slot itself, so tests can compare it with &g_axes[i], and
    // close and read cast it back. Slots with no name are skipped.
    for (FakeAxis &a : g_axes)
        if (!a.name.empty() && a.name == name) {
            a.open++;
            return (AxisHandle *)&a;
        }
    return nullptr;
}

void fake_axis_close(AxisHandle *axis)
{
    ((FakeAxis *)axis)->open--;
    g_axis_closes++;
}

int fake_axis_read(AxisHandle *axis)
{
    return ((FakeAxis *)axis)->position;
}

const char *const *fake_axis_names(Window *)
{
    return g_axis_name_list;
}

const BindingInput FAKE_INPUT = {fake_key_code, fake_key_name, fake_axis_open, fake_axis_close, fake_axis_read,
                                 fake_axis_names};

// Puts the fake keys and axes in place of the platform for one test. The base fixture is set up
// first and the fake installed after it; on the way out the base goes first, while the fake can
// still take the closes, and the real input comes back last.
class BindingsTest : public SettingsTest {
protected:
    const BindingInput *saved_input = nullptr;
    void SetUp() override
    {
        SettingsTest::SetUp();
        saved_input = g_binding_input;
        g_binding_input = &FAKE_INPUT;
        const char *names[4] = {"stick x", "stick y", "wheel", "pedal"};
        for (int i = 0; i < 4; i++) {
            // Position 0 is centred, which an axis must be when learning starts in order to be
            // watched.
            g_axes[i] = FakeAxis{names[i], 0, 0};
            // The list borrows the slot's own string, so it is filled after the slot is assigned;
            // assigning the slot again could leave this pointer dangling.
            g_axis_name_list[i] = g_axes[i].name.c_str();
        }
        g_axis_name_list[4] = nullptr;
        g_axis_closes = 0;
    }
    void TearDown() override
    {
        SettingsTest::TearDown();  // closes the axes through the fake
        // Checked after the base teardown has released the bindings, so anything above 0 is an
        // open that no close matched.
        for (FakeAxis &a : g_axes)
            EXPECT_EQ(a.open, 0) << a.name;
        g_binding_input = saved_input;
    }
};

TEST_F(BindingsTest, ParseAndWriteRoundTrips)
{
    struct Case {
        const char *text;
        const char *key_name;   // null: none
        const char *axis_name;  // null: none
        // The calibration expected after parsing: the travel at which the control starts and the
        // travel at which it is full.
        float lo, hi;
        const char *line;       // written back
    };
    const Case cases[] = {
        {"(k)x", "x", nullptr, 0, 1, "throttle_key=(k)x\n"},
        {"x", "x", nullptr, 0, 1, "throttle_key=(k)x\n"},
        {"  (k)right ctrl", "right ctrl", nullptr, 0, 1, "throttle_key=(k)right ctrl\n"},
        {"(0.0625,0.9375)wheel", nullptr, "wheel", 0.0625f, 0.9375f, "throttle_key=(0.062500,0.937500)wheel\n"},
        {"(-0.0625,-0.9375)stick x", nullptr, "stick x", -0.0625f, -0.9375f,
         "throttle_key=(-0.062500,-0.937500)stick x\n"},
        // A "(" that is not two numbers is a key name, the whole text.
        {"(abc)x", "(abc)x", nullptr, 0, 1, "throttle_key=(k)(abc)x\n"},
        {"(1)x", "(1)x", nullptr, 0, 1, "throttle_key=(k)(1)x\n"},
        {"(0.5,1", "(0.5,1", nullptr, 0, 1, "throttle_key=(k)(0.5,1\n"},
        {"(k)", "", nullptr, 0, 1, "throttle_key=(k)\n"},
    };
    for (const Case &c : cases) {
        // A copy is parsed, so the table keeps its default. The copy starts with a key bound, so
        // the axis cases also show that parsing an axis clears the key name.
        KeyBinding b = g_key_bindings[BINDING_THROTTLE];
        // Malformed text is no failure either: it becomes a key name and the result is still 1.
        EXPECT_EQ(key_binding_parse(&b, c.text), 1);
        if (c.key_name)
            EXPECT_STREQ(b.key_name, c.key_name) << c.text;
        else
            EXPECT_EQ(b.key_name, nullptr) << c.text;
        if (c.axis_name)
            EXPECT_STREQ(b.axis_name, c.axis_name) << c.text;
        else
            EXPECT_EQ(b.axis_name, nullptr) << c.text;
        EXPECT_FLOAT_EQ(b.calibration_min, c.lo) << c.text;
        EXPECT_FLOAT_EQ(b.calibration_max, c.hi) << c.text;
        // Parsing takes only the name. The code stays 0 until bindings_resolve asks the platform
        // for it.
        EXPECT_EQ(b.key_code, 0);
        char line[256];
        EXPECT_EQ(key_binding_format(&b, "throttle_key", line, sizeof line), 1);
        EXPECT_STREQ(line, c.line) << c.text;
        // What is written reads back to the same binding.
        KeyBinding again = g_key_bindings[BINDING_THROTTLE];
        // The settings key holds no "=", so the first one ends it and the rest is what the parser
        // would be given from a file.
        std::string value = strchr(line, '=') + 1;
        value.pop_back();  // the line feed
        key_binding_parse(&again, value.c_str());
        // On two char pointers EXPECT_EQ compares addresses, not text. Parsing the same name twice
        // must therefore yield the same stored string.
        EXPECT_EQ(again.key_name, b.key_name) << c.text;
        EXPECT_EQ(again.axis_name, b.axis_name) << c.text;
        EXPECT_FLOAT_EQ(again.calibration_min, b.calibration_min);
        EXPECT_FLOAT_EQ(again.calibration_max, b.calibration_max);
    }
    // Neither key nor axis: no line.
    KeyBinding none = {"None", nullptr, 0, nullptr, nullptr, 0, 0, {-1, -1, -1, -1}};
    // Filled beforehand, so the check below shows that the buffer is emptied and not just left
    // alone.
    char line[64] = "x";
    EXPECT_EQ(key_binding_format(&none, "throttle_key", line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(BindingsTest, DefaultsAndTheParserDifferInCalibration)
{
    // The static defaults have no calibration at all; parsing starts from (0, 1).
    EXPECT_FLOAT_EQ(g_key_bindings[BINDING_LEFT].calibration_min, 0);
    EXPECT_FLOAT_EQ(g_key_bindings[BINDING_LEFT].calibration_max, 0);
    key_binding_parse(&g_key_bindings[BINDING_LEFT], "(k)left");
    EXPECT_FLOAT_EQ(g_key_bindings[BINDING_LEFT].calibration_min, 0);
    EXPECT_FLOAT_EQ(g_key_bindings[BINDING_LEFT].calibration_max, 1);

    // In the order of the binding indexes, since the loop uses one index for the name, the
    // settings key and the table entry.
    const char *defaults[BINDING_COUNT] = {"x", "c",     "v", "left", "right", "z", "up", "down", "right ctrl", "b",
                                           "n", "m",     "pause", ".", "\\", "/", "[",  "]",    "t",          "s"};
    bindings_reset();
    for (int i = 0; i < BINDING_COUNT; i++) {
        EXPECT_STREQ(g_key_bindings[i].key_name, defaults[i]) << g_binding_settings_keys[i];
        EXPECT_EQ(g_key_bindings[i].axis_name, nullptr);
        EXPECT_EQ(binding_for_settings_key(g_binding_settings_keys[i]), &g_key_bindings[i]);
    }
    // Settings keys match by exact case.
    EXPECT_EQ(binding_for_settings_key("Throttle_key"), nullptr);
}

TEST_F(BindingsTest, ResolvedKeysDriveTheSums)
{
    // The fake knows no key called "right", so the default could not resolve; "r" stands in for
    // it.
    key_binding_parse(&g_key_bindings[BINDING_RIGHT], "(k)r");
    key_binding_parse(&g_key_bindings[BINDING_UPSHIFT], "(k)unknown key");
    bindings_resolve(nullptr);
    EXPECT_EQ(g_key_bindings[BINDING_LEFT].key_code, 1000);
    EXPECT_EQ(g_key_bindings[BINDING_RIGHT].key_code, 'r');
    EXPECT_EQ(g_key_bindings[BINDING_THROTTLE].key_code, 'x');
    EXPECT_EQ(g_key_bindings[BINDING_UPSHIFT].key_code, 0);  // unknown: no event carries 0
    EXPECT_EQ(g_key_bindings[BINDING_CONSOLE].key_code, 't');

    struct Step {
        int code, pressed;
        // The sums expected after this step's event, with the keys of earlier steps still held.
        float steer, throttle, lean;
    };
    // The steps build on each other. Left adds 1 to steer and right takes 1 away, so pressing both
    // gives 0, and letting go of left leaves -1 until "r" is released two leans and a throttle
    // later.
    const Step steps[] = {
        {1000, 1, 1, 0, 0},  // left
        {'r', 1, 0, 0, 0},   // left + right steer 0
        {1000, 0, -1, 0, 0}, // right alone
        {'x', 1, -1, 1, 0},  // throttle
        {'n', 1, -1, 1, -1}, // lean forward
        {'m', 1, -1, 1, 0},  // both leans cancel
        {'r', 0, 0, 1, 0},
        {'x', 0, 0, 0, 0},
        {0, 1, 0, 0, 0},     // code 0 is nobody's, even the unknown key's
    };
    float sums[CONTROL_COUNT];
    for (const Step &s : steps) {
        bindings_key_event(s.code, s.pressed);
        bindings_tick(sums);
        EXPECT_FLOAT_EQ(sums[CONTROL_STEER], s.steer) << s.code;
        EXPECT_FLOAT_EQ(sums[CONTROL_THROTTLE], s.throttle) << s.code;
        EXPECT_FLOAT_EQ(sums[CONTROL_LEAN], s.lean) << s.code;
        // Shift stays 0 throughout, also in the last step: the unresolved upshift binding has code
        // 0, yet an event with code 0 must not press it.
        EXPECT_FLOAT_EQ(sums[CONTROL_SHIFT], 0) << s.code;
    }
    EXPECT_FLOAT_EQ(sums[CONTROL_SHIFT], 0);
}

TEST_F(BindingsTest, AxisCalibration)
{
    struct Case {
        float lo, hi;
        int raw;
        float value;
    };
    const Case cases[] = {
        {0.0625f, 0.9375f, 0, 0},
        {0.0625f, 0.9375f, 16384, 0.5f},
        {0.0625f, 0.9375f, 32767, 1},
        {0.0625f, 0.9375f, -32768, 0},
        {-0.0625f, -0.9375f, -32768, 1},
        {-0.0625f, -0.9375f, 16384, 0},
        {-0.0625f, -0.9375f, -16384, 0.5f},
        {0, 1, 8192, 0.25f},     // the parser's own calibration
        {0.5f, 0.5f, 16384, 0},  // no travel, at the point itself: 0/0 counts as released
        {0.5f, 0.5f, 32767, 1},
    };
    for (const Case &c : cases) {
        char text[64];
        // Six decimals hold each of these calibrations exactly, so the text form adds no error to
        // the comparison.
        snprintf(text, sizeof text, "(%f,%f)pedal", c.lo, c.hi);
        key_binding_parse(&g_key_bindings[BINDING_THROTTLE], text);
        bindings_resolve(nullptr);
        ASSERT_NE(g_key_bindings[BINDING_THROTTLE].axis, nullptr);
        // Slot 3 is the pedal named in the text above.
        g_axes[3].position = c.raw;
        float sums[CONTROL_COUNT];
        bindings_tick(sums);
        EXPECT_NEAR(sums[CONTROL_THROTTLE], c.value, 1e-6) << c.lo << " " << c.hi << " " << c.raw;
    }
    // An axis name nobody knows opens nothing and adds nothing.
    key_binding_parse(&g_key_bindings[BINDING_THROTTLE], "(0,1)no such axis");
    bindings_resolve(nullptr);
    EXPECT_EQ(g_key_bindings[BINDING_THROTTLE].axis, nullptr);
    // The pedal was bound afresh in each of the ten cases, so a count of 0 shows that every
    // earlier handle was closed, the last one included.
    EXPECT_EQ(g_axes[3].open, 0);
}

TEST_F(BindingsTest, LearningAnAxisTakesTheFurthestWithItsSign)
{
    g_axes[1].position = 20000;  // not centred when learning starts: never watched
    // Opens the axes that are near their centre and remembers which binding is being learned;
    // bindings_tick then looks for a winner.
    axes_watch(nullptr, &g_key_bindings[BINDING_CLUTCH]);
    ASSERT_EQ(g_binding_watch, &g_key_bindings[BINDING_CLUTCH]);
    EXPECT_EQ(g_axes[1].open, 0);
    EXPECT_EQ(g_axes[0].open, 1);

    float sums[CONTROL_COUNT];
    // Half travel is 16384, so 16000 just misses it and learning goes on.
    g_axes[0].position = 16000;  // below half travel: nothing yet
    bindings_tick(sums);
    EXPECT_NE(g_binding_watch, nullptr);

    g_axes[1].position = 32000;  // the unwatched axis cannot win
    // Past half travel, but it loses to the wheel: the furthest axis wins, not the first one over
    // the line.
    g_axes[0].position = 20000;
    g_axes[2].position = -26000;
    g_axes[3].position = 26000;  // as far as the wheel: the first one wins
    bindings_tick(sums);
    EXPECT_EQ(g_binding_watch, nullptr);
    KeyBinding &b = g_key_bindings[BINDING_CLUTCH];
    // The clutch had a default key; learning an axis replaces it, so a binding has one or the
    // other.
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_EQ(b.key_code, 0);
    EXPECT_STREQ(b.axis_name, "wheel");
    EXPECT_EQ(b.axis, (AxisHandle *)&g_axes[2]);
    // The calibration takes only its sign from the winning reading, not its size: -26000 gives
    // 1/16 to 15/16 of the travel on the negative side.
    EXPECT_FLOAT_EQ(b.calibration_min, -0.0625f);
    EXPECT_FLOAT_EQ(b.calibration_max, -0.9375f);
    // Every other watched axis is closed; the winner stays open for the binding.
    EXPECT_EQ(g_axes[0].open, 0);
    EXPECT_EQ(g_axes[2].open, 1);
    EXPECT_EQ(g_axes[3].open, 0);

    // It takes effect at once.
    g_axes[2].position = -32768;
    // Full negative travel is -1, and (-1 + 0.0625) / -0.875 is about 1.07, which is held to 1. No
    // bindings_resolve is needed after learning.
    bindings_tick(sums);
    EXPECT_FLOAT_EQ(sums[CONTROL_CLUTCH], 1);
}

TEST_F(BindingsTest, LearningAKey)
{
    // The cancel code is handed in with each call, so the learning code needs no key of its own
    // for it.
    const int ESC = 27;
    key_binding_parse(&g_key_bindings[BINDING_DAB], "(0,1)pedal");
    bindings_resolve(nullptr);
    ASSERT_EQ(g_axes[3].open, 1);

    // Esc cancels and leaves the binding as it was.
    axes_watch(nullptr, &g_key_bindings[BINDING_DAB]);
    // A result of 1 means the key was used up by learning, even when it only cancels.
    EXPECT_EQ(binding_watch_key(nullptr, ESC, ESC), 1);
    EXPECT_EQ(g_binding_watch, nullptr);
    EXPECT_STREQ(g_key_bindings[BINDING_DAB].axis_name, "pedal");

    // A code without a name is passed over; a named key binds and closes the old axis.
    axes_watch(nullptr, &g_key_bindings[BINDING_DAB]);
    EXPECT_EQ(binding_watch_key(nullptr, 5000, ESC), 1);
    EXPECT_EQ(g_binding_watch, &g_key_bindings[BINDING_DAB]);
    EXPECT_EQ(binding_watch_key(nullptr, 'q', ESC), 1);
    EXPECT_EQ(g_binding_watch, nullptr);
    KeyBinding &b = g_key_bindings[BINDING_DAB];
    EXPECT_STREQ(b.key_name, "q");
    // The code is stored along with the name, so the press of "q" below works without
    // bindings_resolve.
    EXPECT_EQ(b.key_code, 'q');
    EXPECT_EQ(b.axis_name, nullptr);
    EXPECT_EQ(b.axis, nullptr);
    // Covers both the handle the binding held before and those opened for watching.
    for (const FakeAxis &a : g_axes)
        EXPECT_EQ(a.open, 0) << a.name;
    bindings_key_event('q', 1);
    float sums[CONTROL_COUNT];
    bindings_tick(sums);
    EXPECT_FLOAT_EQ(sums[CONTROL_DAB], 1);
    // With nothing being learned the result is 0, which leaves the key to the caller.
    EXPECT_EQ(binding_watch_key(nullptr, 'q', ESC), 0);  // not learning
}

// Runs the controls on a real bike with default settings. The globals are saved before the resets
// and restored after them, so the resets cannot leak into other tests.
class ControlsTest : public BikeTest {
protected:
    SavedGlobals saved;
    void SetUp() override
    {
        BikeTest::SetUp();
        saved.save();
        settings_reset();
        bindings_reset();
    }
    void TearDown() override
    {
        bindings_reset();
        settings_reset();
        saved.restore();
        BikeTest::TearDown();
    }
};

TEST_F(ControlsTest, TheBikeGetsTheSums)
{
    Bike *b = make();
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_STEER] = 0.5f;
    sums[CONTROL_THROTTLE] = 0.75f;
    sums[CONTROL_FRONT_BRAKE] = 0.25f;
    sums[CONTROL_REAR_BRAKE] = 1;
    sums[CONTROL_BACK_UP] = 1;
    sums[CONTROL_LEAN] = -1;
    sums[CONTROL_DAB] = 0.5f;
    controls_apply(b, sums);
    EXPECT_FLOAT_EQ(b->steer, -0.5f);  // "Reversed Steering" starts on
    EXPECT_FLOAT_EQ(b->throttle, 0.75f);
    EXPECT_FLOAT_EQ(b->front_brake_input, 0.25f);
    EXPECT_FLOAT_EQ(b->rear_brake_input, 1);
    EXPECT_FLOAT_EQ(b->back_up, 1);
    EXPECT_FLOAT_EQ(b->lean, -1);
    EXPECT_FLOAT_EQ(b->dab, 0.5f);
    // Only steer changes sign with this setting; with it off the sum reaches the bike unchanged.
    g_cfg_reverse_steering.index = 0;
    controls_apply(b, sums);
    EXPECT_FLOAT_EQ(b->steer, 0.5f);
}

TEST_F(ControlsTest, ClutchDropsAtOnceAndEngagesAtFourPerSecond)
{
    Bike *b = make();
    // Starts fully engaged, so the single call below shows the whole drop.
    bike_set_clutch(b, 1);
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_CLUTCH] = 0.5f;
    controls_apply(b, sums);
    EXPECT_NEAR(bike_get_clutch(b), 1 - 0.5 * 8 / 7, 1e-6);  // 0.4286 in one tick
    sums[CONTROL_CLUTCH] = 0;
    int ticks = 0;
    // The limit of 100 makes a clutch that never engages fail the count instead of hanging the
    // test.
    while (bike_get_clutch(b) < 1 && ticks < 100) {
        controls_apply(b, sums);
        ticks++;
    }
    // Four per second at 128 ticks is 1/32 a tick. The missing 0.5714 needs 18.3 such steps, so
    // the clutch is full on the 19th.
    EXPECT_EQ(ticks, 19);
    EXPECT_FLOAT_EQ(bike_get_clutch(b), 1);
    sums[CONTROL_CLUTCH] = 0.875f;  // full release at 7/8 of the lever
    controls_apply(b, sums);
    EXPECT_FLOAT_EQ(bike_get_clutch(b), 0);
}

TEST_F(ControlsTest, StickyDabTogglesOnEachPress)
{
    Bike *b = make();
    g_cfg_sticky_dab.index = 1;
    float sums[CONTROL_COUNT] = {};
    // A press is the sum rising past a point between 0.4 and 0.6. The three 1s in a row count
    // once, and 0.4 to 0.6 is a new press that switches the dab back on.
    const float presses[] = {1, 0, 1, 1, 1, 0, 0.4f, 0.6f, 0};
    const float dab[] = {1, 1, 0, 0, 0, 0, 0, 1, 1};
    for (size_t i = 0; i < sizeof presses / sizeof *presses; i++) {
        sums[CONTROL_DAB] = presses[i];
        controls_apply(b, sums);
        EXPECT_FLOAT_EQ(b->dab, dab[i]) << i;
    }
    // With it off the sum goes straight through and the edge memory stays.
    g_cfg_sticky_dab.index = 0;
    sums[CONTROL_DAB] = 0.3f;
    controls_apply(b, sums);
    EXPECT_FLOAT_EQ(b->dab, 0.3f);
    // Still the 0 of the last sticky step, not the 0.3 just applied.
    EXPECT_FLOAT_EQ(g_dab_sum_before, 0);
}

TEST_F(ControlsTest, ShiftRequestsFromTheSum)
{
    Bike *b = make();
    float sums[CONTROL_COUNT] = {};
    // The threshold lies between 0.4 and 0.6 and works both ways; the final 0 shows that a request
    // does not outlast its sum.
    const float shifts[] = {0.4f, 0.6f, -0.6f, 0};
    const int requests[] = {0, 1, -1, 0};
    for (int i = 0; i < 4; i++) {
        sums[CONTROL_SHIFT] = shifts[i];
        controls_apply(b, sums);
        EXPECT_EQ(b->shift_request, requests[i]) << shifts[i];
    }
}

// A global, because the hook is a plain function without arguments and has nowhere else to count.
int g_aborts;
void count_abort()
{
    g_aborts++;
}

TEST_F(ControlsTest, BackingUpAbortsATimeTrialAttempt)
{
    void (*saved_hook)() = g_time_trial_abort_hook;
    g_time_trial_abort_hook = count_abort;
    g_aborts = 0;
    float sums[CONTROL_COUNT] = {};
    sums[CONTROL_BACK_UP] = 0.6f;
    // No bike is needed: the abort is decided from the sums alone, and a null bike is accepted.
    controls_local_rider(nullptr, sums);  // not a time trial
    EXPECT_EQ(g_aborts, 0);
    g_time_trial = 1;
    controls_local_rider(nullptr, sums);
    EXPECT_EQ(g_aborts, 1);
    // With the setting off, backing up in a time trial is no longer an abort, so the count stays
    // at 1.
    g_cfg_time_trial_abort.index = 0;
    controls_local_rider(nullptr, sums);
    EXPECT_EQ(g_aborts, 1);
    g_cfg_time_trial_abort.index = 1;
    // Exactly one half is not enough; the sum has to be above it.
    sums[CONTROL_BACK_UP] = 0.5f;
    controls_local_rider(nullptr, sums);
    EXPECT_EQ(g_aborts, 1);
    g_time_trial_abort_hook = saved_hook;
}

} // namespace
