// A scripted rider who is not a computer rider: it rides the gate sequence
// through the gate centres on a smooth curve (placed each tick, no physics),
// and the timing's learning turns its rides into racing lines. This is how a
// track that has never been raced gets lines for the computer riders.
#include "bike/autopilot/line_teach.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"

#include <cmath>
#include <vector>

namespace {

struct Point2 {
    double x, z;
};

Point2 catmull(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, double u, int derivative)
{
    // Uniform Catmull-Rom: value, first or second derivative at u.
    double a[4];
    if (derivative == 0) {
        double u2 = u * u, u3 = u2 * u;
        a[0] = -0.5 * u3 + u2 - 0.5 * u;
        a[1] = 1.5 * u3 - 2.5 * u2 + 1;
        a[2] = -1.5 * u3 + 2 * u2 + 0.5 * u;
        a[3] = 0.5 * u3 - 0.5 * u2;
    } else if (derivative == 1) {
        double u2 = u * u;
        a[0] = -1.5 * u2 + 2 * u - 0.5;
        a[1] = 4.5 * u2 - 5 * u;
        a[2] = -4.5 * u2 + 4 * u + 0.5;
        a[3] = 1.5 * u2 - u;
    } else {
        a[0] = -3 * u + 2;
        a[1] = 9 * u - 5;
        a[2] = -9 * u + 4;
        a[3] = 3 * u - 1;
    }
    return {a[0] * p0.x + a[1] * p1.x + a[2] * p2.x + a[3] * p3.x, a[0] * p0.z + a[1] * p1.z + a[2] * p2.z + a[3] * p3.z};
}

double ground_at(double x, double z)
{
    return g_terrain && g_terrain->heights ? terrain_height(g_terrain, (float)x, (float)z) : 0.0;
}

void rider_place(Bike *bike, double x, double z, double tx, double tz, double speed, double y, double vy)
{
    double fx = x + 2.5 * tx, fz = z + 2.5 * tz;
    dBodySetPosition(bike->bodies[BODY_CHASSIS], x, y + 1.5, z);
    dBodySetLinearVel(bike->bodies[BODY_CHASSIS], speed * tx, vy, speed * tz);
    dBodySetPosition(bike->bodies[BODY_FRONT_WHEEL], fx, ground_at(fx, fz) + 1, fz);
}

// The scripted rider's height over the ground: it follows the ground until
// the ground falls away faster than gravity pulls it down (a jump's lip, a
// crest), then flies until it meets the ground again.
struct Flight {
    double y = 0, vy = 0;
    double ground = 0; // the ground's height at the last step
    int airborne = 0;
    double impact = 0; // speed into the ground at the last landing, ft/s
};

const double GRAVITY = 32;
// A landing this soft (ft/s into the ground) the suspension takes up whole.
const double SOFT_LANDING = 3;

// One step of dt seconds on to a point whose ground is at `ground`.
void flight_step(Flight *f, double ground, double dt)
{
    double ground_before = f->ground;
    f->ground = ground;
    if (!(dt > 0)) {
        f->y = ground;
        f->vy = 0;
        f->airborne = 0;
        return;
    }
    double free_y = f->y + f->vy * dt - 0.5 * GRAVITY * dt * dt;
    if (!f->airborne && ground >= free_y) {
        f->vy = (ground - f->y) / dt;
        f->y = ground;
        return;
    }
    f->airborne = 1;
    f->y = free_y;
    f->vy -= GRAVITY * dt;
    if (f->y <= ground) {
        // Into the ground at the difference of the two vertical speeds: the
        // rider's and the ground's own under it.
        double ground_vy = (ground - ground_before) / dt;
        f->impact = fabs(ground_vy - f->vy);
        f->y = ground;
        f->vy = ground_vy;
        f->airborne = 0;
    }
}

// The lane at distance `travelled` from the ride's start.
double lane_at(const LineTeachRide *ride, double travelled)
{
    if (!(ride->lane_blend > 0) || travelled >= ride->lane_blend)
        return ride->lane;
    double u = travelled > 0 ? travelled / ride->lane_blend : 0;
    return ride->start_lane + (ride->lane - ride->start_lane) * u * u * (3 - 2 * u);
}

// Curvature of a lane `lane` ft to the right of a centre line of curvature k
// (above 0 turning left): its radius is the centre's plus the lane.
double lane_curvature(double k, double lane)
{
    double d = 1 + lane * k;
    return d > 0.1 ? k / d : k / 0.1;
}

// The braking toward slower points and the acceleration after them, twice
// round so the limits carry across the lap's end; fixed points (a jump's
// approach) are not raised to by acceleration.
void speed_limits_apply(const LineTeachRide *ride, std::vector<double> &v, const std::vector<char> &fixed)
{
    int n = (int)v.size();
    for (int pass = 0; pass < 2; pass++) {
        if (ride->braking > 0)
            for (int i = 2 * n - 1; i >= 0; i--) {
                double next = v[(size_t)((i + 1) % n)];
                double &here = v[(size_t)(i % n)];
                here = fmin(here, sqrt(next * next + 2 * ride->braking));
            }
        if (ride->acceleration > 0)
            for (int i = 0; i < 2 * n; i++) {
                if (fixed[(size_t)(i % n)])
                    continue;
                double before = v[(size_t)((i + n - 1) % n)];
                double &here = v[(size_t)(i % n)];
                here = fmin(here, sqrt(before * before + 2 * ride->acceleration));
            }
    }
}

double lane_ground(const LineTeachRide *ride, double s)
{
    float at[2], t[2], k = 0;
    ride->course(ride->course_user, s, at, t, &k);
    return ground_at(at[0] - t[1] * ride->lane, at[1] + t[0] * ride->lane);
}

// Rides from foot `from` of the plan at a steady throttle through the next
// jump (a flight of over 1/8 s, within `reach` ft): the hardest landing's
// speed into the ground, or -1 without leaving it.
double jump_impact(const LineTeachRide *ride, int from, double speed, int reach)
{
    Flight f;
    f.y = f.ground = lane_ground(ride, ride->start_s + from);
    double dt = TICK_SECONDS, v = speed, d = 0, worst = -1, airtime = 0;
    while (d <= reach && v > 1) {
        double before = f.y;
        int was = f.airborne;
        d += v * dt;
        flight_step(&f, lane_ground(ride, ride->start_s + from + d), dt);
        airtime = f.airborne ? airtime + dt : airtime;
        if (was && !f.airborne) {
            worst = fmax(worst, f.impact);
            // The first real flight decides; hops over small bumps do not.
            if (airtime > 0.125)
                return worst;
            airtime = 0;
        }
        if (!f.airborne) {
            // On the ground the climb costs speed and the engine gives some back.
            double v2 = v * v + 2 * (ride->acceleration * v * dt - GRAVITY * (f.y - before));
            v = v2 > 1 ? sqrt(v2) : 1;
        }
    }
    return worst;
}

// Where the planned speeds would take the rider off the ground, the approach
// gets the steady speed that lands it most gently (clearing a double, onto
// a table's top or its far side, not into a face).
void jumps_plan(const LineTeachRide *ride, std::vector<double> &v, std::vector<char> &fixed)
{
    int n = (int)v.size();
    const int approach = 24;
    Flight f;
    f.y = f.ground = lane_ground(ride, ride->start_s);
    int skip_until = -1;
    for (int i = 1; i < n; i++) {
        int was = f.airborne;
        flight_step(&f, lane_ground(ride, ride->start_s + i), 1.0 / fmax(v[(size_t)i], 1.0));
        if (!f.airborne || was || i < skip_until || i < approach)
            continue;
        int from = i - approach;
        // The steady speed that lands most gently, and then, of the speeds
        // that land about as softly, the one nearest the plan's own: the
        // fastest not above it, else the slowest above it. Most take-offs are
        // small crests, where the gentlest landing is a crawl and the planned
        // speed is landed just as well.
        double best = -1, best_impact = 1e18;
        std::vector<double> impacts;
        for (double c = 14; c <= ride->speed + 8; c += 1) {
            double impact = jump_impact(ride, from, c, 200);
            impacts.push_back(impact);
            if (impact >= 0 && impact < best_impact - 0.25) {
                best_impact = impact;
                best = c;
            }
        }
        if (best > 0) {
            double soft = fmax(best_impact + 0.25, SOFT_LANDING), below = -1, above = -1;
            for (size_t k = 0; k < impacts.size(); k++) {
                double c = 14 + (double)k;
                if (impacts[k] < 0 || impacts[k] > soft)
                    continue;
                if (c <= v[(size_t)i])
                    below = c;
                else if (above < 0)
                    above = c;
            }
            best = below > 0 ? below : above > 0 ? above : best;
        }
        if (best > 0) {
            for (int j = from; j <= i; j++) {
                v[(size_t)j] = best;
                fixed[(size_t)j] = 1;
            }
        }
        skip_until = i + 60;
    }
}

// The fastest speed at each foot of the lap that the corners allow, with the
// braking before them and the acceleration after them.
std::vector<double> speed_plan(const LineTeachRide *ride)
{
    int n = (int)ceil(ride->course_length);
    std::vector<double> v((size_t)n);
    for (int i = 0; i < n; i++) {
        float at[2], t[2], k = 0;
        ride->course(ride->course_user, ride->start_s + i, at, t, &k);
        double c = fabs(lane_curvature(k, ride->lane));
        v[(size_t)i] = c > 1e-6 ? fmin(ride->speed, sqrt(ride->corner_grip * 32 / c)) : ride->speed;
    }
    std::vector<char> fixed((size_t)n, 0);
    speed_limits_apply(ride, v, fixed);
    jumps_plan(ride, v, fixed);
    speed_limits_apply(ride, v, fixed);
    return v;
}

int course_ride(Bike *bike, const LineTeachRide *ride)
{
    bike->rear_contact.contact.depth = 0.05f;
    bike->front_contact.contact.depth = 0.05f;
    double s = ride->start_s;
    Flight flight;
    {
        float at[2], t[2], k = 0;
        ride->course(ride->course_user, s, at, t, &k);
        double lane = lane_at(ride, 0);
        flight.y = flight.ground = ground_at(at[0] - t[1] * lane, at[1] + t[0] * lane);
    }
    std::vector<double> plan;
    int planned = ride->course_length >= 1 && ride->course_length <= 1e6 && (ride->braking > 0 || ride->acceleration > 0);
    if (planned)
        plan = speed_plan(ride);
    int64_t limit = (int64_t)g_tick + ride->max_ticks;
    while (!bike->finished && (int64_t)g_tick < limit) {
        if (ride->stop_gates > 0 && bike->gates.gates_passed >= ride->stop_gates)
            return 1;
        float at[2], t[2], curvature = 0;
        ride->course(ride->course_user, s, at, t, &curvature);
        double lane = lane_at(ride, s - ride->start_s);
        double speed = ride->speed;
        if (planned) {
            double f = fmod(s - ride->start_s, ride->course_length);
            int i = (int)(f < 0 ? f + ride->course_length : f);
            speed = plan[(size_t)(i < (int)plan.size() ? i : (int)plan.size() - 1)];
        } else {
            // Slow for the tightest bend of the next second or so.
            for (double ahead = 0; ahead <= 40; ahead += 10) {
                float a2[2], t2[2], k2 = 0;
                ride->course(ride->course_user, s + ahead, a2, t2, &k2);
                double k = fabs((double)k2) > fabs((double)curvature) ? fabs((double)k2) : fabs((double)curvature);
                if (k > 1e-6) {
                    double corner = sqrt(ride->corner_grip * 32 / k);
                    speed = corner < speed ? corner : speed;
                }
            }
        }
        if (g_tick < g_start_tick)
            speed = 0;
        double x = at[0] - t[1] * lane, z = at[1] + t[0] * lane;
        flight_step(&flight, ground_at(x, z), speed > 0 ? TICK_SECONDS : 0);
        // In the air both wheels are off the ground: the samples mark the jump.
        float depth = flight.airborne ? 0.0f : 0.05f;
        bike->rear_contact.contact.depth = depth;
        bike->front_contact.contact.depth = depth;
        // On the ground the climb is the slope over a couple of feet, not the
        // ground's small steps from one tick to the next.
        double vy = flight.vy;
        if (!flight.airborne)
            vy = speed * (ground_at(x + 2 * t[0], z + 2 * t[1]) - ground_at(x - 2 * t[0], z - 2 * t[1])) / 4;
        rider_place(bike, x, z, t[0], t[1], speed, flight.y, speed > 0 ? vy : 0);
        gate_check(bike);
        g_tick += 1;
        s += speed * TICK_SECONDS;
    }
    return bike->finished;
}

} // namespace

