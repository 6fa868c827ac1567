// The camera matrices: yaw and pitch, and a unit quaternion.
#include "game/view/world.h"

#include <cmath>

void yaw_pitch_matrix(float out[9], float pitch, float yaw)
{
    float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    // R_y(yaw) R_x(pitch), then the first and third rows negated.
    float m[9] = {cy, sy * sp, sy * cp, 0, cp, -sp, -sy, cy * sp, cy * cp};
    for (int c = 0; c < 3; c++) {
        out[c] = -m[c];
        out[3 + c] = m[3 + c];
        out[6 + c] = -m[6 + c];
    }
}

void quat_matrix(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * y * y - 2 * z * z;
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * x * x - 2 * z * z;
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * x * x - 2 * y * y;
}
