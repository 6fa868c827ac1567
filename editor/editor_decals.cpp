// Decals mode: picking, moving, turning, stamping, painting trails, grouping
// and deleting ground decals. The decal array is in drawing order and the
// decal index is kept in step with every change: an insertion renumbers the
// index and enters the new decal, a removal leaves the index and renumbers
// it, a move or turn leaves and re-enters it. The current decal and the
// selection (a group of other decals that follows it) are array indices,
// adjusted with every insertion and removal.
#include "editor/editor_tools.h"

#include <cmath>
#include <cstring>

#include "files/services.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"

#define HIDDEN_RECT {-1, -1, -1, -1}
// The options must stay in the order of the ORIENT_ values, because decal_stamp compares the
// chosen index with them. The level options are tied to the LEVEL_ values in the same way.
static const char *const ORIENTATION_OPTIONS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const NO_YES[] = {"No", "Yes"};
static const char *const LEVEL_OPTIONS[] = {"Top", "Under Current", "Over Current", "Bottom"};
SliderWidget g_ed_decal_spacing = {"Spacing", 0.75, 0.0625, 0.25, 4, HIDDEN_RECT, 0, 0};
ChoiceWidget g_ed_orientation = {"Orientation", ORIENTATION_OPTIONS, 5, ORIENT_FLOW, HIDDEN_RECT};
ChoiceWidget g_ed_hide_different = {"Hide different", NO_YES, 2, 0, HIDDEN_RECT};
ChoiceWidget g_ed_level = {"Level", LEVEL_OPTIONS, 4, LEVEL_OVER_CURRENT, HIDDEN_RECT};

// Null without a terrain and also while the decal array has no storage, so one test covers both
// for the callers.
static Terrain *decal_terrain()
{
    Terrain *t = g_editor.edited_terrain;
    return t && t->decals.data ? t : nullptr;
}

static Decal *decal_at(Terrain *t, int i)
{
    return (Decal *)t->decals.data + i;
}

static int decal_valid(Terrain *t, int i)
{
    return t && i >= 0 && i < t->decals.count;
}

// Place, angle and size do not count, so two decals of one image at different sizes are alike.
static int decals_alike(const Decal *a, const Decal *b)
{
    return a->texture == b->texture && a->image == b->image;
}

// With "Hide different" on, only decals like the current one take part in a search.
static int decal_searchable(Terrain *t, int i, const Decal *like)
{
    if (g_ed_hide_different.index == 0)
        return 1;
    // With the filter on and no current decal, nothing matches.
    return like && decals_alike(decal_at(t, i), like);
}

// Points into the decal array, so it must not be kept across an insertion or removal; decal_stamp
// and decal_delete_near copy the record for that reason.
static const Decal *current_decal(Terrain *t)
{
    return decal_valid(t, g_editor.selected_decal) ? decal_at(t, g_editor.selected_decal) : nullptr;
}

// A decal faces (-sin, -cos) of its angle, so angle 0 looks along -z. The handle stands in that
// direction at an arm that follows the marker scale, not the decal's size.
static void decal_handle(const Decal *d, float *hx, float *hz)
{
    const float arm = 4 * editor_marker_scale();
    *hx = d->x - arm * sinf(d->angle);
    *hz = d->z - arm * cosf(d->angle);
}

static int32_t *selection_data()
{
    return (int32_t *)g_editor.decal_selection.data;
}

// Gives the place within the selection, not a decal number, or -1 when the decal is not selected.
static int selection_find(int decal)
{
    const GrowArray *s = &g_editor.decal_selection;
    for (int k = 0; s->data && k < s->count; k++)
        if (selection_data()[k] == decal)
            return k;
    return -1;
}

static void selection_ensure()
{
    if (!g_editor.decal_selection.data)
        grow_array_init(&g_editor.decal_selection, (int)sizeof(int32_t));
}

static DecalPose pose_of(const Decal *d)
{
    return {d->x, d->z, d->angle};
}

// Brings an angle into -pi..pi by dropping whole turns: 4.0 gives q about 1.137, whose fraction
// 0.137 maps to about -2.283, which is 4.0 less one turn.
static float wrap_angle(float a)
{
    const float pi = 3.1415927f, two_pi = 6.2831855f;
    if (a >= -pi && a <= pi)
        return a;
    float q = (a + pi) / two_pi;
    return (q - floorf(q)) * two_pi - pi;
}

static float random_angle()
{
    return (float)editor_random() * 3.0518509e-5f * 6.2831855f - 3.1415927f;
}