int line_teach_ride(Bike *bike, const LineTeachRide *ride)
{
    if (!bike || !ride || g_gate_count <= 0 || !g_lap_gates || g_first_lap_gate_count <= 0 || g_lap_gate_count <= 0 ||
        ride->laps <= 0 || ride->laps > 1000 || !(ride->speed > 0))
        return 0;
    int64_t entries = (int64_t)g_first_lap_gate_count + (int64_t)g_lap_gate_count * (ride->laps - 1);
    std::vector<Point2> control;
    control.push_back({ride->start[0], ride->start[2]});
    for (int64_t n = 0; n < entries; n++) {
        int g = lap_entry_gate((int)n);
        if (g < 0 || g >= g_gate_count)
            return 0;
        control.push_back({g_gates[g].position[0], g_gates[g].position[2]});
    }
    // On past the finish gate so its crossing is ridden through.
    const TimingGate &last = g_gates[lap_entry_gate((int)entries - 1)];
    double dl = hypot(last.direction[0], last.direction[2]);
    if (dl <= 0)
        dl = 1;
    control.push_back({last.position[0] + 60 * last.direction[0] / dl, last.position[2] + 60 * last.direction[2] / dl});
    // Ends mirrored so the curve starts and ends on its own heading.
    size_t n = control.size();
    std::vector<Point2> p(n + 2);
    for (size_t i = 0; i < n; i++)
        p[i + 1] = control[i];
    p[0] = {2 * control[0].x - control[1].x, 2 * control[0].z - control[1].z};
    p[n + 1] = {2 * control[n - 1].x - control[n - 2].x, 2 * control[n - 1].z - control[n - 2].z};

    dBodyID chassis = bike->bodies[BODY_CHASSIS], front = bike->bodies[BODY_FRONT_WHEEL];
    // On the ground: the samples keep positive speeds.
    bike->rear_contact.contact.depth = 0.05f;
    bike->front_contact.contact.depth = 0.05f;
    if (ride->course)
        return course_ride(bike, ride);
    size_t segment = 1;
    double u = 0;
    int64_t limit = (int64_t)g_tick + ride->max_ticks;
    while (!bike->finished && (int64_t)g_tick < limit) {
        if (segment + 2 >= p.size())
            break;
        const Point2 &a = p[segment - 1], &b = p[segment], &c = p[segment + 1], &d = p[segment + 2];
        Point2 at = catmull(a, b, c, d, u, 0), t1 = catmull(a, b, c, d, u, 1), t2 = catmull(a, b, c, d, u, 2);
        double len = hypot(t1.x, t1.z);
        if (len <= 1e-9)
            len = 1e-9;
        double tx = t1.x / len, tz = t1.z / len;
        double curvature = fabs(t1.x * t2.z - t1.z * t2.x) / (len * len * len);
        double speed = ride->speed;
        if (curvature > 1e-9) {
            double corner = sqrt(ride->corner_grip * 32 / curvature);
            speed = corner < speed ? corner : speed;
        }
        if (g_tick < g_start_tick)
            speed = 0;
        // The lane is to the right of the heading.
        double x = at.x - tz * ride->lane, z = at.z + tx * ride->lane;
        double y = ground_at(x, z);
        double fx = x + 2.5 * tx, fz = z + 2.5 * tz;
        dBodySetPosition(chassis, x, y + 1.5, z);
        dBodySetLinearVel(chassis, speed * tx, 0, speed * tz);
        dBodySetPosition(front, fx, ground_at(fx, fz) + 1, fz);
        gate_check(bike);
        g_tick += 1;
        u += speed * TICK_SECONDS / len;
        while (u >= 1 && segment + 2 < p.size()) {
            u -= 1;
            segment++;
        }
    }
    return bike->finished;
}
