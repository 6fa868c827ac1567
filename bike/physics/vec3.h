// Small float vector helpers for the rider's limb work.
#pragma once

#include <cmath>

inline float v3_dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void v3_sub(float out[3], const float a[3], const float b[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}
inline void v3_copy(float out[3], const float a[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i];
}
