/*
 * Learns racing lines from sampled rides and ranks them by how computer riders fare on them.
 * Riders without an autopilot_personality add sample points to one of two buffers, picked by
 * section parity, and at a switch point line_section_end offers the finished buffer to the
 * database. Riders with a personality record nothing; the same call credits or charges the lines
 * whose ids sit in followed_lines, and a fall charges them too. Those tallies feed
 * line_expected_ticks, which decides which line a new one may replace. Sampling and section ends
 * must see gates_passed before it advances, since it selects the section.
 */
#include "bike/autopilot/racing_line.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

int32_t g_learn_lines = 0;

namespace {

// Two are needed because a line is timed over its own section and the next: one buffer waits for
// that time while the other fills. The index is also the bit number in line_buffer_canceled.
const int LINE_BUFFER_COUNT = 2;
// Followed ids are kept at section index modulo this; id 0 means no line.
const int FOLLOWED_LINES = 4;
// Proven lines are kept from eviction while there are no more than this many.
const int PROTECTED_PROVEN_LINES = 22;

int database_ready()
{
    return g_line_sections && g_first_lap_section_count + g_lap_section_count > 0;
}

// Clamps to 32 bits, so tallies kept over many runs stick at the limit instead of wrapping to the
// other sign.
int32_t saturate(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

double seconds(int64_t ticks)
{
    return (double)ticks * TICK_SECONDS;
}

// Only the count is reset; the storage stays with the bike for the next samples.
void buffer_empty(Bike *bike, int b)
{
    bike->line_buffers[b].count = 0;
}

void buffers_empty(Bike *bike)
{
    buffer_empty(bike, 0);
    buffer_empty(bike, 1);
}

void followed_lines_clear(Bike *bike)
{
    for (int k = 0; k < FOLLOWED_LINES; k++)
        bike->followed_lines[k] = 0;
}

// Takes a race section, not a database slot. With id 0, or an id whose line has since been
// replaced, line_find gives null and nobody is charged.
void line_charge(int s, int id)
{
    RacingLine *line = line_find(line_section_slot(s), id);
    if (line)
        line->cancels = saturate((int64_t)line->cancels + 1);
}

// Adds one timed run to a line that still carries this id. The sums are divided by tested later to
// give means, so tested and both sums must grow together.
void line_credit(int s, int id, int section_ticks, int pair_ticks)
{
    RacingLine *line = line_find(line_section_slot(s), id);
    if (!line)
        return;
    line->tested = saturate((int64_t)line->tested + 1);
    if (section_ticks < line->best_section_ticks)
        line->best_section_ticks = section_ticks;
    if (pair_ticks < line->best_pair_ticks)
        line->best_pair_ticks = pair_ticks;
    line->sum_section_ticks = saturate((int64_t)line->sum_section_ticks + section_ticks);
    line->sum_pair_ticks = saturate((int64_t)line->sum_pair_ticks + pair_ticks);
}

// The switch-point entry before entry n, or -1.
int switch_point_before(int n)
{
    for (int e = n - 1; e >= 0; e--)
        if (lap_entry_is_switch_point(e))
            return e;
    return -1;
}

// 1 when every entry from first to last has a crossing recorded.
int crossings_complete(const Bike *bike, int first, int last)
{
    // An empty range, first beyond last, counts as complete.
    for (int e = first; e <= last; e++)
        if (bike_gate_crossing_tick(bike, e) == -1)
            return 0;
    return 1;
}

// First entry after first up to last without a crossing, or -1.
int first_missed_after(const Bike *bike, int first, int last)
{
    // The caller passes first as -1 when no earlier switch point exists, so the scan then begins
    // at entry 0.
    for (int e = first + 1; e <= last; e++)
        if (e >= 0 && bike_gate_crossing_tick(bike, e) == -1)
            return e;
    return -1;
}

// A missing entry or crossing counts as tick 0, so the opening section is timed from the start of
// the clock.
int tick_of(const Bike *bike, int entry)
{
    if (entry < 0)
        return 0;
    int tick = bike_gate_crossing_tick(bike, entry);
    return tick == -1 ? 0 : tick;
}

// Two lines repeat each other when they have equally many points and each pair lies within 1/16 ft
// (1/256 squared) and 1/16 ft/s. Speeds are compared with their sign, so a sample in the air
// rarely matches one on the ground. The negated tests make a NaN count as a difference.
int line_repeats(const RacingLine *line, const LinePoint *points, int count)
{
    if (line->point_count != count || !line->points)
        return 0;
    for (int k = 0; k < count; k++) {
        const LinePoint &a = line->points[k], &b = points[k];
        float dx = a.position[0] - b.position[0], dy = a.position[1] - b.position[1],
              dz = a.position[2] - b.position[2];
        if (!(fabsf(a.speed - b.speed) <= 0.0625f) || !(dx * dx + dy * dy + dz * dz <= 1.0f / 256.0f))
            return 0;
    }
    return 1;
}

// Tries to store buffer b as a line of section s - 1. t1 is the ticks that section took, t2 the
// ticks for it and section s together. A cancelled or empty buffer and a near copy of a stored
// line are turned away before a place is looked for.
void line_offer(Bike *bike, int s, int b, int t1, int t2)
{
    int slot = line_section_slot(s - 1);
    LineSection *section = line_section_at(slot);
    GrowArray *buffer = &bike->line_buffers[b];
    if (!section)
        return;
    if (buffer->count <= 0 || (bike->line_buffer_canceled & (1 << b))) {
        if (g_debug_level)
            vesk_log("auto pilot: %d canceled\n", slot);
        return;
    }
    const LinePoint *points = (const LinePoint *)buffer->data;
    for (const RacingLine &line : section->lines)
        if (line_repeats(&line, points, buffer->count)) {
            if (g_debug_level)
                vesk_log("auto pilot: %d rejected (duplicate)\n", slot);
            return;
        }
    // A free place is taken first; eviction is considered only when the section is full.
    int target = -1;
    for (int m = 0; m < LINES_PER_SECTION && target < 0; m++)
        if (section->lines[m].point_count == 0)
            target = m;
    if (target < 0)
        target = line_evict_pick(section);
    if (target < 0)
        return;
    RacingLine *old = &section->lines[target];
    // The newcomer is weighed as an untested line, a quarter slower than it was ridden. A ride of
    // 2560 ticks counts as 3200, so it goes in only where the old line is expected to take 3200 or
    // more.
    if ((int64_t)t2 * 5 / 4 > line_expected_ticks(old)) {
        if (g_debug_level)
            vesk_log("auto pilot: %d rejected (too slow)\n", slot);
        return;
    }
    if (g_debug_level) {
        // An untested line has no mean, and the test also avoids dividing by zero.
        int64_t mean_section = old->tested > 0 ? old->sum_section_ticks / old->tested : 0;
        int64_t mean_pair = old->tested > 0 ? old->sum_pair_ticks / old->tested : 0;
        vesk_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", slot,
                 seconds(old->section_ticks), seconds(old->pair_ticks), old->tested, old->cancels,
                 seconds(mean_section), seconds(mean_pair), seconds(t1), seconds(t2));
    }
    // The database gets its own copy, as the buffer is emptied and refilled by the bike. The old
    // points are freed only after the copy is made.
    LinePoint *copy = (LinePoint *)xmalloc_array((size_t)buffer->count, sizeof(LinePoint));
    memcpy(copy, points, (size_t)buffer->count * sizeof(LinePoint));
    free(old->points);
    old->points = copy;
    old->point_count = buffer->count;
    old->section_ticks = t1;
    old->pair_ticks = t2;
    // The tallies described the replaced line, so the new one starts untested.
    old->tested = 0;
    old->best_section_ticks = LINE_EMPTY_TICKS;
    old->best_pair_ticks = LINE_EMPTY_TICKS;
    old->sum_section_ticks = 0;
    old->sum_pair_ticks = 0;
    old->cancels = 0;
    // A fresh id keeps riders still following the old line from crediting or charging this one.
    old->id = ++g_line_next_id;
}

// The computer rider is still on its path: near the line through the path
// points about it, and not far faster than they were ridden.
int on_path(const Bike *bike)
{
    const GrowArray *path = &bike->autopilot_path;
    if (path->count <= 0 || !path->data)
        return 0;
    const LinePoint *points = (const LinePoint *)path->data;
    int q = (int)autopilot_path_progress(bike);
    // Progress q falls between points q - 1 and q, so these two bound the stretch being ridden;
    // both are clamped to the path.
    int prev = q - 1, cur = q;
    prev = prev < 0 ? 0 : prev >= path->count ? path->count - 1 : prev;
    cur = cur < 0 ? 0 : cur >= path->count ? path->count - 1 : cur;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    double u[3], d[3], uu = 0, du = 0, dd = 0;
    for (int k = 0; k < 3; k++) {
        u[k] = (double)points[cur].position[k] - points[prev].position[k];
        d[k] = p[k] - points[prev].position[k];
        uu += u[k] * u[k];
        du += d[k] * u[k];
        dd += d[k] * d[k];
    }
    // Squared distance from the line through both points, by Pythagoras; if the points coincide,
    // the distance to that point. With d = (3, 4, 0) and u = (2, 0, 0) it is 25 - 36 / 4 = 16,
    // exactly 4 ft, which still passes.
    double off = uu > 0 ? dd - du * du / uu : dd;
    if (off > 16)
        return 0;
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Samples taken in the air store a negative speed, hence fabs. One point fast enough is
    // sufficient: at 64 ft/s, either must have been ridden at 60 or more.
    if (fabs(points[prev].speed) < 0.9375 * speed && fabs(points[cur].speed) < 0.9375 * speed)
        return 0;
    return 1;
}

} // namespace

