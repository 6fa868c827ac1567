// The rider never sets the steering angle: one torque about the steering axis
// each tick, and the bike steers and leans by its own dynamics. The lean
// controller counter-steers toward the lean that the steer input asks for.
#include "bike/physics/physics.h"

#include "bike/physics/world.h"
#include "terrain/terrain.h"

#include <cmath>

static const float H = 0.0078125f;
static const float QUARTER_PI = 0.7853982f;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Unit vector up the fork, in the chassis's own axes, so users must rotate it into the world. Fork
// points that coincide give straight up instead of a division by zero.
void steering_axis(const Bike *bike, float axis[3])
{
    const float *upper = bike->info.fork_upper_position, *lower = bike->info.fork_lower_position;
    float a[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    float l = sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(l > 0)) {
        axis[0] = 0, axis[1] = 1, axis[2] = 0;
        return;
    }
    for (int i = 0; i < 3; i++)
        axis[i] = a[i] / l;
}

// The wheel and the chassis get equal and opposite torques, so steering adds no net turning to the
// bike as a whole.
void steering_torque(Bike *bike, float torque)
{
    float a[3];
    steering_axis(bike, a);
    dVector3 w;
    dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], a[0], a[1], a[2], w);
    dBodyAddTorque(bike->bodies[BODY_FRONT_WHEEL], torque * w[0], torque * w[1], torque * w[2]);
    dBodyAddTorque(bike->bodies[BODY_CHASSIS], -torque * w[0], -torque * w[1], -torque * w[2]);
}

// Angle between where the front wheel points and where it travels, measured in the fork's frame so
// that turned bars count. Forward is -z, hence the minus on "along": 1 sideways against 10 forward
// gives about -0.1.
float front_slip_angle(const Bike *bike)
{
    float a[3];
    steering_axis(bike, a);
    // Square to the steering axis and pointing to the rear.
    float f[3] = {0, -a[2], a[1]};
    const dReal *vw = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
    dVector3 v;
    dBodyVectorFromWorld(bike->bodies[BODY_FORK_UPPER], vw[0], vw[1], vw[2], v);
    float lat = (float)v[0];
    float along = (float)(v[0] * f[0] + v[1] * f[1] + v[2] * f[2]);
    // At a speed of 1 or less the direction of travel means little, so the slip is taken as zero.
    if (lat * lat + along * along > 1)
        return -atan2f(lat, -along);
    return 0;
}

// Returns a fraction within plus or minus 2/3, which the caller scales to a torque. The angle
// error sets a wanted turning rate, and the torque follows the shortfall in that rate. Bars at
// rest 0.1 short of the target: 0.1 less the 1/32 band is 0.069, times 8 is 0.55, and half of that
// is about 0.275.
float steering_servo(const Bike *bike, float target)
{
    dJointID hinge = bike->joints[JOINT_STEERING];
    float angle = (float)dJointGetHingeAngle(hinge), rate = (float)dJointGetHingeAngleRate(hinge);
    float e = clampf(target - angle, -0.25f, 0.25f);
    const float band = 1.0f / 32;
    e = e > band ? e - band : (e < -band ? e + band : 0);
    float f = 8 * e - rate;
    const float fine = 0.00041666668f;
    f = f > fine ? f - fine : (f < -fine ? f + fine : 0);
    return clampf(0.5f * f, -0.6666667f, 0.6666667f);
}

float steering_lock_angle(const Bike *bike, float vf, float mu)
{
    // Speeds below 1 count as 1, and the restricted speed is held at least 1 above the full-lock
    // speed, so neither the reciprocals nor their difference can divide by zero. With 10 and 30 as
    // the two speeds, 15 gives w = 0.5, halfway between the locks.
    float s = fmaxf(vf, 1);
    float full = bike->full_lock_speed;
    float restricted = fmaxf(full + 1, bike->restricted_lock_speed);
    // Full lock up to the full-lock speed, the restricted lock from the
    // restricted-lock speed on, linear in 1 / speed between.
    float w = full > 0 ? clampf((1 / s - 1 / restricted) / (1 / full - 1 / restricted), 0, 1) : 0;
    // Low friction widens the restricted lock, up to eightfold at the floor of 0.125 and never
    // past a quarter of pi.
    mu = fmaxf(mu, 0.125f);
    float rl = fminf(bike->restricted_lock / mu, QUARTER_PI);
    return (QUARTER_PI - rl) * w + rl;
}

