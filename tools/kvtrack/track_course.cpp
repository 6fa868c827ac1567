// The course: a rounded polygon of straights and bends around the field, the
// start straight first, with the jumps laid on the other straights.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_noise.h"

#include <cmath>

const TrackSpec TRACK_COMPACT = {"pinewood", "Pinewood Loop", 7, 2.0f, 0x5eed0007ull, 0, 1,
                                 "A compact practice course with a tabletop, a double, whoops, a step-up "
                                 "and bermed bends"};
const TrackSpec TRACK_FULL = {"highmoor", "Highmoor Ridge", 9, 2.0f, 0x5eed0009ull, 0, 0,
                              "A full-size moorland circuit of long straights, tabletops, doubles, whoops, "
                              "step-ups and banked berms"};
const TrackSpec TRACK_COMPACT_CLASSIC = {"pinewood-classic", "Pinewood Loop (classic files)", 7, 2.0f,
                                         0x5eed0007ull, 1, 0, nullptr};

// Corners in fractions of the field; the first side is the start straight.
// The compact course keeps its run-offs 60 ft inside its small field.
static const float COMPACT_CORNERS[][2] = {{0.303f, 0.206f}, {0.776f, 0.206f}, {0.837f, 0.526f}, {0.690f, 0.836f},
                                           {0.484f, 0.686f}, {0.278f, 0.866f}, {0.192f, 0.526f}};
static const float FULL_CORNERS[][2] = {{0.30f, 0.20f}, {0.70f, 0.20f}, {0.82f, 0.28f}, {0.80f, 0.45f},
                                        {0.62f, 0.52f}, {0.78f, 0.64f}, {0.74f, 0.82f}, {0.50f, 0.77f},
                                        {0.32f, 0.84f}, {0.18f, 0.66f}, {0.31f, 0.50f}, {0.16f, 0.34f}};

// Each jump as key points (distance into it, height); heights ease between keys.
// A take-off face (FACE on the key at its lip) starts at half its lip slope and
// steepens steadily to the lip: a face that flattened at the top would let the front wheel
// drop over the crest while the rear still climbs, and the bike would leave it
// rotating nose-down.
enum ProfileShape { PROFILE_EASE, PROFILE_FACE };
struct ProfileKey {
    float u, h;
    int shape; // how the height comes to this key from the one before
};
static const ProfileKey TABLETOP[] = {{0, 0, PROFILE_EASE}, {20, 6, PROFILE_FACE}, {50, 6, PROFILE_EASE},
                                      {75, 0, PROFILE_EASE}};
static const ProfileKey WHOOPS_KEYS[] = {{0, 0, PROFILE_EASE}, {48, 0, PROFILE_EASE}}; // shaped by formula below
// The double's landing crest stands 22 ft past its lip, cleared at about
// 30 ft/s, and its trough is half filled: bikes soak up some of the lip in
// their suspension and come up short more often than long, and short they
// land on a low face, not a wall.
static const ProfileKey DOUBLE[] = {{0, 0, PROFILE_EASE},     {16, 5, PROFILE_FACE},    {19, 4.6f, PROFILE_EASE},
                                    {23, 1.5f, PROFILE_EASE}, {29, 1.5f, PROFILE_EASE}, {34, 4.6f, PROFILE_EASE},
                                    {38, 5, PROFILE_EASE},    {60, 0, PROFILE_EASE}};
static const ProfileKey STEP_UP[] = {{0, 0, PROFILE_EASE},    {16, 4, PROFILE_FACE},  {19, 3.6f, PROFILE_EASE},
                                     {24, 3.0f, PROFILE_EASE}, {30, 7, PROFILE_EASE}, {46, 7, PROFILE_EASE},
                                     {82, 0, PROFILE_EASE}};

static const ProfileKey *profile_keys(int kind, int *count)
{
    switch (kind) {
    case FEATURE_TABLETOP:
        *count = 4;
        return TABLETOP;
    case FEATURE_WHOOPS:
        *count = 2;
        return WHOOPS_KEYS;
    case FEATURE_DOUBLE:
        *count = 8;
        return DOUBLE;
    default:
        *count = 7;
        return STEP_UP;
    }
}

static float feature_length(int kind)
{
    int count;
    const ProfileKey *k = profile_keys(kind, &count);
    return k[count - 1].u;
}

