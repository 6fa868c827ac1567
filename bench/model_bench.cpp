// Mesh costs: reading a large ".vm" file, skinning a rider-sized mesh on the CPU,
// and, with a display, triangles per second through model_draw by display list,
// vertex arrays and immediate mode (run under Xvfb for llvmpipe's figures).
#include "files/stream.h"
#include "render/render_settings.h"
#include "platform/vesk_window.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "tools/vmmake/vm_write.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Builds meshes as text in memory, then times reading, CPU skinning and drawing them. The read
// benchmark goes through a temporary file and model_read, while the other two parse the text in
// place through a memory stream. The backend and drawing switches are globals shared by the whole
// program, so each benchmark sets those it relies on before it makes its model.
static std::string bench_write_temp(const std::string &text)
{
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char path[] = "/tmp/korvale_model_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "";
    ssize_t wrote = write(fd, text.data(), text.size());
    close(fd);
    return wrote == (ssize_t)text.size() ? path : "";
}

static void BM_ModelParseLarge(benchmark::State &state)
{
    int cells = (int)state.range(0);
    std::string text = vm_text(1, 0, {vm_grid(cells, cells, 10, 10)});
    std::string path = bench_write_temp(text);
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    // No window is opened here, so the model is read without the GL backend.
    g_model_backend = &MODEL_BACKEND_NONE;
    for (auto _ : state) {
        Model *model = model_read(path.c_str());
        if (!model) {
            state.SkipWithError("model refused");
            break;
        }
        benchmark::DoNotOptimize(model->tangents);
        // Freed inside the loop, so the time covers release as well as reading, and memory doesn't
        // grow with the iterations.
        model_parts_free(model);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    // A grid has one more vertex than cells along each side: 300 cells give 301 x 301 = 90601.
    state.counters["vertices"] = (double)(cells + 1) * (cells + 1);
}
BENCHMARK(BM_ModelParseLarge)->Arg(300)->Unit(benchmark::kMillisecond);

// A rider body: about 2000 vertices over nine bones, two influences each.
static void BM_ModelSkinCpuRider(benchmark::State &state)
{
    const int bones = 9;
    std::string text = vm_text(2, bones, {vm_skinned_strip(999, 0.5f, 2, bones)});
    // The stream reads straight from the string's buffer, so `text` must stay alive and unchanged
    // until fclose. The cast only drops const; mode "rb" never writes.
    FILE *file = fmemopen((void *)text.data(), text.size(), "rb");
    Stream stream = {};
    stream.file = file;
    stream.limit = STREAM_NO_LIMIT;
    // Zeroing the struct would leave 0 here, which is also a valid byte, and a null read pointer,
    // so both are set by hand.
    stream.pushed_back = -1;
    stream.read_pointer = stream.output;
    g_model_backend = &MODEL_BACKEND_NONE;
    Model *model = model_parse(&stream, "@rider_body.vm");
    fclose(file);
    if (!model) {
        state.SkipWithError("model refused");
        return;
    }
    float centres[bones * 3], translations[bones * 3], rotations[bones * 9];
    for (int b = 0; b < bones; b++) {
        // Each bone turns about z by 0.1 radian more than the last, from 0 for bone 0 to 0.8 for
        // bone 8.
        float a = 0.1f * (float)b, c = cosf(a), s = sinf(a);
        const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (int i = 0; i < 9; i++)
            rotations[b * 9 + i] = r[i];
        // Centres climb the y axis and translations add a small drift in x. Bone 4 has its centre
        // at (0, 1, 0) and its translation at (0.04, 1, 0).
        for (int k = 0; k < 3; k++) {
            centres[b * 3 + k] = k == 1 ? 0.25f * (float)b : 0;
            translations[b * 3 + k] = k == 0 ? 0.01f * (float)b : centres[b * 3 + k];
        }
    }
    g_use_shaders = 0;
    for (auto _ : state) {
        model_skin_cpu(model, centres, translations, rotations, bones);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * model->vertex_count);
    state.counters["vertices"] = model->vertex_count;
    model_parts_free(model);
}
BENCHMARK(BM_ModelSkinCpuRider)->Unit(benchmark::kMicrosecond);

static Window *g_bench_window;

// Opens the window on first use and keeps it for later runs, since the library calls a benchmark
// function several times. Returns 0 without a display or when opening fails, and the caller then
// skips. The probe comes last because it needs the window's context.
static int bench_gl_open()
{
    if (g_bench_window)
        return 1;
    if (!getenv("DISPLAY"))
        return 0;
    g_bench_window = vesk_gl_window_open("Korvale", 256, 256, 24, 0, 16, 0, 0);
    if (!g_bench_window)
        return 0;
    gl_caps_probe();
    return 1;
}

enum DrawWay { DRAW_LIST, DRAW_ARRAYS, DRAW_IMMEDIATE };

// A lit, depth-tested grid of 2 x cells^2 triangles filling the view.
static void BM_ModelDrawTriangles(benchmark::State &state)
{
    if (!bench_gl_open()) {
        state.SkipWithError("no display");
        return;
    }
    int way = (int)state.range(0), cells = (int)state.range(1);
    // The other benchmarks in this file leave the backend at none, so it must be set again before
    // parsing.
    g_model_backend = &MODEL_BACKEND_GL;
    g_use_shaders = 0;
    std::string text = vm_text(1, 0, {vm_grid(cells, cells, 1.8f, 1.8f)});
    FILE *file = fmemopen((void *)text.data(), text.size(), "rb");
    Stream stream = {};
    stream.file = file;
    stream.limit = STREAM_NO_LIMIT;
    stream.pushed_back = -1;
    stream.read_pointer = stream.output;
    Model *model = model_parse(&stream, "@grid.vm");
    fclose(file);
    if (!model) {
        state.SkipWithError("model refused");
        return;
    }
    // Only the list way uploads the model. The other two skip this and are told apart by
    // g_no_vertex_arrays.
    if (way == DRAW_LIST)
        model_upload(model);
    g_no_vertex_arrays = way == DRAW_IMMEDIATE;
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The view spans -1 to 1, so a grid rising from 0 to 1.8 lands between -0.9 and 0.9.
    glTranslatef(0, -0.9f, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    const float eye[3] = {0, 0, 5}, at[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Cleared right before the loop so that the rate below counts only triangles from timed
    // frames.
    g_triangles_drawn = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model_draw(model, eye, at, identity);
        // GL may queue commands and return early; waiting here makes each iteration include the
        // drawing itself.
        glFinish();
    }
    // llvmpipe rasterises on threads of its own: the rate is per second of wall time.
    state.counters["triangles_per_s"] =
        benchmark::Counter((double)g_triangles_drawn, benchmark::Counter::kIsRate);
    // Put back so that an immediate-mode run doesn't carry over into whatever draws next.
    g_no_vertex_arrays = 0;
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    model_parts_free(model);
}
BENCHMARK(BM_ModelDrawTriangles)
    ->ArgNames({"way", "cells"})
    ->Args({DRAW_LIST, 100})
    ->Args({DRAW_ARRAYS, 100})
    ->Args({DRAW_IMMEDIATE, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
