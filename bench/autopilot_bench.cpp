// Computer riders racing the full-size sample track (its terrain, gates and
// the build's expert lines): ticks per second and the share of the riders'
// own thinking against the world step, for 8, 40 and 160 riders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bench/headless_backends.h"
#include "bike/autopilot/autopilot.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/physics.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/world.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "game/race/race_tick.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/timing_gates.h"

#ifndef KV_BENCH_DATA_DIR
// Used when the build passes no folder: the data is then looked for from the working directory.
#define KV_BENCH_DATA_DIR "."
#endif

namespace {

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

Terrain s_ground;
// 0 before the first try, 1 once the track is ready, -1 after a failure.
int s_loaded = 0;

// Loads the track once for all three field sizes. The state goes to -1 before the first step that
// can fail, so each early return leaves the failure recorded and later calls give up at once
// instead of loading again.
int track_ready()
{
    if (s_loaded)
        return s_loaded > 0;
    g_texture_backend = &BENCH_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    g_search_folders[0] = strdup(KV_BENCH_DATA_DIR "/");
    g_search_folder_count = 1;
    snprintf(g_track_name, sizeof g_track_name, "highmoor");
    s_loaded = -1;
    if (!terrain_load(&s_ground, "@highmoor", 1))
        return 0;
    g_terrain = &s_ground;
    timing_gates_read("@highmoor/timing_gates");
    if (g_gate_count <= 0 || !lines_load("lines_expert"))
        return 0;
    line_plans_build();
    s_loaded = 1;
    return 1;
}

void autopilot_race_bench(benchmark::State &state)
{
    const int riders = (int)state.range(0);
    if (!track_ready()) {
        state.SkipWithError("the full-size sample track (highmoor) did not load");
        return;
    }
    static const char *const NAMES[] = {"quon", "zephor", "flet", "tester"};
    // 5120 ticks at 128 a second. The gate drops at tick 640, 5 s in, which leaves 4480 ticks, or
    // 35 s.
    const int ticks = 40 * 128;  // the start and 35 s of racing
    double step = 0, thinking = 0, total = 0;
    for (auto _ : state) {
        physics_world_create();
        g_tick = 0;
        g_ready_tick = 640;
        g_start_tick = 640;
        g_laps = 3;
        g_standings_count = 0;
        // The same seed for each field size, so a run can be repeated.
        mt_seed(7);
        const TimingGate &first = g_gates[lap_entry_gate(0)];
        for (int i = 0; i < riders; i++) {
            Bike *bike = bike_create("crf450(2013)", i, "1", nullptr, nullptr, nullptr, nullptr);
            // The grid's places, and rows behind it for more riders.
            int place = i % (g_starting_grid.count > 0 ? g_starting_grid.count : 1);
            const float *at = g_starting_grid.positions[place];
            float dx = first.position[0] - at[0], dz = first.position[2] - at[2];
            float len = sqrtf(dx * dx + dz * dz);
            // With a grid of 40 places, rider 85 takes place 5 in row 2 and stands 20 units behind
            // it.
            float back = 10.0f * (float)(i / (g_starting_grid.count > 0 ? g_starting_grid.count : 1));
            // (dx, dz) / len points from the place to the first gate, so subtracting it moves the
            // rider away from the gate.
            float x = at[0] - dx / len * back, z = at[2] - dz / len * back;
            // Turns the bike to the first gate. A gate straight towards -z gives atan2f(0, 1) = 0,
            // no turn.
            bike_rotate(bike, 0, 1, 0, atan2f(-dx, -dz));
            bike_translate(bike, x, terrain_height(g_terrain, x, z), z);
            bike_place_on_ground(bike);
            bike_set_autopilot_personality(bike, NAMES[i % 4]);
            g_bikes[i] = bike;
            g_rider_kind[i] = RIDER_COMPUTER;
        }
        for (int t = 0; t < ticks; t++) {
            auto t0 = std::chrono::steady_clock::now();
            race_tick_collide();
            auto t1 = std::chrono::steady_clock::now();
            race_tick_world_step();
            auto t2 = std::chrono::steady_clock::now();
            // The race tick's bike phase with the computer riders' tick timed.
            for (int slot = 0; slot < MAX_RIDERS; slot++) {
                Bike *bike = g_bikes[slot];
                if (!bike)
                    continue;
                auto a0 = std::chrono::steady_clock::now();
                autopilot_tick(bike);
                thinking += seconds_since(a0);
                bike_physics_step(bike);
                gate_check(bike);
            }
            // Advanced only after the last bike, so that all riders think and move at the same
            // tick.
            g_tick += 1;
            step += std::chrono::duration<double>(t2 - t1).count();
            total += seconds_since(t0);
        }
        // The bikes go before the physics world that they were created in.
        for (int i = 0; i < riders; i++) {
            bike_destroy(g_bikes[i]);
            g_bikes[i] = nullptr;
            g_rider_kind[i] = RIDER_LOCAL;
        }
        physics_world_destroy();
    }
    // Simulated ticks over measured seconds: 1280 ticks per second would be 10 times real time.
    // The two percentages don't add up to 100, as the total also holds the collision phase, the
    // bikes' own physics and the gate checks.
    double n = (double)state.iterations() * ticks;
    state.counters["ticks_per_s"] = n / total;
    state.counters["real_time_x"] = (n / 128.0) / total;
    state.counters["autopilot_pct"] = 100 * thinking / total;
    state.counters["world_step_pct"] = 100 * step / total;
    state.counters["autopilot_over_step"] = thinking / step;
}

BENCHMARK(autopilot_race_bench)->Arg(8)->Arg(40)->Arg(160)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
