// Writing a generated track folder. The ground, the tile map and the objects come
// from the course; the files the game has savers for go through those savers, so
// what the game writes back is what we ship.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_noise.h"

#include "files/paths.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/image.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "track/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Tile types in file order: five grounds, then the grass-to-dirt transitions.
enum { TILE_GRASS, TILE_DIRT, TILE_MUD, TILE_SAND, TILE_WOOD, TILE_TRANSITIONS };
const char *const TILE_NAMES[TILE_TRANSITIONS] = {"grass", "dirt", "mud", "sand", "wood"};
const int TILE_COUNT = TILE_TRANSITIONS + 14; // masks 1 .. 14

const float SHOULDER = 14.0f;      // ground between the course edge and the untouched field
const float SUN[3] = {0.62f, 0.42f, 0.38f};

// What every sample knows about the course near it.
struct Field {
    int samples = 0;
    float spacing = 0;
    std::vector<int> near;   // nearest course point, -1 when far from the course
    std::vector<float> s;    // distance along the course of the nearest point
    std::vector<float> lat;  // signed offset from the centre line, left positive
    std::vector<float> height;
};

struct Generator {
    const TrackSpec *spec;
    std::string root, folder, at; // root/<name>, "@<name>/"
    Course course;
    Field field;
    std::vector<float> base; // course surface level per course point
    std::vector<float> berm; // signed bank strength per course point
    float noise_amplitude = 0;
    std::vector<uint8_t> tiles;
    std::vector<uint8_t> on_course_sample;
    int tiles_per_side = 0;
    float min_height = 0, max_height = 0;
    std::vector<uint16_t> quantised;
};

std::string at_name(const Generator &g, const char *file) { return g.at + file; }

int text_write(const Generator &g, const char *file, const std::string &text)
{
    std::string path = g.folder + "/" + file;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "kvtrack: can't write %s\n", path.c_str());
        return 0;
    }
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok;
}

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

float ground_noise(const Generator &g, float x, float z)
{
    return g.noise_amplitude * (fractal_noise(g.spec->seed * 31 + 5, x / 180.0f, z / 180.0f, 3, 0) - 0.5f) +
           0.3f * (value_noise(g.spec->seed + 99, x / 23.0f, z / 23.0f, 0) - 0.5f);
}

float heading_of(float tx, float tz) { return atan2f(tx, tz); }

float wrap_angle(float a)
{
    while (a > (float)M_PI)
        a -= 2.0f * (float)M_PI;
    while (a < -(float)M_PI)
        a += 2.0f * (float)M_PI;
    return a;
}

// The course level along the lap: the ground's own rise and fall, smoothed,
// and held level over the start straight.
void course_levels(Generator *g)
{
    const std::vector<CoursePoint> &p = g->course.points;
    size_t n = p.size();
    std::vector<float> level(n), tmp(n);
    for (size_t k = 0; k < n; k++)
        level[k] = ground_noise(*g, p[k].x, p[k].z);
    const int window = 40;
    for (int pass = 0; pass < 3; pass++) {
        for (size_t k = 0; k < n; k++) {
            float sum = 0;
            for (int d = -window; d <= window; d++)
                sum += level[(k + n + (size_t)(d + (int)n)) % n];
            tmp[k] = sum / (float)(2 * window + 1);
        }
        level.swap(tmp);
    }
    float start_sum = 0;
    int start_count = 0;
    for (size_t k = 0; k < n; k++)
        if (p[k].s <= g->course.start_length) {
            start_sum += level[k];
            start_count++;
        }
    float start_level = start_sum / (float)start_count;
    g->base.resize(n);
    for (size_t k = 0; k < n; k++) {
        float s = p[k].s, L = g->course.length, len = g->course.start_length;
        float before = s > len ? L - s : 0; // distance back to the start line
        float after = s > len ? s - len : 0;
        float outside = fminf(before, after);
        float f = 1.0f - smoothstep(0, 45.0f, outside);
        g->base[k] = level[k] + (start_level - level[k]) * f;
    }
    // Berms: the turn's side, eased in and out along the bend.
    std::vector<float> turn(n);
    for (size_t k = 0; k < n; k++)
        turn[k] = p[k].curvature > 0 ? 1.0f : (p[k].curvature < 0 ? -1.0f : 0.0f);
    for (int pass = 0; pass < 2; pass++) {
        for (size_t k = 0; k < n; k++) {
            float sum = 0;
            for (int d = -8; d <= 8; d++)
                sum += turn[(k + n + (size_t)(d + (int)n)) % n];
            tmp[k] = sum / 17.0f;
        }
        turn.swap(tmp);
    }
    g->berm = turn;
}

