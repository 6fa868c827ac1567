// The heightfield of the loaded track: one static record and the queries that
// every wheel, foot, particle, camera and computer rider stands on.
//
// Grid: n = log2_tiles, T = 2^n tiles per side, S = 2T + 1 samples per side.
// Sample (i, j) lies at world (i * spacing, j * spacing), i along x, j along z;
// per-sample arrays are row-major with rows along z (index j * S + i). A tile
// is 2 x 2 sample intervals. Per-node quadtree arrays hold level 0 first;
// level L starts at (4^L - 1) / 3 and has 2^L x 2^L nodes, row-major.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/vesk_core.h"
#include "render/texture_id.h"
#include "terrain/tile_types.h"

// A track needs n >= 7: below that the six 4 x 4 near rings do not fit.
#define TERRAIN_MIN_LOG2_TILES 7
#define TERRAIN_MAX_LOG2_TILES 12
// The largest field a track's files may load: 2049 x 2049 samples. A larger one
// needs more memory for its heights and error tables than a track may take.
#define TERRAIN_LOAD_MAX_LOG2_TILES 10

#define TERRAIN_CHANGED 1
#define TERRAIN_UNSAVED 2

#define TERRAIN_NEAR_RINGS 6
#define TERRAIN_SCRATCH_BYTES (4 * 1024 * 1024)
#define TERRAIN_NO_CAMERA_CELL (-1000000)

// Samples between low-detail texture origins, and their border on each side.
#define LOW_DETAIL_STEP 384
#define LOW_DETAIL_BORDER 64
#define LOW_DETAIL_MAX_EDGE 512

#define DECAL_INDEX_CELLS 8

// One ground decal: a textured rectangle aspect * size by size feet, centred at
// (x, z), turned by angle about the vertical.
struct Decal {
    uint8_t *image;
    int32_t image_width;
    int32_t image_height;
    TextureId texture;
    TextureId normal_texture;
    TextureId specular_texture;
    float x, z;
    float angle;
    float size;
    float aspect;
    float sin_angle;
    float cos_angle;
};

// 8 x 8 cells over the field, each an increasing list of decal numbers (int32).
struct DecalIndex {
    GrowArray cells[DECAL_INDEX_CELLS][DECAL_INDEX_CELLS];
    GrowArray query_lists[2];
};

struct Terrain {
    float *heights;
    float *node_error;
    float *node_error_next;
    TextureId *low_detail_textures;
    uint8_t *shading;     // RGB per sample at half intensity
    uint8_t *normal_map;  // per sample: normal x, light, normal z
    uint8_t *shadow;      // 0 lit .. 255 shadowed
    uint8_t *tilemap;
    uint8_t *split_bits;
    uint8_t *low_detail_dirty;
    int32_t *far_state;  // -1 never rendered, 0 up to date, else the frame it went stale
    GrowArray decals;
    DecalIndex decal_index;
    TextureId near_color[TERRAIN_NEAR_RINGS][4][4];
    TextureId near_normal[TERRAIN_NEAR_RINGS][4][4];
    TextureId near_specular[TERRAIN_NEAR_RINGS][4][4];
    TextureId *far_color;
    TextureId *far_normal;
    TextureId *far_specular;
    int32_t near_ready[TERRAIN_NEAR_RINGS][16];
    int32_t near_dirty[TERRAIN_NEAR_RINGS][16];
    int32_t texture_size;
    int32_t texture_method;  // 0 none, 1 TexSubImage, 2 CopyTexSubImage, 3 framebuffer object
    uint32_t framebuffer;
    int32_t normal_maps;
    float extent;
    float spacing;
    float camera_pos[3];
    float camera_dir[3];
    float detail;
    float max_height;
    float min_height;
    float tile_friction[MAX_TILE_TYPES][8];
    float tile_friction_speed[MAX_TILE_TYPES][8];
    float tile_roll[MAX_TILE_TYPES][8][2];
    float tile_roll_speed[MAX_TILE_TYPES][8];
    RoostType tile_roost[MAX_TILE_TYPES][4];
    TileErosion tile_erosion[MAX_TILE_TYPES];
    float low_detail_texel;
    int32_t log2_tiles;
    int32_t samples;
    int32_t camera_cell_x;
    int32_t camera_cell_z;
    TextureId tile_texture[MAX_TILE_TYPES];
    uint8_t *tile_image[MAX_TILE_TYPES];
    int32_t tile_image_width[MAX_TILE_TYPES];
    int32_t tile_image_height[MAX_TILE_TYPES];
    int32_t tile_corners[MAX_TILE_TYPES];
    int32_t tile_count;
    int32_t stat_ground_polygons;
    int32_t stat_texture_pixels;
    int32_t view_octant;
    int32_t low_detail_per_side;
    int32_t change_counter;
    float lod_node_max;
    int32_t lod_done_counter;
    int32_t lod_budget;
    int32_t lod_level;
    int32_t lod_col;
    int32_t lod_row;
    int32_t lod_second_half;
    int32_t lod_scan;
    uint8_t scratch[TERRAIN_SCRATCH_BYTES];
    int32_t low_detail_cursor;
    int32_t frame_counter;
    int32_t change_flags;
    int32_t deform_lock;
};

