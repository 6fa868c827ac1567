// The HUD's and the overlays' producers: the pit board's texts, the gap and
// best-lap rules, the lapping banner, the instruments' geometry, the map, the
// race title, the results board and the overlay lines.
#include "game/hud/hud.h"

#include "game/net/net_client.h"
#include "tests/game/race/race_fixture.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Drives the HUD and overlay producers directly and compares the text, coordinates and colours
// they return, so no window is opened. The fixture-based tests build riders from lists of gate
// crossing times, call standings_update and then ask for a plate, banner, map or board, because
// those are read from the standings as well as the bikes. The tests without the fixture pass plain
// numbers to pure geometry and formatting functions. Race state lives in globals, so what a test
// changes there can carry over into the next one. Times are in ticks, 128 to the second.
const double PI = 3.14159265358979323846;

// Adds to the race fixture a known mode for the plate texts: no time trial, and a lap count too
// high for these short races to reach. Riders come from numbered, plates from plate.
class HudTest : public RaceTest {
protected:
    // Copies of the globals a time trial test overwrites, held from SetUp to TearDown.
    int saved_trial = 0;
    int32_t saved_best = 0, saved_last = 0;

    // The base fixture is set up first, so the values set here are the ones the test body sees.
    void SetUp() override
    {
        RaceTest::SetUp();
        saved_trial = g_time_trial;
        saved_best = g_best_lap_ticks;
        saved_last = g_last_lap_ticks;
        g_time_trial = 0;
        // Nobody finishes by the lap count: a test latches a finish itself.
        g_laps = 100;
    }

    // Undoes SetUp in reverse: this class's globals go back first, then the base fixture is torn
    // down.
    void TearDown() override
    {
        g_time_trial = saved_trial;
        g_best_lap_ticks = saved_best;
        g_last_lap_ticks = saved_last;
        RaceTest::TearDown();
    }

    // Puts a rider in the slot with the given crossing times, in seconds, and a race number. The
    // copy is bounded by the number field, so a longer string is cut. Call standings_update
    // afterwards, or the standings do not know the rider.
    Bike *numbered(int slot, const char *number, const std::vector<double> &seconds)
    {
        Bike *b = timed(slot, seconds);
        snprintf(b->number, sizeof b->number, "%s", number);
        return b;
    }

    // Makes the plate afresh from the current globals, so a test can change one of them and simply
    // ask again.
    static HudPlate plate(int slot)
    {
        HudPlate p;
        hud_plate_make(slot, &p);
        return p;
    }
};

// Crossings of a rider whose laps (of 3, then 4 gates) take the given seconds.
std::vector<double> laps_of(const std::vector<double> &laps)
{
    std::vector<double> s;
    double t = 0;
    for (size_t lap = 0; lap < laps.size(); lap++) {
        // The first lap has one gate fewer than the others, which puts the lap ends at crossings
        // 3, 7, 11 and 15.
        int gates = lap == 0 ? 3 : 4;
        // Spreads the lap evenly, its last crossing exactly on the lap's end: laps of 30 and 40 s
        // give 10, 20, 30 and then 40, 50, 60, 70.
        for (int g = 1; g <= gates; g++)
            s.push_back(t + laps[lap] * g / gates);
        t += laps[lap];
    }
    return s;
}

TEST(HudTime, TenthsAndMillisecondsAreCutNotRounded)
{
    // Rounding would turn 59.99999 into 1:00.0; cutting keeps 0:59.9. Negative and NAN times read
    // as zero. The huge one is held at 100000000 s, which is 1666666 minutes and 40 s.
    const struct {
        double seconds;
        const char *tenths, *millis;
    } CASES[] = {
        {65.4321, "1:05.4", "1:05.432"}, {0, "0:00.0", "0:00.000"},   {-3, "0:00.0", "0:00.000"},
        {59.99999, "0:59.9", "0:59.999"}, {3600.5, "60:00.5", "60:00.500"}, {NAN, "0:00.0", "0:00.000"},
        {1e20, "1666666:40.0", "1666666:40.000"}, // held where its minutes still fit
    };
    for (const auto &c : CASES) {
        char a[32], b[32];
        hud_time_tenths(a, sizeof a, c.seconds);
        hud_time_millis(b, sizeof b, c.seconds);
        EXPECT_STREQ(c.tenths, a) << c.seconds;
        EXPECT_STREQ(c.millis, b) << c.seconds;
    }
}

