/*
 * Streams one track file through a running RIPEMD-160 digest in pieces of up to 1024 bytes; a file
 * that cannot be opened adds nothing to it.
 */
#include <cstdlib>
#include <cstring>

#include "files/ripemd160.h"
#include "files/stream.h"
#include "terrain/terrain_file.h"
#include "track/track_load.h"

void track_digest_file(Ripemd160Context *context, const char *folder, const char *name)
{
    Stream *stream = track_file_open(folder, name, "rb", 0);
    if (!stream)
        return;
    uint8_t chunk[1024];
    size_t got;
    while ((got = stream_read(stream, chunk, sizeof chunk)) > 0)
        ripemd160_update(context, chunk, got);
    stream_close(stream);
}
