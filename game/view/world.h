// The world renderer: the three-dimensional scene of one frame for one camera.
// A camera is a position and a 3x3 matrix, row by row, whose columns are the
// camera's right, up and backward axes in world coordinates.
#pragma once

#include "game/view/sky_box.h"

#include <cstdint>

struct Statue;
struct Billboard;

extern float g_camera_matrix[9];

// Draws the scene. viewed_slot: the rider seen from its own eyes, -1 for none.
// Leaves the modelview at the identity with depth testing on (always passing).
void world_render(const float position[3], const float matrix[9], float fov, int viewed_slot);
// The statue pass alone (also the editor view's).
void statues_draw(const float camera[3]);
void statue_draw(Statue *statue, const float camera[3], int reflective);
// The billboard pass of the scene (sort, batch, draw).
void billboards_draw(const float position[3], const float matrix[9]);
void lens_flare_update(const float position[3], const float matrix[9]);

// out = diag(-1, 1, -1) R_y(yaw) R_x(pitch): yaw 0, pitch 0 look along +z.
void yaw_pitch_matrix(float out[9], float pitch, float yaw);
// Row-major rotation of the unit quaternion (w, x, y, z).
void quat_matrix(float out[9], float w, float x, float y, float z);

// The pure steps, tested without GL.
// Fade of a bike: 1 opaque, 0 invisible. ghost_remote: offline replay ghost with
// a local rider present; distance to the local bike; fade distance 0 is opaque.
float ghost_fade(int ghost_remote, int is_ghost, float distance, float fade_distance);
// 1 unless a sphere at eye coordinates e (camera looking along -z) with radius r
// lies wholly outside the view's side planes or behind the camera; tx, ty: the
// view's half-angle tangents.
int sphere_in_view(const float e[3], float r, float tx, float ty);
// The sort key of a depth along the backward axis: floor(depth * 1024 + 2^24).
int32_t billboard_depth_key(float depth);
// Sorts the indices by key ascending (stable), least significant byte first;
// scratch has room for count entries. Keys must be non-negative.
void billboard_radix_sort(int32_t *indices, int32_t *scratch, int count, const int32_t *keys_by_index);
// The look-ahead reorder of a sorted list of billboard indices for fewer texture
// changes; right: the horizontal unit right vector, camera the camera position.
void billboard_batch_reorder(int32_t *order, int count, int lookahead, const Billboard *billboards,
                             const float right[3], const float camera[3]);
// Orders the billboards in front of the camera far to near into order (room for
// the billboard count); the number taking part.
int billboard_order_build(Billboard *billboards, int count, const float position[3], const float back[3],
                          int32_t *order, int32_t *scratch);
// The upright frame facing the camera from the statue at (x, z): z toward the camera.
void statue_facing_orientation(float sx, float sz, const float camera[3], float out[9]);
// 1 when a statue with facing distance f turns to the camera at that distance
// (with g_lod_bias and g_lod_scale); a facing distance of 0 never turns.
int statue_turns_to_camera(float facing, float distance);
// 1 when the statue is hidden by the model-detail cut (detail 10 or less: beyond 20 x detail).
int statue_lod_hidden(int detail, float distance);
// Lens-flare visibility of one element from its eye-space direction e, the view
// tangents and the read-back pixel (rgb, depth). read: fetches colour and depth
// at the pixel, returning 0 when the colour test need not go on.
struct FlarePixelReader {
    void (*color)(int column, int row, unsigned char rgb[3]);
    float (*depth)(int column, int row);
};
float lens_flare_visibility(const float e[3], int is_direction, float tan_x, float tan_y, int width, int height,
                            float near_plane, float far_plane, const FlarePixelReader *reader, float *sx,
                            float *sy);
// Flagger animation from the race state (starter, lap board, caution flags, flaggers).
void flaggers_animate();
// The lap-board texture index (0 normal, 1 half way, 2 last lap, 3 finished)
// for the leader's gates passed.
int lap_board_texture_index(int gates_passed, int first_count, int lap_count, int total_laps, int half_laps);
// The starter's texture index 0..4 at time t (seconds) with N whole intro seconds.
int starter_texture_index(float t, int n, float walk_time);
