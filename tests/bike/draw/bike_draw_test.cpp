/*
 * Runs bike_draw without a GL context by putting a table of recording functions in place of the
 * real drawing operations. Each recorder appends a word to a shared list, and meshes are named by
 * comparing their pointers with those of the bike being drawn, so a test can compare the whole
 * sequence of passes and parts. The fixture installs the table and puts the old one back, and a
 * bike must come from make_full before its parts can be named. The last test looks at bodies
 * instead of calls: the lean of the rider is worked out for drawing while the physics body stays
 * put.
 */
#include "bike/draw/bike_draw.h"

#include "tests/bike/physics/bike_fixture.h"
#include "files/services.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
// The bike whose mesh pointers part_name searches; make_full sets it, so it refers to the latest
// bike made.
const Bike *g_drawn_bike;

// Turns a mesh pointer back into a word by identity. The table is built on each call, so it
// follows the bike's present pointers, and a mesh that belongs to none of its slots gives "?",
// which fails the comparison visibly.
std::string part_name(const Model *m)
{
    const Bike *b = g_drawn_bike;
    const struct {
        const Model *model;
        const char *name;
    } names[] = {{b->frame_model, "frame"},           {b->fork_upper_model, "fork_upper"},
                 {b->fork_lower_model, "fork_lower"}, {b->swingarm_model, "swingarm"},
                 {b->front_wheel_model, "front_wheel"}, {b->rear_wheel_model, "rear_wheel"},
                 {b->rider_body_model, "rider"},      {b->rider_body_fp_model, "rider_fp"},
                 {b->head_model, "helmet"},           {b->front_plate_model, "front_plate"},
                 {b->side_plates_model, "side_plates"}, {b->rider_plate_model, "rider_plate"}};
    for (const auto &n : names)
        if (n.model == m)
            return n.name;
    return "?";
}

void rec_lit_begin(float) { g_calls.push_back("lit"); }
void rec_env_begin() { g_calls.push_back("env"); }
void rec_end() { g_calls.push_back("end"); }
// Leaves no trace, so the expected lists need not spell out the texture changes between lit parts.
void rec_bind_lit(TextureId, TextureId, TextureId) {}
void rec_bind_env(TextureId) { g_calls.push_back("bind_env"); }
void rec_rigid(Model *m, const float *, const PartFrame *, int reflective)
{
    // The "R:" prefix tells a part drawn in the reflective pass from the same part in the lit
    // pass.
    g_calls.push_back((reflective ? "R:" : "") + part_name(m));
}
void rec_skinned(Model *m, const float *, const PartFrame *, const float *, const float *, const float *, int bones,
                 int reflective)
{
    EXPECT_EQ(bones, RIDER_BONES);
    g_calls.push_back((reflective ? "R:" : "") + part_name(m));
}
void rec_markers(const Bike *) { g_calls.push_back("markers"); }

// Filled by position, so the order has to match the members of BikeDrawOps.
const BikeDrawOps RECORDER = {rec_lit_begin, rec_env_begin, rec_end,   rec_bind_lit,
                              rec_bind_env,  rec_rigid,     rec_skinned, rec_markers};

}  // namespace

class BikeDrawTest : public BikeTest {
protected:
    const BikeDrawOps *saved_ops = nullptr;
    int saved_debug = 0;
    // Stand-in meshes: only their identity matters to the recorder.
    Model models[12] = {};

    void SetUp() override
    {
        BikeTest::SetUp();
        saved_ops = g_bike_draw_ops;
        saved_debug = g_debug_level;
        g_bike_draw_ops = &RECORDER;
        g_calls.clear();
    }
    // Puts the two globals back before the base fixture tears down, so later tests do not draw
    // into the recorder.
    void TearDown() override
    {
        g_bike_draw_ops = saved_ops;
        g_debug_level = saved_debug;
        BikeTest::TearDown();
    }

    // Every mesh present and none reflective, so the second pass draws nothing.
    Bike *make_full(int with_fp = 1)
    {
        Bike *b = make();
        Model **slots[] = {&b->frame_model,      &b->fork_upper_model,    &b->fork_lower_model,
                           &b->swingarm_model,   &b->front_wheel_model,   &b->rear_wheel_model,
                           &b->rider_body_model, &b->rider_body_fp_model, &b->head_model,
                           &b->front_plate_model, &b->side_plates_model,  &b->rider_plate_model};
        // Each slot gets an element of its own; two slots sharing one would make part_name answer
        // with whichever comes first in its table. The 12 must agree with both arrays.
        for (int i = 0; i < 12; i++)
            *slots[i] = &models[i];
        if (!with_fp)
            b->rider_body_fp_model = nullptr;
        g_drawn_bike = b;
        return b;
    }

    // Clears the record first, so the result holds the calls of this one drawing.
    std::vector<std::string> draw(Bike *b, int view)
    {
        g_calls.clear();
        float eye[3] = {0, 5, 20};
        bike_draw(b, view, eye);
        return g_calls;
    }
};

