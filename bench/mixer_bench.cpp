// One block mix with the game's load: 160 looping engine rings of 32768 bytes,
// each at its own Doppler-shifted rate, at the recording rate (88320 Hz, 690
// frames) and at the real-time default (22050 Hz, one 344-frame fragment).
#include "platform/mixer.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

static void mixer_block(benchmark::State &state)
{
    const int rate = (int)state.range(0);
    const int frames = (int)state.range(1);
    const int voices = (int)state.range(2);
    std::vector<int32_t> left(frames), right(frames);
    std::vector<unsigned char> out(2 * frames);
    MixOutput o = {};
    o.output = out.data();
    o.left = left.data();
    o.right = right.data();
    o.limit = 16;
    o.stereo = 1;
    o.rate = rate;
    o.frames = frames;
    std::vector<unsigned char> ring(32768);
    for (int i = 0; i < 32768; i++)
        ring[i] = (unsigned char)(128 + ((i * 29) % 101) - 50);
    std::vector<MixerVoice *> sounds;
    for (int i = 0; i < voices; i++) {
        MixerVoice *v = vesk_mixer_sound_create(&o, 32768, ring.data(), 0);
        vesk_mixer_sound_set_loop(v, 1);
        vesk_mixer_sound_set_rate(v, 44100 * (90 + i % 20) / 100);
        vesk_mixer_sound_set_volume(v, 0x7fff * (1 + i % 8) / 8);
        vesk_mixer_sound_set_pan(v, (i % 15 - 7) * 0x1000);
        vesk_mixer_sound_play(v);
        sounds.push_back(v);
    }
    for (auto _ : state) {
        vesk_mixer_mix(&o);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    for (MixerVoice *v : sounds)
        vesk_mixer_sound_free(v);
}
BENCHMARK(mixer_block)->Args({88320, 690, 160})->Args({22050, 344, 160})->Args({88320, 690, 16});
