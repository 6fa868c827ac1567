// The contact records of the bike simulation: where a wheel (or a collision
// sphere) touches something this tick, and the wheel's tyre as a torus.
#pragma once

#include <ode/ode.h>

// One contact of the current tick. For a ground contact the normal points out
// of the ground and never downwards; a contact taken over from a shape points
// from the tyre into the shape's sphere. depth is 0 while nothing touches.
struct ContactState {
    float point[3];           // world frame, feet
    float point_velocity[3];  // velocity of the wheel body at the point, ft/s
    float normal[3];          // unit length
    float depth;              // feet
    dJointFeedback feedback;  // forces of the contact joint, filled by the world step
};

// A wheel's tyre: a torus around the wheel body's position, in the plane
// perpendicular to the axle. The bike creator fills body, axle and the radii;
// the contact code writes contact.
struct WheelContact {
    dBodyID body;
    float axle[3];      // axle direction in the body frame (need not be unit length)
    float ring_radius;  // radius of the circle through the tube's centres
    float tube_radius;  // radius of the tyre's cross-section
    ContactState contact;
};
