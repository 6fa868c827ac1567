// The scene of one frame for one camera: sky, terrain, bikes, statues,
// billboards, ghosts, racing lines and the lens flare, in that order.
#include "game/view/world.h"

#include "bike/physics/bike.h"
#include "bike/draw/bike_draw.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "track/race_limits.h"
#include "ui/screen.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/model.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "terrain/compositor.h"
#include "terrain/terrain.h"
#include "terrain/terrain_draw.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/timing_gates.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

// Renders the scene for one camera in a fixed pass order and counts what was drawn. world_render
// resets the counters, updates flaggers and animated textures and publishes the camera in globals,
// then draws from the sky forward, with opaque bikes ahead of the blended billboards and faded
// bikes after them. Small helpers decide for a bike whether it is in view and how opaque it is.
// The counters describe the latest world_render call, so render_stats_read belongs after it, while
// g_render_stat_max keeps its highs across calls.
float g_camera_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
int g_billboards_drawn;
int g_texture_changes;
int g_bike_triangles_drawn;
int g_statue_triangles_drawn;
int g_render_stat_max[RENDER_STAT_COUNT];

void render_stats_reset()
{
    g_vertices_drawn = 0;
    g_triangles_drawn = 0;
    g_billboards_drawn = 0;
    g_texture_changes = 0;
    g_shader_changes = 0;
    g_bike_triangles_drawn = 0;
    g_statue_triangles_drawn = 0;
}

void render_stats_read(RenderStats *out)
{
    out->ground_polygons = g_terrain ? g_terrain->stat_ground_polygons : 0;
    // The compositor's work this frame: tiles composed plus the decals it found.
    out->decals = g_terrain ? g_terrain->stat_texture_pixels : 0;
    out->model_polygons = g_triangles_drawn;
    out->model_vertices = g_vertices_drawn;
    out->billboards = g_billboards_drawn;
    out->texture_changes = g_texture_changes;
    out->shader_changes = g_shader_changes;
}

void render_stats_raise_max(const RenderStats *s)
{
    // The position in this array is the index into g_render_stat_max, so reordering it would mix
    // one statistic's maximum with another's.
    const int v[RENDER_STAT_COUNT] = {s->ground_polygons, s->decals,          s->model_polygons, s->model_vertices,
                                      s->billboards,      s->texture_changes, s->shader_changes};
    for (int i = 0; i < RENDER_STAT_COUNT; i++)
        if (v[i] > g_render_stat_max[i])
            g_render_stat_max[i] = v[i];
}

float ghost_fade(int ghost_remote, int is_ghost, float distance, float fade_distance)
{
    if (ghost_remote) {
        // A fade distance of 0 would divide by zero: it means always opaque.
        if (!(fade_distance > 0))
            return 1;
        // The fade runs over the outer half of the distance: with 20, a ghost is invisible up to
        // 10, half opaque at 15 and fully opaque from 20 on.
        float half = fade_distance * 0.5f;
        float f = (distance - half) / (fade_distance - half);
        return f < 0 ? 0 : f > 1 ? 1 : f;
    }
    return is_ghost ? 0.0f : 1.0f;
}

static void sky_draw()
{
    // Whatever the last frame left on (fog, lighting, culling) must not shade the sky.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    // The pushed enable flags do not include the depth mask, so the pop cannot restore it and it
    // is set back by hand at the end. With it off the sky leaves the cleared depth buffer
    // untouched.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // world_render has not yet translated by the camera position here, so the box turns with the
    // view but stays centred on the eye.
    glPushMatrix();
    glScalef(2886, 2886, 2886);
    glColor4f(1, 1, 1, 1);
    for (int f = 0; f < SKY_FACES; f++) {
        glBindTexture(GL_TEXTURE_2D, g_sky_textures[f]);
        g_texture_changes++;
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2f(SKY_FACE_UV[c][0], SKY_FACE_UV[c][1]);
            glVertex3fv(SKY_FACE_CORNERS[f][c]);
        }
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
    glDepthMask(GL_TRUE);
}

