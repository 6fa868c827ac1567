// Device ids and names, stamp adjustment, axis handles, and SDL virtual
// joysticks as the system's devices (no display needed).
#include "platform/host/host.h"
#include "platform/host/host_window.h"
#include "platform/window_record.h"
#include "tests/common/test_util.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The first tests call the device functions directly, on a zeroed Window and on fake devices built
// from the small functions below. The others run in a child process: they attach SDL virtual
// joysticks, let vesk_dinput_open turn them into devices, change the pads through SDL, call
// vesk_devices_poll and pop the resulting events from the window's queue. CHILD_CHECK prints the
// failed condition and ends the child with status 1, because the parent judges it by its exit
// status; a body that gets through calls _exit(0).
#define CHILD_CHECK(cond)                                                    \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                        \
        }                                                                    \
    } while (0)

int fake_yes(InputDevice *)
{
    return 1;
}
void fake_nothing(InputDevice *) {}
// The result tells which axis number reached the device: a handle on axis 1 must read 101.
int fake_read(InputDevice *, int axis)
{
    return 100 + axis;
}
// Count how often the device itself is asked to open and close its axes, as opposed to how many
// handles exist.
int g_open_axes_calls, g_close_axes_calls;
int fake_open_axes(InputDevice *)
{
    g_open_axes_calls++;
    return 1;
}
void fake_close_axes(InputDevice *)
{
    g_close_axes_calls++;
}
// Filled by position, so the order here must follow the members of InputDeviceOps.
const InputDeviceOps FAKE_OPS = {fake_yes, fake_open_axes, fake_close_axes, fake_read, fake_nothing, fake_nothing};

// The name is kept as a pointer and must outlive the device. All that is not set here is zero,
// including the stamp adjustment and the axis use count that the tests check.
InputDevice fake_device(const char *name, int id)
{
    InputDevice d;
    memset(&d, 0, sizeof d);
    d.name = (char *)name;
    d.id = id;
    d.ops = &FAKE_OPS;
    d.axis_count = 2;
    return d;
}

// An id is a 15-bit hash of the name shifted up by 16, which leaves the low bits for button
// numbers. The hash is 256 times the sum of the bytes at odd positions plus the sum of those at
// even ones, modulo 32768. A taken id moves on to the next one.
TEST(Devices, IdHashAndProbing)
{
    Window window;
    memset(&window, 0, sizeof window);
    // "cursor": even positions c r o = 324, odd u s r = 346; (256 * 346 + 324) mod 32768 = 23364.
    EXPECT_EQ(vesk_device_id(&window, "cursor"), 23364 << 16);
    InputDevice taken = fake_device("x", 23364 << 16);
    // Only adding a device makes its id taken; asking for an id reserves nothing, which is why 1
    // << 16 can be the answer several times below.
    vesk_device_add(&window, &taken);
    EXPECT_EQ(vesk_device_id(&window, "cursor"), 23365 << 16);
    // Signed bytes: even 'A' + (char)0xBF = 0, odd 'A' + '?' = 128, so the hash is 0:
    // id 0 is never given (it would claim the character codes).
    EXPECT_EQ(vesk_device_id(&window, "\x41\x41\xBF\x3F"), 1 << 16);
    EXPECT_EQ(vesk_device_id(&window, ""), 1 << 16);
    // Wrapping at 32768: the hash 32767 taken moves to 1, not 0.
    InputDevice top = fake_device("y", 32767 << 16);
    vesk_device_add(&window, &top);
    // Odd positions 0x7e + 0x01 = 127, even 0x7f + 0x7f + 0x01 = 255: 256 * 127 + 255 = 32767.
    EXPECT_EQ(vesk_device_id(&window, "\x7f\x7e\x7f\x01\x01"), 1 << 16);
}