TEST_F(HudTest, PlateGapIsPositiveForTheLeaderAndNegativeBehind)
{
    // Same gates: their last crossings; different gates: the last gate both passed.
    const struct {
        std::vector<double> leader, second;
        const char *leader_laps;
    } CASES[] = {
        {{10, 20}, {10, 21.5}, "L1 P1"},
        {{10, 20, 30}, {10, 21.5}, "L2 P1"}, // the first lap's three gates done
    };
    for (const auto &c : CASES) {
        numbered(3, "12", c.leader);
        numbered(5, "9", c.second);
        standings_update();
        ASSERT_EQ(3, g_standings[0].slot);
        // The gap text keeps a trailing space, and both riders show the same size of gap with
        // opposite signs.
        EXPECT_STREQ("+1.5 ", plate(3).gap);
        EXPECT_STREQ("-1.5 ", plate(5).gap);
        EXPECT_STREQ("12", plate(3).number);
        EXPECT_STREQ(c.leader_laps, plate(3).laps_place);
        EXPECT_STREQ("L1 P2", plate(5).laps_place);
    }
    // A crossing the rider's record lacks reads as none: no gap.
    bike_set_gate_tick(g_bikes[5], 1, -1);
    // Both riders still share gate index 1 as the last common one, but the second rider's tick
    // there is now -1, so the gap falls back to zero.
    g_bikes[3]->gates.gates_passed = 3;
    standings_update();
    EXPECT_STREQ("+0.0 ", plate(3).gap);
}

TEST_F(HudTest, PlateAloneOrOutsideTheStandings)
{
    numbered(2, "4", {10, 20});
    standings_update();
    EXPECT_STREQ("+0.0 ", plate(2).gap) << "one standing has no gap";
    // A bike the standings do not list takes the place after the last.
    Bike *b = rider(6);
    (void)b;
    // The standings are not updated after rider(6) joins, so they still hold one entry and the
    // unlisted bike reads as place 2.
    EXPECT_STREQ("L1 P2", plate(6).laps_place);
    EXPECT_STREQ("+0.0 ", plate(6).gap);
    HudPlate none = plate(40);
    EXPECT_STREQ("", none.laps_place) << "no bike, no plate";
    // In a time trial the plate drops the lap count and shows the place alone.
    g_time_trial = 1;
    EXPECT_STREQ("P1", plate(2).laps_place);
}

TEST_F(HudTest, LastAndBestLapsLeaveOutTheFirst)
{
    // The first lap must not win: in {5, 40, 35} the 5 s lap is the shortest, yet the best is 35 s
    // on lap 3. Lap numbers do count the first lap as 1. With only a first lap the plate texts are
    // empty and the board shows zero with lap 0.
    const struct {
        std::vector<double> laps;
        const char *last, *best, *row_best, *row_lap;
    } CASES[] = {
        {{}, "", "", "0:00.000", "(0)"},
        {{30}, "", "", "0:00.000", "(0)"},
        {{5, 40, 35}, "Last - 0:35.0 ", "Best - 0:35.0", "0:35.000", "(3)"},
        {{20, 35, 40}, "Last - 0:40.0 ", "Best - 0:35.0", "0:35.000", "(2)"},
        {{30, 65.4375}, "Last - 1:05.4 ", "Best - 1:05.4", "1:05.437", "(2)"},
    };
    for (const auto &c : CASES) {
        Bike *b = numbered(1, "7", laps_of(c.laps));
        standings_update();
        // Until the race is over the board lists finished riders only, so without this latch there
        // would be no row to compare.
        b->finished = 1;
        HudPlate p = plate(1);
        EXPECT_STREQ(c.last, p.last) << c.laps.size();
        EXPECT_STREQ(c.best, p.best) << c.laps.size();
        OverlayBoard *board = new OverlayBoard;
        overlay_board_make(1, board);
        ASSERT_TRUE(board->shown);
        EXPECT_STREQ(c.row_best, board->rows[0].best);
        EXPECT_STREQ(c.row_lap, board->rows[0].best_lap);
        delete board;
    }
    // A lap whose end the record lacks counts as none: lap 2 here, so only lap 3 is left.
    Bike *b = numbered(1, "7", laps_of({5, 20, 40, 35}));
    // Index 6 is the seventh crossing, which ends lap 2 and starts lap 3, so neither has a time.
    // The 20 s lap would otherwise be the best; what remains is lap 4 with 35 s.
    bike_set_gate_tick(b, 6, -1);
    float seconds = 0;
    EXPECT_EQ(4, hud_best_lap(b, 4, &seconds));
    EXPECT_FLOAT_EQ(35, seconds);
    // A time trial shows its own last and best laps.
    g_time_trial = 1;
    // These globals replace the rider's own crossings as the source. 61.25 s is cut to 1:01.2.
    g_last_lap_ticks = (int32_t)(61.25 * 128);
    g_best_lap_ticks = (int32_t)(59.5 * 128);
    EXPECT_STREQ("Last - 1:01.2 ", plate(1).last);
    EXPECT_STREQ("Best - 0:59.5", plate(1).best);
}

