// A scripted rider that teaches the line database by riding the gates.
#pragma once

#include <cstdint>

struct Bike;

struct LineTeachRide {
    float start[3];     // where the rider waits for the gate drop
    int laps;
    float speed;        // ft/s on the straights
    float corner_grip;  // the tangent of the lean the corners are ridden at
    float lane;         // ft to the right of the gate centres
    int32_t max_ticks;  // gives up after this many ticks
    // A closed course to ride instead of the curve through the gate centres:
    // the centre line at distance s (wrapped by the caller), its unit tangent
    // and its curvature (1/ft); the ride starts at start_s.
    void (*course)(void *user, double s, float position[2], float tangent[2], float *curvature);
    void *course_user;
    double start_s;
    // Course rides only. The lane at the start, eased into `lane` over the
    // first lane_blend ft (0: the ride keeps `lane` throughout).
    float start_lane;
    float lane_blend;
    // The lap's length (ft), and the braking and acceleration (ft/s^2) the
    // speeds are planned with: a real bike cannot lose 15 ft/s in one sample,
    // so the speed falls toward a bend as braking allows and rises again as
    // the engine allows. 0 for either: speeds change at once.
    double course_length;
    float braking;
    float acceleration;
    // Stops once this many gates are passed (0: rides every lap).
    int stop_gates;
};

// Rides from the start through every gate of `laps` laps, advancing g_tick
// and running the timing each tick (learning as a rider who is not a computer
// rider). 1 when the rider finished (or passed stop_gates gates).
int line_teach_ride(Bike *bike, const LineTeachRide *ride);
