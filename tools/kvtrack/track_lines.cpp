// The lines files of a generated track: a scripted rider (not a computer
// rider) rides the course centre line on a few lanes through the track's own
// gates with learning on, once per skill, and the game saves what it learned.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_gen_parts.h"

#include "bike/bike.h"
#include "bike/gates.h"
#include "bike/line_teach.h"
#include "bike/racing_line.h"
#include "bike/world.h"
#include "game/globals.h"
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
};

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
    Bike *bike = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    int ok = bike != nullptr;
    int32_t saved_laps = g_laps, saved_learn = g_learn_lines, saved_tick = g_tick, saved_start = g_start_tick;
    // Novice, amateur, expert: faster and leaning further, each on three lanes.
    const Skill skills[3] = {{28, 0.35f}, {36, 0.45f}, {44, 0.55f}};
    const float lanes[3] = {0, -4, 4};
    g_bikes[0] = bike;
    g_rider_kind[0] = RIDER_LOCAL;
    for (int k = 0; k < 3 && ok; k++) {
        lines_empty();
        g_line_next_id = 0;
        for (int lane = 0; lane < 3 && ok; lane++) {
            g_laps = 3;
            g_tick = 0;
            g_start_tick = 128;
            g_standings_count = 0;
            bike_reset_gates(bike, 0);
            bike->finished = 0;
            LineTeachRide ride{};
            ride.laps = 3;
            ride.speed = skills[k].speed + 2.0f * (float)lane;
            ride.corner_grip = skills[k].grip;
            ride.lane = lanes[lane];
            ride.max_ticks = 3 * 128 * (int32_t)(g.course.length / 10 + 60);
            ride.course = course_sample;
            ride.course_user = (void *)&g.course;
            ride.start_s = g.course.grid_s;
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
    return ok;
}

} // namespace kvtrack
