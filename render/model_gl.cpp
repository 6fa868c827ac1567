// Submitting a part to GL: client vertex arrays, immediate mode, display lists
// compiled from the array drawing, and the editor's wireframe.
#include "render/model.h"

#include "render/render_settings.h"
#include "render/gl_caps.h"

#include <GL/gl.h>
#include <GL/glext.h>

// The shader inputs beyond texture unit 0 need the multitexture entry points.
static int model_gl_extra_arrays()
{
    // The result is tested before anything touches unit 1 and up, because the entry point is a
    // function pointer that stays null where the driver lacks multitexture.
    return g_use_shaders && g_gl.ClientActiveTextureARB;
}

// Sends tangents on unit 1, weights on unit 2 and bone indices on unit 3, where the vertex shaders
// read them as gl_MultiTexCoord1 to 3. Client unit 0 must be active on entry, since the uv pointer
// is set without selecting a unit.
void model_draw_arrays(const ModelPart *part)
{
    if (!part)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // A stride of 0 means tightly packed. Reading starts at the front of the array, where
    // model_skin_cpu writes its posed vertices.
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, part->uvs);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    int extra = model_gl_extra_arrays();
    int skinned = part->bone_count > 0;
    if (extra) {
        g_gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
        if (skinned) {
            g_gl.ClientActiveTextureARB(GL_TEXTURE2_ARB);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(MODEL_BONE_SLOTS, GL_FLOAT, 0, part->weights);
            g_gl.ClientActiveTextureARB(GL_TEXTURE3_ARB);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            // The integers reach the shader as floats and are cast back with int() to index the
            // bone arrays.
            glTexCoordPointer(MODEL_BONE_SLOTS, GL_INT, 0, part->bone_indices);
        }
    }
    if (part->triangle_count > 0)
        glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
    // Enabling and disabling a texture coordinate array acts on the selected client unit, so each
    // one is selected again to be switched off. Unit 0 comes last, because the plain disable
    // further down must hit the uv array.
    if (extra) {
        if (skinned) {
            g_gl.ClientActiveTextureARB(GL_TEXTURE3_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            g_gl.ClientActiveTextureARB(GL_TEXTURE2_ARB);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        g_gl.ClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_gl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void model_draw_immediate(const ModelPart *part)
{
    if (!part)
        return;
    int extra = g_use_shaders && g_gl.MultiTexCoord3fvARB && g_gl.MultiTexCoord4fvARB && g_gl.MultiTexCoord4ivARB;
    int skinned = part->bone_count > 0;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part->triangle_count * 3; i++) {
        // Widened before the multiplications below, so that the offsets are computed in size_t
        // rather than int.
        size_t v = (size_t)part->triangles[i];
        if (extra) {
            g_gl.MultiTexCoord3fvARB(GL_TEXTURE1_ARB, part->tangents + v * 3);
            if (skinned) {
                g_gl.MultiTexCoord4fvARB(GL_TEXTURE2_ARB, part->weights + v * MODEL_BONE_SLOTS);
                g_gl.MultiTexCoord4ivARB(GL_TEXTURE3_ARB, part->bone_indices + v * MODEL_BONE_SLOTS);
            }
        }
        glNormal3fv(part->normals + v * 3);
        glTexCoord2fv(part->uvs + v * 2);
        // glVertex emits the vertex with whatever attributes are current, so it has to follow the
        // others.
        glVertex3fv(part->positions + v * 3);
    }
    glEnd();
}

void model_draw_wireframe(const Model *model)
{
    if (!model)
        return;
    for (int i = 0; i < model->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++)
            glVertex3fv(model->positions + (size_t)model->triangles[i * 3 + c] * 3);
        glEnd();
    }
}

// Compiling copies the vertex data into the list, so later skinning or new reflection coordinates
// show only after another compile. Whether tangents and bone data are included is likewise settled
// by g_use_shaders at this moment.
static unsigned int model_gl_compile(const ModelPart *part)
{
    GLuint list = glGenLists(1);
    if (!list)
        return 0;
    glNewList(list, GL_COMPILE);
    model_draw_arrays(part);
    glEndList();
    return list;
}

static void model_gl_destroy(unsigned int display_list)
{
    glDeleteLists(display_list, 1);
}

const ModelBackend MODEL_BACKEND_GL = {model_gl_compile, model_gl_destroy};
