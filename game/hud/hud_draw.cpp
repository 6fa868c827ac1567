// The HUD's GL drawer: walks what the producers make, layer by layer, on the
// eye-space plane z = -1.
#include "game/hud/hud.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "game/race/race.h"
#include "game/race/series.h"
#include "game/shell/settings.h"
#include "render/text.h"
#include "terrain/terrain.h"
#include "track/track_load.h"
#include "ui/widgets.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <ode/ode.h>

extern TextureId g_tach_texture, g_shifter_texture, g_pitboard_texture;

// May be set to null as well; title_draw then shows no event name.
const char *(*g_hud_series_event)() = series_active_event_name;

// Each scale is multiplied by g_view_tan_y, half the view's height on the plane z = -1, so layers
// keep their share of the height at any field of view. With LEAN_SCALE, an arc of radius 1 reaches
// about 93% of the way from the centre to the top edge.
static const float GRAPH_SCALE = 0.23340251273656992f;
static const float PLATE_SCALE = 0.6227179039811686f;
static const float LEAN_SCALE = 0.9336100509462797f;
static const float MAP_SCALE = 0.46680502547313985f;

static void blend_on()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Modulation multiplies a texture by the current colour, which is why callers set white before
    // drawing an untinted quad.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Origin at (x, y) on the plane z = -1, scaled.
static void layer_begin(float x, float y, float scale)
{
    menu_gl_state();
    // The scene may leave culling on; the strips and arrows wind either way.
    glDisable(GL_CULL_FACE);
    blend_on();
    glPushMatrix();
    // Drops the scene's camera so coordinates are in eye space; the push before it lets layer_end
    // bring the camera back.
    glLoadIdentity();
    glTranslatef(x, y, -1);
    glScalef(scale, scale, scale);
}

// Must follow each layer_begin, or the matrix stack grows by one every frame. Culling stays off
// afterwards.
static void layer_end()
{
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Texture t runs downwards here: t0 belongs to the top edge y1 and t1 to the bottom edge y0. A
// zero texture draws nothing, and texturing is off again on return, so flat shapes can follow
// directly.
static void textured_quad(TextureId texture, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                          float t1)
{
    if (!texture)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

static void graph_strip_draw(const float *values, const float *ratios, float factor)
{
    // Static to keep these 6144 floats off the stack; each call overwrites them, so they are drawn
    // before the next strip is made.
    static float xy[2 * HUD_GRAPH_SAMPLES], rgba[4 * HUD_GRAPH_SAMPLES];
    hud_graph_strip(values, ratios, g_suspension_sample_index, factor, xy, rgba);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < HUD_GRAPH_SAMPLES; i++) {
        glColor4fv(rgba + 4 * i);
        glVertex2fv(xy + 2 * i);
    }
    glEnd();
}

// Draws a box two units square centred on (cx, cy), with a zero line, the two strips and the
// labels starting at its right edge.
static void graph_draw(float cx, float cy, const float *position, const float *speed, const float *ratio,
                       float speed_factor, const char *const labels[3])
{
    glPushMatrix();
    glTranslatef(cx, cy, 0);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(-1, 0);
    glVertex2f(1, 0);
    glEnd();
    graph_strip_draw(position, nullptr, 1);
    graph_strip_draw(speed, ratio, speed_factor);
    // Label colours match the strips: white for position, then green and red for the two ends of
    // the speed line's ratio.
    static const float COLOURS[3][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}};
    for (int i = 0; i < 3; i++) {
        glPushMatrix();
        // Puts the labels at heights 11/12, 9/12 and 7/12, one text unit being a twelfth of the
        // box's half height.
        glTranslatef(1, 1 - (2 * i + 1) / 12.0f, 0);
        glScalef(1 / 12.0f, 1 / 12.0f, 1);
        text_draw(COLOURS[i][0], COLOURS[i][1], COLOURS[i][2], 1, labels[i]);
        glPopMatrix();
    }
    glPopMatrix();
}

