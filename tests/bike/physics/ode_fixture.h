// Every physics test runs inside a fresh world: made before the test, gone
// after it, so no body or joint leaks from one test into the next.
#pragma once

#include "bike/physics/world.h"

#include <gtest/gtest.h>

class OdeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(physics_world_create()); }
    void TearDown() override { physics_world_destroy(); }
};
