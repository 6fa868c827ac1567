// The racing-line analysis on a full database: fourteen sections of 45 lines
// each, arcs of nearby circles so that most lines link, as race start builds
// its three plans; and one chain run over eight sections as a computer rider
// makes it when it picks a line.
#include "bike/autopilot/racing_line.h"
#include "track/timing_gates.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const int FIRST_SECTIONS = 6, LAP_SECTIONS = 8;

void full_database_make()
{
    int sections = FIRST_SECTIONS + LAP_SECTIONS;
    g_gate_count = 1;
    g_gates = (TimingGate *)calloc(1, sizeof(TimingGate));
    g_first_lap_gate_count = FIRST_SECTIONS;
    g_lap_gate_count = LAP_SECTIONS;
    g_lap_gates = (int32_t *)calloc((size_t)sections, sizeof(int32_t));
    g_first_lap_section_count = FIRST_SECTIONS;
    g_lap_section_count = LAP_SECTIONS;
    g_line_sections = (LineSection *)calloc((size_t)sections, sizeof(LineSection));
    g_line_plans = (int32_t *)calloc((size_t)sections * LINE_PLANS, sizeof(int32_t));
    for (int s = 0; s < sections; s++) {
        int lap_place = s < FIRST_SECTIONS ? s : s - FIRST_SECTIONS;
        for (int m = 0; m < LINES_PER_SECTION; m++) {
            RacingLine &line = g_line_sections[s].lines[m];
            line.point_count = 16;
            line.points = (LinePoint *)malloc(16 * sizeof(LinePoint));
            float r = 100.0f + 0.1f * (float)m;  // 45 lanes within 4.5 ft: most link
            for (int k = 0; k < 16; k++) {
                double a = (lap_place + k / 16.0) * 2 * M_PI / LAP_SECTIONS;
                line.points[k] = LinePoint{{(float)(r * cos(a)), 0, (float)(r * sin(a))}, 30, 0};
            }
            line.tested = 5 + m % 7;
            line.cancels = m % 3;
            line.sum_section_ticks = line.tested * (400 + 3 * m);
            line.sum_pair_ticks = 2 * line.sum_section_ticks;
            line.id = ++g_line_next_id;
        }
    }
}

void BM_LinePlansBuild(benchmark::State &state)
{
    full_database_make();
    for (auto _ : state) {
        line_plans_build();
        benchmark::DoNotOptimize(g_line_plans[0]);
    }
    timing_gates_free();
}
BENCHMARK(BM_LinePlansBuild)->Unit(benchmark::kMillisecond);

void BM_EightSectionRun(benchmark::State &state)
{
    full_database_make();
    static LineChoiceTable choices[7];
    static LineCostTable costs;
    for (auto _ : state) {
        line_links_build(choices, costs, FIRST_SECTIONS, 8, 3);
        benchmark::DoNotOptimize(costs[0][0]);
    }
    timing_gates_free();
}
BENCHMARK(BM_EightSectionRun)->Unit(benchmark::kMicrosecond);

} // namespace
