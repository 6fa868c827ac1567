// A rider at walking pace puts a foot down, holds the bike up with it, pivots
// it and walks it backwards. None of it is legs: forces on the chassis stand
// in for the foot while the dab is held.
#include "bike/physics/physics.h"

#include "bike/physics/shape_contact.h"
#include "bike/physics/world.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"

#include <cmath>

// Turns a held dab into forces on the chassis for the coming step. auto_dab_apply and
// back_up_assist can set bike->dab themselves, so they must run before dab_assist in a tick for it
// to act on their value. dab_assist decides by speed, lean and wheel contact whether the foot can
// help, then either swings the bike towards the racing line or hands over to foot_support, which
// pushes it upright. Speeds are mostly compared squared, so 25 and 225 stand for 5 and 15.
static const float H = 0.0078125f;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int auto_dab_check(const Bike *bike, float v2)
{
    float m = bike->max_dab_speed;
    if (!(bike->options & BIKE_OPT_AUTO_DAB) || v2 > m * m)
        return 0;
    float lean = fabsf(body_lean_angle(bike->bodies[BODY_CHASSIS]));
    // Above walking pace the foot goes down only in a lean that grows with speed.
    if (v2 > 225) {
        // The lean needed grows from 0 at speed 15 to 45 degrees at 30. At speed 21, q is 0.4 and
        // the bike must lean about 18 degrees.
        float q = clampf((sqrtf(v2) - 15) / 15, 0, 1);
        if (lean < q * 0.7853982f)
            return 0;
    }
    if (bike->throttle != 0 && bike->clutch != 0) {
        if (v2 < 25)
            return 1;
        // With throttle and clutch both applied, a moving bike needs a lean above pi/16, about 11
        // degrees.
        return lean > 0.19634954084936207 ? 1 : 0;
    }
    return 1;
}

void auto_dab_apply(Bike *bike, float v2)
{
    if (!auto_dab_check(bike, v2))
        return;
    float m = bike->max_dab_speed;
    // Equals 1 - speed / m: full at a standstill, nothing at the limit. With m = 20 and speed 5 it
    // is 0.75. A stronger dab already set is kept by the fmaxf below.
    float f = m != 0 ? clampf((sqrtf(v2) - m) / (0 - m), 0, 1) : 1;
    float d = fmaxf(f, bike->dab);
    if (bike->crash_timer > 0)
        d = 0;
    bike->dab = clampf(d, 0, 1);
    // Stop hold.
    if (v2 < 25 && (bike->throttle == 0 || bike->clutch == 0) && wheel_in_contact(&bike->front_contact) &&
        wheel_in_contact(&bike->rear_contact)) {
        bike->front_brake_input = 1;
        bike->rear_brake_input = 1;
        const float still[3] = {0, 0, 0};
        body_velocity_match_force(bike->bodies[BODY_CHASSIS], still, 1000);
    }
}

void back_up_assist(Bike *bike)
{
    // A smooth pulse over 128 ticks, from 0 up to about 1 in the middle and back to 0, so the bike
    // is walked in separate pushes.
    float w = (float)((1 - cos((g_tick & 127) * 0.049473900056532176)) * 0.5);
    // On the grid the bike moves only in every fourth second.
    if (g_tick < ((g_start_tick + 128) & ~127) && (g_tick & 0x180) != 0)
        w = 0;
    bike->dab = bike->crash_timer > 0 ? 0 : 1;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dVector3 z;
    dBodyVectorToWorld(chassis, 0, 0, 1, z);
    // The bike faces along its minus z axis, so plus z is backwards, at a speed of up to 4.
    const float target[3] = {(float)(4 * w * z[0]), (float)(4 * w * z[1]), (float)(4 * w * z[2])};
    body_velocity_match_force(chassis, target, 2000);
    bike_chassis_yaw_motor(bike, (float)(-bike->steer * w * M_PI / 2), 2000);
}

// Lifts the bike at its grounded wheels and spins it toward the racing line;
// 1 when that took the place of the foot support this tick.
static int realign_pivot(Bike *bike)
{
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dVector3 z;
    dBodyVectorToWorld(chassis, 0, 0, 1, z);
    float zx = (float)z[0], zz = (float)z[2];
    float l2 = zx * zx + zz * zz;
    // With the bike standing almost on end, its flattened axis is too short to give a heading.
    if (l2 <= 1.0f / 1024)
        return 0;
    float l = sqrtf(l2);
    zx /= l, zz /= l;
    float target[3];
    if (!line_target_point(bike, target))
        return 0;
    const dReal *p = dBodyGetPosition(chassis);
    float dx = target[0] - (float)p[0], dz = target[2] - (float)p[2];
    // along is negative when the target lies ahead; side is positive when it lies to the right.
    float along = zx * dx + zz * dz;
    float side = zz * dx - zx * dz;
    float yaw = side >= 0 ? -1.5707964f : 1.5707964f;
    float mass = bike->total_mass;
    if (along < 0 && fabsf(side) < -0.25f * along) {
        // Within about 14 degrees of straight ahead the turn weakens with the error, and foot
        // support still runs. With along = -20 and side = 2 it gets 2 / 5 = 0.4 of full strength.
        bike_chassis_yaw_motor(bike, yaw, 320 * mass * fabsf(side / (0.25f * along)));
        return 0;
    }
    bike_chassis_yaw_motor(bike, yaw, 320 * mass);
    if (wheel_in_contact(&bike->rear_contact))
        dBodyAddForce(bike->bodies[BODY_REAR_WHEEL], 0, 32 * mass, 0);
    if (wheel_in_contact(&bike->front_contact))
        dBodyAddForce(bike->bodies[BODY_FRONT_WHEEL], 0, 32 * mass, 0);
    return 1;
}

