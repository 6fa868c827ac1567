/*
 * Opens track files, checks the height-field header, picks the ground-texture method, makes the
 * checkerboard textures and releases a terrain. The method has to be chosen before a placeholder
 * is made, because that choice stores texture_method and texture_size, which the placeholder code
 * reads. Filters, mip generation and deletion go through g_terrain_file_ops. An id of 0 means no
 * texture throughout, which is what lets terrain_free work on a record that was only partly
 * filled.
 */
#include "terrain/terrain_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/services.h"
#include "files/stream.h"
#include "platform/open_devices.h"
#include "terrain/terrain_settings.h"
#include "render/gl_caps.h"
#include "platform/window_record.h"
#include "render/texture.h"
#include "terrain/ground_gl.h"
#include "terrain/decal_index.h"
#include "terrain/terrain_build.h"

Stream *track_file_open(const char *folder, const char *name, const char *mode, int warn)
{
    // The 2 covers the slash and the terminating zero: folder "@t" and name "decals" need 2 + 6 +
    // 2 = 10 bytes.
    size_t n = strlen(folder) + strlen(name) + 2;
    char *path = (char *)xmalloc(n);
    snprintf(path, n, "%s/%s", folder, name);
    Stream *stream = stream_open(path, mode);
    if (!stream && warn)
        message_printf("Can't open '%.950s'", path);
    free(path);
    return stream;
}

// Infinity would pass the spacing test on its own, so finiteness is checked separately. Equal
// lowest and highest heights are accepted and give flat ground.
int terrain_header_valid(const TerrainHeader *h)
{
    // A field outside these sizes either has no room for the near rings or
    // would need gigabytes; heights must be numbers for the sample scale.
    return terrain_log2_tiles_valid(h->log2_tiles) && std::isfinite(h->spacing) && h->spacing > 0.0f &&
           std::isfinite(h->min_height) && std::isfinite(h->max_height) && h->min_height <= h->max_height;
}

int terrain_header_read(Stream *stream, TerrainHeader *h)
{
    // On a short header some fields may already be written, so the caller must not use h after a
    // 0.
    if (stream_scanf(stream, "%d %f %f %f ", &h->log2_tiles, &h->spacing, &h->min_height, &h->max_height) != 4)
        return 0;
    return terrain_header_valid(h);
}

int terrain_method_choose(Terrain *terrain, int requested)
{
    // Method 1 is the fallback: a request for 3 without framebuffer support, or whose framebuffer
    // cannot be made, ends here and not at 2.
    int method = 1;
    if (requested == 3 && g_gl_caps.has_framebuffer_object) {
        terrain->framebuffer = g_terrain_file_ops.framebuffer_create();
        if (terrain->framebuffer)
            method = 3;
    } else if (requested == 2) {
        method = 2;
        // Copying composes in the back buffer, which must hold a whole texture.
        int size = g_ground_texture_size < 256 ? g_ground_texture_size : 256;
        // With no window record the size cannot be tested, and method 2 stands.
        if (g_window && !ground_copy_fits(g_window->width, g_window->height, size)) {
            static int said = 0;
            if (!said)
                vesk_log("Window smaller than the ground textures: composing them in memory\n");
            said = 1;
            method = 1;
        }
    }
    terrain->texture_method = method;
    if (method == 3) {
        // Only method 3 takes the configured size as it is; a setting of 1024 becomes 256 for
        // methods 1 and 2.
        terrain->texture_size = g_ground_texture_size;
        message_print("Terrain texture rendering with framebuffer objects");
    } else {
        terrain->texture_size = g_ground_texture_size < 256 ? g_ground_texture_size : 256;
        message_print(method == 2 ? "Terrain texture rendering with CopyTexSubImage"
                                  : "Terrain texture rendering with TexSubImage");
    }
    return method;
}

