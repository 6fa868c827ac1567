// Learning on a generated loop: a rider who is not a computer rider rides
// three laps through eight gates; every section of the database gets lines,
// the rider finishes, and the saved lines file reads back to the same
// database. Here the rider is scripted: chassis and front wheel are placed
// on the loop each tick, with no physics.
#include "tests/bike/autopilot/gate_fixture.h"

#include "files/paths.h"
#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain_settings.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

const float LOOP_RADIUS = 200;
const int LOOP_GATES = 8;

// Eight gates around the loop at 22.5 + k x 45 degrees, passed counter-
// clockwise seen from above (angle from +x toward +z). Gates 2 and 6 are
// timed but start no section on the normal laps.
void loop_track_make()
{
    std::vector<GateLayout> gates;
    for (int k = 0; k < LOOP_GATES; k++) {
        double a = (22.5 + 45.0 * k) * M_PI / 180;
        gates.push_back({(float)(LOOP_RADIUS * cos(a)), (float)(LOOP_RADIUS * sin(a)), (float)-sin(a),
                         (float)cos(a), 20});
    }
    std::vector<int> first, lap;
    for (int k = 0; k < LOOP_GATES; k++) {
        first.push_back(k);
        lap.push_back(k == 2 || k == 6 ? LAP_GATE_NO_SWITCH_POINT + k : k);
    }
    gate_track_make(gates, first, lap);
}

struct DatabaseCopy {
    std::vector<RacingLine> lines;
    std::vector<std::vector<LinePoint>> points;
};

DatabaseCopy database_copy()
{
    DatabaseCopy copy;
    for (int s = 0; s < g_first_lap_section_count + g_lap_section_count; s++)
        for (const RacingLine &line : g_line_sections[s].lines) {
            copy.lines.push_back(line);
            copy.points.emplace_back(line.points, line.points + line.point_count);
        }
    return copy;
}

} // namespace

class LineLearningTest : public GateTest {
protected:
    ScopedTempDir dir{"line_learning"};

    // Places the rider at loop angle a (radians) on a circle of radius r,
    // riding counter-clockwise at speed.
    static void rider_on_loop(Bike *b, double a, float r, float speed)
    {
        float x = (float)(r * cos(a)), z = (float)(r * sin(a));
        float tx = (float)-sin(a), tz = (float)cos(a);
        chassis_at(b, x, 1.5f, z, speed * tx, 0, speed * tz);
        wheel_at(b, x + 2.5f * tx, 1, z + 2.5f * tz);
    }
};

TEST_F(LineLearningTest, ScriptedRiderTeachesEverySectionAndTheFileReadsBack)
{
    loop_track_make();
    ASSERT_EQ(g_first_lap_section_count, 8);
    ASSERT_EQ(g_lap_section_count, 6);
    g_laps = 3;
    Bike *b = rider(0);
    b->rear_contact.contact.depth = 0.05f;  // on the ground: speeds stored positive
    g_start_tick = 640;
    // Waits at the start, then rides each lap on its own lane and pace.
    double a = 0;
    for (g_tick = 0; g_tick < 60000 && !b->finished; g_tick++) {
        int lap = bike_laps_done(b);
        float r = LOOP_RADIUS + 2.0f * (float)lap;
        float speed = g_tick < g_start_tick ? 0 : 40.0f + 3.0f * (float)lap;
        a += speed * TICK_SECONDS / r;
        rider_on_loop(b, a, r, speed);
        gate_check(b);
    }
    ASSERT_TRUE(b->finished);
    EXPECT_EQ(bike_laps_done(b), 3);
    EXPECT_EQ(bike_get_gates_passed(b), 24);
    for (int n = 0; n < 24; n++)
        EXPECT_NE(bike_gate_crossing_tick(b, n), -1) << n;
    // Faster laps: lap 3 shorter than lap 2.
    EXPECT_GT(lap_time(b, 2), lap_time(b, 3));
    EXPECT_GT(lap_time(b, 3), 0);

    int total = 0;
    for (int s = 0; s < g_first_lap_section_count + g_lap_section_count; s++) {
        int n = 0;
        for (const RacingLine &line : g_line_sections[s].lines) {
            if (line.point_count == 0)
                continue;
            n++;
            EXPECT_GT(line.point_count, 3) << s;
            EXPECT_GT(line.pair_ticks, line.section_ticks) << s;
            EXPECT_GT(line.points[line.point_count - 1].speed, 0) << s;
            EXPECT_EQ(line.tested, 0);
        }
        EXPECT_GE(n, 1) << "section " << s;
        total += n;
    }
    // The first lap's eight sections once each, the lap sections on laps 2 and
    // 3 (the last one of lap 3 is never offered).
    EXPECT_EQ(total, 8 + 6 + 5);
    EXPECT_EQ(g_line_next_id, total);

    // The rider now has a line to steer by.
    float target[3];
    ASSERT_TRUE(line_target_point(b, target));
    EXPECT_NEAR(sqrtf(target[0] * target[0] + target[2] * target[2]), LOOP_RADIUS, 10);

    DatabaseCopy before = database_copy();
    in_child([&] {
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        snprintf(g_track_name, sizeof g_track_name, "loop");
        path_create_folders((dir / "loop/x").c_str());
        g_learn_lines = 1;
        lines_save(LINE_FILE_NAMES[2]);
        lines_empty();
        ASSERT_TRUE(lines_load("lines_expert"));
        DatabaseCopy after = database_copy();
        ASSERT_EQ(after.lines.size(), before.lines.size());
        for (size_t i = 0; i < before.lines.size(); i++) {
            const RacingLine &x = before.lines[i], &y = after.lines[i];
            ASSERT_EQ(x.point_count, y.point_count) << i;
            EXPECT_EQ(x.section_ticks, y.section_ticks) << i;
            EXPECT_EQ(x.pair_ticks, y.pair_ticks) << i;
            EXPECT_EQ(x.tested, y.tested) << i;
            EXPECT_EQ(x.best_section_ticks, y.best_section_ticks) << i;
            EXPECT_EQ(x.best_pair_ticks, y.best_pair_ticks) << i;
            EXPECT_EQ(x.sum_section_ticks, y.sum_section_ticks) << i;
            EXPECT_EQ(x.sum_pair_ticks, y.sum_pair_ticks) << i;
            EXPECT_EQ(x.cancels, y.cancels) << i;
            EXPECT_EQ(x.point_count > 0, y.id > 0) << i;
            for (int k = 0; k < x.point_count; k++)
                for (int c = 0; c < 3; c++)
                    EXPECT_NEAR(before.points[i][k].position[c], after.points[i][k].position[c], 1e-4) << i;
        }
        // Nothing has been tested by a computer rider, so the plans name no line.
        line_plans_build();
        for (int i = 0; i < 3 * 14; i++)
            EXPECT_EQ(g_line_plans[i], 0);
    });
}
