// The bike setup as the physics uses it. Every setter clamps to a fixed range
// and stores what is left; none fails.
#include "bike/physics/bike.h"

#include "platform/vesk.h"

#include <cmath>
#include <cstring>

// Turns setup choices into the values stored on the bike, limiting each number before it is used.
// Plain settings are stored as clamped, while suspension and sprocket settings are combined with
// the model's figures in the bike's info, so that info must be filled in first and a later change
// to it needs the setters run again. Switches are packed as bits into two option bytes.
// bike_setup_defaults gives a bike a complete starting setup for suspension, gearing, steering and
// brakes, over which single setters can then be called.
static float clamp(float v, float lo, float hi)
{
    if (v != v)  // NaN takes the low end
        return lo;
    return v < lo ? lo : v > hi ? hi : v;
}

static float range_at(const float range[2], float fraction)
{
    float f = clamp(fraction, 0, 1);
    // Fraction 0 gives the first entry and 1 the second, so a range of 40 to 60 at 0.5 gives 50. A
    // range listed from high to low works too.
    return range[0] + f * (range[1] - range[0]);
}

void bike_set_leveling(Bike *bike, float value) { bike->leveling = clamp(value, 0, 100); }
void bike_set_roll_damping(Bike *bike, float value) { bike->roll_damping = clamp(value, 0, 100); }
// The limit is in radians, up to half a turn.
void bike_set_roll_limit_angle(Bike *bike, float value) { bike->roll_limit_angle = clamp(value, 0, (float)M_PI); }
void bike_set_roll_limit_factor(Bike *bike, float value) { bike->roll_limit_factor = clamp(value, 0, 64); }
void bike_set_steering_damping(Bike *bike, float value) { bike->steering_damping = clamp(value, 0, 100); }
void bike_set_steering_strength(Bike *bike, float value) { bike->steering_strength = clamp(value, 0, 100); }
void bike_set_max_steering_force(Bike *bike, float value) { bike->max_steering_force = clamp(value, 0, 1000); }
void bike_set_direct_steering(Bike *bike, float value) { bike->direct_steering = clamp(value, 0, 1); }
void bike_set_slow_damping_speed(Bike *bike, float value) { bike->slow_damping_speed = clamp(value, 0, 100); }
void bike_set_slow_damping_factor(Bike *bike, float value) { bike->slow_damping_factor = clamp(value, 1, 10); }
void bike_set_land_damping_falloff(Bike *bike, float value) { bike->land_damping_falloff = clamp(value, 0, 0.5f); }
void bike_set_land_damping_factor(Bike *bike, float value) { bike->land_damping_factor = clamp(value, 1, 3); }
void bike_set_full_lock_speed(Bike *bike, float value) { bike->full_lock_speed = clamp(value, 1, 100); }
void bike_set_restricted_lock_speed(Bike *bike, float value) { bike->restricted_lock_speed = clamp(value, 1, 100); }
void bike_set_restricted_lock(Bike *bike, float value) { bike->restricted_lock = clamp(value, 0, (float)(M_PI / 4)); }
void bike_set_auto_clutch_rpms(Bike *bike, float value) { bike->auto_clutch_rpms = clamp(value, 0, 5000); }
void bike_set_brake_torque(Bike *bike, float value) { bike->brake_torque = clamp(value, 0, 500); }
void bike_set_rear_brake_torque(Bike *bike, float value) { bike->rear_brake_torque = clamp(value, 0, 500); }
// The dab always works up to at least 7 ft/s, whatever the setup asks for.
void bike_set_max_dab_speed(Bike *bike, float value) { bike->max_dab_speed = clamp(value, 7, 100); }

void bike_set_rider_mass_distribution(Bike *bike, float fraction)
{
    // The split is not kept as a setting here but passed straight on to the mass calculation.
    // bike_setup_defaults does not call this, so resetting the setup leaves the masses as they
    // were.
    bike_mass_chassis_and_rider(bike, clamp(fraction, 0.33f, 0.5f));
}

