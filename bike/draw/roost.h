// The pool of roost particles: the sprites that spinning wheels throw up. Each
// particle is bound to one pooled billboard for its whole life.
#pragma once

#include "terrain/tile_types.h"

#define ROOST_POOL_SIZE 2000

struct RoostParticle {
    float position[3];
    float velocity[3];
    int billboard;  // index into g_billboards of its sprite
    const RoostType *type;
    RoostParticle *next;  // link in g_roost_live or g_roost_free
};

extern RoostParticle g_roost_pool[ROOST_POOL_SIZE];
extern RoostParticle *g_roost_live;
extern RoostParticle *g_roost_free;
// Roost thrown per wheel and tick, in hundredths of a particle (a setting).
extern int32_t g_roost_frequency;

// One hidden billboard per particle, in pool order: the first billboards of a
// loaded track, made while it loads.
void roost_sprites_add();

struct Bike;
struct WheelContact;

// Hides every sprite and puts the whole pool on the free list, in pool order.
void roost_pool_reset();
// Starts one particle: 0 when the pool is exhausted (nothing changes), else 1.
int roost_particle_emit(const float position[3], const float velocity[3], const RoostType *type);
// Moves every live particle by one tick; a falling particle below the ground dies.
void roost_particles_update();
// Both wheels of a bike; simulated 0 for riders that are posed from records
// (their contacts are queried from the terrain instead).
void wheel_roost_emit(Bike *bike, int simulated);
void wheel_roost_emit_one(WheelContact *wheel, int simulated, int limit, float angle_limit);
