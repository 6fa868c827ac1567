// The pictures and meshes a generated track names: tile textures, sprites,
// decals, sky and flares, statue meshes and their collision shapes.
#pragma once

#include "tools/start_gate_geometry.h"

#include <cstdint>
#include <string>
#include <vector>

// A picture in memory: rows top first, 3 or 4 bytes per pixel.
struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;
};

enum TileLook { LOOK_GRASS, LOOK_DIRT, LOOK_MUD, LOOK_SAND, LOOK_WOOD, LOOKS };

// A 128 x 128 opaque tile texture that repeats seamlessly.
Picture art_tile(int look, uint64_t seed);
// A grass-to-dirt transition: corner bits (bit 3 first corner, as in the file
// name) pick the dirt corners, the edge between them wanders.
Picture art_transition(int mask, uint64_t seed);
// The average colour of a look (for the map).
void art_tile_colour(int look, uint8_t out[3]);

Picture art_tree(uint64_t seed);
Picture art_banner(int variant);
Picture art_flagger(const uint8_t flag[3], int raised);
Picture art_decal_stripe();
Picture art_decal_arrow();
Picture art_decal_tyre();
// The sky box faces (side 0..4: north, east, south, west, up; SKY_FACE_SIZE
// square) and side 5 the environment map, all from sky_colour.
const int SKY_FACE_SIZE = 256;
Picture art_sky(int side, uint64_t seed);
// The sky's colour (0..255 per channel) in a direction of any length.
void sky_colour(uint64_t seed, const float direction[3], float rgb[3]);
Picture art_flare(int ring);
Picture art_roost(const uint8_t colour[3]);
Picture art_roost_puff(const uint8_t colour[3]);
Picture art_haybale();
Picture art_tyres();
Picture art_sign();
Picture art_startgate();

int picture_write(const std::string &path, const Picture &picture);

// ".vm" text of the statue meshes (base at y = 0).
std::string mesh_haybale();
std::string mesh_tyres();
std::string mesh_sign();
std::string mesh_startgate();
// The start gate's collision spheres in the mesh's frame (".shp" text).
std::string shape_startgate();

