// One bike with its rider in the physics world: seven bodies held by six
// joints, the wheels' contact records, control inputs, engine state, the
// setup as the physics uses it, timing and line-learning state, the meshes,
// shapes and textures it is drawn and collided with, and its crash and sleep
// state.
#pragma once

#include "bike/physics/bike_info.h"
#include "bike/physics/contact.h"
#include "files/shape.h"
#include "platform/vesk_core.h"
#include "render/model.h"
#include "render/texture_id.h"
#include "track/timing_gates.h"  // LinePoint

#include <cstdint>
#include <ode/ode.h>


// Standing still (back-up, auto-dab, dab assistance, steering) and walking pace.
#define BIKE_STOP_SPEED 5.0f
#define BIKE_WALK_SPEED 15.0f

// Asleep means at or below this awake level: posed from records, not simulated.
#define BIKE_AWAKE_THRESHOLD 0.25f

#define BIKE_BODIES 7
#define BIKE_JOINTS 6
#define BIKE_NUMBER_CHARS 7
#define RUT_RING_SAMPLES 1024

#define NUMBER_PLATE_SIZE 128

enum BikeBody {
    BODY_CHASSIS = 0,
    BODY_FRONT_WHEEL = 1,
    BODY_REAR_WHEEL = 2,
    BODY_FORK_UPPER = 3,
    BODY_FORK_LOWER = 4,
    BODY_SWINGARM = 5,
    BODY_RIDER = 6,
};

enum BikeJoint {
    JOINT_FRONT_AXLE = 0,     // hinge fork lower - front wheel
    JOINT_REAR_AXLE = 1,      // hinge swingarm - rear wheel
    JOINT_STEERING = 2,       // hinge fork upper - chassis, stops -pi/4..pi/4
    JOINT_FORK_SLIDER = 3,    // slider fork upper - fork lower, -travel..0
    JOINT_SWINGARM = 4,       // hinge swingarm - chassis, -max angle..0
    JOINT_RIDER = 5,          // hinge-2 rider - chassis, detached while crashed
};

#define BIKE_OPT_STEER_CONTROLLER 0x01
#define BIKE_OPT_STOP_WHEELIES 0x06  // 0 no, 3 yes, 2 front brake only
#define BIKE_OPT_STOP_WHEELIES_SHIFT 1
#define BIKE_OPT_FRONT_ANTILOCK 0x08
#define BIKE_OPT_REAR_ANTILOCK 0x10
#define BIKE_OPT_AUTO_SHIFT 0x20
#define BIKE_OPT_AUTO_DAB 0x40
#define BIKE_OPT_AUTO_ALIGN 0x80
#define BIKE_OPT2_ARCADE 0x01
// What a new bike starts with: steering controller, wheelies stopped by the
// front brake only, front antilock, realign after a fall.
#define BIKE_OPTIONS_DEFAULT 0x8D

// The autopilot's traction tick before any traction limit.
#define BIKE_TRACTION_TICK_NONE (-1000000)

// Gates passed and the tick each entry of the race's gate sequence was crossed
// (int32, -1 = not crossed).
struct GateCrossings {
    int32_t gates_passed;
    GrowArray crossing_ticks;
};

// Where and how hard a wheel pushed the ground, dug later as a rut.
struct RutSample {
    float x, z;
    float force_x, force_z;
};

// One slot always stays free: empty when both indices are equal.
struct RutRing {
    RutSample samples[RUT_RING_SAMPLES];
    int32_t read;
    int32_t write;
};

struct FootPoint {
    float position[3];
    float velocity[3];
};

// The bike instance chapter and the physics chapters name some fields
// differently; the names here are the physics' ones:
//   front_brake, rear_brake          front_brake_input, rear_brake_input
//   drivetrain_torque                drive_angle
//   fork_compression .. _rebound     fork_compression_damping .. fork_slow_rebound_damping
//   shock_compression .. _rebound    shock_compression_damping .. shock_slow_rebound_damping
//   gates (count, ticks)             gates.gates_passed, gates.crossing_ticks
//   section_points                   line_buffers
//   section_state                    line_buffer_canceled
//   autopilot_state[8]               path_cursor, next_plan_section, last_progress_tick,
//                                    recovery_count, autopilot_personality, start_state,
//                                    prev_throttle, traction_tick
//   pair_state                       last_bike_contact_tick
//   steering_state                   landing_damping
//   separation_state[2]              takeoff_tick, landing_tick
//   left/right_foot(_velocity)       foot_points[2]
//   limb_anchors[4][3]               rider_velocity_history[4][3]
//   collision_timer                  contact_timer
//   steering_memory                  steer_overload
//   awake                            awake_level
//   first_contact_tick               first_bike_contact_tick
struct Bike {
    BikeInfo info;  // the physics and drawing read only this copy
    dBodyID bodies[BIKE_BODIES];  // BikeBody order
    dJointID joints[BIKE_JOINTS];  // BikeJoint order
    dJointFeedback joint_feedback[BIKE_JOINTS];
    WheelContact front_contact;
    WheelContact rear_contact;

