// The arithmetic of drawing without GL: level of detail, CPU skinning,
// reflection coordinates and the shininess clamp.
#include "render/render_settings.h"
#include "render/model.h"

#include "tests/render/model_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A model of one part with variants at the given distances.
struct LodChain {
    std::vector<Model *> models;
    explicit LodChain(const std::vector<float> &distances)
    {
        models.push_back(vm_parse(vm_text(1, 0, {vm_grid(1, 1, 1, 1)})));
        for (float d : distances) {
            Model *variant = vm_parse(vm_text(1, 0, {vm_grid(1, 1, 1, 1)}));
            variant->lod_distance = d;
            models.back()->next_lod = variant;
            models.push_back(variant);
        }
    }
    ~LodChain()
    {
        model_lods_free(models[0]);
        model_parts_free(models[0]);
    }
};

// A rotation by angle about y, column-major.
void rotation_y(float angle, float r[9])
{
    float c = cosf(angle), s = sinf(angle);
    const float m[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    memcpy(r, m, sizeof m);
}

} // namespace

TEST(ModelLod, VariantChosenByCameraDistance)
{
    ModelGlobals globals;
    LodChain chain({2, 8});
    struct Case {
        float distance, scale, bias;
        int variant;
    } cases[] = {
        {1, 1, 0, 0}, {5, 1, 0, 1}, {20, 1, 0, 2}, {2, 1, 0, 1}, {1.99f, 1, 0, 0}, {8, 1, 0, 2},
        // Scale multiplies the distance; bias brings variants closer.
        {1, 2, 0, 1}, {5, 0.25f, 0, 0}, {1, 1, 1.5f, 1}, {1, 1, 7.5f, 2},
        // A bias past a variant's distance makes it apply everywhere.
        {0, 1, 3, 1},
    };
    for (const Case &c : cases) {
        g_lod_scale = c.scale;
        g_lod_bias = c.bias;
        g_camera_position[0] = 10;
        g_camera_position[1] = 1;
        g_camera_position[2] = -3;
        float at[3] = {10, 1, -3 + c.distance};
        EXPECT_EQ(model_lod_pick(chain.models[0], at), chain.models[(size_t)c.variant])
            << "distance " << c.distance << " scale " << c.scale << " bias " << c.bias;
    }
    EXPECT_EQ(model_lod_pick(nullptr, g_camera_position), nullptr);
}

TEST(ModelSkin, OpposedTranslationsCancel)
{
    ModelGlobals globals;
    g_use_shaders = 0;
    VmPart part = vm_grid(1, 1, 2, 2);
    for (VmVertex &v : part.vertices)
        v.weights = {0.5f, 0.5f};
    Model *model = vm_parse(vm_text(2, 2, {part}));
    ASSERT_NE(model, nullptr);
    const float centres[6] = {0, 0, 0, 0, 0, 0}, translations[6] = {1, 0, 0, -1, 0, 0};
    float rotations[18];
    memcpy(rotations, IDENTITY, sizeof IDENTITY);
    memcpy(rotations + 9, IDENTITY, sizeof IDENTITY);
    model_skin_cpu(model, centres, translations, rotations, 2);
    size_t half = (size_t)model->vertex_count * 3;
    for (size_t i = 0; i < half; i++)
        EXPECT_NEAR(model->positions[i], model->positions[half + i], 1e-6);
    model_parts_free(model);
}

TEST(ModelSkin, BlendOfTwoBonesMatchesAHandComputation)
{
    ModelGlobals globals;
    g_use_shaders = 0;
    VmPart part;
    part.vertices = {vm_vertex(1, 2, 0, 1, 0, 0, 0, 0), vm_vertex(0, 0, 1, 0, 0, 1, 1, 0),
                     vm_vertex(0, 1, 0, 0, 1, 0, 0, 1)};
    part.vertices[0].weights = {0.25f, 0.75f};
    part.vertices[1].weights = {0, 1};
    part.vertices[2].weights = {1, 0};
    part.triangles = {{{0, 1, 2}}};
    Model *model = vm_parse(vm_text(2, 2, {part}));
    ASSERT_NE(model, nullptr);
    // Bone 0 moves by (0, 0, 3); bone 1 turns a quarter about y around (0, 2, 0)
    // and moves its pivot to (5, 2, 0).
    float rotations[18];
    memcpy(rotations, IDENTITY, sizeof IDENTITY);
    rotation_y((float)M_PI / 2, rotations + 9);
    const float centres[6] = {0, 0, 0, 0, 2, 0}, translations[6] = {0, 0, 3, 5, 2, 0};
    model_skin_cpu(model, centres, translations, rotations, 2);
    // Vertex 0: bone 0 gives (1, 2, 3); bone 1 turns (1, 0, 0) into (0, 0, -1), so
    // (5, 2, -1). Blend 0.25 / 0.75: (4, 2, 0). Normal (1, 0, 0): 0.25 (1, 0, 0) +
    // 0.75 (0, 0, -1), normalised.
    const float *p = model->positions, *n = model->normals;
    EXPECT_NEAR(p[0], 4, 1e-5);
    EXPECT_NEAR(p[1], 2, 1e-5);
    EXPECT_NEAR(p[2], 0, 1e-5);
    float len = sqrtf(0.25f * 0.25f + 0.75f * 0.75f);
    EXPECT_NEAR(n[0], 0.25f / len, 1e-5);
    EXPECT_NEAR(n[2], -0.75f / len, 1e-5);
    // Vertex 1 on bone 1 only: (0, -2, 1) turns into (1, -2, 0), then + (5, 2, 0).
    EXPECT_NEAR(p[3], 6, 1e-5);
    EXPECT_NEAR(p[4], 0, 1e-5);
    EXPECT_NEAR(p[5], 0, 1e-5);
    EXPECT_NEAR(n[3], 1, 1e-5);
    // Vertex 2 on bone 0 only.
    EXPECT_NEAR(p[6], 0, 1e-5);
    EXPECT_NEAR(p[7], 1, 1e-5);
    EXPECT_NEAR(p[8], 3, 1e-5);
    // Tangents turn with their bones and stay unit length.
    for (int v = 0; v < 3; v++) {
        const float *t = model->tangents + v * 3;
        EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1, 1e-5);
    }
    // Skinning again starts from the bind pose, not from the last result.
    model_skin_cpu(model, centres, translations, rotations, 2);
    EXPECT_NEAR(p[0], 4, 1e-5);
    model_parts_free(model);
}

