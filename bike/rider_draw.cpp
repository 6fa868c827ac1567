// The rider's nine bones for drawing, in the world: arms from the shoulders
// to the grips and legs from the hips to the pegs, each bent by a two-bone
// solve toward a pole, the pelvis along the spine. Built from the frames the
// drawing uses, so the lean-back of the rider shows in them.
#include "bike/bike_draw.h"

#include <cmath>

#include "bike/bike.h"
#include "bike/bike_state.h"

namespace {

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 unit(V3 a)
{
    float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1 / l) : V3{0, 1, 0};
}

V3 at(const PartFrame *f, float x, float y, float z)
{
    const float *r = f->rotation;
    return {f->position[0] + r[0] * x + r[1] * y + r[2] * z, f->position[1] + r[3] * x + r[4] * y + r[5] * z,
            f->position[2] + r[6] * x + r[7] * y + r[8] * z};
}
V3 at(const PartFrame *f, const float *p) { return at(f, p[0], p[1], p[2]); }
V3 turn(const PartFrame *f, float x, float y, float z)
{
    const float *r = f->rotation;
    return {r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z, r[6] * x + r[7] * y + r[8] * z};
}

// The middle joint of a limb of lengths a and b from root toward target, bent
// toward pole; a target out of reach is pulled in to 95 % of the full length.
V3 two_bone(V3 root, float a, V3 target, float b, V3 pole)
{
    V3 d = target - root;
    float f = std::sqrt(dot(d, d));
    if (!(f > 0))
        return root + unit(pole - root) * a;
    V3 u = d * (1 / f);
    f = std::fmin(f, 0.95f * (a + b));
    float g = (a * a + f * f - b * b) / (2 * f);
    V3 q = pole - root;
    q = unit(q - u * dot(q, u));
    float h2 = a * a - g * g;
    return root + u * g + q * (h2 > 0 ? std::sqrt(h2) : 0);
}

void bone_set(float *translations, float *rotations, int bone, V3 p, V3 x, V3 y, V3 z)
{
    const V3 v[4] = {p, x, y, z};
    float *t = translations + bone * 3, *r = rotations + bone * 9;
    t[0] = p.x, t[1] = p.y, t[2] = p.z;
    for (int k = 0; k < 3; k++) {
        r[k * 3 + 0] = v[k + 1].x;
        r[k * 3 + 1] = v[k + 1].y;
        r[k * 3 + 2] = v[k + 1].z;
    }
}

}  // namespace

void rider_bones_world(const Bike *bike, const PartFrame *rider, const PartFrame *fork_upper,
                       const PartFrame *chassis, float *translations, float *rotations)
{
    const BikeInfo &b = bike->info;
    V3 sl = at(rider, b.shoulder_points[0]), sr = at(rider, b.shoulder_points[1]);
    V3 gl = at(fork_upper, b.grip_points[0]), gr = at(fork_upper, b.grip_points[1]);
    V3 spine = turn(rider, 0, b.shoulder_points[0][1] - b.hip_points[0][1], b.shoulder_points[0][2] - b.hip_points[0][2]);
    V3 bar = gr - gl;
    V3 lpole = at(rider, b.shoulder_points[0][0] - 0.5f, b.shoulder_points[0][1] - 1, b.shoulder_points[0][2] + 2) - bar;
    V3 rpole = at(rider, b.shoulder_points[1][0] + 0.5f, b.shoulder_points[1][1] - 0.9f, b.shoulder_points[1][2] + 2) + bar;
    V3 el = two_bone(sl, b.arm_lengths[0], gl, b.arm_lengths[1], lpole);
    V3 er = two_bone(sr, b.arm_lengths[0], gr, b.arm_lengths[1], rpole);
    V3 x = unit(el - gl), y = unit(cross(gl - gr, x));
    bone_set(translations, rotations, 0, el, x, y, cross(x, y));
    x = unit(gr - er), y = unit(cross(gr - gl, x));
    bone_set(translations, rotations, 1, er, x, y, cross(x, y));
    x = unit(sl - el);
    V3 z = unit(cross(x, spine));
    bone_set(translations, rotations, 2, sl, x, cross(z, x), z);
    x = unit(er - sr), z = unit(cross(x, spine));
    bone_set(translations, rotations, 3, sr, x, cross(z, x), z);

    V3 hl = at(rider, b.hip_points[0]), hr = at(rider, b.hip_points[1]), side = hr - hl;
    // The feet where the limb targets put them (the pegs, or flung off in a crash).
    float left_foot[3], right_foot[3];
    rider_limb_targets(bike, left_foot, nullptr, right_foot, nullptr);
    (void)chassis;
    V3 fl = {left_foot[0], left_foot[1], left_foot[2]}, fr = {right_foot[0], right_foot[1], right_foot[2]};
    V3 kl = two_bone(hl, b.leg_lengths[0], fl, b.leg_lengths[1],
                     at(rider, b.hip_points[0][0] - 0.5f, b.hip_points[0][1], b.hip_points[0][2] - 2));
    V3 kr = two_bone(hr, b.leg_lengths[0], fr, b.leg_lengths[1],
                     at(rider, b.hip_points[1][0] + 0.5f, b.hip_points[1][1], b.hip_points[1][2] - 2));
    y = unit(hl - kl), z = unit(cross(side, y));
    bone_set(translations, rotations, 6, hl, cross(y, z), y, z);
    y = unit(hr - kr), z = unit(cross(side, y));
    bone_set(translations, rotations, 7, hr, cross(y, z), y, z);
    y = unit(kl - fl), z = unit(cross(side, y));
    bone_set(translations, rotations, 4, kl, cross(y, z), y, z);
    y = unit(kr - fr), z = unit(cross(side, y));
    bone_set(translations, rotations, 5, kr, cross(y, z), y, z);

    V3 hm = at(rider, 0, b.hip_points[0][1], b.hip_points[0][2]);
    V3 sm = at(rider, 0, b.shoulder_points[0][1], b.shoulder_points[0][2]);
    x = turn(rider, 1, 0, 0), y = unit(sm - hm);
    bone_set(translations, rotations, 8, hm, x, y, cross(x, y));
}
