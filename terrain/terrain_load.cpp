/*
 * Loads a track's terrain by running one loader after another on a shared record. The order
 * matters: heights_load sets the sizes that the later arrays depend on, the method choice decides
 * which textures are made, and the tile types must be known before the tile map is limited to
 * them. heights_load cleans up after its own failures; the other loaders return 0 and leave
 * partial work in the record, which terrain_load then releases through load_failed.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/ripemd160.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "render/texture.h"
#include "terrain/decal_index.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "render/lighting.h"

namespace {

// Ends a load that failed after the header: nothing of it stays.
int load_failed(Terrain *terrain, Stream *stream)
{
    // terrain_load passes a null stream because its loaders have closed their own files, so
    // stream_close has to accept null.
    stream_close(stream);
    terrain_free(terrain);
    return 0;
}

// The returned path belongs to the caller, who must free it.
char *folder_file(const char *folder, const char *name)
{
    size_t n = strlen(folder) + strlen(name) + 2;
    char *path = (char *)xmalloc(n);
    snprintf(path, n, "%s/%s", folder, name);
    return path;
}

// The samples' digest is only ever logged: it is worked out only when it will be.
inline void sample_digest_update(Ripemd160Context *digest, const uint8_t *bytes, size_t n)
{
    if (digest)
        ripemd160_update(digest, bytes, n);
}

// Raw samples after ':': two bytes each, low byte first. A block that ends
// early reads its missing bytes as 255, the stream's end value taken as a byte.
void samples_read_raw(Terrain *terrain, Stream *stream, float scale, Ripemd160Context *digest)
{
    const int s = terrain->samples;
    uint8_t *row = (uint8_t *)xmalloc((size_t)s * 2);
    for (int j = 0; j < s; j++) {
        size_t got = stream_read(stream, row, (size_t)s * 2);
        // A missing sample becomes 255 + 255 * 256 = 65535, which is the header's highest height,
        // so a cut file ends in a high plateau.
        if (got < (size_t)s * 2)
            memset(row + got, 255, (size_t)s * 2 - got);
        sample_digest_update(digest, row, (size_t)s * 2);
        float *out = terrain->heights + (size_t)j * s;
        // The two bytes are joined by hand, so the result does not depend on the machine's byte
        // order: 0x34 then 0x12 gives 0x1234 = 4660.
        for (int i = 0; i < s; i++)
            out[i] = terrain->min_height + (float)(row[2 * i] | (row[2 * i + 1] << 8)) * scale;
    }
    free(row);
}

// Samples from "terrain.png": any size, the last row and column repeating; a
// file that cannot be read leaves the ground flat at the lowest height.
void samples_read_png(Terrain *terrain, const char *folder, float scale, Ripemd160Context *digest)
{
    const int s = terrain->samples;
    char *path = folder_file(folder, "terrain.png");
    uint16_t *values = nullptr;
    int w = 0, h = 0;
    // An image without pixels counts as unreadable too. Setting values to null afterwards is the
    // sign for the loop below to use 0 for each sample.
    if (!image_read_png_gray16(path, &values, &w, &h) || w < 1 || h < 1) {
        free(values);
        values = nullptr;
    }
    free(path);
    uint8_t *bytes = (uint8_t *)xmalloc((size_t)s * 2);
    for (int j = 0; j < s; j++) {
        // With an image 100 rows high, row 150 of the field reads row 99. A larger image is simply
        // cut, as its further rows and columns are not reached.
        const uint16_t *source = values ? values + (size_t)(j < h ? j : h - 1) * w : nullptr;
        float *out = terrain->heights + (size_t)j * s;
        for (int i = 0; i < s; i++) {
            unsigned v = source ? source[i < w ? i : w - 1] : 0;
            // The bytes are laid out as in the raw format, so equal samples give an equal digest
            // from either source.
            bytes[2 * i] = (uint8_t)v;
            bytes[2 * i + 1] = (uint8_t)(v >> 8);
            out[i] = terrain->min_height + (float)v * scale;
        }
        sample_digest_update(digest, bytes, (size_t)s * 2);
    }
    free(bytes);
    free(values);
}

int heights_load(Terrain *terrain, const char *folder)
{
    Stream *stream = track_file_open(folder, "terrain.hf", "rb", 1);
    if (!stream)
        return 0;
    // The header is read into a local, so the record receives sizes only after they pass the
    // checks.
    TerrainHeader header;
    if (!terrain_header_read(stream, &header)) {
        message_print("Bad height field parameters");
        message_print("Error reading heights");
        // Nothing has been allocated at this point, so closing the stream is enough.
        stream_close(stream);
        return 0;
    }
    const int n = header.log2_tiles;
    // There is one more sample than steps, since both borders have samples: n = 8 gives 512 steps
    // and 513 samples.
    const int s = (2 << n) + 1;
    const int64_t q = terrain_node_count(n);
    // The field's tables grow with its area whatever the file holds (a header
    // without samples stands for flat ground): past the largest field the
    // track tools make they take more memory than a track may have.
    if (n > TERRAIN_LOAD_MAX_LOG2_TILES) {
        message_printf("Height field of %dx%d samples is more than a track may have (%dx%d)", s, s,
                       (2 << TERRAIN_LOAD_MAX_LOG2_TILES) + 1, (2 << TERRAIN_LOAD_MAX_LOG2_TILES) + 1);
        message_print("Error reading heights");
        stream_close(stream);
        return 0;
    }
    terrain->log2_tiles = n;
    terrain->spacing = header.spacing;
    terrain->samples = s;
    // The side length counts steps, not samples: n = 8 with spacing 2 gives 512 * 2 = 1024.
    terrain->extent = (float)(2 << n) * header.spacing;
    terrain->detail = g_detail;
    terrain->max_height = header.max_height;
    terrain->min_height = header.min_height;
    terrain->change_counter = 1;
    terrain->lod_level = n;
    terrain->lod_col = terrain->lod_row = 0;
    terrain->lod_done_counter = 0;
    terrain->lod_node_max = 0;
    terrain->lod_second_half = 0;
    terrain->lod_scan = 0;
    terrain->low_detail_per_side = terrain_low_detail_count(n);

    // One bit per node, rounded up to whole bytes: 85 nodes take 92 / 8 = 11 bytes. Zeroed, so no
    // node starts out split.
    terrain->split_bits = (uint8_t *)calloc((size_t)(q + 7) / 8, 1);
    terrain->heights = (float *)malloc((size_t)s * s * sizeof(float));
    // The two allocations are tested together, and load_failed releases whichever of them
    // succeeded.
    if (!terrain->split_bits || !terrain->heights)
        return load_failed(terrain, stream);
    // Maps the 16-bit range onto the header's heights: sample 0 is min_height and 65535 is
    // max_height, up to float rounding.
    const float scale = (header.max_height - header.min_height) * (1.0f / 65535.0f);
    Ripemd160Context digest;
    ripemd160_init(&digest);
    // A null pointer is what turns the digest off in both sample readers.
    Ripemd160Context *logged = g_debug_level == 2 ? &digest : nullptr;
    // The header pattern has eaten the whitespace after it.
    if (stream_getc(stream) == ':')
        samples_read_raw(terrain, stream, scale, logged);
    else
        samples_read_png(terrain, folder, scale, logged);
    if (logged) {
        ripemd160_final(&digest);
        // A 160-bit digest is 20 bytes, so 40 hex digits and the terminating zero.
        char hex[41];
        digest_to_hex(digest.digest, hex);
        vesk_log("%s\n", hex);
    }

    terrain->node_error = (float *)calloc((size_t)q, sizeof(float));
    terrain->node_error_next = (float *)calloc((size_t)q, sizeof(float));
    if (!terrain->node_error || !terrain->node_error_next)
        return load_failed(terrain, stream);
    terrain_lod_error_step(terrain, INT32_MAX);
    stream_close(stream);
    return 1;
}

// An RGB image of exactly S x S from an open stream into out; the messages
// are the caller's. 0 on a read failure, -1 on a wrong size (w, h given).
int rgb_read_exact(Stream *stream, int s, uint8_t *out, int *w, int *h)
{
    MipChain *pixels = nullptr;
    if (!image_read_rgb(stream, &pixels, w, h))
        return 0;
    // The size is compared before copying because out has room for exactly s * s pixels. w and h
    // stay set, so the caller can name the wrong size.
    int ok = *w == s && *h == s;
    if (ok)
        memcpy(out, pixels, (size_t)s * s * 3);
    free(pixels);
    return ok ? 1 : -1;
}

int shading_load(Terrain *terrain, const char *folder)
{
    const int s = terrain->samples;
    int halve = 0;
    // This file holds the values as they are used in memory, so it is tried first and its absence
    // is not reported.
    Stream *stream = track_file_open(folder, "shadingx2.ppm", "rb", 0);
    if (!stream) {
        stream = track_file_open(folder, "shading.ppm", "rb", 1);
        if (!stream)
            return 0;
        // "shading.ppm" holds doubled values, which are halved after reading.
        halve = 1;
    }
    // The record owns the array from here on, so the later failures return without freeing it.
    terrain->shading = (uint8_t *)malloc((size_t)s * s * 3);
    if (!terrain->shading) {
        stream_close(stream);
        return 0;
    }
    int w = 0, h = 0;
    int got = rgb_read_exact(stream, s, terrain->shading, &w, &h);
    stream_close(stream);
    if (got == 0) {
        message_print("Error reading shading");
        return 0;
    }
    if (got < 0) {
        message_printf("Bad shading dimensions (%dx%d)", w, h);
        return 0;
    }
    // Halving brings 200 back to 100 and the maximum 255 to 127, the reverse of the doubling in
    // save_shading.
    if (halve)
        for (size_t k = 0; k < (size_t)s * s * 3; k++)
            terrain->shading[k] >>= 1;
    return 1;
}

int shadows_load(Terrain *terrain, const char *folder)
{
    const int s = terrain->samples;
    const size_t count = (size_t)s * s;
    Stream *stream = track_file_open(folder, "shadows.pgm", "rb", 0);
    if (!stream) {
        // A track without shadows is valid: the zeroed array means lit everywhere.
        terrain->shadow = (uint8_t *)calloc(count, 1);
        return terrain->shadow != nullptr;
    }
    uint8_t *grey = nullptr;
    int w = 0, h = 0;
    int ok = image_read_pgm(stream, &grey, &w, &h);
    stream_close(stream);
    if (!ok) {
        message_print("Error reading shadows");
        return 0;
    }
    // The size must match before the loop below, which walks s * s bytes of grey.
    if (w != s || h != s) {
        vesk_log("Bad shadow dimensions (%dx%d)\n", w, h);
        free(grey);
        return 0;
    }
    // White is lit in the file; in memory 0 is lit.
    for (size_t k = 0; k < count; k++)
        grey[k] = (uint8_t)(255 - grey[k]);
    // The image reader's buffer is handed to the record without a copy, so it is not freed here.
    terrain->shadow = grey;
    return 1;
}

int tilemap_load(Terrain *terrain, const char *folder)
{
    const size_t tiles = (size_t)terrain_tiles_per_side(terrain);
    Stream *stream = track_file_open(folder, "tilemap", "rb", 1);
    if (!stream)
        return 0;
    // Tiles a short file does not reach are type 0.
    terrain->tilemap = (uint8_t *)calloc(tiles * tiles, 1);
    if (!terrain->tilemap) {
        stream_close(stream);
        return 0;
    }
    stream_read(stream, terrain->tilemap, tiles * tiles);
    stream_close(stream);
    // With 5 types top is 4, and a map byte of 9 becomes 4. This needs at least one type, which
    // terrain_tiles_read ensures by failing when none results.
    const int top = terrain->tile_count - 1;
    for (size_t k = 0; k < tiles * tiles; k++)
        if (terrain->tilemap[k] > top)
            terrain->tilemap[k] = (uint8_t)top;
    return 1;
}

// Packs three bytes per sample: the normal's first and third components, with light between them.
// It reads the shadow array, so shadows_load must have run.
int normal_map_build(Terrain *terrain)
{
    const int s = terrain->samples;
    terrain->normal_map = (uint8_t *)malloc((size_t)s * s * 3);
    if (!terrain->normal_map)
        return 0;
    for (int j = 0; j < s; j++) {
        for (int i = 0; i < s; i++) {
            float normal[3];
            terrain_normal_at(terrain, i, j, normal);
            uint8_t *out = terrain->normal_map + ((size_t)j * s + i) * 3;
            for (int k = 0; k < 3; k++) {
                // Components are centred on 128: 1 becomes 255, 0 becomes 128 and -1 becomes 1.
                // The clamp keeps a component slightly longer than 1 from wrapping round in the
                // byte.
                int v = (int)(127.0f * normal[k]);
                v = v < -127 ? -127 : (v > 127 ? 127 : v);
                out[k] = (uint8_t)(128 + v);
            }
            // Replaces the second component stored just before. The shadow is inverted, so 255 is
            // lit and 0 fully shadowed.
            out[1] = (uint8_t)(255 - terrain->shadow[(size_t)j * s + i]);
        }
    }
    return 1;
}

int low_detail_build(Terrain *terrain)
{
    const int w = terrain_low_detail_count(terrain->log2_tiles);
    terrain->low_detail_per_side = w;
    if (g_debug_level >= 1)
        vesk_log("%dx%d low detail textures needed for %dx%d field\n", w, w, terrain->samples,
                 terrain->samples);
    terrain->low_detail_textures = (TextureId *)calloc((size_t)w * w, sizeof(TextureId));
    // One bit per texture, rounded up to whole bytes.
    terrain->low_detail_dirty = (uint8_t *)calloc(((size_t)w * w + 7) / 8, 1);
    if (!terrain->low_detail_textures || !terrain->low_detail_dirty)
        return 0;
    for (int k = 0; k < w * w; k++) {
        int width, height;
        // Each texture is assembled in the same scratch buffer, so it has to be created before the
        // next pass overwrites the pixels. Width and height are returned per texture.
        terrain_low_detail_assemble(terrain, k, terrain->scratch, &width, &height);
        terrain->low_detail_textures[k] = texture_create_nomip(terrain->scratch, width, height, 3);
    }
    // The size of one texel in the last column's texture: an edge of 256 gives 1 / 256.
    terrain->low_detail_texel = 1.0f / (float)terrain_low_detail_edge(terrain, w - 1);
    terrain->low_detail_cursor = 0;
    return 1;
}

int placeholders_build(Terrain *terrain)
{
    for (int m = 0; m < TERRAIN_NEAR_RINGS; m++) {
        // Each further ring has squares half as wide and a darker grey: ring 0 gets 64 and 255,
        // ring 1 gets 32 and 212, ring 2 gets 16 and 170.
        const int check = 64 >> m, grey = (1530 - 255 * m) / 6;
        terrain_placeholders_fill(terrain, &terrain->near_color[m][0][0], 16, check, grey);
        if (terrain->normal_maps) {
            terrain_placeholders_fill(terrain, &terrain->near_normal[m][0][0], 16, check, grey);
            terrain_placeholders_fill(terrain, &terrain->near_specular[m][0][0], 16, check, grey);
        }
    }
    const size_t f = (size_t)terrain_far_per_side(terrain);
    const size_t blocks = terrain->normal_maps ? 3 : 1;
    // Colour, normal and specular ids share one allocation: with f = 4 there are 48 ids, normals
    // starting at 16 and specular at 32. Only far_color may be passed to free.
    terrain->far_color = (TextureId *)calloc(f * f * blocks, sizeof(TextureId));
    terrain->far_state = (int32_t *)malloc(f * f * sizeof(int32_t));
    if (!terrain->far_color || !terrain->far_state)
        return 0;
    if (terrain->normal_maps) {
        // Set only once the allocation has succeeded, because terrain_free takes a non-null
        // far_normal to mean that three blocks exist.
        terrain->far_normal = terrain->far_color + f * f;
        terrain->far_specular = terrain->far_normal + f * f;
    }
    terrain_placeholders_fill(terrain, terrain->far_color, (int)(f * f * blocks), 16, 0);
    // The state is not 0, so terrain_mark_ground_stale leaves these blocks alone.
    for (size_t k = 0; k < f * f; k++)
        terrain->far_state[k] = -1;
    return 1;
}

// A decal's companion map: the name cut at its last '.' plus the suffix,
// tried as PNG and then as PPM.
TextureId decal_companion(const char *name, const char *png, const char *ppm)
{
    // Only the last '.' counts: "rock.old.png" leads to "rock.old_tnorm.png". A name without one
    // has no companion.
    const char *dot = strrchr(name, '.');
    if (!dot)
        return 0;
    char *with_png = replace_suffix(name, dot, png);
    TextureId id = with_png ? texture_load(with_png) : 0;
    free(with_png);
    if (!id) {
        char *with_ppm = replace_suffix(name, dot, ppm);
        id = with_ppm ? texture_load(with_ppm) : 0;
        free(with_ppm);
    }
    return id;
}

int decals_load(Terrain *terrain, const char *folder)
{
    // Decals are optional, so a missing file is no message and counts as success.
    Stream *stream = track_file_open(folder, "decals", "rb", 0);
    if (!stream)
        return 1;
    if (!terrain_decals_init(terrain)) {
        stream_close(stream);
        return 0;
    }
    float x, z, angle, size, aspect;
    char name[1024];
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    // Reading stops at the first entry that does not give all six values. The 1023 leaves room for
    // the terminating zero in name, and k also counts skipped decals, so the warning gives the
    // position in the file.
    for (int k = 0; stream_scanf(stream, "[ %f %f ] %f %f %f %1023s ", &x, &z, &angle, &size, &aspect, name) == 6;
         k++) {
        const float v[5] = {x, z, angle, size, aspect};
        if (!terrain_values_usable(v, 5)) {
            message_printf("Warning: decal %d out of range skipped in '%.900s'", k, stream->name);
            continue;
        }
        Decal decal;
        memset(&decal, 0, sizeof decal);
        // Method 1 needs the decal's pixels in memory, the others a texture. A decal whose picture
        // cannot be loaded is dropped and the load goes on.
        if (terrain->texture_method == 1) {
            if (!image_load(name, &decal.image, &decal.image_width, &decal.image_height))
                continue;
        } else {
            decal.texture = texture_load(name);
            if (!decal.texture)
                continue;
        }
        if (terrain->normal_maps) {
            decal.normal_texture = decal_companion(name, "_tnorm.png", "_tnorm.ppm");
            decal.specular_texture = decal_companion(name, "_tspec.png", "_tspec.ppm");
        }
        decal_set_geometry(&decal, x, z, angle, size, aspect);
        grow_array_append(&terrain->decals, &decal);
    }
    stream_close(stream);
    // Built once, after the last decal has been added.
    decal_index_rebuild(terrain);
    return 1;
}

}  // namespace

int terrain_load(Terrain *terrain, const char *folder, int method)
{
    terrain_reset(terrain);
    terrain->tile_count = 0;
    memset(terrain->tile_image, 0, sizeof terrain->tile_image);
    // No load_failed here: heights_load has already released what it allocated.
    if (!heights_load(terrain, folder))
        return 0;
    terrain_method_choose(terrain, method);
    // Must follow the method choice, which may have fallen back to 1, where normal maps are not
    // used. The loaders below read this flag to decide how many textures to make.
    terrain->normal_maps = g_terrain_shaders && g_lighting.dynamic_lighting && terrain->texture_method != 1;
    if (!shading_load(terrain, folder) || !shadows_load(terrain, folder))
        return load_failed(terrain, nullptr);
    if (g_debug_level >= 1)
        vesk_log("%lu bytes texture memory used before ground tiles loaded\n", g_texture_memory);
    // Has to come before tilemap_load, which limits the map to tile_count.
    if (!terrain_tiles_read(terrain, folder))
        return load_failed(terrain, nullptr);
    if (g_debug_level >= 1)
        vesk_log("%lu bytes texture memory used after ground tiles loaded\n", g_texture_memory);
    if (!tilemap_load(terrain, folder))
        return load_failed(terrain, nullptr);
    if (terrain->normal_maps && !normal_map_build(terrain))
        return load_failed(terrain, nullptr);
    // Comes after shading, shadows, tile types and tile map are in the record. Method 1 does
    // without these textures.
    if (terrain->texture_method != 1 && !low_detail_build(terrain))
        return load_failed(terrain, nullptr);
    if (g_debug_level >= 1)
        vesk_log("%lu bytes texture memory used after low detail ground textures\n", g_texture_memory);
    if (!placeholders_build(terrain))
        return load_failed(terrain, nullptr);
    if (!decals_load(terrain, folder))
        return load_failed(terrain, nullptr);
    return 1;
}