// Dots and spaces are dropped from a name. In axis names such as "Pad.axis[1]" and "Pad axis 0"
// one of them follows the device name.
TEST(Devices, UniqueNames)
{
    Window window;
    memset(&window, 0, sizeof window);
    char name[64];
    vesk_device_name_unique(&window, "Joy. Stick 1", name, sizeof name);
    EXPECT_STREQ(name, "JoyStick1");
    InputDevice first = fake_device("JoyStick1", 1 << 16);
    vesk_device_add(&window, &first);
    // The clash is found after cleaning: this spelling differs from the first one but comes out as
    // the same name.
    vesk_device_name_unique(&window, "Joy Stick 1", name, sizeof name);
    EXPECT_STREQ(name, "JoyStick1#2");
    InputDevice second = fake_device("JoyStick1#2", 2 << 16);
    vesk_device_add(&window, &second);
    // Both the plain name and #2 are in use now, so the count goes on to 3.
    vesk_device_name_unique(&window, "JoyStick.1", name, sizeof name);
    EXPECT_STREQ(name, "JoyStick1#3");
}

// The arguments are the device, the record's stamp and the current time. The device's adjustment
// is taken off the stamp; if the result still lies past the current time, the current time is
// returned and the adjustment becomes the raw stamp minus now.
TEST(Devices, StampsAreNeverInTheFuture)
{
    InputDevice d = fake_device("pad", 1 << 16);
    EXPECT_EQ(vesk_device_stamp(&d, 1000, 2000), 1000);
    EXPECT_EQ(d.stamp_adjust_ms, 0);
    // 50 ms in the future: now, and the adjustment becomes 50.
    EXPECT_EQ(vesk_device_stamp(&d, 2050, 2000), 2000);
    EXPECT_EQ(d.stamp_adjust_ms, 50);
    // Later records are shifted back by 50.
    EXPECT_EQ(vesk_device_stamp(&d, 2060, 2100), 2010);
    // The adjustment only grows.
    EXPECT_EQ(vesk_device_stamp(&d, 2200, 2180), 2150);
    // The raw stamp 2200 was 20 ms ahead of 2180, but 2200 - 50 = 2150 was already in the past, so
    // nothing changed.
    EXPECT_EQ(d.stamp_adjust_ms, 50);
    // 2400 - 50 = 2350 is still later than 2200, so the answer is 2200 and the adjustment grows to
    // 2400 - 2200 = 200.
    EXPECT_EQ(vesk_device_stamp(&d, 2400, 2200), 2200);
    EXPECT_EQ(d.stamp_adjust_ms, 200);
}

TEST(Devices, AxisHandlesOpenOnceAndCloseOnLast)
{
    Window window;
    memset(&window, 0, sizeof window);
    InputDevice pad = fake_device("Pad", 3 << 16);
    vesk_device_add(&window, &pad);
    // The counters are shared by the whole process, so they are cleared before use.
    g_open_axes_calls = g_close_axes_calls = 0;
    // Both spellings, with a dot and brackets or with spaces, lead to the same device.
    AxisHandle *a = vesk_axis_open(&window, "Pad.axis[1]");
    AxisHandle *b = vesk_axis_open(&window, "Pad axis 0");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_open_axes_calls, 1);
    EXPECT_EQ(vesk_axis_read(a), 101);
    EXPECT_EQ(vesk_axis_read(b), 100);
    // The device has two axes, so 0 and 1 are the valid numbers. These refused opens must not add
    // to the use count, or closing the two real handles would not bring it to zero.
    EXPECT_EQ(vesk_axis_open(&window, "Pad.axis[2]"), nullptr);
    EXPECT_EQ(vesk_axis_open(&window, "Pad.axis[-1]"), nullptr);
    EXPECT_EQ(vesk_axis_open(&window, "Other.axis[0]"), nullptr);
    EXPECT_EQ(vesk_axis_open(&window, "Pad"), nullptr);
    vesk_axis_close(a);
    // The other handle is still open, so the device must keep its axes.
    EXPECT_EQ(g_close_axes_calls, 0);
    vesk_axis_close(b);
    EXPECT_EQ(g_close_axes_calls, 1);
    EXPECT_EQ(pad.axis_uses, 0);
}

// A window record without a native window is enough for the devices.
Window *bare_window()
{
    // Zeroed memory gives an empty device list and an empty event queue. The axis name list needs
    // its element size set, as its entries are plain string pointers.
    Window *w = (Window *)calloc(1, sizeof(Window));
    w->event_mutex = vesk_mutex_create();
    w->window_mutex = vesk_mutex_create();
    w->axis_name_list.element_size = sizeof(const char *);
    return w;
}

