// Loading a whole track folder (and unloading it), by field size: the terrain
// files saved by the game's own writer, one tile type, a few statues and
// billboards. Textures go to a stand-in that only takes the pixels, so the
// figure is the loader's own work without the driver's uploads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/ripemd160.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "terrain_bench_util.h"
#include "render/lighting.h"
#include "track/track_load.h"

namespace {

// Incremented before it is returned, so the first texture gets id 1 and 0 is not handed out at the
// start.
TextureId g_next_id;
TextureId take_pixels(const MipChain *pixels, int, int, int, int)
{
    // Marks the pixels as used, so the compiler cannot drop the work that produced them.
    benchmark::DoNotOptimize(pixels);
    return ++g_next_id;
}
void drop(TextureId) {}
void replace_nothing(TextureId, const MipChain *, int, int, int) {}
const TextureBackend BENCH_BACKEND = {take_pixels, drop, replace_nothing};
uint32_t no_framebuffer() { return 0; }
void no_framebuffer_delete(uint32_t) {}
void no_filter(TextureId, int) {}
void no_texture_op(TextureId) {}
const TerrainFileOps BENCH_OPS = {no_framebuffer, no_framebuffer_delete, no_filter,
                                  no_texture_op,  no_texture_op,         drop};
// Returns no surface, so the loading screen has no frame to draw into.
Surface *no_frame() { return nullptr; }
void no_draw(int, int, float, const char *) {}
void no_end() {}

std::string g_root;

// Replaces the file whole. The folder must exist already, since fopen creates none; a file that
// cannot be opened ends the program.
void write_text(const std::string &path, const std::string &text)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

// Runs at exit, registered by bench_track once g_root is set, and removes the folder with all the
// tracks in it.
void cleanup()
{
    if (!g_root.empty())
        (void)!system(("rm -rf '" + g_root + "'").c_str());
}

// The track "bench<n>", written once.
const char *bench_track(int n)
{
    // Static, so the returned pointer stays good after the call. The size n is the index and must
    // lie in 0..15; a non-empty entry means that track has been written.
    static char names[16][16];
    if (g_root.empty()) {
        char templ[] = "/tmp/korvale_bench_XXXXXX";
        if (!mkdtemp(templ))
            abort();
        g_root = templ;
        atexit(cleanup);
        setenv("XDG_DATA_HOME", (g_root + "/xdg").c_str(), 1);
        setenv("KV_HOME", (g_root + "/").c_str(), 1);
        unsetenv("VESK_LOGFILE");
        g_texture_backend = &BENCH_BACKEND;
        g_terrain_file_ops = BENCH_OPS;
        g_track_load_screen = {no_frame, no_draw, no_end};
        g_fog_apply = nullptr;
        g_terrain = &g_terrain_record;
    }
    char *name = names[n];
    if (name[0])
        return name;
    snprintf(name, 16, "bench%d", n);
    Terrain *t = bench_terrain(n);
    // terrain_save is given only the terrain, so the track's name has to be in g_track_name before
    // the call.
    snprintf(g_track_name, sizeof g_track_name, "%s", name);
    t->spacing = 2.0f;
    if (!terrain_save(t))
        abort();
    bench_terrain_free(t);
    // Comes after the save: write_text makes no folders, so the track folder must be there by now.
    std::string folder = g_root + "/xdg/Korvale/" + name + "/";
    write_text(folder + "tileinfo", "friction 1 10\naddtile\nfriction 0.5 10\naddtile\n");
    std::string statues, billboards;
    // Fifty of each, spread along a line: i = 3 writes a statue at [30 0 21] and a billboard at [9
    // 1 15]. The statues share one model, rock.shp, written below.
    for (int i = 0; i < 50; i++) {
        char line[128];
        snprintf(line, sizeof line, "[%d 0 %d] 0 null null @%s/rock.shp\n", i * 10, i * 7, name);
        statues += line;
        snprintf(line, sizeof line, "[%d 1 %d] 4 5 null\n", i * 3, i * 5);
        billboards += line;
    }
    write_text(folder + "statues", statues);
    write_text(folder + "billboards", billboards);
    write_text(folder + "rock.shp", "1\n0 0 0 2 1 1000 10\n");
    return name;
}

void BM_track_load(benchmark::State &state)
{
    const char *name = bench_track((int)state.range(0));
    // The second argument picks the render method for the load, so it has to be set before
    // track_load.
    g_cfg_render_texture = (int)state.range(1);
    for (auto _ : state) {
        // bench_track returns early for a track already written and then leaves g_track_name
        // alone, so the name is set here and not left to it.
        snprintf(g_track_name, sizeof g_track_name, "%s", name);
        if (!track_load())
            state.SkipWithError("track did not load");
        // The unload runs with the timer stopped: the figure is the load alone, and the next
        // iteration starts from an unloaded track.
        state.PauseTiming();
        track_unload();
        state.ResumeTiming();
    }
}

// The terrain files alone.
void BM_terrain_load(benchmark::State &state)
{
    const char *name = bench_track((int)state.range(0));
    std::string folder = std::string("@") + name;
    for (auto _ : state) {
        if (!terrain_load(g_terrain, folder.c_str(), (int)state.range(1)))
            state.SkipWithError("terrain did not load");
        state.PauseTiming();
        // Freed outside the timing, so that repeated loads into the same record do not pile up
        // memory.
        terrain_free(g_terrain);
        state.ResumeTiming();
    }
}

// The digest's reading of the five terrain files.
void BM_track_digest_terrain_files(benchmark::State &state)
{
    const char *name = bench_track((int)state.range(0));
    std::string folder = std::string("@") + name;
    for (auto _ : state) {
        // A fresh context per iteration. The five files go through it one after another, and since
        // a digest depends on the order of its input, changing the list's order changes the
        // result.
        Ripemd160Context context;
        ripemd160_init(&context);
        for (const char *file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
            track_digest_file(&context, folder.c_str(), file);
        ripemd160_final(&context);
        benchmark::DoNotOptimize(context.digest[0]);
    }
}

}  // namespace

// Going from 10 to 11 doubles the side from 1024 to 2048 tiles, so about four times the data is
// read.
BENCHMARK(BM_terrain_load)->Args({10, 1})->Args({11, 1})->Args({11, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_track_digest_terrain_files)->Arg(10)->Arg(11)->Unit(benchmark::kMillisecond);

// Field sizes n (tiles 2^n per side), with the Software (0) and Hardware/Copy (1) methods.
BENCHMARK(BM_track_load)->Args({8, 0})->Args({10, 0})->Args({10, 1})->Args({11, 0})->Args({11, 1})
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);
