/*
 * Writes the height range, height image, shading, tile map and decals back into the current
 * track's folder. Most files pass through save_open, stream writes and save_close; the height
 * image is written by the image code but uses the same pair of names. Files are replaced one at a
 * time and the first failure ends the save, so a failed save can leave new files beside old ones.
 * The header and the height image belong together, since the header holds the range that the
 * image's values are scaled by.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"

namespace {

// Each file is written under a new name and renamed over the old one, so a
// save that fails half-way never leaves a cut file in the track.
struct SaveFile {
    char final_name[600];
    char new_name[640];
};

// snprintf returns the length it wanted to write, so a result at or above the buffer size means
// the name was cut; the save is then refused instead of going to a wrong file.
int save_names(SaveFile *file, const char *name)
{
    int a = snprintf(file->final_name, sizeof file->final_name, "@%s/%s", g_track_name, name);
    int b = snprintf(file->new_name, sizeof file->new_name, "@%s/%s.new", g_track_name, name);
    return a > 0 && (size_t)a < sizeof file->final_name && b > 0 && (size_t)b < sizeof file->new_name;
}

// Returns 0 so that callers can report and fail in one statement.
int save_failed(const char *name)
{
    message_printf("Can't open '%s'", name);
    return 0;
}

Stream *save_open(SaveFile *file, const char *name)
{
    if (!save_names(file, name))
        return nullptr;
    return stream_open(file->new_name, "wb");
}

void remove_new(const SaveFile *file)
{
    // remove needs a path of the file system, so the "@" name is translated first; if that fails,
    // nothing is removed.
    char path[PATH_NAME_MAX + 1];
    if (name_to_path(file->new_name, 0, path, sizeof path))
        remove(path);
}

// Closes the new file and puts it in place; 0 when either fails.
int save_close(SaveFile *file, Stream *stream)
{
    // Errors are checked before and after flushing, because buffered bytes may meet a full disk
    // only at the flush. This has to happen before stream_close, while stream->file is still
    // there.
    int ok = !ferror(stream->file);
    stream_flush(stream);
    ok = ok && fflush(stream->file) == 0 && !ferror(stream->file);
    stream_close(stream);
    if (!ok) {
        remove_new(file);
        return 0;
    }
    return file_rename(file->new_name, file->final_name);
}

// doubled selects the brighter "shading.ppm" form; otherwise the bytes go out unchanged.
int save_shading(const Terrain *terrain, const char *name, int doubled)
{
    const int s = terrain->samples;
    SaveFile file;
    Stream *stream = save_open(&file, name);
    if (!stream)
        return save_failed(name);
    stream_printf(stream, "P6\n%d %d\n255\n", s, s);
    const size_t count = (size_t)s * s * 3;
    if (doubled) {
        uint8_t *bytes = (uint8_t *)xmalloc(count);
        // Doubling is capped at a byte: 100 becomes 200, but 130 becomes 255 and loads back as
        // 127. The undoubled file keeps the exact values.
        for (size_t k = 0; k < count; k++)
            bytes[k] = (uint8_t)(terrain->shading[k] > 127 ? 255 : terrain->shading[k] * 2);
        stream_write(stream, bytes, count);
        free(bytes);
    } else {
        stream_write(stream, terrain->shading, count);
    }
    return save_close(&file, stream) ? 1 : save_failed(name);
}

}  // namespace

void terrain_height_extremes(const Terrain *terrain, float *lo, float *hi)
{
    // The first height is read unconditionally, so the field must have at least one sample.
    const size_t count = (size_t)terrain->samples * terrain->samples;
    *lo = *hi = terrain->heights[0];
    for (size_t k = 1; k < count; k++) {
        *lo = terrain->heights[k] < *lo ? terrain->heights[k] : *lo;
        *hi = terrain->heights[k] > *hi ? terrain->heights[k] : *hi;
    }
}

int terrain_height_image_save(const Terrain *terrain, const char *name, float lo, float hi)
{
    const int s = terrain->samples;
    const size_t count = (size_t)s * s;
    uint16_t *values = (uint16_t *)xmalloc_array(count, sizeof(uint16_t));
    // A flat range would divide by zero; its samples are all written as 0 instead.
    const float inverse = hi > lo ? 1.0f / (hi - lo) : 0.0f;
    for (size_t k = 0; k < count; k++) {
        // Adding 0.5 before floorf rounds to the nearest step: with lo 0 and hi 4, height 1 gives
        // 16383.75, stored as 16384.
        float v = hi > lo ? floorf((terrain->heights[k] - lo) * inverse * 65535.0f + 0.5f) : 0;
        // Heights may lie outside the caller's lo and hi, and converting an out-of-range float to
        // uint16_t is undefined, so the value is clamped first.
        values[k] = (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
    SaveFile file;
    int ok = save_names(&file, name) && image_write_png_gray16(file.new_name, values, s, s) &&
             file_rename(file.new_name, file.final_name);
    free(values);
    if (!ok)
        return save_failed(name);
    return 1;
}

int terrain_save(Terrain *terrain)
{
    float lo, hi;
    terrain_height_extremes(terrain, &lo, &hi);
    terrain->min_height = lo;
    terrain->max_height = hi;

    SaveFile file;
    Stream *stream = save_open(&file, "terrain.hf");
    if (!stream)
        return save_failed("terrain.hf");
    // No ':' follows the numbers, which is what makes heights_load take the samples from
    // "terrain.png".
    stream_printf(stream, "%d %f %f %f\n", terrain->log2_tiles, terrain->spacing, lo, hi);
    if (!save_close(&file, stream))
        return save_failed("terrain.hf");

    if (!terrain_height_image_save(terrain, "terrain.png", lo, hi))
        return 0;

    if (!save_shading(terrain, "shading.ppm", 1) || !save_shading(terrain, "shadingx2.ppm", 0))
        return 0;

    const size_t tiles = (size_t)terrain_tiles_per_side(terrain);
    stream = save_open(&file, "tilemap");
    if (!stream)
        return save_failed("tilemap");
    stream_write(stream, terrain->tilemap, tiles * tiles);
    if (!save_close(&file, stream))
        return save_failed("tilemap");

    // Without a decal array an existing "decals" file is left as it is.
    if (terrain->decals.data) {
        stream = save_open(&file, "decals");
        if (!stream)
            return save_failed("decals");
        const Decal *decals = (const Decal *)terrain->decals.data;
        for (int i = 0; i < terrain->decals.count; i++) {
            const Decal *d = &decals[i];
            // Decals hold an image under method 1 and a texture under the others, so the name is
            // looked up by whichever was loaded.
            const char *name = terrain->texture_method == 1 ? image_name(d->image) : texture_name(d->texture);
            stream_printf(stream, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                          name ? name : "null");
        }
        if (!save_close(&file, stream))
            return save_failed("decals");
    }
    return 1;
}
