// What an open sound device costs while nothing plays: the share of one core the
// process uses over two seconds of the main thread sleeping, with the waveOut
// driver (its audio thread mixing and queueing silence) and, for the part SDL's
// own device thread takes, the DirectSound driver (no thread of ours). Needs an
// SDL audio driver; SDL_AUDIODRIVER=dummy is used when none is set.
#include "platform/audio_driver.h"
#include "platform/vesk.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <cstdlib>

static double process_cpu_seconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

static double wall_seconds()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + now.tv_nsec * 1e-9;
}

static void audio_idle(benchmark::State &state, const AudioDriver *driver)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        AudioDevice *device = driver->open(nullptr);
        if (!device) {
            state.SkipWithError("no sound device");
            return;
        }
        // Let the device start and the queue fill before counting.
        struct timespec settle = {0, 300000000};
        nanosleep(&settle, nullptr);
        double cpu0 = process_cpu_seconds(), wall0 = wall_seconds();
        struct timespec idle = {2, 0};
        nanosleep(&idle, nullptr);
        cpu += process_cpu_seconds() - cpu0;
        wall += wall_seconds() - wall0;
        driver->close(device);
    }
    state.counters["cpu_percent_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0;
}

static void BM_WaveoutIdle(benchmark::State &state)
{
    audio_idle(state, &g_vesk_waveout_driver);
}
BENCHMARK(BM_WaveoutIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_DsoundIdle(benchmark::State &state)
{
    audio_idle(state, &g_vesk_dsound_driver);
}
BENCHMARK(BM_DsoundIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
