// Reading ".vm" files without GL: versions and the older form, parts and their
// materials, bone weights, tangents, hostile counts and which parts get a
// display list.
#include "files/services.h"
#include "render/render_settings.h"
#include "render/model.h"

#include "tests/render/model_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A triangle with every vertex weighted by the given weights, in bone order.
VmPart weighted_triangle(const std::vector<float> &weights)
{
    VmPart part = vm_grid(1, 1, 1, 1);
    // One grid cell gives four vertices and two triangles. Dropping a triangle leaves the fourth
    // vertex unused by any face, but it is still written with its weights and read back.
    part.triangles.resize(1);
    for (VmVertex &v : part.vertices)
        v.weights = weights;
    return part;
}

// Keeps a weight together with its bone, so that sorting by weight cannot separate the two.
struct Slot {
    float weight;
    int bone;
};

// The slots of vertex 0, strongest first, zero weights left out.
std::vector<Slot> slots_of(const ModelPart *part, int vertex = 0)
{
    std::vector<Slot> slots;
    for (int i = 0; i < MODEL_BONE_SLOTS; i++) {
        // Both arrays are flat, with MODEL_BONE_SLOTS entries per vertex, so slot i of vertex 1 is
        // at MODEL_BONE_SLOTS + i.
        float w = part->weights[vertex * MODEL_BONE_SLOTS + i];
        if (w != 0)
            slots.push_back({w, part->bone_indices[vertex * MODEL_BONE_SLOTS + i]});
    }
    // Sorting frees the tests from the order in which the reader fills the slots. Equal weights
    // could come out either way round, so the tests that look at bones here use distinct weights.
    std::sort(slots.begin(), slots.end(), [](const Slot &a, const Slot &b) { return a.weight > b.weight; });
    return slots;
}

void expect_vec3(const float *v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

} // namespace

TEST(ModelFile, VersionOnePartsMaterialsAndTurnedOverV)
{
    ModelGlobals globals;
    VmPart shiny = vm_grid(1, 1, 2, 2), chrome = vm_grid(1, 1, 1, 1), lamp = vm_grid(1, 1, 1, 1);
    shiny.mode = 64;
    shiny.strength = 0.3f; // ignored: only negative modes carry a strength
    shiny.colour[0] = 0.5f;
    chrome.mode = -1;
    chrome.strength = 0.8f;
    lamp.mode = -2;
    lamp.strength = 0.6f;
    lamp.colour[2] = 0.25f;
    Model *model = vm_parse(vm_text(1, 0, {shiny, chrome, lamp}), "@bike/parts.vm");
    ASSERT_NE(model, nullptr);
    // Two next pointers are followed below, so the count must be known to be 3 before that.
    ASSERT_EQ(model_part_count(model), 3);
    const ModelPart *p1 = model->next, *p2 = p1->next;
    EXPECT_STREQ(model->name, "@bike/parts.vm");
    EXPECT_STREQ(p2->name, "@bike/parts.vm");
    EXPECT_STREQ(model_name(model), "@bike/parts.vm");
    EXPECT_EQ(model->mode, 64);
    EXPECT_EQ(model->strength, 1);
    EXPECT_EQ(model->colour[0], 0.5f);
    EXPECT_EQ(model->bone_count, 0);
    EXPECT_EQ(model->weights, nullptr);
    // The model-wide flag on the first part, the part's own on the others.
    EXPECT_EQ(model->reflective, 1);
    EXPECT_EQ(p1->reflective, 1);
    EXPECT_EQ(p2->reflective, 0);
    EXPECT_FLOAT_EQ(p1->strength, 0.8f);
    EXPECT_FLOAT_EQ(p2->strength, 0.6f);
    EXPECT_EQ(p2->mode, -2);
    EXPECT_EQ(p2->colour[2], 0.25f);
    ASSERT_EQ(model->vertex_count, 4);
    ASSERT_EQ(model->triangle_count, 2);
    // Vertex 2 of the grid is (-1, 2, 0) with uv (0, 1) in the file.
    expect_vec3(model->positions + 6, -1, 2, 0);
    expect_vec3(model->normals + 6, 0, 0, 1);
    // Vertex 2 has its pair at index 4. Its v of 1 becomes 1 - 1 = 0, and vertex 0 with v = 0 gets
    // 1 at index 1, while u is kept.
    EXPECT_EQ(model->uvs[4], 0);
    EXPECT_EQ(model->uvs[5], 0);
    EXPECT_EQ(model->uvs[1], 1);
    // The last index of the second triangle, which the file gives as 0 3 2: indices keep their
    // order and are not renumbered.
    EXPECT_EQ(model->triangles[5], 2);
    model_parts_free(model);
}

