// The 45 bike models. Every model shares the wheel, body and rider geometry
// below; masses, spring ranges and shift points go by group; gearing and
// torque curves are given per drivetrain.
//
// Filling rule: the drivetrain (primary ratio, sprockets, gears, engine
// inertia, clutch) of a model without its own row is that of the first model
// of its group with the same number of gears: the 450s take crf450(2013), both
// 350s 350sxf(2013), the 250 two-strokes cr250(2007), the five-gear 250fs
// crf250(2013), the six-gear 250fs 250sxf(2013), the six-gear 125s yz125 and
// the five-gear cr125 yz125's ratios without the sixth. Open-throttle torque
// follows the closed-throttle grouping: the 450 curve for the 450s and 350s,
// the 250 two-stroke curve for the 250 two-strokes and the 125s, the 250f
// curve for the 250fs, the 50 curve for the 50s.
#include "bike/physics/bike_info.h"

#include "files/services.h"

#include <cstring>

namespace {

// Values shared by a displacement group. The GROUP_ constants fill it by position, so reordering
// or inserting a field here shifts the numbers in each of them without a type error.
struct GroupValues {
    float chassis_mass;
    float fork_mass;
    // Ranges are in lbf/ft, with setting 0 first. The 450 fork's 376.3 to 913.9 covers both legs
    // and shows in the menus as 0.28 to 0.68 kgf/mm per leg.
    float fork_spring_range[2];
    float fork_rebound_base;
    float swingarm_arm_mass;
    // The shock is a single spring, so no halving applies: 2486.285 to 5174.161 lbf/ft reads as
    // 3.7 to 7.7 kgf/mm.
    float shock_spring_range[2];
    float shock_rebound_base;
    // auto_shift_update compares the first two with the rpm implied by the wheel. On crf450(2013)
    // a shift from first to second at 10500 rpm lands at 10500 * 1.47059 / 1.8, about 8578, which
    // is above 6000, so the next check does not shift back.
    float downshift_rpm, upshift_rpm, max_rpm;
    float rider_mass;
};

// Gearing, engine inertia and clutch of one drivetrain, also filled by position. Models may share
// a row, so an edit to a DRIVE_ constant reaches each model that names it.
struct DriveValues {
    float primary_ratio;
    float front_sprocket, rear_sprocket;
    // Ordered from the lowest gear up. A five-gear box puts -1 in the last place, which
    // drive_reduction turns into 0 and auto_shift_update steps back over.
    float gear_ratios[BIKE_GEARS];
    float engine_inertia;
    // The gain is torque per radian of wind-up. With the clutch fully engaged the wind-up stops at
    // 0.785 rad, so 7500 lets the spring part reach about 5890 lbf ft at the wheel, and 1200 about
    // 942.
    float clutch_gain, clutch_factor;
};

// File names that differ between models; bike_info_make sets the shared wheel, rider and shape
// names itself. The pointers refer to string literals, so they stay valid for the whole run and
// nobody frees them.
struct ModelFiles {
    const char *frame_mesh;
    const char *bike_texture;
    const char *fork_upper_mesh;
    const char *fork_lower_mesh;
    const char *swingarm_mesh;
    const char *side_plates_mesh;
    const char *front_plate_mesh;
};

// Mesh names from the mesh prefix P, the bike texture from the texture base T.
#define MODEL_FILES(P, T)                                                                                    \
    ModelFiles{"@" P "_frame.vm", "@" T ".png", "@" P "_fork_upper.vm", "@" P "_fork_lower.vm",              \
               "@" P "_swingarm.vm", "@" P "_side_plates.vm", "@" P "_front_plate.vm"}

// The rider mass is in slugs: 5.46875 is about 176 lb, and the 4.6875 of the lighter groups about
// 151 lb.
constexpr GroupValues GROUP_450 = {4.735f,  0.703125f, {376.3026f, 913.8778f}, 32, 0.5025f,
                                   {2486.285f, 5174.161f}, 650, 6000, 10500, 12000, 5.46875f};
constexpr GroupValues GROUP_250 = {4.365625f, 0.75375f, {322.5451f, 860.1203f}, 30, 0.589375f,
                                   {2083.104f, 4770.979f}, 600, 6000, 9000, 10500, 5.46875f};
constexpr GroupValues GROUP_250F = {4.24f, 0.703125f, {335.9845f, 873.5597f}, 30, 0.504375f,
                                    {2217.498f, 4905.374f}, 600, 8000, 12500, 13250, 4.6875f};
// The shift points lie close together here: first to second on the yz125 gears drops 12000 rpm to
// about 9729, not far above the downshift point. Raising that point or widening the gear step
// could make the gearbox shift back and forth.
constexpr GroupValues GROUP_125 = {3.65375f, 0.7396875f, {322.5451f, 860.1203f}, 30, 0.541875f,
                                   {1814.316f, 4502.192f}, 600, 9400, 12000, 12750, 4.6875f};
constexpr GroupValues GROUP_50 = {3.34125f, 0.7396875f, {309.1057f, 846.6809f}, 30, 0.541875f,
                                  {1814.316f, 4502.192f}, 600, 9400, 12000, 12750, 4.6875f};

// Primary ratio times first gear is 2.73913 * 1.8, about 4.93, before the final drive. In one step
// each lbf ft of unopposed torque changes this engine's speed by 0.0078125 / 0.0088501 rad/s,
// about 8.4 rpm.
constexpr DriveValues DRIVE_CRF450_2013 = {2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1},
                                           0.0088501f, 7500, 0.75f};
