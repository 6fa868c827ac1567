// Collision shapes: sets of spheres read from ".shp" text files. Each file is
// read once and cached under its name; every owner (a bike part, a statue)
// collides through its own instance, whose sphere centres the contact code
// overwrites with world positions as the owner moves.
#pragma once

#include "platform/vesk_core.h"

// A file claiming more spheres than this is refused.
#define SHAPE_MAX_SPHERES 65536

// Centre in the owner's body frame (feet), radius (feet), friction coefficient,
// contact spring constant (lbf/ft) and damping (lbf s/ft).
struct ShapeSphere {
    float x, y, z;
    float radius;
    float friction;
    float stiffness;
    float damping;
};

// One allocation: the record, its spheres, then its name.
struct Shape {
    char *name;
    int sphere_count;
    ShapeSphere *spheres;
    const struct Shape *source; // null in a cached shape; an instance's cached original
    float radius;               // largest centre distance from the origin plus sphere radius
    // An instance's last pose (position, then rotation), bit for bit, when
    // posed is 1: the same pose again need not be worked out again.
    int posed;
    float pose[12];
};

extern GrowArray g_shape_cache; // Shape *

// The cached shape of that exact name, read on first use; null when the file
// is missing or malformed (no message: callers report).
Shape *shape_load(const char *name);
// A private copy of the named shape for one owner, who frees it with free().
Shape *shape_instance(const char *name);
// Reads a ".shp" from an open stream into a new uncached shape of that name.
Shape *shape_parse(struct Stream *stream, const char *name);
const char *shape_name(const Shape *shape);
float shape_radius(const Shape *shape);
// 1 and sphere i's centre and radius; 0 and nothing written past the last sphere.
int shape_sphere(const Shape *shape, int i, float centre[3], float *radius);
