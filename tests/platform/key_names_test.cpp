// Key names both ways, loose matching, aliases, interning and device-button names.
#include "platform/host/host_window.h"
#include "platform/window_record.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Exercises the lookup between key names and key codes in both directions, along with the helpers
// it rests on: loose comparison, aliases and interned strings. Lookups with a null window reach
// only the built-in names, while device buttons need a Window that has the device added to it.
// Tests that add aliases run through run_in_child and report by exit status, because
// vesk_alias_add takes no window and its effect would otherwise reach later tests. The helper here
// turns a failed lookup into 0, which no table below expects, so a miss cannot pass as a match.
int code_of(const char *name)
{
    int code = -1;
    if (!vesk_key_code_lookup(&code, name))
        return 0;
    return code;
}

TEST(KeyNames, NamesGiveCodes)
{
    // Case does not matter, and a space, underscore or tab stand for one another, which is why "_"
    // alone is the space bar. Hex names are offsets from 0x1000: "0x1d" gives 0x101D, the same
    // code as "Left Ctrl".
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"Right Ctrl", 0x111D}, {"right_ctrl", 0x111D}, {"RIGHT CTRL", 0x111D}, {"Left Ctrl", 0x101D},
        {"Close", 0xDEAD},      {"Mouse Left", 0x2000}, {"mouse_middle", 0x2001}, {"Mouse Right", 0x2002},
        {"Page_Up", 0x1149},    {"page up", 0x1149},    {"PAGE\tUP", 0x1149},     {"Space", 0x1039},
        {" ", 0x1039},          {"_", 0x1039},          {"Esc", 0x1001},          {"a", 0x101E},
        {"Keypad Enter", 0x111C}, {"Enter", 0x101C},    {"Keypad .", 0x1053},     {"\\", 0x102B},
        {"`", 0x1029},          {"Pause", 0x1045},      {"Num Lock", 0x1145},     {"Scroll Lock", 0x1046},
        {"Left Alt", 0x1038},   {"Print Screen", 0x1137},
        {"0x1d", 0x101D},       {"0x1FF", 0x11FF},      {"0x0", 0x1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(code_of(c.name), c.code) << c.name;
}

TEST(KeyNames, NonNamesGiveNoKey)
{
    // "0x200" is one past the highest hex name accepted, 0x1FF. One separator matches exactly one,
    // so both the doubled space and the missing one fail.
    static const char *const names[] = {"0x200", "Page  Up", "PageUp", "", "Joystick1 button 3", "nonsense",
                                        "0x", "F13"};
    for (const char *name : names) {
        // A value no lookup yields, so that a write made on the failure path shows up.
        int code = 12345;
        EXPECT_FALSE(vesk_key_code_lookup(&code, name)) << name;
        EXPECT_EQ(code, 12345) << name;  // untouched
    }
    int code = 12345;
    // The button form needs a device list to search, and a null window has none; DeviceButtons
    // resolves the same text with a window.
    EXPECT_FALSE(vesk_key_code(nullptr, &code, "Joystick1.key[3]"));
    EXPECT_EQ(code, 12345);
}

TEST(KeyNames, CodesGiveNames)
{
    EXPECT_STREQ(vesk_key_name(nullptr, 0x111D), "Right Ctrl");
    EXPECT_STREQ(vesk_key_name(nullptr, 0xDEAD), "Close");
    EXPECT_STREQ(vesk_key_name(nullptr, 0x2001), "Mouse Middle");
    EXPECT_STREQ(vesk_key_name(nullptr, 0x1039), "Space");
    // Codes from 0x1000 to 0x11FF without a proper name get their offset in lower-case hex, which
    // the lookup accepts back.
    EXPECT_STREQ(vesk_key_name(nullptr, 0x107F), "0x7f");
    EXPECT_STREQ(vesk_key_name(nullptr, 0x11FF), "0x1ff");
    EXPECT_EQ(vesk_key_name(nullptr, 0x41), nullptr);     // a character has no name
    // One past the last mouse button, 0x2002.
    EXPECT_EQ(vesk_key_name(nullptr, 0x2003), nullptr);
    // Names are interned: one pointer per text.
    EXPECT_EQ(vesk_key_name(nullptr, 0x107F), vesk_key_name(nullptr, 0x107F));
}