TEST(ModelFile, OlderFormIsOneWhitePartWithShininess32)
{
    ModelGlobals globals;
    VmPart grid = vm_grid(2, 1, 1, 1);
    // The older form has no version line and no part header, just the two counts and the data, so
    // mode, strength and colour must come from defaults.
    Model *model = vm_parse(vm_old_text(grid));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model_part_count(model), 1);
    EXPECT_EQ(model->mode, 32);
    EXPECT_EQ(model->strength, 1);
    expect_vec3(model->colour, 1, 1, 1);
    // Two cells side by side share an edge: 3 x 2 vertices and 2 x 2 triangles.
    EXPECT_EQ(model->vertex_count, 6);
    EXPECT_EQ(model->triangle_count, 4);
    EXPECT_EQ(model->reflective, 0);
    expect_vec3(model->tangents, -1, 0, 0);
    model_parts_free(model);
}

TEST(ModelFile, UnusableFilesYieldNone)
{
    ModelGlobals globals;
    // A part that reads properly, so in the version and bone line cases the first lines are the
    // reason for refusal.
    std::string good_part = vm_part_text(vm_grid(1, 1, 1, 1));
    // The mode, four numbers for colour and strength, then 4 vertices and 2 triangles.
    std::string header = "32 1 1 1 1 4 2\n";
    // Counts are accepted up to 16777216, so 16777217 fails on the count itself, while the huge
    // count with little data passes that limit and fails because the data ends. 1e39 does not fit
    // a float, whose largest value is about 3.4e38; 3e38 fits, but its square does not. With 3
    // vertices the valid indices are 0 to 2.
    struct Case {
        const char *what;
        // A std::string and not a char pointer, because the binary case contains zero bytes and
        // would otherwise end at the first.
        std::string bytes;
    } cases[] = {
        {"version 3", "VM3\n" + good_part},
        {"version 0", "VM0\n" + good_part},
        {"no version number", "VMx\n" + good_part},
        {"V without M", "VX1\n" + good_part},
        {"empty", ""},
        {"first part header cut", "VM1\n32 1 1 1 1 4\n"},
        {"no parts", "VM1\n"},
        {"bone line missing", "VM2\n"},
        {"bone count negative", "VM2\n-1 bones\n" + good_part},
        {"bone count too big", "VM2\n100000 bones\n" + good_part},
        {"vertex count negative", "VM1\n32 1 1 1 1 -4 2\n"},
        {"vertex count too big", "VM1\n32 1 1 1 1 16777217 0\n"},
        {"triangle count too big", "VM1\n32 1 1 1 1 0 16777217\n"},
        {"huge count, little data", "VM1\n32 1 1 1 1 16777216 16777216\n0 0 0 0 0 1 0 0\n"},
        {"triangle index past the vertices", "VM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n"
                                            "0 1 0 0 0 1 0 1\n0 1 3\n"},
        {"negative triangle index", "VM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n"
                                    "0 1 0 0 0 1 0 1\n0 -1 2\n"},
        {"vertex cut short", "VM1\n" + header + "0 0 0 0 0 1 0\n"},
        {"triangles missing", "VM1\n" + header + "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n"
                                                 "1 1 0 0 0 1 1 1\n0 1 3\n"},
        {"weights missing", "VM2\n2 bones\n32 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1\n"},
        {"older form cut", "4 2\n0 0 0 0 0 1 0 0\n"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"vertex past any mesh", "VM1\n32 1 1 1 1 3 1\n1e39 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n"
                                 "0 1 0 0 0 1 0 1\n0 1 2\n"},
        {"normal too long to square", "VM1\n32 1 1 1 1 3 1\n0 0 0 0 3e38 1 0 0\n1 0 0 0 0 1 1 0\n"
                                      "0 1 0 0 0 1 0 1\n0 1 2\n"},
        {"colour out of range", "VM1\n32 1 1e39 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n"
                                "0 1 0 0 0 1 0 1\n0 1 2\n"},
        {"weight out of range", "VM2\n2 bones\n32 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1e39 0\n"},
    };
    for (const Case &c : cases) {
        // Emptied before each case, so a message left by the previous one cannot satisfy the check
        // below.
        message_ring_clear();
        EXPECT_EQ(vm_parse(c.bytes), nullptr) << c.what;
        // Every refusal says why.
        EXPECT_GE(g_message_next, 1) << c.what;
    }
}

