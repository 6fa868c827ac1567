// Suspension units are not springs of the world: each tick their force comes
// from position and speed and is handed to the joint as a motor pushing the
// unit apart. The rider sits on two soft one-tick contacts with the chassis.
#include "bike/physics/physics.h"

#include "bike/physics/world.h"
#include "bike/physics/race_clock.h"

#include <cmath>
#include <cstring>

static const double H = 0.0078125;
static const double RIDER_SPRING_SCALE = 0.21333333333333335;
static const float AIR_PRESSURE_FORCE = 82.4616928100586f;
// Suspension force fades in over the first 1/32 of the travel, so a unit at full extension is not
// slammed against its stop.
static const float TOP_OUT_RAMP = 32;
static const float MOTOR_SPEED = 100;
static const double RIDER_SUSPENSION_CFM_MAX = 0.03;

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Negative v is compression and gives a positive force, pushing apart; rebound gives a negative
// one. The constant adds low-speed damping, but the result stays between an eighth and eight times
// the plain v * rate force, so it vanishes at rest. With a rate of 10 and a constant of 30, v = -2
// gives 50, while v = -0.1 gives 8 and not 31.
float suspension_damper_force(float v, float compression, float compression_constant, float rebound,
                              float rebound_constant)
{
    if (v < 0) {
        float d = -v * compression;
        return clampf(d + compression_constant, d / 8, 8 * d);
    }
    float d = -v * rebound;
    // d is zero or negative here, which is why 8 * d is the lower bound.
    return clampf(d - rebound_constant, 8 * d, d / 8);
}

// Gas law for quick compression, less its value at full extension, so an extended fork gets
// nothing. With travel 1 and oil_level 0.25, x = 0.625 halves the column and gives about 135.
float fork_air_spring_force(float x, float travel, float oil_level)
{
    x = clampf(x, 0, travel);
    float l = travel + oil_level;
    // An air column without length (a broken setup) has no spring.
    if (!(l - x > 0))
        return 0;
    return AIR_PRESSURE_FORCE * powf(l / (l - x), 1.4f) - AIR_PRESSURE_FORCE;
}

// Pushes a unit apart with exactly force, or holds it still with up to -force.
static void motor_push(dJointID joint, int slider, float force)
{
    // A joint motor uses at most FMax to reach its speed. A speed far out of reach makes it push
    // with all of FMax, whereas a speed of 0 makes it a brake of that strength.
    float vel = force >= 0 ? MOTOR_SPEED : 0;
    if (slider) {
        dJointSetSliderParam(joint, dParamVel, vel);
        dJointSetSliderParam(joint, dParamFMax, fabsf(force));
    } else {
        dJointSetHingeParam(joint, dParamVel, vel);
        dJointSetHingeParam(joint, dParamFMax, fabsf(force));
    }
}

void fork_suspension_apply(Bike *bike)
{
    dJointID slider = bike->joints[JOINT_FORK_SLIDER];
    // Negative when the fork is compressed, hence the minus signs below. A preload of 0.1 and a
    // position of -0.3 stretch the spring term to 0.4.
    float pos = (float)dJointGetSliderPosition(slider);
    float rate = (float)dJointGetSliderPositionRate(slider);
    float fs = (bike->fork_preload - pos) * bike->fork_spring_rate;
    float fd = suspension_damper_force(rate, bike->fork_compression_damping, bike->fork_slow_compression_damping,
                                       bike->fork_rebound_damping, bike->fork_slow_rebound_damping);
    float travel = bike->info.fork_travel;
    float fa = fork_air_spring_force(-pos, travel, bike->fork_oil_level);
    // At or beyond full extension this is 0, as it is for a fork without travel; at 1/32 of the
    // travel it reaches 1.
    float g = travel > 0 ? clampf(-TOP_OUT_RAMP * pos / travel, 0, 1) : 0;
    motor_push(slider, 1, (fs + fd + fa) * g);
}

