/*
 * Reads sphere sets from text and hands them out shared or as private copies. shape_load searches
 * g_shape_cache by name and, on a miss, has shape_read open the file and shape_parse build the
 * shape; shape_instance copies that block for one owner. Record, spheres and name lie in one
 * allocation, so a single free releases a shape, but its two inner pointers must be set again
 * whenever the block is copied.
 */
#include "files/shape.h"

#include "files/services.h"
#include "files/stream.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

GrowArray g_shape_cache;

static size_t shape_block_size(int sphere_count, const char *name)
{
    return sizeof(Shape) + (size_t)sphere_count * sizeof(ShapeSphere) + strlen(name) + 1;
}

// Points spheres and name into the block that follows the record.
static void shape_block_link(Shape *shape, int sphere_count)
{
    shape->spheres = (ShapeSphere *)(shape + 1);
    shape->name = (char *)(shape->spheres + sphere_count);
}

// Shapes are bikes, riders and trackside objects: feet, never more than a
// field's width, and a radius that can be squared and summed.
#define SHAPE_MAX_REACH 1.0e5f

// The finite test comes on top of the range so that NaN and infinities are refused. low is 0 for a
// radius and negative for signed values: -0.5 passes as x but not as radius.
static int shape_value_usable(float v, float low)
{
    return std::isfinite(v) && v >= low && v <= SHAPE_MAX_REACH;
}

Shape *shape_parse(Stream *stream, const char *name)
{
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    int count = 0;
    if (stream_scanf(stream, "%d", &count) != 1)
        return nullptr;
    // Checked before the count sizes the allocation. A count of 0 is accepted and gives a shape of
    // radius 0.
    if (count < 0 || count > SHAPE_MAX_SPHERES) {
        message_printf("Warning: %d spheres (0..%d) in shape file %.900s", count, SHAPE_MAX_SPHERES, name);
        return nullptr;
    }
    Shape *shape = (Shape *)xmalloc(shape_block_size(count, name));
    shape_block_link(shape, count);
    strcpy(shape->name, name);
    shape->sphere_count = count;
    shape->source = nullptr;
    shape->radius = 0;
    for (int i = 0; i < count; i++) {
        ShapeSphere *s = &shape->spheres[i];
        if (stream_scanf(stream, "%f", &s->x) != 1 || stream_scanf(stream, "%f", &s->y) != 1 ||
            stream_scanf(stream, "%f", &s->z) != 1 ||
            stream_scanf(stream, "%f %f %f %f", &s->radius, &s->friction, &s->stiffness, &s->damping) != 4) {
            free(shape);
            return nullptr;
        }
        if (!shape_value_usable(s->x, -SHAPE_MAX_REACH) || !shape_value_usable(s->y, -SHAPE_MAX_REACH) ||
            !shape_value_usable(s->z, -SHAPE_MAX_REACH) || !shape_value_usable(s->radius, 0) ||
            !shape_value_usable(s->friction, -SHAPE_MAX_REACH) ||
            !shape_value_usable(s->stiffness, -SHAPE_MAX_REACH) ||
            !shape_value_usable(s->damping, -SHAPE_MAX_REACH)) {
            message_printf("Warning: sphere %d out of range in shape file %.900s", i, name);
            free(shape);
            return nullptr;
        }
        // A centre at (3, 4, 0) with radius 2 reaches 5 + 2 = 7; the largest reach becomes the
        // shape's radius.
        float reach = sqrtf(s->x * s->x + s->y * s->y + s->z * s->z) + s->radius;
        if (reach > shape->radius)
            shape->radius = reach;
    }
    return shape;
}

static Shape *shape_read(const char *name)
{
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return nullptr;
    Shape *shape = shape_parse(stream, name);
    stream_close(stream);
    return shape;
}

Shape *shape_load(const char *name)
{
    if (!name)
        return nullptr;
    if (!g_shape_cache.data && !grow_array_init(&g_shape_cache, sizeof(Shape *)))
        return shape_read(name); // uncached: the caller still gets its shape
    for (int i = 0; i < g_shape_cache.count; i++) {
        Shape *shape = *(Shape **)grow_array_at(&g_shape_cache, i);
        if (strcmp(shape->name, name) == 0)
            return shape;
    }
    // A failed read is not remembered, so the next request for that name tries the file again.
    Shape *shape = shape_read(name);
    if (shape)
        grow_array_append(&g_shape_cache, &shape);
    return shape;
}

Shape *shape_instance(const char *name)
{
    Shape *cached = shape_load(name);
    if (!cached)
        return nullptr;
    size_t size = shape_block_size(cached->sphere_count, cached->name);
    Shape *copy = (Shape *)xmalloc(size);
    memcpy(copy, cached, size);
    // memcpy left spheres and name pointing into the cached block. Without this step, moving the
    // instance would overwrite the sphere centres that later instances are copied from.
    shape_block_link(copy, cached->sphere_count);
    copy->source = cached;
    return copy;
}

const char *shape_name(const Shape *shape)
{
    return shape->name;
}

float shape_radius(const Shape *shape)
{
    return shape->radius;
}

int shape_sphere(const Shape *shape, int i, float centre[3], float *radius)
{
    if (i < 0 || i >= shape->sphere_count)
        return 0;
    const ShapeSphere *s = &shape->spheres[i];
    centre[0] = s->x;
    centre[1] = s->y;
    centre[2] = s->z;
    *radius = s->radius;
    return 1;
}