TEST(KeyNames, EveryNameRoundTrips)
{
    // A name the game writes into its settings reads back as the same code.
    for (int code = 0x1000; code <= 0x11FF; code++) {
        const char *name = vesk_key_name(nullptr, code);
        // Must be an ASSERT: the next line hands the pointer on as a string.
        ASSERT_NE(name, nullptr);
        // Two codes sharing one name would fail here, since the name can read back as only one of
        // them.
        EXPECT_EQ(code_of(name), code) << name;
    }
}

TEST(KeyNames, MenuKeysAllResolve)
{
    EXPECT_EQ(run_in_child([] {
                  Window window;
                  memset(&window, 0, sizeof window);
                  vesk_cursor_device_add(&window);
                  vesk_alias_add("cursor-left", "Mouse Left");
                  vesk_alias_add("cursor-right", "Mouse Right");
                  // Runs parallel to codes below, index by index; the two cursor entries resolve
                  // only through the aliases just added.
                  static const char *const keys[12] = {"up",    "down", "left",        "right",
                                                       "enter", "keypad enter", "esc", "pause",
                                                       "cursor-left", "cursor-right", "page up", "page down"};
                  static const int codes[12] = {0x1148, 0x1150, 0x114B, 0x114D, 0x101C, 0x111C,
                                                0x1001, 0x1045, 0x2000, 0x2002, 0x1149, 0x1151};
                  for (int i = 0; i < 12; i++) {
                      // Reset on each pass, so the code of the previous key cannot be mistaken for
                      // this one's.
                      int code = 0;
                      if (!vesk_key_code(&window, &code, keys[i]) || code != codes[i]) {
                          fprintf(stderr, "%s gave %#x\n", keys[i], code);
                          _exit(1);
                      }
                  }
                  vesk_devices_close(&window);
              }),
              0);
}

TEST(KeyNames, LooseComparison)
{
    EXPECT_EQ(vesk_name_compare_loose("Page Up", "page_up"), 0);
    EXPECT_EQ(vesk_name_compare_loose("Page Up", "PAGE\tUP"), 0);
    EXPECT_NE(vesk_name_compare_loose("Page Up", "Page  Up"), 0);
    EXPECT_NE(vesk_name_compare_loose("Page Up", "Page"), 0);
    // The sign orders names as strcmp does, and a prefix sorts before the longer name.
    EXPECT_LT(vesk_name_compare_loose("a", "b"), 0);
    EXPECT_GT(vesk_name_compare_loose("ab", "a"), 0);
    EXPECT_EQ(vesk_name_compare_loose("", ""), 0);
}

TEST(KeyNames, AliasesAreOneLevelAndTheFirstStays)
{
    EXPECT_EQ(run_in_child([] {
                  std::string dir = temp_dir_make("alias");
                  std::string log = dir + "/log.txt";
                  setenv("VESK_LOGFILE", log.c_str(), 1);
                  // A refused second alias returns false and leaves the first target in place; a
                  // name without an alias comes back as itself.
                  int ok = vesk_alias_add("mouse-x", "Mouse.axis[0]") && !vesk_alias_add("mouse-x", "Other.axis[1]") &&
                           strcmp(vesk_alias_lookup("mouse-x"), "Mouse.axis[0]") == 0 &&
                           strcmp(vesk_alias_lookup("unknown"), "unknown") == 0;
                  // One level only: an alias of an alias is not followed.
                  ok = ok && vesk_alias_add("throttle", "gas") && vesk_alias_add("gas", "W");
                  int code = 0;
                  // "throttle" becomes "gas", which is not a key name, so it fails; "gas" becomes
                  // "W" and gives 0x1011.
                  ok = ok && !vesk_key_code(nullptr, &code, "throttle") && vesk_key_code(nullptr, &code, "gas") &&
                       code == 0x1011;
                  vesk_log(nullptr);
                  std::string text = file_read_all(log);
                  ok = ok && text.find("Second alias for 'mouse-x' ('Other.axis[1]') ignored\n") != std::string::npos;
                  temp_dir_remove(dir);
                  // An expectation failing in the child would not be recorded in the parent, so
                  // the result travels as the exit status.
                  _exit(ok ? 0 : 1);
              }),
              0);
}

