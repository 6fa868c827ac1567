// Computer riders racing on generated ground: a loop of eight gates taught to
// the line database by the scripted rider, then riders in slots 0..n-1 on a
// grid behind the first gate. Everything global is put back afterwards.
#pragma once

#include "bike/autopilot/autopilot.h"
#include "bike/autopilot/line_teach.h"
#include "tests/bike/autopilot/gate_fixture.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <cmath>
#include <cstring>
#include <vector>

// Builds a circular track with known geometry and the fixture that lets tests race on it.
// race_loop_make must run before riders are taught or raced, since the gates define the sections
// that lines belong to. teach then fills the line database with one scripted ride per lane, and
// grid or rider_on_loop puts bikes in g_bikes. To race twice from identical lines, call
// database_keep after teaching and database_restore between the races. Angles are in degrees from
// +x towards +z, and riders travel in the direction of growing angle.
const float RACE_CENTRE_X = 512, RACE_CENTRE_Z = 512, RACE_LOOP_RADIUS = 150;

// Gates at 22.5 + k x 45 degrees round the centre, passed counter-clockwise;
// 2 and 6 start no section on the normal laps.
inline void race_loop_make()
{
    std::vector<GateLayout> gates;
    for (int k = 0; k < 8; k++) {
        double a = (22.5 + 45.0 * k) * M_PI / 180;
        // The direction (-sin a, cos a) is the tangent of the circle for growing a, so each gate
        // faces along the direction of travel.
        gates.push_back({RACE_CENTRE_X + (float)(RACE_LOOP_RADIUS * cos(a)),
                         RACE_CENTRE_Z + (float)(RACE_LOOP_RADIUS * sin(a)), (float)-sin(a), (float)cos(a), 25});
    }
    std::vector<int> first, lap;
    for (int k = 0; k < 8; k++) {
        first.push_back(k);
        // The first lap uses plain gate indices throughout; only the normal-lap list carries the
        // offset on 2 and 6, so the two lists can give different section counts.
        lap.push_back(k == 2 || k == 6 ? LAP_GATE_NO_SWITCH_POINT + k : k);
    }
    gate_track_make(gates, first, lap);
}

// A point on the loop at angle a (degrees) and radius r, on the ground.
inline void race_loop_point(float out[3], double degrees, double r)
{
    double a = degrees * M_PI / 180;
    out[0] = RACE_CENTRE_X + (float)(r * cos(a));
    out[2] = RACE_CENTRE_Z + (float)(r * sin(a));
    // The height lookup needs x and z, so it comes last; with no terrain loaded the point lies at
    // height 0.
    out[1] = g_terrain ? terrain_height(g_terrain, out[0], out[2]) : 0;
}

class ComputerRaceTest : public RidingTest {
protected:
    int32_t saved_laps = 0, saved_learn = 0, saved_next_id = 0, saved_ready = 0, saved_debug = 0;
    int saved_standings_count = 0;
    Bike *saved_bikes[MAX_RIDERS] = {};
    int saved_kinds[MAX_RIDERS] = {};
    StandingEntry saved_standings[MAX_RIDERS] = {};
    std::vector<Bike *> riders;

    void SetUp() override
    {
        RidingTest::SetUp();
        saved_laps = g_laps;
        saved_learn = g_learn_lines;
        saved_next_id = g_line_next_id;
        saved_ready = g_ready_tick;
        saved_debug = g_debug_level;
        saved_standings_count = g_standings_count;
        memcpy(saved_bikes, g_bikes, sizeof g_bikes);
        memcpy(saved_kinds, g_rider_kind, sizeof g_rider_kind);
        memcpy(saved_standings, g_standings, sizeof g_standings);
        // Cleared only after the copy above, so a test starts with no bikes in any slot and
        // TearDown can still put the earlier pointers back.
        memset(g_bikes, 0, sizeof g_bikes);
        g_standings_count = 0;
        g_debug_level = 0;
    }
    void TearDown() override
    {
        // Only bikes listed in riders are destroyed here, so a test that destroys one itself must
        // take it out of the list first.
        for (Bike *b : riders)
            bike_destroy(b);
        riders.clear();
        timing_gates_free();
        g_laps = saved_laps;
        g_learn_lines = saved_learn;
        g_line_next_id = saved_next_id;
        g_ready_tick = saved_ready;
        g_debug_level = saved_debug;
        g_standings_count = saved_standings_count;
        memcpy(g_bikes, saved_bikes, sizeof g_bikes);
        memcpy(g_rider_kind, saved_kinds, sizeof g_rider_kind);
        memcpy(g_standings, saved_standings, sizeof g_standings);
        RidingTest::TearDown();
    }

