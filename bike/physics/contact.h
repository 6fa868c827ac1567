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

// Every contact joint of the bike simulation is soft: friction approximated
// per contact, and the penetration handled as a spring and damper.
#define CONTACT_MODE_SOFT (dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM)

// Makes one joint from a filled dContact between body1 and body2 (either may
// be 0, the static world) and points its feedback at the given record (or
// none). The default makes it in g_contact_group of g_world; tests put a
// recorder in its place and restore it.
typedef dJointID (*ContactJointMaker)(const dContact *contact, dBodyID body1, dBodyID body2,
                                      dJointFeedback *feedback);
extern ContactJointMaker g_contact_joint_maker;
dJointID contact_joint_make_in_world(const dContact *contact, dBodyID body1, dBodyID body2,
                                     dJointFeedback *feedback);

// The soft-contact constants of a spring k (lbf/ft) and damping c (lbf s/ft)
// over one tick.
void contact_soft_parameters(double k, double c, double *erp, double *cfm);

// One soft contact joint: surface mode CONTACT_MODE_SOFT (plus a first
// friction direction when fdir1 is given), mu, soft ERP and CFM from k and c,
// and the geometry. Numbers that are not finite never reach the dynamics: 0
// and no joint (a debug build stops on them instead).
int contact_joint_add(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3], float depth, float mu,
                      float k, float c, const float *fdir1, dJointFeedback *feedback);
