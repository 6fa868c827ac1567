/*
 * Follows every bike through the track's gates and derives sections, laps, lap times and the
 * finish from that. Entries are numbered through the whole race: the first lap has its own stretch
 * of g_lap_gates, and later laps repeat the stretch behind it. gate_check compares the front wheel
 * with a few entries around the next one due, and gate_accept then writes the tick, closes the
 * learned section at switch points and refreshes the standings. The lap functions work from
 * gates_passed and the recorded ticks, where -1 stands for a missed gate.
 */
#include "bike/autopilot/gates.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/racing_line.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "track/timing_gates.h"

#include <cstdint>

StandingEntry g_standings[MAX_RIDERS];
int g_standings_count;

namespace {

int32_t *crossing_data(const Bike *bike)
{
    return (int32_t *)bike->gates.crossing_ticks.data;
}

// Grows the record with missed entries until it holds index n; 0 when it cannot.
int crossing_extend(Bike *bike, int n)
{
    GrowArray *ticks = &bike->gates.crossing_ticks;
    // An array not set up for 32-bit ticks is refused, so the casts in crossing_data hold.
    if (ticks->element_size != (int)sizeof(int32_t))
        return 0;
    const int32_t missed = -1;
    while (ticks->count <= n)
        if (!vesk_grow_array_append(ticks, &missed))
            return 0;
    return 1;
}

// The last entry of the lap the race must end with (0 for a race of no laps).
int64_t final_entry()
{
    if (g_laps == 0)
        return 0;
    // With 12 gates in the first lap, 10 in the others and 3 laps, this is 12 + 20 - 1 = 31. The
    // 64-bit sum keeps many laps from overflowing.
    return (int64_t)g_first_lap_gate_count + ((int64_t)g_laps - 1) * g_lap_gate_count - 1;
}

int front_wheel_crosses(const Bike *bike, int gate)
{
    const TimingGate &g = g_gates[gate];
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    // Only the ground plan counts: a rider in the air above a gate takes it.
    float dx = (float)p[0] - g.position[0];
    float dz = (float)p[2] - g.position[2];
    // Inside the gate's circle and on or past its line, on the side its direction points to. The
    // previous position is not needed.
    return dx * dx + dz * dz <= g.radius * g.radius && dx * g.direction[0] + dz * g.direction[2] >= 0;
}

// Takes entry n as crossed, whether it was due, ahead or behind. Skipped entries keep their -1,
// and going back to a missed gate lowers the count to match.
void gate_accept(Bike *bike, int n, int window_offset)
{
    if (bike->fallen)
        line_cancel_current(bike);
    // line_section_end runs with the count still at n; only afterwards is the gate counted as
    // passed.
    bike->gates.gates_passed = n;
    // When the record cannot grow the crossing still counts; only its tick is lost.
    if (crossing_extend(bike, n))
        crossing_data(bike)[n] = g_tick;
    if (lap_entry_is_switch_point(n))
        line_section_end(bike, n, window_offset);
    bike->gates.gates_passed = n + 1;
    if (lap_entry_ends_lap(n) && !bike->finished) {
        int64_t last = final_entry();
        // Once the leader has passed the last entry, anyone ending a lap is finished, even laps
        // down. The standings do not yet include this crossing, hence the separate test of the
        // rider's own laps.
        if ((g_standings_count > 0 && g_standings[0].gates_passed > last) || bike_laps_done(bike) >= g_laps)
            bike->finished = 1;
    }
    g_gate_standings_update();
    bike->fallen = 0;
}

} // namespace

// Folds a race-long entry number into the gate list. With 12 first-lap gates and 10 per later lap,
// entry 25 becomes 12 + 13 % 10 = 15; -1 means there is no such entry.
int lap_gate_entry(int n)
{
    int first = g_first_lap_gate_count, lap = g_lap_gate_count;
    if (n < 0 || !g_lap_gates)
        return -1;
    if (n < first)
        return n;
    if (lap <= 0)
        return -1;
    return first + (n - first) % lap;
}

int lap_entry_gate(int n)
{
    int position = lap_gate_entry(n);
    if (position < 0)
        return -1;
    int gate = g_lap_gates[position];
    // Entries that are not switch points carry this offset on top of the gate number.
    if (gate >= LAP_GATE_NO_SWITCH_POINT)
        gate -= LAP_GATE_NO_SWITCH_POINT;
    return gate >= 0 && gate < g_gate_count ? gate : -1;
}

int lap_entry_is_switch_point(int n)
{
    int position = lap_gate_entry(n);
    return position >= 0 && g_lap_gates[position] < LAP_GATE_NO_SWITCH_POINT;
}

// With 12 and 10 gates, entries 11, 21 and 31 end laps.
int lap_entry_ends_lap(int n)
{
    int64_t after = (int64_t)n + 1 - g_first_lap_gate_count;
    return g_lap_gate_count > 0 && after >= 0 && after % g_lap_gate_count == 0;
}

int line_section_slot(int s)
{
    int first = g_first_lap_section_count, lap = g_lap_section_count;
    if (s < 0)
        return -1;
    if (s < first)
        return s;
    if (lap <= 0)
        return -1;
    return first + (s - first) % lap;
}

// Section a rider is in after count gates: whole laps add their section count, and the switch
// points in the begun lap are added singly. With 12 and 10 gates, count 25 is one whole later lap
// plus its first three entries.
int gate_section_index(int count)
{
    int first = g_first_lap_gate_count, lap = g_lap_gate_count;
    if (count <= 0 || !g_lap_gates)
        return 0;
    int switches = 0;
    if (count < first) {
        for (int i = 0; i < count; i++)
            switches += g_lap_gates[i] < LAP_GATE_NO_SWITCH_POINT;
        return switches;
    }
    if (lap <= 0)
        return g_first_lap_section_count;
    for (int i = 0; i < (count - first) % lap; i++)
        switches += g_lap_gates[first + i] < LAP_GATE_NO_SWITCH_POINT;
    return g_first_lap_section_count + ((count - first) / lap) * g_lap_section_count + switches;
}

