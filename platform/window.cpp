// The library's one window: opening and closing, fullscreen and windowed
// operation, focus changes and the window procedure.
#include "platform/host/host.h"
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cstdlib>
#include <cstring>

// Makes the options be read and logged at the first window opened in the run, not at later ones.
static int g_vesk_window_options_read;
static int g_vesk_option_threaded;

void vesk_window_set_busy(Window *window, int busy)
{
    // Under the window mutex, so a switch waits for a frame in progress to end.
    vesk_mutex_lock(window->window_mutex);
    // The lock spans only this store; the flag itself stays set through the switch, until the
    // matching call with 0.
    window->busy = busy;
    vesk_mutex_unlock(window->window_mutex);
}

// The lock is tried only once the window is in front. Both callers ignore the result, so a refusal
// costs a log line and nothing else.
static int vesk_window_foreground(Window *window)
{
    if (!host_window_foreground(window->native)) {
        vesk_log("SetForegroundWindow failed\n");
        return 0;
    }
    if (!host_window_lock_foreground(window->native)) {
        vesk_log("LockSetForegroundWindow failed\n");
        return 0;
    }
    vesk_log("Foregrounded and locked\n");
    return 1;
}

// Fits the wanted size to the listed modes and the desktop before asking the host for it.
static int vesk_display_set_mode(Window *window, int width, int height)
{
    int desktop_width, desktop_height;
    vesk_desktop_size(&desktop_width, &desktop_height);
    int chosen_width, chosen_height;
    vesk_display_mode_choose(vesk_display_modes(), width, height, desktop_width, desktop_height, &chosen_width,
                             &chosen_height);
    // Kept so that an activation can enter the same mode again after the window was minimised.
    window->mode_width = chosen_width;
    window->mode_height = chosen_height;
    // A size with a zero in it, or a choice equal to the desktop's own mode, is passed on as 0 x 0
    // instead of a mode size.
    if (width == 0 || height == 0 || (chosen_width == desktop_width && chosen_height == desktop_height))
        return host_window_enter_fullscreen(window->native, 0, 0);
    return host_window_enter_fullscreen(window->native, chosen_width, chosen_height);
}

// The flag is 0 while the mode is being changed and 1 afterwards.
static void vesk_window_enter_fullscreen(Window *window, int width, int height)
{
    window->fullscreen = 0;
    vesk_display_set_mode(window, width, height);
    window->fullscreen = 1;
}

// On failure it returns 0 and leaves what it has made in the record; the caller hands that to
// vesk_window_destroy.
static int vesk_window_create(Window *window)
{
    if (!host_video_init()) {
        host_window_failure_tell();
        vesk_error("Can't register window class\n");
        return 0;
    }
    // One zero is enough to replace both: 640 x 0 becomes the full desktop size.
    if (window->width == 0 || window->height == 0)
        vesk_desktop_size(&window->width, &window->height);
    vesk_log("Creating window\n");
    window->native = host_window_create(window->title, window->width, window->height, window->fullscreen);
    if (!window->native) {
        vesk_error("Can't create window!\n");
        return 0;
    }
    // Made before the window is tied to its record below, since messages reach the record through
    // that tie and their handling takes the locks.
    window->window_mutex = vesk_mutex_create();
    window->event_mutex = vesk_mutex_create();
    if (!window->window_mutex || !window->event_mutex)
        return 0;
    if (window->fullscreen) {
        vesk_display_set_mode(window, window->width, window->height);
        window->fullscreen = 1;
    }
    host_window_set_user_data(window->native, window);
    // Read back because vesk_window_message finds the record only this way; without it, messages
    // would be lost.
    if (host_window_user_data(window->native) != window) {
        vesk_error("Can't set window user data\n");
        return 0;
    }
    vesk_window_foreground(window);
    return 1;
}

// Also takes a half-built window: null mutexes and a null list are accepted, and the devices and
// native window are tested first. It does not free the record itself.
static void vesk_window_destroy(Window *window)
{
    vesk_mutex_destroy(window->window_mutex);
    vesk_mutex_destroy(window->event_mutex);
    window->window_mutex = nullptr;
    window->event_mutex = nullptr;
    free(window->axis_name_list.data);
    window->axis_name_list.data = nullptr;
    // Only cleared: it points either into the list just freed or to a static empty list.
    window->axis_names = nullptr;
    if (window->devices) {
        vesk_log("Closing input devices\n");
        vesk_devices_close(window);
    }
    if (window->native) {
        vesk_log("Destroying window\n");
        // Destroying a fullscreen window gives the desktop its own mode back.
        host_window_destroy(window->native);
        window->native = nullptr;
    }
    vesk_log("Window shutdown complete\n");
}

