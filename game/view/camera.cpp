// Chase, spectator, TV and free cameras, and the smoothed ground they keep above.
#include "game/view/camera.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/sound/engine_sound.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/world.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"

#include <cmath>
#include <cstdio>

TrackCamera g_free_camera = {{0, 0, 0}, 0, 0, 0, 0, 90, 0};
// Signed speed along the view direction; negative values move the free camera backwards.
float g_free_camera_speed;
// Nonzero while camera_smooth aims by itself and gate crossings may switch cameras; a dab press
// flips it.
int g_tv_director;
float g_tv_previous_dab;
float g_chase_yaw;
float g_chase_distance = 10;
float g_chase_height = 5;
// Point in the chassis body's own coordinates that the chase camera looks at, so it moves and
// leans with the bike.
float g_chase_center[3] = {0, 2.52f, 0.52f};
float g_listener_velocity[3];

static const float PI = (float)M_PI;

// Brings an angle into [-pi, pi).
static float angle_wrap(float a)
{
    if (!std::isfinite(a))
        return 0;
    // fmodf keeps the sign of its dividend, hence the correction below. For -4 the sum is -0.858,
    // the added turn makes it 5.425, and the result is 2.283.
    a = fmodf(a + PI, 2 * PI);
    if (a < 0)
        a += 2 * PI;
    return a - PI;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Weighted mean of the samples around a point: full weight within r, then a linear fall to zero at
// r plus one spacing. Without usable terrain the height is 0.
float terrain_height_smoothed(const Terrain *terrain, float x, float z, float r)
{
    if (!terrain || !terrain->heights || terrain->samples <= 0 || !(terrain->spacing > 0))
        return 0;
    float s = terrain->spacing;
    int n = terrain->samples;
    // Far outside the field every sample is a border one: keep the loops short.
    float limit = (float)n * s + r + 2 * s;
    x = clampf(std::isfinite(x) ? x : 0, -limit, limit);
    z = clampf(std::isfinite(z) ? z : 0, -limit, limit);
    // The negated test also catches NaN, which ends up as radius 0.
    if (!(r >= 0) || r > 1000)
        r = r > 1000 ? 1000 : 0;
    // Rounding outwards is enough to cover the fading rim. With x 12, r 10 and s 4 the columns run
    // from 0 to 6; column -1 would lie 16 away, beyond the outer radius of 14.
    int i0 = (int)floorf((x - r) / s), i1 = (int)ceilf((x + r) / s);
    int j0 = (int)floorf((z - r) / s), j1 = (int)ceilf((z + r) / s);
    auto sample = [&](int i, int j) {
        // Indices past the edge reuse the border sample, so the ground continues level outside the
        // field.
        i = i < 0 ? 0 : i > n - 1 ? n - 1 : i;
        j = j < 0 ? 0 : j > n - 1 ? n - 1 : j;
        return terrain->heights[(size_t)j * n + i];
    };
    double sum = 0, weights = 0;
    float outer = (r + s) * (r + s);
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            float dx = i * s - x, dz = j * s - z;
            float q = dx * dx + dz * dz;
            float w;
            if (q < r * r)
                w = 1;
            else if (q < outer)
                w = (r + s - sqrtf(q)) / s;
            else
                continue;
            sum += w * sample(i, j);
            weights += w;
        }
    }
    if (weights <= 0)
        return sample(i0, j0);
    return (float)(sum / weights);
}

// Gives the horizontal direction from the target towards the camera. Its length is arbitrary,
// because chase_camera_place normalizes it.
void chase_direction(const float back[3], const float velocity[3], int rigid, float out[3])
{
    out[1] = 0;
    if (rigid) {
        out[0] = back[0];
        out[2] = back[2];
        return;
    }
    float vx = velocity[0], vz = velocity[2];
    float s = sqrtf(vx * vx + vz * vz);
    if (s >= 30) {
        out[0] = -vx;
        out[2] = -vz;
        return;
    }
    // Blends from the bike's back axis at speed 10 to the reversed velocity at 30. The velocity
    // keeps its full length: at speed 12, q is 0.1, so the back axis counts 0.9 and the motion 0.1
    // * 12 = 1.2.
    float q = clampf((s - 10) * 0.05f, 0, 1);
    out[0] = back[0] + q * (-vx - back[0]);
    out[2] = back[2] + q * (-vz - back[2]);
}

