// A race of computer riders on the sample track pinewood, watched in every
// view through the game's own view dispatch: the chase view, the TV view with
// its ticker and board, and the first-person view. The frames are kept as
// PNGs in the test's scratch folder to be looked at.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/view/camera.h"
#include "game/race/race.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/views.h"
#include "game/view/world.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "track/billboard.h"
#include "track/cameras.h"
#include "render/lighting.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int W = 640, H = 360;

std::vector<double> all_bodies()
{
    std::vector<double> out;
    for (Bike *b : g_bikes) {
        if (!b)
            continue;
        for (dBodyID body : b->bodies) {
            const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body), *v = dBodyGetLinearVel(body);
            out.insert(out.end(), {p[0], p[1], p[2], q[0], q[1], q[2], q[3], v[0], v[1], v[2]});
        }
    }
    return out;
}

struct Shot {
    std::vector<uint8_t> rgb;
    RenderStats stats;
};

Shot view_shot(int mode, int slot, const std::string &png)
{
    g_view_width = W;
    g_view_height = H;
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    views_draw(mode, slot);
    Shot s;
    render_stats_read(&s.stats);
    glFinish();
    s.rgb = gl_read_rgb(W, H);
    gl_save_png(s.rgb, W, H, png.c_str());
    return s;
}

// Mean colour of a rectangle (rows counted from the top).
void mean_rgb(const std::vector<uint8_t> &rgb, int x0, int y0, int x1, int y1, float out[3])
{
    double sum[3] = {};
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t *p = &rgb[((size_t)(H - 1 - y) * W + x) * 3];
            for (int k = 0; k < 3; k++)
                sum[k] += p[k];
            n++;
        }
    for (int k = 0; k < 3; k++)
        out[k] = (float)(sum[k] / n);
}

int magenta_pixels(const std::vector<uint8_t> &rgb)
{
    int n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        n += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255;
    return n;
}

