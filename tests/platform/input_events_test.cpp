// Event translation from SDL events (no display needed) and the event queue.
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Feeds hand-built SDL events to host_event_translate and checks the messages that come out, then
// tests the ring queue that keeps timed input events in stamp order. translate_state() supplies a
// fixed clock, key_event() builds key events, and translate() and inputs() reduce the result to
// pairs of code and pressed. Translation remembers things between events, so tests either take a
// new state for each case or depend on the order of their steps. The queue tests push events with
// stamps in seconds and microseconds and check what is popped, what stays and what is given up
// when the ring is full.
const uint32_t WINDOW_ID = 7;

HostTranslateState translate_state()
{
    HostTranslateState state;
    memset(&state, 0, sizeof state);
    // With the offset marked as taken, the fixed value below is the one in use, which makes the
    // expected times exact.
    state.clock.offset_taken = 1;
    state.clock.offset_ms = 100000;  // SDL stamp 0 is library time 100 s
    // Now is 5000 ms on SDL's scale, so an event stamped later than that lies in the future.
    state.clock.now_ms = 105000;
    // Private events are recognised by this field; a type that is not the first user event shows
    // that the value is really compared.
    state.private_type = SDL_USEREVENT + 3;
    return state;
}

// mod is the modifier state the event itself reports. A press of Alt already includes Alt's bit,
// while its release no longer does, and the tests pass it that way. The default stamp of 1000 lies
// before now and so is not clamped.
SDL_Event key_event(bool down, SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod, uint32_t stamp = 1000,
                    int repeat = 0)
{
    SDL_Event e;
    // SDL_Event is a union, so clearing all of it gives the fields not set here a known value.
    memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.timestamp = stamp;
    e.key.windowID = WINDOW_ID;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = (uint8_t)repeat;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}

// Runs one event through the translator and returns just the messages it wrote. There may be none,
// as for a dropped key, or many, as for a long text. The state is passed by pointer because later
// events depend on what earlier ones left in it.
std::vector<HostMessage> translate(const SDL_Event &e, HostTranslateState *state)
{
    HostMessage out[HOST_MESSAGES_MAX];
    int n = host_event_translate(&e, state, out, HOST_MESSAGES_MAX);
    return std::vector<HostMessage>(out, out + n);
}

// Code and pressed of each input message, as pairs.
std::vector<std::pair<int, int>> inputs(const std::vector<HostMessage> &messages)
{
    std::vector<std::pair<int, int>> v;
    for (const HostMessage &m : messages) {
        // This check does not stop the test: a message of another kind is reported as a failure
        // and still added to the result.
        EXPECT_EQ(m.kind, HOST_MESSAGE_INPUT);
        v.push_back({m.code, m.pressed});
    }
    return v;
}

// The short name lets expected lists be written in place; they stand in parentheses because the
// macros would otherwise split them at the commas.
typedef std::vector<std::pair<int, int>> Inputs;

TEST(EventTranslate, KeysGiveSetOneScanCodesWithExtendedBit)
{
    // A code is 0x1000 plus the set 1 scan code, plus 0x100 for an extended key. Left and right
    // Ctrl share 0x1D and differ only in that bit: 0x101D and 0x111D. The arrow Up (0x1148) and
    // keypad 8 (0x1048) are told apart in the same way. Num Lock carries the bit and Pause does
    // not, though both are 0x45.
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        int code;
    } cases[] = {
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0x111D},   {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0x101D},
        {SDL_SCANCODE_A, SDLK_a, 0x101E},           {SDL_SCANCODE_UP, SDLK_UP, 0x1148},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, 0x1048},     {SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0x1045},
        {SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0x1145},
        {SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, 0x1135}, {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, 0x1137},
        {SDL_SCANCODE_LGUI, SDLK_LGUI, 0x115B},     {SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, 0x115D},
        {SDL_SCANCODE_F12, SDLK_F12, 0x1058},       {SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, 0x1046},
    };
    for (const Case &c : cases) {
        // A new state for each key keeps one case from affecting the next.
        HostTranslateState state = translate_state();
        EXPECT_EQ(inputs(translate(key_event(true, c.scancode, c.sym, 0), &state)), (Inputs{{c.code, 1}}))
            << SDL_GetScancodeName(c.scancode);
        EXPECT_EQ(inputs(translate(key_event(false, c.scancode, c.sym, 0), &state)), (Inputs{{c.code, 0}}));
    }
}

