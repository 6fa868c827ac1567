// The race tick without drawing, sound, demos or the network: every bike's
// contacts, one world step, then each slot's controls and physics step. The
// phases are callable one by one for those who time them.
#pragma once

struct Bike;

// Sets the controls of one slot's bike for this tick (a computer rider, a
// test's script); null leaves the controls as they are.
typedef void (*RaceControlFunction)(void *user, int slot, Bike *bike);

// Contacts for the coming world step. Offline: every bike that is not remote
// against the track, then every pair of them, fastest first; replayed riders
// none. Online: the own bike against the track and against each remote bike
// that is still sending and racing its stretch (none in warm-up).
void race_tick_collide(void);
// Online, before the start: the local rider who leaves the grid is held for
// 15 s counted from the start (brakes on, foot down, no throttle).
void false_start_rule(Bike *bike);
// The world step; this tick's contacts are emptied out after it.
int race_tick_world_step(void);
// Per slot in slot order: the controls, then the bike's physics step.
void race_tick_bikes(RaceControlFunction control, void *user);
// Roost of every bike, starting with a different one each tick so that a
// full pool does not always starve the same riders.
void race_tick_roost(void);
// Ruts of every simulated bike, while erosion is on.
void race_tick_ruts(void);
// The whole tick, g_tick moved on by one at its end.
void race_tick_headless(RaceControlFunction control, void *user);

// Lifts a bike in steps of a quarter foot until no wheel or part touches the
// ground; 0 when it never came free (over 1000 ft of lifting).
int bike_place_on_ground(Bike *bike);

// The game's race tick, in its fixed order, with a hook that sets the
// controls of a slot's bike before its computer rider and its physics step
// (a test's or a benchmark's script; null for none). race_tick() in game/race/race.h
// is this without a hook.
void race_tick_with(RaceControlFunction control, void *user);
