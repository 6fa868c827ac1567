// The editor's frame: the field seen straight from above at the editor's pan
// and zoom, the statues as in the game with their outlines, the marks of the
// current mode, and the panel. All arithmetic that decides what is shown lives
// in the pure producers (the panel rows, the view scale); this walks them.
#include "editor/editor_view.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/shape.h"
#include "editor/editor_tools.h"
#include "terrain/terrain_settings.h"
#include "ui/screen.h"
#include "render/gl_caps.h"
#include "render/model.h"
#include "render/shaders.h"
#include "render/text.h"
#include "terrain/compositor.h"
#include "terrain/decal_index.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"

// Renders one editor frame in a fixed order: the ground, the statues, the marks for the current
// mode, then the panel. editor_draw turns the cursor into a field point once, loads an
// orthographic top-down view and passes that point to mode_overlay_draw, which picks the marks by
// mode. Most marks are built from small helpers for rings, arcs and quads in the x-z plane. The
// depth function is GL_ALWAYS when they start, so draw order decides what is on top and a wide
// outline has to come before its narrower fill. Selection and mode are read from g_editor, not
// changed here.
#define PI_F 3.14159265358979f
#define RADIANS_TO_DEGREES 57.29577951308232
#define CIRCLE_VERTICES 64
// The same angle as one step of circle(), 2 pi / 64, so partial arcs and full circles look equally
// smooth at a given radius.
#define ARC_STEP (PI_F / 32)
// The detail the field is drawn at: every ground texture at its far level, so
// the whole field shows at once.
#define EDITOR_GROUND_DETAIL 6
#define TEXTURE_REFRESHES 8

static float marker()
{
    return editor_marker_scale();
}

static void grey(float v, float a = 1)
{
    glColor4f(v, v, v, a);
}

// Angles start at +z and turn toward +x, which is why headings elsewhere come from atan2f(x, z).
// GL_LINE_LOOP joins the last vertex to the first, so the loop stops short of a full turn.
static void circle(float x, float z, float r, float y = 0)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < CIRCLE_VERTICES; i++) {
        float a = (float)i / CIRCLE_VERTICES * 2 * PI_F;
        glVertex3f(x + r * sinf(a), y, z + r * cosf(a));
    }
    glEnd();
}

// Points around (x, z) from angle a0 to a1 in arc steps, ending exactly at a1.
static void arc(float x, float z, float r, float a0, float a1)
{
    for (float a = a0; a < a1; a += ARC_STEP)
        glVertex3f(x + r * sinf(a), 0, z + r * cosf(a));
    // The steps rarely land on a1 exactly, so the end vertex is emitted separately; callers rely
    // on it to meet the next arc or line.
    glVertex3f(x + r * sinf(a1), 0, z + r * cosf(a1));
}

void draw_ring(float x, float z, float radius, float width)
{
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= CIRCLE_VERTICES; i++) {
        float a = (float)i * PI_F / 32;
        float s = sinf(a), c = cosf(a);
        glVertex3f(x + (radius - width / 2) * s, 0, z + (radius - width / 2) * c);
        glVertex3f(x + (radius + width / 2) * s, 0, z + (radius + width / 2) * c);
    }
    glEnd();
}

static void quad(float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3)
{
    glBegin(GL_QUADS);
    glVertex3f(x0, 0, z0);
    glVertex3f(x1, 0, z1);
    glVertex3f(x2, 0, z2);
    glVertex3f(x3, 0, z3);
    glEnd();
}

// Draws along -z, which is up the screen in the editor's view: a ring at the origin, a ring l
// further on, a shaft between their near edges and a two-stroke head. With r = 0.5 and l = 4 the
// shaft runs from z = -0.5 to -3.5, and the head strokes go back from -3.5 to -2.5 while spreading
// 1 to each side.
void draw_arrow_marker(float r, float l, float w)
{
    draw_ring(0, 0, r, w);
    draw_ring(0, -l, r, w);
    quad(-w / 2, -r, w / 2, -r, w / 2, r - l, -w / 2, r - l);
    // The head strokes lie at 45 degrees, so a stroke of width w measures w * sqrt(2) along an
    // axis; k is half of that, applied on each side of the centre line.
    float k = w * sqrtf(2.0f) / 2;
    float tip = r - l, back = r - 0.75f * l;
    quad(0, tip + k, 0, tip - k, -l / 4 - k, back, -l / 4, back + k);
    quad(0, tip - k, 0, tip + k, l / 4, back + k, l / 4 + k, back);
}