    // Control inputs.
    float throttle;           // 0..1
    float clutch;             // 0..1, 1 = engaged
    float front_brake_input;  // 0..1
    float rear_brake_input;   // 0..1
    float steer;              // -1..1, positive asks for a right turn
    float dab;                // 0..1, 1 = seated with a foot down
    float dab_level;          // 0..1, how far the foot is down; the physics' own
    float back_up;            // 0..1
    float lean;               // -1..1, positive moves the rider to the rear
    int32_t gear;             // 0..5, 0 = first
    int32_t shift_request;    // the last shift request accepted: -1, 0 or 1

    // Engine and drivetrain.
    float drive_angle;        // where the rear wheel would stand if the clutch did not slip
    float engine_speed;       // rad/s
    float engine_inertia;
    float final_drive_ratio;  // rear teeth / front teeth

    // Suspension as the physics uses it.
    float fork_compression_damping;
    float fork_slow_compression_damping;
    float fork_rebound_damping;
    float fork_slow_rebound_damping;
    float fork_spring_rate;
    float fork_preload;
    float fork_oil_level;
    float shock_compression_damping;
    float shock_slow_compression_damping;
    float shock_rebound_damping;
    float shock_slow_rebound_damping;
    float shock_spring_rate;
    float shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;  // fractions 0..1

    // Timing and line learning.
    GateCrossings gates;
    GrowArray line_buffers[2];  // LinePoint
    int32_t line_buffer_canceled;

    // Computer rider.
    GrowArray autopilot_path;  // LinePoint
    int32_t path_cursor;
    int32_t next_plan_section;
    int32_t last_progress_tick;
    int32_t recovery_count;
    int32_t autopilot_personality;  // 0 = not a computer rider
    float start_state;
    float prev_throttle;
    int32_t traction_tick;
    int32_t followed_lines[4];

    float total_mass;  // the seven bodies' masses at creation

    // Setup values, in the physics' units.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;  // rad
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;
    float land_damping_falloff;
    float land_damping_factor;
    float auto_clutch_rpms;
    float brake_torque;
    float rear_brake_torque;
    float max_dab_speed;  // ft/s
    float full_lock_speed;
    float restricted_lock_speed;
    float restricted_lock;  // rad

    // Resources. Models and textures other than the number plate belong to the
    // model cache and the texture table; the shapes are the bike's own.
    Model *frame_model;
    Shape *frame_shape;
    TextureId bike_texture, bike_normal_map, bike_specular_map;
    Model *fork_upper_model;
    Shape *fork_upper_shape;
    Model *fork_lower_model;
    Shape *fork_lower_shape;
    Model *swingarm_model;
    Shape *swingarm_shape;
    Model *front_wheel_model;
    Shape *front_wheel_shape;
    Model *rear_wheel_model;
    Shape *rear_wheel_shape;
    TextureId wheel_texture, wheel_normal_map, wheel_specular_map;
    Model *head_model;
    Model *rider_body_model;
    Model *rider_body_fp_model;
    Shape *rider_shape;
    TextureId head_texture, head_normal_map, head_specular_map;
    TextureId rider_texture, rider_normal_map, rider_specular_map;
    Model *side_plates_model;
    Model *front_plate_model;
    Model *rider_plate_model;
    TextureId number_plate_texture;

    char number[BIKE_NUMBER_CHARS + 1];
    int32_t slot;
    int32_t last_bike_contact_tick;
    int32_t fallen;
    float landing_damping;  // >= 1, multiplies the roll damping after a landing
    int32_t takeoff_tick;
    int32_t landing_tick;
    int32_t crash_timer;  // ticks; > 0 while crashed or remounting
    int32_t crash_count;
    FootPoint foot_points[2];  // left, right; world frame
    float rider_velocity_history[4][3];
    int32_t finished;
    float contact_timer;  // ticks
    float steer_overload;
    float awake_level;  // above BIKE_AWAKE_THRESHOLD the bike is simulated
    int32_t first_bike_contact_tick;
    int32_t crash_ticks;  // ticks since the crash began, for the stuck-rider log
    RutRing ruts;
    uint8_t options;
    uint8_t options2;
    // What making the number plate added to g_texture_memory, given back on destroy.
    unsigned long number_plate_bytes;
};

// Life of a bike (bike_create.cpp). bike_create never fails; a model name not
// in the table is replaced by the fallback model with a message. Any of the
// skin names may be null.
Bike *bike_create(const char *model_name, int slot, const char *number, const char *rider_texture,
                  const char *head_texture, const char *bike_texture, const char *wheel_texture);
void bike_destroy(Bike *bike);
void bike_setup_defaults(Bike *bike);
void bike_reset_pose(Bike *bike);
void bike_translate(Bike *bike, float dx, float dy, float dz);
// Sets every body's orientation to the rotation and moves its position by it:
// meant for a bike in its rest pose, before it is translated.
void bike_rotate(Bike *bike, float axis_x, float axis_y, float axis_z, float angle);
void wheel_mass_ring(dBodyID body, const WheelInfo *wheel);
// Gives the rider body that share of the rider's mass and the chassis the rest.
void bike_mass_chassis_and_rider(Bike *bike, float rider_share);
// The rider joint's anchor and axes from the chassis' current pose; needed
// after every attach, which recomputes them from the bodies.
void rider_joint_set_frame(Bike *bike);

