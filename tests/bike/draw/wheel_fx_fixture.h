// A flat terrain in place of the game's, a free wheel body standing on it, and
// the roost pool and billboards saved and restored around each test.
#pragma once

#include "bike/physics/contact.h"
#include "bike/draw/roost.h"
#include "files/services.h"
#include "bike/draw/ruts.h"
#include "bike/physics/race_clock.h"
#include "tests/bike/physics/ode_fixture.h"
#include "tests/terrain/terrain_fixture.h"
#include "track/billboard.h"

#include <cstdlib>
#include <cstring>
#include <vector>

class WheelFxTest : public OdeTest {
protected:
    TerrainPtr terrain;
    Terrain *saved_terrain = nullptr;
    GrowArray saved_billboards = {};
    std::vector<RoostParticle> saved_pool;
    RoostParticle *saved_live = nullptr, *saved_free = nullptr;
    int32_t saved_frequency = 0, saved_tick = 0;
    float saved_erode = 0;
    float plane[2] = {0, 0};

    void SetUp() override
    {
        OdeTest::SetUp();
        saved_terrain = g_terrain;
        saved_billboards = g_billboards;
        memset(&g_billboards, 0, sizeof g_billboards);
        g_billboards.element_size = sizeof(Billboard);
        saved_pool.assign(g_roost_pool, g_roost_pool + ROOST_POOL_SIZE);
        saved_live = g_roost_live;
        saved_free = g_roost_free;
        saved_frequency = g_roost_frequency;
        saved_tick = g_tick;
        saved_erode = g_erode;
        for (RoostParticle &p : g_roost_pool)
            p.billboard = -1;
        roost_pool_reset();
        mt_seed(12345);
    }

    void TearDown() override
    {
        free(g_billboards.data);
        g_billboards = saved_billboards;
        std::copy(saved_pool.begin(), saved_pool.end(), g_roost_pool);
        g_roost_live = saved_live;
        g_roost_free = saved_free;
        g_roost_frequency = saved_frequency;
        g_tick = saved_tick;
        g_erode = saved_erode;
        g_terrain = saved_terrain;
        terrain.reset();
        OdeTest::TearDown();
    }

    // A terrain h = a x + b z (spacing 1 ft, 256 ft across) made the game's.
    Terrain *make_terrain(float a = 0, float b = 0, int log2_tiles = 7)
    {
        plane[0] = a;
        plane[1] = b;
        terrain = terrain_make(terrain_params(log2_tiles, 1.0f, height_plane, plane));
        g_terrain = terrain.get();
        return g_terrain;
    }

    // A wheel of radius 1 at (x, 1, z) touching the ground below it; its x axis is the axle.
    WheelContact make_wheel(float x, float z)
    {
        WheelContact w = {};
        w.body = dBodyCreate(g_world);
        dBodySetPosition(w.body, x, 1, z);
        w.axle[0] = 1;
        w.ring_radius = 0.8f;
        w.tube_radius = 0.2f;
        w.contact.point[0] = x;
        w.contact.point[1] = 0;
        w.contact.point[2] = z;
        w.contact.normal[1] = 1;
        w.contact.depth = 0.01f;
        return w;
    }

    RoostType *emitter(int tile, int slot, int kind)
    {
        RoostType *t = &g_terrain->tile_roost[tile][slot];
        roost_type_defaults(t, 7);
        t->splash = kind;
        t->vscale = 1;
        t->randomize = 0;
        return t;
    }
};

inline int roost_live_count()
{
    int n = 0;
    for (RoostParticle *p = g_roost_live; p; p = p->next)
        n++;
    return n;
}