void gate_check(Bike *bike)
{
    if (g_gate_count == 0 || !g_lap_gates || bike->finished)
        return;
    // Sampling and fall handling come first, while the current section is still open; an accepted
    // gate may close or cancel it.
    line_sample(bike);
    line_fall(bike);

    // Offsets from the entry due next, tried in this order. The entry just taken, -1, is left out,
    // as the wheel may still be inside its circle.
    static const int WINDOW[GATE_WINDOW_SIZE] = {-3, -2, 0, 1, 2};
    int passed = bike->gates.gates_passed;
    int gap = 0;
    for (int i : WINDOW) {
        // Also keeps n + 1 within 32 bits for gate_accept.
        if ((int64_t)passed + i < 0 || (int64_t)passed + i > INT32_MAX - 1)
            continue;
        int n = passed + i;
        if (bike_gate_crossing_tick(bike, n) == -1)
            gap = 1;
        int gate = lap_entry_gate(n);
        if (gate < 0)
            continue;
        if (front_wheel_crosses(bike, gate)) {
            // Going back is only for a gate the record shows as missed.
            if (i >= 0 || gap) {
                gate_accept(bike, n, i);
                return;
            }
        } else if (lap_entry_ends_lap(n) && bike_gate_crossing_tick(bike, n) == -1) {
            // Nothing beyond a lap's last gate counts before that gate itself.
            return;
        }
    }
}

int bike_get_gates_passed(const Bike *bike)
{
    return bike->gates.gates_passed;
}

int bike_gate_crossing_tick(const Bike *bike, int n)
{
    if (n < 0 || n >= bike->gates.crossing_ticks.count || !bike->gates.crossing_ticks.data)
        return -1;
    return crossing_data(bike)[n];
}

// Writes a tick without touching gates_passed.
void bike_set_gate_tick(Bike *bike, int n, int tick)
{
    if (n < 0)
        return;
    if (crossing_extend(bike, n))
        crossing_data(bike)[n] = tick;
}

// Sets the rider back to n gates, dropping the ticks from n on. The finish is withdrawn only if
// that really takes gates away, so the comparison comes before the count is changed.
void bike_reset_gates(Bike *bike, int n)
{
    if (n < bike->gates.gates_passed)
        bike->finished = 0;
    if (n < 0)
        n = 0;
    if (bike->gates.crossing_ticks.count > n)
        bike->gates.crossing_ticks.count = n;
    bike->gates.gates_passed = n;
    bike->fallen = 0;
}

// With 12 and 10 gates, 12 to 21 passed make one lap and 22 make two.
int bike_laps_done(const Bike *bike)
{
    int passed = bike->gates.gates_passed;
    if (g_gate_count == 0 || g_lap_gate_count <= 0 || passed < g_first_lap_gate_count)
        return 0;
    return (passed - g_first_lap_gate_count) / g_lap_gate_count + 1;
}

// Seconds for one lap, counted from 1; a negative lap asks for the latest completed one. Lap 1
// runs from the start tick, lap 3 from entry 21 to entry 31 with 12 and 10 gates. Returns 0 if the
// lap is not done or either tick is missing.
float lap_time(const Bike *bike, int lap)
{
    if (g_gate_count == 0)
        return 0;
    int laps = bike_laps_done(bike);
    if (lap < 0)
        lap = laps;
    if (lap <= 0 || lap > laps)
        return 0;
    int64_t first = g_first_lap_gate_count, length = g_lap_gate_count;
    int start = g_start_tick;
    if (lap > 1) {
        int64_t e = first + (int64_t)(lap - 2) * length - 1;
        start = e <= INT32_MAX ? bike_gate_crossing_tick(bike, (int)e) : -1;
    }
    int64_t e = first + (int64_t)(lap - 1) * length - 1;
    int end = e <= INT32_MAX ? bike_gate_crossing_tick(bike, (int)e) : -1;
    if (start == -1 || end == -1)
        return 0;
    return (float)(((double)end - start) * TICK_SECONDS);
}

// Also finishes a rider whose last completed lap ended no earlier than the leader's race did. With
// 25 gates passed, of 12 and 10, his tick is that of entry 21; before a full lap the first gate's
// tick is used.
int bike_check_finished(Bike *bike)
{
    if (bike->finished)
        return 1;
    if (g_gate_count == 0 || g_lap_gate_count <= 0 || g_standings_count <= 0)
        return 0;
    int64_t last = final_entry();
    const StandingEntry &leader = g_standings[0];
    if (leader.gates_passed <= last || last > INT32_MAX || leader.slot < 0 || leader.slot >= MAX_RIDERS ||
        !g_bikes[leader.slot])
        return 0;
    int t_lead = bike_gate_crossing_tick(g_bikes[leader.slot], (int)last);
    if (t_lead == -1)
        return 0;
    int passed = bike->gates.gates_passed;
    int e = 0;
    if (passed >= g_first_lap_gate_count) {
        int k = (passed - g_first_lap_gate_count) / g_lap_gate_count;
        e = g_first_lap_gate_count + k * g_lap_gate_count - 1;
    }
    int t_own = bike_gate_crossing_tick(bike, e);
    if (t_own >= t_lead) {
        bike->finished = 1;
        return 1;
    }
    return 0;
}