// Awake level.
void bike_wake(Bike *bike);
void bike_sleep(Bike *bike);
void bike_wake_on_contact(Bike *bike);
void bike_fade_awake(Bike *bike);
int bike_is_awake(const Bike *bike);

// Skins (bike_skins.cpp).
// base up to its cut (its first '-' after the last '/', else its last '.'),
// then the skin's part from its first '-' up to its next '-', then extension.
// Null when a part is missing; the caller frees the result.
char *skin_variant_name(const char *base, const char *skin, const char *extension);
Model *model_load_variant(const char *base, const char *skin, int warn);
void texture_find_norm_spec(TextureId *normal_map, TextureId *specular_map, const char *skin,
                            const char *default_texture);
// Reads "[numberbackground:" or another marker followed by "r,g,b" (0..1)
// from an image text into colour; 1 when all three numbers were there.
int number_plate_colour(const char *text, const char *marker, unsigned char colour[3]);

// Frames and shared operations (bike_frames.cpp).
// Roll of a body about its own heading: 0 upright, positive tilted to its left.
float body_lean_angle(dBodyID body);
// A horizontal force pulling the body's velocity toward target.
void body_velocity_match_force(dBodyID body, const float target[3], float gain);

// Control inputs (bike_controls.cpp).
void bike_set_throttle(Bike *bike, float value);
void bike_set_clutch(Bike *bike, float value);
void bike_set_front_brake(Bike *bike, float value);
void bike_set_rear_brake(Bike *bike, float value);
void bike_set_steer(Bike *bike, float value);
void bike_set_dab(Bike *bike, float value);
void bike_set_back_up(Bike *bike, float value);
void bike_set_lean(Bike *bike, float value);
void bike_shift(Bike *bike, int request);

// Setup (bike_setup.cpp).
void bike_set_leveling(Bike *bike, float value);
void bike_set_roll_damping(Bike *bike, float value);
void bike_set_roll_limit_angle(Bike *bike, float value);
void bike_set_roll_limit_factor(Bike *bike, float value);
void bike_set_steering_damping(Bike *bike, float value);
void bike_set_steering_strength(Bike *bike, float value);
void bike_set_max_steering_force(Bike *bike, float value);
void bike_set_direct_steering(Bike *bike, float value);
void bike_set_slow_damping_speed(Bike *bike, float value);
void bike_set_slow_damping_factor(Bike *bike, float value);
void bike_set_land_damping_falloff(Bike *bike, float value);
void bike_set_land_damping_factor(Bike *bike, float value);
void bike_set_full_lock_speed(Bike *bike, float value);
void bike_set_restricted_lock_speed(Bike *bike, float value);
void bike_set_restricted_lock(Bike *bike, float value);
void bike_set_auto_clutch_rpms(Bike *bike, float value);
void bike_set_brake_torque(Bike *bike, float value);
void bike_set_rear_brake_torque(Bike *bike, float value);
void bike_set_max_dab_speed(Bike *bike, float value);
void bike_set_rider_mass_distribution(Bike *bike, float fraction);
void bike_set_sprockets(Bike *bike, float front_adjustment, float rear_adjustment);
void bike_set_fork(Bike *bike, float compression, float slow_compression, float rebound, float slow_rebound,
                   float spring_rate, float preload, float oil_level);
void bike_set_shock(Bike *bike, float compression, float slow_compression, float rebound, float slow_rebound,
                    float spring_rate, float preload);
void bike_set_rider_springs(Bike *bike, float y, float z);
void bike_set_rider_damping(Bike *bike, float y, float z);
void bike_set_stop_wheelies(Bike *bike, int value);
void bike_set_front_brake_antilock(Bike *bike, int value);
void bike_set_rear_brake_antilock(Bike *bike, int value);
void bike_set_auto_shift(Bike *bike, int value);
void bike_set_auto_dab(Bike *bike, int value);
void bike_set_auto_align(Bike *bike, int value);
void bike_set_arcade(Bike *bike, int value);
void bike_set_autopilot_personality(Bike *bike, const char *name);

// Queries (bike_queries.cpp).
float bike_get_throttle(const Bike *bike);
float bike_get_clutch(const Bike *bike);
int bike_get_gear(const Bike *bike);
dBodyID bike_get_chassis_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_class(const Bike *bike);
const char *bike_get_number(const Bike *bike);
const char *bike_get_rider_texture(const Bike *bike);
const char *bike_get_head_texture(const Bike *bike);
const char *bike_get_bike_texture(const Bike *bike);
const char *bike_get_wheel_texture(const Bike *bike);
int bike_has_fallen(const Bike *bike);
int bike_state_record_size(int record_type);
void bike_fork_telemetry(const Bike *bike, float *travel, float *speed, float *damping_ratio);
void bike_shock_telemetry(const Bike *bike, float *travel, float *speed, float *damping_ratio);
