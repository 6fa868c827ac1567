// The computer rider's tick: keep the path ahead filled with learned lines,
// run the start, fall back to a slow recovery when the path is lost, and
// otherwise hand over to the driving controller.
#include "bike/autopilot/autopilot.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "files/services.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"

#include <cmath>
#include <cstring>

namespace {

float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

LinePoint *path_points(Bike *bike) { return (LinePoint *)bike->autopilot_path.data; }

// Clamps the index at both ends, so neighbours such as j0 - 1 or big_j + 1 can be asked for
// without a bounds test; the path must hold at least one point.
const LinePoint &path_at(Bike *bike, int j)
{
    int n = bike->autopilot_path.count;
    j = j < 0 ? 0 : j >= n ? n - 1 : j;
    return path_points(bike)[j];
}

// Full throttle, or none while the crash timer runs.
float gas(const Bike *bike) { return bike->crash_timer > 0 ? 0.0f : 1.0f; }

int launch_gear(const Bike *bike) { return bike->info.gear_ratios[1] > 0 ? 1 : 0; }

// Keeps the bike on its spot: both brakes full, clutch at 0 and the launch gear in. With the
// clutch at 0, start_step can open the throttle after this call; throttle is the one control left
// to the caller.
void hold(Bike *bike)
{
    bike->dab = bike->crash_timer > 0 ? 0.0f : 1.0f;
    bike->options &= (uint8_t)~BIKE_OPT_AUTO_SHIFT;
    bike->clutch = 0;
    bike->front_brake_input = 1;
    bike->rear_brake_input = 1;
    bike->steer = 0;
    bike->gear = launch_gear(bike);
}

// Moves the cursor past each point the chassis has come near enough to, several in one tick if
// need be. Distance is measured in the ground plane only, so height above the path does not
// matter.
void cursor_advance(Bike *bike)
{
    GrowArray *path = &bike->autopilot_path;
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    const dReal *r = dBodyGetRotation(bike->bodies[BODY_CHASSIS]);
    double fx = -r[2], fz = -r[10];
    while (bike->path_cursor >= 0 && bike->path_cursor < path->count) {
        const LinePoint *w = &path_points(bike)[bike->path_cursor];
        // At the full recovery count the rider must come within 30 of a point, otherwise 60 is
        // enough. The radius is worked out again for each point, so it widens as soon as the first
        // one is reached.
        float radius = bike->recovery_count == 3 ? 30.0f : 60.0f;
        double dx = w->position[0] - p[0], dz = w->position[2] - p[2];
        double h = sqrt(dx * dx + dz * dz);
        if (h >= radius)
            return;
        // A point more than 4 away is not passed while the path leading to it runs against the
        // chassis' forward direction (-z). A bike facing the wrong way therefore keeps its target
        // until it turns; steps of 1 or less are too short to give a direction.
        if (h > 4 && bike->path_cursor > 0) {
            const LinePoint *before = w - 1;
            double sx = w->position[0] - before->position[0], sz = w->position[2] - before->position[2];
            if (sx * sx + sz * sz > 1 && sx * fx + sz * fz < 0)
                return;
        }
        bike->path_cursor += 1;
        bike->last_progress_tick = g_tick;
        // Every point reached works off one recovery count, so a rider set to 3 needs three points
        // before autopilot_drive takes over again.
        if (bike->recovery_count > 0)
            bike->recovery_count -= 1;
        // A used-up path is emptied, which makes the next path_append_line start afresh from the
        // bike's own position.
        if (bike->path_cursor >= path->count) {
            path->count = 0;
            bike->path_cursor = 0;
            return;
        }
    }
}

// The lead is the time between this rider's and the second rider's crossing of the last gate the
// second one passed. It stays 0 unless this rider is first and both ticks are recorded. With a
// lead_margin of 10, a lead of 10 s still gives plan and 10.5 s gives leading_plan.
int current_plan(const Bike *bike)
{
    const AutopilotPersonality &me = g_autopilot_personalities[bike->autopilot_personality];
    int lead = 0;
    if (g_standings_count > 1 && g_standings[0].slot == bike->slot) {
        const StandingEntry &second = g_standings[1];
        int e = second.gates_passed - 1;
        if (second.slot >= 0 && second.slot < MAX_RIDERS && g_bikes[second.slot] && e >= 0) {
            int mine = bike_gate_crossing_tick(bike, e);
            int theirs = bike_gate_crossing_tick(g_bikes[second.slot], e);
            if (mine >= 1 && theirs >= 1 && theirs > mine)
                lead = theirs - mine;
        }
    }
    return lead * TICK_SECONDS <= me.lead_margin ? me.plan : me.leading_plan;
}

// Rates how well a line continues from where the rider will be. With fewer than three path points
// only the distance to the line's start counts, otherwise the curve at the path's end does.
float match_score(Bike *bike, const RacingLine &line)
{
    const GrowArray *path = &bike->autopilot_path;
    if (path->count < 3) {
        // A slot without a line matches nothing: scoring it as if its start
        // lay under the rider would make it win the pick, and picking it
        // leaves the rider standing.
        if (line.point_count <= 0)
            return 0;
        float d = 0;
        {
            const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
            double s = 0;
            for (int c = 0; c < 3; c++)
                s += (line.points[0].position[c] - p[c]) * (line.points[0].position[c] - p[c]);
            d = (float)sqrt(s);
        }
        // Full marks within 4 of the line's start, none from 100 on: at d = 52, x is 0.5 and the
        // score 1.25. The maximum of 10 lets closeness outweigh the line weights at the start.
        float x = clampf((100 - d) / 96, 0, 1);
        return 10 * x * x * x;
    }
    if (line.point_count < 2)
        return 0;
    int n = path->count;
    const LinePoint *pts = path_points(bike);
    float centre[3];
    // The last three path points define a circle, and a line fits if its first two points lie
    // about as far from the centre as the path's end does. That favours lines which carry on the
    // same bend.
    circle_centre_xz(centre, pts[n - 3].position, pts[n - 2].position, pts[n - 1].position);
    auto hdist = [&](const float *q) { return hypotf(q[0] - centre[0], q[2] - centre[2]); };
    float r = hdist(pts[n - 1].position);
    float v = fabsf(pts[n - 1].speed);
    float d1 = hdist(line.points[0].position), d2 = hdist(line.points[1].position);
    // Three factors from 0 to 1: a falls once the line starts more than 10 slower than the path
    // ends and is 0 at 15; b is full up to 1.5 off the circle and 0 at 5; d is full while the two
    // distances differ by up to 1 and 0 at 3. Cubing b * d punishes a poor fit hard: 0.5 leaves
    // 0.125.
    float a = clampf((15 + fabsf(line.points[0].speed) - v) * 0.2f, 0, 1);
    float b = clampf((5 - fabsf(r - d1)) * 0.2857143f, 0, 1);
    float d = clampf((3 - fabsf(d2 - d1)) * 0.5f, 0, 1);
    float bd = b * d;
    return a * bd * bd * bd;
}

// Adds a line to the path's end and bends the last few points before the join, so that position
// and direction run smoothly from the old path, or from the bike itself, into the new line.
void path_append_line(Bike *bike, const RacingLine &line)
{
    GrowArray *path = &bike->autopilot_path;
    // Keeps 30 points behind the cursor and drops older ones. A cursor of 45 drops 15 and becomes
    // 30, still on the same point.
    if (bike->path_cursor > 30) {
        int drop = bike->path_cursor - 30;
        if (drop >= path->count)
            path->count = 0;
        else {
            memmove(path->data, path_points(bike) + drop, (size_t)(path->count - drop) * sizeof(LinePoint));
            path->count -= drop;
        }
        bike->path_cursor = 30;
    }
    // Five copies of the first point give an empty path something to bend: with the cursor at 0,
    // points 1 to 4 are then overwritten by a curve from the chassis to the line.
    if (path->count == 0)
        for (int i = 0; i < 5; i++)
            grow_array_append(path, &line.points[0]);
    int big_j = path->count;
    // The bend covers at most the last five old points and does not reach back before the cursor,
    // so ground already ridden keeps its shape.
    int j0 = big_j - 5 > bike->path_cursor ? big_j - 5 : bike->path_cursor;
    for (int i = 0; i < line.point_count; i++)
        if (!grow_array_append(path, &line.points[i]))
            break;
    int n_all = path->count;
    if (big_j >= n_all || j0 < 0 || j0 >= n_all)
        return;
    // Negative speeds mark a stretch that recovery_step treats as a jump; a join touching one is
    // left unbent.
    LinePoint p0 = path_at(bike, j0), p1 = path_at(bike, big_j);
    if (p0.speed < 0 || p1.speed < 0)
        return;
    // The curve's parameter runs from 0 to 1 over n steps, so both tangents, taken as the distance
    // of a single step, are multiplied by n.
    float n = (float)(big_j - j0);
    float P0[3], T0[3], P1[3], T1[3];
    if (j0 == 0) {
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
        const dReal *r = dBodyGetRotation(bike->bodies[BODY_CHASSIS]);
        for (int c = 0; c < 3; c++) {
            P0[c] = (float)p[c];
            T0[c] = (float)-r[2 + 4 * c] * 7.5f * n;
        }
    } else {
        const LinePoint &pb = path_at(bike, j0 - 1);
        for (int c = 0; c < 3; c++) {
            P0[c] = p0.position[c];
            T0[c] = (p0.position[c] - pb.position[c]) * n;
        }
    }
    const LinePoint &pa = path_at(bike, big_j + 1);
    for (int c = 0; c < 3; c++) {
        P1[c] = p1.position[c];
        T1[c] = (pa.position[c] - p1.position[c]) * n;
    }
    LinePoint *pts = path_points(bike);
    for (int j = j0 + 1; j < big_j; j++) {
        float u = (float)(j - j0) / n;
        for (int c = 0; c < 3; c++) {
            // Cubic through P0 and P1 with slopes T0 and T1: at u = 0 it gives P0, at u = 1 the
            // terms add up to P1.
            float c2 = 3 * (P1[c] - P0[c]) - 2 * T0[c] - T1[c];
            float c3 = 2 * (P0[c] - P1[c]) + T0[c] + T1[c];
            pts[j].position[c] = P0[c] + T0[c] * u + c2 * u * u + c3 * u * u * u;
        }
        float blend = p0.speed + (p1.speed - p0.speed) * u;
        // The blend may only lower a speed. As both ends are non-negative here, it also leaves
        // negative marks in between alone.
        if (blend < pts[j].speed)
            pts[j].speed = blend;
        pts[j].lean = p0.lean + (p1.lean - p0.lean) * u;
    }
}

// Chooses the line for the next section from its cost, the rider's plan, how recently it was taken
// and how well it fits the path, then appends it. If nothing usable is found, next_plan_section
// stays put and a later tick tries again.
void line_pick(Bike *bike)
{
    int k = bike->next_plan_section;
    int slot = line_section_slot(k);
    LineSection *section = line_section_at(slot);
    if (!section)
        return;
    int any = 0;
    for (const RacingLine &line : section->lines)
        any |= line.point_count > 0;
    if (!any)
        return;
    int plan = current_plan(bike);

    static LineChoiceTable choices[7];
    LineCostTable costs;
    // Only costs is read afterwards; for each line its cheapest onward link stands for the whole
    // line.
    line_links_build(choices, costs, k, 8, plan);
    float a[LINES_PER_SECTION], weight[LINES_PER_SECTION];
    float m = 0;
    for (int x = 0; x < LINES_PER_SECTION; x++) {
        int32_t best = costs[x][0];
        for (int y = 1; y < LINES_PER_SECTION; y++)
            best = costs[x][y] < best ? costs[x][y] : best;
        a[x] = (float)best;
        if (x == 0 || a[x] < m)
            m = a[x];
    }
    // The cheapest line gets 1 and the others their share of it: costs of 300 and 400 give 1 and
    // 0.75. A cost of 0 or less gets 1, which also avoids a division by zero.
    for (int x = 0; x < LINES_PER_SECTION; x++)
        weight[x] = a[x] <= 0 ? 1.0f : m / a[x];
    if (plan <= 2 && g_line_plans) {
        // The plan's wish has no effect up to 40 s on the race clock and full effect from 60 s. At
        // 50 s a wished line of weight 0.6 rises to 0.8; at 60 s it reaches 1.
        float ramp = clampf(((float)(g_tick * TICK_SECONDS) - 40) * 0.05f, 0, 1);
        int32_t want = g_line_plans[(size_t)plan * (size_t)(g_first_lap_section_count + g_lap_section_count) + slot];
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (section->lines[i].id == want)
                weight[i] += (1 - weight[i]) * ramp;
    }
    // In the first slot the weights are squeezed towards 1 (0.5 becomes 0.9), so the match with
    // the rider's position decides more.
    if (slot == 0)
        for (int i = 0; i < LINES_PER_SECTION; i++)
            weight[i] = 0.8f + 0.19999999f * weight[i];
    int chosen = 0;
    float best_score = 0, match[LINES_PER_SECTION];
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        const RacingLine &line = section->lines[i];
        match[i] = match_score(bike, line);
        // A line just picked counts nothing by weight and regains it over 3 s. The stamp sits on
        // the shared line, so riders arriving together are spread over different lines.
        float recency = clampf((float)((g_tick - line.last_picked_tick) * TICK_SECONDS / 3), 0, 1);
        float score = weight[i] * recency + match[i];
        if (score > best_score) {
            best_score = score;
            chosen = i;
        }
    }
    RacingLine &line = section->lines[chosen];
    if (g_debug_level)
        vesk_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, weight[chosen],
                 match[chosen], (g_tick - line.last_picked_tick) * TICK_SECONDS);
    line.last_picked_tick = g_tick;
    if (line.point_count > 0) {
        const float *end = line.points[line.point_count - 1].position;
        // Lines ending within 3 of the chosen one's end are stamped too, since they would bring
        // the next rider to the same place.
        for (RacingLine &other : section->lines) {
            if (other.point_count <= 0)
                continue;
            const float *e = other.points[other.point_count - 1].position;
            float dx = e[0] - end[0], dy = e[1] - end[1], dz = e[2] - end[2];
            if (dx * dx + dy * dy + dz * dz < 9)
                other.last_picked_tick = g_tick;
        }
    }
    if (line.point_count <= 0)
        return;
    // Ids of the last four sections are kept, with k & 3 as the place: section 5 overwrites
    // section 1.
    bike->followed_lines[k & 3] = line.id;
    bike->next_plan_section = k + 1;
    path_append_line(bike, line);
    if (k == 0) {
        GrowArray *path = &bike->autopilot_path;
        const LinePoint *pts = path_points(bike);
        // On the very first section the cursor skips to the first point more than 10 from the
        // path's start. If there is none, it ends up at count and autopilot_tick brakes until the
        // next section is appended.
        int j = 1;
        for (; j < path->count; j++) {
            float dx = pts[j].position[0] - pts[0].position[0], dy = pts[j].position[1] - pts[0].position[1],
                  dz = pts[j].position[2] - pts[0].position[2];
            if (dx * dx + dy * dy + dz * dz > 100)
                break;
        }
        bike->path_cursor = j;
        bike->last_progress_tick = 3840;
    }
}

