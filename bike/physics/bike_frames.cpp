// Shared operations on a bike's bodies. Every body was made with the world
// orientation, so in each body frame x points to the rider's right, y up and
// z to the rear.
#include "bike/physics/bike.h"

#include <cmath>

float body_lean_angle(dBodyID body)
{
    dVector3 up, forward;
    dBodyVectorToWorld(body, 0, 1, 0, up);
    dBodyVectorToWorld(body, 0, 0, -1, forward);
    double length = sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    // Pointing straight up or down the body has no heading to roll about (and
    // within rounding of it, only noise for one).
    if (!(length > 1e-6))
        return 0;
    double hx = forward[0] / length, hz = forward[2] / length;
    // The horizontal direction to the body's right is (-hz, 0, hx).
    double d = up[0] * -hz + up[2] * hx;
    d = d < -1 ? -1 : d > 1 ? 1 : d;
    return (float)(acos(d) - M_PI / 2);
}

void body_velocity_match_force(dBodyID body, const float target[3], float gain)
{
    const dReal *v = dBodyGetLinearVel(body);
    double e[3] = {v[0] - target[0], v[1] - target[1], v[2] - target[2]};
    double s2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (s2 < 0.0625)
        return;
    double s = sqrt(s2);
    double c = (s - 0.25) * 0.8;
    c = c < 0 ? 0 : c > 1 ? 1 : c;
    // The vertical error counts in the size but gets no force of its own.
    dBodyAddForce(body, -gain * c * e[0] / s, 0, -gain * c * e[2] / s);
}
