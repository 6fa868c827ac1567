/*
 * Picks, for each plan, the cheapest run of recorded racing lines through the first lap and the
 * repeating lap, and finds the point a rider should head for. line_plans_build fills g_line_plans
 * one plan at a time: line_links_build asks line_links_test which lines flow into one another and
 * line_cost what each costs, then line_best_chain walks the recorded choices backwards and stores
 * line ids. The lines must be loaded or learnt before that. The working tables are static and
 * shared between calls, so two builds must not overlap. line_target_point stands apart and reads
 * the recorded lines directly, not the plans.
 */
#include "bike/autopilot/racing_line.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const int LINE_LINKED = 255;
// How far (ft) the next line may start off the arc this one ends on, and
// how much closer to or further from its centre its second point may lie.
const double LINK_ARC_SLACK = 2.5;
const double LINK_HEADING_SLACK = 2;
// Entering the next line this much faster (ft/s) than it was ridden breaks the link.
const double LINK_SPEED_SLACK = 15;
// Charged in place of a mean time when a line has too few finished tests.
const int32_t UNTESTED_COST = 1000000;
const int PLAN_TESTS = 5;

// The centre in double precision: for nearly straight ends it lies a million
// lengths away, where a float could not tell the link annulus apart.
void circle_centre(double out[2], const float p1[3], const float p2[3], const float p3[3])
{
    double mx = ((double)p1[0] + p2[0]) / 2, mz = ((double)p1[2] + p2[2]) / 2;
    double ux = (double)p2[2] - p1[2], uz = -((double)p2[0] - p1[0]);
    double hx = ((double)p3[0] - p2[0]) / 2, hz = ((double)p3[2] - p2[2]) / 2;
    double nx = p2[0] + hx, nz = p2[2] + hz;
    // Walks from the midpoint of p1p2 along its perpendicular u until it meets the perpendicular
    // bisector of p2p3. For (0,0), (2,0), (2,2) den is -2 and t is -0.5, giving the centre (1,1).
    double den = ux * hx + uz * hz;
    // Points in a straight line have no centre and would divide by zero; the huge t stands in for
    // it and makes the arc almost straight.
    double t = fabs(den) > 0.000001 ? (hx * nx + hz * nz - (hx * mx + hz * mz)) / den : 1000000.0;
    out[0] = mx + t * ux;
    out[1] = mz + t * uz;
}

double distance_xz(const double centre[2], const float p[3])
{
    double dx = p[0] - centre[0], dz = p[2] - centre[1];
    return sqrt(dx * dx + dz * dz);
}

// The test is "more than", so callers pass one less than they need: 2 asks for at least three
// points.
int line_usable(const RacingLine &line, int points)
{
    return line.point_count > points && line.points;
}

int bit_length(uint32_t value)
{
    int b = 0;
    while (value) {
        b++;
        value >>= 1;
    }
    return b;
}

// Plans hold line ids, not positions. A position outside the section, or a line with fewer than
// PLAN_TESTS finished tests, is stored as 0 even if the chain runs through it.
int plan_value(const LineSection *section, int line)
{
    if (!section || line < 0 || line >= LINES_PER_SECTION)
        return 0;
    const RacingLine &l = section->lines[line];
    return l.tested >= PLAN_TESTS ? l.id : 0;
}

// The fastest recorded line of a database slot, or -1.
int fastest_line(const LineSection *section)
{
    if (!section)
        return -1;
    int best = -1;
    for (int m = 0; m < LINES_PER_SECTION; m++) {
        const RacingLine &line = section->lines[m];
        if (line.point_count <= 0 || !line.points)
            continue;
        // Strictly less, so the lowest slot wins among equal times.
        if (best < 0 || line.section_ticks < section->lines[best].section_ticks)
            best = m;
    }
    return best;
}