// The one record, and the pointer every reader goes through (main sets it once).
extern Terrain g_terrain_record;
extern Terrain *g_terrain;

float terrain_height(const Terrain *terrain, float x, float z);
int terrain_tile_at(const Terrain *terrain, float x, float z);
void terrain_triangle_normal(const Terrain *terrain, float x, float z, float out[3]);
// A 3 x 3 row-major rotation whose columns are the side, up and forward axes of
// an object standing on the ground of g_terrain at (x, z), turned by heading.
void terrain_orientation(float out[9], float x, float z, float heading);

// Scales v to unit length; a zero vector is left as it is. Shared by the
// ground queries and the sample normals, inline because the relighting calls
// it nine times per sample.
inline void terrain_normalize3(float v[3])
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0) {
        float inv = 1.0f / len;
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

// Grid sizes derived from n.
int terrain_log2_tiles_valid(int n);
// Places, angles and sizes read from a track's files are finite and within this
// many feet of the origin (a field spans a few thousand), or the item is refused:
// a value past it would turn into infinities and zero vectors where it is used.
#define TERRAIN_VALUE_MAX 1.0e6f
int terrain_values_usable(const float *v, int n);
inline int terrain_tiles_per_side(const Terrain *t) { return 1 << t->log2_tiles; }
inline int terrain_far_per_side(const Terrain *t) { return 1 << (t->log2_tiles - 6); }
// Q: nodes of all levels 0 .. n.
inline int64_t terrain_node_count(int n) { return ((int64_t(1) << (2 * n + 2)) - 1) / 3; }
inline int64_t terrain_level_start(int level) { return ((int64_t(1) << (2 * level)) - 1) / 3; }
inline int terrain_low_detail_count(int n) { return ((2 << n) / 128 + 2) / 3; }
// Edge in pixels of low-detail texture column (or row) a.
int terrain_low_detail_edge(const Terrain *terrain, int a);

inline int terrain_bit(const uint8_t *bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void terrain_bit_set(uint8_t *bits, int64_t i) { bits[i >> 3] |= (uint8_t)(1u << (i & 7)); }
inline void terrain_bit_clear(uint8_t *bits, int64_t i) { bits[i >> 3] &= (uint8_t)~(1u << (i & 7)); }

// The finest near ring level in use (the ground texture detail setting).
int terrain_first_ring_level();
// Origin (in units of one ring-level texture) of near ring level, from the camera cell.
void terrain_ring_origin(const Terrain *terrain, int level, int *ox, int *oz);
// Stamps with frame_counter every far block and near ring texture (of the levels in
// use) whose samples overlap [x0, x1] x [z0, z1] and that is up to date.
void terrain_mark_ground_stale(Terrain *terrain, int64_t x0, int64_t z0, int64_t x1, int64_t z1);