TEST(EventTranslate, RepeatsArePressesAndStampsComeFromTheLibraryClock)
{
    HostTranslateState state = translate_state();
    // The last argument marks an auto-repeat, which still arrives as an ordinary press. Its stamp
    // becomes 2500 + 100000 = 102500.
    std::vector<HostMessage> m = translate(key_event(true, SDL_SCANCODE_W, SDLK_w, 0, 2500, 1), &state);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].code, 0x1011);
    EXPECT_EQ(m[0].pressed, 1);
    EXPECT_EQ(m[0].ms, 102500);
    EXPECT_EQ(m[0].window_id, WINDOW_ID);
    // A stamp that would lie in the future is clamped to now.
    m = translate(key_event(true, SDL_SCANCODE_W, SDLK_w, 0, 9000), &state);
    // Unclamped, the time would be 9000 + 100000 = 109000, which is 4 s past now.
    EXPECT_EQ(m[0].ms, 105000);
}

TEST(EventTranslate, ControlCharactersFollowTheirKeyDown)
{
    // Ctrl with a letter gives the letter's place in the alphabet, A as 1 and Z as 26, and Shift
    // does not change it. Both Enter keys give 13.
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        int character;
    } cases[] = {
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 8}, {SDL_SCANCODE_TAB, SDLK_TAB, 0, 9},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 13},      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 13},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 27},      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 127},
        {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1},        {SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL, 26},
        {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LSHIFT, 3},
    };
    for (const Case &c : cases) {
        HostTranslateState state = translate_state();
        Inputs got = inputs(translate(key_event(true, c.scancode, c.sym, c.mod), &state));
        // Fatal on purpose, because got[1] is read below. One press gives two messages, the key
        // first and the character after it.
        ASSERT_EQ(got.size(), 2u) << SDL_GetScancodeName(c.scancode);
        // The key code is worked out with the library's own table here; the fixed numbers are
        // checked in the scan code test.
        EXPECT_EQ(got[0].first, 0x1000 + host_scan_code(c.scancode));
        EXPECT_EQ(got[1], (std::pair<int, int>{c.character, 1}));
        // Releases type nothing.
        EXPECT_EQ(translate(key_event(false, c.scancode, c.sym, c.mod), &state).size(), 1u);
    }
    // A plain letter types through the text event, not here.
    HostTranslateState state = translate_state();
    EXPECT_EQ(inputs(translate(key_event(true, SDL_SCANCODE_A, SDLK_a, 0), &state)), (Inputs{{0x101E, 1}}));
}

TEST(EventTranslate, SystemKeyPressesAreDroppedButTheirReleasesArrive)
{
    // One state serves the whole test, since the later steps rely on Alt and the throttle key
    // having gone down and up in this order.
    HostTranslateState state = translate_state();
    // Alt itself, F10, and a key pressed while Alt is held.
    EXPECT_TRUE(translate(key_event(true, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), &state).empty());
    EXPECT_TRUE(translate(key_event(true, SDL_SCANCODE_W, SDLK_w, KMOD_LALT), &state).empty());
    EXPECT_TRUE(translate(key_event(true, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT), &state).empty());
    // F10 is a system key by itself, without Alt in the modifiers.
    EXPECT_TRUE(translate(key_event(true, SDL_SCANCODE_F10, SDLK_F10, 0), &state).empty());
    // The throttle pressed before Alt lets go while Alt is held: the release must arrive.
    EXPECT_EQ(inputs(translate(key_event(false, SDL_SCANCODE_W, SDLK_w, KMOD_LALT), &state)),
              (Inputs{{0x1011, 0}}));
    // The press of Alt was dropped, yet its release is delivered, so a release can arrive with no
    // press before it.
    EXPECT_EQ(inputs(translate(key_event(false, SDL_SCANCODE_LALT, SDLK_LALT, 0), &state)), (Inputs{{0x1038, 0}}));
    EXPECT_EQ(inputs(translate(key_event(false, SDL_SCANCODE_F10, SDLK_F10, 0), &state)), (Inputs{{0x1044, 0}}));
    // Alt up again: presses come through.
    EXPECT_EQ(inputs(translate(key_event(true, SDL_SCANCODE_W, SDLK_w, 0), &state)), (Inputs{{0x1011, 1}}));
}