// View 0 shows the whole bike and rider. View 1 leaves out the rider, helmet, rider plate,
// swingarm and rear wheel; view 2 adds the first-person rider mesh, or the full one when that is
// missing. A crash in view 1 brings back the swingarm and rear wheel but not the rider. The "env"
// pass is opened even with nothing reflective to draw.
TEST_F(BikeDrawTest, PartsDrawnInEachViewAndCrashState)
{
    typedef std::vector<std::string> Calls;
    struct Case {
        int view, crashed, with_fp;
        Calls expected;
    } cases[] = {
        {0, 0, 1, {"lit", "frame", "fork_upper", "fork_lower", "swingarm", "front_wheel", "rear_wheel", "rider",
                   "helmet", "front_plate", "side_plates", "rider_plate", "env", "end"}},
        {1, 0, 1, {"lit", "frame", "fork_upper", "fork_lower", "front_wheel", "front_plate", "side_plates", "env",
                   "end"}},
        {2, 0, 1, {"lit", "frame", "fork_upper", "fork_lower", "front_wheel", "rider_fp", "front_plate",
                   "side_plates", "env", "end"}},
        {2, 0, 0, {"lit", "frame", "fork_upper", "fork_lower", "front_wheel", "rider", "front_plate",
                   "side_plates", "env", "end"}},
        {1, 1, 1, {"lit", "frame", "fork_upper", "fork_lower", "swingarm", "front_wheel", "rear_wheel",
                   "front_plate", "side_plates", "env", "end"}},
    };
    for (const Case &c : cases) {
        Bike *b = make_full(c.with_fp);
        b->crash_timer = c.crashed ? 50 : 0;
        EXPECT_EQ(draw(b, c.view), c.expected) << "view " << c.view << " crashed " << c.crashed;
    }
}

TEST_F(BikeDrawTest, PathMarkersOnlyAtDebugLevelTwo)
{
    Bike *b = make_full();
    const int levels[] = {0, 1, 2, 3};
    for (int level : levels) {
        g_debug_level = level;
        std::vector<std::string> calls = draw(b, 0);
        // The markers come after "end", as the very last call. Level 3 is tried as well because
        // the condition is equality with 2, not a minimum.
        EXPECT_EQ(calls.back() == "markers", level == 2) << level;
    }
}

TEST_F(BikeDrawTest, LeanBackIsComputedWithoutTouchingTheRider)
{
    Bike *b = make_full();
    dBodyID rider = b->bodies[BODY_RIDER];
    PartFrame frame;
    // A value the lean should not take, so the check that k_rest is at least 0 also shows that
    // rider_draw_frame wrote it.
    float k = -1;
    rider_draw_frame(b, &frame, &k);
    float k_rest = k;
    // Pull the rider toward the bar until the shoulders are within reach.
    const dReal *p0 = dBodyGetPosition(rider);
    // A copy is needed because p0 points into the live body and changes with each move below.
    dVector3 saved_pos = {p0[0], p0[1], p0[2]};
    dQuaternion saved_q;
    dBodyCopyQuaternion(rider, saved_q);
    // Since p0 follows the body, each pass moves it another 0.05 along -z, up to 2 units in 40
    // steps. The loop stops as soon as the lean factor exceeds 0.05, leaving frame and k from the
    // last position.
    for (int step = 0; step < 40 && k <= 0.05f; step++) {
        dBodySetPosition(rider, p0[0], p0[1], p0[2] - 0.05);
        rider_draw_frame(b, &frame, &k);
    }
    const dReal *p1 = dBodyGetPosition(rider);
    dVector3 before = {p1[0], p1[1], p1[2]};
    dQuaternion q_before;
    dBodyCopyQuaternion(rider, q_before);
    g_calls.clear();
    float eye[3] = {0, 0, 0};
    bike_draw(b, 0, eye);
    const dReal *p2 = dBodyGetPosition(rider);
    dQuaternion q_after;
    dBodyCopyQuaternion(rider, q_after);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(p2[i], before[i]);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(q_after[i], q_before[i]);
    EXPECT_GE(k_rest, 0.0f);
    // Without a real lean, the hip comparison below would hold trivially.
    EXPECT_GT(k, 0.0f);
    // Leaning turns the body's y axis back toward its z axis, hip fixed.
    float hip_before[3], hip_after[3];
    PartFrame plain;
    // The body's own frame without the lean, to set against the leaned one.
    body_part_frame(rider, &plain);
    for (int i = 0; i < 3; i++) {
        // Carries the hip point from body to world space, position + rotation * point, with the
        // rotation stored row by row. Both frames must put it in the same place, within float
        // rounding.
        hip_before[i] = plain.position[i];
        hip_after[i] = frame.position[i];
        for (int j = 0; j < 3; j++) {
            hip_before[i] += plain.rotation[i * 3 + j] * b->info.hip_points[0][j];
            hip_after[i] += frame.rotation[i * 3 + j] * b->info.hip_points[0][j];
        }
    }
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(hip_after[i], hip_before[i], 1e-4f);
    dBodySetPosition(rider, saved_pos[0], saved_pos[1], saved_pos[2]);
    dBodySetQuaternion(rider, saved_q);
}
