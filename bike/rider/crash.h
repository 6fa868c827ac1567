// Crashes and the rider's body: contacts between bikes and with track
// objects, the rider thrown off and put back, the foot points and the limb
// poses drawn from the bodies.
#pragma once

#include "bike/physics/bike.h"

#include <cstdint>

// Extra ticks a crashed rider lies down, by crash count (the race server's word).
extern int32_t g_knockout[16];

// Which parts of a bike touched something, as bits.
enum BikePart {
    BIKE_PART_CHASSIS = 0x01,
    BIKE_PART_FRONT_WHEEL = 0x02,
    BIKE_PART_REAR_WHEEL = 0x04,
    BIKE_PART_FORK_UPPER = 0x08,
    BIKE_PART_FORK_LOWER = 0x10,
    BIKE_PART_SWINGARM = 0x20,
    BIKE_PART_RIDER = 0x40,
};

// A body's pose as the shape contacts take it: position and 3 x 3 rotation rows.
void body_pose(dBodyID body, float position[3], float rotation[9]);

// Contacts of this bike's parts with one placed shape (body 0: fixed in the
// world). front_detect_only keeps the front wheel and the forks to reports.
int bike_shape_contacts(Bike *bike, Shape *shape, dBodyID body, const float position[3], const float rotation[9],
                        int mode, int front_detect_only);
// A track object: joints, and the rider thrown off when he hits it above 20 ft/s.
int bike_collide_object(Bike *bike, Shape *shape, dBodyID body, const float position[3], const float rotation[9]);
// Bike a's parts against bike b's: b's touched parts as bits. Forces instead of
// joints once either bike touched another this tick.
int bike_collide_pair(Bike *a, Bike *b, int online);
// Terrain, then the statues within 6 ft of the chassis.
void bike_collide_track(Bike *bike);
// Whether the wheels or any body shape reach into the ground; no joints, no
// forces, nothing about the bike changed. For placing bikes.
int bike_touches_ground(Bike *bike);

// A distance limit between two body points (in their bodies' frames).
void soft_tether(dBodyID body1, const float p1[3], dBodyID body2, const float p2[3], float length);

// The middle joint of a two-bone chain from root to target bent toward pole.
void ik_two_bone(float out[3], const float root[3], float a, const float target[3], float b, const float pole[3]);
// Foot targets in world coordinates and how far each follows a ground or crash spot.
void rider_limb_targets(const Bike *bike, float left[3], float *left_weight, float right[3], float *right_weight);

// Foot point constraints: keep p within length of anchor a / on the normal's
// side of the plane through q. The radial velocity becomes the body's.
void foot_distance_constraint(dBodyID body, const float a[3], float length, float p[3], float v[3]);
void foot_plane_constraint(dBodyID body, const float q[3], const float n[3], float p[3], float v[3]);

void rider_remount(Bike *bike);

// The poses the rider's drawing is built from, taken by value so that the
// pose work cannot touch a body.
struct BodyPose {
    float position[3];
    float rotation[9];  // rows
};
struct RiderPoseInput {
    BodyPose chassis, rider, fork_upper;
    float rider_velocity[3];
    float throttle;
    float feet[2][3];  // from rider_limb_targets
    float foot_weights[2];
};
#define RIDER_BONES 9
// Per bone the joint's world position and the unit axes X, Y, Z (in that order).
struct RiderBones {
    float translation[RIDER_BONES][3];
    float rotation[RIDER_BONES][9];
};
void rider_pose_input(const Bike *bike, RiderPoseInput *input);
void rider_arm_pose(const BikeInfo *info, const RiderPoseInput *input, RiderBones *bones);
void rider_leg_pose(const BikeInfo *info, const RiderPoseInput *input, RiderBones *bones);
void rider_torso_bone(const BikeInfo *info, const RiderPoseInput *input, RiderBones *bones);
// The helmet: its position and a 3 x 3 rotation (row-major, axes as columns).
void rider_head_pose(const BikeInfo *info, const RiderPoseInput *input, float position[3], float rotation[9]);
