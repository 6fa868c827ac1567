// Making, placing and freeing a bike: its seven bodies and six joints in the
// shared world, the masses, the rest pose and the awake level.
#include "bike/physics/bike.h"

#include "bike/draw/bike_resources.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds a bike as rigid bodies linked by joints in g_world, then places, resets, sleeps and frees
// it. bike_create copies the model's BikeInfo, puts the bodies at their rest positions, gives them
// mass and only then makes the joints, because the anchors, axes and zero angles are taken from
// where the bodies stand at that moment. It ends in bike_reset_pose, which also serves later
// restarts and needs the joints to exist. After a reset the bike stands at the world origin's rest
// pose, to be turned with bike_rotate first and then moved with bike_translate. awake_level
// decides whether the bodies are enabled for the step.
static const float *bike_rest_position(const BikeInfo *info, int body)
{
    switch (body) {
    case BODY_CHASSIS: return info->chassis_position;
    case BODY_FRONT_WHEEL: return info->front_wheel.position;
    case BODY_REAR_WHEEL: return info->rear_wheel.position;
    case BODY_FORK_UPPER: return info->fork_upper_position;
    case BODY_FORK_LOWER: return info->fork_lower_position;
    case BODY_SWINGARM: return info->swingarm_position;
    default: return info->rider_position;
    }
}

// The order bodies are placed in; it matters to nobody but keeps replays alike.
static const int PLACE_ORDER[BIKE_BODIES] = {BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM, BODY_CHASSIS,
                                             BODY_FRONT_WHEEL, BODY_REAR_WHEEL, BODY_RIDER};

// Rest positions are given for an upright bike with unturned bodies, so at rest the local axes of
// each body equal the world axes.
static void body_place_at_rest(dBodyID body, const float p[3])
{
    dBodySetPosition(body, p[0], p[1], p[2]);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    // Forces already added for the coming step would otherwise still act on the freshly placed
    // body.
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

static void bike_bodies_to_rest(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        int b = PLACE_ORDER[i];
        body_place_at_rest(bike->bodies[b], bike_rest_position(&bike->info, b));
    }
}

// The world refuses a mass whose centre is off the body origin; composed masses
// land there only up to rounding, so they are moved exactly onto it.
static void body_set_centred_mass(dBodyID body, dMass *mass)
{
    // The translation carries the inertia along with the centre of mass; setting c to 0 afterwards
    // only removes the rounding left over.
    dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
    dBodySetMass(body, mass);
}

// Models a wheel as a hub sphere plus 16 small spheres round the rim, so most of the inertia can
// sit far from the axle. The total comes to hub_mass + ring_mass; a ring_mass of 8 gives spheres
// of 0.5 each.
void wheel_mass_ring(dBodyID body, const WheelInfo *wheel)
{
    dMass total;
    dMassSetSphereTotal(&total, wheel->hub_mass, wheel->hub_radius);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, M_PI / 8);
    for (int i = 0; i < 16; i++) {
        dMass sphere;
        dMassSetSphereTotal(&sphere, wheel->ring_mass / 16, wheel->tube_radius);
        // Each sphere is added at the top of the wheel, and then the whole sum is turned by 22.5
        // degrees about the axle. Sixteen such turns make a full circle, so the spheres end up
        // evenly spaced.
        dMassTranslate(&sphere, 0, wheel->ring_radius, 0);
        dMassAdd(&total, &sphere);
        dMassRotate(&total, step);
    }
    body_set_centred_mass(body, &total);
}

// Two upright cylinders, one per leg, stand fork_leg_spacing apart and are tilted to the fork's
// slope. bike_set_masses gives both fork bodies this same mass.
static void fork_mass(dBodyID body, const BikeInfo *info)
{
    float spacing = info->fork_leg_spacing;
    dMass total, leg;
    dMassSetCylinderTotal(&total, info->fork_mass / 2, 2, spacing / 8, info->fork_length * 2 / 3);
    dMassTranslate(&total, spacing / 2, 0, 0);
    dMassSetCylinderTotal(&leg, info->fork_mass / 2, 2, spacing / 8, info->fork_length * 2 / 3);
    dMassTranslate(&leg, -spacing / 2, 0, 0);
    dMassAdd(&total, &leg);
    float dy = info->fork_lower_position[1] - info->fork_upper_position[1];
    float dz = info->fork_lower_position[2] - info->fork_upper_position[2];
    dMatrix3 rake;
    // A turn by this angle about x lays the cylinders' y axis along the line between the two fork
    // bodies. With dy = -2 and dz = 1 the angle is about -26.6 degrees, which takes (0, 1, 0) to
    // (0, 0.89, -0.45), parallel to that line. The two positions must differ, or the angle is NaN.
    dRFromAxisAndAngle(rake, 1, 0, 0, atan(dz / dy));
    dMassRotate(&total, rake);
    body_set_centred_mass(body, &total);
}

