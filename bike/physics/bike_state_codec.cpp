// Writing a bike's state into its 39-byte record and posing a bike from one.
// Records come from demo files and the network, so decoding trusts nothing:
// every field lands inside its range, a zero quaternion becomes no rotation,
// and only finite values ever reach the physics world.
#include "bike/physics/bike_state.h"

#include "terrain/terrain.h"

#include <cmath>
#include <cstring>

static const uint32_t Q24 = 16777215;
static const uint32_t Q16 = 65535;
static const uint32_t Q8 = 255;

static const double RPM_PER_RAD_S = 9.549296585513721;
static const double RAD_S_PER_RPM = 0.10471975511965977;

uint32_t state_quantise(double v, double lo, double hi, uint32_t max_raw)
{
    if (!(hi > lo))
        return 0;
    if (!(v >= lo))
        v = lo;
    if (v > hi)
        v = hi;
    // The tiny bias keeps a decoded value from flooring one step lower when it
    // is encoded again, so records survive any number of round trips.
    double raw = std::floor((v - lo) / (hi - lo) * max_raw + 1e-6);
    if (raw > max_raw)
        raw = max_raw;
    return (uint32_t)raw;
}

double state_dequantise(uint32_t raw, double lo, double hi, uint32_t max_raw)
{
    if (raw > max_raw)
        raw = max_raw;
    return lo + (hi - lo) * (double)raw / (double)max_raw;
}

static void put_le(uint8_t *p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(value >> (8 * i));
}

static uint32_t get_le(const uint8_t *p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value |= (uint32_t)p[i] << (8 * i);
    return value;
}

// The terrain's box that positions are recorded in: x and z over [0, extent],
// y over [min_height, min_height + extent]. Without a usable terrain the box
// is empty and every position records as its corner.
static void position_ranges(double lo[3], double hi[3])
{
    double extent = 0, floor_height = 0;
    if (g_terrain && std::isfinite(g_terrain->extent) && g_terrain->extent > 0) {
        extent = g_terrain->extent;
        if (std::isfinite(g_terrain->min_height))
            floor_height = g_terrain->min_height;
    }
    lo[0] = 0;
    hi[0] = extent;
    lo[1] = floor_height;
    hi[1] = floor_height + extent;
    lo[2] = 0;
    hi[2] = extent;
}

// Components go to the nearest step, not the one below: a decoded quaternion is
// scaled to unit length before the world takes it, which moves each component
// by a fraction of a step, and flooring would then lose a step on every trip.
static void put_quaternion(uint8_t *p, const dReal *q)
{
    for (int i = 0; i < 4; i++) {
        double v = q[i] >= -1 ? (q[i] <= 1 ? q[i] : 1) : -1;
        put_le(p + 2 * i, (uint32_t)std::floor((v + 1) * 0.5 * Q16 + 0.5), 2);
    }
}

static void get_quaternion(const uint8_t *p, dReal q[4])
{
    double length2 = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = state_dequantise(get_le(p + 2 * i, 2), -1, 1, Q16);
        length2 += q[i] * q[i];
    }
    // A real orientation records with a length within a few steps of 1; one
    // this short is no orientation at all.
    if (!(length2 > 1e-4)) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    double inverse = 1 / std::sqrt(length2);
    for (int i = 0; i < 4; i++)
        q[i] *= inverse;
}

uint8_t bike_state_control_byte(const Bike *bike)
{
    int t = bike->crash_timer;
    if (t > 0) {
        int nibble = (int)(((int64_t)15 * t - 15) / 127);
        if (nibble > 15)
            nibble = 15;
        return (uint8_t)(BIKE_STATE_CRASHED | nibble << 4);
    }
    int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
    int dab = bike->dab_level > 0 ? BIKE_STATE_DAB_BIT : 0;
    float scaled = bike->throttle * 15;
    int nibble = scaled >= 15 ? 15 : scaled >= 0 ? (int)scaled : 0;
    return (uint8_t)(gear | dab | nibble << 4);
}

