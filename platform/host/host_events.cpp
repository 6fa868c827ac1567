// SDL events become window messages: keys with PC set-1 scan codes, characters
// (Latin-1, with the control characters SDL never sends), mouse buttons, close,
// focus, size and the library's private messages.
#include "platform/host/host.h"
#include "platform/host/host_window.h"

#include <SDL.h>
#include <cstring>

// Pairs an SDL key position with a PC scan code. Bit 0x100 tells apart keys that share a low byte:
// Enter 0x1C and Keypad Enter 0x11C, Pause 0x45 and Num Lock 0x145.
struct ScanPair {
    int sdl;
    int scan;
};

// Every key the game names, plus Alt, Print Screen, Scroll Lock, the logo keys and Menu.
// From SDL's scan codes, not Linux key codes: those differ for Pause and Num Lock.
static const ScanPair SCAN_TABLE[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D}, {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151}, {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B}, {SDL_SCANCODE_RGUI, 0x15C},
    {SDL_SCANCODE_APPLICATION, 0x15D},
};

int host_scan_code(int sdl_scancode)
{
    for (const ScanPair &p : SCAN_TABLE)
        if (p.sdl == sdl_scancode)
            return p.scan;
    return 0;
}

// The reverse search takes the first match, so 0x2B, listed twice, comes back as
// SDL_SCANCODE_BACKSLASH and never as SDL_SCANCODE_NONUSHASH.
int host_sdl_scancode(int scan)
{
    for (const ScanPair &p : SCAN_TABLE)
        if (p.scan == scan)
            return p.sdl;
    return SDL_SCANCODE_UNKNOWN;
}

// Keyed by the same codes as SCAN_TABLE; a key added there needs a row here too, or host_key_name
// returns an empty string for it.
struct KeyName {
    int scan;
    const char *name;
};

