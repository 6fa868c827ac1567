// Plain reads of a bike for the game, the HUD and the telemetry graphs.
#include "bike/physics/bike.h"

#include "render/texture.h"

// Hands out a bike's controls, bodies, names and suspension readings without changing the bike.
// Most of it returns stored fields or looks up a texture name. The two telemetry functions read
// the joints instead, scale travel by the model's limits and share damping_ratio for the low-speed
// share of the damping.
float bike_get_throttle(const Bike *bike) { return bike->throttle; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
int bike_get_gear(const Bike *bike) { return bike->gear; }
dBodyID bike_get_chassis_body(const Bike *bike) { return bike->bodies[BODY_CHASSIS]; }
dBodyID bike_get_rider_body(const Bike *bike) { return bike->bodies[BODY_RIDER]; }
const char *bike_get_model_name(const Bike *bike) { return bike->info.model_name; }
const char *bike_get_class(const Bike *bike) { return bike->info.class_name; }
const char *bike_get_number(const Bike *bike) { return bike->number; }
const char *bike_get_rider_texture(const Bike *bike) { return texture_name(bike->rider_texture); }
const char *bike_get_head_texture(const Bike *bike) { return texture_name(bike->head_texture); }
const char *bike_get_bike_texture(const Bike *bike) { return texture_name(bike->bike_texture); }
const char *bike_get_wheel_texture(const Bike *bike) { return texture_name(bike->wheel_texture); }

int bike_has_fallen(const Bike *bike)
{
    // The fallen flag itself stays set after the finish; it is only hidden here, so a finished
    // bike reports 0.
    return bike->fallen && !bike->finished ? 1 : 0;
}

int bike_state_record_size(int record_type)
{
    return record_type == 4 ? 26 : record_type == 5 ? 39 : 0;
}

// How much of the damping is the low-speed part: the slow base against the
// slow base plus the speed-scaled one. A slow base of 0 has no slow part at
// any speed, which is also the answer at rest.
static float damping_ratio(float speed, float fast_compression, float slow_compression, float fast_rebound,
                           float slow_rebound)
{
    // The sign of the speed picks the direction: zero and up is rebound, below zero compression.
    // The compression branch subtracts because its speed is negative, which makes the fast part
    // add up. At speed -2 with slow 4 and fast 3 the total is 4 + 6 = 10 and the ratio 0.4.
    float slow = speed >= 0 ? slow_rebound : slow_compression;
    float total = speed >= 0 ? slow_rebound + speed * fast_rebound : slow_compression - speed * fast_compression;
    if (slow == 0 || total == 0)
        return 0;
    return slow / total;
}

void bike_fork_telemetry(const Bike *bike, float *travel, float *speed, float *ratio)
{
    const BikeInfo *info = &bike->info;
    dJointID slider = bike->joints[JOINT_FORK_SLIDER];
    // The slider runs negative as the fork compresses, hence the minus in the travel: -0.5 of a
    // 1.0 travel reads as 0.5. The result is not clamped, unlike the shock's.
    float position = (float)dJointGetSliderPosition(slider);
    float rate = (float)dJointGetSliderPositionRate(slider);
    *travel = -position / info->fork_travel;
    *speed = rate;
    *ratio = damping_ratio(rate, info->fork_compression_base, info->fork_slow_compression_base,
                           info->fork_rebound_base, info->fork_slow_rebound_base);
}

void bike_shock_telemetry(const Bike *bike, float *travel, float *speed, float *ratio)
{
    const BikeInfo *info = &bike->info;
    dJointID hinge = bike->joints[JOINT_SWINGARM];
    float angle = (float)dJointGetHingeAngle(hinge);
    float rate = (float)dJointGetHingeAngleRate(hinge);
    float x = -angle / info->swingarm_max_angle;
    // Clamped before the leverage lookup, which takes this same fraction. The speed handed out,
    // and used for the ratio, is the hinge rate times that leverage, not the bare rate.
    x = x < 0 ? 0 : x > 1 ? 1 : x;
    *travel = x;
    *speed = rate * bike_info_linkage_leverage(info, x);
    *ratio = damping_ratio(*speed, info->shock_compression_base, info->shock_slow_compression_base,
                           info->shock_rebound_base, info->shock_slow_rebound_base);
}
