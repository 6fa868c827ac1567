/*
 * Places statues on the terrain, reads and writes their text records, and sorts the colliding ones
 * into a grid over the middle of the field. statues_read feeds statue_add, which loads the model,
 * textures and shape, seats the record on the ground and appends it to g_statues. The grid holds
 * indices into that list and does not follow by itself when statues are added or moved. Heights
 * and tilt come from g_terrain, so the terrain has to be loaded before a statue is added.
 */
#include "track/statue.h"

#include "files/shape.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/render_settings.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/track_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GrowArray g_statues;
int g_first_file_statue;
GrowArray g_statue_grid[STATUE_GRID_CELLS][STATUE_GRID_CELLS];

static int ends_with(const char *text, const char *suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

TextureId texture_variant_load(const char *name, const char *suffix, const char *replacement)
{
    if (!ends_with(name, suffix))
        return 0;
    // With "rock.png", ".png" and "_norm.png", keep is 4 and n is 4 + 9 + 1 = 14, which holds
    // "rock_norm.png" and its terminator.
    size_t keep = strlen(name) - strlen(suffix);
    size_t n = keep + strlen(replacement) + 1;
    char *variant = (char *)xmalloc(n);
    memcpy(variant, name, keep);
    strcpy(variant + keep, replacement);
    TextureId id = texture_load(variant);
    free(variant);
    return id;
}

// The normal map (kind "_norm") or specular map ("_spec") beside a statue's
// texture or, failing that, beside its model.
static TextureId statue_map_find(const char *texture, const char *model, const char *kind)
{
    // The repeat marker has to stay at the end of the name, so the kind goes in front of it:
    // "wall-repeat.png" is cut at the dash and tried as "wall_norm-repeat.seq", then with .png and
    // .ppm.
    int repeat = ends_with(texture, "-repeat.png") || ends_with(texture, "-repeat.ppm") ||
                 ends_with(texture, "-repeat.seq");
    const char *cut = strrchr(texture, repeat ? '-' : '.');
    if (!cut)
        return 0;
    static const char *const KINDS[3] = {".seq", ".png", ".ppm"};
    char replacement[64];
    for (const char *ext : KINDS) {
        snprintf(replacement, sizeof replacement, "%s%s%s", kind, repeat ? "-repeat" : "", ext);
        TextureId id = texture_variant_load(texture, cut, replacement);
        if (id)
            return id;
    }
    // The model's name carries no repeat marker: "shed.vm" is tried as "shed_norm.seq",
    // "shed_norm.png" and "shed_norm.ppm".
    const char *dot = strrchr(model, '.');
    if (!dot)
        return 0;
    for (const char *ext : KINDS) {
        snprintf(replacement, sizeof replacement, "%s%s", kind, ext);
        TextureId id = texture_variant_load(model, dot, replacement);
        if (id)
            return id;
    }
    return 0;
}

void statue_reseat(Statue *statue)
{
    // x, z, angle and height_offset must be set already; y and the orientation are derived from
    // them, so calling this again does not add the offset twice.
    statue->y = terrain_height(g_terrain, statue->x, statue->z) + statue->height_offset;
    terrain_orientation(statue->orientation, statue->x, statue->z, statue->angle);
}

int statue_add(float x, float height_offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name)
{
    Statue s;
    memset(&s, 0, sizeof s);
    // The threshold lies above pi, so a heading kept in [-pi, pi] never reads as camera-facing. An
    // angle of 4 gives a facing of 16.
    s.facing = angle >= STATUE_FACING_ANGLE ? powf(2.0f, angle) : 0;
    s.update_tick = 0;
    s.model = model_name ? model_load(model_name) : nullptr;
    if (s.model && texture_name) {
        s.texture = texture_load(texture_name);
        if (g_use_shaders) {
            s.normal_map = statue_map_find(texture_name, model_name, "_norm");
            s.specular_map = statue_map_find(texture_name, model_name, "_spec");
        }
    }
    if (shape_name) {
        s.shape = shape_instance(shape_name);
        if (!s.shape)
            message_printf("Warning: missing shape file %.900s", shape_name);
    }
    s.x = x;
    s.z = z;
    s.height_offset = height_offset;
    s.angle = angle;
    statue_reseat(&s);
    if (!g_statues.data)
        grow_array_init(&g_statues, sizeof(Statue));
    // The statue owns its shape instance, so when the record does not get into the list the shape
    // is freed here, as statues_free would never reach it.
    if (!grow_array_append(&g_statues, &s))
        free(s.shape);
    return g_statues.count - 1;
}

static const char *null_for_none(const char *name)
{
    return strcmp(name, "null") == 0 ? nullptr : name;
}

void statues_read(Stream *stream)
{
    float x, y, z, angle;
    char model[1024], texture[1024], shape[1024];
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    for (int k = 0; stream_scanf(stream, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, model,
                                 texture, shape) == 7;
         k++) {
        const float v[4] = {x, y, z, angle};
        // A skipped record still advances k, so the number in the warning is the record's place in
        // the file, counted from 0.
        if (!terrain_values_usable(v, 4)) {
            message_printf("Warning: statue %d out of range skipped in '%.900s'", k, stream->name);
            continue;
        }
        statue_add(x, y, z, angle, null_for_none(model), null_for_none(texture), null_for_none(shape));
    }
}

void statues_write(Stream *stream)
{
    // Statues before g_first_file_statue are left out; those of the starting grid have their names
    // written by timing_gates_write.
    for (int i = g_first_file_statue; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)grow_array_at(&g_statues, i);
        if (!s)
            continue;
        const char *model = s->model ? model_name(s->model) : nullptr;
        const char *texture = s->texture ? texture_name(s->texture) : nullptr;
        const char *shape = s->shape ? shape_name(s->shape) : nullptr;
        // The offset is written, not y, because reading adds the terrain height again: a statue 1
        // above ground at 20 has y 21, and saving 21 would bring it back at 41. A missing name
        // becomes the word "null", since the reader needs seven fields.
        stream_printf(stream, "[%f %f %f] %f %s %s %s\n", s->x, s->height_offset, s->z, s->angle,
                      model ? model : "null", texture ? texture : "null", shape ? shape : "null");
    }
}