LineSection *line_section_at(int slot)
{
    if (!g_line_sections || slot < 0 || slot >= g_first_lap_section_count + g_lap_section_count)
        return nullptr;
    return &g_line_sections[slot];
}

RacingLine *line_find(int slot, int id)
{
    LineSection *section = line_section_at(slot);
    if (!section || id == 0)
        return nullptr;
    for (RacingLine &line : section->lines)
        if (line.id == id)
            return &line;
    return nullptr;
}

// Expected ticks for the line's section and the next. A tested line uses its mean plus a share of
// the penalty: sum 7680, tested 3, cancels 1 gives 2560 + 640 / 4 = 2720. An untested line ridden
// in 2560 ticks gives 3200, or 3840 once it has been cancelled.
int64_t line_expected_ticks(const RacingLine *line)
{
    int64_t tested = line->tested, cancels = line->cancels;
    if (tested > 0) {
        int64_t ticks = line->sum_pair_ticks / tested;
        // Counts from a file may be negative; a zero total carries no penalty.
        if (tested + cancels > 0)
            ticks += LINE_CANCEL_PENALTY * cancels / (tested + cancels);
        return ticks;
    }
    return (int64_t)line->pair_ticks * 5 / 4 + (cancels > 0 ? LINE_CANCEL_PENALTY : 0);
}

