// A real ride replayed: a bike rides through the headless race tick while its
// state goes into the history every fourth tick, as the demo recorder does,
// and a second bike (a remote rider, asleep) is posed from that history at
// every tick.
#include "bike/physics/bike_state.h"
#include "bike/physics/state_history.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"

#include <vector>

namespace {

const int REPLAY_SLOT = 5;
const int RECORD_EVERY = 4;
const int DELAY = 8;  // ticks the replay runs behind, as a demo reader reading ahead

struct Pose {
    dVector3 position[BIKE_BODIES];
    dQuaternion orientation;
    dVector3 velocity;
};

Pose pose_of(const Bike *b)
{
    Pose p;
    for (int i = 0; i < BIKE_BODIES; i++)
        memcpy(p.position[i], dBodyGetPosition(b->bodies[i]), sizeof(p.position[i]));
    memcpy(p.orientation, dBodyGetQuaternion(b->bodies[BODY_CHASSIS]), sizeof(p.orientation));
    memcpy(p.velocity, dBodyGetLinearVel(b->bodies[BODY_CHASSIS]), sizeof(p.velocity));
    return p;
}

double turn_between(const dReal *a, const dReal *b)
{
    double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2 * std::acos(dot > 1 ? 1 : dot);
}

class ReplayTest : public RidingTest {
protected:
    Bike *replay = nullptr;
    Stream *saved_demo_in = nullptr;
    int saved_demo_version = 0;

    void SetUp() override
    {
        RidingTest::SetUp();
        saved_demo_in = g_demo_in;
        saved_demo_version = g_demo_version;
        g_demo_in = nullptr;
        state_history_clear_all();
    }

    void TearDown() override
    {
        state_history_clear_all();
        g_bikes[REPLAY_SLOT] = nullptr;
        g_rider_kind[REPLAY_SLOT] = RIDER_LOCAL;
        bike_destroy(replay);
        replay = nullptr;
        g_demo_in = saved_demo_in;
        g_demo_version = saved_demo_version;
        RidingTest::TearDown();
    }
};

// 20 s over a bumpy field: away from the gate with automatic shifting, then
// weaving at speed, braking and riding on.
TEST_F(ReplayTest, ARideReplayedFromTheHistoryFollowsTheOriginal)
{
    struct Bumps {
        static float height(void *, int i, int j)
        {
            return (float)(1.5 * std::sin(i * 0.11) * std::cos(j * 0.07) + 0.8 * std::sin(j * 0.23));
        }
    };
    ground_make(7, 4.0f, Bumps::height);
    bike_at(512, 960);
    bike_set_auto_shift(bike, 1);
    replay = bike_create("crf450(2013)", REPLAY_SLOT, "2", nullptr, nullptr, nullptr, nullptr);
    bike_sleep(replay);
    g_bikes[REPLAY_SLOT] = replay;
    g_rider_kind[REPLAY_SLOT] = RIDER_REMOTE;

    script = [&](Bike *b) {
        double s = g_tick / 128.0;
        float v = body_speed(b->bodies[BODY_CHASSIS]);
        controls.throttle = v < (s < 12 || s > 14 ? 40 : 0) ? 1.0f : 0.2f;
        controls.front_brake = controls.rear_brake = s >= 12 && s < 14 ? 0.6f : 0.0f;
        controls.steer = s > 4 ? (float)(0.06 * std::sin(1.3 * s)) : 0.0f;
    };

    const int TICKS = 20 * 128;
    std::vector<Pose> original;
    double worst_quantised = 0, worst_blend = 0, worst_turn = 0, worst_speed = 0, worst_body = 0;
    for (int tick = 0; tick <= TICKS; tick++) {
        ASSERT_EQ(g_tick, tick);
        original.push_back(pose_of(bike));
        if (tick % RECORD_EVERY == 0) {
            BikeStateRecord r;
            bike_state_encode(bike, &r);
            add_state_to_history(REPLAY_SLOT, &r, tick);
        }
        if (tick >= DELAY) {
            int then = tick - DELAY;
            state_history_apply(REPLAY_SLOT, then);
            Pose p = pose_of(replay);
            // Against the straight line between the recorded ticks' true poses
            // only the quantisation is left; against the true pose, the blend.
            int before = then / RECORD_EVERY * RECORD_EVERY;
            int after = before + RECORD_EVERY;
            double f = (double)(then - before) / RECORD_EVERY;
            for (int k = 0; k < 3; k++) {
                double here = p.position[BODY_CHASSIS][k];
                double a = original[before].position[BODY_CHASSIS][k];
                double b = original[after].position[BODY_CHASSIS][k];
                worst_quantised = std::fmax(worst_quantised, std::fabs(here - (a + f * (b - a))));
                worst_blend = std::fmax(worst_blend, std::fabs(here - original[then].position[BODY_CHASSIS][k]));
                worst_speed = std::fmax(worst_speed, std::fabs(p.velocity[k] - original[then].velocity[k]));
                for (int b = 0; b < BIKE_BODIES; b++)
                    worst_body = std::fmax(worst_body, std::fabs(p.position[b][k] - original[then].position[b][k]));
            }
            worst_turn = std::fmax(worst_turn, turn_between(p.orientation, original[then].orientation));
            ASSERT_TRUE(std::isfinite(p.velocity[0] + p.velocity[1] + p.velocity[2])) << tick;
        }
        race_tick_headless(apply_controls, this);
    }
    printf("ride replay: quantised %.6f ft, blend %.4f ft, bodies %.4f ft, turn %.4f rad, speed %.2f ft/s\n",
           worst_quantised, worst_blend, worst_body, worst_turn, worst_speed);
    const Pose &end = original.back();
    EXPECT_GT(std::hypot(end.position[BODY_CHASSIS][0] - 512, end.position[BODY_CHASSIS][2] - 960), 300)
        << "the ride went somewhere";
    EXPECT_EQ(bike->crash_timer, 0);
    // 1024 ft over 2^24 steps, float blending on top.
    EXPECT_LT(worst_quantised, 3e-4);
    EXPECT_LT(worst_blend, 0.05);
    EXPECT_LT(worst_turn, 0.02);
    EXPECT_LT(worst_body, 0.1);
    EXPECT_LT(worst_speed, 2.0) << "four ticks' mean against the moment";
}

}  // namespace