constexpr DriveValues DRIVE_450SXF_2013 = {2.375f, 14, 50, {2, 1.66667f, 1.4f, 1.18182f, 1, -1},
                                           0.0088501f, 7500, 0.75f};
constexpr DriveValues DRIVE_350SXF_2013 = {3.04167f, 14, 50, {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1},
                                           0.00683594f, 7500, 0.75f};
constexpr DriveValues DRIVE_CR250_2007 = {3, 13, 49, {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, -1},
                                          0.00683594f, 7500, 0.75f};
constexpr DriveValues DRIVE_CRF250_2013 = {3.16667f, 13, 49, {2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f, -1},
                                           0.00488281f, 7500, 0.75f};
constexpr DriveValues DRIVE_250SXF_2013 = {3.04167f, 13, 50,
                                           {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f},
                                           0.00488281f, 7500, 0.75f};
constexpr DriveValues DRIVE_YZ125 = {3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f},
                                     0.00488281f, 7500, 0.75f};
constexpr DriveValues DRIVE_YZ125_FIVE = {3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, -1},
                                          0.00488281f, 7500, 0.75f};
// The lower first gear ratio is nearly made up by the sprockets: 2.07143 * 50 / 12 is 8.63,
// against 2.38462 * 48 / 13, which is 8.80, on the yz125.
constexpr DriveValues DRIVE_RM125 = {3.36842f, 12, 50, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f},
                                     0.00488281f, 7500, 0.75f};
// With this small inertia each lbf ft changes the engine speed by about 62 rpm per step, against
// about 8 on the 450s, so the curves for this engine must stay correspondingly small.
constexpr DriveValues DRIVE_RS50 = {3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f},
                                    0.00119358f, 1200, 1};