TEST(KeyNames, InterningSharesOneCopy)
{
    // Two arrays hold equal text at different addresses, so equal results prove matching by
    // content; x differing from a shows that the caller's buffer is not what is kept.
    char a[] = "Joystick1 button 3";
    char b[] = "Joystick1 button 3";
    const char *x = vesk_intern(a);
    const char *y = vesk_intern(b);
    EXPECT_EQ(x, y);
    EXPECT_NE(x, a);
    EXPECT_STREQ(x, "Joystick1 button 3");
    EXPECT_NE(vesk_intern("Joystick1 button 4"), x);
    EXPECT_EQ(vesk_intern("aaa"), vesk_intern("aaa"));
    EXPECT_EQ(vesk_intern(nullptr), nullptr);
}

// A device with buttons, not backed by any system device.
int g_enable_calls;
int fake_enable(InputDevice *)
{
    g_enable_calls++;
    return 1;
}
int fake_yes(InputDevice *)
{
    return 1;
}
void fake_nothing(InputDevice *) {}
int fake_read(InputDevice *, int)
{
    return 0;
}
// Filled by position, so the order must follow the members of InputDeviceOps.
const InputDeviceOps FAKE_OPS = {fake_enable, fake_yes, fake_nothing, fake_read, fake_nothing, fake_nothing};

TEST(KeyNames, DeviceButtons)
{
    Window window;
    memset(&window, 0, sizeof window);
    InputDevice stick;
    memset(&stick, 0, sizeof stick);
    stick.name = (char *)"Joystick1";
    // Button codes are this id plus the button index, so it has to be set before any lookup.
    stick.id = vesk_device_id(&window, stick.name);
    stick.button_count = 12;
    stick.ops = &FAKE_OPS;
    vesk_device_add(&window, &stick);
    ASSERT_NE(stick.id, 0);

    int a = 0, b = 0, code = 77;
    // Cleared after the device is added, so that only the lookups below are counted.
    g_enable_calls = 0;
    EXPECT_TRUE(vesk_key_code(&window, &a, "Joystick1.key[3]"));
    EXPECT_TRUE(vesk_key_code(&window, &b, "Joystick1 button 3"));
    EXPECT_EQ(a, stick.id + 3);
    EXPECT_EQ(a, b);
    EXPECT_EQ(stick.buttons_enabled, 1);
    // Each of the two successful lookups calls enable, even though the first has already enabled
    // the buttons.
    EXPECT_EQ(g_enable_calls, 2);
    EXPECT_FALSE(vesk_key_code(&window, &code, "Joystick1.key[300]"));
    // With 12 buttons the valid indexes are 0 to 11, so 12 is the first one refused.
    EXPECT_FALSE(vesk_key_code(&window, &code, "Joystick1.key[12]"));
    EXPECT_FALSE(vesk_key_code(&window, &code, "Joystick1.key[-1]"));
    EXPECT_FALSE(vesk_key_code(&window, &code, "Joystick2.key[0]"));
    EXPECT_TRUE(vesk_key_code(&window, &code, "Joystick1.key[11]"));
    EXPECT_EQ(code, stick.id + 11);

    EXPECT_STREQ(vesk_key_name(&window, stick.id + 3), "Joystick1 button 3");
    // Both routes give the same interned pointer, not merely equal text.
    EXPECT_EQ(vesk_key_name(&window, stick.id + 3), vesk_device_button_name(&stick, stick.id + 3));
    EXPECT_EQ(vesk_key_name(&window, 0x41), nullptr);
    // The name reads back as the same code.
    EXPECT_TRUE(vesk_key_code(&window, &code, vesk_key_name(&window, stick.id + 7)));
    EXPECT_EQ(code, stick.id + 7);
    // A long device name is cut at 1000 characters.
    std::string long_name(1500, 'q');
    InputDevice big = stick;
    big.name = long_name.data();
    // The 1500-character name keeps 1000 and " button 5" adds 9, giving 1009.
    EXPECT_EQ(strlen(vesk_device_button_name(&big, 0x10005)), 1000 + strlen(" button 5"));
}

}  // namespace
