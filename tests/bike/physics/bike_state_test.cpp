// The 39-byte state record: quantisation, the control byte, round trips
// through real bodies and joints, the old 26-byte form, and posing and
// steering bikes from records.
#include "bike/rider/crash.h"
#include "tests/bike/physics/state_fixture.h"

#include <vector>

static const double EXTENT = 1024;  // the fixture's terrain
// The largest value of a three-byte field, 2^24 - 1, as used for the chassis position.
static const uint32_t Q24 = 16777215;

// Gives a joint's one coordinate as the world measures it: a length for the fork, which slides,
// and an angle in radians for the hinges. Tolerances must therefore be chosen per joint.
static double joint_angle(const Bike *b, int joint)
{
    if (joint == JOINT_FORK_SLIDER)
        return dJointGetSliderPosition(b->joints[joint]);
    return dJointGetHingeAngle(b->joints[joint]);
}

// Quantising clamps to lo..hi, scales to 0..max_raw and rounds down: 5 in 0..10 is 127.5 and gives
// 127, and 1 in 0..1024 gives 16383, not 16384. NaN gives 0, infinities go to their ends, and an
// empty range such as 3..3 gives 0 instead of dividing by zero.
TEST(BikeStateQuantise, ClampsFloorsAndMapsTheEndsBack)
{
    struct Case {
        double v, lo, hi;
        uint32_t max_raw, raw;
    } cases[] = {
        {-5, 0, 10, 255, 0},          {0, 0, 10, 255, 0},       {10, 0, 10, 255, 255},
        {11, 0, 10, 255, 255},        {5, 0, 10, 255, 127},     {NAN, -1, 1, 65535, 0},
        {INFINITY, -1, 1, 65535, 65535}, {-INFINITY, -1, 1, 65535, 0},
        {1024, 0, 1024, Q24, Q24},    {1, 0, 1024, Q24, 16383}, {3, 3, 3, 255, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(state_quantise(c.v, c.lo, c.hi, c.max_raw), c.raw) << c.v << " in " << c.lo << ".." << c.hi;
    EXPECT_EQ(state_dequantise(0, -2, 6, 255), -2);
    EXPECT_EQ(state_dequantise(255, -2, 6, 255), 6);
    // Every raw value survives a trip through its decoded value.
    for (uint32_t raw = 0; raw <= 255; raw++)
        EXPECT_EQ(state_quantise(state_dequantise(raw, -M_PI / 4, M_PI / 4, 255), -M_PI / 4, M_PI / 4, 255), raw);
    // Rounding down is delicate here, because a decoded value that lands a hair under its step
    // would come back one lower. The stride of 4099 samples about four thousand of the 24-bit
    // values, and the range starting at 7.5 brings in the rounding of an added offset.
    for (uint32_t raw = 0; raw <= Q24; raw += 4099)
        EXPECT_EQ(state_quantise(state_dequantise(raw, 7.5, 7.5 + EXTENT, Q24), 7.5, 7.5 + EXTENT, Q24), raw);
}

// The struct has to be exactly as long as the type 5 record, without padding, since these tests
// compare and write it as raw bytes. Unknown types have size 0.
TEST_F(StateTest, RecordSizesByType)
{
    EXPECT_EQ(bike_state_record_size(4), 26);
    EXPECT_EQ(bike_state_record_size(5), 39);
    EXPECT_EQ(bike_state_record_size(6), 0);
    EXPECT_EQ(bike_state_record_size(0), 0);
    EXPECT_EQ(sizeof(BikeStateRecord), 39u);
}

// Position takes three bytes per axis from byte 0, spread over 0 to 1024 on x, y and z alike.
// Outside values are held at the bound, so a chassis at z = 2000 is recorded as Q24 and comes back
// at 1024.
TEST_F(StateTest, ChassisOutsideTheTerrainRecordsAtTheBounds)
{
    struct Case {
        float x, y, z;
        uint32_t rx, ry, rz;
        double dx, dy, dz;
    } cases[] = {
        {-50, -20, 2000, 0, 0, Q24, 0, 0, EXTENT},
        {5000, 4000, -1, Q24, Q24, 0, EXTENT, EXTENT, 0},
    };
    for (const Case &c : cases) {
        pose(0, 0, 0);
        // Moving the chassis alone is enough, because the position fields are taken from that
        // body.
        dBodySetPosition(bike->bodies[BODY_CHASSIS], c.x, c.y, c.z);
        BikeStateRecord r = encode();
        EXPECT_EQ(record_field(r, 0, 3), c.rx);
        EXPECT_EQ(record_field(r, 3, 3), c.ry);
        EXPECT_EQ(record_field(r, 6, 3), c.rz);
        ASSERT_TRUE(bike_state_decode(bike, &r, 5));
        expect_vec3(dBodyGetPosition(bike->bodies[BODY_CHASSIS]), c.dx, c.dy, c.dz);
    }
}

// The field holds rpm, while the bike keeps radians per second. The scale is 65535 for 32768 rpm,
// so 16384 rpm gives 32767.5, cut to 32767. Faster engines stay at the top, and negative or NaN
// speeds are written as 0.
TEST_F(StateTest, EngineSpeedRecordsInRpmUpTo32768)
{
    struct Case {
        double rpm;
        uint32_t raw;
    } cases[] = {{40000, 65535}, {32768, 65535}, {-100, 0}, {0, 0}, {16384, 32767}, {NAN, 0}};
    for (const Case &c : cases) {
        pose(500, 10, 500);
        bike->engine_speed = (float)(c.rpm * 2 * M_PI / 60);
        BikeStateRecord r = encode();
        EXPECT_EQ(record_field(r, BIKE_STATE_RPM, 2), c.raw) << c.rpm;
    }
    BikeStateRecord r = encode();
    record_set(r, BIKE_STATE_RPM, 2, 65535);
    bike_state_decode(bike, &r, 5);
    EXPECT_NEAR(bike->engine_speed * 60 / (2 * M_PI), 32768, 0.01);
}

// For a running bike the low three bits are the gear, bit 3 is the dab and the high four bits are
// the throttle in fifteenths, rounded down. Gear 5 with a dab and half throttle is 5 + 8 + (7 <<
// 4) = 0x7D. Gears are held to 0..6, since 7 marks a crash, so gear 9 at 0.999 throttle becomes
// 0xE6.
TEST_F(StateTest, ControlByteOfARunningBike)
{
    struct Case {
        int gear;
        float dab_level, throttle;
        int byte;
    } cases[] = {
        {0, 0, 0, 0x00},  {3, 0, 1, 0xF3},     {5, 0.5f, 0.5f, 0x7D}, {9, 0, 0.999f, 0xE6},
        {-2, 0, 2, 0xF0}, {2, 0, -1, 0x02},    {1, 0, NAN, 0x01},
    };
    for (const Case &c : cases) {
        // A timer above zero would turn the byte into its crash form, which has no room for gear,
        // dab or throttle.
        bike->crash_timer = 0;
        bike->gear = c.gear;
        bike->dab_level = c.dab_level;
        bike->throttle = c.throttle;
        EXPECT_EQ(bike_state_control_byte(bike), c.byte) << c.gear << " " << c.throttle;
    }
}

// The nibble is (timer - 1) * 15 / 127 in whole numbers, with timers above 128 counted as 128, and
// decoding gives nibble * 127 / 15 + 1. A timer of 100 becomes 99 * 15 / 127 = 11 and returns as
// 93 + 1 = 94. The added 1 matters: even nibble 0 decodes to 1, so a crashed record can't turn
// into a running bike.
TEST_F(StateTest, CrashNibbleCountsTheLastTicksDownAndDecodesBack)
{
    struct Case {
        int timer, nibble, decoded;
    } cases[] = {{1, 0, 1}, {100, 11, 94}, {127, 14, 119}, {128, 15, 128}, {5000, 15, 128}};
    for (const Case &c : cases) {
        pose(500, 10, 500);
        bike->crash_timer = c.timer;
        // Gear and throttle are set to show that a crash leaves them out of the byte: the low bits
        // read 7, and the throttle decodes as 0.
        bike->gear = 3;
        bike->throttle = 1;
        BikeStateRecord r = encode();
        EXPECT_EQ(r.bytes[BIKE_STATE_CONTROL], 0x07 | c.nibble << 4) << c.timer;
        // Back to running before the decode, so that the record starts a crash; the rider's joint
        // is released on that change.
        bike->crash_timer = 0;
        bike_state_decode(bike, &r, 5);
        EXPECT_EQ(bike->crash_timer, c.decoded) << c.timer;
        EXPECT_EQ(bike->throttle, 0);
        EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), nullptr) << "the rider is let go";
    }
}

