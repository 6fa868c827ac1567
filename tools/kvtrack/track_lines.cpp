// The lines files of a generated track: a scripted rider (not a computer
// rider) rides the course centre line on a few lanes through the track's own
// gates with learning on, once per skill, and the game saves what it learned.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_gen_parts.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/line_teach.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "track/timing_gates.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

void course_sample(void *user, double s, float position[2], float tangent[2], float *curvature)
{
    const Course *course = (const Course *)user;
    double lap = course->length > 0 ? course->length : 1;
    double wrapped = fmod(s, lap);
    if (wrapped < 0)
        wrapped += lap;
    CoursePoint p = course_at(course, (float)wrapped);
    position[0] = p.x;
    position[1] = p.z;
    tangent[0] = p.tx;
    tangent[1] = p.tz;
    *curvature = p.curvature;
}

struct Skill {
    float speed, grip;
    float braking, acceleration; // ft/s^2
};

// The start lines ease into their lanes over most of the way to the first gate.
float start_blend(const kvtrack::Generator &g)
{
    int gate = lap_entry_gate(0);
    if (gate < 0 || gate >= g_gate_count)
        return 60;
    CoursePoint p = course_at(&g.course, g.course.grid_s + 25);
    float d = hypotf(g_gates[gate].position[0] - p.x, g_gates[gate].position[2] - p.z);
    float blend = d > 40 ? 0.75f * d : 30;
    // Where the first gate stands far down a long start straight, the outer
    // places would ride wide of the course long after it narrows past the
    // grid: they are in their lanes by then.
    return g.spec->log2_tiles > 7 && blend > 90 ? 90 : blend;
}

} // namespace

namespace kvtrack {

int track_lines_write(const Generator &g)
{
    std::string gates_file = g.folder + "/timing_gates";
    timing_gates_read(gates_file.c_str());
    if (g_gate_count <= 0 || !g_line_sections) {
        fprintf(stderr, "kvtrack: no gates to learn lines on in %s\n", g.spec->name);
        return 0;
    }
    if (!physics_world_create())
        return 0;
    // A scripted ride that finishes ends the race, and the game writes the
    // race's "@results.txt" into the first search folder, the output folder:
    // that file is the ride's, not the track's, and goes again below.
    std::string results = std::string(g.root) + "/results.txt";
    FILE *before = fopen(results.c_str(), "rb");
    int results_were_there = before != nullptr;
    if (before)
        fclose(before);
    Bike *bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    int ok = bike != nullptr;
    int32_t saved_laps = g_laps, saved_learn = g_learn_lines, saved_tick = g_tick, saved_start = g_start_tick;
    // Novice, amateur, expert: faster and leaning further, each on five lanes.
    const Skill skills[3] = {{28, 0.35f, 8, 8}, {36, 0.45f, 10, 10}, {44, 0.55f, 12, 12}};
    const int LANES = 5;
    const float lanes[LANES] = {0, -4, 4, -8, 8};
    g_bikes[0] = bike;
    g_rider_kind[0] = RIDER_LOCAL;
    for (int k = 0; k < 3 && ok; k++) {
        lines_empty();
        g_line_next_id = 0;
        // Three laps on each lane, then the start once from in front of
        // every grid place, easing into the nearest lane by the first gate,
        // so each rider finds a line starting straight ahead of it.
        int rides = LANES + GRID_PLACES;
        for (int r = 0; r < rides && ok; r++) {
            g_laps = 3;
            // From the gate drop: a line never holds the wait before it.
            g_start_tick = 128;
            g_tick = g_start_tick;
            g_standings_count = 0;
            bike_reset_gates(bike, 0);
            bike->finished = 0;
            bike->line_buffers[0].count = 0;
            bike->line_buffers[1].count = 0;
            bike->line_buffer_canceled = 0;
            LineTeachRide ride{};
            ride.laps = 3;
            ride.corner_grip = skills[k].grip;
            ride.max_ticks = 3 * 128 * (int32_t)(g.course.length / 10 + 60);
            ride.course = course_sample;
            ride.course_user = (void *)&g.course;
            ride.course_length = g.course.length;
            ride.braking = skills[k].braking;
            ride.acceleration = skills[k].acceleration;
            // A little ahead of the grid, so every place on it has the lines' start
            // in front of it rather than beside it.
            ride.start_s = g.course.grid_s + 25;
            if (r < LANES) {
                ride.speed = skills[k].speed + (float)r;
                ride.lane = lanes[r];
            } else {
                // The grid is wider than the lanes: each place eases into the
                // lane nearest its own side, and the farther out it starts the
                // slower it goes, so the riders file into the lanes rather
                // than meeting side by side.
                float lateral = grid_place_lateral(r - LANES);
                float wanted = lateral * lanes[LANES - 1] / grid_place_lateral(0);
                ride.lane = lanes[0];
                for (int l = 1; l < LANES; l++)
                    if (fabsf(lanes[l] - wanted) < fabsf(ride.lane - wanted))
                        ride.lane = lanes[l];
                ride.speed = skills[k].speed - 0.4f * fabsf(lateral);
                ride.acceleration = 0;
                ride.start_lane = lateral;
                ride.lane_blend = start_blend(g);
                ride.stop_gates = 2; // the first section's line is offered at the second gate
            }
            if (!line_teach_ride(bike, &ride)) {
                fprintf(stderr, "kvtrack: the scripted rider did not finish %s\n", g.spec->name);
                ok = 0;
            }
        }
        if (ok) {
            g_learn_lines = 1;
            lines_save(LINE_FILE_NAMES[k]);
            std::string written = g.folder + "/" + LINE_FILE_NAMES[k];
            FILE *f = fopen(written.c_str(), "rb");
            if (f)
                fclose(f);
            else {
                fprintf(stderr, "kvtrack: can't write %s\n", written.c_str());
                ok = 0;
            }
        }
    }
    g_bikes[0] = nullptr;
    g_laps = saved_laps;
    g_learn_lines = saved_learn;
    g_tick = saved_tick;
    g_start_tick = saved_start;
    g_standings_count = 0;
    lines_empty();
    if (bike)
        bike_destroy(bike);
    physics_world_destroy();
    timing_gates_free();
    if (!results_were_there)
        remove(results.c_str());
    return ok;
}

} // namespace kvtrack
