// Placing and shaping gradients with the pointer, and the gradient panel
// buttons. Also the view measures and random numbers every tool shares.
#include "editor/editor_tools.h"

#include <cmath>
#include <cstring>

#include "files/services.h"
#include "terrain/terrain.h"

// Selects, places, turns and shapes height gradients with the pointer, and carries out the panel's
// copy and set-from-terrain buttons. A gradient is an axis from A (x0, z0) to B (x1, z1) plus a
// profile in two parallel arrays, points and segment types, which must keep equal lengths. A press
// stores what it grabbed in g_editor.drag_kind and the chosen indices in selected_gradient and
// selected_point; the drag functions read these on later ticks, so the press has to come first.
// The view scale, random numbers and array edits near the top hold no gradient state.
#define HIDDEN_RECT {-1, -1, -1, -1}
static const char *const SEGMENT_OPTIONS[] = {"Line", "Curve"};
ChoiceWidget g_ed_segment_type = {"Segment Type", SEGMENT_OPTIONS, 2, SEGMENT_LINE, HIDDEN_RECT};
SliderWidget g_ed_granularity = {"Granularity", 0, 0.0625, 0, 1, HIDDEN_RECT, 0, 0};

// The copy lies this many feet to the right of the original's axis.
#define COPY_OFFSET 10.0f

// One hundredth of the visible width, since a zoom unit halves the view, but at least 1. An extent
// of 1000 gives 10 at zoom 0 and 1.25 at zoom 3; at zoom 4 the 0.625 is raised to 1.
float editor_marker_scale()
{
    const Terrain *t = g_editor.edited_terrain;
    float extent = t ? t->extent : 0;
    float m = 0.01f * extent / (float)pow(2.0, g_ed_zoom.value);
    return m > 1 ? m : 1;
}

float editor_pick_radius()
{
    return 0.5f * editor_marker_scale();
}

static uint32_t s_random_state = 1;

void editor_random_seed(uint32_t seed)
{
    s_random_state = seed;
}

// A linear congruential step; the unsigned overflow wraps by definition, so equal seeds repeat the
// same sequence. The low 16 bits are dropped because they cycle with short periods: state 1
// becomes 1103527590, whose upper half is 16838 before the mask. EDITOR_RANDOM_MAX serves as a bit
// mask, so it must be one less than a power of two to give an unbroken range.
int editor_random()
{
    s_random_state = s_random_state * 1103515245u + 12345u;
    return (int)((s_random_state >> 16) & EDITOR_RANDOM_MAX);
}

// Grows the array by one slot, then shifts the tail up to open position at; at equal to count
// appends. A null element leaves the new slot zeroed. The element must not point into the array
// itself, as growing can move the storage before the copy is made.
int editor_array_insert(GrowArray *array, int at, const void *element)
{
    if (at < 0 || at > array->count || !grow_array_append(array, nullptr))
        return 0;
    // Read after the append, which may have moved the data. The count already includes the new
    // slot: inserting at 1 into four elements moves 5 - 1 - 1 = 3.
    char *data = (char *)array->data;
    size_t size = (size_t)array->element_size;
    memmove(data + (size_t)(at + 1) * size, data + (size_t)at * size, (size_t)(array->count - 1 - at) * size);
    if (element)
        memcpy(data + (size_t)at * size, element, size);
    else
        memset(data + (size_t)at * size, 0, size);
    return 1;
}

void editor_array_remove(GrowArray *array, int at)
{
    if (at < 0 || at >= array->count)
        return;
    char *data = (char *)array->data;
    size_t size = (size_t)array->element_size;
    memmove(data + (size_t)at * size, data + (size_t)(at + 1) * size, (size_t)(array->count - 1 - at) * size);
    array->count--;
}

void editor_mark_modified()
{
    // An assignment, not an OR: both bits are set and whatever else change_flags held is replaced.
    if (g_editor.edited_terrain)
        g_editor.edited_terrain->change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
}

static float distance2(float ax, float az, float bx, float bz)
{
    float dx = ax - bx, dz = az - bz;
    return sqrtf(dx * dx + dz * dz);
}

// Both arrays the same length, as every operation here assumes.
static int profile_count(const Gradient *g)
{
    // Taking the smaller count keeps an index below it valid in both arrays.
    return g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
}

static GradientPoint *profile_points(Gradient *g)
{
    return (GradientPoint *)g->points.data;
}

static uint8_t *profile_types(Gradient *g)
{
    return (uint8_t *)g->segment_types.data;
}

