// A bike's touches with the ground for the coming world step: the tyres, then
// every body shape. The fork, swingarm and rider on the ground mean a fall.
#include "bike/physics/physics.h"

#include "bike/physics/shape_contact.h"
#include "bike/physics/wheel_contact.h"
#include "terrain/terrain.h"

#include <cmath>

static int part_on_ground(Shape *shape, dBodyID body)
{
    if (!shape)
        return 0;
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
    // ODE keeps its rotation rows four wide.
    float rotation[9] = {(float)r[0], (float)r[1], (float)r[2], (float)r[4], (float)r[5],
                         (float)r[6], (float)r[8], (float)r[9], (float)r[10]};
    return shape_terrain_contacts(shape, body, position, rotation, g_terrain);
}

int bike_collide_terrain(Bike *bike)
{
    if (!g_terrain || !g_terrain->heights)
        return 0;
    float factor = 1;
    if (bike->options2 & BIKE_OPT2_ARCADE) {
        float lean = fabsf(body_lean_angle(bike->bodies[BODY_CHASSIS]));
        float k = 4 * lean / (float)M_PI;
        factor = 1 - 0.375f * (k < 0 ? 0 : (k > 1 ? 1 : k));
    }
    int bits = wheel_ground_contact(g_terrain, &bike->front_contact, factor);
    bits |= wheel_ground_contact(g_terrain, &bike->rear_contact, factor);
    // The chassis on the ground is no fall.
    bits |= part_on_ground(bike->frame_shape, bike->bodies[BODY_CHASSIS]);
    int fall = 0;
    fall |= part_on_ground(bike->fork_upper_shape, bike->bodies[BODY_FORK_UPPER]);
    fall |= part_on_ground(bike->fork_lower_shape, bike->bodies[BODY_FORK_LOWER]);
    fall |= part_on_ground(bike->swingarm_shape, bike->bodies[BODY_SWINGARM]);
    dBodyID rider = bike->bodies[BODY_RIDER];
    if (part_on_ground(bike->rider_shape, rider)) {
        fall |= 1;
        dVector3 up;
        dBodyVectorToWorld(rider, 0, 1, 0, up);
        const dReal *v = dBodyGetLinearVel(rider);
        double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (up[1] < 0 && v2 > 25 && bike->crash_timer <= 0 && bike->contact_timer >= 0)
            rider_crash(bike);
    }
    if (fall)
        bike->fallen = 1;
    return bits | fall;
}