TEST_F(StateTest, GearAndThrottleFromTheControlByte)
{
    // Looks for a model whose sixth ratio is not positive but whose fifth is, so that a recorded
    // gear of 6 lies beyond its gearbox.
    const BikeInfo *five = nullptr;
    for (int i = 0; g_bike_info_list[i] && !five; i++)
        if (!(g_bike_info_list[i]->gear_ratios[5] > 0) && g_bike_info_list[i]->gear_ratios[4] > 0)
            five = g_bike_info_list[i];
    ASSERT_NE(five, nullptr);
    make(five->model_name);
    pose(500, 10, 500);
    BikeStateRecord r = encode();
    // Written by hand, as gear 6 with throttle 14. Decoding lowers the gear to the last index that
    // has a ratio, 4 on this model, and 14 / 15 gives a throttle of 0.9333.
    r.bytes[BIKE_STATE_CONTROL] = 6 | 14 << 4;
    bike_state_decode(bike, &r, 5);
    EXPECT_EQ(bike->gear, 4) << "fifth gear, the highest this model has";
    EXPECT_NEAR(bike->throttle, 14 / 15.0, 1e-6);

    const BikeInfo *six = nullptr;
    for (int i = 0; g_bike_info_list[i] && !six; i++)
        if (g_bike_info_list[i]->gear_ratios[5] > 0)
            six = g_bike_info_list[i];
    ASSERT_NE(six, nullptr);
    make(six->model_name);
    pose(500, 10, 500);
    bike->throttle = 0.999f;
    // Even with six ratios the last index is 5, so a recorded 6 comes back as 5.
    bike->gear = 6;
    r = encode();
    EXPECT_EQ(r.bytes[BIKE_STATE_CONTROL] >> 4, 14) << "truncated";
    bike_state_decode(bike, &r, 5);
    EXPECT_NEAR(bike->throttle, 0.9333, 1e-4);
    EXPECT_EQ(bike->gear, 5);
}

