// The rings of recorded states: storing in and out of order, choosing the
// records around a tick, blending the quantised bytes, and posing a bike.
#include "tests/bike/physics/state_fixture.h"
#include "bike/physics/state_history.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <vector>

static const int SLOT = 7;
static const double EXTENT_EDGE = 1024;  // the fixture's terrain
static const double TICKS_PER_SECOND_INVERSE = 1.0 / 128;

class HistoryTest : public StateTest {
protected:
    void SetUp() override
    {
        StateTest::SetUp();
        bike->awake_level = 0;
        g_bikes[SLOT] = bike;
        g_rider_kind[SLOT] = RIDER_REMOTE;
    }

    // A record of the bike at rest with its chassis at x (y 10 ft up, z 500).
    BikeStateRecord at_x(float x)
    {
        pose(x - bike->info.chassis_position[0], 10, 500 - bike->info.chassis_position[2]);
        return encode();
    }

    void store(float x, int tick)
    {
        BikeStateRecord r = at_x(x);
        add_state_to_history(SLOT, &r, tick);
    }

    double chassis_x() { return dBodyGetPosition(bike->bodies[BODY_CHASSIS])[0]; }
    double chassis_vx() { return dBodyGetLinearVel(bike->bodies[BODY_CHASSIS])[0]; }
};

TEST_F(HistoryTest, ClearedRingsPoseNothing)
{
    for (int i = 0; i < STATE_HISTORY_LENGTH; i++)
        EXPECT_EQ(g_state_history.ticks[SLOT][i], -1);
    EXPECT_EQ(g_state_history.newest[SLOT], 0);
    EXPECT_EQ(g_state_history.unsent[SLOT], 0);
    pose(100, 3, 100);
    double x = chassis_x();
    state_history_apply(SLOT, 50);
    EXPECT_EQ(chassis_x(), x);
    state_history_apply(-1, 0);
    state_history_apply(MAX_RIDERS, 0);
}

TEST_F(HistoryTest, SlotsOutOfRangeAreReported)
{
    BikeStateRecord r = at_x(100);
    for (int slot : {-1, MAX_RIDERS, 100000}) {
        message_ring_clear();
        add_state_to_history(slot, &r, 4);
        EXPECT_EQ(messages_with("add_state_to_history: slot out of range"), 1) << slot;
    }
    message_ring_clear();
}

// Records at 0, 4 and 8 with the chassis at x = 100, 104, 108.
TEST_F(HistoryTest, PosingAtTicksAroundTheRecords)
{
    store(100, 0);
    store(104, 4);
    store(108, 8);
    EXPECT_EQ(g_state_history.unsent[SLOT], 3);
    struct Case {
        int tick;
        double x, vx;
    } cases[] = {
        {6, 106, 128},   // blended halfway between 4 and 8
        {5, 105, 128},   {8, 108, 128},  // the record of 8 as it is, 4 and 8 as the pair
        {4, 104, 128},   {2, 102, 128},  {0, 100, 0},  {-20, 100, 0},
        {100, 172, 128},  // fraction 17: 64 ticks past 8
        {72, 172, 128},  {9, 109, 128},
    };
    for (const Case &c : cases) {
        state_history_apply(SLOT, c.tick);
        EXPECT_NEAR(chassis_x(), c.x, 5e-4) << c.tick;
        EXPECT_NEAR(chassis_vx(), c.vx, 0.05) << c.tick;
        EXPECT_TRUE(bike_bodies_finite(bike));
    }
}

TEST_F(HistoryTest, ExtrapolationStopsAtTheTerrainsEdge)
{
    store(1000, 0);
    store(1020, 4);
    state_history_apply(SLOT, 40);
    EXPECT_NEAR(chassis_x(), EXTENT_EDGE, 1e-6);
}

TEST_F(HistoryTest, ATickStoredTwiceKeepsTheFirstRecord)
{
    store(104, 4);
    store(108, 8);
    store(150, 8);
    EXPECT_EQ(g_state_history.unsent[SLOT], 2);
    EXPECT_EQ(g_state_history.ticks[SLOT][g_state_history.newest[SLOT]], 8);
    state_history_apply(SLOT, 8);
    EXPECT_NEAR(chassis_x(), 108, 5e-4);
}

