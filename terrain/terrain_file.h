// The terrain's files in a track folder: loading them into the terrain record
// (with the ground textures' first state), writing the editable ones back, and
// releasing everything the record owns.
#pragma once

#include <cstdint>

#include "terrain/terrain.h"

struct Stream;

// Fills the record from the files of folder (the track's "@" folder name) with
// the requested ground-texture method (1, 2 or 3). 1 when the terrain is ready;
// 0 on failure, with the record freed.
int terrain_load(Terrain *terrain, const char *folder, int method);
// Writes the editable terrain files into "@" + g_track_name. 1 on success, 0
// when a file cannot be written (the files written before it stay).
int terrain_save(Terrain *terrain);
// The lowest and highest of the terrain's heights.
void terrain_height_extremes(const Terrain *terrain, float *lo, float *hi);
// The heights as a 16-bit grey image in the track folder ("@" + g_track_name),
// lo black and hi white; 1 when written, else 0 with a message.
int terrain_height_image_save(const Terrain *terrain, const char *name, float lo, float hi);
// Releases everything the record owns and resets it; safe on an empty or
// partly loaded record, and twice.
void terrain_free(Terrain *terrain);
// Opens folder + "/" + name; when that fails and warn is set, says so on screen.
Stream *track_file_open(const char *folder, const char *name, const char *mode, int warn);
// A texture_size square checkerboard of check-pixel squares scaled by grey / 255,
// with its mip levels and the ground's minification filter.
TextureId terrain_placeholder_texture(Terrain *terrain, int check, int grey);

// Fills count ids with placeholders of one kind (the pixels made once).
void terrain_placeholders_fill(Terrain *terrain, TextureId *ids, int count, int check, int grey);
// Reads the tile types ("tileinfo", else the older "texturelist") into the
// record's tile tables; 0 when neither file can be read or no type results.
int terrain_tiles_read(Terrain *terrain, const char *folder);

// The header of "terrain.hf" and the checks it must pass.
struct TerrainHeader {
    int log2_tiles;
    float spacing;
    float min_height;
    float max_height;
};
// Reads the header; 1 when it gives four values that make a usable field.
int terrain_header_read(Stream *stream, TerrainHeader *header);
int terrain_header_valid(const TerrainHeader *header);

// The ground-texture method the driver allows for a request, and its texture
// size; may make the framebuffer object (stored in the record).
int terrain_method_choose(Terrain *terrain, int requested);

// The GL work of loading and freeing, behind a table so the loader runs headless.
struct TerrainFileOps {
    // A new framebuffer object, or 0 when the driver cannot make one.
    uint32_t (*framebuffer_create)();
    void (*framebuffer_delete)(uint32_t framebuffer);
    // Minification filter of a texture: nearest, or linear-mipmap-nearest when mipmapped.
    void (*texture_min_filter)(TextureId texture, int mipmapped);
    // Switches automatic mip generation on for a texture.
    void (*texture_auto_mipmap)(TextureId texture);
    // Builds a texture's mip levels through the framebuffer extension.
    void (*texture_generate_mipmaps)(TextureId texture);
    void (*texture_delete)(TextureId texture);
};
extern const TerrainFileOps TERRAIN_FILE_OPS_GL;
extern TerrainFileOps g_terrain_file_ops;
