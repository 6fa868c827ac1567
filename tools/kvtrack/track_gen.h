// The track generator behind kvtrack: a closed motocross course laid into gently
// rolling ground, every file of the track folder and the meshes, textures and
// shapes they name, all from one seed. The same seed always gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

struct TrackSpec {
    const char *name;      // folder name below the output root
    const char *long_name; // first line of "desc"
    int log2_tiles;        // 7 .. 10
    float spacing;         // feet between samples
    uint64_t seed;
    int classic;           // 1: "terrain.png" and "texturelist" instead of inline heights and "tileinfo"
    int inline_heights;    // 1: the samples follow the header of "terrain.hf"
    // The rest of "desc", below the name; the name alone is what the menus
    // and the race title show, so it stays short. Null: none.
    const char *description;
};

// One point of the course's centre line, about a foot apart.
struct CoursePoint {
    float x, z;
    float tx, tz;    // unit tangent, the riding direction
    float s;         // distance along the course from the start line
    float curvature; // signed: above 0 turns left (toward +z when riding +x)
    int straight;    // index of the straight it lies on, -1 on a bend
};

enum CourseFeatureKind { FEATURE_TABLETOP, FEATURE_WHOOPS, FEATURE_DOUBLE, FEATURE_STEP_UP, FEATURE_KINDS };

struct CourseFeature {
    int kind;
    float start; // distance along the course where it begins
    float length;
};

struct Course {
    std::vector<CoursePoint> points;
    std::vector<CourseFeature> features;
    float length;           // one lap, feet
    float start_length;     // length of the start straight (from s = 0)
    float grid_s;           // where the starting places stand
    float extent;           // side of the field, feet
};

// The course of a track (no files written).
void course_build(const TrackSpec *spec, Course *course);
// Half the course width at distance s (wider over the start).
float course_half_width(const Course *course, float s);
// Height added by the jumps at distance s.
float course_feature_height(const Course *course, float s);
// The point of the course at distance s (wrapped into one lap).
CoursePoint course_at(const Course *course, float s);

// Writes the whole track folder root/<name>/ (root ends without "/"); search
// folder 0 is pointed at root while it runs. 1 on success; prints what failed.
int track_generate(const char *root, const TrackSpec *spec);

// A top-down picture of a generated folder's ground (tile colours times the
// shading, course objects as dots) for looking at the layout: RGB, rows along z.
int track_preview_write(const char *root, const TrackSpec *spec, const char *png_path, int size);

// The two tracks of the game's data and the test variant.
extern const TrackSpec TRACK_COMPACT;
extern const TrackSpec TRACK_FULL;
extern const TrackSpec TRACK_COMPACT_CLASSIC;
