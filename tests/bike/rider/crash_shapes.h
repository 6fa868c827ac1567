// One-sphere shapes the crash tests hand to bikes and statues; the test owns
// them, so it takes them back from the bike before the bike is destroyed.
#pragma once

#include "bike/physics/bike.h"
#include "files/shape.h"

#include <cstdlib>
#include <memory>

struct BallShape {
    Shape cached{};
    Shape instance{};
    ShapeSphere local{}, world{};
};

inline std::unique_ptr<BallShape> ball_shape(float radius, float x = 0, float y = 0, float z = 0)
{
    auto s = std::make_unique<BallShape>();
    s->local = {x, y, z, radius, 1, 2500, 250};
    s->world = s->local;
    s->cached.name = (char *)"ball.shp";
    s->cached.sphere_count = 1;
    s->cached.spheres = &s->local;
    s->cached.radius = radius + sqrtf(x * x + y * y + z * z);
    s->instance = s->cached;
    s->instance.spheres = &s->world;
    s->instance.source = &s->cached;
    return s;
}

// Frees the shapes the bike was made with (the stock ones), for tests that
// hand it one-sphere shapes of their own in their place.
inline void bike_shapes_drop(Bike *bike)
{
    if (!bike)
        return;
    Shape **shapes[] = {&bike->frame_shape,  &bike->fork_upper_shape,  &bike->fork_lower_shape, &bike->swingarm_shape,
                        &bike->rider_shape,  &bike->front_wheel_shape, &bike->rear_wheel_shape};
    for (Shape **shape : shapes) {
        free(*shape);
        *shape = nullptr;
    }
}

inline void bike_shapes_release(Bike *bike)
{
    if (!bike)
        return;
    bike->frame_shape = bike->fork_upper_shape = bike->fork_lower_shape = nullptr;
    bike->swingarm_shape = bike->rider_shape = nullptr;
    bike->front_wheel_shape = bike->rear_wheel_shape = nullptr;
}