// Two boxes run along z, one on each side of the bike, as long as the distance from pivot to rear
// axle. Each weighs swingarm_arm_mass, so the body weighs twice that.
static void swingarm_mass(dBodyID body, const BikeInfo *info)
{
    float w = info->chassis_size[0];
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = info->rear_wheel.position[i] - info->swingarm_pivot[i];
    float length = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    dMass total, arm;
    dMassSetBoxTotal(&total, info->swingarm_arm_mass, w / 4, w / 4, length);
    dMassTranslate(&total, w / 2, 0, 0);
    dMassSetBoxTotal(&arm, info->swingarm_arm_mass, w / 4, w / 4, length);
    dMassTranslate(&arm, -w / 2, 0, 0);
    dMassAdd(&total, &arm);
    dMatrix3 slope;
    // The sign is opposite to the fork's because here the z axis is being aligned, and a positive
    // turn about x takes z towards minus y. With d = (0, -0.5, -2) the turn is about -14 degrees
    // and z becomes (0, 0.24, 0.97), parallel to d.
    dRFromAxisAndAngle(slope, 1, 0, 0, -atan(d[1] / d[2]));
    dMassRotate(&total, slope);
    body_set_centred_mass(body, &total);
}

// The chassis carries the share of the rider's mass that the rider body does not.
void bike_mass_chassis_and_rider(Bike *bike, float rider_share)
{
    // The split leaves the sum unchanged. With a chassis of 200, a rider of 150 and a share of
    // 1/3, the chassis body weighs 300 and the rider body 50. The share must be above 0, since ODE
    // accepts no body without mass.
    const BikeInfo *info = &bike->info;
    dMass mass;
    dMassSetBoxTotal(&mass, info->chassis_mass + (1 - rider_share) * info->rider_mass, info->chassis_size[0],
                     info->chassis_size[1], info->chassis_size[2]);
    dBodySetMass(bike->bodies[BODY_CHASSIS], &mass);
    dMassSetSphereTotal(&mass, rider_share * info->rider_mass, 1);
    dBodySetMass(bike->bodies[BODY_RIDER], &mass);
}

static void bike_set_masses(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    bike_mass_chassis_and_rider(bike, 1.0f / 3.0f);
    wheel_mass_ring(bike->bodies[BODY_FRONT_WHEEL], &info->front_wheel);
    wheel_mass_ring(bike->bodies[BODY_REAR_WHEEL], &info->rear_wheel);
    fork_mass(bike->bodies[BODY_FORK_UPPER], info);
    fork_mass(bike->bodies[BODY_FORK_LOWER], info);
    swingarm_mass(bike->bodies[BODY_SWINGARM], info);
}

static void wheel_contact_init(WheelContact *wheel, dBodyID body, const WheelInfo *info)
{
    memset(wheel, 0, sizeof(*wheel));
    wheel->body = body;
    // The wheel turns about its own x axis, the same axis the axle hinges are given in
    // bike_create_joints.
    wheel->axle[0] = 1;
    wheel->ring_radius = info->ring_radius;
    wheel->tube_radius = info->tube_radius;
}

// The rider joint's anchor lies far ahead of the bike, so turning about its
// second axis moves the rider almost straight up and down against the chassis.
static const float RIDER_ANCHOR_AHEAD = -50;