// Returns the SDL device index, or a negative number on failure. The first pad attached gets 0,
// and pad_handle takes the same index.
int attach_pad(const char *name, int axes, int buttons)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    // SDL refuses a description whose version it does not know.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// SDL finds only joysticks that are already open this way, so call it after vesk_dinput_open;
// before that it gives null. The handle is borrowed and is not to be closed here.
SDL_Joystick *pad_handle(int index)
{
    return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
}

// Create it in the child before anything logs, because the log path is passed on through the
// environment.
struct LoggedChild {
    std::string dir, log;
    LoggedChild()
    {
        dir = temp_dir_make("devices");
        log = dir + "/log.txt";
        setenv("VESK_LOGFILE", log.c_str(), 1);
    }
    std::string text()
    {
        vesk_log(nullptr);
        return file_read_all(log);
    }
    ~LoggedChild() { temp_dir_remove(dir); }
};

// Follows two equal pads and an empty one from opening to closing: names, axis ranges, button
// events and the log. The pads are attached first, since vesk_dinput_open goes through the
// joysticks present at that time.
TEST(Devices, VirtualJoysticks)
{
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  CHILD_CHECK(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0);
                  CHILD_CHECK(attach_pad("Test Pad", 2, 4) == 0);
                  CHILD_CHECK(attach_pad("Test Pad", 2, 4) == 1);
                  // A pad with no axes and no buttons is passed over, so it takes no number and
                  // there is no Joystick3.
                  CHILD_CHECK(attach_pad("Blank", 0, 0) == 2);
                  Window *w = bare_window();
                  CHILD_CHECK(vesk_dinput_open(w));
                  InputDevice *one = vesk_device_find(w, "Joystick1");
                  InputDevice *two = vesk_device_find(w, "Joystick2");
                  CHILD_CHECK(one && two && !vesk_device_find(w, "Joystick3"));
                  CHILD_CHECK(one->axis_count == 2 && one->button_count == 4 && !one->relative);
                  CHILD_CHECK(one->id != two->id && one->id != 0 && two->id != 0);
                  // Absolute axes are offered by name.
                  const char **names = (const char **)w->axis_name_list.data;
                  // Two devices with two axes each, listed device by device: entry 0 is the first
                  // axis of Joystick1, entry 3 the last of Joystick2.
                  CHILD_CHECK(w->axis_name_list.count == 4);
                  CHILD_CHECK(strcmp(names[0], "Joystick1 axis 0") == 0 && strcmp(names[3], "Joystick2 axis 1") == 0);

                  // Axis values in -0x7fff..0x7fff.
                  SDL_Joystick *pad = pad_handle(0);
                  CHILD_CHECK(pad);
                  // In these short names the letter picks the joystick, a for Joystick1, and x and
                  // y are its axes 0 and 1.
                  AxisHandle *x = vesk_axis_open(w, "joystick-a-x");
                  AxisHandle *y = vesk_axis_open(w, "joystick-a-y");
                  CHILD_CHECK(x && y);
                  SDL_JoystickSetVirtualAxis(pad, 0, 32767);
                  SDL_JoystickSetVirtualAxis(pad, 1, -32768);
                  CHILD_CHECK(vesk_axis_read(x) == 0x7fff);
                  // SDL's range has one more step below zero than above; it is scaled so that both
                  // ends have the same size, and -32768 becomes -0x7fff.
                  CHILD_CHECK(vesk_axis_read(y) == -0x7fff);
                  SDL_JoystickSetVirtualAxis(pad, 0, 0);
                  CHILD_CHECK(vesk_axis_read(x) == 0);
                  CHILD_CHECK(vesk_axis_read(x) == 0);  // absolute: a value, not a motion

                  // Joystick 2's buttons are not enabled: pressing gives nothing.
                  SDL_Joystick *pad2 = pad_handle(1);
                  // This press stays down in SDL while the buttons are still disabled, so the
                  // release further down is a real change there.
                  SDL_JoystickSetVirtualButton(pad2, 1, SDL_PRESSED);
                  vesk_devices_poll(w->devices);
                  CHILD_CHECK(w->events.count == 0);
                  int code = 0;
                  // Looking up a button's code is what enables the buttons of its device. The
                  // short name counts from 1, the code from 0: joystick-b-2 is button 1, so its
                  // code is the id plus 1.
                  CHILD_CHECK(vesk_key_code(w, &code, "joystick-b-2"));
                  CHILD_CHECK(code == two->id + 1 && two->buttons_enabled);
                  SDL_JoystickSetVirtualButton(pad2, 1, SDL_RELEASED);
                  vesk_devices_poll(w->devices);
                  // A poll after each step makes the press and the release separate reads; set
                  // back to back, SDL might show only the final state.
                  SDL_JoystickSetVirtualButton(pad2, 1, SDL_PRESSED);
                  vesk_devices_poll(w->devices);
                  SDL_JoystickSetVirtualButton(pad2, 1, SDL_RELEASED);
                  vesk_devices_poll(w->devices);
                  // The release before any press matches the stored state and is skipped.
                  int c, p, s, us;
                  CHILD_CHECK(w->events.count == 2);
                  // Events come out oldest first. Popping both also empties the queue, which the
                  // later count of 1 relies on.
                  CHILD_CHECK(vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us) && c == code && p == 1);
                  CHILD_CHECK(vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us) && c == code && p == 0);
                  // The name given back is the long form with the button counted from 0, not the
                  // short name used for the lookup.
                  CHILD_CHECK(strcmp(vesk_key_name(w, code), "Joystick2 button 1") == 0);

                  // Closing the last axis handle of a device whose buttons are bound keeps it acquired.
                  AxisHandle *bx = vesk_axis_open(w, "joystick-b-x");
                  vesk_axis_close(bx);
                  // Had closing the handle let the device go, this press would give no event.
                  SDL_JoystickSetVirtualButton(pad2, 1, SDL_PRESSED);
                  vesk_devices_poll(w->devices);
                  CHILD_CHECK(w->events.count == 1);

                  // Axis handles refer to their device, so they are closed before the devices are.
                  vesk_axis_close(x);
                  vesk_axis_close(y);
                  vesk_devices_close(w);
                  CHILD_CHECK(w->devices == nullptr);
                  // Read after the devices are closed, because the "Killing" line is among those
                  // expected.
                  std::string text = logged.text();
                  const char *lines[] = {"DirectInput roll call...\n", "Joystick 1 (Test Pad)\n", "Joystick 2 (Test Pad)\n",
                                         "Ignoring Dunsel device\n", "2 axes, 4 keys\n", "axis 1 is absolute\n",
                                         "Adding axis \"Joystick2 axis 1\"\n", "End of DirectInput roll call\n",
                                         "Killing Joystick1\n"};
                  for (const char *line : lines)
                      if (text.find(line) == std::string::npos) {
                          fprintf(stderr, "missing: %s", line);
                          _exit(1);
                      }
                  _exit(0);
              }),
              0);
}

