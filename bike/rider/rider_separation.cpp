// The rider thrown off when his motion parts too far from the bike's, his
// tumble while down (held near the bike by tethers), and the remount.
#include "bike/rider/crash.h"

#include "bike/physics/physics.h"
#include "bike/physics/shape_contact.h"
#include "bike/physics/race_clock.h"
#include "platform/vesk_core.h"

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A crash that lasts this long is logged once, so a rider stuck sliding shows.
#define CRASH_LOG_TICKS (60 * 128)

// Throws the rider off on either of two signs: his velocity differs too much from the bike's at
// his place, or his own velocity changed too sharply over the last few ticks.
void rider_separation_check(Bike *bike)
{
    if (bike->crash_timer != 0)
        return;
    const float h = (float)TICK_SECONDS;
    float k = 1.5f;
    if (bike->landing_tick >= bike->takeoff_tick) {
        // After a long flight the limits tighten for a moment. q rises from 0 at 0.559 s in the
        // air to 1 at about 0.685 s; r is 1 for the first 0.125 s after landing and gone by 0.25
        // s. Together they bring k from 1.5 down to 1, and the speed limit from 46.5 to 31 ft/s.
        float q = clampf(((bike->landing_tick - bike->takeoff_tick) * h - 0.559f) * 7.9365087f, 0, 1);
        float t = (g_tick - bike->landing_tick) * h;
        float r = clampf((t - 0.25f) * -8, 0, 1);
        k = 1.5f - 0.5f * r * q;
    }
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    dVector3 vc;
    // The chassis velocity is taken at the rider's position, so being carried round by a turning
    // bike does not count as parting from it.
    dBodyGetPointVel(bike->bodies[BODY_CHASSIS], p[0], p[1], p[2], vc);
    const dReal *vr = dBodyGetLinearVel(rider);
    double d2 = 0;
    for (int i = 0; i < 3; i++)
        d2 += (vr[i] - vc[i]) * (vr[i] - vc[i]);
    double vlimit = 31.0 * k;
    if (d2 > vlimit * vlimit && bike->crash_timer < 1 && bike->contact_timer >= 0)
        rider_crash(bike);
    const float *old = bike->rider_velocity_history[g_tick & 3];
    double a2 = 0;
    for (int i = 0; i < 3; i++) {
        // The factor 32 turns a change over four ticks, 1/32 s, into an acceleration. Adding 32 to
        // y cancels gravity, so free fall counts as none.
        double a = (vr[i] - old[i]) * 32 + (i == 1 ? 32 : 0);
        a2 += a * a;
    }
    double alimit = 1376.0 * k;
    // The timer is tested again because rider_crash may just have run above; a second call would
    // raise crash_count twice.
    if (a2 > alimit * alimit && bike->crash_timer < 1 && bike->contact_timer >= 0)
        rider_crash(bike);
}

static void seat_point(const Bike *bike, float s[3])
{
    for (int i = 0; i < 3; i++)
        s[i] = bike->info.rider_position[i] - bike->info.chassis_position[i];
}

void rider_remount(Bike *bike)
{
    float L = 5 * clampf((bike->crash_timer - 128) * 0.0026041667f, 0, 1);
    dBodyID chassis = bike->bodies[BODY_CHASSIS], rider = bike->bodies[BODY_RIDER];
    float s[3];
    seat_point(bike, s);
    const float zero[3] = {0, 0, 0};
    soft_tether(chassis, s, rider, zero, L);
    const float left[3] = {-5, 10, 0}, right[3] = {5, 10, 0};
    float sl[3] = {s[0] - 5, s[1] + 10, s[2]}, sr[3] = {s[0] + 5, s[1] + 10, s[2]};
    soft_tether(chassis, sl, rider, left, L);
    soft_tether(chassis, sr, rider, right, L);
    if (bike->crash_timer > 319)
        return;
    // The foot on the bike's upper side comes up first.
    float lean = body_lean_angle(chassis);
    int side = lean < 0 ? 0 : 1;
    const float *peg = bike->info.foot_peg_points[side];
    dVector3 p;
    // The foot aims 3 ft above and 1 ft behind its peg, not at the peg itself; rider_limb_targets
    // blends it onto the peg later.
    dBodyGetRelPointPos(chassis, peg[0], peg[1] + 3, peg[2] + 1, p);
    FootPoint *foot = &bike->foot_points[side];
    float d[3], d2 = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = (float)p[i] - foot->position[i];
        d2 += d[i] * d[i];
    }
    if (d2 > 0) {
        float w[3], w2 = 0;
        for (int i = 0; i < 3; i++) {
            w[i] = 32 * d[i];
            w2 += w[i] * w[i];
        }
        // The foot moves at 4 ft/s until it is within 1/32 ft. From there its speed is 128 times
        // the distance, which closes the gap in one tick without overshoot.
        float scale = w2 > 1 ? 1 / sqrtf(w2) : 1;
        for (int i = 0; i < 3; i++)
            foot->velocity[i] = 4 * w[i] * scale;
    }
}