float course_surface(const Generator &g, int k, float s, float lat)
{
    float hw = course_half_width(&g.course, s);
    float b = g.berm[(size_t)k];
    float outside = b > 0 ? -lat : lat;
    float bank = (g.spec->log2_tiles <= 7 ? 3.5f : 4.5f) * fabsf(b) * smoothstep(-0.3f * hw, hw + 3.0f, outside);
    return g.base[(size_t)k] + course_feature_height(&g.course, s) + bank;
}

// Nearest course point of every sample within reach of the course.
void field_build(Generator *g)
{
    Field &f = g->field;
    int S = f.samples;
    size_t count = (size_t)S * S;
    f.near.assign(count, -1);
    f.s.assign(count, 0);
    f.lat.assign(count, 0);
    f.height.assign(count, 0);
    std::vector<float> best(count, 1e30f);
    const float reach = 26.0f + SHOULDER + 6.0f;
    const int r = (int)ceilf(reach / f.spacing);
    const std::vector<CoursePoint> &p = g->course.points;
    for (size_t k = 0; k < p.size(); k++) {
        int ci = (int)floorf(p[k].x / f.spacing), cj = (int)floorf(p[k].z / f.spacing);
        for (int j = cj - r; j <= cj + r + 1; j++) {
            if (j < 0 || j >= S)
                continue;
            for (int i = ci - r; i <= ci + r + 1; i++) {
                if (i < 0 || i >= S)
                    continue;
                float dx = (float)i * f.spacing - p[k].x, dz = (float)j * f.spacing - p[k].z;
                float d2 = dx * dx + dz * dz;
                size_t at = (size_t)j * S + i;
                if (d2 < best[at] && d2 <= reach * reach) {
                    best[at] = d2;
                    f.near[at] = (int)k;
                }
            }
        }
    }
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            size_t at = (size_t)j * S + i;
            float x = (float)i * f.spacing, z = (float)j * f.spacing;
            float noise = ground_noise(*g, x, z);
            int k = f.near[at];
            if (k < 0) {
                f.height[at] = noise;
                continue;
            }
            const CoursePoint &c = p[(size_t)k];
            float dx = x - c.x, dz = z - c.z;
            float along = dx * c.tx + dz * c.tz;
            if (along > 0.6f)
                along = 0.6f;
            if (along < -0.6f)
                along = -0.6f;
            float s = c.s + along;
            if (s < 0)
                s += g->course.length;
            float lat = -dx * c.tz + dz * c.tx;
            f.s[at] = s;
            f.lat[at] = lat;
            float hw = course_half_width(&g->course, s);
            float course_h = course_surface(*g, k, s, lat);
            float w = smoothstep(hw, hw + SHOULDER, fabsf(lat));
            f.height[at] = course_h + (noise - course_h) * w;
        }
}

bool sample_on_course(const Generator &g, int i, int j)
{
    int S = g.field.samples;
    if (i < 0)
        i = 0;
    if (j < 0)
        j = 0;
    if (i >= S)
        i = S - 1;
    if (j >= S)
        j = S - 1;
    size_t at = (size_t)j * S + i;
    if (g.field.near[at] < 0)
        return false;
    return fabsf(g.field.lat[at]) <= course_half_width(&g.course, g.field.s[at]);
}

