// The racing-line database: expected times, offers at a switch point,
// duplicates and slow lines, eviction, the computer riders' credit and
// charges, path progress and the log lines.
#include "tests/bike/autopilot/gate_fixture.h"

#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"
#include "bike/physics/race_clock.h"
#include "files/services.h"

#include <functional>
#include <string>

extern int g_vesk_log_started;

namespace {

// count points from (x, 0, z0) toward -z, 10 ft apart.
std::vector<LinePoint> points_from(float x, float z0, int count, float speed = 20)
{
    std::vector<LinePoint> points;
    for (int k = 0; k < count; k++)
        points.push_back(LinePoint{{x, 0, z0 - 10.0f * (float)k}, speed, 0});
    return points;
}

RacingLine *line_put(int slot, int m, const std::vector<LinePoint> &points, int pair_ticks = 1000, int tested = 0,
                     int cancels = 0, int sum_pair = 0)
{
    RacingLine *line = &g_line_sections[slot].lines[m];
    racing_line_clear(line);
    line->points = (LinePoint *)malloc(points.size() * sizeof(LinePoint));
    memcpy(line->points, points.data(), points.size() * sizeof(LinePoint));
    line->point_count = (int)points.size();
    line->section_ticks = pair_ticks / 2;
    line->pair_ticks = pair_ticks;
    line->tested = tested;
    line->cancels = cancels;
    line->sum_pair_ticks = sum_pair;
    line->sum_section_ticks = sum_pair / 2;
    line->id = ++g_line_next_id;
    return line;
}

void buffer_fill(Bike *b, int buffer, const std::vector<LinePoint> &points)
{
    b->line_buffers[buffer].count = 0;
    for (const LinePoint &p : points)
        ASSERT_TRUE(vesk_grow_array_append(&b->line_buffers[buffer], &p));
}

// Runs body in a child with the debug log on and returns what it logged.
std::string log_of(const std::function<void()> &body)
{
    ScopedTempDir dir("racing_line_log");
    std::string path = dir / "log.txt";
    in_child([&] {
        setenv("VESK_LOGFILE", path.c_str(), 1);
        unsetenv("VESK_LOGFILE_FLAGS");
        vesk_log_close();
        g_vesk_log_started = 0;
        g_debug_level = 1;
        body();
        vesk_log(nullptr);
    });
    return file_read_all(path);
}

} // namespace

class LineTest : public GateTest {
protected:
    void SetUp() override
    {
        GateTest::SetUp();
        gate_track_f3_l4();  // every entry a switch point: 3 + 4 sections
    }

    // The rider has crossed entries 0 and 1 at these ticks and offers the
    // buffer of section 0 at entry 1 (the end of section 1).
    void offer(Bike *b, const std::vector<LinePoint> &points, int t0, int t1, int offset = 0)
    {
        bike_reset_gates(b, 0);
        bike_set_gate_tick(b, 0, t0);
        bike_set_gate_tick(b, 1, t1);
        b->gates.gates_passed = 1;
        buffer_fill(b, 0, points);
        line_section_end(b, 1, offset);
        b->gates.gates_passed = 2;
    }

    static int lines_in(int slot)
    {
        int n = 0;
        for (const RacingLine &line : g_line_sections[slot].lines)
            n += line.point_count > 0;
        return n;
    }
};

TEST(LineExpectedTicks, Table)
{
    struct Case {
        int pair, tested, sum_pair, cancels;
        int64_t expected;
    } cases[] = {
        {0, 10, 12800, 10, 1280 + 640 * 10 / 20},  // 1600
        {0, 3, 1000, 0, 333},
        {1000, 0, 0, 0, 1250},
        {1000, 0, 0, 2, 1250 + 640},
        {1000000, 0, 0, 0, 1250000},  // an empty slot
        {0, 5, 500, -5, 100},         // counts from a hostile file: no division by zero
        {2000000000, 0, 0, 0, 2500000000LL},
    };
    for (const Case &c : cases) {
        RacingLine line = {};
        line.pair_ticks = c.pair;
        line.tested = c.tested;
        line.sum_pair_ticks = c.sum_pair;
        line.cancels = c.cancels;
        EXPECT_EQ(line_expected_ticks(&line), c.expected) << c.tested << " " << c.cancels;
    }
}