void copy3(float out[3], const float in[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// Returns 0 and leaves out untouched when there are no gates.
int next_gate_position(const Bike *bike, float out[3])
{
    int gate = lap_entry_gate(bike->gates.gates_passed);
    if (gate < 0)
        return 0;
    copy3(out, g_gates[gate].position);
    return 1;
}

} // namespace

void circle_centre_xz(float out[3], const float p1[3], const float p2[3], const float p3[3])
{
    double c[2];
    circle_centre(c, p1, p2, p3);
    out[0] = (float)c[0];
    out[1] = p1[1];
    out[2] = (float)c[1];
}

// Sets links[i][j] when line j of the next section carries on where line i ends. The last three
// points of i give the arc the rider is on; j must start near that arc, run on at about the same
// distance from its centre, and not have been entered much slower.
void line_links_test(LineChoiceTable links, const LineSection *from, const LineSection *to)
{
    memset(links, 0, sizeof(LineChoiceTable));
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        const RacingLine &a = from->lines[i];
        if (!line_usable(a, 2))
            continue;
        const LinePoint *end = a.points + a.point_count - 3;
        double centre[2];
        circle_centre(centre, end[0].position, end[1].position, end[2].position);
        double r = distance_xz(centre, end[2].position);
        // Only the size of the speeds is compared, so their sign has no effect on a link.
        double v = fabs(end[2].speed);
        double inner = r - LINK_ARC_SLACK > 0 ? r - LINK_ARC_SLACK : 0, outer = r + LINK_ARC_SLACK;
        for (int j = 0; j < LINES_PER_SECTION; j++) {
            const RacingLine &b = to->lines[j];
            if (!line_usable(b, 1))
                continue;
            // The negated comparison also turns away a NaN speed. Arriving at 50 is accepted by a
            // line that starts at 35 or more; arriving slower than the line was ridden is no
            // obstacle.
            if (!(v <= fabs(b.points[0].speed) + LINK_SPEED_SLACK))
                continue;
            double d1 = distance_xz(centre, b.points[0].position);
            // With a radius of 100 the start must lie between 97.5 and 102.5 from the centre. On
            // an arc tighter than the slack the inner limit is 0.
            if (!(inner * inner <= d1 * d1 && d1 * d1 <= outer * outer))
                continue;
            double d2 = distance_xz(centre, b.points[1].position);
            if (!(fabs(d2 - d1) <= LINK_HEADING_SLACK))
                continue;
            links[i][j] = LINE_LINKED;
        }
    }
}

// The price of riding one line: mean ticks plus a share of the cancel penalty in modes 0 to 2, a
// measure of how much it has been tried from mode 3 up.
int32_t line_cost(const RacingLine *line, int mode)
{
    int64_t tested = line->tested, cancels = line->cancels;
    if (mode >= 3) {
        // Exploring: the less a line was tried the cheaper it is; lines that
        // mostly fail are avoided.
        if (tested + cancels > 5 && cancels > 4 * tested)
            return 100000;
        // Cost grows with the bit length, so it rises one step each time the weighted count
        // doubles: 3 tests and 1 cancel give 7, three bits, cost 7000. An untried line costs 0.
        int b = bit_length((uint32_t)(tested + 4 * cancels));
        return b == 0 ? 0 : (b + 4) * 1000;
    }
    // Mode 2 is content with one finished test. In each mode this return also keeps zero tests
    // away from the division below.
    if (tested < (mode == 2 ? 1 : PLAN_TESTS))
        return UNTESTED_COST;
    double ratio = tested + cancels > 0 ? (double)cancels / (double)(tested + cancels) : 0;
    if (mode == 1)
        ratio *= 1.1428572f;
    else if (mode == 2)
        ratio *= 4;
    // Mode 2 reaches the full penalty once a quarter of the attempts were cancelled: 6 tests and 2
    // cancels give 0.25 * 4 = 1.
    ratio = ratio < 0 ? 0 : ratio > 1 ? 1 : ratio;
    double cost = (double)(line->sum_section_ticks / tested) + ratio * LINE_CANCEL_PENALTY;
    if (cost > INT32_MAX)
        return INT32_MAX;
    if (cost < INT32_MIN)
        return INT32_MIN;
    return (int32_t)cost;
}

