/*
 * Builds names inside the loaded track's folder and saves its files in two steps. A writer fills a
 * ".new" file, which takes the real name only after every check passed, so a failed save leaves
 * the earlier file in place.
 */
#include "track/track_files.h"

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "platform/host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char **g_track_dirs;
const char **g_track_long_names;
int g_track_count;

char *track_file_name(const char *file)
{
    // The 3 covers "@", "/" and the terminator: "hill" and "statues" need 4 + 7 + 3 = 14 bytes.
    // The caller frees the result.
    size_t n = strlen(g_track_name) + strlen(file) + 3;
    char *name = (char *)xmalloc(n);
    snprintf(name, n, "@%s/%s", g_track_name, file);
    return name;
}

int track_file_save(const char *file, void (*write)(Stream *stream))
{
    char *name = track_file_name(file);
    size_t n = strlen(name) + 5;
    char *temporary = (char *)xmalloc(n);
    snprintf(temporary, n, "%s.new", name);
    Stream *stream = stream_open(temporary, "wb");
    int ok = 0;
    if (stream) {
        write(stream);
        stream_flush(stream);
        // Both checks need the open file, so they come before the close; the rename comes after
        // it.
        ok = !ferror(stream->file) && host_file_commit(stream->file);
        stream_close(stream);
        ok = ok && file_rename(temporary, name);
    }
    if (!ok)
        message_printf("Can't open '%s'\n", file);
    free(temporary);
    free(name);
    return ok;
}
