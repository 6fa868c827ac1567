// The HUD and the overlays on screen, under Xvfb: four riders on the sample
// track pinewood near the end of a two-lap race, seen from behind the viewed
// rider (the game's chase view) with the whole HUD over it (written as hud_race.png beside the
// build to be looked at), the race title of the first seconds (hud_title.png),
// and the map's arrow turned the way the bike goes.
#include "game/hud/hud.h"

#include "bike/physics/bike.h"
#include "bike/draw/bike_draw.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "game/shell/bindings.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/race/standings.h"
#include "game/view/views.h"
#include "render/gl_caps.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_draw.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "track/timing_gates.h"
#include "bike/physics/race_clock.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern TextureId g_tach_texture, g_shifter_texture, g_pitboard_texture;

namespace {

const int W = 1280, H = 960;

void throttle_on(void *, int, Bike *b)
{
    bike_set_throttle(b, 0.6f);
    bike_set_clutch(b, 1);
}

// Crossing ticks spread evenly from start to end over n gates.
void gates_spread(Bike *b, int n, int32_t start, int32_t end)
{
    for (int k = 0; k < n; k++)
        bike_set_gate_tick(b, k, start + (int32_t)((int64_t)(end - start) * (k + 1) / n));
    b->gates.gates_passed = n;
}

// Pixel of a point on the plane z = -1, y counted down from the top.
void screen_pixel(float x, float y, int *px, int *py)
{
    *px = (int)((x + g_view_tan_x) / (2 * g_view_tan_x) * W);
    *py = (int)((g_view_tan_y - y) / (2 * g_view_tan_y) * H);
}

const uint8_t *pixel_at(const std::vector<uint8_t> &rgb, int x, int y)
{
    return rgb.data() + ((size_t)(H - 1 - y) * W + x) * 3;
}

// Where the red arrow's widest column lies between its left (0) and right (1)
// ends, in the box of half-size r around (cx, cy); -1 without red.
double arrow_widest_at(const std::vector<uint8_t> &rgb, int cx, int cy, int r)
{
    int left = W, right = -1, widest = -1, most = 0;
    for (int x = cx - r; x <= cx + r; x++) {
        int count = 0;
        for (int y = cy - r; y <= cy + r; y++) {
            if (x < 0 || y < 0 || x >= W || y >= H)
                continue;
            const uint8_t *p = pixel_at(rgb, x, y);
            if (p[0] > 180 && p[1] < 70 && p[2] < 70)
                count++;
        }
        if (count > 0) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
        if (count > most) {
            most = count;
            widest = x;
        }
    }
    if (right <= left)
        return -1;
    return (double)(widest - left) / (right - left);
}

} // namespace