// The checkerboard's pixels with their mip levels; null when memory runs out.
static MipChain *placeholder_pixels(int size, int check, int grey)
{
    MipChain *chain = mip_chain_try_alloc(size, size, 3);
    if (!chain)
        return nullptr;
    // check is a divisor below, so it must be at least 1.
    if (check < 1)
        check = 1;
    for (int y = 0; y < size; y++) {
        uint8_t *row = chain + (size_t)y * size * 3;
        for (int x = 0; x < size; x++) {
            // Colour follows the parity of column plus row: with check 16, pixel (20, 5) is in
            // square (1, 0), sum 1, so it is a light one.
            int white = ((x / check) + (y / check)) & 1;
            // Light squares get grey itself (255 * 212 / 255 = 212), the others 0; a grey of 0
            // therefore makes the whole texture black.
            uint8_t v = (uint8_t)(white ? 255 * grey / 255 : 0);
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = v;
        }
    }
    mipmap_build_rgb(chain, size, size);
    return chain;
}

// A texture of prepared placeholder pixels with the ground's filter.
static TextureId placeholder_create(const Terrain *terrain, const MipChain *chain)
{
    const int size = terrain->texture_size;
    TextureId id = texture_create_clamped(chain, size, size, 3);
    if (!id)
        return 0;
    // Nearest needs no mip levels, so it is the state that remains when mipmaps are off or method
    // 2 lacks automatic generation.
    g_terrain_file_ops.texture_min_filter(id, 0);
    if (g_ground_mipmaps) {
        if (terrain->texture_method == 1) {
            g_terrain_file_ops.texture_min_filter(id, 1);
        } else if (terrain->texture_method == 2) {
            if (g_gl_caps.has_generate_mipmap) {
                g_terrain_file_ops.texture_auto_mipmap(id);
                g_terrain_file_ops.texture_min_filter(id, 1);
            }
        } else if (terrain->texture_method == 3) {
            // The levels are generated before the filter that samples them is switched on.
            g_terrain_file_ops.texture_generate_mipmaps(id);
            g_terrain_file_ops.texture_min_filter(id, 1);
        }
    }
    return id;
}

TextureId terrain_placeholder_texture(Terrain *terrain, int check, int grey)
{
    MipChain *chain = placeholder_pixels(terrain->texture_size, check, grey);
    if (!chain)
        return 0;
    TextureId id = placeholder_create(terrain, chain);
    free(chain);
    return id;
}

// Placeholders for many slots at once: the pixels are made once per kind.
void terrain_placeholders_fill(Terrain *terrain, TextureId *ids, int count, int check, int grey)
{
    // The slots are overwritten without deleting what they held, so they must be empty on entry.
    // When the pixels cannot be made, each slot gets 0.
    MipChain *chain = placeholder_pixels(terrain->texture_size, check, grey);
    for (int i = 0; i < count; i++)
        ids[i] = chain ? placeholder_create(terrain, chain) : 0;
    free(chain);
}

static void textures_delete(TextureId *ids, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (ids[i])
            g_terrain_file_ops.texture_delete(ids[i]);
        // Clearing the id keeps a second call from deleting the same texture again.
        ids[i] = 0;
    }
}

// Textures are deleted first, while the id arrays and log2_tiles, which gives their lengths, are
// still in the record.
void terrain_free(Terrain *terrain)
{
    if (terrain->framebuffer)
        g_terrain_file_ops.framebuffer_delete(terrain->framebuffer);
    terrain->framebuffer = 0;
    terrain_decals_free(terrain);
    textures_delete(&terrain->near_color[0][0][0], sizeof terrain->near_color / sizeof(TextureId));
    textures_delete(&terrain->near_normal[0][0][0], sizeof terrain->near_normal / sizeof(TextureId));
    textures_delete(&terrain->near_specular[0][0][0], sizeof terrain->near_specular / sizeof(TextureId));
    // The id blocks exist only once the header was accepted, so n is valid here.
    if (terrain->far_color && terrain_log2_tiles_valid(terrain->log2_tiles)) {
        // far_color is one allocation of f * f ids, or three such blocks in a row when far_normal
        // points into it, so this single call covers colour, normal and specular.
        size_t f = (size_t)terrain_far_per_side(terrain);
        textures_delete(terrain->far_color, f * f * (terrain->far_normal ? 3 : 1));
    }
    if (terrain->low_detail_textures && terrain_log2_tiles_valid(terrain->log2_tiles)) {
        size_t w = (size_t)terrain_low_detail_count(terrain->log2_tiles);
        textures_delete(terrain->low_detail_textures, w * w);
    }
    terrain_release_memory(terrain);
}
