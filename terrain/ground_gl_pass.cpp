// Ground textures drawn by GL: tiles as quads, decals as turned quads, the light
// multiplied in from the low-detail texture; then copied from the back buffer
// (method 2) or left in the framebuffer object's texture (method 3).
#include "terrain/ground_gl.h"

#include <cmath>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "terrain/decal_index.h"

int ground_copy_fits(int window_width, int window_height, int texture_size)
{
    // The copy reads a square of texture_size from the window's lower left corner, and pixels
    // outside the window have no defined content.
    return window_width >= texture_size && window_height >= texture_size;
}

int ground_decal_pieces(float size, int workaround)
{
    // The negated comparison also gives a NaN size a single piece.
    if (workaround != 1 || !(size > 256.0f))
        return 1;
    int pieces = 2;
    // A size of 1000 gives 500 with two pieces and 250 with four, so four is returned. Above 16384
    // the cap stops the loop while the pieces are still larger than 256.
    while (pieces < GROUND_DECAL_MAX_PIECES && size / (float)pieces > 256.0f)
        pieces *= 2;
    return pieces;
}

// Works from the centre (cx, cz) and two half axes: u along the length, v along the width. The
// area must have a nonzero width and depth.
GroundQuad ground_decal_quad(const Decal *d, float x0, float z0, float x1, float z1, int pieces, int a, int b)
{
    const float k = 1.0f / (x1 - x0);
    const float kz = 1.0f / (z1 - z0);
    const float cx = 2.0f * k * (d->x - x0) - 1.0f, cz = 2.0f * kz * (d->z - z0) - 1.0f;
    // The area is 2 units wide, so half the decal's length becomes k times the full length. Over
    // an area from 0 to 100, a decal at 50 with size 20, aspect 1 and angle 0 gets cx = 0 and ux =
    // 0.2, covering 40 to 60.
    const float ux = k * d->aspect * d->size * d->cos_angle, uz = -kz * d->aspect * d->size * d->sin_angle;
    const float vx = k * d->size * d->sin_angle, vz = kz * d->size * d->cos_angle;
    static const int CORNER[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    GroundQuad q;
    for (int i = 0; i < 4; i++) {
        // Neighbouring pieces work out their shared edge from the same integers, so the corners
        // agree exactly and no crack opens between them.
        float s = (float)(a + CORNER[i][0]) / (float)pieces, t = (float)(b + CORNER[i][1]) / (float)pieces;
        q.s[i] = s;
        q.t[i] = t;
        q.x[i] = cx + (2.0f * s - 1.0f) * ux + (2.0f * t - 1.0f) * vx;
        q.y[i] = cz + (2.0f * s - 1.0f) * uz + (2.0f * t - 1.0f) * vz;
    }
    return q;
}

void ground_shading_transform(const Terrain *terrain, int sx, int sz, int count, int *index, float out[4])
{
    const int w = terrain->low_detail_per_side > 0 ? terrain->low_detail_per_side : 1;
    int col = sx / LOW_DETAIL_STEP, row = sz / LOW_DETAIL_STEP;
    // Clamped so that an area starting outside the field still selects an existing texture.
    col = col < 0 ? 0 : (col >= w ? w - 1 : col);
    row = row < 0 ? 0 : (row >= w ? w - 1 : row);
    *index = row * w + col;
    // The last column and row have a texel size of their own, as their textures can have a
    // different edge length.
    const float es = col == w - 1 ? terrain->low_detail_texel : 1.0f / LOW_DETAIL_MAX_EDGE;
    const float et = row == w - 1 ? terrain->low_detail_texel : 1.0f / LOW_DETAIL_MAX_EDGE;
    const float xs = (float)(sx - col * LOW_DETAIL_STEP), zs = (float)(sz - row * LOW_DETAIL_STEP);
    // Adding the border skips the samples shared with the neighbouring texture, and the half texel
    // aims at texel centres.
    const float s_lo = (xs + LOW_DETAIL_BORDER + 0.5f) * es, s_hi = (xs + count + LOW_DETAIL_BORDER + 0.5f) * es;
    const float t_lo = (zs + LOW_DETAIL_BORDER + 0.5f) * et, t_hi = (zs + count + LOW_DETAIL_BORDER + 0.5f) * et;
    // The centre becomes the translation and half the width the scale: a range from 0.25 to 0.75
    // gives 0.5 and 0.25, so -1 maps to 0.25 and 1 to 0.75.
    out[0] = (s_lo + s_hi) * 0.5f;
    out[1] = (t_lo + t_hi) * 0.5f;
    out[2] = (s_hi - s_lo) * 0.5f;
    out[3] = (t_hi - t_lo) * 0.5f;
}

// Wants both the capability flag and the loaded entry point, since callers go on to call through
// that pointer.
static int multitexture()
{
    return g_gl_caps.has_multitexture && g_gl.ActiveTextureARB;
}

static int framebuffers()
{
    return g_gl_caps.has_framebuffer_object && g_gl.BindFramebufferEXT && g_gl.FramebufferTexture2DEXT &&
           g_gl.CheckFramebufferStatusEXT;
}

// The texture matrix belongs to the active unit, so the caller selects the unit first and must
// call texture_matrix_reset on that same unit afterwards.
void terrain_shading_texture_matrix(Terrain *terrain, int sx, int sz, int count)
{
    int index;
    float m[4];
    ground_shading_transform(terrain, sx, sz, count, &index, m);
    glBindTexture(GL_TEXTURE_2D, terrain->low_detail_textures ? terrain->low_detail_textures[index] : 0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // GL applies the last matrix call first, so coordinates are scaled and then moved, as
    // ground_shading_transform expects.
    glTranslatef(m[0], m[1], 0.0f);
    glScalef(m[2], m[3], 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

// Without this, the next tiles or decals drawn on the unit would have their own texture
// coordinates shifted and scaled by the light's matrix.
static void texture_matrix_reset()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The whole area with texture coordinates -1 .. 1.
static void area_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(-1, -1);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(1, -1);
    glVertex3f(1, -1, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(-1, 1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

// The pass draws over whatever the last frame left: the menus, the HUD and the
// console in the back buffer (method 2), and their GL state. Every state the
// quads rely on is set here, and the square is cleared before anything is
// drawn, so no texel of an earlier screen can reach the ground texture.
static void texture_pass_state(int size)
{
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    shader_use(SHADER_FIXED);
    if (multitexture()) {
        g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        // Leaves unit 0 active, which the binds and matrix calls of the passes count on.
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    GLfloat clear[4];
    // The clear colour is saved here and put back at the end, so the caller's own clears keep
    // their colour.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // glClear ignores the viewport, so the scissor is what confines it to the square and spares
    // the rest of the back buffer.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, size, size);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

int terrain_begin_texture_pass(Terrain *terrain, TextureId texture)
{
    // The failure returns below leave depth writes off; terrain_compose_gl turns them on again at
    // its end.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, terrain->texture_size, terrain->texture_size);
    if (terrain->texture_method == 3) {
        if (!framebuffers())
            return 0;
        g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, terrain->framebuffer);
        g_gl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        // An attachment the driver cannot render to shows up only here, so this has to come after
        // the texture is attached and before anything is drawn.
        GLenum status = g_gl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            message_printf("Framebuffer error %x", (unsigned)status);
            // Unbound again so that later drawing goes to the window.
            g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return 0;
        }
    }
    // Comes after the framebuffer is bound, because its clear acts on the current target.
    texture_pass_state(terrain->texture_size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 is 1 unit wide, so at depth 1 the view spans -1 to 1. That is why the
    // quads are drawn at z = -1: there they fill the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

void terrain_finish_texture_pass(Terrain *terrain, TextureId texture)
{
    if (terrain->texture_method == 2) {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Copies into the texture's existing storage, so the texture must already have an image at
        // least this large.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, terrain->texture_size, terrain->texture_size);
    } else if (terrain->texture_method == 3 && framebuffers()) {
        // Detached from drawing before the texture is bound and its mipmaps are built from the
        // finished image.
        g_gl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (g_ground_mipmaps && g_gl_caps.has_framebuffer_object && g_gl.GenerateMipmapEXT)
            g_gl.GenerateMipmapEXT(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Undoes the mask set in terrain_begin_texture_pass; the depth test stays off.
    glDepthMask(GL_TRUE);
}

void terrain_draw_decals(Terrain *terrain, int x, int z, int tiles, int kind)
{
    if (terrain->decals.count <= 0 || !terrain->decals.data)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    const float sp = terrain->spacing;
    // A tile is two samples wide. With x = 3, tiles = 4 and a spacing of 2 the area runs from 12
    // to 28.
    const float x0 = 2.0f * x * sp, z0 = 2.0f * z * sp, x1 = 2.0f * (x + tiles) * sp, z1 = 2.0f * (z + tiles) * sp;
    // The list is increasing, so decals are drawn in array order and later ones cover earlier
    // ones. It belongs to the index and must not be queried again during the loop.
    const GrowArray *found = decal_index_query(terrain, x0, z0, x1, z1);
    // Returns with blending still on; the callers switch it off themselves.
    if (!found || found->count <= 0)
        return;
    terrain->stat_texture_pixels += found->count;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    const int32_t *list = (const int32_t *)found->data;
    const Decal *decals = (const Decal *)terrain->decals.data;
    TextureId bound = 0;
    int open = 0;
    for (int i = 0; i < found->count; i++) {
        if (list[i] < 0 || list[i] >= terrain->decals.count)
            continue;
        const Decal *d = &decals[list[i]];
        // A decal without a texture of the requested kind is skipped, so it can mark the colour
        // and leave the normal or specular map as it was.
        TextureId texture = kind == 0 ? d->texture : (kind == 1 ? d->normal_texture : d->specular_texture);
        if (!texture || !std::isfinite(d->x) || !std::isfinite(d->z) || !std::isfinite(d->size) ||
            !std::isfinite(d->aspect))
            continue;
        if (texture != bound) {
            // GL does not allow a texture bind between glBegin and glEnd, so the running batch is
            // closed first. Consecutive decals with the same texture share one batch.
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, texture);
            bound = texture;
            glBegin(GL_QUADS);
            open = 1;
        }
        const int pieces = ground_decal_pieces(d->size, g_ati_workaround);
        for (int b = 0; b < pieces; b++)
            for (int a = 0; a < pieces; a++) {
                GroundQuad q = ground_decal_quad(d, x0, z0, x1, z1, pieces, a, b);
                for (int c = 0; c < 4; c++) {
                    glTexCoord2f(q.s[c], q.t[c]);
                    glVertex3f(q.x[c], q.y[c], -1.0f);
                }
            }
    }
    if (open)
        glEnd();
}

void terrain_draw_tiles(Terrain *terrain, int x, int z, int tiles)
{
    const int side = terrain_tiles_per_side(terrain);
    const float d = 2.0f / (float)tiles;
    // Only the inner 14/16 of the tile image is shown, which keeps filtering away from its outer
    // edge.
    const float lo = 1.0f / 16.0f, hi = 15.0f / 16.0f;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // Replace rather than decal: a tile image with an alpha channel would
    // otherwise fade toward the white fragment colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor3f(1, 1, 1);
    // Differs from texture 0, so the first tile binds its texture even when that is 0.
    TextureId bound = (TextureId)-1;
    for (int i = 0; i < tiles; i++) {
        for (int j = 0; j < tiles; j++) {
            int tx = x + j, tz = z + i;
            // Tiles beyond the field are drawn as type 0, so an area may hang over the edge.
            int type = tx >= 0 && tz >= 0 && tx < side && tz < side ? terrain->tilemap[(size_t)tz * side + tx] : 0;
            TextureId texture = terrain->tile_texture[type];
            if (texture != bound) {
                glBindTexture(GL_TEXTURE_2D, texture);
                bound = texture;
            }
            const float qx0 = -1.0f + j * d, qy0 = -1.0f + i * d, qx1 = qx0 + d, qy1 = qy0 + d;
            glBegin(GL_QUADS);
            glTexCoord2f(lo, lo);
            glVertex3f(qx0, qy0, -1);
            glTexCoord2f(hi, lo);
            glVertex3f(qx1, qy0, -1);
            glTexCoord2f(hi, hi);
            glVertex3f(qx1, qy1, -1);
            glTexCoord2f(lo, hi);
            glVertex3f(qx0, qy1, -1);
            glEnd();
        }
    }
    terrain->stat_texture_pixels += tiles * tiles;
    // Drawn before the light is multiplied in, so decals are shaded along with the ground beneath
    // them.
    terrain_draw_decals(terrain, x, z, tiles, 0);
    // With normal maps the low-detail textures hold packed normals instead of light, so
    // multiplying them in here would tint the ground.
    if (!terrain->normal_maps) {
        // result = dst x src + src x dst = 2 x light x ground: a light of 128 leaves it.
        glEnable(GL_BLEND);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glEnable(GL_TEXTURE_2D);
        terrain_shading_texture_matrix(terrain, 2 * x, 2 * z, 2 * tiles);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        area_quad();
        texture_matrix_reset();
    }
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Lays down the terrain's own normals from the low-detail texture, then blends decal normals over
// them. Where the second unit or the shader is unavailable, the result is the terrain normals
// alone.
void terrain_draw_normal_pass(Terrain *terrain, int x, int z, int tiles)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    terrain_shading_texture_matrix(terrain, 2 * x, 2 * z, 2 * tiles);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    area_quad();
    texture_matrix_reset();
    if (terrain->decals.count > 0 && multitexture() && g_shader_programs[SHADER_TERRAIN_NORMALS].program) {
        shader_use(SHADER_TERRAIN_NORMALS);
        g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        // Gives the shader the terrain normals on unit 1, with the same mapping as the quad above.
        terrain_shading_texture_matrix(terrain, 2 * x, 2 * z, 2 * tiles);
        // Back to unit 0 before the decals, since terrain_draw_decals binds its textures on
        // whichever unit is active.
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        terrain_draw_decals(terrain, x, z, tiles, 1);
        g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Must run while unit 1 is still active, or its matrix would stay changed.
        texture_matrix_reset();
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        shader_use(SHADER_FIXED);
    }
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_draw_specular_pass(Terrain *terrain, int x, int z, int tiles)
{
    // Texturing is off so the quad writes the plain colour as the base value; terrain_draw_decals
    // turns it on again.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0, 1, 1);
    area_quad();
    glColor3f(1, 1, 1);
    terrain_draw_decals(terrain, x, z, tiles, 2);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void terrain_compose_gl(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set)
{
    if (tiles < 1 || !terrain->tilemap || terrain->texture_size < 1)
        return;
    // A pass that cannot begin leaves its texture with the image it had.
    if (terrain_begin_texture_pass(terrain, set->color)) {
        terrain_draw_tiles(terrain, x, z, tiles);
        terrain_finish_texture_pass(terrain, set->color);
    }
    // Each map gets its own begin and finish, because each is a separate target, and in method 2
    // they reuse the same square of the back buffer.
    if (terrain->normal_maps && set->normal && terrain_begin_texture_pass(terrain, set->normal)) {
        terrain_draw_normal_pass(terrain, x, z, tiles);
        terrain_finish_texture_pass(terrain, set->normal);
    }
    if (terrain->normal_maps && set->specular && terrain_begin_texture_pass(terrain, set->specular)) {
        terrain_draw_specular_pass(terrain, x, z, tiles);
        terrain_finish_texture_pass(terrain, set->specular);
    }
    glDepthMask(GL_TRUE);
}
