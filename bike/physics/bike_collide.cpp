// Bike against placed shapes and against other bikes, and the soft tether
// that holds a fallen rider near his bike.
#include "bike/rider/crash.h"

#include "bike/physics/contact.h"
#include "bike/physics/physics.h"
#include "bike/physics/shape_contact.h"
#include "bike/physics/world.h"
#include "bike/physics/race_clock.h"

#include <cmath>

// Narrows ODE's pose to packed floats, nine for the rotation, row by row: r[4], the start of ODE's
// second row, lands in rotation[3].
void body_pose(dBodyID body, float position[3], float rotation[9])
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        // ODE keeps its rotation rows four wide.
        for (int j = 0; j < 3; j++)
            rotation[i * 3 + j] = (float)r[i * 4 + j];
    }
}

// A part without a shape counts as not touching, so callers need no check of their own. The part's
// pose is read afresh from its body on each call.
static int part_shape_contact(Shape *part, dBodyID part_body, Shape *shape, dBodyID body, const float position[3],
                              const float rotation[9], int mode)
{
    if (!part)
        return 0;
    float pp[3], pr[9];
    body_pose(part_body, pp, pr);
    return shape_shape_contact(part, part_body, pp, pr, shape, body, position, rotation, mode);
}

// Tests the wheels and the five shaped parts of the bike against one shape and returns a BIKE_PART
// bit for each that touched. There is no early exit, because each test may also make its own
// contacts. With front_detect_only the front wheel and both fork parts use CONTACT_REPORT, while
// the other parts keep the caller's mode.
int bike_shape_contacts(Bike *bike, Shape *shape, dBodyID body, const float position[3], const float rotation[9],
                        int mode, int front_detect_only)
{
    if (!shape)
        return 0;
    int mf = front_detect_only ? CONTACT_REPORT : mode;
    int bits = 0;
    if (wheel_shape_contact(shape, body, position, rotation, &bike->front_contact, mf))
        bits |= BIKE_PART_FRONT_WHEEL;
    if (wheel_shape_contact(shape, body, position, rotation, &bike->rear_contact, mode))
        bits |= BIKE_PART_REAR_WHEEL;
    dBodyID *b = bike->bodies;
    if (part_shape_contact(bike->frame_shape, b[BODY_CHASSIS], shape, body, position, rotation, mode))
        bits |= BIKE_PART_CHASSIS;
    if (part_shape_contact(bike->fork_upper_shape, b[BODY_FORK_UPPER], shape, body, position, rotation, mf))
        bits |= BIKE_PART_FORK_UPPER;
    if (part_shape_contact(bike->fork_lower_shape, b[BODY_FORK_LOWER], shape, body, position, rotation, mf))
        bits |= BIKE_PART_FORK_LOWER;
    if (part_shape_contact(bike->swingarm_shape, b[BODY_SWINGARM], shape, body, position, rotation, mode))
        bits |= BIKE_PART_SWINGARM;
    if (part_shape_contact(bike->rider_shape, b[BODY_RIDER], shape, body, position, rotation, mode))
        bits |= BIKE_PART_RIDER;
    return bits;
}

int bike_collide_object(Bike *bike, Shape *shape, dBodyID body, const float position[3], const float rotation[9])
{
    int bits = bike_shape_contacts(bike, shape, body, position, rotation, CONTACT_JOINT, 0);
    if ((bits & BIKE_PART_RIDER) && bike->crash_timer == 0) {
        const dReal *vr = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
        double v[3] = {vr[0], vr[1], vr[2]};
        // Without a body the shape counts as standing still, and the rider's own velocity is used.
        if (body) {
            const dReal *vb = dBodyGetLinearVel(body);
            for (int i = 0; i < 3; i++)
                v[i] -= vb[i];
        }
        double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // 400 is a speed of 20 squared. A rider at 25 who touches something moving the same way at
        // 10 meets it at 15, which gives 225 and no crash. A negative contact timer also rules the
        // crash out.
        if (v2 > 400 && bike->crash_timer <= 0 && bike->contact_timer >= 0)
            rider_crash(bike);
    }
    return bits;
}

// Only ever lengthens the timer: with 256 ticks left, a request for 192 changes nothing.
static void contact_timer_raise(Bike *bike, float at_least)
{
    if (bike->contact_timer < at_least)
        bike->contact_timer = at_least;
}

// A computer rider that has reached no point of its path for 3 s and is
// finding its way back. Two bikes wedged into each other after a collision
// hold each other fast: neither reaches its path again, and offline the race
// stays open for ever. Such a rider passes through other bikes until it
// reaches its path again, so the two come apart.
static int bike_lost_from_path(const Bike *bike)
{
    return bike->autopilot_personality > 0 && bike->recovery_count > 0 &&
           (g_tick - bike->last_progress_tick) * TICK_SECONDS > 3;
}