// Picks the line with the highest expected time, the earliest on a tie. It gives -1 when there is
// no line to choose or all of them are protected.
int line_evict_pick(const LineSection *section)
{
    int64_t expected[LINES_PER_SECTION];
    int proven = 0;
    for (int m = 0; m < LINES_PER_SECTION; m++) {
        const RacingLine &line = section->lines[m];
        expected[m] = line_expected_ticks(&line);
        proven += line.tested > line.cancels;
    }
    for (int m = 0; m < LINES_PER_SECTION; m++) {
        const RacingLine &line = section->lines[m];
        if (line.point_count <= 0 || !line.points)
            continue;
        int isolated = 1;
        for (int o = 0; o < LINES_PER_SECTION && isolated; o++) {
            const RacingLine &other = section->lines[o];
            if (o == m || other.point_count <= 0 || !other.points)
                continue;
            float dx = other.points[0].position[0] - line.points[0].position[0];
            float dy = other.points[0].position[1] - line.points[0].position[1];
            float dz = other.points[0].position[2] - line.points[0].position[2];
            // Neighbours are lines whose first points are less than 2 ft apart.
            if (dx * dx + dy * dy + dz * dz < 4)
                isolated = 0;
        }
        // A line with no neighbour is the only one of its kind: keep it longer.
        if (isolated)
            expected[m] = 3 * expected[m] / 4;
    }
    int pick = -1;
    for (int m = 0; m < LINES_PER_SECTION; m++) {
        const RacingLine &line = section->lines[m];
        if (line.point_count <= 0)
            continue;
        // Once more lines than the limit are proven, they compete for eviction like the rest.
        if (proven <= PROTECTED_PROVEN_LINES && line.tested > line.cancels)
            continue;
        if (pick < 0 || expected[m] > expected[pick])
            pick = m;
    }
    return pick;
}