// The rider is stored relative to the chassis, with two bytes per axis over -16 to 16 feet.
// Offsets of 20 and -30 are held at the ends, while 5 becomes 21 / 32 of the scale, or 43007.
TEST_F(StateTest, RiderFarFromTheChassisRecordsAt16Feet)
{
    pose(500, 10, 500);
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    dBodySetPosition(bike->bodies[BODY_RIDER], c[0] + 20, c[1] - 30, c[2] + 5);
    BikeStateRecord r = encode();
    EXPECT_EQ(record_field(r, 20, 2), 65535u);
    EXPECT_EQ(record_field(r, 22, 2), 0u);
    EXPECT_EQ(record_field(r, 24, 2), (uint32_t)std::floor(21.0 / 32 * 65535 + 1e-6));
    double offset[3];
    bike_state_rider_offset(&r, offset);
    EXPECT_EQ(offset[0], 16);
    EXPECT_EQ(offset[1], -16);
}

// A bike posed by hand (turned and moved, joints at rest): decoding its record
// puts every body back within the quantisation, and the record is a fixed
// point from the first decode on.
TEST_F(StateTest, RoundTripOfAPosedBike)
{
    pose(500, 40, 300, 0.3f, 1, 0.2f, 0.7f);
    // The positions are copied, because ODE returns pointers into the live bodies and the decode
    // below overwrites what they point to.
    dReal before[BIKE_BODIES][3];
    for (int b = 0; b < BIKE_BODIES; b++)
        memcpy(before[b], dBodyGetPosition(bike->bodies[b]), sizeof(before[b]));
    dQuaternion chassis_q;
    memcpy(chassis_q, dBodyGetQuaternion(bike->bodies[BODY_CHASSIS]), sizeof(chassis_q));
    double joints_before[BIKE_JOINTS];
    for (int j = 0; j < JOINT_RIDER; j++)
        joints_before[j] = joint_angle(bike, j);

    BikeStateRecord first = encode();
    ASSERT_TRUE(bike_state_decode(bike, &first, 5));
    EXPECT_TRUE(bike_bodies_finite(bike));
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    // The tolerance is one position step, 1024 / 2^24, or about 0.00006 feet.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p[i], before[BODY_CHASSIS][i], EXTENT / 16777216.0);
    const dReal *q = dBodyGetQuaternion(bike->bodies[BODY_CHASSIS]);
    // A quaternion component covers -1 to 1 in 65535 steps. Two steps are allowed because the
    // decoder also brings the quaternion back to unit length, which shifts its components a
    // little.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(q[i], chassis_q[i], 2 * 2 / 65535.0);
    const BikeInfo *info = &bike->info;
    // The full span of each joint's byte, in joint order: a turn for the two wheels, a quarter
    // turn for the steering, then fork travel and swingarm angle. Divided by 255 it is the size of
    // one step, so the order must follow the joint numbering.
    double ranges[JOINT_RIDER] = {2 * M_PI, 2 * M_PI, M_PI / 2, info->fork_travel, info->swingarm_max_angle};
    for (int j = 0; j < JOINT_RIDER; j++)
        EXPECT_NEAR(joint_angle(bike, j), joints_before[j], ranges[j] / 255 * 1.01) << "joint " << j;
    // Lever arms of a few feet turn the small angle errors into these.
    for (int b = 0; b < BIKE_BODIES; b++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(dBodyGetPosition(bike->bodies[b])[i], before[b][i], 0.03) << "body " << b;

    // The comparison starts with the second record, since the first decode may shift quaternion
    // components by a step when it normalises them. From then on encoding and decoding must change
    // nothing.
    BikeStateRecord second = encode();
    bike_state_decode(bike, &second, 5);
    BikeStateRecord third = encode();
    EXPECT_EQ(memcmp(second.bytes, third.bytes, 39), 0);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(first.bytes[i], second.bytes[i]) << "position byte " << i;
    // Bytes 9 to 16 and 26 to 33 are the two quaternions and are left out here; the other fields
    // must already match the first record.
    for (int i = 17; i < 39; i++) {
        if (i < 26 || i > 33) {
            EXPECT_EQ(first.bytes[i], second.bytes[i]) << "byte " << i;
        }
    }
}

// Joint values written into a record by hand come back out of the world's
// joints after decoding: the decoder turns each body the way its joint measures.
TEST_F(StateTest, HandMadeJointValuesSurviveDecodeAndEncode)
{
    pose(400, 20, 600, 0, 1, 0, 2.5f);
    BikeStateRecord r = encode();
    // Swingarm and fork values are even throughout, because the lowest bit of those bytes is
    // reserved and written as 0, so an odd value would not come back.
    struct Case {
        int steering, swingarm, fork, front, rear;
    } cases[] = {{200, 100, 60, 30, 220}, {0, 254, 0, 255, 0}, {255, 0, 254, 128, 127}, {90, 18, 140, 3, 250}};
    for (const Case &c : cases) {
        r.bytes[BIKE_STATE_STEERING] = (uint8_t)c.steering;
        r.bytes[BIKE_STATE_SWINGARM] = (uint8_t)c.swingarm;
        r.bytes[BIKE_STATE_FORK] = (uint8_t)c.fork;
        r.bytes[BIKE_STATE_FRONT_WHEEL] = (uint8_t)c.front;
        r.bytes[BIKE_STATE_REAR_WHEEL] = (uint8_t)c.rear;
        // Gives the rider an offset away from his rest position: raw 31000 is 31000 / 65535 * 32 -
        // 16, or about -0.86 feet, and 40000 is about 3.53.
        record_set(r, 20, 2, 31000);
        record_set(r, 22, 2, 40000);
        record_set(r, 24, 2, 33000);
        ASSERT_TRUE(bike_state_decode(bike, &r, 5));
        // Steering byte 200 stands for 200 / 255 * pi/2 - pi/4, about 0.45 radians. The joint must
        // report that angle with its sign, so the body has to be turned in the same sense in which
        // the hinge measures.
        EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_STEERING]), c.steering / 255.0 * M_PI / 2 - M_PI / 4,
                    1e-9);
        // std::remainder brings the difference into -pi..pi, so an angle near pi and one near -pi
        // count as equal.
        EXPECT_NEAR(std::remainder(dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]) -
                                       (c.front / 255.0 * 2 * M_PI - M_PI), 2 * M_PI),
                    0, 1e-9);
        BikeStateRecord again = encode();
        // A wheel's pi and -pi are the same turn.
        for (int at : {BIKE_STATE_FRONT_WHEEL, BIKE_STATE_REAR_WHEEL})
            if (r.bytes[at] + again.bytes[at] == 255 && (r.bytes[at] == 0 || r.bytes[at] == 255))
                again.bytes[at] = r.bytes[at];
        for (int i = 0; i < 39; i++) {
            if (i < 9 || (i > 16 && i < 26) || i > 33) {
                EXPECT_EQ(again.bytes[i], r.bytes[i]) << "byte " << i << " steering " << c.steering;
            }
        }
    }
}

