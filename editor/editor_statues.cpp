// Statues mode: moving, turning, deleting, copying, spacing out and snapping
// the placed meshes. The starting-gate statues (before the file's first one)
// can be moved but never deleted; while the terrain is locked against
// deformation statues can only be picked.
#include "editor/editor_tools.h"

#include <cmath>
#include <cstdlib>

#include "files/shape.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/statue.h"

static const float PI = 3.14159265358979f;

static Statue *statue_at(int i)
{
    return (Statue *)g_statues.data + i;
}

static int statue_valid(int i)
{
    return g_statues.data && i >= 0 && i < g_statues.count;
}

static int deform_locked()
{
    const Terrain *t = g_editor.edited_terrain;
    return t && t->deform_lock;
}

// Where the turning handle of a statue lies.
static void statue_handle(const Statue *s, float *hx, float *hz)
{
    // The heading points from the handle to the statue: at angle 0 the handle lies at z - arm, and
    // statue_drag gets the angle back with atan2f from the same two differences.
    float arm = 4 * editor_marker_scale();
    *hx = s->x - arm * sinf(s->angle);
    *hz = s->z - arm * cosf(s->angle);
}

// Turns a statue to heading b, keeping the kind of standing its angle encodes:
// an upright statue stays upright, a camera-facing one does not turn at all.
static void statue_turn(Statue *s, float b)
{
    if (s->angle >= STATUE_FACING_ANGLE)
        return;
    // q is the heading as a fraction of a turn, which brings a into -PI to PI: b = 1.5 PI gives q
    // = 1.25, kept as 0.25, and a = -0.5 PI.
    float q = (b + PI) / (2 * PI);
    q -= floorf(q);
    float a = q * 2 * PI - PI;
    // An angle of -2 PI or less marks an upright statue; taking off 4 PI, two whole turns, keeps
    // the direction and leaves the result at -3 PI or below, still in that range.
    s->angle = s->angle > -2 * PI ? a : a - 4 * PI;
}

int statue_pick(float cx, float cz)
{
    EditorState *e = &g_editor;
    const float r = editor_pick_radius();
    // Statues are tried before handles, so a handle lying over another statue cannot take the
    // click. Within each pass the lowest index wins, not the nearest.
    for (int i = 0; g_statues.data && i < g_statues.count; i++) {
        const Statue *s = statue_at(i);
        if (hypotf(s->x - cx, s->z - cz) < r) {
            e->drag_kind = 1;
            e->selected_statue = i;
            return 1;
        }
    }
    for (int i = 0; g_statues.data && i < g_statues.count; i++) {
        float hx, hz;
        statue_handle(statue_at(i), &hx, &hz);
        if (hypotf(hx - cx, hz - cz) < r) {
            e->drag_kind = 2;
            e->selected_statue = i;
            return 1;
        }
    }
    e->drag_kind = 0;
    e->selected_statue = -1;
    return 0;
}

int statue_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    if (!statue_valid(e->selected_statue) || deform_locked())
        return 0;
    Statue *s = statue_at(e->selected_statue);
    if (e->drag_kind == 1) {
        s->x = cx;
        s->z = cz;
        statue_reseat(s);
        statue_grid_rebuild();
    } else if (e->drag_kind == 2) {
        // Refused before editor_mark_modified is reached, because statue_turn would change
        // nothing.
        if (s->angle >= STATUE_FACING_ANGLE)
            return 0;
        statue_turn(s, atan2f(s->x - cx, s->z - cz));
        statue_reseat(s);
    } else {
        return 0;
    }
    editor_mark_modified();
    return 1;
}

int statue_delete_at_cursor(float cx, float cz)
{
    if (deform_locked() || !g_statues.data)
        return 0;
    const float r = editor_pick_radius();
    int first = g_first_file_statue < 0 ? 0 : g_first_file_statue;
    for (int i = first; i < g_statues.count; i++) {
        Statue *s = statue_at(i);
        if (hypotf(s->x - cx, s->z - cz) < r) {
            free(s->shape);
            s->shape = nullptr;
            editor_array_remove(&g_statues, i);
            statue_grid_rebuild();
            editor_mark_modified();
            return 1;
        }
    }
    return 0;
}