TEST(ViewsGl, ComputerRidersOnPinewoodInEveryView)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    track_in_child([] {
        SampleTrackRoot root = sample_track_setup("views-gl", KV_GAME_DIR);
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
        glEnable(GL_CULL_FACE);
        g_use_shaders = 0;
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        g_fog_apply = lighting_fog_apply_gl;
        fonts_load();
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_cfg_track_name = "pinewood";
        int lineup[MAX_RIDERS] = {};
        for (int m = 0; m < 8; m++)
            lineup[m] = ENTRY_ROBOT;
        g_tick = 0;
        race_start(lineup, 0, 0, 0, 3, 1);
        ASSERT_STREQ(g_track_name, "pinewood");
        ASSERT_EQ(g_standings_count, 8);
        // Off the grid and into the first straight.
        while (g_tick < g_start_tick + 5 * 128)
            race_tick();
        std::vector<double> before = all_bodies();
        int leader = g_standings[0].slot;

        // Chase: sky above, ground below, bikes, statues and billboards drawn.
        Shot chase = view_shot(VIEW_CHASE, leader, "views_chase.png");
        printf("chase: %d triangles, %d ground polygons, %d billboards, %d texture changes\n",
               chase.stats.model_polygons, chase.stats.ground_polygons, chase.stats.billboards,
               chase.stats.texture_changes);
        EXPECT_EQ(magenta_pixels(chase.rgb), 0); // the sky box covers what the clear left
        float sky[3], ground[3];
        mean_rgb(chase.rgb, 0, 0, W, 20, sky);
        mean_rgb(chase.rgb, 0, H - 20, W, H, ground);
        EXPECT_GT(sky[2], sky[0]) << "the top of the chase view is not sky";
        EXPECT_LT(ground[2], ground[1] + 10) << "the bottom of the chase view is not ground";
        EXPECT_GT(chase.stats.model_polygons, 1000);
        EXPECT_GT(chase.stats.ground_polygons, 100);
        EXPECT_GT(chase.stats.billboards, 0);
        EXPECT_GT(chase.stats.decals, 0) << "the statistics' decal line shows none of the compositor's work";
        EXPECT_FLOAT_EQ(g_camera_position[1] >= terrain_height(g_terrain, g_camera_position[0], g_camera_position[2]),
                        1);

        // TV: the first trackside camera aimed by the director, ticker and board on top.
        ASSERT_GT(g_track_cameras.count, 0);
        g_tv_camera = 0;
        g_tv_director = 1;
        float sums[CONTROL_COUNT] = {};
        TrackCamera *camera = (TrackCamera *)g_track_cameras.data;
        float target[3];
        const dReal *p = dBodyGetPosition(bike_get_chassis_body(g_bikes[leader]));
        for (int k = 0; k < 3; k++)
            target[k] = (float)p[k];
        float still[3] = {0, 0, 0};
        camera_smooth(camera, sums, target, still, 1);
        Shot tv = view_shot(VIEW_TV, leader, "views_tv.png");
        // The ticker's black and white boxes along the top, the green board at the right.
        int black = 0, white = 0;
        for (int y = 2; y < 8; y++)
            for (int x = 0; x < W; x++) {
                const uint8_t *px = &tv.rgb[((size_t)(H - 1 - y) * W + x) * 3];
                black += px[0] < 30 && px[1] < 30 && px[2] < 30;
                white += px[0] > 230 && px[1] > 230 && px[2] > 230;
            }
        EXPECT_GT(black, W * 6 / 20) << "no ticker along the top";
        EXPECT_GT(white, W * 6 / 3) << "no names' boxes in the ticker";
        float board[3];
        mean_rgb(tv.rgb, W - 20, 14, W - 4, 18, board);
        EXPECT_GT(board[1], 200);
        EXPECT_LT(board[0], 60);
        EXPECT_GT(tv.stats.model_polygons, 0);

        // TV with the free camera: no ticker; the same picture as the keyframe
        // path built from it.
        g_tv_camera = -1;
        g_tv_director = 0;
        g_free_camera = *camera;
        g_free_camera.fov = (float)g_cfg_field_of_view.value;
        Shot free_view = view_shot(VIEW_TV, leader, "views_tv_free.png");
        camera_keyframes_clear();
        ASSERT_NE(camera_keyframe_add(), nullptr);
        g_keyframe_camera = 1;
        Shot keyed = view_shot(VIEW_TV, leader, "views_tv_keyframe.png");
        g_keyframe_camera = 0;
        PixelDiff d = gl_pixel_diff(free_view.rgb, keyed.rgb, 8);
        EXPECT_LT(d.over, W * H / 100) << "the keyframe path does not stand where it was added";

        // First person: the rider's own bike in front, the track beyond.
        Shot first = view_shot(VIEW_FIRST_PERSON, leader, "views_first_person.png");
        EXPECT_EQ(magenta_pixels(first.rgb), 0);
        EXPECT_GT(first.stats.model_polygons, 0);

        // The sun's flare: seen from high above the track looking at it, and not
        // from a camera whose view of the sun a rider's bike blocks. The track's
        // sky has no bright sun, so the plain white clear of "--fugly" stands in.
        g_fugly = 1;
        glClearColor(1, 1, 1, 1);
        ASSERT_GT(g_lens_flares.count, 0);
        LensFlare *flare = (LensFlare *)g_lens_flares.data;
        ASSERT_TRUE(flare->is_direction);
        float sun[3];
        memcpy(sun, flare->position, sizeof sun);
        float len = sqrtf(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
        for (float &v : sun)
            v /= len;
        float m[9];
        yaw_pitch_matrix(m, asinf(sun[1]), atan2f(sun[0], sun[2]));
        g_view_width = W;
        g_view_height = H;
        float high[3] = {target[0], target[1] + 300, target[2]};
        world_render(high, m, 90, -1);
        gl_save_png(gl_read_rgb(W, H), W, H, "views_flare_open.png");
        float open_visibility = flare->visibility;
        const dReal *c = dBodyGetPosition(bike_get_chassis_body(g_bikes[leader]));
        float blocked[3] = {(float)c[0] - sun[0] * 2.5f, (float)c[1] - sun[1] * 2.5f, (float)c[2] - sun[2] * 2.5f};
        world_render(blocked, m, 90, -1);
        gl_save_png(gl_read_rgb(W, H), W, H, "views_flare_blocked.png");
        g_fugly = 0;
        printf("flare visibility: open %.2f, behind a bike %.2f\n", open_visibility, flare->visibility);
        EXPECT_GT(open_visibility, 0.5f);
        EXPECT_EQ(flare->visibility, 0);

        // Drawing read the bodies and wrote none of them.
        EXPECT_EQ(all_bodies(), before);
        printf("frames in %s\n", KV_BINARY_DIR);
        track_unload();
        physics_world_destroy();
        vesk_gl_window_close(window);
    });
}

}  // namespace
