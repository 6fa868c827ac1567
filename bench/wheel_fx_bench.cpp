// CPU cost of the wheel effects: one update of a full roost pool, and one
// tick of rut digging (four dig pairs).
#include <benchmark/benchmark.h>

#include "bench/terrain_bench_util.h"
#include "bike/physics/bike.h"
#include "bike/draw/roost.h"
#include "bike/draw/ruts.h"
#include "bike/physics/world.h"

#include <memory>

static void roost_update_full_pool(benchmark::State &state)
{
    Terrain *t = bench_terrain(8);
    g_terrain = t;
    RoostType type = {};
    type.splash = 1;
    type.drag = 0.5f;
    type.grow = 1;
    for (RoostParticle &p : g_roost_pool)
        p.billboard = -1;
    for (auto _ : state) {
        // The pool is emptied and refilled with the timer stopped, so each timed update starts
        // from the same full pool however many particles the last one retired.
        state.PauseTiming();
        roost_pool_reset();
        for (int i = 0; i < ROOST_POOL_SIZE; i++) {
            // Lays the particles out in rows of 200, one foot apart in x and ten between rows in
            // z: i = 450 starts at x 70, z 40.
            float p[3] = {(float)(i % 200) + 20, 200, (float)(i / 200) * 10 + 20}, v[3] = {1, 5, 1};
            roost_particle_emit(p, v, &type);
        }
        state.ResumeTiming();
        roost_particles_update();
    }
    // g_terrain goes back to the game's record before t is freed, so it is not left pointing at
    // freed memory.
    g_terrain = &g_terrain_record;
    bench_terrain_free(t);
}
BENCHMARK(roost_update_full_pool);

static void rut_dig_tick(benchmark::State &state)
{
    Terrain *t = bench_terrain(8);
    g_terrain = t;
    g_erode = 50;
    for (TileErosion &e : t->tile_erosion)
        tile_erosion_defaults(&e);
    // The world has to exist before dBodyCreate can put the chassis body in it.
    physics_world_create();
    std::unique_ptr<Bike> bike(new Bike());
    bike->bodies[BODY_CHASSIS] = dBodyCreate(g_world);
    dBodySetPosition(bike->bodies[BODY_CHASSIS], 400, 10, 400);
    for (auto _ : state) {
        state.PauseTiming();
        // Both cursors return to 0 before the four samples are appended; otherwise write would
        // climb with each iteration. The samples sit at x 50, 60, 70 and 80.
        bike->ruts.read = bike->ruts.write = 0;
        for (int i = 0; i < 4; i++) {
            RutSample s = {50.0f + 10 * i, 60, 0, 400};
            bike->ruts.samples[bike->ruts.write++] = s;
        }
        state.ResumeTiming();
        rut_apply(bike.get());
    }
    physics_world_destroy();
    // Erosion and the terrain pointer are globals, put back so that later cases do not inherit
    // them.
    g_erode = 0;
    g_terrain = &g_terrain_record;
    bench_terrain_free(t);
}
BENCHMARK(rut_dig_tick);
