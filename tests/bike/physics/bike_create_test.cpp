/*
 * Builds bikes in the ODE world and checks what creation, the rest pose, placing, sleeping and
 * destruction leave behind. Expected values come mostly from the BikeInfo the bike was made from,
 * so the tests follow the table instead of repeating its numbers. Poses are read back from the ODE
 * bodies and joints, and the rest-pose check is shared by the creation and reset tests. Several
 * tests disturb a bike directly and rely on bike_reset_pose to undo it.
 */
#include "tests/bike/physics/bike_fixture.h"

#include "bike/physics/race_clock.h"

namespace {

double body_mass(dBodyID body)
{
    dMass m;
    dBodyGetMass(body, &m);
    return m.mass;
}

// Fork mass counts twice, for the upper and the lower body, and the arm mass twice because the
// swingarm has two arms. How the rider's mass is shared between bodies doesn't matter to this sum.
double expected_total_mass(const BikeInfo *b)
{
    return b->chassis_mass + b->rider_mass + b->front_wheel.hub_mass + b->front_wheel.ring_mass +
           b->rear_wheel.hub_mass + b->rear_wheel.ring_mass + 2 * b->fork_mass + 2 * b->swingarm_arm_mass;
}

// The pointer refers into the given BikeInfo and lives only as long as it does. An index without
// its own case gets the rider's position, which is how BODY_RIDER is served.
const float *rest_position(const BikeInfo *b, int body)
{
    switch (body) {
    case BODY_CHASSIS: return b->chassis_position;
    case BODY_FRONT_WHEEL: return b->front_wheel.position;
    case BODY_REAR_WHEEL: return b->rear_wheel.position;
    case BODY_FORK_UPPER: return b->fork_upper_position;
    case BODY_FORK_LOWER: return b->fork_lower_position;
    case BODY_SWINGARM: return b->swingarm_position;
    default: return b->rider_position;
    }
}

// At rest means the table position, no rotation, no motion and no force or torque waiting for the
// next step.
void expect_at_rest(const Bike *bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        SCOPED_TRACE(i);
        dBodyID body = bike->bodies[i];
        const float *p = rest_position(&bike->info, i);
        expect_vec3(dBodyGetPosition(body), p[0], p[1], p[2], 1e-6);
        // ODE stores a rotation as three rows of four values with the last one padding, hence row
        // * 4 + col; the diagonal sits at 0, 5 and 10.
        const dReal *r = dBodyGetRotation(body);
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                EXPECT_NEAR(r[row * 4 + col], row == col ? 1 : 0, 1e-12);
        expect_vec3(dBodyGetLinearVel(body), 0, 0, 0);
        expect_vec3(dBodyGetAngularVel(body), 0, 0, 0);
        expect_vec3(dBodyGetForce(body), 0, 0, 0);
        expect_vec3(dBodyGetTorque(body), 0, 0, 0);
    }
}

} // namespace