// The ground of the course at distance s: the start pad, sand through the
// first whoops, mud in the bend after the third straight, dirt elsewhere.
int course_ground(const Generator &g, float s)
{
    if (s >= g.course.grid_s - 12 && s <= g.course.grid_s + 6)
        return TILE_WOOD;
    for (const CourseFeature &f : g.course.features)
        if (f.kind == FEATURE_WHOOPS) {
            if (s >= f.start - 10 && s <= f.start + f.length + 10)
                return TILE_SAND;
            break;
        }
    CoursePoint p = course_at(&g.course, s);
    if (p.straight == -1) {
        // Which bend: the straight before it.
        float back = s;
        for (int step = 0; step < 400 && p.straight == -1; step++) {
            back -= 2;
            p = course_at(&g.course, back);
        }
        if (p.straight == 3)
            return TILE_MUD;
    }
    return TILE_DIRT;
}

void tilemap_build(Generator *g)
{
    int T = g->tiles_per_side;
    g->tiles.assign((size_t)T * T, TILE_GRASS);
    for (int tz = 0; tz < T; tz++)
        for (int tx = 0; tx < T; tx++) {
            int i0 = 2 * tx, j0 = 2 * tz;
            int mask = (sample_on_course(*g, i0, j0) ? 8 : 0) | (sample_on_course(*g, i0 + 2, j0) ? 4 : 0) |
                       (sample_on_course(*g, i0 + 2, j0 + 2) ? 2 : 0) | (sample_on_course(*g, i0, j0 + 2) ? 1 : 0);
            uint8_t type = TILE_GRASS;
            if (mask == 15) {
                size_t centre = (size_t)(j0 + 1) * g->field.samples + (i0 + 1);
                type = (uint8_t)course_ground(*g, g->field.s[centre]);
            } else if (mask) {
                type = (uint8_t)(TILE_TRANSITIONS + mask - 1);
            }
            g->tiles[(size_t)tz * T + tx] = type;
        }
}

std::string mask_text(int mask)
{
    std::string m;
    for (int b = 3; b >= 0; b--)
        m += (mask >> b) & 1 ? '1' : '0';
    return m;
}

std::string tile_file(int t)
{
    if (t < TILE_TRANSITIONS)
        return std::string(TILE_NAMES[t]) + ".png";
    return "grass-dirt-" + mask_text(t - TILE_TRANSITIONS + 1) + ".png";
}

