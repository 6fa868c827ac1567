// A bike riding on generated ground through the headless race tick: the
// ground goes into g_terrain, the bike into slot 0, and a script sets the
// controls each tick. The bikes have the stock collision shapes, so a bike
// that tips over lies on its frame and rider. Everything global is put back
// after the test.
#pragma once

#include "bike/physics/physics.h"
#include "game/race/race_tick.h"
#include "terrain/terrain.h"
#include "tests/bike/physics/bike_fixture.h"
#include "tests/bike/physics/stock_shapes_cache.h"
#include "tests/terrain/terrain_fixture.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"

#include <cmath>
#include <functional>

// Grip 1 at every speed and a light rolling resistance on tile type 0.
inline void riding_tile_set(Terrain *t)
{
    for (int k = 0; k < 8; k++) {
        t->tile_friction_speed[0][k] = 0;
        t->tile_friction[0][k] = 0;
        t->tile_roll_speed[0][k] = 0;
        t->tile_roll[0][k][0] = t->tile_roll[0][k][1] = 0;
    }
    t->tile_friction_speed[0][0] = 1;
    t->tile_friction[0][0] = 1;
    t->tile_roll_speed[0][0] = 1;
    t->tile_roll[0][0][0] = 5;
    t->tile_roll[0][0][1] = 15;
}

struct RidingControls {
    float throttle = 0, clutch = 1, front_brake = 0, rear_brake = 0, steer = 0, dab = 0, back_up = 0;
};

class RidingTest : public BikeTest {
protected:
    TerrainPtr ground;
    Terrain *saved_terrain = nullptr;
    int32_t saved_tick = 0, saved_start_tick = 0;
    std::function<void(Bike *)> script;
    RidingControls controls;

    void SetUp() override
    {
        BikeTest::SetUp();
        stock_shapes_cache();
        saved_terrain = g_terrain;
        saved_tick = g_tick;
        saved_start_tick = g_start_tick;
        g_tick = 0;
        g_start_tick = 0;
    }

    void TearDown() override
    {
        g_bikes[0] = nullptr;
        g_rider_kind[0] = RIDER_LOCAL;
        g_terrain = saved_terrain;
        g_tick = saved_tick;
        g_start_tick = saved_start_tick;
        BikeTest::TearDown();
        ground.reset();
    }

    // Ground of 2^n tiles a side, samples spacing feet apart.
    void ground_make(int n, float spacing, TerrainHeightFunction height = nullptr, void *user = nullptr)
    {
        ground = terrain_make(terrain_params(n, spacing, height, user));
        ASSERT_TRUE(ground);
        riding_tile_set(ground.get());
        g_terrain = ground.get();
    }

    // A bike of that model at (x, z) on the ground, turned by heading about
    // the vertical (0 faces -z), lifted clear of the ground.
    Bike *bike_at(float x, float z, float heading = 0, const char *model = "crf450(2013)")
    {
        make(model);
        if (heading != 0)
            bike_rotate(bike, 0, 1, 0, heading);
        bike_translate(bike, x, terrain_height(g_terrain, x, z), z);
        EXPECT_TRUE(bike_place_on_ground(bike));
        g_bikes[0] = bike;
        g_rider_kind[0] = RIDER_LOCAL;
        return bike;
    }

public:
    // The race tick's control callback: the script, then the controls record.
    static void apply_controls(void *user, int, Bike *b)
    {
        RidingTest *self = (RidingTest *)user;
        if (self->script)
            self->script(b);
        const RidingControls &c = self->controls;
        bike_set_throttle(b, c.throttle);
        bike_set_clutch(b, c.clutch);
        bike_set_front_brake(b, c.front_brake);
        bike_set_rear_brake(b, c.rear_brake);
        bike_set_steer(b, c.steer);
        bike_set_dab(b, c.dab);
        bike_set_back_up(b, c.back_up);
    }

protected:
    void run(double seconds)
    {
        int ticks = (int)(seconds * 128);
        for (int i = 0; i < ticks; i++)
            race_tick_headless(apply_controls, this);
    }

    // Runs until pred holds or the time is up; 1 when it held.
    int run_until(double seconds, const std::function<bool()> &pred)
    {
        int ticks = (int)(seconds * 128);
        for (int i = 0; i < ticks; i++) {
            race_tick_headless(apply_controls, this);
            if (pred())
                return 1;
        }
        return 0;
    }

    // Sets the whole bike rolling at rate rad/s about the line where it meets
    // the ground, along its heading (a positive rate rolls it to the right).
    void roll_kick(double rate)
    {
        dBodyID chassis = bike->bodies[BODY_CHASSIS];
        dVector3 forward;
        dBodyVectorToWorld(chassis, 0, 0, -1, forward);
        double length = sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
        double w[3] = {forward[0] / length * rate, 0, forward[2] / length * rate};
        const dReal *c = dBodyGetPosition(chassis);
        double ground[3] = {c[0], terrain_height(g_terrain, (float)c[0], (float)c[2]), c[2]};
        for (int i = 0; i < BIKE_BODIES; i++) {
            dBodyID b = bike->bodies[i];
            const dReal *p = dBodyGetPosition(b), *v = dBodyGetLinearVel(b), *a = dBodyGetAngularVel(b);
            double r[3] = {p[0] - ground[0], p[1] - ground[1], p[2] - ground[2]};
            dBodySetAngularVel(b, a[0] + w[0], a[1] + w[1], a[2] + w[2]);
            dBodySetLinearVel(b, v[0] + w[1] * r[2] - w[2] * r[1], v[1] + w[2] * r[0] - w[0] * r[2],
                              v[2] + w[0] * r[1] - w[1] * r[0]);
        }
    }

    float speed() const { return body_speed(bike->bodies[BODY_CHASSIS]); }
    float lean() const { return body_lean_angle(bike->bodies[BODY_CHASSIS]); }
    const dReal *chassis_pos() const { return dBodyGetPosition(bike->bodies[BODY_CHASSIS]); }
    const dReal *chassis_vel() const { return dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]); }

    bool bodies_finite() const
    {
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal *p = dBodyGetPosition(bike->bodies[i]);
            const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(p[k]) || !std::isfinite(v[k]))
                    return false;
        }
        return std::isfinite(bike->engine_speed);
    }
};