// Shock travel and its slope for a swingarm position u, which must lie in 0..1. Two cubics meet at
// linkage_split with the same travel and the same slope, so the force has no jump there.
void shock_leverage(const BikeInfo *info, float u, float *travel, float *slope)
{
    float k = info->linkage_split;
    float a = info->shock_travel_split, b = info->shock_travel_full;
    float p0, p1, m0, m1, span, t;
    if (u <= k) {
        p0 = 0, p1 = a;
        // Slopes are given per unit of u but the cubic runs over t in 0..1, so they are multiplied
        // by the span here and the result is divided by it at the end.
        m0 = info->linkage_slope_start * k, m1 = info->linkage_slope_split * k;
        span = k;
        // A piece of no length stays at its starting travel, and its slope comes out as 0.
        t = k > 0 ? u / k : 0;
    } else {
        p0 = a, p1 = b;
        m0 = info->linkage_slope_split * (1 - k), m1 = info->linkage_slope_end * (1 - k);
        span = 1 - k;
        t = span > 0 ? (u - k) / span : 0;
    }
    float c2 = 3 * (p1 - p0) - 2 * m0 - m1;
    float c3 = 2 * (p0 - p1) + m0 + m1;
    *travel = p0 + m0 * t + c2 * t * t + c3 * t * t * t;
    *slope = span > 0 ? (m0 + 2 * c2 * t + 3 * c3 * t * t) / span : 0;
}

void shock_suspension_apply(Bike *bike)
{
    dJointID hinge = bike->joints[JOINT_SWINGARM];
    float ang = (float)dJointGetHingeAngle(hinge);
    float rate = (float)dJointGetHingeAngleRate(hinge);
    float max = bike->info.swingarm_max_angle;
    // Compression turns the hinge negative. Clamping keeps u inside the range shock_leverage
    // expects, even past the stops.
    float u = max > 0 ? clampf(-ang / max, 0, 1) : 0;
    float travel, slope;
    shock_leverage(&bike->info, u, &travel, &slope);
    float fd = suspension_damper_force(rate * slope, bike->shock_compression_damping,
                                       bike->shock_slow_compression_damping, bike->shock_rebound_damping,
                                       bike->shock_slow_rebound_damping);
    float fs = (travel + bike->shock_preload) * bike->shock_spring_rate;
    float g = max > 0 ? clampf(-TOP_OUT_RAMP * ang / max, 0, 1) : 0;
    // The slope that scaled the hinge rate for the damper also scales the force on its way back to
    // the hinge, so a steeper linkage stiffens both spring and damper.
    motor_push(hinge, 0, slope * (fd + fs) * g);
}

// One soft frictionless contact from the rider to the chassis along normal.
static void rider_contact(Bike *bike, const dReal *pos, const double normal[3], float depth, double k, double c)
{
    dContact contact;
    memset(&contact, 0, sizeof contact);
    // The solver's form of a spring k with a damper c over one tick. H * k + c must be above zero,
    // which the callers check. Without a damper erp is 1; without a spring it is 0 and the contact
    // just damps.
    float cfm = (float)(1.0 / (H * k + c));
    float erp = (float)(H * k * (double)cfm);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    g_contact_joint_maker(&contact, bike->bodies[BODY_RIDER], bike->bodies[BODY_CHASSIS], nullptr);
}