// The lowest bit of the swingarm and fork bytes carries no data. The encoder writes 0 there, and
// the decoder must pose 100 and 101, or 60 and 61, alike.
TEST_F(StateTest, ReservedBitsAreWrittenAsZeroAndIgnored)
{
    pose(500, 10, 500);
    BikeStateRecord r = encode();
    EXPECT_EQ(r.bytes[BIKE_STATE_SWINGARM] & 1, 0);
    EXPECT_EQ(r.bytes[BIKE_STATE_FORK] & 1, 0);
    r.bytes[BIKE_STATE_SWINGARM] = 100;
    r.bytes[BIKE_STATE_FORK] = 60;
    bike_state_decode(bike, &r, 5);
    double swing = joint_angle(bike, JOINT_SWINGARM), fork = joint_angle(bike, JOINT_FORK_SLIDER);
    r.bytes[BIKE_STATE_SWINGARM] = 101;
    r.bytes[BIKE_STATE_FORK] = 61;
    bike_state_decode(bike, &r, 5);
    EXPECT_NEAR(joint_angle(bike, JOINT_SWINGARM), swing, 1e-9);
    EXPECT_NEAR(joint_angle(bike, JOINT_FORK_SLIDER), fork, 1e-9);
}

TEST_F(StateTest, RiderJointOnlyChangesAtTheEndsOfACrash)
{
    pose(500, 10, 500);
    BikeStateRecord running = encode();
    // The joint's id stays valid while it is detached and attached again, so it can be asked
    // throughout the test.
    dJointID joint = bike->joints[JOINT_RIDER];

    // Not crashed before or after: a detached joint stays detached, an attached one attached.
    dJointAttach(joint, nullptr, nullptr);
    bike_state_decode(bike, &running, 5);
    EXPECT_EQ(dJointGetBody(joint, 0), nullptr);
    bike_reset_pose(bike);
    bike_state_decode(bike, &running, 5);
    EXPECT_EQ(dJointGetBody(joint, 0), bike->bodies[BODY_RIDER]);

    // A crash lets go; the first running record puts the rider back where it says.
    BikeStateRecord crashed = running;
    // Low bits of 7 mark the crash and the nibble of 15 gives the longest timer, 128.
    crashed.bytes[BIKE_STATE_CONTROL] = 0xF7;
    record_set(crashed, 22, 2, 20000);
    bike_state_decode(bike, &crashed, 5);
    EXPECT_EQ(dJointGetBody(joint, 0), nullptr);
    EXPECT_EQ(bike->crash_timer, 128);
    BikeStateRecord back = running;
    // Raw 36000 is about 1.58 feet above the chassis, away from the crashed record's -6.2.
    // Attaching the joint again must leave the rider at this recorded height.
    record_set(back, 22, 2, 36000);
    bike_state_decode(bike, &back, 5);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(joint, 0), bike->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(joint, 1), bike->bodies[BODY_CHASSIS]);
    double offset[3];
    bike_state_rider_offset(&back, offset);
    EXPECT_NEAR(dBodyGetPosition(bike->bodies[BODY_RIDER])[1] - dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1],
                offset[1], 1e-6);
}

// The 26-byte form has one byte for the rider, his travel along rider_travel_axis, and no offset
// of its own. A value of 255 is the full rider_travel_max, added to his rest offset from the
// chassis. The axis is divided by its length, as it need not be a unit vector.
TEST_F(StateTest, OldRecordsPlaceTheRiderAlongHisTravel)
{
    pose(500, 10, 500);
    BikeStateRecord r = encode();
    const BikeInfo *info = &bike->info;
    r.bytes[BIKE_STATE_OLD_RIDER_TRAVEL] = 255;
    r.bytes[BIKE_STATE_OLD_FRONT_WHEEL] = 128;
    r.bytes[BIKE_STATE_OLD_REAR_WHEEL] = 0;
    r.bytes[BIKE_STATE_OLD_CONTROL] = 2 | 15 << 4;
    record_set(r, BIKE_STATE_OLD_RPM, 2, 65535);
    memset(r.bytes + 26, 0xAB, 13);  // nothing of a type 4 record lies here
    ASSERT_TRUE(bike_state_decode(bike, &r, 4));
    EXPECT_EQ(bike->gear, 2);
    EXPECT_FLOAT_EQ(bike->throttle, 1);
    EXPECT_NEAR(bike->engine_speed, 32768 * 2 * M_PI / 60, 0.01);
    const float *axis = info->rider_travel_axis;
    double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    const dReal *rider = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(rider[i] - c[i],
                    info->rider_travel_max * axis[i] / length + info->rider_position[i] - info->chassis_position[i],
                    1e-4);
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]), 128 / 255.0 * 2 * M_PI - M_PI, 1e-9);
    // Type 6 does not exist: nothing is posed.
    bike_translate(bike, 10, 0, 0);
    double x = dBodyGetPosition(bike->bodies[BODY_CHASSIS])[0];
    EXPECT_FALSE(bike_state_decode(bike, &r, 6));
    EXPECT_EQ(dBodyGetPosition(bike->bodies[BODY_CHASSIS])[0], x);
}

