// The cameras that move on their own: the chase camera behind the viewed
// rider, the spectator's hold on it, the aiming of the trackside cameras and
// the free-flying camera of the TV view, and the keyframes of a scripted path.
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "track/cameras.h"

struct Terrain;
struct EngineListener;

// One point of a scripted camera path (36 bytes): the quaternion is kept
// x, y, z, w; quat_matrix takes w first, see camera_keyframe_matrix.
struct CameraKeyframe {
    float position[3];
    float rotation[4]; // x, y, z, w
    float fov;         // degrees
    int32_t tick;
};

// The free-flying camera of the TV view and its speed along its look direction (ft/s).
extern TrackCamera g_free_camera;
extern float g_free_camera_speed;
extern int g_tv_director;      // 1: the TV camera follows the viewed rider and cuts by gate
extern float g_tv_previous_dab; // the TV view's own memory of the Sit/Dab sum
// The spectator's chase camera around a rider that is not the local one.
extern float g_chase_yaw;      // radians
extern float g_chase_distance; // feet
extern float g_chase_height;   // feet
// The target in the chassis frame (from the command line).
extern float g_chase_center[3];
// CameraKeyframe, ascending tick order; g_keyframe_camera: the TV view plays them.
extern GrowArray g_camera_keyframes;
extern int g_keyframe_camera;

// The weighted mean of the height samples within radius of (x, z), falling off
// over one sample spacing beyond it; indices outside the field repeat the border.
float terrain_height_smoothed(const Terrain *terrain, float x, float z, float radius);

// The chase camera's pure steps. Direction of the offset from the target
// (horizontal): back is the bike's backward axis, velocity its linear velocity.
// The result is (x, 0, z), not normalised.
void chase_direction(const float back[3], const float velocity[3], int rigid, float out[3]);
// Position and matrix of the camera at distance and height from target along
// direction d (horizontal); when d is zero, previous_direction is used, and it
// is updated to the unit direction taken. ground: the smoothed terrain height
// under the camera is found through it (null: no floor).
void chase_camera_place(const float target[3], const float d[3], float distance, float height,
                        float previous_direction[3], float (*ground)(float x, float z), float position[3],
                        float matrix[9]);
// The chase camera of the viewed slot: position and matrix from the bike.
// 0 when the slot has no bike.
int chase_camera_compute(int slot, float position[3], float matrix[9]);
// Computes and draws the chase view of the slot (world_render).
void chase_view_draw(int slot);

// Once a tick: the spectator's chase controls (sums of the control bindings).
void spectator_chase_control(const float *sums);
// Once a tick in the TV view: the director toggle and cut, the aiming, and the
// free camera's flight. paused: the target's velocity counts as zero.
void tv_camera_control(int slot, const float *sums, int paused);
// The lap-list position of gates passed g: g below first, else first + (g - first)
// mod lap (first + 0 when the lap list is empty).
int lap_gate_position(int gates_passed, int first_count, int lap_count);
// The camera a director cut asks for at gates passed g: g_gate_camera of the gate,
// or -1.
int director_gate_camera(int gates_passed);
// Turns camera K for one tick, by hand from the sums or, while g_tv_director is
// on, towards the target; cut snaps the director to the target.
void camera_smooth(TrackCamera *camera, const float *sums, const float target[3], const float velocity[3],
                   int cut);

// Keyframes. add: the free camera's pose at g_tick, inserted after the keyframes
// of the same tick; null when the list cannot grow. delete: the nearer one of
// those about g_tick; the number left. clear keeps the room.
CameraKeyframe *camera_keyframe_add();
int camera_keyframe_delete();
void camera_keyframes_clear();
// The console's line for keyframe i: "pos = { ... }, rot = { ... }, time = ..."; 0 past the end.
int camera_keyframe_describe(int i, char *out, int size);
// Toggles the keyframe path of the TV view; the new state.
int camera_keyframe_toggle();
// The keyframe's quaternion from yaw and pitch (x, y, z, w).
void camera_keyframe_rotation(float yaw, float pitch, float out[4]);
// The camera matrix of a stored quaternion (x, y, z, w): quat_matrix with w
// first, first and third rows negated.
void camera_keyframe_matrix(const float rotation[4], float matrix[9]);
// The keyframe path at tick: position, matrix and field of view. 0 when empty.
int camera_keyframe_pose(int32_t tick, float position[3], float matrix[9], float *fov);

// The engines' listener from a camera pose and the listener velocity.
void camera_listener(const float position[3], const float matrix[9], const float velocity[3],
                     EngineListener *out);
// Velocity of the camera of the last view drawn (the first-person view sets the
// rider's, the others zero); read by the engine-sound mix.
extern float g_listener_velocity[3];
