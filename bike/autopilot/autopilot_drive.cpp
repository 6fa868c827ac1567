// The computer rider's driving: speed from the recorded path speeds, lowered
// behind slower riders and where grip cannot hold the lean; direction through
// a lean target toward a point ahead on the path, reached by a roll-rate
// demand on the steering.
#include "bike/autopilot/autopilot.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "terrain/terrain.h"

#include <cmath>

namespace {

const float PI_F = 3.14159265f;
// The largest turn radius we reason with: an upright bike goes straight.
const float RADIUS_CAP = 1e6f;

// A NaN fails both comparisons and comes back unchanged, so this does not filter bad numbers.
float clampf(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Indices outside the path are held to its ends, which lets callers look ahead without checking:
// with 10 points, index 12 gives point 9. The path must hold at least one point.
const LinePoint &path_at(const Bike *bike, int j)
{
    int n = bike->autopilot_path.count;
    j = j < 0 ? 0 : j >= n ? n - 1 : j;
    return ((const LinePoint *)bike->autopilot_path.data)[j];
}

// x is a fractional point index: 6.25 lies a quarter of the way from point 6 to point 7. Past the
// last point both neighbours clamp to it, so the position stays there and is not extrapolated.
void path_position(const Bike *bike, float x, float out[3])
{
    int i = (int)floorf(x);
    float f = x - (float)i;
    const LinePoint &a = path_at(bike, i), &b = path_at(bike, i + 1);
    for (int c = 0; c < 3; c++)
        out[c] = a.position[c] + (b.position[c] - a.position[c]) * f;
}

void chassis_position(const Bike *bike, float out[3])
{
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    for (int c = 0; c < 3; c++)
        out[c] = (float)p[c];
}

float chassis_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The upward force on one wheel from its contact joint. A depth of zero or less means no contact,
// and then the feedback is not read.
float wheel_vertical_force(const WheelContact &w)
{
    if (w.contact.depth <= 0)
        return 0;
    return (float)w.contact.feedback.f1[1];
}

// Whether segment p0-p1 crosses the line through q0-q1 (end points on opposite
// sides, one negative and one not).
int straddles(const float *p0, const float *p1, const float *q0, const float *q1)
{
    float dx = q1[0] - q0[0], dz = q1[2] - q0[2];
    // Cross products in the x-z plane; heights play no part. A point exactly on the line gives 0
    // and counts with the positive side.
    float s0 = (p0[0] - q0[0]) * dz - (p0[2] - q0[2]) * dx;
    float s1 = (p1[0] - q0[0]) * dz - (p1[2] - q0[2]) * dx;
    return (s0 < 0) != (s1 < 0);
}

// The ground a rider claims: 2 ft to either side, 4 ft behind and 4 ft plus one second of travel
// in front. As b points backwards, the negative bound is the front; at 30 ft/s the rectangle
// reaches 34 ft ahead.
void footprint_of(const Bike *bike, float out[4][3], float centre[3], HeadingFrame *frame)
{
    heading_frame_of(bike, frame);
    chassis_position(bike, centre);
    centre[1] = 0;
    float v = chassis_speed(bike);
    rider_footprint(out, centre, frame, -2, -(4 + v), 2, 4);
}

} // namespace

// The friction angle, at most 3/8 pi (67.5 degrees). Friction 1 allows 45 degrees; the cap takes
// over above about 2.41.
float autopilot_lean_bound(float friction)
{
    float m = atanf(friction);
    return m > 1.1780972f ? 1.1780972f : m;
}

void autopilot_low_speed(float speed, float *lean_target, float *throttle_share)
{
    if (speed < 7.5f) {
        *lean_target = 0;
        *throttle_share = 1;
    } else if (speed < 10) {
        // Runs from 0 at 7.5 ft/s to 1 at 10, so both values join their neighbouring ranges
        // without a step. At 8.75 the lean is halved and a throttle share of 0.4 becomes 0.7.
        float a = (speed - 7.5f) * 0.4f;
        *lean_target *= a;
        *throttle_share = 1 - (1 - *throttle_share) * a;
    }
}

void heading_frame_of(const Bike *bike, HeadingFrame *frame)
{
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
    double len = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Zero, infinite and NaN speeds take the other branch, which gives a fixed heading along -z,
    // so the frame never holds a division by zero.
    if (len > 0 && std::isfinite(len))
        for (int c = 0; c < 3; c++)
            frame->b[c] = (float)(-v[c] / len);
    else {
        frame->b[0] = 0;
        frame->b[1] = 0;
        frame->b[2] = 1;
    }
    // Level and square to the motion: moving along -z gives side +x. It is not a unit vector on
    // slopes; motion (0, -3, -4) gives a side 0.8 long.
    frame->side[0] = frame->b[2];
    frame->side[1] = 0;
    frame->side[2] = -frame->b[0];
    frame->up[0] = 0;
    frame->up[1] = 1;
    frame->up[2] = 0;
}

void rider_footprint(float out[4][3], const float centre[3], const HeadingFrame *frame, float a, float b, float c,
                     float d)
{
    // The corners go round the rectangle, so consecutive ones form its sides and not its
    // diagonals; rider_footprints_overlap depends on that order.
    const float uv[4][2] = {{a, b}, {a, d}, {c, d}, {c, b}};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++)
            out[k][i] = centre[i] + uv[k][0] * frame->side[i] + uv[k][1] * frame->b[i];
}