// Gives 1 when the name is in the list afterwards, whether new or already there, and 0 when it
// can't be added.
int vesk_window_add_axis_name(Window *window, const char *name)
{
    // The list is open only while the window opens.
    if (!window || !name || window->axis_names)
        return 0;
    const char *interned = vesk_intern(name);
    if (!interned)
        return 0;
    const char **names = (const char **)window->axis_name_list.data;
    for (int i = 0; i < window->axis_name_list.count; i++)
        if (strcmp(names[i], interned) == 0)
            return 1;
    // The elements are pointers, so the address of the pointer is passed, not the text.
    return vesk_grow_array_append(&window->axis_name_list, &interned);
}

// Creates the native window first, then opens the devices, and finally closes the axis list with a
// null entry. A failure of the creation undoes everything and gives null; a list that can't grow
// does not.
Window *vesk_window_open(const char *title, int width, int height, int flags)
{
    if (!title)
        title = "";
    size_t title_length = strlen(title);
    // The title sits right behind the record in the same allocation, so one free releases both.
    // The zero fill lets vesk_window_destroy run on a window that was only partly built.
    Window *window = (Window *)calloc(1, sizeof(Window) + title_length + 1);
    vesk_display_modes();
    if (!g_vesk_window_options_read) {
        g_vesk_window_options_read = 1;
        g_vesk_option_threaded = vesk_option_bool("threaded", 0);
        vesk_log("Options:\n");
        vesk_log("%10s [%s]\n", "threaded:", g_vesk_option_threaded ? "on" : "off");
        // Read for its log line only; the caller's flag decides fullscreen.
        vesk_option_bool("fullscreen", 0);
        if (g_vesk_option_threaded)
            vesk_log("Window, events and GL stay on one thread here: messages are pumped by the main thread\n");
    }
    if (!window)
        return nullptr;
    // The host clock already counts whole milliseconds: no timer resolution to raise.
    window->width = width;
    window->height = height;
    // The low byte holds the colour bits: flags 0x220 mean 32 bits and fullscreen.
    window->colour_bits = flags & 0xff;
    window->mode_width = 0;
    window->mode_height = 0;
    window->title = (char *)(window + 1);
    memcpy(window->title, title, title_length + 1);
    window->closing = 0;
    window->threaded = 0;
    window->fullscreen = (flags & VESK_WINDOW_FULLSCREEN) != 0;
    // Must be set before the first name is appended, since the append copies this many bytes.
    window->axis_name_list.element_size = sizeof(const char *);
    window->axis_name_list.capacity = 0;
    if (!vesk_window_create(window)) {
        // Makes the window procedure ignore messages that still arrive during the teardown.
        window->closing = 1;
        vesk_window_destroy(window);
        free(window);
        return nullptr;
    }

    vesk_dinput_open(window);
    vesk_cursor_device_add(window);
    // The null entry ends the list for readers, so names have to be added before it.
    const char *end = nullptr;
    vesk_grow_array_append(&window->axis_name_list, &end);
    GrowArray *list = &window->axis_name_list;
    if (list->count > 0) {
        // Gives back the spare capacity. If realloc fails the old block is still valid and stays
        // in use.
        void *shrunk = realloc(list->data, (size_t)list->count * sizeof(const char *));
        if (shrunk) {
            list->data = shrunk;
            list->capacity = list->count;
        }
        // Taken after the realloc, which may have moved the block. From here on
        // vesk_window_add_axis_name refuses new names.
        window->axis_names = (const char **)list->data;
    } else {
        // Not even the terminator fitted: an empty list that needs no memory.
        static const char *const EMPTY[1] = {nullptr};
        window->axis_names = (const char **)EMPTY;
    }

    vesk_alias_add("cursor-left", "Mouse Left");
    vesk_alias_add("cursor-middle", "Mouse Middle");
    vesk_alias_add("cursor-right", "Mouse Right");
    return window;
}

void vesk_window_close(Window *window)
{
    if (!window)
        return;
    // Set before the teardown, so that messages arriving meanwhile don't touch mutexes already
    // destroyed.
    window->closing = 1;
    vesk_window_destroy(window);
    free(window);
}