TEST(Devices, UnbufferedDevicesStampButtonsAtTheRead)
{
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  // Must be set before vesk_dinput_open, which chooses the way of reading;
                  // state_axes shows that the unbuffered one was taken.
                  setenv("VESK_HOST_INPUT_UNBUFFERED", "1", 1);
                  CHILD_CHECK(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0);
                  CHILD_CHECK(attach_pad("Test Pad", 2, 3) == 0);
                  Window *w = bare_window();
                  CHILD_CHECK(vesk_dinput_open(w));
                  InputDevice *one = vesk_device_find(w, "Joystick1");
                  CHILD_CHECK(one && one->state_axes);
                  int code = 0;
                  // The key[2] form counts from 0, unlike joystick-b-2, and means the third
                  // button.
                  CHILD_CHECK(vesk_key_code(w, &code, "Joystick1.key[2]"));
                  SDL_Joystick *pad = pad_handle(0);
                  SDL_JoystickSetVirtualButton(pad, 2, SDL_PRESSED);
                  SDL_JoystickSetVirtualAxis(pad, 1, 32767);
                  // The two clock readings enclose the poll. The press was set before them, so a
                  // stamp between them must come from the read itself.
                  int64_t before = host_clock_ms();
                  vesk_devices_poll(w->devices);
                  int64_t after = host_clock_ms();
                  int c, p, s, us;
                  CHILD_CHECK(vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us) && c == code && p == 1);
                  // The event's time is split into seconds and microseconds: 5 s and 250000 us
                  // make 5250 ms.
                  int64_t ms = (int64_t)s * 1000 + us / 1000;
                  CHILD_CHECK(ms >= before && ms <= after);
                  AxisHandle *y = vesk_axis_open(w, "Joystick1 axis 1");
                  CHILD_CHECK(y && vesk_axis_read(y) == 0x7fff);
                  vesk_axis_close(y);
                  vesk_devices_close(w);
                  CHILD_CHECK(logged.text().find("Can't set buffer size\n") != std::string::npos);
                  _exit(0);
              }),
              0);
}