// Flat means at most two points, none with a height; an empty profile counts too. Such a gradient
// has no shape to preserve, so its ends may be dragged freely.
static int gradient_is_flat(Gradient *g)
{
    int n = profile_count(g);
    if (n > 2)
        return 0;
    for (int i = 0; i < n; i++)
        if (profile_points(g)[i].height != 0)
            return 0;
    return 1;
}

// Both arrays lose the same index, otherwise later segment types would slide onto the wrong
// points.
static void profile_remove(Gradient *g, int k)
{
    editor_array_remove(&g->points, k);
    editor_array_remove(&g->segment_types, k);
}

// The loop runs on after a hit, so where ends overlap the gradient with the highest index wins. A
// miss leaves the selection alone.
int gradient_pick(float cx, float cz)
{
    EditorState *e = &g_editor;
    const float r = editor_pick_radius();
    const Gradient *all = (const Gradient *)e->gradients.data;
    int found = 0;
    for (int i = 0; all && i < e->gradients.count; i++) {
        const Gradient *g = &all[i];
        if (distance2(cx, cz, g->x0, g->z0) <= r || distance2(cx, cz, g->x1, g->z1) <= r) {
            e->selected_gradient = i;
            found = 1;
        }
    }
    // The point index belonged to the previously selected profile.
    if (found)
        e->selected_point = -1;
    return found;
}

int gradient_placement_press(float cx, float cz)
{
    EditorState *e = &g_editor;
    Gradient *g = gradient_selected();
    if (!g)
        return 0;
    // The selected gradient's own ends come before any other gradient, and A before B when both
    // are in reach. Picking another gradient leaves drag_kind at 0, so that press selects without
    // also dragging.
    const float r = editor_pick_radius();
    if (distance2(cx, cz, g->x0, g->z0) <= r) {
        e->drag_kind = 1;
    } else if (distance2(cx, cz, g->x1, g->z1) <= r) {
        e->drag_kind = 2;
    } else {
        e->drag_kind = 0;
        gradient_pick(cx, cz);
    }
    return 1;
}

// How an end moves depends on the profile. On a flat gradient the grabbed end follows the pointer
// and the other stays; on a shaped one, dragging A shifts the whole axis and dragging B turns it
// about A.
int gradient_placement_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    Gradient *g = gradient_selected();
    if (!g || (e->drag_kind != 1 && e->drag_kind != 2))
        return 0;
    editor_mark_modified();
    const int flat = gradient_is_flat(g);
    if (e->drag_kind == 1) {
        if (!flat) {
            // B is shifted before A is overwritten, because the shift is measured from A's old
            // position.
            g->x1 += cx - g->x0;
            g->z1 += cz - g->z0;
        }
        g->x0 = cx;
        g->z0 = cz;
        return 1;
    }
    if (flat) {
        g->x1 = cx;
        g->z1 = cz;
        return 1;
    }
    // Turning about A keeps the profile's length; on A itself there is no direction to turn to.
    float dx = cx - g->x0, dz = cz - g->z0;
    float len = sqrtf(dx * dx + dz * dz);
    int n = profile_count(g);
    if (len == 0 || n < 1)
        return 1;
    // The last point's distance is the profile's length. With A at (0, 0), length 50 and the
    // pointer at (6, 8), len is 10 and B lands on (30, 40).
    float length = profile_points(g)[n - 1].distance;
    g->x1 = g->x0 + dx / len * length;
    g->z1 = g->z0 + dz / len * length;
    return 1;
}

int gradient_placement_release()
{
    Gradient *g = gradient_selected();
    // Dragging a flat gradient moved its ends without touching the profile points, so
    // gradient_flatten is called once the drag is over.
    if (g_editor.drag_kind == 0 || !g || !gradient_is_flat(g))
        return 0;
    gradient_flatten();
    return 1;
}

static void show_segment_type(Gradient *g, int k)
{
    if (k >= 0 && k < g->segment_types.count)
        g_ed_segment_type.index = profile_types(g)[k] == SEGMENT_CURVE ? SEGMENT_CURVE : SEGMENT_LINE;
}