// Holds the rider near his seat point with one contact along the chassis z axis and one along y.
// Contacts act along their normals, so each normal is flipped to the side on which the rider has
// to move.
void rider_springs_apply(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 y, z, a;
    dBodyVectorToWorld(chassis, 0, 1, 0, y);
    dBodyVectorToWorld(chassis, 0, 0, 1, z);
    dBodyGetRelPointPos(chassis, info->rider_position[0] - info->chassis_position[0],
                        info->rider_position[1] - info->chassis_position[1],
                        info->rider_position[2] - info->chassis_position[2], a);
    const dReal *p = dBodyGetPosition(rider);
    // From the rider to his seat point, so a negative yo means that he is above it.
    double d[3] = {a[0] - p[0], a[1] - p[1], a[2] - p[2]};
    float zo = (float)(d[0] * z[0] + d[1] * z[1] + d[2] * z[2]);
    float yo = (float)(d[0] * y[0] + d[1] * y[1] + d[2] * y[2]);
    // Fore and aft rest position, shifted by lean and by how far he has risen. With dab 0, yo =
    // -0.2 and lean 0.5 it is -0.6.
    float tz = clampf((0.5f * bike->dab + 0.5f) * yo - bike->lean, -0.75f, 0.75f);
    float ez = zo - tz;
    // He rests 0.125 above the seat point when riding and 0.375 below it with dab at 1.
    float ey = yo + 0.125f - 0.5f * bike->dab;
    double mq = info->rider_mass * RIDER_SPRING_SCALE;

    double k, c;
    // Outside the normal range a stiff, heavily damped stop takes over from the soft spring.
    if (zo < -0.75f || zo > 0.75f)
        k = 2500, c = 2500;
    else
        k = 100 * fabsf(ez) + 600 * bike->rider_zspring, c = 0;
    if (k * mq > 0) {
        double s = ez >= 0 ? 1 : -1;
        double n[3] = {s * z[0], s * z[1], s * z[2]};
        rider_contact(bike, p, n, fabsf(ez), k * mq, c * mq);
    }

    // He may rise further (0.75) than he may sink (0.5) before the stop acts.
    if (yo > 0.5f || yo < -0.75f)
        k = 2500, c = 2500;
    else
        k = 400 * bike->rider_yspring, c = 100 * bike->rider_ydamping;
    if (k * mq + c * mq > 0) {
        double s = ey >= 0 ? 1 : -1;
        double n[3] = {s * y[0], s * y[1], s * y[2]};
        rider_contact(bike, p, n, fabsf(ey), k * mq, c * mq);
    }

    // No position correction: the axis then resists speed alone, and its softness is one over the
    // damping.
    dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionERP, 0);
    if (mq > 0) {
        // The world's exact solver gives up on every step (and loses all the
        // bike's constraint forces) once this axis is much softer than
        // RIDER_SUSPENSION_CFM_MAX together with the two hold contacts.
        double cfm = 1.0 / ((30 * bike->rider_zdamping + 5) * mq);
        dJointSetHinge2Param(bike->joints[JOINT_RIDER], dParamSuspensionCFM,
                             cfm < RIDER_SUSPENSION_CFM_MAX ? cfm : RIDER_SUSPENSION_CFM_MAX);
    }
}

// Takes off the chassis whatever net force and torque the joints gave the bike as a whole in the
// last step. Pairs that balance add up to nothing. Early ticks have no feedback to use, and a
// crashed bike is skipped.
void joint_forces_cancel(Bike *bike)
{
    if (!(g_tick > 1 && bike->crash_timer < 1))
        return;
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    float f[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    for (int j = 0; j < BIKE_JOINTS; j++) {
        dJointID joint = bike->joints[j];
        dBodyID b1 = dJointGetBody(joint, 0), b2 = dJointGetBody(joint, 1);
        // Leaving here applies nothing at all, since a partial sum would be wrong.
        if (!b1 || !b2)
            return;
        const dJointFeedback *fb = &bike->joint_feedback[j];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        float f1[3], f2[3], r1[3], r2[3];
        for (int i = 0; i < 3; i++) {
            f1[i] = (float)fb->f1[i];
            f2[i] = (float)fb->f2[i];
            r1[i] = (float)(p1[i] - c[i]);
            r2[i] = (float)(p2[i] - c[i]);
            f[i] += f1[i] + f2[i];
            t[i] += (float)fb->t1[i] + (float)fb->t2[i];
        }
        // Moments of both joint forces about the chassis centre, the point through which the
        // opposing force acts below.
        t[0] += r1[1] * f1[2] - r1[2] * f1[1] + r2[1] * f2[2] - r2[2] * f2[1];
        t[1] += r1[2] * f1[0] - r1[0] * f1[2] + r2[2] * f2[0] - r2[0] * f2[2];
        t[2] += r1[0] * f1[1] - r1[1] * f1[0] + r2[0] * f2[1] - r2[1] * f2[0];
    }
    dBodyAddForce(bike->bodies[BODY_CHASSIS], -f[0], -f[1], -f[2]);
    dBodyAddTorque(bike->bodies[BODY_CHASSIS], -t[0], -t[1], -t[2]);
}
