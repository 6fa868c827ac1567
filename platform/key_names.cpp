// Names of event codes: keys, the special names, device buttons, aliases, and the
// store of interned names.
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// In g_vesk_event_names the code is a complete event code; in g_vesk_key_names it is a scan index
// that still needs EVENT_KEY_BASE added.
struct CodeName {
    int code;
    const char *name;
};

static const CodeName g_vesk_event_names[] = {
    {EVENT_CLOSE, "Close"},
    {EVENT_MOUSE_LEFT, "Mouse Left"},
    {EVENT_MOUSE_MIDDLE, "Mouse Middle"},
    {EVENT_MOUSE_RIGHT, "Mouse Right"},
};

// Table order matters: the loose comparison takes the first match.
static const CodeName g_vesk_key_names[] = {
    {1, "Esc"}, {11, "0"}, {2, "1"}, {3, "2"},
    {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"},
    {8, "7"}, {9, "8"}, {10, "9"}, {30, "A"},
    {48, "B"}, {46, "C"}, {32, "D"}, {18, "E"},
    {33, "F"}, {34, "G"}, {35, "H"}, {23, "I"},
    {36, "J"}, {37, "K"}, {38, "L"}, {50, "M"},
    {49, "N"}, {24, "O"}, {25, "P"}, {16, "Q"},
    {19, "R"}, {31, "S"}, {20, "T"}, {22, "U"},
    {47, "V"}, {17, "W"}, {45, "X"}, {21, "Y"},
    {44, "Z"}, {12, "-"}, {13, "="}, {26, "["},
    {27, "]"}, {39, ";"}, {40, "'"}, {41, "`"},
    {43, "\\"}, {51, ","}, {52, "."}, {53, "/"},
    {14, "Backspace"}, {15, "Tab"}, {28, "Enter"}, {29, "Left Ctrl"},
    {42, "Left Shift"}, {54, "Right Shift"}, {57, "Space"}, {57, " "},
    {58, "Caps Lock"}, {285, "Right Ctrl"}, {338, "Insert"}, {339, "Delete"},
    {327, "Home"}, {335, "End"}, {329, "Page Up"}, {337, "Page Down"},
    {328, "Up"}, {336, "Down"}, {331, "Left"}, {333, "Right"},
    {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"},
    {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"},
    {67, "F9"}, {68, "F10"}, {87, "F11"}, {88, "F12"},
    {69, "Pause"}, {325, "Num Lock"}, {309, "Keypad /"}, {55, "Keypad *"},
    {74, "Keypad -"}, {71, "Keypad 7"}, {72, "Keypad 8"}, {73, "Keypad 9"},
    {78, "Keypad +"}, {75, "Keypad 4"}, {76, "Keypad 5"}, {77, "Keypad 6"},
    {79, "Keypad 1"}, {80, "Keypad 2"}, {81, "Keypad 3"}, {284, "Keypad Enter"},
    {82, "Keypad 0"}, {83, "Keypad ."},
};

#define OS_KEY_NAMES 512
// Indexed by scan. Entries are null until os_key_names_read has run and never null after it, so
// readers call it first and then test only the first character.
static const char *g_vesk_os_key_names[OS_KEY_NAMES];
static int g_vesk_os_key_names_read;

// Node and text share one allocation; text[1] already counts the terminator, so sizeof plus the
// string length is enough.
struct InternedName {
    InternedName *next;
    char text[1];
};
// Kept in strcmp order without duplicates. Nodes are never freed, so an interned pointer stays
// valid.
static InternedName *g_vesk_interned;

struct NameAlias {
    NameAlias *next;
    char *name;
    char *target;
};
static NameAlias *g_vesk_aliases;

const char *vesk_intern(const char *text)
{
    if (!text)
        return nullptr;
    // Walks the links rather than the nodes, so inserting at the head needs no special case. With
    // "A" and "C" stored, "B" stops at the link to "C" and goes in there.
    InternedName **at = &g_vesk_interned;
    while (*at) {
        int c = strcmp((*at)->text, text);
        if (c == 0)
            return (*at)->text;
        if (c > 0)
            break;
        at = &(*at)->next;
    }
    size_t length = strlen(text);
    InternedName *node = (InternedName *)malloc(sizeof(InternedName) + length);
    if (!node)
        return nullptr;
    memcpy(node->text, text, length + 1);
    node->next = *at;
    *at = node;
    return node->text;
}

static void os_key_names_read()
{
    if (g_vesk_os_key_names_read)
        return;
    g_vesk_os_key_names_read = 1;
    for (int scan = 0; scan < OS_KEY_NAMES; scan++) {
        const char *name = vesk_intern(host_key_name(scan));
        // A key without a name gets an empty string, which keeps the [0] tests in the lookups
        // valid.
        g_vesk_os_key_names[scan] = name ? name : "";
    }
}

// Takes an unsigned char because isspace and tolower are undefined for negative values other than
// EOF.
static int loose_map(unsigned char c)
{
    if (c == '_' || isspace(c))
        return ' ';
    return tolower(c);
}

// Ignores case and treats an underscore or any whitespace as a space, so "left_ctrl" equals "Left
// Ctrl". Runs are not collapsed: two spaces do not match one.
int vesk_name_compare_loose(const char *a, const char *b)
{
    const unsigned char *p = (const unsigned char *)a, *q = (const unsigned char *)b;
    for (;;) {
        int x = loose_map(*p), y = loose_map(*q);
        if (x != y || !*p)
            return x - y;
        p++;
        q++;
    }
}

// Returns 1 only when the alias was added; the first alias for a name wins.
int vesk_alias_add(const char *name, const char *target)
{
    if (!name || !target)
        return 0;
    for (NameAlias *a = g_vesk_aliases; a; a = a->next) {
        if (strcmp(a->name, name) == 0) {
            vesk_log("Second alias for '%s' ('%s') ignored\n", name, target);
            return 0;
        }
    }
    size_t name_length = strlen(name), target_length = strlen(target);
    // One block holds the node and both strings behind it; the 2 is for their terminators.
    NameAlias *alias = (NameAlias *)malloc(sizeof(NameAlias) + name_length + target_length + 2);
    if (!alias) {
        vesk_log("Can't alias %s to %s -- out of memory\n", name, target);
        return 0;
    }
    alias->name = (char *)(alias + 1);
    alias->target = alias->name + name_length + 1;
    memcpy(alias->name, name, name_length + 1);
    memcpy(alias->target, target, target_length + 1);
    alias->next = g_vesk_aliases;
    g_vesk_aliases = alias;
    return 1;
}

// Resolves a single step with an exact comparison: a target that is itself an alias is not
// followed. Without a match the caller's own pointer comes back.
const char *vesk_alias_lookup(const char *name)
{
    if (!name)
        return name;
    for (NameAlias *a = g_vesk_aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0)
            return a->target;
    return name;
}

typedef int (*NameCompare)(const char *, const char *);

int vesk_key_code_lookup(int *code, const char *name)
{
    if (!name)
        return 0;
    os_key_names_read();
    static const NameCompare COMPARES[2] = {strcmp, vesk_name_compare_loose};
    // The exact pass covers all three tables before the loose one starts, so an exact match in the
    // last table beats a loose match in the first.
    for (NameCompare compare : COMPARES) {
        for (const CodeName &n : g_vesk_event_names) {
            if (compare(n.name, name) == 0) {
                *code = n.code;
                return 1;
            }
        }
        // An empty entry is a key without a name: it never matches.
        for (int scan = 0; scan < OS_KEY_NAMES; scan++) {
            if (g_vesk_os_key_names[scan][0] && compare(g_vesk_os_key_names[scan], name) == 0) {
                *code = EVENT_KEY_BASE + scan;
                return 1;
            }
        }
        for (const CodeName &n : g_vesk_key_names) {
            if (compare(n.name, name) == 0) {
                *code = EVENT_KEY_BASE + n.code;
                return 1;
            }
        }
    }
    unsigned value;
    // Reads back the hex names vesk_key_name makes for unnamed keys: "0xc8" gives EVENT_KEY_BASE +
    // 200. The limit is the last index of the OS name table.
    if (sscanf(name, "0x%x", &value) == 1 && value <= 0x1FF) {
        *code = EVENT_KEY_BASE + (int)value;
        return 1;
    }
    return 0;
}

int vesk_key_code(Window *window, int *code, const char *name)
{
    name = vesk_alias_lookup(name);
    if (!name)
        return 0;
    if (vesk_key_code_lookup(code, name))
        return 1;
    char device_name[64];
    int n;
    // Accepts "pad.key[3]" or "pad button 3". %63s stops at whitespace, so a device name with
    // spaces needs the first form.
    if (sscanf(name, "%63[^.].key[%d]", device_name, &n) != 2 && sscanf(name, "%63s button %d", device_name, &n) != 2)
        return 0;
    if (n < 0 || n > 255)
        return 0;
    InputDevice *device = vesk_device_find(window, device_name);
    if (!device || device->button_count <= n)
        return 0;
    // Looking up a button also enables the device's buttons; the lookup succeeds whatever
    // enable_buttons returns.
    device->buttons_enabled = device->ops->enable_buttons(device);
    *code = device->id + n;
    return 1;
}

const char *vesk_device_button_name(InputDevice *device, int code)
{
    if (!device)
        return nullptr;
    char text[1100];
    snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xff);
    // The text is local, so the interned copy is what outlives the call.
    return vesk_intern(text);
}

const char *vesk_key_name(Window *window, int code)
{
    for (const CodeName &n : g_vesk_event_names)
        if (n.code == code)
            return n.name;
    if (code < EVENT_KEY_BASE || code > EVENT_KEY_BASE + 0x1FF) {
        // The upper 16 bits select the device and the low byte the button: 0x20005 is button 5 of
        // the device with id 0x20000.
        int id = (int)((unsigned)code & 0xFFFF0000u);
        for (InputDevice *d = window ? window->devices : nullptr; d; d = d->next)
            if (d->id == id)
                return vesk_device_button_name(d, code);
        return nullptr;
    }
    os_key_names_read();
    int scan = code - EVENT_KEY_BASE;
    // The OS name takes precedence over the built-in table.
    if (g_vesk_os_key_names[scan][0])
        return g_vesk_os_key_names[scan];
    // The first entry wins, so scan 57 gives "Space" and not " ".
    for (const CodeName &n : g_vesk_key_names)
        if (n.code == scan)
            return vesk_intern(n.name);
    char text[16];
    snprintf(text, sizeof text, "0x%x", scan);
    return vesk_intern(text);
}