TEST_F(BikeTest, EveryModelBuildsItsBodiesJointsAndMasses)
{
    for (int m = 0; m < BIKE_INFO_COUNT; m++) {
        const BikeInfo *info = g_bike_info_list[m];
        SCOPED_TRACE(info->model_name);
        Bike *b = make(info->model_name);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->info.model_name, info->model_name);
        EXPECT_EQ(b->info.model_name, info->model_name);  // the copy keeps the table's texts
        EXPECT_EQ(b->slot, 3);
        for (int i = 0; i < BIKE_BODIES; i++)
            ASSERT_NE(b->bodies[i], nullptr);
        expect_at_rest(b);
        // ODE's finite rotation mode integrates fast spin more accurately, which matters for
        // wheels; the chassis stays on the cheaper default.
        EXPECT_TRUE(dBodyGetFiniteRotationMode(b->bodies[BODY_FRONT_WHEEL]));
        EXPECT_TRUE(dBodyGetFiniteRotationMode(b->bodies[BODY_REAR_WHEEL]));
        EXPECT_FALSE(dBodyGetFiniteRotationMode(b->bodies[BODY_CHASSIS]));

        struct JointCase {
            int joint, type, body1, body2;
        } joints[] = {
            {JOINT_FRONT_AXLE, dJointTypeHinge, BODY_FORK_LOWER, BODY_FRONT_WHEEL},
            {JOINT_REAR_AXLE, dJointTypeHinge, BODY_SWINGARM, BODY_REAR_WHEEL},
            {JOINT_STEERING, dJointTypeHinge, BODY_FORK_UPPER, BODY_CHASSIS},
            {JOINT_FORK_SLIDER, dJointTypeSlider, BODY_FORK_UPPER, BODY_FORK_LOWER},
            {JOINT_SWINGARM, dJointTypeHinge, BODY_SWINGARM, BODY_CHASSIS},
            {JOINT_RIDER, dJointTypeHinge2, BODY_RIDER, BODY_CHASSIS},
        };
        // Body order is part of the check: swapping the two bodies of a joint flips the sign of
        // its angle or position, and JointSignConventions depends on those signs.
        for (const JointCase &j : joints) {
            dJointID id = b->joints[j.joint];
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(dJointGetType(id), j.type) << j.joint;
            EXPECT_EQ(dJointGetBody(id, 0), b->bodies[j.body1]) << j.joint;
            EXPECT_EQ(dJointGetBody(id, 1), b->bodies[j.body2]) << j.joint;
            // ODE writes the joint's forces and torques to this address during a step, so it must
            // point into this bike's own array.
            EXPECT_EQ(dJointGetFeedback(id), &b->joint_feedback[j.joint]) << j.joint;
        }

        EXPECT_NEAR(b->total_mass, expected_total_mass(info), 1e-4);
        // The total is checked against the table and again against the ODE bodies, so mass lost or
        // counted twice while it is spread over the bodies shows up.
        double sum = 0;
        for (int i = 0; i < BIKE_BODIES; i++)
            sum += body_mass(b->bodies[i]);
        EXPECT_NEAR(b->total_mass, sum, 1e-5);
        // Two thirds of the rider's mass ride on the chassis and one third on the rider body: a
        // rider of 75 adds 50 to the chassis and leaves 25.
        EXPECT_NEAR(body_mass(b->bodies[BODY_CHASSIS]), info->chassis_mass + info->rider_mass * 2 / 3, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BODY_RIDER]), info->rider_mass / 3, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BODY_FORK_UPPER]), info->fork_mass, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BODY_FORK_LOWER]), info->fork_mass, 1e-6);
        EXPECT_NEAR(body_mass(b->bodies[BODY_SWINGARM]), 2 * info->swingarm_arm_mass, 1e-6);
        EXPECT_EQ(b->engine_inertia, info->engine_inertia);

        EXPECT_EQ(b->front_contact.body, b->bodies[BODY_FRONT_WHEEL]);
        EXPECT_EQ(b->rear_contact.body, b->bodies[BODY_REAR_WHEEL]);
        EXPECT_EQ(b->front_contact.axle[0], 1);
        EXPECT_EQ(b->front_contact.axle[1], 0);
        EXPECT_EQ(b->front_contact.ring_radius, info->front_wheel.ring_radius);
        EXPECT_EQ(b->rear_contact.tube_radius, info->rear_wheel.tube_radius);
        EXPECT_EQ(b->front_contact.contact.depth, 0);

        // Element sizes must match what is appended: a 4-byte tick for the gates, a 20-byte
        // LinePoint for the line buffers and the autopilot path.
        EXPECT_EQ(b->gates.crossing_ticks.element_size, 4);
        EXPECT_EQ(b->line_buffers[1].element_size, 20);
        EXPECT_EQ(b->autopilot_path.element_size, 20);
        EXPECT_EQ(b->autopilot_path.count, 0);
        EXPECT_STREQ(b->number, "42");
        EXPECT_NE(b->number_plate_texture, 0u);
    }
}

TEST_F(BikeTest, WheelMassIsARingAroundTheAxle)
{
    Bike *b = make();
    dMass m;
    dBodyGetMass(b->bodies[BODY_FRONT_WHEEL], &m);
    // The inertia matrix has the same padded layout as a rotation, so I[0], I[5] and I[10] below
    // are the moments about x, y and z.
    const WheelInfo &w = b->info.front_wheel;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m.c[i], 0);
    // The ring spins about x: its inertia there exceeds the two across it, which are equal.
    EXPECT_GT(m.I[0], m.I[5]);
    EXPECT_NEAR(m.I[5], m.I[10], 1e-9);
    // The ring is modelled as 16 equal spheres on a circle. Each adds its mass times the ring
    // radius squared, plus 0.4 m r² for its own spin. With ring mass 8, ring radius 0.3 and tube
    // radius 0.05 that is 0.72 + 0.008. The hub is one solid sphere at the centre.
    double tube = w.ring_mass / 16;
    double ring_x = w.ring_mass * w.ring_radius * w.ring_radius + 16 * 0.4 * tube * w.tube_radius * w.tube_radius;
    EXPECT_NEAR(m.I[0], ring_x + 0.4 * w.hub_mass * w.hub_radius * w.hub_radius, 1e-6);
}

