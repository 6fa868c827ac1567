// The model-specific bike meshes: frame (with engine, plastics, seat and
// exhaust), the two fork bodies, the swingarm and the number plates, each in
// its own body's frame. The rest positions come from the bike table.
#include "tools/kvbikes/kvbikes.h"

#include "bike/physics/bike_info.h"

#include <cstring>

namespace {

V3 v3(const float p[3])
{
    return {p[0], p[1], p[2]};
}

const BikeInfo &info()
{
    return *g_bike_info_list[0];
}

// Styling that tells makes and years apart.
struct Style {
    bool two_stroke;
    bool newer;  // the later bodywork of a make
    float brand; // 0..1, nudges the plastics' outline per make
};

Style style_of(const std::string &prefix)
{
    static const char *const two_strokes[] = {"250sx", "cr250", "kx250", "rm250", "yz250",
                                              "cr125", "kx125", "rm125", "yz125", "125sx"};
    Style s = {false, false, 0};
    for (const char *t : two_strokes)
        if (prefix == t)
            s.two_stroke = true;
    s.newer = prefix.find("v2013") != std::string::npos || prefix.find("v2010") != std::string::npos;
    if (prefix.find("kx") != std::string::npos)
        s.brand = 0.25f;
    else if (prefix.find("rm") != std::string::npos)
        s.brand = 0.5f;
    else if (prefix.find("yz") != std::string::npos)
        s.brand = 0.75f;
    else if (prefix.find("sx") != std::string::npos && prefix.find("cr") == std::string::npos)
        s.brand = 1.0f;
    return s;
}

int sides_for(int detail, int full)
{
    int s = detail == 0 ? full : detail == 1 ? (full * 3) / 4 : full / 2;
    return s < 3 ? 3 : s;
}

// A point on the fork legs' line: height s (ft) above the front axle along the
// steering axis, at side x.
V3 fork_leg_point(float x, float s)
{
    const BikeInfo &b = info();
    V3 axis = unit(v3(b.fork_upper_position) - v3(b.fork_lower_position));
    V3 axle = v3(b.front_wheel.position);
    return V3{x, axle.y, axle.z} + axis * s;
}

// The side plates' outline in (z, y) and their distance out from the middle.
const std::vector<std::pair<float, float>> SIDE_PLATE = {{4.4f, 2.45f}, {5.3f, 2.58f}, {5.4f, 3.15f}, {4.35f, 3.08f}};
const float SIDE_PLATE_X = 0.37f;

// The front plate: centre, across (x) and up (along the steering axis) half sizes.
void front_plate_frame(V3 *centre, V3 *up, V3 *face)
{
    const BikeInfo &bi = info();
    V3 axis = unit(v3(bi.fork_upper_position) - v3(bi.fork_lower_position));
    *centre = fork_leg_point(0, 2.0f) + V3{0, 0, -0.2f};
    *up = axis;
    *face = unit(cross(axis, V3{1, 0, 0})); // forward and up
}
const float FRONT_PLATE_W = 0.48f, FRONT_PLATE_H = 0.42f;

VmPart part_with(float mode, float strength, float r, float g, float bl)
{
    VmPart p;
    p.mode = mode;
    p.strength = strength;
    p.colour[0] = r;
    p.colour[1] = g;
    p.colour[2] = bl;
    return p;
}

// Both sides of a solid at +x and its mirror.
template <typename F> void both_sides(Builder *b, F make)
{
    b->mirror_x = false;
    make();
    b->mirror_x = true;
    make();
    b->mirror_x = false;
}

void frame_make(const Style &st, int detail, std::vector<VmPart> *parts)
{
    const BikeInfo &bi = info();
    V3 origin = v3(bi.chassis_position);
    VmPart lit = part_with(24, 1, 0.35f, 0.35f, 0.35f);
    VmPart shiny = part_with(MODEL_MODE_REFLECTIVE, 0.55f, 1, 1, 1);
    Builder b = {&lit, origin, bike_uv::FRAME};
    int rail = sides_for(detail, 5);
    V3 up = {0, 1, 0};

    // Steering head along the steering axis, then the twin spars back to the
    // swingarm pivot and the cradle under the engine.
    V3 axis = unit(v3(bi.fork_upper_position) - v3(bi.fork_lower_position));
    V3 head_top = v3(bi.fork_upper_position) + axis * 0.05f;
    V3 head_bottom = v3(bi.fork_upper_position) - axis * 0.5f;
    tube(&b, head_bottom, head_top, 0.1f, 0.1f, rail, detail < 2);
    V3 pivot = v3(bi.swingarm_pivot);
    both_sides(&b, [&] {
        loft(&b,
             {{head_top + V3{0.08f, -0.05f, 0.05f}, 0.06f, 0.09f},
              {{0.28f, 2.78f, 3.3f}, 0.06f, 0.1f},
              {{0.32f, 2.35f, 3.95f}, 0.06f, 0.1f},
              {{0.33f, pivot.y + 0.05f, pivot.z - 0.05f}, 0.07f, 0.14f},
              {{0.33f, 1.1f, 4.0f}, 0.06f, 0.08f}},
             up, rail, true);
        if (detail < 2) {
            // Cradle under the engine and the subframe under the seat.
            loft(&b,
                 {{head_bottom + V3{0.0f, 0.05f, 0.0f}, 0.06f, 0.06f},
                  {{0.12f, 1.3f, 2.45f}, 0.05f, 0.05f},
                  {{0.18f, 0.85f, 2.85f}, 0.05f, 0.05f},
                  {{0.2f, 0.82f, 3.75f}, 0.05f, 0.05f},
                  {{0.3f, 1.12f, 4.0f}, 0.05f, 0.05f}},
                 up, rail, true);
            loft(&b, {{{0.28f, 2.75f, 3.45f}, 0.04f, 0.04f}, {{0.24f, 3.0f, 5.6f}, 0.035f, 0.035f}}, up, 3, false);
            loft(&b, {{{0.32f, 2.2f, 4.05f}, 0.035f, 0.035f}, {{0.24f, 2.95f, 5.35f}, 0.035f, 0.035f}}, up, 3, false);
        }
    });

    // Engine: crankcase, cylinder and head, side covers.
    b.uv = bike_uv::ENGINE;
    box(&b, {0, 1.28f, 3.3f}, {0.24f, 0.36f, 0.5f});
    if (st.two_stroke) {
        // An upright finned barrel.
        for (int i = 0; i < (detail == 0 ? 4 : 2); i++)
            box(&b, {0, 1.75f + 0.13f * (float)i, 2.98f - 0.03f * (float)i}, {0.2f, 0.04f, 0.26f});
        box(&b, {0, 1.7f, 3.0f}, {0.14f, 0.1f, 0.2f});
    } else {
        box(&b, {0, 1.85f, 2.95f}, {0.19f, 0.28f, 0.27f});
        box(&b, {0, 2.2f, 2.85f}, {0.22f, 0.1f, 0.3f});
    }
    if (detail < 2) {
        tube(&b, {0.24f, 1.25f, 3.35f}, {0.33f, 1.25f, 3.35f}, 0.3f, 0.26f, sides_for(detail, 8));
        tube(&b, {-0.24f, 1.2f, 3.55f}, {-0.31f, 1.2f, 3.55f}, 0.24f, 0.2f, sides_for(detail, 6));
        // The shock in the middle and the radiators behind the shrouds.
        b.uv = bike_uv::FORK;
        tube(&b, {0, 2.72f, 3.95f}, {0, 1.55f, 4.45f}, 0.13f, 0.13f, sides_for(detail, 6), false);
        b.uv = bike_uv::DARK;
        both_sides(&b, [&] {
            side_slab(&b, {{2.25f, 2.7f}, {2.2f, 1.95f}, {2.85f, 1.95f}, {2.85f, 2.7f}}, 0.2f, 0.33f);
        });
    }
    // Skid plate.
    b.uv = bike_uv::DARK;
    side_slab(&b, {{2.75f, 0.95f}, {2.95f, 0.78f}, {3.8f, 0.78f}, {3.95f, 0.95f}}, -0.26f, 0.26f);

    // Plastics: tank, radiator shrouds, side panels, rear fender.
    b.uv = bike_uv::PLASTIC;
    side_slab(&b, {{2.35f, 3.02f}, {2.6f, 2.62f}, {3.55f, 2.7f}, {3.65f, 3.12f}}, -0.3f, 0.3f);
    float nose = st.newer ? 2.05f : 2.15f;
    float drop = 1.95f + 0.1f * st.brand;
    both_sides(&b, [&] {
        side_slab(&b, {{nose, 2.98f}, {2.2f + 0.1f * st.brand, 2.35f}, {2.7f, drop}, {3.35f, 2.55f}, {3.5f, 3.08f}},
                  0.32f, 0.42f);
        side_slab(&b, {{4.2f, 3.05f}, {4.45f, 2.35f}, {5.55f, 2.75f}, {5.65f, 3.15f}}, 0.24f, 0.34f);
    });
    // The plates' backgrounds, under the number meshes.
    b.uv = bike_uv::PLATE;
    both_sides(&b, [&] { side_slab(&b, SIDE_PLATE, SIDE_PLATE_X - 0.04f, SIDE_PLATE_X - 0.01f); });
    b.uv = bike_uv::SECOND;
    side_slab(&b, {{5.0f, 3.08f}, {5.3f, 2.9f}, {6.95f, 3.3f}, {7.05f, 3.42f}}, -0.24f, 0.24f);
    // Seat.
    b.uv = bike_uv::SEAT;
    side_slab(&b, {{3.25f, 3.12f}, {3.55f, 3.27f}, {5.85f, 3.3f}, {5.95f, 3.14f}, {3.6f, 3.0f}}, -0.21f, 0.21f);
    // Foot pegs.
    b.uv = bike_uv::DARK;
    V3 peg = v3(bi.foot_peg_points[1]) + origin;
    if (detail < 2)
        both_sides(&b, [&] { tube(&b, {0.3f, peg.y, peg.z}, {peg.x + 0.12f, peg.y, peg.z}, 0.05f, 0.05f, 3); });

    // Exhaust: a four-stroke header into a high silencer, or a two-stroke
    // expansion chamber; the silencer's shine is a reflective skin over it.
    b.uv = bike_uv::METAL;
    int pipe = sides_for(detail, 6);
    std::vector<LoftRing> header;
    if (st.two_stroke)
        header = {{{0.0f, 1.78f, 2.72f}, 0.08f, 0.08f},
                  {{0.1f, 1.55f, 2.45f}, 0.13f, 0.13f},
                  {{0.3f, 1.15f, 2.6f}, 0.19f, 0.19f},
                  {{0.38f, 1.15f, 3.3f}, 0.19f, 0.19f},
                  {{0.4f, 1.75f, 4.1f}, 0.1f, 0.1f},
                  {{0.4f, 2.45f, 4.6f}, 0.07f, 0.07f}};
    else
        header = {{{0.08f, 2.1f, 2.62f}, 0.07f, 0.07f},
                  {{0.22f, 1.8f, 2.45f}, 0.07f, 0.07f},
                  {{0.36f, 1.5f, 2.75f}, 0.07f, 0.07f},
                  {{0.4f, 1.75f, 3.7f}, 0.07f, 0.07f},
                  {{0.4f, 2.45f, 4.6f}, 0.08f, 0.08f}};
    if (detail < 2)
        loft(&b, header, up, pipe, false);
    V3 can_from = {0.4f, 2.45f, 4.55f}, can_to = {0.38f, st.newer ? 3.0f : 2.9f, 6.05f};
    tube(&b, can_from, can_to, 0.16f, 0.15f, pipe);
    Builder shine = {&shiny, origin, bike_uv::METAL};
    tube(&shine, can_from + V3{0, 0, 0.05f}, can_to - V3{0, 0, 0.05f}, 0.165f, 0.155f, pipe, false);
    parts->push_back(lit);
    parts->push_back(shiny);
}

void fork_upper_make(int detail, std::vector<VmPart> *parts)
{
    const BikeInfo &bi = info();
    V3 origin = v3(bi.fork_upper_position);
    VmPart lit = part_with(24, 1, 0.4f, 0.4f, 0.4f);
    Builder b = {&lit, origin, bike_uv::FORK};
    float half = bi.fork_leg_spacing / 2;
    int leg = sides_for(detail, 7);
    // Outer fork tubes down from the top clamp; the clamps across them.
    both_sides(&b, [&] {
        tube(&b, fork_leg_point(half, 0.95f), fork_leg_point(half, 2.4f), 0.11f, 0.11f, leg, detail < 2);
    });
    b.uv = bike_uv::FRAME;
    V3 axis = unit(v3(bi.fork_upper_position) - v3(bi.fork_lower_position));
    V3 top = fork_leg_point(0, 2.3f), bottom = fork_leg_point(0, 1.55f);
    top.z += 0.08f;
    bottom.z += 0.08f;
    std::vector<std::pair<float, float>> clamp = {{-half - 0.15f, -0.08f}, {half + 0.15f, -0.08f},
                                                  {half + 0.15f, 0.08f},   {-half - 0.15f, 0.08f}};
    V3 across = {1, 0, 0}, back = unit(cross(across, axis));
    // The clamps lie across the tubes: spanned by x and the fork's fore-aft.
    slab(&b, top, across, back * -1, {{-half - 0.14f, -0.2f}, {half + 0.14f, -0.2f}, {half + 0.14f, 0.16f}, {-half - 0.14f, 0.16f}},
         0.06f, 0.06f);
    if (detail < 2)
        slab(&b, bottom, across, back * -1,
             {{-half - 0.14f, -0.2f}, {half + 0.14f, -0.2f}, {half + 0.14f, 0.16f}, {-half - 0.14f, 0.16f}}, 0.06f, 0.06f);
    (void)clamp;
    // Handlebar through both grips, rising from its clamp.
    b.uv = bike_uv::METAL;
    V3 grip = v3(bi.grip_points[1]) + origin;
    V3 bar_clamp = top + axis * 0.12f;
    int bar = sides_for(detail, 6);
    if (detail == 2) {
        loft(&b,
             {{{-grip.x - 0.12f, grip.y, grip.z}, 0.06f, 0.06f},
              {{-0.5f, grip.y - 0.18f, grip.z - 0.2f}, 0.05f, 0.05f},
              {bar_clamp, 0.06f, 0.06f},
              {{0.5f, grip.y - 0.18f, grip.z - 0.2f}, 0.05f, 0.05f},
              {{grip.x + 0.12f, grip.y, grip.z}, 0.06f, 0.06f}},
             {0, 1, 0}, 4, false);
    } else {
    both_sides(&b, [&] {
        loft(&b,
             {{bar_clamp, 0.06f, 0.06f},
              {{0.2f, bar_clamp.y + 0.08f, bar_clamp.z + 0.04f}, 0.06f, 0.06f},
              {{0.5f, grip.y - 0.18f, grip.z - 0.2f}, 0.05f, 0.05f},
              {{0.8f, grip.y - 0.03f, grip.z - 0.06f}, 0.05f, 0.05f},
              {{grip.x - 0.2f, grip.y, grip.z}, 0.05f, 0.05f}},
             {0, 1, 0}, bar, false);
    });
    tube(&b, bar_clamp - V3{0, 0.05f, 0}, bar_clamp + V3{0, 0.05f, 0}, 0.1f, 0.1f, bar);
    b.uv = bike_uv::DARK;
    both_sides(&b, [&] { tube(&b, {grip.x - 0.22f, grip.y, grip.z}, {grip.x + 0.12f, grip.y, grip.z}, 0.07f, 0.07f, bar); });
    }
    // Front fender off the bottom clamp.
    b.uv = bike_uv::SECOND;
    V3 f0 = bottom - axis * 0.12f;
    side_slab(&b, {{f0.z - 1.35f, f0.y - 0.02f}, {f0.z - 0.7f, f0.y + 0.1f}, {f0.z + 0.35f, f0.y + 0.02f}, {f0.z + 0.3f, f0.y - 0.1f},
                   {f0.z - 0.7f, f0.y - 0.04f}},
              -0.2f, 0.2f);
    // The front plate's background.
    b.uv = bike_uv::PLATE;
    V3 centre, up, face;
    front_plate_frame(&centre, &up, &face);
    slab(&b, centre - face * 0.03f, {-1, 0, 0}, up,
         {{-FRONT_PLATE_W, -FRONT_PLATE_H}, {FRONT_PLATE_W, -FRONT_PLATE_H}, {FRONT_PLATE_W, FRONT_PLATE_H},
          {-FRONT_PLATE_W, FRONT_PLATE_H}},
         0.02f, 0.02f);
    parts->push_back(lit);
}

void fork_lower_make(int detail, std::vector<VmPart> *parts)
{
    const BikeInfo &bi = info();
    V3 origin = v3(bi.fork_lower_position);
    VmPart lit = part_with(24, 1, 0.4f, 0.4f, 0.4f);
    VmPart shiny = part_with(MODEL_MODE_REFLECTIVE, 0.7f, 1, 1, 1);
    Builder b = {&lit, origin, bike_uv::METAL};
    Builder s = {&shiny, origin, bike_uv::METAL};
    float half = bi.fork_leg_spacing / 2;
    int leg = sides_for(detail, 6);
    // Chrome stanchions long enough to stay inside the outer tubes at full travel.
    both_sides(&b, [&] {
        tube(&b, fork_leg_point(half, 0.2f), fork_leg_point(half, 2.05f), 0.075f, 0.075f, leg, false);
        if (detail == 2)
            return;
        b.uv = bike_uv::FORK;
        // Axle carrier with the axle nut out to the side.
        tube(&b, fork_leg_point(half, -0.12f), fork_leg_point(half, 0.28f), 0.1f, 0.1f, leg, detail == 0);
        V3 axle = v3(bi.front_wheel.position);
        tube(&b, {0.2f, axle.y, axle.z}, {half + 0.13f, axle.y, axle.z}, 0.05f, 0.05f, 6);
        b.uv = bike_uv::METAL;
    });
    both_sides(&s, [&] { tube(&s, fork_leg_point(half, 0.3f), fork_leg_point(half, 2.05f), 0.079f, 0.079f, leg, false); });
    parts->push_back(lit);
    parts->push_back(shiny);
}

void swingarm_make(int detail, std::vector<VmPart> *parts)
{
    const BikeInfo &bi = info();
    V3 origin = v3(bi.swingarm_position);
    VmPart lit = part_with(24, 1, 0.4f, 0.4f, 0.4f);
    Builder b = {&lit, origin, bike_uv::FRAME};
    V3 pivot = v3(bi.swingarm_pivot), axle = v3(bi.rear_wheel.position);
    int sides = sides_for(detail, 5);
    both_sides(&b, [&] {
        loft(&b,
             {{{0.3f, pivot.y, pivot.z}, 0.06f, 0.13f},
              {{0.36f, (pivot.y * 2 + axle.y) / 3, (pivot.z * 2 + axle.z) / 3}, 0.06f, 0.14f},
              {{0.39f, axle.y + 0.02f, axle.z - 0.1f}, 0.05f, 0.1f},
              {{0.39f, axle.y, axle.z + 0.12f}, 0.05f, 0.08f}},
             {0, 1, 0}, sides, detail < 2);
        if (detail == 2)
            return;
        b.uv = bike_uv::DARK;
        tube(&b, {0.3f, axle.y, axle.z}, {0.48f, axle.y, axle.z}, 0.05f, 0.05f, 5);
        b.uv = bike_uv::FRAME;
    });
    box(&b, {0, pivot.y - 0.02f, pivot.z + 0.35f}, {0.3f, 0.08f, 0.1f});
    if (detail == 2) {
        parts->push_back(lit);
        return;
    }
    // Chain guide and the chain run on the left.
    b.uv = bike_uv::DARK;
    side_slab(&b, {{pivot.z + 0.1f, pivot.y - 0.1f}, {axle.z - 0.2f, axle.y + 0.32f}, {axle.z - 0.2f, axle.y + 0.26f},
                   {pivot.z + 0.1f, pivot.y - 0.18f}},
              -0.3f, -0.27f);
    parts->push_back(lit);
}

// Number plates: u across the plate as read, v up.
void side_plates_make(std::vector<VmPart> *parts)
{
    VmPart lit = part_with(16, 1, 0.3f, 0.3f, 0.3f);
    Builder b = {&lit, v3(info().chassis_position), {0, 0, 1, 1}};
    // Seen from the right (+x) the text runs towards -z.
    const std::vector<std::pair<float, float>> &plate = SIDE_PLATE;
    auto make = [&](bool left) {
        float x = SIDE_PLATE_X;
        int first = (int)lit.vertices.size();
        for (const auto &p : plate) {
            float u = (p.first - 4.35f) / 1.05f;
            float v = (p.second - 2.45f) / 0.7f;
            builder_vertex(&b, {x, p.second, p.first}, {1, 0, 0}, left ? u : 1 - u, v, 0);
        }
        builder_triangle(&b, first, first + 3, first + 2);
        builder_triangle(&b, first, first + 2, first + 1);
    };
    make(false);
    b.mirror_x = true;
    make(true);
    parts->push_back(lit);
}

void front_plate_make(std::vector<VmPart> *parts)
{
    const BikeInfo &bi = info();
    VmPart lit = part_with(16, 1, 0.3f, 0.3f, 0.3f);
    Builder b = {&lit, v3(bi.fork_upper_position), {0, 0, 1, 1}};
    V3 centre, axis, face;
    front_plate_frame(&centre, &axis, &face);
    V3 across = {1, 0, 0};
    float w = FRONT_PLATE_W - 0.03f, h = FRONT_PLATE_H - 0.03f;
    V3 corners[4] = {centre + across * w - axis * h, centre - across * w - axis * h, centre - across * w + axis * h,
                     centre + across * w + axis * h};
    // Seen from the front the reader's right is -x.
    float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    int first = (int)lit.vertices.size();
    for (int i = 0; i < 4; i++)
        builder_vertex(&b, corners[i], face, us[i], vs[i], 0);
    // Winding: counter-clockwise seen from the front (from -z).
    builder_triangle(&b, first, first + 1, first + 2);
    builder_triangle(&b, first, first + 2, first + 3);
    parts->push_back(lit);
}

} // namespace

