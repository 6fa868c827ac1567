// The rings of recorded states, and posing a rider at any tick from the
// records around it: taken as is, blended, or carried on past the newest.
#include "bike/physics/state_history.h"

#include "files/services.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"

#include <cmath>
#include <cstring>

// Keeps a ring of packed bike states per rider slot and turns it into a pose for a requested tick.
// add_state_to_history walks back from the newest entry to place a record. state_history_apply
// makes a similar walk to pick two neighbouring records, has bike_state_interpolate blend their
// bytes field by field, and hands the result to bike_state_apply. Both walks rely on -1 marking an
// empty entry, so a ring must be cleared before use. The demo globals select the record type and
// turn blending off for old demos.
StateHistory g_state_history;
Stream *g_demo_in;
int g_demo_version;

static int ring_before(int i) { return i == 0 ? STATE_HISTORY_LENGTH - 1 : i - 1; }
static int ring_after(int i) { return i == STATE_HISTORY_LENGTH - 1 ? 0 : i + 1; }

void state_history_clear(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS)
        return;
    // The first record after a clear lands in entry 1, because adding always writes to the entry
    // after the one where its walk stops.
    g_state_history.newest[slot] = 0;
    g_state_history.unsent[slot] = 0;
    for (int i = 0; i < STATE_HISTORY_LENGTH; i++)
        g_state_history.ticks[slot][i] = -1;
    memset(g_state_history.records[slot], 0, sizeof(g_state_history.records[slot]));
}

void state_history_clear_all(void)
{
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        state_history_clear(slot);
}

void add_state_to_history(int slot, const BikeStateRecord *record, int tick)
{
    if (slot < 0 || slot >= MAX_RIDERS) {
        message_print("add_state_to_history: slot out of range");
        return;
    }
    int32_t *ticks = g_state_history.ticks[slot];
    int e = g_state_history.newest[slot];
    // An empty entry's -1 ends the walk for any tick from 0 up; the step limit ends it when all
    // entries are later than the tick.
    for (int steps = 0; steps < STATE_HISTORY_LENGTH && ticks[e] > tick; steps++)
        e = ring_before(e);
    if (ticks[e] == tick)
        return;
    // A record older than the newest takes the entry after its place; later
    // entries beyond that stay and are met as the oldest from now on.
    int entry = ring_after(e);
    g_state_history.records[slot][entry] = *record;
    ticks[entry] = tick;
    g_state_history.newest[slot] = entry;
    // Capped at the ring length, since older entries have been overwritten by then.
    if (g_state_history.unsent[slot] < STATE_HISTORY_LENGTH)
        g_state_history.unsent[slot] += 1;
}

static int playing_old_demo(void) { return g_demo_in && g_demo_version == BIKE_STATE_TYPE_OLD; }

static uint32_t get_le(const uint8_t *p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value |= (uint32_t)p[i] << (8 * i);
    return value;
}

static void put_le(uint8_t *p, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = (uint8_t)(value >> (8 * i));
}

// NaN fails both comparisons and comes out as 0.
static float clamp01(float v) { return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; }

// A fraction of a field, blended, clamped and floored back into raw.
static uint32_t blend_raw(uint32_t qa, uint32_t qb, float max_raw, float t)
{
    float fa = (float)qa / max_raw;
    float fb = (float)qb / max_raw;
    // With t above 1 the value can run past the field, so it stops at the end instead of wrapping:
    // 16777000 to 16777200 at t = 2 gives 16777215.
    float v = clamp01(fa + t * (fb - fa));
    return (uint32_t)std::floor(max_raw * v);
}

static void blend_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, float t)
{
    float qa[4], qb[4];
    float dot = 0;
    for (int i = 0; i < 4; i++) {
        qa[i] = (float)get_le(a + 2 * i, 2) / 65535.0f * 2.0f - 1.0f;
        qb[i] = (float)get_le(b + 2 * i, 2) / 65535.0f * 2.0f - 1.0f;
        dot += qa[i] * qb[i];
    }
    // q and -q are the same rotation; flipping one end makes the blend take the shorter way round.
    if (dot < 0)
        for (int i = 0; i < 4; i++)
            qa[i] = -qa[i];
    float q[4];
    float length2 = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = qa[i] + (qb[i] - qa[i]) * t;
        length2 += q[i] * q[i];
    }
    // Opposite zero-length ends blend to nothing: no turn then.
    float inverse = length2 > 0 ? (float)(1.0 / std::sqrt((double)length2)) : 0.0f;
    if (!(length2 > 0)) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        inverse = 1;
    }
    for (int i = 0; i < 4; i++) {
        float v = q[i] * inverse;
        // Rounding can leave a component just outside -1..1, which would not fit the 16 bits.
        v = v > 1.0f ? 1.0f : v >= -1.0f ? v : -1.0f;
        put_le(out + 2 * i, (uint32_t)std::floor((v + 1.0f) * 0.5f * 65535.0f), 2);
    }
}

// Between two records a wheel turns at most 7/8 of a turn forwards or 1/8 back.
static uint8_t blend_wheel(uint8_t a, uint8_t b, float t)
{
    float fa = (float)a / 255.0f;
    float fb = (float)b / 255.0f;
    // A large drop is read as passing the full turn. From 250 to 10 at t = 0.5, the start becomes
    // -5, the middle is 2.5 and 2 is stored.
    if (fb < fa - 0.125f)
        fa -= 1.0f;
    else if (fb > fa + 1.0f - 0.125f)
        fb -= 1.0f;
    float v = fa + (fb - fa) * t;
    if (v < 0.0f)
        v += 1.0f;
    return (uint8_t)std::floor(255.0f * clamp01(v));
}