TEST_F(BikeTest, JointStopsAxesAndRiderAnchor)
{
    Bike *b = make();
    const BikeInfo &info = b->info;
    dJointID steer = b->joints[JOINT_STEERING];
    // The steering stops are 45 degrees to either side.
    EXPECT_NEAR(dJointGetHingeParam(steer, dParamLoStop), -M_PI / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeParam(steer, dParamHiStop), M_PI / 4, 1e-12);
    dVector3 axis;
    dJointGetHingeAxis(steer, axis);
    // The steering axis runs from the lower fork body to the upper one, scaled to unit length,
    // with no sideways part.
    double dy = info.fork_upper_position[1] - info.fork_lower_position[1];
    double dz = info.fork_upper_position[2] - info.fork_lower_position[2];
    double len = sqrt(dy * dy + dz * dz);
    expect_vec3(axis, 0, dy / len, dz / len, 1e-6);
    dJointID slider = b->joints[JOINT_FORK_SLIDER];
    // The rest pose is the fully extended fork: the slider may only go negative, down to the full
    // travel. The swingarm below follows the same rule with its angle.
    EXPECT_NEAR(dJointGetSliderParam(slider, dParamLoStop), -info.fork_travel, 1e-6);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamHiStop), 0);
    EXPECT_EQ(dJointGetSliderParam(slider, dParamBounce), 0);
    dJointID arm = b->joints[JOINT_SWINGARM];
    EXPECT_NEAR(dJointGetHingeParam(arm, dParamLoStop), -info.swingarm_max_angle, 1e-6);
    EXPECT_EQ(dJointGetHingeParam(arm, dParamHiStop), 0);
    dVector3 anchor;
    dJointGetHingeAnchor(arm, anchor);
    expect_vec3(anchor, 0, info.swingarm_pivot[1], info.swingarm_pivot[2], 1e-6);
    dJointGetHingeAnchor(b->joints[JOINT_REAR_AXLE], anchor);
    expect_vec3(anchor, 0, info.rear_wheel.position[1], info.rear_wheel.position[2], 1e-6);

    dJointID rider = b->joints[JOINT_RIDER];
    dJointGetHinge2Anchor(rider, anchor);
    // The rider hinges about a point at his own height but 50 units ahead. With so long an arm a
    // small turn about x is nearly a straight up or down move: 0.01 radians shift him by about
    // 0.5.
    expect_vec3(anchor, 0, info.rider_position[1], -50, 1e-5);
    dJointGetHinge2Axis1(rider, axis);
    expect_vec3(axis, 0, M_SQRT1_2, M_SQRT1_2, 1e-9);
    dJointGetHinge2Axis2(rider, axis);
    expect_vec3(axis, 1, 0, 0, 1e-9);
    // Both stops at 0 lock the turn about axis 1, which leaves the rider the turn about axis 2,
    // the x axis.
    EXPECT_EQ(dJointGetHinge2Param(rider, dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(rider, dParamHiStop), 0);
}