// Chooses the place in drawing order for a decal added next to decal n; without a valid n it goes
// to the end.
int decal_insert_index(int n)
{
    Terrain *t = decal_terrain();
    if (!t)
        return 0;
    const int count = t->decals.count;
    if (n < 0 || n >= count)
        return count;
    const Decal *d = decal_at(t, n);
    int i;
    switch (g_ed_level.index) {
    case LEVEL_TOP:
        return count;
    // Steps over the whole run of alike neighbours, so a trail of one image is not split. In the
    // order A B B C with n at the second B, this gives 1 and "Over Current" gives 3.
    case LEVEL_UNDER_CURRENT:
        i = n;
        while (i > 0 && decals_alike(decal_at(t, i - 1), d))
            i--;
        return i;
    case LEVEL_OVER_CURRENT:
        i = n + 1;
        while (i < count && decals_alike(decal_at(t, i), d))
            i++;
        return i;
    default:
        return 0;
    }
}

// Puts decal record d in at index at, with every stored index fixed up; 1
// when it went in.
static int decal_insert_at(Terrain *t, int at, const Decal *d)
{
    // The insertion comes first, so when it fails no stored index has been touched.
    if (!editor_array_insert(&t->decals, at, d))
        return 0;
    EditorState *e = &g_editor;
    // The decal that stood at this place is now one higher, hence >= and not >. A selection of -1
    // stays as it is.
    if (e->selected_decal >= at)
        e->selected_decal++;
    for (int k = 0; e->decal_selection.data && k < e->decal_selection.count; k++)
        if (selection_data()[k] >= at)
            selection_data()[k]++;
    // The old entries move up before the new one enters; the other way round, the new entry would
    // be renumbered too.
    decal_index_renumber(t, at, 1);
    decal_index_insert(t, at);
    editor_mark_modified();
    return 1;
}

// Carries the group along when the current decal goes from old_pose to new_pose: each member's
// offset is turned by the change of angle and multiplied by scale. The current decal itself is
// left to the caller, and the members keep their size.
int decal_selection_transform(DecalPose old_pose, DecalPose new_pose, float scale)
{
    editor_mark_modified();
    Terrain *t = decal_terrain();
    if (!t)
        return 0;
    const float delta = new_pose.angle - old_pose.angle;
    const float c = scale * cosf(delta), s = scale * sinf(delta);
    const GrowArray *sel = &g_editor.decal_selection;
    for (int k = 0; sel->data && k < sel->count; k++) {
        const int i = selection_data()[k];
        if (!decal_valid(t, i))
            continue;
        Decal *q = decal_at(t, i);
        // The entry is taken out while the record still has its old geometry, and goes back once
        // the new one is set.
        decal_index_remove(t, i);
        const float vx = q->x - old_pose.x, vz = q->z - old_pose.z;
        const float angle = wrap_angle(q->angle - old_pose.angle + new_pose.angle);
        // The turn matches the decals' angles: with a quarter turn and scale 1, the offset (0, 2)
        // becomes (2, 0).
        decal_set_geometry(q, new_pose.x + c * vx + s * vz, new_pose.z + c * vz - s * vx, angle, q->size,
                           q->aspect);
        decal_index_insert(t, i);
    }
    return 1;
}

