// The per-tick physics of one bike and its rider: the step and its parts
// (engine and drivetrain, brakes, suspension and rider hold, steering, dab
// and back-up help), and the bike's contacts with the ground.
#pragma once

#include "bike/physics/bike.h"

// One tick of the bike's own physics, after the world step: forces, motors
// and one-step joints that act in the next world step.
void bike_physics_step(Bike *bike);

// Engine, drivetrain, gears and brakes (bike_engine.cpp).
float engine_torque(const Bike *bike);  // lbf ft at the current speed and throttle
float engine_rpm(const Bike *bike);
// Engine turns per rear-wheel turn in the current gear (0 for a gear the model lacks).
float drive_reduction(const Bike *bike);
void auto_shift_update(Bike *bike);
void drivetrain_apply(Bike *bike);
void brakes_apply(Bike *bike);

// Suspension, rider hold and the joints' leftover forces (bike_suspension.cpp).
// Damping force for a speed (negative compressing): compression coefficient
// and constant, rebound coefficient and constant.
float suspension_damper_force(float v, float compression, float compression_constant, float rebound,
                              float rebound_constant);
// The fork's air column compressed by x (ft) of travel T: 0 at full extension.
float fork_air_spring_force(float x, float travel, float oil_level);
// The rear linkage: shock travel (ft) at swingarm fraction u and d travel / du.
void shock_leverage(const BikeInfo *info, float u, float *travel, float *slope);
void fork_suspension_apply(Bike *bike);
void shock_suspension_apply(Bike *bike);
void rider_springs_apply(Bike *bike);
void joint_forces_cancel(Bike *bike);

// Steering (bike_steering.cpp).
// The steering axis in the chassis frame, unit length, pointing up the fork.
void steering_axis(const Bike *bike, float axis[3]);
void steering_torque(Bike *bike, float torque);
float front_slip_angle(const Bike *bike);
float steering_servo(const Bike *bike, float target);
// The largest steering angle allowed at front wheel speed vf on ground of grip mu.
float steering_lock_angle(const Bike *bike, float vf, float mu);
void steering_controller(Bike *bike);
void arcade_steering(Bike *bike);
void steering_damping_apply(Bike *bike);
// The damper's torque for an angular velocity w (world frame, rad/s): on the
// front wheel against w less its spin about the axle, the reaction on the
// chassis.
void steering_damping_torque(Bike *bike, const double w[3]);
// A one-step angular motor turning the chassis about the world vertical.
void bike_chassis_yaw_motor(Bike *bike, float vel, float fmax);

// Dab, back-up and balance help (bike_dab.cpp).
int auto_dab_check(const Bike *bike, float v2);
void auto_dab_apply(Bike *bike, float v2);
void back_up_assist(Bike *bike);
void dab_assist(Bike *bike);

// Crashes and remounts, foot points (rider_separation.cpp, foot_points.cpp).
void rider_separation_check(Bike *bike);
void crash_recovery_step(Bike *bike);
void foot_points_update(Bike *bike);

// Racing lines and timing (bike/autopilot/racing_line.h and bike/autopilot/gates.h).
// 1 and the world point the realign after a fall steers to; 0 when there is none.
int line_target_point(const Bike *bike, float target[3]);
// 1 when the rider has finished the race (latched in finished).
int bike_check_finished(Bike *bike);

// Ground contacts (bike_collide_terrain.cpp).
// Wheels and body shapes against g_terrain; nonzero when anything touched.
int bike_collide_terrain(Bike *bike);
// The rider comes off: the rider joint let go, the feet where they are, the
// crash timer started.
void rider_crash(Bike *bike);

// Bike body helpers.
inline int wheel_in_contact(const WheelContact *wheel) { return wheel->contact.depth > 0; }
float body_speed(dBodyID body);
