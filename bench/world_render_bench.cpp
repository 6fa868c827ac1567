// The chase view of a race on the sample track pinewood at 1280 x 720: frames
// a second of the world renderer with 1, 8 and 40 computer riders on the
// course, and what each frame drew (terrain, model and billboard counts).
// Needs a display (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 for the
// software renderer's figure).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "bike/bike.h"
#include "bike/world.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/race.h"
#include "game/race_tick.h"
#include "game/render_stats.h"
#include "game/settings.h"
#include "game/shell.h"
#include "game/views.h"
#include "platform/vesk_window.h"
#include "render/gl_caps.h"
#include "render/image.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/lighting.h"
#include "track/track_load.h"

namespace {

const int W = 1280, H = 720;
Window *g_bench_window;
std::string g_home;
Surface *no_frame() { return nullptr; }

int bench_open()
{
    if (g_bench_window)
        return 1;
    if (!getenv("DISPLAY"))
        return 0;
    char templ[] = "/tmp/korvale_world_bench_XXXXXX";
    if (!mkdtemp(templ))
        return 0;
    g_home = std::string(templ) + "/";
    setenv("XDG_DATA_HOME", (g_home + "xdg").c_str(), 1);
    unsetenv("VESK_LOGFILE");
    g_search_folders[0] = strdup(g_home.c_str());
    g_search_folders[1] = strdup(KV_BENCH_DATA_DIR "/");
    g_search_folders[2] = nullptr;
    g_search_folder_count = 2;
    // The roost sprite stands in the home folder, as in the tests.
    std::vector<uint8_t> sprite(8 * 8 * 4, 200);
    image_write_png((g_home + "roost.png").c_str(), sprite.data(), 8, 8, 4, nullptr);
    file_index_build();
    g_bench_window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
    if (!g_bench_window)
        return 0;
    gl_caps_probe();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_CULL_FACE);
    g_use_shaders = 0;
    g_terrain = &g_terrain_record;
    g_fog_apply = lighting_fog_apply_gl;
    g_track_load_screen = {no_frame, nullptr, nullptr};
    fonts_load();
    physics_world_create();
    g_learn_lines = 0;
    g_track_dirs = nullptr;
    g_track_count = 0;
    g_cfg_track_name = "pinewood";
    return 1;
}

void BM_ChaseView(benchmark::State &state)
{
    if (!bench_open()) {
        state.SkipWithError("no GL window (needs a display)");
        return;
    }
    int riders = (int)state.range(0);
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < riders; m++)
        lineup[m] = ENTRY_ROBOT;
    g_tick = 0;
    race_start(lineup, 0, 0, 0, 3, 1);
    while (g_tick < g_start_tick + 6 * 128)
        race_tick();
    int leader = g_standings_count > 0 ? g_standings[0].slot : 0;
    g_view_width = W;
    g_view_height = H;
    RenderStats stats = {};
    for (auto _ : state) {
        Surface *surface = vesk_gl_begin_frame(g_bench_window);
        views_draw(VIEW_CHASE, leader);
        render_stats_read(&stats);
        glFinish();
        if (surface)
            vesk_gl_end_frame(g_bench_window);
    }
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["riders"] = g_standings_count;
    state.counters["model_tris"] = stats.model_polygons;
    state.counters["bike_tris"] = g_bike_triangles_drawn;
    state.counters["statue_tris"] = g_statue_triangles_drawn;
    state.counters["ground_tris"] = stats.ground_polygons;
    state.counters["billboards"] = stats.billboards;
    state.counters["tex_changes"] = stats.texture_changes;
}

BENCHMARK(BM_ChaseView)->Arg(1)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
