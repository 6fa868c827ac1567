// The engine is one spinning mass of its own, not a body of the world: it is
// coupled to the rear wheel through a springy, slipping clutch. Brakes are the
// axle hinges' motors holding the wheel against its carrier.
#include "bike/physics/physics.h"

#include "bike/physics/race_clock.h"

#include <cmath>

// Seconds per step of the engine's own integration in drivetrain_apply, exactly 1/128.
static const float H = 0.0078125f;
static const double RAD_TO_RPM = 9.549296585513721;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Squared speed of the contact point, so callers compare it with a squared limit: a result above 4
// means more than 2 ft/s.
static float wheel_slip2(const WheelContact *wheel)
{
    const float *v = wheel->contact.point_velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

float engine_rpm(const Bike *bike) { return (float)(bike->engine_speed * RAD_TO_RPM); }

// Engine turns per rear wheel turn. A gear the model lacks gives 0, which drivetrain_apply checks
// for before dividing.
float drive_reduction(const Bike *bike)
{
    int g = bike->gear < 0 ? 0 : (bike->gear >= BIKE_GEARS ? BIKE_GEARS - 1 : bike->gear);
    float ratio = bike->info.gear_ratios[g];
    if (!(ratio > 0))
        return 0;
    return ratio * bike->info.primary_ratio * bike->final_drive_ratio;
}

float engine_torque(const Bike *bike)
{
    // Past the last point its value holds. At 8250 rpm x is 16.5, halfway between points 16 and
    // 17; the 450 curves give 29.7 open and -7 closed there, so half throttle yields 11.35.
    float x = clampf((float)(bike->engine_speed * RAD_TO_RPM) * 0.002f, 0, BIKE_TORQUE_POINTS - 1);
    int i = (int)floorf(x);
    float f = x - (float)i;
    int i0 = i < 0 ? 0 : (i > BIKE_TORQUE_POINTS - 1 ? BIKE_TORQUE_POINTS - 1 : i);
    int i1 = i + 1 > BIKE_TORQUE_POINTS - 1 ? BIKE_TORQUE_POINTS - 1 : i + 1;
    const float *closed = bike->info.closed_throttle_torque;
    const float *open = bike->info.open_throttle_torque;
    float c = closed[i0] + (closed[i1] - closed[i0]) * f;
    float o = open[i0] + (open[i1] - open[i0]) * f;
    float t = (o - c) * bike->throttle + c;
    // Wheelie cut: no drive while the front is up and the nose is not dropping;
    // engine braking still acts.
    if ((bike->options & 0x02) && !wheel_in_contact(&bike->front_contact) && wheel_in_contact(&bike->rear_contact) &&
        t >= 0) {
        dVector3 w;
        const dReal *aw = dBodyGetAngularVel(bike->bodies[BODY_CHASSIS]);
        dBodyVectorFromWorld(bike->bodies[BODY_CHASSIS], aw[0], aw[1], aw[2], w);
        // Positive w[0] lifts the nose, so drive returns once the nose drops faster than 1/32
        // rad/s.
        if (w[0] > -0.03125)
            t = 0;
    }
    return t;
}

void auto_shift_update(Bike *bike)
{
    if (!(bike->options & BIKE_OPT_AUTO_SHIFT))
        return;
    if (!(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]) < -0.01))
        return;
    if (g_tick & 31)
        return;
    if (wheel_in_contact(&bike->rear_contact) && wheel_slip2(&bike->rear_contact) > 4)
        return;
    float r = drive_reduction(bike);
    // The rpm the engine would have with a locked clutch. Taking it from the wheel keeps a
    // slipping clutch or free revving from causing a shift.
    float rpm = (float)(dJointGetHingeAngleRate(bike->joints[JOINT_REAR_AXLE]) * r * RAD_TO_RPM);
    int g;
    if (rpm < bike->info.downshift_rpm)
        g = bike->gear - 1;
    else if (rpm > bike->info.upshift_rpm)
        g = bike->gear + 1;
    else
        return;
    g = g < 0 ? 0 : (g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g);
    // Steps back over missing gears: an upshift from index 4 on a five-gear model reaches 5, finds
    // -1 and returns to 4.
    while (g > 0 && bike->info.gear_ratios[g] <= 0)
        g--;
    bike->gear = g;
}