static float feature_profile(int kind, float u)
{
    int count;
    const ProfileKey *k = profile_keys(kind, &count);
    if (u <= 0 || u >= k[count - 1].u)
        return 0;
    // 0.8 ft crests, 12 ft apart: a rhythm a rider can keep his speed
    // through. Taller, closer whoops stopped bikes dead on each face, and
    // at walking pace in the dips they toppled; at 1.2 ft the full-size
    // track's computer riders still fell in them more than anywhere else.
    if (kind == FEATURE_WHOOPS)
        return 0.4f * (1.0f - cosf(u * (2.0f * (float)M_PI / 12.0f)));
    for (int i = 1; i < count; i++)
        if (u <= k[i].u) {
            float t = (u - k[i - 1].u) / (k[i].u - k[i - 1].u);
            float f = k[i].shape == PROFILE_FACE ? 0.5f * t * (1.0f + t) : smooth01(t);
            return k[i - 1].h + (k[i].h - k[i - 1].h) * f;
        }
    return 0;
}

struct Vec2 {
    float x, z;
};
static Vec2 v_sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.z - b.z}; }
static float v_len(Vec2 a) { return sqrtf(a.x * a.x + a.z * a.z); }
static Vec2 v_norm(Vec2 a)
{
    float l = v_len(a);
    return {a.x / l, a.z / l};
}

static void push_point(Course *c, float x, float z, float tx, float tz, float curvature, int straight)
{
    CoursePoint p;
    p.x = x;
    p.z = z;
    p.tx = tx;
    p.tz = tz;
    p.curvature = curvature;
    p.straight = straight;
    if (c->points.empty()) {
        p.s = 0;
    } else {
        const CoursePoint &q = c->points.back();
        p.s = q.s + sqrtf((x - q.x) * (x - q.x) + (z - q.z) * (z - q.z));
    }
    c->points.push_back(p);
}

