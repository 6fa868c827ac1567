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
};

// Rides from the start through every gate of `laps` laps, advancing g_tick
// and running the timing each tick (learning as a rider who is not a computer
// rider). 1 when the rider finished.
int line_teach_ride(Bike *bike, const LineTeachRide *ride);
