// Building the seven programs at start-up (all or none), switching between them,
// and the uniforms the mesh drawing and the world renderer set.
#include "render/shaders.h"

#include "platform/vesk_core.h"
#include "render/gl_caps.h"
#include "render/model.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

// A slot pairs a program with its two shader objects and cached uniform locations. Slot 0 keeps
// program 0, so binding it returns drawing to the fixed pipeline. Uniform uploads reach whichever
// program is bound, so the binding and g_shader_current have to move together through shader_bind.
ShaderProgram g_shader_programs[SHADER_SLOT_COUNT];
int g_shader_envmat_env = -1;
int g_shader_envmat_norm_env = -1;
int g_shader_current;
int g_shader_changes;

// Driver logs longer than this are cut; they are for reading, not parsing.
#define SHADER_LOG_MAX 65536

static int shaders_entry_points_present()
{
    return g_gl.CreateShaderObjectARB && g_gl.ShaderSourceARB && g_gl.CompileShaderARB &&
           g_gl.CreateProgramObjectARB && g_gl.AttachObjectARB && g_gl.LinkProgramARB &&
           g_gl.UseProgramObjectARB && g_gl.DetachObjectARB && g_gl.DeleteObjectARB &&
           g_gl.GetObjectParameterivARB && g_gl.GetInfoLogARB && g_gl.GetUniformLocationARB &&
           g_gl.Uniform1iARB && g_gl.Uniform3fvARB && g_gl.UniformMatrix3fvARB;
}

// Forgets the handles without deleting any GL object, so a failure path must release them first.
// The zeros matter: the clean-up in shader_program_build takes a nonzero handle for a live object.
static void shader_slots_clear()
{
    for (int i = 0; i < SHADER_SLOT_COUNT; i++) {
        ShaderProgram *p = &g_shader_programs[i];
        p->program = p->vertex_shader = p->fragment_shader = 0;
        p->nbones = p->bone_c = p->bone_t = p->bone_r = -1;
        p->bones_looked_up = 0;
    }
    g_shader_envmat_env = -1;
    g_shader_envmat_norm_env = -1;
}

// Zeroing the handle afterwards lets a second clean-up pass skip the object.
static void shader_object_delete(unsigned int *object)
{
    if (*object)
        g_gl.DeleteObjectARB(*object);
    *object = 0;
}

// Every slot's program is taken apart and every object deleted.
static void shader_slots_release()
{
    for (int i = 0; i < SHADER_SLOT_COUNT; i++) {
        ShaderProgram *p = &g_shader_programs[i];
        // GL only flags a shader for deletion while it is attached to a program, so it is detached
        // first.
        if (p->program && p->vertex_shader)
            g_gl.DetachObjectARB(p->program, p->vertex_shader);
        if (p->program && p->fragment_shader)
            g_gl.DetachObjectARB(p->program, p->fragment_shader);
        shader_object_delete(&p->vertex_shader);
        shader_object_delete(&p->fragment_shader);
        shader_object_delete(&p->program);
    }
}

// Binds a slot's program without counting it (start-up and uniform uploads).
static void shader_bind(int slot)
{
    if (g_gl.UseProgramObjectARB)
        g_gl.UseProgramObjectARB(g_shader_programs[slot].program);
    // The slot is recorded even when its program is 0 or the entry point is null, so
    // g_shader_current alone does not prove that a program is running.
    g_shader_current = slot;
}

