// Building mesh parts from a few solids: lathes (wheels, tubes, helmets), lofts
// along a path (frame rails, pipes, limbs) and slabs (plastics, plates, boxes).
// Points are given in the bike's rest frame (or the rider's bind pose) and
// stored relative to the owning body's origin.
#pragma once

#include "tools/vmmake/vm_write.h"

#include <algorithm>
#include <functional>
#include <vector>

struct V3 {
    float x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return sqrtf(dot(a, a)); }
inline V3 unit(V3 a)
{
    float n = length(a);
    return n > 0 ? a * (1 / n) : V3{0, 0, 0};
}

// A rectangle of the texture, in the file's (u, v): v = 0 is the image's bottom row.
struct UvRect {
    float u0, v0, u1, v1;
};

// Bone weights for a vertex: its bind position and where it lies along the
// solid (0..1), written into one weight per bone.
typedef std::function<void(V3 position, float along, std::vector<float> *weights)> WeightFn;

struct Builder {
    Builder(VmPart *p, V3 o, UvRect u) : part(p), origin(o), uv(u) {}
    VmPart *part;
    V3 origin;      // the body's rest position, subtracted from every point
    UvRect uv;      // where the next solid's (s, t) in 0..1 lands
    int bones = 0;  // weights per vertex when skinned
    WeightFn weigh; // required when bones > 0
    bool mirror_x = false; // builds the solid mirrored across x = 0 (windings kept right)
};

inline int builder_vertex(Builder *b, V3 p, V3 n, float s, float t, float along)
{
    if (b->mirror_x) {
        p.x = -p.x;
        n.x = -n.x;
    }
    V3 local = p - b->origin;
    float u = b->uv.u0 + (b->uv.u1 - b->uv.u0) * s;
    float v = b->uv.v0 + (b->uv.v1 - b->uv.v0) * t;
    VmVertex vertex = vm_vertex(local.x, local.y, local.z, n.x, n.y, n.z, u, v);
    if (b->bones > 0) {
        vertex.weights.assign((size_t)b->bones, 0.0f);
        b->weigh(p, along, &vertex.weights);
    }
    b->part->vertices.push_back(vertex);
    return (int)b->part->vertices.size() - 1;
}

inline void builder_triangle(Builder *b, int i, int j, int k)
{
    if (b->mirror_x)
        b->part->triangles.push_back({{i, k, j}});
    else
        b->part->triangles.push_back({{i, j, k}});
}

// A grid of rows x cols vertices; cell (r, c) to (r+1, c+1) as two triangles
// whose front faces the side the vertices' normals point to when the row index
// runs around and the column index runs along.
inline void builder_grid(Builder *b, int first, int rows, int cols)
{
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < cols; c++) {
            int a = first + r * cols + c, d = a + 1, e = a + cols, f = e + 1;
            builder_triangle(b, a, e, f);
            builder_triangle(b, a, f, d);
        }
}

// A solid of revolution about axis (through centre): profile points are
// (radius, height along the axis); the outside is on the side where the profile
// runs towards +height at large radius. Repeating a point makes a crease.
inline void lathe(Builder *b, V3 centre, V3 axis, V3 reference, const std::vector<std::pair<float, float>> &profile,
                  int segments, float start_angle = 0)
{
    V3 a = unit(axis);
    V3 u = unit(reference - a * dot(reference, a));
    V3 v = cross(a, u);
    int n = (int)profile.size();
    // Normals of the profile in (radius, height): perpendicular to the local direction.
    std::vector<std::pair<float, float>> normals((size_t)n);
    float total = 0;
    std::vector<float> at((size_t)n, 0.0f);
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            float dr = profile[(size_t)i].first - profile[(size_t)i - 1].first;
            float dh = profile[(size_t)i].second - profile[(size_t)i - 1].second;
            total += sqrtf(dr * dr + dh * dh);
        }
        at[(size_t)i] = total;
        int lo = i > 0 ? i - 1 : i, hi = i + 1 < n ? i + 1 : i;
        if (i > 0 && profile[(size_t)i] == profile[(size_t)i - 1])
            lo = i;
        if (i + 1 < n && profile[(size_t)i] == profile[(size_t)i + 1])
            hi = i;
        if (lo == hi) {
            lo = i > 0 ? i - 1 : i;
            hi = i;
        }
        float dr = profile[(size_t)hi].first - profile[(size_t)lo].first;
        float dh = profile[(size_t)hi].second - profile[(size_t)lo].second;
        float l = sqrtf(dr * dr + dh * dh);
        normals[(size_t)i] = l > 0 ? std::make_pair(dh / l, -dr / l) : std::make_pair(1.0f, 0.0f);
    }
    int first = (int)b->part->vertices.size();
    for (int s = 0; s <= segments; s++) {
        float angle = start_angle + 6.28318530718f * (float)s / (float)segments;
        V3 radial = u * cosf(angle) + v * sinf(angle);
        for (int i = 0; i < n; i++) {
            float r = profile[(size_t)i].first, h = profile[(size_t)i].second;
            V3 p = centre + a * h + radial * r;
            V3 nn = unit(radial * normals[(size_t)i].first + a * normals[(size_t)i].second);
            builder_vertex(b, p, nn, (float)s / (float)segments, total > 0 ? at[(size_t)i] / total : 0,
                           total > 0 ? at[(size_t)i] / total : 0);
        }
    }
    // Rows run around (s), columns along the profile (i): around x along is outward.
    for (int s = 0; s < segments; s++)
        for (int i = 0; i + 1 < n; i++) {
            int p0 = first + s * n + i, p1 = p0 + 1, q0 = p0 + n, q1 = q0 + 1;
            if (profile[(size_t)i] == profile[(size_t)i + 1])
                continue;
            builder_triangle(b, p0, q0, q1);
            builder_triangle(b, p0, q1, p1);
        }
}

