// The statue pass: a lit pass over every statue, then the reflections.
#include "render/render_settings.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/view/world.h"
#include "editor/editor_view.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "render/shaders.h"
#include "render/lighting.h"
#include "track/statue.h"

#include <GL/gl.h>
#include <cmath>

// Draws the statues in two passes over g_statues: a lit, alpha-blended one with each statue's own
// texture, then an additive one that lays the shared environment texture over models with
// reflective parts. Both passes go through statue_draw, which drops distant statues, may turn a
// statue to the camera by rewriting its stored orientation, and sets the matrix for the model.
// With shaders on, the extra maps sit on texture units 1 and 2, and local trackers of what is
// bound there carry over from the first pass to the second.
void statue_facing_orientation(float sx, float sz, const float camera[3], float out[9])
{
    float dx = camera[0] - sx, dz = camera[2] - sz;
    float len = sqrtf(dx * dx + dz * dz);
    // Height is ignored, so the statue only turns about the vertical axis. A camera straight
    // above, or a NaN length, falls back to +z, which gives the identity matrix.
    if (!(len > 1e-6f)) {
        dx = 0;
        dz = 1;
    } else {
        dx /= len;
        dz /= len;
    }
    // Columns: x = y cross z, y = up, z = toward the camera.
    float z[3] = {dx, 0, dz};
    // For a camera 3 along x and 4 along z from the statue, z is (0.6, 0, 0.8) and x is (0.8, 0,
    // -0.6).
    float x[3] = {z[2], 0, -z[0]};
    for (int r = 0; r < 3; r++) {
        out[r * 3 + 0] = x[r];
        out[r * 3 + 1] = r == 1 ? 1.0f : 0.0f;
        out[r * 3 + 2] = z[r];
    }
}

int statue_turns_to_camera(float facing, float distance)
{
    if (facing == 0)
        return 0;
    // Squaring both sides compares magnitudes without caring about signs. With a bias of 0 and a
    // scale of 1, a facing of 30 starts turning the statue beyond distance 30.
    float f = facing - g_lod_bias, c = distance * g_lod_scale;
    return f * f < c * c;
}

int statue_lod_hidden(int detail, float distance)
{
    // Detail 5 hides statues beyond 100 and detail 10 beyond 200; from 11 up nothing is hidden.
    return detail <= 10 && distance > 20.0f * detail;
}

void statue_draw(Statue *statue, const float camera[3], int reflective)
{
    float dx = statue->x - camera[0], dy = statue->y - camera[1], dz = statue->z - camera[2];
    float distance = sqrtf(dx * dx + dy * dy + dz * dz);
    // Leaving before glPushMatrix keeps the matrix stack balanced.
    if (statue_lod_hidden((int)g_cfg_model_detail.value, distance))
        return;
    glPushMatrix();
    glTranslatef(statue->x, statue->y, statue->z);
    // The result is stored in the statue, so one that stops turning keeps its last orientation.
    if (statue_turns_to_camera(statue->facing, distance))
        statue_facing_orientation(statue->x, statue->z, camera, statue->orientation);
    const float *o = statue->orientation;
    // The orientation is stored row by row while OpenGL reads matrices column by column, hence the
    // transposed order.
    float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    float p[3] = {statue->x, statue->y, statue->z};
    if (reflective)
        model_draw_reflective(statue->model, camera, p, statue->orientation);
    else
        model_draw(statue->model, camera, p, statue->orientation);
    glPopMatrix();
}

static int shaders_on()
{
    // unit_bind calls this entry point unchecked, so shader work depends on it being present.
    return g_use_shaders && g_gl.ActiveTextureARB;
}

// Binds a texture on unit 1 or 2 (0 = off) when it differs from what is bound.
static void unit_bind(int unit, TextureId texture, TextureId *bound)
{
    if (texture == *bound)
        return;
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        g_texture_changes++;
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    // Unit 0 is made active again because the base texture binds elsewhere don't select a unit.
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    *bound = texture;
}


static void units_release(TextureId *normal, TextureId *specular)
{
    if (!*normal && !*specular)
        return;
    // The trackers end at 0, matching the units, so the next unit_bind decides correctly.
    if (*specular)
        unit_bind(2, 0, specular);
    unit_bind(1, 0, normal);
}

void statues_draw(const float camera[3])
{
    Statue *statues = (Statue *)g_statues.data;
    int n = g_statues.count;
    if (!statues || n <= 0)
        return;
    int shaders = shaders_on();
    float material[4] = {1, 1, 1, g_bike_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (shaders)
        shader_use(SHADER_LIT);
    TextureId bound = 0, normal = 0, specular = 0;
    for (int i = 0; i < n; i++) {
        Statue *s = &statues[i];
        if (!s->model || !s->texture)
            continue;
        // bound starts at 0 and textures here are nonzero, so the first drawn statue binds;
        // neighbours sharing a texture then cost no further bind.
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            g_texture_changes++;
            bound = s->texture;
        }
        if (shaders) {
            unit_bind(1, s->normal_map, &normal);
            unit_bind(2, s->specular_map, &specular);
            shader_use(specular ? SHADER_NORM_SPEC_LIT : normal ? SHADER_NORM_LIT : SHADER_LIT);
        }
        statue_draw(s, camera, 0);
    }
    if (shaders)
        units_release(&normal, &specular);

    glDisable(GL_LIGHTING);
    // Source and destination are summed, so reflections can only brighten what the lit pass drew.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, g_env_texture);
    g_texture_changes++;
    if (shaders)
        shader_use(SHADER_ENV);
    for (int i = 0; i < n; i++) {
        Statue *s = &statues[i];
        if (!s->model || !s->texture || !model_has_reflective(s->model))
            continue;
        if (shaders) {
            // Only the normal map is needed here; unit 2 was already released after the lit pass.
            unit_bind(1, s->normal_map, &normal);
            shader_use(normal ? SHADER_NORM_ENV : SHADER_ENV);
        }
        statue_draw(s, camera, 1);
    }
    if (shaders)
        units_release(&normal, &specular);
    glDisable(GL_BLEND);
    if (shaders)
        shader_use(SHADER_FIXED);
}

void (*g_editor_statues_draw)(const float camera[3]) = statues_draw;