// Torque is positive below 1500 rpm, zero there and negative above, so with no throttle and no
// load the engine settles at 1500 rpm. That crossing sets the idle speed; moving it moves the
// idle.
static constexpr float CLOSED_FOUR_STROKE[BIKE_TORQUE_POINTS] = {
    2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.0f, -2.0f, -2.0f, -3.0f, -3.0f,
    -4.0f, -4.0f, -5.0f, -5.0f, -6.0f, -6.0f, -7.0f, -7.0f, -8.0f, -8.0f,
    -9.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f,
};
// Same idle crossing as the four-stroke curve but weaker engine braking in the middle: -4 against
// -7 at 8000 rpm. From 10500 rpm up the two curves are equal.
static constexpr float CLOSED_TWO_STROKE[BIKE_TORQUE_POINTS] = {
    2.0f, 2.0f, 1.0f, 0.0f, -1.0f, -1.2f, -1.4f, -1.6f, -1.8f, -2.0f,
    -2.25f, -2.5f, -2.75f, -3.0f, -3.33f, -3.67f, -4.0f, -5.0f, -6.0f, -7.0f,
    -8.0f, -9.0f, -10.0f, -10.0f, -11.0f, -11.0f, -12.0f, -12.0f, -13.0f, -13.0f,
    -14.0f, -14.0f, -15.0f, -15.0f, -16.0f, -16.0f, -17.0f, -17.0f, -18.0f, -18.0f,
    -19.0f, -19.0f, -20.0f, -20.0f, -21.0f, -21.0f, -22.0f, -22.0f, -23.0f, -23.0f,
};
// The first four points match the two-stroke curve, which keeps the idle at 1500 rpm. From 2000
// rpm up each value is half of the two-stroke one.
static constexpr float CLOSED_FIFTY[BIKE_TORQUE_POINTS] = {
    2.0f, 2.0f, 1.0f, 0.0f, -0.5f, -0.6f, -0.7f, -0.8f, -0.9f, -1.0f,
    -1.125f, -1.25f, -1.375f, -1.5f, -1.665f, -1.835f, -2.0f, -2.5f, -3.0f, -3.5f,
    -4.0f, -4.5f, -5.0f, -5.0f, -5.5f, -5.5f, -6.0f, -6.0f, -6.5f, -6.5f,
    -7.0f, -7.0f, -7.5f, -7.5f, -8.0f, -8.0f, -8.5f, -8.5f, -9.0f, -9.0f,
    -9.5f, -9.5f, -10.0f, -10.0f, -10.5f, -10.5f, -11.0f, -11.0f, -11.5f, -11.5f,
};
// Peaks at 31 at 7000 rpm and falls from 14.4 at 11500 to 0 at 12000, then turns negative. This
// drop is the rev limit: engine_torque and drivetrain_apply have no separate one, and max_rpm is
// not read.
static constexpr float OPEN_450[BIKE_TORQUE_POINTS] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 8.0f, 11.0f, 14.1f, 22.2f, 22.5f,
    25.8f, 29.3f, 30.2f, 30.7f, 31.0f, 30.9f, 30.1f, 29.3f, 27.2f, 25.6f,
    24.2f, 21.9f, 18.8f, 14.4f, 0.0f, -10.0f, -11.0f, -12.0f, -13.0f, -14.0f,
    -15.0f, -16.0f, -17.0f, -18.0f, -19.0f, -20.0f, -21.0f, -22.0f, -23.0f, -24.0f,
    -25.0f, -26.0f, -27.0f, -28.0f, -29.0f, -30.0f, -31.0f, -32.0f, -33.0f, -34.0f,
};
// Peaks at 32.58 at 8000 rpm and crosses zero at 10500, so the engine cannot pull itself beyond
// that speed.
static constexpr float OPEN_250[BIKE_TORQUE_POINTS] = {
    5.0f, 5.0f, 5.0f, 5.0f, 7.5f, 10.0f, 12.5f, 15.0f, 17.5f, 20.0f,
    22.7f, 25.42f, 27.01f, 28.34f, 30.03f, 32.07f, 32.58f, 30.25f, 25.6f, 18.84f,
    10.11f, 0.0f, -10.0f, -10.5f, -11.0f, -11.5f, -12.0f, -12.5f, -13.0f, -13.5f,
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,
};
// A flatter curve: it stays above 18 from 7500 to 10000 rpm and reaches zero at 14000, later than
// the other open curves.
static constexpr float OPEN_250F[BIKE_TORQUE_POINTS] = {
    5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 6.4f, 7.9f, 9.4f, 10.8f, 11.5f,
    11.76f, 11.46f, 12.55f, 13.84f, 16.46f, 18.35f, 18.61f, 18.58f, 18.65f, 18.35f,
    18.15f, 17.22f, 16.39f, 15.14f, 14.51f, 13.88f, 12.95f, 12.0f, 0.0f, -13.5f,
    -14.0f, -14.5f, -15.0f, -15.5f, -16.0f, -16.5f, -17.0f, -17.5f, -18.0f, -18.5f,
    -19.0f, -19.5f, -20.0f, -20.5f, -21.0f, -21.5f, -22.0f, -22.5f, -23.0f, -23.5f,
};
// Holds 1 up to 4500 rpm, peaks at 4.312 at 9500 and reaches zero at 13500.
static constexpr float OPEN_50[BIKE_TORQUE_POINTS] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.101f, 1.91f, 1.751f, 2.02f, 2.101f, 2.311f, 2.823f, 3.584f, 4.143f, 4.312f,
    3.729f, 3.601f, 3.772f, 3.562f, 2.67f, 1.681f, 0.808f, 0.0f, -0.5f, -0.5f,
    -1.0f, -1.0f, -1.5f, -1.5f, -2.0f, -2.0f, -2.5f, -2.5f, -3.0f, -3.0f,
    -3.5f, -3.5f, -4.0f, -4.0f, -4.5f, -4.5f, -5.0f, -5.0f, -5.5f, -5.5f,
};

