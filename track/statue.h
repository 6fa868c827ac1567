// Statues: placed meshes with an optional collision shape (scenery and the
// starting gates), and the 8 x 8 grid through which a bike finds the statues
// near it.
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "render/model.h"
#include "render/texture_id.h"

struct Shape;
struct Stream;

#define STATUE_GRID_CELLS 8
// An angle from this on means no fixed heading: the statue faces the camera.
#define STATUE_FACING_ANGLE 3.25f

struct Statue {
    Model *model;        // from the model cache, or null
    Shape *shape;        // the statue's own instance, or null: it does not collide
    TextureId texture;
    TextureId normal_map;   // 0 = none
    TextureId specular_map; // 0 = none
    float x, y, z;       // y: terrain height plus height_offset
    float height_offset;
    float angle;
    float orientation[9]; // tilted to the terrain under the statue
    float facing;         // 0, or 2^angle for a statue that faces the camera
    int32_t update_tick;  // the tick a bike last touched it
};

extern GrowArray g_statues; // Statue
extern int g_first_file_statue;
// Cell (row iz, column ix): increasing statue numbers (int32_t).
extern GrowArray g_statue_grid[STATUE_GRID_CELLS][STATUE_GRID_CELLS];

// Adds a statue; each name may be null. The new index (the last existing one
// when it could not be added).
int statue_add(float x, float height_offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name);
// The texture named by name with suffix replaced, when name ends with suffix; else 0.
TextureId texture_variant_load(const char *name, const char *suffix, const char *replacement);
// Puts the statue back on the terrain after the terrain changed.
void statue_reseat(Statue *statue);

// Reads "statues" records from the stream until one does not match.
void statues_read(Stream *stream);
int statues_save();
void statues_write(Stream *stream);

// Grid cell of a world coordinate (x for columns, z for rows).
int statue_grid_cell(float v, float extent);
void statue_grid_add(int i);
// Empties the cell lists (keeping their storage) and enters every statue in order.
void statue_grid_rebuild();
// Frees the statues' shapes, the statue list and the grid's storage.
void statues_free();