// Grabs the first point within reach; failing that, a press between two neighbouring points
// inserts a new one there and grabs it at once. The result is 1 whenever a gradient is selected,
// even if nothing was hit.
int gradient_point_pick(float cx, float cz)
{
    EditorState *e = &g_editor;
    Gradient *g = gradient_selected();
    if (!g)
        return 0;
    const float r = editor_pick_radius();
    const int n = profile_count(g);
    // The profile graph: point (d, h) at world (x0 + d, z0 - h).
    for (int i = 0; i < n; i++) {
        const GradientPoint *p = &profile_points(g)[i];
        if (distance2(cx, cz, g->x0 + p->distance, g->z0 - p->height) <= r) {
            e->selected_point = i;
            e->drag_kind = 1;
            show_segment_type(g, i);
            return 1;
        }
    }
    e->drag_kind = 0;
    if (n < 2)
        return 1;
    for (int i = 1; i < n; i++) {
        const GradientPoint *p = profile_points(g);
        // Strict on both sides, so no two points ever get the same distance here; slopes divide by
        // the difference.
        if (!(g->x0 + p[i - 1].distance < cx && cx < g->x0 + p[i].distance))
            continue;
        // The graph mapping reversed: with the origin at (100, 50), a press at (130, 45) becomes
        // distance 30, height 5.
        GradientPoint q = {cx - g->x0, g->z0 - cz};
        // Type i belongs to the segment from point i to i + 1, so both halves of the split segment
        // keep its type. The local copy stays valid when the insert moves the array.
        uint8_t type = profile_types(g)[i - 1];
        if (!editor_array_insert(&g->points, i, &q))
            return 1;
        if (!editor_array_insert(&g->segment_types, i, &type)) {
            // Takes the point back out so the arrays stay the same length.
            editor_array_remove(&g->points, i);
            return 1;
        }
        editor_mark_modified();
        e->selected_point = i;
        e->drag_kind = 1;
        show_segment_type(g, i);
        return 1;
    }
    return 1;
}

static float snap(float v, float grain)
{
    return floorf(v / grain + 0.5f) * grain;
}

int gradient_point_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    Gradient *g = gradient_selected();
    const int n = g ? profile_count(g) : 0;
    const int k = e->selected_point;
    if (!g || e->drag_kind != 1 || k < 0 || k >= n)
        return 0;
    editor_mark_modified();
    float d = cx - g->x0, h = g->z0 - cz;
    const float grain = (float)g_ed_granularity.value;
    if (grain != 0) {
        d = snap(d, grain);
        h = snap(h, grain);
    }
    GradientPoint *p = profile_points(g);
    // The end points change height alone, which keeps the profile starting at 0 and its length
    // unchanged.
    if (k == 0 || k == n - 1) {
        p[k].height = h;
    } else if (p[k - 1].distance < d && d < p[k + 1].distance) {
        p[k].distance = d;
        p[k].height = h;
    } else {
        // A point pulled onto or past a neighbour is deleted. Snapping can cause this too, by
        // rounding the distance onto the neighbour's. The drag ends here, since index k now names
        // the following point.
        profile_remove(g, k);
        e->drag_kind = 0;
        e->selected_point = -1;
    }
    return 1;
}

int gradient_segment_type_apply()
{
    Gradient *g = gradient_selected();
    const int k = g_editor.selected_point;
    if (!g || k < 0 || k >= g->segment_types.count)
        return 0;
    profile_types(g)[k] = (uint8_t)(g_ed_segment_type.index == SEGMENT_CURVE ? SEGMENT_CURVE : SEGMENT_LINE);
    editor_mark_modified();
    return 1;
}

int gradient_copy()
{
    EditorState *e = &g_editor;
    Gradient *old = gradient_selected();
    if (!old) {
        e->status_text = "No gradient selected";
        return 0;
    }
    const float dx = old->x1 - old->x0, dz = old->z1 - old->z0;
    const float length = sqrtf(dx * dx + dz * dz);
    if (length == 0)
        return 0; // no side to copy it to
    const int from = e->selected_gradient;
    // The axis direction turned a quarter and scaled to the offset: an axis along +x moves the
    // copy by -10 in z, one along +z by +10 in x.
    const float ox = COPY_OFFSET * dz / length, oz = -COPY_OFFSET * dx / length;
    gradient_new();
    Gradient *copy = gradient_selected();
    // An unchanged selection means no new gradient was added, and writing on would overwrite the
    // original.
    if (!copy || e->selected_gradient == from)
        return 0;
    // gradient_new may have moved the array: find the original again.
    old = (Gradient *)e->gradients.data + from;
    copy->x0 = old->x0 + ox;
    copy->z0 = old->z0 + oz;
    copy->x1 = old->x1 + ox;
    copy->z1 = old->z1 + oz;
    copy->points.count = 0;
    copy->segment_types.count = 0;
    const int n = profile_count(old);
    for (int i = 0; i < n; i++) {
        if (!grow_array_append(&copy->points, profile_points(old) + i))
            break;
        if (!grow_array_append(&copy->segment_types, profile_types(old) + i)) {
            // Drops the point that got no type; a copy cut short by a failed append still has
            // matching arrays.
            copy->points.count--;
            break;
        }
    }
    editor_mark_modified();
    return 1;
}

