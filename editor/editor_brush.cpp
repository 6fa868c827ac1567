// The terrain brushes. Every target is computed from the reference heights
// (the terrain at the newest snapshot), and a sample is only rewritten when the
// new height lies farther from the reference than the one it has, so going
// over the same ground again within a stroke never piles up.
#include <cmath>
#include <cstdlib>

#include "editor/editor.h"
#include "files/services.h"
#include "ui/screen.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"

static int clamp_index(int v, int s)
{
    return v < 0 ? 0 : (v > s - 1 ? s - 1 : v);
}

// Coordinates outside the field take the nearest edge sample, so the smoothing disc can hang over
// the border.
static float reference_at(int x, int z)
{
    const Terrain *t = g_editor.edited_terrain;
    const int s = t->samples;
    return g_editor.reference_heights[(size_t)clamp_index(z, s) * s + clamp_index(x, s)];
}

// floor(a / d) for any sign of a.
static int64_t floor_div(int64_t a, int64_t d)
{
    // C++ division rounds toward zero, so a negative remainder needs one less: -1 / 4 gives 0 with
    // remainder -1, and the result is -1. This holds for positive d, which the callers keep to
    // powers of two.
    int64_t q = a / d;
    return (a % d != 0 && (a < 0)) ? q - 1 : q;
}

// The plane of the level-grid triangle holding sample-space point (fx, fz).
static float level_height(int level, double fx, double fz)
{
    const Terrain *t = g_editor.edited_terrain;
    // Level log2_tiles is the sample grid itself, and each level below doubles the cell. With
    // log2_tiles 8, level 6 has cells 4 samples wide.
    int shift = t->log2_tiles - level;
    if (shift < 0)
        shift = 0;
    if (shift > 30)
        shift = 30;
    const int64_t d = (int64_t)1 << shift;
    double bx = floor(fx), bz = floor(fz);
    const double limit = 4.0e9;
    // Limits the values before the conversion to int64_t, which is undefined for a double out of
    // range.
    bx = bx < -limit ? -limit : (bx > limit ? limit : bx);
    bz = bz < -limit ? -limit : (bz > limit ? limit : bz);
    int64_t cellx = floor_div((int64_t)bx, d), cellz = floor_div((int64_t)bz, d);
    int64_t cx = cellx * d, cz = cellz * d;
    double u = (fx - (double)cx) / (double)d, v = (fz - (double)cz) / (double)d;
    // Corners beyond the field use the nearest edge sample, while u and v still refer to the
    // unclamped cell.
    auto corner = [&](int64_t ox, int64_t oz) {
        int64_t x = cx + ox * d, z = cz + oz * d;
        const int s = t->samples;
        int xi = x < 0 ? 0 : (x > s - 1 ? s - 1 : (int)x);
        int zi = z < 0 ? 0 : (z > s - 1 ? s - 1 : (int)z);
        return (double)g_editor.reference_heights[(size_t)zi * s + xi];
    };
    double h00 = corner(0, 0), h10 = corner(1, 0), h01 = corner(0, 1), h11 = corner(1, 1);
    double h;
    // The diagonals alternate like a chessboard: cells whose two indices have equal parity split
    // one way, their neighbours the other. In an equal-parity cell with h00 0, h10 2 and h11 6,
    // the point u 0.5, v 0.25 gets 0 + 1 + 1 = 2.
    if (((cellx ^ cellz) & 1) == 0) {
        // Diagonal from (cx, cz) to (cx + d, cz + d).
        if (u >= v)
            h = h00 + u * (h10 - h00) + v * (h11 - h10);
        else
            h = h00 + v * (h01 - h00) + u * (h11 - h01);
    } else {
        // Diagonal from (cx + d, cz) to (cx, cz + d).
        if (u + v <= 1)
            h = h00 + u * (h10 - h00) + v * (h01 - h00);
        else
            h = h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
    }
    return (float)h;
}

// A sample on a corner of the level grid gets its own reference height back; one between corners
// gets the height of the triangle over it.
float reference_level_height_at_sample(int level, int x, int z)
{
    return level_height(level, (double)x, (double)z);
}