    // A bike in the slot on the loop at angle degrees, radius r, facing along it.
    Bike *rider_on_loop(int slot, double degrees, double r)
    {
        Bike *b = bike_create("crf450(2013)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        riders.push_back(b);
        float p[3];
        race_loop_point(p, degrees, r);
        // An unrotated bike faces -z, so a yaw of pi - a points it along the tangent: at 0 degrees
        // it is turned by pi and faces +z.
        bike_rotate(b, 0, 1, 0, (float)(M_PI - degrees * M_PI / 180));
        bike_translate(b, p[0], p[1], p[2]);
        EXPECT_TRUE(bike_place_on_ground(b));
        g_bikes[slot] = b;
        return b;
    }

    // Teaches the loop: the scripted rider rides three laps on each lane.
    void teach(const std::vector<float> &lanes, float speed = 30)
    {
        Bike *teacher = bike_create("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        g_bikes[0] = teacher;
        g_rider_kind[0] = RIDER_LOCAL;
        for (size_t i = 0; i < lanes.size(); i++) {
            g_tick = 0;
            g_start_tick = 128;
            g_standings_count = 0;
            bike_reset_gates(teacher, 0);
            teacher->finished = 0;
            LineTeachRide ride{};
            // Starts at -10 degrees, short of the first gate at 22.5, so the ride crosses that
            // gate from behind.
            race_loop_point(ride.start, -10, RACE_LOOP_RADIUS + lanes[i]);
            ride.laps = 3;
            // Each further lane is ridden 2 faster: three lanes at the default speed give 30, 32
            // and 34.
            ride.speed = speed + 2.0f * (float)i;
            ride.corner_grip = 0.4f;
            ride.lane = lanes[i];
            ride.max_ticks = 200 * 128;
            ASSERT_TRUE(line_teach_ride(teacher, &ride)) << i;
        }
        g_bikes[0] = nullptr;
        bike_destroy(teacher);
        g_tick = 0;
        g_standings_count = 0;
        // Plans are built once, after the last lane, so that they draw on the lines of all lanes.
        line_plans_build();
    }

    // The database as taught, to race again from the same start.
    std::vector<RacingLine> taught;
    // Deep copies of the points, in the same order as taught; the points pointers inside taught
    // itself may be stale by the time of a restore.
    std::vector<std::vector<LinePoint>> taught_points;
    std::vector<int32_t> taught_plans;
    int32_t taught_next_id = 0;

    int section_total() const { return g_first_lap_section_count + g_lap_section_count; }

    void database_keep()
    {
        taught.clear();
        taught_points.clear();
        for (int s = 0; s < section_total(); s++)
            for (const RacingLine &line : g_line_sections[s].lines) {
                // Lines without points are stored too, which keeps the running index in
                // database_restore in step with the sections.
                taught.push_back(line);
                taught_points.emplace_back(line.points, line.points + line.point_count);
            }
        taught_plans.assign(g_line_plans, g_line_plans + (size_t)section_total() * LINE_PLANS);
        taught_next_id = g_line_next_id;
    }
    void database_restore()
    {
        size_t i = 0;
        for (int s = 0; s < section_total(); s++)
            for (RacingLine &line : g_line_sections[s].lines) {
                // The race may have replaced this line's points, so the current block is released
                // before the saved record overwrites its pointer.
                free(line.points);
                line = taught[i];
                line.points = nullptr;
                if (line.point_count > 0) {
                    // Allocated with malloc because line points are released with free.
                    line.points = (LinePoint *)malloc(taught_points[i].size() * sizeof(LinePoint));
                    memcpy(line.points, taught_points[i].data(), taught_points[i].size() * sizeof(LinePoint));
                }
                i++;
            }
        memcpy(g_line_plans, taught_plans.data(), taught_plans.size() * sizeof(int32_t));
        // Winding the id counter back makes lines learned in a repeated race get the same ids as
        // in the first.
        g_line_next_id = taught_next_id;
    }

    // Computer riders on a grid two abreast behind the first gate.
    void grid(int count)
    {
        static const char *const NAMES[] = {"quon", "zephor", "flet", "tester"};
        for (int i = 0; i < count; i++) {
            // Four riders share a row, at radii 144, 148, 152 and 156, and each row sits 3 degrees
            // further back: rider 5 gets -11 degrees and radius 148.
            Bike *b = rider_on_loop(i, -8.0 - 3.0 * (i / 4), RACE_LOOP_RADIUS - 6 + 4.0 * (i % 4));
            bike_set_autopilot_personality(b, NAMES[i % 4]);
            g_rider_kind[i] = RIDER_COMPUTER;
        }
    }
};