static void foot_support(Bike *bike, float v2, float lean)
{
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    const dReal *aw = dBodyGetAngularVel(chassis);
    dVector3 w;
    dBodyVectorFromWorld(chassis, aw[0], aw[1], aw[2], w);
    float wz = (float)w[2];
    float abs_lean = fabsf(lean);
    // The wanted roll rate is against the lean, and shrinks in proportion below a lean of pi/16.
    float r = lean >= 0 ? -0.3926991f : 0.3926991f;
    if (abs_lean < 0.19634955f)
        r = abs_lean * r * 5.092958f;
    // Pushes only while the bike is rolling back slower than wanted, so the foot does not throw it
    // over to the other side.
    float tau = 0;
    if (r > 0 && r > wz)
        tau = -400;
    else if (r < 0 && r < wz)
        tau = 400;
    // Fades the push out near upright, where its sign would otherwise flip at full strength. A
    // lean of 0.049 leaves half.
    if (abs_lean < 0.09817477f)
        tau = abs_lean * tau * 10.185916f;

    // Except when backing up slowly, a lean within the limit lm is left to the rider. Support
    // comes in over 0.25 rad beyond it.
    if (bike->back_up < 0.125f || v2 > 25) {
        float m = bike->max_dab_speed;
        float lm;
        if (v2 == 0)
            lm = 0;
        else if (v2 >= m * m)
            lm = 6.2831855f;
        else if (v2 <= 225) {
            float p = m > 0 ? clampf(v2 / (m * m), 0, 1) : 1;
            // Climbs steeply from 0: with m = 30, speed 5 already gives about 0.59 of
            // roll_limit_angle.
            lm = (1 - powf(1 - p, 32)) * bike->roll_limit_angle;
        } else {
            lm = (6.2831855f - bike->roll_limit_angle) * clampf((v2 - 225) / (m * m - 225), 0, 1) +
                 bike->roll_limit_angle;
        }
        lm *= 1.25f;
        float s = r >= 0 ? -bike->steer : bike->steer;
        float u = clampf(2 * (s - 0.5f), 0, 1);
        float g = clampf((abs_lean - lm) / 0.25f, 0, 1);
        // Either enough lean (g) or steering past half (u) brings full support; 0.5 of each gives
        // 0.75.
        tau *= g + (1 - g) * u;
        if (v2 > 25)
            tau *= bike->steer_overload;
    }
    if (tau == 0)
        return;
    dVector3 up;
    dBodyVectorToWorld(chassis, 0, 1, 0, up);
    if (up[1] >= 0.707) {
        // Within 45 degrees of upright the push is mainly sideways in the chassis frame. Tipped
        // further, that direction points largely up or down, so the whole strength lifts
        // vertically instead.
        dBodyAddForceAtRelPos(chassis, 0, 0.125 * fabsf(tau), 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(chassis, tau, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(chassis, 0, fabsf(tau), 0, 0, 4, 0);
    }
}

void dab_assist(Bike *bike)
{
    if (bike->crash_timer > 0) {
        bike->dab_level = fminf(bike->dab_level + 8 * H, 1);
        return;
    }
    if (bike->dab == 0)
        return;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    if (!wheel_in_contact(&bike->front_contact)) {
        // The foot cannot reach the ground.
        const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        // With the front wheel up, a sphere round the rider, 1 larger than his seat height, must
        // meet the ground.
        float centre[3] = {(float)rp[0], (float)rp[1], (float)rp[2]};
        float point[3], normal[3], depth;
        if (!g_terrain || !g_terrain->heights ||
            !sphere_terrain_query(g_terrain, centre, bike->info.rider_position[1] + 1.0f, point, normal, &depth))
            return;
    }
    float v = body_speed(chassis);
    float v2 = v * v;
    float m = bike->max_dab_speed;
    if (v2 > m * m)
        return;
    float lean = body_lean_angle(chassis);
    if (v2 > 225 && !(wheel_in_contact(&bike->front_contact) && wheel_in_contact(&bike->rear_contact) &&
                      fabsf(lean) >= 0.5890486f))
        return;
    // Adds 1/16 per call, so the level fills in 16 calls. Arcade bikes get the level but none of
    // the forces.
    bike->dab_level = fminf(bike->dab_level + 8 * H, 1);
    if (bike->options2 & BIKE_OPT2_ARCADE)
        return;
    if (v2 >= 25) {
        if (bike->contact_timer > 0)
            return;
    } else if (fabsf(lean) > 0.3926991f && fabsf(lean) < 1.0995574287564276 && bike->gates.gates_passed > 0 &&
               !bike->finished) {
        // Realign after a fall; every other case goes straight to the support.
        if (bike_check_finished(bike)) {
            bike->finished = 1;
        } else if ((bike->options & BIKE_OPT_AUTO_ALIGN) && bike->back_up <= 0.125f) {
            if (realign_pivot(bike))
                return;
        }
    }
    foot_support(bike, v2, lean);
}