// What Alt does to key presses and to the text they type. Left Alt (without
// Ctrl) makes a press a system key, which types nothing either; AltGr (Right
// Alt, or Ctrl + Alt) is no system key and types characters such as "@".
TEST(EventTranslate, AltDropsTextOnlyAsASystemKey)
{
    // One event and the messages it must give. The kind decides which fields count: keys use
    // scancode, sym and mod, text uses only text, and a focus loss uses none of them.
    struct Step {
        int kind; // 0 key down, 1 key up, 2 text, 3 focus lost
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        const char *text;
        Inputs expect;
    };
    // A named sequence of steps that share one state; the name and step number appear in a
    // failure.
    struct Case {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"Left Alt + a",
         {{0, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, nullptr, {}},
          {0, SDL_SCANCODE_A, SDLK_a, KMOD_LALT, nullptr, {}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "a", {}},
          {1, SDL_SCANCODE_A, SDLK_a, KMOD_LALT, nullptr, {{0x101E, 0}}},
          {1, SDL_SCANCODE_LALT, SDLK_LALT, 0, nullptr, {{0x1038, 0}}},
          {0, SDL_SCANCODE_A, SDLK_a, 0, nullptr, {{0x101E, 1}}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "a", {{'a', 1}}}}},
        {"Left Alt + Shift + A",
         {{0, SDL_SCANCODE_A, SDLK_a, KMOD_LALT | KMOD_LSHIFT, nullptr, {}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "A", {}}}},
        {"AltGr + Q types @",
         {{0, SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, nullptr, {}},
          {0, SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, nullptr, {{0x1010, 1}}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "@", {{'@', 1}}}}},
        {"Ctrl + Alt + Q types @, no control character",
         {{0, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, nullptr, {{0x101D, 1}}},
          {0, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LCTRL | KMOD_LALT, nullptr, {}},
          {0, SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL | KMOD_LALT, nullptr, {{0x1010, 1}}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "@", {{'@', 1}}}}},
        {"Left Alt + Right Alt is still Alt",
         {{0, SDL_SCANCODE_E, SDLK_e, KMOD_LALT | KMOD_RALT, nullptr, {}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "e", {}}}},
        {"Alt let go in another window",
         {{0, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, nullptr, {}},
          {3, SDL_SCANCODE_UNKNOWN, 0, 0, nullptr, {}},
          {2, SDL_SCANCODE_UNKNOWN, 0, 0, "a", {{'a', 1}}}}},
    };
    for (const Case &c : cases) {
        // Made once per case, not per step. A text event carries no modifiers, so whether its text
        // is dropped depends on what the earlier key events left in the state. In the first case
        // "a" is dropped after a press with Alt and typed after a press without it.
        HostTranslateState state = translate_state();
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step &step = c.steps[i];
            SDL_Event e;
            memset(&e, 0, sizeof e);
            // Kinds 0 and 1 are the key events, and 0 is the press.
            if (step.kind <= 1) {
                e = key_event(step.kind == 0, step.scancode, step.sym, step.mod);
            } else if (step.kind == 2) {
                e.type = SDL_TEXTINPUT;
                e.text.windowID = WINDOW_ID;
                strcpy(e.text.text, step.text);
            } else {
                e.type = SDL_WINDOWEVENT;
                e.window.windowID = WINDOW_ID;
                // Losing the focus must end the effect of Alt, because its release goes to another
                // window. Without that, the "a" in the last case would be dropped.
                e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            }
            std::vector<HostMessage> got = translate(e, &state);
            // The event had to be translated for its effect on the state, but it gives an
            // activation message, which inputs() would report as a wrong kind.
            if (step.kind == 3)
                continue;
            EXPECT_EQ(inputs(got), step.expect) << c.what << ", step " << i;
        }
    }
}

