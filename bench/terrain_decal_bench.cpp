// Decal index queries over 10 000 decals on a 2048-foot field.
#include <benchmark/benchmark.h>

#include <vector>

#include "files/services.h"
#include "terrain/decal_index.h"
#include "terrain_bench_util.h"

namespace {

// Measures area queries against the decal index and the cost of rebuilding it. Both benchmarks
// start from the same set-up, which scatters decals from a fixed seed, builds the index and draws
// the query corners, all before timing starts.
const int DECALS = 10000;
const int QUERIES = 4096;

// Holds a plain pointer with no destructor, so whoever calls decal_field must pass the terrain to
// bench_terrain_free.
struct DecalField {
    Terrain *terrain;
    std::vector<float> corners;  // x0, z0 per query
};

DecalField decal_field()
{
    DecalField f;
    f.terrain = bench_terrain(10);
    if (!terrain_decals_init(f.terrain))
        abort();
    unsigned s = 7;
    auto next = [&s] {
        // The top 24 bits of s are divided by 2^24, which a float holds exactly, so the result is
        // at least 0 and below 1.
        s = s * 1664525u + 1013904223u;
        return (float)(s >> 8) / 16777216.0f;
    };
    for (int k = 0; k < DECALS; k++) {
        Decal d = {};
        decal_set_geometry(&d, next() * f.terrain->extent, next() * f.terrain->extent, next() * 6.28f,
                           1.0f + next() * 19.0f, 0.5f + next() * 2.0f);
        grow_array_append(&f.terrain->decals, &d);
    }
    decal_index_rebuild(f.terrain);
    for (int q = 0; q < QUERIES; q++) {
        f.corners.push_back(next() * f.terrain->extent);
        f.corners.push_back(next() * f.terrain->extent);
    }
    return f;
}

// Areas the compositor asks for: a near texture (a few feet), a far block
// (128 feet, often across cells) and the whole field.
void BM_decal_query(benchmark::State &state)
{
    DecalField f = decal_field();
    const float size = (float)state.range(0);
    long found = 0;
    for (auto _ : state) {
        for (int q = 0; q < QUERIES; q++) {
            // An area as large as the field starts at the origin to cover it all; smaller ones
            // start at a random corner and may reach past the far edges.
            float x0 = size >= f.terrain->extent ? 0 : f.corners[2 * q];
            float z0 = size >= f.terrain->extent ? 0 : f.corners[2 * q + 1];
            const GrowArray *list = decal_index_query(f.terrain, x0, z0, x0 + size, z0 + size);
            found += list->count;
        }
    }
    state.counters["per_query"] = TIME_PER(QUERIES);
    state.counters["decals_per_query"] = (double)found / ((double)state.iterations() * QUERIES);
    bench_terrain_free(f.terrain);
}

void BM_decal_index_rebuild(benchmark::State &state)
{
    DecalField f = decal_field();
    // The decals stay the same between passes, so each one replaces an existing index with equal
    // work.
    for (auto _ : state)
        decal_index_rebuild(f.terrain);
    bench_terrain_free(f.terrain);
}

}  // namespace

BENCHMARK(BM_decal_query)->Arg(8)->Arg(128)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decal_index_rebuild)->Unit(benchmark::kMillisecond);