void course_build(const TrackSpec *spec, Course *course)
{
    *course = Course();
    const float extent = (float)(2 << spec->log2_tiles) * spec->spacing;
    course->extent = extent;
    const bool compact = spec->log2_tiles <= 7;
    const float(*corners)[2] = compact ? COMPACT_CORNERS : FULL_CORNERS;
    const int m = compact ? (int)(sizeof COMPACT_CORNERS / sizeof COMPACT_CORNERS[0])
                          : (int)(sizeof FULL_CORNERS / sizeof FULL_CORNERS[0]);
    NoiseRandom random = {spec->seed};
    std::vector<Vec2> w((size_t)m);
    for (int i = 0; i < m; i++) {
        // The start straight's ends stay level with each other.
        float jx = (random_unit(&random) - 0.5f) * 0.04f, jz = (random_unit(&random) - 0.5f) * 0.04f;
        if (i <= 1)
            jz = 0;
        w[(size_t)i] = {(corners[i][0] + jx) * extent, (corners[i][1] + jz) * extent};
    }
    const float radius_wanted = compact ? 30.0f : 48.0f;
    std::vector<Vec2> t_in((size_t)m), t_out((size_t)m), centre((size_t)m);
    std::vector<float> radius((size_t)m), sweep((size_t)m), turn((size_t)m);
    std::vector<Vec2> dir_in((size_t)m);
    for (int i = 0; i < m; i++) {
        Vec2 prev = w[(size_t)((i + m - 1) % m)], here = w[(size_t)i], next = w[(size_t)((i + 1) % m)];
        Vec2 a = v_norm(v_sub(here, prev)), b = v_norm(v_sub(next, here));
        float cross = a.x * b.z - a.z * b.x, dot = a.x * b.x + a.z * b.z;
        float theta = atan2f(fabsf(cross), dot);
        float half_tan = tanf(theta / 2);
        float room = 0.4f * fminf(v_len(v_sub(here, prev)), v_len(v_sub(next, here)));
        float r = radius_wanted;
        if (r * half_tan > room)
            r = room / half_tan;
        float d = r * half_tan;
        float sign = cross >= 0 ? 1.0f : -1.0f;
        t_in[(size_t)i] = {here.x - a.x * d, here.z - a.z * d};
        t_out[(size_t)i] = {here.x + b.x * d, here.z + b.z * d};
        centre[(size_t)i] = {t_in[(size_t)i].x - sign * a.z * r, t_in[(size_t)i].z + sign * a.x * r};
        radius[(size_t)i] = r;
        sweep[(size_t)i] = theta;
        turn[(size_t)i] = sign;
        dir_in[(size_t)i] = a;
    }
    // Straight k runs from corner k's exit to corner k+1's entry, then that bend.
    for (int k = 0; k < m; k++) {
        int next = (k + 1) % m;
        Vec2 from = t_out[(size_t)k], to = t_in[(size_t)next];
        Vec2 dir = v_norm(v_sub(to, from));
        float len = v_len(v_sub(to, from));
        int steps = (int)ceilf(len);
        for (int i = 0; i < steps; i++) {
            float f = (float)i / (float)steps;
            push_point(course, from.x + (to.x - from.x) * f, from.z + (to.z - from.z) * f, dir.x, dir.z, 0, k);
        }
        if (k == 0)
            course->start_length = len;
        float r = radius[(size_t)next], sign = turn[(size_t)next];
        Vec2 c = centre[(size_t)next];
        float a0 = atan2f(to.z - c.z, to.x - c.x);
        int arc_steps = (int)ceilf(r * sweep[(size_t)next]);
        if (arc_steps < 1)
            arc_steps = 1;
        for (int i = 0; i < arc_steps; i++) {
            float a = a0 + sign * sweep[(size_t)next] * (float)i / (float)arc_steps;
            float x = c.x + r * cosf(a), z = c.z + r * sinf(a);
            // The tangent of a left turn runs a quarter turn ahead of the radius.
            float tx = -sinf(a) * sign, tz = cosf(a) * sign;
            push_point(course, x, z, tx, tz, sign / r, -1);
        }
    }
    const CoursePoint &last = course->points.back();
    const CoursePoint &first = course->points.front();
    course->length = last.s + sqrtf((first.x - last.x) * (first.x - last.x) + (first.z - last.z) * (first.z - last.z));
    course->grid_s = 35.0f;

    // Jumps on the other straights, each centred in what the bends leave of it.
    int kind = FEATURE_TABLETOP;
    for (int k = 1; k < m; k++) {
        float s0 = -1, s1 = -1;
        for (const CoursePoint &p : course->points)
            if (p.straight == k) {
                if (s0 < 0)
                    s0 = p.s;
                s1 = p.s;
            }
        if (s0 < 0)
            continue;
        // As many jumps as the straight holds with room between them, the
        // spare length shared out evenly.
        // The full-size course's straights are ridden flat out: a rider
        // lands from its last jump with room to brake for the bend (he cannot
        // brake in the air), and settles between one jump and the next.
        // He also comes out of the bend lined up before the first jump's
        // approach, when he may no longer lean far or slow.
        const float end_gap = compact ? 12.0f : 60.0f, gap = compact ? 30.0f : 80.0f;
        const float run_out = compact ? end_gap : 110.0f;
        std::vector<int> kinds;
        float used = end_gap;
        for (;;) {
            int picked = -1;
            for (int tries = 0; tries < FEATURE_KINDS && picked < 0; tries++) {
                int candidate = (kind + tries) % FEATURE_KINDS;
                if (used + feature_length(candidate) + run_out <= s1 - s0)
                    picked = candidate;
            }
            if (picked < 0)
                break;
            kinds.push_back(picked);
            used += feature_length(picked) + gap;
            kind = (picked + 1) % FEATURE_KINDS;
        }
        if (kinds.empty())
            continue;
        used += run_out - gap;
        float share = ((s1 - s0) - used) / (float)(kinds.size() + 1), at = s0 + end_gap + share;
        for (int picked : kinds) {
            course->features.push_back({picked, at, feature_length(picked)});
            at += feature_length(picked) + gap + share;
        }
    }
}

float course_half_width(const Course *course, float s)
{
    float d = fabsf(wrap_distance(s - course->grid_s, course->length));
    return 13.0f + 13.0f * (1.0f - smoothstep(25.0f, 85.0f, d));
}

float course_feature_height(const Course *course, float s)
{
    float h = 0;
    for (const CourseFeature &f : course->features)
        h += feature_profile(f.kind, s - f.start);
    return h;
}

CoursePoint course_at(const Course *course, float s)
{
    s = fmodf(s, course->length);
    if (s < 0)
        s += course->length;
    const std::vector<CoursePoint> &p = course->points;
    size_t lo = 0, hi = p.size();
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (p[mid].s <= s)
            lo = mid;
        else
            hi = mid;
    }
    CoursePoint a = p[lo];
    const CoursePoint &b = p[(lo + 1) % p.size()];
    float span = (lo + 1 < p.size() ? b.s : course->length) - a.s;
    float f = span > 0 ? (s - a.s) / span : 0;
    a.x += (b.x - a.x) * f;
    a.z += (b.z - a.z) * f;
    a.s = s;
    return a;
}
