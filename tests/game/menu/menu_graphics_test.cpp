// The graphics, sound and controls screens: presets and their label, the
// settings that change at once, availability, and learning bindings.
#include "game/menu/menu_graphics.h"

#include "game/shell/bindings.h"
#include "tests/game/menu/screens_fixture.h"
#include "bike/draw/roost.h"
#include "platform/open_devices.h"
#include "render/render_settings.h"
#include "ui/screen.h"

#include <string>

// Drives the graphics, advanced graphics and controls screens by key press and checks the globals
// those presses change. The fixture swaps FAKE_INPUT into g_binding_input, so that learning a
// binding talks to two made-up axes, and it saves the two availability flags that a test
// overwrites. A test places the highlight with on(), sends keys with press(), then reads the
// settings, the preset label or the text of a binding. Teardown ends a running watch, checks that
// the axes were closed again and puts the saved globals back.
extern int g_fbo_available;
extern int g_shaders_available;

namespace {

// One made-up joystick axis. Its address serves as the AxisHandle, and open counts opens minus
// closes, so a handle left open shows up as a non-zero count in TearDown.
struct FakeAxis {
    const char *name;
    int position;
    int open;
};
FakeAxis g_fake_axes[2];
// Room for both axis names and the null that ends the list.
const char *g_fake_axis_names[3];

// Filled by position, so the order must follow the members of BindingInput. Key code 'k' is the
// one code that has a name; any other gives null, which the test with 'x' depends on.
const BindingInput FAKE_INPUT = {
    [](Window *, int *, const char *) { return 0; },
    [](Window *, int code) -> const char * { return code == 'k' ? "k" : nullptr; },
    [](Window *, const char *name) -> AxisHandle * {
        // Entries without a name are skipped first, because building a std::string from null is
        // undefined.
        for (FakeAxis &a : g_fake_axes)
            if (a.name && std::string(a.name) == name) {
                a.open++;
                return (AxisHandle *)&a;
            }
        return nullptr;
    },
    [](AxisHandle *axis) { ((FakeAxis *)axis)->open--; },
    [](AxisHandle *axis) { return ((FakeAxis *)axis)->position; },
    [](Window *) { return (const char *const *)g_fake_axis_names; },
};

class GraphicsScreens : public ScreensTest {
protected:
    const BindingInput *saved_input = nullptr;
    int saved_fbo = 0, saved_shaders = 0;
    void SetUp() override
    {
        ScreensTest::SetUp();
        saved_input = g_binding_input;
        g_binding_input = &FAKE_INPUT;
        saved_fbo = g_fbo_available, saved_shaders = g_shaders_available;
        g_fake_axes[0] = {"stick x", 0, 0};
        // Far from zero at rest, which makes this the axis that learning has to leave out.
        g_fake_axes[1] = {"pedal", -30000, 0};
        g_fake_axis_names[0] = nullptr;  // no joystick unless a test adds one
    }
    void TearDown() override
    {
        // Must come before both steps below: it releases the open axes, so the counts can be
        // checked, and it does so while FAKE_INPUT is still installed, since these handles mean
        // nothing to another input table.
        binding_watch_end();
        for (FakeAxis &a : g_fake_axes)
            EXPECT_EQ(a.open, 0) << a.name;
        g_binding_input = saved_input;
        g_fbo_available = saved_fbo, g_shaders_available = saved_shaders;
        ScreensTest::TearDown();
    }
    static std::string label()
    {
        char text[64];
        graphics_preset_label(text, sizeof text);
        return text;
    }
    static std::string value(const KeyBinding *binding)
    {
        char text[1100];
        binding_value_text(binding, text, sizeof text);
        return text;
    }
};

TEST_F(GraphicsScreens, PresetsAndTheirLabel)
{
    graphics_preset_compatibility();  // what start-up applies
    EXPECT_EQ(label(), "Current Settings: Compatibility");
    const char *names[] = {"Compatibility", "High FPS", "Normal", "High Detail"};
    // The preset rows follow the order of names from row 2: i = 0 presses row 2 for Compatibility,
    // i = 3 presses row 5 for High Detail.
    for (int i = 0; i < 4; i++) {
        on(MENU_GRAPHICS, 2 + i);
        press(KEY_ENTER);
        EXPECT_EQ(label(), std::string("Current Settings: ") + names[i]);
    }
    // High FPS leaves the roost density at 0, a known start for the single step to 10 below.
    on(MENU_GRAPHICS, 3);
    press(KEY_ENTER);
    EXPECT_EQ(g_cfg_render_method.index, 2);
    EXPECT_EQ(g_cfg_use_shader.index, 0);
    EXPECT_EQ(g_cfg_roost_density.value, 0);
    EXPECT_EQ(g_cfg_texture_compress.index, 1);
    // One step of Roost Density on the advanced screen: no preset matches, and
    // the particles follow at once.
    on(MENU_ADVANCED_GRAPHICS, 10);
    press(KEY_RIGHT);
    EXPECT_EQ(g_cfg_roost_density.value, 10);
    EXPECT_EQ(g_roost_frequency, 10);
    EXPECT_EQ(label(), "Current Settings: Custom");

    // A preset only changes the widgets: the particles keep their density until the next start.
    g_roost_frequency = 10;
    // Given a known value by hand, so that a change made by the preset would be noticed.
    g_reflections = 0;
    on(MENU_GRAPHICS, 2);
    press(KEY_ENTER);
    EXPECT_EQ(g_cfg_roost_density.value, 1000);
    EXPECT_EQ(g_roost_frequency, 10);
    EXPECT_EQ(g_reflections, 0);
    on(MENU_ADVANCED_GRAPHICS, 12);
    // Left leaves the reflections at 0, so the Right after it has to show a change from 0 to 1.
    press(KEY_LEFT);
    EXPECT_EQ(g_reflections, 0);
    press(KEY_RIGHT);
    EXPECT_EQ(g_reflections, 1) << "reflections follow their row at once";
}

TEST_F(GraphicsScreens, RowsReachTheirWidgets)
{
    on(MENU_GRAPHICS, 9);
    press(KEY_DOWN);  // onto Field Of View: the same press reaches the slider
    EXPECT_EQ(g_menu_row, 10);
    press(KEY_LEFT);
    EXPECT_EQ(g_cfg_field_of_view.value, 109);
    // More presses than there are rows left. From row 10 six presses reach row 16 and the other
    // fourteen must stay there; wrapping over 17 rows would end on row 13 instead.
    for (int i = 0; i < 20; i++)
        press(KEY_DOWN);
    EXPECT_EQ(g_menu_row, 16);
    press(KEY_LEFT);
    EXPECT_EQ(g_cfg_comp_volume.value, 7);
    on(MENU_GRAPHICS, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_ADVANCED_GRAPHICS);
    EXPECT_EQ(g_menu_row, 0);
    press(KEY_ENTER);
    EXPECT_EQ(g_menu_screen, MENU_GRAPHICS);
    g_cfg_render_method.index = 0;
    on(MENU_ADVANCED_GRAPHICS, 6);
    press(KEY_RIGHT);
    EXPECT_EQ(g_cfg_render_method.index, 1);
}

TEST_F(GraphicsScreens, AvailabilityAgainstTheFlags)
{
    // The three inputs, then the two expected answers. In each case shaders_ok equals the shaders
    // flag, while method_ok is 0 just for method 2 with fbo 0.
    struct Case {
        int method, fbo, shaders, method_ok, shaders_ok;
    } cases[] = {
        {2, 0, 1, 0, 1},  // Hardware/Direct without framebuffer objects
        {2, 1, 0, 1, 0},
        {0, 0, 0, 1, 0},  // Software needs nothing
        {4, 0, 1, 1, 1},  // only Hardware/Direct asks for framebuffer objects
    };
    for (const Case &c : cases) {
        g_cfg_render_method.index = c.method;
        g_fbo_available = c.fbo;
        g_shaders_available = c.shaders;
        EXPECT_EQ(render_method_available(), c.method_ok) << c.method << " " << c.fbo;
        EXPECT_EQ(shaders_available(), c.shaders_ok) << c.shaders;
    }
}

TEST_F(GraphicsScreens, BindingValueTexts)
{
    KeyBinding b = {"Throttle", nullptr, 0, nullptr, nullptr, 0, 1, {-1, -1, -1, -1}};
    EXPECT_EQ(value(&b), "None");
    b.axis_name = "stick y";
    // With both ends below zero the text says Negative; changing the maximum alone to 0.5 turns it
    // to Positive.
    b.calibration_min = -0.0625f;
    b.calibration_max = -0.9375f;
    EXPECT_EQ(value(&b), "stick y (Negative)");
    b.calibration_max = 0.5f;
    EXPECT_EQ(value(&b), "stick y (Positive)");
    b.key_name = "up";
    EXPECT_EQ(value(&b), "up") << "a key wins over an axis";
    // The watch is set while key_name is still "up", which shows that the prompt outranks a bound
    // key.
    g_binding_watch = &b;
    EXPECT_EQ(value(&b), "<<PRESS A KEY>>");
    // b lives on this test's stack, so the global must let go of it before the test returns.
    g_binding_watch = nullptr;
}

TEST_F(GraphicsScreens, LearningAKeyFromTheControlsScreen)
{
    KeyBinding *throttle = &g_key_bindings[BINDING_THROTTLE];
    on(MENU_CONTROLS, 1);
    press(KEY_ENTER);
    EXPECT_EQ(g_binding_watch, throttle);
    EXPECT_EQ(g_watch_axes, nullptr) << "no joystick: no axis opened";
    EXPECT_EQ(value(throttle), "<<PRESS A KEY>>");
    binding_watch_key(g_window, 'x', KEY_ESC);  // a key without a name: still listening
    EXPECT_EQ(g_binding_watch, throttle);
    binding_watch_key(g_window, 'k', KEY_ESC);
    EXPECT_EQ(g_binding_watch, nullptr);
    EXPECT_EQ(value(throttle), "k");
    EXPECT_EQ(throttle->key_code, 'k');

    // Esc stops learning and keeps the binding.
    on(MENU_CONTROLS, 2);
    press(KEY_KEYPAD_ENTER);
    EXPECT_EQ(g_binding_watch, &g_key_bindings[BINDING_FRONT_BRAKE]);
    // The last argument is the code that counts as Esc; passing the same code as the pressed key
    // is what cancels.
    binding_watch_key(g_window, KEY_ESC, KEY_ESC);
    EXPECT_EQ(g_binding_watch, nullptr);
    EXPECT_EQ(value(&g_key_bindings[BINDING_FRONT_BRAKE]), "c");
}

TEST_F(GraphicsScreens, ClicksOnlyOverTheRowAndOffCentreAxes)
{
    KeyBinding *clutch = &g_key_bindings[BINDING_CLUTCH];
    // The cursor at 50, 210 is within the height of this rect but left of its edge at 100. Moving
    // x to 150 later puts it inside, so the same click then starts learning.
    clutch->rect = {100, 200, 300, 220};
    on(MENU_CONTROLS, 6);
    g_cursor_x = 50, g_cursor_y = 210;
    press(KEY_CLICK);
    EXPECT_EQ(g_binding_watch, nullptr) << "reached with the keyboard, clicked elsewhere";
    press('a');
    EXPECT_EQ(g_binding_watch, nullptr);

    // The joystick appears before the click that starts the watch, because the axes are opened at
    // that moment.
    g_fake_axis_names[0] = "stick x";
    g_fake_axis_names[1] = "pedal";
    g_fake_axis_names[2] = nullptr;
    g_cursor_x = 150;
    press(KEY_CLICK);
    EXPECT_EQ(g_binding_watch, clutch);
    ASSERT_NE(g_watch_axes, nullptr);
    // The watched handles are packed from the front: "stick x" rests at 0 and takes slot 0,
    // "pedal" at -30000 gets no slot, and null ends the list.
    EXPECT_EQ(g_watch_axes[0], (AxisHandle *)&g_fake_axes[0]);
    EXPECT_EQ(g_watch_axes[1], nullptr) << "held away from the centre: ignored";
    EXPECT_EQ(g_fake_axes[1].open, 0);
    binding_watch_end();
}

}  // namespace
