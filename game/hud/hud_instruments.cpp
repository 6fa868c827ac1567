// The instruments' geometry and texts: tachometer needle and gear cell,
// suspension graph lines, the lean arc, the track map's markers and arrow, the
// race title and the name tag.
#include "game/hud/hud.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "game/net/net_client.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns rider and race state into coordinates, colours and strings; nothing here draws, so each
// caller gets filled arrays or a return value to render. The gauge functions work from their
// arguments alone, while hud_map_make reads the bikes and the standings and hud_name_tag reads the
// rider entries. On the map, positions go through hud_map_point, and marker_add and hud_map_arrow
// build on its result. Functions that can have nothing to show say so by a return of 0 or null, or
// by a count or flag, which must be tested before the output is used.
static const double PI = 3.14159265358979323846;

// Angle from straight up, positive to the right. 0 rpm gives -0.375 of a turn, or -135 degrees,
// 8000 rpm gives 0 and 16000 rpm gives +135. Nothing is clamped, so higher values keep turning.
float hud_needle_degrees(float rpm)
{
    return (float)(((double)rpm * 0.000046875 - 0.375) * 360.0);
}

void hud_needle_triangle(float rpm, float out[6])
{
    // Three x, y pairs for a needle pointing up: the tip at 0.75 from the dial's centre, then the
    // two base corners at 0.25. At 16000 rpm the tip lands near (0.53, -0.53), at the lower right.
    static const float NEEDLE[6] = {0, 0.75f, -0.1f, 0.25f, 0.1f, 0.25f};
    double a = hud_needle_degrees(rpm) * PI / 180.0;
    float c = (float)cos(a), s = (float)sin(a);
    // Clockwise: up turns towards the right.
    for (int i = 0; i < 3; i++) {
        float x = NEEDLE[2 * i], y = NEEDLE[2 * i + 1];
        out[2 * i] = x * c + y * s;
        out[2 * i + 1] = -x * s + y * c;
    }
}

// The grid is three by three cells, filled row by row. Gear 4 is column 1, row 1, giving uv from
// (1/3, 1/3) to (2/3, 2/3). On a return of 0, uv is left unwritten.
int hud_shifter_cell(int gear, float uv[4])
{
    // Six gears; the grid's other cells are never shown.
    if (gear < 0 || gear > 5)
        return 0;
    int column = gear % 3, row = gear / 3 % 3;
    uv[0] = column / 3.0f;
    uv[1] = row / 3.0f;
    uv[2] = (column + 1) / 3.0f;
    uv[3] = (row + 1) / 3.0f;
    return 1;
}

void hud_graph_strip(const float values[HUD_GRAPH_SAMPLES], const float *ratios, int next, float factor,
                     float xy[2 * HUD_GRAPH_SAMPLES], float rgba[4 * HUD_GRAPH_SAMPLES])
{
    const int n = HUD_GRAPH_SAMPLES;
    // C++ keeps the sign of the left operand in %, so a negative next needs the second step: -1
    // becomes n - 1.
    next = ((next % n) + n) % n;
    for (int i = 0; i < n; i++) {
        // Reading starts at next and wraps, so values[next] is the leftmost point and the sample
        // just before it the rightmost.
        int k = (next + i) % n;
        float y = values[k] * factor;
        if (!(y >= -1))
            y = y > 1 ? 1 : -1;  // NaN reads as the bottom
        if (y > 1)
            y = 1;
        // The first point is at -1 and the last at 1 - 2/n, so the line stops one step short of
        // the right edge.
        xy[2 * i] = 2.0f * i / n - 1;
        xy[2 * i + 1] = y;
        float t = 1;
        float *c = rgba + 4 * i;
        // With ratios the colour runs from green at 0 to red at 1; without them the line is white.
        // The negated test below also turns NaN into 0.
        if (ratios) {
            t = ratios[k];
            if (!(t >= 0))
                t = 0;
            if (t > 1)
                t = 1;
            c[0] = t;
            c[1] = 1 - t;
            c[2] = 0;
        } else {
            c[0] = c[1] = c[2] = 1;
        }
        c[3] = 1;
    }
}

