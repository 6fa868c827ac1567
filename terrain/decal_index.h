// The decal index: an 8 x 8 grid over the field whose cells list, in increasing
// order, the decals whose bounding box touches them, so composing one ground
// texture only looks at the decals near it.
#pragma once

#include "terrain/terrain.h"

// Sets up an empty decals array and the index lists (16 entries each). 0 when
// memory runs out (whatever was set up is freed again).
int terrain_decals_init(Terrain *terrain);
// Frees the decals array and all index lists, leaving them empty.
void terrain_decals_free(Terrain *terrain);
// Stores a decal's placement, with the sine and cosine of its angle.
void decal_set_geometry(Decal *decal, float x, float z, float angle, float size, float aspect);

void decal_index_insert(Terrain *terrain, int i);
void decal_index_remove(Terrain *terrain, int i);
// Adds delta to every entry that is from or larger.
void decal_index_renumber(Terrain *terrain, int from, int delta);
// The decals listed in the cells covering the world rectangle, increasing and
// without repeats; the list belongs to the index until the next query.
const GrowArray *decal_index_query(Terrain *terrain, float x0, float z0, float x1, float z1);
// Empties every cell and enters every decal in array order.
void decal_index_rebuild(Terrain *terrain);
// Marks the far blocks and near ground textures under decal i stale.
void decal_mark_dirty(Terrain *terrain, int i);
// The cell (0..7) of a world coordinate along either axis.
int decal_index_cell(const Terrain *terrain, float v);