// N comes from the destination, and the source must hold at least that many values; a bare pointer
// carries no length to check. Built-in arrays cannot be assigned, hence the loop.
template <int N> constexpr void copy_floats(float (&to)[N], const float *from)
{
    for (int i = 0; i < N; i++)
        to[i] = from[i];
}

constexpr void set3(float (&to)[3], float x, float y, float z)
{
    to[0] = x;
    to[1] = y;
    to[2] = z;
}

// A left/right pair mirrored in x: the left point has x = -x.
constexpr void set_pair(float (&to)[2][3], float x, float y, float z)
{
    set3(to[0], -x, y, z);
    set3(to[1], x, y, z);
}

// Builds one complete record at compile time from the group, drivetrain, curves and file names,
// adding the geometry common to all models. Both torque pointers must lead to BIKE_TORQUE_POINTS
// values; since s_models is constinit, reading past a shorter array stops the build instead of
// failing at run time.
constexpr BikeInfo bike_info_make(const char *model_name, const char *class_name, const GroupValues &group,
                                  float max_rpm, const DriveValues &drive, const float *closed_torque,
                                  const float *open_torque, const ModelFiles &files)
{
    // The empty braces zero the whole record, so a field added to BikeInfo but not set below reads
    // as 0 or null in each model.
    BikeInfo b{};
    b.model_name = model_name;
    b.class_name = class_name;
    // Ring and tube radius add up to the outer radius: 10/12 + 4/12 ft is 14 inches here, and 13
    // inches for the rear wheel below.
    b.front_wheel = WheelInfo{{0, 1.09f, 1.11f}, 10.0f / 12.0f, 1.0f / 3.0f, 0.40625f, 0.5f, 0.15625f};
    b.rear_wheel = WheelInfo{{0, 1.04f, 6}, 0.75f, 1.0f / 3.0f, 0.46875f, 0.5f, 0.3125f};
    set3(b.chassis_position, 0, 1.98f, 3.6f);
    b.chassis_mass = group.chassis_mass;
    set3(b.chassis_size, 10.0f / 12.0f, 20.0f / 12.0f, 20.0f / 12.0f);
    set3(b.fork_upper_position, 0, 2.9f, 2.16f);
    set3(b.swingarm_position, 0, 1.34f, 4.99f);
    set3(b.swingarm_pivot, 0, 1.6f, 4.08f);
    set3(b.fork_lower_position, 0, 1.77f, 1.59f);
    b.fork_leg_spacing = 10.0f / 12.0f;
    b.fork_length = 3;
    b.fork_mass = group.fork_mass;
    copy_floats(b.fork_spring_range, group.fork_spring_range);
    b.fork_preload_range[0] = 0;
    b.fork_preload_range[1] = 1.0f / 12.0f;
    // The range runs downwards, 5 inches to 3, so a higher setting gives a smaller figure: the
    // menus show 127 mm at 0 and 76.2 mm at 1.
    b.fork_oil_level_range[0] = 5.0f / 12.0f;
    b.fork_oil_level_range[1] = 3.0f / 12.0f;
    b.fork_compression_base = 60;
    b.fork_slow_compression_base = 60;
    b.fork_rebound_base = group.fork_rebound_base;
    b.fork_slow_rebound_base = 30;
    b.fork_travel = 1;
    b.swingarm_arm_mass = group.swingarm_arm_mass;
    copy_floats(b.shock_spring_range, group.shock_spring_range);
    b.shock_preload_range[0] = 0;
    b.shock_preload_range[1] = 1.0f / 3.0f;
    b.shock_compression_base = 800;
    b.shock_slow_compression_base = 200;
    b.shock_rebound_base = group.shock_rebound_base;
    b.shock_slow_rebound_base = 150;
    // These values and the slopes below describe one curve in two pieces, and must be changed
    // together. At 0.75 of the swingarm travel the shock is compressed 0.283652 ft, at full travel
    // 0.413386. Both pieces use linkage_slope_split where they meet, so the leverage has no jump
    // there; it rises from 0.315 at the start to 0.607 at the end.
    b.shock_travel_split = 0.283652f;
    b.shock_travel_full = 0.413386f;
    b.swingarm_max_angle = 0.530304f;
    b.linkage_split = 0.75f;
    b.linkage_slope_start = 0.315039f;
    b.linkage_slope_split = 0.460479f;
    b.linkage_slope_end = 0.607049f;
    b.primary_ratio = drive.primary_ratio;
    b.front_sprocket = drive.front_sprocket;
    b.rear_sprocket = drive.rear_sprocket;
    copy_floats(b.gear_ratios, drive.gear_ratios);
    b.engine_inertia = drive.engine_inertia;
    b.clutch_gain = drive.clutch_gain;
    b.clutch_factor = drive.clutch_factor;
    copy_floats(b.closed_throttle_torque, closed_torque);
    copy_floats(b.open_throttle_torque, open_torque);
    b.downshift_rpm = group.downshift_rpm;
    b.upshift_rpm = group.upshift_rpm;
    // A max_rpm of 0 takes the group's figure; rm125 passes 13750 to replace the 12750 of its
    // group.
    b.max_rpm = max_rpm > 0 ? max_rpm : group.max_rpm;
    // Points up and to the rear at 45 degrees. Its length is about 0.118, not 1, so code that
    // needs a unit direction has to normalize it.
    set3(b.rider_travel_axis, 0, 1.0f / 12.0f, 1.0f / 12.0f);
    set3(b.rider_position, 0, 4.5f, 4.12f);
    b.rider_travel_min = -2.0f / 3.0f;
    b.rider_travel_max = 0.5f;
    b.rider_mass = group.rider_mass;
    b.frame_mesh = files.frame_mesh;
    b.frame_shape = "@generic_frame.shp";
    b.bike_texture = files.bike_texture;
    b.fork_upper_mesh = files.fork_upper_mesh;
    b.fork_upper_shape = "@generic_fork_upper.shp";
    b.fork_lower_mesh = files.fork_lower_mesh;
    b.fork_lower_shape = "@generic_fork_lower.shp";
    b.swingarm_mesh = files.swingarm_mesh;
    b.swingarm_shape = "@generic_swingarm.shp";
    b.front_wheel_mesh = "@front_wheel.vm";
    b.front_wheel_shape = "@front_wheel.shp";
    b.rear_wheel_mesh = "@rear_wheel.vm";
    b.rear_wheel_shape = "@rear_wheel.shp";
    b.wheel_texture = "@wheels.png";
    b.head_mesh = "@rider_head.vm";
    b.head_texture = "@rider_head.png";
    b.rider_body_mesh = "@rider_body.vm";
    b.rider_body_fp_mesh = "@rider_body_fp.vm";
    b.rider_shape = "@generic_rider.shp";
    b.rider_texture = "@rider_body.png";
    b.side_plates_mesh = files.side_plates_mesh;
    b.front_plate_mesh = files.front_plate_mesh;
    b.rider_plate_mesh = "@rider_plate.vm";
    set3(b.head_point, 0, 0.808383f, -0.943369f);
    set_pair(b.shoulder_points, 0.556f, 0.580375f, -0.654514f);
    set_pair(b.hip_points, 0.269f, -0.570887f, 0.670607f);
    // Grips belong to the upper fork and so turn with the steering, while the pegs below stay with
    // the chassis. Added to the rest positions, the grips sit at y 4.045, z 2.913 and the pegs at
    // y 1.423, z 4.184.
    set_pair(b.grip_points, 1.097f, 1.145f, 0.753f);
    set_pair(b.foot_peg_points, 0.6f, -0.557f, 0.584f);
    // The limbs must be able to span their end points. At rest a shoulder is about 1.29 ft from
    // its grip and the arm measures 2.05; hip to peg is about 2.60 against a leg of 3.029, which
    // leaves both joints bent.
    b.arm_lengths[0] = 0.9f;
    b.arm_lengths[1] = 1.15f;
    b.leg_lengths[0] = 1.328f;
    b.leg_lengths[1] = 1.701f;
    b.skeleton = &g_rider_skeleton;
    return b;
}