// One sign per joint, before anything tunes against them.
TEST_F(BikeTest, JointSignConventions)
{
    Bike *b = make();
    const BikeInfo &info = b->info;

    // Rolling forward (towards -z) the rear axle's rate is positive.
    double v = 10, r = info.rear_wheel.ring_radius + info.rear_wheel.tube_radius;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->bodies[i], 0, 0, -v);
    // Rolling towards -z is a negative spin about x. The hinge rate is body 1's spin less body
    // 2's, and the wheel is body 2, so it comes out positive. The front wheel isn't spun, so its
    // rate stays 0.
    dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], -v / r, 0, 0);
    EXPECT_NEAR(dJointGetHingeAngleRate(b->joints[JOINT_REAR_AXLE]), v / r, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngleRate(b->joints[JOINT_FRONT_AXLE]), 0, 1e-9);
    // Each sign is tried from the rest pose; without the reset the last disturbance would leak
    // into the next reading.
    bike_reset_pose(b);

    // The front turned to the left (its -z side towards -x) reads a positive steering angle.
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, 0.2);
    dBodySetRotation(b->bodies[BODY_FORK_UPPER], turn);
    double angle = dJointGetHingeAngle(b->joints[JOINT_STEERING]);
    // The fork is turned about the vertical but the steering axis leans, so the joint reads
    // somewhat less than 0.2. Only the sign and rough size are checked.
    EXPECT_GT(angle, 0.1);
    bike_reset_pose(b);

    // Compressed suspension reads negative on the fork slider and the swingarm.
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FORK_UPPER]);
    // The upper fork moves about 0.335 down and forward, roughly along the leg. No world step
    // runs, so the joint can't pull it back before the reading.
    dBodySetPosition(b->bodies[BODY_FORK_UPPER], p[0], p[1] - 0.3, p[2] - 0.15);
    EXPECT_LT(dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]), -0.2);
    bike_reset_pose(b);
    dMatrix3 lift;
    dRFromAxisAndAngle(lift, 1, 0, 0, -0.2);  // the rear of the arm goes up
    dBodySetRotation(b->bodies[BODY_SWINGARM], lift);
    // This turn is about the hinge's own x axis, so the full angle is read, unlike the steering
    // above.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), -0.2, 1e-9);
}

TEST_F(BikeTest, SetupDefaults)
{
    Bike *b = make("crf450(2013)");
    const BikeInfo &i = b->info;
    EXPECT_FLOAT_EQ(b->final_drive_ratio, 48.0f / 13.0f);
    EXPECT_EQ(b->fork_compression_damping, i.fork_compression_base);
    EXPECT_EQ(b->fork_slow_compression_damping, 0);
    EXPECT_EQ(b->fork_rebound_damping, i.fork_rebound_base);
    EXPECT_EQ(b->fork_slow_rebound_damping, 0);
    // Spring rates start in the middle of their range, preload at half its upper end and the oil
    // level at its lower end.
    EXPECT_FLOAT_EQ(b->fork_spring_rate, (i.fork_spring_range[0] + i.fork_spring_range[1]) / 2);
    EXPECT_FLOAT_EQ(b->fork_preload, i.fork_preload_range[1] / 2);
    EXPECT_EQ(b->fork_oil_level, i.fork_oil_level_range[0]);
    EXPECT_EQ(b->shock_compression_damping, 800);
    EXPECT_EQ(b->shock_rebound_damping, 650);
    EXPECT_EQ(b->shock_slow_compression_damping, 0);
    // The middle of the shock's range for this model, about 3830.22.
    EXPECT_FLOAT_EQ(b->shock_spring_rate, (2486.285f + 5174.161f) / 2);
    EXPECT_FLOAT_EQ(b->shock_preload, 0.3333333f / 2);
    EXPECT_EQ(b->rider_yspring, 0.5f);
    EXPECT_EQ(b->rider_zdamping, 0.5f);
    struct Case {
        float value, expected;
    } values[] = {
        {b->roll_damping, 60},          {b->leveling, 20},
        {b->roll_limit_factor, 10},     {b->roll_limit_angle, (float)(M_PI / 4)},
        {b->steering_damping, 45},      {b->steering_strength, 75},
        {b->max_steering_force, 400},   {b->direct_steering, 1},
        {b->slow_damping_speed, 0},     {b->slow_damping_factor, 1},
        {b->land_damping_falloff, 0.25f}, {b->land_damping_factor, 2},
        {b->auto_clutch_rpms, 5000},    {b->brake_torque, 250},
        {b->rear_brake_torque, 250},    {b->max_dab_speed, 30},
        {b->full_lock_speed, 10},       {b->restricted_lock_speed, 50},
        {b->restricted_lock, 0.08726646f},
    };
    for (size_t k = 0; k < sizeof(values) / sizeof(values[0]); k++)
        EXPECT_FLOAT_EQ(values[k].value, values[k].expected) << k;
    EXPECT_EQ(b->options, 0x8D);
    EXPECT_EQ(b->options2 & BIKE_OPT2_ARCADE, 0);
}