int art_write(const Generator &g)
{
    int ok = 1;
    auto pic = [&](const char *file, const Picture &p) { ok = picture_write(g.folder + "/" + file, p) && ok; };
    uint64_t seed = g.spec->seed;
    for (int t = 0; t < TILE_COUNT; t++) {
        Picture p = t < TILE_TRANSITIONS ? art_tile(t, seed) : art_transition(t - TILE_TRANSITIONS + 1, seed);
        pic(tile_file(t).c_str(), p);
    }
    const uint8_t dirt[3] = {120, 88, 58}, grass[3] = {90, 130, 60}, sand[3] = {214, 190, 140},
                  water[3] = {120, 110, 90}, dust[3] = {170, 150, 120};
    pic("roost_dirt.png", art_roost(dirt));
    pic("roost_grass.png", art_roost(grass));
    pic("roost_sand.png", art_roost(sand));
    pic("roost_dust.png", art_roost(dust));
    pic("splash.png", art_roost(water));
    pic("tree.png", art_tree(seed));
    for (int v = 0; v < 3; v++)
        pic(fmt("banner%d.png", v).c_str(), art_banner(v));
    const uint8_t grey[3] = {150, 150, 150}, white[3] = {250, 250, 250}, green[3] = {30, 200, 60},
                  red[3] = {220, 30, 30}, yellow[3] = {250, 220, 20}, black[3] = {20, 20, 20};
    pic("flag_idle.png", art_flagger(grey, 0));
    pic("flag_up_white.png", art_flagger(white, 1));
    pic("flag_up_green.png", art_flagger(green, 1));
    pic("flag_down_green.png", art_flagger(green, 0));
    pic("flag_up_red.png", art_flagger(red, 1));
    pic("flag_up_checker.png", art_flagger(black, 1));
    pic("flag_down_checker.png", art_flagger(black, 0));
    pic("flag_up_yellow.png", art_flagger(yellow, 1));
    pic("decal_stripe.png", art_decal_stripe());
    pic("decal_arrow.png", art_decal_arrow());
    pic("decal_tyre.png", art_decal_tyre());
    static const char *const SKY[6] = {"sky-n.png", "sky-e.png", "sky-s.png", "sky-w.png", "sky-u.png", "sky-env.png"};
    for (int side = 0; side < 6; side++)
        pic(SKY[side], art_sky(side));
    pic("flare_glow.png", art_flare(0));
    pic("flare_ring.png", art_flare(1));
    pic("haybale.png", art_haybale());
    pic("tyres.png", art_tyres());
    pic("sign.png", art_sign());
    pic("startgate.png", art_startgate());
    ok = text_write(g, "haybale.vm", mesh_haybale()) && ok;
    ok = text_write(g, "tyres.vm", mesh_tyres()) && ok;
    ok = text_write(g, "sign.vm", mesh_sign()) && ok;
    ok = text_write(g, "startgate.vm", mesh_startgate()) && ok;
    // Spheres: centre x y z, radius, friction, stiffness, damping.
    ok = text_write(g, "haybale.shp",
                    "3\n-1.2 1.1 0 1.1 0.8 4000 80\n0 1.1 0 1.1 0.8 4000 80\n1.2 1.1 0 1.1 0.8 4000 80\n") && ok;
    ok = text_write(g, "tyres.shp", "2\n0 0.8 0 1.2 0.6 3000 60\n0 1.7 0 1.2 0.6 3000 60\n") && ok;
    ok = text_write(g, "startgate.shp", "2\n-0.8 0.7 0 0.6 0.5 6000 100\n0.8 0.7 0 0.6 0.5 6000 100\n") && ok;
    std::string barrier = "5\n";
    for (int k = -2; k <= 2; k++)
        barrier += fmt("%d 1.5 0 1.5 0.3 6000 100\n", 3 * k);
    ok = text_write(g, "barrier.shp", barrier) && ok;
    return ok;
}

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
            roost("roost_grass.png", "count=6 dig=0.5 size=0.2 r=120 g=160 b=80 fade_a=-300");
            erosion(0.4f, 3);
            break;
        case TILE_DIRT:
            t += "friction 1.15 4\nfriction 1.0 15\nfriction 0.85 40\nroll_resist 5 15 10\n";
            roost("roost_dirt.png", "count=12 dig=1 size=0.25 grow=4");
            roost("roost_dust.png", "count=4 dig=0.2 size=0.6 grow=8 drag=0.8 a=120 fade_a=-200");
            erosion(1, 4);
            break;
        case TILE_MUD:
            t += "friction 0.75 4\nfriction 0.55 25\nroll_resist 12 30 8\n";
            roost("roost_dirt.png", "count=14 dig=1.5 size=0.3 r=110 g=90 b=70");
            roost("splash.png", "splash=1 count=20 size=0.35 vscale=1.5 randomize=20 a=200");
            erosion(1.6f, 5);
            break;
        case TILE_SAND:
            t += "friction 0.9 4\nfriction 0.7 30\nroll_resist 14 40 8\n";
            roost("roost_sand.png", "count=16 dig=1.2 size=0.2 slow_angle=1.2 fast_angle=0.3");
            erosion(1.8f, 4);
            break;
        default: // the start pad
            t += "friction 1.0 10\nroll_resist 3 8 10\n";
            roost("roost_dust.png", "count=2 dig=0 size=0.4");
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

