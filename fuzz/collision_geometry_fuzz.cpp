// Random poses and triangles through the tyre and sphere tests: raw float bits
// (NaN, infinities, huge and subnormal values) must never crash or hand out a
// non-finite depth, point or normal; bounded inputs must keep the small vector
// helpers finite too. The first byte picks the scale of the inputs.
#include "bike/physics/collision_geometry.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const int VALUES = 21;  // triangle 9, centre 3, axis 3, ring, tube, point 3, sphere radius

int finite3(const float *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void check(int ok)
{
    if (!ok)
        __builtin_trap();
}

// Outputs start at a finite sentinel: whatever a test leaves there, written or
// not, must be finite.
void check_test(float depth, const float *point, const float *normal)
{
    check(std::isfinite(depth));
    check(finite3(point));
    check(finite3(normal));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 + 4 * (size_t)VALUES)
        return 0;
    int mode = data[0] & 7;
    float v[VALUES];
    for (int i = 0; i < VALUES; i++) {
        uint32_t bits;
        memcpy(&bits, data + 1 + 4 * i, 4);
        if (mode == 0) {
            memcpy(&v[i], &bits, 4);  // anything at all
        } else {
            // A value in [-scale, scale] with the bits as a fraction.
            static const float SCALES[7] = {1.0f, 4.0f, 100.0f, 1e4f, 1e6f, 1e-20f, 1e-3f};
            v[i] = (float)((double)(int32_t)bits / 2147483648.0) * SCALES[mode - 1];
        }
    }
    const float *tri = v;
    const float *centre = v + 9;
    const float *axis = v + 12;
    float ring = v[15], tube = v[16];
    const float *point_in = v + 17;
    float sphere_radius = v[20];

    float point[3] = {0, 0, 0}, normal[3] = {0, 1, 0};
    check_test(tyre_triangle_test(point, normal, centre, axis, ring, tube, tri), point, normal);
    check_test(tyre_triangle_test_quick(point, normal, centre, axis, ring, tube, tri), point, normal);
    check_test(sphere_triangle_test(point, normal, centre, sphere_radius, tri), point, normal);

    if (mode != 0) {
        float out[3];
        circle_closest_point(out, centre, axis, ring, point_in);
        check(finite3(out));
        check(std::isfinite(point_plane_distance(tri, axis, point_in)));
        line_plane_intersect(out, point_in, axis, tri, tri + 3);
        check(finite3(out));
        float e1[3] = {tri[3] - tri[0], tri[4] - tri[1], tri[5] - tri[2]};
        float e2[3] = {tri[6] - tri[0], tri[7] - tri[1], tri[8] - tri[2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        float dist = tyre_edge_distance(point, normal, centre, axis, ring, tube, tri, n);
        check(std::isfinite(dist));
        check(finite3(point) && finite3(normal));
    }
    return 0;
}