static void rider_against_part(Bike *bike, Shape *part, int body)
{
    if (!part)
        return;
    float pp[3], pr[9], rp[3], rr[9];
    body_pose(bike->bodies[body], pp, pr);
    body_pose(bike->bodies[BODY_RIDER], rp, rr);
    shape_shape_contact(part, bike->bodies[body], pp, pr, bike->rider_shape, bike->bodies[BODY_RIDER], rp, rr,
                        CONTACT_JOINT);
}

// One tick of a crash. At 2 ft/s or more he is tethered, collides with the bike and the timer
// waits; below that it counts down. Call it only while crash_timer is above 0, as the remount is
// finished only on the tick that finds it at exactly 0.
void crash_recovery_step(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    dBodyID rider = bike->bodies[BODY_RIDER], fork = bike->bodies[BODY_FORK_UPPER];
    const dReal *vr = dBodyGetLinearVel(rider);
    if (vr[0] * vr[0] + vr[1] * vr[1] + vr[2] * vr[2] >= 4) {
        // The shoulders are kept within 7/8 of an arm's length of the grips, so the drawn arms
        // still reach the bars.
        float la = 0.875f * (info->arm_lengths[0] + info->arm_lengths[1]);
        soft_tether(rider, info->shoulder_points[0], fork, info->grip_points[0], la);
        soft_tether(rider, info->shoulder_points[1], fork, info->grip_points[1], la);
        // Before the remount starts, his hips are also held within 8 ft of a point 10 ft behind
        // the grips, so he trails the bike.
        if (bike->crash_timer > 511) {
            const float hip[3] = {0, info->hip_points[1][1], info->hip_points[1][2]};
            const float behind[3] = {0, info->grip_points[1][1], info->grip_points[1][2] + 10};
            soft_tether(rider, hip, fork, behind, 8);
        }
        if (bike->rider_shape) {
            rider_against_part(bike, bike->frame_shape, BODY_CHASSIS);
            rider_against_part(bike, bike->fork_upper_shape, BODY_FORK_UPPER);
        }
    } else {
        bike->crash_timer -= 1;
    }
    // The timer stands while he slides, so a rider who never comes to rest
    // never remounts; say so once.
    bike->crash_ticks += 1;
    if (bike->crash_ticks == CRASH_LOG_TICKS)
        vesk_log("rider still down %d s after a crash", CRASH_LOG_TICKS / 128);
    // Ticks added by g_knockout lie above 511, so they lengthen the time on the ground and not the
    // remount.
    if (bike->crash_timer <= 511)
        rider_remount(bike);
    if (bike->crash_timer == 0) {
        dBodyID chassis = bike->bodies[BODY_CHASSIS];
        float s[3];
        seat_point(bike, s);
        dVector3 w;
        dBodyGetRelPointPos(chassis, s[0], s[1], s[2], w);
        // He is set exactly on the seat and turned with the chassis before the joint is attached,
        // so it has no leftover gap to pull shut.
        dBodySetPosition(rider, w[0], w[1], w[2]);
        dBodySetRotation(rider, dBodyGetRotation(chassis));
        dJointAttach(bike->joints[JOINT_RIDER], rider, chassis);
        bike->crash_ticks = 0;
    }
}