TEST_F(StateTest, ZeroQuaternionsAndHostileBytesPoseFiniteBodies)
{
    BikeStateRecord r;
    memset(r.bytes, 0, sizeof(r.bytes));
    // Raw 32767 decodes to about -0.000015, so the quaternion has almost no length. Scaling it up
    // would give four equal components of size 0.5; a q[0] of size 1 shows that the decoder falls
    // back to no rotation.
    for (int i = 9; i < 17; i += 2)
        record_set(r, i, 2, 32767);  // just below zero, length about 0
    for (int i = 26; i < 34; i += 2)
        record_set(r, i, 2, 32767);
    bike_state_decode(bike, &r, 5);
    EXPECT_TRUE(bike_bodies_finite(bike));
    const dReal *q = dBodyGetQuaternion(bike->bodies[BODY_CHASSIS]);
    EXPECT_NEAR(std::fabs(q[0]), 1, 1e-9);
    // Whole records of one byte value push every field to an extreme or an odd middle at once, in
    // both record types. Whatever the bytes say, the bodies must stay finite and the gear must be
    // a valid index from 0 to 5.
    for (int fill : {0x00, 0xFF, 0x80, 0x7F}) {
        memset(r.bytes, fill, sizeof(r.bytes));
        for (int type : {4, 5}) {
            bike_state_decode(bike, &r, type);
            EXPECT_TRUE(bike_bodies_finite(bike)) << fill << " type " << type;
            EXPECT_TRUE(std::isfinite(bike->engine_speed));
            EXPECT_GE(bike->gear, 0);
            EXPECT_LE(bike->gear, 5);
        }
    }
}

TEST(BikeStatePose, QuatToMatrixMatchesTheWorldsRotation)
{
    dQuaternion q;
    dQFromAxisAndAngle(q, 0.2, -0.7, 0.4, 1.9);
    dMatrix3 r;
    dQtoR(q, r);
    // The float matrix is a packed 3 by 3 in row order, while ODE's dMatrix3 has four entries per
    // row, hence the strides of 3 and 4 in the comparison.
    float m[9];
    quat_to_matrix(m, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            EXPECT_NEAR(m[row * 3 + col], r[row * 4 + col], 1e-6);
}

TEST(BikeStatePose, OrientationRateIsTheRotationVectorPerTick)
{
    struct Case {
        double ax, ay, az, angle;
    } cases[] = {{1, 2, 3, 0.3}, {0, 1, 0, -1.2}, {1, 0, 0, 3.0}, {0.3, -0.2, 0.9, 1e-4}};
    dQuaternion start;
    dQFromAxisAndAngle(start, 0.5, 0.5, -0.2, 0.8);
    for (const Case &c : cases) {
        double length = std::sqrt(c.ax * c.ax + c.ay * c.ay + c.az * c.az);
        dQuaternion turn, end, identity = {1, 0, 0, 0};
        dQFromAxisAndAngle(turn, c.ax, c.ay, c.az, c.angle);
        dReal w[3];
        orientation_rate(w, identity, turn);
        EXPECT_NEAR(w[0], c.ax / length * c.angle * 128, 1e-6) << c.angle;
        EXPECT_NEAR(w[1], c.ay / length * c.angle * 128, 1e-6);
        EXPECT_NEAR(w[2], c.az / length * c.angle * 128, 1e-6);
        // The turn is in world axes: end = turn * start.
        dQMultiply0(end, turn, start);
        orientation_rate(w, start, end);
        EXPECT_NEAR(w[0], c.ax / length * c.angle * 128, 1e-6);
        EXPECT_NEAR(w[2], c.az / length * c.angle * 128, 1e-6);
        // The other sign of the same orientation is no turn at all.
        dQuaternion flipped = {-end[0], -end[1], -end[2], -end[3]};
        orientation_rate(w, end, flipped);
        EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0, 1e-20);
    }
}