// The arrow in the frame of an object at (x, z) turned by angle, scaled by the marker size.
static void arrow_at(float x, float z, float angle, float outline, float fill)
{
    float m = marker();
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef((float)(angle * RADIANS_TO_DEGREES), 0, 1, 0);
    glScalef(m, m, m);
    // The same arrow is drawn twice, 0.375 wide and then 0.25 wide, which leaves a rim of 0.0625
    // marker units on each side of the fill.
    grey(outline);
    draw_arrow_marker(0.5f, 4, 0.375f);
    grey(fill);
    draw_arrow_marker(0.5f, 4, 0.25f);
    glPopMatrix();
}

static void ring_pair(float x, float z, float m, float outline, float fill, float a = 1)
{
    grey(outline, a);
    draw_ring(x, z, 0.5f * m, 0.375f * m);
    grey(fill, a);
    draw_ring(x, z, 0.5f * m, 0.25f * m);
}

// Points and segment types are parallel arrays with separate counts. Taking the smaller one keeps
// an index valid in both.
static int gradient_point_count(const Gradient *g)
{
    return g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
}

// Draws one gradient as a line with a cross at its start and a ring at both ends. An index outside
// the list is ignored. The selected gradient is opaque only in placement mode; in other modes it
// is as faint as the rest, so it does not compete with the marks being edited.
void gradient_draw(int index)
{
    const EditorState *e = &g_editor;
    if (index < 0 || index >= e->gradients.count || !e->gradients.data)
        return;
    const Gradient *g = (const Gradient *)e->gradients.data + index;
    float m = marker();
    int selected = index == e->selected_gradient;
    float alpha = selected && e->mode == MODE_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    // Both early returns come before this push, so it is always matched by the pop at the end. It
    // saves texturing, blending with its function, and the colour, leaving the caller's state as
    // it was.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    grey(1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->x0, 0, g->z0);
    glVertex3f(g->x1, 0, g->z1);
    glVertex3f(g->x0 - 2 * m, 0, g->z0);
    glVertex3f(g->x0 + 2 * m, 0, g->z0);
    glVertex3f(g->x0, 0, g->z0 - 2 * m);
    glVertex3f(g->x0, 0, g->z0 + 2 * m);
    glEnd();
    ring_pair(g->x0, g->z0, m, 0, 1, alpha);
    ring_pair(g->x1, g->z1, m, 0, 1, alpha);
    if (selected) {
        grey(1, 0.25f);
        // In edit mode with a point selected, the circle shows how far from the start that point
        // lies. Otherwise it passes through the gradient's end, showing its full length as a
        // radius.
        if (e->mode == MODE_GRADIENT_EDIT && e->selected_point >= 0) {
            if (e->selected_point < gradient_point_count(g))
                circle(g->x0, g->z0, ((const GradientPoint *)g->points.data)[e->selected_point].distance);
        } else {
            circle(g->x0, g->z0, hypotf(g->x1 - g->x0, g->z1 - g->z0));
        }
    }
    glPopAttrib();
}