// The viewed rider V has done two laps (10 gates, the last at 100 s); a rider
// a lap ahead crossed the same place later by the given seconds.
TEST_F(HudTest, LappingBannerNamesRidersUpToThreeSecondsBehindTheViewedOne)
{
    std::vector<double> v;
    for (int g = 1; g <= 10; g++)
        v.push_back(g * 10.0);
    // The window leaves out 0 and includes 3 s exactly.
    const struct {
        double later;
        const char *banner;
    } CASES[] = {{2.5, " 31 (2.5) "}, {3.5, ""}, {0, ""}, {3, " 31 (3.0) "}};
    for (const auto &c : CASES) {
        std::vector<double> r;
        for (int g = 1; g <= 14; g++)
            r.push_back(g * 7.0);
        // Crossing 14 is crossing 10 plus one lap of four gates, the same place on the track as
        // the viewed rider's last one at 100 s. The one before it is at 91 s, so the times stay in
        // order.
        r[13] = 100 + c.later;
        numbered(4, "31", r);
        numbered(8, "5", v);
        standings_update();
        ASSERT_EQ(4, g_standings[0].slot);
        char text[HUD_BANNER_BYTES];
        hud_lapping_text(8, text);
        EXPECT_STREQ(c.banner, text) << c.later;
        hud_lapping_text(4, text);
        EXPECT_STREQ("", text) << "nobody is ahead of the leader";
    }
    // No laps of gates: no banner, and no division by zero.
    int saved = g_lap_gate_count;
    // The lap's gate count is what matches a crossing with the one a lap earlier, so zero leaves
    // nothing to match and the text must come back empty with length 0.
    g_lap_gate_count = 0;
    char text[HUD_BANNER_BYTES];
    EXPECT_EQ(0, hud_lapping_text(8, text));
    g_lap_gate_count = saved;
}

TEST_F(HudTest, LappingBannerStopsAtItsLimit)
{
    std::vector<double> v;
    for (int g = 1; g <= 10; g++)
        v.push_back(g * 10.0);
    std::vector<double> r;
    for (int g = 1; g <= 14; g++)
        r.push_back(g * 7.0);
    r[13] = 101;
    // Fills every other slot with a rider one lap ahead and 1.0 s behind the viewed one on the
    // track, so that each has an entry for the banner.
    for (int slot = 0; slot < MAX_RIDERS - 1; slot++)
        numbered(slot, "123", r);
    numbered(MAX_RIDERS - 1, "5", v);
    standings_update();
    char text[HUD_BANNER_BYTES];
    int n = hud_lapping_text(MAX_RIDERS - 1, text);
    // One byte of the buffer is kept for the terminator, and the returned length must agree with
    // the text.
    EXPECT_LE(n, HUD_BANNER_BYTES - 1);
    EXPECT_EQ((size_t)n, strlen(text));
    // An entry such as " 123 (1.0) " takes 11 characters, so this needs more than 90 of them: the
    // limit may not be met by giving up early.
    EXPECT_GT(n, 1000);
}

TEST(HudInstruments, NeedleAndShifterCell)
{
    // Zero degrees is straight up and positive turns clockwise, with 270 degrees over 16000 rpm: 0
    // rpm gives -135, so the tip is down and left.
    const struct {
        float rpm, degrees;
        int tip_x, tip_y;  // signs of the tip
    } NEEDLE[] = {{0, -135, -1, -1}, {8000, 0, 0, 1}, {16000, 135, 1, -1}};
    for (const auto &c : NEEDLE) {
        EXPECT_NEAR(c.degrees, hud_needle_degrees(c.rpm), 1e-3) << c.rpm;
        float tri[6];
        hud_needle_triangle(c.rpm, tri);
        EXPECT_NEAR(0.75, std::hypot(tri[0], tri[1]), 1e-5);
        // Gives the sign of the coordinate as -1, 0 or 1. The small dead band lets a needle
        // pointing straight up count as 0 in x despite float error.
        EXPECT_EQ(c.tip_x, (tri[0] > 1e-4f) - (tri[0] < -1e-4f)) << c.rpm;
        EXPECT_EQ(c.tip_y, (tri[1] > 1e-4f) - (tri[1] < -1e-4f)) << c.rpm;
    }
    // The texture is a 3 by 3 grid filled row by row: gear 5 is column 5 % 3 = 2 and row 5 / 3 =
    // 1, so it spans 2/3 to 1 across and 1/3 to 2/3 down.
    const struct {
        int gear, shown;
        float uv[4];
    } CELLS[] = {
        {0, 1, {0, 0, 1 / 3.0f, 1 / 3.0f}},
        {3, 1, {0, 1 / 3.0f, 1 / 3.0f, 2 / 3.0f}},
        {5, 1, {2 / 3.0f, 1 / 3.0f, 1, 2 / 3.0f}},
        {-1, 0, {9, 9, 9, 9}},
        {6, 0, {9, 9, 9, 9}},
        {1000, 0, {9, 9, 9, 9}},
    };
    for (const auto &c : CELLS) {
        // The nines are markers: a gear outside 0 to 5 must return 0 and leave the caller's array
        // untouched.
        float uv[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.shown, hud_shifter_cell(c.gear, uv)) << c.gear;
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(c.uv[i], uv[i]) << c.gear << " " << i;
    }
}

