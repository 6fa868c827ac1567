/*
 * Lets a bike stand for ten printed steps with automatic dabbing, then holds the throttle open
 * with automatic shifting, printing telemetry to be read by eye; the test body itself checks no
 * value.
 */
#include "tests/bike/riding_fixture.h"

#include <cstdio>

namespace {

TEST_F(RidingTest, Explore)
{
    ground_make(7, 4.0f);
    bike_at(256, 400);
    bike_set_auto_dab(bike, 1);
    for (int s = 0; s < 10; s++) {
        run(1);
        printf("t=%d speed=%.3f lean=%.3f fork=%.3f shock=%.3f y=%.3f rider_y=%.3f dab=%.2f\n", s + 1, speed(), lean(),
               dJointGetSliderPosition(bike->joints[JOINT_FORK_SLIDER]),
               dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]), chassis_pos()[1],
               dBodyGetPosition(bike->bodies[BODY_RIDER])[1], bike->dab_level);
    }
    controls.throttle = 1;
    bike_set_auto_shift(bike, 1);
    // 40 steps of 0.25 make the printed t run from 0.25 to 10.00, counted afresh from the opened
    // throttle.
    for (int s = 0; s < 40; s++) {
        run(0.25);
        printf("t=%.2f speed=%.3f lean=%.3f gear=%d rpm=%.0f z=%.1f y=%.3f\n", (s + 1) * 0.25, speed(), lean(),
               bike->gear, engine_rpm(bike), chassis_pos()[2], chassis_pos()[1]);
    }
}

} // namespace
