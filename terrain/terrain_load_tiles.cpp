#include "files/stream.h"
#include "terrain/terrain_file.h"

// Stand-in until the tile-type readers land: any "tileinfo" gives one type.
int terrain_tiles_read(Terrain *terrain, const char *folder)
{
    Stream *stream = track_file_open(folder, "tileinfo", "rb", 0);
    if (!stream)
        stream = track_file_open(folder, "texturelist", "rb", 1);
    if (!stream)
        return 0;
    stream_close(stream);
    terrain->tile_count = 1;
    return terrain->tile_count > 0;
}