TEST(HudInstruments, GraphStripReadsTheRingOldestFirst)
{
    static float values[HUD_GRAPH_SAMPLES], ratios[HUD_GRAPH_SAMPLES];
    // A plain ramp, so each value tells which sample it came from. The odd values below sit at the
    // ring's start index and at its last slot.
    for (int i = 0; i < HUD_GRAPH_SAMPLES; i++) {
        values[i] = (float)i / HUD_GRAPH_SAMPLES;
        ratios[i] = i == 1000 ? 5.0f : (float)i / HUD_GRAPH_SAMPLES;
    }
    values[1023] = 9;
    values[1000] = NAN;
    static float xy[2 * HUD_GRAPH_SAMPLES], rgba[4 * HUD_GRAPH_SAMPLES];
    // With the start at 1000 in a ring of 1024, point k reads sample (1000 + k) % 1024: point 23
    // is sample 1023, point 24 is sample 0 and point 1023 is sample 999.
    hud_graph_strip(values, ratios, 1000, -0.25f, xy, rgba);
    EXPECT_FLOAT_EQ(-1, xy[0]);
    EXPECT_FLOAT_EQ(-1, xy[1]) << "a value that is not a number sits at the bottom";
    EXPECT_FLOAT_EQ(1, rgba[0]) << "ratios past 1 are red";
    EXPECT_FLOAT_EQ(0, rgba[1]);
    EXPECT_FLOAT_EQ(-1, xy[2 * 23 + 1]) << "9 x -0.25 is clamped";
    // x runs from -1 in equal steps of 2 / 1024, whatever the values are.
    EXPECT_FLOAT_EQ(2.0f * 24 / HUD_GRAPH_SAMPLES - 1, xy[2 * 24]);
    EXPECT_FLOAT_EQ(0, xy[2 * 24 + 1]) << "sample 0 comes after the ring's end";
    EXPECT_FLOAT_EQ(0, rgba[4 * 24]);
    EXPECT_FLOAT_EQ(1, rgba[4 * 24 + 1]) << "ratio 0 is green";
    EXPECT_FLOAT_EQ(999.0f / HUD_GRAPH_SAMPLES * -0.25f, xy[2 * 1023 + 1]) << "the newest sample is last";
    // -24 wraps to 1000, so the second point, whose y is xy[3], reads sample 1001. The scale of 1
    // leaves the ramp as it is.
    hud_graph_strip(values, nullptr, -24, 1, xy, rgba);
    EXPECT_FLOAT_EQ(1001.0f / HUD_GRAPH_SAMPLES, xy[3]) << "the index wraps either way";
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(1, rgba[4 * 7 + i]) << "white without ratios";
}

