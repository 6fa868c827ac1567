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
