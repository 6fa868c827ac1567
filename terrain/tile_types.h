// The per-tile-type records held in the terrain's tile tables: roost emitters
// and rut parameters. The tables themselves live in Terrain.
#pragma once

#include <cstdint>

#include "render/texture_id.h"

#define MAX_TILE_TYPES 256

// One roost emitter of a tile type; splash 0 marks an empty slot and ends the list.
struct RoostType {
    int32_t splash;
    TextureId texture;
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;
    float randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;
};

// How a tile type takes ruts.
struct TileErosion {
    float erode_depth;
    float erode_lower;
    float erode_upper;
    float erode_displacement;
    float erode_radius;
    float erode_max_slope;
    float erode_off_speed;
    float erode_on_speed;
};

struct Stream;
struct Terrain;

// A tile type: the index of one entry of the terrain's tile tables (the
// tilemap's byte).
typedef uint8_t TileType;

// Speeds given in "tileinfo" are never below this, so a 0 can end a curve.
#define TILE_MIN_SPEED (1.0f / 1048576.0f)

// The defaults a tile type starts from: a constant friction 1, rolling
// resistance (5, 15), the default roost emitter look with the slot empty.
void roost_type_defaults(RoostType *roost, TextureId texture);
void tile_erosion_defaults(TileErosion *erosion);

// Reads "tileinfo" into the terrain's tile tables and tile_count. Problems are
// warnings: always 1.
int tileinfo_parse(Terrain *terrain, Stream *stream);
// Reads the older one-line-per-type "texturelist" into the tile tables. 1.
int texturelist_parse(Terrain *terrain, Stream *stream);

// The name a tile's texture is known by among the track's types: without a
// leading '@' and without its folder ("@mytrack/grass.png" gives "grass.png").
// Points into name.
const char *tile_base_name(const char *name);
// Corner-material code: bits 16..23 the main type, 8..15 the second type,
// 0..3 the corner mask; -1 when the name's first part names no type.
int tile_corner_code(const char *name, const char *const *names, int count);

// Friction coefficient of tile type t at sliding speed squared v2.
float tile_friction_at(const Terrain *terrain, int t, float v2);
// Rolling resistance of tile type t at ground speed v: the shallow and deep values.
void tile_roll_at(const Terrain *terrain, int t, float v, float *shallow, float *deep);