TEST(HudInstruments, LeanArcSideAndColour)
{
    // A positive lean puts the arc on the left. The colour turns red somewhere above 30 and by 40
    // degrees, on either side alike, and an upright bike still gets one piece.
    const struct {
        double degrees;
        int side;  // -1 left, 1 right
        float red;
        int pieces;
    } CASES[] = {{40, -1, 1, 7}, {30, -1, 0, 6}, {-40, 1, 1, 7}, {-30, 1, 0, 6}, {0, 0, 0, 1}};
    for (const auto &c : CASES) {
        float lean = (float)(c.degrees * PI / 180);
        // An up vector tilted by the lean, from which the angle must come back with its sign.
        float n[3] = {sinf(lean), cosf(lean), 0};
        EXPECT_NEAR(lean, hud_lean_angle(n), 1e-5);
        HudLeanStrip strip;
        ASSERT_EQ(c.pieces, hud_lean_strip(lean, &strip)) << c.degrees;
        // Start values outside the unit circle, so the first point replaces both.
        float lowest = 2, highest = -2;
        // A strip of n pieces has n + 1 pairs of points, hence the inclusive bound. Each pair is
        // the inner point and then the outer one: 4 floats of position and 8 of colour.
        for (int i = 0; i <= strip.pieces; i++) {
            const float *inner = strip.xy + 4 * i, *outer = inner + 2;
            EXPECT_NEAR(0.5, std::hypot(inner[0], inner[1]), 1e-5);
            EXPECT_NEAR(1, std::hypot(outer[0], outer[1]), 1e-5);
            if (c.side) {
                EXPECT_GE(outer[0] * c.side, -1e-5) << c.degrees << " " << i;
            }
            lowest = std::min(lowest, outer[1]);
            highest = std::max(highest, outer[1]);
            const float *ci = strip.rgba + 8 * i, *co = ci + 4;
            EXPECT_FLOAT_EQ(c.red, ci[0]);
            EXPECT_FLOAT_EQ(0, ci[3]) << "transparent inside";
            EXPECT_FLOAT_EQ(c.red, co[0]);
            EXPECT_FLOAT_EQ(0.25f, co[3]);
        }
        // From the horizontal up by the lean.
        EXPECT_NEAR(0, lowest, 1e-5);
        // The outer radius is 1, so a lean of 30 degrees must reach a height of sin 30 = 0.5.
        EXPECT_NEAR(sin(fabs(lean)), highest, 1e-5) << c.degrees;
    }
    HudLeanStrip strip;
    // An angle that is not a number still yields a drawable strip, and a huge one must stay within
    // the piece limit that the strip's arrays are used with.
    EXPECT_EQ(1, hud_lean_strip(NAN, &strip));
    EXPECT_LE(hud_lean_strip(1e30f, &strip), HUD_LEAN_MAX_PIECES);
}

TEST(HudMap, CornersOfTheTerrainAreTheSquaresCorners)
{
    // The map point is (x / extent - 1, -z / extent): 512 and 256 on a terrain of 1024 give -0.5
    // and -0.25. Growing z therefore moves down the map.
    const struct {
        float x, z, mx, my;
    } CASES[] = {{0, 0, -1, 0}, {1024, 0, 0, 0}, {0, 1024, -1, -1}, {1024, 1024, 0, -1}, {512, 256, -0.5f, -0.25f}};
    for (const auto &c : CASES) {
        float at[2];
        hud_map_point(c.x, c.z, 1024, at);
        EXPECT_FLOAT_EQ(c.mx, at[0]) << c.x << "," << c.z;
        EXPECT_FLOAT_EQ(c.my, at[1]) << c.x << "," << c.z;
    }
    float at[2];
    // A terrain without extent would divide by zero; the point must still be finite.
    hud_map_point(5, 5, 0, at);
    EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[1]));
}

TEST(HudMap, ArrowPointsWhereTheBikeGoes)
{
    // Forward directions on the map (y up): right, up, left, down.
    const float DIRS[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const auto &d : DIRS) {
        float black[12], red[12];
        // The direction is passed with length 3 to show that only its heading counts. The scale of
        // 2 halves the arrow: the red tip lies 0.0234375 / 2 from the centre.
        hud_map_arrow(-0.5f, -0.5f, d[0] * 3, d[1] * 3, 2, black, red);
        float tip[2] = {red[0] + 0.5f, red[1] + 0.5f};
        EXPECT_NEAR(d[0] * 0.0234375f / 2, tip[0], 1e-6);
        EXPECT_NEAR(d[1] * 0.0234375f / 2, tip[1], 1e-6);
        EXPECT_NEAR(d[0] * (0.0234375f + 0.01171875f) / 2, black[0] + 0.5f, 1e-6) << "the black one is larger";
        // The tail lies behind the tip.
        EXPECT_LT((red[8] + 0.5f) * d[0] + (red[9] + 0.5f) * d[1], 0);
    }
}