void bike_state_encode(const Bike *bike, BikeStateRecord *out)
{
    const BikeInfo *info = &bike->info;
    uint8_t *p = out->bytes;
    memset(p, 0, sizeof(out->bytes));

    double lo[3], hi[3];
    position_ranges(lo, hi);
    const dReal *chassis = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    for (int i = 0; i < 3; i++)
        put_le(p + BIKE_STATE_POSITION + 3 * i, state_quantise(chassis[i], lo[i], hi[i], Q24), 3);
    put_quaternion(p + BIKE_STATE_ORIENTATION, dBodyGetQuaternion(bike->bodies[BODY_CHASSIS]));

    p[BIKE_STATE_STEERING] =
        (uint8_t)state_quantise(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), -M_PI / 4, M_PI / 4, Q8);
    p[BIKE_STATE_SWINGARM] = (uint8_t)state_quantise(dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]),
                                                     -info->swingarm_max_angle, 0, Q8);
    p[BIKE_STATE_FORK] =
        (uint8_t)state_quantise(dJointGetSliderPosition(bike->joints[JOINT_FORK_SLIDER]), -info->fork_travel, 0, Q8);

    const dReal *rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++)
        put_le(p + BIKE_STATE_RIDER_OFFSET + 2 * i,
               state_quantise(rider[i] - chassis[i], -BIKE_STATE_RIDER_RANGE, BIKE_STATE_RIDER_RANGE, Q16), 2);
    put_quaternion(p + BIKE_STATE_RIDER_ORIENTATION, dBodyGetQuaternion(bike->bodies[BODY_RIDER]));

    p[BIKE_STATE_FRONT_WHEEL] =
        (uint8_t)state_quantise(dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]), -M_PI, M_PI, Q8);
    p[BIKE_STATE_REAR_WHEEL] =
        (uint8_t)state_quantise(dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]), -M_PI, M_PI, Q8);
    p[BIKE_STATE_CONTROL] = bike_state_control_byte(bike);
    put_le(p + BIKE_STATE_RPM, state_quantise(bike->engine_speed * RPM_PER_RAD_S, 0, BIKE_STATE_MAX_RPM, Q16), 2);

    // The reserved bits are always written as 0.
    p[BIKE_STATE_SWINGARM] &= 0xFE;
    p[BIKE_STATE_FORK] &= 0xFE;
}

void bike_state_chassis(const BikeStateRecord *record, dReal position[3], dReal orientation[4])
{
    double lo[3], hi[3];
    position_ranges(lo, hi);
    for (int i = 0; i < 3; i++)
        position[i] = state_dequantise(get_le(record->bytes + BIKE_STATE_POSITION + 3 * i, 3), lo[i], hi[i], Q24);
    get_quaternion(record->bytes + BIKE_STATE_ORIENTATION, orientation);
}

void bike_state_rider_offset(const BikeStateRecord *record, double offset[3])
{
    for (int i = 0; i < 3; i++)
        offset[i] = state_dequantise(get_le(record->bytes + BIKE_STATE_RIDER_OFFSET + 2 * i, 2),
                                            -BIKE_STATE_RIDER_RANGE, BIKE_STATE_RIDER_RANGE, Q16);
}

double bike_state_steering_angle(const BikeStateRecord *record)
{
    return state_dequantise(record->bytes[BIKE_STATE_STEERING], -M_PI / 4, M_PI / 4, Q8);
}

int bike_state_gear(const Bike *bike, int bits)
{
    int gear = bits < 0 ? 0 : bits > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : bits;
    while (gear > 0 && !(bike->info.gear_ratios[gear] > 0))
        gear--;
    return gear;
}

static void quat_rotate(const dReal q[4], const dReal v[3], dReal out[3])
{
    dMatrix3 r;
    dQtoR(q, r);
    dMultiply0_331(out, r, v);
}

// The world point of a body's local point p, for a body at (position, q).
static void pose_point(const dReal position[3], const dReal q[4], const dReal p[3], dReal out[3])
{
    dReal turned[3];
    quat_rotate(q, p, turned);
    for (int i = 0; i < 3; i++)
        out[i] = position[i] + turned[i];
}

// q times the turn by angle about the local axis.
static void quat_turn(const dReal q[4], dReal ax, dReal ay, dReal az, dReal angle, dReal out[4])
{
    dQuaternion turn;
    dQFromAxisAndAngle(turn, ax, ay, az, angle);
    dQMultiply0(out, q, turn);
    dNormalize4(out);
}