static float sprocket_teeth(float stock, float adjustment)
{
    // The floor comes after the sum, so a partial tooth is dropped: stock 13 with 1.7 gives 14,
    // and with -0.5 gives 12.
    float teeth = floorf(clamp(adjustment, -2, 2) + stock);
    // The minimum of 3 also keeps the front count, the divisor in bike_set_sprockets, above zero.
    return teeth < 3 ? 3 : teeth;
}

void bike_set_sprockets(Bike *bike, float front_adjustment, float rear_adjustment)
{
    float front = sprocket_teeth(bike->info.front_sprocket, front_adjustment);
    float rear = sprocket_teeth(bike->info.rear_sprocket, rear_adjustment);
    // Rear over front: 52 and 13 teeth give 4, and one more tooth in front lowers it to about
    // 3.71.
    bike->final_drive_ratio = rear / front;
}

void bike_set_fork(Bike *bike, float compression, float slow_compression, float rebound, float slow_rebound,
                   float spring_rate, float preload, float oil_level)
{
    const BikeInfo *info = &bike->info;
    // The damping settings are multipliers on the model's base values, so 1 means stock and the
    // range goes from a quarter to four times that.
    bike->fork_compression_damping = clamp(compression, 0.25f, 4) * info->fork_compression_base;
    // The slow settings are multipliers as well, but centred on 0: 0 switches the slow part off,
    // and a negative one gives it the opposite sign to the base.
    bike->fork_slow_compression_damping = clamp(slow_compression, -1, 1) * info->fork_slow_compression_base;
    bike->fork_rebound_damping = clamp(rebound, 0.25f, 4) * info->fork_rebound_base;
    bike->fork_slow_rebound_damping = clamp(slow_rebound, -1, 1) * info->fork_slow_rebound_base;
    // From here on the settings are fractions of the model's own ranges, not multipliers.
    bike->fork_spring_rate = range_at(info->fork_spring_range, spring_rate);
    bike->fork_preload = range_at(info->fork_preload_range, preload);
    bike->fork_oil_level = range_at(info->fork_oil_level_range, oil_level);
}

void bike_set_shock(Bike *bike, float compression, float slow_compression, float rebound, float slow_rebound,
                    float spring_rate, float preload)
{
    // Same scheme as the fork, with multipliers for damping and fractions for spring and preload,
    // but no oil level.
    const BikeInfo *info = &bike->info;
    bike->shock_compression_damping = clamp(compression, 0.25f, 4) * info->shock_compression_base;
    bike->shock_slow_compression_damping = clamp(slow_compression, -1, 1) * info->shock_slow_compression_base;
    bike->shock_rebound_damping = clamp(rebound, 0.25f, 4) * info->shock_rebound_base;
    bike->shock_slow_rebound_damping = clamp(slow_rebound, -1, 1) * info->shock_slow_rebound_base;
    bike->shock_spring_rate = range_at(info->shock_spring_range, spring_rate);
    bike->shock_preload = range_at(info->shock_preload_range, preload);
}

void bike_set_rider_springs(Bike *bike, float y, float z)
{
    bike->rider_yspring = clamp(y, 0, 1);
    bike->rider_zspring = clamp(z, 0, 1);
}

void bike_set_rider_damping(Bike *bike, float y, float z)
{
    bike->rider_ydamping = clamp(y, 0, 1);
    bike->rider_zdamping = clamp(z, 0, 1);
}

// Only the lowest bit of value counts: 1 and 3 set the option, 0 and 2 clear it. The other bits of
// the byte are kept.
static void bike_option_bit(uint8_t *options, int bit, int value)
{
    *options = (uint8_t)((*options & ~bit) | ((value & 1) ? bit : 0));
}

void bike_set_stop_wheelies(Bike *bike, int value)
{
    // This option is a two-bit level, not a switch. The old level is cleared before the new one is
    // put in, and only the low two bits of value are used, so 5 is stored as 1.
    bike->options = (uint8_t)((bike->options & ~BIKE_OPT_STOP_WHEELIES) |
                              ((value & 3) << BIKE_OPT_STOP_WHEELIES_SHIFT));
}

