/*
 * Tests when wheels throw particles and how those particles live and die in a fixed pool. The
 * emission tests give a terrain tile an emitter, set a wheel's velocities by hand, call the emit
 * functions and inspect the list at g_roost_live. The others insert particles directly with
 * roost_particle_emit and step them with roost_particles_update. The pool is global, so a test
 * that counts one tick's particles has to reset it first. The base fixture restores the globals
 * and seeds the random numbers, which keeps the statistical bounds repeatable.
 */
#include "tests/bike/draw/wheel_fx_fixture.h"

#include "bike/physics/bike.h"
#include "bike/draw/roost.h"
#include "bike/physics/race_clock.h"

#include <cmath>

typedef WheelFxTest RoostTest;

// Rolls a wheel forward along z at speed (ft/s) with the tread not slipping.
static void wheel_roll(const WheelContact &w, float speed, float spin)
{
    dBodySetLinearVel(w.body, 0, 0, speed);
    // The wheel has radius 1 and its contact point lies straight below the centre, so spin moves
    // that point by -spin along z. Speed 20 with spin 20 leaves it at rest, while speed 10 with
    // spin 50 drags it at -40.
    dBodySetAngularVel(w.body, spin, 0, 0);
}

// Copies the body's velocity at the contact point into the contact record. wheel_roll changes only
// the body, so call this after it wherever slip matters.
static void contact_point_velocity(WheelContact *w)
{
    dVector3 pv;
    dBodyGetPointVel(w->body, w->contact.point[0], w->contact.point[1], w->contact.point[2], pv);
    for (int k = 0; k < 3; k++)
        w->contact.point_velocity[k] = (float)pv[k];
}

TEST_F(RoostTest, DensitySetsTheLimitPerWheelAndTick)
{
    make_terrain();
    emitter(0, 0, 2)->count = 10;  // a splash: any moving wheel throws
    Bike bike = {};
    bike.front_contact = make_wheel(50, 50);
    bike.rear_contact = make_wheel(60, 50);
    wheel_roll(bike.front_contact, 20, 20);
    wheel_roll(bike.rear_contact, 20, 20);
    // The limit per wheel works out as density / 100. Density 100 gives 1, so 2 for both wheels;
    // 250 gives 2.5, thrown as 2 or 3, so 4 to 6; 1000 gives 10, which the emitter's count of 10
    // just fills.
    struct Case {
        int density;
        int min_per_tick, max_per_tick;
    } cases[] = {{0, 0, 0}, {100, 2, 2}, {250, 4, 6}, {1000, 20, 20}};
    for (const Case &c : cases) {
        g_roost_frequency = c.density;
        int total = 0;
        for (int tick = 0; tick < 50; tick++) {
            // Nothing ages the particles here, so without the reset the count would include
            // earlier ticks.
            roost_pool_reset();
            wheel_roost_emit(&bike, 1);
            int n = roost_live_count();
            EXPECT_GE(n, c.min_per_tick) << c.density;
            EXPECT_LE(n, c.max_per_tick) << c.density;
            total += n;
        }
        if (c.density == 250) {
            EXPECT_GT(total, 50 * 4);  // both 2 and 3 occur
            EXPECT_LT(total, 50 * 6);
        }
    }
}

TEST_F(RoostTest, FractionalCountEmitsInThatShareOfTicks)
{
    make_terrain();
    // A count below one acts as a chance per tick: 10000 ticks should give about 3000 particles.
    // The 200 allowed either way is over four sigma.
    emitter(0, 0, 2)->count = 0.3f;
    WheelContact w = make_wheel(50, 50);
    wheel_roll(w, 20, 20);
    mt_seed(2024);
    int total = 0;
    for (int tick = 0; tick < 10000; tick++) {
        g_tick = tick;
        roost_pool_reset();
        wheel_roost_emit_one(&w, 1, 10, 6.2831853f);
        total += roost_live_count();
    }
    // Binomial(10000, 0.3): sigma about 46.
    EXPECT_GT(total, 3000 - 200);
    EXPECT_LT(total, 3000 + 200);
}

TEST_F(RoostTest, SlowRollingThrowsNoRoostButStillSplashes)
{
    make_terrain();
    RoostType *roost = emitter(0, 0, 1);
    roost->count = 1;
    // The contact point is at rest, so its slip of 0 stays under this threshold and kind 1 throws
    // nothing.
    roost->slip_threshold = 4;
    WheelContact w = make_wheel(50, 50);
    wheel_roll(w, 20, 20);  // rolling: the contact point stands still
    contact_point_velocity(&w);
    wheel_roost_emit_one(&w, 1, 5, 6.2831853f);
    EXPECT_EQ(roost_live_count(), 0);

    // The kind 1 emitter stays in slot 0, so the single particle expected next also shows that the
    // slip threshold does not hold back kind 2.
    RoostType *splash = emitter(0, 1, 2);
    splash->count = 1;
    wheel_roost_emit_one(&w, 1, 5, 6.2831853f);
    ASSERT_EQ(roost_live_count(), 1);
    EXPECT_EQ(g_roost_live->type, splash);
    // 45 degrees up and to one side, at the ground speed.
    EXPECT_GT(g_roost_live->velocity[1], 0);
    EXPECT_NE(g_roost_live->velocity[0], 0);
    EXPECT_NEAR(g_roost_live->velocity[2], 0, 1e-4);

    // Standing still: no direction to spray, so no splash.
    wheel_roll(w, 0, 0);
    // The splash from the moving wheel is still live and would be counted again.
    roost_pool_reset();
    wheel_roost_emit_one(&w, 1, 5, 6.2831853f);
    EXPECT_EQ(roost_live_count(), 0);
}