void drivetrain_apply(Bike *bike)
{
    float r = drive_reduction(bike);
    float te = engine_torque(bike);
    dJointID axle = bike->joints[JOINT_REAR_AXLE];
    double theta = dJointGetHingeAngle(axle);
    double wheel_rate = dJointGetHingeAngleRate(axle);
    double delta = bike->drive_angle - theta;
    // Both angles wrap at a half turn, so the shorter way round is taken: 3.0 against -3.0 gives
    // -0.28, not 6.
    if (delta > M_PI)
        delta -= 2 * M_PI;
    if (delta < -M_PI)
        delta += 2 * M_PI;

    float rpm = (float)(bike->engine_speed * RAD_TO_RPM);
    float c = bike->clutch;
    // The automatic clutch lets the engine idle.
    if (rpm <= bike->auto_clutch_rpms + 2000)
        c = fminf(c, clampf((rpm - bike->auto_clutch_rpms) / 2000, 0, 1));
    // Clutch torque at the wheel: a damper on the speed difference, capped at 500, plus a spring
    // on the wind-up angle.
    float tau = clampf((float)((bike->engine_speed - r * wheel_rate) * bike->info.clutch_factor), -500, 500) +
                (float)(bike->info.clutch_gain * delta);
    // It does not open for engine braking.
    if (tau < 0)
        c = bike->clutch;
    tau = clampf(tau, -1000000, 1000000);
    // The clutch holds at most c times 45 degrees of wind-up. Beyond that the drive angle is
    // dragged along with the wheel, which is the slip.
    float m = c * 0.7853982f;
    if (delta > m)
        bike->drive_angle = (float)(theta + m);
    else if (delta < -m)
        bike->drive_angle = (float)(theta - m);

    // Squaring softens the bite: a half-engaged clutch passes a quarter of tau.
    float t = c * c * tau;
    // A model without this gear has nothing to drive the wheel through.
    if (!(r > 0))
        t = 0;
    // Forward rolling is negative rotation about x; the chassis takes the equal and opposite
    // reaction.
    dBodyAddRelTorque(bike->bodies[BODY_REAR_WHEEL], -t, 0, 0);
    dBodyAddRelTorque(bike->bodies[BODY_CHASSIS], t, 0, 0);
    // Wheel torque reaches the engine divided by the reduction.
    float load = r > 0 ? t / r : 0;
    if (bike->engine_inertia > 0)
        bike->engine_speed += H * (te - load) / bike->engine_inertia;
    if (r > 0) {
        // Uses the engine speed just updated, scaled down to wheel turns, then wraps the angle to
        // half a turn either way.
        float a = bike->drive_angle + H * bike->engine_speed / r;
        while (a < -M_PI)
            a += (float)(2 * M_PI);
        while (a > M_PI)
            a -= (float)(2 * M_PI);
        bike->drive_angle = a;
    }
}

void brakes_apply(Bike *bike)
{
    int front = wheel_in_contact(&bike->front_contact), rear = wheel_in_contact(&bike->rear_contact);
    float tf = bike->brake_torque * bike->front_brake_input;
    if ((bike->options & BIKE_OPT_FRONT_ANTILOCK) && front && wheel_slip2(&bike->front_contact) > 4)
        tf = 0;
    // No stoppies: the front brake lets go while the rear wheel is in the air.
    if ((bike->options & 0x04) && front && !rear)
        tf = 0;
    // The motor aims at zero speed with tf as its torque limit, so a limit of 0 releases the
    // brake. Both are set on each call, so no earlier braking lingers.
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamVel, 0);
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamFMax, tf);

    float tr = bike->rear_brake_torque * bike->rear_brake_input;
    if ((bike->options & BIKE_OPT_REAR_ANTILOCK) && rear && wheel_slip2(&bike->rear_contact) > 4)
        tr = 0;
    dJointSetHingeParam(bike->joints[JOINT_REAR_AXLE], dParamVel, 0);
    dJointSetHingeParam(bike->joints[JOINT_REAR_AXLE], dParamFMax, tr);
}