float reference_level_height(int level, float x, float z)
{
    const float sp = g_editor.edited_terrain->spacing;
    return level_height(level, (double)(x / sp), (double)(z / sp));
}

// Stores a brush result unless the terrain is locked against deformation.
static void height_store(Terrain *t, size_t at, float value)
{
    // Returning here leaves the change flags and the height range alone as well as the height.
    if (t->deform_lock)
        return;
    t->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
    // The range only widens here: lowering the highest sample does not bring max_height down.
    if (value > t->max_height)
        t->max_height = value;
    if (value < t->min_height)
        t->min_height = value;
    t->heights[at] = value;
}

static void pointer_world(float *x, float *z)
{
    editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, x, z);
}

// A range test, so the four gradient painting modes must stay next to each other in EditorMode.
static int is_gradient_mode(int mode)
{
    return mode >= MODE_GRADIENT_LINEAR_PAINT && mode <= MODE_GRADIENT_RADIAL_ADD;
}

// The Smooth kernel: a disc of U rows each side, row j spanning
// x - half[|j|] .. x + half[|j|]; the sum runs along a row in double so it
// stays equal to a fresh mean however long the row.
struct SmoothKernel {
    int u;
    int *half;
    double sum;
    int count;
    int last_x, last_z; // the sample the sum is for; last_x -2 = none
};

// Sums the whole disc afresh. Clamped samples beyond the border count too, so the count depends
// only on the kernel's shape and not on its place.
static void kernel_full(SmoothKernel *k, int x, int z)
{
    k->sum = 0;
    k->count = 0;
    for (int j = -(k->u - 1); j <= k->u - 1; j++) {
        int h = k->half[abs(j)];
        for (int i = x - h; i <= x + h; i++) {
            k->sum += reference_at(i, z + j);
            k->count++;
        }
    }
    k->last_x = x;
    k->last_z = z;
}

// One step to the right along a row only swaps the ends of each disc row, and the count stays. A
// new row, or a gap where samples lay outside the brush, needs the full sum.
static float kernel_mean(SmoothKernel *k, int x, int z)
{
    if (k->last_x != -2 && z == k->last_z && x == k->last_x + 1) {
        for (int j = -(k->u - 1); j <= k->u - 1; j++) {
            int h = k->half[abs(j)];
            // With h 2 and x now 10, the old row spanned 7 to 11 and the new one spans 8 to 12, so
            // 7 leaves and 12 enters.
            k->sum -= reference_at(x - h - 1, z + j);
            k->sum += reference_at(x + h, z + j);
        }
        k->last_x = x;
    } else {
        kernel_full(k, x, z);
    }
    return (float)(k->sum / k->count);
}

// Averages the finest reference surface from the point along the unit direction (ux, uz), every
// half sample over amount samples. The first reading is unconditional, so count is at least 1.
// With amount 4 and spacing 1 it reads t = 0 to 3.5, eight heights.
static float smudge_mean(float wx, float wz, float ux, float uz, float amount, float sp)
{
    const int n = g_editor.edited_terrain->log2_tiles;
    double sum = 0;
    int count = 0;
    float t = 0;
    const float step = sp * 0.5f;
    const float end = amount * sp;
    // Bounded so a huge "Strength" cannot stall a tick.
    do {
        sum += reference_level_height(n, wx + t * ux, wz + t * uz);
        count++;
        t += step;
    } while (t < end && count < 1 << 16);
    return (float)(sum / count);
}

