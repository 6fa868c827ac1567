// The sun's lens flare: each element is seen only when the finished frame shows
// bright sky at its pixel and nothing nearer stands in front of it.
#include "ui/screen.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/view/world.h"
#include "render/lighting.h"

#include <GL/gl.h>
#include <cmath>

// Decides how visible a flare is from the colour and depth of the pixel it falls on, then adds its
// sprites over the picture. Flares are first brought into camera space and tested against the
// view, the frame buffer and the screen edge; the resulting visibility and screen position drive
// the drawing. The scene must already be in the frame buffer when the update runs.
static float clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Edge fade across one axis: 0 at the edge, 1 from m inside it.
static float edge_fade(float s, float t, float m)
{
    // The ramp goes negative beyond the edge; the caller clamps it.
    if (s < m - t)
        return (s + t) / m;
    if (s > t - m)
        return (t - s) / m;
    return 1;
}

float lens_flare_visibility(const float e[3], int is_direction, float tx, float ty, int width, int height,
                            float n, float f, const FlarePixelReader *reader, float *sx, float *sy)
{
    // The camera looks along -z, so these four tests demand that |x| and |y| stay within -z times
    // the tangents. A point behind the camera fails them.
    if (!(e[0] - e[2] * tx >= 0 && -e[2] * tx - e[0] >= 0 && e[1] - e[2] * ty >= 0 && -e[2] * ty - e[1] >= 0))
        return 0;
    // The view test lets z = 0 through when x and y are zero too; the division below needs this
    // guard.
    if (e[2] == 0)
        return 0;
    *sx = -e[0] / e[2];
    *sy = -e[1] / e[2];
    // Maps -tx..tx to 0..width: at width 640, sx = 0 gives column 320. Exactly sx = tx gives 640,
    // which the range test rejects.
    int column = (int)(clamp01((*sx + tx) / (2 * tx)) * width);
    int row = (int)(clamp01((*sy + ty) / (2 * ty)) * height);
    if (column < 0 || column >= width || row < 0 || row >= height)
        return 0;
    unsigned char rgb[3] = {0, 0, 0};
    reader->color(column, row, rgb);
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223))
        return 0;
    float zb = reader->depth(column, row);
    // Undoes the perspective depth: zb = 0 gives the near distance and zb = 1 the far one, then
    // rescales so that d runs linearly from 0 at near to 1 at far.
    float d = (n * -f / ((f - n) * zb - f) - n) / (f - n);
    if (is_direction) {
        if (!(d >= 0.4f))
            return 0;
    } else {
        // The threshold grows with the flare's distance ahead: at -e[2] = 1000.25 k is about 0.2,
        // and a pixel with a smaller d counts as something in front.
        float k = clamp01((-e[2] - 0.25f) * 0.00020001f);
        if (!(d >= k))
            return 0;
    }
    // The fade band is 1/32 of the smaller half extent on both axes, so it is equally wide at the
    // sides and at the top.
    float m = (tx < ty ? tx : ty) / 32;
    float p = clamp01(edge_fade(*sx, tx, m)), q = clamp01(edge_fade(*sy, ty, m));
    return p < q ? p : q;
}

static void gl_color_read(int column, int row, unsigned char rgb[3])
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(column, row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

static float gl_depth_read(int column, int row)
{
    // Starts at the far plane's depth, which stands if the read writes nothing.
    float z = 1;
    glReadPixels(column, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
    return z;
}

static const FlarePixelReader FLARE_READER_GL = {gl_color_read, gl_depth_read};

void lens_flare_update(const float position[3], const float m[9])
{
    LensFlare *flares = (LensFlare *)g_lens_flares.data;
    int count = g_lens_flares.count;
    if (!flares || count <= 0 || g_cfg_lens_flare.index != 1)
        return;
    // All flares are measured before any is drawn; otherwise the sprites of one would brighten the
    // pixels read for the next.
    for (int i = 0; i < count; i++) {
        LensFlare *flare = &flares[i];
        flare->visibility = 0;
        float v[3];
        // A direction has no place in the world, so the camera position is not subtracted and the
        // flare does not shift as the camera moves.
        for (int k = 0; k < 3; k++)
            v[k] = flare->is_direction ? flare->position[k] : flare->position[k] - position[k];
        float e[3];
        // Multiplies by the transpose of m, which for a rotation is its inverse: world to camera.
        for (int c = 0; c < 3; c++)
            e[c] = m[0 * 3 + c] * v[0] + m[1 * 3 + c] * v[1] + m[2 * 3 + c] * v[2];
        flare->visibility = lens_flare_visibility(e, flare->is_direction, g_view_tan_x, g_view_tan_y, g_view_width,
                                                  g_view_height, g_lighting.near_plane, g_lighting.far_plane,
                                                  &FLARE_READER_GL, &flare->screen_x, &flare->screen_y);
    }
    glEnable(GL_BLEND);
    // Light is added to the picture. Alpha stays 1, so the fade comes from scaling the colour by
    // visibility.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Occlusion was settled by the depth read, so the sprites must not be depth-tested again.
    glDepthFunc(GL_ALWAYS);
    for (int i = 0; i < count; i++) {
        const LensFlare *flare = &flares[i];
        if (flare->visibility <= 0)
            continue;
        int sprites = flare->element_count < 0                       ? 0
                      : flare->element_count > LENS_FLARE_MAX_ELEMENTS ? LENS_FLARE_MAX_ELEMENTS
                                                                       : flare->element_count;
        for (int j = 0; j < sprites; j++) {
            const LensFlareElement *s = &flare->elements[j];
            // along moves on the line through the flare and the screen centre, across at right
            // angles to it. A flare at (0.4, 0.2) with along -0.5 and across 0 puts the sprite at
            // (-0.2, -0.1), on the opposite side.
            float cx = s->along * flare->screen_x + s->across * flare->screen_y;
            float cy = s->along * flare->screen_y - s->across * flare->screen_x;
            float h = s->size;
            glBindTexture(GL_TEXTURE_2D, s->texture);
            g_texture_changes++;
            glColor4f(flare->visibility * s->color[0], flare->visibility * s->color[1],
                      flare->visibility * s->color[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            // screen_x and screen_y were projected onto the plane z = -1, so the quad is placed
            // there.
            glVertex3f(cx - h, cy + h, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - h, cy - h, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + h, cy - h, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + h, cy + h, -1);
            glEnd();
        }
    }
}