TEST(EventTranslate, TextGivesLatinOneCharactersOnly)
{
    HostTranslateState state = translate_state();
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WINDOW_ID;
    // "a", e acute (U+00E9), the euro sign (U+20AC, dropped), y diaeresis (U+00FF), a broken byte.
    strcpy(e.text.text, "a\xC3\xA9\xE2\x82\xAC\xC3\xBF\x80Z");
    // C3 A9 decodes to E9 and C3 BF to FF. The euro sign is above FF and disappears as a whole,
    // and the stray byte 80 is skipped without taking the Z after it.
    EXPECT_EQ(inputs(translate(e, &state)), (Inputs{{'a', 1}, {0xE9, 1}, {0xFF, 1}, {'Z', 1}}));
    // A full text event of 32 bytes fits.
    memset(e.text.text, 'x', sizeof e.text.text - 1);
    e.text.text[sizeof e.text.text - 1] = 0;
    // Each x becomes its own message, so this event gives 31 of them, and HOST_MESSAGES_MAX must
    // leave room for that many.
    EXPECT_EQ(translate(e, &state).size(), sizeof e.text.text - 1);
}

TEST(EventTranslate, MouseButtonsCloseFocusSizeAndPrivateMessages)
{
    HostTranslateState state = translate_state();
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = WINDOW_ID;
    // The codes run in the order of SDL's button numbers: left, middle and right are 1, 2 and 3
    // there and 0x2000 to 0x2002 here.
    const int buttons[3][2] = {{SDL_BUTTON_LEFT, 0x2000}, {SDL_BUTTON_MIDDLE, 0x2001}, {SDL_BUTTON_RIGHT, 0x2002}};
    for (const auto &b : buttons) {
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = (uint8_t)b[0];
        EXPECT_EQ(inputs(translate(e, &state)), (Inputs{{b[1], 1}}));
        e.type = SDL_MOUSEBUTTONUP;
        EXPECT_EQ(inputs(translate(e, &state)), (Inputs{{b[1], 0}}));
    }
    e.button.button = SDL_BUTTON_X1;
    EXPECT_TRUE(translate(e, &state).empty());

    // The window fields share memory with the button fields used above, so the old contents are
    // cleared before the event is reused.
    memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WINDOW_ID;
    e.window.timestamp = 10;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    std::vector<HostMessage> m = translate(e, &state);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, HOST_MESSAGE_CLOSE);
    EXPECT_EQ(m[0].ms, state.clock.now_ms);  // stamped now, not at the event's stamp

    // From here on only the window event's subtype and data change; type, window and stamp stay as
    // set above.
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 800;
    e.window.data2 = 600;
    m = translate(e, &state);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, HOST_MESSAGE_SIZE);
    EXPECT_EQ(m[0].width, 800);
    EXPECT_EQ(m[0].height, 600);

    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    m = translate(e, &state);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, HOST_MESSAGE_ACTIVATE);
    // An activation message uses pressed for the focus: 0 when it is lost, 1 when it is gained.
    EXPECT_EQ(m[0].pressed, 0);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    EXPECT_EQ(translate(e, &state)[0].pressed, 1);
    e.window.event = SDL_WINDOWEVENT_MOVED;
    EXPECT_TRUE(translate(e, &state).empty());

    memset(&e, 0, sizeof e);
    e.type = state.private_type;
    e.user.windowID = WINDOW_ID;
    e.user.code = VESK_MESSAGE_FULLSCREEN;
    // The size travels inside the pointer value, width in the upper 16 bits and height in the
    // lower 16, so neither may exceed 65535. It is a packed number, not an address to read from.
    e.user.data1 = (void *)(uintptr_t)((1024u << 16) | 768u);
    m = translate(e, &state);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, HOST_MESSAGE_PRIVATE);
    // The user code passes through as param, which tells one private message from another.
    EXPECT_EQ(m[0].param, VESK_MESSAGE_FULLSCREEN);
    EXPECT_EQ(m[0].width, 1024);
    EXPECT_EQ(m[0].height, 768);
}