TEST_F(StateTest, ApplyGivesTheVelocitiesFromPreviousToNext)
{
    // At awake level 0 the apply call poses the bike from the current record and gives its bodies
    // velocities. A higher level would push the chassis with forces instead.
    bike->awake_level = 0;
    pose(500, 10, 500);
    BikeStateRecord a = encode();
    dVector3 at_a, at_b;
    memcpy(at_a, dBodyGetPosition(bike->bodies[BODY_CHASSIS]), sizeof(at_a));
    pose(502, 10, 500, 0, 1, 0, 0.1f);
    BikeStateRecord b = encode();
    memcpy(at_b, dBodyGetPosition(bike->bodies[BODY_CHASSIS]), sizeof(at_b));

    // previous = next: at rest.
    bike_state_apply(bike, &b, &a, &a, 4, 5);
    for (int body = 0; body < BIKE_BODIES; body++) {
        expect_vec3(dBodyGetLinearVel(bike->bodies[body]), 0, 0, 0);
        expect_vec3(dBodyGetAngularVel(bike->bodies[body]), 0, 0, 0);
    }
    expect_vec3(dBodyGetPosition(bike->bodies[BODY_CHASSIS]), at_b[0], at_b[1], at_b[2], 1e-4);

    // Four ticks from a to b; 0 ticks count as one.
    struct Case {
        int ticks;
        double n;
    } cases[] = {{4, 4}, {0, 1}, {-3, 1}, {1, 1}};
    for (const Case &c : cases) {
        bike_state_apply(bike, &a, &a, &b, c.ticks, 5);
        const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
        EXPECT_NEAR(v[0], (at_b[0] - at_a[0]) * 128 / c.n, 0.02) << c.ticks;
        EXPECT_NEAR(v[2], (at_b[2] - at_a[2]) * 128 / c.n, 0.02) << c.ticks;
        EXPECT_NEAR(v[1], 0, 0.02);
        const dReal *w = dBodyGetAngularVel(bike->bodies[BODY_CHASSIS]);
        // The turn of 0.1 radians between the records gives 0.1 * 128 / 4 = 3.2 radians per second
        // over four ticks.
        EXPECT_NEAR(w[1], 0.1 * 128 / c.n, 0.01 * 128 / c.n) << c.ticks;
        EXPECT_NEAR(dBodyGetPosition(bike->bodies[BODY_CHASSIS])[0], at_a[0], 1e-4) << "posed at current";
        EXPECT_TRUE(bike_bodies_finite(bike));
    }
}

TEST_F(StateTest, ARearWheelInTheGroundLiftsTheWholeBike)
{
    bike->awake_level = 0;
    const BikeInfo *info = &bike->info;
    double ring = info->rear_wheel.ring_radius;
    // The height of the rear wheel's lowest point in the model's rest position. Subtracting it
    // from dy places the wheel half a foot under the ground at y = 0, a hundredth under it, or a
    // hundredth over it.
    double bottom = info->rear_wheel.position[1] - ring;
    for (double dy : {-0.5 - bottom, -0.01 - bottom, 0.01 - bottom, 1.0}) {
        pose(500, (float)dy, 500);
        BikeStateRecord r = encode();
        // A plain decode does not lift, so it shows how deep the recorded wheel really lies after
        // quantisation. The apply must then raise wheel and chassis by the same amount, which
        // keeps the bike's shape.
        bike_state_decode(bike, &r, 5);
        double rear = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL])[1] - ring;
        double chassis = dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1];
        double lift = rear < 0 ? -rear : 0;
        bike_state_apply(bike, &r, &r, &r, 1, 5);
        EXPECT_NEAR(dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL])[1] - ring, rear + lift, 1e-4) << dy;
        EXPECT_NEAR(dBodyGetPosition(bike->bodies[BODY_CHASSIS])[1], chassis + lift, 1e-4) << dy;
        if (dy < -0.1 - bottom) {
            EXPECT_NEAR(lift, -dy - bottom, 0.02);
        }
        if (dy > 0) {
            EXPECT_EQ(lift, 0);
        }
    }
}

TEST_F(StateTest, ACrashStartSetsTheFootPointsOnce)
{
    bike->awake_level = 0;
    pose(500, 10, 500);
    BikeStateRecord running = encode();
    BikeStateRecord crashed = running;
    crashed.bytes[BIKE_STATE_CONTROL] = 0xF7;
    // Applies a running record first, so that the crashed one below is a change from running to
    // crashed; the feet are set on that change.
    bike_state_apply(bike, &running, &running, &running, 1, 5);
    memset(bike->foot_points, 0, sizeof(bike->foot_points));
    // The feet are set before the crashed record raises the dab level, which
    // the foot targets follow.
    float dab_before = bike->dab_level;
    bike_state_apply(bike, &crashed, &running, &crashed, 1, 5);
    EXPECT_EQ(bike->crash_timer, 128);
    float feet[2][3];
    int timer = bike->crash_timer;
    float dab_after = bike->dab_level;
    // Puts back the timer and dab level as they were when the call set the feet, computes the
    // expected targets from them, and then restores the crashed values for the rest of the test.
    bike->crash_timer = 0;
    bike->dab_level = dab_before;
    rider_limb_targets(bike, feet[0], nullptr, feet[1], nullptr);
    bike->crash_timer = timer;
    bike->dab_level = dab_after;
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(bike->foot_points[f].position[i], feet[f][i], 1e-5);
    // The points were cleared to 0 earlier, and the bike stands about 10 feet up, so a height
    // above 1 shows that they were written.
    EXPECT_GT(std::fabs(bike->foot_points[0].position[1]), 1);

    // The following crash records leave the feet to the physics.
    bike->foot_points[0].position[1] = -123;
    bike_state_apply(bike, &crashed, &crashed, &crashed, 1, 5);
    EXPECT_EQ(bike->foot_points[0].position[1], -123);
}

TEST_F(StateTest, DabBitAndCrashRaiseTheDabLevelBySixteenths)
{
    bike->awake_level = 0;
    pose(500, 10, 500);
    BikeStateRecord r = encode();
    bike->dab_level = 0;
    bike_state_apply(bike, &r, &r, &r, 1, 5);
    EXPECT_EQ(bike->dab_level, 0);
    r.bytes[BIKE_STATE_CONTROL] |= BIKE_STATE_DAB_BIT;
    bike_state_apply(bike, &r, &r, &r, 1, 5);
    EXPECT_FLOAT_EQ(bike->dab_level, 1 / 16.0f);
    // With the one before, that makes 21 raises of 1/16, or 1.3125 if nothing stopped it; the
    // level is held at 1.
    for (int i = 0; i < 20; i++)
        bike_state_apply(bike, &r, &r, &r, 1, 5);
    EXPECT_FLOAT_EQ(bike->dab_level, 1);
}

