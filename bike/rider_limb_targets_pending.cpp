// First form of the rider's foot targets: the feet on the pegs, drawn outwards,
// up and back while a crash runs. The rider-animation work replaces this file
// with the full targets (the foot put down while dabbing).
#include "bike/bike_state.h"

void rider_limb_targets(const Bike *bike, float left_foot[3], float *left_value, float right_foot[3],
                        float *right_value)
{
    const BikeInfo *info = &bike->info;
    float crash = bike->crash_timer > 0 ? (bike->crash_timer >= 128 ? 1.0f : bike->crash_timer / 128.0f) : 0.0f;
    float *feet[2] = {left_foot, right_foot};
    for (int f = 0; f < 2; f++) {
        const float *peg = info->foot_peg_points[f];
        float outwards = peg[0] >= 0 ? 0.5f : -0.5f;
        dVector3 world;
        dBodyGetRelPointPos(bike->bodies[BODY_CHASSIS], peg[0] + outwards * crash, peg[1] + 1.75f * crash,
                            peg[2] + 1.0f * crash, world);
        for (int i = 0; i < 3; i++)
            feet[f][i] = (float)world[i];
    }
    if (left_value)
        *left_value = 0;
    if (right_value)
        *right_value = 0;
}
