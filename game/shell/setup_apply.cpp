// Hands the menu values of the bike setup to the player's bike, in the
// physics' units. A moving bike keeps its setup: the rider stops first.
#include "bike/physics/bike.h"
#include "files/services.h"
#include "game/globals.h"
#include "game/shell/settings.h"

#include <cmath>

#define DEGREES_TO_RADIANS 0.017453292519943295
#define MPH_TO_FEET_PER_SECOND 1.4666666666666666
#define SETUP_STILL_SPEED 0.125  // ft/s
#define SETUP_REFUSAL_QUIET_SECONDS 10.0

// The first refusal of a run is silent.
double g_setup_refused_clock = -20;

// For sliders whose number already has the unit the setter takes; only the double is narrowed to
// float.
static float v(const SliderWidget &slider)
{
    return (float)slider.value;
}

// High-speed damping: 0.25 at 0, 1 at 50, 4 at 100.
static float damping_factor(const SliderWidget &slider)
{
    // Every 25 steps double the factor: at 75 the exponent is 0.04 * 75 - 2 = 1, which gives 2.
    return (float)pow(2.0, 0.04 * slider.value - 2);
}

// Low-speed damping: -1 .. 1.
static float slow_damping(const SliderWidget &slider)
{
    // Linear and centred on 50, which gives 0; 75 gives 0.5.
    return (float)(0.02 * slider.value - 1);
}

// Turns a percentage slider into a ratio, so 50 becomes 0.5 and 100 becomes 1.
static float fraction(const SliderWidget &slider)
{
    return (float)(0.01 * slider.value);
}

// Indexed by the menu option, whose order differs from the physics' numbering: option 1 sends 3
// and option 2 sends 2. Reordering the menu options means reordering this table.
static const int STOP_WHEELIES_VALUES[3] = {0, 3, 2};

void setup_apply_at_speed(Bike *bike, double speed)
{
    // This test comes before any setter, so a refused call changes nothing on the bike and a setup
    // is never half applied.
    if (speed > SETUP_STILL_SPEED) {
        // The message appears only when the previous refusal was less than ten seconds ago.
        // Refusals at clock 100 and 104 print on the second one; another at 120 is silent again,
        // because 16 seconds have passed.
        if (g_clock - g_setup_refused_clock < SETUP_REFUSAL_QUIET_SECONDS)
            message_print("Settings not applied.  Mechanic can't keep up error.");
        // Silent refusals are recorded too, so each one restarts the ten seconds.
        g_setup_refused_clock = g_clock;
        return;
    }
    if (!bike)
        return;
    // The Stability level itself is not sent. It acts through the advanced sliders that
    // stability_preset fills in, and those are what the setters below receive.
    bike_set_leveling(bike, v(g_cfg_leveling));
    bike_set_roll_damping(bike, v(g_cfg_roll_damping));
    bike_set_roll_limit_angle(bike, (float)(g_cfg_roll_limit_angle.value * DEGREES_TO_RADIANS));
    bike_set_roll_limit_factor(bike, v(g_cfg_roll_limit_factor));
    bike_set_steering_damping(bike, v(g_cfg_steering_damping));
    bike_set_steering_strength(bike, v(g_cfg_steering_strength));
    bike_set_max_steering_force(bike, v(g_cfg_max_steering_force));
    // The override leaves the menu record alone, so the player's own choice is still there to be
    // shown and saved.
    bike_set_arcade(bike, g_arcade_disabled ? 0 : g_cfg_arcade.index);
    bike_set_front_brake_antilock(bike, g_cfg_front_brake.index);
    bike_set_rear_brake_antilock(bike, g_cfg_rear_brake.index);
    int wheelies = g_cfg_stop_wheelies.index;
    // An index outside the table sends 0, the same as the first option.
    bike_set_stop_wheelies(bike, wheelies >= 0 && wheelies < 3 ? STOP_WHEELIES_VALUES[wheelies] : 0);
    bike_set_auto_shift(bike, g_cfg_auto_shift.index);
    bike_set_auto_dab(bike, g_cfg_auto_dab.index);
    bike_set_auto_align(bike, g_cfg_auto_align.index);
    bike_set_direct_steering(bike, v(g_cfg_direct_steering));
    bike_set_slow_damping_speed(bike, v(g_cfg_slow_damping_speed));
    bike_set_slow_damping_factor(bike, v(g_cfg_slow_damping_factor));
    bike_set_land_damping_falloff(bike, v(g_cfg_land_damping_falloff));
    bike_set_land_damping_factor(bike, v(g_cfg_land_damping_factor));
    bike_set_full_lock_speed(bike, v(g_cfg_full_lock_speed));
    bike_set_restricted_lock_speed(bike, v(g_cfg_restricted_lock_speed));
    bike_set_restricted_lock(bike, (float)(g_cfg_restricted_lock.value * DEGREES_TO_RADIANS));
    bike_set_auto_clutch_rpms(bike, v(g_cfg_auto_clutch_rpms));
    bike_set_brake_torque(bike, v(g_cfg_brake_torque));
    bike_set_rear_brake_torque(bike, v(g_cfg_rear_brake_torque));
    // The slider is in miles per hour and the physics in feet per second: 15 becomes 22.
    bike_set_max_dab_speed(bike, (float)(g_cfg_max_dab_speed.value * MPH_TO_FEET_PER_SECOND));
    bike_set_sprockets(bike, v(g_cfg_front_sprocket_adjustment), v(g_cfg_rear_sprocket_adjustment));
    bike_set_fork(bike, damping_factor(g_cfg_fork_compression_adjustment),
                  slow_damping(g_cfg_fork_slow_compression_adjustment), damping_factor(g_cfg_fork_rebound_adjustment),
                  slow_damping(g_cfg_fork_slow_rebound_adjustment), fraction(g_cfg_fork_spring_rate_adjustment),
                  fraction(g_cfg_fork_preload_adjustment), fraction(g_cfg_fork_oil_level_adjustment));
    bike_set_shock(bike, damping_factor(g_cfg_shock_compression_adjustment),
                   slow_damping(g_cfg_shock_slow_compression_adjustment),
                   damping_factor(g_cfg_shock_rebound_adjustment), slow_damping(g_cfg_shock_slow_rebound_adjustment),
                   fraction(g_cfg_shock_spring_rate_adjustment), fraction(g_cfg_shock_preload_adjustment));
    bike_set_rider_springs(bike, fraction(g_cfg_rider_yspring), fraction(g_cfg_rider_zspring));
    bike_set_rider_damping(bike, fraction(g_cfg_rider_ydamping), fraction(g_cfg_rider_zdamping));
    bike_set_rider_mass_distribution(bike, v(g_cfg_rider_mass_distribution));
}

// Measures the chassis speed and leaves the decision to setup_apply_at_speed. The null test has to
// come first, since the velocity is read from the bike.
void setup_apply(Bike *bike)
{
    if (!bike)
        return;
    // All three axes count, so a bike that is falling or sliding sideways is moving too. A
    // velocity of (0.1, 0, 0.1) has length 0.141 and is refused.
    const dReal *velocity = dBodyGetLinearVel(bike_get_chassis_body(bike));
    double speed = sqrt((double)velocity[0] * velocity[0] + (double)velocity[1] * velocity[1] +
                        (double)velocity[2] * velocity[2]);
    setup_apply_at_speed(bike, speed);
}