TEST_F(HudTest, MapMarkersLeaderOnTopAndTheViewedRidersArrow)
{
    // The number of crossings sets the order: a leads, b is second and the viewed rider, c is
    // last. The finish latch on c changes its colour, not its place here.
    Bike *a = numbered(0, "1", {10, 20, 30});
    Bike *b = numbered(1, "2", {10, 20});
    Bike *c = numbered(2, "3", {10});
    chassis_at(a, 512, 0, 512);
    chassis_at(b, 256, 0, 0);
    chassis_at(c, 0, 0, 1024);
    c->finished = 1;
    // Facing +x: the chassis z axis (its back) points to -x.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 1, 0, -PI / 2);
    dBodySetRotation(bike_get_chassis_body(b), r);
    standings_update();
    static HudMap map;
    hud_map_make(1, 1024, 2, &map);
    // Three black backings come first, then three coloured squares from last place to first, so
    // that the leader covers the others where they overlap.
    ASSERT_EQ(6, map.count);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(0.015625f / 2, map.markers[i].half);
        EXPECT_FLOAT_EQ(0, map.markers[i].r + map.markers[i].g + map.markers[i].b);
    }
    const HudMapMarker &last = map.markers[3], &second = map.markers[4], &leader = map.markers[5];
    EXPECT_FLOAT_EQ(0.25f, last.r) << "finished riders are grey";
    EXPECT_FLOAT_EQ(-1, last.x);
    EXPECT_FLOAT_EQ(-1, last.y);
    EXPECT_FLOAT_EQ(1, second.r + second.g + second.b - 2) << "white";
    EXPECT_FLOAT_EQ(-0.5f, leader.x);
    EXPECT_FLOAT_EQ(-0.5f, leader.y);
    EXPECT_EQ(0, leader.r);
    EXPECT_EQ(1, leader.g) << "the leader is green and drawn last";
    // Half the size of the black backing, which leaves a dark border around the coloured square.
    EXPECT_FLOAT_EQ(0.0078125f / 2, leader.half);
    ASSERT_TRUE(map.has_arrow);
    // b is at x = 256, so its map x is 256 / 1024 - 1 = -0.75, and the tip is that plus the halved
    // arrow length.
    EXPECT_NEAR(-0.75 + 0.0234375 / 2, map.arrow_red[0], 1e-5) << "a bike driving toward +x points right";
    EXPECT_NEAR(0, map.arrow_red[1], 1e-5);
    hud_map_make(77, 1024, 1, &map);
    EXPECT_FALSE(map.has_arrow) << "no bike, no arrow";
}

TEST(HudTitle, TrackAndRaceLengthForThreeSeconds)
{
    // The title is opaque at first, half faded at 2.5 s and gone at 3 s. Minutes are rounded to
    // the nearest, 9.6 to 10 and 9.4 to 9, and a zero limit or lap count drops its part. A series
    // name replaces the track name and leaves the length empty even though a limit and laps are
    // given.
    const struct {
        double seconds;
        int32_t limit, laps;
        const char *series;
        int shown;
        float alpha;
        const char *title, *length;
    } CASES[] = {
        {0, 10 * 60 * 128, 2, nullptr, 1, 1, "Pinewood", "10 minutes + 2 laps"},
        {2.5, 10 * 60 * 128, 2, nullptr, 1, 0.5f, "Pinewood", "10 minutes + 2 laps"},
        {3, 10 * 60 * 128, 2, nullptr, 0, 0, "", ""},
        {1, 0, 5, nullptr, 1, 1, "Pinewood", "5 laps"},
        {1, (int32_t)(9.6 * 60 * 128), 0, nullptr, 1, 1, "Pinewood", "10 minutes"},
        {1, (int32_t)(9.4 * 60 * 128), 0, nullptr, 1, 1, "Pinewood", "9 minutes"},
        {0.25, 600, 3, "Spring Cup: Round 2", 1, 1, "Spring Cup: Round 2", ""},
    };
    for (const auto &c : CASES) {
        char title[256], length[64];
        float alpha = 0;
        EXPECT_EQ(c.shown, hud_title_make((int32_t)(c.seconds * 128), "Pinewood", c.series, c.limit, c.laps, title,
                                          length, &alpha));
        // Alpha is compared only for a title that is shown, while both texts must be empty strings
        // when it is not.
        if (c.shown) {
            EXPECT_FLOAT_EQ(c.alpha, alpha) << c.seconds;
        }
        EXPECT_STREQ(c.title, title);
        EXPECT_STREQ(c.length, length);
    }
}

TEST(HudNameTag, OnlyForNamedRemoteRiders)
{
    // This test runs without the fixture, so it keeps the slot's kind and entry itself and puts
    // them back at the end.
    int saved_kind = g_rider_kind[9];
    RiderEntry saved = g_entry[9];
    g_entry[9].name = "Robin";
    g_rider_kind[9] = RIDER_REMOTE;
    EXPECT_STREQ("Robin", hud_name_tag(9));
    g_rider_kind[9] = RIDER_LOCAL;
    EXPECT_EQ(nullptr, hud_name_tag(9));
    g_rider_kind[9] = RIDER_REMOTE;
    // An empty name and a null one both give null, so a caller has a single case to check for.
    g_entry[9].name = "";
    EXPECT_EQ(nullptr, hud_name_tag(9));
    g_entry[9].name = nullptr;
    EXPECT_EQ(nullptr, hud_name_tag(9));
    // Both ends just outside the slot range are refused.
    EXPECT_EQ(nullptr, hud_name_tag(-1));
    EXPECT_EQ(nullptr, hud_name_tag(MAX_RIDERS));
    g_entry[9] = saved;
    g_rider_kind[9] = saved_kind;
}