TEST_F(HistoryTest, AnOlderRecordTakesTheEntryAfterItsPlace)
{
    store(100, 0);
    store(104, 4);
    store(108, 8);
    store(106.5f, 6);
    const int32_t *ticks = g_state_history.ticks[SLOT];
    int newest = g_state_history.newest[SLOT];
    EXPECT_EQ(ticks[newest], 6);
    EXPECT_EQ(ticks[newest - 1], 4);
    EXPECT_EQ(g_state_history.unsent[SLOT], 4);
    // Tick 7 carries on from 4 and 6.
    state_history_apply(SLOT, 7);
    EXPECT_NEAR(chassis_x(), 104 + 2.5 * 1.5, 5e-4);

    // Before everything: 2 goes after the empty entry ahead of 0, the rest stays.
    store(102, 2);
    EXPECT_EQ(ticks[g_state_history.newest[SLOT]], 2);
}

TEST_F(HistoryTest, TheRingKeepsTheLast128)
{
    for (int tick = 0; tick <= 128; tick++)
        store(100 + tick * 0.25f, tick);
    EXPECT_EQ(g_state_history.unsent[SLOT], 128);
    int stored[129] = {};
    for (int i = 0; i < STATE_HISTORY_LENGTH; i++)
        stored[g_state_history.ticks[SLOT][i]]++;
    EXPECT_EQ(stored[0], 0);
    for (int tick = 1; tick <= 128; tick++)
        EXPECT_EQ(stored[tick], 1) << tick;
    // Every entry is at or after tick 0: the oldest alone.
    state_history_apply(SLOT, 0);
    EXPECT_NEAR(chassis_x(), 100.25, 5e-4);
    state_history_apply(SLOT, 64);
    EXPECT_NEAR(chassis_x(), 116, 5e-4);
    state_history_apply(SLOT, 130);
    EXPECT_NEAR(chassis_x(), 132.5, 5e-4);
}

TEST_F(HistoryTest, TheDemosVersionPicksTheRecordType)
{
    // Five and up are all type 5 records; while no demo plays, type 5.
    store(100, 0);
    store(104, 4);
    Stream *fake = (Stream *)this;
    struct Case {
        Stream *demo;
        int version;
        double x;
    } cases[] = {{nullptr, 4, 102}, {fake, 5, 102}, {fake, 6, 102}, {fake, 9, 102}};
    for (const Case &c : cases) {
        g_demo_in = c.demo;
        g_demo_version = c.version;
        pose(0, 3, 0);
        state_history_apply(SLOT, 2);
        EXPECT_NEAR(chassis_x(), c.x, 5e-4) << c.version;
    }
    // A version 4 demo: no blending, the older record as it is.
    g_demo_in = fake;
    g_demo_version = 4;
    BikeStateRecord a = at_x(100), b = at_x(104), out;
    bike_state_interpolate(&out, &a, &b, 0.5f);
    EXPECT_EQ(memcmp(out.bytes, a.bytes, 39), 0);
    g_demo_in = nullptr;
}

TEST_F(HistoryTest, BlendingTheQuantisedBytes)
{
    BikeStateRecord a = at_x(100), b = at_x(200), out;
    struct Wheel {
        int a, b, blended;
    } wheels[] = {{240, 10, 252}, {10, 20, 15}, {10, 240, 252}, {0, 255, 0}};
    for (const Wheel &w : wheels) {
        for (int at : {BIKE_STATE_FRONT_WHEEL, BIKE_STATE_REAR_WHEEL}) {
            a.bytes[at] = (uint8_t)w.a;
            b.bytes[at] = (uint8_t)w.b;
        }
        bike_state_interpolate(&out, &a, &b, 0.5f);
        EXPECT_EQ(out.bytes[BIKE_STATE_FRONT_WHEEL], w.blended) << w.a << " to " << w.b;
        EXPECT_EQ(out.bytes[BIKE_STATE_REAR_WHEEL], w.blended) << w.a << " to " << w.b;
    }

    // The control byte is the older record's; the reserved bit is cleared.
    a.bytes[BIKE_STATE_CONTROL] = 0x35;
    b.bytes[BIKE_STATE_CONTROL] = 0xF7;
    a.bytes[BIKE_STATE_SWINGARM] = 101;
    b.bytes[BIKE_STATE_SWINGARM] = 203;
    a.bytes[BIKE_STATE_STEERING] = 0;
    b.bytes[BIKE_STATE_STEERING] = 255;
    record_set(a, BIKE_STATE_RPM, 2, 1000);
    record_set(b, BIKE_STATE_RPM, 2, 3000);
    record_set(a, 22, 2, 60000);
    record_set(b, 22, 2, 20000);
    bike_state_interpolate(&out, &a, &b, 0.25f);
    EXPECT_EQ(out.bytes[BIKE_STATE_CONTROL], 0x35);
    EXPECT_EQ(out.bytes[BIKE_STATE_SWINGARM], 126);
    EXPECT_EQ(out.bytes[BIKE_STATE_STEERING], 63);
    EXPECT_NEAR(record_field(out, BIKE_STATE_RPM, 2), 1500, 1);
    EXPECT_NEAR(record_field(out, 22, 2), 50000, 1);
    EXPECT_NEAR(record_field(out, 0, 3), state_quantise(125, 0, 1024, 16777215), 2);

    // Past 1 only the position moves on; everything else stays at b's.
    bike_state_interpolate(&out, &a, &b, 3);
    EXPECT_NEAR(record_field(out, 0, 3), state_quantise(400, 0, 1024, 16777215), 8);
    EXPECT_EQ(out.bytes[BIKE_STATE_STEERING], 255);
    EXPECT_NEAR(record_field(out, BIKE_STATE_RPM, 2), 3000, 1);
    EXPECT_EQ(out.bytes[BIKE_STATE_CONTROL], 0x35);
    // 0 copies a untouched, reserved bit and all.
    bike_state_interpolate(&out, &a, &b, 0);
    EXPECT_EQ(memcmp(out.bytes, a.bytes, 39), 0);
    // Position fractions are clamped to the terrain's box.
    bike_state_interpolate(&out, &a, &b, 50);
    EXPECT_EQ(record_field(out, 0, 3), 16777215u);
    bike_state_interpolate(&out, &b, &a, 50);
    EXPECT_EQ(record_field(out, 0, 3), 0u);
}