TEST_F(LineTest, SamplesEvery32TicksIntoTheSectionsBuffer)
{
    Bike *b = make();
    wheel_at(b, -5000, 0, -5000);
    chassis_at(b, 5, 1, 2, 0, 0, -12);
    for (g_tick = 0; g_tick < 100; g_tick++)
        gate_check(b);  // ticks 0, 32, 64, 96
    ASSERT_EQ(b->line_buffers[0].count, 4);
    const LinePoint *p = (const LinePoint *)b->line_buffers[0].data;
    EXPECT_FLOAT_EQ(p[0].position[0], 5);
    EXPECT_FLOAT_EQ(p[0].position[2], 2);
    EXPECT_FLOAT_EQ(p[0].speed, -12);  // both wheels off the ground
    EXPECT_NEAR(p[0].lean, 0, 1e-6);
    b->rear_contact.contact.depth = 0.1f;
    g_tick = 128;
    gate_check(b);
    EXPECT_FLOAT_EQ(((const LinePoint *)b->line_buffers[0].data)[4].speed, 12);
    // Past the first switch point the other buffer fills.
    through(b, 0);
    g_tick = 160;
    gate_check(b);
    EXPECT_EQ(b->line_buffers[1].count, 1);
    // Computer riders leave no samples.
    Bike *robot = rider(4);
    wheel_at(robot, -5000, 0, -5000);
    robot->autopilot_personality = 1;
    g_tick = 192;
    gate_check(robot);
    EXPECT_EQ(robot->line_buffers[0].count + robot->line_buffers[1].count, 0);
}

TEST_F(LineTest, OfferFillsAnEmptySlotAndDuplicatesChangeNothing)
{
    Bike *b = make();
    offer(b, points_from(0, 0, 5), 300, 700);
    const RacingLine &line = g_line_sections[0].lines[0];
    ASSERT_EQ(line.point_count, 5);
    // Section 0 starts at tick 0, when the race was set up.
    EXPECT_EQ(line.section_ticks, 300);
    EXPECT_EQ(line.pair_ticks, 700);
    EXPECT_EQ(line.tested, 0);
    EXPECT_EQ(line.best_section_ticks, LINE_EMPTY_TICKS);
    EXPECT_EQ(line.id, 1);
    EXPECT_FLOAT_EQ(line.points[4].position[2], -40);
    EXPECT_EQ(b->line_buffers[0].count, 0);  // the buffer the next section fills

    // Within 1/16 ft and 1/16 ft/s of the stored line: a repeat.
    std::vector<LinePoint> again = points_from(0.05f, 0, 5, 20.06f);
    offer(b, again, 200, 500);
    EXPECT_EQ(lines_in(0), 1);
    EXPECT_EQ(g_line_next_id, 1);
    EXPECT_EQ(g_line_sections[0].lines[0].pair_ticks, 700);
    // A little further off it is a line of its own.
    offer(b, points_from(0.07f, 0, 5), 200, 500);
    EXPECT_EQ(lines_in(0), 2);
    EXPECT_EQ(g_line_sections[0].lines[1].id, 2);
    // Taken at another window offset nothing is offered and both buffers go.
    buffer_fill(b, 1, points_from(3, 0, 2));
    offer(b, points_from(9, 0, 5), 200, 500, 1);
    EXPECT_EQ(lines_in(0), 2);
    EXPECT_EQ(b->line_buffers[0].count + b->line_buffers[1].count, 0);
}

TEST_F(LineTest, OfferNeedsEveryCrossingAndAnUncanceledBuffer)
{
    Bike *b = make();
    // Entry 0 missed: no offer.
    bike_set_gate_tick(b, 1, 700);
    b->gates.gates_passed = 1;
    buffer_fill(b, 0, points_from(0, 0, 5));
    line_section_end(b, 1, 0);
    EXPECT_EQ(lines_in(0), 0);
    // Canceled by a fall: no offer, and the bit is cleared for the next section.
    b->line_buffer_canceled = 1;
    offer(b, points_from(0, 0, 5), 300, 700);
    EXPECT_EQ(lines_in(0), 0);
    EXPECT_EQ(b->line_buffer_canceled, 0);
    // Section 0 ends at entry 0: nothing to offer yet.
    bike_reset_gates(b, 0);
    bike_set_gate_tick(b, 0, 300);
    buffer_fill(b, 1, points_from(0, 0, 5));
    line_section_end(b, 0, 0);
    EXPECT_EQ(lines_in(0) + lines_in(1), 0);
    EXPECT_EQ(b->line_buffers[1].count, 0);
}

TEST_F(LineTest, EmptySlotTakesAnyLineUnderAMillionTicks)
{
    Bike *b = make();
    offer(b, points_from(0, 0, 5), 300, 1000001);
    EXPECT_EQ(lines_in(0), 0);
    offer(b, points_from(0, 0, 5), 300, 1000000);
    EXPECT_EQ(lines_in(0), 1);
}

