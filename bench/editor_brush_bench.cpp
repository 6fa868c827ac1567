// One application of the editor's brushes on a 2049 x 2049 field at the
// default "Radius" (64 pixels at 2 feet per pixel: a disc of 128 samples
// radius), with relighting, and one undo snapshot.
#include <benchmark/benchmark.h>

#include "bench/terrain_bench_util.h"
#include "editor/editor.h"
#include "ui/screen.h"

namespace {

struct BrushBench {
    Terrain *t;
    explicit BrushBench(int mode, double strength)
    {
        t = bench_terrain(10);
        g_view_width = 1024;
        g_view_height = 1024;
        g_ed_zoom.value = 0;
        g_ed_radius.value = 64;
        g_ed_focus.value = 0.5;
        g_ed_strength.value = strength;
        editor_open(nullptr, t);
        g_editor.mode = mode;
        g_cursor_x = 512;
        g_cursor_y = 512;
    }
    ~BrushBench()
    {
        editor_close();
        bench_terrain_free(t);
    }
    void apply()
    {
        g_editor.press_ticks = 0;
        g_editor.line_start_x = -1;
        // Smudge acts only once the pointer has moved away from its anchor.
        editor_screen_to_world((float)g_cursor_x + 10, (float)g_cursor_y, &g_editor.smudge_x, &g_editor.smudge_z);
        if (g_editor.mode == MODE_SNAP)
            editor_snap_tick();
        else
            editor_brush_tick();
    }
};

void BM_BrushApply(benchmark::State &state)
{
    static const int modes[] = {MODE_RAISE, MODE_SMOOTH, MODE_SMOOTH, MODE_SMUDGE, MODE_GRADIENT_RADIAL_PAINT,
                                MODE_SNAP};
    static const double strengths[] = {3, 0, 5, 5, 0, 5};
    static const char *labels[] = {"raise", "smooth U=1", "smooth U=32", "smudge F=32", "radial paint", "snap 32"};
    const int k = (int)state.range(0);
    BrushBench b(modes[k], strengths[k]);
    if (modes[k] == MODE_GRADIENT_RADIAL_PAINT)
        gradient_new();
    for (auto _ : state) {
        b.apply();
        g_editor.snapshot_pending = 0;
        benchmark::ClobberMemory();
    }
    state.SetLabel(labels[k]);
}
BENCHMARK(BM_BrushApply)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_UndoSnapshot(benchmark::State &state)
{
    BrushBench b(MODE_RAISE, 3);
    for (auto _ : state) {
        g_editor.snapshot_pending = 1;
        editor_snapshot();
    }
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