TEST(ModelFile, DamagedLaterPartEndsTheModelAtThePreviousOne)
{
    ModelGlobals globals;
    VmPart a = vm_grid(1, 1, 1, 1), b = vm_grid(2, 2, 1, 1), c = vm_grid(1, 1, 1, 1);
    // Reflective on purpose, so that a refused part still leaking into the model-wide flag would
    // be noticed.
    c.mode = -1;
    std::string text = vm_text(1, 0, {a, b});
    // A third part whose triangle names a vertex it lacks: refused, like a cut file.
    std::string bad = vm_part_text(c);
    // The search runs from the end because the same digits could occur earlier among the vertices;
    // the triangles come last. Index 9 is past the four vertices 0 to 3, and the header stays
    // valid.
    bad.replace(bad.rfind("0 3 2"), 5, "0 9 2");
    Model *model = vm_parse(text + bad);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model_part_count(model), 2);
    // The refused part was reflective; the model-wide flag does not count it.
    EXPECT_EQ(model->reflective, 0);
    model_parts_free(model);
    // The header promises four vertices, but the data stops after three numbers of the first. The
    // two parts already read are kept and the third is dropped.
    Model *cut = vm_parse(text + "32 1 1 1 1 4 2\n0 0 0\n");
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(model_part_count(cut), 2);
    model_parts_free(cut);
}

TEST(ModelFile, BoneWeightsKeepFourSlotsAndNormalise)
{
    ModelGlobals globals;
    {
        Model *model = vm_parse(vm_text(2, 2, {weighted_triangle({0.6f, 0.2f})}));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->bone_count, 2);
        std::vector<Slot> s = slots_of(model);
        // The entries are indexed right after, so a wrong number of slots must stop the test here.
        ASSERT_EQ(s.size(), 2u);
        // The weights add up to 0.8, so 0.6 becomes 0.6 / 0.8 = 0.75 and 0.2 becomes 0.25.
        EXPECT_NEAR(s[0].weight, 0.75f, 1e-6);
        EXPECT_EQ(s[0].bone, 0);
        EXPECT_NEAR(s[1].weight, 0.25f, 1e-6);
        EXPECT_EQ(s[1].bone, 1);
        EXPECT_EQ(messages_with("bone influences"), 0);
        model_parts_free(model);
    }
    {
        // The fifth weight takes the smallest kept slot (0.2), once per part warned.
        Model *model = vm_parse(vm_text(2, 5, {weighted_triangle({0.5f, 0.4f, 0.3f, 0.2f, 0.1f})}), "@rider.vm");
        ASSERT_NE(model, nullptr);
        for (int v = 0; v < model->vertex_count; v++) {
            std::vector<Slot> s = slots_of(model, v);
            ASSERT_EQ(s.size(), 4u);
            // Bone 4 replaces bone 3 although its weight, 0.1, is smaller than the 0.2 it pushes
            // out. The sum is taken afterwards: 0.5 + 0.4 + 0.3 + 0.1 = 1.3.
            const float kept[4] = {0.5f, 0.4f, 0.3f, 0.1f};
            const int bones[4] = {0, 1, 2, 4};
            for (int i = 0; i < 4; i++) {
                EXPECT_NEAR(s[i].weight, kept[i] / 1.3f, 1e-6);
                EXPECT_EQ(s[i].bone, bones[i]);
            }
        }
        // All four vertices have five weights, yet a single message is expected, and it names the
        // file the model was read from.
        EXPECT_EQ(messages_with("Warning: vertex with more than 4 bone influences in '@rider.vm'"), 1);
        model_parts_free(model);
    }
    {
        // All zero (and negative weights, which are skipped): a quarter each on bone 0.
        Model *model = vm_parse(vm_text(2, 3, {weighted_triangle({0, -0.5f, 0})}));
        ASSERT_NE(model, nullptr);
        for (int i = 0; i < MODEL_BONE_SLOTS; i++) {
            // The weights have no positive sum to divide by. Four quarters still add up to 1, so
            // the vertex follows bone 0 as a whole.
            EXPECT_EQ(model->weights[i], 0.25f);
            EXPECT_EQ(model->bone_indices[i], 0);
        }
        model_parts_free(model);
    }
}

