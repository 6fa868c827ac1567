// Racing-line analysis: which line continues into which, line prices in the
// four modes, the cheapest chains over sections and the plans made of them,
// the segment test and the point a rider steers toward.
#include "tests/bike/autopilot/gate_fixture.h"

#include <cmath>

namespace {

// A line along an arc of the circle of radius r about the origin, from angle
// a0 to a1 in count points, ridden at speed.
std::vector<LinePoint> arc(float r, double a0, double a1, int count, float speed = 20)
{
    std::vector<LinePoint> points;
    for (int k = 0; k < count; k++) {
        double a = a0 + (a1 - a0) * k / (count - 1);
        points.push_back(LinePoint{{(float)(r * cos(a)), 0, (float)(r * sin(a))}, speed, 0});
    }
    return points;
}

std::vector<LinePoint> straight(float x, float z0, int count, float speed = 20, float step = 10)
{
    std::vector<LinePoint> points;
    for (int k = 0; k < count; k++)
        points.push_back(LinePoint{{x, 0, z0 - step * (float)k}, speed, 0});
    return points;
}

// A line tested `tested` times with this mean section time.
RacingLine *line_set(int slot, int m, const std::vector<LinePoint> &points, int mean, int tested = 5,
                     int cancels = 0)
{
    RacingLine *line = &g_line_sections[slot].lines[m];
    racing_line_clear(line);
    line->points = (LinePoint *)malloc(points.size() * sizeof(LinePoint));
    memcpy(line->points, points.data(), points.size() * sizeof(LinePoint));
    line->point_count = (int)points.size();
    line->tested = tested;
    line->cancels = cancels;
    line->sum_section_ticks = mean * tested;
    line->sum_pair_ticks = 2 * mean * tested;
    line->section_ticks = mean;
    line->pair_ticks = 2 * mean;
    line->id = ++g_line_next_id;
    return line;
}

int plan_entry(int plan, int slot)
{
    return g_line_plans[plan * (g_first_lap_section_count + g_lap_section_count) + slot];
}

} // namespace

TEST(LineGeometry, CircleCentre)
{
    float p1[3] = {15, 3, 7}, p2[3] = {5, 9, 17}, p3[3] = {-5, 0, 7}, c[3];
    circle_centre_xz(c, p1, p2, p3);
    EXPECT_NEAR(c[0], 5, 1e-4);
    EXPECT_EQ(c[1], 3);  // the first point's height
    EXPECT_NEAR(c[2], 7, 1e-4);
    // In a line: a million perpendicular lengths off to the side.
    float q1[3] = {0, 0, 0}, q2[3] = {0, 0, -10}, q3[3] = {0, 0, -20};
    circle_centre_xz(c, q1, q2, q3);
    EXPECT_NEAR(c[0], -1e7, 1);
    EXPECT_NEAR(c[2], -5, 1e-3);
}

TEST(LineGeometry, SegmentStraddles)
{
    float a[3] = {0, 5, 0}, b[3] = {10, -5, 0};
    struct Case {
        float c[3], d[3];
        int straddles;
    } cases[] = {
        {{5, 0, 1}, {5, 0, -1}, 1},
        {{5, 0, -1}, {5, 0, 1}, 1},
        {{2, 0, 1}, {8, 0, 3}, 0},   // both on one side
        {{2, 0, 0}, {30, 0, 0}, 0},  // both exactly on the line
        {{2, 0, 0}, {3, 0, -1}, 1},  // one on it, one below
    };
    for (const Case &k : cases)
        EXPECT_EQ(segment_straddles(a, b, k.c, k.d), k.straddles) << k.c[0] << " " << k.d[0];
    // Two segments cross when each straddles the other.
    float c[3] = {5, 0, 1}, d[3] = {5, 0, -1}, e[3] = {50, 0, 1}, f[3] = {50, 0, -1};
    EXPECT_TRUE(segment_straddles(a, b, c, d) && segment_straddles(c, d, a, b));
    EXPECT_FALSE(segment_straddles(a, b, e, f) && segment_straddles(e, f, a, b));
}

