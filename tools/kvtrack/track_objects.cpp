// The objects and dressing of a generated track: tile types, lighting, gates
// and grid, statues, billboards, decals, flaggers and cameras.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_noise.h"
#include "files/paths.h"
#include "files/services.h"
#include "render/image.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "tools/kvtrack/track_gen_parts.h"

namespace kvtrack {

std::string tileinfo_text(const Generator &g)
{
    std::string t;
    auto roost = [&](const char *sprite, const char *extra) {
        t += fmt("roost texture=\"%s\" %s\n", at_name(g, sprite).c_str(), extra);
    };
    auto erosion = [&](float depth, float radius) {
        t += fmt("erode_depth %g\nerode_lower 40\nerode_upper 160\nerode_displacement 2\nerode_radius %g\n"
                 "erode_max_slope 0.25\nerode_off_speed 10\nerode_on_speed 15\n",
                 depth, radius);
    };
    for (int type = 0; type < TILE_COUNT; type++) {
        t += "texture " + at_name(g, tile_file(type).c_str()) + "\n";
        int look = type < TILE_TRANSITIONS ? type : (type - TILE_TRANSITIONS + 1 >= 8 ? TILE_DIRT : TILE_GRASS);
        switch (look) {
        case TILE_GRASS:
            t += "friction 0.95 4\nfriction 0.75 25\nroll_resist 4 12 10\n";
            roost("roost_grass.png", "count=6 dig=0.5 size=0.2 grow=1 fade_a=-300");
            erosion(0.4f, 3);
            break;
        case TILE_DIRT:
            t += "friction 1.15 4\nfriction 1.0 15\nfriction 0.85 40\nroll_resist 5 15 10\n";
            roost("roost_dirt.png", "count=12 dig=1 size=0.25 grow=1");
            roost("roost_dust.png", "count=4 dig=0.2 size=0.6 grow=8 drag=0.8 a=120 fade_a=-200");
            erosion(1, 4);
            break;
        case TILE_MUD:
            t += "friction 0.75 4\nfriction 0.55 25\nroll_resist 12 30 8\n";
            roost("roost_mud.png", "count=14 dig=1.5 size=0.3 grow=1");
            roost("splash.png", "splash=1 count=20 size=0.35 vscale=1.5 randomize=20 a=200");
            erosion(1.6f, 5);
            break;
        case TILE_SAND:
            t += "friction 0.9 4\nfriction 0.7 30\nroll_resist 14 40 8\n";
            roost("roost_sand.png", "count=16 dig=1.2 size=0.2 grow=1.5 slow_angle=1.2 fast_angle=0.3");
            erosion(1.8f, 4);
            break;
        default: // the start pad
            t += "friction 1.0 10\nroll_resist 3 8 10\n";
            roost("roost_dust.png", "count=2 dig=0 size=0.4 a=120");
            erosion(0, 1);
            break;
        }
        t += "addtile\n";
    }
    return t;
}

std::string texturelist_text(const Generator &g)
{
    std::string t;
    for (int type = 0; type < TILE_COUNT; type++) {
        float f = 1.0f, a = 5, b = 15;
        if (type == TILE_GRASS) {
            f = 0.85f;
            a = 4;
            b = 12;
        } else if (type == TILE_MUD) {
            f = 0.65f;
            a = 12;
            b = 30;
        } else if (type == TILE_SAND) {
            f = 0.8f;
            a = 14;
            b = 40;
        }
        t += fmt("%g %g %g %s/%s\n", f, a, b, g.spec->name, tile_file(type).c_str());
    }
    return t;
}

std::string lighting_text(const Generator &g)
{
    std::string t;
    t += fmt("sun_vector [ %g %g %g ]\n", SUN[0], SUN[1], SUN[2]);
    t += "sun_color [ 0.92 0.86 0.74 ]\nambient [ 0.4 0.43 0.5 ]\nglobal_ambient [ 0.2 0.2 0.22 ]\n";
    t += "near_plane 0.5\nfar_plane 6000\ndynamic_lighting 0\n";
    static const char *const KEYS[6] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
    static const char *const FILES[6] = {"sky-n.png", "sky-e.png", "sky-s.png",
                                         "sky-w.png", "sky-u.png", "sky-env.png"};
    for (int k = 0; k < 6; k++)
        t += fmt("%s %s\n", KEYS[k], at_name(g, FILES[k]).c_str());
    t += "fog [ 0.72 0.76 0.84 ] 0.0006\n";
    // The flare is an accent of the sun, added over the sky: a glow about the
    // size of the sun's disc and faint ghosts along the line through the
    // centre of the view (sizes in tangent units: 1 is half a 90 degree view).
    t += fmt("flare_element [ 0 1 ] [ 0.55 0.52 0.44 ] 0.16 %s\n", at_name(g, "flare_glow.png").c_str());
    t += fmt("flare_element [ 0 0.4 ] [ 0.14 0.18 0.22 ] 0.07 %s\n", at_name(g, "flare_ring.png").c_str());
    t += fmt("flare_element [ 0.05 -0.5 ] [ 0.16 0.11 0.08 ] 0.04 %s\n", at_name(g, "flare_glow.png").c_str());
    t += fmt("flare_element [ 0 -1.1 ] [ 0.1 0.14 0.1 ] 0.1 %s\n", at_name(g, "flare_ring.png").c_str());
    t += fmt("flare_vector [ %g %g %g ]\n", SUN[0], SUN[1], SUN[2]);
    return t;
}

// A point beside the course: lateral > 0 is left of the riding direction.
void beside(const Generator &g, float s, float lateral, float *x, float *z)
{
    CoursePoint p = course_at(&g.course, s);
    *x = p.x - p.tz * lateral;
    *z = p.z + p.tx * lateral;
}

float turn_side_at(const Generator &g, float s)
{
    CoursePoint p = course_at(&g.course, s);
    return p.curvature > 0 ? 1.0f : -1.0f;
}

// Gate 0 is the line just past the grid; the others stand at the middle of the
// straights (a second one on the compact start straight), so each gate looks
// on toward the next.
GateSet gates_place(const Generator &g)
{
    GateSet gates;
    const Course &c = g.course;
    gates.s.push_back(75.0f);
    if (g.spec->log2_tiles <= 7)
        gates.s.push_back(c.start_length * 0.8f);
    for (int k = 1;; k++) {
        float s0 = -1, s1 = -1;
        for (const CoursePoint &p : c.points)
            if (p.straight == k) {
                if (s0 < 0)
                    s0 = p.s;
                s1 = p.s;
            }
        if (s0 < 0 || gates.s.size() >= MAX_TIMING_GATES)
            break;
        gates.s.push_back((s0 + s1) / 2);
    }
    return gates;
}

// How far the gate at distance s stands from the edge of any other part of
// the course in front of it (more than 80 ft along the course away).
static float gate_clearance(const Course &c, float s)
{
    CoursePoint at = course_at(&c, s);
    float clear = 1e9f;
    for (const CoursePoint &p : c.points) {
        float ds = fabsf(p.s - s);
        ds = ds < c.length - ds ? ds : c.length - ds;
        if (ds < 80)
            continue;
        float dx = p.x - at.x, dz = p.z - at.z;
        if (dx * at.tx + dz * at.tz < -course_half_width(&c, p.s))
            continue;
        float d = sqrtf(dx * dx + dz * dz) - course_half_width(&c, p.s);
        clear = d < clear ? d : clear;
    }
    return clear;
}

void gates_fill(const Generator &g, const Terrain *terrain, const GateSet &gates)
{
    int n = (int)gates.s.size();
    g_gates = (TimingGate *)calloc((size_t)n, sizeof(TimingGate));
    g_gate_count = n;
    for (int k = 0; k < n; k++) {
        CoursePoint p = course_at(&g.course, gates.s[(size_t)k]);
        TimingGate &gate = g_gates[k];
        gate.position[0] = p.x;
        gate.position[1] = terrain_height(terrain, p.x, p.z);
        gate.position[2] = p.z;
        gate.direction[0] = p.tx;
        gate.direction[1] = 0;
        gate.direction[2] = p.tz;
        // Wide of the course: a rider thrown off it in a crash, or running
        // wide out of a bend, still takes the gate rather than a lap lost
        // going round for it. Never so wide that it reaches another part of
        // the course, where riders could take it early.
        float r = course_half_width(&g.course, gates.s[(size_t)k]) + 24.0f;
        float reach = gate_clearance(g.course, gates.s[(size_t)k]) - 10.0f;
        r = r > reach ? reach : r;
        gate.radius = r < 15 ? 15 : (r > 45 ? 45 : r);
    }
    // Both laps: every gate after the start, the line at gate 0 last; one gate of
    // the normal lap is timed without starting a line section.
    g_lap_gates = (int32_t *)calloc((size_t)(2 * n), sizeof(int32_t));
    for (int k = 0; k < n; k++) {
        int gate = (k + 1) % n;
        g_lap_gates[k] = gate;
        g_lap_gates[n + k] = gate == n / 2 ? gate + LAP_GATE_NO_SWITCH_POINT : gate;
    }
    g_first_lap_gate_count = n;
    g_lap_gate_count = n;
    g_first_lap_section_count = n;
    g_lap_section_count = n - 1;
}

void grid_fill(const Generator &g)
{
    const int places = GRID_PLACES;
    CoursePoint p = course_at(&g.course, g.course.grid_s);
    // A bike with heading h faces (-sin h, -cos h): the places face along the course.
    float heading = heading_of(-p.tx, -p.tz);
    g_starting_grid.count = places;
    for (int k = 0; k < places; k++) {
        float lateral = grid_place_lateral(k);
        float x, z;
        beside(g, g.course.grid_s, lateral, &x, &z);
        g_starting_grid.positions[k][0] = x;
        g_starting_grid.positions[k][1] = 0;
        g_starting_grid.positions[k][2] = z;
        g_starting_grid.headings[k] = heading;
        std::string model = at_name(g, "startgate.vm"), tex = at_name(g, "startgate.png"),
                    shape = at_name(g, "startgate.shp");
        g_starting_grid.gate_statues[k] = statue_add(x - START_GATE_HINGE_AHEAD * sinf(heading), 0,
                                                     z - START_GATE_HINGE_AHEAD * cosf(heading), heading,
                                                     model.c_str(), tex.c_str(), shape.c_str());
    }
}

// Bale and tyre lines round the bends, a barrier nobody sees, a sign that turns
// to the camera. The bales and tyres are scenery a bike rides through: solid,
// they stood just off the course where a rider running wide ends up, and a
// computer rider finding its way back drives straight at its line and was
// held against them until its path gave up on it (40 s). Their shapes stay
// in the track folder for track makers who want them solid.
void statues_place(const Generator &g)
{
    std::string bale = at_name(g, "haybale.vm"), bale_tex = at_name(g, "haybale.png");
    std::string tyres = at_name(g, "tyres.vm"), tyres_tex = at_name(g, "tyres.png");
    const std::vector<CoursePoint> &p = g.course.points;
    int bend = 0;
    for (size_t k = 1; k < p.size(); k++) {
        if (!(p[k].straight == -1 && p[k - 1].straight != -1))
            continue;
        size_t end = k;
        while (end < p.size() && p[end].straight == -1)
            end++;
        float mid = (p[k].s + p[end - 1].s) / 2, span = p[end - 1].s - p[k].s;
        float side = turn_side_at(g, mid);
        for (int b = -1; b <= 1; b++) {
            float s = mid + (float)b * fminf(12.0f, span / 3);
            float hw = course_half_width(&g.course, s);
            float x, z;
            beside(g, s, -side * (hw + 4.0f), &x, &z);
            CoursePoint q = course_at(&g.course, s);
            statue_add(x, 0, z, wrap_angle(heading_of(q.tx, q.tz) + (float)M_PI / 2), bale.c_str(),
                       bale_tex.c_str(), nullptr);
        }
        float x, z;
        beside(g, mid, side * (course_half_width(&g.course, mid) + 3.0f), &x, &z);
        statue_add(x, 0, z, 0, tyres.c_str(), tyres_tex.c_str(), nullptr);
        if (bend == 0) {
            // Keeps riders from cutting across the first bend's outside; far
            // enough out that one running wide turns back before it.
            beside(g, mid, -side * (course_half_width(&g.course, mid) + 20.0f), &x, &z);
            CoursePoint q = course_at(&g.course, mid);
            std::string barrier = at_name(g, "barrier.shp");
            statue_add(x, 0, z, wrap_angle(heading_of(q.tx, q.tz) + (float)M_PI / 2), nullptr, nullptr,
                       barrier.c_str());
        }
        bend++;
    }
    float x, z;
    float s = g.course.grid_s + 70;
    beside(g, s, -(course_half_width(&g.course, s) + 6.0f), &x, &z);
    std::string sign = at_name(g, "sign.vm"), sign_tex = at_name(g, "sign.png");
    statue_add(x, 0, z, 3.5f, sign.c_str(), sign_tex.c_str(), nullptr);
}

bool far_from_course(const Generator &g, float x, float z, float clearance)
{
    int S = g.field.samples;
    int i = (int)lroundf(x / g.field.spacing), j = (int)lroundf(z / g.field.spacing);
    if (i < 0 || j < 0 || i >= S || j >= S)
        return false;
    size_t at = (size_t)j * S + i;
    if (g.field.near[at] < 0)
        return true;
    return fabsf(g.field.lat[at]) > course_half_width(&g.course, g.field.s[at]) + clearance;
}

void billboards_place(const Generator &g)
{
    NoiseRandom random = {g.spec->seed ^ 0x74ee5ull};
    int trees = g.spec->log2_tiles <= 7 ? 40 : 160;
    std::string tree = at_name(g, "tree.png");
    static const char *const TINTS[3] = {"#c8e0a0#", "#a0c890#", "#e0d0a0#"};
    float extent = g.course.extent;
    for (int placed = 0, tries = 0; placed < trees && tries < trees * 40; tries++) {
        float x = 10 + random_unit(&random) * (extent - 20), z = 10 + random_unit(&random) * (extent - 20);
        if (!far_from_course(g, x, z, SHOULDER + 8))
            continue;
        float size = 14 + 10 * random_unit(&random);
        std::string name = placed % 4 == 1 ? std::string(TINTS[placed / 4 % 3]) + tree : tree;
        billboard_add(x, 0, z, size * 0.5f, size, name.c_str());
        placed++;
    }
    for (int k = 0; k < 6; k++) {
        float s = g.course.grid_s + 40 + 30 * (float)k;
        float x, z;
        beside(g, s, course_half_width(&g.course, s) + 3.5f, &x, &z);
        std::string name = at_name(g, fmt("banner%d.png", k % 3).c_str());
        if (k == 4)
            name = "#ffe0a0#" + name;
        billboard_add(x, 0.4f, z, 8, 2, name.c_str());
    }
}

std::string decals_text(const Generator &g)
{
    std::string t;
    auto decal = [&](float x, float z, float angle, float size, float aspect, const char *file) {
        t += fmt("[%f %f] %f %f %f %s\n", x, z, angle, size, aspect, at_name(g, file).c_str());
    };
    const Course &c = g.course;
    auto along = [&](float s) {
        CoursePoint p = course_at(&c, s);
        return heading_of(p.tx, p.tz);
    };
    CoursePoint p = course_at(&c, c.grid_s + 2);
    decal(p.x, p.z, along(c.grid_s + 2), 1.5f, 2 * course_half_width(&c, c.grid_s + 2) / 1.5f, "decal_stripe.png");
    p = course_at(&c, 75);
    decal(p.x, p.z, along(75), 1.5f, 2 * course_half_width(&c, 75) / 1.5f, "decal_stripe.png");
    // Arrows into the first three bends.
    int arrows = 0;
    for (size_t k = 1; k < c.points.size() && arrows < 3; k++)
        if (c.points[k].straight == -1 && c.points[k - 1].straight != -1 && c.points[k].s > c.grid_s + 60) {
            float s = c.points[k].s - 15;
            CoursePoint q = course_at(&c, s);
            decal(q.x, q.z, along(s), 6, 0.7f, "decal_arrow.png");
            arrows++;
        }
    // Tyre marks; the first that would straddle a decal index border is moved
    // until it does.
    float cell = c.extent / 8;
    float straddle = -1;
    for (float s = c.grid_s + 80; s < c.length - 20 && straddle < 0; s += 1) {
        CoursePoint q = course_at(&c, s);
        // The mark's box as the index sees it: 1.2 ft across, 10 ft along.
        float hx = fabsf(1.2f * q.tz / 2) + fabsf(10 * q.tx / 2);
        float lo = q.x - hx, hi = q.x + hx;
        if (floorf((lo + 0.5f) / cell) != floorf((hi - 0.5f) / cell))
            straddle = s;
    }
    float marks[3] = {straddle > 0 ? straddle : c.grid_s + 90, c.length * 0.45f, c.length * 0.7f};
    for (float s : marks) {
        CoursePoint q = course_at(&c, s);
        decal(q.x, q.z, along(s), 10, 0.12f, "decal_tyre.png");
    }
    // A painted marker at the field's edge, half of it beyond.
    decal(c.extent - 1.5f, c.extent * 0.5f, 0.3f, 8, 1, "decal_arrow.png");
    return t;
}

std::string flaggers_text(const Generator &g, const GateSet &gates)
{
    std::string t;
    const Course &c = g.course;
    float fx, fz, tx, tz;
    float hw = course_half_width(&c, c.grid_s + 8);
    beside(g, c.grid_s + 8, -(hw + 3), &fx, &fz);
    beside(g, c.grid_s + 8, -(hw - 4), &tx, &tz);
    t += fmt("[%f 0 %f] [%f 0 %f] 2 5 2.5\n", fx, fz, tx, tz);
    for (const char *f : {"flag_idle.png", "flag_up_white.png", "flag_up_green.png", "flag_down_green.png",
                          "flag_up_red.png"})
        t += " " + at_name(g, f);
    t += "\n";
    beside(g, 75, -(course_half_width(&c, 75) + 3), &fx, &fz);
    t += fmt("[%f 0 %f] 2 5", fx, fz);
    for (const char *f : {"flag_idle.png", "flag_up_white.png", "flag_up_checker.png", "flag_down_checker.png"})
        t += " " + at_name(g, f);
    t += "\n";
    int n = (int)gates.s.size();
    int marshals = g.spec->log2_tiles <= 7 ? 3 : 4;
    for (int m = 0; m < marshals; m++) {
        int gate = 2 + m * (n - 2) / marshals;
        float s = gates.s[(size_t)gate] + 20;
        beside(g, s, turn_side_at(g, s) * (course_half_width(&c, s) + 5), &fx, &fz);
        t += fmt("[%f 0 %f] 2 5 %d %d -1 -1 %s %s\n", fx, fz, gate, (gate + 1) % n,
                 at_name(g, "flag_idle.png").c_str(), at_name(g, "flag_up_yellow.png").c_str());
    }
    return t;
}

// The field's height at (x, z), between its samples.
static float field_height_at(const Generator &g, float x, float z)
{
    const Field &f = g.field;
    int S = f.samples;
    float u = x / f.spacing, v = z / f.spacing;
    u = u < 0 ? 0 : (u > (float)(S - 1) ? (float)(S - 1) : u);
    v = v < 0 ? 0 : (v > (float)(S - 1) ? (float)(S - 1) : v);
    int i = (int)u, j = (int)v;
    int i1 = i + 1 < S ? i + 1 : i, j1 = j + 1 < S ? j + 1 : j;
    float fu = u - (float)i, fv = v - (float)j;
    float h00 = f.height[(size_t)j * S + i], h10 = f.height[(size_t)j * S + i1];
    float h01 = f.height[(size_t)j1 * S + i], h11 = f.height[(size_t)j1 * S + i1];
    return (h00 + (h10 - h00) * fu) + ((h01 + (h11 - h01) * fu) - (h00 + (h10 - h00) * fu)) * fv;
}

// 1 when nothing of the ground stands between the two points.
static int sight_clear(const Generator &g, const float a[3], const float b[3])
{
    float d = sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[2] - a[2]) * (b[2] - a[2]));
    int steps = (int)(d / 2) + 1;
    for (int k = 1; k < steps; k++) {
        float t = (float)k / (float)steps;
        float x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t, z = a[2] + (b[2] - a[2]) * t;
        if (field_height_at(g, x, z) + 0.5f > y)
            return 0;
    }
    return 1;
}