// The arguments of these macros must be string literals, because MODEL_FILES joins the prefix to
// its neighbours at compile time. The 0 selects the group's max_rpm.
#define FOUR_450(name, P, drive) \
    bike_info_make(name, "450f", GROUP_450, 0, drive, CLOSED_FOUR_STROKE, OPEN_450, MODEL_FILES(P, P))
// The class is a parameter because the two 350s differ in it: the 2013 model is listed as "250f"
// and the 2011 one as "450f", though both use the 450 group's masses and shift points.
#define FOUR_350(name, cls, P) \
    bike_info_make(name, cls, GROUP_450, 0, DRIVE_350SXF_2013, CLOSED_FOUR_STROKE, OPEN_450, MODEL_FILES(P, P))
#define TWO_250(name, P) \
    bike_info_make(name, "250", GROUP_250, 0, DRIVE_CR250_2007, CLOSED_TWO_STROKE, OPEN_250, MODEL_FILES(P, P))
// Mesh prefix and texture are separate, so a variant can share meshes: yz250f_se(2006) uses the
// yz250f meshes with its own texture.
#define FOUR_250(name, P, T, drive) \
    bike_info_make(name, "250f", GROUP_250F, 0, drive, CLOSED_FOUR_STROKE, OPEN_250F, MODEL_FILES(P, T))
