// One race of eight riders on pinewood recorded twice, side by side, each in a
// child process of its own: once headless (no window, no GL, the track's textures and meshes
// only recorded), once in a GL window where the game's frame (first-person
// view, HUD and overlays) is drawn between ticks. Drawing reads the race and
// never writes it: the two demos are the same bytes.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/demo/demo.h"
#include "game/hud/hud.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/views.h"
#include "platform/vesk_window.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"
#include "tests/track/sample_track_fixture.h"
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

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <string>

extern TextureId g_tach_texture, g_shifter_texture, g_pitboard_texture;
extern int g_fbo_available, g_shaders_available;

namespace {

const int W = 320, H = 240;
// Ticks between two drawn frames: the game at 16 frames a second.
const int TICKS_PER_FRAME = 8;

struct RaceRun {
    int frames = 0;
    int32_t ticks = 0;
};

// The race, recorded to the demo; its bytes copied to `out` for the parent.
void race_recorded(int drawn, const std::string &out)
{
    track_in_child([&] {
        SampleTrackRoot root = sample_track_setup(drawn ? "race-window" : "race-headless", KV_GAME_DIR);
        ASSERT_EQ(mkdir((root.root.home + "demos").c_str(), 0755), 0);
        // A fresh file index (bikes.saf among it): the bikes' real shapes.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        Window *window = nullptr;
        if (drawn) {
            g_model_generation += 1000;
            model_collect();
            window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
            ASSERT_NE(window, nullptr);
            gl_caps_probe();
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // The game's own choices at start-up: shaders where the GL has them.
            g_fbo_available = g_gl_caps.has_framebuffer_object;
            g_shaders_available = g_gl_caps.has_fragment_shader && g_gl_caps.texture_units >= 4;
            g_use_shaders = g_cfg_use_shader.index == 1 && g_shaders_available && shaders_init();
            g_terrain_shaders = g_use_shaders && g_cfg_render_method.index >= 3;
            glEnable(GL_CULL_FACE);
            g_texture_backend = &TEXTURE_BACKEND_GL;
            g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
            g_model_backend = &MODEL_BACKEND_GL;
            g_fog_apply = lighting_fog_apply_gl;
            fonts_load();
            g_tach_texture = texture_load("!@tach.png");
            g_shifter_texture = texture_load("!@shifter.png");
            g_pitboard_texture = texture_load("!@pitboard.png");
        }
        ASSERT_TRUE(physics_world_create());
        g_learn_lines = 0;
        static const char *dirs[] = {"pinewood"};
        g_track_dirs = dirs;
        g_track_count = 1;
        g_cfg_track.index = 0;
        g_cfg_track_name = "pinewood";
        g_play_demo_path = nullptr;
        // The player idles on the grid among seven computer riders.
        int lineup[MAX_RIDERS] = {};
        lineup[0] = ENTRY_HUMAN;
        for (int m = 1; m < 8; m++)
            lineup[m] = ENTRY_ROBOT;
        g_tick = 0;
        race_start(lineup, 0, 1, 60 * 128, 1000, 1);
        ASSERT_STREQ(g_track_name, "pinewood");
        ASSERT_EQ(g_standings_count, 8);
        ASSERT_NE(g_demo_out, nullptr);
        const int v = g_viewed_slot;
        ASSERT_TRUE(v >= 0 && v < MAX_RIDERS && g_bikes[v] && g_rider_kind[v] == RIDER_LOCAL);
        RaceRun run;
        const int32_t end = g_start_tick + 60 * 128;
        while (g_tick < end) {
            // The main loop's order: the frame, then the ticks it owes, each
            // with the player's controls (no key held).
            if (drawn && g_tick % TICKS_PER_FRAME == 0) {
                // The frame may use the vector unit, but must hand back its
                // rounding and denormal modes (the exception flags aside) as
                // the physics had them.
                const unsigned control = _mm_getcsr() & ~0x3Fu;
                Surface *surface = vesk_gl_begin_frame(window);
                ASSERT_NE(surface, nullptr);
                g_view_width = surface->width;
                g_view_height = surface->height;
                perspective_set((float)g_view_width, (float)g_view_height, (float)g_cfg_field_of_view.value);
                views_draw(VIEW_FIRST_PERSON, v);
                hud_draw(v);
                overlays_draw(v);
                ASSERT_TRUE(vesk_gl_end_frame(window));
                ASSERT_EQ(_mm_getcsr() & ~0x3Fu, control) << "a frame changed the floating-point modes";
                run.frames++;
            }
            float sums[CONTROL_COUNT] = {};
            bindings_tick(sums);
            if (g_bikes[v])
                controls_local_rider(g_bikes[v], sums);
            race_tick();
            run.ticks++;
        }
        demo_record_stop();
        printf("%s: %d ticks, %d frames drawn\n", drawn ? "window" : "headless", run.ticks, run.frames);
        std::string demo = file_read_all(root.root.home + "demos/default.kvdemo");
        EXPECT_GT(demo.size(), 100000u);
        FILE *f = fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(demo.data(), 1, demo.size(), f);
        fclose(f);
        for (int m = 0; m < MAX_RIDERS; m++)
            if (g_bikes[m]) {
                bike_destroy(g_bikes[m]);
                g_bikes[m] = nullptr;
            }
        track_unload();
        physics_world_destroy();
        if (window)
            vesk_gl_window_close(window);
    });
}

TEST(RaceWindow, DrawingEveryFrameRecordsTheHeadlessRace)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    TrackRoot scratch = track_root_make("race-window-demos");
    const std::string headless = scratch.root + "/headless.kvdemo", drawn = scratch.root + "/window.kvdemo";
    // The two races run side by side, each in its own process.
    fflush(stdout);
    fflush(stderr);
    pid_t headless_run = fork();
    ASSERT_GE(headless_run, 0);
    if (headless_run == 0) {
        race_recorded(0, headless);
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    race_recorded(1, drawn);
    int status = -1;
    ASSERT_EQ(waitpid(headless_run, &status, 0), headless_run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the headless race failed";
    std::string a = file_read_all(headless), b = file_read_all(drawn);
    ASSERT_GT(a.size(), 0u);
    ASSERT_EQ(a.size(), b.size());
    size_t first = 0;
    while (first < a.size() && a[first] == b[first])
        first++;
    EXPECT_EQ(first, a.size()) << "the demos part at byte " << first << " of " << a.size();
}

} // namespace
