// The sample tracks' sky as the world renderer draws it, looked at straight
// along the lines where the sky box's faces meet: no step in colour may show
// there that is not also found a few pixels to either side. The frames are
// kept as PNGs in the build folder to be looked at.
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/services.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/world.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "render/lighting.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int S = 512; // square frames, so the seams land on the centre lines
const float PI = 3.14159265358979f;

float channel_step(const std::vector<uint8_t> &rgb, int x0, int y0, int x1, int y1)
{
    // Rows from the top; the read-back frame is bottom first.
    const uint8_t *a = &rgb[((size_t)(S - 1 - y0) * S + x0) * 3], *b = &rgb[((size_t)(S - 1 - y1) * S + x1) * 3];
    float worst = 0;
    for (int k = 0; k < 3; k++)
        worst = fmaxf(worst, fabsf((float)a[k] - (float)b[k]));
    return worst;
}

// Mean colour step between neighbouring pixels across the centre line (vertical:
// the centre column; else the centre row), over the first rows or columns
// along it, at offset pixels from the line; offset 0 straddles it.
float mean_step(const std::vector<uint8_t> &rgb, int vertical, int offset, int along)
{
    double sum = 0;
    for (int i = 0; i < along; i++) {
        int c = S / 2 + offset;
        sum += vertical ? channel_step(rgb, c - 1, i, c, i) : channel_step(rgb, i + (S - along) / 2, c - 1,
                                                                          i + (S - along) / 2, c);
    }
    return (float)(sum / along);
}

struct SeamView {
    const char *name;
    float yaw, pitch; // degrees; yaw 0 looks south (+z), 90 east (+x), pitch up
    int vertical;     // the seam runs down the centre column, else along the centre row
};

} // namespace

TEST(SkyGl, SampleTrackSkiesShowNoSeamsAlongTheFaceEdges)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    for (const char *track : {"pinewood", "highmoor"}) {
        SCOPED_TRACE(track);
        track_in_child([track] {
            SampleTrackRoot root = sample_track_setup("sky-gl", KV_GAME_DIR);
            g_file_index_built = 0;
            g_file_index.count = 0;
            g_file_names = nullptr;
            file_index_build();
            g_model_generation += 1000;
            model_collect();
            Window *window = vesk_gl_window_open("Korvale", S, S, 24, 0, 16, 0, 0);
            ASSERT_NE(window, nullptr);
            gl_caps_probe();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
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
            g_cfg_track_name = track;
            int lineup[MAX_RIDERS] = {};
            lineup[0] = ENTRY_ROBOT;
            g_tick = 0;
            race_start(lineup, 0, 0, 0, 3, 1);
            ASSERT_STREQ(g_track_name, track);
            for (int f = 0; f < SKY_FACES; f++)
                ASSERT_NE(0u, (unsigned)g_sky_textures[f]);
            // High above the middle of the track, so the ground stays low in the frame.
            float eye[3] = {0, 0, 0};
            eye[1] = terrain_height(g_terrain, eye[0], eye[2]) + 600;
            // Looking along each vertical edge puts it on the centre column;
            // looking 45 degrees up at a side puts its top edge on the centre row.
            const SeamView VIEWS[] = {
                {"north-east", 135, 20, 1}, {"south-east", 45, 20, 1},  {"south-west", -45, 20, 1},
                {"north-west", -135, 20, 1}, {"north-top", 180, 45, 0}, {"east-top", 90, 45, 0},
                {"south-top", 0, 45, 0},     {"west-top", -90, 45, 0},
            };
            const float DEG = PI / 180;
            g_view_width = S;
            g_view_height = S;
            for (const SeamView &v : VIEWS) {
                SCOPED_TRACE(v.name);
                float m[9];
                yaw_pitch_matrix(m, v.pitch * DEG, v.yaw * DEG);
                glClearColor(1, 0, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                world_render(eye, m, 90, -1);
                glFinish();
                std::vector<uint8_t> rgb = gl_read_rgb(S, S);
                gl_save_png(rgb, S, S, (std::string("sky_") + track + "_" + v.name + ".png").c_str());
                // The upper part of a vertical seam, where there is only sky;
                // the middle of a top one.
                int along = v.vertical ? S / 3 : S / 2;
                float seam = mean_step(rgb, v.vertical, 0, along);
                float beside = 0;
                for (int o : {-24, -12, -6, 6, 12, 24})
                    beside += mean_step(rgb, v.vertical, o, along) / 6;
                printf("%s %s: step %.2f at the edge, %.2f beside it\n", track, v.name, seam, beside);
                EXPECT_LT(seam, 2 * beside + 1.5f);
            }
            track_unload();
            physics_world_destroy();
            vesk_gl_window_close(window);
        });
    }
}