#define TWO_125(name, P, max_rpm, drive) \
    bike_info_make(name, "125", GROUP_125, max_rpm, drive, CLOSED_TWO_STROKE, OPEN_250, MODEL_FILES(P, P))
// The 50s borrow the meshes and textures of a 125, so rs50cr loads the cr125 files.
#define FIFTY(name, P, max_rpm) \
    bike_info_make(name, "50", GROUP_50, max_rpm, DRIVE_RS50, CLOSED_FIFTY, OPEN_50, MODEL_FILES(P, P))

} // namespace

// Must agree with the lengths and points in bike_info_make. Elbow to shoulder is 1.456 - 0.556 =
// 0.9, the upper arm, and hip to knee is 2.208 - 0.88 = 1.328, the thigh. The pelvis lies midway
// between the hips.
constinit const RiderSkeleton g_rider_skeleton = {{
    {-1.456f, 0.875f, 0.01f},
    {1.456f, 0.875f, 0.01f},
    {-0.556f, 0.875f, 0.01f},
    {0.556f, 0.875f, 0.01f},
    {-0.269f, -2.208f, 0.01f},
    {0.269f, -2.208f, 0.01f},
    {-0.269f, -0.88f, 0.01f},
    {0.269f, -0.88f, 0.01f},
    {0, -0.88f, 0.01f},
}};

