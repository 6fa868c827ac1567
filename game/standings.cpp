/*
 * Rebuilds the running order from scratch: the bikes present are packed into the front of
 * g_standings, sorted in place by the comparator, and then counted in g_standings_count.
 */
#include "game/standings.h"

#include "bike/gates.h"
#include "files/services.h"
#include "game/globals.h"

int standings_compare(const void *a, const void *b)
{
    const StandingEntry *x = (const StandingEntry *)a, *y = (const StandingEntry *)b;
    if (x->gates_passed != y->gates_passed)
        return y->gates_passed > x->gates_passed ? 1 : -1;
    if (x->last_gate_tick != y->last_gate_tick)
        return x->last_gate_tick > y->last_gate_tick ? 1 : -1;
    // The slot breaks full ties, because a heap sort does not keep equal entries in their incoming
    // order.
    return (x->slot > y->slot) - (x->slot < y->slot);
}

void standings_update()
{
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        const Bike *bike = g_bikes[slot];
        if (!bike)
            continue;
        StandingEntry &entry = g_standings[count++];
        entry.slot = slot;
        entry.gates_passed = bike_get_gates_passed(bike);
        int tick = bike_gate_crossing_tick(bike, entry.gates_passed - 1);
        // An answer of -1 is stored as 0, which sorts ahead of later ticks.
        entry.last_gate_tick = tick == -1 ? 0 : tick;
    }
    heap_sort(g_standings, count, (int)sizeof(StandingEntry), standings_compare);
    g_standings_count = count;
}