static void body_pose(dBodyID body, const dReal position[3], const dReal q[4])
{
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetQuaternion(body, q);
}

void bike_rider_remount_pose(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 position;
    dQuaternion orientation;
    const dReal *p = dBodyGetPosition(rider);
    const dReal *q = dBodyGetQuaternion(rider);
    for (int i = 0; i < 3; i++)
        position[i] = p[i];
    for (int i = 0; i < 4; i++)
        orientation[i] = q[i];

    dVector3 seat;
    dBodyGetRelPointPos(chassis, info->rider_position[0] - info->chassis_position[0],
                        info->rider_position[1] - info->chassis_position[1],
                        info->rider_position[2] - info->chassis_position[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetQuaternion(rider, dBodyGetQuaternion(chassis));
    dJointAttach(bike->joints[JOINT_RIDER], rider, chassis);
    rider_joint_set_frame(bike);

    body_pose(rider, position, orientation);
}

int bike_state_decode(Bike *bike, const BikeStateRecord *record, int type)
{
    if (type != BIKE_STATE_TYPE && type != BIKE_STATE_TYPE_OLD)
        return 0;
    const BikeInfo *info = &bike->info;
    const uint8_t *p = record->bytes;
    const float *rest_chassis = info->chassis_position;

    // 1. Chassis.
    dReal chassis_position[3];
    dQuaternion chassis_q;
    bike_state_chassis(record, chassis_position, chassis_q);
    body_pose(bike->bodies[BODY_CHASSIS], chassis_position, chassis_q);

    // 2. Fork upper: turned about the steering axis at its anchor.
    const float *upper = info->fork_upper_position;
    const float *lower = info->fork_lower_position;
    dReal steering = bike_state_steering_angle(record);
    dReal local[3] = {upper[0] - rest_chassis[0], upper[1] - rest_chassis[1], upper[2] - rest_chassis[2]};
    dReal upper_position[3];
    dQuaternion upper_q;
    pose_point(chassis_position, chassis_q, local, upper_position);
    quat_turn(chassis_q, upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2], steering, upper_q);
    body_pose(bike->bodies[BODY_FORK_UPPER], upper_position, upper_q);

    // 3. Swingarm: turned about its pivot. The reserved bit carries nothing.
    dReal swing = state_dequantise(p[BIKE_STATE_SWINGARM] & 0xFE, -info->swingarm_max_angle, 0, Q8);
    const float *arm = info->swingarm_position;
    const float *pivot = info->swingarm_pivot;
    dReal arm_y = arm[1] - pivot[1], arm_z = arm[2] - pivot[2];
    dReal offset_y = std::cos(swing) * arm_y - std::sin(swing) * arm_z;
    dReal offset_z = std::sin(swing) * arm_y + std::cos(swing) * arm_z;
    dReal arm_local[3] = {arm[0] - rest_chassis[0], pivot[1] + offset_y - rest_chassis[1],
                          pivot[2] + offset_z - rest_chassis[2]};
    dReal arm_position[3];
    dQuaternion arm_q;
    pose_point(chassis_position, chassis_q, arm_local, arm_position);
    quat_turn(chassis_q, 1, 0, 0, swing, arm_q);
    body_pose(bike->bodies[BODY_SWINGARM], arm_position, arm_q);

    // 4. Fork lower: slid along the fork from the upper's rest offset.
    dReal travel = state_dequantise(p[BIKE_STATE_FORK] & 0xFE, -info->fork_travel, 0, Q8);
    dReal u[3] = {lower[0] - upper[0], lower[1] - upper[1], lower[2] - upper[2]};
    dReal length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (length > 0)
        for (int i = 0; i < 3; i++)
            u[i] /= length;
    dReal lower_local[3];
    for (int i = 0; i < 3; i++)
        lower_local[i] = lower[i] + travel * u[i] - upper[i];
    dReal lower_position[3];
    pose_point(upper_position, upper_q, lower_local, lower_position);
    body_pose(bike->bodies[BODY_FORK_LOWER], lower_position, upper_q);

    // 5. Rider.
    dReal rider_position[3];
    dQuaternion rider_q;
    int front_byte, rear_byte, control, rpm_raw;
    if (type == BIKE_STATE_TYPE_OLD) {
        double s = state_dequantise(p[BIKE_STATE_OLD_RIDER_TRAVEL], info->rider_travel_min, info->rider_travel_max,
                                    Q8);
        const float *axis = info->rider_travel_axis;
        double axis_length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        dReal rider_local[3];
        for (int i = 0; i < 3; i++) {
            double unit = axis_length > 0 ? axis[i] / axis_length : 0;
            rider_local[i] = s * unit + info->rider_position[i] - rest_chassis[i];
        }
        pose_point(chassis_position, chassis_q, rider_local, rider_position);
        for (int i = 0; i < 4; i++)
            rider_q[i] = chassis_q[i];
        front_byte = p[BIKE_STATE_OLD_FRONT_WHEEL];
        rear_byte = p[BIKE_STATE_OLD_REAR_WHEEL];
        control = p[BIKE_STATE_OLD_CONTROL];
        rpm_raw = (int)get_le(p + BIKE_STATE_OLD_RPM, 2);
    } else {
        double offset[3];
        bike_state_rider_offset(record, offset);
        for (int i = 0; i < 3; i++)
            rider_position[i] = chassis_position[i] + offset[i];
        get_quaternion(p + BIKE_STATE_RIDER_ORIENTATION, rider_q);
        front_byte = p[BIKE_STATE_FRONT_WHEEL];
        rear_byte = p[BIKE_STATE_REAR_WHEEL];
        control = p[BIKE_STATE_CONTROL];
        rpm_raw = (int)get_le(p + BIKE_STATE_RPM, 2);
    }
    body_pose(bike->bodies[BODY_RIDER], rider_position, rider_q);

    // 6. Wheels, turned backwards about their axles (the hinges' sense).
    const float *front = info->front_wheel.position;
    const float *rear = info->rear_wheel.position;
    dReal front_angle = state_dequantise(front_byte, -M_PI, M_PI, Q8);
    dReal rear_angle = state_dequantise(rear_byte, -M_PI, M_PI, Q8);
    dReal front_local[3] = {front[0] - lower[0], front[1] - lower[1], front[2] - lower[2]};
    dReal rear_local[3] = {rear[0] - arm[0], rear[1] - arm[1], rear[2] - arm[2]};
    dReal wheel_position[3];
    dQuaternion wheel_q;
    pose_point(lower_position, upper_q, front_local, wheel_position);
    quat_turn(upper_q, -1, 0, 0, front_angle, wheel_q);
    body_pose(bike->bodies[BODY_FRONT_WHEEL], wheel_position, wheel_q);
    pose_point(arm_position, arm_q, rear_local, wheel_position);
    quat_turn(arm_q, -1, 0, 0, rear_angle, wheel_q);
    body_pose(bike->bodies[BODY_REAR_WHEEL], wheel_position, wheel_q);

    // 7. Control byte.
    int nibble = control >> 4;
    if ((control & BIKE_STATE_GEAR_MASK) == BIKE_STATE_CRASHED) {
        dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
        bike->throttle = 0;
        bike->crash_timer = nibble * 127 / 15 + 1;
    } else {
        if (bike->crash_timer != 0)
            bike_rider_remount_pose(bike);
        bike->crash_timer = 0;
        bike->gear = bike_state_gear(bike, control & BIKE_STATE_GEAR_MASK);
        bike->throttle = nibble / 15.0f;
    }

    // 8. Engine speed.
    // The engine speed is a float: rounded to it, the value may fall below the
    // step it came from, and a replayed bike would re-encode one step slower.
    float speed = (float)(state_dequantise(rpm_raw, 0, BIKE_STATE_MAX_RPM, Q16) * RAD_S_PER_RPM);
    for (int i = 0; i < 4 && (int)state_quantise(speed * RPM_PER_RAD_S, 0, BIKE_STATE_MAX_RPM, Q16) < rpm_raw; i++)
        speed = std::nextafter(speed, 1e30f);
    bike->engine_speed = speed;
    return 1;
}