// Order matters beyond display, since bike_info_lookup falls back to the first matching name. The
// row count must match BIKE_INFO_COUNT: too few rows would leave records with a null name, which
// bike_info_find would hand to strcmp.
static constinit const BikeInfo s_models[BIKE_INFO_COUNT] = {
    FOUR_450("crf450(2013)", "crf450v2013", DRIVE_CRF450_2013),
    FOUR_450("kx450f(2013)", "kx450f", DRIVE_CRF450_2013),
    FOUR_450("rmz450(2013)", "rmz450", DRIVE_CRF450_2013),
    FOUR_450("yz450f(2013)", "yz450f", DRIVE_CRF450_2013),
    FOUR_450("450sxf(2013)", "450sxfv2013", DRIVE_450SXF_2013),
    FOUR_350("350sxf(2013)", "250f", "350sxfv2013"),
    FOUR_450("crf450(2011)", "crf450", DRIVE_CRF450_2013),
    FOUR_450("kx450f(2011)", "kx450f", DRIVE_CRF450_2013),
    FOUR_450("rmz450(2011)", "rmz450", DRIVE_CRF450_2013),
    FOUR_450("yz450f(2011)", "yz450f", DRIVE_CRF450_2013),
    FOUR_450("450sxf(2011)", "450sxf", DRIVE_CRF450_2013),
    FOUR_350("350sxf(2011)", "450f", "350sxf"),
    TWO_250("250sx(2012)", "250sx"),
    TWO_250("cr250(2007)", "cr250"),
    TWO_250("kx250(2006)", "kx250"),
    TWO_250("rm250(2008)", "rm250"),
    TWO_250("yz250(2012)", "yz250"),
    FOUR_250("crf250(2013)", "crf250v2010", "crf250v2010", DRIVE_CRF250_2013),
    FOUR_250("kx250f(2013)", "kx250fv2013", "kx250fv2013", DRIVE_CRF250_2013),
    FOUR_250("rmz250(2013)", "rmz250v2010", "rmz250v2010", DRIVE_CRF250_2013),
    FOUR_250("yz250f(2013)", "yz250fv2010", "yz250fv2010", DRIVE_CRF250_2013),
    FOUR_250("250sxf(2013)", "250sxfv2013", "250sxfv2013", DRIVE_250SXF_2013),
    FOUR_250("crf250(2009)", "crf250", "crf250", DRIVE_CRF250_2013),
    FOUR_250("kx250f(2009)", "kx250f", "kx250f", DRIVE_CRF250_2013),
    FOUR_250("rmz250(2009)", "rmz250", "rmz250", DRIVE_CRF250_2013),
    FOUR_250("yz250f(2009)", "yz250f", "yz250f", DRIVE_CRF250_2013),
    FOUR_250("250sxf(2009)", "250sxf", "250sxf", DRIVE_250SXF_2013),
    FOUR_250("crf250(2008)", "crf250", "crf250", DRIVE_CRF250_2013),
    FOUR_250("kx250f(2008)", "kx250f", "kx250f", DRIVE_CRF250_2013),
    FOUR_250("rmz250(2008)", "rmz250", "rmz250", DRIVE_CRF250_2013),
    FOUR_250("yz250f(2008)", "yz250f", "yz250f", DRIVE_CRF250_2013),
    TWO_125("cr125", "cr125", 0, DRIVE_YZ125_FIVE),
    TWO_125("kx125", "kx125", 0, DRIVE_YZ125),
    TWO_125("rm125", "rm125", 13750, DRIVE_RM125),
    TWO_125("yz125", "yz125", 0, DRIVE_YZ125),
    TWO_125("125sx", "125sx", 0, DRIVE_YZ125),
    FOUR_250("crf250(2007)", "crf250", "crf250", DRIVE_CRF250_2013),
    FOUR_250("kx250f(2007)", "kx250f", "kx250f", DRIVE_CRF250_2013),
    FOUR_250("rmz250(2007)", "rmz250", "rmz250", DRIVE_CRF250_2013),
    FOUR_250("yz250f(2007)", "yz250f", "yz250f", DRIVE_CRF250_2013),
    FOUR_250("yz250f_se(2006)", "yz250f", "yz250f_se", DRIVE_CRF250_2013),
    FIFTY("rs50cr", "cr125", 0),
    FIFTY("rs50kx", "kx125", 0),
    FIFTY("rs50rm", "rm125", 13750),
    FIFTY("rs50yz", "yz125", 0),
};

