// The two drawing passes of a model: ordinary parts with their specular or
// self-lit materials, then environment-mapped parts. Callers set the transform,
// the textures and the shader program; the passes leave all three alone.
#include "render/model.h"

#include "render/render_settings.h"
#include "render/shaders.h"
#include "render/lighting.h"

#include <GL/gl.h>

int g_vertices_drawn;
int g_triangles_drawn;

// The exact comparison works because -1 has an exact float form; a mode such as -0.5 counts as an
// ordinary part.
static int part_is_reflective(const ModelPart *part)
{
    return part->mode == MODEL_MODE_REFLECTIVE;
}

static int part_is_self_lit(const ModelPart *part)
{
    return part->mode == MODEL_MODE_SELF_LIT;
}

// Gives an ordinary part its highlight, or turns the lighting into a constant for a self-lit one.
// The second case also changes light 0 and the global ambient, which outlast the part, so
// part_lighting_restore has to follow the drawing.
static void part_material_set(const ModelPart *part)
{
    if (!part_is_self_lit(part)) {
        GLfloat specular[4] = {part->colour[0], part->colour[1], part->colour[2], part->strength};
        glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glMaterialf(GL_FRONT, GL_SHININESS, model_shininess(part->mode));
        return;
    }
    // Lit by its own colour alone, whatever the sun does.
    static const GLfloat black[4] = {0, 0, 0, 1};
    // The colour goes in as light 0's ambient term, which depends on neither the normal nor the
    // light's direction. The black values below remove the global ambient, diffuse and specular
    // terms.
    GLfloat own[4] = {part->colour[0], part->colour[1], part->colour[2], part->strength};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_AMBIENT, own);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
    glMaterialfv(GL_FRONT, GL_SPECULAR, black);
    glMaterialf(GL_FRONT, GL_SHININESS, 1);
}

// Puts back the scene's ambient light from g_lighting and a white diffuse material, not whatever
// was set before. Specular and shininess are left, as part_material_set writes both for each part.
static void part_lighting_restore()
{
    GLfloat ambient[4] = {g_lighting.ambient[0], g_lighting.ambient[1], g_lighting.ambient[2], 1};
    GLfloat global[4] = {g_lighting.global_ambient[0], g_lighting.global_ambient[1],
                         g_lighting.global_ambient[2], 1};
    static const GLfloat white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

// Skinning, counters, then the cheapest drawing the part allows.
static void part_submit(ModelPart *part, const float *centres, const float *translations, const float *rotations,
                        int bone_count)
{
    // Skinning rewrites the arrays that drawing reads, so it comes first. With a count of 0 the
    // bone pointers are not used here and may be null.
    if (bone_count > 0)
        model_skin_cpu(part, centres, translations, rotations, bone_count);
    g_vertices_drawn += part->vertex_count;
    g_triangles_drawn += part->triangle_count;
    // A display list wins even when g_no_vertex_arrays is set.
    if (part->display_list)
        glCallList(part->display_list);
    else if (g_no_vertex_arrays)
        model_draw_immediate(part);
    else
        model_draw_arrays(part);
}

void model_draw_skinned(Model *model, const float *, const float position[3], const float *,
                        const float *centres, const float *translations, const float *rotations, int bone_count)
{
    Model *variant = model_lod_pick(model, position);
    if (!variant)
        return;
    // Set once, before the loop, because the parts of a model share one set of bones.
    shader_set_bones(bone_count, centres, translations, rotations);
    // A reflective part hides the parts after it: they belong to the reflective pass.
    for (ModelPart *part = variant; part && !part_is_reflective(part); part = part->next) {
        part_material_set(part);
        part_submit(part, centres, translations, rotations, bone_count);
        // Restored at once, or the next part would be lit by this one's colour.
        if (part_is_self_lit(part))
            part_lighting_restore();
    }
}

void model_draw_reflective_skinned(Model *model, const float eye[3], const float position[3],
                                   const float orientation[9], const float *centres, const float *translations,
                                   const float *rotations, int bone_count)
{
    Model *variant = model_lod_pick(model, position);
    if (!variant)
        return;
    shader_set_bones(bone_count, centres, translations, rotations);
    for (ModelPart *part = variant; part; part = part->next) {
        if (!part_is_reflective(part))
            continue;
        // The shader programs map the reflection per pixel themselves.
        if (!g_use_shaders)
            model_reflect_uvs(part, eye, position, orientation);
        // Strength scales the tint while alpha stays 1: strength 0.5 with colour (1, 0.8, 0.6)
        // gives (0.5, 0.4, 0.3).
        glColor4f(part->strength * part->colour[0], part->strength * part->colour[1],
                  part->strength * part->colour[2], 1);
        part_submit(part, centres, translations, rotations, bone_count);
    }
}

void model_draw(Model *model, const float eye[3], const float position[3], const float orientation[9])
{
    model_draw_skinned(model, eye, position, orientation, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflective(Model *model, const float eye[3], const float position[3], const float orientation[9])
{
    model_draw_reflective_skinned(model, eye, position, orientation, nullptr, nullptr, nullptr, 0);
}

int model_has_reflective(const Model *model)
{
    // Gives 0 for a null model or with reflections switched off. The flag is that of the model
    // passed in, not of the detail variant that model_lod_pick would choose.
    return g_reflections && model && model->reflective;
}