// Only posts the request and returns 1 at once, so the result does not say whether the switch
// worked.
int vesk_window_set_display(Window *window, int width, int height, int flags)
{
    if (!window)
        return 1;
    // Handled by the window procedure at the next pump, outside any frame.
    host_window_post(window->native, (flags & VESK_WINDOW_FULLSCREEN) ? VESK_MESSAGE_FULLSCREEN : VESK_MESSAGE_WINDOWED,
                     width, height);
    return 1;
}

// Host time of the message handled last, in milliseconds.
static int64_t g_vesk_message_ms;

// Splits the stored time: 12345 ms becomes 12 s and 345000 microseconds. Either pointer may be
// null.
void vesk_message_time(int *seconds, int *microseconds)
{
    int64_t ms = g_vesk_message_ms;
    if (seconds)
        *seconds = (int)(ms / 1000);
    if (microseconds)
        *microseconds = (int)(ms % 1000) * 1000;
}

// Applies one host message to its window. A null window covers messages whose native window has no
// record tied to it.
void vesk_window_proc(Window *window, const HostMessage *message)
{
    if (!window || window->closing)
        return;
    g_vesk_message_ms = message->ms;
    int s, us;
    switch (message->kind) {
    case HOST_MESSAGE_SIZE:
        // Only a window with GL takes over the new size; the lock makes width and height change
        // together for others that hold it.
        if (window->gl) {
            vesk_mutex_lock(window->window_mutex);
            window->width = message->width;
            window->height = message->height;
            vesk_mutex_unlock(window->window_mutex);
        }
        vesk_log("WM_SIZE message %dx%d\n", window->width, window->height);
        break;
    case HOST_MESSAGE_INPUT:
        // Input is stamped with the message's own time, not the time of the pump, so a late pump
        // does not shift it.
        vesk_message_time(&s, &us);
        vesk_window_push_event(window, message->code, message->pressed, s, us);
        break;
    case HOST_MESSAGE_CLOSE:
        // The close box only asks; the game decides.
        vesk_window_push_event_now(window, EVENT_CLOSE, 1);
        break;
    case HOST_MESSAGE_ACTIVATE:
        // A fullscreen window enters its remembered mode again on activation and minimises on
        // losing it; a windowed one does neither. Busy is set around both.
        if (window->fullscreen) {
            vesk_window_set_busy(window, 1);
            if (message->pressed) {
                vesk_window_enter_fullscreen(window, window->mode_width, window->mode_height);
            } else {
                // The desktop gets its mode back as the window minimises.
                host_window_minimise(window->native);
            }
            vesk_window_set_busy(window, 0);
        }
        if (message->pressed)
            vesk_window_foreground(window);
        break;
    // Requests posted to the window itself. Display switches arrive here from
    // vesk_window_set_display, with the wanted size in the message.
    case HOST_MESSAGE_PRIVATE:
        if (message->param == VESK_MESSAGE_CLOSING) {
            window->closing = 1;
        } else if (message->param == VESK_MESSAGE_FULLSCREEN) {
            vesk_window_set_busy(window, 1);
            vesk_window_enter_fullscreen(window, message->width, message->height);
            window->fullscreen = 1;
            vesk_window_set_busy(window, 0);
        } else if (message->param == VESK_MESSAGE_WINDOWED) {
            vesk_window_set_busy(window, 1);
            // Cleared before the host call, so an activation message handled from here on leaves
            // the mode alone.
            window->fullscreen = 0;
            host_window_leave_fullscreen(window->native, message->width, message->height);
            vesk_window_set_busy(window, 0);
        }
        break;
    default:
        break;
    }
}

// Finds the record by way of the native window's user data, as a message carries only an id.
static void vesk_window_message(const HostMessage *message, void *)
{
    HostWindow *native = host_window_from_id(message->window_id);
    vesk_window_proc((Window *)host_window_user_data(native), message);
}

// The window is not used: one pump serves whatever messages are waiting and sorts them by id.
void vesk_window_pump(Window *)
{
    host_events_pump(vesk_window_message, nullptr);
}

void *vesk_window_handle(Window *window)
{
    return window ? window->native : nullptr;
}

// The list ends with a null entry and belongs to the window, so it must not be used after closing.
const char *const *vesk_window_axis_names(Window *window)
{
    return window ? window->axis_names : nullptr;
}