TEST_F(LineTest, FullSectionReplacesTheEvictedLineOnlyWhenNotSlower)
{
    for (int m = 0; m < LINES_PER_SECTION; m++)
        line_put(0, m, points_from(100.0f * (float)m, 0, 4), 1000 + m);
    // Every line is isolated; line 44 expects the most: 1044 * 5 / 4 = 1305.
    EXPECT_EQ(line_evict_pick(&g_line_sections[0]), 44);
    Bike *b = make();
    offer(b, points_from(-50, 0, 6), 300, 1045);  // 1306 > 1305
    EXPECT_EQ(g_line_sections[0].lines[44].pair_ticks, 1044);
    offer(b, points_from(-50, 0, 6), 300, 1044);
    EXPECT_EQ(g_line_sections[0].lines[44].pair_ticks, 1044);
    EXPECT_EQ(g_line_sections[0].lines[44].point_count, 6);
    EXPECT_EQ(g_line_sections[0].lines[44].section_ticks, 300);
}

TEST_F(LineTest, EvictionProtectsProvenLinesWhileThereAreAtMost22)
{
    for (int proven : {22, 23}) {
        for (int m = 0; m < LINES_PER_SECTION; m++) {
            if (m < proven)
                line_put(0, m, points_from(100.0f * (float)m, 0, 4), 1000, 5, 0, 5 * 5000);  // expects 5000
            else
                line_put(0, m, points_from(100.0f * (float)m, 0, 4), 1000);  // expects 1250
        }
        EXPECT_EQ(line_evict_pick(&g_line_sections[0]), proven == 22 ? 22 : 0) << proven;
    }
    // A line with a neighbour at its start is worth less than an isolated one.
    for (int m = 0; m < LINES_PER_SECTION; m++)
        line_put(0, m, points_from(100.0f * (float)m, 0, 4), 1000);
    line_put(0, 4, points_from(301, 0, 4), 1000);
    EXPECT_EQ(line_evict_pick(&g_line_sections[0]), 3);
    racing_line_clear(&g_line_sections[0].lines[3]);
    // Empty slots are never picked.
    EXPECT_EQ(line_evict_pick(&g_line_sections[0]), 0);
    LineSection empty;
    memset(&empty, 0, sizeof empty);
    EXPECT_EQ(line_evict_pick(&empty), -1);
}

TEST_F(LineTest, PathProgress)
{
    Bike *b = make();
    // The chassis faces -z; the path runs along -z through z = 0, -10, -20.
    std::vector<LinePoint> path = points_from(0, 0, 3);
    for (const LinePoint &p : path)
        vesk_grow_array_append(&b->autopilot_path, &p);
    struct Case {
        int cursor;
        float z;
        float progress;
    } cases[] = {
        {0, -15, 0},     // nothing passed
        {3, -15, 2.5f},  // half way from point 1 to point 2
        {3, -12, 2.2f},
        {3, -25, 3},     // the last point examined is behind already
        {3, 5, 0},       // every point ahead
        {1, 5, 0},       // only point 0, ahead
        {1, -5, 1},      // only point 0, behind
        {9, -15, 2.5f},  // a cursor past the path reads what is there
    };
    for (const Case &c : cases) {
        b->path_cursor = c.cursor;
        chassis_at(b, 0, 0, c.z);
        EXPECT_NEAR(autopilot_path_progress(b), c.progress, 1e-5) << c.cursor << " " << c.z;
    }
    // Points all level with the rider: d(1) = d(0) gives 0, not a division by zero.
    b->autopilot_path.count = 0;
    for (int k = 0; k < 3; k++) {
        LinePoint p = {{10.0f * (float)k, 0, 0}, 20, 0};
        vesk_grow_array_append(&b->autopilot_path, &p);
    }
    b->path_cursor = 3;
    chassis_at(b, 5, 0, 0);
    EXPECT_EQ(autopilot_path_progress(b), 0);
}

