// Billboards: textured quads that the world renderer turns toward the camera
// (trackside scenery, the flaggers and the pooled roost sprites).
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "render/texture_id.h"

struct Stream;

struct Billboard {
    float x;
    float y; // terrain height at (x, z) plus height_offset, when added
    float z;
    float width;
    float height_offset;
    float height;
    int32_t depth_key; // the world renderer's sort key, written every frame
    TextureId texture; // 0 = none: not drawn
    uint8_t color[4];  // tint r, g, b, a
};

extern GrowArray g_billboards;      // Billboard
extern GrowArray g_billboard_order; // int32_t, two per billboard, the renderer's drawing order
extern int g_first_file_billboard;  // billboards before this one are not the "billboards" file's

// Adds a billboard standing height_offset above the terrain; the name may be
// null, or carry a "#rrggbb#" colour prefix. The new index (the last existing
// one when it could not be added).
int billboard_add(float x, float height_offset, float z, float width, float height, const char *name);
// Reads "billboards" records from the stream until one does not match.
void billboards_read(Stream *stream);
// Writes the track folder's "billboards": 1, or 0 when it cannot be created.
int billboards_save();
// Writes the file's billboards to an open stream.
void billboards_write(Stream *stream);
