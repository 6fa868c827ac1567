// What the parts of the track generator share: the generator's state, the
// tile types it writes and the steps each part provides.
#pragma once

#include "tools/kvtrack/track_gen.h"

#include "terrain/terrain.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kvtrack {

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

struct GateSet {
    std::vector<float> s;
};

inline std::string at_name(const Generator &g, const char *file) { return g.at + file; }

inline float heading_of(float tx, float tz) { return atan2f(tx, tz); }

inline float wrap_angle(float a)
{
    while (a > (float)M_PI)
        a -= 2.0f * (float)M_PI;
    while (a < -(float)M_PI)
        a += 2.0f * (float)M_PI;
    return a;
}

float ground_noise(const Generator &g, float x, float z);
void course_levels(Generator *g);
float course_surface(const Generator &g, int k, float s, float lat);
void field_build(Generator *g);
bool sample_on_course(const Generator &g, int i, int j);
int course_ground(const Generator &g, float s);
void tilemap_build(Generator *g);
std::string mask_text(int mask);
std::string tile_file(int t);
void shadows_build(const Generator &g, const Terrain *terrain, uint8_t *shadow);
int map_write(const Generator &g, const Terrain *terrain, const std::string &path, int size, int channels);
void heights_quantise(Generator *g, Terrain *terrain);
int heights_write(const Generator &g, const Terrain *terrain);
std::string tileinfo_text(const Generator &g);
std::string texturelist_text(const Generator &g);
std::string lighting_text(const Generator &g);
void beside(const Generator &g, float s, float lateral, float *x, float *z);
float turn_side_at(const Generator &g, float s);
GateSet gates_place(const Generator &g);
void gates_fill(const Generator &g, const Terrain *terrain, const GateSet &gates);
// The starting places stand across the course at grid_s, this far to the
// right of its centre line (ft).
const int GRID_PLACES = 16;
inline float grid_place_lateral(int place) { return 21.0f - 2.8f * (float)place; }
void grid_fill(const Generator &g);
void statues_place(const Generator &g);
bool far_from_course(const Generator &g, float x, float z, float clearance);
void billboards_place(const Generator &g);
std::string decals_text(const Generator &g);
std::string flaggers_text(const Generator &g, const GateSet &gates);
std::string cameras_text(const Generator &g, const GateSet &gates);
int text_write(const Generator &g, const char *file, const std::string &text);
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The lines files of the written folder, learned by a scripted rider (track_lines.cpp).
int track_lines_write(const Generator &g);

} // namespace kvtrack