TEST(EventTranslate, ScanTableCoversEveryNamedKeyBothWays)
{
    // Every built-in key name's code has an SDL key that produces it.
    static const char *const names[] = {"Esc", "0", "A", "Z", "`", "\\", "Backspace", "Tab", "Enter",
                                        "Left Ctrl", "Left Shift", "Right Shift", "Space", "Caps Lock",
                                        "Right Ctrl", "Insert", "Delete", "Home", "End", "Page Up", "Page Down",
                                        "Up", "Down", "Left", "Right", "F1", "F11", "F12", "Pause", "Num Lock",
                                        "Keypad /", "Keypad *", "Keypad -", "Keypad +", "Keypad Enter",
                                        "Keypad 0", "Keypad .", "Keypad 5"};
    for (const char *name : names) {
        int code = 0;
        // Fatal, because the code is used right below and would still be 0 after a failed lookup.
        ASSERT_TRUE(vesk_key_code_lookup(&code, name)) << name;
        // Library codes start at 0x1000, while the two table functions work on the bare scan code.
        int sdl = host_sdl_scancode(code - 0x1000);
        EXPECT_NE(sdl, SDL_SCANCODE_UNKNOWN) << name;
        // The way back must give the same code. If two codes shared one SDL key, one of them would
        // fail here.
        EXPECT_EQ(host_scan_code(sdl), code - 0x1000) << name;
    }
    // And every scan code that has a name at all (built-in or the system's) can be typed.
    for (int scan = 0; scan < 0x200; scan++) {
        // 0x200 codes cover the eight bits of a scan code with and without the extended bit 0x100.
        const char *name = vesk_key_name(nullptr, 0x1000 + scan);
        ASSERT_NE(name, nullptr);
        // A name beginning with 0x is just the number written out, which means that the code has
        // no name, so it need not have a key.
        if (strncmp(name, "0x", 2) == 0)
            continue;
        int sdl = host_sdl_scancode(scan);
        EXPECT_NE(sdl, SDL_SCANCODE_UNKNOWN) << name;
        EXPECT_EQ(host_scan_code(sdl), scan) << name;
    }
}

// The queue.

struct Popped {
    // s and us are the event's stamp in seconds and microseconds.
    int code, pressed, s, us;
    // The stamp is compared too, so an event that comes out in the right place with another
    // event's time still fails.
    bool operator==(const Popped &o) const
    {
        return code == o.code && pressed == o.pressed && s == o.s && us == o.us;
    }
};

// Pops until the queue is empty. The full-queue test relies on that when it fills the same queue a
// second time.
std::vector<Popped> drain(EventQueue *q)
{
    std::vector<Popped> v;
    Popped p;
    while (vesk_event_queue_pop_timed(q, &p.code, &p.pressed, &p.s, &p.us))
        v.push_back(p);
    return v;
}

TEST(EventQueue, EarlierStampsOvertakeAndEqualStampsKeepArrivalOrder)
{
    EventQueue q;
    // An all-zero queue is a valid empty one. The tests that move head do so before the first
    // push, while no entry depends on it.
    memset(&q, 0, sizeof q);
    // Seven events from slot 250 of 256 fill 250 to 255 and then slot 0, so entries have to move
    // across the wrap.
    q.head = 250;  // across the end of the ring
    vesk_event_queue_push(&q, 1, 1, 10, 500000);
    vesk_event_queue_push(&q, 2, 0, 10, 600000);
    vesk_event_queue_push(&q, 3, 1, 10, 600000);
    vesk_event_queue_push(&q, 4, 1, 10, 100000);  // a joystick button read late
    vesk_event_queue_push(&q, 5, 1, 10, 600000);
    // Seconds count before microseconds: 9.999999 goes ahead of 10.1 although its microsecond part
    // is larger.
    vesk_event_queue_push(&q, 6, 0, 9, 999999);
    // It has the same stamp as event 1 and so lands right behind it, but ahead of 2, 3 and 5,
    // which are later.
    vesk_event_queue_push(&q, 7, 1, 10, 500000);
    std::vector<Popped> expected = {{6, 0, 9, 999999}, {4, 1, 10, 100000}, {1, 1, 10, 500000}, {7, 1, 10, 500000},
                                    {2, 0, 10, 600000}, {3, 1, 10, 600000}, {5, 1, 10, 600000}};
    EXPECT_EQ(drain(&q), expected);
}