// The selected gradient's profile laid out along +x from its start, height up the screen.
static void profile_graph_draw(const Gradient *g)
{
    int n = gradient_point_count(g);
    if (n < 1)
        return;
    const GradientPoint *p = (const GradientPoint *)g->points.data;
    const uint8_t *types = (const uint8_t *)g->segment_types.data;
    // The first and last points are taken as the horizontal limits of the graph, so the points are
    // expected in order of distance.
    float d0 = p[0].distance, d1 = p[n - 1].distance;
    float m = marker();
    glPushMatrix();
    glTranslatef(g->x0, 0, g->z0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    grey(1, 0.25f);
    // The backdrop covers heights 0 to 100. Height is negated into z throughout, because -z is up
    // the screen.
    quad(d0, -100, d1, -100, d1, 0, d0, 0);
    const float steps[2] = {10, 2.5f};
    const float alphas[2] = {0.25f, 0.0625f};
    for (int pass = 0; pass < 2; pass++) {
        grey(0, alphas[pass]);
        glBegin(GL_LINES);
        // The coarse pass gives 100 / 10 = 10, so 11 lines counting both edges; the fine pass
        // gives 40, so 41 fainter lines.
        int lines = (int)(100 / steps[pass]);
        for (int i = 0; i <= lines; i++) {
            glVertex3f(d0, 0, -(float)i * steps[pass]);
            glVertex3f(d1, 0, -(float)i * steps[pass]);
        }
        // Bounded however far the profile reaches.
        for (int i = 0; i < 100000; i++) {
            float d = d0 + (float)i * steps[pass];
            // Written as a negated comparison so that a NaN distance also ends the loop.
            if (!(d <= d1))
                break;
            glVertex3f(d, 0, 0);
            glVertex3f(d, 0, -100);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    grey(0);
    glBegin(GL_LINE_LOOP);
    glVertex3f(d0, 0, 0);
    for (int i = 0; i < n; i++) {
        // A curve needs a following point to run to, so the last point is plotted as a plain
        // vertex whatever its type.
        if (types[i] == SEGMENT_CURVE && i < n - 1) {
            float span = p[i + 1].distance - p[i].distance;
            for (int k = 0; k < 400000; k++) {
                float d = p[i].distance + 0.25f * (float)k;
                // Samples stop before the next point, which the next pass of the outer loop
                // supplies. The body runs only when the next distance is larger, so span is
                // positive in the division below. Between distances 10 and 20, the sample at 12.5
                // passes the fraction 0.25.
                if (!(d < p[i + 1].distance))
                    break;
                glVertex3f(d, 0, -gradient_curve_height(i, (d - p[i].distance) / span));
            }
        } else {
            glVertex3f(p[i].distance, 0, -p[i].height);
        }
    }
    glVertex3f(d1, 0, 0);
    glEnd();
    for (int i = 0; i < n; i++) {
        if (i == g_editor.selected_point)
            ring_pair(p[i].distance, -p[i].height, m, 0, 1);
        else
            ring_pair(p[i].distance, -p[i].height, m, 0.5f, 0);
    }
    glPopMatrix();
}

// Each gate is a half disc facing its direction, with one ring at the centre and one at the rim
// for turning and resizing. The numbers are drawn in a second loop so that no later gate's rings
// cover them.
static void gate_markers_draw()
{
    float m = marker();
    glDisable(GL_TEXTURE_2D);
    for (int k = 0; k < g_gate_count && g_gates; k++) {
        const TimingGate *gate = &g_gates[k];
        const float *p = gate->position, *u = gate->direction;
        float r = gate->radius;
        float a = atan2f(u[0], u[2]);
        int selected = k == g_editor.selected_gate;
        grey(selected ? 1 : 0);
        glBegin(GL_LINE_LOOP);
        arc(p[0], p[2], r, a - PI_F / 2, a + PI_F / 2);
        glVertex3f(p[0], 0, p[2]);
        glEnd();
        // The length includes the vertical part, as in gate_press, so the rim ring is drawn
        // exactly where it can be grabbed. A zero direction leaves it on the centre.
        float len = sqrtf(u[0] * u[0] + u[2] * u[2] + u[1] * u[1]);
        float hx = p[0], hz = p[2];
        if (len > 0) {
            hx += r * u[0] / len;
            hz += r * u[2] / len;
        }
        ring_pair(p[0], p[2], m, selected ? 0 : 0.5f, selected ? 1 : 0);
        ring_pair(hx, hz, m, selected ? 0 : 0.5f, selected ? 1 : 0);
    }
    for (int k = 0; k < g_gate_count && g_gates; k++) {
        const float *p = g_gates[k].position;
        char number[16];
        snprintf(number, sizeof number, "%d", k);
        glPushMatrix();
        glTranslatef(p[0], p[1], p[2]);
        // Cancels the view's 90 degree turn about x, so the number faces the viewer instead of
        // lying edge-on.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        text_draw_white(number);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

static void billboard_marker(const Billboard *b, float first, float second)
{
    float m = marker();
    grey(first);
    circle(b->x, b->z, b->width * 0.5f);
    grey(second);
    draw_ring(b->x, b->z, 0.5f * m, 0.375f * m);
    grey(first);
    draw_ring(b->x, b->z, 0.5f * m, 0.25f * m);
}

static void billboard_markers_draw()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const Billboard *b = (const Billboard *)g_billboards.data;
    if (!b)
        return;
    // Entries before this index get no marker in the loop. A negative value is treated as 0.
    int first = g_first_file_billboard > 0 ? g_first_file_billboard : 0;
    for (int i = first; i < g_billboards.count; i++)
        billboard_marker(&b[i], 0, 0.5f);
    // The selected billboard is drawn again after the loop, with its shades swapped, so that
    // neighbours cannot cover it.
    int s = g_editor.selected_billboard;
    if (s >= 0 && s < g_billboards.count)
        billboard_marker(&b[s], 1, 0);
}

static void statue_markers_draw()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const Statue *s = (const Statue *)g_statues.data;
    for (int i = 0; s && i < g_statues.count; i++) {
        int selected = i == g_editor.selected_statue;
        arrow_at(s[i].x, s[i].z, s[i].angle, selected ? 0 : 0.5f, selected ? 1 : 0);
    }
}

// Decals look alike when they share a texture and either the same image pointer, two nulls
// included, or equal pixels. Sizes are compared first so that memcmp stays inside both images, at
// 4 bytes per pixel: 64 by 64 compares 16384 bytes.
static int same_decal_look(const Decal *a, const Decal *b)
{
    if (a->texture != b->texture)
        return 0;
    if (a->image == b->image)
        return 1;
    if (!a->image || !b->image || a->image_width != b->image_width || a->image_height != b->image_height ||
        a->image_width <= 0 || a->image_height <= 0)
        return 0;
    return memcmp(a->image, b->image, (size_t)a->image_width * (size_t)a->image_height * 4) == 0;
}

static int decal_in_selection(int n)
{
    const GrowArray *sel = &g_editor.decal_selection;
    const int32_t *v = (const int32_t *)sel->data;
    for (int i = 0; v && i < sel->count; i++)
        if (v[i] == n)
            return 1;
    return 0;
}

void decal_markers_draw()
{
    Terrain *t = g_editor.edited_terrain;
    if (!t || t->decals.count <= 0 || !t->decals.data)
        return;
    float px, pz;
    editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, &px, &pz);
    // Only decals within 100 units of the cursor on each axis get a marker. The index supplies
    // candidates, and the loop checks each number against the decal count and each position
    // against the same box.
    const GrowArray *list = decal_index_query(t, px - 100, pz - 100, px + 100, pz + 100);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const Decal *decals = (const Decal *)t->decals.data;
    int s = g_editor.selected_decal;
    int have_selected = s >= 0 && s < t->decals.count;
    int hide = g_ed_hide_different.index == 1;
    const int32_t *n = list ? (const int32_t *)list->data : nullptr;
    for (int i = 0; n && i < list->count; i++) {
        int d = n[i];
        if (d < 0 || d >= t->decals.count)
            continue;
        const Decal *decal = &decals[d];
        if (fabsf(decal->x - px) > 100 || fabsf(decal->z - pz) > 100)
            continue;
        // With hiding on, only decals that look like the selected one stay, so nothing is marked
        // while no decal is selected.
        if (hide && (!have_selected || !same_decal_look(decal, &decals[s])))
            continue;
        if (d == s)
            arrow_at(decal->x, decal->z, decal->angle, 0, 1);
        else if (decal_in_selection(d))
            arrow_at(decal->x, decal->z, decal->angle, 0, 0.5f);
        else
            arrow_at(decal->x, decal->z, decal->angle, 0.5f, 0);
    }
}

// A line loop round the segment P-Q at distance r: the far half circle at each end.
static void capsule(float px, float pz, float qx, float qz, float r)
{
    // b is the heading from P to Q. The first arc ends at b + 270 degrees and the second starts at
    // b - 90, the same direction, so the joining line is a straight side parallel to P-Q. If the
    // points coincide, the two halves form a circle.
    float b = atan2f(qx - px, qz - pz);
    glBegin(GL_LINE_LOOP);
    arc(px, pz, r, b + PI_F / 2, b + 3 * PI_F / 2);
    arc(qx, qz, r, b - PI_F / 2, b + PI_F / 2);
    glEnd();
}

void brush_cursor_draw(float px, float pz)
{
    const EditorState *e = &g_editor;
    glDisable(GL_TEXTURE_2D);
    grey(1);
    // The radius setting is in pixels, so the brush keeps its size on screen at any zoom. At 0.5
    // units per pixel, a radius of 40 gives an outer edge of 20, and a focus of 0.25 an inner edge
    // of 5.
    float ro = (float)g_ed_radius.value * editor_world_per_pixel();
    float f = (float)g_ed_focus.value;
    float ri = f * ro;
    // A negative line_start_x means no line is in progress; otherwise the outline spans from the
    // line's start to the cursor.
    if (e->line_start_x >= 0) {
        if (f > 0)
            capsule(px, pz, e->line_start_x, e->line_start_z, ri);
        capsule(px, pz, e->line_start_x, e->line_start_z, ro);
    } else {
        if (f > 0)
            circle(px, pz, ri);
        circle(px, pz, ro);
    }
}

// GL applies the last call first, so vertices are turned about the statue's own origin and then
// moved to its place.
static void statue_matrix(const Statue *s)
{
    const float *o = s->orientation;
    // The orientation is row by row; GL takes columns.
    float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, 0, 0, 0, 1};
    glTranslatef(s->x, s->y, s->z);
    glMultMatrixf(m);
}

static void statues_outline_draw()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    const Statue *s = (const Statue *)g_statues.data;
    for (int i = 0; s && i < g_statues.count; i++) {
        if (!s[i].model)
            continue;
        glPushMatrix();
        statue_matrix(&s[i]);
        glColor4f(0, 0, 0, 1);
        model_draw_wireframe(s[i].model);
        glPopMatrix();
    }
    // Statues that face the camera turn toward this one and keep that heading
    // until a game camera draws them again.
    const float camera[3] = {0, 1000, 0};
    g_editor_statues_draw(camera);
}