// Sets the rider joint's anchor and axes from the chassis' current pose (the
// world recomputes them from the bodies on every attach).
void rider_joint_set_frame(Bike *bike)
{
    // Works from whatever pose the chassis has, so the rider body must already be in its seat
    // relative to the chassis: ODE takes the present arrangement as the joint's zero.
    const BikeInfo *info = &bike->info;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dVector3 anchor, axis1, axis2;
    // Rest positions share one bike frame, while this call wants a point local to the chassis,
    // hence the subtraction. With the rider at height 3 and the chassis at (0, 2, 0), the local
    // anchor is (0, 1, -50).
    dBodyGetRelPointPos(chassis, 0 - info->chassis_position[0], info->rider_position[1] - info->chassis_position[1],
                        RIDER_ANCHOR_AHEAD - info->chassis_position[2], anchor);
    dBodyVectorToWorld(chassis, 0, M_SQRT1_2, M_SQRT1_2, axis1);
    dBodyVectorToWorld(chassis, 1, 0, 0, axis2);
    dJointID joint = bike->joints[JOINT_RIDER];
    dJointSetHinge2Anchor(joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(joint, axis1, axis2);
}

// ODE stores anchors and axes relative to the attached bodies, so each joint is attached first and
// given its geometry afterwards. Angles and slides count from the rest pose, and so do the stops.
static void bike_create_joints(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    dBodyID *b = bike->bodies;
    const float *front = info->front_wheel.position;
    const float *rear = info->rear_wheel.position;
    const float *upper = info->fork_upper_position;
    const float *lower = info->fork_lower_position;
    const float *pivot = info->swingarm_pivot;
    // Points up the fork from the lower body to the upper. Steering and slider share it, and ODE
    // normalises axes, so its length does not matter.
    float steer_axis[3] = {upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]};
    dJointID j;

    j = bike->joints[JOINT_FRONT_AXLE] = dJointCreateHinge(g_world, nullptr);
    dJointAttach(j, b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]);
    dJointSetHingeAnchor(j, front[0], front[1], front[2]);
    dJointSetHingeAxis(j, 1, 0, 0);

    j = bike->joints[JOINT_REAR_AXLE] = dJointCreateHinge(g_world, nullptr);
    dJointAttach(j, b[BODY_SWINGARM], b[BODY_REAR_WHEEL]);
    dJointSetHingeAnchor(j, rear[0], rear[1], rear[2]);
    dJointSetHingeAxis(j, 1, 0, 0);

    // A fresh joint ignores a stop that crosses the other: low before high.
    j = bike->joints[JOINT_STEERING] = dJointCreateHinge(g_world, nullptr);
    dJointAttach(j, b[BODY_FORK_UPPER], b[BODY_CHASSIS]);
    dJointSetHingeAnchor(j, upper[0], upper[1], upper[2]);
    dJointSetHingeAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j, dParamHiStop, M_PI / 4);

    j = bike->joints[JOINT_FORK_SLIDER] = dJointCreateSlider(g_world, nullptr);
    dJointAttach(j, b[BODY_FORK_UPPER], b[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    // The slide is measured as upper relative to lower along the upward axis, so it goes negative
    // as the fork shortens. The rest pose is therefore the fully extended fork, and it can
    // compress by fork_travel.
    dJointSetSliderParam(j, dParamLoStop, -info->fork_travel);
    dJointSetSliderParam(j, dParamHiStop, 0);

    j = bike->joints[JOINT_SWINGARM] = dJointCreateHinge(g_world, nullptr);
    dJointAttach(j, b[BODY_SWINGARM], b[BODY_CHASSIS]);
    dJointSetHingeAnchor(j, pivot[0], pivot[1], pivot[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    // As with the fork, the rest pose is one end of the range, and the arm can swing only one way
    // from it.
    dJointSetHingeParam(j, dParamLoStop, -info->swingarm_max_angle);
    dJointSetHingeParam(j, dParamHiStop, 0);

    j = bike->joints[JOINT_RIDER] = dJointCreateHinge2(g_world, nullptr);
    dJointAttach(j, b[BODY_RIDER], b[BODY_CHASSIS]);
    rider_joint_set_frame(bike);
    // Equal stops lock the first axis, leaving the rider only the turn about the second.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);

    // ODE keeps these pointers and writes the joint forces through them at each step, so the Bike
    // must stay at one address for as long as its joints live.
    for (int i = 0; i < BIKE_JOINTS; i++)
        dJointSetFeedback(bike->joints[i], &bike->joint_feedback[i]);
}

static float bike_body_mass_sum(const Bike *bike)
{
    float sum = 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dMass mass;
        dBodyGetMass(bike->bodies[i], &mass);
        sum += (float)mass.mass;
    }
    return sum;
}

// The caller owns the result and gives it back with bike_destroy.
Bike *bike_create(const char *model_name, int slot, const char *number, const char *rider_texture,
                  const char *head_texture, const char *bike_texture, const char *wheel_texture)
{
    const BikeInfo *info = bike_info_lookup(model_name);
    Bike *bike = (Bike *)xmalloc(sizeof(Bike));
    memset(bike, 0, sizeof(*bike));

    bike_resources_load(bike, info, number, rider_texture, head_texture, bike_texture, wheel_texture);

    // The bike keeps its own copy, and it must be filled before bike_bodies_to_rest, which reads
    // the rest positions from it.
    bike->info = *info;
    bike->engine_inertia = info->engine_inertia;

    for (int i = 0; i < BIKE_BODIES; i++)
        bike->bodies[i] = dBodyCreate(g_world);
    // Fast-spinning wheels would gather orientation errors with ODE's default small-angle update,
    // so they use the finite one.
    dBodySetFiniteRotationMode(bike->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(bike->bodies[BODY_REAR_WHEEL], 1);
    bike_bodies_to_rest(bike);

    bike_set_masses(bike);
    wheel_contact_init(&bike->front_contact, bike->bodies[BODY_FRONT_WHEEL], &info->front_wheel);
    wheel_contact_init(&bike->rear_contact, bike->bodies[BODY_REAR_WHEEL], &info->rear_wheel);

    bike_create_joints(bike);

    grow_array_init(&bike->gates.crossing_ticks, sizeof(int32_t));
    grow_array_init(&bike->line_buffers[0], sizeof(LinePoint));
    grow_array_init(&bike->line_buffers[1], sizeof(LinePoint));
    grow_array_init(&bike->autopilot_path, sizeof(LinePoint));

    bike_setup_defaults(bike);
    // Read back from the bodies, so it must follow bike_set_masses. Sharing the rider's mass out
    // differently later does not change it.
    bike->total_mass = bike_body_mass_sum(bike);
    bike_reset_pose(bike);
    bike->slot = slot;
    return bike;
}

// Puts the bike back at its rest coordinates, not at the place where it was, and clears the state
// of the run. The model data, the masses and the slot are kept.
void bike_reset_pose(Bike *bike)
{
    bike_bodies_to_rest(bike);

    bike->throttle = 0;
    bike->clutch = 0;
    bike->front_brake_input = 0;
    bike->rear_brake_input = 0;
    bike->steer = 0;
    bike->dab = 0;
    bike->dab_level = 0;
    bike->back_up = 0;
    bike->lean = 0;
    bike->gear = 0;
    bike->shift_request = 0;
    bike->drive_angle = 0;
    bike->engine_speed = 0;
    bike->gates.gates_passed = 0;
    // Only the counts of these lists are cleared; their storage is kept for reuse.
    bike->gates.crossing_ticks.count = 0;
    bike->line_buffers[0].count = 0;
    bike->line_buffers[1].count = 0;
    bike->line_buffer_canceled = 0;
    bike->autopilot_path.count = 0;
    bike->path_cursor = 0;
    bike->next_plan_section = 0;
    bike->last_progress_tick = 0;
    bike->recovery_count = 0;
    bike->autopilot_personality = 0;
    bike->start_state = 0;
    bike->prev_throttle = 0;
    bike->traction_tick = BIKE_TRACTION_TICK_NONE;
    memset(bike->followed_lines, 0, sizeof(bike->followed_lines));
    bike->fallen = 0;
    bike->takeoff_tick = 0;
    bike->landing_tick = 0;
    bike->crash_timer = 0;
    bike->crash_count = 0;
    bike->crash_ticks = 0;
    memset(bike->foot_points, 0, sizeof(bike->foot_points));
    memset(bike->rider_velocity_history, 0, sizeof(bike->rider_velocity_history));
    bike->finished = 0;
    bike->contact_timer = 0;
    bike->steer_overload = 0;
    memset(&bike->ruts, 0, sizeof(bike->ruts));
    bike->last_bike_contact_tick = -1;
    bike->first_bike_contact_tick = -1;
    bike->landing_damping = 1;
    bike->awake_level = 1;
    // Awake means simulated: a bike reset while asleep must not keep disabled bodies.
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodyEnable(bike->bodies[i]);

    // The rider goes back onto the seat before the joint is attached again (a
    // crash detaches it), since attaching takes the anchor from the bodies.
    const BikeInfo *info = &bike->info;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 seat;
    // The seat is worked out relative to the chassis. With the chassis at (0, 2, 0) and the
    // rider's rest position at (0, 3, 0.5), the local offset is (0, 1, 0.5).
    dBodyGetRelPointPos(chassis, info->rider_position[0] - info->chassis_position[0],
                        info->rider_position[1] - info->chassis_position[1],
                        info->rider_position[2] - info->chassis_position[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(chassis));
    // Attaching again keeps the joint's stops, but the anchor and axes have to be set anew from
    // the seated pose.
    dJointAttach(bike->joints[JOINT_RIDER], rider, chassis);
    rider_joint_set_frame(bike);

    // Forces recorded before the reset must not be read as belonging to the new run.
    memset(bike->joint_feedback, 0, sizeof(bike->joint_feedback));
}

// All bodies move by the same offset, so the joints stay satisfied. Velocities are left alone.
void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        dBodySetPosition(bike->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world origin, not about itself, so it belongs before bike_translate.
// The rotation replaces the one each body had, which is right only while they are all unturned, as
// after bike_reset_pose. A quarter turn about y takes a body at (0, 2, -3) to (-3, 2, 0).
void bike_rotate(Bike *bike, float axis_x, float axis_y, float axis_z, float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, axis_x, axis_y, axis_z, angle);
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = bike->bodies[i];
        const dReal *p = dBodyGetPosition(body);
        dVector3 q;
        // p points at the body's own stored position, so the product goes into a separate vector.
        dMultiply0_331(q, r, p);
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

// ODE clears force accumulators only for bodies it steps. What is added to a disabled body piles
// up and would hit the bike in one blow on waking, so it is dropped first.
static void bike_zero_forces(Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetForce(bike->bodies[i], 0, 0, 0);
        dBodySetTorque(bike->bodies[i], 0, 0, 0);
    }
}

static void bike_enable_bodies(Bike *bike, int enable)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        if (enable)
            dBodyEnable(bike->bodies[i]);
        else
            dBodyDisable(bike->bodies[i]);
    }
}

int bike_is_awake(const Bike *bike)
{
    // A level exactly at the threshold still counts as asleep.
    return bike->awake_level > BIKE_AWAKE_THRESHOLD ? 1 : 0;
}

void bike_wake(Bike *bike)
{
    // Only a sleeping bike is cleared; an awake one keeps the forces already gathered for this
    // step.
    if (!bike_is_awake(bike))
        bike_zero_forces(bike);
    bike->awake_level = 1;
    bike_enable_bodies(bike, 1);
}

void bike_sleep(Bike *bike)
{
    if (!bike_is_awake(bike))
        bike_zero_forces(bike);
    bike->awake_level = 0;
    bike_enable_bodies(bike, 0);
}

void bike_wake_on_contact(Bike *bike)
{
    if (bike->awake_level == 0) {
        bike_zero_forces(bike);
        bike->awake_level = 1;
        bike_enable_bodies(bike, 1);
    } else if (!bike_is_awake(bike)) {
        bike_zero_forces(bike);
        bike->awake_level = BIKE_AWAKE_THRESHOLD;
        bike_enable_bodies(bike, 0);
    }
}

// Takes one tick's time off the level per call, so a bike starting at 1 reaches 0 after about a
// second of ticks unless something wakes it. The bodies are switched off as soon as the level is
// no longer above the threshold.
void bike_fade_awake(Bike *bike)
{
    if (bike->awake_level == 0)
        return;
    if (!bike_is_awake(bike))
        bike_zero_forces(bike);
    double level = (double)bike->awake_level - TICK_SECONDS;
    bike->awake_level = (float)(level < 0 ? 0 : level > 1 ? 1 : level);
    bike_enable_bodies(bike, bike_is_awake(bike));
}

// Accepts null. Joints go before the bodies they link, and both before the memory, since the
// joints hold pointers into joint_feedback.
void bike_destroy(Bike *bike)
{
    if (!bike)
        return;
    for (int i = 0; i < BIKE_JOINTS; i++)
        if (bike->joints[i])
            dJointDestroy(bike->joints[i]);
    for (int i = 0; i < BIKE_BODIES; i++)
        if (bike->bodies[i])
            dBodyDestroy(bike->bodies[i]);
    grow_array_free(&bike->gates.crossing_ticks);
    grow_array_free(&bike->line_buffers[0]);
    grow_array_free(&bike->line_buffers[1]);
    grow_array_free(&bike->autopilot_path);
    bike_resources_free(bike);
    free(bike);
}
