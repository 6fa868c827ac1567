// Per rider slot, the last 128 recorded states with their ticks: filled by the
// network client, the demo reader and the demo recorder, read once per tick
// to pose the riders that are not simulated here.
#pragma once

#include "bike/physics/bike_state.h"
#include "track/race_limits.h"

#include <cstdint>

#define STATE_HISTORY_LENGTH 128

struct Stream;
// The demo being played and its version (null and 0 when none): an old
// demo's states are read the old way.
extern Stream *g_demo_in;
extern int g_demo_version;
// How far past the newest record a rider is carried on: half a second.
#define STATE_HISTORY_EXTRAPOLATE_TICKS 64

struct StateHistory {
    BikeStateRecord records[MAX_RIDERS][STATE_HISTORY_LENGTH];
    int32_t ticks[MAX_RIDERS][STATE_HISTORY_LENGTH];  // -1 = empty
    int32_t newest[MAX_RIDERS];                       // ring index
    int32_t unsent[MAX_RIDERS];                       // newest entries not yet in the demo
};

extern StateHistory g_state_history;

// Newest 0, unsent 0, every tick -1, every record zero.
void state_history_clear(int slot);
void state_history_clear_all(void);
// Stores a copy of the record with its tick; a tick already stored is ignored.
void add_state_to_history(int slot, const BikeStateRecord *record, int tick);
// Poses the slot's bike at the tick from its ring; an empty ring does nothing.
void state_history_apply(int slot, int tick);
// The blend of a (older) and b (newer) at t: 0 = a, 1 = b; above 1 carries the
// position on, everything else stays at b.
void bike_state_interpolate(BikeStateRecord *out, const BikeStateRecord *a, const BikeStateRecord *b, float t);
