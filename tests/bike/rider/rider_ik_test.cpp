// The two-bone solver and the rider's foot targets: on the pegs, blended with
// the crash spots by the crash timer, and put down on the ground when dabbing.
#include "bike/rider/crash.h"
#include "tests/bike/physics/riding_fixture.h"

namespace {

void expect_near3(const float *v, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

TEST(IkTwoBone, BendsTowardThePoleAndNeverStraightens)
{
    const float root[3] = {0, 0, 0}, pole[3] = {0, 1, 0};
    float out[3];
    const float target[3] = {1.2f, 0, 0};
    ik_two_bone(out, root, 1, target, 1, pole);
    expect_near3(out, 0.6f, 0.8f, 0);
    // Out of reach: as for a target at 0.95 of the chain in the same direction.
    const float far[3] = {5, 0, 0}, reach[3] = {1.9f, 0, 0};
    float limit[3];
    ik_two_bone(out, root, 1, far, 1, pole);
    ik_two_bone(limit, root, 1, reach, 1, pole);
    expect_near3(out, limit[0], limit[1], limit[2], 1e-6f);
    expect_near3(out, 0.95f, sqrtf(1 - 0.95f * 0.95f), 0);
    // The pole's component along the limb does not matter.
    const float pole_ahead[3] = {7, 1, 0};
    ik_two_bone(out, root, 1, target, 1, pole_ahead);
    expect_near3(out, 0.6f, 0.8f, 0);
}

TEST(IkTwoBone, DegenerateTargetsAndPolesGiveFinitePoints)
{
    const float root[3] = {1, 2, 3};
    float out[3];
    // Pole on the line through root and target: the straight limb toward the target.
    const float target[3] = {2, 2, 3}, pole_on_line[3] = {5, 2, 3};
    ik_two_bone(out, root, 1.5f, target, 1, pole_on_line);
    expect_near3(out, 2, 2, 3);
    // Target at the root: the rest pose along the pole.
    const float pole[3] = {1, 5, 3};
    ik_two_bone(out, root, 1, root, 1, pole);
    expect_near3(out, 1, 3, 3);
    // Everything at one point.
    ik_two_bone(out, root, 1, root, 1, root);
    for (float v : out)
        EXPECT_TRUE(std::isfinite(v));
}

class LimbTargetTest : public RidingTest {
protected:
    void SetUp() override
    {
        RidingTest::SetUp();
        ground_make(7, 4.0f);
        bike_at(256, 256);
    }
    void peg_world(int side, float dx, float dy, float dz, float out[3])
    {
        const float *p = bike->info.foot_peg_points[side];
        dVector3 w;
        dBodyGetRelPointPos(bike->bodies[BODY_CHASSIS], p[0] + dx, p[1] + dy, p[2] + dz, w);
        for (int i = 0; i < 3; i++)
            out[i] = (float)w[i];
    }
    void hip_world(int side, float out[3])
    {
        const float *p = bike->info.hip_points[side];
        dVector3 w;
        dBodyGetRelPointPos(bike->bodies[BODY_RIDER], p[0], p[1], p[2], w);
        for (int i = 0; i < 3; i++)
            out[i] = (float)w[i];
    }
};

TEST_F(LimbTargetTest, RidingFeetOnThePegs)
{
    bike->dab_level = 0;
    bike->crash_timer = 0;
    float l[3], r[3], wl = -1, wr = -1, pl[3], pr[3];
    rider_limb_targets(bike, l, &wl, r, &wr);
    peg_world(0, 0, 0, 0, pl);
    peg_world(1, 0, 0, 0, pr);
    expect_near3(l, pl[0], pl[1], pl[2], 1e-5f);
    expect_near3(r, pr[0], pr[1], pr[2], 1e-5f);
    EXPECT_EQ(wl, 0);
    EXPECT_EQ(wr, 0);
    // The physics keeps the foot points on them while riding.
    foot_points_update(bike);
    expect_near3(bike->foot_points[0].position, pl[0], pl[1], pl[2], 1e-5f);
}

TEST_F(LimbTargetTest, CrashTimerBlendsFromTheCrashSpotsToThePegs)
{
    bike->dab_level = 0;
    float spot[2][3] = {{250, 1, 250}, {252, 1, 250}};
    for (int f = 0; f < 2; f++)
        memcpy(bike->foot_points[f].position, spot[f], sizeof spot[f]);
    float l[3], r[3], wl, wr;
    bike->crash_timer = 600;
    rider_limb_targets(bike, l, &wl, r, &wr);
    expect_near3(l, 250, 1, 250);
    expect_near3(r, 252, 1, 250);
    EXPECT_EQ(wl, 1);
    EXPECT_EQ(wr, 1);
    // At 96: halfway between the spots and the lifted pegs (0.25 out, 1.75 up, 1 back).
    bike->crash_timer = 96;
    rider_limb_targets(bike, l, &wl, r, &wr);
    float pl[3], pr[3];
    peg_world(0, -0.25f, 1.75f, 1, pl);
    peg_world(1, 0.25f, 1.75f, 1, pr);
    expect_near3(l, (pl[0] + 250) / 2, (pl[1] + 1) / 2, (pl[2] + 250) / 2);
    expect_near3(r, (pr[0] + 252) / 2, (pr[1] + 1) / 2, (pr[2] + 250) / 2);
    EXPECT_EQ(wl, 1);
    // At 64: 1/128 of the way; the pegs lifted by w = 0.5 (no spread, 1.75 up, 2/3 back).
    bike->crash_timer = 64;
    rider_limb_targets(bike, l, nullptr, r, nullptr);
    peg_world(0, 0, 1.75f, 2.0f / 3, pl);
    expect_near3(l, pl[0] + (250 - pl[0]) / 128, pl[1] + (1 - pl[1]) / 128, pl[2] + (250 - pl[2]) / 128);
}

TEST_F(LimbTargetTest, DabbingPutsFeetOnTheGround)
{
    bike->crash_timer = 0;
    bike->dab_level = 1;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->bodies[i], 0, 0, 0);
    float l[3], r[3], wl, wr, hl[3], hr[3];
    rider_limb_targets(bike, l, &wl, r, &wr);
    hip_world(0, hl);
    hip_world(1, hr);
    float g = terrain_height(g_terrain, l[0], l[2]);
    // Upright at rest: both down, half a hip width outside each hip.
    EXPECT_NEAR(l[1], g + 0.125f, 1e-4f);
    EXPECT_NEAR(r[1], terrain_height(g_terrain, r[0], r[2]) + 0.125f, 1e-4f);
    EXPECT_NEAR(l[0], hl[0] - (hr[0] - hl[0]) / 2, 1e-4f);
    EXPECT_NEAR(r[0], hr[0] + (hr[0] - hl[0]) / 2, 1e-4f);
    EXPECT_NEAR(l[2], hl[2], 1e-4f);
    EXPECT_EQ(wl, 1);
    EXPECT_EQ(wr, 1);
    // Leaning 0.2 rad one way only one foot goes down, the other way the other.
    struct Case {
        float angle;
    } cases[] = {{0.2f}, {-0.2f}};
    for (const Case &c : cases) {
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 0, 1, c.angle);
        bike_translate(bike, 256, 4, 256);
        float lean = body_lean_angle(bike->bodies[BODY_CHASSIS]);
        ASSERT_NEAR(fabsf(lean), 0.2f, 1e-3f);
        bike->dab_level = 0.5f;
        rider_limb_targets(bike, l, &wl, r, &wr);
        EXPECT_EQ(wl, lean > 0 ? 0.5f : 0.0f);
        EXPECT_EQ(wr, lean > 0 ? 0.0f : 0.5f);
    }
}

} // namespace

