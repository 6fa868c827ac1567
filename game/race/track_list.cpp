// The lists start-up builds from the file index: the track folders with their
// long names, the demo files, and the video modes of the display.
#include "files/file_index.h"
#include "files/stream.h"
#include "files/services.h"
#include "track/track_files.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Each suffix starts with its only slash, which track_list_build relies on to cut off the folder
// name.
static const char *const TERRAIN_SUFFIXES[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                               "/terrain.hf.gz.scram"};
static const int DESC_MAX = 255;

// The length test comes first, so the pointer never moves before the start of a short text.
static int text_ends_with(const char *text, const char *end)
{
    size_t n = strlen(text), m = strlen(end);
    return n >= m && strcmp(text + n - m, end) == 0;
}

// Copies n bytes and adds the terminator, so the source may be a part of a longer text. The caller
// frees the copy; null means no memory.
static char *text_copy(const char *text, size_t n)
{
    char *copy = (char *)malloc(n + 1);
    if (!copy)
        return nullptr;
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

// Returns -1 only when the file does not open; a failed read counts as an empty file. The buffer
// gets no terminator, so callers must stay within the returned length.
int desc_read_file(const char *name, char *buf, int size)
{
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return -1;
    int got = (int)stream_read(stream, buf, (size_t)size);
    stream_close(stream);
    return got < 0 ? 0 : got;
}

// Case-blind order; equal names stay where they are.
static int long_name_greater(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb)
            return ca > cb;
        if (!ca)
            return 0;
    }
}

void track_list_free()
{
    for (int i = 0; i < g_track_count; i++) {
        // A track without its own long name shares the folder's pointer, which must be freed only
        // once.
        if (g_track_long_names && g_track_long_names[i] != g_track_dirs[i])
            free((void *)g_track_long_names[i]);
        free((void *)g_track_dirs[i]);
    }
    free((void *)g_track_dirs);
    free((void *)g_track_long_names);
    g_track_dirs = g_track_long_names = nullptr;
    g_track_count = 0;
    g_cfg_track.options = nullptr;
    g_cfg_track.count = 0;
    g_cfg_track.index = 0;
}

// Takes a null-ended name list and copies what it keeps. Returns the number of tracks, 0 when
// there are none or memory runs out.
int track_list_build(const char *const *names, DescReadFunction desc_read)
{
    // Clearing first also resets the track setting, so every early return below leaves a
    // consistent empty list.
    track_list_free();
    int room = 16, count = 0;
    const char **dirs = (const char **)malloc(sizeof(char *) * room);
    if (!dirs)
        return 0;
    for (int i = 0; names && names[i]; i++) {
        int is_terrain = 0;
        for (const char *suffix : TERRAIN_SUFFIXES)
            is_terrain |= text_ends_with(names[i], suffix);
        if (!is_terrain)
            continue;
        const char *slash = strrchr(names[i], '/');
        if (count == room) {
            const char **grown = (const char **)realloc(dirs, sizeof(char *) * room * 2);
            // A failed realloc leaves the old block valid, so this folder is skipped and those
            // already gathered are kept.
            if (!grown)
                continue;
            dirs = grown;
            room *= 2;
        }
        // The last slash is the one that starts the suffix: "tracks/hill/terrain.hf" gives
        // "tracks/hill".
        char *dir = text_copy(names[i], (size_t)(slash - names[i]));
        if (dir)
            dirs[count++] = dir;
    }
    if (!count) {
        free(dirs);
        return 0;
    }
    const char **long_names = (const char **)malloc(sizeof(char *) * count);
    if (!long_names) {
        for (int i = 0; i < count; i++)
            free((void *)dirs[i]);
        free(dirs);
        return 0;
    }
    for (int i = 0; i < count; i++) {
        char path[600], buf[DESC_MAX + 1];
        snprintf(path, sizeof path, "@%s/desc", dirs[i]);
        // Very long folder names keep the folder as their long name, since a path cut short by
        // snprintf could name another file. At most 255 bytes are read, and the loop below stops
        // at that length or at the first line end.
        int got = strlen(dirs[i]) < 500 ? desc_read(path, buf, DESC_MAX) : -1;
        long_names[i] = dirs[i];
        if (got >= 0) {
            int n = 0;
            while (n < got && buf[n] != '\r' && buf[n] != '\n' && buf[n] != 0)
                n++;
            char *name = text_copy(buf, (size_t)n);
            if (name)
                long_names[i] = name;
        }
    }
    // The exchange sort of the list: stable enough for equal names, which never swap.
    for (int i = 0; i + 1 < count; i++)
        for (int j = i + 1; j < count; j++)
            if (long_name_greater(long_names[i], long_names[j])) {
                // Both arrays swap together. Index i must name the same track in each, and
                // track_list_free finds shared pointers by comparing equal indices.
                const char *t = long_names[i];
                long_names[i] = long_names[j];
                long_names[j] = t;
                t = dirs[i];
                dirs[i] = dirs[j];
                dirs[j] = t;
            }
    g_track_dirs = dirs;
    g_track_long_names = long_names;
    g_track_count = count;
    for (int i = 0; i < count; i++)
        if (g_debug_level >= 1)
            vesk_log("%s -> %s\n", dirs[i], long_names[i]);
    // The setting borrows this array rather than owning it, which is why track_list_free clears
    // the options as well.
    g_cfg_track.options = long_names;
    g_cfg_track.count = count;
    if (g_cfg_track.index >= count || g_cfg_track.index < 0)
        g_cfg_track.index = 0;
    return count;
}