TEST_F(HistoryTest, QuaternionsBlendAlongTheShorterArc)
{
    BikeStateRecord a = at_x(100), b = a, out;
    pose(0, 10, 0, 0.2f, 1, -0.4f, 1.3f);
    BikeStateRecord turned = encode();
    // Same orientation with every sign flipped: the blend is that orientation.
    memcpy(a.bytes + 9, turned.bytes + 9, 8);
    for (int i = 0; i < 4; i++)
        record_set(b, 9 + 2 * i, 2, 65535 - record_field(a, 9 + 2 * i, 2));
    for (float t : {0.25f, 0.5f, 0.9f}) {
        bike_state_interpolate(&out, &a, &b, t);
        double dot = 0;
        for (int i = 0; i < 4; i++)
            dot += state_dequantise(record_field(out, 9 + 2 * i, 2), -1, 1, 65535) *
                   state_dequantise(record_field(a, 9 + 2 * i, 2), -1, 1, 65535);
        EXPECT_NEAR(std::fabs(dot), 1, 1e-4) << t;
    }
    // Halfway between no turn and a turn of 1 rad about y is a turn of 0.5 rad.
    BikeStateRecord c = a, d = a;
    dQuaternion q0 = {1, 0, 0, 0}, q1;
    dQFromAxisAndAngle(q1, 0, 1, 0, 1.0);
    for (int i = 0; i < 4; i++) {
        record_set(c, 26 + 2 * i, 2, state_quantise(q0[i], -1, 1, 65535));
        record_set(d, 26 + 2 * i, 2, state_quantise(q1[i], -1, 1, 65535));
    }
    bike_state_interpolate(&out, &c, &d, 0.5f);
    EXPECT_NEAR(state_dequantise(record_field(out, 26, 2), -1, 1, 65535), std::cos(0.25), 1e-4);
    EXPECT_NEAR(state_dequantise(record_field(out, 30, 2), -1, 1, 65535), std::sin(0.25), 1e-4);
}

// The angle of the turn between two orientations.
static double turn_between(const dReal *a, const dReal *b)
{
    double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2 * std::acos(dot > 1 ? 1 : dot);
}

struct ChassisPose {
    dVector3 position, velocity;
    dQuaternion orientation;
    double wheel_angles[2];
};

static ChassisPose chassis_pose_of(const Bike *b)
{
    ChassisPose p;
    memcpy(p.position, dBodyGetPosition(b->bodies[BODY_CHASSIS]), sizeof(p.position));
    memcpy(p.velocity, dBodyGetLinearVel(b->bodies[BODY_CHASSIS]), sizeof(p.velocity));
    memcpy(p.orientation, dBodyGetQuaternion(b->bodies[BODY_CHASSIS]), sizeof(p.orientation));
    p.wheel_angles[0] = dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]);
    p.wheel_angles[1] = dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]);
    return p;
}