// Shadows: a march from each sample toward the sun; soft at the edges.
void shadows_build(const Generator &g, const Terrain *terrain, uint8_t *shadow)
{
    int S = terrain->samples;
    float len = sqrtf(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    float lx = SUN[0] / len, ly = SUN[1] / len, lz = SUN[2] / len;
    float horizontal = sqrtf(lx * lx + lz * lz);
    float step = g.field.spacing;
    float dx = lx / horizontal * step, dz = lz / horizontal * step, dy = ly / horizontal * step;
    float top = terrain->max_height;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            float x = (float)i * step, z = (float)j * step;
            float y = terrain->heights[(size_t)j * S + i] + 0.05f;
            float dark = 0;
            for (int n = 1; n < 400; n++) {
                x += dx;
                z += dz;
                y += dy;
                if (y > top || x < 0 || z < 0 || x > terrain->extent || z > terrain->extent)
                    break;
                float over = terrain_height(terrain, x, z) - y;
                float soft = 0.3f + 0.04f * (float)n * step;
                float d = over / soft + 0.5f;
                if (d > dark)
                    dark = d;
                if (dark >= 1)
                    break;
            }
            if (dark > 1)
                dark = 1;
            shadow[(size_t)j * S + i] = (uint8_t)(dark * 200.0f);
        }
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
    t += fmt("flare_element [ 0 1 ] [ 1 0.95 0.8 ] 2 %s\n", at_name(g, "flare_glow.png").c_str());
    t += fmt("flare_element [ 0 0.4 ] [ 0.6 0.8 1 ] 0.6 %s\n", at_name(g, "flare_ring.png").c_str());
    t += fmt("flare_element [ 0.05 -0.5 ] [ 1 0.7 0.5 ] 0.35 %s\n", at_name(g, "flare_glow.png").c_str());
    t += fmt("flare_element [ 0 -1.1 ] [ 0.7 1 0.7 ] 0.8 %s\n", at_name(g, "flare_ring.png").c_str());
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

struct GateSet {
    std::vector<float> s;
};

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
        float r = course_half_width(&g.course, gates.s[(size_t)k]) + 6.0f;
        gate.radius = r < 15 ? 15 : (r > 25 ? 25 : r);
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
    const int places = 16;
    CoursePoint p = course_at(&g.course, g.course.grid_s);
    float heading = heading_of(p.tx, p.tz);
    g_starting_grid.count = places;
    for (int k = 0; k < places; k++) {
        float lateral = 21.0f - 2.8f * (float)k;
        float x, z;
        beside(g, g.course.grid_s, lateral, &x, &z);
        g_starting_grid.positions[k][0] = x;
        g_starting_grid.positions[k][1] = 0;
        g_starting_grid.positions[k][2] = z;
        g_starting_grid.headings[k] = heading;
        std::string model = at_name(g, "startgate.vm"), tex = at_name(g, "startgate.png"),
                    shape = at_name(g, "startgate.shp");
        g_starting_grid.gate_statues[k] = statue_add(x - 3 * sinf(heading), 0, z - 3 * cosf(heading), heading,
                                                     model.c_str(), tex.c_str(), shape.c_str());
    }
}

