// The one ODE world every bike lives in, and the joint group that holds each
// tick's contact joints.
#pragma once

#include "track/race_limits.h"

#include <ode/ode.h>

struct Bike;

#define WORLD_GRAVITY (-32.0)

extern dWorldID g_world;
extern dJointGroupID g_contact_group;
// The bike of each rider slot of the race, null where the slot is empty.
extern Bike *g_bikes[MAX_RIDERS];

// Starts ODE and makes the world (gravity (0, -32, 0)) and the contact group;
// 0 when either could not be made (nothing is left behind then).
int physics_world_create(void);
// One tick's world step, after which that tick's contact joints are emptied
// out; 0 (and a log line) when the world could not get memory for the step or
// ODE stopped on an internal error (the step is abandoned, its forces cleared).
int physics_world_step(void);
// The same step over any time (the tests use it to make ODE stop).
int physics_world_step_seconds(double seconds);
// How many steps ODE's internal errors have abandoned since start.
int physics_world_failed_steps(void);
// Destroys the contact group and the world and closes ODE; safe to call twice.
void physics_world_destroy(void);
