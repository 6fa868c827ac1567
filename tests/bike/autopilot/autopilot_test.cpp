// The computer rider's workings one by one: the turn radius, following a
// slower rider, the speed control, the start sequence, the line pick and the
// recovery, each driven with the bike's bodies placed by hand.
#include "tests/bike/autopilot/computer_race_fixture.h"

#include "files/services.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"

#include <cmath>
#include <set>

namespace {

// A straight line of points along dir from start, a fifth of a second apart at speed.
void line_put(int slot, int index, const float start[3], float dx, float dz, int count, float speed)
{
    RacingLine &line = g_line_sections[slot].lines[index];
    free(line.points);
    line.points = (LinePoint *)calloc((size_t)count, sizeof(LinePoint));
    float len = sqrtf(dx * dx + dz * dz);
    for (int k = 0; k < count; k++) {
        LinePoint &p = line.points[k];
        p.position[0] = start[0] + dx / len * speed * 0.25f * (float)k;
        p.position[1] = start[1];
        p.position[2] = start[2] + dz / len * speed * 0.25f * (float)k;
        p.speed = speed;
    }
    line.point_count = count;
    line.section_ticks = 500;
    line.pair_ticks = 1000;
    line.id = ++g_line_next_id;
}

void chassis_velocity(Bike *b, float vx, float vy, float vz)
{
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->bodies[i], vx, vy, vz);
}

} // namespace

class AutopilotTest : public ComputerRaceTest {
protected:
    // A bike standing at (x, z) facing -z.
    Bike *standing(int slot, float x, float z)
    {
        Bike *b = bike_create("crf450(2013)", slot, "7", nullptr, nullptr, nullptr, nullptr);
        riders.push_back(b);
        bike_translate(b, x, 2, z);
        g_bikes[slot] = b;
        return b;
    }
};

TEST_F(AutopilotTest, TurnRadiusTable)
{
    Bike *b = standing(0, 0, 0);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    HeadingFrame frame;
    heading_frame_of(b, &frame);  // standing: b = +z, side = +x
    EXPECT_FLOAT_EQ(frame.b[2], 1);
    EXPECT_FLOAT_EQ(frame.side[0], 1);
    struct Case {
        float x, z, radius, want;
    } cases[] = {
        {5, 10, 1e6f, 10},      // behind, to the right: the tightest turn right
        {-5, 10, 1e6f, -10},    // behind, to the left
        {0, 10, 1e6f, 10},      // straight behind counts as right
        {10, -10, 1e6f, 16.6667f},  // ahead right of a straight path: pushed to (30, 10)
        {-10, -10, 1e6f, -16.6667f},
    };
    for (const Case &c : cases) {
        float target[3] = {(float)p[0] + c.x, (float)p[1], (float)p[2] + c.z};
        EXPECT_NEAR(autopilot_turn_radius(b, target, c.radius, &frame), c.want, 0.01f) << c.x << " " << c.z;
    }
    // A target on the current arc is kept on it: pushing moves nothing.
    float on_arc[3] = {(float)p[0] + 20 - 20 * cosf(0.5f), (float)p[1], (float)p[2] - 20 * sinf(0.5f)};
    EXPECT_NEAR(autopilot_turn_radius(b, on_arc, 20, &frame), 20, 0.01f);
    // Straight ahead on a straight path stays finite.
    float ahead[3] = {(float)p[0], (float)p[1], (float)p[2] - 30};
    EXPECT_TRUE(std::isfinite(autopilot_turn_radius(b, ahead, 1e6f, &frame)));
}

TEST_F(AutopilotTest, LowSpeedBlendAndGripBound)
{
    struct Case {
        float v, lean, share, want_lean, want_share;
    } cases[] = {
        {0, 0.3f, 0.2f, 0, 1},        {7.4f, 0.3f, 0.2f, 0, 1},        {7.5f, 0.3f, 0.2f, 0, 1},
        {8.75f, 0.3f, 0.2f, 0.15f, 0.6f}, {9.99f, 0.3f, 0.2f, 0.2988f, 0.2032f}, {10, 0.3f, 0.2f, 0.3f, 0.2f},
        {30, -0.4f, 0.5f, -0.4f, 0.5f},
    };
    for (const Case &c : cases) {
        float lean = c.lean, share = c.share;
        autopilot_low_speed(c.v, &lean, &share);
        EXPECT_NEAR(lean, c.want_lean, 1e-3f) << c.v;
        EXPECT_NEAR(share, c.want_share, 1e-3f) << c.v;
    }
    // Ice (first friction 0.2): about 11.3 degrees either side of the bank.
    EXPECT_NEAR(autopilot_lean_bound(0.2f) * 180 / M_PI, 11.31, 0.01);
    EXPECT_NEAR(autopilot_lean_bound(1.0f), M_PI / 4, 1e-5);
    EXPECT_NEAR(autopilot_lean_bound(100.0f), 3 * M_PI / 8, 1e-5);  // never past 67.5 degrees
}