// Finds where the plane through the chassis, square to its forward axis, cuts the path. The result
// is one more than the point index: 5.25 means a quarter of the way from point 4 to point 5.
float autopilot_path_progress(const Bike *bike)
{
    const GrowArray *path = &bike->autopilot_path;
    int cursor = bike->path_cursor;
    int j = cursor - 1;
    if (j < 0)
        return (float)cursor;
    if (j >= path->count)
        j = path->count - 1;
    if (j < 0 || !path->data)
        return (float)cursor;
    const LinePoint *points = (const LinePoint *)path->data;
    const dReal *r = dBodyGetRotation(bike->bodies[BODY_CHASSIS]);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    // Forward is minus the body's z axis.
    double forward[3] = {-r[2], -r[6], -r[10]};
    auto ahead = [&](int k) {
        double d = 0;
        for (int c = 0; c < 3; c++)
            d += ((double)points[k].position[c] - p[c]) * forward[c];
        return d;
    };
    // Walks back from the point before the cursor to the nearest one behind the bike.
    int b = j;
    while (b >= 0 && ahead(b) >= 0)
        b--;
    if (b >= 0) {
        int k = b + 1;
        // That first point is already behind, so there is nothing to interpolate.
        if (b == j)
            return (float)k;
        double db = ahead(b), dk = ahead(k);
        // The signed distances give the fraction: 1 ft behind and 3 ahead makes f = 1 / 4.
        double f = -db / (dk - db);
        return (float)(k + (f < 0 ? 0 : f > 1 ? 1 : f));
    }
    if (j == 0)
        return 0;
    // No point is behind, so the first two are extended and the result clamped to 0..1. With d0 =
    // 4 and d1 = 2, f is 2 and becomes 1.
    double d0 = ahead(0), d1 = ahead(1);
    if (d1 == d0)
        return 0;
    double f = -d0 / (d1 - d0);
    return (float)(f < 0 ? 0 : f > 1 ? 1 : f);
}

void line_sample(Bike *bike)
{
    if (g_tick % LINE_SAMPLE_TICKS != 0 || bike->autopilot_personality)
        return;
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    const dReal *p = dBodyGetPosition(chassis);
    const dReal *v = dBodyGetLinearVel(chassis);
    LinePoint point;
    for (int k = 0; k < 3; k++)
        point.position[k] = (float)p[k];
    point.speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The sign marks a sample with neither wheel touching; users of the speed must take its
    // magnitude.
    if (bike->front_contact.contact.depth <= 0 && bike->rear_contact.contact.depth <= 0)
        point.speed = -point.speed;
    point.lean = body_lean_angle(chassis);
    int b = gate_section_index(bike->gates.gates_passed) % LINE_BUFFER_COUNT;
    // A point that does not fit is dropped.
    vesk_grow_array_append(&bike->line_buffers[b], &point);
}