// A straight tube (open or capped) from a to b.
inline void tube(Builder *b, V3 from, V3 to, float r_from, float r_to, int sides, bool caps = true,
                 V3 reference = {0, 1, 0})
{
    V3 axis = to - from;
    float len = length(axis);
    if (fabsf(dot(unit(axis), unit(reference))) > 0.95f)
        reference = {1, 0, 0};
    std::vector<std::pair<float, float>> profile;
    if (caps) {
        profile.push_back({0, 0});
        profile.push_back({r_from, 0});
    }
    profile.push_back({r_from, 0});
    profile.push_back({r_to, len});
    if (caps) {
        profile.push_back({r_to, len});
        profile.push_back({0, len});
    }
    lathe(b, from, axis, reference, profile, sides);
}

// An ellipsoid-like lathe: radius r, stretched along the axis to half-length h.
inline void capsule_ellipsoid(Builder *b, V3 centre, V3 axis, V3 reference, float r, float h, int segments,
                              int stacks)
{
    std::vector<std::pair<float, float>> profile;
    for (int i = 0; i <= stacks; i++) {
        float a = -1.57079632679f + 3.14159265359f * (float)i / (float)stacks;
        profile.push_back({r * cosf(a), h * sinf(a)});
    }
    lathe(b, centre, axis, reference, profile, segments);
}

// A tube along a path: ring i sits at points[i] with half sizes (wide along
// side, tall along the rest), side given per path as a hint.
struct LoftRing {
    V3 at;
    float wide, tall;
};

inline void loft(Builder *b, const std::vector<LoftRing> &rings, V3 up_hint, int sides, bool caps)
{
    int n = (int)rings.size();
    if (n < 2)
        return;
    float total = 0;
    std::vector<float> at((size_t)n, 0.0f);
    for (int i = 1; i < n; i++) {
        total += length(rings[(size_t)i].at - rings[(size_t)i - 1].at);
        at[(size_t)i] = total;
    }
    int first = (int)b->part->vertices.size();
    std::vector<V3> tangents((size_t)n), us((size_t)n), vs((size_t)n);
    for (int i = 0; i < n; i++) {
        int lo = i > 0 ? i - 1 : 0, hi = i + 1 < n ? i + 1 : n - 1;
        V3 t = unit(rings[(size_t)hi].at - rings[(size_t)lo].at);
        V3 hint = up_hint;
        if (fabsf(dot(unit(hint), t)) > 0.97f)
            hint = fabsf(t.x) < 0.9f ? V3{1, 0, 0} : V3{0, 0, 1};
        V3 v = unit(hint - t * dot(hint, t));
        V3 u = cross(v, t);
        tangents[(size_t)i] = t;
        us[(size_t)i] = u;
        vs[(size_t)i] = v;
    }
    for (int s = 0; s <= sides; s++) {
        float angle = 6.28318530718f * (float)s / (float)sides;
        float c = cosf(angle), sn = sinf(angle);
        for (int i = 0; i < n; i++) {
            const LoftRing &ring = rings[(size_t)i];
            V3 p = ring.at + us[(size_t)i] * (ring.wide * c) + vs[(size_t)i] * (ring.tall * sn);
            V3 nn = unit(us[(size_t)i] * (c / ring.wide) + vs[(size_t)i] * (sn / ring.tall));
            builder_vertex(b, p, nn, (float)s / (float)sides, at[(size_t)i] / total, at[(size_t)i] / total);
        }
    }
    for (int s = 0; s < sides; s++)
        for (int i = 0; i + 1 < n; i++) {
            int p0 = first + s * n + i, p1 = p0 + 1, q0 = p0 + n, q1 = q0 + 1;
            builder_triangle(b, p0, q0, q1);
            builder_triangle(b, p0, q1, p1);
        }
    if (!caps)
        return;
    for (int end = 0; end < 2; end++) {
        int i = end == 0 ? 0 : n - 1;
        V3 normal = end == 0 ? tangents[0] * -1 : tangents[(size_t)n - 1];
        float along = end == 0 ? 0.0f : 1.0f;
        int centre = builder_vertex(b, rings[(size_t)i].at, normal, 0.5f, along, along);
        int ring_first = (int)b->part->vertices.size();
        for (int s = 0; s < sides; s++) {
            float angle = 6.28318530718f * (float)s / (float)sides;
            const LoftRing &ring = rings[(size_t)i];
            V3 p = ring.at + us[(size_t)i] * (ring.wide * cosf(angle)) + vs[(size_t)i] * (ring.tall * sinf(angle));
            builder_vertex(b, p, normal, 0.5f + 0.5f * cosf(angle), along, along);
        }
        for (int s = 0; s < sides; s++) {
            int a = ring_first + s, c = ring_first + (s + 1) % sides;
            if (end == 0)
                builder_triangle(b, centre, c, a);
            else
                builder_triangle(b, centre, a, c);
        }
    }
}

