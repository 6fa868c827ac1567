// One tick of a bike's own physics. It runs after the world step, so all it
// adds (forces, motor settings, one-step joints) acts in the next one.
#include "bike/physics/physics.h"

#include "bike/physics/race_clock.h"

#include <cmath>

// Advances one bike by a single tick: falls, take-off and crash are updated first, then rider
// help, springs, steering, drivetrain and brakes add their forces. The rider help may overwrite
// the dab and brake inputs, so these are saved before it and put back once the forces are in. A
// bike that is not awake enough only gets its foot points updated; its timers and velocity history
// stand still.
static const double H = 0.0078125;

float body_speed(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static void takeoff_and_landing(Bike *bike)
{
    if (wheel_in_contact(&bike->front_contact) || wheel_in_contact(&bike->rear_contact)) {
        if (bike->takeoff_tick > bike->landing_tick)
            bike->landing_tick = g_tick;
    } else if (dBodyGetLinearVel(bike->bodies[BODY_CHASSIS])[1] < 0 && bike->takeoff_tick <= bike->landing_tick) {
        // The tick is taken when the chassis starts to sink with both wheels clear, not when the
        // wheels leave the ground. A takeoff tick above the landing tick then means airborne until
        // a wheel touches.
        bike->takeoff_tick = g_tick;
    }
}

void bike_physics_step(Bike *bike)
{
    if (bike->awake_level <= BIKE_AWAKE_THRESHOLD) {
        foot_points_update(bike);
        return;
    }
    dBodyID chassis = bike->bodies[BODY_CHASSIS];
    float speed = body_speed(chassis);
    // With H at 1/128, 2.0 is 256 ticks: after a start at tick 1000 the first possible fall is
    // tick 1257. Nothing in this step clears the flag again.
    if (!bike->fallen && g_tick * H > g_start_tick * H + 2.0 && speed < 5)
        bike->fallen = 1;

    if (bike->contact_timer < -1)
        bike->contact_timer += 1;
    else if (bike->contact_timer > 1)
        bike->contact_timer -= 1;
    else
        bike->contact_timer = 0;

    takeoff_and_landing(bike);
    rider_separation_check(bike);
    if (bike->crash_timer > 0)
        crash_recovery_step(bike);

    // The help below may hold the dab and the brakes for this tick only.
    float dab = bike->dab, front_brake = bike->front_brake_input, rear_brake = bike->rear_brake_input;
    float v2 = speed * speed;
    if (bike->back_up > 0 && v2 < BIKE_STOP_SPEED * BIKE_STOP_SPEED)
        back_up_assist(bike);
    else
        auto_dab_apply(bike, v2);

    rider_springs_apply(bike);
    fork_suspension_apply(bike);
    shock_suspension_apply(bike);
    if (!(bike->options2 & BIKE_OPT2_ARCADE))
        steering_controller(bike);
    else if (bike->crash_timer <= 0)
        arcade_steering(bike);
    auto_shift_update(bike);
    drivetrain_apply(bike);
    brakes_apply(bike);
    steering_damping_apply(bike);
    joint_forces_cancel(bike);
    dab_assist(bike);

    bike->dab = dab;
    bike->front_brake_input = front_brake;
    bike->rear_brake_input = rear_brake;
    foot_points_update(bike);

    const dReal *rv = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
    // A ring of the last four awake ticks: tick 6 writes slot 2, over what tick 2 left.
    float *slot = bike->rider_velocity_history[g_tick & 3];
    slot[0] = (float)rv[0];
    slot[1] = (float)rv[1];
    slot[2] = (float)rv[2];
}