TEST(ModelSkin, SkippedOnCountMismatchAndOnTheShaderPath)
{
    ModelGlobals globals;
    g_use_shaders = 0;
    Model *model = vm_parse(vm_text(2, 3, {vm_skinned_strip(2, 1, 2, 3)}));
    ASSERT_NE(model, nullptr);
    std::vector<float> before(model->positions, model->positions + model->vertex_count * 3);
    float centres[9] = {}, translations[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7}, rotations[27];
    for (int b = 0; b < 3; b++)
        memcpy(rotations + b * 9, IDENTITY, sizeof IDENTITY);
    model_skin_cpu(model, centres, translations, rotations, 2);
    g_use_shaders = 1;
    model_skin_cpu(model, centres, translations, rotations, 3);
    EXPECT_EQ(std::vector<float>(model->positions, model->positions + model->vertex_count * 3), before);
    g_use_shaders = 0;
    model_skin_cpu(model, centres, translations, rotations, 3);
    EXPECT_NEAR(model->positions[0], before[0] + 7, 1e-5);
    model_parts_free(model);
}

TEST(ModelReflection, DirectionsOnTheDiscMap)
{
    struct Case {
        float w[3];
        float u, v;
    } cases[] = {
        {{1, 0, 0}, 0.75f, 0.5f},
        {{0, 0, -1}, 0.5f, 0.25f},
        {{-3, 0, 0}, 0.25f, 0.5f},
        {{0, 1, 0}, 0.5f, 0.5f},
        {{0, 2, 0}, 0.5f, 0.5f},
        {{0, -1, 0}, 1.0f, 0.5f},
        {{0, 0, 0}, 0.5f, 0.5f},
        // 45 degrees below the horizon along +z: radius 3/8.
        {{0, -1, 1}, 0.5f, 0.875f},
    };
    for (const Case &c : cases) {
        float uv[2];
        model_reflection_uv(c.w, uv);
        EXPECT_NEAR(uv[0], c.u, 1e-6) << c.w[0] << " " << c.w[1] << " " << c.w[2];
        EXPECT_NEAR(uv[1], c.v, 1e-6) << c.w[0] << " " << c.w[1] << " " << c.w[2];
    }
}

TEST(ModelReflection, VerticesReflectTheViewThroughTheirNormals)
{
    ModelGlobals globals;
    // One vertex at the origin facing +x, seen from (-5, 0, 0) along +x: the view
    // reflects straight back along -x. Turned a quarter about y, the part's +x is
    // the world's -z, and the reflection leaves along world +z.
    VmPart part;
    part.vertices = {vm_vertex(0, 0, 0, 1, 0, 0, 0, 0), vm_vertex(0, 0, 0, 0, 1, 0, 0, 0),
                     vm_vertex(0, 0, 0, 0, 0, 1, 0, 0)};
    part.triangles = {{{0, 1, 2}}};
    part.mode = -1;
    Model *model = vm_parse(vm_text(1, 0, {part}));
    ASSERT_NE(model, nullptr);
    const float eye[3] = {-5, 0, 0}, at[3] = {0, 0, 0};
    model_reflect_uvs(model, eye, at, IDENTITY);
    EXPECT_NEAR(model->uvs[0], 0.25f, 1e-6);
    EXPECT_NEAR(model->uvs[1], 0.5f, 1e-6);
    // Vertex 1 faces up: the view passes along +x unchanged.
    EXPECT_NEAR(model->uvs[2], 0.75f, 1e-6);
    EXPECT_NEAR(model->uvs[3], 0.5f, 1e-6);
    float turned[9];
    // Row-major model-to-world: the part's x axis is the world's -z.
    rotation_y((float)M_PI / 2, turned);
    float row_major[9] = {turned[0], turned[3], turned[6], turned[1], turned[4], turned[7],
                          turned[2], turned[5], turned[8]};
    const float eye2[3] = {0, 0, 5};
    model_reflect_uvs(model, eye2, at, row_major);
    // Seen from +z the view runs along the part's +x, straight into the normal,
    // and comes back along world +z.
    EXPECT_NEAR(model->uvs[0], 0.5f, 1e-5);
    EXPECT_NEAR(model->uvs[1], 0.75f, 1e-5);
    model_parts_free(model);
}

TEST(ModelMaterial, ShininessClamped)
{
    struct Case {
        float mode, shininess;
    } cases[] = {{0.05f, 0.125f}, {0, 0.125f}, {64, 64}, {128, 128}, {500, 128}, {NAN, 0.125f}, {-1, 0.125f}};
    for (const Case &c : cases)
        EXPECT_EQ(model_shininess(c.mode), c.shininess) << c.mode;
}
