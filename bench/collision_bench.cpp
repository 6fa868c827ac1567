// The contact geometry and queries that run for every wheel and body sphere
// of every simulated bike 128 times a second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/terrain_bench_util.h"
#include "bike/physics/collision_geometry.h"
#include "bike/physics/shape_contact.h"
#include "bike/physics/wheel_contact.h"
#include "bike/physics/world.h"

namespace {

// One test case: three corners as x, y, z in a row, the wheel's centre and the direction of its
// axle.
struct TyrePose {
    float tri[9];
    float centre[3];
    float axis[3];
};

// Wheels near a terrain-like triangle, upright to leant, some touching.
std::vector<TyrePose> tyre_poses(int count)
{
    // A fixed seed gives the tyre and the sphere benchmark the same poses, in each run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<TyrePose> poses(count);
    for (TyrePose &p : poses) {
        float base[9] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
        // The corners lie at (0, 0), (0, 2) and (2, 0) in x and z. k % 3 == 1 picks the heights,
        // which move by up to 0.5 either way.
        for (int k = 0; k < 9; k++)
            p.tri[k] = base[k] * 2.0f + (k % 3 == 1 ? u(rng) * 0.5f : 0.0f);
        p.centre[0] = 1.0f + u(rng);
        // Between 0.6 and 1.4 up, while an upright tyre of radius 1.0 + 0.3 reaches 1.3 down: over
        // level ground some touch and some miss.
        p.centre[1] = 1.0f + u(rng) * 0.4f;
        p.centre[2] = 1.0f + u(rng);
        p.axis[0] = 1.0f;
        // A tilt of 0.7 against 1 along x leans the axle by about 35 degrees.
        p.axis[1] = u(rng) * 0.7f;
        p.axis[2] = u(rng) * 0.7f;
    }
    return poses;
}

void BM_TyreTriangleTest(benchmark::State &state)
{
    std::vector<TyrePose> poses = tyre_poses(1024);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index and works only because the count, 1024, is a power of two. The
        // poses are made beforehand to keep the random numbers out of the timing.
        const TyrePose &p = poses[i++ & 1023];
        float point[3], normal[3];
        benchmark::DoNotOptimize(tyre_triangle_test(point, normal, p.centre, p.axis, 1.0f, 0.3f, p.tri));
    }
    state.counters["time/test"] = TIME_PER(1);
}
BENCHMARK(BM_TyreTriangleTest);

void BM_SphereTriangleTest(benchmark::State &state)
{
    std::vector<TyrePose> poses = tyre_poses(1024);
    size_t i = 0;
    for (auto _ : state) {
        const TyrePose &p = poses[i++ & 1023];
        float point[3], normal[3];
        // The lowest centre is 0.6 up, so a sphere of radius 0.5 can touch only where the triangle
        // rises towards it.
        benchmark::DoNotOptimize(sphere_triangle_test(point, normal, p.centre, 0.5f, p.tri));
    }
}
BENCHMARK(BM_SphereTriangleTest);

// A world, a bumpy field and wheels spread over it at ground height.
struct WheelScene {
    Terrain *terrain;
    std::vector<WheelContact> wheels;
};

// Creates the one global physics world, so each scene must be given to wheel_scene_free before the
// next is made. The seed is fixed, so equal arguments give equal scenes.
WheelScene wheel_scene(int count, float lift)
{
    if (!physics_world_create())
        abort();
    WheelScene s;
    s.terrain = bench_terrain(8);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(40.0f, 400.0f);
    for (int i = 0; i < count; i++) {
        WheelContact w{};
        w.body = dBodyCreate(g_world);
        float x = u(rng), z = u(rng);
        // The tyre reaches 1.3 below its centre. Over level ground a lift of 0 sinks it by 0.3 and
        // a lift of -0.1 by 0.4.
        dBodySetPosition(w.body, x, terrain_height(s.terrain, x, z) + 1.0f + lift, z);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, x);  // headings all round
        dBodySetRotation(w.body, r);
        w.axle[0] = 1.0f;
        w.ring_radius = 1.0f;
        w.tube_radius = 0.3f;
        s.wheels.push_back(w);
    }
    return s;
}

