// The headless race tick with many bikes riding over bumpy generated ground:
// ticks per second and where the time goes (contacts, the world step, the
// bikes' own physics step, the rest), with the mean and 99th-percentile tick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/terrain_bench_util.h"
#include "bike/physics.h"
#include "bike/world.h"
#include "game/globals.h"
#include "game/race_tick.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"

namespace {

// Bikes are made headless: textures are numbers only, meshes get no lists.
TextureId s_next_texture = 1;
TextureId bench_texture_create(const MipChain *, int, int, int, int) { return s_next_texture++; }
void bench_texture_destroy(TextureId) {}
void bench_texture_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend BENCH_TEXTURE_BACKEND = {bench_texture_create, bench_texture_destroy, bench_texture_replace};

void bench_controls(void *, int slot, Bike *bike)
{
    float v = body_speed(bike->bodies[BODY_CHASSIS]);
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, v < 25 ? 0.7f : 0.0f);
    bike_set_steer(bike, 0.4f * sinf((float)(g_tick + slot * 97) * 0.01f));
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void race_tick_bench(benchmark::State &state)
{
    const int bikes = (int)state.range(0);
    const int ticks = 30 * 128;
    Terrain *saved_terrain = g_terrain;
    const TextureBackend *saved_textures = g_texture_backend;
    const ModelBackend *saved_models = g_model_backend;
    g_texture_backend = &BENCH_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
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

    double collide = 0, step = 0, physics = 0, other = 0, total = 0;
    std::vector<double> tick_times;
    for (auto _ : state) {
        physics_world_create();
        g_tick = 0;
        g_start_tick = 0;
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
        tick_times.clear();
        tick_times.reserve(ticks);
        for (int t = 0; t < ticks; t++) {
            auto t0 = std::chrono::steady_clock::now();
            race_tick_collide();
            auto t1 = std::chrono::steady_clock::now();
            race_tick_world_step();
            auto t2 = std::chrono::steady_clock::now();
            // The bikes' phase split into their controls and their step.
            double controls = 0;
            for (int slot = 0; slot < MAX_RIDERS; slot++) {
                Bike *bike = g_bikes[slot];
                if (!bike)
                    continue;
                auto c0 = std::chrono::steady_clock::now();
                bench_controls(nullptr, slot, bike);
                controls += seconds_since(c0);
                bike_physics_step(bike);
            }
            g_tick += 1;
            double t3 = seconds_since(t2);
            collide += std::chrono::duration<double>(t1 - t0).count();
            step += std::chrono::duration<double>(t2 - t1).count();
            physics += t3 - controls;
            other += controls;
            double whole = seconds_since(t0);
            total += whole;
            tick_times.push_back(whole);
        }
        for (int i = 0; i < bikes; i++) {
            bike_destroy(g_bikes[i]);
            g_bikes[i] = nullptr;
            g_rider_kind[i] = RIDER_LOCAL;
        }
        physics_world_destroy();
    }
    std::sort(tick_times.begin(), tick_times.end());
    double n = (double)state.iterations() * ticks;
    state.counters["ticks_per_s"] = n / total;
    state.counters["real_time_x"] = (n / 128.0) / total;
    state.counters["mean_us"] = 1e6 * total / n;
    state.counters["p99_us"] = 1e6 * tick_times[(size_t)(tick_times.size() * 0.99)];
    state.counters["collide_pct"] = 100 * collide / total;
    state.counters["world_step_pct"] = 100 * step / total;
    state.counters["physics_pct"] = 100 * physics / total;
    state.counters["rest_pct"] = 100 * (total - collide - step - physics) / total;
    state.counters["own_over_step"] = (total - step) / step;
    terrain_release_memory(ground);
    free(ground);
    g_terrain = saved_terrain;
    g_texture_backend = saved_textures;
    g_model_backend = saved_models;
}

BENCHMARK(race_tick_bench)->Arg(1)->Arg(8)->Arg(40)->Arg(160)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// The game's race tick as the game runs it: race start on the full-size
// sample track (highmoor) with computer riders from the roster, then 40 s of
// race_tick, with dWorldStep's share measured inside the same ticks.
#include "files/paths.h"
#include "game/race.h"
#include "game/settings.h"
#include "track/track_load.h"

#ifndef KV_BENCH_DATA_DIR
#define KV_BENCH_DATA_DIR "."
#endif

namespace {

std::chrono::steady_clock::time_point s_step_start;
double s_step_seconds;

void step_probe(int after)
{
    if (!after)
        s_step_start = std::chrono::steady_clock::now();
    else
        s_step_seconds += seconds_since(s_step_start);
}

Surface *no_frame() { return nullptr; }

void game_race_tick_bench(benchmark::State &state)
{
    const int riders = (int)state.range(0);
    g_texture_backend = &BENCH_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    g_track_load_screen = {no_frame, nullptr, nullptr};
    g_search_folders[0] = strdup(KV_BENCH_DATA_DIR "/");
    g_search_folder_count = 1;
    g_terrain = &g_terrain_record;
    g_track_dirs = nullptr;
    g_track_count = 0;
    g_cfg_track_name = "highmoor";
    g_learn_lines = 0;
    physics_world_create();
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < riders; m++)
        lineup[m] = ENTRY_ROBOT;
    double total = 0, ticks = 0;
    s_step_seconds = 0;
    for (auto _ : state) {
        g_tick = 0;
        race_start(lineup, 0, 0, 0, 3, 2);
        if (g_standings_count == 0) {
            state.SkipWithError("the full-size sample track (highmoor) did not load");
            break;
        }
        g_race_tick_step_probe = step_probe;
        auto t0 = std::chrono::steady_clock::now();
        for (int t = 0; t < 40 * 128; t++)
            race_tick();
        total += seconds_since(t0);
        ticks += 40 * 128;
        g_race_tick_step_probe = nullptr;
    }
    if (total > 0) {
        state.counters["riders"] = g_standings_count;
        state.counters["ticks_per_s"] = ticks / total;
        state.counters["real_time_x"] = ticks / 128.0 / total;
        state.counters["world_step_pct"] = 100 * s_step_seconds / total;
        state.counters["tick_over_step"] = total / s_step_seconds;
    }
    for (int m = 0; m < MAX_RIDERS; m++)
        if (g_bikes[m]) {
            bike_destroy(g_bikes[m]);
            g_bikes[m] = nullptr;
        }
    g_standings_count = 0;
    track_unload();
    physics_world_destroy();
}

// 160 riders ask for more robots than the roster holds: 80 ride.
BENCHMARK(game_race_tick_bench)->Arg(8)->Arg(40)->Arg(160)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
