// Learning from real riding: a rider who is not a computer rider rides three
// laps of a loop of eight gates on flat generated ground through the race
// tick (contacts, world step, physics step, then the gate check), steered by
// a simple script that holds the lean the loop needs. Every section gets lines,
// the rider finishes, and the saved lines file reads back the same.
#include "tests/bike/autopilot/gate_fixture.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"

#include "files/paths.h"
#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"

#include <cmath>
#include <string>

namespace {

const float CENTRE_X = 512, CENTRE_Z = 512, LOOP_RADIUS = 150;

// Gates at 22.5 + k x 45 degrees round the centre, passed counter-clockwise
// (angle from +x toward +z); 2 and 6 start no section on the normal laps.
void riding_loop_make()
{
    std::vector<GateLayout> gates;
    for (int k = 0; k < 8; k++) {
        double a = (22.5 + 45.0 * k) * M_PI / 180;
        gates.push_back({CENTRE_X + (float)(LOOP_RADIUS * cos(a)), CENTRE_Z + (float)(LOOP_RADIUS * sin(a)),
                         (float)-sin(a), (float)cos(a), 25});
    }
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
    int32_t saved_laps = 0, saved_learn = 0, saved_next_id = 0;
    int saved_standings_count = 0;
    ScopedTempDir dir{"line_riding"};

    void SetUp() override
    {
        RidingTest::SetUp();
        saved_laps = g_laps;
        saved_learn = g_learn_lines;
        saved_next_id = g_line_next_id;
        saved_standings_count = g_standings_count;
    }
    void TearDown() override
    {
        timing_gates_free();
        g_laps = saved_laps;
        g_learn_lines = saved_learn;
        g_line_next_id = saved_next_id;
        g_standings_count = saved_standings_count;
        RidingTest::TearDown();
    }

    // One race tick in the game's order (the gate check follows each physics step).
    void tick()
    {
        race_tick_collide();
        race_tick_world_step();
        race_tick_bikes(apply_controls, this);
        g_tick += 1;
    }
};

TEST_F(LineRidingTest, CircleTry)
{
    ground_make(7, 4.0f);
    riding_loop_make();
    g_laps = 3;
    // On the loop at angle 0, facing along it (+z).
    bike_at(CENTRE_X + LOOP_RADIUS, CENTRE_Z, (float)M_PI);
    bike_set_auto_shift(bike, 1);
    int laps_seen = 0;
    float target_speed = 25;
    // The loop is one long right-hand bend. The script wants the lean the
    // bend needs at this speed, a little more when outside the loop or heading
    // out of it, and steers by how far the lean is from that (a right lean is
    // negative); below walking pace it only steers out of a lean.
    script = [&](Bike *b) {
        const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
        double dx = p[0] - CENTRE_X, dz = p[2] - CENTRE_Z;
        double r = sqrt(dx * dx + dz * dz);
        const dReal *v = dBodyGetLinearVel(b->bodies[BODY_CHASSIS]);
        double speed = sqrt(v[0] * v[0] + v[2] * v[2]);
        double outward = speed > 1 ? (v[0] * dx + v[2] * dz) / (r * speed) : 0;
        double want = atan(speed * speed / (32.0 * LOOP_RADIUS)) + 0.01 * (r - LOOP_RADIUS) + 0.5 * outward;
        want = want > 0.5 ? 0.5 : want < -0.3 ? -0.3 : want;
        float lean_now = body_lean_angle(b->bodies[BODY_CHASSIS]);
        float steer = speed < 12 ? lean_now : (float)(2 * (lean_now + want));
        controls.steer = steer > 0.3f ? 0.3f : steer < -0.3f ? -0.3f : steer;
        controls.throttle = body_speed(b->bodies[BODY_CHASSIS]) < target_speed ? 0.6f : 0.0f;
    };
    for (int i = 0; i < 200 * 128 && !bike->finished; i++) {
        tick();
        int laps = bike_laps_done(bike);
        if (laps != laps_seen) {
            laps_seen = laps;
            target_speed = 25.0f + 3.0f * (float)laps;  // each lap a little faster
        }
        ASSERT_EQ(bike->crash_timer, 0) << "crashed at tick " << g_tick;
        ASSERT_LT(fabsf(lean()), 0.6f) << "fell at tick " << g_tick;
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
            const LinePoint &p = line.points[line.point_count / 2];
            float r = hypotf(p.position[0] - CENTRE_X, p.position[2] - CENTRE_Z);
            EXPECT_NEAR(r, LOOP_RADIUS, 15) << s;
            EXPECT_GT(fabsf(p.speed), 15) << s;
        }
        EXPECT_GE(n, 1) << "section " << s;
        total += n;
    }
    EXPECT_EQ(total, 8 + 6 + 5);  // the last lap section of lap 3 is never offered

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
        snprintf(g_track_name, sizeof g_track_name, "loop");
        path_create_folders((dir / "loop/x").c_str());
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

// After a fall, the realign turns the bike about its grounded wheels toward
// the point on the fastest learned line ahead.
TEST_F(LineRidingTest, RealignTurnsTowardTheLearnedLine)
{
    ground_make(7, 4.0f);
    for (int side : {1, -1}) {
        SCOPED_TRACE(side);
        g_tick = 0;
        controls = RidingControls();
        controls.dab = 1;
        script = nullptr;
        gate_track_f3_l4();
        // Facing -z, the rider's right is +x: a line 40 ft to that side.
        std::vector<LinePoint> points;
        for (int k = 0; k < 12; k++)
            points.push_back(LinePoint{{512 + 40.0f * (float)side, 0, 512 - 10.0f * (float)k}, 20, 0});
        RacingLine &line = g_line_sections[1].lines[0];
        line.points = (LinePoint *)malloc(points.size() * sizeof(LinePoint));
        memcpy(line.points, points.data(), points.size() * sizeof(LinePoint));
        line.point_count = (int)points.size();
        line.section_ticks = 500;
        line.id = ++g_line_next_id;
        // A bike down on its side, one gate passed.
        make();
        bike_rotate(bike, 0, 0, 1, 0.7f);
        bike_translate(bike, 512, terrain_height(g_terrain, 512, 512), 512);
        ASSERT_TRUE(bike_place_on_ground(bike));
        g_bikes[0] = bike;
        g_rider_kind[0] = RIDER_LOCAL;
        bike->gates.gates_passed = 1;
        float target[3];
        ASSERT_TRUE(line_target_point(bike, target));
        EXPECT_FLOAT_EQ(target[0], 512 + 40.0f * (float)side);
        dVector3 f0, f1;
        dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], 0, 0, -1, f0);
        run(1);
        dBodyVectorToWorld(bike->bodies[BODY_CHASSIS], 0, 0, -1, f1);
        // Positive: turned toward +x from -z.
        double turn = atan2(f0[0] * f1[2] - f0[2] * f1[0], f0[0] * f1[0] + f0[2] * f1[2]);
        if (side > 0)
            EXPECT_GT(turn, 0.05);
        else
            EXPECT_LT(turn, -0.05);
        timing_gates_free();
    }
}