TEST_F(HudTest, UnofficialBoardListsOnlyTheFinished)
{
    Bike *a = numbered(0, "11", laps_of({30, 40, 35}));
    Bike *b = numbered(1, "22", laps_of({31, 40}));
    Bike *c = numbered(2, "33", laps_of({32, 40, 34}));
    // Count and gates_passed are lowered together so that the record stays consistent. c then has
    // 10 crossings, between a with 11 and b with 7.
    c->gates.crossing_ticks.count = 10; // one crossing short of the third lap
    c->gates.gates_passed = 10;
    static OverlayBoard board;
    standings_update();
    overlay_board_make(0, &board);
    EXPECT_FALSE(board.shown) << "nobody has finished";
    a->finished = 1;
    // Slot 2 is viewed but not listed, so a's row must not be highlighted.
    overlay_board_make(2, &board);
    ASSERT_TRUE(board.shown);
    EXPECT_STREQ("Unofficial Results", board.title);
    ASSERT_EQ(1, board.row_count);
    EXPECT_STREQ("1", board.rows[0].place);
    EXPECT_STREQ(" 11", board.rows[0].number);
    EXPECT_STREQ("L3", board.rows[0].lap);
    EXPECT_STREQ("  0.000", board.rows[0].gap);
    EXPECT_FALSE(board.rows[0].highlighted);
    EXPECT_STREQ("", board.total) << "no total before the race is over";
    b->finished = 1;
    overlay_board_make(1, &board);
    // c is skipped although it is ahead of b, which is why b's row index is 1 while its place is
    // 3.
    ASSERT_EQ(2, board.row_count);
    EXPECT_STREQ("3", board.rows[1].place) << "the place in the standings, not the row";
    EXPECT_TRUE(board.rows[1].striped);
    EXPECT_TRUE(board.rows[1].highlighted);
}

TEST_F(HudTest, FinalBoardRowsTotalAndPenalties)
{
    numbered(0, "11", laps_of({30, 40, 35}));
    numbered(1, "22", laps_of({31, 40, 35.5}));
    numbered(2, "33", laps_of({30, 40, 33}));
    numbered(3, "44", laps_of({30, 41}));
    standings_update();
    // Only one rider is latched as finished, yet four rows are expected below: g_race_finished
    // lifts the filter.
    g_bikes[0]->finished = 1;
    // Results: 33 lost a lap and 2.5 s for cutting, 44 lost 3.25 s. By the gap
    // rule both are then ahead of the rider listed before them: their gaps read 0.
    g_results_count = 4;
    // Each result holds a slot, its gates and its tick after penalties. 33 crossed 11 gates, so 7
    // means one lap of 4 lost, and 320 extra ticks are 2.5 s; 44 keeps its 7 gates and gets 416
    // ticks, 3.25 s.
    g_results[0] = {0, 11, (int)(105 * 128)};
    g_results[1] = {1, 11, (int)(106.5 * 128)};
    g_results[2] = {2, 7, (int)(103 * 128 + 320)};
    g_results[3] = {3, 7, (int)(71 * 128 + 416)};
    g_race_finished = 1;
    // The total is the winner's result less the start tick: 105 s, or 1:45.000.
    g_start_tick = 0;
    static OverlayBoard board;
    overlay_board_make(1, &board);
    ASSERT_TRUE(board.shown);
    EXPECT_STREQ("Final Results", board.title);
    ASSERT_EQ(4, board.row_count) << "every entry once the race is over";
    // Laps come from the results, so 33 reads L2, while the best lap still comes from its
    // crossings, 33 s on lap 3.
    const char *ROWS[4][6] = {{"1", " 11", "L3", "  0.000", "0:35.000", "(3)"},
                              {"2", " 22", "L3", "  1.500", "0:35.500", "(3)"},
                              {"3", " 33", "L2", "  0.000", "0:33.000", "(3)"},
                              {"4", " 44", "L2", "  0.000", "0:41.000", "(2)"}};
    for (int i = 0; i < 4; i++) {
        const OverlayRow &r = board.rows[i];
        const char *got[6] = {r.place, r.number, r.lap, r.gap, r.best, r.best_lap};
        for (int k = 0; k < 6; k++)
            EXPECT_STREQ(ROWS[i][k], got[k]) << i << " " << k;
        EXPECT_EQ(i == 1, r.highlighted);
        EXPECT_EQ(i % 2 == 1, r.striped);
    }
    EXPECT_STREQ("Total Race Time: 1:45.000", board.total);
    ASSERT_EQ(2, board.penalty_count);
    EXPECT_STREQ(" 33 penalized 1 lap 2.50 seconds for cutting track", board.penalties[0]);
    EXPECT_STREQ(" 44 penalized 3.25 seconds for cutting track", board.penalties[1]);
    // Two laps lost read in the plural.
    g_results[2].gates_passed = 3;
    overlay_board_make(1, &board);
    EXPECT_STREQ(" 33 penalized 2 laps 2.50 seconds for cutting track", board.penalties[0]);
}