// Bale and tyre lines round the bends, a barrier nobody sees, a sign that turns
// to the camera.
void statues_place(const Generator &g)
{
    std::string bale = at_name(g, "haybale.vm"), bale_tex = at_name(g, "haybale.png"),
                bale_shape = at_name(g, "haybale.shp");
    std::string tyres = at_name(g, "tyres.vm"), tyres_tex = at_name(g, "tyres.png"),
                tyres_shape = at_name(g, "tyres.shp");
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
                       bale_tex.c_str(), bale_shape.c_str());
        }
        float x, z;
        beside(g, mid, side * (course_half_width(&g.course, mid) + 3.0f), &x, &z);
        statue_add(x, 0, z, 0, tyres.c_str(), tyres_tex.c_str(), tyres_shape.c_str());
        if (bend == 0) {
            // Keeps riders from cutting across the first bend's outside.
            beside(g, mid, -side * (course_half_width(&g.course, mid) + 9.0f), &x, &z);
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

std::string cameras_text(const Generator &g, const GateSet &gates)
{
    std::string t;
    int n = (int)gates.s.size();
    const int cameras = 5;
    for (int k = 0; k < cameras; k++) {
        int first = k * n / cameras, last = (k + 1) * n / cameras;
        t += "gate";
        for (int gate = first; gate < last; gate++)
            t += fmt(" %d", gate);
        t += "\n";
        if (k == 2)
            t += "autofovsize 40\n";
        else
            t += fmt("fov %d\n", 45 + 5 * k);
        float s = (gates.s[(size_t)first] + gates.s[(size_t)(last - 1)]) / 2;
        if (gates.s[(size_t)(last - 1)] < gates.s[(size_t)first])
            s = gates.s[(size_t)first];
        float x, z;
        beside(g, s, -turn_side_at(g, s) * (course_half_width(&g.course, s) + 18), &x, &z);
        t += fmt("addcamera %f 14 %f\n", x, z);
    }
    return t;
}

// Top-down RGBA map: the ground's colours under its light, the course opaque,
// the field around it see-through. Row 0 is z = 0.
int map_write(const Generator &g, const Terrain *terrain, const std::string &path, int size, int channels)
{
    std::vector<uint8_t> pixels((size_t)size * size * channels);
    int T = g.tiles_per_side;
    int S = terrain->samples;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int tx = x * T / size, tz = y * T / size;
            int type = g.tiles[(size_t)tz * T + tx];
            uint8_t colour[3];
            int look = type < TILE_TRANSITIONS ? type : TILE_GRASS;
            if (type >= TILE_TRANSITIONS) {
                int i = (x * (S - 1) + size / 2) / size, j = (y * (S - 1) + size / 2) / size;
                look = sample_on_course(g, i, j) ? TILE_DIRT : TILE_GRASS;
            }
            art_tile_colour(look, colour);
            int i = x * (S - 1) / (size - 1), j = y * (S - 1) / (size - 1);
            const uint8_t *light = &terrain->shading[((size_t)j * S + i) * 3];
            uint8_t *px = &pixels[((size_t)y * size + x) * channels];
            for (int c = 0; c < 3; c++) {
                int v = colour[c] * light[c] / 110;
                px[c] = (uint8_t)(v > 255 ? 255 : v);
            }
            if (channels == 4)
                px[3] = look == TILE_GRASS ? 150 : 255;
        }
    return image_write_png(path.c_str(), pixels.data(), size, size, channels, nullptr);
}

// The header with bounds on a 1/64 ft grid: "%f" prints them exactly, so the
// game reads back the very heights the shading was computed from.
void heights_quantise(Generator *g, Terrain *terrain)
{
    int S = terrain->samples;
    size_t count = (size_t)S * S;
    float lo = terrain->heights[0], hi = lo;
    for (size_t k = 0; k < count; k++) {
        lo = fminf(lo, terrain->heights[k]);
        hi = fmaxf(hi, terrain->heights[k]);
    }
    g->min_height = floorf(lo * 64.0f) / 64.0f;
    g->max_height = ceilf(hi * 64.0f) / 64.0f;
    if (g->max_height <= g->min_height)
        g->max_height = g->min_height + 1;
    float inverse = 1.0f / (g->max_height - g->min_height);
    float scale = (g->max_height - g->min_height) * (1.0f / 65535.0f);
    g->quantised.resize(count);
    for (size_t k = 0; k < count; k++) {
        float v = floorf((terrain->heights[k] - g->min_height) * inverse * 65535.0f + 0.5f);
        if (v < 0)
            v = 0;
        if (v > 65535)
            v = 65535;
        g->quantised[k] = (uint16_t)v;
        terrain->heights[k] = g->min_height + (float)g->quantised[k] * scale;
    }
    terrain->min_height = g->min_height;
    terrain->max_height = g->max_height;
}

