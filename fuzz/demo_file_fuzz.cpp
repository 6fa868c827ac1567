// The demo reader over arbitrary bytes: the header, then the body read as
// playback does, with every header rider given a slot, ahead of a clock that
// jumps forward, with steps back through the length chain in between. The
// state histories are the only thing written.
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "fuzz/fuzz_stream.h"
#include "game/demo/demo.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <cstdlib>

static DemoHeader g_fuzz_header;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzStream f = fuzz_stream_open(data, size);
    if (!f.stream)
        return 0;
    int32_t length = 0;
    g_fuzz_header.laps = 1;
    if (demo_header_read(f.stream, &g_fuzz_header, &length)) {
        for (int r = 0; r < g_fuzz_header.rider_count; r++)
            g_fuzz_header.riders[r].slot = r % MAX_RIDERS;
        for (int s = 0; s < MAX_RIDERS; s++) {
            g_bikes[s] = (Bike *)&g_fuzz_header;  // only compared with null by the frame reader
            g_rider_kind[s] = RIDER_REMOTE;
        }
        DemoReader reader;
        demo_reader_begin(&reader, f.stream, &g_fuzz_header, length);
        int32_t tick = 0;
        for (int call = 0; call < 64; call++) {
            int got = g_fuzz_header.version == 6 ? demo_blocks_read(&reader, &g_fuzz_header, &tick, call & 1)
                                                 : demo_frames_read(&reader, &g_fuzz_header, &tick);
            if (call == 20 && g_fuzz_header.version == 6)
                demo_step_back(&reader, tick - 200);
            if (call == 21 && g_fuzz_header.version != 6)
                demo_frame_seek(&reader, tick / 2);
            if (!got && call > 24)
                break;
            tick += 100;
        }
        for (int s = 0; s < MAX_RIDERS; s++)
            g_bikes[s] = nullptr;
    }
    state_history_clear_all();
    message_ring_clear();
    fuzz_stream_close(&f);
    return 0;
}