// Finds the cheapest chains from each line x of section first to each line y of section first +
// count, adding one section per step. costs[x][y] leaves out the cost of y itself, so a closed lap
// does not count its first line twice. choices[i - 1][x][y] remembers which line of section first
// + i led into y; step 0 has nothing in between and records no choice.
void line_links_build(LineChoiceTable *choices, LineCostTable costs, int first, int count, int mode)
{
    for (int x = 0; x < LINES_PER_SECTION; x++)
        for (int y = 0; y < LINES_PER_SECTION; y++)
            costs[x][y] = LINE_NO_CHAIN;
    static LineChoiceTable links;
    int64_t next[LINES_PER_SECTION];
    for (int step = 0; step < count; step++) {
        const LineSection *from = line_section_at(line_section_slot(first + step));
        const LineSection *to = line_section_at(line_section_slot(first + step + 1));
        if (!from || !to)
            return;
        line_links_test(links, from, to);
        int32_t c[LINES_PER_SECTION];
        for (int i = 0; i < LINES_PER_SECTION; i++)
            c[i] = line_cost(&from->lines[i], mode);
        if (step == 0) {
            for (int x = 0; x < LINES_PER_SECTION; x++)
                for (int y = 0; y < LINES_PER_SECTION; y++)
                    costs[x][y] = links[x][y] ? c[x] : LINE_NO_CHAIN;
            continue;
        }
        // The lines of this section that continue into each line of the next.
        uint8_t into[LINES_PER_SECTION][LINES_PER_SECTION];
        int into_count[LINES_PER_SECTION];
        for (int y = 0; y < LINES_PER_SECTION; y++) {
            into_count[y] = 0;
            for (int j = 0; j < LINES_PER_SECTION; j++)
                if (links[j][y])
                    into[y][into_count[y]++] = (uint8_t)j;
        }
        LineChoiceTable &choice = choices[step - 1];
        for (int x = 0; x < LINES_PER_SECTION; x++) {
            for (int y = 0; y < LINES_PER_SECTION; y++) {
                int64_t best = LINE_NO_CHAIN;
                int through = LINE_NONE;
                // In line order, so the first of equal chains is kept.
                for (int k = 0; k < into_count[y]; k++) {
                    int j = into[y][k];
                    if (costs[x][j] >= LINE_NO_CHAIN)
                        continue;
                    int64_t value = (int64_t)c[j] + costs[x][j];
                    if (value < best) {
                        best = value;
                        through = j;
                    }
                }
                next[y] = best;
                choice[x][y] = (uint8_t)through;
            }
            // Copied only after the whole row is worked out, because the loop above still reads
            // the old costs of row x. No entry exceeds LINE_NO_CHAIN, so the sums do not overflow
            // the narrower type upwards.
            for (int y = 0; y < LINES_PER_SECTION; y++)
                costs[x][y] = (int32_t)next[y];
        }
    }
}

// Plans the repeating lap first, since the first lap has to end on the line that lap begins with.
// The result is one row of fs + ls ids, first-lap sections in front.
void line_best_chain(int plan, int mode)
{
    int fs = g_first_lap_section_count, ls = g_lap_section_count;
    if (!g_line_sections || !g_line_plans || ls <= 0 || fs < 0 || plan < 0 || plan >= LINE_PLANS)
        return;
    int32_t *entries = g_line_plans + (size_t)plan * (size_t)(fs + ls);
    int steps = fs > ls ? fs : ls;
    LineChoiceTable *choices = (LineChoiceTable *)xmalloc_array((size_t)steps, sizeof(LineChoiceTable));
    memset(choices, LINE_NONE, (size_t)steps * sizeof(LineChoiceTable));
    static LineCostTable costs;

    line_links_build(choices, costs, fs, ls, mode);
    // The lap must join up with itself, so only chains from a line back to the same line are
    // compared. The lowest numbered line wins a tie.
    int f = 0;
    for (int x = 1; x < LINES_PER_SECTION; x++)
        if (costs[x][x] < costs[f][f])
            f = x;
    // Kept now because the first-lap build below overwrites costs.
    int32_t lap = costs[f][f];
    int y = f;
    // Walks back from the closing line. With ls = 3, choices[1] names the line of section fs + 2,
    // choices[0] that of fs + 1, and f itself fills fs. Once the trail is lost, y stays LINE_NONE
    // for the remaining sections.
    for (int i = ls - 1; i >= 1; i--) {
        int h = y < LINES_PER_SECTION ? choices[i - 1][f][y] : LINE_NONE;
        entries[fs + i] = plan_value(line_section_at(fs + i), h);
        y = h;
    }
    entries[fs] = plan_value(line_section_at(fs), f);

    int32_t first = 0;
    if (fs > 0) {
        line_links_build(choices, costs, 0, fs, mode);
        int w = 0;
        // The end is fixed at f, so only the starting line is free here.
        for (int x = 1; x < LINES_PER_SECTION; x++)
            if (costs[x][f] < costs[w][f])
                w = x;
        first = costs[w][f];
        y = f;
        for (int j = fs - 1; j >= 1; j--) {
            int h = y < LINES_PER_SECTION ? choices[j - 1][w][y] : LINE_NONE;
            entries[j] = plan_value(line_section_at(j), h);
            y = h;
        }
        entries[0] = plan_value(line_section_at(0), w);
    }
    if (g_debug_level) {
        vesk_log("First lap: %f\n", first * TICK_SECONDS);
        vesk_log("Normal lap: %f\n", lap * TICK_SECONDS);
    }
    free(choices);
}

