// The rider's bone frames for the skinned mesh and the helmet's pose, built
// from body poses taken by value.
#include "bike/rider/crash.h"

#include <cmath>

namespace {

struct V {
    float x, y, z;
};
V v(const float p[3]) { return {p[0], p[1], p[2]}; }
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(V a) { return sqrtf(dot(a, a)); }
// Unit length; a zero vector stays zero rather than becoming NaN.
V unit(V a)
{
    float l = len(a);
    return l > 1e-12f ? a * (1 / l) : V{0, 0, 0};
}
void put(float out[3], V a)
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// Rotation only, for directions; to_world adds the position for points.
V to_world_vector(const BodyPose &pose, float x, float y, float z)
{
    const float *r = pose.rotation;
    return {r[0] * x + r[1] * y + r[2] * z, r[3] * x + r[4] * y + r[5] * z, r[6] * x + r[7] * y + r[8] * z};
}
V to_world(const BodyPose &pose, float x, float y, float z)
{
    return to_world_vector(pose, x, y, z) + v(pose.position);
}
V to_world(const BodyPose &pose, const float p[3]) { return to_world(pose, p[0], p[1], p[2]); }

// The axes are stored as rows, X then Y then Z, unlike the helmet's rotation, which has them as
// columns. They are written as given, so callers pass them unit length and at right angles.
void bone(RiderBones *bones, int i, V at, V x, V y, V z)
{
    put(bones->translation[i], at);
    put(bones->rotation[i], x);
    put(bones->rotation[i] + 3, y);
    put(bones->rotation[i] + 6, z);
}

V ik(V root, float a, V target, float b, V pole)
{
    float r[3], t[3], p[3], out[3];
    put(r, root);
    put(t, target);
    put(p, pole);
    ik_two_bone(out, r, a, t, b, p);
    return v(out);
}

} // namespace

// Takes everything the pose functions need from the bodies in one go. They then work on this copy
// alone, so all bones come from the same moment.
void rider_pose_input(const Bike *bike, RiderPoseInput *input)
{
    body_pose(bike->bodies[BODY_CHASSIS], input->chassis.position, input->chassis.rotation);
    body_pose(bike->bodies[BODY_RIDER], input->rider.position, input->rider.rotation);
    body_pose(bike->bodies[BODY_FORK_UPPER], input->fork_upper.position, input->fork_upper.rotation);
    const dReal *rv = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++)
        input->rider_velocity[i] = (float)rv[i];
    input->throttle = bike->throttle;
    rider_limb_targets(bike, input->feet[0], &input->foot_weights[0], input->feet[1], &input->foot_weights[1]);
}

// Solves both elbows first, then builds the forearms (bones 0 and 1, placed at the elbows) and the
// upper arms (2 and 3, placed at the shoulders). X follows the limbs from the left hand over the
// shoulders to the right hand, which is why the differences are reversed between the sides.
void rider_arm_pose(const BikeInfo *info, const RiderPoseInput *in, RiderBones *bones)
{
    const float *ls = info->shoulder_points[0], *rs = info->shoulder_points[1], *lh = info->hip_points[0];
    V sl = to_world(in->rider, ls), sr = to_world(in->rider, rs);
    V gl = to_world(in->fork_upper, info->grip_points[0]), gr = to_world(in->fork_upper, info->grip_points[1]);
    V spine = to_world_vector(in->rider, 0, ls[1] - lh[1], ls[2] - lh[2]);
    V bar = gr - gl;
    float rise = sr.y - sl.y;
    // Elbows bend toward a point outside, below and behind the shoulder, pushed further out by the
    // grip span. The arm on the lower shoulder gets a lower pole: with the right shoulder 0.2 ft
    // higher, the left pole drops from 1 to 1.3 ft below its shoulder.
    V left_pole = to_world(in->rider, ls[0] - 0.5f, ls[1] - (1 + 1.5f * fmaxf(0, rise)), ls[2] + 2) - bar;
    V right_pole =
        to_world(in->rider, rs[0] + 0.5f, rs[1] - (0.9f + 0.125f * in->throttle + 1.5f * fmaxf(0, -rise)), rs[2] + 2) +
        bar;
    float ua = info->arm_lengths[0], fa = info->arm_lengths[1];
    V el = ik(sl, ua, gl, fa, left_pole), er = ik(sr, ua, gr, fa, right_pole);
    // Y is square to both the handlebar line and the forearm, so the forearm's twist follows the
    // bar. The upper arms take theirs from the spine instead.
    V x = unit(el - gl), y = unit(cross(gl - gr, x));
    bone(bones, 0, el, x, y, cross(x, y));
    x = unit(gr - er);
    y = unit(cross(gr - gl, x));
    bone(bones, 1, er, x, y, cross(x, y));
    x = unit(sl - el);
    V z = unit(cross(x, spine));
    bone(bones, 2, sl, x, cross(z, x), z);
    x = unit(er - sr);
    z = unit(cross(x, spine));
    bone(bones, 3, sr, x, cross(z, x), z);
}

