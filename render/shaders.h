// The built-in GLSL programs: per-pixel lighting with fog, normal and specular
// maps, environment reflections, skinning on the GPU, and the terrain's two.
#pragma once

enum ShaderSlot {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,
    SHADER_ENV = 2,
    SHADER_NORM_LIT = 3,
    SHADER_NORM_ENV = 4,
    SHADER_NORM_SPEC_LIT = 5,
    SHADER_TERRAIN_NORMALS = 6,
    SHADER_TERRAIN = 7,
};

#define SHADER_SLOT_COUNT 8

struct ShaderProgram {
    unsigned int program;
    unsigned int vertex_shader;
    unsigned int fragment_shader;
    // Cached uniform locations; -1 until looked up.
    int nbones, bone_c, bone_t, bone_r;
    int bones_looked_up;
};

extern ShaderProgram g_shader_programs[SHADER_SLOT_COUNT];
// "envmat" in slots 2 and 4.
extern int g_shader_envmat_env;
extern int g_shader_envmat_norm_env;
extern int g_shader_current;
extern int g_shader_changes;

// The program's name in the log ("lit", "env", ...), or null for slot 0 and beyond 7.
const char *shader_name(int slot);
// The sources of slot 1..7 (null otherwise).
const char *shader_vertex_source(int slot);
const char *shader_fragment_source(int slot);

// 1 when all seven programs are built, else 0 with none kept.
int shaders_init();
int shader_program_build(unsigned int *program, unsigned int *vertex_shader, unsigned int *fragment_shader,
                         const char *vertex_source, const char *fragment_source, const char *name);
void shader_use(int slot);
void shader_set_bones(int bone_count, const float *centres, const float *translations,
                      const float *rotations);
void shader_set_envmat(const float m[9]);
