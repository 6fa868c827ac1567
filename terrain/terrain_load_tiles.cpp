/*
 * Fills the terrain's tile types from the track folder's tileinfo or, when that does not open,
 * from its texturelist, and returns nonzero only if at least one type came out.
 */
#include "files/stream.h"
#include "terrain/terrain_file.h"
#include "terrain/tile_types.h"

int terrain_tiles_read(Terrain *terrain, const char *folder)
{
    terrain->tile_count = 0;
    Stream *stream = track_file_open(folder, "tileinfo", "rb", 0);
    if (stream) {
        tileinfo_parse(terrain, stream);
    } else {
        stream = track_file_open(folder, "texturelist", "rb", 1);
        if (!stream)
            return 0;
        texturelist_parse(terrain, stream);
    }
    stream_close(stream);
    // Without a type the tilemap has nothing to point at.
    return terrain->tile_count > 0;
}
