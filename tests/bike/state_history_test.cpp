// The rings of recorded states: storing in and out of order, choosing the
// records around a tick, blending the quantised bytes, and posing a bike.
#include "tests/bike/state_fixture.h"

static const int SLOT = 7;
static const double EXTENT_EDGE = 1024;  // the fixture's terrain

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
