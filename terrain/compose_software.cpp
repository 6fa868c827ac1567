// Ground textures composed in memory (texture method 1): tiles, then decals,
// then the light of the shading map, in the terrain's scratch workspace, and
// uploaded with their box-filtered mip levels.
#include "terrain/compositor.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "terrain/decal_index.h"
#include "terrain/ground_gl.h"
#include "terrain/pixel_spans.h"
#include "terrain/pixel_spans_inline.h"

namespace {

// Builds one square ground texture as RGB bytes on the CPU and sends it to GL.
// terrain_compose_software clears the scratch buffer, copies the nearest tile texels into it, lays
// the decals over them, shades the result and uploads it. The order matters, as each stage works
// on the pixels the one before left. Level 0 sits at the start of scratch and upload_with_mips
// builds the smaller levels behind it, so a terrain can compose just one texture at a time.
// Uploads go through g_compositor_ops, so replacing its functions takes GL out of this path.
void gl_bind(TextureId texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
}

void gl_upload_level(int level, int size, const uint8_t *pixels)
{
    // Rows of the small mip levels are 6 and 3 bytes long.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Replaces pixels in storage the level must already have. With GL's default alignment of 4, a
    // 6-byte row would be taken as 8 bytes long.
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

void gl_unbind()
{
    glBindTexture(GL_TEXTURE_2D, 0);
}

void compose_method_software(Terrain *terrain, int x, int z, int tiles, const GroundTextureSet *set)
{
    terrain_compose_software(terrain, set->color, x, z, tiles);
}

inline double floor_or(double v, double fallback)
{
    return v == v ? floor(v) : fallback;
}

// Pixel centres inside [a, b), clipped to 0 .. n - 1.
void centre_range(double a, double b, int n, int *first, int *last)
{
    // With n = 5 and two tiles the shared edge 2.5 falls on a pixel centre: the first range ends
    // at 2 and the second starts at 3, so no pixel is drawn twice or left out. Clipping happens in
    // double, before the cast, and an empty range comes out with first above last.
    double f = floor_or(a - 0.5, -1.0) + 1, l = floor_or(b - 0.5, -1.0);
    *first = f < 0 ? 0 : (f > n ? n : (int)f);
    *last = l > n - 1 ? n - 1 : (l < -1 ? -1 : (int)l);
}

// One row of a tile: nearest texels of one image row, stepping su per pixel.
void span_tile_copy(uint8_t *dest, int count, const uint8_t *row, int width, int32_t u, int32_t du)
{
    uint32_t uu = (uint32_t)u;
    for (int k = 0; k < count; k++, uu += (uint32_t)du) {
        const uint8_t *t = row + (size_t)span_clamp((int32_t)uu >> 16, 0, width - 1) * 4;
        dest[3 * k] = t[0];
        dest[3 * k + 1] = t[1];
        dest[3 * k + 2] = t[2];
    }
}

inline int32_t fixed16(double v)
{
    // Rounds to the nearest 16.16 value, so 1.5 becomes 98304. NaN gives 0 and values out of range
    // stop at the int32_t limits, since casting them would be undefined.
    double f = floor(v * 65536.0 + 0.5);
    if (!(f == f))
        return 0;
    return f > 2147483647.0 ? INT32_MAX : (f < -2147483648.0 ? INT32_MIN : (int32_t)f);
}

void compose_tiles(Terrain *terrain, int x, int z, int tiles)
{
    const int n = terrain->texture_size, t_side = terrain_tiles_per_side(terrain);
    const double square = (double)n / tiles;
    for (int i = 0; i < tiles; i++) {
        // Edges stay fractional, so n need not be a multiple of tiles: 256 pixels over 3 tiles
        // give the ranges 0 .. 84, 85 .. 170 and 171 .. 255.
        double top = (double)i * n / tiles, bottom = (double)(i + 1) * n / tiles;
        int q0, q1;
        centre_range(top, bottom, n, &q0, &q1);
        if (q0 > q1)
            continue;
        for (int j = 0; j < tiles; j++) {
            double left = (double)j * n / tiles, right = (double)(j + 1) * n / tiles;
            int p0, p1;
            centre_range(left, right, n, &p0, &p1);
            if (p0 > p1)
                continue;
            int tx = x + j, tz = z + i;
            if (tx < 0 || tz < 0 || tx >= t_side || tz >= t_side)
                continue;
            int type = terrain->tilemap[(size_t)tz * t_side + tx];
            const uint8_t *image = type < terrain->tile_count ? terrain->tile_image[type] : nullptr;
            int w = terrain->tile_image_width[type], h = terrain->tile_image_height[type];
            if (!image || w < 1 || h < 1 || w > SPAN_MAX_IMAGE_SIDE || h > SPAN_MAX_IMAGE_SIDE)
                continue;
            // Only the inner 7/8 of a tile image is shown, as the GL pass does.
            double su = (15.0 / 16 - 1.0 / 16) * w / square, sv = (15.0 / 16 - 1.0 / 16) * h / square;
            // Steps down the levels, stored one behind the other, until one axis moves at most one
            // texel per pixel: a 256-texel image on 64 pixels starts at 0.875 * 256 / 64 = 3.5 and
            // ends two levels down, at 64 texels and a step of 0.875.
            while (w > 1 && h > 1 && su > 1 && sv > 1) {
                image += (size_t)w * h * 4;
                w /= 2;
                h /= 2;
                su /= 2;
                sv /= 2;
            }
            // Samples at the pixel centre, shifted in by 1/16 of the image. With 64 texels on 64
            // pixels the first pixel reads at 4.4375 and the last at 59.5625, inside the shown
            // band 4 .. 60.
            int32_t u0 = fixed16((p0 + 0.5 - left) * su + w / 16.0), du = fixed16(su);
            for (int q = q0; q <= q1; q++) {
                int row = span_clamp((int64_t)((q + 0.5 - top) * sv + h / 16.0), 0, h - 1);
                span_tile_copy(terrain->scratch + ((size_t)q * n + p0) * 3, p1 - p0 + 1,
                               image + (size_t)row * w * 4, w, u0, du);
            }
        }
    }
}

inline int finite(double v)
{
    return v == v && v - v == 0;
}

void compose_decal(Terrain *terrain, const Decal *d, double x0, double z0, double k)
{
    const int n = terrain->texture_size;
    const uint8_t *image = d->image;
    int w = d->image_width, h = d->image_height;
    if (!image || w < 1 || h < 1 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE)
        return;
    double size = d->size, aspect = d->aspect, sn = d->sin_angle, cs = d->cos_angle;
    if (!finite(d->x) || !finite(d->z) || !finite(size) || !finite(aspect) || !finite(sn) || !finite(cs) ||
        size == 0 || aspect == 0)
        return;
    // k is pixels per ground unit. u and v are half the width and half the height of the turned
    // decal, so its corners are the centre plus or minus u and v.
    SpanPoint centre = {(d->x - x0) * k, (d->z - z0) * k};
    SpanPoint u = {0.5 * k * aspect * size * cs, -0.5 * k * aspect * size * sn};
    SpanPoint v = {0.5 * k * size * sn, 0.5 * k * size * cs};
    // Texel (s, t) lies at origin + s a + t b: a and b are the pixel offsets of
    // one texel step; their inverse gives the texel offsets of one pixel step.
    double ax = 2 * u.x / w, ay = 2 * u.y / w, bx = 2 * v.x / h, by = 2 * v.y / h;
    double det = ax * by - bx * ay;
    if (det == 0 || !finite(det) || !finite(centre.x) || !finite(centre.y))
        return;
    SpanPoint step_x = {by / det, -ay / det}, step_y = {-bx / det, ax / det};
    if (!finite(step_x.x) || !finite(step_x.y) || !finite(step_y.x) || !finite(step_y.y))
        return;
    // An unturned decal 32 pixels wide with a 64-texel image steps 2 texels per pixel; the squared
    // length 4 meets the bound, so the 32-texel level is used with step 1. One axis is enough to
    // go down a level, unlike in compose_tiles.
    while (w > 1 && h > 1 &&
           (step_x.x * step_x.x + step_x.y * step_x.y >= 4 || step_y.x * step_y.x + step_y.y * step_y.y >= 4)) {
        image += (size_t)w * h * 4;
        w /= 2;
        h /= 2;
        step_x.x /= 2;
        step_x.y /= 2;
        step_y.x /= 2;
        step_y.y /= 2;
    }
    // Tested after the halving, so a larger image is still drawn if its chosen level fits.
    if (w > SPAN_MAX_IMAGE_SIDE || h > SPAN_MAX_IMAGE_SIDE)
        return;
    SpanPoint c[4] = {{centre.x - u.x - v.x, centre.y - u.y - v.y},
                      {centre.x + u.x - v.x, centre.y + u.y - v.y},
                      {centre.x + u.x + v.x, centre.y + u.y + v.y},
                      {centre.x - u.x + v.x, centre.y - u.y + v.y}};
    // Top: least y, ties by least x; bottom the opposite corner. Of the two
    // others the left one is told by the quad's turn (for a rectangle that is
    // also the one with the smaller x). Sorting all four by y alone would mix
    // up the corners of an axis-aligned decal.
    int top = 0;
    for (int i = 1; i < 4; i++)
        if (c[i].y < c[top].y || (c[i].y == c[top].y && c[i].x < c[top].x))
            top = i;
    // The corners run round the quad, so +1 and +3 are the neighbours of the top one and +2 is
    // opposite. For the square (0,0), (10,0), (10,10), (0,10) the turn is 100, which makes (0,10)
    // the left corner. c[0] is passed as well because texel (0, 0) starts there.
    SpanPoint t = c[top], a = c[(top + 1) % 4], b = c[(top + 3) % 4], bottom = c[(top + 2) % 4];
    double turn = (a.x - t.x) * (b.y - t.y) - (a.y - t.y) * (b.x - t.x);
    SpanPoint left = turn > 0 ? b : a, right = turn > 0 ? a : b;
    decal_rasterize(terrain->scratch, n, image, w, h, t, left, bottom, right, c[0], step_x, step_y);
}

void compose_decals(Terrain *terrain, int x, int z, int tiles)
{
    if (terrain->decals.count <= 0 || !terrain->decals.data ||
        terrain->decal_index.cells[0][0].element_size != (int)sizeof(int32_t))
        return;
    float sp = terrain->spacing;
    float x0 = 2.0f * x * sp, z0 = 2.0f * z * sp, x1 = 2.0f * (x + tiles) * sp, z1 = 2.0f * (z + tiles) * sp;
    const GrowArray *found = decal_index_query(terrain, x0, z0, x1, z1);
    if (!found || found->count <= 0)
        return;
    terrain->stat_texture_pixels += found->count;
    double k = terrain->texture_size / ((double)x1 - x0);
    const int32_t *list = (const int32_t *)found->data;
    const Decal *decals = (const Decal *)terrain->decals.data;
    for (int i = 0; i < found->count; i++) {
        int number = list[i];
        if (number >= 0 && number < terrain->decals.count)
            compose_decal(terrain, &decals[number], x0, z0, k);
    }
}

void compose_light(Terrain *terrain, int x, int z, int tiles)
{
    const int n = terrain->texture_size, s = terrain->samples;
    if (!terrain->shading || s < 2)
        return;
    // Two samples per tile in 16.16: 64 tiles over 256 pixels give a step of 32768, half a sample.
    // The 64-bit product keeps the shift from overflowing for large tile counts.
    int32_t step = (int32_t)(((int64_t)2 * tiles << 16) / n);
    int32_t u0 = (int32_t)((int64_t)2 * x << 16);
    for (int q = 0; q < n; q++) {
        int32_t v = (int32_t)(((int64_t)2 * z << 16) + (int64_t)q * step);
        uint8_t *row = terrain->scratch + (size_t)q * n * 3;
        span_ops()->shade(row, n, terrain->shading, s, u0, v, step);
    }
}

// Each next level behind the previous one, every pixel the mean of its 2 x 2 block.
void upload_with_mips(Terrain *terrain, TextureId texture)
{
    int n = terrain->texture_size;
    g_compositor_ops.bind(texture);
    g_compositor_ops.upload_level(0, n, terrain->scratch);
    if (n > 1 && g_ground_mipmaps) {
        const uint8_t *src = terrain->scratch;
        int size = n;
        for (int level = 1; size > 1; level++) {
            int next = size / 2;
            // Still inside scratch, which is why terrain_compose_software checks the size of the
            // whole chain first. For n = 256, level 1 starts at byte 196608.
            uint8_t *dst = (uint8_t *)src + (size_t)size * size * 3;
            for (int r = 0; r < next; r++)
                for (int c = 0; c < next; c++) {
                    const uint8_t *p = src + ((size_t)(2 * r) * size + 2 * c) * 3, *q = p + (size_t)size * 3;
                    uint8_t *o = dst + ((size_t)r * next + c) * 3;
                    for (int k = 0; k < 3; k++)
                        o[k] = (uint8_t)((p[k] + p[k + 3] + q[k] + q[k + 3]) >> 2);
                }
            g_compositor_ops.upload_level(level, next, dst);
            src = dst;
            size = next;
        }
    }
    g_compositor_ops.unbind();
}

}  // namespace

// Method 0 composes nothing, 1 goes through memory, and 2 and 3 share the GL path.
const CompositorOps COMPOSITOR_OPS_DEFAULT = {{nullptr, compose_method_software, terrain_compose_gl, terrain_compose_gl},
                                              gl_bind, gl_upload_level, gl_unbind};
CompositorOps g_compositor_ops = COMPOSITOR_OPS_DEFAULT;

// A size that does not fit, a bad tile count or a missing tilemap leaves the texture as it was,
// with no sign to the caller.
void terrain_compose_software(Terrain *terrain, TextureId texture, int x, int z, int tiles)
{
    const int n = terrain->texture_size;
    if (n < 1 || mip_chain_size(n, n, 3) > sizeof terrain->scratch || tiles < 1 ||
        !terrain_log2_tiles_valid(terrain->log2_tiles) || tiles > terrain_tiles_per_side(terrain) ||
        !terrain->tilemap)
        return;
    memset(terrain->scratch, 0, (size_t)n * n * 3);
    compose_tiles(terrain, x, z, tiles);
    terrain->stat_texture_pixels += tiles * tiles;
    compose_decals(terrain, x, z, tiles);
    compose_light(terrain, x, z, tiles);
    upload_with_mips(terrain, texture);
}
