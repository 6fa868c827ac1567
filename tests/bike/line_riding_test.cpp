// Learning from real riding: a rider who is not a computer rider rides three
// laps through the race tick (contacts, world step, physics step, then the
// gate check) on flat generated ground. The lap is a straight of eight gates
// that the rider rides again and again: past the end of the straight the
// whole bike is moved back to its start, speed and all, so the lap is a loop
// laid out flat. Every section gets lines, the rider finishes, and the saved
// lines file reads back the same.
#include "tests/bike/gate_fixture.h"
#include "tests/bike/riding_fixture.h"

#include "files/paths.h"
#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"

#include <cmath>
#include <string>

namespace {

const float LANE_X = 512, LAP_START_Z = 300, LAP_LENGTH = 400, GATE_SPACING = 50;

// Gates every 50 ft along +z; 2 and 6 start no section on the normal laps.
void straight_lap_make()
{
    std::vector<GateSpec> gates;
    for (int k = 0; k < 8; k++)
        gates.push_back({LANE_X, LAP_START_Z + GATE_SPACING * (float)k, 0, 1, 25});
    std::vector<int> first, lap;
    for (int k = 0; k < 8; k++) {
        first.push_back(k);
        lap.push_back(k == 2 || k == 6 ? LAP_GATE_NO_SWITCH_POINT + k : k);
    }
    gate_track_make(gates, first, lap);
}

} // namespace

class LineRidingTest : public RidingTest {
protected:
    int32_t saved_laps = 0, saved_learn = 0;
    int saved_standings_count = 0;
    ScopedTempDir dir{"line_riding"};

    void SetUp() override
    {
        RidingTest::SetUp();
        saved_laps = g_laps;
        saved_learn = g_learn_lines;
        saved_standings_count = g_standings_count;
    }
    void TearDown() override
    {
        timing_gates_free();
        g_laps = saved_laps;
        g_learn_lines = saved_learn;
        g_standings_count = saved_standings_count;
        RidingTest::TearDown();
    }

    // One race tick in the game's order, the gate check after the physics step.
    void tick()
    {
        race_tick_collide();
        race_tick_world_step();
        race_tick_bikes(apply_controls, this);
        gate_check(bike);
        g_tick += 1;
    }
};

TEST_F(LineRidingTest, RiderTeachesEverySectionOverThreeLaps)
{
    ground_make(7, 4.0f);
    straight_lap_make();
    g_laps = 3;
    // Facing +z (heading pi) a little before the first gate.
    bike_at(LANE_X, LAP_START_Z - 50, (float)M_PI);
    bike_set_auto_shift(bike, 1);
    float target_speed = 24;
    // Throttle toward the lap's pace, each lap a little faster.
    script = [&](Bike *b) {
        const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
        float off = (float)p[0] - LANE_X;
        // Off to the left of the lane (+x) asks for a right turn; a lean is
        // steered out of before it grows.
        float steer = 0.0005f * off + body_lean_angle(b->bodies[BODY_CHASSIS]);
        controls.steer = steer > 0.05f ? 0.05f : steer < -0.05f ? -0.05f : steer;
        controls.throttle = body_speed(b->bodies[BODY_CHASSIS]) < target_speed ? 0.6f : 0.0f;
    };
    for (int i = 0; i < 200 * 128 && !bike->finished; i++) {
        tick();
        target_speed = 24.0f + 3.0f * (float)bike_laps_done(bike);
        if (dBodyGetPosition(bike->bodies[BODY_CHASSIS])[2] > LAP_START_Z + LAP_LENGTH - 10)
            bike_translate(bike, 0, 0, -LAP_LENGTH);
        ASSERT_LT(fabsf(lean()), 0.5f) << "fell at tick " << g_tick;
    }
    ASSERT_TRUE(bodies_finite());
    ASSERT_TRUE(bike->finished) << bike_get_gates_passed(bike) << " gates at tick " << g_tick;
    EXPECT_EQ(bike_get_gates_passed(bike), 24);
    for (int n = 0; n < 24; n++)
        EXPECT_NE(bike_gate_crossing_tick(bike, n), -1) << n;
    EXPECT_GT(lap_time(bike, 2), lap_time(bike, 3));

    int total = 0;
    for (int s = 0; s < g_first_lap_section_count + g_lap_section_count; s++) {
        int n = 0;
        for (const RacingLine &line : g_line_sections[s].lines) {
            if (line.point_count == 0)
                continue;
            n++;
            EXPECT_GT(line.pair_ticks, line.section_ticks) << s;
            const LinePoint &p = line.points[line.point_count - 1];
            EXPECT_NEAR(p.position[0], LANE_X, 10) << s;
            EXPECT_GT(p.speed, 15) << s;  // on its wheels
        }
        EXPECT_GE(n, 1) << "section " << s;
        total += n;
    }
    EXPECT_EQ(total, 8 + 6 + 5);

    std::vector<RacingLine> before;
    std::vector<std::vector<LinePoint>> before_points;
    for (int s = 0; s < 14; s++)
        for (const RacingLine &line : g_line_sections[s].lines) {
            before.push_back(line);
            before_points.emplace_back(line.points, line.points + line.point_count);
        }
    in_child([&] {
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        snprintf(g_track_name, sizeof g_track_name, "straight");
        path_create_folders((dir / "straight/x").c_str());
        g_learn_lines = 1;
        lines_save("lines_amateur");
        lines_empty();
        ASSERT_TRUE(lines_load("lines_amateur"));
        size_t i = 0;
        for (int s = 0; s < 14; s++)
            for (const RacingLine &line : g_line_sections[s].lines) {
                const RacingLine &x = before[i];
                ASSERT_EQ(line.point_count, x.point_count) << i;
                EXPECT_EQ(line.section_ticks, x.section_ticks) << i;
                EXPECT_EQ(line.pair_ticks, x.pair_ticks) << i;
                for (int k = 0; k < x.point_count; k++) {
                    for (int c = 0; c < 3; c++)
                        EXPECT_NEAR(line.points[k].position[c], before_points[i][k].position[c], 1e-3) << i;
                    EXPECT_NEAR(line.points[k].speed, before_points[i][k].speed, 1e-5) << i;
                    EXPECT_NEAR(line.points[k].lean, before_points[i][k].lean, 1e-5) << i;
                }
                i++;
            }
    });
}
