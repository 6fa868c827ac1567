// A wheel's contact with the ground: the tyre (a torus) against the terrain
// triangles under it, and the soft contact joint with the tile's grip and the
// rolling resistance that one tick of ground contact gives.
#pragma once

#include "bike/physics/contact.h"

struct Terrain;

// The first triangle under the tyre (middle-out) that the quick tyre test
// finds penetrating: 1 and point, normal (unit, never downwards) and depth.
// 0 and depth 0 when none does; point and normal are then left alone.
int wheel_terrain_query(const Terrain *terrain, const WheelContact *wheel, float point[3], float normal[3],
                        float *depth);
// The same with the full tyre test over every triangle under the tyre,
// keeping the deepest (the first of equals). 0 and nothing written on a miss.
int wheel_terrain_query_contact(const Terrain *terrain, const WheelContact *wheel, float point[3], float normal[3],
                                float *depth);
// This tick's ground contact of the wheel: fills wheel->contact, makes the
// contact joint (grip from the tile's friction curve times friction_factor,
// stiffer the deeper the tyre sits) and pushes the wheel back with the tile's
// rolling resistance. 1 when a joint was made; 0 and contact.depth 0 when the
// wheel does not touch.
int wheel_ground_contact(const Terrain *terrain, WheelContact *wheel, float friction_factor);

// The contact spring k (1000 .. 25000 lbf/ft) and damping c (200 .. 2500
// lbf s/ft) of a tyre sunk depth into the ground: growing with the cube of
// the depth up to one tube radius.
void wheel_contact_stiffness(float depth, float tube_radius, float *k, float *c);
