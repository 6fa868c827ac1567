/*
 * Wraps allocation so that callers need no null check: a failed request closes any open audio
 * device and window, shows a message and exits.
 */
#include "files/services.h"
#include "platform/open_devices.h"
#include "platform/vesk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

[[noreturn]] static void xmalloc_fail()
{
    if (g_audio) {
        vesk_audio_close(g_audio);
        g_audio = nullptr;
    }
    if (g_window) {
        vesk_gl_window_close(g_window);
        g_window = nullptr;
    }
    vesk_message_box("Error", "Out of virtual memory");
    exit(1);
}

void *xmalloc(size_t size)
{
    // malloc(0) may give null; that must not look like running out of memory.
    void *p = malloc(size ? size : 1);
    if (!p)
        xmalloc_fail();
    return p;
}

void *xmalloc_array(size_t count, size_t size)
{
    // Dividing first catches a product that would wrap round to a small block; the test for size
    // avoids a division by zero.
    if (size && count > SIZE_MAX / size)
        xmalloc_fail();
    return xmalloc(count * size);
}

char *xstrdup(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)xmalloc(n);
    memcpy(copy, text, n);
    return copy;
}
