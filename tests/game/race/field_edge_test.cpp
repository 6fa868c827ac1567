// The edge of pinewood's field, through the game's race start and race tick:
// beyond the last samples the ground goes on flat at the border's heights, so
// a bike ridden straight off the field rides on, and turns back in.
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "bike/autopilot/racing_line.h"
#include "bike/draw/ruts.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "tests/track/sample_track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct EdgeScript {
    float speed = 40; // ft/s held by the throttle
    float steer = 0;
};

void edge_script(void *user, int slot, Bike *bike)
{
    const EdgeScript *script = (const EdgeScript *)user;
    if (slot != 0)
        return;
    float v = body_speed(bike->bodies[BODY_CHASSIS]);
    float gas = (script->speed - v) * 0.25f;
    bike->options |= BIKE_OPT_AUTO_SHIFT;
    if (bike->gear < 1)
        bike->gear = 1;
    bike_set_throttle(bike, gas < 0 ? 0 : (gas > 1 ? 1 : gas));
    bike_set_clutch(bike, 1);
    bike_set_dab(bike, 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    bike_set_steer(bike, script->steer);
    bike_set_lean(bike, 0);
}

// Every body moving at v along the heading (0 faces -z), the wheels rolling.
void bike_launch(Bike *bike, float heading, float v)
{
    float vx = -sinf(heading) * v, vz = -cosf(heading) * v;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(bike->bodies[i], vx, 0, vz);
    const int wheels[2] = {BODY_FRONT_WHEEL, BODY_REAR_WHEEL};
    const WheelContact *contacts[2] = {&bike->front_contact, &bike->rear_contact};
    for (int w = 0; w < 2; w++) {
        float r = contacts[w]->ring_radius + contacts[w]->tube_radius;
        // Rolling forward: the spin is about the axle, to the rider's left.
        dBodySetAngularVel(bike->bodies[wheels[w]], cosf(heading) * v / r * -1, 0, -sinf(heading) * v / r * -1);
    }
}

TEST(FieldEdge, ABikeRidesOffTheFieldAndTurnsBackIn)
{
    track_in_child([] {
        SampleTrackRoot r = sample_track_setup("field-edge", KV_GAME_DIR);
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        int lineup[MAX_RIDERS] = {};
        lineup[0] = ENTRY_HUMAN;
        g_tick = 0;
        race_start(lineup, 0, 0, 0, 3, 1);
        ASSERT_STREQ(g_track_name, "pinewood");
        Bike *bike = g_bikes[0];
        ASSERT_NE(bike, nullptr);
        ASSERT_NE(bike->frame_shape, nullptr);
        g_tick = g_start_tick + 1;

        const float edge = g_terrain->extent;
        // Ruts are dug and roost thrown out there too: both read and write
        // the ground beyond its samples.
        g_erode = 1;
        // Each way starts 60 ft inside the field heading straight out: over
        // the far edge, over the edge at 0 (negative positions), and out
        // through a corner.
        struct Way {
            float x, z, heading;
        } ways[3] = {{edge * 0.5f, edge - 60, (float)M_PI}, {60, edge * 0.5f, (float)(M_PI / 2)},
                     {edge - 42, 42, (float)(-M_PI / 4)}};
        for (const Way &w : ways) {
            ASSERT_TRUE(bike_place_at(bike, w.x, w.z, w.heading));
            bike_launch(bike, w.heading, 40);
            const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
            const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_CHASSIS]);
            // How far outside the field the chassis is (negative inside).
            auto out = [&] {
                float x = (float)c[0], z = (float)c[2];
                return fmaxf(fmaxf(-x, x - edge), fmaxf(-z, z - edge));
            };
            EdgeScript script;
            int32_t limit = g_tick + 6 * 128;
            while (g_tick < limit && out() < 40)
                race_tick_with(edge_script, &script);
            float speed_out = body_speed(bike->bodies[BODY_CHASSIS]);
            printf("heading %.2f: %.1f ft past the edge at %.1f ft/s after %.2f s\n", w.heading, out(), speed_out,
                   6 - (limit - g_tick) / 128.0);
            EXPECT_GT(out(), 40) << "held at the field's edge, heading " << w.heading;
            EXPECT_GT(speed_out, 30) << "heading " << w.heading;

            // Round until it heads for the middle, then straight in.
            script.speed = 20;
            script.steer = 0.3f;
            limit = g_tick + 30 * 128;
            while (g_tick < limit && out() > -20) {
                // Straight on once it heads for the middle of the field.
                float mx = edge * 0.5f - (float)c[0], mz = edge * 0.5f - (float)c[2];
                float along = (float)(v[0] * mx + v[2] * mz) / sqrtf(mx * mx + mz * mz);
                if (script.steer != 0 && along > 0.95f * body_speed(bike->bodies[BODY_CHASSIS]))
                    script.steer = 0;
                race_tick_with(edge_script, &script);
            }
            printf("  back in after %.1f s, %.1f ft inside\n", 30 - (limit - g_tick) / 128.0, -out());
            EXPECT_LT(out(), -20) << "did not come back in, heading " << w.heading;
            EXPECT_FALSE(bike_has_fallen(bike)) << "heading " << w.heading;
        }

        for (int m = 0; m < MAX_RIDERS; m++)
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        track_unload();
        physics_world_destroy();
    });
}

} // namespace