// Steers toward the cursor's point slowly, or after 19 s pushes the bike there.
void recovery_step(Bike *bike)
{
    GrowArray *path = &bike->autopilot_path;
    // After 40 s without progress the rider is given another point of the path, chosen by the
    // clock, and the riding phase begins anew. The modulo needs a non-empty path, which
    // autopilot_tick ensures before calling.
    if ((g_tick - bike->last_progress_tick) * TICK_SECONDS > 40) {
        bike->recovery_count = 3;
        bike->path_cursor = g_tick % path->count;
        bike->last_progress_tick = g_tick;
    }
    const LinePoint &w = path_at(bike, bike->path_cursor);
    int q = (int)autopilot_path_progress(bike);
    int jump = -1;
    int end = q + 20 < path->count ? q + 20 : path->count;
    // Two negative speeds in a row, looked for in the next 20 points, count as a jump ahead.
    for (int j = q < 0 ? 0 : q; j < end && j + 1 < path->count; j++)
        if (path_points(bike)[j].speed < 0 && path_points(bike)[j + 1].speed < 0) {
            jump = j;
            break;
        }
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    if ((g_tick - bike->last_progress_tick) * TICK_SECONDS <= 19) {
        const dReal *vel = dBodyGetLinearVel(chassis);
        float v = (float)sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]);
        // Largest lean to aim for: 1/6 below a speed of 10, then rising evenly through 1/3 at 15
        // to 1/2 at 20.
        float limit = 0.5f, target_speed = 15;
        float lean = body_lean_angle(chassis);
        bike->dab = 0;
        if (v < 10) {
            bike->dab = 1;
            limit = 1.0f / 6;
            if (fabsf(lean) > 1.0f / 6)
                target_speed = 5;
        } else if (v < 20)
            limit = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
        dVector3 local;
        dBodyGetPosRelPoint(chassis, w.position[0], w.position[1], w.position[2], local);
        float x = (float)local[0], z = (float)local[2];
        float s;
        // Ahead is negative z. Within 45 degrees of straight ahead the lean follows the offset, so
        // x = 2, z = -10 gives -0.1; farther round, or behind, it goes to the full limit on the
        // point's side.
        if (fabsf(x) <= -z)
            s = clampf(0.5f * x / z, -limit, limit);
        else
            s = x < 0 ? limit : -limit;
        // While the point is well off the nose or a jump is at most 8 points away, the count is
        // put back to 3, so he cannot leave recovery yet.
        if (4 * fabsf(x) > -z || (jump >= q && jump <= q + 8))
            bike->recovery_count = 3;
        // Two nested loops: the lean error sets a wanted roll rate of at most 4, and the bars act
        // on the difference from the actual roll rate.
        float demand = clampf(4 * (s - lean), -4, 4);
        dVector3 omega;
        const dReal *wv = dBodyGetAngularVel(chassis);
        dBodyVectorFromWorld(chassis, wv[0], wv[1], wv[2], omega);
        bike->steer = clampf(2 * ((float)omega[2] - demand), -1, 1);
        autopilot_speed_control(bike, v, target_speed);
        return;
    }
    dBodyID front = bike->bodies[BODY_FRONT_WHEEL];
    const dReal *fp = dBodyGetPosition(front);
    // Vector from the point to the front wheel; scaled to length -5 it becomes a velocity towards
    // the point. At zero length the target stays zero instead of dividing by 0.
    float u[3] = {(float)fp[0] - w.position[0], (float)fp[1] - w.position[1], (float)fp[2] - w.position[2]};
    float len = sqrtf(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    float target[3] = {0, 0, 0};
    if (len > 0)
        for (int c = 0; c < 3; c++)
            target[c] = -5 * u[c] / len;
    body_velocity_match_force(front, target, 2000);
    dBodyAddForce(chassis, 0, 16 * bike->total_mass, 0);
    dJointID hinge = bike->joints[JOINT_STEERING];
    // Turns the bars back to straight, with the hinge rate as damping.
    bike->steer = clampf(-(float)(dJointGetHingeAngle(hinge) + dJointGetHingeAngleRate(hinge)) * 0.25f, -1, 1);
    bike->dab = bike->crash_timer > 0 ? 0.0f : 1.0f;
    bike->clutch = 0;
    bike->throttle = 0;
    bike->front_brake_input = 0;
    bike->rear_brake_input = 0;
}

