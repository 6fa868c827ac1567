// Collision shapes: spheres over each body in its own frame. Upright at rest
// nothing but the tyres reaches the ground; lying on its side the bike rests on
// its bar end, fork leg and swingarm; upside down on the rider's helmet.
#include "tools/kvbikes/kvbikes.h"

#include "bike/physics/bike_info.h"
#include "tools/start_gate_geometry.h"

#include <cstdio>

const char *const KV_STOCK_SHAPES[7] = {"generic_frame.shp",    "generic_fork_upper.shp", "generic_fork_lower.shp",
                                        "generic_swingarm.shp", "front_wheel.shp",        "rear_wheel.shp",
                                        "generic_rider.shp"};

namespace {

struct Sphere {
    float x, y, z, radius;
};

// Contact feel per body: friction, spring (lbf/ft), damping (lbf s/ft).
struct Surface {
    float friction, stiffness, damping;
};

std::string shape_text(const std::vector<Sphere> &spheres, const float origin[3], Surface surface)
{
    std::string out = std::to_string(spheres.size()) + "\n";
    for (const Sphere &s : spheres) {
        char line[160];
        snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.2f %.0f %.0f\n", s.x - origin[0], s.y - origin[1],
                 s.z - origin[2], s.radius, surface.friction, surface.stiffness, surface.damping);
        out += line;
    }
    return out;
}

// Both sides of a sphere at +x.
void pair(std::vector<Sphere> *out, Sphere s)
{
    out->push_back({-s.x, s.y, s.z, s.radius});
    out->push_back(s);
}

std::vector<Sphere> wheel_ring(const WheelInfo &w)
{
    std::vector<Sphere> out;
    for (int i = 0; i < 8; i++) {
        float a = 6.28318530718f * (float)i / 8;
        out.push_back({w.position[0], w.position[1] + w.ring_radius * cosf(a), w.position[2] + w.ring_radius * sinf(a),
                       w.tube_radius});
    }
    return out;
}

} // namespace

void shapes_make(std::vector<OutputFile> *out)
{
    const BikeInfo &b = *g_bike_info_list[0];
    const Surface metal = {0.6f, 20000, 400}, plastic = {0.8f, 15000, 300}, rubber = {1.0f, 20000, 400},
                  body = {0.9f, 10000, 300};

    // Chassis: engine cases, tank and shrouds, seat, rear fender, radiators, pegs.
    std::vector<Sphere> frame = {{0, 1.0f, 3.3f, 0.38f}, {0, 1.8f, 3.1f, 0.45f}, {0, 2.65f, 2.7f, 0.42f},
                                 {0, 2.95f, 4.3f, 0.33f}, {0, 3.0f, 5.5f, 0.3f}, {0, 3.15f, 6.6f, 0.22f}};
    pair(&frame, {0.3f, 2.3f, 2.5f, 0.22f});
    pair(&frame, {-b.foot_peg_points[0][0], b.foot_peg_points[0][1] + b.chassis_position[1],
                  b.foot_peg_points[0][2] + b.chassis_position[2], 0.05f});
    // Fork upper: bar ends (the bike's widest points), bar clamp, number plate.
    float grip[3] = {b.grip_points[1][0] + b.fork_upper_position[0], b.grip_points[1][1] + b.fork_upper_position[1],
                     b.grip_points[1][2] + b.fork_upper_position[2]};
    std::vector<Sphere> upper = {{0, 3.35f, 2.4f, 0.22f}, {0, 3.0f, 1.95f, 0.35f}};
    pair(&upper, {grip[0] + 0.05f, grip[1], grip[2], 0.15f});
    pair(&upper, {0.55f, grip[1] - 0.2f, grip[2] - 0.22f, 0.1f});
    // Fork lower: axle carriers standing out past the tyre.
    float half = b.fork_leg_spacing / 2;
    const float *axle = b.front_wheel.position;
    std::vector<Sphere> lower;
    pair(&lower, {half, axle[1] + 0.05f, axle[2] + 0.03f, 0.18f});
    pair(&lower, {half, axle[1] + 0.65f, axle[2] + 0.33f, 0.1f});
    // Swingarm: along both arms and out at the axle.
    const float *rear = b.rear_wheel.position;
    std::vector<Sphere> swingarm;
    pair(&swingarm, {0.42f, rear[1], rear[2], 0.18f});
    pair(&swingarm, {0.37f, (rear[1] + b.swingarm_pivot[1]) / 2, (rear[2] + b.swingarm_pivot[2]) / 2, 0.13f});
    // Rider: helmet, chest, back, hips and shoulders, in the rider's frame.
    const float zero[3] = {0, 0, 0};
    std::vector<Sphere> rider = {{b.head_point[0], b.head_point[1] + 0.1f, b.head_point[2], 0.45f},
                                 {0, 0.25f, -0.35f, 0.45f},
                                 {0, -0.2f, 0.2f, 0.45f},
                                 {0, -0.55f, 0.55f, 0.45f}};
    pair(&rider, {-b.shoulder_points[0][0], b.shoulder_points[0][1], b.shoulder_points[0][2], 0.3f});

    out->push_back({KV_STOCK_SHAPES[0], shape_text(frame, b.chassis_position, plastic)});
    out->push_back({KV_STOCK_SHAPES[1], shape_text(upper, b.fork_upper_position, metal)});
    out->push_back({KV_STOCK_SHAPES[2], shape_text(lower, b.fork_lower_position, metal)});
    out->push_back({KV_STOCK_SHAPES[3], shape_text(swingarm, b.swingarm_position, metal)});
    out->push_back({KV_STOCK_SHAPES[4], shape_text(wheel_ring(b.front_wheel), b.front_wheel.position, rubber)});
    out->push_back({KV_STOCK_SHAPES[5], shape_text(wheel_ring(b.rear_wheel), b.rear_wheel.position, rubber)});
    out->push_back({KV_STOCK_SHAPES[6], shape_text(rider, zero, body)});

    // The default starting gate, in its own frame (see start_gate_geometry.h):
    // raised it holds the front wheel, dropped every sphere is under the ground.
    std::vector<Sphere> gate;
    for (int k = 0; k < START_GATE_SPHERES; k++) {
        float g[4];
        start_gate_sphere(k, g);
        gate.push_back({g[0], g[1], g[2], g[3]});
    }
    out->push_back({"startgate.shp", shape_text(gate, zero, metal)});
}
