// The rider's bones and helmet with every body of a bike at its rest pose
// (rotations identity), as drawing poses them: the tests that look at or bend
// the made rider meshes use it.
#pragma once

#include "bike/physics/bike_info.h"

#include <cmath>
#include <cstring>

namespace rest_pose {

struct P3 {
    float x, y, z;
};
inline P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 operator*(P3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero: its length is divided by unchecked, so a zero vector yields
// non-finite components.
inline P3 unit(P3 a) { return a * (1 / sqrtf(dot(a, a))); }
inline P3 p3(const float *p) { return {p[0], p[1], p[2]}; }

// Finds the middle joint of a two-bone limb: a is the length from root to joint, b from joint to
// target. The joint bends toward pole, which must lie off the line from root to target.
inline P3 ik_two_bone(P3 root, float a, P3 target, float b, P3 pole)
{
    P3 d = target - root;
    float f = sqrtf(dot(d, d));
    P3 u = d * (1 / f);
    // Keeps the limb bent when the target is out of reach; the second bone then stops short of it.
    // With a = b = 1 and a target 3 away, f = 1.9, g = 0.95 and h is about 0.31.
    f = fminf(f, 0.95f * (a + b));
    float g = (a * a + f * f - b * b) / (2 * f);
    P3 q = pole - root;
    // Only the part of the pole direction square to the limb's line is kept, so the joint stays at
    // distance a from root.
    q = unit(q - u * dot(q, u));
    float h = sqrtf(a * a - g * g);
    return root + u * g + q * h;
}

// The rider's nine bones with every body at its rest pose (rotations identity).
struct Bones {
    float translations[RIDER_BONES * 3];
    // Nine floats a bone, its x axis first, then y, then z.
    float rotations[RIDER_BONES * 9];
    void set(int bone, P3 at, P3 x, P3 y, P3 z)
    {
        const P3 v[4] = {at, x, y, z};
        float *t = translations + bone * 3, *r = rotations + bone * 9;
        t[0] = at.x, t[1] = at.y, t[2] = at.z;
        for (int k = 0; k < 3; k++) {
            r[k * 3 + 0] = v[k + 1].x;
            r[k * 3 + 1] = v[k + 1].y;
            r[k * 3 + 2] = v[k + 1].z;
        }
    }
};

inline Bones rest_bones(const BikeInfo &b)
{
    // With identity rotations a body's local point needs only the body's position added to reach
    // world space.
    P3 rider = p3(b.rider_position), upper = p3(b.fork_upper_position), chassis = p3(b.chassis_position);
    P3 sl = rider + p3(b.shoulder_points[0]), sr = rider + p3(b.shoulder_points[1]);
    P3 gl = upper + p3(b.grip_points[0]), gr = upper + p3(b.grip_points[1]);
    P3 spine = {0, b.shoulder_points[0][1] - b.hip_points[0][1], b.shoulder_points[0][2] - b.hip_points[0][2]};
    P3 bar = gr - gl;
    // Shifting the poles by the bar's width, left here and right below, turns the elbows outward.
    P3 lpole = rider + P3{b.shoulder_points[0][0] - 0.5f, b.shoulder_points[0][1] - 1, b.shoulder_points[0][2] + 2} - bar;
    P3 rpole = rider + P3{b.shoulder_points[1][0] + 0.5f, b.shoulder_points[1][1] - 0.9f, b.shoulder_points[1][2] + 2} + bar;
    P3 el = ik_two_bone(sl, b.arm_lengths[0], gl, b.arm_lengths[1], lpole);
    P3 er = ik_two_bone(sr, b.arm_lengths[0], gr, b.arm_lengths[1], rpole);
    Bones bones;
    // The left arm's x axes run from hand to shoulder, the right arm's from shoulder to hand.
    P3 x = unit(el - gl), y = unit(cross(gl - gr, x));
    bones.set(0, el, x, y, cross(x, y));
    x = unit(gr - er), y = unit(cross(gr - gl, x));
    bones.set(1, er, x, y, cross(x, y));
    x = unit(sl - el);
    P3 z = unit(cross(x, spine));
    bones.set(2, sl, x, cross(z, x), z);
    x = unit(er - sr), z = unit(cross(x, spine));
    bones.set(3, sr, x, cross(z, x), z);

    P3 hl = rider + p3(b.hip_points[0]), hr = rider + p3(b.hip_points[1]), side = hr - hl;
    P3 fl = chassis + p3(b.foot_peg_points[0]), fr = chassis + p3(b.foot_peg_points[1]);
    // The knee poles lie ahead of the hips (-z) and half a foot outward, so the knees bend
    // forward.
    P3 kl = ik_two_bone(hl, b.leg_lengths[0], fl, b.leg_lengths[1],
                        rider + P3{b.hip_points[0][0] - 0.5f, b.hip_points[0][1], b.hip_points[0][2] - 2});
    P3 kr = ik_two_bone(hr, b.leg_lengths[0], fr, b.leg_lengths[1],
                        rider + P3{b.hip_points[1][0] + 0.5f, b.hip_points[1][1], b.hip_points[1][2] - 2});
    y = unit(hl - kl), z = unit(cross(side, y));
    bones.set(6, hl, cross(y, z), y, z);
    y = unit(hr - kr), z = unit(cross(side, y));
    bones.set(7, hr, cross(y, z), y, z);
    y = unit(kl - fl), z = unit(cross(side, y));
    bones.set(4, kl, cross(y, z), y, z);
    y = unit(kr - fr), z = unit(cross(side, y));
    bones.set(5, kr, cross(y, z), y, z);

    P3 hm = rider + P3{0, b.hip_points[0][1], b.hip_points[0][2]};
    P3 sm = rider + P3{0, b.shoulder_points[0][1], b.shoulder_points[0][2]};
    // Both midpoints have the same x, so y is already square to the fixed x axis.
    x = {1, 0, 0}, y = unit(sm - hm);
    bones.set(8, hm, x, y, cross(x, y));
    return bones;
}

// The helmet's rotation at rest (no speed), columns X, Y, Z into a GL matrix.
inline void helmet_rest_matrix(P3 at, float m[16])
{
    P3 zh = {0, 0, 1}, yh = {0, 1, 0};
    P3 a = zh;
    float h = sqrtf(a.x * a.x + a.z * a.z);
    // Here h = 1, so e = 59 * 0.00583 + 0.25, about 0.594: the helmet's z axis tilts up some 31
    // degrees.
    float e = fmaxf(0, (60 - h) * h * 0.0058333334f) + 0.25f * h;
    P3 w = unit({a.x, e, a.z});
    P3 r1 = (yh * 1.5f - zh) * 0.5547002f, r2 = (yh * 1.5f + zh) * 0.5547002f;
    P3 d = P3{0, 1, 0} - r1;
    float dl = sqrtf(dot(d, d));
    P3 up = dl > 0.5f ? r1 + d * (0.5f / dl) : P3{0, 1, 0};
    float p = dot(w, r1);
    P3 q = w + r1 * (2 * p);
    P3 qr = q - r2;
    float ql = sqrtf(dot(qr, qr));
    if (ql > 0.75f)
        q = r2 + qr * (0.75f / ql);
    float t = dot(q, r1);
    // The step above tripled q's part along r1, so a third of it restores w, as the 0.75 limit
    // isn't reached at rest (ql is about 0.55).
    q = q - r1 * t + r1 * (t / 3);
    P3 x = cross(up, q), y = cross(q, x);
    x = unit(x), y = unit(y), q = unit(q);
    const float values[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, q.x, q.y, q.z, 0, at.x, at.y, at.z, 1};
    memcpy(m, values, sizeof values);
}


} // namespace rest_pose