// The plan number doubles as the cost mode, so plans from 3 up are the exploring ones.
void line_plans_build()
{
    if (g_first_lap_section_count + g_lap_section_count == 0)
        return;
    for (int plan = 0; plan < LINE_PLANS; plan++)
        line_best_chain(plan, plan);
}

// Tells whether c and d lie on different sides of the endless line through a and b, seen from
// above. Two segments cross only if this holds both ways round.
int segment_straddles(const float a[3], const float b[3], const float c[3], const float d[3])
{
    double ex = (double)b[0] - a[0], ez = (double)b[2] - a[2];
    double s1 = ex * ((double)c[2] - a[2]) - ez * ((double)c[0] - a[0]);
    double s2 = ex * ((double)d[2] - b[2]) - ez * ((double)d[0] - b[0]);
    // Zero counts with the positive side, so a path that stops exactly on the line and then goes
    // on is counted once, not twice.
    return (s1 < 0) != (s2 < 0);
}

// A bike with autopilot_personality set heads for the cursor on its own path; other bikes head for
// a point on the fastest recorded line near them. Without a usable path or line it falls back to
// the next gate, and returns 0 only if there is none.
int line_target_point(const Bike *bike, float out[3])
{
    if (bike->autopilot_personality) {
        const GrowArray *path = &bike->autopilot_path;
        if (!path->data || bike->path_cursor < 0 || bike->path_cursor >= path->count)
            return next_gate_position(bike, out);
        copy3(out, ((const LinePoint *)path->data)[bike->path_cursor].position);
        return 1;
    }
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    int base = gate_section_index(bike->gates.gates_passed);
    for (int depth = 0; depth <= 1; depth++) {
        const LineSection *section = line_section_at(line_section_slot(base + depth));
        int m = fastest_line(section);
        if (m < 0 || section->lines[m].point_count < 2)
            break;
        const RacingLine &line = section->lines[m];
        int nearest = 0;
        double nearest_d2 = 0;
        for (int k = 0; k < line.point_count; k++) {
            double d2 = 0;
            for (int c = 0; c < 3; c++) {
                double d = line.points[k].position[c] - p[c];
                d2 += d * d;
            }
            if (k == 0 || d2 < nearest_d2) {
                nearest = k;
                nearest_d2 = d2;
            }
        }
        // At the end of this line nothing is left to follow, so the next section's line is tried;
        // if that is also at its end, the next gate is used.
        if (nearest == line.point_count - 1)
            continue;
        // Four samples ahead: one second further along the line.
        int ahead = nearest + 4;
        if (ahead < line.point_count) {
            copy3(out, line.points[ahead].position);
            return 1;
        }
        const LineSection *following = line_section_at(line_section_slot(base + depth + 1));
        // With no line beyond, the nearest sample itself is the target.
        int n = fastest_line(following);
        if (n < 0) {
            copy3(out, line.points[nearest].position);
            return 1;
        }
        const RacingLine &next = following->lines[n];
        // The overshoot carries into the next line: 20 points with the nearest at 18 gives ahead
        // 22, so point 2 of the next line, or its last point if it is shorter.
        int k = ahead - line.point_count;
        if (k > next.point_count - 1)
            k = next.point_count - 1;
        copy3(out, next.points[k].position);
        return 1;
    }
    return next_gate_position(bike, out);
}
