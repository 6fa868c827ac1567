// The meshes every model shares: the two wheels, the helmet, the skinned rider
// (full and first-person) and the number on the rider's back.
//
// The rider is modelled in the skeleton's bind pose: standing, arms straight out
// to the sides, facing -z. Each limb leans on its own bone and blends into the
// next across a short band at the joint, so elbows, knees and hips bend cleanly.
#include "tools/kvbikes/kvbikes.h"

#include "bike/physics/bike_info.h"

namespace {

enum Bone {
    LEFT_FOREARM,
    RIGHT_FOREARM,
    LEFT_UPPER_ARM,
    RIGHT_UPPER_ARM,
    LEFT_SHIN,
    RIGHT_SHIN,
    LEFT_THIGH,
    RIGHT_THIGH,
    TORSO,
};

V3 bone_rest(int bone)
{
    const float *p = g_rider_skeleton.bones[bone];
    return {p[0], p[1], p[2]};
}

int sides_for(int detail, int full)
{
    int s = detail == 0 ? full : detail == 1 ? (full * 2) / 3 : full / 2;
    return s < 3 ? 3 : s;
}

VmPart lit_part(float mode)
{
    VmPart p;
    p.mode = mode;
    p.colour[0] = p.colour[1] = p.colour[2] = 0.25f;
    return p;
}

// ---- wheels ----

void wheel_make(const WheelInfo &w, bool front, int detail, NamedMesh *mesh)
{
    VmPart lit = lit_part(12);
    V3 centre = {w.position[0], w.position[1], w.position[2]};
    Builder b = {&lit, centre, wheel_uv::TREAD};
    V3 axis = {1, 0, 0}, ref = {0, 1, 0};
    float outer = w.ring_radius + w.tube_radius;
    float rim = front ? 0.9f : 0.8f;
    float half_width = w.tube_radius * 0.5f;
    int around = detail == 0 ? 24 : detail == 1 ? 16 : 10;
    // The tyre: a rounded section from the rim out to the tread; the tread is the
    // torus' outer edge, so it meets the ground where the physics does. Knobs
    // stand out on alternate segments.
    std::vector<std::pair<float, float>> section;
    if (detail == 2)
        section = {{rim, -half_width * 0.8f}, {outer - 0.06f, -half_width}, {outer, 0}, {outer - 0.06f, half_width},
                   {rim, half_width * 0.8f}};
    else
        section = {{rim, -half_width * 0.75f},          {outer - 0.07f, -half_width},
                   {outer, -half_width * 0.5f},          {outer, half_width * 0.5f},
                   {outer - 0.07f, half_width},          {rim, half_width * 0.75f}};
    // Profile from -x to +x along the outside must run towards +height: reverse
    // heights so the outer surface goes -x to +x with the outside at large radius.
    lathe(&b, centre, axis, ref, section, around);
    // The knobs are in the tread's texture.
    // Rim: a band with a lip on each side.
    b.uv = wheel_uv::RIM;
    if (detail < 2)
        lathe(&b, centre, axis, ref,
              {{rim + 0.01f, half_width * 0.8f}, {rim - 0.08f, half_width * 0.8f}, {rim - 0.08f, half_width * 0.8f},
               {rim - 0.08f, -half_width * 0.8f}, {rim - 0.08f, -half_width * 0.8f}, {rim + 0.01f, -half_width * 0.8f}},
              around);
    // Hub and spokes.
    b.uv = wheel_uv::HUB;
    float hub_half = front ? 0.22f : 0.24f;
    if (detail < 2)
        tube(&b, centre + V3{-hub_half, 0, 0}, centre + V3{hub_half, 0, 0}, 0.14f, 0.14f, sides_for(detail, 6));
    if (detail < 2) {
        b.uv = wheel_uv::SPOKE;
        int spokes = detail == 0 ? 24 : 12;
        for (int i = 0; i < spokes; i++) {
            float a = 6.28318530718f * (float)i / (float)spokes;
            float lace = 6.28318530718f * ((float)i + (i % 2 ? 3.0f : -3.0f)) / (float)spokes;
            float side = i % 4 < 2 ? 1.0f : -1.0f;
            V3 at_hub = centre + V3{side * (hub_half - 0.03f), 0.13f * cosf(lace), 0.13f * sinf(lace)};
            V3 at_rim = centre + V3{side * 0.02f, (rim - 0.08f) * cosf(a), (rim - 0.08f) * sinf(a)};
            tube(&b, at_hub, at_rim, 0.014f, 0.014f, 3, false);
        }
    } else {
        // Far away rim and spokes read as a grey disc: its two faces only.
        b.uv = wheel_uv::SPOKE;
        float r = rim - 0.02f;
        lathe(&b, centre, axis, ref, {{0, -0.03f}, {r, -0.03f}}, 8);
        lathe(&b, centre, axis, ref, {{r, 0.03f}, {0, 0.03f}}, 8);
    }
    // Brake disc on the left; the rear sprocket on the left as well.
    if (detail < 2) {
        b.uv = wheel_uv::HUB;
        float disc = front ? 0.45f : 0.38f;
        float x = front ? -0.2f : -0.21f;
        tube(&b, centre + V3{x - 0.01f, 0, 0}, centre + V3{x + 0.01f, 0, 0}, disc, disc, sides_for(detail, 12));
        if (!front)
            tube(&b, centre + V3{-0.27f, 0, 0}, centre + V3{-0.25f, 0, 0}, 0.55f, 0.55f, sides_for(detail, 12));
    }
    mesh->parts.push_back(lit);
    if (detail == 0) {
        // The hub and disc shine.
        VmPart shiny = lit_part(MODEL_MODE_REFLECTIVE);
        shiny.strength = 0.35f;
        shiny.colour[0] = shiny.colour[1] = shiny.colour[2] = 1;
        Builder s = {&shiny, centre, wheel_uv::HUB};
        tube(&s, centre + V3{-hub_half - 0.003f, 0, 0}, centre + V3{hub_half + 0.003f, 0, 0}, 0.145f, 0.145f, 6, false);
        mesh->parts.push_back(shiny);
    }
}

// ---- helmet ----

void helmet_make(int detail, NamedMesh *mesh)
{
    VmPart lit = lit_part(48);
    Builder b = {&lit, {0, 0, 0}, head_uv::SHELL};
    int around = detail == 0 ? 12 : detail == 1 ? 9 : 6;
    int stacks = detail == 0 ? 7 : detail == 1 ? 5 : 3;
    // Shell: an egg, longer front to back, lifted so the neck sits at the origin's
    // lower edge. Built around y with the seam at the back.
    std::vector<std::pair<float, float>> egg;
    for (int i = 0; i <= stacks; i++) {
        float a = -1.2f + 2.77f * (float)i / (float)stacks;
        float r = 0.42f * cosf(a);
        if (i == stacks)
            r = 0;
        egg.push_back({r, 0.1f + 0.44f * sinf(a)});
    }
    lathe(&b, {0, 0.05f, 0.03f}, {0, 1, 0}, {0, 0, 1}, egg, around);
    // Chin guard jutting forward and down.
    b.uv = head_uv::VISOR;
    loft(&b, {{{0, -0.22f, -0.3f}, 0.22f, 0.12f}, {{0, -0.26f, -0.52f}, 0.16f, 0.09f}}, {0, 1, 0},
         detail == 2 ? 4 : 8, true);
    if (detail == 2) {
        mesh->parts.push_back(lit);
        return;
    }
    // Peak over the goggles.
    slab(&b, {0, 0.33f, -0.45f}, {1, 0, 0}, {0, 0.2f, -1},
         {{-0.3f, -0.05f}, {0.3f, -0.05f}, {0.24f, 0.22f}, {-0.24f, 0.22f}}, 0.015f, 0.015f);
    // Goggles across the eye port.
    b.uv = head_uv::GOGGLE;
    slab(&b, {0, 0.06f, -0.43f}, {1, 0, 0}, {0, 1, 0},
         {{-0.27f, -0.1f}, {0.27f, -0.1f}, {0.25f, 0.1f}, {-0.25f, 0.1f}}, 0.04f, 0.04f);
    mesh->parts.push_back(lit);
}

// ---- rider body ----

float ramp(float value, float from, float to)
{
    float t = (value - from) / (to - from);
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

// Weights by where the vertex lies in the bind pose: the arms out along x,
// the legs down along y, the torso between.
void rider_weights(V3 p, float, std::vector<float> *w)
{
    float shoulder = bone_rest(RIGHT_UPPER_ARM).x, elbow = bone_rest(RIGHT_FOREARM).x;
    float arm_y = bone_rest(RIGHT_UPPER_ARM).y;
    float hip_y = bone_rest(RIGHT_THIGH).y, knee_y = bone_rest(RIGHT_SHIN).y;
    bool right = p.x > 0;
    float a = fabsf(p.x);
    std::vector<float> &out = *w;
    if (p.y > arm_y - 0.3f && a > shoulder - 0.12f) {
        float to_upper = ramp(a, shoulder - 0.12f, shoulder + 0.08f);
        float to_fore = ramp(a, elbow - 0.08f, elbow + 0.08f);
        out[TORSO] += 1 - to_upper;
        out[right ? RIGHT_UPPER_ARM : LEFT_UPPER_ARM] += to_upper * (1 - to_fore);
        out[right ? RIGHT_FOREARM : LEFT_FOREARM] += to_upper * to_fore;
        return;
    }
    if (p.y < hip_y + 0.12f) {
        float to_thigh = ramp(-p.y, -(hip_y + 0.12f), -(hip_y - 0.2f));
        float to_shin = ramp(-p.y, -(knee_y + 0.1f), -(knee_y - 0.1f));
        out[TORSO] += 1 - to_thigh;
        out[right ? RIGHT_THIGH : LEFT_THIGH] += to_thigh * (1 - to_shin);
        out[right ? RIGHT_SHIN : LEFT_SHIN] += to_thigh * to_shin;
        return;
    }
    out[TORSO] = 1;
}

Builder rider_builder(VmPart *part, UvRect uv)
{
    Builder b = {part, {0, 0, 0}, uv};
    b.bones = RIDER_BONES;
    b.weigh = rider_weights;
    return b;
}

void torso_make(Builder *b, int detail)
{
    b->uv = rider_uv::JERSEY;
    float z = bone_rest(TORSO).z;
    std::vector<LoftRing> rings = {{{0, -1.12f, z}, 0.36f, 0.26f}, {{0, -0.85f, z}, 0.42f, 0.3f},
                                   {{0, -0.4f, z}, 0.38f, 0.27f},  {{0, 0.2f, z - 0.02f}, 0.44f, 0.31f},
                                   {{0, 0.7f, z}, 0.5f, 0.3f},     {{0, 0.93f, z}, 0.36f, 0.24f},
                                   {{0, 1.02f, z}, 0.15f, 0.13f}};
    if (detail == 2)
        rings = {rings[0], rings[2], rings[4], rings[6]};
    loft(b, rings, {0, 0, -1}, detail == 2 ? 6 : sides_for(detail, 12), true);
}

void arms_make(Builder *b, int detail)
{
    float shoulder = bone_rest(RIGHT_UPPER_ARM).x, elbow = bone_rest(RIGHT_FOREARM).x;
    const BikeInfo &info = *g_bike_info_list[0];
    float hand = elbow + info.arm_lengths[1];
    V3 c = bone_rest(RIGHT_UPPER_ARM);
    int sides = sides_for(detail, 9);
    for (int side = 0; side < 2; side++) {
        float sx = side == 0 ? -1.0f : 1.0f;
        b->uv = rider_uv::SLEEVE;
        std::vector<LoftRing> rings = {{{sx * (shoulder - 0.15f), c.y, c.z}, 0.17f, 0.17f},
                                       {{sx * (shoulder + 0.2f), c.y, c.z}, 0.15f, 0.15f},
                                       {{sx * elbow, c.y, c.z}, 0.12f, 0.12f},
                                       {{sx * (elbow + 0.55f), c.y, c.z}, 0.115f, 0.11f},
                                       {{sx * (hand - 0.12f), c.y, c.z}, 0.085f, 0.08f}};
        if (detail == 2) {
            rings = {rings[0], rings[2], {{sx * hand, c.y, c.z}, 0.1f, 0.1f}};
            loft(b, rings, {0, 1, 0}, 4, false);
            continue;
        }
        loft(b, rings, {0, 1, 0}, sides, true);
        b->uv = rider_uv::GLOVE;
        capsule_ellipsoid(b, {sx * hand, c.y, c.z}, {1, 0, 0}, {0, 1, 0}, 0.1f, 0.15f, sides_for(detail, 7),
                          detail == 2 ? 2 : 4);
    }
}

void legs_make(Builder *b, int detail)
{
    V3 hip = bone_rest(RIGHT_THIGH), knee = bone_rest(RIGHT_SHIN);
    const BikeInfo &info = *g_bike_info_list[0];
    float ankle = knee.y - info.leg_lengths[1];
    int sides = sides_for(detail, 10);
    for (int side = 0; side < 2; side++) {
        float sx = side == 0 ? -1.0f : 1.0f;
        float x = sx * hip.x;
        b->uv = rider_uv::PANTS;
        std::vector<LoftRing> thigh = {{{x, hip.y + 0.05f, hip.z}, 0.25f, 0.26f},
                                       {{x, hip.y - 0.6f, hip.z}, 0.21f, 0.22f},
                                       {{x, knee.y + 0.05f, knee.z}, 0.17f, 0.18f},
                                       {{x, knee.y - 0.35f, knee.z}, 0.15f, 0.16f}};
        if (detail == 2) {
            // One tube from hip to ankle, and the foot.
            loft(b, {thigh[0], thigh[2], {{x, ankle, knee.z}, 0.14f, 0.16f}}, {0, 0, -1}, 4, true);
            b->uv = rider_uv::BOOT;
            box(b, {x, ankle - 0.04f, knee.z - 0.12f}, {0.12f, 0.08f, 0.3f});
            continue;
        }
        loft(b, thigh, {0, 0, -1}, sides, true);
        if (detail == 0) {
            // Knee brace over the front of the knee.
            b->uv = rider_uv::BRACE;
            capsule_ellipsoid(b, {x, knee.y, knee.z - 0.13f}, {0, 1, 0}, {0, 0, -1}, 0.12f, 0.22f, 6, 4);
        }
        b->uv = rider_uv::BOOT;
        std::vector<LoftRing> boot = {{{x, knee.y - 0.3f, knee.z}, 0.17f, 0.18f},
                                      {{x, ankle + 0.35f, knee.z}, 0.15f, 0.16f},
                                      {{x, ankle - 0.02f, knee.z + 0.02f}, 0.14f, 0.16f}};
        if (detail == 2)
            boot = {boot[0], boot[2]};
        loft(b, boot, {0, 0, -1}, sides, true);
        // The foot, its sole just under the peg, toe forward.
        box(b, {x, ankle - 0.04f, knee.z - 0.12f}, {0.12f, 0.08f, 0.3f});
    }
}

void rider_body_make(int detail, bool first_person, NamedMesh *mesh)
{
    VmPart lit = lit_part(8);
    Builder b = rider_builder(&lit, rider_uv::JERSEY);
    if (!first_person)
        torso_make(&b, detail);
    arms_make(&b, detail);
    legs_make(&b, detail);
    mesh->bones = RIDER_BONES;
    mesh->parts.push_back(lit);
}

// The rider's number, on the back of the jersey (+z); read from behind, so its
// text runs along +x.
void rider_plate_make(NamedMesh *mesh)
{
    VmPart lit = lit_part(8);
    Builder b = rider_builder(&lit, {0, 0, 1, 1});
    float z = bone_rest(TORSO).z + 0.325f;
    V3 corners[4] = {{-0.27f, 0.0f, z}, {0.27f, 0.0f, z}, {0.27f, 0.55f, z}, {-0.27f, 0.55f, z}};
    float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        builder_vertex(&b, corners[i], {0, 0, 1}, us[i], vs[i], 0);
    builder_triangle(&b, 0, 1, 2);
    builder_triangle(&b, 0, 2, 3);
    mesh->bones = RIDER_BONES;
    mesh->parts.push_back(lit);
}

std::string lod_suffix(int detail)
{
    return detail == 0 ? "" : "_lod" + std::to_string(KV_LOD_EXPONENTS[detail - 1]);
}

} // namespace

void shared_meshes_make(std::vector<NamedMesh> *out)
{
    const BikeInfo &info = *g_bike_info_list[0];
    for (int detail = 0; detail < KV_DETAIL_LEVELS; detail++) {
        NamedMesh front = {"front_wheel" + lod_suffix(detail) + ".vm", 0, {}};
        wheel_make(info.front_wheel, true, detail, &front);
        out->push_back(front);
        NamedMesh rear = {"rear_wheel" + lod_suffix(detail) + ".vm", 0, {}};
        wheel_make(info.rear_wheel, false, detail, &rear);
        out->push_back(rear);
        NamedMesh head = {"rider_head" + lod_suffix(detail) + ".vm", 0, {}};
        helmet_make(detail, &head);
        out->push_back(head);
        NamedMesh body = {"rider_body" + lod_suffix(detail) + ".vm", 0, {}};
        rider_body_make(detail, false, &body);
        out->push_back(body);
    }
    NamedMesh fp = {"rider_body_fp.vm", 0, {}};
    rider_body_make(0, true, &fp);
    out->push_back(fp);
    NamedMesh plate = {"rider_plate.vm", 0, {}};
    rider_plate_make(&plate);
    out->push_back(plate);
}
