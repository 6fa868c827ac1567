// The track's lighting: sun and ambient light that the ground shading uses,
// the clipping planes, sky box, environment map, fog and lens flares, read
// from the track folder's "lighting".
#pragma once

#include <cstdint>

#include "platform/vesk_core.h"
#include "render/texture_id.h"

struct Stream;

#define LENS_FLARE_MAX_ELEMENTS 8

struct Lighting {
    float sun_vector[3];
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;
    float far_plane;
    int32_t dynamic_lighting;
};

struct LensFlareElement {
    float across; // the element's centre: the light's screen offset scaled by along,
    float along;  // plus that offset turned a quarter turn scaled by across
    float color[3];
    float size;
    TextureId texture;
};

struct LensFlare {
    float position[3]; // a world point, or a direction when is_direction
    float screen_x, screen_y;
    LensFlareElement elements[LENS_FLARE_MAX_ELEMENTS];
    int32_t element_count;
    int32_t is_direction;
    float visibility;
};

extern Lighting g_lighting;
extern TextureId g_sky_textures[5]; // north, east, south, west, up
extern TextureId g_env_texture;
extern float g_fog_color[4];        // kept from track to track unless a "fog" line sets it
extern float g_fog_density;
extern GrowArray g_lens_flares;     // LensFlare

// Where the fog goes: GL by default, a stand-in in tests, none in tools.
extern void (*g_fog_apply)(float density, const float color[4]);
void lighting_fog_apply_gl(float density, const float color[4]);

// Neutral light: sun (1, 1, 1) (not normalised), white sun, half ambient, and
// the default planes.
void lighting_set_defaults();
// Resets the lighting globals, reads the file (a missing one leaves the
// defaults), loads the sky textures it did not name, and applies the fog.
void lighting_read(const char *path);
// The reading steps alone: resets, then reads the lines of an open stream and
// clamps and normalises what they set.
void lighting_parse(Stream *stream);
// Loads the default sky and environment textures where the file named none.
void lighting_sky_defaults();
// Frees the lens flare list.
void lighting_free();
