// The player's bike ridden the way a player rides it: keys and a stick go
// through the control bindings into the bike each tick, with the bike setup
// the game ships (start-up's stability preset, then the setup applied at the
// race start), on flat generated ground with the stock collision shapes.
#include "tests/bike/physics/riding_fixture.h"
#include "tests/game/shell/settings_fixture.h"
#include "bike/physics/race_clock.h"

#include "game/shell/bindings.h"
#include "game/shell/settings.h"

#include <cstdio>
#include <string>

namespace {

const int KEY_LEFT = 1, KEY_RIGHT = 2, KEY_THROTTLE = 3;

int ride_key_code(Window *, int *code, const char *name)
{
    const std::string n = name ? name : "";
    *code = n == "left" ? KEY_LEFT : n == "right" ? KEY_RIGHT : n == "x" ? KEY_THROTTLE : 0;
    return *code != 0;
}

const char *ride_key_name(Window *, int) { return nullptr; }

int g_stick_x;  // the one stick's x axis, -32768 (left) .. 32767 (right)
AxisHandle *ride_axis_open(Window *, const char *name)
{
    return std::string(name) == "stick x" ? (AxisHandle *)&g_stick_x : nullptr;
}
void ride_axis_close(AxisHandle *) {}
int ride_axis_read(AxisHandle *axis) { return *(int *)axis; }
const char *const *ride_axis_names(Window *)
{
    static const char *const names[] = {"stick x", nullptr};
    return names;
}

const BindingInput RIDE_INPUT = {ride_key_code, ride_key_name, ride_axis_open, ride_axis_close, ride_axis_read,
                                 ride_axis_names};

class PlayerRideTest : public RidingTest {
protected:
    SavedGlobals saved;
    const BindingInput *saved_input = nullptr;
    int throttle_held = 0;
    float cruise = 0;  // the speed the throttle key is worked to hold; 0 leaves it alone

    void SetUp() override
    {
        RidingTest::SetUp();
        saved.save();
        saved_input = g_binding_input;
        g_binding_input = &RIDE_INPUT;
        g_stick_x = 0;
        settings_reset();
        bindings_reset();
        stability_preset((int)g_cfg_stability.value);
        bindings_resolve(nullptr);
    }
    void TearDown() override
    {
        bindings_reset();
        settings_reset();
        g_binding_input = saved_input;
        saved.restore();
        RidingTest::TearDown();
    }

    // A bike on the ground with the player's setup, as the race start gives it.
    void player_bike_at(float x, float z)
    {
        bike_at(x, z);
        setup_apply(bike);
    }