TEST(LineCost, FourModes)
{
    struct Case {
        int tested, cancels, mean, mode;
        int32_t cost;
    } cases[] = {
        {4, 0, 1000, 0, 1000000},  // mode 0 wants five tests
        {4, 0, 1000, 1, 1000000},
        {4, 0, 1000, 2, 1000},     // mode 2 prices from one
        {0, 3, 1000, 2, 1000000},
        {5, 5, 1000, 0, 1000 + 320},
        {5, 5, 1000, 1, 1000 + 365},  // 0.5 x 8/7 of the penalty
        {5, 5, 1000, 2, 1000 + 640},  // clamped to the whole penalty
        {5, 0, 999, 0, 999},
        {0, 0, 0, 3, 0},           // untried
        {1, 0, 1000, 3, 5000},     // bit length 1
        {2, 9, 1000, 3, 100000},   // mostly failing
        {2, 1, 1000, 3, 7000},     // 2 + 4 = 6: three bits
        {1, 1, 1000, 4, 7000},     // every mode above 3 explores too
    };
    for (const Case &c : cases) {
        RacingLine line = {};
        line.tested = c.tested;
        line.cancels = c.cancels;
        line.sum_section_ticks = c.mean * c.tested;
        EXPECT_EQ(line_cost(&line, c.mode), c.cost) << c.tested << " " << c.cancels << " mode " << c.mode;
    }
}

class LineAnalysisTest : public GateTest {};

TEST_F(LineAnalysisTest, LinksFollowTheArcAndTheSpeed)
{
    // Two sections; line 0 of section 0 runs straight along -z to z = -20.
    std::vector<GateLayout> gates(2, GateLayout{0, 0, 1, 0, 10});
    gate_track_make(gates, {0}, {1});
    line_set(0, 0, straight(0, 0, 3, 30), 100);
    struct Case {
        std::vector<LinePoint> next;
        int linked;
    } cases[] = {
        {straight(0, -25, 2, 30), 1},   // straight on
        {straight(2, -25, 2, 30), 1},   // within 2.5 ft of the straight
        {straight(3, -25, 2, 30), 0},   // too far to the side
        {{{{0, 0, -25}, 30, 0}, {{3, 0, -30}, 30, 0}}, 0},  // sets off across it
        {straight(0, -25, 2, 15), 1},   // 15 ft/s slower: still linked
        {straight(0, -25, 2, 14.5f), 0},
        {straight(0, -25, 2, 80), 1},   // slow into fast is fine
        {straight(0, -25, 1, 30), 0},   // one point gives no direction
    };
    static LineChoiceTable links;
    for (const Case &c : cases) {
        line_set(1, 3, c.next, 100);
        line_links_test(links, &g_line_sections[0], &g_line_sections[1]);
        EXPECT_EQ(links[0][3], c.linked ? 255 : 0) << c.next[0].position[0] << " " << c.next[0].speed;
    }
    // A line of two points links to nothing.
    line_set(0, 0, straight(0, 0, 2, 30), 100);
    line_set(1, 3, straight(0, -25, 2, 30), 100);
    line_links_test(links, &g_line_sections[0], &g_line_sections[1]);
    EXPECT_EQ(links[0][3], 0);
    // 20 ft/s faster at its end than the next line's start: never linked.
    line_set(0, 0, straight(0, 0, 3, 50), 100);
    line_links_test(links, &g_line_sections[0], &g_line_sections[1]);
    EXPECT_EQ(links[0][3], 0);
}

TEST_F(LineAnalysisTest, OneSectionLapWithoutFirstLapSections)
{
    // One gate; it is no switch point on the first lap, so FS = 0 and LS = 1.
    gate_track_make({{0, 0, 1, 0, 10}}, {LAP_GATE_NO_SWITCH_POINT}, {0});
    ASSERT_EQ(g_first_lap_section_count, 0);
    ASSERT_EQ(g_lap_section_count, 1);
    const double full = 2 * M_PI * 35 / 36;
    line_set(0, 0, arc(50, 0, full, 36), 1000);
    RacingLine *fast = line_set(0, 1, arc(60, 0, full, 36), 800);
    line_set(0, 2, arc(70, 0, full, 36), 700, 5, 50);  // fast but mostly failing
    line_plans_build();
    // Each circle continues into itself; the cheapest closed lap is the 60 ft one.
    EXPECT_EQ(plan_entry(0, 0), fast->id);
    EXPECT_EQ(plan_entry(1, 0), fast->id);
    static LineCostTable costs;
    line_links_build(nullptr, costs, 0, 1, 0);
    EXPECT_EQ(costs[1][1], 800);
    EXPECT_EQ(costs[0][0], 1000);
    EXPECT_EQ(costs[0][1], LINE_NO_CHAIN);
}