// Sweeps the brush from the pointer's last acting place to its present one, blends each covered
// sample from its reference height toward the mode's target, then relights the touched box.
void editor_brush_tick()
{
    EditorState *e = &g_editor;
    Terrain *t = e->edited_terrain;
    if (!e->open || !t)
        return;
    // The count rises even on ticks that do nothing; counts 0, 32, 64 act, so a count of 0 takes
    // effect at once.
    int m = e->press_ticks;
    e->press_ticks++;
    if (m % BRUSH_TICKS != 0)
        return;
    float px, pz;
    pointer_world(&px, &pz);
    const float k = editor_world_per_pixel();
    const float R = (float)g_ed_radius.value * k;
    const float Rf = (float)(g_ed_radius.value * g_ed_focus.value) * k;
    // Strength is an exponent: 0 gives 1, 3 gives 8, -1 gives 0.5. F then serves as a height for
    // Raise and Lower, a radius in samples for Smooth, a length in samples for Smudge and a
    // fraction per action for the gradients.
    const float F = (float)pow(2.0, g_ed_strength.value);
    const int mode = e->mode;
    float ux = 0, uz = 0;
    if (mode == MODE_SMUDGE) {
        float sx = e->smudge_x - px, sz = e->smudge_z - pz;
        float dist = sqrtf(sx * sx + sz * sz);
        // Too short a move gives no usable direction. Returning before the line start is updated
        // lets the next action sweep the skipped stretch too.
        if (dist < 1)
            return;
        ux = sx / dist;
        uz = sz / dist;
        // The smudge point trails the pointer by one unit on the side it came from, so heights are
        // drawn from behind the movement.
        e->smudge_x = px + ux;
        e->smudge_z = pz + uz;
    }
    float ax = px, az = pz;
    // A negative start means no earlier position, so both ends coincide and the swept shape is a
    // plain disc.
    if (e->line_start_x >= 0) {
        ax = e->line_start_x;
        az = e->line_start_z;
    }
    const float bx = px, bz = pz;
    e->line_start_x = px;
    e->line_start_z = pz;

    const int s = t->samples;
    const float sp = t->spacing;
    // Bounds the value before the cast to int. The negated test also catches NaN, which becomes -1
    // and is then clamped to 0.
    auto to_index = [&](double v) {
        if (!(v > -1e9))
            return -1;
        if (v > 1e9)
            return s;
        return (int)v;
    };
    int x0 = clamp_index(to_index(floor(((ax < bx ? ax : bx) - R) / sp)), s);
    int x1 = clamp_index(to_index(ceil(((ax > bx ? ax : bx) + R) / sp)), s);
    int z0 = clamp_index(to_index(floor(((az < bz ? az : bz) - R) / sp)), s);
    int z1 = clamp_index(to_index(ceil(((az > bz ? az : bz) + R) / sp)), s);

    SmoothKernel kernel = {};
    if (mode == MODE_SMOOTH) {
        int u = (int)F;
        kernel.u = u < 1 ? 1 : (u > SMOOTH_MAX_RADIUS ? SMOOTH_MAX_RADIUS : u);
        kernel.half = (int *)xmalloc_array((size_t)kernel.u, sizeof(int));
        // Half-widths of the disc rows. For u 3 they are 3, 2, 2, so the rows hold 7, 5 and 5
        // samples, and 27 in all with both sides.
        for (int i = 0; i < kernel.u; i++)
            kernel.half[i] = (int)sqrtf((float)(kernel.u * kernel.u - i * i));
        kernel.last_x = -2;
    }
    const float lx = bx - ax, lz = bz - az;
    const float l2 = lx * lx + lz * lz;
    const int submode = g_ed_submode.index;
    for (int z = z0; z <= z1; z++) {
        for (int x = x0; x <= x1; x++) {
            const float wx = (float)x * sp, wz = (float)z * sp;
            const size_t at = (size_t)z * s + x;
            const float ref = e->reference_heights[at];
            // The projection on the swept line, still multiplied by its squared length. With both
            // ends equal, tt and l2 are 0 and the first branch is taken, so the division by l2 is
            // never reached.
            float tt = (wx - ax) * lx + (wz - az) * lz;
            float dx, dz;
            if (tt >= l2) {
                dx = wx - bx;
                dz = wz - bz;
            } else if (tt > 0) {
                dx = wx - (ax + tt / l2 * lx);
                dz = wz - (az + tt / l2 * lz);
            } else {
                dx = wx - ax;
                dz = wz - az;
            }
            const float d = sqrtf(dx * dx + dz * dz);
            if (!(d < R))
                continue;
            float c = 1;
            if (!(d < Rf)) {
                // Reached only with Rf <= d < R, so the divisor is positive. The weight falls
                // smoothly from 1 at q 0 through 0.5 at q 0.5 to 0 at the rim.
                float q = (d - Rf) / (R - Rf);
                c = 2 * q * q * q - 3 * q * q + 1;
            }
            float target;
            switch (mode) {
            case MODE_RAISE: target = ref + F; break;
            case MODE_LOWER: target = ref - F; break;
            case MODE_SMOOTH: target = kernel_mean(&kernel, x, z); break;
            case MODE_SMUDGE: target = smudge_mean(wx, wz, ux, uz, F, sp); break;
            case MODE_GRADIENT_LINEAR_PAINT: target = gradient_linear_height(wx, wz); break;
            case MODE_GRADIENT_LINEAR_ADD: target = gradient_linear_height(wx, wz) + ref; break;
            case MODE_GRADIENT_RADIAL_PAINT: target = gradient_radial_height(wx, wz); break;
            case MODE_GRADIENT_RADIAL_ADD: target = gradient_radial_height(wx, wz) + ref; break;
            default: target = ref; break;
            }
            float value = ref + (target - ref) * c;
            const float cur = t->heights[at];
            // Distance counts regardless of direction: with reference 10 and present height 12, a
            // new value of 9 is skipped because 1 is less than 2.
            if (fabsf(value - ref) <= fabsf(cur - ref))
                continue;
            if (is_gradient_mode(mode)) {
                // Gradients approach their target in steps. With reference 0, value 8 and f 0.25,
                // successive actions give 2, 4, 6 and 8, and the test above then stops them.
                float f = F < 0 ? 0 : (F > 1 ? 1 : F);
                float lim = cur + (value - ref) * f;
                if (value - ref >= 0)
                    value = value < lim ? value : lim;
                else
                    value = value > lim ? value : lim;
            }
            // A result on the forbidden side becomes the reference height itself, so the sample
            // can go back to the snapshot but not past it.
            if (submode == SUBMODE_RAISE_ONLY)
                value = value > ref ? value : ref;
            else if (submode == SUBMODE_LOWER_ONLY)
                value = value < ref ? value : ref;
            height_store(t, at, value);
        }
    }
    // Only Smooth allocates this; in the other modes it is null, which free accepts.
    free(kernel.half);
    e->snapshot_pending = 1;
    e->status_text = "Update needed!";
    terrain_relight_rect(t, x0, z0, x1, z1);
    t->change_counter++;
}