int statues_save()
{
    return track_file_save("statues", statues_write);
}

int statue_grid_cell(float v, float extent)
{
    // The eight cells span the field from 1/8 to 7/8 of its extent, each 3/32 wide. With extent
    // 1000, v = 600 gives 10.67 * 0.475 = 5.07, so cell 5, while v = 100 gives -1 and ends in cell
    // 0.
    float c = floorf(8.0f * (4.0f / 3.0f) * (v / extent - 0.125f));
    // NaN and everything outside the middle of the field go to the border cells.
    if (!(c >= 0))
        return 0;
    if (c > STATUE_GRID_CELLS - 1)
        return STATUE_GRID_CELLS - 1;
    return (int)c;
}

void statue_grid_add(int i)
{
    const Statue *s = (const Statue *)grow_array_at(&g_statues, i);
    if (!s || !s->shape)
        return;
    float r = shape_radius(s->shape);
    float extent = g_terrain->extent;
    // The statue is entered in every cell that the square around its radius touches. With extent
    // 1000, x = 600 and r = 50, the columns run from 4 (at 550) to 5 (at 650). Clamping keeps the
    // range non-empty even outside the field.
    int x0 = statue_grid_cell(s->x - r, extent), x1 = statue_grid_cell(s->x + r, extent);
    int z0 = statue_grid_cell(s->z - r, extent), z1 = statue_grid_cell(s->z + r, extent);
    for (int iz = z0; iz <= z1; iz++)
        for (int ix = x0; ix <= x1; ix++) {
            GrowArray *cell = &g_statue_grid[iz][ix];
            // Storage is set up at a cell's first entry; if that fails, the statue is missing from
            // this cell only.
            if (!cell->data && !grow_array_init(cell, sizeof(int32_t)))
                continue;
            int32_t n = i;
            grow_array_append(cell, &n);
        }
}

void statue_grid_rebuild()
{
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            cell.count = 0;
    // Going up through the indices is what keeps each cell's list in increasing order.
    for (int i = 0; i < g_statues.count; i++)
        statue_grid_add(i);
}

void statues_free()
{
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row)
            grow_array_free(&cell);
    for (int i = 0; i < g_statues.count; i++) {
        Statue *s = (Statue *)grow_array_at(&g_statues, i);
        // The shapes are reachable only through the list, so they go before it.
        free(s->shape);
        s->shape = nullptr;
    }
    grow_array_free(&g_statues);
}