void line_fall(Bike *bike)
{
    if (bike->fallen != 1)
        return;
    // Moving from 1 to 2 makes each fall count once, however many ticks the rider stays down.
    bike->fallen = 2;
    if (!bike->autopilot_personality)
        return;
    int passed = bike->gates.gates_passed;
    int s = gate_section_index(passed);
    line_charge(s, bike->followed_lines[s % FOLLOWED_LINES]);
    // Cleared before the second charge below, so one line is not charged twice when both gates lie
    // in the same section.
    bike->followed_lines[s % FOLLOWED_LINES] = 0;
    int last = bike_gate_crossing_tick(bike, passed - 1);
    // A fall right after a gate is put down to the line that led to it as well.
    if (last != -1 && ((int64_t)g_tick - last) * TICK_SECONDS < 1.0) {
        int before = gate_section_index(passed - 1);
        line_charge(before, bike->followed_lines[before % FOLLOWED_LINES]);
    }
    followed_lines_clear(bike);
}

// Marks the section being ridden. The mark outlasts the next switch point, where the buffer is not
// yet offered, and makes line_offer refuse it later.
void line_cancel_current(Bike *bike)
{
    bike->line_buffer_canceled |= 1 << (gate_section_index(bike->gates.gates_passed) % LINE_BUFFER_COUNT);
}

void line_section_end(Bike *bike, int n, int window_offset)
{
    int s = gate_section_index(n);
    // a0, a1 and a2 end sections s - 2, s - 1 and s. Crossings at ticks 1000, 2200 and 3560 give
    // 1200 for section s - 1 and 2560 for the pair.
    int a2 = n, a1 = switch_point_before(a2), a0 = a1 >= 0 ? switch_point_before(a1) : -1;
    int t0 = tick_of(bike, a0), t1 = tick_of(bike, a1), t2 = tick_of(bike, a2);
    int section_ticks = saturate((int64_t)t1 - t0), pair_ticks = saturate((int64_t)t2 - t0);
    int from = a0 > 0 ? a0 : 0;

    if (bike->autopilot_personality) {
        if (s <= 0 || !database_ready()) {
            buffers_empty(bike);
            return;
        }
        // Off its path, the rider says nothing about the line's time, so the current line is
        // charged and no credit is given.
        if (!on_path(bike)) {
            line_charge(s, bike->followed_lines[s % FOLLOWED_LINES]);
            followed_lines_clear(bike);
            buffers_empty(bike);
            return;
        }
        // A gate missed by the end of section s - 1 is charged to the line of the section it
        // belongs to.
        int missed = first_missed_after(bike, a0, a1);
        if (missed >= 0) {
            int sm = gate_section_index(missed);
            line_charge(sm, bike->followed_lines[sm % FOLLOWED_LINES]);
            followed_lines_clear(bike);
            buffers_empty(bike);
            return;
        }
        // Any other gap, such as a gate missed after a1, spoils the timing: neither credit nor
        // charge.
        if (!crossings_complete(bike, from, a2)) {
            buffers_empty(bike);
            return;
        }
        line_credit(s - 1, bike->followed_lines[(s - 1) % FOLLOWED_LINES], section_ticks, pair_ticks);
        buffers_empty(bike);
        return;
    }

    if (window_offset != 0) {
        buffers_empty(bike);
        return;
    }
    // Section s - 1 is only now fully timed, so its buffer is offered, not the one just filled.
    int b = (s - 1) % LINE_BUFFER_COUNT;
    if (s > 0 && database_ready() && crossings_complete(bike, from, a2))
        line_offer(bike, s, b, section_ticks, pair_ticks);
    // The buffer just offered is the one the section starting here fills.
    int next = gate_section_index(n + 1) % LINE_BUFFER_COUNT;
    buffer_empty(bike, next);
    // The cancel mark belonged to the old contents and must go with them.
    bike->line_buffer_canceled &= ~(1 << next);
}

void lines_empty()
{
    if (!g_line_sections)
        return;
    for (int s = 0; s < g_first_lap_section_count + g_lap_section_count; s++)
        for (RacingLine &line : g_line_sections[s].lines)
            racing_line_clear(&line);
}