// Drives every body of the bike as one rigid body with these velocities, the
// wheels also spinning about their axles.
static void bike_drive(Bike *b, const double v[3], const double w[3], double wheel_spin)
{
    const dReal *c = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = b->bodies[i];
        const dReal *p = dBodyGetPosition(body);
        double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        dBodySetLinearVel(body, v[0] + w[1] * r[2] - w[2] * r[1], v[1] + w[2] * r[0] - w[0] * r[2],
                          v[2] + w[0] * r[1] - w[1] * r[0]);
        double spin[3] = {w[0], w[1], w[2]};
        if (i == BODY_FRONT_WHEEL || i == BODY_REAR_WHEEL) {
            dVector3 axle;
            dBodyVectorToWorld(body, 1, 0, 0, axle);
            for (int k = 0; k < 3; k++)
                spin[k] += wheel_spin * axle[k];
        }
        dBodySetAngularVel(body, spin[0], spin[1], spin[2]);
    }
}

// A 20 s ride on scripted body velocities (a weaving circle with pitching and
// bobbing, wheels spinning), recorded into the history every fourth tick as
// the demo recorder does; a second, asleep bike is posed from the history at
// every tick, both eight ticks behind (blending) and at the tick itself
// (carried past the newest record).
TEST_F(HistoryTest, ReplayOfAScriptedRideFollowsTheOriginal)
{
    Bike *ridden = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_translate(ridden, 500, 20, 500);
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetGravityMode(ridden->bodies[i], 0);
    bike_sleep(bike);  // the replayed one, in SLOT

    const int TICKS = 20 * 128, DELAY = 8;
    std::vector<ChassisPose> original;
    original.push_back(chassis_pose_of(ridden));
    double worst_blend = 0, worst_ahead = 0, worst_turn = 0, worst_speed = 0, worst_wheel = 0;
    for (int tick = 0; tick <= TICKS; tick++) {
        if (tick % 4 == 0) {
            BikeStateRecord r;
            bike_state_encode(ridden, &r);
            add_state_to_history(SLOT, &r, tick);
        }
        if (tick >= DELAY) {
            state_history_apply(SLOT, tick - DELAY);
            const ChassisPose &then = original[tick - DELAY];
            ChassisPose replay = chassis_pose_of(bike);
            for (int k = 0; k < 3; k++) {
                worst_blend = std::fmax(worst_blend, std::fabs(replay.position[k] - then.position[k]));
                worst_speed = std::fmax(worst_speed, std::fabs(replay.velocity[k] - then.velocity[k]));
            }
            worst_turn = std::fmax(worst_turn, turn_between(replay.orientation, then.orientation));
            for (int w = 0; w < 2; w++)
                worst_wheel = std::fmax(worst_wheel,
                                        std::fabs(std::remainder(replay.wheel_angles[w] - then.wheel_angles[w],
                                                                 2 * M_PI)));
            ASSERT_TRUE(bike_bodies_finite(bike)) << tick;
        }
        // From the second record on there is a pair to carry on from.
        state_history_apply(SLOT, tick);
        for (int k = 0; k < 3 && tick > 4; k++)
            worst_ahead = std::fmax(worst_ahead, std::fabs(dBodyGetPosition(bike->bodies[BODY_CHASSIS])[k] -
                                                           original[tick].position[k]));

        double s = tick * TICKS_PER_SECOND_INVERSE;
        double heading = 0.5 * s + 0.3 * std::sin(1.7 * s);
        double speed = 40 + 10 * std::sin(0.4 * s);
        double v[3] = {-speed * std::sin(heading), 4 * std::cos(2.1 * s), -speed * std::cos(heading)};
        double w[3] = {0.4 * std::sin(2.1 * s), 0.5 + 0.51 * std::cos(1.7 * s), 0.2 * std::cos(1.3 * s)};
        bike_drive(ridden, v, w, -speed / ridden->info.rear_wheel.ring_radius);
        ASSERT_TRUE(physics_world_step());
        original.push_back(chassis_pose_of(ridden));
    }
    // Quantisation is a few hundred-thousandths of a foot; blending four ticks
    // of a curved path adds a few thousandths, carrying on up to three ticks more.
    printf("replay: blend %.5f ft, ahead %.5f ft, turn %.5f rad, speed %.4f ft/s, wheel %.4f rad\n", worst_blend,
           worst_ahead, worst_turn, worst_speed, worst_wheel);
    EXPECT_LT(worst_blend, 0.01);
    EXPECT_LT(worst_ahead, 0.05);
    EXPECT_LT(worst_turn, 0.01);
    EXPECT_LT(worst_speed, 1.0);
    EXPECT_LT(worst_wheel, 2 * M_PI / 255 * 3);  // two flooring steps, recording and blending
    double travelled = std::hypot(original.back().position[0] - 500, original.back().position[2] - 500);
    EXPECT_GT(travelled, 1.0) << "the ride went somewhere";
    bike_destroy(ridden);
}