static float chassis_roll_rate(const Bike *bike)
{
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    const dReal *aw = dBodyGetAngularVel(chassis);
    dVector3 w;
    dBodyVectorFromWorld(chassis, aw[0], aw[1], aw[2], w);
    return (float)w[2];
}

// Sums a balancing torque (tau) and the rider's share (direct), limits the total to lo..hi and
// applies it through steering_torque. It also stores steer_overload, which stays 0 during a crash,
// when no torque is given.
void steering_controller(Bike *bike)
{
    bike->steer_overload = 0;
    if (bike->crash_timer > 0)
        return;
    float hi = bike->max_steering_force, lo = -hi;
    float direct = bike->steering_strength * bike->steer * bike->direct_steering;
    float radius = bike->info.front_wheel.ring_radius + bike->info.front_wheel.tube_radius;
    float axle_rate = (float)dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]);
    // Speed of the tyre's surface from its spin, not of the bike: a locked front wheel gives 0
    // however fast the bike slides.
    float vf = axle_rate * radius;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    float lean = body_lean_angle(chassis);
    float theta = (float)dJointGetHingeAngle(bike->joints[JOINT_STEERING]);
    float slip = front_slip_angle(bike);

    const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    float mu = 1;
    float ground = 0;
    if (g_terrain && g_terrain->heights) {
        int tile = terrain_tile_at(g_terrain, (float)fp[0], (float)fp[2]);
        mu = g_terrain->tile_friction[tile][0];
        ground = terrain_height(g_terrain, (float)fp[0], (float)fp[2]);
    }
    float lock = steering_lock_angle(bike, vf, mu);

    // Past the slip limit the bound on the side that turns the wheel further
    // from its path shrinks and then reverses.
    if (vf > 1) {
        float hg = (float)fp[1] - ground - radius;
        if (hg < 0.5f) {
            // Near the ground the slip limit is the steering lock, and it opens to a quarter of pi
            // as the tyre rises to half a unit above it.
            float g = clampf(2 * hg, 0, 1);
            float lim = (QUARTER_PI - lock) * g + lock;
            float w2 = 1.125f * lim + 0.015f;
            if (slip > lim) {
                // k falls from 1 at lim to 0 at w2. With lim = 0.4, w2 is 0.465: the bound is
                // whole at 0.4, zero near 0.452, and from 0.465 on it forces a quarter of the
                // maximum the other way.
                float k = clampf((slip - w2) / (lim - w2), 0, 1);
                lo = -bike->max_steering_force * (1.25f * k - 0.25f);
            } else if (slip < -lim) {
                float k = clampf((slip + w2) / (w2 - lim), 0, 1);
                hi = bike->max_steering_force * (1.25f * k - 0.25f);
            }
        }
    }

    float tau;
    float vc = body_speed(chassis);
    // With the front wheel in the air or barely turning, steering cannot balance the bike. The
    // bars are just drawn to the centre, and the landing damping is armed for the next touchdown.
    if (!wheel_in_contact(&bike->front_contact) || !(axle_rate > 0.7853982f)) {
        bike->landing_damping = bike->land_damping_factor;
        tau = -50 * theta;
        if (!(bike->options & BIKE_OPT_STEER_CONTROLLER))
            direct = 0;
    } else {
        float wz = chassis_roll_rate(bike);
        // Torque goes the way the bike is rolling, and further down the way it leans, which steers
        // the wheels back under it.
        float tr = wz * bike->roll_damping * bike->landing_damping;
        if (bike->landing_damping > 1) {
            // Fades in a straight line to 1 over land_damping_falloff seconds: a factor of 3 and a
            // falloff of 0.5 lose 0.03125 a tick, so 64 ticks. It is lowered after use, so the
            // first tick on the ground gets the full factor.
            if (bike->land_damping_falloff != 0)
                bike->landing_damping =
                    fmaxf(1, bike->landing_damping - (bike->land_damping_factor - 1) * H / bike->land_damping_falloff);
            else
                bike->landing_damping = 1;
        }
        float tl = lean * bike->leveling;
        if (vc < bike->slow_damping_speed) {
            float s = bike->slow_damping_factor +
                      (1 - bike->slow_damping_factor) * clampf(vc / bike->slow_damping_speed, 0, 1);
            tr *= s;
            tl *= s;
        }
        // Extra damping beyond the limit angle applies while the bike rolls further over, not
        // while it comes back up.
        if (((wz >= 0 && lean >= 0) || (wz < 0 && lean < 0)) && fabsf(lean) > bike->roll_limit_angle)
            tr *= (fabsf(lean) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
        tau = tr + tl;

        if (bike->direct_steering < 1) {
            // Target lean by speed.
            float m = bike->max_dab_speed, wk = BIKE_WALK_SPEED;
            float v2 = vc * vc;
            // Lean asked for by full steer. It grows from 0 at a standstill to a full circle, in
            // effect no limit, at max_dab_speed. That speed is tested first, so the last branch is
            // reached only with m above walking speed and its divisor is positive.
            float lm;
            if (vc == 0)
                lm = 0;
            else if (v2 >= m * m)
                lm = 6.2831855f;
            else if (v2 <= wk * wk) {
                float p = m > 0 ? clampf(v2 / (m * m), 0, 1) : 1;
                float q = (1 - p) * (1 - p);
                lm = (1 - q * q) * bike->roll_limit_angle;
            } else {
                lm = (6.2831855f - bike->roll_limit_angle) * clampf((v2 - wk * wk) / (m * m - wk * wk), 0, 1) +
                     bike->roll_limit_angle;
            }
            float e = (-bike->steer * lm - lean) * 2.5f;
            int back = (lean >= 0 && e < 0) || (lean < 0 && e >= 0);
            // Coming back toward upright may go 2.5 times as fast as leaning in.
            float emax = back ? 9.817477f : 3.926991f;
            e = clampf(e, -emax, emax);
            // Roll rates within 0.125 of the wanted one get no torque. Beyond that the torque
            // opposes the wanted roll, which is the counter-steer: wanted 1 and actual 0.8 gives r
            // = -0.3.
            float d = clampf(e - wz, -0.125f, 0.125f);
            float r = clampf((wz - (e - d)) * 4, -1, 1);
            float ts = bike->steering_strength * r;
            direct = (direct - ts) * bike->direct_steering + ts;
        }
    }

    // Just after a bike-to-bike contact the damping is held back.
    if (bike->contact_timer > 0) {
        // The bound grows from 0 at a timer of 192 to 200 as it runs out, so 96 allows 100. The
        // rider's share is not held back.
        float l = 200 * clampf((bike->contact_timer - 192) * -0.0052083335f, 0, 1);
        tau = clampf(tau, -l, l);
    }
    float total = (tau + direct) * 1.5f;

    float p = clampf((vf - BIKE_STOP_SPEED) / (BIKE_WALK_SPEED - BIKE_STOP_SPEED), 0, 1);
    // The slip band widens with speed. For a lock of 0.4 it runs from 0 to 0.05 at a stop and from
    // 0.1 to 0.3 at walking speed.
    float a0 = 0.25f * p * lock, a1 = (0.625f * p + 0.125f) * lock;
    float span = a1 - a0;
    float o1, o2;
    if (lean >= 0) {
        // A lock of 0 leaves no band: any slip into the lean is full overload.
        o1 = span > 0 ? clampf((-slip - a0) / span, 0, 1) : (-slip > a0 ? 1.0f : 0.0f);
        // Bars turned into the lean count from 15 degrees and fully at 30.
        o2 = clampf((theta - 0.2617994f) * 3.8197186f, 0, 1);
    } else {
        o1 = span > 0 ? clampf((slip - a0) / span, 0, 1) : (slip > a0 ? 1.0f : 0.0f);
        o2 = clampf((theta + 0.2617994f) * -3.8197186f, 0, 1);
    }
    bike->steer_overload = fmaxf(o2, o1);
    steering_torque(bike, clampf(total, lo, hi));
}

