// The rider thrown off: the joint let go, the feet starting from where the
// pose put them, and the time on the ground by crash count.
#include "bike/rider/crash.h"

#include "bike/physics/physics.h"

int32_t g_knockout[16];

void rider_crash(Bike *bike)
{
    dJointAttach(bike->joints[JOINT_RIDER], nullptr, nullptr);
    float feet[2][3];
    rider_limb_targets(bike, feet[0], nullptr, feet[1], nullptr);
    dBodyID rider = bike->bodies[BODY_RIDER];
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        dBodyGetPointVel(rider, feet[f][0], feet[f][1], feet[f][2], v);
        for (int i = 0; i < 3; i++) {
            bike->foot_points[f].position[i] = feet[f][i];
            bike->foot_points[f].velocity[i] = (float)v[i];
        }
    }
    int n = bike->crash_count < 0 ? 0 : (bike->crash_count > 15 ? 15 : bike->crash_count);
    bike->crash_timer = 512 + g_knockout[n];
    bike->crash_count += 1;
    bike->crash_ticks = 0;
}