static void light_setup()
{
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    float global[4] = {g_lighting.global_ambient[0], g_lighting.global_ambient[1], g_lighting.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // A fourth component of 0 makes the sun a direction rather than a point. GL transforms it by
    // the modelview current at the glLightfv call, so the camera rotation must already be loaded.
    float position[4] = {g_lighting.sun_vector[0], g_lighting.sun_vector[1], g_lighting.sun_vector[2], 0};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    float ambient[4] = {g_lighting.ambient[0], g_lighting.ambient[1], g_lighting.ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    float sun[4] = {g_lighting.sun_color[0], g_lighting.sun_color[1], g_lighting.sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

static int local_rider_slot()
{
    for (int i = 0; i < MAX_RIDERS; i++)
        if (g_rider_kind[i] == RIDER_LOCAL && g_bikes[i])
            return i;
    return -1;
}

int sphere_in_view(const float e[3], float r, float tx, float ty)
{
    if (e[2] > r)
        return 0;
    // Dividing by kx or ky turns each sum into a true distance outside that side plane. With tx 1,
    // a centre at x 10, z -2 lies 8 / 1.41 = 5.7 outside the right plane, so a radius of 4 is
    // rejected there and one of 6 is not.
    float kx = sqrtf(1 + tx * tx), ky = sqrtf(1 + ty * ty);
    if ((e[0] + e[2] * tx) / kx > r || (-e[0] + e[2] * tx) / kx > r)
        return 0;
    if ((e[1] + e[2] * ty) / ky > r || (-e[1] + e[2] * ty) / ky > r)
        return 0;
    return 1;
}

// Bikes wholly outside the view are not sent to GL: nothing of them would show.
#define BIKE_VIEW_RADIUS 8.0f

static int bike_in_view(const Bike *bike, const float position[3], const float m[9])
{
    dBodyID body = bike_get_chassis_body(bike);
    if (!body)
        return 1;
    const dReal *p = dBodyGetPosition(body);
    float v[3] = {(float)p[0] - position[0], (float)p[1] - position[1], (float)p[2] - position[2]};
    float e[3];
    // Dotting with the matrix columns multiplies by the transpose, which for a rotation is the
    // inverse: it takes the world offset to eye coordinates.
    for (int c = 0; c < 3; c++)
        e[c] = m[c] * v[0] + m[3 + c] * v[1] + m[6 + c] * v[2];
    return sphere_in_view(e, BIKE_VIEW_RADIUS, g_view_tan_x, g_view_tan_y);
}

static float chassis_distance(const Bike *a, const Bike *b)
{
    dBodyID ba = bike_get_chassis_body(a), bb = bike_get_chassis_body(b);
    // A distance of 0 makes ghost_fade return 0 for a positive fade distance, so a replay ghost
    // lacking a body is not drawn.
    if (!ba || !bb)
        return 0;
    const dReal *pa = dBodyGetPosition(ba), *pb = dBodyGetPosition(bb);
    double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    return (float)sqrt(dx * dx + dy * dy + dz * dz);
}

static void racing_lines_draw(const float position[3])
{
    if (!g_line_sections)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int s = 0; s < g_first_lap_section_count; s++) {
        for (int l = 0; l < LINES_PER_SECTION; l++) {
            const RacingLine *line = &g_line_sections[s].lines[l];
            if (!line->points || line->point_count <= 0)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int p = 0; p < line->point_count; p++) {
                const float *v = line->points[p].position;
                float dx = v[0] - position[0], dy = v[1] - position[1], dz = v[2] - position[2];
                // Opacity falls with the squared distance: 0.9 at 10 units, 0.6 at 20, and the
                // floor of 0.0625 from about 31 on, so far lines stay faintly visible.
                float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
                a = a < 0.0625f ? 0.0625f : a > 1 ? 1 : a;
                glColor4f(1, 1, 1, a);
                glVertex3fv(v);
            }
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void world_render(const float position[3], const float matrix[9], float fov, int viewed_slot)
{
    render_stats_reset();
    if (g_first_lap_gate_count != 0 || g_lap_gate_count != 0)
        flaggers_animate();
    texture_animate(g_tick);

    memcpy(g_camera_position, position, 3 * sizeof(float));
    memcpy(g_camera_matrix, matrix, 9 * sizeof(float));
    if (g_terrain) {
        memcpy(g_terrain->camera_pos, position, 3 * sizeof(float));
        // The matrix's third column points backward, so its negation is the viewing direction.
        g_terrain->camera_dir[0] = -matrix[2];
        g_terrain->camera_dir[1] = -matrix[5];
        g_terrain->camera_dir[2] = -matrix[8];
        if (g_terrain->heights)
            terrain_update_textures(g_terrain);
    }

    perspective_set((float)g_view_width, (float)g_view_height, fov);
    // The upper-left block is M transposed: in GL's column order, column c is M's row c.
    float view[16] = {};
    view[15] = 1;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            view[c * 4 + r] = matrix[c * 3 + r];
    glLoadIdentity();
    glMultMatrixf(view);
    if (g_use_shaders)
        shader_set_envmat(matrix);
    // The test stays enabled with an always-passing function because GL writes no depth while it
    // is disabled. GL_LEQUAL takes over after the terrain, for the bikes and statues.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);

    if (g_fugly) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        sky_draw();
    }
    int fog = g_fog_density > 0;
    if (fog)
        glEnable(GL_FOG);
    glTranslatef(-position[0], -position[1], -position[2]);
    light_setup();
    if (g_terrain && g_terrain->heights)
        terrain_draw(g_terrain);

    glDepthFunc(GL_LEQUAL);
    // Fragments with alpha of 0.75 or less are discarded, so they write no depth either. The test
    // goes off again before the billboards, which are blended instead.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);

    int local = local_rider_slot();
    int offline = g_net_socket < 0;
    float fades[MAX_RIDERS];
    int modes[MAX_RIDERS];
    int visible[MAX_RIDERS];
    // Empty slots leave modes and visible unset, so the second loop must check g_bikes before
    // reading them.
    for (int i = 0; i < MAX_RIDERS; i++) {
        fades[i] = 1;
        if (!g_bikes[i])
            continue;
        modes[i] = i == viewed_slot ? (g_cfg_hide_rider.index == 1 ? BIKE_VIEW_FIRST_HIDDEN : BIKE_VIEW_FIRST_BODY)
                                    : BIKE_VIEW_OUTSIDE;
        // A remote rider counts as a replay ghost only without a network socket and with a local
        // bike to measure from; otherwise rider_is_ghost decides between fully opaque and not
        // drawn.
        int ghost_remote = offline && local >= 0 && g_rider_kind[i] == RIDER_REMOTE;
        float d = ghost_remote ? chassis_distance(g_bikes[i], g_bikes[local]) : 0;
        fades[i] = ghost_fade(ghost_remote, !ghost_remote && rider_is_ghost(i), d,
                              (float)g_cfg_ghost_fade_distance.value);
        visible[i] = i == viewed_slot || bike_in_view(g_bikes[i], position, matrix);
        if (fades[i] >= 1 && visible[i])
            bike_draw(g_bikes[i], modes[i], position);
    }
    int before_statues = g_triangles_drawn;
    statues_draw(position);
    g_statue_triangles_drawn = g_triangles_drawn - before_statues;
    glDisable(GL_ALPHA_TEST);
    if (g_billboards.count > 0)
        billboards_draw(position, matrix);
    // Partly faded bikes wait until now so that they blend over the opaque scene and the
    // billboards already in the frame. A fade of 0 is skipped entirely.
    for (int i = 0; i < MAX_RIDERS; i++) {
        if (!g_bikes[i] || fades[i] >= 1)
            continue;
        g_bike_alpha = fades[i];
        if (fades[i] > 0 && visible[i])
            bike_draw(g_bikes[i], modes[i], position);
        // The alpha is shared state: left below 1 it would carry over into the opaque bikes of the
        // next call.
        g_bike_alpha = 1;
    }
    g_bike_triangles_drawn = g_triangles_drawn - g_statue_triangles_drawn;
    if (g_use_shaders)
        shader_use(SHADER_FIXED);
    if (g_debug_level >= 2)
        racing_lines_draw(position);
    if (fog)
        glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    lens_flare_update(position, matrix);
}
