// The race tick's online rules: the false start, timing only the own rider,
// and the warm-up watcher who touches nobody.
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "files/services.h"
#include "tests/bike/physics/riding_fixture.h"
#include "bike/physics/race_clock.h"

#include <cstring>
#include <string>

namespace {

class OnlineTickTest : public RidingTest {
protected:
    int saved_socket = -1, saved_false = 0;
    uint32_t saved_slot = 0, saved_joined = 0;
    float saved_start[3] = {};

    void SetUp() override
    {
        RidingTest::SetUp();
        saved_socket = g_net_socket;
        saved_slot = g_net_slot;
        saved_joined = g_net_joined_race;
        saved_false = g_false_start_ticks;
        memcpy(saved_start, g_start_position, sizeof saved_start);
        ground_make(7, 4.0f);
        bike_at(128, 128);
        const dReal *p = chassis_pos();
        for (int i = 0; i < 3; i++)
            g_start_position[i] = (float)p[i];
        g_false_start_ticks = 0;
        g_start_tick = 1700;
        g_tick = 1000;
    }

    void TearDown() override
    {
        g_net_socket = saved_socket;
        g_net_slot = saved_slot;
        g_net_joined_race = saved_joined;
        g_false_start_ticks = saved_false;
        memcpy(g_start_position, saved_start, sizeof saved_start);
        message_ring_clear();
        RidingTest::TearDown();
    }

    void move_by(float dx) { bike_translate(bike, dx, 0, 0); }
};

TEST_F(OnlineTickTest, LeavingTheGridEarlyHoldsTheRiderFifteenSecondsFromTheStart)
{
    message_ring_clear();
    move_by(2.9f);
    false_start_rule(bike);
    EXPECT_EQ(g_false_start_ticks, 0) << "2.9 ft is still on the grid";
    EXPECT_EQ(bike->dab, 1.0f) << "the foot stays down before the start";

    move_by(0.2f);
    false_start_rule(bike);
    EXPECT_EQ(g_false_start_ticks, 15 * 128 + 700);
    EXPECT_NE(std::string(g_message_ring[(g_message_next + MESSAGE_LINES - 1) % MESSAGE_LINES]).find(
                  "15 second false start penalty"),
              std::string::npos);

    // While the penalty runs the bike is held, whatever the rider asks.
    bike_set_throttle(bike, 1);
    bike_set_clutch(bike, 1);
    false_start_rule(bike);
    EXPECT_EQ(g_false_start_ticks, 15 * 128 + 699);
    EXPECT_EQ(bike->throttle, 0.0f);
    EXPECT_EQ(bike->clutch, 0.0f);
    EXPECT_EQ(bike->front_brake_input, 1.0f);
    EXPECT_EQ(bike->rear_brake_input, 1.0f);

    // After the start nothing is looked at any more.
    g_false_start_ticks = 0;
    g_tick = 1701;
    bike_set_dab(bike, 0);
    false_start_rule(bike);
    EXPECT_EQ(g_false_start_ticks, 0);
    EXPECT_EQ(bike->dab, 0.0f);
}

// Offline the false start is never looked for: a race tick with the bike far
// from its grid place leaves no penalty.
TEST_F(OnlineTickTest, OfflineTheGridIsNotWatched)
{
    g_net_socket = -1;
    move_by(10);
    race_tick_bikes(nullptr, nullptr);
    EXPECT_EQ(g_false_start_ticks, 0);
    g_net_socket = 99; // no datagram is sent by the bikes' phase
    g_net_slot = 0;
    race_tick_bikes(nullptr, nullptr);
    EXPECT_GT(g_false_start_ticks, 0);
}

} // namespace