TEST_F(BikeTest, ResetPoseClearsTheStateAndPutsTheRiderBack)
{
    Bike *b = make();
    // Scatter the bike and dirty every field the rest pose owns.
    for (int i = 0; i < BIKE_BODIES; i++) {
        // Every body gets a different place, such as (2, 22, -6) for body 2, so a reset that mixed
        // up bodies would be noticed.
        dBodySetPosition(b->bodies[i], i, 20 + i, -3 * i);
        dBodySetLinearVel(b->bodies[i], 1, 2, 3);
        dBodySetAngularVel(b->bodies[i], 3, 2, 1);
        dBodyAddForce(b->bodies[i], 5, 5, 5);
        dBodyAddTorque(b->bodies[i], 5, 5, 5);
        // A disabled body is skipped by ODE's step, so the reset also has to enable each one.
        dBodyDisable(b->bodies[i]);
    }
    // Attached to nothing, the joint no longer holds the rider. The reset must attach it again and
    // set its anchor anew, which the end of the test checks.
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    int32_t tick = 7;
    grow_array_append(&b->gates.crossing_ticks, &tick);
    LinePoint point = {};
    grow_array_append(&b->line_buffers[0], &point);
    grow_array_append(&b->line_buffers[1], &point);
    grow_array_append(&b->autopilot_path, &point);
    b->joint_feedback[2].f1[0] = 9;
    b->joint_feedback[5].t2[2] = 9;

    // Exactly one of f and i is set in each row and tells the type of the field. Dirty and reset
    // are doubles so that one table can hold both kinds.
    struct Field {
        const char *name;
        float *f;
        int32_t *i;
        double dirty, reset;
    } fields[] = {
        {"throttle", &b->throttle, nullptr, 1, 0},
        {"clutch", &b->clutch, nullptr, 1, 0},
        {"front_brake_input", &b->front_brake_input, nullptr, 1, 0},
        {"rear_brake_input", &b->rear_brake_input, nullptr, 1, 0},
        {"steer", &b->steer, nullptr, 1, 0},
        {"dab", &b->dab, nullptr, 1, 0},
        {"dab_level", &b->dab_level, nullptr, 1, 0},
        {"back_up", &b->back_up, nullptr, 1, 0},
        {"lean", &b->lean, nullptr, 1, 0},
        {"gear", nullptr, &b->gear, 3, 0},
        {"shift_request", nullptr, &b->shift_request, 1, 0},
        {"drive_angle", &b->drive_angle, nullptr, 2, 0},
        {"engine_speed", &b->engine_speed, nullptr, 900, 0},
        {"gates_passed", nullptr, &b->gates.gates_passed, 4, 0},
        {"line_buffer_canceled", nullptr, &b->line_buffer_canceled, 3, 0},
        {"path_cursor", nullptr, &b->path_cursor, 5, 0},
        {"next_plan_section", nullptr, &b->next_plan_section, 5, 0},
        {"last_progress_tick", nullptr, &b->last_progress_tick, 5, 0},
        {"recovery_count", nullptr, &b->recovery_count, 3, 0},
        {"autopilot_personality", nullptr, &b->autopilot_personality, 2, 0},
        {"start_state", &b->start_state, nullptr, -1, 0},
        {"prev_throttle", &b->prev_throttle, nullptr, 1, 0},
        {"traction_tick", nullptr, &b->traction_tick, 5, -1000000},
        {"followed_lines[3]", nullptr, &b->followed_lines[3], 8, 0},
        {"fallen", nullptr, &b->fallen, 1, 0},
        {"takeoff_tick", nullptr, &b->takeoff_tick, 9, 0},
        {"landing_tick", nullptr, &b->landing_tick, 9, 0},
        {"crash_timer", nullptr, &b->crash_timer, 300, 0},
        {"crash_count", nullptr, &b->crash_count, 2, 0},
        {"foot_points[1].velocity[2]", &b->foot_points[1].velocity[2], nullptr, 4, 0},
        {"foot_points[0].position[0]", &b->foot_points[0].position[0], nullptr, 4, 0},
        {"rider_velocity_history[3][1]", &b->rider_velocity_history[3][1], nullptr, 4, 0},
        {"finished", nullptr, &b->finished, 1, 0},
        {"contact_timer", &b->contact_timer, nullptr, 100, 0},
        {"steer_overload", &b->steer_overload, nullptr, 0.5, 0},
        {"ruts.samples[1023].force_z", &b->ruts.samples[1023].force_z, nullptr, 4, 0},
        {"ruts.read", nullptr, &b->ruts.read, 4, 0},
        {"ruts.write", nullptr, &b->ruts.write, 9, 0},
        {"last_bike_contact_tick", nullptr, &b->last_bike_contact_tick, 50, -1},
        {"first_bike_contact_tick", nullptr, &b->first_bike_contact_tick, 50, -1},
        {"landing_damping", &b->landing_damping, nullptr, 2, 1},
        {"awake_level", &b->awake_level, nullptr, 0.1, 1},
    };
    // Each dirty value differs from its reset value, so a field the reset forgets can't pass by
    // chance.
    for (Field &f : fields) {
        if (f.f)
            *f.f = (float)f.dirty;
        else
            *f.i = (int32_t)f.dirty;
    }
    b->roll_damping = 12;  // setup values are not the rest pose's

    bike_reset_pose(b);

    for (Field &f : fields)
        EXPECT_EQ(f.f ? (double)*f.f : (double)*f.i, (double)(float)f.reset) << f.name;
    // Only the counts are checked: the arrays must be empty, whatever becomes of their storage.
    EXPECT_EQ(b->gates.crossing_ticks.count, 0);
    EXPECT_EQ(b->line_buffers[0].count, 0);
    EXPECT_EQ(b->line_buffers[1].count, 0);
    EXPECT_EQ(b->autopilot_path.count, 0);
    EXPECT_EQ(b->joint_feedback[2].f1[0], 0);
    EXPECT_EQ(b->joint_feedback[5].t2[2], 0);
    EXPECT_EQ(b->roll_damping, 12);
    expect_at_rest(b);
    for (int i = 0; i < BIKE_BODIES; i++)
        EXPECT_TRUE(dBodyIsEnabled(b->bodies[i]));
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 1), b->bodies[BODY_CHASSIS]);
    dVector3 anchor;
    dJointGetHinge2Anchor(b->joints[JOINT_RIDER], anchor);
    expect_vec3(anchor, 0, b->info.rider_position[1], -50, 1e-5);
}

