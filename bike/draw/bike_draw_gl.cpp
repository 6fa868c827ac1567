// The GL side of bike drawing.
#include "bike/draw/bike_draw.h"

#include "bike/physics/bike.h"
#include "render/render_settings.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/lighting.h"

#include <GL/gl.h>
#include <GL/glext.h>

// Both the setting and the loaded multitexture entry point are needed. Without either, the
// functions below stay on the fixed pipeline, touch only the current texture unit and ignore
// normal and specular maps.
static int bike_gl_shaders() { return g_use_shaders && g_gl.ActiveTextureARB; }

// Leaves the given unit active, so a caller must switch back to unit 0 before its next plain
// glBindTexture. A texture of 0 turns texturing off on the unit.
static void unit_bind(GLenum unit, TextureId texture)
{
    g_gl.ActiveTextureARB(unit);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

// Fills unit 2, then 1, then 0, so that unit 0 is the active one when the last line, shared with
// the fixed pipeline, binds the colour texture.
static void gl_bind_lit(TextureId colour, TextureId normal_map, TextureId specular_map)
{
    if (bike_gl_shaders()) {
        // A specular map only works together with a normal map.
        int both = normal_map && specular_map;
        unit_bind(GL_TEXTURE2_ARB, both ? specular_map : 0);
        unit_bind(GL_TEXTURE1_ARB, normal_map);
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        // Both maps give 5, a normal map alone 3. A specular map alone was dropped above and gives
        // 1, like no maps at all.
        shader_use(both ? 5 : normal_map ? 3 : 1);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

// Only the normal map changes from part to part here. Unit 0 must keep the environment texture
// that gl_env_pass_begin bound.
static void gl_bind_env(TextureId normal_map)
{
    if (!bike_gl_shaders())
        return;
    unit_bind(GL_TEXTURE1_ARB, normal_map);
    g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    shader_use(normal_map ? 4 : 2);
}

// The texture is multiplied by the lit material, whose alpha then weighs the part against what is
// already in the frame: 1 covers it where the texture is opaque, 0.25 leaves three quarters of it
// showing.
static void gl_lit_pass_begin(float alpha)
{
    glEnable(GL_LIGHTING);
    GLfloat material[4] = {1, 1, 1, alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Sets the blend function but does not enable blending, so it relies on gl_lit_pass_begin having
// run first. Unit 2 is switched off because the last lit part may have left a specular map there.
static void gl_env_pass_begin()
{
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    if (bike_gl_shaders()) {
        glBindTexture(GL_TEXTURE_2D, 0);
        unit_bind(GL_TEXTURE2_ARB, 0);
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, g_env_texture);
}

// Leaves lighting off, additive blending on and the environment texture bound
// on unit 0: the world renderer sets what it needs after each bike.
static void gl_passes_end()
{
    // The environment pass already switched unit 2 off, so unit 1 and the shader are what remains
    // to undo.
    if (bike_gl_shaders()) {
        g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        shader_use(0);
    }
}

// GL wants column-major matrices, hence the transposed index: rotation[1], row 0 and column 1,
// lands in m[4]. Points are rotated first and then moved. The caller must pop the matrix.
static void frame_push(const PartFrame *f)
{
    GLfloat m[16] = {};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m[c * 4 + r] = f->rotation[r * 3 + c];
    m[15] = 1;
    glPushMatrix();
    glTranslatef(f->position[0], f->position[1], f->position[2]);
    glMultMatrixf(m);
}

static void gl_draw_rigid(Model *model, const float eye[3], const PartFrame *frame, int reflective)
{
    frame_push(frame);
    if (reflective)
        model_draw_reflective(model, eye, frame->position, frame->rotation);
    else
        model_draw(model, eye, frame->position, frame->rotation);
    glPopMatrix();
}

static void gl_draw_skinned(Model *model, const float eye[3], const PartFrame *frame, const float *centres,
                            const float *translations, const float *rotations, int bone_count, int reflective)
{
    // The bones are in the world already: no frame of its own.
    if (reflective)
        model_draw_reflective_skinned(model, eye, frame->position, frame->rotation, centres, translations,
                                      rotations, bone_count);
    else
        model_draw_skinned(model, eye, frame->position, frame->rotation, centres, translations, rotations,
                           bone_count);
}

// Must run between glBegin(GL_QUADS) and glEnd. Each square is given once facing up and once
// facing down, so it shows from both sides even with culling. The offset keeps the smaller
// coloured squares out of the black one's plane, where they would flicker.
static void marker(const float p[3], const float colour[3], float offset)
{
    glColor3f(0, 0, 0);
    const float big = 1.5f, small = 1.0f;
    glVertex3f(p[0] - big, p[1], p[2] - big);
    glVertex3f(p[0] - big, p[1], p[2] + big);
    glVertex3f(p[0] + big, p[1], p[2] + big);
    glVertex3f(p[0] + big, p[1], p[2] - big);
    glVertex3f(p[0] - big, p[1], p[2] - big);
    glVertex3f(p[0] + big, p[1], p[2] - big);
    glVertex3f(p[0] + big, p[1], p[2] + big);
    glVertex3f(p[0] - big, p[1], p[2] + big);
    glColor3f(colour[0], colour[1], colour[2]);
    float y = p[1] + offset;
    glVertex3f(p[0] - small, y, p[2] - small);
    glVertex3f(p[0] - small, y, p[2] + small);
    glVertex3f(p[0] + small, y, p[2] + small);
    glVertex3f(p[0] + small, y, p[2] - small);
    y = p[1] - offset;
    glVertex3f(p[0] - small, y, p[2] - small);
    glVertex3f(p[0] + small, y, p[2] - small);
    glVertex3f(p[0] + small, y, p[2] + small);
    glVertex3f(p[0] - small, y, p[2] + small);
}

// An empty path returns before any GL state is touched. The point at path_cursor is white and
// stands off twice as far as the others, which are grey, or blue where the speed is negative.
static void gl_path_markers(const Bike *bike)
{
    const LinePoint *points = (const LinePoint *)bike->autopilot_path.data;
    int count = bike->autopilot_path.count;
    if (!points || count <= 0)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    static const float WHITE[3] = {1, 1, 1}, GREY[3] = {0.5f, 0.5f, 0.5f}, BLUE[3] = {0.5f, 0.5f, 1};
    for (int i = 0; i < count; i++) {
        if (i == bike->path_cursor)
            marker(points[i].position, WHITE, 0.25f);
        else
            marker(points[i].position, points[i].speed >= 0 ? GREY : BLUE, 0.125f);
    }
    glEnd();
}

// Filled by position, so the order must follow the fields of BikeDrawOps. The environment pass
// start and the end of the passes have the same signature, and swapping them would still compile.
const BikeDrawOps BIKE_DRAW_GL = {
    gl_lit_pass_begin, gl_env_pass_begin, gl_passes_end, gl_bind_lit, gl_bind_env,
    gl_draw_rigid, gl_draw_skinned, gl_path_markers,
};