TEST(ModelFile, SkinnedPartsHoldTheBindPoseTwice)
{
    ModelGlobals globals;
    VmPart strip = vm_skinned_strip(2, 1, 2, 3);
    Model *model = vm_parse(vm_text(2, 3, {strip}));
    ASSERT_NE(model, nullptr);
    // Counted in floats, three per vertex: the second copy of vertex v starts at half + v x 3.
    // Normals and tangents are laid out the same way.
    size_t half = (size_t)model->vertex_count * 3;
    for (size_t i = 0; i < half; i++) {
        EXPECT_EQ(model->positions[i], model->positions[half + i]);
        EXPECT_EQ(model->normals[i], model->normals[half + i]);
        EXPECT_EQ(model->tangents[i], model->tangents[half + i]);
    }
    // Slots without weight are checked too, since their bone number must also be a valid index
    // into the three bones.
    for (int v = 0; v < model->vertex_count; v++)
        for (int i = 0; i < MODEL_BONE_SLOTS; i++)
            EXPECT_LT(model->bone_indices[v * MODEL_BONE_SLOTS + i], 3);
    model_parts_free(model);
}

TEST(ModelFile, TooManyBonesAreRefusedOnlyOnTheShaderPath)
{
    ModelGlobals globals;
    // MAX_BONE + 1 weights make the last bone's number MAX_BONE, the first one beyond the shader's
    // range of 0 to MAX_BONE - 1.
    std::vector<float> weights(MAX_BONE + 1, 0.0f);
    weights[MAX_BONE] = 1;
    std::string text = vm_text(2, MAX_BONE + 1, {weighted_triangle(weights)});
    g_use_shaders = 0;
    Model *model = vm_parse(text);
    ASSERT_NE(model, nullptr);
    // One slot carries the weight and the others name bone 0, so the sum is that bone's number
    // whichever slot it landed in.
    EXPECT_EQ(model->bone_indices[0] + model->bone_indices[1] + model->bone_indices[2] + model->bone_indices[3],
              MAX_BONE);
    model_parts_free(model);
    g_use_shaders = 1;
    // The very same text is refused once shaders are on, so the setting must be final before a
    // model is read.
    EXPECT_EQ(vm_parse(text), nullptr);
    // Exactly MAX_BONE bones is still accepted. The result is assigned inside the check because it
    // has to be freed afterwards.
    EXPECT_NE(model = vm_parse(vm_text(2, MAX_BONE, {weighted_triangle(std::vector<float>(MAX_BONE, 1.0f))})),
              nullptr);
    model_parts_free(model);
}

TEST(ModelFile, TangentsFollowTheTextureMapping)
{
    ModelGlobals globals;
    struct Case {
        const char *what;
        // Once turned over, v grows along -y. With u along +x the pair (+x, -y) turns against the
        // face, so the tangent is reversed to -x; with u along -x the pair (-x, -y) already turns
        // with it and -x stands.
        float u_sign;      // u runs along +x or -x
        float expect_x;
    } cases[] = {
        // v is turned over on reading, so the frame that turns like the face has
        // its tangent along -x; a mirrored mapping gives the same frame.
        {"u along +x", 1, -1},
        {"u along -x", -1, -1},
    };
    for (const Case &c : cases) {
        VmPart grid = vm_grid(1, 1, 2, 2);
        for (VmVertex &v : grid.vertices)
            v.uv[0] = c.u_sign > 0 ? v.uv[0] : 1 - v.uv[0];
        Model *model = vm_parse(vm_text(1, 0, {grid}));
        ASSERT_NE(model, nullptr);
        for (int v = 0; v < model->vertex_count; v++)
            expect_vec3(model->tangents + v * 3, c.expect_x, 0, 0);
        model_parts_free(model);
    }
}