static void graphs_draw(float s)
{
    layer_begin(g_view_tan_x, -g_view_tan_y, s);
    static const char *const FORK[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
    static const char *const SHOCK[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
    // From the bottom right corner, this box spans x -5 to -3 and the fork's -8 to -6, leaving
    // room for labels beside each and -2 to 0 for the tachometer. The negative factors turn the
    // speed lines upside down; at -0.25 a fork speed of 4 reaches the edge, where the shock's does
    // at 1.
    graph_draw(-4, 1, g_suspension_samples[3], g_suspension_samples[4], g_suspension_samples[5], -1, SHOCK);
    graph_draw(-7, 1, g_suspension_samples[0], g_suspension_samples[1], g_suspension_samples[2], -0.25f, FORK);
    layer_end();
}

static void tach_draw(const Bike *bike, float s)
{
    layer_begin(g_view_tan_x, -g_view_tan_y, s);
    glTranslatef(-1, 1, 0);
    glColor4f(1, 1, 1, 1);
    textured_quad(g_tach_texture, -1, -1, 1, 1, 0, 0, 1, 1);
    float needle[6];
    hud_needle_triangle(engine_rpm(bike), needle);
    // Drawn after the dial so it lies over it, in flat colour because textured_quad has switched
    // texturing off.
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++)
        glVertex2f(needle[2 * i], needle[2 * i + 1]);
    glEnd();
    float uv[4];
    // Neutral has no cell, so uv stays unset and nothing is drawn for it.
    if (hud_shifter_cell(bike_get_gear(bike), uv)) {
        glColor4f(1, 1, 1, 1);
        const float h = 1 / 3.0f;
        textured_quad(g_shifter_texture, -h, -h, h, h, uv[0], uv[1], uv[2], uv[3]);
    }
    layer_end();
}

static void plate_draw(int slot)
{
    HudPlate plate;
    hud_plate_make(slot, &plate);
    layer_begin(-g_view_tan_x, -g_view_tan_y, g_view_tan_y * PLATE_SCALE);
    glColor4f(1, 1, 1, 1);
    // The board covers just part of its unit square, and t is 1 - y at both edges: 1 - 0.8125 =
    // 0.1875 and 1 - 0.125 = 0.875.
    textured_quad(g_pitboard_texture, 0, 0.125f, 1, 0.8125f, 0, 0.1875f, 1, 0.875f);
    // The moves from here on add up, each in the units of the scales before it. The number sits at
    // y 0.68, laps and place at 0.54; the lines after that step down by 0.0703125 * 1.25, about
    // 0.088. Changing one move shifts all later lines.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    text_draw(0, 0, 0, 1, plate.number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    text_draw(0, 0, 0, 1, plate.laps_place);
    glTranslatef(0, -1, 0);
    text_draw(0, 0, 0, 1, plate.gap);
    glTranslatef(-2, -1, 0);
    text_draw(0, 0, 0, 1, plate.last);
    glTranslatef(0, -1, 0);
    text_draw(0, 0, 0, 1, plate.best);
    layer_end();

    static char banner[HUD_BANNER_BYTES];
    if (hud_lapping_text(slot, banner) > 0) {
        // Makes the view 30 units high, so the banner is one thirtieth of it; width is the full
        // view in those units, 40 at 4:3.
        float scale = g_view_tan_y / 15;
        float width = 2 * g_view_tan_x / scale;
        layer_begin(-g_view_tan_x, -g_view_tan_y, scale);
        menu_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
        text_draw_centred(1, 1, 1, 1, 0, width, banner);
        layer_end();
    }
}

static void name_tag_draw(int slot)
{
    const char *name = hud_name_tag(slot);
    if (!name)
        return;
    // This text does not go through layer_begin, so culling is switched off here, and menu_end
    // closes it instead of layer_end.
    glDisable(GL_CULL_FACE);
    text_lines_begin(30);
    glTranslatef(0, -28, 0);
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 30 * g_view_tan_x / g_view_tan_y, name);
    menu_end();
}