// Tests each part of a against the whole of b. The result holds the parts of b that were touched;
// the parts of a that touched are gathered in mask and serve only to choose the contact timers
// below.
int bike_collide_pair(Bike *a, Bike *b, int online)
{
    if (!online && (bike_lost_from_path(a) || bike_lost_from_path(b)))
        return 0;
    // Once either bike has touched another in this tick, further pairs with it use forces instead
    // of joints. If a meets b and then c in one tick, the second pair gets CONTACT_FORCE. This
    // relies on the tick stored at the end of this function.
    int mode = (a->last_bike_contact_tick == g_tick || b->last_bike_contact_tick == g_tick) ? CONTACT_FORCE
                                                                                            : CONTACT_JOINT;
    struct Part {
        Shape *shape;
        int body;
        int bit;
        int detect_only;
    };
    // Online the remote bike's front end only detects the local bike's
    // rear and body, so the local rider is not pushed by a guess.
    const Part parts[7] = {
        {a->front_wheel_shape, BODY_FRONT_WHEEL, BIKE_PART_FRONT_WHEEL, 0},
        {a->rear_wheel_shape, BODY_REAR_WHEEL, BIKE_PART_REAR_WHEEL, online},
        {a->frame_shape, BODY_CHASSIS, BIKE_PART_CHASSIS, online},
        {a->fork_upper_shape, BODY_FORK_UPPER, BIKE_PART_FORK_UPPER, 0},
        {a->fork_lower_shape, BODY_FORK_LOWER, BIKE_PART_FORK_LOWER, 0},
        {a->swingarm_shape, BODY_SWINGARM, BIKE_PART_SWINGARM, online},
        {a->rider_shape, BODY_RIDER, BIKE_PART_RIDER, online},
    };
    int hits = 0, mask = 0;
    for (const Part &part : parts) {
        if (!part.shape)
            continue;
        float position[3], rotation[9];
        dBodyID body = a->bodies[part.body];
        body_pose(body, position, rotation);
        int r = bike_shape_contacts(b, part.shape, body, position, rotation, mode, part.detect_only);
        hits |= r;
        // Parts that only detect still count here, so they set timers and contact ticks like the
        // others.
        if (r)
            mask |= part.bit;
    }
    if (!hits)
        return 0;
    // The upper fork is left out: a touch by it alone raises no timer.
    const int FRONT = BIKE_PART_FRONT_WHEEL | BIKE_PART_FORK_LOWER;
    float sa = body_speed(a->bodies[BODY_CHASSIS]), sb = body_speed(b->bodies[BODY_CHASSIS]);
    // Both sides must have the same front bit set. Front wheel against front wheel qualifies, and
    // each bike then answers for its own speed. A front wheel of a that meets only the lower fork
    // of b falls to the next case.
    if (hits & mask & FRONT) {
        if (sa >= 10)
            contact_timer_raise(a, 192);
        if (sb >= 10)
            contact_timer_raise(b, 192);
    } else if (mask & FRONT) {
        // The front of a ran into another part of b. Only a gets the longer timer, and only if b
        // is not crashed and moves at 5 or more while a does at least 10. The next case mirrors
        // this for b.
        if (b->crash_timer <= 0 && (int)(sb * sb) >= 25 && sa >= 10)
            contact_timer_raise(a, 256);
    } else if (hits & FRONT) {
        if (a->crash_timer <= 0 && (int)(sa * sa) >= 25 && sb >= 10)
            contact_timer_raise(b, 256);
    }
    Bike *both[2] = {a, b};
    for (Bike *bike : both) {
        bike->last_bike_contact_tick = g_tick;
        // Contact clears the followed lines of both bikes, whichever one ran into the other.
        for (int i = 0; i < 4; i++)
            bike->followed_lines[i] = 0;
        // -1 means no contact yet, so the first tick is kept through later ones.
        if (bike->first_bike_contact_tick == -1)
            bike->first_bike_contact_tick = g_tick;
    }
    return hits;
}

// Ties a point of one body to a point of the other, both given in their body's own frame, like a
// slack elastic rope. Up to the given length it does nothing; beyond that it adds one contact
// whose normal runs from the first point to the second, which draws the bodies together and cannot
// push them apart.
void soft_tether(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3], float length)
{
    dVector3 w1, w2;
    dBodyGetRelPointPos(body1, p1[0], p1[1], p1[2], w1);
    dBodyGetRelPointPos(body2, p2[0], p2[1], p2[2], w2);
    double d[3] = {w2[0] - w1[0], w2[1] - w1[1], w2[2] - w1[2]};
    double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (d2 <= (double)length * length)
        return;
    // Spring rate k and damping c become ODE's ERP and CFM for a step of h. With h at 0.01, h * k
    // is 50, so ERP is 50 / 550, about 0.09, and CFM is 1 / 550.
    const double k = 5000, c = 500, h = TICK_SECONDS;
    dContact contact{};
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    // No friction, so the pull acts only along the line between the points.
    contact.surface.mu = 0;
    contact.surface.soft_erp = h * k / (h * k + c);
    contact.surface.soft_cfm = 1 / (h * k + c);
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = w1[i];
        // Deliberately not unit length: the pull grows with the stretch.
        contact.geom.normal[i] = d[i];
    }
    // The stretch stands in for penetration depth: points 5 apart on a length of 3 give 2.
    contact.geom.depth = sqrt(d2) - length;
    g_contact_joint_maker(&contact, body1, body2, nullptr);
}
