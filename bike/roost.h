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