// Awake bikes: the spring and damper on the chassis, then the inputs.
TEST_F(StateTest, SteerGainsFollowTheAwakeLevel)
{
    pose(500, 10, 500);
    BikeStateRecord here = encode();
    // The pull is a spring whose stiffness depends on the level: none at 0.8 and above, 2500 per
    // foot at 0.625 and 23000 at 0.3. The force stops at 2500, so 1.2 feet at level 0.625 gives
    // that and not 3000.
    struct Case {
        float level;
        double dx, force;
    } cases[] = {
        {0.8f, 0.1, 0},       {1.0f, 1, 0},       {0.625f, 0.1, 250},
        {0.625f, 1.2, 2500},  {0.3f, 0.05, 1150}, {0.26f, 1, 2500},
    };
    for (const Case &c : cases) {
        pose(500, 10, 500);
        pose((float)(500 + c.dx), 10, 500);
        BikeStateRecord there = encode();
        // Back to the start after recording the displaced pose, so the bike is dx feet away from
        // the record it is steered to.
        pose(500, 10, 500);
        bike->awake_level = c.level;
        bike_state_apply(bike, &there, &there, &there, 1, 5);
        // ODE adds up forces until the world is stepped, and no step runs here, so this reads what
        // the apply call added. It also means that pose() has to leave the chassis with no force
        // from the case before.
        const dReal *f = dBodyGetForce(bike->bodies[BODY_CHASSIS]);
        // Quantisation leaves a few hundredths of a thousandth of a foot.
        EXPECT_NEAR(f[0], c.force, c.force * 1e-3 + 2) << c.level << " " << c.dx;
        EXPECT_NEAR(f[1], 0, 2);
        expect_vec3(dBodyGetTorque(bike->bodies[BODY_CHASSIS]), 0, 0, 0, 1.5);
        EXPECT_NEAR(dBodyGetPosition(bike->bodies[BODY_CHASSIS])[0], 500, 1e-9) << "not posed";
    }

    // The damper works against the chassis' speed beyond the recorded one.
    pose(500, 10, 500);
    bike->awake_level = 0.625f;
    dBodySetLinearVel(bike->bodies[BODY_CHASSIS], 0, 0, 4);
    bike_state_apply(bike, &here, &here, &here, 1, 5);
    // At this level the damper takes 250 per ft/s, a tenth of the spring's 2500 per foot, so 4
    // ft/s gives -1000, against the motion.
    EXPECT_NEAR(dBodyGetForce(bike->bodies[BODY_CHASSIS])[2], -1000, 0.5);

    // A turn of 0.01 rad about y pulls with k times the rotation vector.
    pose(500, 10, 500, 0, 1, 0, 0.01f);
    BikeStateRecord turned = encode();
    pose(500, 10, 500);
    bike->awake_level = 0.625f;
    bike_state_apply(bike, &turned, &turned, &turned, 1, 5);
    // The angular spring has the same 2500 as its gain: 0.01 radians gives a torque of 25.
    EXPECT_NEAR(dBodyGetTorque(bike->bodies[BODY_CHASSIS])[1], 25, 0.5);
}

TEST_F(StateTest, SteerSetsTheInputsFromTheRecord)
{
    pose(500, 10, 500);
    BikeStateRecord r = encode();
    const BikeInfo *info = &bike->info;
    double rest_y = info->rider_position[1] - info->chassis_position[1];
    double rest_z = info->rider_position[2] - info->chassis_position[2];
    // Steering is a quarter of the recorded angle for a bike that is straight now, so byte 255
    // gives 0.25 * pi/4. A rider 0.2 feet low leans by 0.1, or by 0.2 when the dab bit is set, and
    // one 0.3 feet back leans by -0.3. The lean is limited to 1, as the row with 5 feet forward
    // shows.
    struct Case {
        int control, steering;
        double rider_dy, rider_dz;
        float steer, lean, dab, throttle;
        int gear;
    } cases[] = {
        {0x53, 255, 0, 0, 0.25f * (float)(M_PI / 4), 0, 0, 5 / 15.0f, 3},
        {0x00, 0, -0.2, 0, -0.25f * (float)(M_PI / 4), 0.1f, 0, 0, 0},
        {0x08, 127, -0.2, 0, 0, 0.2f, 1, 0, 0},
        {0xF1, 127, 0, 0.3, 0, -0.3f, 0, 1, 1},
        {0x01, 127, 0, -5, 0, 1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        bike_reset_pose(bike);
        bike_translate(bike, 500, 10, 500);
        // Level 1 has no spring pull, which leaves the control inputs as the thing under test.
        bike->awake_level = 1;
        r.bytes[BIKE_STATE_CONTROL] = (uint8_t)c.control;
        r.bytes[BIKE_STATE_STEERING] = (uint8_t)c.steering;
        record_set(r, 22, 2, state_quantise(rest_y + c.rider_dy, -16, 16, 65535));
        // The record holds the rider's offset from the chassis, so the wanted displacement is
        // taken from his rest offset. The sign makes a positive rider_dz mean backwards.
        record_set(r, 24, 2, state_quantise(rest_z - c.rider_dz, -16, 16, 65535));
        record_set(r, BIKE_STATE_RPM, 2, 32767);
        bike_state_apply(bike, &r, &r, &r, 1, 5);
        EXPECT_NEAR(bike->steer, c.steer, 0.01) << c.control;
        EXPECT_NEAR(bike->lean, c.lean, 0.002) << c.control;
        EXPECT_EQ(bike->dab, c.dab) << c.control;
        EXPECT_NEAR(bike->throttle, c.throttle, 1e-6);
        EXPECT_EQ(bike->gear, c.gear);
        EXPECT_NEAR(bike->engine_speed, 16384 * 2 * M_PI / 60, 0.1);
    }

    // Crashing while awake: feet set, rider let go, no lean; back on at the end.
    r.bytes[BIKE_STATE_CONTROL] = 0x57;
    memset(bike->foot_points, 0, sizeof(bike->foot_points));
    bike_state_apply(bike, &r, &r, &r, 1, 5);
    EXPECT_EQ(bike->crash_timer, 5 * 127 / 15 + 1);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), nullptr);
    EXPECT_NE(bike->foot_points[1].position[1], 0);
    EXPECT_EQ(bike->lean, 0);
    EXPECT_EQ(bike->throttle, 0);
    r.bytes[BIKE_STATE_CONTROL] = 0x02;
    bike_state_apply(bike, &r, &r, &r, 1, 5);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(bike->joints[JOINT_RIDER], 0), bike->bodies[BODY_RIDER]);
}