// Replaces the coarse cell under the pointer by the two flat triangles spanned by its reference
// corners. Working from the reference keeps repeated snaps from building on each other.
void editor_snap_tick()
{
    EditorState *e = &g_editor;
    Terrain *t = e->edited_terrain;
    if (!e->open || !t)
        return;
    int m = e->press_ticks;
    e->press_ticks++;
    if (m % SNAP_TICKS != 0)
        return;
    float px, pz;
    pointer_world(&px, &pz);
    const float F = (float)pow(2.0, g_ed_strength.value);
    const float sp = t->spacing;
    const int n = t->log2_tiles;
    int c = 0;
    // Picks the smallest power-of-two cell at least F wide, up to the whole field. With spacing 1
    // and F 8, c becomes 3 and the cell 8 samples wide.
    if (sp < F) {
        c = 1;
        // The level never goes below 0: a cell is at most the whole field.
        while (sp * (float)pow(2.0, c) < F && c < n)
            c++;
    }
    const int d = 1 << c;
    const int level = n - c;
    const int s = t->samples;
    // Rounds down to a multiple of d: with d 8, sample 13 gives 8 and -3 gives -8.
    auto cell_start = [&](float v) {
        double q = floor((double)v / sp);
        q = q < -1e9 ? -1e9 : (q > 1e9 ? 1e9 : q);
        return (int)(floor_div((int64_t)q, d) * d);
    };
    int bx = cell_start(px), bz = cell_start(pz);
    int x0 = clamp_index(bx, s), x1 = clamp_index(bx + d, s);
    int z0 = clamp_index(bz, s), z1 = clamp_index(bz + d, s);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            height_store(t, (size_t)z * s + x, reference_level_height_at_sample(level, x, z));
    e->snapshot_pending = 1;
    e->status_text = "Update needed!";
    terrain_relight_rect(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
    t->change_counter++;
}