// Places the camera at the given distance and height from the target, lifts it clear of the
// ground, then builds axes that look at the target from the final position. previous_direction is
// both read and written, so the caller must keep it between calls.
void chase_camera_place(const float target[3], const float d[3], float distance, float height,
                        float previous_direction[3], float (*ground)(float x, float z), float position[3],
                        float matrix[9])
{
    float len = sqrtf(d[0] * d[0] + d[2] * d[2]);
    float u[3];
    if (len > 1e-6f && std::isfinite(len)) {
        u[0] = d[0] / len;
        u[1] = 0;
        u[2] = d[2] / len;
        previous_direction[0] = u[0];
        previous_direction[1] = 0;
        previous_direction[2] = u[2];
    } else {
        // A bike at rest with its back axis straight up has no direction: keep the last.
        u[0] = previous_direction[0];
        u[1] = 0;
        u[2] = previous_direction[2];
        // An empty remembered direction falls back to +z, so u has a usable length from here on.
        if (u[0] * u[0] + u[2] * u[2] < 1e-6f) {
            u[0] = 0;
            u[2] = 1;
        }
    }
    position[0] = target[0] + u[0] * distance;
    position[2] = target[2] + u[2] * distance;
    position[1] = target[1] + height;
    if (ground) {
        // The clearance is 5 and can only raise the camera: with the target at 2, height 5 and
        // ground at 4, it goes from 7 to 9. This must precede the back axis, or the view would
        // miss the target.
        float floor_y = ground(position[0], position[2]) + 5;
        if (floor_y > position[1])
            position[1] = floor_y;
    }
    float back[3] = {position[0] - target[0], position[1] - target[1], position[2] - target[2]};
    float bl = sqrtf(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    // Camera and target coincide, for instance with zero distance and height, so there is no line
    // of sight to normalize.
    if (!(bl > 1e-6f)) {
        back[0] = u[0];
        back[1] = 0;
        back[2] = u[2];
        bl = 1;
    }
    for (int k = 0; k < 3; k++)
        back[k] /= bl;
    // right = normalize(y x back): horizontal, perpendicular to back.
    float right[3] = {back[2], 0, -back[0]};
    float rl = sqrtf(right[0] * right[0] + right[2] * right[2]);
    if (rl > 1e-6f) {
        right[0] /= rl;
        right[2] /= rl;
    } else {
        // The camera is straight above or below the target, where back has no horizontal part; the
        // placing direction supplies the sideways axis instead.
        right[0] = u[2];
        right[2] = -u[0];
    }
    // The cross product of back and right, which points upwards for a level view.
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    float ul = sqrtf(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
    if (ul > 0)
        for (int k = 0; k < 3; k++)
            up[k] /= ul;
    // The axes become the columns of a row-major matrix: right takes entries 0, 3 and 6. The view
    // runs along negative back.
    for (int r = 0; r < 3; r++) {
        matrix[r * 3 + 0] = right[r];
        matrix[r * 3 + 1] = up[r];
        matrix[r * 3 + 2] = back[r];
    }
}

static float ground_smoothed(float x, float z)
{
    return terrain_height_smoothed(g_terrain, x, z, 10);
}

// Last usable direction, shared by all slots, so a bike without a direction inherits it even from
// a previously viewed one.
static float s_chase_previous[3] = {0, 0, 1};

// Returns 0 and leaves the outputs untouched if the slot is out of range or has no bike or
// chassis. A local rider's camera follows the bike's heading and the settings; other kinds use the
// orbit values kept by spectator_chase_control.
int chase_camera_compute(int slot, float position[3], float matrix[9])
{
    if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
        return 0;
    dBodyID body = bike_get_chassis_body(g_bikes[slot]);
    if (!body)
        return 0;
    dVector3 p;
    dBodyGetRelPointPos(body, g_chase_center[0], g_chase_center[1], g_chase_center[2], p);
    float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float d[3];
    float distance, height;
    if (g_rider_kind[slot] == RIDER_LOCAL) {
        const dReal *R = dBodyGetRotation(body);
        // ODE keeps rotations as 3 rows of 4; the third axis is column 2.
        float back[3] = {(float)R[2], (float)R[6], (float)R[10]};
        const dReal *v = dBodyGetLinearVel(body);
        float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
        chase_direction(back, velocity, g_cfg_rigid_camera.index == 1, d);
        distance = (float)g_cfg_third_person_distance.value;
        height = (float)g_cfg_third_person_height.value;
    } else {
        // Yaw 0 puts the camera on the +z side of the target, and the direction is already of unit
        // length.
        d[0] = sinf(g_chase_yaw);
        d[1] = 0;
        d[2] = cosf(g_chase_yaw);
        distance = g_chase_distance;
        height = g_chase_height;
    }
    chase_camera_place(target, d, distance, height, s_chase_previous, g_terrain ? ground_smoothed : nullptr,
                       position, matrix);
    return 1;
}

// The success of chase_camera_compute also proves that the slot, bike and body exist, which the
// code after it relies on. On failure nothing is drawn and the listener velocity keeps its old
// value.
void chase_view_draw(int slot)
{
    float position[3], matrix[9];
    if (!chase_camera_compute(slot, position, matrix))
        return;
    // The engines are heard as by someone riding along with the viewed bike.
    dBodyID body = bike_get_chassis_body(g_bikes[slot]);
    const dReal *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        g_listener_velocity[k] = (float)v[k];
    world_render(position, matrix, (float)g_cfg_field_of_view.value, -1);
}

void spectator_chase_control(const float *sums)
{
    // A steer sum of 1 turns the orbit by half a circle in 512 calls.
    g_chase_yaw += sums[CONTROL_STEER] * PI / 512;
    if (g_chase_yaw > PI)
        g_chase_yaw -= 2 * PI;
    if (g_chase_yaw < -PI)
        g_chase_yaw += 2 * PI;
    if (sums[CONTROL_THROTTLE] > 0.5f) {
        g_chase_distance -= 1.0f / 64;
        // The lower limit keeps the camera from passing through the target; from 10 it is reached
        // after 9.75 * 64 = 624 calls.
        if (g_chase_distance < 0.25f)
            g_chase_distance = 0.25f;
    }
    if (sums[CONTROL_FRONT_BRAKE] > 0.5f)
        g_chase_distance += 1.0f / 64;
    g_chase_height += sums[CONTROL_SHIFT] * (float)TICK_SECONDS;
}

// Turns a running gate count into an index: the opening entries are used once, then the lap
// entries repeat. With first 5 and lap 8, count 4 gives 4 and count 14 gives 5 + 9 % 8 = 6.
// Without lap entries it stays on the last opening one, or gives -1 if there is none.
int lap_gate_position(int g, int first, int lap)
{
    if (g < 0)
        g = 0;
    if (g < first || lap <= 0)
        return g < first ? g : (first > 0 ? first - 1 : -1);
    return first + (g - first) % lap;
}

int director_gate_camera(int gates_passed)
{
    if (!g_lap_gates)
        return -1;
    int k = lap_gate_position(gates_passed, g_first_lap_gate_count, g_lap_gate_count);
    if (k < 0 || k >= g_first_lap_gate_count + g_lap_gate_count)
        return -1;
    int gate = g_lap_gates[k];
    // Entries at or above this constant carry it as an added offset; removing it leaves the gate
    // number that indexes g_gate_camera.
    if (gate >= LAP_GATE_NO_SWITCH_POINT)
        gate -= LAP_GATE_NO_SWITCH_POINT;
    if (gate < 0 || gate >= GATE_CAMERA_SLOTS)
        return -1;
    return g_gate_camera[gate];
}

// Both modes produce a wanted turning rate and a starting angle for each axis. The shared tail
// limits how fast the rates may change, then advances the angles by one tick. The rates live in
// the camera, so its motion carries over between calls.
void camera_smooth(TrackCamera *k, const float *sums, const float target[3], const float velocity[3], int cut)
{
    const float dt = (float)TICK_SECONDS;
    float a, f, base_yaw, base_pitch, yaw_rate, pitch_rate;
    if (!g_tv_director) {
        a = sums[CONTROL_STEER] * 3 * PI / 8;
        f = sums[CONTROL_SHIFT] * PI / 4;
        base_yaw = k->yaw;
        base_pitch = k->pitch;
        yaw_rate = k->yaw_rate;
        pitch_rate = k->pitch_rate;
    } else {
        float ex = target[0] - k->position[0], ey = target[1] - k->position[1], ez = target[2] - k->position[2];
        float next[3] = {target[0] + velocity[0] * dt, target[1] + velocity[1] * dt, target[2] + velocity[2] * dt};
        float nx = next[0] - k->position[0], ny = next[1] - k->position[1], nz = next[2] - k->position[2];
        float bearing = atan2f(ex, ez);
        // Wrapping keeps the difference small across the seam: from 3.1 to -3.1 the raw -6.2
        // becomes 0.083.
        float b = angle_wrap(atan2f(nx, nz) - bearing);
        float cy = clampf(b / dt, -2 * PI, 2 * PI);
        base_yaw = cut ? bearing : k->yaw;
        float d = clampf(angle_wrap(bearing - base_yaw), -PI / 2, PI / 2);
        // The target's own angular rate is added only when it has the sign of the error. With
        // error 0.2 and rate 0.5 the result is 0.7; with error -0.2 it stays -0.2, as the target
        // is already coming towards the view.
        a = ((cy < 0) == (d < 0)) ? d + cy : d;
        float horizontal = sqrtf(ex * ex + ez * ez);
        float e = atan2f(ey, horizontal);
        float cp = clampf((atan2f(ny, sqrtf(nx * nx + nz * nz)) - e) / dt, -2 * PI, 2 * PI);
        base_pitch = cut ? e : k->pitch;
        float g = e - base_pitch;
        f = g * PI / 4;
        if ((cp < 0) == (g < 0))
            f += cp;
        // Starting from the wanted rates leaves the limiter below nothing to ramp after a cut.
        if (cut) {
            yaw_rate = a;
            pitch_rate = f;
        } else {
            yaw_rate = k->yaw_rate;
            pitch_rate = k->pitch_rate;
        }
        if (k->autofov_size > 0) {
            float dist = sqrtf(ex * ex + ey * ey + ez * ez);
            // Twice the half angle, in degrees: size 5 at distance 50 gives about 11.4.
            float w = atan2f(k->autofov_size, dist) * 360 / PI;
            if (cut) {
                k->fov = w;
            } else {
                // The zoom slows as it closes in: 10 degrees off it changes by 21 a second. The
                // added 1 lets it arrive, and the comparisons below stop it from overshooting.
                float step = dt * (2 * fabsf(k->fov - w) + 1);
                if (k->fov < w)
                    k->fov = k->fov + step > w ? w : k->fov + step;
                else
                    k->fov = k->fov - step < w ? w : k->fov - step;
            }
        }
    }
    // Rates feed into the next tick, so a non-finite one would otherwise persist.
    if (!std::isfinite(yaw_rate))
        yaw_rate = 0;
    if (!std::isfinite(pitch_rate))
        pitch_rate = 0;
    // Largest rate change in one tick; reaching the full steering rate of 3 * PI / 8 from rest
    // takes 0.375 seconds.
    float max_step = PI * dt;
    float r = yaw_rate + clampf(a - yaw_rate, -max_step, max_step);
    k->yaw_rate = r;
    k->yaw = base_yaw + r * dt;
    if (k->yaw > PI)
        k->yaw -= 2 * PI;
    if (k->yaw < -PI)
        k->yaw += 2 * PI;
    float q = pitch_rate + clampf(f - pitch_rate, -max_step, max_step);
    k->pitch_rate = q;
    k->pitch = clampf(base_pitch + q * dt, -PI / 2, PI / 2);
}

// Handles one tick: the director toggle, a possible cut, aiming the selected camera, then flying
// the free one. The cut must be settled before camera_smooth, which uses it to drop the old
// angles.
void tv_camera_control(int slot, const float *sums, int paused)
{
    float dab = sums[CONTROL_DAB];
    // Reacts to the rising edge, so holding the control flips the director once.
    if (dab >= 0.5f && g_tv_previous_dab < 0.5f)
        g_tv_director = !g_tv_director;
    g_tv_previous_dab = dab;
    int cut = 0;
    Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    if (g_tv_director && bike) {
        int c = director_gate_camera(bike_get_gates_passed(bike));
        // A gate without a camera keeps the current one, and the director does not take over while
        // g_tv_camera is -1. Storing c makes the cut last a single tick.
        if (c != -1 && g_tv_camera != -1 && c != g_tv_camera) {
            g_tv_camera = c;
            cut = 1;
        }
    }
    float target[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    dBodyID body = bike ? bike_get_chassis_body(bike) : nullptr;
    if (body) {
        const dReal *p = dBodyGetPosition(body);
        const dReal *v = dBodyGetLinearVel(body);
        for (int k = 0; k < 3; k++) {
            target[k] = (float)p[k];
            // A paused bike keeps its velocity in the physics body; zeroing it here stops the aim
            // from leading a target that stands still.
            velocity[k] = paused ? 0 : (float)v[k];
        }
    }
    TrackCamera *camera = &g_free_camera;
    // Points into the shared array rather than at a copy, so each track camera keeps its own
    // angles and rates.
    if (g_tv_camera >= 0 && g_tv_camera < g_track_cameras.count)
        camera = (TrackCamera *)g_track_cameras.data + g_tv_camera;
    else
        cut = 0;
    if (body)
        camera_smooth(camera, sums, target, velocity, cut);

    const float dt = (float)TICK_SECONDS;
    float s = g_free_camera_speed;
    // The drag of 60 below also applies while accelerating, so throttle from rest gains a net 20 a
    // second.
    if (sums[CONTROL_THROTTLE] > 0.5f)
        s = fminf(s + 80 * dt, 100);
    if (sums[CONTROL_FRONT_BRAKE] > 0.5f)
        s = fmaxf(s - 80 * dt, -100);
    // Stopping at 0 keeps the drag from pushing the camera the other way.
    if (s > 0)
        s = fmaxf(s - 60 * dt, 0);
    else if (s < 0)
        s = fminf(s + 60 * dt, 0);
    g_free_camera_speed = s;
    if (fabsf(s) > 0.0001f) {
        float step = s * dt;
        TrackCamera *fc = &g_free_camera;
        // Uses the same angle convention as camera_smooth: yaw 0 faces +z and positive pitch looks
        // up.
        fc->position[0] += sinf(fc->yaw) * cosf(fc->pitch) * step;
        fc->position[1] += sinf(fc->pitch) * step;
        fc->position[2] += cosf(fc->yaw) * cosf(fc->pitch) * step;
        if (g_terrain) {
            float floor_y = terrain_height_smoothed(g_terrain, fc->position[0], fc->position[2], 10) + 2;
            if (fc->position[1] < floor_y)
                fc->position[1] = floor_y;
        }
    }
    // Runs after camera_smooth, so the setting overrides any zoom applied to the free camera.
    g_free_camera.fov = (float)g_cfg_field_of_view.value;
}

void camera_listener(const float position[3], const float matrix[9], const float velocity[3], EngineListener *out)
{
    for (int k = 0; k < 3; k++) {
        out->position[k] = position[k];
        out->velocity[k] = velocity[k];
        // Takes the first matrix column, where chase_camera_place stores the right axis.
        out->right[k] = matrix[k * 3 + 0];
    }
}
