// The built-in catalogue of bike models. A bike starts life as a copy of one of
// these records and the simulation reads only the copy; nothing writes the
// table at run time.
#pragma once

// Units: feet, slugs, seconds, radians, pounds-force. Positions are in the
// bike's rest frame: y up, x to the rider's right, the front towards -z, the
// ground at y = 0.

#define BIKE_INFO_SLOTS 48
#define BIKE_INFO_COUNT 45
#define BIKE_GEARS 6
#define BIKE_TORQUE_POINTS 50   // one value per 500 rpm from 0 rpm
#define BIKE_TORQUE_RPM_STEP 500.0f
#define RIDER_BONES 9

struct WheelInfo {
    float position[3];  // rest position of the wheel centre, also the axle anchor
    float ring_radius;  // radius of the tyre's centre circle
    float tube_radius;  // radius of the tyre's cross-section
    float ring_mass;    // tyre and rim
    float hub_radius;
    float hub_mass;
};

// Bone rest positions of the rider mesh, in its own space: left elbow, right
// elbow, left shoulder, right shoulder, left knee, right knee, left hip, right
// hip, pelvis.
struct RiderSkeleton {
    float bones[RIDER_BONES][3];
};

// The physics chapters call some of these fields by other names:
//   fork_compression_base .. fork_slow_rebound_base    fork_damping[4]
//   shock_compression_base .. shock_slow_rebound_base  shock_damping[4]
//   fork_oil_level_range                               fork_oil_range
//   chassis_mass, chassis_size                         bike_mass, chassis_box
//   linkage_split                                      leverage_knee
//   shock_travel_split, shock_travel_full              leverage_values[2]
//   linkage_slope_start/_split/_end                    leverage_slopes[3]
//   clutch_gain, clutch_factor                         clutch_stiffness, clutch_damping
//   downshift_rpm, upshift_rpm                         shift_down_rpm, shift_up_rpm
//   foot_peg_points                                    peg_points
//   arm_lengths[0], [1]                                upper_arm_length, forearm_length
//   leg_lengths[0], [1]                                thigh_length, shin_length
//   model_name, class_name                             name, class
// Pairs of points are left then right (x negative first).
struct BikeInfo {
    const char *model_name;
    const char *class_name;  // "50", "125", "250", "250f" or "450f"
    WheelInfo front_wheel;
    WheelInfo rear_wheel;
    float chassis_position[3];
    float chassis_mass;  // frame without rider
    float chassis_size[3];  // box that gives the chassis its inertia
    float fork_upper_position[3];  // also the steering hinge anchor
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];
    float fork_leg_spacing;
    float fork_length;
    float fork_mass;  // each of the two fork bodies
    float fork_spring_range[2];  // lbf/ft, both legs, at setting 0 and 1
    float fork_preload_range[2];
    float fork_oil_level_range[2];  // the first is the larger
    float fork_compression_base;
    float fork_slow_compression_base;
    float fork_rebound_base;
    float fork_slow_rebound_base;
    float fork_travel;  // the slider moves between -travel and 0
    float swingarm_arm_mass;  // each of the two arms
    float shock_spring_range[2];
    float shock_preload_range[2];
    float shock_compression_base;
    float shock_slow_compression_base;
    float shock_rebound_base;
    float shock_slow_rebound_base;
    float shock_travel_split;  // shock compression where the linkage curve's pieces meet
    float shock_travel_full;   // shock compression at full swingarm travel
    float swingarm_max_angle;  // the swingarm hinge moves between -max and 0
    float linkage_split;
    float linkage_slope_start;
    float linkage_slope_split;
    float linkage_slope_end;
    float primary_ratio;
    float front_sprocket;  // teeth
    float rear_sprocket;
    float gear_ratios[BIKE_GEARS];  // a ratio <= 0 marks a gear the model lacks
    float engine_inertia;  // slug ft^2
    float clutch_gain;     // times the drive's wind-up angle
    float clutch_factor;   // times the speed difference across the clutch
    float closed_throttle_torque[BIKE_TORQUE_POINTS];  // lbf ft
    float open_throttle_torque[BIKE_TORQUE_POINTS];
    float downshift_rpm;
    float upshift_rpm;
    float max_rpm;  // the model's figure; the simulation does not read it
    float rider_travel_axis[3];
    float rider_position[3];
    float rider_travel_min;
    float rider_travel_max;
    float rider_mass;
    const char *frame_mesh;
    const char *frame_shape;
    const char *bike_texture;
    const char *fork_upper_mesh;
    const char *fork_upper_shape;
    const char *fork_lower_mesh;
    const char *fork_lower_shape;
    const char *swingarm_mesh;
    const char *swingarm_shape;
    const char *front_wheel_mesh;
    const char *front_wheel_shape;
    const char *rear_wheel_mesh;
    const char *rear_wheel_shape;
    const char *wheel_texture;
    const char *head_mesh;
    const char *head_texture;
    const char *rider_body_mesh;
    const char *rider_body_fp_mesh;
    const char *rider_shape;
    const char *rider_texture;
    const char *side_plates_mesh;
    const char *front_plate_mesh;
    const char *rider_plate_mesh;
    float head_point[3];          // rider-body frame
    float shoulder_points[2][3];  // rider-body frame
    float hip_points[2][3];       // rider-body frame
    float grip_points[2][3];      // upper-fork frame
    float foot_peg_points[2][3];  // chassis frame
    float arm_lengths[2];         // upper arm, forearm
    float leg_lengths[2];         // thigh, shin
    const RiderSkeleton *skeleton;
};

extern const RiderSkeleton g_rider_skeleton;
// The first BIKE_INFO_COUNT slots hold the models, newest first; the first null
// ends the list.
extern const BikeInfo *const g_bike_info_list[BIKE_INFO_SLOTS];

// The record whose model_name is exactly name (case counts), or null.
const BikeInfo *bike_info_find(const char *name);
// The record a new bike of that name is built from: the exact name, else the
// first "125" model for a name holding "125", else the first "250f" model,
// with a message naming both.
const BikeInfo *bike_info_lookup(const char *name);

// Setup values as the menus show them, from a setting fraction (clamped 0..1).
float bike_info_fork_spring_rate(const BikeInfo *info, float fraction);   // kgf/mm per leg
float bike_info_fork_preload(const BikeInfo *info, float fraction);       // mm
float bike_info_fork_oil_level(const BikeInfo *info, float fraction);     // mm
float bike_info_shock_spring_rate(const BikeInfo *info, float fraction);  // kgf/mm
float bike_info_shock_preload(const BikeInfo *info, float fraction);      // mm
float bike_info_front_sprocket(const BikeInfo *info);
float bike_info_rear_sprocket(const BikeInfo *info);

// The rear linkage: shock compression (ft) at a swingarm travel fraction
// (clamped 0..1), and its leverage (derivative per unit of fraction).
float bike_info_linkage(const BikeInfo *info, float fraction);
float bike_info_linkage_leverage(const BikeInfo *info, float fraction);
