// Gate crossing, laps and the finish: the race's gate sequence, the window
// of entries a rider may take, lap times and the finish rule.
#include "tests/bike/autopilot/gate_fixture.h"

#include "game/race/standings.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"

TEST_F(GateTest, SequenceMappingsAndLaps)
{
    gate_track_f3_l4();
    // Entry n of the race to its place in the lap lists and its gate.
    const int place[] = {0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3};
    const int gate[] = {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3};
    for (int n = 0; n < 12; n++) {
        EXPECT_EQ(lap_gate_entry(n), place[n]) << n;
        EXPECT_EQ(lap_entry_gate(n), gate[n]) << n;
        EXPECT_EQ(lap_entry_ends_lap(n), n == 2 || n == 6 || n == 10) << n;
    }
    Bike *b = make();
    const int laps[] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
    for (int passed = 0; passed <= 10; passed++) {
        b->gates.gates_passed = passed;
        EXPECT_EQ(bike_laps_done(b), laps[passed]) << passed;
    }
}

TEST_F(GateTest, SectionIndexSkipsEntriesThatAreNoSwitchPoints)
{
    // First lap: 0, 1 (no switch), 2; normal lap: 3 (no switch), 4, 2.
    std::vector<GateLayout> gates(5, GateLayout{0, 0, 1, 0, 10});
    gate_track_make(gates, {0, 100001, 2}, {100003, 4, 2});
    EXPECT_EQ(g_first_lap_section_count, 2);
    EXPECT_EQ(g_lap_section_count, 2);
    const int index[] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 6, 6};
    for (int count = 0; count <= 10; count++)
        EXPECT_EQ(gate_section_index(count), index[count]) << count;
    EXPECT_EQ(gate_section_index(-4), 0);
    const int slot[] = {0, 1, 2, 3, 2, 3, 2};
    for (int s = 0; s < 7; s++)
        EXPECT_EQ(line_section_slot(s), slot[s]) << s;
    EXPECT_EQ(line_section_slot(-1), -1);
}

