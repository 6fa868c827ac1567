// Tilemap Edit mode: a round brush paints one tile type (or one of its
// texture variants) and fits the eight neighbours of each painted tile so the
// materials at their shared corners match.
#include "editor/editor_tools.h"

#include <cmath>

#include "terrain/heightfield.h"
#include "terrain/terrain.h"

// Corner bits of a corner-material code: a set bit carries material A (bits
// 8..15), a clear one material B (bits 16..23).
static const int CORNER_BITS[4] = {8, 4, 2, 1};

static void corner_materials(int32_t code, int out[4])
{
    const uint32_t c = (uint32_t)code;
    const int a = (int)((c >> 8) & 255), b = (int)((c >> 16) & 255), mask = (int)(c & 15);
    for (int k = 0; k < 4; k++)
        out[k] = (mask & CORNER_BITS[k]) ? a : b;
}

static int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int tile_corner_assign(Terrain *terrain, int tx, int tz, int material, int mask)
{
    if (!terrain || !terrain->tilemap)
        return 0;
    const int tiles = terrain_tiles_per_side(terrain);
    const int cx = clamp_int(tx, 0, tiles - 1), cz = clamp_int(tz, 0, tiles - 1);
    const int current = terrain->tilemap[(size_t)cz * tiles + cx];
    int have[4];
    corner_materials(current < MAX_TILE_TYPES ? terrain->tile_corners[current] : 0, have);
    int want[4], differs = 0;
    for (int k = 0; k < 4; k++) {
        want[k] = (mask & CORNER_BITS[k]) ? material : have[k];
        differs |= want[k] != have[k];
    }
    if (!differs)
        return 0;
    const int count = terrain->tile_count < MAX_TILE_TYPES ? terrain->tile_count : MAX_TILE_TYPES;
    for (int j = 0; j < count; j++) {
        int m[4];
        corner_materials(terrain->tile_corners[j], m);
        if (m[0] != want[0] || m[1] != want[1] || m[2] != want[2] || m[3] != want[3])
            continue;
        if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles || terrain->deform_lock)
            return 0;
        editor_mark_modified();
        terrain->tilemap[(size_t)tz * tiles + tx] = (uint8_t)j;
        return 1;
    }
    return 0;
}

// The tile type to paint: the "Tile" setting, or at random one of the types
// with its corner code (its texture variants); -1 when it names no type.
static int tile_choice(const Terrain *t)
{
    const int count = t->tile_count < MAX_TILE_TYPES ? t->tile_count : MAX_TILE_TYPES;
    const int type = (int)g_ed_tile.value;
    if (type < 0 || type >= count)
        return -1;
    int same[MAX_TILE_TYPES], n = 0;
    for (int j = 0; j < count; j++)
        if (t->tile_corners[j] == t->tile_corners[type])
            same[n++] = j;
    return n >= 2 ? same[editor_random() % n] : type;
}

static float segment_distance(float px, float pz, float x0, float z0, float x1, float z1)
{
    const float dx = x1 - x0, dz = z1 - z0;
    const float len2 = dx * dx + dz * dz;
    float u = len2 > 0 ? ((px - x0) * dx + (pz - z0) * dz) / len2 : 0;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return hypotf(px - (x0 + u * dx), pz - (z0 + u * dz));
}

// Sample column of a world coordinate, limited to the map before conversion.
static int sample_of(float v, const Terrain *t, int round_up)
{
    const int top = t->samples - 2;
    float f = v / t->spacing;
    f = round_up ? ceilf(f) : floorf(f);
    if (!(f >= 0))
        return 0;
    return f > (float)top ? top : (int)f;
}

// Neighbour offsets (x, z) and the corners of each that touch the painted tile.
static const int NEIGHBOURS[8][3] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                     {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};

int tilemap_paint_stroke(float x0, float z0, float x1, float z1, float radius)
{
    Terrain *t = g_editor.edited_terrain;
    if (!t || !t->tilemap)
        return 0;
    const int c0 = sample_of(fminf(x0, x1) - radius, t, 0), c1 = sample_of(fmaxf(x0, x1) + radius, t, 1);
    const int r0 = sample_of(fminf(z0, z1) - radius, t, 0), r1 = sample_of(fmaxf(z0, z1) + radius, t, 1);
    terrain_relight_rect(t, c0, r0, c1, r1);
    const int tiles = terrain_tiles_per_side(t);
    const int material = (int)g_ed_tile.value;
    int painted = 0;
    // A centre on the rectangle's far edge counts too: the last row and
    // column of tiles have their centres on the last sample but one.
    for (int q = r0 | 1; q <= r1; q += 2) {
        for (int w = c0 | 1; w <= c1; w += 2) {
            const float px = (float)w * t->spacing, pz = (float)q * t->spacing;
            if (segment_distance(px, pz, x0, z0, x1, z1) > radius)
                continue;
            const int type = tile_choice(t);
            if (type < 0)
                return painted;
            const int tx = w / 2, tz = q / 2;
            if (tx < tiles && tz < tiles && !t->deform_lock) {
                editor_mark_modified();
                t->tilemap[(size_t)tz * tiles + tx] = (uint8_t)type;
                painted = 1;
            }
            for (const auto &n : NEIGHBOURS)
                painted |= tile_corner_assign(t, tx + n[0], tz + n[1], material, n[2]);
        }
    }
    return painted;
}

int tilemap_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    const int tick = e->press_ticks;
    e->press_ticks++;
    if (tick % BRUSH_TICKS != 0 || !e->edited_terrain)
        return 0;
    float sx = cx, sz = cz;
    if (e->line_start_x >= 0) {
        sx = e->line_start_x;
        sz = e->line_start_z;
    }
    int painted = tilemap_paint_stroke(sx, sz, cx, cz, (float)g_ed_radius.value * editor_world_per_pixel());
    e->line_start_x = cx;
    e->line_start_z = cz;
    return painted;
}
