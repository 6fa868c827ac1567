// A scripted rider who is not a computer rider: it rides the gate sequence
// through the gate centres on a smooth curve (placed each tick, no physics),
// and the timing's learning turns its rides into racing lines. This is how a
// track that has never been raced gets lines for the computer riders.
#include "bike/line_teach.h"

#include "bike/bike.h"
#include "bike/gates.h"
#include "game/globals.h"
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

void rider_place(Bike *bike, double x, double z, double tx, double tz, double speed)
{
    double y = ground_at(x, z);
    double fx = x + 2.5 * tx, fz = z + 2.5 * tz;
    dBodySetPosition(bike->bodies[BODY_CHASSIS], x, y + 1.5, z);
    dBodySetLinearVel(bike->bodies[BODY_CHASSIS], speed * tx, 0, speed * tz);
    dBodySetPosition(bike->bodies[BODY_FRONT_WHEEL], fx, ground_at(fx, fz) + 1, fz);
}

int course_ride(Bike *bike, const LineTeachRide *ride)
{
    bike->rear_contact.contact.depth = 0.05f;
    bike->front_contact.contact.depth = 0.05f;
    double s = ride->start_s;
    int64_t limit = (int64_t)g_tick + ride->max_ticks;
    while (!bike->finished && (int64_t)g_tick < limit) {
        float at[2], t[2], curvature = 0;
        ride->course(ride->course_user, s, at, t, &curvature);
        double speed = ride->speed;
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
        if (g_tick < g_start_tick)
            speed = 0;
        rider_place(bike, at[0] - t[1] * ride->lane, at[1] + t[0] * ride->lane, t[0], t[1], speed);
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