// Draws each collision sphere as a horizontal circle at the height of its centre. That height
// matters, because the depth test left by light_set still applies here.
static void collision_circles_draw()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    grey(0);
    const Statue *s = (const Statue *)g_statues.data;
    for (int i = 0; s && i < g_statues.count; i++) {
        if (!s[i].shape)
            continue;
        const float *o = s[i].orientation;
        float local[3], radius;
        // shape_sphere is asked for spheres 0, 1, 2 and so on until it returns zero.
        for (int k = 0; shape_sphere(s[i].shape, k, local, &radius); k++) {
            // Turns the local centre by the row-ordered matrix, then adds the position. Unturned,
            // a statue at (100, 0, 50) with a local centre (0, 2, 0) gives (100, 2, 50).
            float cx = o[0] * local[0] + o[1] * local[1] + o[2] * local[2] + s[i].x;
            float cy = o[3] * local[0] + o[4] * local[1] + o[5] * local[2] + s[i].y;
            float cz = o[6] * local[0] + o[7] * local[1] + o[8] * local[2] + s[i].z;
            circle(cx, cz, radius, cy);
        }
    }
}

static void light_set()
{
    const Lighting *l = &g_lighting;
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    float global[4] = {l->global_ambient[0], l->global_ambient[1], l->global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // The fourth component 0 makes this a direction, not a point. GL transforms it by the
    // modelview matrix current at this call, so the top-down view must already be loaded for the
    // sun to keep its field direction.
    float position[4] = {l->sun_vector[0], l->sun_vector[1], l->sun_vector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    float ambient[4] = {l->ambient[0], l->ambient[1], l->ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    float sun[4] = {l->sun_color[0], l->sun_color[1], l->sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha below 0.75 are dropped entirely and leave no depth behind.
    glAlphaFunc(GL_GEQUAL, 0.75f);
}

static void mode_overlay_draw(float px, float pz)
{
    const EditorState *e = &g_editor;
    const Terrain *t = e->edited_terrain;
    switch (e->mode) {
    case MODE_SNAP: {
        float c = editor_snap_cell(t->spacing, (float)pow(2.0, g_ed_strength.value));
        if (!(c > 0))
            break;
        // floorf rounds toward negative infinity, so the cell contains the cursor on both sides of
        // zero: with c = 8, x = 19 gives 16 to 24 and x = -3 gives -8 to 0.
        float x0 = floorf(px / c) * c, z0 = floorf(pz / c) * c;
        glDisable(GL_TEXTURE_2D);
        grey(1);
        glBegin(GL_LINE_LOOP);
        glVertex3f(x0, 0, z0);
        glVertex3f(x0 + c, 0, z0);
        glVertex3f(x0 + c, 0, z0 + c);
        glVertex3f(x0, 0, z0 + c);
        glEnd();
        break;
    }
    case MODE_GRADIENT_PLACEMENT:
        for (int i = 0; i < e->gradients.count; i++)
            gradient_draw(i);
        break;
    case MODE_GRADIENT_EDIT: {
        const Gradient *g = gradient_selected();
        if (!g)
            break;
        for (int i = 0; i < e->gradients.count; i++)
            gradient_draw(i);
        profile_graph_draw(g);
        break;
    }
    case MODE_TIMING_GATE: gate_markers_draw(); break;
    case MODE_BILLBOARDS: billboard_markers_draw(); break;
    case MODE_STATUES: statue_markers_draw(); break;
    case MODE_DECALS: decal_markers_draw(); break;
    default:
        // This range test needs the gradient painting modes to stay consecutive in the mode enum.
        // They show the gradients as well as the brush.
        if (e->mode >= MODE_GRADIENT_LINEAR_PAINT && e->mode <= MODE_GRADIENT_RADIAL_ADD)
            for (int i = 0; i < e->gradients.count; i++)
                gradient_draw(i);
        brush_cursor_draw(px, pz);
        break;
    }
}

static void tile_preview_draw()
{
    const Terrain *t = g_editor.edited_terrain;
    double v = g_ed_tile.value;
    // Clamped before the conversion, so the index stays within 0 to 255 and a NaN becomes 0. A
    // value of 3.9 picks tile 3.
    int tile = v > 0 ? (v < 255 ? (int)v : 255) : 0;
    TextureId texture = t ? t->tile_texture[tile] : 0;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_REPLACE shows the texture's own colours; GL_MODULATE is put back below for later drawing.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

static void panel_draw()
{
    EditorPanelRows rows;
    editor_panel_rows(&rows);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    menu_gl_state();
    // Puts the origin at the top left corner. One unit is then 1/32 of half the view height, so
    // the panel is 64 units tall at any window size, with y running downward as negative values.
    glTranslatef(-g_view_tan_x, g_view_tan_y, -1);
    float unit = g_view_tan_y / 32;
    glScalef(unit, unit, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(0, -64);
    glVertex2f(21, -64);
    glVertex2f(21, 0);
    glVertex2f(21, 0);
    glVertex2f(21, -64);
    // The colour changes between the two edges of the last quad, so the backdrop fades out over
    // 0.25 units.
    glColor4f(0, 0, 0, 0);
    glVertex2f(21.25f, -64);
    glVertex2f(21.25f, 0);
    glEnd();
    glDisable(GL_BLEND);

    const EditorState *e = &g_editor;
    // Pixels per panel unit. The vertical factor is negative because panel y grows upward while
    // screen rows grow downward.
    const float scale[2] = {(float)g_view_height / ED_PANEL_UNITS, -(float)g_view_height / ED_PANEL_UNITS};
    for (int i = 0; i < rows.count; i++) {
        const EditorPanelRow *row = &rows.rows[i];
        float origin[2] = {0.5f, row->y};
        glPushMatrix();
        glTranslatef(origin[0], origin[1], 0);
        if (row->kind == ED_ROW_TEXT) {
            menu_text_box(row->text, g_style_label.text, g_style_label.box, ED_PANEL_WIDTH, 0);
        } else if (row->kind == ED_ROW_TILE_PREVIEW) {
            glTranslatef(0.5f, 0, 0);
            glScalef(4, 4, 1);
            tile_preview_draw();
        } else {
            int w = row->widget;
            // Widget numbers below MODE_COUNT double as mode numbers, which keeps the current
            // mode's button lit without hovering.
            int lit = w == e->hovered_widget || (w < MODE_COUNT && w == e->mode);
            void *widget = editor_widget(w);
            switch (editor_widget_kind(w)) {
            case ED_KIND_BUTTON:
                widget_button_draw((ButtonWidget *)widget, lit, origin, scale, ED_PANEL_WIDTH, 0);
                break;
            case ED_KIND_CHOICE:
                widget_choice_draw((ChoiceWidget *)widget, lit, origin, scale, ED_PANEL_WIDTH, 0, 0.5f);
                break;
            default:
                widget_slider_draw((SliderWidget *)widget, lit, origin, scale, ED_PANEL_WIDTH, 0, 0.5f);
                break;
            }
        }
        glPopMatrix();
    }
}

void editor_draw()
{
    EditorState *e = &g_editor;
    Terrain *t = e->edited_terrain;
    if (!e->open || !t)
        return;
    float px, pz;
    editor_screen_to_world((float)g_cursor_x, (float)g_cursor_y, &px, &pz);

    // The terrain's camera is placed at the cursor's field point before the texture updates, so
    // they work from where the user is pointing, not from the centre of the view.
    t->camera_pos[0] = px;
    t->camera_pos[1] = 0;
    t->camera_pos[2] = pz;
    t->camera_dir[0] = t->camera_dir[1] = t->camera_dir[2] = 0;
    for (int i = 0; i < TEXTURE_REFRESHES; i++)
        terrain_update_textures(t);

    glViewport(0, 0, g_view_width, g_view_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-g_view_tan_x, g_view_tan_x, -g_view_tan_y, g_view_tan_y, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (g_gl_caps.has_fragment_shader) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Turns the field to face the viewer: +x goes right, +z down the screen, and greater height
    // comes nearer.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    // At zoom 0 the field's extent exactly fills the view height, and each whole step doubles the
    // scale. With extent 1000 and g_view_tan_y 0.75, s is 0.0015, so 1000 units span 1.5; at zoom
    // 1 only 500 units fit.
    float s = (float)pow(2.0, g_ed_zoom.value) * 2 * g_view_tan_y / t->extent;
    glScalef(s, s, s);
    glTranslatef(-e->view_x, 0, -e->view_z);

    // The global detail is overridden just for this draw and restored after it. Decals mode keeps
    // the normal detail.
    int detail = g_ground_texture_detail;
    if (e->mode != MODE_DECALS)
        g_ground_texture_detail = EDITOR_GROUND_DETAIL;
    terrain_draw(t);
    g_ground_texture_detail = detail;

    light_set();
    statues_outline_draw();
    if (e->mode == MODE_STATUES && g_ed_show_collidable.index == 1)
        collision_circles_draw();
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    // light_set left GL_LEQUAL in force, which would hide marks beneath taller statues. The alpha
    // test also has to be off, since marks with alpha 0.25 would fail its 0.75 limit.
    glDepthFunc(GL_ALWAYS);
    mode_overlay_draw(px, pz);
    panel_draw();
}
