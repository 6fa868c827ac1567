// The waveOut driver's state: a ring of 64 fragments of 1/64 s, an audio
// thread that mixes one fragment at a time and keeps `mixahead` of them queued.
#pragma once

#include "platform/mixer.h"
#include "platform/vesk_core.h"

#include <atomic>

struct HostWaveOut;
struct HostWaveHeader;
struct HostGlobal;
struct HostThread;

#define WAVEOUT_FRAGMENTS 64

struct WaveOutState {
    HostWaveOut *device; // null: closed
    std::atomic<int> fragments_written; // read from the application thread too
    int mixahead; // fragments kept queued, 1..32
    std::atomic<int> stop_request;
    HostGlobal *memory_handle;
    unsigned char *memory; // the headers, then the fragments
    HostWaveHeader *headers;
    unsigned char *fragments;
    int fragment_bytes;
    int thread_running;
    HostThread *thread;
    Mutex mutex;
    void *accumulators;
    MixOutput output;
};

extern WaveOutState g_vesk_waveout;
