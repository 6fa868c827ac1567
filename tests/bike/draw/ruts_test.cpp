/*
 * Tests how wheel contacts are queued as rut samples and later dug into the terrain heights.
 * rut_sample_push queues a contact that presses hard and fast enough in the bike's ring. rut_apply
 * queues the current contacts too, then digs waiting samples once the chassis is at least 10 ft
 * away. Tests that want to see only the digging therefore lift the wheel, by setting its contact
 * depth to 0, before calling rut_apply.
 */
#include "tests/bike/draw/wheel_fx_fixture.h"

#include "bike/physics/bike.h"
#include "bike/draw/ruts.h"

#include <memory>

// Provides a bike with a chassis body and two wheels over flat erodible ground. Both wheels start
// in the air, so only what press() sets up on the front wheel can leave samples.
class RutsTest : public WheelFxTest {
protected:
    std::unique_ptr<Bike> bike{new Bike()};

    void SetUp() override
    {
        // Has to come first: it saves g_terrain before make_terrain replaces it.
        WheelFxTest::SetUp();
        make_terrain();
        // Among these values are depth 1, lower force 50, a raise 2 ft behind the dig, steepest
        // slope 0.25, and the speeds 10 and 15 between which the force fades in: 12.5 counts half.
        TileErosion *e = &g_terrain->tile_erosion[0];
        *e = TileErosion{1, 50, 150, 2, 1.5f, 0.25f, 10, 15};
        bike->bodies[BODY_CHASSIS] = dBodyCreate(g_world);
        bike->front_contact = make_wheel(100, 100);
        bike->rear_contact = make_wheel(100, 100);
        bike->rear_contact.contact.depth = 0;
        bike->front_contact.contact.depth = 0;
        g_erode = 100;
    }

    void chassis_at(float x, float z) { dBodySetPosition(bike->bodies[BODY_CHASSIS], x, 1, z); }

    // The front wheel pressing at (x, z) with a horizontal force (fx, fz), fast.
    void press(float x, float z, float fx, float fz)
    {
        WheelContact *w = &bike->front_contact;
        dBodySetLinearVel(w->body, 0, 0, 30);
        w->contact.point[0] = x;
        w->contact.point[2] = z;
        w->contact.depth = 0.05f;
        w->contact.feedback.f1[0] = fx;
        // The vertical load does not count toward the erosion force; a horizontal 40 is refused
        // despite this 500.
        w->contact.feedback.f1[1] = 500;
        w->contact.feedback.f1[2] = fz;
    }

    // Adding the ring size keeps the difference positive after write has wrapped: in a ring of
    // 1024, write 3 and read 1020 give 7.
    int queued() const { return (bike->ruts.write - bike->ruts.read + RUT_RING_SAMPLES) % RUT_RING_SAMPLES; }
    float height(int i, int j) const { return terrain_sample(g_terrain, i, j); }
};

TEST_F(RutsTest, SamplesCommitOnlyAboveTheLowerForce)
{
    struct Case {
        float depth, speed, force;
        int committed;
    } cases[] = {
        {0, 30, 200, 0},     // in the air
        {0.05f, 30, 40, 0},  // below erode_lower
        {0.05f, 5, 200, 0},  // slower than erode_off_speed: force 0
        {0.05f, 12.5f, 200, 1},  // half on: 100 still above 50
        {0.05f, 12.5f, 90, 0},   // half on: 45 below 50
        {0.05f, 30, 200, 1},
    };
    chassis_at(100, 100);
    for (const Case &c : cases) {
        bike->ruts.read = bike->ruts.write = 0;
        press(100, 100, c.force, 0);
        // press() sets its own depth and speed, so the case's values must be written after it.
        bike->front_contact.contact.depth = c.depth;
        dBodySetLinearVel(bike->front_contact.body, 0, 0, c.speed);
        rut_sample_push(bike.get(), &bike->front_contact);
        EXPECT_EQ(queued(), c.committed) << c.speed << " " << c.force;
    }
}

TEST_F(RutsTest, NoErosionLeavesTheGround)
{
    g_erode = 0;
    std::vector<float> before(g_terrain->heights, g_terrain->heights + g_terrain->samples * g_terrain->samples);
    for (int tick = 0; tick < 200; tick++) {
        // The chassis moves on about 100 ft, far enough for the early samples to be dug if g_erode
        // were not 0.
        chassis_at(20 + tick * 0.5f, 100);
        press(20 + tick * 0.5f, 100, 0, -300);
        rut_apply(bike.get());
    }
    std::vector<float> after(g_terrain->heights, g_terrain->heights + g_terrain->samples * g_terrain->samples);
    EXPECT_EQ(before, after);
}