// Radians from upright: a normal of (0, 1, 0) gives 0 and (1, 0, 0) gives a quarter turn. The z
// component has no part in it.
float hud_lean_angle(const float normal[3])
{
    return atan2f(normal[0], normal[1]);
}

int hud_lean_strip(float lean, HudLeanStrip *strip)
{
    if (!std::isfinite(lean))
        lean = 0;
    double from, span;
    // Angles are measured from up, clockwise. A positive lean fills the arc upwards from the left
    // horizontal, a negative one from the right horizontal. The span is never positive in either
    // case, so the strip runs the same way round for both.
    if (lean >= 0) {
        from = lean - PI / 2;
        span = -lean;
    } else {
        from = PI / 2;
        span = lean;
    }
    double whole = fabs(span) * 62 / (2 * PI);
    // About 62 pieces make a full turn: a lean of 0.5 gives 4.93, so 5 pieces. The limit is tested
    // on the double, before the cast, so a huge lean can't overflow the int.
    int pieces = whole >= HUD_LEAN_MAX_PIECES - 1 ? HUD_LEAN_MAX_PIECES : (int)whole + 1;
    float red = fabsf(lean) > HUD_LEAN_RED ? 1.0f : 0.0f;
    // One more pair of points than pieces, so the strip's arrays need room for HUD_LEAN_MAX_PIECES
    // + 1 pairs. Each pair is an inner point at radius 0.5, fully transparent, and an outer one at
    // radius 1.
    for (int i = 0; i <= pieces; i++) {
        double t = from + span * i / pieces;
        float sx = (float)sin(t), cy = (float)cos(t);
        float *v = strip->xy + 4 * i;
        v[0] = 0.5f * sx;
        v[1] = 0.5f * cy;
        v[2] = sx;
        v[3] = cy;
        float *c = strip->rgba + 8 * i;
        const float inner[4] = {red, 0, 0, 0}, outer[4] = {red, 0, 0, 0.25f};
        memcpy(c, inner, sizeof inner);
        memcpy(c + 4, outer, sizeof outer);
    }
    strip->pieces = pieces;
    return pieces;
}

// World x runs from 0 at the left edge to twice the extent at the right, and z is centred and
// flipped. With an extent of 100, x 150 and z 50 give (0.5, -0.5). A zero, negative or NaN extent
// gives the point of the world origin instead of dividing.
void hud_map_point(float x, float z, float extent, float out[2])
{
    if (!(extent > 0)) {
        out[0] = -1;
        out[1] = 0;
        return;
    }
    out[0] = -1 + x / extent;
    out[1] = -z / extent;
}

void hud_map_arrow(float x, float y, float dx, float dy, float map_scale, float black[12], float red[12])
{
    float len = sqrtf(dx * dx + dy * dy);
    // Along points backwards so that the arrow's tip (along < 0) is the front.
    float ax = 0, ay = -1;
    // A direction too short to normalise keeps the default, an arrow pointing up.
    if (len > 1e-6f) {
        ax = -dx / len;
        ay = -dy / len;
    }
    float cx = -ay, cy = ax;  // across
    float j = 0.0234375f / map_scale, n = 0.01171875f / map_scale;
    // Pairs of across and along for two triangles, the head and a narrower tail. The black shape
    // is the red one with its extremes pushed out by n, so it shows as a rim only if drawn first.
    const float b[12] = {0, -(j + n), -(j + n), j + n, j + n, j + n, 0, -(j + n), -(j / 2 + n), 2 * j + n, j / 2 + n, 2 * j + n};
    const float r[12] = {0, -j, -j, j, j, j, 0, -j, -j / 2, 2 * j, j / 2, 2 * j};
    for (int i = 0; i < 6; i++) {
        black[2 * i] = x + b[2 * i] * cx + b[2 * i + 1] * ax;
        black[2 * i + 1] = y + b[2 * i] * cy + b[2 * i + 1] * ay;
        red[2 * i] = x + r[2 * i] * cx + r[2 * i + 1] * ax;
        red[2 * i + 1] = y + r[2 * i] * cy + r[2 * i + 1] * ay;
    }
}