void bike_set_front_brake_antilock(Bike *bike, int value) { bike_option_bit(&bike->options, BIKE_OPT_FRONT_ANTILOCK, value); }
void bike_set_rear_brake_antilock(Bike *bike, int value) { bike_option_bit(&bike->options, BIKE_OPT_REAR_ANTILOCK, value); }
void bike_set_auto_shift(Bike *bike, int value) { bike_option_bit(&bike->options, BIKE_OPT_AUTO_SHIFT, value); }
void bike_set_auto_dab(Bike *bike, int value) { bike_option_bit(&bike->options, BIKE_OPT_AUTO_DAB, value); }
void bike_set_auto_align(Bike *bike, int value) { bike_option_bit(&bike->options, BIKE_OPT_AUTO_ALIGN, value); }
// Arcade lives in the second option byte. The physics step reads it each awake tick to choose the
// steering, so a change takes effect on the next one.
void bike_set_arcade(Bike *bike, int value) { bike_option_bit(&bike->options2, BIKE_OPT2_ARCADE, value); }

// The computer riders' personalities by name, in the order of their table;
// entry 0 stands for "no computer rider" and is never chosen by name.
static const char *const AUTOPILOT_PERSONALITY_NAMES[] = {"empty", "quon", "zephor", "flet", "tester"};

void bike_set_autopilot_personality(Bike *bike, const char *name)
{
    // The bound must follow the length of the name table. The match is exact, including case, and
    // a null name matches nothing.
    for (int i = 1; i < 5; i++)
        if (name && strcmp(name, AUTOPILOT_PERSONALITY_NAMES[i]) == 0) {
            bike->autopilot_personality = i;
            return;
        }
    vesk_log("auto pilot personality '%s' not found\n", name ? name : "");
    // An unknown or null name still leaves a valid choice, entry 1, after the message is logged.
    bike->autopilot_personality = 1;
}

void bike_setup_defaults(Bike *bike)
{
    const BikeInfo *info = &bike->info;
    // Gives the same tooth counts as bike_set_sprockets with both adjustments at 0, including the
    // floor and the minimum of 3.
    float front = floorf(info->front_sprocket), rear = floorf(info->rear_sprocket);
    bike->final_drive_ratio = (rear < 3 ? 3 : rear) / (front < 3 ? 3 : front);
    // Stock fast damping, no slow damping, spring and preload in the middle of their ranges, oil
    // level at the first end of its range.
    bike_set_fork(bike, 1, 0, 1, 0, 0.5f, 0.5f, 0);
    // These six lines store what bike_set_shock would for 1, 0, 1, 0, 0.5, 0.5.
    bike->shock_compression_damping = info->shock_compression_base;
    bike->shock_slow_compression_damping = 0;
    bike->shock_rebound_damping = info->shock_rebound_base;
    bike->shock_slow_rebound_damping = 0;
    bike->shock_spring_rate = range_at(info->shock_spring_range, 0.5f);
    bike->shock_preload = range_at(info->shock_preload_range, 0.5f);
    bike->rider_yspring = bike->rider_ydamping = bike->rider_zspring = bike->rider_zdamping = 0.5f;
    bike->roll_damping = 60;
    bike->leveling = 20;
    bike->roll_limit_factor = 10;
    bike->roll_limit_angle = (float)(M_PI / 4);
    bike->steering_damping = 45;
    bike->steering_strength = 75;
    bike->max_steering_force = 400;
    bike->direct_steering = 1;
    bike->slow_damping_speed = 0;
    bike->slow_damping_factor = 1;
    bike->land_damping_falloff = 0.25f;
    bike->land_damping_factor = 2;
    bike->auto_clutch_rpms = 5000;
    bike->brake_torque = 250;
    bike->rear_brake_torque = 250;
    bike->max_dab_speed = 30;
    bike->full_lock_speed = 10;
    bike->restricted_lock_speed = 50;
    // In radians like the pi/4 limit in its setter, about 5 degrees.
    bike->restricted_lock = 0.0872664600610733f;
    // The whole first byte is replaced, so earlier choices such as antilock or auto shift are
    // lost. In the second byte only the arcade bit is cleared and the rest survives.
    bike->options = BIKE_OPTIONS_DEFAULT;
    bike->options2 &= (uint8_t)~BIKE_OPT2_ARCADE;
}