TEST_F(LineTest, ComputerRiderCreditsTheLineItFollowedOrChargesIt)
{
    struct Case {
        float x;      // off the path
        float speed;  // chassis speed; the path was ridden at 20
        int credited;
    } cases[] = {
        {0, 20, 1}, {3.9f, 20, 1}, {4.1f, 20, 0}, {0, 21.3f, 1}, {0, 21.4f, 0},
    };
    for (const Case &c : cases) {
        RacingLine *followed = line_put(1, 7, points_from(0, 0, 4));
        Bike *b = make();
        b->autopilot_personality = 1;
        std::vector<LinePoint> path = points_from(0, 0, 3);
        for (const LinePoint &p : path)
            vesk_grow_array_append(&b->autopilot_path, &p);
        b->path_cursor = 3;
        chassis_at(b, c.x, 0, -15, 0, 0, -c.speed);
        b->followed_lines[1] = followed->id;  // section 1
        b->followed_lines[2] = 99;
        bike_set_gate_tick(b, 0, 1000);
        bike_set_gate_tick(b, 1, 1300);
        bike_set_gate_tick(b, 2, 1700);
        b->gates.gates_passed = 2;
        buffer_fill(b, 0, points_from(5, 0, 3));
        line_section_end(b, 2, 0);  // section 2 ends; section 1 is credited
        if (c.credited) {
            EXPECT_EQ(followed->tested, 1) << c.x << " " << c.speed;
            EXPECT_EQ(followed->cancels, 0);
            EXPECT_EQ(followed->best_section_ticks, 300);
            EXPECT_EQ(followed->best_pair_ticks, 700);
            EXPECT_EQ(followed->sum_section_ticks, 300);
            EXPECT_EQ(followed->sum_pair_ticks, 700);
            EXPECT_EQ(b->followed_lines[1], followed->id);
        } else {
            EXPECT_EQ(followed->tested, 0) << c.x << " " << c.speed;
            for (int k = 0; k < 4; k++)
                EXPECT_EQ(b->followed_lines[k], 0);
        }
        EXPECT_EQ(b->line_buffers[0].count, 0);
        EXPECT_EQ(lines_in(1), 1);  // computer riders offer nothing
    }
}

TEST_F(LineTest, ComputerRiderChargesOnAFallAndForAMissedGate)
{
    RacingLine *now = line_put(2, 0, points_from(0, 0, 4));
    RacingLine *before = line_put(1, 0, points_from(0, 0, 4));
    Bike *b = make();
    b->autopilot_personality = 1;
    bike_set_gate_tick(b, 0, 100);
    bike_set_gate_tick(b, 1, 200);
    b->gates.gates_passed = 2;  // in section 2
    b->followed_lines[2] = now->id;
    b->followed_lines[1] = before->id;
    wheel_at(b, -5000, 0, -5000);
    g_tick = 200 + 128;  // a second after the last gate
    b->fallen = 1;
    gate_check(b);
    EXPECT_EQ(b->fallen, 2);
    EXPECT_EQ(now->cancels, 1);
    EXPECT_EQ(before->cancels, 0);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(b->followed_lines[k], 0);
    // Less than a second after the gate the line before is blamed as well.
    b->followed_lines[2] = now->id;
    b->followed_lines[1] = before->id;
    g_tick = 200 + 127;
    b->fallen = 1;
    gate_check(b);
    EXPECT_EQ(now->cancels, 2);
    EXPECT_EQ(before->cancels, 1);

    // At the end of section 3 the crossing of entry 2 (between the switch
    // points before) is missing: section 2's line is charged, nothing credited.
    b->fallen = 0;
    bike_reset_gates(b, 0);
    bike_set_gate_tick(b, 0, 100);
    bike_set_gate_tick(b, 1, 200);
    bike_set_gate_tick(b, 3, 400);
    b->gates.gates_passed = 3;
    b->followed_lines[2] = now->id;
    std::vector<LinePoint> path = points_from(0, 0, 3);
    for (const LinePoint &p : path)
        vesk_grow_array_append(&b->autopilot_path, &p);
    b->path_cursor = 3;
    chassis_at(b, 0, 0, -15, 0, 0, -20);
    line_section_end(b, 3, 0);
    EXPECT_EQ(now->cancels, 3);
    EXPECT_EQ(now->tested, 0);
}

TEST_F(LineTest, LogLines)
{
    std::string log = log_of([&] {
        Bike *b = make();
        b->line_buffer_canceled = 1;
        offer(b, points_from(0, 0, 5), 300, 700);
        offer(b, points_from(0, 0, 5), 256, 640);
        offer(b, points_from(0, 0, 5), 300, 700);
        for (int m = 1; m < LINES_PER_SECTION; m++)
            line_put(0, m, points_from(100.0f * (float)m, 0, 4), 1000);
        offer(b, points_from(-50, 0, 5), 300, 5000);
    });
    EXPECT_NE(log.find("auto pilot: 0 canceled\n"), std::string::npos) << log;
    EXPECT_NE(log.find("auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: 2.000000 "
                       "5.000000)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("auto pilot: 0 rejected (duplicate)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("auto pilot: 0 rejected (too slow)\n"), std::string::npos) << log;
}
