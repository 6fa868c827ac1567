// One frame of engine sound for 160 voices at 60 frames a second: each voice
// makes 735 samples (16 pipe taps, 4 table voices each, a firing every few
// hundred samples) and is placed for the listener. The sound is a stand-in
// that only copies the bytes, as the mixer's write does.
#include "game/sound/engine_sound.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

struct BenchSound {
    int position;
    unsigned char data[ENGINE_RING_SAMPLES];
};

int bench_position(Sound *s) { return ((BenchSound *)(void *)s)->position; }
int bench_write(Sound *s, int bytes, const unsigned char *data, int position)
{
    // Two copies, either side of the ring's end, as the mixer's write makes.
    BenchSound *b = (BenchSound *)(void *)s;
    int at = position & (ENGINE_RING_SAMPLES - 1);
    int first = bytes < ENGINE_RING_SAMPLES - at ? bytes : ENGINE_RING_SAMPLES - at;
    memcpy(b->data + at, data, (size_t)first);
    memcpy(b->data, data + first, (size_t)(bytes - first));
    return 1;
}
int bench_set(Sound *, int) { return 1; }
const EngineSoundOps BENCH_OPS = {bench_position, bench_write, bench_set, bench_set, bench_set};

Stream *no_files(const char *, const char *) { return nullptr; }

void engine_sound_frame(benchmark::State &state)
{
    const int count = (int)state.range(0);
    const int saved_simd = g_engine_sound_simd;
    if (state.range(1) >= 0)
        g_engine_sound_simd = (int)state.range(1);
    g_engine_sound_ops = &BENCH_OPS;
    g_engine_sound_open = no_files;
    std::vector<EngineVoice *> voices;
    std::vector<BenchSound *> sounds;
    for (int i = 0; i < count; i++) {
        EngineVoice *v = new EngineVoice();
        BenchSound *s = new BenchSound();
        engine_voice_init(v, i % 3 == 0 ? "250" : "450f", nullptr);
        v->sound = (Sound *)(void *)s;
        voices.push_back(v);
        sounds.push_back(s);
    }
    EngineListener listener = {{0, 5, 0}, {10, 0, 0}, {1, 0, 0}};
    long frame = 0;
    auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            sounds[i]->position = (sounds[i]->position + 735) & (ENGINE_RING_SAMPLES - 1);
            float rpm = 2000.0f + (float)((i * 397 + frame * 13) % 9000);
            engine_voice_synthesise(voices[i], rpm, (float)(i % 7) - 3.0f);
            float p[3] = {(float)(i * 4), 0, (float)(i * -3)}, v[3] = {0, 0, -40};
            engine_voice_place(voices[i], p, v, &listener, 0.8f);
        }
        frame++;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Goal: below 0.02 for 160 voices.
    state.counters["core_share_at_60fps"] = seconds / (double)state.iterations() * 60.0;
    state.SetItemsProcessed(state.iterations() * count * 735);
    for (int i = 0; i < count; i++) {
        delete voices[i];
        delete sounds[i];
    }
    g_engine_sound_ops = &ENGINE_SOUND_OPS_PLATFORM;
    g_engine_sound_simd = saved_simd;
}

} // namespace

// Second argument: the kernels (-1 the default, 0 portable, 1 SSE2, 2 AVX taps).
BENCHMARK(engine_sound_frame)
    ->Args({1, -1})
    ->Args({160, -1})
    ->Args({160, 0})
    ->Args({160, 1})
    ->Args({160, 2})
    ->Unit(benchmark::kMicrosecond);