static void lean_draw(const Bike *bike)
{
    if (g_cfg_lean_indicator.index != 1 || !g_terrain)
        return;
    dBodyID chassis = bike_get_chassis_body(bike);
    const dReal *p = dBodyGetPosition(chassis);
    float n[3];
    terrain_triangle_normal(g_terrain, (float)p[0], (float)p[2], n);
    dVector3 local;
    // Turning the ground's normal into the chassis frame makes the lean relative to the slope
    // under the bike, not to the horizon.
    dBodyVectorFromWorld(chassis, n[0], n[1], n[2], local);
    float body[3] = {(float)local[0], (float)local[1], (float)local[2]};
    static HudLeanStrip strip;
    hud_lean_strip(hud_lean_angle(body), &strip);
    layer_begin(0, 0, g_view_tan_y * LEAN_SCALE);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUAD_STRIP);
    // Each piece needs a pair of points at both ends, so 64 pieces take 130 vertices.
    for (int i = 0; i < 2 * (strip.pieces + 1); i++) {
        glColor4fv(strip.rgba + 4 * i);
        glVertex2fv(strip.xy + 2 * i);
    }
    glEnd();
    layer_end();
}

// Emits four vertices and no more, so it has to be called between glBegin(GL_QUADS) and glEnd.
static void square(float x, float y, float half)
{
    glVertex2f(x - half, y - half);
    glVertex2f(x + half, y - half);
    glVertex2f(x + half, y + half);
    glVertex2f(x - half, y + half);
}

static void map_draw(int slot)
{
    if (!g_map_texture || !g_terrain)
        return;
    float map_scale = g_cfg_map_scale;
    // Written as a negated comparison so that a scale that is not a number also becomes 0.125.
    if (!(map_scale >= 0.125f))
        map_scale = 0.125f;
    if (map_scale > 8)
        map_scale = 8;
    static HudMap map;
    hud_map_make(slot, g_terrain->extent, map_scale, &map);
    // The origin is the view's top right corner and the map fills -1 to 0 on both axes, so a
    // larger scale grows it left and down.
    layer_begin(g_view_tan_x, g_view_tan_y, map_scale * g_view_tan_y * MAP_SCALE);
    glColor4f(1, 1, 1, 1);
    textured_quad(g_map_texture, -1, -1, 0, 0, 0, 0, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    for (int i = 0; i < map.count; i++) {
        const HudMapMarker &m = map.markers[i];
        glColor4f(m.r, m.g, m.b, 1);
        square(m.x, m.y, m.half);
    }
    glEnd();
    // The arrow comes after the markers, and its red triangles after the black ones, so that each
    // covers what was drawn before.
    if (map.has_arrow) {
        glBegin(GL_TRIANGLES);
        glColor4f(0, 0, 0, 1);
        for (int i = 0; i < 6; i++)
            glVertex2f(map.arrow_black[2 * i], map.arrow_black[2 * i + 1]);
        glColor4f(1, 0, 0, 1);
        for (int i = 0; i < 6; i++)
            glVertex2f(map.arrow_red[2 * i], map.arrow_red[2 * i + 1]);
        glEnd();
    }
    layer_end();
}

static void title_draw()
{
    char title[256], length[64];
    float alpha = 0;
    if (!hud_title_make(g_tick, track_display_name(g_track_name), g_hud_series_event ? g_hud_series_event() : nullptr, g_time_limit_ticks,
                        g_laps, title, length, &alpha))
        return;
    // At scale 0.1 the span from -10 to 10 reaches one unit either side of the view's centre; the
    // length goes one text line below the title.
    layer_begin(0, 0, 0.1f);
    text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, title);
    glTranslatef(0, -1, 0);
    text_draw_centred_shadowed(1, 1, 1, alpha, -10, 10, length);
    layer_end();
}

void hud_draw(int slot)
{
    // A slot out of range counts as having no bike: the instruments, plate, name tag and lean arc
    // are skipped, while the map and title are still attempted.
    Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
    float s = g_view_tan_y * GRAPH_SCALE;
    if (bike) {
        if (g_suspension_graph)
            graphs_draw(s);
        tach_draw(bike, s);
        plate_draw(slot);
        name_tag_draw(slot);
        lean_draw(bike);
    }
    map_draw(slot);
    title_draw();
}