// The start: blips before the ready moment, the reaction to it, gas held
// against the brakes until the launch moment, then the launch. 1 while it runs.
int start_step(Bike *bike)
{
    // start_state carries the whole sequence. Before the ready moment a positive value is the time
    // the next blip begins and a negative one the time, negated, at which the present blip ends;
    // afterwards it holds the reaction time and then the launch time. Zero means not yet drawn.
    float t = (float)(g_tick * TICK_SECONDS);
    float ts = (float)(g_start_tick * TICK_SECONDS), tr = (float)(g_ready_tick * TICK_SECONDS);
    if (t >= ts + 5)
        return 0;
    const AutopilotPersonality &me = g_autopilot_personalities[bike->autopilot_personality];
    if (bike->start_state == 0)
        bike->start_state = (float)((mt_next() & 0x7fffffffu) * (1.0 / 1073741824.0));
    if (t < tr) {
        hold(bike);
        if (bike->start_state < 0) {
            bike->throttle = gas(bike);
            if (t > -bike->start_state) {
                // Blips last 0.25 to 0.75 s and the pauses after them 2 to 2.5 s, cut short at the
                // ready moment.
                float next = t + 2 + 0.5f * autopilot_random();
                bike->start_state = next < tr ? next : tr;
            }
        } else {
            bike->throttle = 0;
            if (t > bike->start_state)
                bike->start_state = -(t + 0.25f + 0.5f * autopilot_random());
        }
        return 1;
    }
    // A value not later than the ready moment is left over from the blips, so the reaction of
    // 0.125 to 0.5 s is drawn just once.
    if (bike->start_state <= tr)
        bike->start_state = tr + 0.125f + 0.375f * autopilot_random();
    if (bike->start_state < ts) {
        if (t < bike->start_state) {
            hold(bike);
            bike->throttle = 0;
            return 1;
        }
        // Replacing the reaction time with a launch time at or after the start keeps this branch
        // from running again. If the reaction already fell at or after the start, it serves as the
        // launch time itself.
        bike->start_state = ts + me.reaction_min + (me.reaction_max - me.reaction_min) * autopilot_random();
    }
    if (t < bike->start_state) {
        hold(bike);
        bike->throttle = gas(bike);
        return 1;
    }
    if (t < bike->start_state + 2) {
        autopilot_launch(bike, t - bike->start_state);
        return 1;
    }
    return 0;
}

} // namespace