// A rider on ice asked for a tight bend: the lean is cut and so is the speed.
TEST_F(AutopilotTest, IceCutsTheLeanAndMarksTheTractionLimit)
{
    ground_make(7, 4.0f);
    for (int k = 0; k < 8; k++)
        g_terrain->tile_friction[0][k] = 0.2f;
    race_loop_make();
    Bike *b = rider_on_loop(0, 0, RACE_LOOP_RADIUS);  // facing +z
    g_rider_kind[0] = RIDER_COMPUTER;
    bike_set_autopilot_personality(b, "quon");
    chassis_velocity(b, 0, 0, 40);
    // A path bending hard left ahead of the rider (left of +z is +x).
    const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    for (int k = 0; k < 30; k++) {
        double a = 0.15 * k;
        LinePoint point{};
        point.position[0] = (float)(p[0] + 40 - 40 * cos(a));
        point.position[1] = (float)p[1];
        point.position[2] = (float)(p[2] + 40 * sin(a));
        point.speed = 40;
        grow_array_append(&b->autopilot_path, &point);
    }
    b->path_cursor = 2;
    b->gates.gates_passed = 0;
    g_tick = 5000;
    g_start_tick = 0;
    b->last_progress_tick = g_tick;
    autopilot_drive(b);
    EXPECT_EQ(b->traction_tick, g_tick);
    EXPECT_TRUE(std::isfinite(b->steer));
    // The throttle may then only rise slowly from where it was.
    EXPECT_LE(b->throttle, b->prev_throttle + 1e-6f);
    EXPECT_LE(b->throttle, 0.03125f + 1e-6f);
}

TEST_F(AutopilotTest, FollowSpeedGapCases)
{
    g_tick = g_start_tick = 0;  // aggression 0: a gap of 12 ft
    Bike *me = standing(0, 0, 0);
    struct Case {
        float other_z, other_speed, want;
        bool lines_cleared;
    } cases[] = {
        {-8, 10, 10, false},       // inside the gap: no faster than the other
        {-8, 30, 20, false},       // inside the gap, the other faster: own target
        {-200, 10, 20, false},     // far ahead: braking would not bring me near
        {-20, 10, 13.3333f, true},  // 20 ft behind at twice its speed: blend toward it
    };
    for (const Case &c : cases) {
        Bike *other = standing(1, 0, c.other_z);
        chassis_velocity(me, 0, 0, -20);
        chassis_velocity(other, 0, 0, -c.other_speed);
        for (int &id : me->followed_lines)
            id = 7;
        HeadingFrame frame;
        heading_frame_of(me, &frame);
        EXPECT_NEAR(autopilot_follow_speed(me, 1e6f, &frame, 20, 20, other), c.want, 1e-3f) << c.other_z;
        EXPECT_EQ(me->followed_lines[0] == 0, c.lines_cleared) << c.other_z;
        riders.pop_back();
        bike_destroy(other);
        g_bikes[1] = nullptr;
    }
}

