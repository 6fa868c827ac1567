/*
 * Checks the life of the ODE world: its gravity and contact group once made, destroying and
 * remaking it, and a step that uses up the contacts.
 */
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

TEST_F(OdeTest, StepMovesBodiesAndEmptiesTheContactGroup)
{
    dBodyID body = dBodyCreate(g_world);
    dContact contact = {};
    // The normal points into the first attached body, here up against gravity; the depth stays 0,
    // so no penetration correction lifts it.
    contact.geom.normal[1] = 1;
    dJointID joint = dJointCreateContact(g_world, g_contact_group, &contact);
    dJointAttach(joint, body, nullptr);
    ASSERT_TRUE(physics_world_step());
    // The contact held the body up; with the group emptied it now falls.
    EXPECT_NEAR(dBodyGetPosition(body)[1], 0, 1e-6);
    ASSERT_TRUE(physics_world_step());
    // From rest, one step at -32 passes -0.2 if longer than 1/160 s.
    EXPECT_LT(dBodyGetLinearVel(body)[1], -0.2);
}
