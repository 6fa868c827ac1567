// Bikes that this machine does not drive: posed from their records while
// asleep, with the velocities that carry them from one record to the next (so
// sound, roost and collisions see them move), or simulated and pulled toward
// the records by a spring and a damper while a touch keeps them awake.
#include "bike/physics/bike_state.h"
#include "bike/rider/crash.h"

#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstring>

// What the spring and the damper may push the chassis with, lbf and lbf ft.
static const double STEER_MAX_FORCE = 2500;

// Takes a quaternion with w first, which must already be of unit length since nothing here divides
// by it. The matrix is row by row, so its columns are the turned body's axes in world terms;
// bike_state_steer dots a vector with columns two and three to bring it into the chassis frame.
void quat_to_matrix(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}

// A quaternion of no length, or one with a NaN or infinite length, becomes the identity, so
// callers always get a finite rotation. The negated comparison is what catches NaN.
static void quat_unit(const dReal in[4], dReal out[4])
{
    double length2 = in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3];
    if (!(length2 > 1e-24) || !std::isfinite(length2)) {
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
        return;
    }
    double inverse = 1 / std::sqrt(length2);
    for (int i = 0; i < 4; i++)
        out[i] = in[i] * inverse;
}

// Gives the angular velocity, in world axes, that would turn "from" into "to" within a single
// tick. Callers rescale it: bike_state_apply divides by the number of ticks, and bike_state_steer
// multiplies by TICK_SECONDS to get back the plain angle.
void orientation_rate(dReal out[3], const dReal from[4], const dReal to[4])
{
    dReal a[4], b[4];
    quat_unit(from, a);
    quat_unit(to, b);
    // The turn d with b = d a, in world axes: d = b conj(a).
    dReal aw = a[0], ax = -a[1], ay = -a[2], az = -a[3];
    dReal dw = b[0] * aw - b[1] * ax - b[2] * ay - b[3] * az;
    dReal dx = b[0] * ax + b[1] * aw + b[2] * az - b[3] * ay;
    dReal dy = b[0] * ay - b[1] * az + b[2] * aw + b[3] * ax;
    dReal dz = b[0] * az + b[1] * ay - b[2] * ax + b[3] * aw;
    // A quaternion and its negative are the same rotation. Flipping to a positive dw picks the
    // shorter way round, so the turn found is never more than half a revolution.
    if (dw < 0) {
        dw = -dw;
        dx = -dx;
        dy = -dy;
        dz = -dz;
    }
    dReal s = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Equal orientations leave no axis to divide by, so the rate is zero.
    if (!(s > 0)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // s and dw are the sine and cosine of half the angle. The arctangent of both stays accurate
    // for the tiny turns between records, where an arccosine of dw would lose digits.
    dReal angle = 2 * std::atan2(s, dw);
    dReal scale = angle / s / TICK_SECONDS;
    out[0] = dx * scale;
    out[1] = dy * scale;
    out[2] = dz * scale;
}

int bike_collide_replay(Bike *) { return 0; }

static int terrain_usable(void)
{
    return g_terrain && g_terrain->heights && g_terrain->samples > 0 && g_terrain->spacing > 0;
}

// The feet start their fall where they stood on the pegs, moving with the rider.
static void crash_foot_points_start(Bike *bike)
{
    // rider_limb_targets must see a bike that has not crashed to give the feet their riding
    // positions, so the timer is zeroed for that call and put back straight after.
    int timer = bike->crash_timer;
    bike->crash_timer = 0;
    float feet[2][3];
    rider_limb_targets(bike, feet[0], nullptr, feet[1], nullptr);
    bike->crash_timer = timer;
    for (int f = 0; f < 2; f++) {
        dVector3 velocity;
        // Velocity at the foot's own position, so the rider body's spin counts as well as its
        // travel.
        dBodyGetPointVel(bike->bodies[BODY_RIDER], feet[f][0], feet[f][1], feet[f][2], velocity);
        for (int i = 0; i < 3; i++) {
            bike->foot_points[f].position[i] = feet[f][i];
            bike->foot_points[f].velocity[i] = (float)velocity[i];
        }
    }
}

// For a sleeping bike the three records are decoded in turn into the same bodies: previous and
// next to measure velocities, then current to leave the pose. "ticks" is the time between previous
// and next, and counts as 1 if smaller. An unknown type leaves a sleeping bike untouched.
void bike_state_apply(Bike *bike, const BikeStateRecord *current, const BikeStateRecord *previous,
                      const BikeStateRecord *next, int ticks, int type)
{
    if (bike_is_awake(bike)) {
        bike_state_steer(bike, current, previous, next, ticks < 1 ? 1 : ticks);
        return;
    }
    if (type != BIKE_STATE_TYPE && type != BIKE_STATE_TYPE_OLD)
        return;
    // Kept from before the decodes so that the start of a crash can be told from one already
    // running.
    int crash_before = bike->crash_timer;

    dReal positions[BIKE_BODIES][3];
    dQuaternion orientations[BIKE_BODIES];
    bike_state_decode(bike, previous, type);
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *p = dBodyGetPosition(bike->bodies[b]);
        const dReal *q = dBodyGetQuaternion(bike->bodies[b]);
        // Copies are needed because the pointers look into the live bodies, which the next decode
        // moves.
        memcpy(positions[b], p, sizeof(positions[b]));
        memcpy(orientations[b], q, sizeof(orientations[b]));
    }

    bike_state_decode(bike, next, type);
    int n = ticks < 1 ? 1 : ticks;
    double span = n * TICK_SECONDS;
    for (int b = 0; b < BIKE_BODIES; b++) {
        dBodyID body = bike->bodies[b];
        const dReal *p = dBodyGetPosition(body);
        // Mean velocity over the whole gap: a body 0.5 further on after 4 ticks gets 0.5 / (4 *
        // TICK_SECONDS).
        dBodySetLinearVel(body, (p[0] - positions[b][0]) / span, (p[1] - positions[b][1]) / span,
                          (p[2] - positions[b][2]) / span);
        dReal omega[3];
        orientation_rate(omega, orientations[b], dBodyGetQuaternion(body));
        // orientation_rate assumed that the turn takes one tick, so it is spread over n.
        dBodySetAngularVel(body, omega[0] / n, omega[1] / n, omega[2] / n);
    }

    // Must be the last decode, since the pose it leaves is the one the bike keeps.
    bike_state_decode(bike, current, type);

    // The rear tyre never sinks into the ground: the whole bike is lifted.
    if (terrain_usable()) {
        const dReal *wheel = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
        dVector3 down;
        // The tested point lies one ring radius from the wheel centre along the chassis's own
        // downward axis, so it swings with pitch and lean.
        dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], 0, -bike->rear_contact.ring_radius, 0, down);
        double px = wheel[0] + down[0], py = wheel[1] + down[1], pz = wheel[2] + down[2];
        double ground = terrain_height(g_terrain, (float)px, (float)pz);
        if (std::isfinite(ground) && ground > py) {
            double lift = ground - py;
            // All bodies rise by the same amount, which keeps their joints aligned. With ground at
            // 10.2 and the tested point at 10.0, each goes up 0.2.
            for (int b = 0; b < BIKE_BODIES; b++) {
                const dReal *p = dBodyGetPosition(bike->bodies[b]);
                dBodySetPosition(bike->bodies[b], p[0], p[1] + lift, p[2]);
            }
        }
    }

    if (crash_before == 0 && bike->crash_timer > 0)
        crash_foot_points_start(bike);

    int control = current->bytes[type == BIKE_STATE_TYPE_OLD ? BIKE_STATE_OLD_CONTROL : BIKE_STATE_CONTROL];
    if ((control & BIKE_STATE_GEAR_MASK) == BIKE_STATE_CRASHED || (control & BIKE_STATE_DAB_BIT)) {
        // At one call a tick this climbs by 8 a second, so the level goes from 0 to 1 in an eighth
        // of a second.
        float level = bike->dab_level + (float)(8 * TICK_SECONDS);
        bike->dab_level = level > 1 ? 1 : level;
    }
}

