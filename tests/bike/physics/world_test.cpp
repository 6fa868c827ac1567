#include "tests/bike/physics/ode_fixture.h"
#include "bike/physics/bike.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"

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
    contact.geom.normal[1] = 1;
    dJointID joint = dJointCreateContact(g_world, g_contact_group, &contact);
    dJointAttach(joint, body, nullptr);
    ASSERT_TRUE(physics_world_step());
    // The contact held the body up; with the group emptied it now falls.
    EXPECT_NEAR(dBodyGetPosition(body)[1], 0, 1e-6);
    ASSERT_TRUE(physics_world_step());
    EXPECT_LT(dBodyGetLinearVel(body)[1], -0.2);
}

// ODE's internal errors end in abort() unless the handler jumps out: a step it
// stops on is abandoned, and the next one runs as usual.
TEST_F(OdeTest, AStepODEStopsOnIsAbandonedAndTheWorldGoesOn)
{
    dBodyID body = dBodyCreate(g_world);
    dBodyAddForce(body, 0, 1000, 0);
    // Every body of the game belongs to a bike: the abandoned step's forces
    // are cleared through them.
    static Bike holder;
    holder = Bike{};
    holder.bodies[0] = body;
    Bike *saved = g_bikes[0];
    g_bikes[0] = &holder;
    dContact contact = {};
    contact.geom.normal[1] = 1;
    dJointAttach(dJointCreateContact(g_world, g_contact_group, &contact), body, nullptr);
    int failed = physics_world_failed_steps();
    EXPECT_FALSE(physics_world_step_seconds(0)) << "a zero step is refused inside the step";
    EXPECT_EQ(physics_world_failed_steps(), failed + 1);
    EXPECT_EQ(dBodyGetPosition(body)[1], 0);
    // Neither the contact nor the force of the abandoned step carries over:
    // the body falls freely.
    ASSERT_TRUE(physics_world_step());
    EXPECT_NEAR(dBodyGetLinearVel(body)[1], WORLD_GRAVITY * TICK_SECONDS, 1e-9);
    g_bikes[0] = saved;
}
