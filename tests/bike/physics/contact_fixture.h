// Shared pieces of the contact tests: a stand-in for the contact joint maker
// that records every joint instead of making it, and wheel bodies.
#pragma once

#include <vector>

#include "bike/physics/contact.h"
#include "bike/physics/world.h"
#include "tests/bike/physics/ode_fixture.h"
#include "tests/terrain/terrain_fixture.h"

struct RecordedJoint {
    dContact contact;
    dBodyID body1, body2;
    dJointFeedback *feedback;
};

inline std::vector<RecordedJoint> &recorded_joints()
{
    static std::vector<RecordedJoint> joints;
    return joints;
}

inline dJointID record_joint(const dContact *contact, dBodyID body1, dBodyID body2, dJointFeedback *feedback)
{
    recorded_joints().push_back({*contact, body1, body2, feedback});
    return reinterpret_cast<dJointID>(&recorded_joints());
}

// An ODE world whose contact joints are recorded, not made.
class ContactTest : public OdeTest {
protected:
    void SetUp() override
    {
        OdeTest::SetUp();
        recorded_joints().clear();
        saved_maker_ = g_contact_joint_maker;
        g_contact_joint_maker = record_joint;
    }
    void TearDown() override
    {
        g_contact_joint_maker = saved_maker_;
        recorded_joints().clear();
        OdeTest::TearDown();
    }

private:
    ContactJointMaker saved_maker_ = nullptr;
};

// A wheel body at rest at (x, y, z), axle along the body's x axis, 1 slug.
inline WheelContact wheel_make(float x, float y, float z, float ring, float tube)
{
    WheelContact w{};
    w.body = dBodyCreate(g_world);
    dBodySetPosition(w.body, x, y, z);
    dMass m;
    dMassSetSphereTotal(&m, 1.0, ring);
    dBodySetMass(w.body, &m);
    w.axle[0] = 1.0f;
    w.ring_radius = ring;
    w.tube_radius = tube;
    return w;
}

inline void force_of(dBodyID body, float out[3])
{
    const dReal *f = dBodyGetForce(body);
    out[0] = (float)f[0];
    out[1] = (float)f[1];
    out[2] = (float)f[2];
}