// Adds a copy of the current decal and makes it current. With step set it lands one spacing length
// from the old one toward the cursor; otherwise it is placed by the cursor itself.
int decal_stamp(float cx, float cz, int step)
{
    EditorState *e = &g_editor;
    Terrain *t = decal_terrain();
    if (!t || !current_decal(t))
        return 0;
    // A copy by value, because the insertions below can move the array's records.
    const Decal c = *current_decal(t);
    const float spacing = (float)g_ed_decal_spacing.value;
    // Spacing is a multiple of the decal's size: 0.75 with size 4 gives 3.
    const float length = spacing * c.size;
    Decal n = c;
    float x = cx, z = cz;
    if (step) {
        float dx = cx - c.x, dz = cz - c.z;
        float dist = hypotf(dx, dz);
        // On the decal itself the step goes the way it faces.
        if (dist > 0) {
            dx /= dist;
            dz /= dist;
        } else {
            dx = -c.sin_angle;
            dz = -c.cos_angle;
        }
        x = c.x + dx * length;
        z = c.z + dz * length;
    }
    float angle = c.angle;
    switch (g_ed_orientation.index) {
    case ORIENT_RANDOM:
        angle = random_angle();
        break;
    case ORIENT_FLOW:
        // Faces from the old decal toward the cursor. Both offsets are negated because facing is
        // (-sin, -cos): a cursor straight along +x gives -pi/2.
        angle = atan2f(-(cx - c.x), -(cz - c.z));
        break;
    case ORIENT_FLOW2: {
        // The new decal joins c's front end: it starts there when stepping,
        // else it ends at the cursor.
        const float jx = c.x - length * c.sin_angle / 2, jz = c.z - length * c.cos_angle / 2;
        angle = atan2f(-(cx - jx), -(cz - jz));
        // This half-length vector points backward along the new decal, so subtracting it puts the
        // centre ahead of the joint and adding it puts the centre behind the cursor.
        const float h = length / 2, vx = h * sinf(angle), vz = h * cosf(angle);
        if (step) {
            x = jx - vx;
            z = jz - vz;
        } else {
            x = cx + vx;
            z = cz + vz;
        }
        break;
    }
    case ORIENT_UPHILL: {
        float normal[3];
        terrain_triangle_normal(t, x, z, normal);
        float len = sqrtf(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        float nx = len > 0 ? normal[0] / len : 0, nz = len > 0 ? normal[2] / len : 0;
        // The horizontal part of an upward normal leans downhill and a decal faces against its
        // angle's vector, so this angle faces uphill. Where that part is under 1/32, a slope below
        // about 1.8 degrees, there is no clear direction and the angle is random.
        angle = nx * nx + nz * nz >= 1.0f / 1024 ? atan2f(nx, nz) : random_angle();
        break;
    }
    default:
        break;
    }
    decal_set_geometry(&n, x, z, angle, c.size, c.aspect);
    // Copy takes over the source's own sine and cosine, so they match it exactly.
    if (g_ed_orientation.index == ORIENT_COPY) {
        n.sin_angle = c.sin_angle;
        n.cos_angle = c.cos_angle;
    }
    const int at = decal_insert_index(e->selected_decal);
    if (!decal_insert_at(t, at, &n))
        return 0;
    // The insertion may have moved the old current decal's index up; from here the new decal is
    // the current one.
    e->selected_decal = at;

    // The group comes along: each member copied next to itself, the
    // selection then naming the copies.
    selection_ensure();
    for (int k = 0; e->decal_selection.data && k < e->decal_selection.count; k++) {
        const int from = selection_data()[k];
        if (!decal_valid(t, from))
            continue;
        const Decal copy = *decal_at(t, from);
        const int to = decal_insert_index(from);
        if (!decal_insert_at(t, to, &copy)) {
            // The member stays where it is rather than the original following.
            editor_array_remove(&e->decal_selection, k);
            // The next entry has moved into place k, so stepping back lets the loop visit it.
            k--;
            continue;
        }
        // Inserting the copy may already have shifted this entry along with the original; it is
        // overwritten to name the copy.
        selection_data()[k] = to;
    }
    decal_selection_transform(pose_of(&c), pose_of(decal_at(t, at)), 1);
    return 1;
}

// Looks for a centre first and for a handle only when no centre is in reach, so a centre wins over
// another decal's handle. Within a pass the lowest index wins. A miss stamps a new decal at the
// cursor.
int decal_pick(float cx, float cz)
{
    EditorState *e = &g_editor;
    Terrain *t = decal_terrain();
    if (!t)
        return 0;
    const float r = editor_pick_radius();
    const Decal *like = current_decal(t);
    for (int pass = 1; pass <= 2; pass++) {
        for (int i = 0; i < t->decals.count; i++) {
            if (!decal_searchable(t, i, like))
                continue;
            const Decal *d = decal_at(t, i);
            float px = d->x, pz = d->z;
            if (pass == 2)
                decal_handle(d, &px, &pz);
            if (hypotf(px - cx, pz - cz) < r) {
                // Picking the current decal again keeps its group, while picking another one
                // dissolves it.
                if (i != e->selected_decal)
                    e->decal_selection.count = 0;
                // The pass number becomes the kind of drag: 1 moves the decal, 2 turns it. After a
                // miss it is 0, and decal_drag paints a trail.
                e->drag_kind = pass;
                e->selected_decal = i;
                return 1;
            }
        }
    }
    e->drag_kind = 0;
    return decal_stamp(cx, cz, 0);
}

int decal_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    Terrain *t = decal_terrain();
    if (!t || !current_decal(t))
        return 0;
    const int i = e->selected_decal;
    Decal *d = decal_at(t, i);
    const DecalPose old = pose_of(d);
    if (e->drag_kind == 1) {
        // A pointer that has hardly moved changes nothing and does not mark the track as modified.
        if (fabsf(cx - d->x) < 0.001f && fabsf(cz - d->z) < 0.001f)
            return 0;
        decal_index_remove(t, i);
        d->x = cx;
        d->z = cz;
        decal_index_insert(t, i);
        return decal_selection_transform(old, pose_of(d), 1);
    }
    if (e->drag_kind == 2) {
        // The handle lies opposite to the angle's vector, so the angle is taken from the cursor to
        // the decal; this turns the handle toward the cursor.
        const float b = atan2f(d->x - cx, d->z - cz);
        if (fabsf(b - d->angle) < 0.001f)
            return 0;
        decal_index_remove(t, i);
        decal_set_geometry(d, d->x, d->z, b, d->size, d->aspect);
        decal_index_insert(t, i);
        return decal_selection_transform(old, pose_of(d), 1);
    }
    // Painting adds a decal once the cursor is more than one spacing length away. The stamp
    // becomes current, so the next distance is measured from it.
    const float length = (float)g_ed_decal_spacing.value * d->size;
    float dist = hypotf(cx - d->x, cz - d->z);
    if (g_ed_orientation.index == ORIENT_FLOW2) {
        const float jx = d->x - length * sinf(d->angle) / 2, jz = d->z - length * cosf(d->angle) / 2;
        // Flow2 joins at the front end, so the cursor must be far enough from that joint as well
        // as from the centre.
        dist = fminf(dist, hypotf(cx - jx, cz - jz));
    }
    if (dist > length)
        return decal_stamp(cx, cz, 0);
    return 0;
}

