// The track's lighting: sun and ambient light that the ground shading uses.
#pragma once

struct Lighting {
    float sun_vector[3];
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
};

extern Lighting g_lighting;

// Neutral light: sun (1, 1, 1) (not normalised), white sun, half ambient, a
// faint global ambient.
void lighting_set_defaults();