// One camera for each gate, standing beside the stretch of course that leads
// to it: the director cuts to a gate's camera as the viewed rider heads for
// that gate. Of a few places beside the stretch, each camera takes the one
// that sees most of it over the ground from close enough to follow a rider.
std::string cameras_text(const Generator &g, const GateSet &gates)
{
    std::string t;
    int n = (int)gates.s.size();
    const float L = g.course.length, reach = 260;
    for (int gate = 0; gate < n; gate++) {
        float to = gates.s[(size_t)gate], from = gates.s[(size_t)((gate + n - 1) % n)];
        float span = to - from;
        if (span <= 0)
            span += L;
        std::vector<float> seen; // the stretch, every 4 ft, at a rider's height
        for (float u = 0; u <= span; u += 4) {
            float s = fmodf(from + u, L);
            CoursePoint p = course_at(&g.course, s);
            seen.push_back(p.x);
            seen.push_back(field_height_at(g, p.x, p.z) + 3);
            seen.push_back(p.z);
        }
        float best[3] = {0, 0, 0};
        float best_score = -1;
        static const float ALONG[5] = {0.5f, 0.35f, 0.65f, 0.2f, 0.8f};
        static const float OUT[3] = {22, 40, 60};
        static const float UP[2] = {14, 24};
        for (float along : ALONG)
            for (int side = -1; side <= 1; side += 2)
                for (float out : OUT)
                    for (float up : UP) {
                        float s = fmodf(from + span * along, L);
                        float x, z;
                        beside(g, s, (float)side * (course_half_width(&g.course, s) + out), &x, &z);
                        if (x < 20 || z < 20 || x > g.course.extent - 20 || z > g.course.extent - 20)
                            continue;
                        if (!far_from_course(g, x, z, 8))
                            continue;
                        float eye[3] = {x, field_height_at(g, x, z) + up, z};
                        float score = 0;
                        for (size_t k = 0; k + 2 < seen.size(); k += 3) {
                            float dx = seen[k] - eye[0], dz = seen[k + 2] - eye[2];
                            float d = sqrtf(dx * dx + dz * dz);
                            if (d <= reach && sight_clear(g, eye, &seen[k]))
                                score += 1 - 0.5f * d / reach; // nearer is better framed
                        }
                        // The lower camera, nearer the middle, wins a tie.
                        if (score > best_score + 0.5f) {
                            best_score = score;
                            best[0] = x;
                            best[1] = up;
                            best[2] = z;
                        }
                    }
        if (best_score < 0) {
            float s = fmodf(from + span * 0.5f, L);
            beside(g, s, -turn_side_at(g, s) * (course_half_width(&g.course, s) + 18), &best[0], &best[2]);
            best[1] = 14;
        }
        t += fmt("gate %d\n", gate);
        // The picture keeps about 60 ft across at the rider, however far.
        t += "autofovsize 30\n";
        t += fmt("addcamera %f %g %f\n", best[0], best[1], best[2]);
    }
    return t;
}

} // namespace kvtrack
