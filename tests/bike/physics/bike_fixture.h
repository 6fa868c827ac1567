// A physics world plus a bike made headless: textures go to a recording
// backend and meshes get no display lists, so no GL is needed.
#pragma once

#include "bike/physics/bike.h"
#include "render/render_settings.h"
#include "files/services.h"
#include "render/model.h"
#include "render/texture.h"
#include "tests/bike/physics/ode_fixture.h"
#include "tests/render/render_test_util.h"

#include <cmath>
#include <cstring>

// Swaps the global backends for the length of one test. The fixture owns the bike, so tests must
// not destroy it themselves.
class BikeTest : public OdeTest {
protected:
    const TextureBackend *saved_texture_backend = nullptr;
    const ModelBackend *saved_model_backend = nullptr;
    int saved_use_shaders = 0;
    Bike *bike = nullptr;

    void SetUp() override
    {
        OdeTest::SetUp();
        saved_texture_backend = g_texture_backend;
        saved_model_backend = g_model_backend;
        saved_use_shaders = g_use_shaders;
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        g_model_backend = &MODEL_BACKEND_NONE;
        message_ring_clear();
    }

    void TearDown() override
    {
        // The bike goes first, while the backends it was made with and the physics world are still
        // in place. A test that made no bike passes null here.
        bike_destroy(bike);
        bike = nullptr;
        g_texture_backend = saved_texture_backend;
        g_model_backend = saved_model_backend;
        g_use_shaders = saved_use_shaders;
        message_ring_clear();
        OdeTest::TearDown();
    }

    // Replaces any earlier bike, so pointers from a previous call are dead after this one. The
    // result can be null if creation fails; nothing is asserted here.
    Bike *make(const char *model = "crf450(2013)")
    {
        bike_destroy(bike);
        bike = bike_create(model, 3, "42", nullptr, nullptr, nullptr, nullptr);
        return bike;
    }
};

// The tolerance is absolute and applies to each component separately, not to the distance.
inline void expect_vec3(const dReal *v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}
