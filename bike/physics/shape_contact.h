// Contacts of collision spheres: a sphere or a whole shape against the
// terrain, two spheres on two bodies, shape against shape, and a tyre against
// the spheres of a shape. Overlaps become soft contact joints or, on request,
// spring-damper force pairs applied to the bodies directly.
#pragma once

#include "bike/physics/contact.h"
#include "files/shape.h"

struct Terrain;

// What an overlap of body_pair_contact, shape_shape_contact and
// wheel_shape_contact does: report only, one soft joint, or (any other value)
// a force pair.
#define CONTACT_REPORT (-1)
#define CONTACT_JOINT 0
#define CONTACT_FORCE 1

// The tyre's stand-in sphere against shapes: the smaller of each value of the
// two spheres applies, so these are caps.
#define TYRE_SPHERE_FRICTION 1.0f
#define TYRE_SPHERE_STIFFNESS 25000.0f
#define TYRE_SPHERE_DAMPING 2500.0f

// Every sphere centre of the instance becomes rotation * (its cached centre) +
// position; rotation is 3 x 3, row by row.
void shape_instance_pose(Shape *instance, const float position[3], const float rotation[9]);

// 1 and the deepest contact of the sphere with the terrain triangles under it
// (normal unit, never downwards); 0 and nothing written when none touches.
int sphere_terrain_query(const Terrain *terrain, const float centre[3], float radius, float point[3],
                         float normal[3], float *depth);
// Moves the instance to the pose and gives each sphere touching the terrain
// one soft contact with the static world (when a body is given). 1 when any
// sphere touched, body or not.
int shape_terrain_contacts(Shape *instance, dBodyID body, const float position[3], const float rotation[9],
                           const Terrain *terrain);
// Two spheres in world positions on two bodies (either may be 0). 1 when they
// overlap. The normal runs from a to b; the contact sits at the middle of the
// overlap. out, when given, receives the contact even in report mode.
int body_pair_contact(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b, dBodyID body_b, int mode,
                      ContactState *out);
// Every sphere of a against every sphere of b, once the bounding spheres
// overlap (only then are the instances moved). 1 when any pair overlapped.
int shape_shape_contact(Shape *a, dBodyID body_a, const float position_a[3], const float rotation_a[9], Shape *b,
                        dBodyID body_b, const float position_b[3], const float rotation_b[9], int mode);
// The wheel's tyre against the spheres of a shape. 1 when it overlapped any;
// a wheel without ground contact this tick takes the deepest overlap as its
// contact.
int wheel_shape_contact(Shape *instance, dBodyID body, const float position[3], const float rotation[9],
                        WheelContact *wheel, int mode);