TEST_F(BikeTest, RotateThenTranslatePlacesTheWholeBike)
{
    Bike *b = make();
    // The order matters: the expected positions are the rest positions turned about the rest
    // frame's origin, with the offset added afterwards and not turned.
    bike_rotate(b, 0, 1, 0, (float)(M_PI / 2));
    bike_translate(b, 100, 5, -40);
    // A quarter turn about y takes (x, y, z) to (z, y, -x).
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *p = rest_position(&b->info, i);
        expect_vec3(dBodyGetPosition(b->bodies[i]), p[2] + 100, p[1] + 5, -p[0] - 40, 1e-5);
    }
    dVector3 forward;
    dBodyVectorToWorld(b->bodies[BODY_CHASSIS], 0, 0, -1, forward);
    // Forward is -z in the chassis frame, and the quarter turn takes (0, 0, -1) to (-1, 0, 0).
    expect_vec3(forward, -1, 0, 0, 1e-6);
    // The joints see the placed bike as undisturbed.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_STEERING]), 0, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_SWINGARM]), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]), 0, 1e-5);
    // and it holds together in free fall.
    const dReal *c0 = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    double y0 = c0[1];
    for (int t = 0; t < 64; t++) {
        ASSERT_TRUE(dWorldStep(g_world, TICK_SECONDS));
        // Contact joints are good for one step only, so the group is emptied after each.
        dJointGroupEmpty(g_contact_group);
    }
    const dReal *c = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    const dReal *w = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    // Gravity is 32, so half a second drops the bike by 4. Stepping in 64 ticks gives slightly
    // more, about 4.06, which the tolerance covers.
    EXPECT_NEAR(c[1], y0 - 0.5 * 32 * 0.25, 0.2);  // half a second of gravity
    const float *pc = b->info.chassis_position, *pw = b->info.front_wheel.position;
    // The rest distance leaves out x because both bodies lie in the bike's middle plane. The
    // distance after the fall needs all three axes, since the bike has been turned.
    double rest = sqrt(pow(pc[1] - pw[1], 2) + pow(pc[2] - pw[2], 2));
    double now = sqrt(pow(c[0] - w[0], 2) + pow(c[1] - w[1], 2) + pow(c[2] - w[2], 2));
    EXPECT_NEAR(now, rest, 0.05);
}