// The names the key-name call of the system gives, in plain English on every machine
// so that settings files stay portable.
static const KeyName KEY_NAMES[] = {
    {0x01, "Esc"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "-"},
    {0x0D, "="}, {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x10, "Q"}, {0x11, "W"}, {0x12, "E"},
    {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"}, {0x17, "I"}, {0x18, "O"},
    {0x19, "P"}, {0x1A, "["}, {0x1B, "]"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"}, {0x1E, "A"},
    {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"},
    {0x25, "K"}, {0x26, "L"}, {0x27, ";"}, {0x28, "'"}, {0x29, "`"}, {0x2A, "Left Shift"},
    {0x2B, "\\"}, {0x2C, "Z"}, {0x2D, "X"}, {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"},
    {0x31, "N"}, {0x32, "M"}, {0x33, ","}, {0x34, "."}, {0x35, "/"}, {0x36, "Right Shift"},
    {0x37, "Keypad *"}, {0x38, "Left Alt"}, {0x39, "Space"}, {0x3A, "Caps Lock"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x45, "Pause"},
    {0x46, "Scroll Lock"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4A, "Keypad -"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4E, "Keypad +"}, {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."}, {0x56, "Extra \\"}, {0x57, "F11"}, {0x58, "F12"},
    {0x11C, "Keypad Enter"}, {0x11D, "Right Ctrl"}, {0x135, "Keypad /"}, {0x137, "Print Screen"},
    {0x138, "Right Alt"}, {0x145, "Num Lock"}, {0x147, "Home"}, {0x148, "Up"}, {0x149, "Page Up"},
    {0x14B, "Left"}, {0x14D, "Right"}, {0x14F, "End"}, {0x150, "Down"}, {0x151, "Page Down"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x15B, "Left Logo"}, {0x15C, "Right Logo"},
    {0x15D, "Menu"},
};

const char *host_key_name(int scan)
{
    for (const KeyName &k : KEY_NAMES)
        if (k.scan == scan)
            return k.name;
    return "";
}

// Turns SDL's 32-bit stamp into host_clock_ms time by adding the offset between the two clocks.
// With offset 0, now 4294968296 and stamp 900, the gap exceeds 2^31, so 2^32 is added once and the
// result is 4294968196, 100 ms before now.
static int64_t event_stamp(const HostEventClock *clock, uint32_t timestamp)
{
    int64_t ms = clock->offset_ms + timestamp;
    // SDL's stamp wraps after 49 days of running.
    while (clock->now_ms - ms > 0x80000000LL)
        ms += 0x100000000LL;
    // The offset comes from two separate clock reads, so a fresh stamp can land slightly in the
    // future; no event is dated later than now.
    if (ms > clock->now_ms)
        ms = clock->now_ms;
    return ms;
}

// Appends one input message at out[n] and returns the new count. When out is full it returns n
// unchanged, so surplus messages are dropped and callers can chain calls without checking.
static int message_input(HostMessage *out, int n, int max, uint32_t window_id, int code, int pressed,
                         int64_t ms)
{
    if (n >= max)
        return n;
    HostMessage *m = &out[n];
    SDL_zerop(m);
    m->kind = HOST_MESSAGE_INPUT;
    m->window_id = window_id;
    m->code = code;
    m->pressed = pressed;
    m->ms = ms;
    return n + 1;
}

// The control character a key-down types (what the system adds after the key
// message), or 0.
static int control_character(const SDL_Keysym *key)
{
    // Chosen by key position before the modifiers are looked at, so Ctrl + Backspace still gives
    // 8. Further down, Ctrl with a letter gives the letter's place in the alphabet: Ctrl + C is 3.
    switch (key->scancode) {
    case SDL_SCANCODE_BACKSPACE:
        return 8;
    case SDL_SCANCODE_TAB:
        return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return 13;
    case SDL_SCANCODE_ESCAPE:
        return 27;
    case SDL_SCANCODE_DELETE:
        return 127;
    default:
        break;
    }
    // Ctrl with Alt is AltGr, whose characters come as text.
    if ((key->mod & KMOD_CTRL) && !(key->mod & KMOD_ALT) && key->sym >= 'a' && key->sym <= 'z')
        return key->sym - 'a' + 1;
    return 0;
}

// Decodes one UTF-8 code point at text; returns the bytes used (at least 1) and the
// code point, or -1 for a malformed sequence.
static int utf8_next(const unsigned char *text, int *code_point)
{
    // The lead byte's high bits give the length and its low bits start the value: for "é", bytes
    // C3 A9, the lead leaves 3, and 3 * 64 + 0x29 is 233.
    unsigned c = text[0];
    int length, value;
    if (c < 0x80) {
        *code_point = (int)c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2, value = (int)(c & 0x1F);
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, value = (int)(c & 0x0F);
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, value = (int)(c & 0x07);
    } else {
        *code_point = -1;
        return 1;
    }
    for (int i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80) {
            *code_point = -1;
            // Stops before the offending byte, which is then decoded as a lead of its own. A
            // terminator inside a cut-off sequence therefore ends the caller's loop instead of
            // being stepped over.
            return i;
        }
        value = (value << 6) | (int)(text[i] & 0x3F);
    }
    *code_point = value;
    return length;
}

// Turns one SDL event into zero or more messages in out and returns their number, at most max.
// What it remembers between events, such as Alt being down, lives in state, and state's now_ms
// must be fresh because stamps are clamped to it. One press can give two messages: Enter gives
// 0x101C for the key, then 13 for the character.
int host_event_translate(const SDL_Event *event, HostTranslateState *state, HostMessage *out, int max)
{
    int n = 0;
    const HostEventClock *clock = &state->clock;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_KeyboardEvent *key = &event->key;
        // The repeat field is not looked at, so a key held down gives further presses without
        // releases between them.
        int pressed = event->type == SDL_KEYDOWN;
        // Left Alt without Ctrl makes presses system keys. AltGr (Right Alt, or
        // Ctrl + Alt as some keyboards send it) is no system key: it types
        // characters such as "@" on many layouts.
        state->alt_down = (key->keysym.mod & KMOD_LALT) && !(key->keysym.mod & KMOD_CTRL);
        int scan = host_scan_code(key->keysym.scancode);
        // Presses with Alt held, the Alt keys themselves and F10 are system keys
        // the window never sees. Releases always arrive: a release lost while Alt
        // is down would leave a control held forever.
        if (pressed && (state->alt_down || key->keysym.scancode == SDL_SCANCODE_LALT ||
                        key->keysym.scancode == SDL_SCANCODE_RALT || key->keysym.scancode == SDL_SCANCODE_F10))
            return 0;
        int64_t ms = event_stamp(clock, key->timestamp);
        // Codes fall into separate ranges: characters 0 to 255, keys from 0x1000, mouse buttons
        // from 0x2000. The A key, scan code 0x1E, becomes 0x101E.
        if (scan)
            n = message_input(out, n, max, key->windowID, 0x1000 + scan, pressed, ms);
        if (pressed) {
            int c = control_character(&key->keysym);
            if (c)
                n = message_input(out, n, max, key->windowID, c, 1, ms);
        }
        return n;
    }
    case SDL_TEXTINPUT: {
        // Text events carry no modifiers, so the test below relies on alt_down as the latest key
        // or focus event left it.
        const SDL_TextInputEvent *text = &event->text;
        // The key that typed it was a system key: Alt + a letter types nothing.
        if (state->alt_down)
            return 0;
        int64_t ms = event_stamp(clock, text->timestamp);
        const unsigned char *p = (const unsigned char *)text->text;
        const unsigned char *end = p + strnlen(text->text, sizeof text->text);
        while (p < end && *p) {
            int code_point;
            // At least one byte is used each time, so the loop ends even on malformed text.
            p += utf8_next(p, &code_point);
            // Only Latin-1 gets through: "é" becomes 233, while "€" (8364) and malformed bytes
            // (-1) are dropped without a message.
            if (code_point >= 0 && code_point <= 255)
                n = message_input(out, n, max, text->windowID, code_point, 1, ms);
        }
        return n;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const SDL_MouseButtonEvent *b = &event->button;
        int code;
        if (b->button == SDL_BUTTON_LEFT)
            code = 0x2000;
        else if (b->button == SDL_BUTTON_MIDDLE)
            code = 0x2001;
        else if (b->button == SDL_BUTTON_RIGHT)
            code = 0x2002;
        else
            return 0;
        return message_input(out, n, max, b->windowID, code, event->type == SDL_MOUSEBUTTONDOWN,
                             event_stamp(clock, b->timestamp));
    }
    case SDL_WINDOWEVENT: {
        const SDL_WindowEvent *w = &event->window;
        // Checked before anything is written, since these cases fill out[0] directly instead of
        // going through message_input.
        if (max < 1)
            return 0;
        SDL_zerop(out);
        out->window_id = w->windowID;
        switch (w->event) {
        case SDL_WINDOWEVENT_CLOSE:
            out->kind = HOST_MESSAGE_CLOSE;
            out->ms = clock->now_ms;
            return 1;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            out->kind = HOST_MESSAGE_SIZE;
            out->width = w->data1;
            out->height = w->data2;
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Alt let go in another window (Alt-Tab) sends us no key event.
            state->alt_down = 0;
            out->kind = HOST_MESSAGE_ACTIVATE;
            out->pressed = w->event == SDL_WINDOWEVENT_FOCUS_GAINED;
            return 1;
        default:
            return 0;
        }
    }
    default:
        // private_type stays 0 until SDL grants an event number, and until then nothing is taken
        // for a private message.
        if (state->private_type && event->type == state->private_type && max >= 1) {
            SDL_zerop(out);
            out->kind = HOST_MESSAGE_PRIVATE;
            out->window_id = event->user.windowID;
            out->param = event->user.code;
            // Undoes the packing in host_window_post: 800 x 600 travels as 0x03200258 and splits
            // into 0x0320 and 0x0258.
            uint32_t size = (uint32_t)(uintptr_t)event->user.data1;
            out->width = (int)(size >> 16);
            out->height = (int)(size & 0xFFFF);
            return 1;
        }
        return 0;
    }
}

// The one translator state of the process: host_window_post, host_event_ms and the pump share its
// private type and clock.
static HostTranslateState g_host_translate;

static uint32_t host_private_type()
{
    if (!g_host_translate.private_type) {
        // SDL has a limited range of event numbers and takes none back, so one is asked for and
        // cached. A refusal leaves 0, and the next call asks again.
        Uint32 type = SDL_RegisterEvents(1);
        if (type != (Uint32)-1)
            g_host_translate.private_type = type;
    }
    return g_host_translate.private_type;
}

// Queues the message through SDL rather than calling the handler, so it arrives in order with the
// other events when host_events_pump polls it. Returns 0 when there is no window, no event number,
// or SDL does not queue the event.
int host_window_post(HostWindow *window, int param, int width, int height)
{
    uint32_t type = host_private_type();
    if (!type || !window)
        return 0;
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.user.windowID = host_window_id(window);
    event.user.code = param;
    // Both sizes ride in the pointer value itself, so there is nothing to allocate or free; only
    // the low 16 bits of each survive, a range of 0..65535.
    event.user.data1 = (void *)(uintptr_t)(((uint32_t)(width & 0xFFFF) << 16) | (uint32_t)(height & 0xFFFF));
    return SDL_PushEvent(&event) == 1;
}

// Reads now afresh on each call but measures the offset once, so stamps from different calls stay
// on one scale. If the host clock reads 5000 when SDL_GetTicks gives 2000, the offset is 3000 and
// a stamp of 1900 becomes 4900.
int64_t host_event_ms(uint32_t timestamp)
{
    HostEventClock *clock = &g_host_translate.clock;
    clock->now_ms = host_clock_ms();
    if (!clock->offset_taken) {
        clock->offset_ms = clock->now_ms - (int64_t)SDL_GetTicks();
        clock->offset_taken = 1;
    }
    return event_stamp(clock, timestamp);
}

// Drains the SDL queue, passing each message to handle before the next event is polled. With a
// null handle the queue is still emptied, and input routing and the Alt state still follow the
// events.
void host_events_pump(HostMessageHandler handle, void *user)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    host_private_type();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        host_event_ms(0);  // takes the offset once and reads now
        host_input_route(&event);
        HostMessage messages[HOST_MESSAGES_MAX];
        int n = host_event_translate(&event, &g_host_translate, messages, HOST_MESSAGES_MAX);
        for (int i = 0; i < n; i++)
            if (handle)
                handle(&messages[i], user);
    }
}