int rider_footprints_overlap(const float a[4][3], const float b[4][3])
{
    for (int k = 0; k < 4; k++) {
        const float *a0 = a[k], *a1 = a[(k + 1) & 3], *b0 = b[k], *b1 = b[(k + 1) & 3];
        // Both tests are needed: one alone shows that a segment crosses the other's endless line,
        // not the segment itself. The & 3 joins the last corner back to the first.
        if (straddles(a0, a1, b0, b1) && straddles(b0, b1, a0, a1))
            return 1;
    }
    return 0;
}

// Gives the signed radius of the arc to steer toward target, positive on the side vector's side.
// The current arc's miss is exaggerated first. Going nearly straight with a target 3 ft aside and
// 20 ahead, the aim moves to 9 ft aside, and the radius is (81 + 400) / 18, about 27 ft, where the
// plain arc would be 68.
float autopilot_turn_radius(const Bike *bike, const float target[3], float radius, const HeadingFrame *frame)
{
    float p[3];
    chassis_position(bike, p);
    float r[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    float x = dot3(r, frame->side), z = -dot3(r, frame->b);
    // A target level with or behind the bike has no useful arc ahead, so a tight 10 ft turn toward
    // its side is returned.
    if (z <= 0)
        return x >= 0 ? 10.0f : -10.0f;
    // Nearest point of the current arc (centre (R, 0)) toward the target.
    double cx = radius, dx = x - cx, dz = z;
    double len = sqrt(dx * dx + dz * dz);
    double px = cx, pz = 0;
    if (len > 0) {
        px = cx + dx / len * fabs((double)radius);
        pz = dz / len * fabs((double)radius);
    }
    double xp = x + 2 * (x - px), zp = z + 2 * (z - pz);
    // Keeps the division below finite. The sign is kept, and the radius comes out so large that it
    // means straight on.
    if (fabs(xp) < 0.000001)
        xp = xp < 0 ? -0.000001 : 0.000001;
    // The circle through the bike, tangent to its heading, that also passes through (xp, zp).
    return (float)((xp * xp + zp * zp) / (2 * xp));
}

// Returns target_speed, lowered if need be for the rider ahead. Beyond the gap it brakes only when
// the closing speed calls for it; inside the gap it drops below the other's speed to open the
// distance again.
float autopilot_follow_speed(Bike *bike, float radius, const HeadingFrame *frame, float speed, float target_speed,
                             const Bike *other)
{
    float t = (float)((g_tick - g_start_tick) * TICK_SECONDS);
    if (t > 100)
        t = 100;
    // Zero for the first 3 s after the start, full from 5 s to 20 s, then falling to 0.2 at 100 s,
    // where the cap on t holds it. The gap is thus 12 ft at the start, 20 at its widest and 13.6
    // late in the race.
    float w = clampf((t - 3) * 0.5f, 0, 1) * clampf((120 - t) * 0.01f, 0, 1);
    float gap = 12 + 8 * w;
    float me[3], o[3];
    chassis_position(bike, me);
    chassis_position(other, o);
    // The centre of this bike's own turning circle. Taking away the other's velocity toward or
    // away from it leaves his speed along the turn.
    float c[3];
    for (int i = 0; i < 3; i++)
        c[i] = me[i] + radius * frame->side[i];
    const dReal *ov = dBodyGetLinearVel(other->bodies[BODY_CHASSIS]);
    float u[3] = {(float)ov[0], (float)ov[1], (float)ov[2]};
    float oc[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    float oc2 = dot3(oc, oc);
    float ut[3] = {u[0], u[1], u[2]};
    if (oc2 > 0) {
        float k = dot3(u, oc) / oc2;
        for (int i = 0; i < 3; i++)
            ut[i] = u[i] - oc[i] * k;
    }
    // A rider moving against this heading counts as standing still.
    float vt = dot3(ut, frame->b) < 0 ? sqrtf(dot3(ut, ut)) : 0;
    float d[3] = {me[0] - o[0], me[1] - o[1], me[2] - o[2]};
    float dist = sqrtf(dot3(d, d));
    if (dist >= gap) {
        if (vt < target_speed) {
            // Seconds needed to slow to his speed at 5 ft/s^2; y is then the position relative to
            // him at that moment. At 40 ft/s behind 30 with 25 ft between, x is 2 and y is 70 - 85
            // = -15, which is inside a 20 ft gap, so the target drops to 30. The change is blended
            // in over the first 3 ft.
            float x = (speed - vt) / 5;
            float y = (speed * x - 2.5f * x * x) - (vt * x + dist);
            if (y > -gap) {
                target_speed += (vt - target_speed) * clampf((y + gap) / 3, 0, 1);
                for (int i = 0; i < 4; i++)
                    bike->followed_lines[i] = 0;
            }
        }
        return target_speed;
    }
    float slow = (1 - 0.25f * w) * vt;
    return slow < target_speed ? slow : target_speed;
}

void autopilot_speed_control(Bike *bike, float speed, float target_speed)
{
    float gas = bike->crash_timer > 0 ? 0.0f : 1.0f;
    // With the rear wheel off the ground, throttle and rear brake control pitch: spinning the
    // wheel up lifts the nose, stopping it lowers the nose. Gas is given when the front wheel is
    // the lower one and wx is negative, or when wx is below -pi/4 at any attitude. The rear brake
    // needs the front more than 1 ft higher.
    if (bike->rear_contact.contact.depth <= 0) {
        bike->front_brake_input = 0;
        bike->rear_brake_input = 0;
        dBodyID chassis = bike->bodies[BODY_CHASSIS];
        const dReal *wv = dBodyGetAngularVel(chassis);
        dVector3 omega;
        dBodyVectorFromWorld(chassis, wv[0], wv[1], wv[2], omega);
        float wx = (float)omega[0];
        float front_y = (float)dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL])[1];
        float rear_y = (float)dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL])[1];
        if ((front_y >= rear_y || wx >= 0) && wx >= -PI_F / 4) {
            bike->throttle = 0;
            if (front_y - rear_y > 1 && wx >= -PI_F / 8) {
                bike->clutch = 0;
                bike->rear_brake_input = 1;
            } else
                bike->clutch = 0.125f;
        } else {
            bike->throttle = gas;
            bike->clutch = 0.125f;
        }
        return;
    }
    float x = 1;
    int braking = 0;
    // Full throttle up to 1 ft/s below the target, easing to none at the target, then both brakes,
    // fully on 1 ft/s above it. For a target of 40, a speed of 39.25 gives throttle 0.75 and 40.5
    // gives brake 0.5.
    if (!(speed < target_speed - 1)) {
        float e = speed - (target_speed - 1);
        if (e >= 1) {
            bike->throttle = 0;
            float brake = clampf(speed - target_speed, 0, 1);
            bike->front_brake_input = brake;
            bike->rear_brake_input = brake;
            braking = 1;
        } else
            x = 1 - e;
    }
    if (!braking) {
        bike->throttle = bike->crash_timer > 0 ? 0.0f : clampf(x, 0, 1);
        bike->front_brake_input = 0;
        bike->rear_brake_input = 0;
    }
    if (bike->gear > 0)
        bike->clutch = 1;
    else {
        // Radians per second to revolutions per minute. With gear at 0 the clutch follows engine
        // speed, from 0 at 1000 rpm under downshift_rpm to 1 at downshift_rpm, so a slow engine is
        // not loaded at once.
        float rpm = bike->engine_speed * 9.549296f;
        bike->clutch = clampf((rpm - (bike->info.downshift_rpm - 1000)) / 1000, 0, 1);
    }
}

