// Control inputs, written every tick before the physics step. While the rider
// is off the bike the inputs that would move it are held at 0.
#include "bike/physics/bike.h"

static float clamp(float v, float lo, float hi)
{
    if (v != v)  // a NaN input counts as released
        v = 0;
    return v < lo ? lo : v > hi ? hi : v;
}

static int bike_crashed(const Bike *bike)
{
    return bike->crash_timer > 0;
}

void bike_set_throttle(Bike *bike, float value)
{
    bike->throttle = bike_crashed(bike) ? 0 : clamp(value, 0, 1);
}

void bike_set_clutch(Bike *bike, float value)
{
    bike->clutch = clamp(value, 0, 1);
}

void bike_set_front_brake(Bike *bike, float value)
{
    bike->front_brake_input = clamp(value, 0, 1);
}

void bike_set_rear_brake(Bike *bike, float value)
{
    bike->rear_brake_input = clamp(value, 0, 1);
}

void bike_set_steer(Bike *bike, float value)
{
    bike->steer = clamp(value, -1, 1);
}

void bike_set_dab(Bike *bike, float value)
{
    bike->dab = bike_crashed(bike) ? 0 : clamp(value, 0, 1);
}

void bike_set_back_up(Bike *bike, float value)
{
    bike->back_up = bike_crashed(bike) ? 0 : clamp(value, 0, 1);
}

void bike_set_lean(Bike *bike, float value)
{
    bike->lean = bike_crashed(bike) ? 0 : clamp(value, -1, 1);
}

void bike_shift(Bike *bike, int request)
{
    // An ignored request leaves shift_request alone, so a shift still held when
    // a crash ends is taken then; callers send 0 on release, one gear a press.
    if (bike_crashed(bike) || request == bike->shift_request || request < -1 || request > 1)
        return;
    bike->shift_request = request;
    int g = bike->gear + request;
    g = g < 0 ? 0 : g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g;
    while (g > 0 && !(bike->info.gear_ratios[g] > 0))
        g--;
    bike->gear = g;
}
