/*
 * Prints a message to standard error first, then shows it in a modal SDL box if the environment
 * permits one.
 */
#include "platform/host/host.h"

#include <SDL.h>
#include <cstdlib>
#include <cstring>

static int dialogs_allowed()
{
    const char *off = getenv("VESK_HOST_NO_DIALOGS");
    // Unset, empty and "0" leave dialogs on; any other value, even "no", turns them off.
    if (off && off[0] && strcmp(off, "0") != 0)
        return 0;
    const char *display = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (display && display[0]) || (wayland && wayland[0]);
}

int host_message_box(const char *title, const char *text)
{
    fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    fflush(stderr);
    if (!dialogs_allowed())
        return 1;
    // Works without SDL_Init; it opens its own connection to the display.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text ? text : "", nullptr) != 0)
        return 0;
    return 1;
}