// Uses 31 random bits, scaled to the range 0 to 1.
float autopilot_random() { return (float)((mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0)); }

// Lets the clutch in over a quarter second, t being seconds since the launch, and returns its
// position. At t = 0.1 the clutch is at 0.4 and dab at 0.6; from 0.1875 s on automatic shifting is
// allowed again, until then the launch gear is forced.
float autopilot_launch(Bike *bike, float t)
{
    float c = 4 * t;
    if (c < 0)
        c = 0;
    if (c > 1)
        c = 1;
    if (c >= 0.75f)
        bike->options |= BIKE_OPT_AUTO_SHIFT;
    else {
        bike->options &= (uint8_t)~BIKE_OPT_AUTO_SHIFT;
        bike->gear = launch_gear(bike);
    }
    bike->throttle = gas(bike);
    bike->dab = bike->crash_timer > 0 ? 0.0f : clampf(1 - c, 0, 1);
    bike->clutch = c;
    bike->front_brake_input = 0;
    bike->rear_brake_input = 0;
    bike->steer = 0;
    return c;
}

// Scales the speeds still ahead from full at the rider's place down towards a quarter at the
// path's end; halfway the factor is 0.625. It changes the points in place, so every further call
// slows them again.
void autopilot_finish_slowdown(Bike *bike)
{
    int n = bike->autopilot_path.count;
    int q = (int)autopilot_path_progress(bike);
    if (q < 0)
        q = 0;
    LinePoint *pts = path_points(bike);
    for (int j = q; j < n; j++)
        pts[j].speed *= 0.25f + 0.75f * (float)(n - j) / (float)(n - q);
}