TEST(EventQueue, PopUntilLeavesLaterHeadQueued)
{
    EventQueue q;
    memset(&q, 0, sizeof q);
    vesk_event_queue_push(&q, 0x1011, 1, 5, 0);
    vesk_event_queue_push(&q, 0x1011, 0, 6, 0);
    int code = 0, pressed = 0;
    // The limit of 4.999999 is one microsecond before the first event, so nothing is popped and
    // both events stay.
    EXPECT_FALSE(vesk_event_queue_pop_until(&q, &code, &pressed, 4, 999999));
    EXPECT_EQ(q.count, 2);
    EXPECT_TRUE(vesk_event_queue_pop_until(&q, &code, &pressed, 5, 0));  // equal stamp is due
    EXPECT_EQ(code, 0x1011);
    EXPECT_EQ(pressed, 1);
    // The head is now the release at 6.0, still one microsecond past this limit.
    EXPECT_FALSE(vesk_event_queue_pop_until(&q, &code, &pressed, 5, 999999));
    EXPECT_TRUE(vesk_event_queue_pop_until(&q, &code, &pressed, 7, 0));
    EXPECT_EQ(pressed, 0);
    // An empty queue gives false however late the limit is.
    EXPECT_FALSE(vesk_event_queue_pop_until(&q, &code, &pressed, 100, 0));
    EXPECT_FALSE(vesk_event_queue_pop(&q, &code, &pressed));
}

TEST(EventQueue, FullQueueDropsPressesButNeverReleases)
{
    EventQueue q;
    memset(&q, 0, sizeof q);
    // Starting at 17 makes the full ring wrap, so finding the oldest press cannot rely on slot 0
    // being the oldest entry.
    q.head = 17;
    // Even codes are releases and odd ones presses. The stamps rise with i, so each event goes to
    // the end and the order of codes is the order of age.
    for (int i = 0; i < EVENT_QUEUE_SIZE; i++)
        vesk_event_queue_push(&q, 0x1000 + i, i % 2 == 0 ? 0 : 1, 1, i);
    EXPECT_EQ(q.count, 256);
    // The 257th event, a press, is lost.
    vesk_event_queue_push(&q, 0x1ABC, 1, 1, 999);
    EXPECT_EQ(q.count, 256);
    // A release makes room by giving up the oldest press (code 0x1001).
    vesk_event_queue_push(&q, 0x1011, 0, 2, 0);
    std::vector<Popped> got = drain(&q);
    ASSERT_EQ(got.size(), 256u);
    // The oldest entry of all is a release and is kept; the gap is at 0x1001, the oldest press.
    EXPECT_EQ(got[0].code, 0x1000);
    EXPECT_EQ(got[1].code, 0x1002);
    // The new release has the latest stamp, 2 s against 1 s, so it comes out last.
    EXPECT_EQ(got.back(), (Popped{0x1011, 0, 2, 0}));
    for (const Popped &p : got)
        EXPECT_NE(p.code, 0x1ABC);

    // A queue of releases only: the oldest goes.
    for (int i = 0; i < EVENT_QUEUE_SIZE; i++)
        vesk_event_queue_push(&q, 0x1000 + i, 0, 1, i);
    // With no press left to give up, the release at 0x1000 goes, and 0x1001 becomes the head.
    vesk_event_queue_push(&q, 0x1100, 0, 3, 0);
    got = drain(&q);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(got[0].code, 0x1001);
    EXPECT_EQ(got.back().code, 0x1100);
}

}  // namespace
