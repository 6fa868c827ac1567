// Timing Gate mode: moving, turning and resizing gates, and marking which
// gates start a new section of the computer riders' racing lines.
#include "editor/editor_tools.h"

#include <cmath>

#include "terrain/terrain.h"
#include "track/timing_gates.h"

// Handles mouse presses and drags on gates and edits how the lap lists refer to the selected one.
// gate_press chooses selected_gate and drag_kind, which gate_drag then uses to move the centre (1)
// or set direction and radius (2). The switch point functions work on that same selection: an
// entry equal to the gate's number is a switch point, and one raised by LAP_GATE_NO_SWITCH_POINT
// is not.
static int gate_valid(int g)
{
    return g_gates && g >= 0 && g < g_gate_count;
}

static int deform_locked()
{
    const Terrain *t = g_editor.edited_terrain;
    return t && t->deform_lock;
}

// Handles of all gates are tried before any half disc, so a handle inside another gate's area can
// still be grabbed. Returns 1 on a hit or when a selection was cleared.
int gate_press(float cx, float cz)
{
    EditorState *e = &g_editor;
    const float r = editor_pick_radius();
    for (int i = 0; g_gates && i < g_gate_count; i++) {
        const TimingGate *g = &g_gates[i];
        float px = g->position[0], pz = g->position[2];
        if (hypotf(cx - px, cz - pz) < r) {
            e->selected_gate = i;
            e->drag_kind = 1;
            return 1;
        }
        float ux = g->direction[0], uy = g->direction[1], uz = g->direction[2];
        float len = sqrtf(ux * ux + uy * uy + uz * uz);
        if (len > 0) {
            // The direction need not have unit length: (3, 0, 4) with radius 10 puts the handle at
            // +6, +8 from the centre.
            float hx = px + g->radius * ux / len, hz = pz + g->radius * uz / len;
            if (hypotf(cx - hx, cz - hz) < r) {
                e->selected_gate = i;
                e->drag_kind = 2;
                return 1;
            }
        }
    }
    e->drag_kind = 0;
    for (int i = 0; g_gates && i < g_gate_count; i++) {
        const TimingGate *g = &g_gates[i];
        float vx = cx - g->position[0], vz = cz - g->position[2];
        // The positive dot product accepts only the half facing the direction. drag_kind is 0 by
        // now, so such a press selects without dragging.
        if (hypotf(vx, vz) < g->radius && vx * g->direction[0] + vz * g->direction[2] > 0) {
            e->selected_gate = i;
            return 1;
        }
    }
    int had = e->selected_gate != -1;
    e->selected_gate = -1;
    return had;
}

int gate_drag(float cx, float cz)
{
    EditorState *e = &g_editor;
    if (!gate_valid(e->selected_gate) || deform_locked())
        return 0;
    TimingGate *g = &g_gates[e->selected_gate];
    if (e->drag_kind == 1) {
        g->position[0] = cx;
        g->position[1] = 0;
        g->position[2] = cz;
    } else if (e->drag_kind == 2) {
        // The raw offset becomes the direction, so readers must divide by its length and allow for
        // zero.
        float dx = cx - g->position[0], dz = cz - g->position[2];
        g->direction[0] = dx;
        g->direction[1] = 0;
        g->direction[2] = dz;
        g->radius = hypotf(dx, dz);
    } else {
        return 0;
    }
    editor_mark_modified();
    return 1;
}

// Every entry of both lap lists equal to from becomes to.
static int lap_entries_replace(int32_t from, int32_t to)
{
    int changed = 0;
    // Both lists lie back to back in one array; the 64-bit sum cannot overflow.
    const int64_t total = (int64_t)g_first_lap_gate_count + g_lap_gate_count;
    for (int64_t i = 0; g_lap_gates && i < total; i++)
        if (g_lap_gates[i] == from) {
            g_lap_gates[i] = to;
            changed = 1;
        }
    return changed;
}

int gate_switch_point_set()
{
    editor_mark_modified();
    const int g = g_editor.selected_gate;
    if (!gate_valid(g))
        return 0;
    return lap_entries_replace(g + LAP_GATE_NO_SWITCH_POINT, g);
}

int gate_switch_point_clear()
{
    editor_mark_modified();
    const int g = g_editor.selected_gate;
    if (!gate_valid(g))
        return 0;
    return lap_entries_replace(g, g + LAP_GATE_NO_SWITCH_POINT);
}

// A gate can appear several times with different marks: two plain entries and one raised entry
// read as Mixed.
const char *gate_switch_point_text()
{
    const int g = g_editor.selected_gate;
    int plain = 0, marked = 0;
    const int64_t total = (int64_t)g_first_lap_gate_count + g_lap_gate_count;
    for (int64_t i = 0; g >= 0 && g_lap_gates && i < total; i++) {
        plain += g_lap_gates[i] == g;
        marked += g_lap_gates[i] == g + LAP_GATE_NO_SWITCH_POINT;
    }
    if (plain && marked)
        return "Switch Point: Mixed";
    if (plain)
        return "Switch Point: Yes";
    if (marked)
        return "Switch Point: No";
    return "Gate not referenced";
}