int statue_copy_to_cursor(float cx, float cz)
{
    const int sel = g_editor.selected_statue;
    if (!statue_valid(sel) || deform_locked())
        return 0;
    // Copied by value, because statue_add adds to the array this entry lies in and may move it.
    // Model, texture and shape are passed on by name, null where the source has none.
    const Statue src = *statue_at(sel);
    const char *model = src.model ? model_name(src.model) : nullptr;
    const char *texture = src.texture ? texture_name(src.texture) : nullptr;
    const char *shape = src.shape ? shape_name(src.shape) : nullptr;
    const int before = g_statues.count;
    statue_add(cx, src.height_offset, cz, src.angle, model, texture, shape);
    if (g_statues.count == before)
        return 0;
    statue_grid_rebuild();
    editor_mark_modified();
    return 1;
}

int statues_interpolate()
{
    EditorState *e = &g_editor;
    const int s = e->selected_statue, n = g_statues.count;
    if (!g_statues.data || s < 0 || s > n - 3 || deform_locked())
        return 0;
    const Statue *from = statue_at(s);
    // The whole run up to the last statue is checked before any of them moves, so a mismatch
    // leaves the positions as they were.
    for (int i = s + 1; i < n; i++) {
        const Statue *q = statue_at(i);
        if (q->model != from->model || q->texture != from->texture) {
            e->status_text = "Bad match for interpolate!";
            return 0;
        }
    }
    const Statue *last = statue_at(n - 1);
    for (int i = s + 1; i <= n - 2; i++) {
        Statue *q = statue_at(i);
        // With s = 6 and n = 10, statues 7 and 8 land at 1/3 and 2/3 of the way to statue 9; both
        // ends stay put.
        float t = (float)(i - s) / (float)(n - 1 - s);
        q->x = from->x + t * (last->x - from->x);
        q->z = from->z + t * (last->z - from->z);
        statue_reseat(q);
    }
    statue_grid_rebuild();
    editor_mark_modified();
    return 1;
}

int statue_snap_to_gradient()
{
    EditorState *e = &g_editor;
    Gradient *g = gradient_selected();
    if (!g || !statue_valid(e->selected_statue) || deform_locked())
        return 0;
    const int n = g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
    Statue *s = statue_at(e->selected_statue);
    const float vx = s->x - g->x0, vz = s->z - g->z0;
    const float r = hypotf(vx, vz);
    const float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    const float aa = ax * ax + az * az;
    // On the start point, or along an axis of no length, there is no direction to snap along.
    if (n < 1 || r == 0 || aa == 0)
        return 0;
    // along is not limited to 0..1, so px, pz is the foot of the perpendicular on the endless line
    // through the axis, relative to the start point; w is the statue's distance from that line.
    const float along = (vx * ax + vz * az) / aa;
    const float px = ax * along, pz = az * along;
    const float w = hypotf(px - vx, pz - vz);
    const GradientPoint *points = (const GradientPoint *)g->points.data;
    float best = points[0].distance;
    for (int i = 1; i < n; i++)
        if (fabsf(points[i].distance - r) < fabsf(best - r))
            best = points[i].distance;
    const float delta = best - r;
    // Each point stands for a circle round the start point. The nearer of circle and axis line
    // wins, the circle on a tie. With the start at 0,0, the axis to 10,0 and point distances 0 and
    // 12, a statue at 6,8 has r = 10, w = 8 and delta = 2 and goes to 7.2,9.6; one at 6,1 has w =
    // 1 and goes to 6,0.
    if (w >= fabsf(delta)) {
        // This heading puts the handle along the circle's tangent; the one in the other branch
        // puts it along the axis line, away from the start point.
        statue_turn(s, atan2f(-vz, vx));
        s->x = g->x0 + vx * (best / r);
        s->z = g->z0 + vz * (best / r);
    } else {
        statue_turn(s, atan2f(-px, -pz));
        s->x = g->x0 + px;
        s->z = g->z0 + pz;
    }
    statue_reseat(s);
    statue_grid_rebuild();
    editor_mark_modified();
    return 1;
}