// Shortens a vector to the limit and keeps its direction: (3000, 4000, 0) with a limit of 2500
// becomes (1500, 2000, 0).
static void vector_limit(dReal v[3], double limit)
{
    double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > limit) {
        double scale = limit / length;
        for (int i = 0; i < 3; i++)
            v[i] *= scale;
    }
}

static float clamp_unit(float v)
{
    return v > 1 ? 1 : v >= -1 ? v : -1;
}

void bike_state_steer(Bike *bike, const BikeStateRecord *current, const BikeStateRecord *previous,
                      const BikeStateRecord *next, int ticks)
{
    if (ticks < 1)
        ticks = 1;
    double level = bike->awake_level;
    double k, c;
    // The lower the awake level, the harder the pull. Above 0.75 the bike runs free; at 0.625 k is
    // 2500 and c is -250; at 0.5 both branches agree on 5000 and -500; at 0 k reaches 50000. c is
    // negative because it multiplies a velocity error to be removed.
    if (level > 0.75) {
        k = 0;
        c = 0;
    } else if (level > 0.5) {
        double s = (0.75 - level) * 4;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        k = 5000 * s;
        c = -500 * s;
    } else {
        double s = (0.5 - level) * 2;
        s = s < 0 ? 0 : s > 1 ? 1 : s;
        k = 5000 + 45000 * s;
        c = -500;
    }

    dReal target[3], target_q[4], from[3], from_q[4], to[3], to_q[4];
    bike_state_chassis(current, target, target_q);
    bike_state_chassis(previous, from, from_q);
    bike_state_chassis(next, to, to_q);
    double span = ticks * TICK_SECONDS;

    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    const dReal *position = dBodyGetPosition(chassis);
    const dReal *velocity = dBodyGetLinearVel(chassis);
    // The spring acts on the distance to the current record, the damper on the difference from the
    // recorded velocity, so a bike moving along with its records is not slowed.
    dReal force[3];
    for (int i = 0; i < 3; i++)
        force[i] = k * (target[i] - position[i]) + c * (velocity[i] - (to[i] - from[i]) / span);
    vector_limit(force, STEER_MAX_FORCE);
    dBodyAddForce(chassis, force[0], force[1], force[2]);

    dReal rate[3];
    orientation_rate(rate, dBodyGetQuaternion(chassis), target_q);
    const dReal *spin = dBodyGetAngularVel(chassis);
    dReal torque[3];
    // rate times TICK_SECONDS is the remaining turn in radians, which makes the first term an
    // ordinary angular spring. The second damps the chassis's own spin.
    for (int i = 0; i < 3; i++)
        torque[i] = k * TICK_SECONDS * rate[i] + c * spin[i];
    vector_limit(torque, STEER_MAX_FORCE);
    dBodyAddTorque(chassis, torque[0], torque[1], torque[2]);

    dJointID hinge = bike->joints[JOINT_STEERING];
    // Taking off the hinge rate eases the bars before they arrive: recorded 0.3, now 0.1 and
    // turning at 0.6 gives -0.4, so steer is -0.1.
    float steering_error = (float)(bike_state_steering_angle(current) - dJointGetHingeAngle(hinge) -
                                   dJointGetHingeAngleRate(hinge));
    bike->steer = clamp_unit(steering_error * 0.25f);

    int control = current->bytes[BIKE_STATE_CONTROL];
    // The top four bits hold the throttle, or the crash timer while the gear bits say crashed.
    int nibble = control >> 4;
    if ((control & BIKE_STATE_GEAR_MASK) == BIKE_STATE_CRASHED) {
        if (bike->crash_timer == 0)
            crash_foot_points_start(bike);
        // With no bodies attached the joint stops acting, and the rider falls free of the chassis.
        dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
        bike->throttle = 0;
        // Maps 0..15 onto 1..128, for example 7 to 60. The added 1 keeps the timer above zero,
        // since zero means not crashed.
        bike->crash_timer = nibble * 127 / 15 + 1;
    } else {
        if (bike->crash_timer != 0)
            bike_rider_remount_pose(bike);
        bike->crash_timer = 0;
        bike->gear = bike_state_gear(bike, control & BIKE_STATE_GEAR_MASK);
        bike->throttle = nibble / 15.0f;
    }
    bike->dab = bike->crash_timer < 1 && (control & BIKE_STATE_DAB_BIT) ? 1.0f : 0.0f;

    // Lean from where the rider sits against his seat, in the recorded chassis frame.
    if (bike->crash_timer < 1) {
        double offset[3];
        bike_state_rider_offset(current, offset);
        float d[3] = {(float)offset[0], (float)offset[1], (float)offset[2]}, m[9];
        quat_to_matrix(m, (float)target_q[0], (float)target_q[1], (float)target_q[2], (float)target_q[3]);
        float ly = m[1] * d[0] + m[4] * d[1] + m[7] * d[2];
        float lz = m[2] * d[0] + m[5] * d[1] + m[8] * d[2];
        const BikeInfo *info = &bike->info;
        float ry = info->rider_position[1] - info->chassis_position[1];
        float rz = info->rider_position[2] - info->chassis_position[2];
        // Solves the rest position in rider_springs_apply for lean, so that its springs hold the
        // rider where the record has him. It uses dab, which must therefore be set first.
        bike->lean = clamp_unit((ry - ly) * (0.5f + 0.5f * bike->dab) - (rz - lz));
    } else {
        bike->lean = 0;
    }

    // Two bytes, low one first, spread evenly over 0 to BIKE_STATE_MAX_RPM and then turned into
    // radians a second: 6000 rpm is about 628.
    uint32_t rpm_raw = current->bytes[BIKE_STATE_RPM] | (uint32_t)current->bytes[BIKE_STATE_RPM + 1] << 8;
    bike->engine_speed = (float)(state_dequantise(rpm_raw, 0, BIKE_STATE_MAX_RPM, 65535) * 2 * M_PI / 60);
}
