// The race tick with the bikes the game races: every bike carries its stock
// collision shapes, and every case starts from state of its own (a physics
// world, search folders, shape cache and track set up afresh, and torn down
// after). Each case is named by the number of riders it really simulates.
//
// game_race/highmoor/N: race start on the full-size sample track with N
// computer riders from the roster, then 40 s of race_tick as the game runs it.
// synthetic_grid/bumpy/N: N bikes driven by a simple controller in a grid over
// generated bumpy ground (no track, no statues, no computer riders), with the
// tick split into its phases.
//
// Counters: real_time_x (simulated seconds per wall-clock second) and
// own_over_step, the time of everything but ODE's dWorldStep over the time of
// dWorldStep itself, which this program wraps (-Wl,--wrap=dWorldStep).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/headless_backends.h"
#include "bench/terrain_bench_util.h"
#include "bike/physics/physics.h"
#include "files/shape.h"
#include "bike/physics/world.h"
#include "files/paths.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/track_load.h"

#ifndef KV_BENCH_DATA_DIR
#define KV_BENCH_DATA_DIR "."
#endif

namespace {

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double s_step_seconds;
long s_step_calls;

} // namespace

extern "C" {
int __real_dWorldStep(dWorldID world, dReal stepsize);

// Every dWorldStep of the program passes through here and is timed.
int __wrap_dWorldStep(dWorldID world, dReal stepsize)
{
    auto t0 = std::chrono::steady_clock::now();
    int r = __real_dWorldStep(world, stepsize);
    s_step_seconds += seconds_since(t0);
    s_step_calls++;
    return r;
}
}

namespace {


// What a case changes, saved at its start and put back at its end.
struct CaseState {
    Terrain *terrain;
    const TextureBackend *textures;
    const ModelBackend *models;
};

void shape_cache_clear()
{
    for (int i = 0; g_shape_cache.data && i < g_shape_cache.count; i++)
        free(*(Shape **)grow_array_at(&g_shape_cache, i));
    grow_array_free(&g_shape_cache);
}

// Search folders first: a bike made before them finds none of its shapes.
CaseState case_begin()
{
    CaseState saved = {g_terrain, g_texture_backend, g_model_backend};
    g_texture_backend = &BENCH_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    g_track_load_screen = {no_frame, nullptr, nullptr};
    for (int i = 0; i < g_search_folder_count; i++) {
        free(g_search_folders[i]);
        g_search_folders[i] = nullptr;
    }
    g_search_folders[0] = strdup(KV_BENCH_DATA_DIR "/");
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;
    shape_cache_clear();
    g_tick = 0;
    g_start_tick = 0;
    s_step_seconds = 0;
    s_step_calls = 0;
    physics_world_create();
    return saved;
}

void case_end(const CaseState &saved)
{
    for (int m = 0; m < MAX_RIDERS; m++) {
        if (g_bikes[m])
            bike_destroy(g_bikes[m]);
        g_bikes[m] = nullptr;
        g_rider_kind[m] = RIDER_LOCAL;
    }
    g_standings_count = 0;
    physics_world_destroy();
    shape_cache_clear();
    g_terrain = saved.terrain;
    g_texture_backend = saved.textures;
    g_model_backend = saved.models;
}

// Bikes without their collision shapes would collide only their tyres.
int bikes_without_shapes()
{
    int missing = 0;
    for (int m = 0; m < MAX_RIDERS; m++) {
        const Bike *b = g_bikes[m];
        if (b && !(b->frame_shape && b->fork_upper_shape && b->fork_lower_shape && b->swingarm_shape &&
                   b->rider_shape && b->front_wheel_shape && b->rear_wheel_shape))
            missing++;
    }
    return missing;
}

int bikes_present()
{
    int n = 0;
    for (int m = 0; m < MAX_RIDERS; m++)
        n += g_bikes[m] != nullptr;
    return n;
}

void tick_counters(benchmark::State &state, double ticks, double total, double step)
{
    state.counters["ticks_per_s"] = ticks / total;
    state.counters["real_time_x"] = ticks / 128.0 / total;
    state.counters["mean_us"] = 1e6 * total / ticks;
    state.counters["world_step_pct"] = 100 * step / total;
    state.counters["own_over_step"] = step > 0 ? (total - step) / step : 0;
}

void game_race_bench(benchmark::State &state, int riders)
{
    CaseState saved = case_begin();
    g_terrain = &g_terrain_record;
    g_track_dirs = nullptr;
    g_track_count = 0;
    g_cfg_track_name = "highmoor";
    g_learn_lines = 0;
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < riders; m++)
        lineup[m] = ENTRY_ROBOT;
    double total = 0, step = 0, ticks = 0;
    for (auto _ : state) {
        g_tick = 0; // the roster's seed
        race_start(lineup, 0, 0, 0, 3, 2);
        if (g_standings_count != riders || bikes_present() != riders) {
            state.SkipWithError("highmoor did not start with the riders asked for");
            break;
        }
        if (bikes_without_shapes()) {
            state.SkipWithError("bikes without their collision shapes");
            break;
        }
        s_step_seconds = 0;
        s_step_calls = 0;
        auto t0 = std::chrono::steady_clock::now();
        for (int t = 0; t < 40 * 128; t++)
            race_tick();
        total += seconds_since(t0);
        step += s_step_seconds;
        ticks += 40 * 128;
    }
    if (total > 0) {
        state.counters["riders"] = bikes_present();
        tick_counters(state, ticks, total, step);
    }
    track_unload();
    case_end(saved);
}