// Thighs are bones 6 and 7, placed at the hips; shins are 4 and 5, placed at the knees. Y points
// up each limb from its lower joint, and the poles 2 ft ahead of the hips make the knees bend
// forward.
void rider_leg_pose(const BikeInfo *info, const RiderPoseInput *in, RiderBones *bones)
{
    const float *lh = info->hip_points[0], *rh = info->hip_points[1];
    V hl = to_world(in->rider, lh), hr = to_world(in->rider, rh);
    V side = hr - hl;
    V fl = v(in->feet[0]), fr = v(in->feet[1]);
    V left_pole = to_world(in->rider, lh[0] - 0.5f, lh[1], lh[2] - 2);
    V right_pole = to_world(in->rider, rh[0] + 0.5f, rh[1], rh[2] - 2);
    float th = info->leg_lengths[0], sh = info->leg_lengths[1];
    V kl = ik(hl, th, fl, sh, left_pole), kr = ik(hr, th, fr, sh, right_pole);
    V y = unit(hl - kl), z = unit(cross(side, y));
    bone(bones, 6, hl, cross(y, z), y, z);
    y = unit(hr - kr);
    z = unit(cross(side, y));
    bone(bones, 7, hr, cross(y, z), y, z);
    const V hips[2] = {hl, hr}, knees[2] = {kl, kr}, feet[2] = {fl, fr};
    for (int f = 0; f < 2; f++) {
        V k = knees[f];
        y = unit(k - feet[f]);
        V m = cross(hips[f] - k, feet[f] - k);
        // m is the normal of the plane the leg bends in. A foot on its peg has weight 0 and takes
        // its twist from the hip line; a dabbing or flailing foot turns toward m. A nearly
        // straight leg has almost no normal, so it keeps the hip line.
        V s = dot(m, m) >= 0.001f ? side + (m - side) * in->foot_weights[f] : side;
        z = unit(cross(s, y));
        bone(bones, 4 + f, k, cross(y, z), y, z);
    }
}

void rider_torso_bone(const BikeInfo *info, const RiderPoseInput *in, RiderBones *bones)
{
    const float *lh = info->hip_points[0], *ls = info->shoulder_points[0];
    V hm = to_world(in->rider, 0, lh[1], lh[2]), sm = to_world(in->rider, 0, ls[1], ls[2]);
    // Both midpoints have local x 0, so the spine is already square to the body's X axis and the
    // cross product needs no normalising.
    V x = to_world_vector(in->rider, 1, 0, 0), y = unit(sm - hm);
    bone(bones, 8, hm, x, y, cross(x, y));
}

void rider_head_pose(const BikeInfo *info, const RiderPoseInput *in, float position[3], float rotation[9])
{
    put(position, to_world(in->rider, info->head_point));
    V yh = to_world_vector(in->rider, 0, 1, 0), zh = to_world_vector(in->rider, 0, 0, 1);
    V vel = v(in->rider_velocity);
    float back = dot(vel, zh);
    // Z points backwards, so a positive value means he moves backwards. That part is dropped to
    // keep the helmet from turning round to face it.
    if (back >= 0)
        vel = vel - zh * back;
    V a = zh - vel;
    float al = len(a);
    // Below a length of 32 the velocity counts only in proportion, half of it at 16, so the gaze
    // settles toward the body's heading at low speed. At 32 the factor reaches 1 and there is no
    // jump. Only x and z are redone, as a.y is not used again.
    if (al * al < 1024) {
        a.x = zh.x - vel.x * al / 32;
        a.z = zh.z - vel.z * al / 32;
    }
    float h = sqrtf(a.x * a.x + a.z * a.z);
    // Raising the backward axis tips the face down. The slope e / h falls from about 0.6 near
    // standstill to 0.25 at h = 60 and stays there above it.
    float e = fmaxf(0, (60 - h) * h * 0.0058333334f) + 0.25f * h;
    V w = unit(V{a.x, e, a.z});
    // 0.5547002 is 1 / sqrt(1.5 * 1.5 + 1), which makes both vectors unit length: r1 leans forward
    // from the body's up axis, r2 backward.
    V r1 = (yh * 1.5f - zh) * 0.5547002f, r2 = (yh * 1.5f + zh) * 0.5547002f;
    V up{0, 1, 0};
    V d = up - r1;
    // The helmet's up starts at r1 and moves toward world up by at most 0.5, so it stays near the
    // neck when the rider is tipped over.
    V U = len(d) > 0.5f ? r1 + d * (0.5f / len(d)) : up;
    float p = dot(w, r1);
    // The part along r1 is tripled before the distance limit and divided by 3 after it, so the
    // limit is three times tighter along r1 than across it. A direction within the limit comes
    // back unchanged: a part of 0.2 becomes 0.6, then 0.2 again.
    V q = w + r1 * (2 * p);
    float qd = len(q - r2);
    if (qd > 0.75f)
        q = r2 + (q - r2) * (0.75f / qd);
    float t = dot(q, r1);
    q = q - r1 * t + r1 * (t / 3);
    V X = unit(cross(U, q)), Y = unit(cross(q, cross(U, q))), Z = unit(q);
    const V cols[3] = {X, Y, Z};
    for (int c = 0; c < 3; c++) {
        rotation[0 * 3 + c] = cols[c].x;
        rotation[1 * 3 + c] = cols[c].y;
        rotation[2 * 3 + c] = cols[c].z;
    }
}