TEST_F(AutopilotTest, SpeedControlTable)
{
    Bike *b = standing(0, 0, 0);
    b->rear_contact.contact.depth = 0.1f;
    b->gear = 2;
    struct Case {
        float v, s, throttle, brake;
    } cases[] = {
        {5, 10, 1, 0}, {9.5f, 10, 0.5f, 0}, {10.5f, 10, 0, 0.5f}, {12, 10, 0, 1}, {8.9f, 10, 1, 0},
    };
    for (const Case &c : cases) {
        autopilot_speed_control(b, c.v, c.s);
        EXPECT_NEAR(b->throttle, c.throttle, 1e-5f) << c.v;
        EXPECT_NEAR(b->front_brake_input, c.brake, 1e-5f) << c.v;
        EXPECT_NEAR(b->rear_brake_input, c.brake, 1e-5f) << c.v;
        EXPECT_EQ(b->clutch, 1) << c.v;
    }
    // First gear, 500 rpm below the downshift speed: the clutch is half in.
    b->gear = 0;
    b->engine_speed = (b->info.downshift_rpm - 500) / 9.549296f;
    autopilot_speed_control(b, 5, 10);
    EXPECT_NEAR(b->clutch, 0.5f, 1e-3f);
    // Crashed: no gas.
    b->crash_timer = 10;
    autopilot_speed_control(b, 5, 10);
    EXPECT_EQ(b->throttle, 0);
    b->crash_timer = 0;
    // Rear wheel in the air with the nose 1.5 ft up: rear brake, clutch out.
    b->rear_contact.contact.depth = 0;
    const dReal *f = dBodyGetPosition(b->bodies[BODY_FRONT_WHEEL]);
    const dReal *r = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
    dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], f[0], r[1] + 1.5, f[2]);
    autopilot_speed_control(b, 30, 30);
    EXPECT_EQ(b->rear_brake_input, 1);
    EXPECT_EQ(b->clutch, 0);
    EXPECT_EQ(b->throttle, 0);
    // Level in the air: clutch slipping, no brakes.
    dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], f[0], r[1], f[2]);
    autopilot_speed_control(b, 30, 30);
    EXPECT_EQ(b->rear_brake_input, 0);
    EXPECT_FLOAT_EQ(b->clutch, 0.125f);
}

TEST_F(AutopilotTest, EmptyDatabaseLeavesTheRiderOnTheBrakes)
{
    race_loop_make();
    Bike *b = standing(0, 600, 500);
    g_rider_kind[0] = RIDER_COMPUTER;
    bike_set_autopilot_personality(b, "quon");
    b->throttle = 1;
    for (g_tick = 0; g_tick < 2000; g_tick += 97) {
        autopilot_tick(b);
        EXPECT_EQ(b->throttle, 0);
        EXPECT_EQ(b->front_brake_input, 1);
        EXPECT_EQ(b->rear_brake_input, 1);
        EXPECT_EQ(b->dab, 1);
        EXPECT_EQ(b->autopilot_path.count, 0);
    }
    // Not a computer rider: nothing is touched.
    b->autopilot_personality = 0;
    b->throttle = 0.5f;
    autopilot_tick(b);
    EXPECT_EQ(b->throttle, 0.5f);
}

TEST_F(AutopilotTest, StartSequenceBlipsReactsAndLaunches)
{
    race_loop_make();
    int slot0 = line_section_slot(0);
    for (const char *name : {"quon", "flet"}) {
        SCOPED_TRACE(name);
        float start[3] = {600, 0, 400};
        line_put(slot0, 0, start, 0, -1, 40, 30);
        Bike *b = standing(0, 600, 400);
        g_rider_kind[0] = RIDER_COMPUTER;
        bike_set_autopilot_personality(b, name);
        const AutopilotPersonality &me = g_autopilot_personalities[b->autopilot_personality];
        mt_seed(99);
        g_ready_tick = 640;
        g_start_tick = 896;
        std::set<float> before_ready;
        int first_clutch = -1, first_gas_after_ready = -1;
        for (g_tick = 0; g_tick < g_start_tick + 128; g_tick++) {
            // Keep the rider near the path start so the cursor stays put.
            b->last_progress_tick = g_tick;
            autopilot_tick(b);
            if (g_tick < g_ready_tick) {
                before_ready.insert(b->throttle);
                EXPECT_EQ(b->front_brake_input, 1);
                EXPECT_EQ(b->clutch, 0);
            } else if (first_gas_after_ready < 0 && b->throttle > 0)
                first_gas_after_ready = g_tick;
            if (first_clutch < 0 && b->clutch > 0 && g_tick >= g_ready_tick)
                first_clutch = g_tick;
        }
        EXPECT_EQ(before_ready.size(), 2u);  // gas blips between idle
        // The reaction to the ready moment: 0.125 to 0.5 s of idle.
        EXPECT_GE(first_gas_after_ready, g_ready_tick + 16);
        EXPECT_LE(first_gas_after_ready, g_ready_tick + 65);
        // The launch inside the personality's window after the gate drop.
        EXPECT_GE(first_clutch, g_start_tick + (int)(me.reaction_min * 128));
        EXPECT_LE(first_clutch, g_start_tick + (int)(me.reaction_max * 128) + 2);
        riders.pop_back();
        bike_destroy(b);
        g_bikes[0] = nullptr;
    }
}

