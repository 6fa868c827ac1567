// The geometric tests beneath every contact of the bike simulation: a tyre
// (a torus) against one triangle, a sphere against one triangle, and the small
// vector helpers they share. Pure single-precision functions on stack values;
// they know nothing of bodies, terrain or shapes and allocate nothing.
//
// Vectors are three floats, a triangle nine (V0, V1, V2). Callers wind the
// triangle so that (V1 - V0) x (V2 - V0) points to its open side. A tyre is its
// centre C, axle direction A (any length), ring radius R (the circle through
// the tube's centres) and tube radius r. A test returns a depth (> 0: the tyre
// or sphere penetrates) and writes a point and a normal pointing from the
// triangle towards the tyre or sphere.
//
// Every test reports a finite depth, and whatever it writes is finite: input
// whose arithmetic overflows or is NaN gives depth 0 with nothing written.
#pragma once

// 2^-20: the depth given to a tyre whose disc is pierced by an edge is the tube
// radius less this, and edge contacts closer than this count as touching.
#define TYRE_EDGE_TOUCH 9.5367431640625e-07f

// The point of the circle (centre, axis, radius) nearest to point. A point on
// the axis takes the first of a few fixed directions that is not along it.
void circle_closest_point(float out[3], const float centre[3], const float axis[3], float radius,
                          const float point[3]);

// Unsigned distance of point from the plane through plane_point with normal
// (any length). A zero normal leaves only the plane's point to measure from.
float point_plane_distance(const float plane_point[3], const float normal[3], const float point[3]);

// 1 and out = the meeting point of the line origin + t * direction with the
// plane; 0 and out = origin when the line is parallel to it (or so nearly that
// the meeting point lies beyond float range).
int line_plane_intersect(float out[3], const float origin[3], const float direction[3], const float plane_point[3],
                         const float plane_normal[3]);

// Distance from the tyre's centre circle to the nearest edge of the triangle,
// or from its disc to the nearest vertex; n is the triangle normal. Writes the
// contact point and a normal (unnormalised, its length the distance, unless the
// edge touches the circle). Returns FLT_MAX and writes nothing when the
// arithmetic breaks down.
float tyre_edge_distance(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                         float ring_radius, float tube_radius, const float triangle[9], const float n[3]);

// Tyre against triangle: the full test used for contact joints. A wheel lying
// flat on the triangle's plane has no lowest point and gives depth 0.
float tyre_triangle_test(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                         float ring_radius, float tube_radius, const float triangle[9]);

// The same for a caller that keeps the deepest of several triangles and has
// depth beat (>= 0) already: where the full test gives at least beat, the same
// result; elsewhere some depth below beat (or 0), found without measuring the
// edges that cannot give more.
float tyre_triangle_test_beat(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                              float ring_radius, float tube_radius, const float triangle[9], float beat);

// The same without the edge-and-vertex search: where that search would run it
// returns exactly 0 and writes nothing. For roost of bikes that are posed.
float tyre_triangle_test_quick(float out_point[3], float out_normal[3], const float centre[3], const float axis[3],
                               float ring_radius, float tube_radius, const float triangle[9]);

// Sphere against triangle. When the centre lies more than the radius below the
// plane within the triangle's vertical prism, the depth is returned but neither
// the point nor the normal is written: the caller supplies its own.
float sphere_triangle_test(float out_point[3], float out_normal[3], const float centre[3], float radius,
                           const float triangle[9]);