int heights_write(const Generator &g, const Terrain *terrain)
{
    std::string header = fmt("%d %f %f %f\n", terrain->log2_tiles, terrain->spacing, g.min_height, g.max_height);
    std::string png = g.folder + "/terrain.png";
    if (g.spec->inline_heights) {
        header += ":";
        for (uint16_t v : g.quantised) {
            header += (char)(v & 255);
            header += (char)(v >> 8);
        }
        remove(png.c_str());
        return text_write(g, "terrain.hf", header);
    }
    return text_write(g, "terrain.hf", header) &&
           image_write_png_gray16(png.c_str(), g.quantised.data(), terrain->samples, terrain->samples);
}

float height_from_field(void *user, int i, int j)
{
    const Field *f = (const Field *)user;
    return f->height[(size_t)j * f->samples + i];
}

int tile_from_map(void *user, int tx, int tz)
{
    const Generator *g = (const Generator *)user;
    return g->tiles[(size_t)tz * g->tiles_per_side + tx];
}

TextureId quiet_texture_create(const MipChain *, int, int, int, int)
{
    static TextureId next = 0;
    return ++next;
}
void quiet_texture_destroy(TextureId) {}
void quiet_texture_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend QUIET_TEXTURES = {quiet_texture_create, quiet_texture_destroy, quiet_texture_replace};

void objects_reset()
{
    statues_free();
    grow_array_free(&g_billboards);
    grow_array_free(&g_billboard_order);
    grow_array_init(&g_billboards, sizeof(Billboard));
    grow_array_init(&g_billboard_order, sizeof(int32_t));
    grow_array_init(&g_statues, sizeof(Statue));
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row) {
            grow_array_free(&cell);
            grow_array_init(&cell, sizeof(int32_t));
        }
    timing_gates_free();
    g_starting_grid.count = 0;
    g_first_file_statue = 0;
    g_first_file_billboard = 0;
}

struct SearchFolderSwap {
    char *saved[SEARCH_FOLDERS_MAX + 1];
    int saved_count;
    const TextureBackend *saved_textures;
    const ModelBackend *saved_models;
    Terrain *saved_terrain;
    void (*saved_fog)(float, const float *);
    char saved_name[sizeof g_track_name];
    SearchFolderSwap(const std::string &root)
    {
        memcpy(saved, g_search_folders, sizeof saved);
        saved_count = g_search_folder_count;
        saved_textures = g_texture_backend;
        saved_models = g_model_backend;
        saved_terrain = g_terrain;
        saved_fog = g_fog_apply;
        memcpy(saved_name, g_track_name, sizeof saved_name);
        g_search_folders[0] = strdup((root + "/").c_str());
        g_search_folder_count = 1;
        g_texture_backend = &QUIET_TEXTURES;
        g_model_backend = &MODEL_BACKEND_NONE;
        g_fog_apply = nullptr;
    }
    ~SearchFolderSwap()
    {
        free(g_search_folders[0]);
        memcpy(g_search_folders, saved, sizeof saved);
        g_search_folder_count = saved_count;
        g_texture_backend = saved_textures;
        g_model_backend = saved_models;
        g_terrain = saved_terrain;
        g_fog_apply = saved_fog;
        memcpy(g_track_name, saved_name, sizeof saved_name);
    }
};

int generator_prepare(Generator *g, const char *root, const TrackSpec *spec)
{
    g->spec = spec;
    g->root = root;
    g->folder = std::string(root) + "/" + spec->name;
    g->at = std::string("@") + spec->name + "/";
    course_build(spec, &g->course);
    g->field.samples = (2 << spec->log2_tiles) + 1;
    g->field.spacing = spec->spacing;
    g->tiles_per_side = 1 << spec->log2_tiles;
    g->noise_amplitude = spec->log2_tiles <= 7 ? 6.0f : 14.0f;
    course_levels(g);
    field_build(g);
    tilemap_build(g);
    return 1;
}

} // namespace