static int decal_near(const Decal *d, float cx, float cz, float r, int with_handle)
{
    if (hypotf(d->x - cx, d->z - cz) < r)
        return 1;
    if (!with_handle)
        return 0;
    float hx, hz;
    decal_handle(d, &hx, &hz);
    return hypotf(hx - cx, hz - cz) < r;
}

// Adds the decals in reach to the group, by centre or handle. Without toggle nothing is taken out,
// so passing over a member again keeps it. The current decal never joins, as the group follows it.
int decal_select_near(float cx, float cz, int toggle, float radius)
{
    EditorState *e = &g_editor;
    Terrain *t = decal_terrain();
    if (!t)
        return 0;
    selection_ensure();
    const float pick = editor_pick_radius();
    // A small radius is raised to the pick radius, so a plain click still reaches something.
    const float r = radius > pick ? radius : pick;
    const Decal *like = current_decal(t);
    int changed = 0;
    for (int i = 0; i < t->decals.count; i++) {
        if (i == e->selected_decal || !decal_searchable(t, i, like) || !decal_near(decal_at(t, i), cx, cz, r, 1))
            continue;
        const int k = selection_find(i);
        if (k < 0) {
            int32_t v = i;
            changed |= grow_array_append(&e->decal_selection, &v);
        } else if (toggle) {
            editor_array_remove(&e->decal_selection, k);
            changed = 1;
        }
    }
    return changed;
}

int decal_delete_near(float cx, float cz, float radius)
{
    EditorState *e = &g_editor;
    Terrain *t = decal_terrain();
    if (!t)
        return 0;
    editor_mark_modified();
    // Only a radius of exactly 0 falls back to the pick radius; a smaller one is used as given,
    // unlike in decal_select_near.
    const float r = radius != 0 ? radius : editor_pick_radius();
    // The filter and the successor both go by the current decal as it was
    // before anything was deleted.
    Decal remembered;
    const int had_current = current_decal(t) != nullptr;
    if (had_current)
        remembered = *current_decal(t);
    const Decal *like = had_current ? &remembered : nullptr;
    int deleted = 0;
    // The index advances only past decals that stay, because after a removal the next one stands
    // at i.
    for (int i = 0; i < t->decals.count;) {
        if (!decal_searchable(t, i, like) || !decal_near(decal_at(t, i), cx, cz, r, 0)) {
            i++;
            continue;
        }
        // The deleted decal leaves the selection before the higher numbers drop by one: deleting 5
        // turns 2, 5, 7 into 2, 6.
        const int k = selection_find(i);
        if (k >= 0)
            editor_array_remove(&e->decal_selection, k);
        // The index entry goes while the record is still in the array; the higher entries are
        // renumbered after the array has closed up.
        decal_index_remove(t, i);
        editor_array_remove(&t->decals, i);
        for (int j = 0; e->decal_selection.data && j < e->decal_selection.count; j++)
            if (selection_data()[j] > i)
                selection_data()[j]--;
        decal_index_renumber(t, i, -1);
        if (e->selected_decal == i)
            e->selected_decal = -1;
        else if (e->selected_decal > i)
            e->selected_decal--;
        deleted = 1;
    }
    if (!current_decal(t)) {
        e->decal_selection.count = 0;
        e->selected_decal = -1;
        // With the current decal gone, the last alike one in drawing order takes its place, so
        // painting can go on with the same image. Without such a decal, nothing is current.
        for (int i = t->decals.count - 1; had_current && i >= 0; i--)
            if (decals_alike(decal_at(t, i), &remembered)) {
                e->selected_decal = i;
                break;
            }
    }
    return deleted;
}

int decal_group_scale(float scale)
{
    editor_mark_modified();
    Terrain *t = decal_terrain();
    const Decal *d = t ? current_decal(t) : nullptr;
    if (!d)
        return 0;
    const DecalPose pose = pose_of(d);
    // The same pose on both sides means no turn and no shift, so only the offsets grow: with scale
    // 1.5 a member 2 away ends up 3 away.
    return decal_selection_transform(pose, pose, scale);
}