TEST_F(RoostTest, SpinningWheelAngleIsCutOnlyByTheLimit)
{
    make_terrain();
    RoostType *roost = emitter(0, 0, 1);
    roost->count = 1;
    roost->slow_angle = 0;
    roost->fast_angle = 2;
    roost->slow_speed = 0;
    roost->fast_speed = 100;  // |w|^2 = 2500 gives a quarter: 0.5 rad
    WheelContact w = make_wheel(50, 50);
    wheel_roll(w, 10, 50);  // the tread runs faster than the ground
    contact_point_velocity(&w);
    // The first limit is a full turn, so the 0.5 rad from the spin decides. The second, pi/8 or
    // about 0.39 rad, is smaller and cuts it.
    struct Case {
        float limit, expected_max;
    } cases[] = {{6.2831853f, 0.5f}, {3.14159265f / 8, 3.14159265f / 8}};
    for (const Case &c : cases) {
        float largest = 0;
        for (int i = 0; i < 400; i++) {
            roost_pool_reset();
            wheel_roost_emit_one(&w, 1, 1, c.limit);
            ASSERT_EQ(roost_live_count(), 1);
            // The first particle of a tick starts on the turned point itself.
            const float *p = g_roost_live->position;
            // Angle around the wheel centre (50, 1, 50), measured from straight down: the contact
            // point (50, 0, 50) gives atan2(0, 1) = 0, and turning toward +z makes it positive.
            float angle = std::atan2(p[2] - 50.0f, -(p[1] - 1.0f));
            EXPECT_LE(angle, c.expected_max + 1e-4f);
            EXPECT_GE(angle, -1e-6f);
            largest = std::fmax(largest, angle);
        }
        // The largest of 400 draws must come within 5% of the bound, so an angle that is always
        // too small fails as well.
        EXPECT_GT(largest, c.expected_max * 0.95f) << c.limit;
    }
}

TEST_F(RoostTest, FullPoolRefusesAndChangesNothing)
{
    make_terrain();
    RoostType *t = emitter(0, 0, 1);
    float p[3] = {1, 2, 3}, v[3] = {0, 1, 0};
    for (int i = 0; i < ROOST_POOL_SIZE; i++)
        ASSERT_EQ(roost_particle_emit(p, v, t), 1);
    EXPECT_EQ(g_roost_free, nullptr);
    RoostParticle *head = g_roost_live;
    // Differs from p, so a refused emit that still wrote to the head particle would show up as 9
    // in the last check.
    float q[3] = {9, 9, 9};
    EXPECT_EQ(roost_particle_emit(q, v, t), 0);
    EXPECT_EQ(g_roost_live, head);
    EXPECT_EQ(roost_live_count(), ROOST_POOL_SIZE);
    EXPECT_EQ(head->position[0], 1);
}

TEST_F(RoostTest, OnlyFallingParticlesDieBelowTheGround)
{
    make_terrain(0, 0);
    RoostType *t = emitter(0, 0, 1);
    t->drag = 0;
    float below[3] = {50, -2, 50}, up[3] = {0, 20, 0};
    ASSERT_EQ(roost_particle_emit(below, up, t), 1);
    RoostParticle *particle = g_roost_live;
    int ticks = 0;
    // The tick cap keeps a particle that fails to die from hanging the test.
    while (g_roost_live && ticks < 1000) {
        roost_particles_update();
        ticks++;
        if (g_roost_live) {
            EXPECT_TRUE(particle->velocity[1] >= 0 || particle->position[1] >= 0) << ticks;
        }
    }
    ASSERT_EQ(g_roost_live, nullptr);
    // Up 20 ft/s against 32 ft/s^2, out of the ground and back: well over a second.
    EXPECT_GT(ticks, 128);
    // The dead particle goes to the head of the free list with its last position intact, so the
    // pointer kept from before can still be read.
    EXPECT_EQ(g_roost_free, particle);
    EXPECT_LT(particle->position[1], 0);
}

TEST_F(RoostTest, SpriteFollowsGrowsAndFadesClamped)
{
    make_terrain();
    RoostType *t = emitter(0, 0, 1);
    t->a = 25;
    t->fade_a = -10;
    t->r = 250;
    t->fade_r = 10;
    t->grow = 128;
    t->size = 0.5f;
    Billboard none = {};
    // The fixture leaves the particles without billboards (index -1); here each gets its own.
    for (RoostParticle &p : g_roost_pool) {
        ASSERT_TRUE(vesk_grow_array_append(&g_billboards, &none));
        p.billboard = g_billboards.count - 1;
    }
    roost_pool_reset();
    float p[3] = {50, 10, 50}, v[3] = {0, 0, 0};
    ASSERT_EQ(roost_particle_emit(p, v, t), 1);
    Billboard *sprite = (Billboard *)g_billboards.data + g_roost_live->billboard;
    EXPECT_EQ(sprite->texture, 7u);
    EXPECT_EQ(sprite->width, 0.5f);
    // Fades apply once per tick: alpha goes 25, 15, 5, then -5 held at 0, while red goes 250 to
    // 260 held at 255.
    const int alpha[] = {15, 5, 0, 0};
    for (int expected : alpha) {
        roost_particles_update();
        EXPECT_EQ(sprite->color[3], expected);
        EXPECT_EQ(sprite->color[0], 255);
    }
    // Growth is per second, unlike the fades: 128 over 128 ticks adds 1 ft a tick, so four updates
    // add 4.
    EXPECT_FLOAT_EQ(sprite->width, 0.5f + 4 * 1.0f);
    EXPECT_EQ(sprite->y, g_roost_live->position[1]);
    // Falling to the ground hides it.
    for (int i = 0; i < 400 && g_roost_live; i++)
        roost_particles_update();
    EXPECT_EQ(g_roost_live, nullptr);
    EXPECT_EQ(sprite->texture, 0u);
}
