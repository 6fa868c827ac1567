// Billboards: ordered far to near by an integer key with a radix sort, reordered
// a little for fewer texture binds where no overlap can show it, then drawn in
// runs of equal textures.
#include "bike/draw/roost.h"
#include "game/globals.h"
#include "game/view/render_stats.h"
#include "game/view/world.h"
#include "track/billboard.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

int32_t billboard_depth_key(float depth)
{
    double k = floor((double)depth * 1024.0 + 16777216.0);
    // Keys stay within 0 .. 2^31 - 1 so the sort's four bytes hold them.
    if (!(k >= 0))
        return 0;
    if (k > 2147483647.0)
        return 2147483647;
    return (int32_t)k;
}

// Least significant byte first, 256 buckets a pass, ping-ponging between the
// two buffers; four passes end back in indices.
template <typename KeyOf> static void radix_sort_by(int32_t *indices, int32_t *scratch, int count, KeyOf key_of)
{
    int32_t *from = indices, *to = scratch;
    for (int pass = 0; pass < 4; pass++) {
        int shift = pass * 8;
        int buckets[257] = {};
        for (int i = 0; i < count; i++)
            buckets[((uint32_t)key_of(from[i]) >> shift & 255) + 1]++;
        for (int b = 0; b < 256; b++)
            buckets[b + 1] += buckets[b];
        for (int i = 0; i < count; i++)
            to[buckets[(uint32_t)key_of(from[i]) >> shift & 255]++] = from[i];
        int32_t *t = from;
        from = to;
        to = t;
    }
}

void billboard_radix_sort(int32_t *indices, int32_t *scratch, int count, const int32_t *keys)
{
    radix_sort_by(indices, scratch, count, [keys](int32_t i) { return keys[i]; });
}

// The quad's width and height: the roost sprites are square, as wide as they are grown.
static void billboard_size(const Billboard *b, int index, float *width, float *height)
{
    *width = b->width;
    *height = b->height;
    if (index < ROOST_POOL_SIZE && !(*height > 0))
        *height = b->width;
}

int billboard_order_build(Billboard *billboards, int count, const float position[3], const float back[3],
                          int32_t *order, int32_t *scratch)
{
    int32_t camera_key =
        billboard_depth_key(back[0] * position[0] + back[1] * position[1] + back[2] * position[2]);
    int n = 0;
    for (int i = 0; i < count; i++) {
        Billboard *b = &billboards[i];
        if (!b->texture || b->color[3] == 0)
            continue;
        float w = 0, h;
        if (i < ROOST_POOL_SIZE)
            billboard_size(b, i, &w, &h);
        b->depth_key = billboard_depth_key(back[0] * b->x + back[1] * b->y + back[2] * b->z + w);
        if (b->depth_key < camera_key)
            order[n++] = i;
    }
    radix_sort_by(order, scratch, n, [billboards](int32_t i) { return billboards[i].depth_key; });
    return n;
}

struct Ends {
    float lx, lz, rx, rz;
};

static Ends billboard_ends(const Billboard *b, int index, const float right[3], const float camera[3])
{
    float w, h;
    billboard_size(b, index, &w, &h);
    float half = w * 0.5f;
    float x = b->x - camera[0], z = b->z - camera[2];
    Ends e = {x - right[0] * half, z - right[2] * half, x + right[0] * half, z + right[2] * half};
    return e;
}

static float cross2(float ax, float az, float bx, float bz)
{
    return ax * bz - az * bx;
}

void billboard_batch_reorder(int32_t *order, int count, int lookahead, const Billboard *billboards,
                             const float right[3], const float camera[3])
{
    if (lookahead <= 1)
        return;
    // The window is typed at the console or read from the settings file: held
    // to the list so the search stays bounded and its end cannot overflow.
    if (lookahead > count)
        lookahead = count;
    for (int v = 0; v + 1 < count; v++) {
        TextureId texture = billboards[order[v]].texture;
        int found = -1;
        for (int p = v + 1; p < count && p <= v + lookahead - 1; p++) {
            if (billboards[order[p]].texture == texture) {
                found = p;
                break;
            }
        }
        if (found < v + 2)
            continue;
        Ends h = billboard_ends(&billboards[order[found]], order[found], right, camera);
        int overlap = 0;
        for (int p = v + 1; p < found && !overlap; p++) {
            Ends i = billboard_ends(&billboards[order[p]], order[p], right, camera);
            overlap = cross2(i.rx, i.rz, h.lx, h.lz) < 0 && cross2(h.rx, h.rz, i.lx, i.lz) < 0;
        }
        if (overlap)
            continue;
        int32_t moved = order[found];
        memmove(&order[v + 2], &order[v + 1], (size_t)(found - v - 1) * sizeof *order);
        order[v + 1] = moved;
    }
}

void billboards_draw(const float position[3], const float matrix[9])
{
    int count = g_billboards.count;
    if (count <= 0)
        return;
    // The order list keeps room for two entries per billboard (billboard_add);
    // refuse to draw rather than run past it if that ever fails.
    if (g_billboard_order.count < 2 * count || !g_billboard_order.data)
        return;
    Billboard *billboards = (Billboard *)g_billboards.data;
    int32_t *order = (int32_t *)g_billboard_order.data;
    int32_t *scratch = order + count;
    float back[3] = {matrix[2], matrix[5], matrix[8]};
    int n = billboard_order_build(billboards, count, position, back, order, scratch);
    float right[3] = {back[2], 0, -back[0]};
    float len = sqrtf(right[0] * right[0] + right[2] * right[2]);
    if (!(len > 0))
        return;
    right[0] /= len;
    right[2] /= len;
    billboard_batch_reorder(order, n, g_cfg_billboard_optimize_lookahead, billboards, right, position);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    TextureId bound = 0;
    int open = 0;
    for (int k = 0; k < n; k++) {
        const Billboard *b = &billboards[order[k]];
        if (b->texture != bound || !open) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, b->texture);
            g_texture_changes++;
            bound = b->texture;
            glBegin(GL_QUADS);
            open = 1;
        }
        float w, h;
        billboard_size(b, order[k], &w, &h);
        uint8_t alpha = b->color[3];
        if (order[k] < ROOST_POOL_SIZE) {
            // A roost sprite right at the camera covers the screen many times
            // over inside a cloud: nearer than its own size it is not drawn,
            // and out to three times that it fades in.
            float depth = back[0] * (position[0] - b->x) + back[1] * (position[1] - b->y) + back[2] * (position[2] - b->z);
            float nearness = w > 0 ? depth / w : 3.0f;
            if (!(nearness >= 1.0f))
                continue;
            if (nearness < 3.0f)
                alpha = (uint8_t)((float)alpha * (nearness - 1.0f) * 0.5f);
        }
        float sx = right[0] * w * 0.5f, sz = right[2] * w * 0.5f;
        glColor4ub(b->color[0], b->color[1], b->color[2], alpha);
        glTexCoord2f(0, 1);
        glVertex3f(b->x - sx, b->y, b->z - sz);
        glTexCoord2f(1, 1);
        glVertex3f(b->x + sx, b->y, b->z + sz);
        glTexCoord2f(1, 0);
        glVertex3f(b->x + sx, b->y + h, b->z + sz);
        glTexCoord2f(0, 0);
        glVertex3f(b->x - sx, b->y + h, b->z - sz);
    }
    if (open)
        glEnd();
    g_billboards_drawn = n;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}
