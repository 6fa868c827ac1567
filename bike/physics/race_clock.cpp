/*
 * Holds the shared race counters; 640 ticks make five seconds.
 */
#include "bike/physics/race_clock.h"

int32_t g_tick;
int32_t g_start_tick;
int32_t g_ready_tick = 640;
int32_t g_laps;