// Matches the folder exactly, including case, and not the long name. A null folder gives -1.
int track_list_find(const char *folder)
{
    for (int i = 0; folder && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], folder) == 0)
            return i;
    return -1;
}

int track_list_has(const char *name)
{
    return track_list_find(name) >= 0;
}

const char **g_demo_files;
const char **g_demo_names;
int g_demo_count;

void demo_list_free()
{
    for (int i = 0; i < g_demo_count; i++) {
        free((void *)g_demo_files[i]);
        free((void *)g_demo_names[i]);
    }
    free((void *)g_demo_files);
    free((void *)g_demo_names);
    g_demo_files = g_demo_names = nullptr;
    g_demo_count = 0;
}

// Works in two passes, counting the matches to size the arrays and then filling them.
int demo_list_build(const char *const *names)
{
    demo_list_free();
    int count = 0;
    for (int i = 0; names && names[i]; i++)
        count += strncmp(names[i], "demos/", 6) == 0 && text_ends_with(names[i], ".kvdemo");
    if (!count)
        return 0;
    g_demo_files = (const char **)calloc((size_t)count, sizeof(char *));
    g_demo_names = (const char **)calloc((size_t)count, sizeof(char *));
    if (!g_demo_files || !g_demo_names) {
        // The count is still 0 here, so this just releases whichever array was allocated.
        demo_list_free();
        return 0;
    }
    for (int i = 0; names[i]; i++) {
        if (strncmp(names[i], "demos/", 6) != 0 || !text_ends_with(names[i], ".kvdemo"))
            continue;
        // The prefix guarantees a slash and the suffix a dot, so neither search can fail.
        // "demos/a.b.kvdemo" is shown as "a.b".
        const char *base = strrchr(names[i], '/') + 1;
        const char *dot = strrchr(base, '.');
        char *file = text_copy(names[i], strlen(names[i]));
        char *name = text_copy(base, (size_t)(dot - base));
        if (!file || !name) {
            free(file);
            free(name);
            continue;
        }
        g_demo_files[g_demo_count] = file;
        g_demo_names[g_demo_count] = name;
        // Advances only when both copies exist, so the two arrays stay paired and without holes
        // even if memory runs short.
        g_demo_count++;
        if (g_debug_level >= 1)
            vesk_log("%s -> %s\n", file, name);
    }
    return g_demo_count;
}

int demo_list_refresh()
{
    // Without a new list of names the old demos stay. The build copies its strings, so the names
    // can be freed right after it.
    char **names = file_names_now("demos/");
    if (!names)
        return g_demo_count;
    demo_list_build(names);
    file_names_free(names);
    return g_demo_count;
}

// Width and height under the same index as the option texts; rows 0 and 1 belong to the fixed
// options and stay zero.
int (*g_video_mode_sizes)[2];
static char **g_video_mode_texts;
static const char *const VIDEO_MODE_FIXED[2] = {"Default Fullscreen", "Windowed"};

// The options go back to the static pair, so the setting never points into the freed block.
void video_mode_list_free()
{
    free(g_video_mode_sizes);
    free(g_video_mode_texts);
    g_video_mode_sizes = nullptr;
    g_video_mode_texts = nullptr;
    g_cfg_video_mode.options = VIDEO_MODE_FIXED;
    g_cfg_video_mode.count = 2;
}

// The mode list ends at a width of 0, and null leaves just the two fixed options. Only modes with
// the depth of the first one are listed: depths 32, 32 and 16 give n = 4.
int video_mode_list_build_from(const DisplayMode *modes)
{
    video_mode_list_free();
    int n = 2;
    int depth = modes && modes[0].width ? modes[0].depth : 0;
    for (int i = 0; modes && modes[i].width; i++)
        n += modes[i].depth == depth;
    g_video_mode_sizes = (int(*)[2])calloc((size_t)n, sizeof(int[2]));
    // One block holds the n pointers followed by the strings, so a single free releases both. Two
    // ints of 11 characters, the x and the terminator fill 24 bytes at most.
    g_video_mode_texts = (char **)malloc(sizeof(char *) * n + 24 * (size_t)n);
    if (!g_video_mode_sizes || !g_video_mode_texts) {
        video_mode_list_free();
        return 0;
    }
    char *text = (char *)(g_video_mode_texts + n);
    g_video_mode_texts[0] = (char *)VIDEO_MODE_FIXED[0];
    g_video_mode_texts[1] = (char *)VIDEO_MODE_FIXED[1];
    int k = 2;
    for (int i = 0; modes && modes[i].width; i++) {
        if (modes[i].depth != depth)
            continue;
        snprintf(text, 24, "%dx%d", modes[i].width, modes[i].height);
        g_video_mode_texts[k] = text;
        g_video_mode_sizes[k][0] = modes[i].width;
        g_video_mode_sizes[k][1] = modes[i].height;
        text += 24;
        k++;
    }
    g_cfg_video_mode.options = g_video_mode_texts;
    g_cfg_video_mode.count = n;
    // A choice beyond the new list falls back to "Windowed".
    if (g_cfg_video_mode.index >= n)
        g_cfg_video_mode.index = 1;
    return n;
}

int video_mode_list_build()
{
    return video_mode_list_build_from(vesk_display_modes());
}