void bike_meshes_make(const std::string &prefix, std::vector<NamedMesh> *out)
{
    Style st = style_of(prefix);
    for (int detail = 0; detail < KV_DETAIL_LEVELS; detail++) {
        std::string suffix = detail == 0 ? "" : "_lod" + std::to_string(KV_LOD_EXPONENTS[detail - 1]);
        NamedMesh frame = {prefix + "_frame" + suffix + ".vm", 0, {}};
        frame_make(st, detail, &frame.parts);
        out->push_back(frame);
        NamedMesh upper = {prefix + "_fork_upper" + suffix + ".vm", 0, {}};
        fork_upper_make(detail, &upper.parts);
        out->push_back(upper);
    }
    // The fork legs and swingarm are simple enough for one coarser variant.
    for (int detail = 0; detail < KV_DETAIL_LEVELS; detail += 2) {
        std::string suffix = detail == 0 ? "" : "_lod" + std::to_string(KV_LOD_EXPONENTS[detail - 1]);
        NamedMesh lower = {prefix + "_fork_lower" + suffix + ".vm", 0, {}};
        fork_lower_make(detail, &lower.parts);
        out->push_back(lower);
        NamedMesh swingarm = {prefix + "_swingarm" + suffix + ".vm", 0, {}};
        swingarm_make(detail, &swingarm.parts);
        out->push_back(swingarm);
    }
    NamedMesh side = {prefix + "_side_plates.vm", 0, {}};
    side_plates_make(&side.parts);
    out->push_back(side);
    NamedMesh front = {prefix + "_front_plate.vm", 0, {}};
    front_plate_make(&front.parts);
    out->push_back(front);
}