// Adding a model takes a row in s_models, a higher BIKE_INFO_COUNT and an entry here. Entries must
// stay contiguous, because the searches stop at the first null and would miss whatever follows a
// gap.
constinit const BikeInfo *const g_bike_info_list[BIKE_INFO_SLOTS] = {
    &s_models[0],  &s_models[1],  &s_models[2],  &s_models[3],  &s_models[4],  &s_models[5],  &s_models[6],
    &s_models[7],  &s_models[8],  &s_models[9],  &s_models[10], &s_models[11], &s_models[12], &s_models[13],
    &s_models[14], &s_models[15], &s_models[16], &s_models[17], &s_models[18], &s_models[19], &s_models[20],
    &s_models[21], &s_models[22], &s_models[23], &s_models[24], &s_models[25], &s_models[26], &s_models[27],
    &s_models[28], &s_models[29], &s_models[30], &s_models[31], &s_models[32], &s_models[33], &s_models[34],
    &s_models[35], &s_models[36], &s_models[37], &s_models[38], &s_models[39], &s_models[40], &s_models[41],
    &s_models[42], &s_models[43], &s_models[44], nullptr,       nullptr,       nullptr,
};

const BikeInfo *bike_info_find(const char *name)
{
    if (!name)
        return nullptr;
    // The slot limit comes first in the test, so a list filled to its last slot, with no null
    // left, still ends without reading past the array.
    for (int i = 0; i < BIKE_INFO_SLOTS && g_bike_info_list[i]; i++)
        if (strcmp(g_bike_info_list[i]->model_name, name) == 0)
            return g_bike_info_list[i];
    return nullptr;
}

// Returns a pointer into the constant table, so the caller neither frees nor changes it. The
// result is non-null as long as the list has a first entry, whatever the name.
const BikeInfo *bike_info_lookup(const char *name)
{
    const BikeInfo *info = bike_info_find(name);
    if (info)
        return info;
    // strstr and the message below need a real string; a null name then goes the same way as an
    // empty one and gets the "250f" pattern.
    if (!name)
        name = "";
    // The pattern is matched against model names, not classes. "crf250(2013)" does not contain
    // "250f", so the general fallback is kx250f(2013); an unknown name such as "RM125" gets cr125,
    // the first name holding "125", even though rm125 is closer.
    const char *pattern = strstr(name, "125") ? "125" : "250f";
    // Used if no name holds the pattern, so info is valid when the message reads its name.
    info = g_bike_info_list[0];
    for (int i = 0; i < BIKE_INFO_SLOTS && g_bike_info_list[i]; i++)
        if (strstr(g_bike_info_list[i]->model_name, pattern)) {
            info = g_bike_info_list[i];
            break;
        }
    // Each name is cut to 20 characters, which keeps the message short however long the requested
    // name is.
    message_printf("bike info for '%.20s' not found using '%.20s' instead", name, info->model_name);
    return info;
}
