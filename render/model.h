// Meshes: the ".vm" files, the model cache with its detail variants and
// generations, and drawing them with materials, skinning and reflections.
//
// A Model is the first ModelPart of a chain; include this header rather than
// forward-declaring Model, which is a typedef.
#pragma once

#include "platform/vesk_core.h"

struct Stream;

// Bone weight slots per vertex.
#define MODEL_BONE_SLOTS 4
// Most vertices or triangles one part may declare, and most bones a model may
// declare; files that claim more are refused.
#define MODEL_MAX_COUNT (1 << 24)
#define MODEL_MAX_BONES 256
// Most bones one draw can hand to the shader programs (their uniform arrays).
#define MAX_BONE 10

// Modes below 0: an environment-mapped part, and a part lit by a flat light of
// its own colour.
#define MODEL_MODE_REFLECTIVE (-1.0f)
#define MODEL_MODE_SELF_LIT (-2.0f)

struct ModelPart {
    const char *name;  // the name the model was loaded under; in this part's allocation
    ModelPart *next;   // next part in file order
    int generation;    // cache generation (first part only)
    int reflective;    // mode -1; on the first part: any part of the model is
    unsigned int display_list; // 0 = none
    int vertex_count;
    int triangle_count;
    int bone_count;    // bones weighting the vertices; 0 = rigid
    float colour[3];
    float strength;    // 1 when mode >= 0
    float mode;        // >= 0 shininess, -1 reflective, -2 flat self-lit
    // Per vertex. Skinned parts hold two copies of positions, normals and
    // tangents: the current (skinned) ones first, then the bind pose.
    float *positions;  // 3 floats
    float *normals;    // 3 floats
    float *tangents;   // 3 floats, unit length
    float *uvs;        // 2 floats; v turned over (1 - v of the file)
    float *weights;    // MODEL_BONE_SLOTS floats summing to 1; skinned parts only
    int *bone_indices; // MODEL_BONE_SLOTS ints below bone_count; skinned parts only
    int *triangles;    // 3 vertex indices per triangle, each below vertex_count
    float lod_distance;  // first part of a detail variant: camera distance it starts at
    ModelPart *next_lod; // next coarser variant
};

typedef ModelPart Model;

// Where display lists go: GL, or a stand-in so loading runs without a context.
struct ModelBackend {
    // A compiled drawing of the part (its vertex-array drawing), or 0.
    unsigned int (*compile)(const ModelPart *part);
    void (*destroy)(unsigned int display_list);
};

extern const ModelBackend MODEL_BACKEND_GL;
// Loading without any GL: no part gets a display list.
extern const ModelBackend MODEL_BACKEND_NONE;
extern const ModelBackend *g_model_backend;

extern GrowArray g_models; // Model *
extern int g_model_generation;

// Render counters, raised by every part drawn; the world renderer resets them.
extern int g_vertices_drawn;
extern int g_triangles_drawn;

// The cache.
Model *model_load(const char *name);
const char *model_name(const Model *model);
// Frees the cached models that neither generation 0 nor the current one asked for.
void model_collect();

// Reading, uncached. model_read parses and then compiles display lists.
Model *model_read(const char *name);
// One part, or null at the end of the parts or on a format error.
ModelPart *model_read_part(Stream *stream, const char *model_name, int bone_count);
// The whole file as plain records, no display lists yet (0 = unreadable).
Model *model_parse(Stream *stream, const char *name);
// Gives the parts that keep their arrays fixed a display list through g_model_backend.
void model_upload(Model *model);
void model_compute_tangents(ModelPart *part);
void model_parts_free(ModelPart *part);
void model_lods_free(Model *model);

// Drawing. Bones: bone_count centres and translations (3 floats each) and
// rotations (9 floats each, column-major as the shaders' mat3).
void model_draw_skinned(Model *model, const float eye[3], const float position[3], const float orientation[9],
                        const float *centres, const float *translations, const float *rotations,
                        int bone_count);
void model_draw_reflective_skinned(Model *model, const float eye[3], const float position[3],
                                   const float orientation[9], const float *centres,
                                   const float *translations, const float *rotations, int bone_count);
void model_draw(Model *model, const float eye[3], const float position[3], const float orientation[9]);
void model_draw_reflective(Model *model, const float eye[3], const float position[3],
                           const float orientation[9]);
int model_has_reflective(const Model *model);
void model_draw_arrays(const ModelPart *part);
void model_draw_immediate(const ModelPart *part);
void model_draw_wireframe(const Model *model);
int model_write_pov(const Model *model, Stream *stream);

// The pure steps of drawing.
// The variant drawn for a model at a world position (g_lod_scale, g_lod_bias).
Model *model_lod_pick(Model *model, const float position[3]);
// Recomputes current positions, normals and tangents from the bind pose; does
// nothing unless bone_count equals the part's.
void model_skin_cpu(ModelPart *part, const float *centres, const float *translations, const float *rotations,
                    int bone_count);
// Reflection coordinates of a direction w (world, any length) on the disc map.
void model_reflection_uv(const float w[3], float uv[2]);
// Replaces a part's texture coordinates with reflection coordinates.
void model_reflect_uvs(ModelPart *part, const float eye[3], const float position[3],
                       const float orientation[9]);
// The GL_SHININESS a part's mode gives (0.125 .. 128).
float model_shininess(float mode);