static float run_slope(const GradientPoint *p, int a, int b)
{
    return (p[b].height - p[a].height) / (p[b].distance - p[a].distance);
}

static void profile_append(Gradient *g, float d, float h, uint8_t type)
{
    GradientPoint p = {d, h};
    if (!grow_array_append(&g->points, &p))
        return;
    if (!grow_array_append(&g->segment_types, &type))
        g->points.count--;
}

// Rebuilds the selected profile from the reference heights under its axis, then thins it: dense
// samples first, straight runs merged next, near-redundant curve points last.
int gradient_set_from_terrain()
{
    EditorState *e = &g_editor;
    editor_mark_modified();
    Gradient *g = gradient_selected();
    const Terrain *t = e->edited_terrain;
    if (!g || !t || !e->reference_heights)
        return 0;
    const float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    const float length = sqrtf(ax * ax + az * az);
    const float s = t->spacing;
    // A gradient read from "edinfo" may be absurdly long. One on the map is at
    // most its diagonal long; four map widths of samples bound the work.
    if (!(length > 0) || !(s > 0) || !(length / s <= 4.0f * (float)t->samples))
        return 0;
    const int level = t->log2_tiles;

    // 1. Samples a spacing apart, then the end point; one closer than half a
    // spacing to the end would make a needlessly short last segment.
    g->points.count = 0;
    g->segment_types.count = 0;
    for (float d = 0; d < length; d += s) {
        // With spacing 1 and length 10.3, the sample at 10 is skipped and the end follows 9; with
        // length 10.7 it stays. The d > 0 test keeps the start point on very short gradients.
        if (d > 0 && length - d < 0.5f * s)
            break;
        float x = g->x0 + ax * d / length, z = g->z0 + az * d / length;
        profile_append(g, d, reference_level_height(level, x, z), SEGMENT_LINE);
        // Once d is so large that adding s no longer changes it, the loop would not end.
        if (d + s <= d)
            break;
    }
    profile_append(g, length, reference_level_height(level, g->x1, g->z1), SEGMENT_LINE);

    // 2. Curves everywhere at first.
    int n = profile_count(g);
    for (int i = 0; i < n; i++)
        profile_types(g)[i] = SEGMENT_CURVE;

    // 3. Long straight runs become one line segment.
    const float epsilon = 1.0f / 8192.0f;
    int f = n - 1;
    while (f > 1) {
        const GradientPoint *p = profile_points(g);
        int k = f - 2;
        // Walks back from the run's end f while the next segment's slope matches the mean slope
        // from there to f, leaving r as the run's first point.
        while (k >= 0 && fabsf(run_slope(p, k, k + 1) - run_slope(p, k + 1, f)) < epsilon)
            k--;
        int r = k + 1;
        // Needs two segments and about 2.83 spacings, so two full steps are too short. Heights 0,
        // 0, 0, 0, 1, 3 at spacing 1 merge the first four points into one line from 0 to 3 and
        // leave the rest.
        if (f - r >= 2 && p[f].distance - p[r].distance >= 2.8284271247461903 * s) {
            // From the back, so the indices still to be removed stay valid.
            for (int i = f - 1; i > r; i--)
                profile_remove(g, i);
            profile_types(g)[r] = SEGMENT_LINE;
            f = r;
        } else {
            f--;
        }
    }

    // 4. Points the curves would pass close to anyway go, tolerance growing.
    const float tolerances[] = {1.0f / 128, 1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4};
    for (float tau : tolerances) {
        for (int k = profile_count(g) - 2; k >= 1; k--) {
            const GradientPoint *p = profile_points(g);
            const uint8_t *types = profile_types(g);
            // A point touching a line segment is kept, as removing it would move that line's end.
            if (types[k - 1] != SEGMENT_CURVE || types[k] != SEGMENT_CURVE)
                continue;
            // Height of the straight line between the neighbours at this distance: neighbours (2,
            // 1) and (6, 3) give 1.5 at distance 3. Earlier removals change who the neighbours
            // are.
            float between = p[k - 1].height + (p[k].distance - p[k - 1].distance) /
                                                  (p[k + 1].distance - p[k - 1].distance) *
                                                  (p[k + 1].height - p[k - 1].height);
            if (fabsf(p[k].height - between) < tau)
                profile_remove(g, k);
        }
    }
    e->selected_point = -1;
    return 1;
}
