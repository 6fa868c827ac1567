// The display mode list and the choice of a fullscreen mode.
#include "platform/host/host_window.h"
#include "platform/window_record.h"

#include <cstdlib>

// Builds the list of display modes once, keeps it in this pointer, and picks a fullscreen size
// from such a list. The desktop's mode comes first, followed by the driver's modes without
// duplicates, and an all-zero entry ends the list. Readers walk to that entry, as no count is
// stored.
static DisplayMode *g_vesk_display_modes;

static int depth_listed(int depth)
{
    return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

DisplayMode *vesk_display_modes_build(const HostDisplayMode *registry, int registry_ok,
                                      const HostDisplayMode *modes, int count)
{
    if (count < 0)
        count = 0;
    // Two extra entries leave room for the desktop mode and the terminator.
    DisplayMode *list = (DisplayMode *)calloc((size_t)count + 2, sizeof *list);
    if (!list)
        return nullptr;
    int n = 0;
    if (registry_ok) {
        if (depth_listed(registry->depth)) {
            list[n++] = {registry->width, registry->height, registry->depth};
            vesk_log("Registry mode is %dx%dx%d@%dhz\n", registry->width, registry->height, registry->depth,
                     registry->refresh);
        } else {
            vesk_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", registry->width, registry->height,
                     registry->depth, registry->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const HostDisplayMode *m = &modes[i];
        if (!depth_listed(m->depth)) {
            vesk_log("Found mode %dx%dx%d@%dhz (ignored)\n", m->width, m->height, m->depth, m->refresh);
            continue;
        }
        int seen = 0;
        // Refresh rate is not compared, so 1024x768x32 at 60 and at 75 Hz make one entry. A driver
        // mode equal to the desktop's is dropped too.
        for (int j = 0; j < n && !seen; j++)
            seen = list[j].width == m->width && list[j].height == m->height && list[j].depth == m->depth;
        if (seen)
            continue;
        list[n++] = {m->width, m->height, m->depth};
        vesk_log("Found mode %dx%dx%d@%dhz\n", m->width, m->height, m->depth, m->refresh);
    }
    list[n] = {0, 0, 0};
    return list;
}

const DisplayMode *vesk_display_modes()
{
    // A failed build leaves the pointer null, so the next call tries again.
    if (g_vesk_display_modes)
        return g_vesk_display_modes;
    HostDisplayMode registry = {};
    int registry_ok = host_desktop_mode(&registry);
    int count = host_display_mode_count();
    // The extra entry keeps the request above zero bytes when the driver reports no modes, so null
    // still means failure.
    HostDisplayMode *modes = (HostDisplayMode *)calloc((size_t)count + 1, sizeof *modes);
    if (!modes)
        return nullptr;
    int n = 0;
    // The driver's modes from index 0 until the enumeration fails.
    while (n < count && host_display_mode(n, &modes[n]))
        n++;
    g_vesk_display_modes = vesk_display_modes_build(&registry, registry_ok, modes, n);
    free(modes);
    return g_vesk_display_modes;
}

int vesk_desktop_size(int *width, int *height)
{
    HostDisplayMode registry;
    // On failure the outputs still get a usable size; only the return value tells it from a real
    // one.
    if (!host_desktop_mode(&registry)) {
        *width = 640;
        *height = 480;
        return 0;
    }
    *width = registry.width;
    *height = registry.height;
    return 1;
}

void vesk_display_mode_choose(const DisplayMode *modes, int width, int height, int desktop_width,
                              int desktop_height, int *out_width, int *out_height)
{
    *out_width = desktop_width;
    *out_height = desktop_height;
    // The desktop size is already in the outputs, so a zero width or height selects it.
    if (width == 0 || height == 0 || !modes)
        return;
    const DisplayMode *best = nullptr;
    for (const DisplayMode *m = modes; m->width || m->height || m->depth; m++) {
        if (m->width < width || m->height < height)
            continue;
        // The smallest sum of width and height wins, and the earlier entry wins a tie. Asking for
        // 1000x700 among 1280x1024, 1024x768 and 800x600 gives 1024x768: the last is too small and
        // 1792 beats 2304.
        if (!best || m->width + m->height < best->width + best->height)
            best = m;
    }
    if (best) {
        *out_width = best->width;
        *out_height = best->height;
    }
}