static void chassis_angular_motor(Bike *bike, const dReal axis[3], float vel, float fmax)
{
    // Made in the contact group, so it goes when that group is emptied and must be made anew for
    // each tick it should act. Having no second body ties the chassis to the world.
    dJointID motor = dJointCreateAMotor(g_world, g_contact_group);
    dJointAttach(motor, bike->bodies[BODY_CHASSIS], nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(motor, dParamVel, vel);
    dJointSetAMotorParam(motor, dParamFMax, fmax);
}

void bike_chassis_yaw_motor(Bike *bike, float vel, float fmax)
{
    const dReal up[3] = {0, 1, 0};
    chassis_angular_motor(bike, up, vel, fmax);
}

// Turns the chassis straight to a lean of up to 45 degrees with a motor, instead of letting it
// balance by counter-steer.
void arcade_steering(Bike *bike)
{
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    float lean = body_lean_angle(chassis);
    float k = clampf((bike->roll_damping - 40) * 0.025f, 0, 1);
    float target = -QUARTER_PI * bike->steer;
    // Closing speed is constant until 0.0625 from the target and then shrinks with the error, so
    // the lean settles without overshoot from a full-speed motor. The top rate runs from 1.5 down
    // to 1 as roll_damping goes from 40 to 80.
    float m = fminf(fabsf(lean - target), 0.0625f);
    float rate = (1.5f - 0.5f * k) * 16 * m;
    if (target <= lean)
        rate = -rate;
    dVector3 z;
    dBodyVectorToWorld(chassis, 0, 0, 1, z);
    chassis_angular_motor(bike, z, rate, 1000);

    steering_torque(bike, steering_servo(bike, front_slip_angle(bike) - 0.5f * bike->steer) * bike->steering_strength);

    // A light drag far behind keeps the tail from swinging out.
    dVector3 v;
    dBodyGetRelPointVel(chassis, 0, 0, 20, v);
    dBodyAddForceAtRelPos(chassis, -0.25 * v[0], -0.25 * v[1], -0.25 * v[2], 0, 0, 20);
}

// The wobble is the front end turning against the chassis, so that is what
// is damped: the wheel's turning relative to the chassis, less its spin. The
// whole bike yawing through a turn or rolling moves the bars against nothing;
// damping the wheel's own turning rate instead pulls the front out of every
// turn and lean, and a bike steered by torque alone then tips over.
void steering_damping_torque(Bike *bike, const double w[3])
{
    dBodyID wheel = bike->bodies[BODY_FRONT_WHEEL];
    dVector3 a;
    dBodyVectorToWorld(wheel, 1, 0, 0, a);
    // The share of the turning about the axle. Taking it out below leaves a freely rolling wheel
    // undamped.
    double spin = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
    double t[3];
    for (int i = 0; i < 3; i++)
        t[i] = (spin * a[i] - w[i]) * bike->steering_damping;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->bodies[BODY_CHASSIS], -t[0], -t[1], -t[2]);
}

void steering_damping_apply(Bike *bike)
{
    const dReal *ww = dBodyGetAngularVel(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal *wc = dBodyGetAngularVel(bike->bodies[BODY_CHASSIS]);
    // Both velocities are in world axes, so they can be subtracted directly.
    double w[3] = {ww[0] - wc[0], ww[1] - wc[1], ww[2] - wc[2]};
    steering_damping_torque(bike, w);
}
