// Mip building and the delta decoder run once per load over every pixel; these
// keep an eye on their cost per pixel.
#include "render/image.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// Times the mip builder and the delta decoder on made-up pixels. bench_pixels fills a buffer from
// a fixed seed, so each run sees the same bytes, and it takes the top byte of each step because
// the low bits of such a generator repeat quickly. Buffers are allocated and filled before the
// timed loop, and rates count base-level pixels only.
static std::vector<uint8_t> bench_pixels(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto &b : v) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    return v;
}

static void BM_MipmapBuildRgba(benchmark::State &state)
{
    int side = (int)state.range(0);
    std::vector<uint8_t> chain = bench_pixels(mip_chain_size(side, side, 4));
    for (auto _ : state) {
        mipmap_build(chain.data(), side, side, 4, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_MipmapBuildRgba)->Arg(256)->Arg(1024);

static void BM_MipmapBuildRgb(benchmark::State &state)
{
    int side = (int)state.range(0);
    std::vector<uint8_t> chain = bench_pixels(mip_chain_size(side, side, 3));
    for (auto _ : state) {
        mipmap_build(chain.data(), side, side, 3, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_MipmapBuildRgb)->Arg(1024);

struct ByteSource {
    const uint8_t *data;
    size_t at, size;
};

// Hands out one byte as 0 to 255, then -1 once the data is used up, so a 255 byte can't be
// mistaken for the end.
static int byte_source_next(void *context)
{
    ByteSource *s = (ByteSource *)context;
    return s->at < s->size ? s->data[s->at++] : -1;
}

static void BM_DeltaDecodeV7(benchmark::State &state)
{
    int side = (int)state.range(0);
    std::vector<uint8_t> src = bench_pixels((size_t)side * side * 4), deltas(src.size());
    image_delta_encode(src.data(), 4, side, side, 4, deltas.data());
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        // Reading advances `at`, so each pass needs a fresh source; a reused one would give only
        // -1.
        ByteSource s = {deltas.data(), 0, deltas.size()};
        image_delta_decode(byte_source_next, &s, 4, out.data(), 4, side, side);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_DeltaDecodeV7)->Arg(512);
