/*
 * Holds the roost particle pool and the heads of its two lists.
 */
#include "bike/roost.h"

RoostParticle g_roost_pool[ROOST_POOL_SIZE];
// Both lists start empty; the pool's particles are not linked here.
RoostParticle *g_roost_live;
RoostParticle *g_roost_free;
