#include "tests/bike/ode_fixture.h"

TEST_F(OdeTest, WorldHasGravityDownAndAContactGroup)
{
    ASSERT_NE(g_world, nullptr);
    ASSERT_NE(g_contact_group, nullptr);
    dVector3 g;
    dWorldGetGravity(g_world, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], -32);
    EXPECT_EQ(g[2], 0);
}

TEST(PhysicsWorld, DestroyIsSafeTwiceAndTheWorldCanBeMadeAgain)
{
    ASSERT_TRUE(physics_world_create());
    physics_world_destroy();
    physics_world_destroy();
    EXPECT_EQ(g_world, nullptr);
    EXPECT_EQ(g_contact_group, nullptr);
    ASSERT_TRUE(physics_world_create());
    dBodyID b = dBodyCreate(g_world);
    EXPECT_NE(b, nullptr);
    physics_world_destroy();
}