TEST_F(RutsTest, CirclingDigsNothingAndTheRingFillsAt1023)
{
    std::vector<float> before(g_terrain->heights, g_terrain->heights + g_terrain->samples * g_terrain->samples);
    for (int tick = 0; tick < 1200; tick++) {
        float a = tick * 0.05f;
        // Chassis and contact circle the same centre at radii 3 and 4, so they are at most 7 ft
        // apart and no sample gets far enough away to be dug.
        chassis_at(100 + 3 * std::cos(a), 100 + 3 * std::sin(a));
        press(100 + 4 * std::cos(a), 100 + 4 * std::sin(a), 200, 0);
        rut_apply(bike.get());
        ASSERT_EQ(bike->ruts.read, 0);
    }
    // One slot stays unused, because write meeting read means empty. The remaining ticks of the
    // 1200 are dropped rather than overwriting old samples.
    EXPECT_EQ(queued(), RUT_RING_SAMPLES - 1);
    std::vector<float> after(g_terrain->heights, g_terrain->heights + g_terrain->samples * g_terrain->samples);
    EXPECT_EQ(before, after);
}

TEST_F(RutsTest, FiveFarSamplesAreDugFourThenOne)
{
    chassis_at(100, 100);
    for (int i = 0; i < 5; i++) {
        press(40 + 10 * i, 60, 0, 200);
        rut_sample_push(bike.get(), &bike->front_contact);
    }
    ASSERT_EQ(queued(), 5);
    bike->front_contact.contact.depth = 0;  // now in the air
    rut_apply(bike.get());
    // One call digs at most four samples, and the fifth waits for the next tick.
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(bike->ruts.read, 4);
    rut_apply(bike.get());
    EXPECT_EQ(queued(), 0);
    // Each sample lowered at its point by 100/2048 of erode_depth 1, the
    // same raised 2 ft back against the force (+z force: toward -z).
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(height(40 + 10 * i, 60), -100.0f / 2048.0f, 1e-6f) << i;
        EXPECT_NEAR(height(40 + 10 * i, 58), 100.0f / 2048.0f, 1e-6f) << i;
    }
    // A sample nearer than 10 ft waits.
    press(95, 96, 0, 200);
    // The wheel is still pressing, so this call queues the sample itself. It lies sqrt(5*5 + 4*4),
    // about 6.4 ft, from the chassis and stays queued.
    rut_apply(bike.get());
    EXPECT_EQ(queued(), 1);
}

TEST_F(RutsTest, RefusedSlopeIsConsumedWithoutDigging)
{
    // Ground rising 1 ft per ft toward -z, far steeper than 0.25.
    make_terrain(0, -1.0f);
    // The erosion values set in SetUp went with the old terrain.
    TileErosion *e = &g_terrain->tile_erosion[0];
    *e = TileErosion{1, 50, 150, 2, 1.5f, 0.25f, 10, 15};
    chassis_at(100, 200);
    press(100, 100, 0, 200);  // the raise would go 2 ft toward -z: 2 ft up
    rut_sample_push(bike.get(), &bike->front_contact);
    ASSERT_EQ(queued(), 1);
    bike->front_contact.contact.depth = 0;
    float before = height(100, 100), before_p = height(100, 98);
    rut_apply(bike.get());
    EXPECT_EQ(queued(), 0);
    // A refused sample must still leave the ring, or it would block those behind it.
    EXPECT_EQ(bike->ruts.read, 1);
    EXPECT_EQ(height(100, 100), before);
    EXPECT_EQ(height(100, 98), before_p);

    // Pushed the other way the raise goes downhill: dug.
    press(100, 100, 0, -200);
    rut_sample_push(bike.get(), &bike->front_contact);
    bike->front_contact.contact.depth = 0;
    rut_apply(bike.get());
    // Looser than the 1e-6 used on flat ground: heights near -100 are floats about 8e-6 apart.
    EXPECT_NEAR(height(100, 100), before - 100.0f / 2048.0f, 1e-4f);
}

TEST_F(RutsTest, LockedTerrainConsumesSamplesUnchanged)
{
    chassis_at(100, 100);
    press(40, 60, 0, 200);
    rut_sample_push(bike.get(), &bike->front_contact);
    bike->front_contact.contact.depth = 0;
    // Samples that come due while the terrain is locked are discarded, not kept for after the
    // unlock.
    g_terrain->deform_lock = 1;
    rut_apply(bike.get());
    g_terrain->deform_lock = 0;
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(height(40, 60), 0.0f);
}
