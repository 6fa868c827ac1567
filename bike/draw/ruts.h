// Ruts: samples of where the wheels pushed the ground, dug into the terrain
// once the bike has moved on.
#pragma once

struct Bike;
struct WheelContact;

// How deep the wheels dig (a setting; 0 leaves the ground as it is).
extern float g_erode;

// Queues one sample of one wheel (dropped in the air or with the ring full).
void rut_sample_push(Bike *bike, const WheelContact *wheel);
// Both wheels' samples, then up to four digs of samples the chassis has left
// 10 ft behind. Called after the world step while erosion is on.
void rut_apply(Bike *bike);