TEST(Devices, ObjectsBeyondTheLimitsAreIgnoredInBothReadModes)
{
    // A device offering more axes than are kept: the first 100 are used, the rest
    // ignored with the log lines, and neither way of reading touches or misnumbers
    // what lies beyond them (an axis past the kept ones must not read as a button).
    for (const char *unbuffered : {"0", "1"}) {
        // Each way of reading gets its own child, so neither the setting nor the open devices of
        // one round reach the next.
        EXPECT_EQ(run_in_child([unbuffered] {
                      LoggedChild logged;
                      setenv("VESK_HOST_INPUT_UNBUFFERED", unbuffered, 1);
                      CHILD_CHECK(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0);
                      CHILD_CHECK(attach_pad("Big Pad", 120, 40) == 0);
                      Window *w = bare_window();
                      CHILD_CHECK(vesk_dinput_open(w));
                      InputDevice *pad = vesk_device_find(w, "Joystick1");
                      CHILD_CHECK(pad && pad->axis_count == 100 && pad->button_count == 40);
                      CHILD_CHECK(w->axis_name_list.count == 100);
                      int code = 0;
                      // Asked for its side effect: it enables the buttons, without which the
                      // presses below would give no events.
                      CHILD_CHECK(vesk_key_code(w, &code, "Joystick1.key[39]"));
                      SDL_Joystick *stick = pad_handle(0);
                      SDL_JoystickSetVirtualButton(stick, 39, SDL_PRESSED);
                      SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
                      // Axes 119 and 105 lie beyond the 100 kept and must leave no trace; 99 is
                      // the last kept one and must still read its full value. An ignored axis
                      // taken for a button would be counted in others.
                      SDL_JoystickSetVirtualAxis(stick, 119, 32767);
                      SDL_JoystickSetVirtualAxis(stick, 105, 32767);
                      SDL_JoystickSetVirtualAxis(stick, 99, 32767);
                      vesk_devices_poll(w->devices);
                      // Buttons 3 and 39 were pressed, nothing else.
                      int c, p, s, us, got3 = 0, got39 = 0, others = 0;
                      while (vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us)) {
                          if (c == pad->id + 3 && p)
                              got3++;
                          else if (c == pad->id + 39 && p)
                              got39++;
                          else
                              others++;
                      }
                      // Exactly one press each: a repeated event or a release would fail here too.
                      CHILD_CHECK(got3 == 1 && got39 == 1 && others == 0);
                      AxisHandle *last = vesk_axis_open(w, "Joystick1 axis 99");
                      CHILD_CHECK(last && vesk_axis_read(last) == 0x7fff);
                      // Numbers run from 0 to 99, so 100 is the first one refused.
                      CHILD_CHECK(!vesk_axis_open(w, "Joystick1 axis 100"));
                      vesk_axis_close(last);
                      vesk_devices_close(w);
                      std::string text = logged.text();
                      const char *lines[] = {
                          "120 axes, 40 keys\n",
                          "Wow! This thing has a lot of axes!\nThe first ignored axis is called \"Axis 100\"\n",
                          "Axis count (120) doesn't match actual number of axes (100)\n"};
                      for (const char *line : lines)
                          if (text.find(line) == std::string::npos) {
                              fprintf(stderr, "missing: %s", line);
                              _exit(1);
                          }
                      _exit(0);
                  }),
                  0)
            << "unbuffered " << unbuffered;
    }
}

