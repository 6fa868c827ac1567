// What posing costs: one record written, one blend, and posing one remote
// rider from its full ring at a tick between two records (the race tick does
// this for every remote slot).
#include "bike/physics/bike_state.h"
#include "bike/physics/state_history.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"

#include <benchmark/benchmark.h>

#include <cstring>

// Counted up before use, so the first texture gets id 1 and no two share an id. Nothing is
// uploaded.
static TextureId g_bench_next_id;
static TextureId bench_texture_create(const MipChain *, int, int, int, int) { return ++g_bench_next_id; }
static void bench_texture_destroy(TextureId) {}
static void bench_texture_replace(TextureId, const MipChain *, int, int, int) {}
static const TextureBackend BENCH_TEXTURE_BACKEND = {bench_texture_create, bench_texture_destroy,
                                                     bench_texture_replace};

// One sleeping bike on a built terrain. The terrain and the physics world are reached through
// globals, so only one of these should exist at a time.
struct BenchWorld {
    Terrain terrain;
    Bike *bike = nullptr;

    BenchWorld()
    {
        g_texture_backend = &BENCH_TEXTURE_BACKEND;
        g_model_backend = &MODEL_BACKEND_NONE;
        memset(&terrain, 0, sizeof(terrain));
        TerrainBuildParams p = {};
        p.log2_tiles = 7;
        p.spacing = 4;
        p.texture_method = 1;
        p.tile_count = 1;
        terrain_build(&terrain, &p);
        g_terrain = &terrain;
        // The world has to be there before a bike can be made in it.
        physics_world_create();
        bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        bike_translate(bike, 500, 10, 500);
        bike_sleep(bike);
    }
    // Takes things down in the reverse order of the constructor: the bike, its world, then the
    // ground.
    ~BenchWorld()
    {
        bike_destroy(bike);
        physics_world_destroy();
        terrain_release_memory(&terrain);
    }
};

static void bike_state_encode_bench(benchmark::State &state)
{
    BenchWorld world;
    BikeStateRecord r;
    for (auto _ : state) {
        bike_state_encode(world.bike, &r);
        // Makes the compiler treat the record as used, or it could drop the work being timed.
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(bike_state_encode_bench);

static void bike_state_interpolate_bench(benchmark::State &state)
{
    BenchWorld world;
    BikeStateRecord a, b, out;
    bike_state_encode(world.bike, &a);
    // Moves the bike between the two records so that they differ. The weight 0.37 lies inside the
    // interval, so neither record can simply be copied.
    bike_translate(world.bike, 3, 0.5f, -2);
    bike_state_encode(world.bike, &b);
    for (auto _ : state) {
        bike_state_interpolate(&out, &a, &b, 0.37f);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(bike_state_interpolate_bench);

// The ring full, posed at a tick in its middle: the longest walk there is.
static void state_history_apply_bench(benchmark::State &state)
{
    BenchWorld world;
    g_bikes[0] = world.bike;
    g_rider_kind[0] = RIDER_REMOTE;
    state_history_clear(0);
    // Records for ticks 0, 4, 8 up to 796, each a quarter unit further along x.
    for (int i = 0; i < 200; i++) {
        bike_translate(world.bike, 0.25f, 0, 0);
        BikeStateRecord r;
        bike_state_encode(world.bike, &r);
        add_state_to_history(0, &r, 4 * i);
    }
    // The tick asked for is 4 * 73 + 2 = 294, halfway between the records of ticks 292 and 296, so
    // each call has to blend two of them.
    for (auto _ : state)
        state_history_apply(0, 4 * (200 - 127) + 2);
    // The slot must let go of the bike before the end of this scope, where the BenchWorld
    // destructor destroys it.
    g_bikes[0] = nullptr;
    state_history_clear(0);
}
BENCHMARK(state_history_apply_bench);