TEST(HudGl, RaceOnPinewoodWithTheWholeHud)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    track_in_child([] {
        SampleTrackRoot root = sample_track_setup("hud-gl", KV_GAME_DIR);
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        g_model_generation += 1000;
        model_collect();
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        ASSERT_NE(0u, g_map_texture) << "the track's map";
        fonts_load();
        g_tach_texture = texture_load("!@tach.png");
        g_shifter_texture = texture_load("!@shifter.png");
        g_pitboard_texture = texture_load("!@pitboard.png");
        ASSERT_NE(0u, g_font.texture);
        ASSERT_TRUE(g_tach_texture && g_shifter_texture && g_pitboard_texture);
        ASSERT_GT(g_lap_gate_count, 0);

        // Four riders off the grid for three seconds, the viewed one's
        // suspension sampled every tick.
        // A child of the test program: whatever its earlier tests left is set afresh.
        memset(g_bikes, 0, sizeof g_bikes);
        g_standings_count = 0;
        g_results_count = 0;
        g_race_finished = 0;
        g_time_trial = 0;
        g_time_limit_ticks = 0;
        g_cfg_map_scale = 1;
        g_cfg_draw_ping = 0;
        g_cfg_lean_indicator.index = 1;
        g_suspension_sample_index = 0;
        memset(g_render_stat_max, 0, sizeof g_render_stat_max);
        ASSERT_TRUE(physics_world_create());
        mt_seed(5);
        const char *numbers[4] = {"42", "7", "118", "3"};
        for (int slot = 0; slot < 4; slot++) {
            Bike *b = bike_create("crf450(2013)", slot, numbers[slot], nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(b, nullptr);
            const float *start = g_starting_grid.positions[slot];
            bike_rotate(b, 0, 1, 0, g_starting_grid.headings[slot]);
            bike_translate(b, start[0], terrain_height(g_terrain, start[0], start[2]), start[2]);
            ASSERT_TRUE(bike_place_on_ground(b));
            g_bikes[slot] = b;
            g_rider_kind[slot] = RIDER_COMPUTER;
        }
        g_suspension_graph = 1;
        g_tick = 0;
        for (int t = 0; t < 3 * 128; t++) {
            race_tick_headless(throttle_on, nullptr);
            int i = g_suspension_sample_index;
            bike_fork_telemetry(g_bikes[0], &g_suspension_samples[0][i], &g_suspension_samples[1][i],
                                &g_suspension_samples[2][i]);
            bike_shock_telemetry(g_bikes[0], &g_suspension_samples[3][i], &g_suspension_samples[4][i],
                                 &g_suspension_samples[5][i]);
            g_suspension_sample_index = (i + 1) % HUD_GRAPH_SAMPLES;
        }

        // The race's end as the gates recorded it: 7 has done its two laps and
        // is about to lap the viewed 42 (2 s behind its place), 3 has finished
        // too, 118 is on its second lap.
        const int F = g_first_lap_gate_count, L = g_lap_gate_count;
        g_laps = 2;
        g_start_tick = 14 * 128;
        const int32_t s = g_start_tick, t_viewed = s + F * 9 * 128;
        gates_spread(g_bikes[0], F, s, t_viewed);
        gates_spread(g_bikes[1], F + L, s, t_viewed + 2 * 128);
        gates_spread(g_bikes[2], F + 2, s, t_viewed + 9 * 128);
        gates_spread(g_bikes[3], F + L, s, t_viewed + (int32_t)(5.4 * 128));
        g_tick = t_viewed + 10 * 128;
        standings_update();
        ASSERT_EQ(4, g_standings_count);
        ASSERT_EQ(1, g_standings[0].slot);
        ASSERT_FALSE(g_race_finished);
        // The viewed rider is a remote one with a name, as online.
        g_rider_kind[0] = RIDER_REMOTE;
        g_entry[0].name = "Robin";
        g_viewed_slot = 0;
        g_cfg_draw_fps = 1;
        g_cfg_draw_time = 1;
        g_draw_render_stats = 1;
        g_cfg_sticky_dab.index = 1;
        g_sticky_dab_on = 1;
        g_max_frame_dt = 1.0 / 60;
        message_ring_clear();
        g_cfg_message_lines = 5;
        message_print("Robin: close one at the log jump");
        message_print("Saved \"screenshot004.png\"");

        char banner[HUD_BANNER_BYTES];
        hud_lapping_text(0, banner);
        EXPECT_STREQ(" 7 (2.0) ", banner);

        g_view_width = W;
        g_view_height = H;
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        perspective_set((float)W, (float)H, (float)g_cfg_field_of_view.value);
        glClearColor(0.55f, 0.72f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        views_draw(VIEW_CHASE, 0);
        hud_draw(0);
        overlays_draw(0);
        glFinish();
        std::vector<uint8_t> shot = gl_read_rgb(W, H);
        gl_save_png(shot, W, H, "hud_race.png");
        vesk_gl_end_frame(window);
        EXPECT_EQ(0, g_max_frame_dt) << "the frame times restart every frame";
        EXPECT_EQ(1.0, g_min_frame_dt);

        // The pit board at the bottom left: a light face with the black texts
        // on it, right of its left third.
        const float pb = g_view_tan_y * 0.6227179f;
        int bx, by, x0, y0, x1, y1;
        screen_pixel(-g_view_tan_x + pb * 0.1f, -g_view_tan_y + pb * 0.3f, &bx, &by);
        const uint8_t *board = pixel_at(shot, bx, by);
        EXPECT_GT(board[0] + board[1] + board[2], 550) << bx << "," << by;
        screen_pixel(-g_view_tan_x + pb * 0.36f, -g_view_tan_y + pb * 0.76f, &x0, &y0);
        screen_pixel(-g_view_tan_x + pb * 0.9f, -g_view_tan_y + pb * 0.3f, &x1, &y1);
        int dark = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const uint8_t *q = pixel_at(shot, x, y);
                dark += q[0] + q[1] + q[2] < 120;
            }
        EXPECT_GT(dark, 150) << "the plate's texts";
        // The banner's blue band along the bottom edge.
        const uint8_t *band = pixel_at(shot, 8, H - 3);
        EXPECT_GT(band[2], band[0] + 60);

        // The title in the first seconds of a race, over a plain frame.
        g_tick = 128;
        g_time_limit_ticks = 10 * 60 * 128;
        ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
        perspective_set((float)W, (float)H, (float)g_cfg_field_of_view.value);
        glClearColor(0.2f, 0.25f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        hud_draw(0);
        glFinish();
        std::vector<uint8_t> title = gl_read_rgb(W, H);
        gl_save_png(title, W, H, "hud_title.png");
        vesk_gl_end_frame(window);
        int white = 0;
        for (int y = H / 2 - H / 20; y < H / 2; y++)
            for (int x = W / 3; x < 2 * W / 3; x++) {
                const uint8_t *p = pixel_at(title, x, y);
                white += p[0] > 230 && p[1] > 230 && p[2] > 230;
            }
        EXPECT_GT(white, 200) << "the title's white letters at the centre";

        // The viewed bike's arrow on the map: its widest column (the head's
        // base) lies behind the tip, so toward +x it sits left of the middle.
        const dReal *p = dBodyGetPosition(bike_get_chassis_body(g_bikes[0]));
        float at[2];
        hud_map_point((float)p[0], (float)p[2], g_terrain->extent, at);
        for (int way = 1; way >= -1; way -= 2) {
            dMatrix3 r;
            dRFromAxisAndAngle(r, 0, 1, 0, -way * M_PI / 2);
            dBodySetRotation(bike_get_chassis_body(g_bikes[0]), r);
            ASSERT_NE(nullptr, vesk_gl_begin_frame(window));
            perspective_set((float)W, (float)H, (float)g_cfg_field_of_view.value);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            hud_draw(0);
            glFinish();
            std::vector<uint8_t> frame = gl_read_rgb(W, H);
            vesk_gl_end_frame(window);
            float m = g_cfg_map_scale * g_view_tan_y * 0.46680502547313985f;
            int cx, cy;
            screen_pixel(g_view_tan_x + at[0] * m, g_view_tan_y + at[1] * m, &cx, &cy);
            double widest = arrow_widest_at(frame, cx, cy, 24);
            ASSERT_GE(widest, 0) << "no red arrow near " << cx << "," << cy;
            if (way > 0)
                EXPECT_LT(widest, 0.5) << "toward +x the tip points right";
            else
                EXPECT_GT(widest, 0.5) << "toward -x the tip points left";
        }

        g_entry[0].name = nullptr;
        for (int slot = 0; slot < 4; slot++) {
            bike_destroy(g_bikes[slot]);
            g_bikes[slot] = nullptr;
        }
        physics_world_destroy();
        track_unload();
        vesk_gl_window_close(window);
    });
}
