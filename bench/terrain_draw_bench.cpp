// The ground renderer per frame: split and emit into the capture (CPU only) at
// three camera heights, and the same views drawn by llvmpipe at 1280 x 720.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "render/gl_caps.h"
#include "terrain/terrain_draw.h"
#include "terrain_bench_util.h"

namespace {

// Camera heights above the ground: a rider, a chase camera, an overview.
const float HEIGHTS[3] = {5.0f, 40.0f, 300.0f};

struct View {
    float eye[3];
    float dir[3];
};

// Over the middle of the field, looking along +x and a little down; the
// overview looks down at 45 degrees.
View view_make(const Terrain *t, int which)
{
    View v;
    v.eye[0] = t->extent * 0.4f;
    v.eye[2] = t->extent * 0.45f;
    v.eye[1] = terrain_height(t, v.eye[0], v.eye[2]) + HEIGHTS[which];
    float down = which == 2 ? 1.0f : 0.1f;
    float len = sqrtf(1.0f + 0.09f + down * down);
    v.dir[0] = 1.0f / len;
    v.dir[1] = -down / len;
    v.dir[2] = 0.3f / len;
    return v;
}

void view_apply(Terrain *t, const View &v, float nudge)
{
    memcpy(t->camera_pos, v.eye, sizeof v.eye);
    t->camera_pos[0] += nudge;
    memcpy(t->camera_dir, v.dir, sizeof v.dir);
}

int64_t captured_triangles()
{
    const TerrainCapturedFan *fans = (const TerrainCapturedFan *)g_terrain_capture.fans.data;
    int64_t triangles = 0;
    for (int k = 0; k < g_terrain_capture.fans.count; k++)
        triangles += fans[k].count - 2;
    return triangles;
}

// The shared bench field carries half a foot of white noise on every sample,
// rougher than any ridden ground; this one keeps its hills and bumps only.
float smooth_height(void *, int i, int j)
{
    float x = (float)i, z = (float)j;
    return 20.0f * sinf(x * 0.013f) * cosf(z * 0.011f) + 3.0f * sinf(x * 0.1f + z * 0.07f);
}

Terrain *field_make(int rough)
{
    if (rough)
        return bench_terrain(10);
    Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams p = {};
    p.log2_tiles = 10;
    p.spacing = 1.0f;
    p.texture_method = 1;
    p.height = smooth_height;
    p.tile_count = 1;
    if (!t || !terrain_build(t, &p))
        abort();
    return t;
}

// Split and emit, the camera moving half a foot a frame (range 1: rough field).
void BM_terrain_draw_capture(benchmark::State &state)
{
    Terrain *t = field_make((int)state.range(1));
    const View v = view_make(t, (int)state.range(0));
    const TerrainDrawOps *saved = g_terrain_draw_ops;
    g_terrain_draw_ops = &TERRAIN_DRAW_CAPTURE;
    int64_t frames = 0, triangles = 0, fans = 0;
    for (auto _ : state) {
        view_apply(t, v, 0.5f * (float)(frames % 64));
        terrain_capture_reset();
        terrain_draw(t);
        triangles += captured_triangles();
        fans += g_terrain_capture.fans.count;
        frames++;
    }
    state.counters["triangles"] = (double)triangles / (double)frames;
    state.counters["fans"] = (double)fans / (double)frames;
    state.counters["height_ft"] = HEIGHTS[state.range(0)];
    g_terrain_draw_ops = saved;
    terrain_capture_free();
    bench_terrain_free(t);
}
BENCHMARK(BM_terrain_draw_capture)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same with the camera looking straight down the view (a zero direction culls
// nothing: the editor's top-down case).
void BM_terrain_draw_capture_nocull(benchmark::State &state)
{
    Terrain *t = field_make((int)state.range(1));
    View v = view_make(t, (int)state.range(0));
    v.dir[0] = v.dir[1] = v.dir[2] = 0;
    const TerrainDrawOps *saved = g_terrain_draw_ops;
    g_terrain_draw_ops = &TERRAIN_DRAW_CAPTURE;
    int64_t frames = 0, triangles = 0;
    for (auto _ : state) {
        view_apply(t, v, 0.5f * (float)(frames % 64));
        terrain_capture_reset();
        terrain_draw(t);
        triangles += captured_triangles();
        frames++;
    }
    state.counters["triangles"] = (double)triangles / (double)frames;
    g_terrain_draw_ops = saved;
    terrain_capture_free();
    bench_terrain_free(t);
}
BENCHMARK(BM_terrain_draw_capture_nocull)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// llvmpipe at 1280 x 720 under Xvfb, glFinish every frame; untextured (white)
// ground with depth testing, through the vertex array and immediate mode.
void BM_terrain_draw_llvmpipe(benchmark::State &state)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no video");
        return;
    }
    const int w = 1280, h = 720;
    SDL_Window *window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        state.SkipWithError("no GL context");
        return;
    }
    gl_caps_probe();
    Terrain *t = field_make((int)state.range(2));
    const View v = view_make(t, (int)state.range(0));
    const TerrainDrawOps *saved = g_terrain_draw_ops;
    g_terrain_draw_ops = state.range(1) ? &TERRAIN_DRAW_IMMEDIATE : &TERRAIN_DRAW_ARRAYS;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double top = 0.5 * tan(30.0 * M_PI / 180.0);
    glFrustum(-top * w / h, top * w / h, -top, top, 0.5, 6000.0);
    int64_t frames = 0;
    for (auto _ : state) {
        view_apply(t, v, 0.5f * (float)(frames % 64));
        const float *f = t->camera_dir, *e = t->camera_pos;
        float s[3] = {-f[2], 0, f[0]};
        terrain_normalize3(s);
        float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
        float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m);
        glTranslatef(-e[0], -e[1], -e[2]);
        glClearColor(0.5f, 0.6f, 0.8f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        terrain_draw(t);
        glFinish();
        frames++;
    }
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsRate);
    state.counters["polygons"] = t->stat_ground_polygons;
    g_terrain_draw_ops = saved;
    bench_terrain_free(t);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
}
BENCHMARK(BM_terrain_draw_llvmpipe)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
