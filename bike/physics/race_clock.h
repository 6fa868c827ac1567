// The race clock: the simulation advances in ticks of TICK_SECONDS, counted
// from the start of the race; the race sets and advances it, the bikes and
// their riders read it.
#pragma once

#include <cstdint>

#define TICK_SECONDS (1.0 / 128.0)

extern int32_t g_tick;
extern int32_t g_start_tick;
extern int32_t g_ready_tick;
extern int32_t g_laps;