TEST(ModelFile, DegenerateMappingFallsBackToTheLongerEdge)
{
    ModelGlobals globals;
    // Alone: along its longer edge (E2 on a tie).
    VmPart lone;
    // The corners share one texture coordinate, so the mapping gives no direction. The first edge
    // from corner 0 is (1, 0, 0) and the second (0, 3, 0), so the tangent is +y. The fourth vertex
    // belongs to no triangle and its tangent is not checked.
    lone.vertices = {vm_vertex(0, 0, 0, 0, 0, 1, 0.5f, 0.5f), vm_vertex(1, 0, 0, 0, 0, 1, 0.5f, 0.5f),
                     vm_vertex(0, 3, 0, 0, 0, 1, 0.5f, 0.5f), vm_vertex(0, 0, 2, 0, 0, 1, 0.5f, 0.5f)};
    lone.triangles = {{{0, 1, 2}}};
    Model *model = vm_parse(vm_text(1, 0, {lone}));
    ASSERT_NE(model, nullptr);
    for (int v = 0; v < 3; v++)
        expect_vec3(model->tangents + v * 3, 0, 1, 0);
    model_parts_free(model);
    VmPart tie = lone;
    // Both edges now have length 1, and the expected +y is the second one.
    tie.vertices[2] = vm_vertex(0, 1, 0, 0, 0, 1, 0.5f, 0.5f);
    model = vm_parse(vm_text(1, 0, {tie}));
    ASSERT_NE(model, nullptr);
    expect_vec3(model->tangents, 0, 1, 0);
    model_parts_free(model);

    // Beside a properly mapped triangle the fallback vanishes at the shared corner 1.
    VmPart pair;
    pair.vertices = {vm_vertex(0, 0, 0, 0, 0, 1, 0, 0), vm_vertex(1, 0, 0, 0, 0, 1, 1, 0),
                     vm_vertex(0, 1, 0, 0, 0, 1, 0, 1), vm_vertex(1, 4, 0, 0, 0, 1, 1, 0),
                     vm_vertex(2, 0, 0, 0, 0, 1, 1, 0)};
    // The second triangle's corners all have uv (1, 0), so it falls back to its longer edge, from
    // vertex 1 to vertex 3, which is (0, 4, 0). Vertex 1 belongs to both triangles.
    pair.triangles = {{{0, 1, 2}}, {{1, 3, 4}}};
    model = vm_parse(vm_text(1, 0, {pair}));
    ASSERT_NE(model, nullptr);
    // The mapped triangle's own tangent: u grows along +x, but v is turned over on
    // reading, so the frame that turns like the face has its tangent along -x.
    expect_vec3(model->tangents + 0 * 3, -1, 0, 0);
    // The mapped triangle alone decides here. If the fallback's +y were added in, the tangent
    // would lean away from -x and its y would not be 0.
    expect_vec3(model->tangents + 1 * 3, -1, 0, 0, 1e-5f);
    expect_vec3(model->tangents + 3 * 3, 0, 1, 0);
    expect_vec3(model->tangents + 4 * 3, 0, 1, 0);
    model_parts_free(model);

    // A triangle without size gives a fixed direction instead of a division by zero.
    VmPart point;
    // Three corners in one place: both edges are zero, so there is not even a longer edge to take
    // a direction from.
    point.vertices = {vm_vertex(2, 2, 2, 0, 1, 0, 0, 0), vm_vertex(2, 2, 2, 0, 1, 0, 0, 0),
                      vm_vertex(2, 2, 2, 0, 1, 0, 0, 0)};
    point.triangles = {{{0, 1, 2}}};
    model = vm_parse(vm_text(1, 0, {point}));
    ASSERT_NE(model, nullptr);
    expect_vec3(model->tangents, 1, 0, 0);
    model_parts_free(model);
}

TEST(ModelFile, DisplayListsOnlyForPartsWhoseArraysStayPut)
{
    // Without shaders, negative modes and skinned parts go without a list, because a list would
    // replay the vertices as they were when it was recorded. With shaders every case in the table
    // has one. Mode 0 counts as an ordinary part.
    struct Case {
        int use_shaders;
        float mode;
        int bones;
        int listed;
    } cases[] = {
        {0, 32, 0, 1}, {0, 0, 0, 1}, {0, -1, 0, 0}, {0, -2, 0, 0}, {0, 32, 2, 0},
        {1, 32, 0, 1}, {1, -1, 0, 1}, {1, -2, 0, 1}, {1, 32, 2, 1},
    };
    for (const Case &c : cases) {
        // Created inside the loop so that each case starts afresh: the list of destroyed handles
        // is expected to hold exactly one entry, with none left from the case before.
        ModelGlobals globals;
        g_use_shaders = c.use_shaders;
        VmPart part = c.bones ? vm_skinned_strip(1, 1, 1, c.bones) : vm_grid(1, 1, 1, 1);
        part.mode = c.mode;
        // Skinned parts need version 2, whose second line gives the bone count; version 1 has no
        // such line.
        Model *model = vm_parse(vm_text(c.bones ? 2 : 1, c.bones, {part}));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->display_list, 0u) << "parsing alone compiles nothing";
        model_upload(model);
        EXPECT_EQ(model->display_list != 0, c.listed != 0)
            << "shaders " << c.use_shaders << " mode " << c.mode << " bones " << c.bones;
        // Copied because the part that holds it is gone after the call below.
        unsigned int list = model->display_list;
        model_parts_free(model);
        if (list) {
            ASSERT_EQ(fake_model_backend().destroyed.size(), 1u);
            EXPECT_EQ(fake_model_backend().destroyed[0], list);
        }
    }
}