TEST(Overlays, FrameRateTimeAndPing)
{
    // The rate is 1 / dt cut to a whole number: 0.016 gives 62.5 and shows 62. Zero and negative
    // times give 0, and a tiny one is held at 1000000000, which still fits an int.
    const struct {
        double dt;
        int fps;
    } FPS[] = {{0, 0}, {1.0 / 60, 60}, {0.016, 62}, {0.125, 8}, {-1, 0}, {1e-12, 1000000000}};
    for (const auto &c : FPS)
        EXPECT_EQ(c.fps, overlay_fps(c.dt)) << c.dt;
    OverlayLines lines = {};
    overlay_time_line(&lines, 128 * 65 + 64, 0);
    overlay_time_line(&lines, 100, 2000);
    // 12 ticks are 93.75 ms, cut to 93, and the offset of 1064 - 1000 = 64 ticks is 500 ms. In the
    // next line -10 ticks are -78.125 ms, cut toward zero.
    overlay_ping_line(&lines, 12, 1064, 1000);
    overlay_ping_line(&lines, 0, 990, 1000);
    // The largest difference, 6442450943 ticks, needs 64 bits both for the subtraction and for the
    // milliseconds.
    overlay_ping_line(&lines, 0, (int64_t)UINT32_MAX, INT32_MIN);
    ASSERT_EQ(5, lines.count);
    EXPECT_STREQ("Time - 1:05.5 ", lines.lines[0]);
    EXPECT_STREQ("Time - 0:00.0 ", lines.lines[1]) << "before the start";
    EXPECT_STREQ("Ping - 93ms (500ms offset)", lines.lines[2]);
    EXPECT_STREQ("Ping - 0ms (-78ms offset)", lines.lines[3]);
    EXPECT_STREQ("Ping - 0ms (50331647992ms offset)", lines.lines[4]);
}

TEST(Overlays, RenderStatisticsLinesWithTheirMaxima)
{
    // Values and maxima share one order, which differs from the order of the lines: decals are
    // second here but fourth on screen. The fourth value, 400 with maximum 999, has no line.
    const RenderStats current = {100, 2, 300, 400, 7, 8, 1};
    const int maxima[RENDER_STAT_COUNT] = {150, 5, 301, 999, 70, 80, 10};
    OverlayLines lines = {};
    overlay_stats_lines(&lines, &current, maxima);
    ASSERT_EQ(6, lines.count);
    const char *EXPECTED[6] = {
        "Ground polygons - 100 max=150", "Model polygons - 300 max=301", "Billboards - 7 max=70",
        "Decals - 2 max=5",              "Texture Changes - 8 max=80",   "Shader Changes - 1 max=10",
    };
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(EXPECTED[i], lines.lines[i]);
    // With the six lines already there, twenty more run past the limit; the count must stop at it.
    for (int i = 0; i < 20; i++)
        overlay_lines_add(&lines, "x");
    EXPECT_EQ(OVERLAY_LINES_MAX, lines.count) << "lines past the last are dropped";
}

TEST(Overlays, MessageLinesOldestFirstAcrossTheRingsEnd)
{
    message_ring_clear();
    for (int i = 0; i < 1002; i++)
        message_printf("line %d", i);
    ASSERT_EQ(2, g_message_next);
    const char *out[MESSAGE_LINES];
    const struct {
        int count, next;
        std::vector<std::string> lines;
    } CASES[] = {
        {5, 2, {"line 997", "line 998", "line 999", "line 1000", "line 1001"}},
        {1, 2, {"line 1001"}},
        {0, 2, {}},
        {-4, 2, {}},
        {2, -999, {"line 999", "line 1000"}},
    };
    for (const auto &c : CASES) {
        int n = overlay_message_lines(out, c.count, c.next);
        ASSERT_EQ((int)c.lines.size(), n) << c.count;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(c.lines[i], out[i]) << c.count << " " << i;
    }
    EXPECT_EQ(MESSAGE_LINES, overlay_message_lines(out, 5000, 2));
    EXPECT_STREQ("line 2", out[0]) << "the oldest line still held";
    // However many lines the setting asks for, the ring holds at most its own.
    int saved = g_cfg_message_lines;
    g_cfg_message_lines = 5000;
    // More prints than the ring has slots, so a count that followed the setting would pass the
    // ring's size.
    for (int i = 0; i < 1500; i++)
        message_print("again");
    EXPECT_EQ(MESSAGE_LINES, g_message_count);
    g_cfg_message_lines = saved;
    message_ring_clear();
}

} // namespace
