// The quantised state of one bike (39 bytes, the unit of demos, the state
// history and the network) and how a bike that nobody drives here is posed
// from such records, or pulled toward them while it is simulated.
#pragma once

#include "bike/physics/bike.h"

#include <cstdint>
#include <ode/ode.h>

#define BIKE_STATE_BYTES 39      // record type 5, the one we write
#define BIKE_STATE_OLD_BYTES 26  // record type 4, read from old demos only
#define BIKE_STATE_TYPE_OLD 4
#define BIKE_STATE_TYPE 5

// Field offsets of a type 5 record.
#define BIKE_STATE_POSITION 0       // x, y, z: 24 bits each
#define BIKE_STATE_ORIENTATION 9    // w, x, y, z: 16 bits each over -1..1
#define BIKE_STATE_STEERING 17
#define BIKE_STATE_SWINGARM 18      // lowest bit reserved
#define BIKE_STATE_FORK 19          // lowest bit reserved
#define BIKE_STATE_RIDER_OFFSET 20  // rider minus chassis, 16 bits each over -16..16 ft
#define BIKE_STATE_RIDER_ORIENTATION 26
#define BIKE_STATE_FRONT_WHEEL 34
#define BIKE_STATE_REAR_WHEEL 35
#define BIKE_STATE_CONTROL 36
#define BIKE_STATE_RPM 37

// Type 4 differs from byte 20 on: one rider placement byte, then these.
#define BIKE_STATE_OLD_RIDER_TRAVEL 20
#define BIKE_STATE_OLD_FRONT_WHEEL 21
#define BIKE_STATE_OLD_REAR_WHEEL 22
#define BIKE_STATE_OLD_CONTROL 23
#define BIKE_STATE_OLD_RPM 24

// The control byte: gear (7 = crashed), dab bit, throttle or crash nibble.
#define BIKE_STATE_GEAR_MASK 0x07
#define BIKE_STATE_CRASHED 0x07
#define BIKE_STATE_DAB_BIT 0x08

#define BIKE_STATE_RIDER_RANGE 16.0  // ft either way of the chassis
#define BIKE_STATE_MAX_RPM 32768.0

// Holds a type 4 record in its first 26 bytes.
struct BikeStateRecord {
    uint8_t bytes[BIKE_STATE_BYTES];
};

// Quantisation: v clamped into [lo, hi] (NaN becomes lo), then its fraction
// of the range times max_raw (2^bits - 1), floored.
uint32_t state_quantise(double v, double lo, double hi, uint32_t max_raw);
double state_dequantise(uint32_t raw, double lo, double hi, uint32_t max_raw);

// The control byte for a bike's gear, dab level and throttle, or its crash.
uint8_t bike_state_control_byte(const Bike *bike);

// Codec (bike_state_codec.cpp).
void bike_state_encode(const Bike *bike, BikeStateRecord *out);
// Poses all seven bodies from a record of type 4 or 5 and takes its gear,
// throttle, crash timer and engine speed; the rider joint is let go at a crash
// and put back at its end. Velocities are left alone. 0 for any other type.
int bike_state_decode(Bike *bike, const BikeStateRecord *record, int type);
// The recorded chassis position and unit orientation (w, x, y, z) alone.
void bike_state_chassis(const BikeStateRecord *record, dReal position[3], dReal orientation[4]);
// The recorded rider offset from the chassis (world axes, ft), type 5.
void bike_state_rider_offset(const BikeStateRecord *record, double offset[3]);
double bike_state_steering_angle(const BikeStateRecord *record);
// The rider joint attached again with the rider on his seat, then the rider
// put back where he was: the joint keeps the seat as its rest.
void bike_rider_remount_pose(Bike *bike);
// Gear bits of a control byte, limited to the model's real gears.
int bike_state_gear(const Bike *bike, int bits);

// Posing (bike_state_pose.cpp).
// Poses a bike that is asleep from the records (current for this tick,
// previous and next around it, ticks between those two) with the velocities
// that carry it from previous to next; steers an awake one toward them.
void bike_state_apply(Bike *bike, const BikeStateRecord *current, const BikeStateRecord *previous,
                      const BikeStateRecord *next, int ticks, int type);
void bike_state_steer(Bike *bike, const BikeStateRecord *current, const BikeStateRecord *previous,
                      const BikeStateRecord *next, int ticks);
// Rows first.
void quat_to_matrix(float out[9], float w, float x, float y, float z);
// The world-frame angular velocity that turns orientation from (w, x, y, z)
// into to in one tick: rotation vector / tick, angle in [0, pi].
void orientation_rate(dReal out[3], const dReal from[4], const dReal to[4]);
// Replayed bikes take no contacts of their own.
int bike_collide_replay(Bike *bike);

// rider_limb_targets, which posing a crashed rider reads, is in bike/crash.h.