TEST_F(AutopilotTest, TwoRidersInOneTickTakeDifferentLines)
{
    race_loop_make();
    int slot0 = line_section_slot(0);
    float a[3] = {600, 0, 400}, c[3] = {610, 0, 400};
    line_put(slot0, 0, a, 0, -1, 40, 30);
    line_put(slot0, 1, c, 0, -1, 40, 30);
    Bike *one = standing(0, 605, 400), *two = standing(1, 605, 400);
    for (int s = 0; s < 2; s++) {
        g_rider_kind[s] = RIDER_COMPUTER;
        bike_set_autopilot_personality(g_bikes[s], "quon");
    }
    g_tick = 2000;
    autopilot_tick(one);
    autopilot_tick(two);
    EXPECT_NE(one->followed_lines[0], 0);
    EXPECT_NE(two->followed_lines[0], 0);
    EXPECT_NE(one->followed_lines[0], two->followed_lines[0]);
    // The first pick prefixes five copies of the line's first point.
    EXPECT_GE(one->autopilot_path.count, 45);
    EXPECT_EQ(one->next_plan_section, 1);
}

TEST_F(AutopilotTest, TesterPrefersUntriedLines)
{
    ground_make(7, 4.0f);
    race_loop_make();
    g_laps = 3;
    teach({-2.5f, 2.5f});  // two lanes: two chains of lines round the loop
    int slot0 = line_section_slot(0);
    RacingLine *lines = g_line_sections[slot0].lines;
    ASSERT_GT(lines[0].point_count, 0);
    ASSERT_GT(lines[1].point_count, 0);
    // The first lane's start has been tried: fine times, ten tests.
    lines[0].tested = 10;
    lines[0].sum_section_ticks = 10 * lines[0].section_ticks;
    lines[0].sum_pair_ticks = 10 * lines[0].pair_ticks;
    // Halfway between the two lanes' starts, so the match is the same.
    Bike *b = rider_on_loop(0, -10, RACE_LOOP_RADIUS);
    g_rider_kind[0] = RIDER_COMPUTER;
    bike_set_autopilot_personality(b, "tester");
    g_tick = 2000;
    autopilot_tick(b);
    EXPECT_EQ(b->followed_lines[0], lines[1].id);
}

TEST_F(AutopilotTest, RecoveryJumpsTheCursorAfterFortySeconds)
{
    race_loop_make();
    Bike *b = standing(0, 100, 100);  // far from the path
    g_rider_kind[0] = RIDER_COMPUTER;
    bike_set_autopilot_personality(b, "quon");
    LinePoint p{};
    for (int k = 0; k < 50; k++) {
        p.position[0] = 600;
        p.position[2] = 400 - 5.0f * (float)k;
        p.speed = 20;
        grow_array_append(&b->autopilot_path, &p);
    }
    b->next_plan_section = 99;  // no further picks
    b->path_cursor = 5;
    b->recovery_count = 3;
    g_start_tick = 0;
    g_tick = 100 * 128 + 7;
    b->last_progress_tick = g_tick - 41 * 128;
    autopilot_tick(b);
    EXPECT_EQ(b->path_cursor, g_tick % 50);
    EXPECT_EQ(b->last_progress_tick, g_tick);
    EXPECT_EQ(b->recovery_count, 3);
    // Within 19 s: steering toward the point, foot down at walking pace.
    EXPECT_EQ(b->dab, 1);
    EXPECT_TRUE(std::isfinite(b->steer));
    // Past 19 s without progress: pushed, everything released.
    b->last_progress_tick = g_tick - 20 * 128;
    autopilot_tick(b);
    EXPECT_EQ(b->throttle, 0);
    EXPECT_EQ(b->clutch, 0);
    EXPECT_EQ(b->front_brake_input, 0);
    // Not stuck yet in driving: more than 3 s without progress enters recovery.
    b->recovery_count = 0;
    b->last_progress_tick = g_tick - 4 * 128;
    autopilot_drive(b);
    EXPECT_EQ(b->recovery_count, 3);
}
