// The running order of a race: every rider with a bike, by gates passed and
// then by the tick of the last gate.
#pragma once

struct StandingEntry;

// Re-sorts g_standings after a gate crossing.
void standings_update();
// heap_sort order of two StandingEntry records: more gates first, then the
// earlier last gate, then the lower slot.
int standings_compare(const void *a, const void *b);
