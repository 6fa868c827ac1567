// Computer riders: the personalities, the per-tick step that keeps a path of
// learned line points ahead of the rider (start, line picks, recovery) and the
// driving controller that turns the path into control inputs.
#pragma once

#include <cstdint>

struct Bike;

struct AutopilotPersonality {
    const char *name;
    int32_t plan;          // 0..2 line plans, 3 exploring
    int32_t leading_plan;  // used while leading by more than lead_margin
    float lead_margin;     // seconds
    float reaction_min, reaction_max;  // launch delay after the gate drop, seconds
};

#define AUTOPILOT_PERSONALITY_COUNT 5
extern const AutopilotPersonality g_autopilot_personalities[AUTOPILOT_PERSONALITY_COUNT];

// The heading frame of a bike: b points backwards along the motion.
struct HeadingFrame {
    float b[3];
    float side[3];
    float up[3];
};

// autopilot_tick.cpp
void autopilot_tick(Bike *bike);
// The launch t seconds after the launch moment; returns the clutch.
float autopilot_launch(Bike *bike, float t);
// Slows the rest of the path when the rider finishes.
void autopilot_finish_slowdown(Bike *bike);
// A uniform draw 0 <= U < 1 from the game's random numbers.
float autopilot_random();

// autopilot_drive.cpp
void autopilot_drive(Bike *bike);
void autopilot_speed_control(Bike *bike, float speed, float target_speed);
// How far the lean may go from the ground's bank on a tile of this grip.
float autopilot_lean_bound(float friction);
// Below walking pace no lean and full throttle share; blended in up to 10 ft/s.
void autopilot_low_speed(float speed, float *lean_target, float *throttle_share);
void heading_frame_of(const Bike *bike, HeadingFrame *frame);
float autopilot_turn_radius(const Bike *bike, const float target[3], float radius, const HeadingFrame *frame);
void rider_footprint(float out[4][3], const float centre[3], const HeadingFrame *frame, float a, float b, float c,
                     float d);
float autopilot_follow_speed(Bike *bike, float radius, const HeadingFrame *frame, float speed, float target_speed,
                             const Bike *other);
// Whether footprints overlap by a crossing of corresponding edges.
int rider_footprints_overlap(const float a[4][3], const float b[4][3]);
