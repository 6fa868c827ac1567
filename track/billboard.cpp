/*
 * Turns text records into textured quads standing on the terrain and writes them back in the same
 * form. billboards_read parses each record, and billboard_add samples the ground height and
 * appends the result to g_billboards. Saving hands billboards_write to the track file code as the
 * callback that fills the stream. The terrain has to be in place before a billboard is added,
 * since its height is taken once, at that moment.
 */
#include "track/billboard.h"

#include "files/services.h"
#include "files/stream.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/track_files.h"

#include <cstdio>
#include <cstring>

GrowArray g_billboards;
GrowArray g_billboard_order;
int g_first_file_billboard;

// Gives -1 for anything but a hex digit, which makes color_prefix reject the whole prefix.
static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A "#rrggbb#" prefix: 1 and the colour, else 0.
static int color_prefix(const char *name, uint8_t color[4])
{
    if (strlen(name) < 8 || name[0] != '#' || name[7] != '#')
        return 0;
    unsigned v = 0;
    for (int i = 1; i <= 6; i++) {
        int d = hex_digit(name[i]);
        if (d < 0)
            return 0;
        v = v << 4 | (unsigned)d;
    }
    // The colour is stored only after all six digits have passed, so a rejected prefix leaves the
    // caller's white untouched. "#ff8000#" gives v = 0xff8000 and so 255, 128, 0; alpha is not
    // part of the prefix.
    color[0] = (uint8_t)(v >> 16);
    color[1] = (uint8_t)(v >> 8);
    color[2] = (uint8_t)v;
    return 1;
}

int billboard_add(float x, float height_offset, float z, float width, float height, const char *name)
{
    Billboard b;
    memset(&b, 0, sizeof b);
    b.color[0] = b.color[1] = b.color[2] = b.color[3] = 255;
    if (name) {
        // A malformed prefix is not stripped: the name then goes to texture_load whole, with its
        // '#'.
        if (color_prefix(name, b.color))
            name += 8;
        b.texture = texture_load(name);
    }
    b.x = x;
    b.z = z;
    b.width = width;
    b.height = height;
    b.height_offset = height_offset;
    b.y = terrain_height(g_terrain, x, z) + height_offset;
    b.depth_key = 0;
    if (!g_billboard_order.data)
        grow_array_init(&g_billboard_order, sizeof(int32_t));
    if (!g_billboards.data)
        grow_array_init(&g_billboards, sizeof(Billboard));
    // Both order entries and the record go in together, or none of them: the
    // order list must keep room for two entries per billboard.
    int order_count = g_billboard_order.count;
    if (grow_array_append(&g_billboard_order, nullptr) && grow_array_append(&g_billboard_order, nullptr)) {
        if (!grow_array_append(&g_billboards, &b))
            g_billboard_order.count = order_count;
    } else {
        g_billboard_order.count = order_count;
    }
    return g_billboards.count - 1;
}

void billboards_read(Stream *stream)
{
    float x, y, z, w, h;
    char name[1024];
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    // k also counts skipped records, so the warning gives the record's position in the stream,
    // from 0, not an index into g_billboards.
    for (int k = 0; stream_scanf(stream, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &w, &h, name) == 6; k++) {
        const float v[5] = {x, y, z, w, h};
        if (!terrain_values_usable(v, 5)) {
            message_printf("Warning: billboard %d out of range skipped in '%.900s'", k, stream->name);
            continue;
        }
        billboard_add(x, y, z, w, h, name);
    }
}

void billboards_write(Stream *stream)
{
    for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)grow_array_at(&g_billboards, i);
        if (!b)
            continue;
        const char *name = b->texture ? texture_name(b->texture) : nullptr;
        if (!name)
            continue;
        // The file holds the height above the terrain, not y, because billboard_add adds the
        // ground height again on reading.
        stream_printf(stream, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->width, b->height);
        if (b->color[0] == 255 && b->color[1] == 255 && b->color[2] == 255)
            stream_printf(stream, "%s\n", name);
        else
            stream_printf(stream, "#%02x%02x%02x#%s\n", b->color[0], b->color[1], b->color[2], name);
    }
}

int billboards_save()
{
    return track_file_save("billboards", billboards_write);
}