TEST_F(BikeTest, AwakeLevelFadesWakesAndSleeps)
{
    Bike *b = make();
    EXPECT_EQ(b->awake_level, 1);
    EXPECT_TRUE(bike_is_awake(b));
    // Each call takes off one tick, 1/128 of a second. After call 95 the level is still about
    // 0.258; call 96 brings it to exactly 0.25, where the bodies are disabled.
    for (int call = 1; call <= 128; call++) {
        bike_fade_awake(b);
        if (call == 95) {
            EXPECT_TRUE(dBodyIsEnabled(b->bodies[BODY_CHASSIS]));
        }
        if (call == 96) {
            EXPECT_EQ(b->awake_level, 0.25f);
            EXPECT_FALSE(bike_is_awake(b));
            for (int i = 0; i < BIKE_BODIES; i++)
                EXPECT_FALSE(dBodyIsEnabled(b->bodies[i]));
        }
        if (call == 100) {
            // A touch while fading back to sleep stops the fade at the threshold, still disabled.
            dBodyAddForce(b->bodies[BODY_CHASSIS], 1, 1, 1);
            bike_wake_on_contact(b);
            EXPECT_EQ(b->awake_level, 0.25f);
            EXPECT_FALSE(dBodyIsEnabled(b->bodies[BODY_CHASSIS]));
            expect_vec3(dBodyGetForce(b->bodies[BODY_CHASSIS]), 0, 0, 0);
        }
    }
    // The count starts again from 0.25 at call 100, so calls 101 to 128 take off 28 ticks and
    // leave 0.03125. Four more calls reach exactly 0, and a further one must not go below it.
    EXPECT_NEAR(b->awake_level, 0.25 - 28 * TICK_SECONDS, 1e-7);
    for (int call = 0; call < 4; call++)
        bike_fade_awake(b);
    EXPECT_EQ(b->awake_level, 0);
    bike_fade_awake(b);
    EXPECT_EQ(b->awake_level, 0);

    // From a level of 0 a touch wakes the bike fully, unlike the touch during the fade, which only
    // restored the threshold.
    bike_wake_on_contact(b);
    EXPECT_EQ(b->awake_level, 1);
    EXPECT_TRUE(dBodyIsEnabled(b->bodies[BODY_RIDER]));
    bike_wake_on_contact(b);  // awake already: nothing
    EXPECT_EQ(b->awake_level, 1);

    // Sleep and wake jump straight to the end levels and switch the bodies along with them, with
    // no fade between.
    bike_sleep(b);
    EXPECT_EQ(b->awake_level, 0);
    EXPECT_FALSE(dBodyIsEnabled(b->bodies[BODY_FRONT_WHEEL]));
    bike_wake(b);
    EXPECT_EQ(b->awake_level, 1);
    EXPECT_TRUE(dBodyIsEnabled(b->bodies[BODY_FRONT_WHEEL]));
}

TEST_F(BikeTest, UnknownModelFallsBackWithTheMessage)
{
    Bike *b = make("warp9");
    EXPECT_STREQ(bike_get_model_name(b), "kx250f(2013)");
    // The message names both the model asked for and the one used, and must appear once, not once
    // per lookup.
    EXPECT_EQ(messages_with("bike info for 'warp9' not found using 'kx250f(2013)' instead"), 1);
}

TEST_F(BikeTest, NumberKeepsSevenCharactersAndDestroyReturnsPlateMemory)
{
    unsigned long before = g_texture_memory;
    bike = bike_create("cr125", 0, "12345678", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(bike_get_number(bike), "1234567");
    // The fake texture's record is fetched while the bike lives, because destroying it is what the
    // test looks at later through this pointer.
    FakeTexture *plate = fake_texture(bike->number_plate_texture);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->width, 128);
    EXPECT_EQ(plate->height, 128);
    EXPECT_GT(g_texture_memory, before);
    bike_destroy(bike);
    // The fixture's pointer is cleared as soon as the bike is gone, so nothing can reach the
    // destroyed bike through it.
    bike = nullptr;
    EXPECT_EQ(g_texture_memory, before);
    EXPECT_EQ(plate->destroyed, 1);

    // A count restarted since (a new track) does not wrap below zero.
    bike = bike_create("cr125", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    // A null number is allowed and reads back as an empty string.
    EXPECT_STREQ(bike_get_number(bike), "");
    // The plate takes far more than 10 bytes, so subtracting its size from this unsigned count
    // would give a huge number; the count must stop at 0 instead.
    g_texture_memory = 10;
    bike_destroy(bike);
    bike = nullptr;
    EXPECT_EQ(g_texture_memory, 0u);
    // The count is global, so the value from before the test is put back for whatever runs next.
    g_texture_memory = before;
}
