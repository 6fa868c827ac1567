// The keyframes of a scripted camera path, kept in ascending tick order.
#include "files/services.h"
#include "game/view/camera.h"
#include "bike/physics/race_clock.h"
#include "game/shell/settings.h"
#include "game/view/world.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Keeps camera poses in one array sorted by tick and turns a tick into a position, matrix and
// field of view. The search for the first later keyframe decides where a new one goes, which one a
// delete takes and which pair a pose blends. It relies on ascending order, so an insertion shifts
// the tail to make room. Poses are taken from the free camera, stored as quaternions and turned
// into matrices on playback.
GrowArray g_camera_keyframes;
int g_keyframe_camera;

static CameraKeyframe *keyframes()
{
    return (CameraKeyframe *)g_camera_keyframes.data;
}

// The first keyframe whose tick is later than tick (the count when none is).
static int keyframe_first_later(int32_t tick)
{
    int n = g_camera_keyframes.count;
    for (int i = 0; i < n; i++)
        if (keyframes()[i].tick > tick)
            return i;
    return n;
}

void camera_keyframe_rotation(float yaw, float pitch, float out[4])
{
    // The product of a yaw about y and a pitch about x, with the pitch applied first; zero angles
    // give (0, 0, 0, 1).
    float hy = yaw * 0.5f, hp = pitch * 0.5f;
    out[0] = cosf(hy) * sinf(hp);
    out[1] = sinf(hy) * cosf(hp);
    out[2] = -sinf(hy) * sinf(hp);
    out[3] = cosf(hy) * cosf(hp);
}

CameraKeyframe *camera_keyframe_add()
{
    if (!g_camera_keyframes.data && !grow_array_init(&g_camera_keyframes, sizeof(CameraKeyframe)))
        return nullptr;
    CameraKeyframe key;
    memset(&key, 0, sizeof key);
    memcpy(key.position, g_free_camera.position, sizeof key.position);
    camera_keyframe_rotation(g_free_camera.yaw, g_free_camera.pitch, key.rotation);
    key.fov = (float)g_cfg_field_of_view.value;
    key.tick = g_tick;
    // Searched before the append, while the new record is not yet counted. With ticks 10, 20, 20,
    // 30 and g_tick 20, at is 3: the record of tick 30 moves to index 4 and equal ticks keep their
    // insertion order.
    int at = keyframe_first_later(g_tick);
    if (!grow_array_append(&g_camera_keyframes, &key))
        return nullptr;
    // Fetched after the append, since growing the list may move its storage.
    CameraKeyframe *k = keyframes();
    int n = g_camera_keyframes.count;
    memmove(&k[at + 1], &k[at], (size_t)(n - 1 - at) * sizeof *k);
    k[at] = key;
    return &k[at];
}

static void keyframe_remove(int i)
{
    CameraKeyframe *k = keyframes();
    int n = g_camera_keyframes.count;
    memmove(&k[i], &k[i + 1], (size_t)(n - 1 - i) * sizeof *k);
    g_camera_keyframes.count = n - 1;
}

int camera_keyframe_delete()
{
    int n = g_camera_keyframes.count;
    if (n < 2) {
        g_camera_keyframes.count = 0;
        return 0;
    }
    int i = keyframe_first_later(g_tick);
    if (i == n) {
        keyframe_remove(n - 1);
    } else if (i == 0) {
        keyframe_remove(0);
    } else {
        // 64-bit: ticks from a console session may lie far apart.
        int64_t before = (int64_t)g_tick - keyframes()[i - 1].tick;
        int64_t after = (int64_t)keyframes()[i].tick - g_tick;
        // A tie goes to the earlier keyframe: between 100 and 160, g_tick 130 removes 100 and 131
        // removes 160.
        keyframe_remove(before <= after ? i - 1 : i);
    }
    return g_camera_keyframes.count;
}

void camera_keyframes_clear()
{
    g_camera_keyframes.count = 0;
}

int camera_keyframe_describe(int i, char *out, int size)
{
    if (i < 0 || i >= g_camera_keyframes.count || size <= 0)
        return 0;
    const CameraKeyframe *k = &keyframes()[i];
    snprintf(out, (size_t)size, "pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
             k->position[0], k->position[1], k->position[2], k->rotation[0], k->rotation[1], k->rotation[2],
             k->rotation[3], k->tick * TICK_SECONDS);
    return 1;
}

int camera_keyframe_toggle()
{
    g_keyframe_camera = !g_keyframe_camera;
    return g_keyframe_camera;
}

void camera_keyframe_matrix(const float q[4], float m[9])
{
    quat_matrix(m, q[3], q[0], q[1], q[2]);
    for (int c = 0; c < 3; c++) {
        // Negating two rows leaves the determinant unchanged, so the result is still a rotation.
        m[c] = -m[c];
        m[6 + c] = -m[6 + c];
    }
}

int camera_keyframe_pose(int32_t tick, float position[3], float matrix[9], float *fov)
{
    int n = g_camera_keyframes.count;
    if (n <= 0)
        return 0;
    const CameraKeyframe *k = keyframes();
    int i = keyframe_first_later(tick);
    // Outside the path the end pose is held; a tick equal to the last keyframe's also lands here,
    // with i == n.
    if (i == 0 || i == n) {
        const CameraKeyframe *key = &k[i == n ? n - 1 : 0];
        memcpy(position, key->position, 3 * sizeof(float));
        camera_keyframe_matrix(key->rotation, matrix);
        *fov = key->fov;
        return 1;
    }
    const CameraKeyframe *a = &k[i - 1], *b = &k[i];
    float u = 0;
    if (b->tick != a->tick) {
        // Ticks 100 and 200 at tick 125 give u = 0.25. The subtraction is done in double because
        // an int32 difference could overflow.
        u = (float)(((double)tick - a->tick) / ((double)b->tick - a->tick));
        u = u < 0 ? 0 : u > 1 ? 1 : u;
    }
    for (int c = 0; c < 3; c++)
        position[c] = a->position[c] + u * (b->position[c] - a->position[c]);
    float qa[4];
    memcpy(qa, a->rotation, sizeof qa);
    float dot = qa[0] * b->rotation[0] + qa[1] * b->rotation[1] + qa[2] * b->rotation[2] + qa[3] * b->rotation[3];
    // q and -q are the same rotation, so flipping one on a negative dot product makes the blend
    // take the shorter way round.
    if (dot < 0)
        for (int c = 0; c < 4; c++)
            qa[c] = -qa[c];
    float q[4], len = 0;
    for (int c = 0; c < 4; c++) {
        q[c] = qa[c] + u * (b->rotation[c] - qa[c]);
        len += q[c] * q[c];
    }
    len = sqrtf(len);
    // A linear blend of unit quaternions comes out shorter than one and must be rescaled; a length
    // near zero falls back to no rotation.
    if (len > 1e-12f) {
        for (int c = 0; c < 4; c++)
            q[c] /= len;
    } else {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
    }
    camera_keyframe_matrix(q, matrix);
    *fov = a->fov + u * (b->fov - a->fov);
    return 1;
}