// The bars' damper acts between the front end and the chassis only. This
// rider's lean and steering loop is tuned with the bars also held against the
// whole bike's turning, as hard as the damper holds them against the chassis,
// so he adds that hold himself: the front wheel is pulled against the
// chassis' turning (less the part about its axle) and the chassis takes the
// reaction.
static void bars_hold(Bike *bike)
{
    if (bike->awake_level <= BIKE_AWAKE_THRESHOLD)
        return;
    const dReal *wc = dBodyGetAngularVel(bike->bodies[BODY_CHASSIS]);
    double w[3] = {wc[0], wc[1], wc[2]};
    steering_damping_torque(bike, w);
}

void autopilot_tick(Bike *bike)
{
    // Personality 0 and values outside the table leave the controls untouched; the later table
    // lookups rely on this check.
    if (bike->autopilot_personality <= 0 || bike->autopilot_personality >= AUTOPILOT_PERSONALITY_COUNT)
        return;
    // Set before the start sequence runs, so that hold and autopilot_launch have the last word on
    // automatic shifting.
    bike->options |= 0x3E;
    bars_hold(bike);
    cursor_advance(bike);
    // Picks a line once ten or fewer points remain, or at once for an empty path. This comes
    // before start_step, so the path is laid while the rider still waits. A finished rider gets no
    // new lines and stops below when his path runs out.
    if (bike->path_cursor >= bike->autopilot_path.count - 10 && g_line_sections && !bike->finished)
        line_pick(bike);
    if (bike->path_cursor >= bike->autopilot_path.count) {
        bike->throttle = 0;
        bike->clutch = 0;
        bike->front_brake_input = 1;
        bike->rear_brake_input = 1;
        bike->steer = 0;
        bike->dab = 1;
        return;
    }
    if (start_step(bike))
        return;
    if (bike->recovery_count == 0) {
        autopilot_drive(bike);
        return;
    }
    recovery_step(bike);
}
