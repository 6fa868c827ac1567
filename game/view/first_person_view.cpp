// The first-person view: the camera rides on the rider's body.
#include "game/view/camera.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "game/shell/settings.h"
#include "game/view/views.h"
#include "game/view/world.h"

#include <cmath>
#include <cstdio>

// Draws the scene from a point fixed to the rider's body. The height setting picks the eye point
// in the body's frame, the physics body carries it into the world, and its rotation, tilted by the
// angle setting, becomes the camera matrix. The body's velocity is left in g_listener_velocity for
// the engine sound.
void first_person_eye_local(float height, float out[3])
{
    static const float P0[3] = {0, 0.5f, -0.4f};
    static const float P1[3] = {0, 1.058383f, -1.19337f};
    // Height is not clamped: 0 gives P0, 1 gives P1, 0.5 gives about (0, 0.779, -0.797), and other
    // values run on along the line.
    for (int k = 0; k < 3; k++)
        out[k] = P0[k] + (P1[k] - P0[k]) * height;
}

void first_person_tilt(float m[9], float angle_degrees)
{
    float a = angle_degrees * (float)M_PI / 180;
    float c = cosf(a), s = sinf(a);
    // Mixing columns 1 and 2 turns the view about its own x axis, column 0, however the body is
    // leaning.
    for (int r = 0; r < 3; r++) {
        float y = m[r * 3 + 1], z = m[r * 3 + 2];
        m[r * 3 + 1] = c * y - s * z;
        m[r * 3 + 2] = s * y + c * z;
    }
}

void first_person_view_draw(dBodyID body, int viewed_slot)
{
    if (!body)
        return;
    float local[3];
    first_person_eye_local((float)g_cfg_first_person_height.value, local);
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    float eye[3] = {(float)p[0], (float)p[1], (float)p[2]};
    const dReal *R = dBodyGetRotation(body);
    float m[9];
    // ODE stores a rotation as rows of four values, hence the stride of 4; the fourth is padding.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m[r * 3 + c] = (float)R[r * 4 + c];
    if (g_print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_tick * TICK_SECONDS, eye[0], eye[1],
               eye[2], m[0], m[3], m[6], m[2], m[5], m[8]);
    first_person_tilt(m, (float)g_cfg_first_person_angle.value);
    const dReal *v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++)
        g_listener_velocity[k] = (float)v[k];
    world_render(eye, m, (float)g_cfg_field_of_view.value, viewed_slot);
}
