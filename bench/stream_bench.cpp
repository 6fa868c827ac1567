// Reading through the stream layers, and looking names up in the file index.
#include "files/file_index.h"
#include "files/services.h"
#include "files/stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Times bytewise reads, 64 KB block reads and formatted scans of a generated 4 MB text, and
// lookups by name in the file index. The reading cases share one temporary folder: the first to
// run fills it with a plain and a gzipped copy, and g_bench_folder keeps its path for the rest.
// Opening and closing the stream is timed; generating the text is not.
static std::string g_bench_folder;

static std::string sample_bytes(size_t n)
{
    std::string s;
    s.reserve(n);
    // Whole lines are added until n is reached, so the text overshoots and the resize may cut the
    // last line short. For i = 1000 the line is "vertex 23 610".
    for (size_t i = 0; s.size() < n; i++)
        s += "vertex " + std::to_string(i % 977) + " " + std::to_string(i * 31 % 1013) + "\n";
    s.resize(n);
    return s;
}

static const std::string &bench_folder()
{
    if (!g_bench_folder.empty())
        return g_bench_folder;
    char pattern[] = "/tmp/kv-bench-XXXXXX";
    g_bench_folder = mkdtemp(pattern);
    std::string text = sample_bytes(4 << 20);
    FILE *plain = fopen((g_bench_folder + "/plain.txt").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), plain);
    fclose(plain);
    gzFile gz = gzopen((g_bench_folder + "/packed.txt.gz").c_str(), "wb6");
    gzwrite(gz, text.data(), (unsigned)text.size());
    gzclose(gz);
    return g_bench_folder;
}

static void read_bytewise(benchmark::State &state, const char *name)
{
    std::string path = bench_folder() + name;
    for (auto _ : state) {
        Stream *s = stream_open(path.c_str(), "rb");
        size_t n = 0;
        while (stream_getc(s) >= 0)
            n++;
        stream_close(s);
        benchmark::DoNotOptimize(n);
        state.SetBytesProcessed(state.bytes_processed() + (int64_t)n);
    }
}

static void read_blocks(benchmark::State &state, const char *name)
{
    std::string path = bench_folder() + name;
    static char buffer[65536];
    for (auto _ : state) {
        Stream *s = stream_open(path.c_str(), "rb");
        size_t n = 0, got;
        while ((got = stream_read(s, buffer, sizeof buffer)) > 0)
            n += got;
        stream_close(s);
        state.SetBytesProcessed(state.bytes_processed() + (int64_t)n);
    }
}

BENCHMARK_CAPTURE(read_bytewise, plain, "/plain.txt")->Unit(benchmark::kMillisecond);
// On disk the folder holds only packed.txt.gz, so stream_open is asked here for the name without
// its suffix.
BENCHMARK_CAPTURE(read_bytewise, gzip, "/packed.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_blocks, plain, "/plain.txt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_blocks, gzip, "/packed.txt")->Unit(benchmark::kMillisecond);

static void scanf_lines(benchmark::State &state)
{
    std::string path = bench_folder() + "/plain.txt";
    for (auto _ : state) {
        Stream *s = stream_open(path.c_str(), "rb");
        char word[16];
        int a, b, lines = 0;
        // Stops at the first line that does not yield all three fields, at the latest at the end
        // of the text.
        while (stream_scanf(s, " %15s %d %d", word, &a, &b) == 3)
            lines++;
        stream_close(s);
        state.SetItemsProcessed(state.items_processed() + lines);
    }
}
BENCHMARK(scanf_lines)->Unit(benchmark::kMillisecond);

static void index_find(benchmark::State &state)
{
    static bool filled;
    // The library may call this function several times while it settles the iteration count, but
    // the names must join the index only once.
    if (!filled) {
        // Whatever the earlier benchmarks' opens listed stays; 20000 names join it.
        filled = true;
        file_index_build();
        for (int i = 0; i < 20000; i++) {
            char name[64];
            // 7919 shares no factor with 20000, so each number from 0 to 19999 comes up once, out
            // of order: 0, 7919, 15838, 3757.
            snprintf(name, sizeof name, "tracks/track%05d/terrain.hf", i * 7919 % 20000);
            FileIndexEntry e = {"x", xstrdup(name), 0, 1, 1};
            grow_array_append(&g_file_index, &e);
        }
        heap_sort(g_file_index.data, g_file_index.count, sizeof(FileIndexEntry), file_index_compare);
    }
    int i = 0;
    for (auto _ : state) {
        char name[64];
        // The capitals differ from the stored names, so a hit needs a match that ignores case.
        // Formatting the name is part of the measured time.
        snprintf(name, sizeof name, "TRACKS/track%05d/terrain.hf", i++ % 20000);
        benchmark::DoNotOptimize(file_index_find(name));
    }
}
BENCHMARK(index_find);
