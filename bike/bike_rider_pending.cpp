// First forms of the rider's separation, remount and foot points: enough for
// the bike to ride and count a crash down. The crash and rider-animation work
// replaces this file.
#include "bike/physics.h"

void rider_separation_check(Bike *) {}

// Counts the time on the ground down; the remount itself comes with the crash
// work, so until then the rider stays off the bike.
void crash_recovery_step(Bike *bike)
{
    if (bike->crash_timer > 0)
        bike->crash_timer -= 1;
}

void foot_points_update(Bike *) {}