// Guards the buffered way of reading: 120 axis changes between two polls must not push out the
// button release that came before them.
TEST(Devices, AMovingStickNeverCostsAButtonRelease)
{
    EXPECT_EQ(run_in_child([] {
                  CHILD_CHECK(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0);
                  CHILD_CHECK(attach_pad("Test Pad", 2, 4) == 0);
                  Window *w = bare_window();
                  CHILD_CHECK(vesk_dinput_open(w));
                  InputDevice *pad = vesk_device_find(w, "Joystick1");
                  // With state_axes set the device would be read as a whole state, and the flood
                  // of motions would test nothing.
                  CHILD_CHECK(pad && !pad->state_axes);
                  int code = 0;
                  CHILD_CHECK(vesk_key_code(w, &code, "joystick-a-1"));
                  AxisHandle *x = vesk_axis_open(w, "joystick-a-x");
                  CHILD_CHECK(x);
                  SDL_Joystick *stick = pad_handle(0);
                  SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED);
                  vesk_devices_poll(w->devices);
                  int c, p, s, us;
                  CHILD_CHECK(vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us) && c == code && p == 1);
                  // The button lets go, then the stick moves many times before the next read.
                  SDL_JoystickSetVirtualButton(stick, 0, SDL_RELEASED);
                  // Delivers the release on its own, ahead of the motions. The update inside the
                  // loop does the same for each step; without it SDL would pass on only the last
                  // position.
                  SDL_JoystickUpdate();
                  for (int i = 1; i <= 60; i++) {
                      // The largest value is 60 * 500 = 30000, which still fits a Sint16.
                      SDL_JoystickSetVirtualAxis(stick, 0, (Sint16)(i * 500));
                      SDL_JoystickSetVirtualAxis(stick, 1, (Sint16)(-i * 500));
                      SDL_JoystickUpdate();
                  }
                  vesk_devices_poll(w->devices);
                  CHILD_CHECK(vesk_event_queue_pop_timed(&w->events, &c, &p, &s, &us) && c == code && p == 0);
                  // The axis has its latest value.
                  int want = (int)(-0x7fff + ((int64_t)30000 + 32768) * 0xfffe / 65535);
                  // The scaling gives 62768 * 65534 / 65535 = 62767 after rounding down, and 62767
                  // - 32767 = 30000, the last position set.
                  CHILD_CHECK(vesk_axis_read(x) == want);
                  vesk_axis_close(x);
                  vesk_devices_close(w);
                  _exit(0);
              }),
              0);
}

TEST(Devices, ANameAlreadyTakenGetsASuffix)
{
    EXPECT_EQ(run_in_child([] {
                  CHILD_CHECK(SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0);
                  CHILD_CHECK(attach_pad("Test Pad", 2, 2) == 0);
                  Window *w = bare_window();
                  InputDevice taken = fake_device("Joystick1", 5 << 16);
                  // Added before vesk_dinput_open, so the name is in use when the real pad is
                  // given its own.
                  vesk_device_add(w, &taken);
                  CHILD_CHECK(vesk_dinput_open(w));
                  InputDevice *pad = vesk_device_find(w, "Joystick1#2");
                  CHILD_CHECK(pad && pad != &taken && pad->id != taken.id);
                  // The suffix is part of the device name and has to be written out in axis names
                  // as well.
                  AxisHandle *x = vesk_axis_open(w, "Joystick1#2.axis[1]");
                  CHILD_CHECK(x);
                  vesk_axis_close(x);
                  vesk_devices_close(w);
                  _exit(0);
              }),
              0);
}

// With the option off, the open fails, leaves the device list empty and says so in the log.
TEST(Devices, DisabledByOption)
{
    EXPECT_EQ(run_in_child([] {
                  LoggedChild logged;
                  // Set before the first call that reads the options.
                  setenv("VESK_OPTIONS", "[dinput:no]", 1);
                  Window *w = bare_window();
                  CHILD_CHECK(!vesk_dinput_open(w));
                  CHILD_CHECK(w->devices == nullptr);
                  CHILD_CHECK(logged.text().find("DirectInput disabled\n") != std::string::npos);
                  _exit(0);
              }),
              0);
}

}  // namespace