// Writes the object's info log when the driver produced one.
static void shader_log(unsigned int object, const char *what, const char *name)
{
    GLint length = 0;
    g_gl.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating zero, so 1 means an empty log.
    if (length <= 1)
        return;
    if (length > SHADER_LOG_MAX)
        length = SHADER_LOG_MAX;
    char *text = (char *)calloc((size_t)length + 1, 1);
    if (!text)
        return;
    GLsizei got = 0;
    g_gl.GetInfoLogARB(object, length, &got, text);
    if (text[0])
        vesk_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

static int shader_compile(unsigned int object, const char *source, const char *what, const char *name)
{
    const GLcharARB *text = source;
    g_gl.ShaderSourceARB(object, 1, &text, nullptr);
    g_gl.CompileShaderARB(object);
    // Logged before the status is read, so warnings from a successful compile show up as well as
    // errors.
    shader_log(object, what, name);
    GLint status = 0;
    g_gl.GetObjectParameterivARB(object, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    return status != 0;
}

// Returns 1 with all three handles set, or 0 with them zeroed and every slot released too.
// *program must be 0 on entry: it is assigned only once both shaders compile, and the failure path
// deletes whatever it holds.
int shader_program_build(unsigned int *program, unsigned int *vertex_shader, unsigned int *fragment_shader,
                         const char *vertex_source, const char *fragment_source, const char *name)
{
    *vertex_shader = g_gl.CreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment_shader = g_gl.CreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    int ok = *vertex_shader && *fragment_shader;
    ok = ok && shader_compile(*vertex_shader, vertex_source, "vertex shader status", name);
    ok = ok && shader_compile(*fragment_shader, fragment_source, "fragment shader status", name);
    if (ok) {
        *program = g_gl.CreateProgramObjectARB();
        ok = *program != 0;
    }
    if (ok) {
        g_gl.AttachObjectARB(*program, *vertex_shader);
        g_gl.AttachObjectARB(*program, *fragment_shader);
        g_gl.LinkProgramARB(*program);
        shader_log(*program, "link status", name);
        GLint status = 0;
        g_gl.GetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &status);
        ok = status != 0;
    }
    if (ok)
        return 1;
    // The objects handed in may lie outside the slots; take them apart too.
    if (*program && *vertex_shader)
        g_gl.DetachObjectARB(*program, *vertex_shader);
    if (*program && *fragment_shader)
        g_gl.DetachObjectARB(*program, *fragment_shader);
    // These go before the slots because shaders_init passes in a slot's own fields. If slot 5
    // fails to link, its handles are zeroed here, and the release then deletes slots 1 to 4
    // without deleting slot 5's objects twice.
    shader_object_delete(vertex_shader);
    shader_object_delete(fragment_shader);
    shader_object_delete(program);
    shader_slots_release();
    return 0;
}

// Sets a sampler in the program of a slot, when the program has it.
static void shader_sampler_set(int slot, const char *name, int unit)
{
    shader_bind(slot);
    GLint location = g_gl.GetUniformLocationARB(g_shader_programs[slot].program, name);
    if (location != -1)
        g_gl.Uniform1iARB(location, unit);
}

int shaders_init()
{
    if (!g_gl_caps.has_vertex_shader || !g_gl_caps.has_fragment_shader || !shaders_entry_points_present())
        return 0;
    shader_slots_clear();
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        ShaderProgram *p = &g_shader_programs[slot];
        if (!shader_program_build(&p->program, &p->vertex_shader, &p->fragment_shader, shader_vertex_source(slot),
                                  shader_fragment_source(slot), shader_name(slot))) {
            shader_slots_clear();
            g_shader_current = SHADER_FIXED;
            return 0;
        }
    }
    // Linking sets samplers to unit 0, so only the maps read from other units need a value here.
    static const int nmap_slots[] = {SHADER_NORM_LIT, SHADER_NORM_ENV, SHADER_NORM_SPEC_LIT, SHADER_TERRAIN};
    for (int slot : nmap_slots)
        shader_sampler_set(slot, "nmap", 1);
    shader_sampler_set(SHADER_NORM_SPEC_LIT, "smap", 2);
    shader_sampler_set(SHADER_TERRAIN, "smap", 2);
    shader_sampler_set(SHADER_TERRAIN_NORMALS, "base", 1);
    shader_bind(SHADER_FIXED);
    return 1;
}

void shader_use(int slot)
{
    // An invalid slot leaves the current program in place. Skipping the current slot is right only
    // while every bind goes through shader_bind.
    if (slot < 0 || slot >= SHADER_SLOT_COUNT || slot == g_shader_current)
        return;
    shader_bind(slot);
    g_shader_changes++;
}

// Uploads to the program selected last, so call it after shader_use and before drawing. centres
// and translations hold 3 floats per bone, rotations 9 in column order.
void shader_set_bones(int bone_count, const float *centres, const float *translations, const float *rotations)
{
    int slot = g_shader_current;
    if (slot <= SHADER_FIXED || slot >= SHADER_SLOT_COUNT)
        return;
    ShaderProgram *p = &g_shader_programs[slot];
    if (!p->program || !g_gl.GetUniformLocationARB)
        return;
    // GL also answers -1 for a uniform the program lacks, so a separate flag keeps such a program
    // from being queried on each call.
    if (!p->bones_looked_up) {
        p->nbones = g_gl.GetUniformLocationARB(p->program, "nbones");
        p->bone_c = g_gl.GetUniformLocationARB(p->program, "bone_c");
        p->bone_t = g_gl.GetUniformLocationARB(p->program, "bone_t");
        p->bone_r = g_gl.GetUniformLocationARB(p->program, "bone_r");
        p->bones_looked_up = 1;
    }
    // More bones than the programs hold, or none handed over, draw unskinned.
    if (bone_count > MAX_BONE || !centres || !translations || !rotations)
        bone_count = 0;
    if (bone_count < 0)
        bone_count = 0;
    // Sent even when 0, because a program keeps its uniform values: a count of 20 from the
    // previous mesh would otherwise still apply.
    if (p->nbones != -1)
        g_gl.Uniform1iARB(p->nbones, bone_count);
    if (bone_count <= 0)
        return;
    if (p->bone_c != -1)
        g_gl.Uniform3fvARB(p->bone_c, bone_count, centres);
    if (p->bone_t != -1)
        g_gl.Uniform3fvARB(p->bone_t, bone_count, translations);
    if (p->bone_r != -1)
        g_gl.UniformMatrix3fvARB(p->bone_r, bone_count, GL_FALSE, rotations);
}

static void shader_envmat_upload(int slot, int *location, const float *transposed)
{
    if (!g_shader_programs[slot].program)
        return;
    shader_bind(slot);
    if (*location == -1)
        *location = g_gl.GetUniformLocationARB(g_shader_programs[slot].program, "envmat");
    if (*location != -1)
        g_gl.UniformMatrix3fvARB(*location, 1, GL_FALSE, transposed);
}

// Leaves the fixed pipeline bound, so shader_use must follow before drawing with a program. As
// g_shader_current changes too, choosing the earlier slot again really rebinds it.
void shader_set_envmat(const float m[9])
{
    if (!g_gl.GetUniformLocationARB || !g_gl.UniformMatrix3fvARB)
        return;
    // m is stored by rows, while GL reads columns when told GL_FALSE: m[1], row 0 column 1, moves
    // to t[3], the top of the second column.
    float t[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    shader_envmat_upload(SHADER_ENV, &g_shader_envmat_env, t);
    shader_envmat_upload(SHADER_NORM_ENV, &g_shader_envmat_norm_env, t);
    shader_bind(SHADER_FIXED);
}