void bench_controls(Bike *bike, int slot)
{
    float v = body_speed(bike->bodies[BODY_CHASSIS]);
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, v < 25 ? 0.7f : 0.0f);
    bike_set_steer(bike, 0.4f * sinf((float)(g_tick + slot * 97) * 0.01f));
}

void synthetic_grid_bench(benchmark::State &state, int bikes)
{
    const int ticks = 30 * 128;
    CaseState saved = case_begin();
    Terrain *ground = bench_terrain(8);
    for (int k = 0; k < 8; k++) {
        ground->tile_friction_speed[0][k] = 0;
        ground->tile_friction[0][k] = 0;
        ground->tile_roll_speed[0][k] = 0;
    }
    ground->tile_friction_speed[0][0] = 1;
    ground->tile_friction[0][0] = 1;
    ground->tile_roll_speed[0][0] = 1;
    ground->tile_roll[0][0][0] = 5;
    ground->tile_roll[0][0][1] = 15;
    g_terrain = ground;

    double collide = 0, step = 0, physics = 0, total = 0;
    std::vector<double> tick_times;
    for (auto _ : state) {
        g_tick = 0;
        for (int i = 0; i < bikes; i++) {
            Bike *bike = bike_create("crf450(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
            // A grid of bikes 16 ft apart across the middle of the field.
            float x = 100.0f + (float)(i % 16) * 16.0f, z = 150.0f + (float)(i / 16) * 30.0f;
            bike_translate(bike, x, terrain_height(g_terrain, x, z), z);
            bike_place_on_ground(bike);
            bike_set_auto_shift(bike, 1);
            bike_set_auto_dab(bike, 1);
            g_bikes[i] = bike;
            g_rider_kind[i] = RIDER_COMPUTER;
        }
        if (bikes_present() != bikes || bikes_without_shapes()) {
            state.SkipWithError("bikes missing or without their collision shapes");
            break;
        }
        s_step_seconds = 0;
        tick_times.clear();
        tick_times.reserve(ticks);
        for (int t = 0; t < ticks; t++) {
            auto t0 = std::chrono::steady_clock::now();
            race_tick_collide();
            auto t1 = std::chrono::steady_clock::now();
            race_tick_world_step();
            auto t2 = std::chrono::steady_clock::now();
            for (int slot = 0; slot < MAX_RIDERS; slot++)
                if (g_bikes[slot]) {
                    bench_controls(g_bikes[slot], slot);
                    bike_physics_step(g_bikes[slot]);
                }
            g_tick += 1;
            collide += std::chrono::duration<double>(t1 - t0).count();
            physics += seconds_since(t2);
            double whole = seconds_since(t0);
            total += whole;
            tick_times.push_back(whole);
        }
        step += s_step_seconds;
        for (int i = 0; i < bikes; i++) {
            bike_destroy(g_bikes[i]);
            g_bikes[i] = nullptr;
            g_rider_kind[i] = RIDER_LOCAL;
        }
    }
    if (total > 0) {
        std::sort(tick_times.begin(), tick_times.end());
        double n = (double)state.iterations() * ticks;
        tick_counters(state, n, total, step);
        state.counters["p99_us"] = 1e6 * tick_times[(size_t)(tick_times.size() * 0.99)];
        state.counters["collide_pct"] = 100 * collide / total;
        state.counters["physics_pct"] = 100 * physics / total;
    }
    case_end(saved);
    bench_terrain_free(ground);
}

int register_cases()
{
    // The roster holds 80 computer riders: 80 is the largest game race.
    for (int riders : {1, 8, 40, 80})
        benchmark::RegisterBenchmark(("game_race/highmoor/" + std::to_string(riders)).c_str(), game_race_bench,
                                     riders)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    for (int bikes : {1, 8, 40, 160})
        benchmark::RegisterBenchmark(("synthetic_grid/bumpy/" + std::to_string(bikes)).c_str(),
                                     synthetic_grid_bench, bikes)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    return 1;
}

const int s_registered = register_cases();

} // namespace