void autopilot_drive(Bike *bike)
{
    // After 3 s without progress this asks for recovery and returns early, leaving the control
    // inputs as they were.
    if ((g_tick - bike->last_progress_tick) * TICK_SECONDS > 3) {
        bike->recovery_count = 3;
        return;
    }
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    float v = chassis_speed(bike);
    float lean = body_lean_angle(chassis);
    int count = bike->autopilot_path.count;
    bike->dab = 0;
    float q = autopilot_path_progress(bike);
    int p = (int)floorf(q);
    // The sign of a recorded speed is a flag, used for the jump search below; the speed itself is
    // the magnitude.
    float s0 = fabsf(path_at(bike, p).speed), s1 = fabsf(path_at(bike, p + 1).speed);
    float s = s0 + (s1 - s0) * (q - (float)p);

    float me[3];
    chassis_position(bike, me);
    int jump = -1;
    float tj = 1000000;
    int jump_end = p + 20 < count ? p + 20 : count;
    // Two negative speeds in a row mark a jump. The search covers at most 20 points, and tj stays
    // huge when none is found, which switches off the jump handling further down.
    for (int j = p < 0 ? 0 : p; j < jump_end && j + 1 < count; j++)
        if (path_at(bike, j).speed < 0 && path_at(bike, j + 1).speed < 0) {
            jump = j;
            break;
        }
    if (jump >= 0) {
        const float *pp = path_at(bike, p).position;
        float d = sqrtf((pp[0] - me[0]) * (pp[0] - me[0]) + (pp[1] - me[1]) * (pp[1] - me[1]) +
                        (pp[2] - me[2]) * (pp[2] - me[2]));
        // Standing still, the jump is as far as its points say.
        tj = (float)(jump - p) * 0.25f + (v > 0.01f ? d / v : 0);
    }

    const dReal *wv = dBodyGetAngularVel(chassis);
    dVector3 omega;
    dBodyVectorFromWorld(chassis, wv[0], wv[1], wv[2], omega);
    float wz = (float)omega[2];
    // The wheels' upward force in units of the bike's weight. Loads up to 2 count as g2 = 1, which
    // also keeps the divisions by g2 sound in the air; a load of 3.5 gives 2.5.
    float load = (wheel_vertical_force(bike->front_contact) + wheel_vertical_force(bike->rear_contact)) /
                 (32 * bike->total_mass);
    float g2 = load - 1 > 1 ? load - 1 : 1;
    float rho = PI_F / g2;
    float tan_lean = tanf(lean);
    float radius = RADIUS_CAP;
    if (v > 0 && fabsf(tan_lean) > 0) {
        // The radius a balanced turn has at this lean, opposite in sign to the lean: 40 ft/s at
        // -45 degrees with g2 = 1 gives 50 ft. The target lean phi is found below by the same
        // relation turned round.
        radius = -v * v / (32 * g2 * tan_lean);
        radius = clampf(radius, -RADIUS_CAP, RADIUS_CAP);
    }
    HeadingFrame frame;
    heading_frame_of(bike, &frame);

    // The nearest rider ahead whose footprint crosses mine.
    float mine[4][3], centre[3];
    {
        HeadingFrame f;
        footprint_of(bike, mine, centre, &f);
    }
    const Bike *ahead = nullptr;
    float best = 0;
    float my_unit[3] = {-frame.b[0], -frame.b[1], -frame.b[2]};
    // A footprint lies within sqrt(2^2 + (4 + v)^2) of its centre: riders
    // farther apart than both such reaches cannot overlap.
    float my_reach = sqrtf(4 + (4 + v) * (4 + v));
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Bike *other = g_bikes[i];
        if (!other || other == bike)
            continue;
        {
            const dReal *op = dBodyGetPosition(other->bodies[BODY_CHASSIS]);
            float ov = chassis_speed(other);
            // The small extra absorbs rounding, so this cheap test does not reject a pair that the
            // footprint test would accept.
            float reach = my_reach + sqrtf(4 + (4 + ov) * (4 + ov)) + 0.01f;
            float dx = (float)op[0] - centre[0], dz = (float)op[2] - centre[2];
            if (dx * dx + dz * dz > reach * reach)
                continue;
        }
        float theirs[4][3], oc[3];
        HeadingFrame of;
        footprint_of(other, theirs, oc, &of);
        if (!rider_footprints_overlap(mine, theirs))
            continue;
        float d[3] = {oc[0] - centre[0], 0, oc[2] - centre[2]};
        // The sum of both headings, b being backwards. Measuring along it makes "ahead" mean the
        // same to both riders, so of a crossing pair the one behind gives way.
        float sum[3] = {my_unit[0] - of.b[0], my_unit[1] - of.b[1], my_unit[2] - of.b[2]};
        if (dot3(d, sum) <= 0)
            continue;
        float d2 = dot3(d, d);
        if (!ahead || d2 < best) {
            ahead = other;
            best = d2;
        }
    }
    if (ahead)
        s = autopilot_follow_speed(bike, radius, &frame, v, s, ahead);

    float target[3];
    float gain = 4;
    int n = 0;
    // Before the first gate the aim is simply 4 points, about a second, ahead.
    if (bike->gates.gates_passed < 1)
        path_position(bike, q + 4, target);
    else {
        int k = p + 1;
        int end = p + 7 < count ? p + 7 : count;
        while (k < end) {
            const float *pk = path_at(bike, k).position;
            float r[3] = {pk[0] - me[0], 0, pk[2] - me[2]};
            float back = dot3(r, frame.b);
            // Counts the coming points, at most 6, that lie within an eighth of their forward
            // distance to either side, about 7 degrees. The count n tells how straight the path
            // is.
            if (!(back < 0 && fabsf(dot3(r, frame.side)) <= -back * 0.125f))
                break;
            k++;
        }
        n = k - (p + 1);
        // Full up to n = 3, and 14/17 at n = 6, so straights are ridden with a softer gain and a
        // lower roll-rate limit.
        float f = clampf((20 - (float)n) / 17, 0, 1);
        gain = 4 * f;
        rho *= f;
        if (tj >= 2)
            path_position(bike, q + (n > 4 && fabsf(lean) < PI_F / 8 ? 3.0f : 2.0f), target);
        else {
            // From 2 s to 1.5 s before a jump the aim shifts from the path point to the bike's own
            // position plus the jump's direction over three points. The bike then lines up
            // parallel to the take-off and stops correcting sideways offset.
            float a = clampf((2 - tj) * 2, 0, 1);
            const float *A = path_at(bike, p + 3).position;
            const float *j0 = path_at(bike, jump).position, *j3 = path_at(bike, jump + 3).position;
            for (int c = 0; c < 3; c++)
                target[c] = A[c] + a * ((j3[c] - j0[c] + me[c]) - A[c]);
        }
    }

    float rt = autopilot_turn_radius(bike, target, radius, &frame);
    float phi = atanf(-v * v / (32 * g2 * rt));
    float phi_wanted = phi;
    if (g_terrain && g_terrain->heights) {
        // Limits the lean by the ground at points p + 4 back to p and last where the front wheel
        // will be in a quarter second. The nearest place comes last so that its limit wins over
        // the farther ones.
        for (int i = 4; i >= -1; i--) {
            float Q[3];
            if (i >= 0) {
                const float *pq = path_at(bike, p + i).position;
                Q[0] = pq[0];
                Q[2] = pq[2];
            } else {
                const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
                const dReal *fv = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
                Q[0] = (float)(fp[0] + 0.25 * fv[0]);
                Q[2] = (float)(fp[2] + 0.25 * fv[2]);
            }
            float nw[3];
            terrain_triangle_normal(g_terrain, Q[0], Q[2], nw);
            dVector3 nb;
            dBodyVectorFromWorld(chassis, nw[0], nw[1], nw[2], nb);
            // The angle of the ground's normal as seen from the chassis, so lean - beta is the
            // ground's own bank, near 0 on the flat.
            float beta = atan2f((float)nb[0], (float)nb[1]);
            int t = terrain_tile_at(g_terrain, Q[0], Q[2]);
            // A tile index outside the table counts as friction 1.
            float mu = (t >= 0 && t < MAX_TILE_TYPES) ? g_terrain->tile_friction[t][0] : 1.0f;
            float m = autopilot_lean_bound(mu);
            phi = clampf(phi, lean - beta - m, lean - beta + m);
        }
    }
    // phi differs only if the grip limit cut it. The speed is then lowered to what the allowed
    // lean can hold on this radius: 45 degrees on 50 ft gives 40 ft/s. The tick noted here governs
    // the throttle ramp at the end.
    if (phi != phi_wanted) {
        float hold = sqrtf(tanf(fabsf(phi)) * g2 * fabsf(rt) * 32);
        if (hold < s)
            s = hold;
        bike->traction_tick = g_tick;
    }

    float w = 1, sigma = 0;
    if (bike->front_contact.contact.depth > 0) {
        const float *pv = bike->front_contact.contact.point_velocity;
        // The speed of the front wheel's contact point, taken as its slip; the throttle share
        // falls to nothing at 16 ft/s.
        sigma = sqrtf(dot3(pv, pv));
        w = clampf((16 - sigma) / 16, 0, 1);
    }
    autopilot_low_speed(v, &phi, &w);
    // Comes after the following, grip and low-speed rules because it overrides them: from 3 s to 1
    // s before a jump the throttle share returns to full, the speed moves to the present one or 2
    // above the recorded one, whichever is higher, and the lean limit closes from 90 to 11.25
    // degrees.
    if (tj < 3) {
        float a = clampf((3 - tj) / 2, 0, 1);
        w += (1 - w) * a;
        float floor_speed = fabsf(path_at(bike, p).speed) + 2;
        s += ((v > floor_speed ? v : floor_speed) - s) * a;
        float bound = PI_F / 2 - 1.3744469f * a;
        phi = clampf(phi, -bound, bound);
        rho += (PI_F / 8 - rho) * clampf((3 - tj) / 3, 0, 1);
    }
    float e = (phi - lean) * gain;
    // Rolling back toward upright may go twice as fast as leaning further. This has to precede the
    // clamp, which uses the result.
    if ((e < 0 && lean >= 0) || (e >= 0 && lean < 0))
        rho *= 2;
    e = clampf(e, -rho, rho);

    bike->full_lock_speed = 1;
    bike->restricted_lock_speed = 50;
    float demand = fabsf(e) / PI_F;
    // The steering lock in degrees, turned to radians: 1 with no roll demand, 3 at half of pi
    // rad/s, 5 at pi or more. Set before steering_servo is called with this bike.
    bike->restricted_lock = clampf((4 * (demand < 1 ? demand : 1) + 1) * PI_F / 180, 0, PI_F / 4);

    float servo = steering_servo(bike, front_slip_angle(bike));
    if (bike->front_contact.contact.depth <= 0)
        bike->steer = servo;
    else {
        // Actual roll rate less the wanted one. Errors within 1/8 rad/s are ignored and the rest
        // is multiplied by 4, so 0.25 gives 0.5.
        float delta = wz - e;
        float roll = 4 * (delta - clampf(delta, -0.125f, 0.125f));
        // The roll correction fades as the front wheel slips: three quarters at 1 ft/s, none from
        // 4, where the servo steers alone.
        float k = clampf((4 - sigma) / 4, 0, 1);
        bike->steer = servo + (roll - servo) * k;
    }
    bike->steer = clampf(bike->steer, -1, 1);

    // Has to run before the lines below, which scale and ramp the throttle it sets.
    autopilot_speed_control(bike, v, s);

    float x = w * bike->throttle;
    // Normally the throttle opens at once but closes by at most 1/32 a tick. For an eighth of a
    // second after the grip limit has cut the lean it is the other way round: it closes at once
    // and opens by 1/32 a tick.
    if ((g_tick - bike->traction_tick) * TICK_SECONDS >= 0.125) {
        float low = bike->prev_throttle - 0.03125f;
        x = x > low ? x : low;
        x = x < 1 ? x : 1;
    } else {
        float high = bike->prev_throttle + 0.03125f;
        x = x < high ? x : high;
        x = x > 0 ? x : 0;
    }
    bike->prev_throttle = x;
    bike->throttle = bike->crash_timer > 0 ? 0.0f : clampf(x, 0, 1);
}