TEST_F(GateTest, CrossingTestOnTheGroundPlan)
{
    // One gate at (100, 0) facing +x with radius 10; a second far away so the
    // window has somewhere to look.
    gate_track_make({{100, 0, 1, 0, 10}, {900, 0, 1, 0, 10}}, {0}, {1, 0});
    struct Case {
        float x, y, z;
        int crossed;
    } cases[] = {
        {100, 0, 0, 1},       // exactly on the plane
        {100.01f, 0, 0, 1},   // just past
        {99.99f, 0, 0, 0},    // just before
        {105, 0, 8, 1},       // inside the circle
        {105, 0, 9, 0},       // outside it
        {101, 500, 0, 1},     // high above: height never matters
        {101, -40, 0, 1},     // and below
        {110, 0, 0, 1},       // on the rim
    };
    for (const Case &c : cases) {
        Bike *b = make();
        wheel_at(b, c.x, c.y, c.z);
        gate_check(b);
        EXPECT_EQ(bike_get_gates_passed(b), c.crossed) << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(GateTest, InOrderWithTicksAndLapTimes)
{
    gate_track_f3_l4();
    Bike *b = make();
    g_start_tick = 640;
    g_tick = 700;
    int ticks[8];
    for (int n = 0; n < 8; n++) {
        for (int k = 0; k < 100 + 10 * n; k++)
            away(b);
        ticks[n] = g_tick;
        through(b, n);
        EXPECT_EQ(bike_get_gates_passed(b), n + 1);
        // Standing in the gate just taken takes nothing more.
        through(b, n);
        EXPECT_EQ(bike_get_gates_passed(b), n + 1);
    }
    for (int n = 0; n < 8; n++)
        EXPECT_EQ(bike_gate_crossing_tick(b, n), ticks[n]) << n;
    EXPECT_EQ(bike_gate_crossing_tick(b, 8), -1);
    EXPECT_EQ(bike_gate_crossing_tick(b, -1), -1);
    EXPECT_EQ(bike_laps_done(b), 2);
    // Lap 1 runs from the gate drop, not from the first gate.
    EXPECT_FLOAT_EQ(lap_time(b, 1), (float)((ticks[2] - 640) / 128.0));
    EXPECT_FLOAT_EQ(lap_time(b, 2), (float)((ticks[6] - ticks[2]) / 128.0));
    EXPECT_FLOAT_EQ(lap_time(b, -1), lap_time(b, 2));
    EXPECT_EQ(lap_time(b, 3), 0);
    EXPECT_EQ(lap_time(b, 0), 0);
    b->gates.gates_passed = 2;
    EXPECT_EQ(lap_time(b, -1), 0);  // no lap complete
}

TEST_F(GateTest, SkipAheadAndGoBackForAMissedGate)
{
    gate_track_f3_l4();
    Bike *b = make();
    through(b, 0);
    through(b, 1);
    through(b, 2);
    // Entry 5 is two ahead: taken, 3 and 4 stay missed.
    through(b, 5);
    EXPECT_EQ(bike_get_gates_passed(b), 6);
    EXPECT_EQ(bike_gate_crossing_tick(b, 3), -1);
    EXPECT_EQ(bike_gate_crossing_tick(b, 4), -1);
    // Back through the missed entry 3 (three behind) rewinds to it.
    int tick = g_tick;
    through(b, 3);
    EXPECT_EQ(bike_get_gates_passed(b), 4);
    EXPECT_EQ(bike_gate_crossing_tick(b, 3), tick);
    EXPECT_NE(bike_gate_crossing_tick(b, 5), -1);  // later crossings stay
}

TEST_F(GateTest, GateBehindThatWasCrossedIsNotTakenAgain)
{
    gate_track_f3_l4();
    Bike *b = make();
    through(b, 0);
    through(b, 1);
    through(b, 2);
    through(b, 1);  // two behind, recorded
    EXPECT_EQ(bike_get_gates_passed(b), 3);
    through(b, 0);  // three behind, recorded
    EXPECT_EQ(bike_get_gates_passed(b), 3);
}

TEST_F(GateTest, LapEndGateBlocksEverythingBeyondIt)
{
    gate_track_f3_l4();
    Bike *b = make();
    through(b, 0);
    // Entry 2 ends the first lap: entry 3 cannot be taken before it...
    through(b, 3);
    EXPECT_EQ(bike_get_gates_passed(b), 1);
    // ...but entry 2 itself can, skipping 1.
    through(b, 2);
    EXPECT_EQ(bike_get_gates_passed(b), 3);
    EXPECT_EQ(bike_gate_crossing_tick(b, 1), -1);
    EXPECT_EQ(bike_laps_done(b), 1);
}

TEST_F(GateTest, GateTicksFromOutsideAndReset)
{
    gate_track_f3_l4();
    Bike *b = make();
    bike_set_gate_tick(b, 5, 1234);
    ASSERT_EQ(b->gates.crossing_ticks.count, 6);
    for (int n = 0; n < 5; n++)
        EXPECT_EQ(bike_gate_crossing_tick(b, n), -1);
    EXPECT_EQ(bike_gate_crossing_tick(b, 5), 1234);
    EXPECT_EQ(bike_get_gates_passed(b), 0);
    bike_set_gate_tick(b, -1, 9);
    EXPECT_EQ(b->gates.crossing_ticks.count, 6);

    // Reset to 0 clears the finish only when gates had been passed.
    b->finished = 1;
    b->fallen = 1;
    bike_reset_gates(b, 0);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(b->fallen, 0);
    EXPECT_EQ(b->gates.crossing_ticks.count, 0);
    b->gates.gates_passed = 4;
    bike_set_gate_tick(b, 3, 77);
    bike_reset_gates(b, 2);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(bike_get_gates_passed(b), 2);
    EXPECT_EQ(b->gates.crossing_ticks.count, 2);
    bike_reset_gates(b, 9);  // the record is only ever cut
    EXPECT_EQ(b->gates.crossing_ticks.count, 2);
    EXPECT_EQ(bike_get_gates_passed(b), 9);
}

TEST_F(GateTest, FinishAfterTheLeaderCompletesTheRace)
{
    gate_track_f3_l4();
    g_laps = 2;  // the final entry is 3 + 4 - 1 = 6
    Bike *leader = rider(0);
    Bike *other = rider(1);
    for (int n = 0; n < 7; n++) {
        through(leader, n);
        if (n < 3)
            through(other, n);
    }
    EXPECT_EQ(leader->finished, 1);  // its own laps done
    EXPECT_EQ(g_standings_count, 2);
    EXPECT_EQ(g_standings[0].slot, 0);
    EXPECT_EQ(g_standings[0].gates_passed, 7);
    EXPECT_EQ(bike_check_finished(leader), 1);
    // The other rider's last lap end was before the leader finished.
    EXPECT_EQ(bike_check_finished(other), 0);
    // Its next lap end finishes it, one lap short.
    for (int n = 3; n < 7; n++)
        through(other, n);
    EXPECT_EQ(other->finished, 1);
    EXPECT_EQ(bike_laps_done(other), 2);
    // A finished rider is timed no more.
    through(other, 7);
    EXPECT_EQ(bike_get_gates_passed(other), 7);
}

TEST_F(GateTest, FinishRuleReadsTheLeadersFinalCrossing)
{
    gate_track_f3_l4();
    g_laps = 2;
    Bike *leader = rider(0);
    Bike *other = rider(1);
    leader->gates.gates_passed = 7;
    bike_set_gate_tick(leader, 6, 5000);
    other->gates.gates_passed = 3;
    bike_set_gate_tick(other, 2, 5001);
    g_standings_count = 0;
    EXPECT_EQ(bike_check_finished(other), 0);  // no standings yet
    standings_update();
    ASSERT_EQ(g_standings[0].slot, 0);
    // Crossed its lap line after the leader's finish: finished at once.
    EXPECT_EQ(bike_check_finished(other), 1);
    EXPECT_EQ(other->finished, 1);
    // The leader shows the final gate passed but has no tick for it.
    bike_reset_gates(other, 3);
    bike_set_gate_tick(other, 2, 5001);
    other->finished = 0;
    leader->gates.crossing_ticks.count = 0;
    EXPECT_EQ(bike_check_finished(other), 0);
    // No laps: the final entry is 0.
    g_laps = 0;
    bike_set_gate_tick(leader, 0, 10);
    bike_set_gate_tick(other, 0, 11);
    standings_update();
    EXPECT_EQ(bike_check_finished(other), 1);
}

TEST_F(GateTest, StandingsByGatesThenTickThenSlot)
{
    gate_track_f3_l4();
    Bike *a = rider(2), *b = rider(5), *c = rider(9);
    a->gates.gates_passed = 2;
    bike_set_gate_tick(a, 1, 300);
    b->gates.gates_passed = 2;
    bike_set_gate_tick(b, 1, 200);
    c->gates.gates_passed = 3;
    bike_set_gate_tick(c, 2, 900);
    standings_update();
    ASSERT_EQ(g_standings_count, 3);
    EXPECT_EQ(g_standings[0].slot, 9);
    EXPECT_EQ(g_standings[1].slot, 5);
    EXPECT_EQ(g_standings[2].slot, 2);
    EXPECT_EQ(g_standings[1].last_gate_tick, 200);
    bike_set_gate_tick(a, 1, 200);
    standings_update();
    EXPECT_EQ(g_standings[1].slot, 2);  // a tie goes to the lower slot
}

TEST_F(GateTest, FallenRiderLosesTheSectionsLineAtTheNextGate)
{
    gate_track_f3_l4();
    Bike *b = make();
    through(b, 0);
    b->fallen = 1;
    away(b);
    EXPECT_EQ(b->fallen, 2);
    EXPECT_EQ(b->line_buffer_canceled, 0);
    // The section it fell in is marked; the buffer of the section starting
    // at this switch point is cleared for it.
    through(b, 1);
    EXPECT_EQ(b->fallen, 0);
    EXPECT_EQ(b->line_buffer_canceled, 1 << (gate_section_index(1) % 2));
}

TEST_F(GateTest, NoGatesNoTiming)
{
    Bike *b = make();
    wheel_at(b, 0, 0, 0);
    gate_check(b);
    EXPECT_EQ(bike_get_gates_passed(b), 0);
    EXPECT_EQ(bike_laps_done(b), 0);
    EXPECT_EQ(lap_time(b, 1), 0);
    EXPECT_EQ(bike_check_finished(b), 0);
    EXPECT_EQ(gate_section_index(5), 0);
    EXPECT_EQ(lap_gate_entry(3), -1);
}
