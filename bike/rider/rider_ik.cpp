// Where the rider's feet go, and the two-bone chain solver for knees and elbows.
#include "bike/rider/crash.h"

#include "bike/physics/vec3.h"
#include "terrain/terrain.h"

#include <cmath>

// Ground under a point; a field without heights is flat at 0.
static float ground_height(float x, float z)
{
    return g_terrain && g_terrain->heights ? terrain_height(g_terrain, x, z) : 0;
}

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Finds the joint by the law of cosines: g is how far along the line to the target it lies, h how
// far off that line toward the pole.
void ik_two_bone(float out[3], const float root[3], float a, const float target[3], float b, const float pole[3])
{
    float d[3];
    v3_sub(d, target, root);
    float f = sqrtf(v3_dot(d, d));
    if (!(f > 1e-6f)) {
        // No direction to reach in: the rest pose, the first bone along the pole.
        float q[3];
        v3_sub(q, pole, root);
        float ql = sqrtf(v3_dot(q, q));
        // If the pole is on the root as well, the bone hangs straight down the world's y axis.
        for (int i = 0; i < 3; i++)
            out[i] = root[i] + (ql > 1e-6f ? q[i] / ql * a : (i == 1 ? -a : 0));
        return;
    }
    float u[3] = {d[0] / f, d[1] / f, d[2] / f};
    // The reach is capped at 95 % of the full length so the limb keeps a bend. With a = b = 1 and
    // a far target, f = 1.9, g = 0.95 and h is about 0.31.
    f = fminf(f, 0.95f * (a + b));
    float g = (a * a + f * f - b * b) / (2 * f);
    float q[3];
    v3_sub(q, pole, root);
    float along = v3_dot(q, u);
    for (int i = 0; i < 3; i++)
        q[i] -= u[i] * along;
    float ql = sqrtf(v3_dot(q, q));
    float h2 = a * a - g * g;
    // h2 is not positive when the target is too close for the two lengths to meet. For a = 2, b =
    // 1, f = 0.5, g is 3.25 and h2 negative, so the joint goes 0.5 along the line.
    if (!(ql > 1e-6f) || !(h2 > 0)) {
        // No bend plane (or no bend): the straight limb toward the target.
        for (int i = 0; i < 3; i++)
            out[i] = root[i] + u[i] * (f < a ? f : a);
        return;
    }
    float h = sqrtf(h2);
    for (int i = 0; i < 3; i++)
        out[i] = root[i] + u[i] * g + q[i] / ql * h;
}

static void rel_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++)
        out[i] = (float)w[i];
}

// Built in layers: the pegs, shifted during a crash; then the dab; then the falling foot points.
// Each layer blends over the one before, so their order matters.
void rider_limb_targets(const Bike *bike, float left[3], float *left_weight, float right[3], float *right_weight)
{
    const BikeInfo *info = &bike->info;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    float pl[3], pr[3];
    v3_copy(pl, info->foot_peg_points[0]);
    v3_copy(pr, info->foot_peg_points[1]);
    if (bike->crash_timer > 0) {
        // The shifts fade at different times as the timer runs out. At 96 the feet are 0.25 out,
        // 1.75 up and 1 back; at 64 they are 0 out, still 1.75 up and 0.67 back. Adding to z moves
        // them back, since the chassis faces along -z.
        float w = clampf((float)bike->crash_timer, 1, 128) / 128;
        float spread = clampf(2 * (w - 0.5f), 0, 1) * 0.5f;
        float lift = clampf(2 * w, 0, 1);
        float forward = clampf(w * 4 / 3, 0, 1);
        pl[0] -= spread;
        pr[0] += spread;
        pl[1] += 1.75f * lift;
        pr[1] += 1.75f * lift;
        pl[2] += forward;
        pr[2] += forward;
    }
    float L[3], R[3], wl = 0, wr = 0;
    rel_point(chassis, pl, L);
    rel_point(chassis, pr, R);
    if (bike->dab_level != 0 && bike->crash_timer < 128) {
        float hl[3], hr[3], d[3];
        rel_point(bike->bodies[BODY_RIDER], info->hip_points[0], hl);
        rel_point(bike->bodies[BODY_RIDER], info->hip_points[1], hr);
        v3_sub(d, hr, hl);
        dVector3 z;
        dBodyVectorToWorld(chassis, 0, 0, 1, z);
        float fwd[3] = {-(float)z[0], -(float)z[1], -(float)z[2]};
        const dReal *cv = dBodyGetLinearVel(chassis);
        float v[3] = {(float)cv[0], (float)cv[1], (float)cv[2]};
        float s = clampf(v3_dot(fwd, v) / 15, 0, 1);
        float lean = body_lean_angle(chassis);
        float e = clampf(fabsf(lean) * 4 / (float)M_PI, 0, 1);
        // At full lean, 45 degrees or more, the foot goes 0.625 ft behind the hip at standstill,
        // level with it at 3 ft/s and 2.5 ft ahead from 15 ft/s up.
        float o = (1.25f * s - 0.25f) * e * 2.5f;
        float dab = bike->dab_level;
        // Within 0.1 rad of upright both feet go down; beyond that only the one on the side he
        // leans to.
        if (lean > -0.1f) {
            float P[3];
            for (int i = 0; i < 3; i++)
                P[i] = hl[i] + d[i] * (e / 2 - 0.5f) + fwd[i] * o;
            float g[3] = {P[0], ground_height(P[0], P[2]) + 0.125f, P[2]};
            for (int i = 0; i < 3; i++)
                L[i] += (g[i] - L[i]) * dab;
            wl = dab;
        }
        if (lean < 0.1f) {
            float P[3];
            for (int i = 0; i < 3; i++)
                P[i] = hr[i] + d[i] * (0.5f - e / 2) + fwd[i] * o;
            float g[3] = {P[0], ground_height(P[0], P[2]) + 0.125f, P[2]};
            for (int i = 0; i < 3; i++)
                R[i] += (g[i] - R[i]) * dab;
            wr = dab;
        }
    }
    if (bike->crash_timer > 0) {
        // The feet follow the falling points fully down to a timer of 128, half at 96 and 1/128
        // from 64 on, so they are back on the pegs without a jump when it reaches 0.
        float k = clampf(2.0f * bike->crash_timer - 128, 1, 128) / 128;
        for (int i = 0; i < 3; i++) {
            L[i] += (bike->foot_points[0].position[i] - L[i]) * k;
            R[i] += (bike->foot_points[1].position[i] - R[i]) * k;
        }
        wl = wr = 1;
    }
    if (left)
        v3_copy(left, L);
    if (right)
        v3_copy(right, R);
    if (left_weight)
        *left_weight = wl;
    if (right_weight)
        *right_weight = wr;
}