// The wheels' bodies belong to the physics world and are not destroyed one by one.
void wheel_scene_free(WheelScene *s)
{
    physics_world_destroy();
    bench_terrain_free(s->terrain);
}

void BM_WheelTerrainQueryContact(benchmark::State &state)
{
    WheelScene s = wheel_scene(256, 0.0f);
    size_t i = 0;
    for (auto _ : state) {
        float point[3], normal[3], depth;
        // 255 is the scene's wheel count less one. Both must change together, and the count must
        // stay a power of two.
        benchmark::DoNotOptimize(wheel_terrain_query_contact(s.terrain, &s.wheels[i++ & 255], point, normal, &depth));
    }
    state.counters["time/query"] = TIME_PER(1);
    wheel_scene_free(&s);
}
BENCHMARK(BM_WheelTerrainQueryContact);

void BM_WheelTerrainQueryQuick(benchmark::State &state)
{
    // The same scene as for the contact query, so the two times can be compared.
    WheelScene s = wheel_scene(256, 0.0f);
    size_t i = 0;
    for (auto _ : state) {
        float point[3], normal[3], depth;
        benchmark::DoNotOptimize(wheel_terrain_query(s.terrain, &s.wheels[i++ & 255], point, normal, &depth));
    }
    state.counters["time/query"] = TIME_PER(1);
    wheel_scene_free(&s);
}
BENCHMARK(BM_WheelTerrainQueryQuick);

int64_t g_joints_made = 0;

// Stands in for the real joint maker, counts the call and passes it on, so the joints are still
// made as in a race.
dJointID counting_joint_maker(const dContact *contact, dBodyID body1, dBodyID body2, dJointFeedback *feedback)
{
    g_joints_made++;
    return contact_joint_make_in_world(contact, body1, body2, feedback);
}

// One bike's terrain contacts per iteration: two wheel joints and five part
// shapes of three spheres each against the ground, joints made in the real
// contact group and emptied as the race tick does.
void BM_BikeContactSet(benchmark::State &state)
{
    WheelScene s = wheel_scene(2, -0.1f);
    ShapeSphere local[3] = {{0, -0.8f, 0, 0.5f, 1, 1000, 100}, {0, -0.8f, 0.6f, 0.5f, 1, 1000, 100},
                            {0, -0.8f, -0.6f, 0.5f, 1, 1000, 100}};
    Shape cached{};
    cached.sphere_count = 3;
    cached.spheres = local;
    cached.radius = 1.9f;
    // Each part has spheres of its own but shares one source shape. The parts only point into
    // these arrays, which must therefore outlive the loop.
    ShapeSphere world[5][3];
    Shape parts[5];
    for (int k = 0; k < 5; k++) {
        parts[k] = cached;
        parts[k].spheres = world[k];
        parts[k].source = &cached;
        for (int j = 0; j < 3; j++)
            world[k][j] = local[j];
    }
    dBodyID chassis = s.wheels[0].body;
    const dReal *cp = dBodyGetPosition(chassis);
    // A copy is enough, because the world is never stepped here and the chassis stays where it is.
    float pos[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    g_joints_made = 0;
    g_contact_joint_maker = counting_joint_maker;
    for (auto _ : state) {
        for (WheelContact &w : s.wheels)
            wheel_ground_contact(s.terrain, &w, 1.0f);
        for (Shape &part : parts)
            shape_terrain_contacts(&part, chassis, pos, rot, s.terrain);
        // Without this the joints of all iterations would pile up in the group and memory would
        // grow with the run.
        dJointGroupEmpty(g_contact_group);
    }
    // Put back so that later benchmarks in this process use the plain maker again.
    g_contact_joint_maker = contact_joint_make_in_world;
    state.counters["contacts/s"] = benchmark::Counter((double)g_joints_made, benchmark::Counter::kIsRate);
    // Divided by the iterations: 7000 joints over 1000 iterations show as 7.
    state.counters["contacts/bike"] = benchmark::Counter((double)g_joints_made, benchmark::Counter::kAvgIterations);
    state.counters["time/bike"] = TIME_PER(1);
    wheel_scene_free(&s);
}
BENCHMARK(BM_BikeContactSet);

}  // namespace