static void marker_add(HudMap *map, Bike *bike, float extent, float half, float r, float g, float b)
{
    // hud_map_make can add two markers per rider, one from the slots and one from the standings,
    // hence the limit.
    if (map->count >= 2 * MAX_RIDERS)
        return;
    const dReal *p = dBodyGetPosition(bike_get_chassis_body(bike));
    float at[2];
    hud_map_point((float)p[0], (float)p[2], extent, at);
    map->markers[map->count++] = {at[0], at[1], half, r, g, b};
}

void hud_map_make(int viewed, float extent, float map_scale, HudMap *map)
{
    map->count = 0;
    map->has_arrow = 0;
    if (!(map_scale > 0))
        map_scale = 1;
    // These black squares are twice the size of the coloured ones added next, which leaves a
    // border around them when markers are drawn in order. A bike missing from the standings keeps
    // only its black square.
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_bikes[slot])
            marker_add(map, g_bikes[slot], extent, 0.015625f / map_scale, 0, 0, 0);
    // Last to first, so that the leader ends on top.
    for (int i = g_standings_count - 1; i >= 0; i--) {
        int slot = g_standings[i].slot;
        Bike *bike = slot >= 0 && slot < MAX_RIDERS ? g_bikes[slot] : nullptr;
        if (!bike)
            continue;
        float half = 0.0078125f / map_scale;
        // Tested before the place, so a leader who has finished turns grey rather than green.
        if (bike_check_finished(bike))
            marker_add(map, bike, extent, half, 0.25f, 0.25f, 0.25f);
        else if (i == 0)
            marker_add(map, bike, extent, half, 0, 1, 0);
        else
            marker_add(map, bike, extent, half, 1, 1, 1);
    }
    Bike *bike = viewed >= 0 && viewed < MAX_RIDERS ? g_bikes[viewed] : nullptr;
    if (!bike)
        return;
    dBodyID chassis = bike_get_chassis_body(bike);
    const dReal *p = dBodyGetPosition(chassis);
    // ODE stores the rotation as three rows of four, so the body's z axis is elements 2, 6 and 10.
    const dReal *m = dBodyGetRotation(chassis);
    float at[2];
    hud_map_point((float)p[0], (float)p[2], extent, at);
    // The chassis z axis points to the bike's back; on the map z runs downward.
    float fx = -(float)m[2], fz = -(float)m[10];
    hud_map_arrow(at[0], at[1], fx, -fz, map_scale, map->arrow_black, map->arrow_red);
    map->has_arrow = 1;
}

int hud_title_make(int32_t tick, const char *track_title, const char *series_event, int32_t time_limit_ticks,
                   int32_t laps, char title[256], char length[64], float *alpha)
{
    title[0] = length[0] = 0;
    double t = tick * TICK_SECONDS;
    if (!(t < 3))
        return 0;
    // Full strength for the first two seconds, then a linear fade: at 2.5 seconds alpha is 0.5.
    // From 3 seconds on the function has already returned 0 with alpha unwritten.
    double a = 3 - t;
    *alpha = (float)(a < 0 ? 0 : a > 1 ? 1 : a);
    if (series_event) {
        snprintf(title, 256, "%s", series_event);
        return 1;
    }
    snprintf(title, 256, "%s", track_title ? track_title : "");
    if (time_limit_ticks == 0) {
        snprintf(length, 64, "%d laps", (int)laps);
    } else {
        // Rounded to the nearest minute: 290 seconds is 4.83 and shows as 5.
        int minutes = (int)(time_limit_ticks * TICK_SECONDS / 60 + 0.5);
        if (laps > 0)
            snprintf(length, 64, "%d minutes + %d laps", minutes, (int)laps);
        else
            snprintf(length, 64, "%d minutes", minutes);
    }
    return 1;
}

const char *hud_name_tag(int slot)
{
    // The range test must come first, as it guards both array reads. The returned name is not a
    // copy; it points to the entry's own text.
    if (slot < 0 || slot >= MAX_RIDERS || g_rider_kind[slot] != RIDER_REMOTE)
        return nullptr;
    const char *name = g_entry[slot].name;
    return name && name[0] ? name : nullptr;
}
