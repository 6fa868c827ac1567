// A headless bike over a flat 1024 ft terrain (ground at 0), with the state
// history, the slot table and the demo globals put back after each test.
#pragma once

#include "bike/physics/bike_state.h"
#include "bike/physics/state_history.h"
#include "tests/bike/physics/bike_fixture.h"
#include "tests/terrain/terrain_fixture.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <cmath>

class StateTest : public BikeTest {
protected:
    // Owns the ground, while g_terrain merely borrows it.
    TerrainPtr terrain;
    Terrain *saved_terrain = nullptr;
    Stream *saved_demo_in = nullptr;
    int saved_demo_version = 0;
    Bike *saved_bikes[MAX_RIDERS] = {};
    int saved_kinds[MAX_RIDERS] = {};

    // Everything is saved before the terrain is asserted, because TearDown runs even when SetUp
    // fails and would otherwise put back the empty defaults.
    void SetUp() override
    {
        BikeTest::SetUp();
        saved_terrain = g_terrain;
        saved_demo_in = g_demo_in;
        saved_demo_version = g_demo_version;
        memcpy(saved_bikes, g_bikes, sizeof(saved_bikes));
        memcpy(saved_kinds, g_rider_kind, sizeof(saved_kinds));
        terrain = terrain_make(terrain_params(7, 4.0f));
        ASSERT_TRUE(terrain);
        g_terrain = terrain.get();
        g_demo_in = nullptr;
        g_demo_version = 0;
        state_history_clear_all();
        make();
    }

    // The globals go back before the terrain is freed, so g_terrain never points at a dead one.
    // The base class comes last, mirroring SetUp.
    void TearDown() override
    {
        state_history_clear_all();
        memcpy(g_bikes, saved_bikes, sizeof(saved_bikes));
        memcpy(g_rider_kind, saved_kinds, sizeof(saved_kinds));
        g_demo_in = saved_demo_in;
        g_demo_version = saved_demo_version;
        g_terrain = saved_terrain;
        terrain.reset();
        BikeTest::TearDown();
    }

    // The bike in its rest pose, turned by angle about the axis, then moved by d.
    // The awake level stays as it was.
    void pose(float dx, float dy, float dz, float ax = 0, float ay = 1, float az = 0, float angle = 0)
    {
        float level = bike->awake_level;
        // Starting from the rest pose makes each call absolute: two calls in a row do not add up.
        bike_reset_pose(bike);
        bike->awake_level = level;
        if (angle != 0)
            bike_rotate(bike, ax, ay, az, angle);
        bike_translate(bike, dx, dy, dz);
    }

    BikeStateRecord encode()
    {
        BikeStateRecord r;
        bike_state_encode(bike, &r);
        return r;
    }
};

// Reads the lowest byte first: 0x34 followed by 0x12 gives 0x1234. At most 4 bytes fit the result.
inline uint32_t record_field(const BikeStateRecord &r, int at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v |= (uint32_t)r.bytes[at + i] << (8 * i);
    return v;
}

// The inverse of record_field. Bits of v above the given bytes are dropped without notice.
inline void record_set(BikeStateRecord &r, int at, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++)
        r.bytes[at + i] = (uint8_t)(v >> (8 * i));
}

// Returns 0 at the first infinite or NaN component. Only the quaternion, k == 1, has four; the
// vectors' fourth element is ODE's padding and is not read.
inline int bike_bodies_finite(const Bike *bike)
{
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal *v[4] = {dBodyGetPosition(bike->bodies[b]), dBodyGetQuaternion(bike->bodies[b]),
                             dBodyGetLinearVel(bike->bodies[b]), dBodyGetAngularVel(bike->bodies[b])};
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < (k == 1 ? 4 : 3); i++)
                if (!std::isfinite(v[k][i]))
                    return 0;
    }
    return 1;
}
