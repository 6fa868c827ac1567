// Drawing one bike with its rider: the lit, blended pass and the additive
// reflection pass over the same parts, in three views. Drawing reads the
// bodies and never writes them; the rider's lean-back is a pose on copies.
#pragma once

#include "render/model.h"
#include "render/texture_id.h"

#include <ode/ode.h>

struct Bike;

enum BikeView {
    BIKE_VIEW_OUTSIDE = 0,       // any rider seen from outside
    BIKE_VIEW_FIRST_HIDDEN = 1,  // own rider, first-person camera, rider hidden
    BIKE_VIEW_FIRST_BODY = 2,    // own rider, first-person camera, body shown
};

// One drawn part's frame: position and row-major rotation.
struct PartFrame {
    float position[3];
    float rotation[9];
};

// The GL work of bike drawing, so the choice of parts is tested headless.
struct BikeDrawOps {
    void (*lit_pass_begin)(float alpha);
    void (*env_pass_begin)();
    void (*passes_end)();
    void (*bind_lit)(TextureId colour, TextureId normal_map, TextureId specular_map);
    void (*bind_env)(TextureId normal_map);
    // reflective 0: the lit mesh, 1: its reflective parts.
    void (*draw_rigid)(Model *model, const float eye[3], const PartFrame *frame, int reflective);
    void (*draw_skinned)(Model *model, const float eye[3], const PartFrame *frame, const float *centres,
                         const float *translations, const float *rotations, int bone_count, int reflective);
    void (*path_markers)(const Bike *bike);
};
extern const BikeDrawOps BIKE_DRAW_GL;
extern const BikeDrawOps *g_bike_draw_ops;

void bike_draw(const Bike *bike, int view, const float eye[3]);
// The frame of one body as drawn.
void body_part_frame(dBodyID body, PartFrame *frame);
// The rider body's frame leaned back, pivoting on the left hip, as the
// shoulders come within 1.25 ft of the bar; k (0..1) says how far.
void rider_draw_frame(const Bike *bike, PartFrame *frame, float *k);

