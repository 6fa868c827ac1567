// The running order of a race: every rider with a bike, by gates passed and
// then by the tick of the last gate; the end of the race and its results.
#pragma once

#include "bike/autopilot/gates.h"

struct StandingEntry;
typedef StandingEntry StandingsEntry;

// Re-sorts g_standings; fixes the laps of a timed race, and once nobody is
// still racing builds the results, writes "@results.txt" and ends the race.
// Does nothing once the race is finished; allocates nothing.
void standings_update();
// heap_sort order of two StandingEntry records: more gates first, then the
// earlier last gate, then the lower slot.
int standings_compare(const void *a, const void *b);
