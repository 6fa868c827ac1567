// The racing-line files over arbitrary bytes, read into the database of a
// track with seven sections (three first-lap, four lap sections), then what
// race start does with what was read: the eviction pick of every section and
// the three plans, and the writer. Every run empties the database again.
#include "bike/autopilot/racing_line.h"
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "track/timing_gates.h"

#include <cstdlib>
#include <cstring>

static Stream *g_fuzz_sink;

static void fuzz_track_make()
{
    g_gate_count = 6;
    g_gates = (TimingGate *)calloc(6, sizeof(TimingGate));
    for (int i = 0; i < 6; i++) {
        g_gates[i].position[0] = 100.0f * (float)i;
        g_gates[i].direction[0] = 1;
        g_gates[i].radius = 10;
    }
    static const int32_t entries[7] = {0, 1, 2, 3, 4, 5, 2};
    g_lap_gates = (int32_t *)malloc(sizeof entries);
    memcpy(g_lap_gates, entries, sizeof entries);
    g_first_lap_gate_count = 3;
    g_lap_gate_count = 4;
    g_first_lap_section_count = 3;
    g_lap_section_count = 4;
    g_line_sections = (LineSection *)calloc(7, sizeof(LineSection));
    g_line_plans = (int32_t *)calloc(7 * LINE_PLANS, sizeof(int32_t));
    lines_empty();
    g_fuzz_sink = stream_open("/dev/null", "wb");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_line_sections)
        fuzz_track_make();
    FuzzStream f = fuzz_stream_open(data, size);
    if (!f.stream)
        return 0;
    g_line_next_id = 0;
    if (lines_read_stream(f.stream)) {
        for (int s = 0; s < 7; s++)
            line_evict_pick(&g_line_sections[s]);
        line_plans_build();
        if (g_fuzz_sink)
            lines_write(g_fuzz_sink);
    }
    fuzz_stream_close(&f);
    lines_empty();
    return 0;
}