namespace {

float dist(const float *a, const float *b)
{
    float d = 0;
    for (int i = 0; i < 3; i++)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return sqrtf(d);
}

void expect_orthonormal(const float *r)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float d = r[i * 3] * r[j * 3] + r[i * 3 + 1] * r[j * 3 + 1] + r[i * 3 + 2] * r[j * 3 + 2];
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-4f);
        }
}

TEST_F(LimbTargetTest, BonesJoinAtTheJointsWithTheLimbLengths)
{
    struct Case {
        int crash_timer;
        float dab;
    } cases[] = {{0, 0}, {0, 1}, {96, 0}, {600, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.crash_timer);
        bike->crash_timer = c.crash_timer;
        bike->dab_level = c.dab;
        for (int f = 0; f < 2; f++) {
            const dReal *p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
            float spot[3] = {(float)p[0] + (f ? 1.0f : -1.0f), (float)p[1] - 2.5f, (float)p[2]};
            memcpy(bike->foot_points[f].position, spot, sizeof spot);
        }
        RiderPoseInput in;
        rider_pose_input(bike, &in);
        RiderBones bones;
        rider_arm_pose(&bike->info, &in, &bones);
        rider_leg_pose(&bike->info, &in, &bones);
        rider_torso_bone(&bike->info, &in, &bones);
        for (int i = 0; i < RIDER_BONES; i++) {
            SCOPED_TRACE(i);
            expect_orthonormal(bones.rotation[i]);
        }
        const BikeInfo &info = bike->info;
        // Upper arm from shoulder to elbow, thigh from hip to knee, shin from knee toward the foot.
        EXPECT_NEAR(dist(bones.translation[2], bones.translation[0]), info.arm_lengths[0], 1e-3f);
        EXPECT_NEAR(dist(bones.translation[3], bones.translation[1]), info.arm_lengths[0], 1e-3f);
        EXPECT_NEAR(dist(bones.translation[6], bones.translation[4]), info.leg_lengths[0], 1e-3f);
        EXPECT_NEAR(dist(bones.translation[7], bones.translation[5]), info.leg_lengths[0], 1e-3f);
        // The shin's Y points from the foot target to the knee, reached or not.
        float shin[3], sl = dist(bones.translation[4], in.feet[0]);
        for (int i = 0; i < 3; i++)
            shin[i] = (bones.translation[4][i] - in.feet[0][i]) / sl;
        EXPECT_NEAR(shin[0] * bones.rotation[4][3] + shin[1] * bones.rotation[4][4] + shin[2] * bones.rotation[4][5],
                    1, 1e-3f);
        // The thigh's Y runs from the knee up to the hip.
        float up[3];
        for (int i = 0; i < 3; i++)
            up[i] = (bones.translation[6][i] - bones.translation[4][i]) / info.leg_lengths[0];
        EXPECT_NEAR(up[0] * bones.rotation[6][3] + up[1] * bones.rotation[6][4] + up[2] * bones.rotation[6][5], 1,
                    1e-3f);
    }
    bike->crash_timer = 0;
}

TEST_F(LimbTargetTest, HeadPoseIsARotationAtAnySpeed)
{
    const float speeds[][3] = {{0, 0, 0}, {0, 0, -20}, {0, 0, -60}, {0, 0, 40}, {30, -10, 5}};
    for (const auto &s : speeds) {
        RiderPoseInput in;
        rider_pose_input(bike, &in);
        memcpy(in.rider_velocity, s, sizeof in.rider_velocity);
        float position[3], rotation[9];
        rider_head_pose(&bike->info, &in, position, rotation);
        dVector3 head;
        const float *hp = bike->info.head_point;
        dBodyGetRelPointPos(bike->bodies[BODY_RIDER], hp[0], hp[1], hp[2], head);
        EXPECT_NEAR(position[1], head[1], 1e-4);
        // Rows of a rotation are orthonormal too.
        expect_orthonormal(rotation);
    }
}

} // namespace