TEST_F(StateTest, ReplayedBikesTakeNoContacts)
{
    EXPECT_EQ(bike_collide_replay(bike), 0);
}

// Any orientation and place: after the first decode the record is a fixed point.
TEST_F(StateTest, RecordsAreFixedPointsAfterOnePass)
{
    // The random generator is global, so its state is saved here and put back at the end to keep
    // this test from changing the numbers later tests draw. The checks in between are EXPECTs,
    // which do not leave the function early.
    MersenneTwister saved = g_mt;
    // A fixed seed makes the thousand poses the same on each run, so the index printed on a
    // failure names one particular pose.
    mt_seed(24);
    for (int i = 0; i < 1000; i++) {
        auto u = [] { return (double)(mt_next() & 0xFFFFFF) / 16777216.0; };
        // x and z stay within 10 to 1010 and y below 200, inside the recorded range, so no
        // position is clamped.
        pose((float)(u() * 1000 + 10), (float)(u() * 200), (float)(u() * 1000 + 10), (float)(u() - 0.5),
             (float)(u() - 0.5), (float)(u() - 0.5), (float)(u() * 6.28));
        BikeStateRecord first = encode();
        bike_state_decode(bike, &first, 5);
        BikeStateRecord second = encode();
        bike_state_decode(bike, &second, 5);
        BikeStateRecord third = encode();
        EXPECT_EQ(memcmp(second.bytes, third.bytes, 39), 0) << i;
        // The first decode only ever moves an orientation component by a step.
        for (int k = 9; k < 34; k += 2) {
            // Steps over the other fields: after the four components at 9 to 15, k jumps to 26 for
            // the second quaternion, whose last component is at 32.
            if (k == 17)
                k = 26;
            EXPECT_LE(std::abs((int)record_field(first, k, 2) - (int)record_field(second, k, 2)), 1) << i;
        }
        for (int k = 0; k < 39; k++) {
            if (k < 9 || (k > 16 && k < 26) || k > 33) {
                EXPECT_EQ(first.bytes[k], second.bytes[k]) << i << " byte " << k;
            }
        }
    }
    g_mt = saved;
}

// Writes the seeds of the bike state fuzz target into the folder that
// KV_BIKE_STATE_SEEDS_DIR names: a mode byte, ticks, a blend byte, then three
// records of a posed bike; skipped otherwise.
TEST_F(StateTest, FuzzSeedsWrittenByTheEncoder)
{
    const char *dir = getenv("KV_BIKE_STATE_SEEDS_DIR");
    if (!dir)
        GTEST_SKIP() << "KV_BIKE_STATE_SEEDS_DIR not set";
    struct Seed {
        const char *name;
        int mode, ticks, blend;
        float step, turn;
        int crash;
    } seeds[] = {{"asleep_moving", 0x00, 4, 8, 2, 0.1f, 0},
                 {"awake_steered", 0x0C, 4, 24, 1, 0.3f, 0},
                 {"crash_starts", 0x02, 1, 4, 0.5f, 1.0f, 100},
                 {"old_type_step", 0x09, 8, 12, 3, -0.4f, 0}};
    for (const Seed &s : seeds) {
        // Built from a list of characters, so that zero bytes such as the mode of asleep_moving
        // are kept and don't end the string. With three records of 39 bytes a seed is 3 + 117 =
        // 120 bytes long.
        std::string bytes = {(char)s.mode, (char)s.ticks, (char)s.blend};
        for (int r = 0; r < 3; r++) {
            pose(300 + s.step * r, 12, 400, 0.1f, 1, 0.05f, s.turn * r);
            bike->engine_speed = 600.0f + 50 * r;
            bike->throttle = 0.3f * r;
            bike->gear = r + 1;
            // The crash is put in the first of the three records, and the other two show a running
            // bike.
            bike->crash_timer = r == 0 ? s.crash : 0;
            BikeStateRecord record = encode();
            bytes.append((const char *)record.bytes, sizeof(record.bytes));
        }
        EXPECT_TRUE(file_write_all(std::string(dir) + "/" + s.name, bytes)) << s.name;
    }
}