// A slab: a convex polygon (counter-clockwise seen from +normal) in the plane
// spanned by e1 and e2 through origin, given thickness along the normal
// e1 x e2 from -back to +front. Flat faces, crisp edges.
inline void slab(Builder *b, V3 plane_origin, V3 e1, V3 e2, std::vector<std::pair<float, float>> polygon,
                 float back, float front)
{
    V3 normal = unit(cross(e1, e2));
    int n = (int)polygon.size();
    float area = 0;
    for (int i = 0; i < n; i++) {
        const auto &p = polygon[(size_t)i], &q = polygon[(size_t)((i + 1) % n)];
        area += p.first * q.second - q.first * p.second;
    }
    if (area < 0)
        std::reverse(polygon.begin(), polygon.end());
    float min1 = 1e9f, max1 = -1e9f, min2 = 1e9f, max2 = -1e9f;
    for (const auto &p : polygon) {
        min1 = fminf(min1, p.first);
        max1 = fmaxf(max1, p.first);
        min2 = fminf(min2, p.second);
        max2 = fmaxf(max2, p.second);
    }
    float span1 = max1 > min1 ? max1 - min1 : 1, span2 = max2 > min2 ? max2 - min2 : 1;
    auto point = [&](int i, float depth) {
        return plane_origin + e1 * polygon[(size_t)i].first + e2 * polygon[(size_t)i].second + normal * depth;
    };
    for (int face = 0; face < 2; face++) {
        float depth = face == 0 ? front : -back;
        V3 nn = face == 0 ? normal : normal * -1;
        int first = (int)b->part->vertices.size();
        for (int i = 0; i < n; i++) {
            float s = (polygon[(size_t)i].first - min1) / span1, t = (polygon[(size_t)i].second - min2) / span2;
            builder_vertex(b, point(i, depth), nn, face == 0 ? s : 1 - s, t, 0.5f);
        }
        for (int i = 1; i + 1 < n; i++) {
            if (face == 0)
                builder_triangle(b, first, first + i, first + i + 1);
            else
                builder_triangle(b, first, first + i + 1, first + i);
        }
    }
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        V3 edge = point(j, 0) - point(i, 0);
        V3 nn = unit(cross(edge, normal));
        int a = builder_vertex(b, point(i, -back), nn, 0.1f, 0.1f, 0.5f);
        int c = builder_vertex(b, point(j, -back), nn, 0.9f, 0.1f, 0.5f);
        int d = builder_vertex(b, point(j, front), nn, 0.9f, 0.9f, 0.5f);
        int e = builder_vertex(b, point(i, front), nn, 0.1f, 0.9f, 0.5f);
        builder_triangle(b, a, c, d);
        builder_triangle(b, a, d, e);
    }
}

// An axis-aligned box given by its centre and half sizes.
inline void box(Builder *b, V3 centre, V3 half)
{
    std::vector<std::pair<float, float>> square = {{-half.x, -half.y}, {half.x, -half.y}, {half.x, half.y}, {-half.x, half.y}};
    slab(b, centre, {1, 0, 0}, {0, 1, 0}, square, half.z, half.z);
}

// A side-profile slab: a convex polygon in (z, y), in either order, spanning x
// from x0 to x1.
inline void side_slab(Builder *b, const std::vector<std::pair<float, float>> &zy, float x0, float x1)
{
    // e1 = -z, e2 = y: normal +x.
    std::vector<std::pair<float, float>> polygon;
    for (const auto &p : zy)
        polygon.push_back({-p.first, p.second});
    slab(b, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, polygon, -x0, x1);
}
