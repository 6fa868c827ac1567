// The chase view of a race on the sample track pinewood at 1280 x 720: frames
// a second of the world renderer with 1, 8 and 40 computer riders on the
// course, and what each frame drew (terrain, model and billboard counts).
// Then highmoor with 40 riders: the chase view's world alone (the figure
// scripts/bench-frame sets the whole game's frame against), and the view from
// inside the leader's roost cloud with the roost drawn and with it hidden.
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

#include "bike/physics/bike.h"
#include "bike/draw/roost.h"
#include "track/billboard.h"
#include "game/view/world.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/views.h"
#include "platform/vesk_window.h"
#include "render/gl_caps.h"
#include "render/image.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "render/lighting.h"
#include "track/track_load.h"
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/race_clock.h"
#include "render/render_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "ui/screen.h"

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

// Highmoor with 40 computer riders, raced until the field is strung out and
// throwing roost. Raced once; later cases draw the same moment.
int s_highmoor_ready;
int s_leader;

int highmoor_race()
{
    if (s_highmoor_ready)
        return 1;
    if (!bench_open())
        return 0;
    g_cfg_track_name = "highmoor";
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < 40; m++)
        lineup[m] = ENTRY_ROBOT;
    g_tick = 0;
    race_start(lineup, 0, 0, 0, 3, 1);
    if (g_standings_count != 40)
        return 0;
    while (g_tick < g_start_tick + 8 * 128)
        race_tick();
    s_leader = g_standings_count > 0 ? g_standings[0].slot : 0;
    s_highmoor_ready = 1;
    return 1;
}

void frame_counters(benchmark::State &state)
{
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["billboards"] = g_billboards_drawn;
}

// The world of the chase view alone, as the game's frame draws it first.
void BM_HighmoorChaseWorld(benchmark::State &state)
{
    if (!highmoor_race()) {
        state.SkipWithError("no GL window, or highmoor did not start with 40 riders");
        return;
    }
    g_view_width = W;
    g_view_height = H;
    for (auto _ : state) {
        Surface *surface = vesk_gl_begin_frame(g_bench_window);
        views_draw(VIEW_CHASE, s_leader);
        glFinish();
        if (surface)
            vesk_gl_end_frame(g_bench_window);
    }
    frame_counters(state);
}

// The camera inside the densest part of the roost cloud: the live particle
// with the most others within 3 ft, looking as the chase camera does.
int roost_cloud_camera(float position[3])
{
    int best = -1, best_count = -1;
    for (RoostParticle *p = g_roost_live; p; p = p->next) {
        int count = 0;
        for (RoostParticle *q = g_roost_live; q; q = q->next) {
            float dx = q->position[0] - p->position[0], dy = q->position[1] - p->position[1],
                  dz = q->position[2] - p->position[2];
            count += dx * dx + dy * dy + dz * dz < 9;
        }
        if (count > best_count) {
            best_count = count;
            best = (int)(p - g_roost_pool);
        }
    }
    if (best < 0)
        return 0;
    for (int k = 0; k < 3; k++)
        position[k] = g_roost_pool[best].position[k];
    return best_count;
}

void BM_HighmoorRoostCloud(benchmark::State &state)
{
    int roost_shown = (int)state.range(0);
    if (!highmoor_race()) {
        state.SkipWithError("no GL window, or highmoor did not start with 40 riders");
        return;
    }
    g_view_width = W;
    g_view_height = H;
    // The chase view's camera aim, from a frame of it.
    Surface *surface = vesk_gl_begin_frame(g_bench_window);
    views_draw(VIEW_CHASE, s_leader);
    if (surface)
        vesk_gl_end_frame(g_bench_window);
    float position[3], matrix[9];
    memcpy(matrix, g_camera_matrix, sizeof matrix);
    int neighbours = roost_cloud_camera(position);
    if (neighbours <= 0) {
        state.SkipWithError("no roost in flight");
        return;
    }
    // Hidden: the roost sprites' textures set aside for the run.
    std::vector<TextureId> saved;
    Billboard *b = (Billboard *)g_billboards.data;
    int sprites = g_billboards.count < ROOST_POOL_SIZE ? g_billboards.count : ROOST_POOL_SIZE;
    for (int i = 0; i < sprites; i++) {
        saved.push_back(b[i].texture);
        if (!roost_shown)
            b[i].texture = 0;
    }
    for (auto _ : state) {
        Surface *s = vesk_gl_begin_frame(g_bench_window);
        perspective_set((float)W, (float)H, (float)g_cfg_field_of_view.value);
        world_render(position, matrix, (float)g_cfg_field_of_view.value, -1);
        glFinish();
        if (s)
            vesk_gl_end_frame(g_bench_window);
    }
    for (int i = 0; i < sprites; i++)
        b[i].texture = saved[(size_t)i];
    frame_counters(state);
    state.counters["cloud_neighbours"] = neighbours;
}

BENCHMARK(BM_HighmoorChaseWorld)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
// 1: the roost drawn; 0: hidden.
BENCHMARK(BM_HighmoorRoostCloud)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
