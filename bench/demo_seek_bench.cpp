// Seeking in a 10-minute demo of 8 riders: the read position stepped back
// through the chained block lengths to a block before the target, the
// histories emptied and the blocks read again up to 64 ticks past it, as a
// seek back or to a position does before its one race tick.
#include "bike/physics/state_history.h"
#include "files/stream.h"
#include "game/demo/demo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const int RIDERS = 8;
const int TICKS = 10 * 60 * 128;
const int START = 1792;

struct SeekDemo {
    std::string path;
    DemoHeader *header = nullptr;
    Stream *in = nullptr;
    int32_t header_length = 0;
};

SeekDemo *seek_demo(void)
{
    static SeekDemo *demo;
    if (demo)
        return demo;
    demo = new SeekDemo();
    demo->path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/demo_seek_bench.kvdemo";
    demo->header = new DemoHeader();
    DemoHeader *h = demo->header;
    h->rider_count = RIDERS;
    h->laps = 10;
    h->start_tick = START;
    h->track = "bench";
    for (int r = 0; r < RIDERS; r++) {
        h->riders[r].model = "crf450(2013)";
        snprintf(h->riders[r].number, 4, "%d", r + 1);
        h->riders[r].name = "Rider";
        h->riders[r].slot = -1;
    }
    Stream *out = stream_open(demo->path.c_str(), "wb");
    demo_header_write(out, h);
    uint32_t previous = 0;
    std::vector<uint8_t> payload(RIDERS * 4 * DEMO_RECORD_BYTES);
    uint8_t state[BIKE_STATE_BYTES] = {};
    for (int tick = START; tick < START + TICKS; tick += 16) {
        uint8_t *p = payload.data();
        for (int r = 0; r < RIDERS; r++)
            for (int t = tick - 12; t <= tick; t += 4, p += DEMO_RECORD_BYTES) {
                state[0] = (uint8_t)t;
                demo_record_pack(p, r, t, state);
            }
        demo_block_write(out, &previous, tick, DEMO_BLOCK_STATES, payload.data(), (uint32_t)payload.size());
    }
    stream_close(out);
    demo->in = stream_open(demo->path.c_str(), "rb");
    demo_header_read(demo->in, h, &demo->header_length);
    for (int r = 0; r < RIDERS; r++)
        h->riders[r].slot = r;
    return demo;
}

// Each run: read to the end, then seek back to a point spread over the demo.
void BM_DemoSeekBackToAnyPoint(benchmark::State &state)
{
    SeekDemo *demo = seek_demo();
    DemoReader reader;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        demo_reader_begin(&reader, demo->in, demo->header, demo->header_length);
        reader.reposition = 1;  // the last run left the stream at the end
        int32_t tick = 0;
        do {
            tick = START + TICKS + 1000;  // the first block set the clock back to its own tick
        } while (demo_blocks_read(&reader, demo->header, &tick, 0));
        int32_t target = START + (int32_t)((int64_t)TICKS * (k++ % 17) / 16);
        state.ResumeTiming();
        int32_t stop = target - DEMO_READ_AHEAD_TICKS;
        demo_step_back(&reader, stop > 0 ? stop : 0);
        reader.read_tick = target;
        state_history_clear_all();
        tick = target;
        demo_blocks_read(&reader, demo->header, &tick, 0);
        benchmark::DoNotOptimize(g_state_history.newest[0]);
    }
}
BENCHMARK(BM_DemoSeekBackToAnyPoint)->Unit(benchmark::kMillisecond);

// The worst case: from the end back to the first block.
void BM_DemoSeekEndToStart(benchmark::State &state)
{
    SeekDemo *demo = seek_demo();
    DemoReader reader;
    for (auto _ : state) {
        state.PauseTiming();
        demo_reader_begin(&reader, demo->in, demo->header, demo->header_length);
        reader.reposition = 1;  // the last run left the stream at the end
        int32_t tick = 0;
        do {
            tick = START + TICKS + 1000;  // the first block set the clock back to its own tick
        } while (demo_blocks_read(&reader, demo->header, &tick, 0));
        state.ResumeTiming();
        demo_step_back(&reader, 0);
        reader.read_tick = START;
        state_history_clear_all();
        tick = START;
        demo_blocks_read(&reader, demo->header, &tick, 0);
        benchmark::DoNotOptimize(g_state_history.newest[0]);
    }
}
BENCHMARK(BM_DemoSeekEndToStart)->Unit(benchmark::kMillisecond);

}  // namespace