int track_generate(const char *root, const TrackSpec *spec)
{
    Generator g;
    generator_prepare(&g, root, spec);
    path_create_folders((g.folder + "/x").c_str());
    SearchFolderSwap swap(root);
    snprintf(g_track_name, sizeof g_track_name, "%s", spec->name);

    int ok = art_write(g);
    ok = text_write(g, "desc", std::string(spec->long_name) + "\n") && ok;
    if (spec->classic) {
        ok = text_write(g, "texturelist", texturelist_text(g)) && ok;
        remove((g.folder + "/tileinfo").c_str());
    } else {
        ok = text_write(g, "tileinfo", tileinfo_text(g)) && ok;
        remove((g.folder + "/texturelist").c_str());
    }
    ok = text_write(g, "lighting", lighting_text(g)) && ok;
    lighting_read(at_name(g, "lighting").c_str());

    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams params = {};
    params.log2_tiles = spec->log2_tiles;
    params.spacing = spec->spacing;
    params.texture_method = 1;
    params.height = height_from_field;
    params.height_user = &g.field;
    params.tile = tile_from_map;
    params.tile_user = &g;
    params.tile_count = TILE_COUNT;
    if (!terrain || !terrain_build(terrain, &params)) {
        fprintf(stderr, "kvtrack: can't build the terrain of %s\n", spec->name);
        free(terrain);
        return 0;
    }
    g_terrain = terrain;
    heights_quantise(&g, terrain);
    int S = terrain->samples;
    shadows_build(g, terrain, terrain->shadow);
    terrain_relight_rect(terrain, 0, 0, S - 1, S - 1);
    ok = terrain_save(terrain) && ok;
    ok = heights_write(g, terrain) && ok;
    remove((g.folder + "/shading.ppm").c_str()); // the loader takes shadingx2.ppm first
    std::vector<uint8_t> lit((size_t)S * S);
    for (size_t k = 0; k < lit.size(); k++)
        lit[k] = (uint8_t)(255 - terrain->shadow[k]);
    std::string pgm = fmt("P5\n%d %d\n255\n", S, S);
    pgm.append((const char *)lit.data(), lit.size());
    ok = text_write(g, "shadows.pgm", pgm) && ok;
    ok = text_write(g, "decals", decals_text(g)) && ok;

    objects_reset();
    GateSet gates = gates_place(g);
    grid_fill(g);
    gates_fill(g, terrain, gates);
    g_first_file_statue = g_statues.count;
    statues_place(g);
    billboards_place(g);
    ok = timing_gates_save() && ok;
    ok = statues_save() && ok;
    ok = billboards_save() && ok;
    ok = text_write(g, "flaggers", flaggers_text(g, gates)) && ok;
    ok = text_write(g, "cameras", cameras_text(g, gates)) && ok;
    ok = map_write(g, terrain, g.folder + "/map.png", 256, 4) && ok;
    objects_reset();
    lighting_free();
    terrain_release_memory(terrain);
    free(terrain);
    if (!ok)
        fprintf(stderr, "kvtrack: writing %s failed\n", spec->name);
    return ok;
}

int track_preview_write(const char *root, const TrackSpec *spec, const char *png_path, int size)
{
    Generator g;
    generator_prepare(&g, root, spec);
    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams params = {};
    params.log2_tiles = spec->log2_tiles;
    params.spacing = spec->spacing;
    params.texture_method = 1;
    params.height = height_from_field;
    params.height_user = &g.field;
    params.tile = tile_from_map;
    params.tile_user = &g;
    params.tile_count = TILE_COUNT;
    SearchFolderSwap swap(root);
    lighting_read((g.folder + "/lighting").c_str());
    if (!terrain || !terrain_build(terrain, &params)) {
        free(terrain);
        return 0;
    }
    heights_quantise(&g, terrain);
    shadows_build(g, terrain, terrain->shadow);
    terrain_relight_rect(terrain, 0, 0, terrain->samples - 1, terrain->samples - 1);
    int ok = map_write(g, terrain, png_path, size, 3);
    lighting_free();
    terrain_release_memory(terrain);
    free(terrain);
    return ok;
}