void bike_state_interpolate(BikeStateRecord *out, const BikeStateRecord *a, const BikeStateRecord *b, float t)
{
    // Only NaN differs from itself; it is treated as t = 0.
    if (!(t == t))
        t = 0;
    if (t == 0.0f || playing_old_demo()) {
        if (out != a)
            *out = *a;
        return;
    }
    // Built in a local record so that out may be the same record as a or b.
    BikeStateRecord result;
    const uint8_t *pa = a->bytes, *pb = b->bytes;
    uint8_t *p = result.bytes;
    for (int i = 0; i < 3; i++) {
        int at = BIKE_STATE_POSITION + 3 * i;
        put_le(p + at, blend_raw(get_le(pa + at, 3), get_le(pb + at, 3), 16777215.0f, t), 3);
    }
    // Must come after the position loop, which needs the unclamped t to carry the rider on.
    if (t > 1.0f)
        t = 1.0f;
    blend_quaternion(p + BIKE_STATE_ORIENTATION, pa + BIKE_STATE_ORIENTATION, pb + BIKE_STATE_ORIENTATION, t);
    blend_quaternion(p + BIKE_STATE_RIDER_ORIENTATION, pa + BIKE_STATE_RIDER_ORIENTATION,
                     pb + BIKE_STATE_RIDER_ORIENTATION, t);
    for (int at = BIKE_STATE_STEERING; at <= BIKE_STATE_FORK; at++)
        p[at] = (uint8_t)blend_raw(pa[at], pb[at], 255.0f, t);
    for (int i = 0; i < 3; i++) {
        int at = BIKE_STATE_RIDER_OFFSET + 2 * i;
        put_le(p + at, blend_raw(get_le(pa + at, 2), get_le(pb + at, 2), 65535.0f, t), 2);
    }
    put_le(p + BIKE_STATE_RPM, blend_raw(get_le(pa + BIKE_STATE_RPM, 2), get_le(pb + BIKE_STATE_RPM, 2), 65535.0f, t),
           2);
    p[BIKE_STATE_FRONT_WHEEL] = blend_wheel(pa[BIKE_STATE_FRONT_WHEEL], pb[BIKE_STATE_FRONT_WHEEL], t);
    p[BIKE_STATE_REAR_WHEEL] = blend_wheel(pa[BIKE_STATE_REAR_WHEEL], pb[BIKE_STATE_REAR_WHEEL], t);
    // Control bits can't be blended, so the older record's hold for the whole span.
    p[BIKE_STATE_CONTROL] = pa[BIKE_STATE_CONTROL];
    p[BIKE_STATE_SWINGARM] &= 0xFE;
    *out = result;
}

// The record type to read the ring with: that of the demo being played, else
// ours. Every demo version from 5 on carries type 5 records.
static int history_record_type(void)
{
    if (!g_demo_in)
        return BIKE_STATE_TYPE;
    return g_demo_version >= BIKE_STATE_TYPE ? BIKE_STATE_TYPE : g_demo_version;
}

void state_history_apply(int slot, int tick)
{
    if (slot < 0 || slot >= MAX_RIDERS)
        return;
    Bike *bike = g_bikes[slot];
    if (!bike)
        return;
    const int32_t *ticks = g_state_history.ticks[slot];
    const BikeStateRecord *records = g_state_history.records[slot];
    int newest = g_state_history.newest[slot];
    // Negative ticks become 0, so that an empty entry's -1 always stops the walk below.
    int t = tick < 0 ? 0 : tick;

    // k counts the entries at or after t; c ends on the first one before it, or back at newest
    // after a full circle.
    int c = newest, k = 0;
    while (k < STATE_HISTORY_LENGTH && ticks[c] >= t) {
        c = ring_before(c);
        k++;
    }
    int older, newer;
    if (k == 0) {
        if (ticks[newest] < 0)
            return;
        newer = newest;
        // With a single record both ends are the same, which the equal-tick case below applies as
        // is.
        older = ticks[ring_before(newer)] < 0 ? newer : ring_before(newer);
    } else if (k == STATE_HISTORY_LENGTH) {
        // Every entry is at or after t, so the oldest, just after newest, is used.
        older = ring_after(newest);
        newer = ring_after(older);
    } else if (ticks[c] < 0) {
        // The walk ran into empty entries, so the oldest record is the one after c.
        older = ring_after(c);
        newer = k == 1 ? older : ring_after(older);
    } else {
        older = c;
        newer = ring_after(c);
    }

    int type = history_record_type();
    int t_old = ticks[older], t_new = ticks[newer];
    // Also keeps equal ticks away from the division below; a span of 1 is passed instead of 0.
    if (t_old == t_new || t <= t_old) {
        bike_state_apply(bike, &records[older], &records[older], &records[older], 1, type);
    } else if (t == t_new) {
        bike_state_apply(bike, &records[newer], &records[older], &records[newer], t_new - t_old, type);
    } else {
        // With records at 100 and 110, tick 105 gives fraction 0.5 and tick 130 gives 3; tick 200
        // is held at 174, giving 7.4.
        int target = t < t_new + STATE_HISTORY_EXTRAPOLATE_TICKS ? t : t_new + STATE_HISTORY_EXTRAPOLATE_TICKS;
        float fraction = (float)(target - t_old) / (float)(t_new - t_old);
        BikeStateRecord current;
        bike_state_interpolate(&current, &records[older], &records[newer], fraction);
        bike_state_apply(bike, &current, &records[older], &records[newer], t_new - t_old, type);
    }
}

// A ring that was never filled holds no records, not records of tick 0.
static const int g_state_history_cleared = (state_history_clear_all(), 1);