    // The main loop's order: the tick's key events, the sums, the local rider's controls.
    static void player_controls(void *user, int, Bike *b)
    {
        PlayerRideTest *self = (PlayerRideTest *)user;
        if (self->cruise > 0) {
            int want = body_speed(b->bodies[BODY_CHASSIS]) < self->cruise;
            if (want != self->throttle_held)
                bindings_key_event(KEY_THROTTLE, want);
            self->throttle_held = want;
        }
        float sums[CONTROL_COUNT];
        bindings_tick(sums);
        controls_local_rider(b, sums);
    }
    void ride(double seconds)
    {
        for (int i = 0; i < (int)(seconds * 128); i++)
            race_tick_headless(player_controls, this);
    }
    int ride_until(double seconds, const std::function<bool()> &pred)
    {
        for (int i = 0; i < (int)(seconds * 128); i++) {
            race_tick_headless(player_controls, this);
            if (pred())
                return 1;
        }
        return 0;
    }
    float heading() const
    {
        const dReal *v = chassis_vel();
        return atan2f((float)v[0], (float)-v[2]);
    }
};

const float DEGREE = (float)M_PI / 180;

// Right or Left held for a second at 30 ft/s, by key and by stick: the bike
// turns that way (right is +x for a bike riding toward -z, and a right lean
// is negative), and once let go it is back within 10 degrees of upright in 3 s.
TEST_F(PlayerRideTest, TurnsTheWayItIsSteeredAndStandsUpWhenLetGo)
{
    // Learned on the Customize Controls screen by pushing the stick each way.
    const char *const STICK_RIGHT = "(0.0625,0.9375)stick x", *const STICK_LEFT = "(-0.0625,-0.9375)stick x";
    struct Case {
        const char *name;
        int key;          // held, or 0
        int stick;        // stick position held, or 0
        float direction;  // +1 right, -1 left
    };
    const Case cases[] = {
        {"Right key", KEY_RIGHT, 0, 1},
        {"Left key", KEY_LEFT, 0, -1},
        {"stick right", 0, 32767, 1},
        {"stick left", 0, -32768, -1},
    };
    ground_make(7, 4.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_tick = 0;
        if (c.stick) {
            key_binding_parse(&g_key_bindings[BINDING_RIGHT], STICK_RIGHT);
            key_binding_parse(&g_key_bindings[BINDING_LEFT], STICK_LEFT);
            bindings_resolve(nullptr);
        }
        player_bike_at(256, 900);
        EXPECT_EQ(bike->options2 & BIKE_OPT2_ARCADE, BIKE_OPT2_ARCADE);  // the shipped "Arcade Physics"
        cruise = 30;
        ASSERT_TRUE(ride_until(8, [&] { return speed() >= 30; }));
        ride(0.5);
        float heading0 = heading();
        if (c.key)
            bindings_key_event(c.key, 1);
        g_stick_x = c.stick;
        ride(1);
        float turned = heading() - heading0;
        EXPECT_GT(turned * c.direction, 0.1f);
        EXPECT_LT(lean() * c.direction, -5 * DEGREE);
        if (c.key)
            bindings_key_event(c.key, 0);
        g_stick_x = 0;
        const float held = lean();
        const int let_go = g_tick;
        EXPECT_TRUE(ride_until(3, [&] { return fabsf(lean()) < 10 * DEGREE; })) << lean() / DEGREE;
        printf("%s: turned %.2f rad in 1 s, lean %.1f degrees at release, within 10 degrees %.2f s later\n", c.name,
               turned, held / DEGREE, (g_tick - let_go) / 128.0);
        ride(2);
        EXPECT_LT(fabsf(lean()), 10 * DEGREE);
        EXPECT_GT(speed(), 20.0f);
        EXPECT_EQ(bike->crash_timer, 0);
        EXPECT_TRUE(bodies_finite());
        cruise = 0;
        bindings_reset();
        bindings_resolve(nullptr);
        throttle_held = 0;
    }
}

// Hands off after a roll kick with the player's setup, as shipped ("Arcade
// Physics" on) and with arcade physics off (the stability preset's lean
// controller): within 5 degrees of upright for 30 s, slow, middling and fast.
TEST_F(PlayerRideTest, HandsOffAfterARollKickStaysUpright)
{
    struct Case {
        int arcade;
        float speed, kick;
    };
    const Case cases[] = {{1, 20, 0.2f}, {1, 35, -0.2f}, {1, 50, 0.2f},
                          {0, 20, 0.2f}, {0, 35, -0.2f}, {0, 50, 0.2f}};
    ground_make(8, 8.0f);  // 4096 ft a side: room for 30 s at 50 ft/s straight on
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "arcade " << c.arcade << " at " << c.speed);
        g_tick = 0;
        g_cfg_arcade.index = c.arcade;
        player_bike_at(2048, 3900);
        cruise = c.speed;
        ASSERT_TRUE(ride_until(10, [&] { return speed() >= c.speed; }));
        ride(1);
        roll_kick(c.kick);
        float worst = 0;
        for (int i = 0; i < 30 * 128; i++) {
            race_tick_headless(player_controls, this);
            worst = fmaxf(worst, fabsf(lean()));
        }
        printf("hands off, arcade %d, at %.0f ft/s: worst lean %.2f degrees\n", c.arcade, c.speed, worst / DEGREE);
        EXPECT_LT(worst, 5 * DEGREE);
        EXPECT_GT(speed(), c.speed - 5);
        EXPECT_EQ(bike->crash_timer, 0);
        EXPECT_TRUE(bodies_finite());
        cruise = 0;
        if (throttle_held)
            bindings_key_event(KEY_THROTTLE, 0);
        throttle_held = 0;
    }
}

} // namespace
