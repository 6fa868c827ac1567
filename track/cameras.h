// The trackside TV cameras and which camera watches each gate.
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"

struct Stream;

#define GATE_CAMERA_SLOTS 256

struct TrackCamera {
    float position[3]; // y: terrain height plus the file's height
    float yaw, pitch;  // aimed by the TV view
    float yaw_rate;    // radians per second: the TV view's smoothing state
    float pitch_rate;
    float fov;         // degrees
    float autofov_size; // above 0: the TV view derives the field of view from it
};

extern GrowArray g_track_cameras; // TrackCamera; storage kept until shutdown
extern int32_t g_gate_camera[GATE_CAMERA_SLOTS]; // camera index per gate number, -1 = none

// Empties the cameras, clears the gate map and reads the file (a missing one
// leaves no cameras).
void cameras_read(const char *path);
void cameras_read_stream(Stream *stream);