TEST_F(LineAnalysisTest, ThreeSectionsKnownBestChain)
{
    // One first-lap section (a quarter circle into the lap) and a lap of two
    // half circles; lanes at 50, 60 and 51.5 ft from the centre. A lane
    // continues only into lanes within 2.5 ft.
    std::vector<GateLayout> gates(2, GateLayout{0, 0, 1, 0, 10});
    gate_track_make(gates, {0}, {1, 0});
    ASSERT_EQ(g_first_lap_section_count, 1);
    ASSERT_EQ(g_lap_section_count, 2);
    const double pi = M_PI;
    RacingLine *in50 = line_set(0, 0, arc(50, -pi / 2, -pi / 20, 10), 700);
    line_set(0, 1, arc(60, -pi / 2, -pi / 20, 10), 100);  // cheap, but into the slower lane
    RacingLine *a50 = line_set(1, 0, arc(50, 0, pi * 19 / 20, 20), 500);
    RacingLine *a60 = line_set(1, 1, arc(60, 0, pi * 19 / 20, 20), 400);
    RacingLine *b50 = line_set(2, 0, arc(50, pi, pi * 39 / 20, 20), 400);
    line_set(2, 1, arc(60, pi, pi * 39 / 20, 20), 600);
    // Lap via 50 then 51.5: 500 + 300 beats 50-50 (900) and 60-60 (1000),
    // but the 51.5 lane has only 4 tests.
    RacingLine *b51 = line_set(2, 2, arc(51.5f, pi, pi * 39 / 20, 20), 300, 4);
    line_plans_build();
    // Modes 0 and 1 want five tests: lap 50-50.
    for (int plan : {0, 1}) {
        EXPECT_EQ(plan_entry(plan, 0), in50->id) << plan;
        EXPECT_EQ(plan_entry(plan, 1), a50->id) << plan;
        EXPECT_EQ(plan_entry(plan, 2), b50->id) << plan;
    }
    // Mode 2 prices the 4-test lane and takes it; a plan names it only from 5 tests.
    EXPECT_EQ(plan_entry(2, 0), in50->id);
    EXPECT_EQ(plan_entry(2, 1), a50->id);
    EXPECT_EQ(plan_entry(2, 2), 0);
    b51->tested = 5;
    b51->sum_section_ticks = 5 * 300;
    line_best_chain(0, 0);
    EXPECT_EQ(plan_entry(0, 2), b51->id);
    EXPECT_EQ(plan_entry(0, 1), a50->id);
    // The 60 lane closes on itself only at 1000.
    static LineChoiceTable choices[2];
    static LineCostTable costs;
    line_links_build(choices, costs, 1, 2, 0);
    EXPECT_EQ(costs[1][1], 1000);
    EXPECT_EQ(costs[0][0], 800);
    EXPECT_EQ(choices[0][0][0], 2);
    (void)a60;
}

TEST_F(LineAnalysisTest, EmptyDatabaseWritesZeroPlans)
{
    std::vector<GateLayout> gates(2, GateLayout{0, 0, 1, 0, 10});
    gate_track_make(gates, {0}, {1, 0});
    for (int i = 0; i < 9; i++)
        g_line_plans[i] = 77;
    line_plans_build();
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(g_line_plans[i], 0) << i;
}

TEST_F(LineAnalysisTest, TargetPointOnTheFastestLineAhead)
{
    gate_track_f3_l4();
    Bike *b = make();
    // Section 0: a slower and a faster straight; section 1 continues on.
    line_set(0, 0, straight(20, 0, 10), 900);
    line_set(0, 1, straight(0, 0, 10), 800);
    line_set(1, 0, straight(0, -100, 10), 800);
    float t[3];
    chassis_at(b, 1, 0, -21);  // nearest point 2 of the fast line
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[0], 0);
    EXPECT_FLOAT_EQ(t[2], -60);
    // Near the end it reaches into the next section: 8 + 4 - 10 = point 2 there.
    chassis_at(b, 0, 0, -80);
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[2], -120);
    // At the line's last point the next section's line is used.
    chassis_at(b, 0, 0, -95);
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[2], -100 - 40);
    // No line in the following section: the nearest point itself.
    racing_line_clear(&g_line_sections[1].lines[0]);
    chassis_at(b, 0, 0, -80);
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[2], -80);
    // At the last point with nothing after it: the next gate.
    chassis_at(b, 0, 0, -95);
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[0], 0);
    EXPECT_FLOAT_EQ(t[2], 0);
    b->gates.gates_passed = 2;  // no lines in section 2: its gate
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[0], 200);
    // A computer rider aims at its path's cursor point.
    b->autopilot_personality = 1;
    LinePoint p = {{7, 8, 9}, 20, 0};
    vesk_grow_array_append(&b->autopilot_path, &p);
    b->path_cursor = 0;
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[0], 7);
    b->path_cursor = 1;
    ASSERT_TRUE(line_target_point(b, t));
    EXPECT_FLOAT_EQ(t[0], 200);
    timing_gates_free();
    EXPECT_FALSE(line_target_point(b, t));
}
