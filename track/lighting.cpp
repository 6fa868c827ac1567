/*
 * Holds the one set of light values, which starts out equal to what lighting_set_defaults
 * restores.
 */
#include "track/lighting.h"

Lighting g_lighting = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};

void lighting_set_defaults()
{
    g_lighting = Lighting{{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
}
