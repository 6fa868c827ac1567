// Mesh drawing on llvmpipe: material state around self-lit parts, which parts
// each pass draws, the three ways of submitting a part, and a skinned strip
// drawn by the CPU path and by the shader path.
#include "render/model.h"
#include "render/shaders.h"
#include "render/lighting.h"
#include "render/render_settings.h"

#include "tests/render/model_gl_util.h"
#include "tests/render/model_test_util.h"

#include <gtest/gtest.h>

namespace {

// Row-major identity and zero vectors stand in for an unturned part or eye at the world origin, so
// what moves a picture in most tests is the modelview matrix set up beforehand.
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const float ORIGIN[3] = {0, 0, 0};

std::vector<float> gl_floats(GLenum what, int n)
{
    // GL writes as many values as the queried state has, up to sixteen for a matrix, whatever n
    // says, so the buffer is that large and is trimmed afterwards. The filler -1 shows up in a
    // comparison if more components are asked for than GL wrote.
    std::vector<float> v(16, -1.0f);
    glGetFloatv(what, v.data());
    v.resize((size_t)n);
    return v;
}

std::vector<float> light_ambient()
{
    std::vector<float> v(4);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, v.data());
    return v;
}

std::vector<float> material(GLenum what, int n = 4)
{
    // Four floats hold the largest answer asked for here. GL_SHININESS writes a single value, so
    // its caller passes n = 1 to drop the zeros behind it.
    std::vector<float> v(4);
    glGetMaterialfv(GL_FRONT, what, v.data());
    v.resize((size_t)n);
    return v;
}

void expect_floats(const std::vector<float> &got, const std::vector<float> &want, float tolerance = 1e-6f)
{
    // The loop indexes both vectors by the length of got, so the sizes must agree first. A failed
    // ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

VmPart quad_part(float mode, float r = 1, float g = 1, float b = 1, float strength = 1)
{
    VmPart part = vm_grid(1, 1, 1.6f, 1.6f);
    // The grid starts at y = 0 and is centred in x. Moving it down by half its height makes the
    // quad span -0.8 to 0.8 on both axes, so it covers the middle of the picture.
    for (VmVertex &v : part.vertices)
        v.position[1] -= 0.8f;
    part.mode = mode;
    part.colour[0] = r;
    part.colour[1] = g;
    part.colour[2] = b;
    part.strength = strength;
    return part;
}

// Restores what the tests change in the game's lighting and settings.
struct DrawGlobals : ModelGlobals {
    // The initialisers copy the current values while the object is being built, so a test has to
    // create it before changing any of them.
    Lighting lighting = g_lighting;
    int no_vertex_arrays = g_no_vertex_arrays, reflections = g_reflections;
    DrawGlobals() : ModelGlobals(&MODEL_BACKEND_GL) {}
    // Runs however the test body ends, including a failed ASSERT or the early return where shaders
    // are missing, so one test's lighting cannot reach the next.
    ~DrawGlobals()
    {
        g_lighting = lighting;
        g_no_vertex_arrays = no_vertex_arrays;
        g_reflections = reflections;
    }
};

// Bones of a strip standing on y = 0: bone b pivots at (0, b, 0), bends b x 25
// degrees about z, and its pivot is carried along the bent chain.
struct StripBones {
    // Flat arrays indexed by bone: three floats per centre and translation, nine per rotation, so
    // bone 2 starts at 6, 6 and 18.
    float centres[9], translations[9], rotations[27];
    StripBones()
    {
        // Where the current bone's pivot has got to in the bent chain. Bone 0 is unbent, so bone 1
        // lands at (0, 1); bone 1 leans 25 degrees, so bone 2 lands near (-0.42, 1.91) instead of
        // its resting (0, 2).
        float x = 0, y = 0;
        for (int b = 0; b < 3; b++) {
            float a = (float)b * 25.0f * (float)M_PI / 180.0f, c = cosf(a), s = sinf(a);
            // Each row is the image of one axis: the second row (-s, c, 0) is where the bone's own
            // +y points after the bend. The step to the next pivot below uses the same pair, and
            // the two must agree or the strip would tear at the joints.
            const float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            memcpy(rotations + b * 9, r, sizeof r);
            centres[b * 3 + 0] = 0;
            centres[b * 3 + 1] = (float)b;
            centres[b * 3 + 2] = 0;
            translations[b * 3 + 0] = x;
            translations[b * 3 + 1] = y;
            translations[b * 3 + 2] = 0;
            // The next pivot lies one unit up this bone.
            x += -s;
            y += c;
        }
    }
};

Model *strip_model()
{
    return vm_parse(vm_text(2, 3, {vm_skinned_strip(16, 0.3f, 2, 3)}), "@strip.vm");
}

// The strip in white on black, framed so the bend fits.
void strip_view()
{
    gl_flat_view();
    // GL applies the later call to the vertices first: they are shifted, then scaled. The foot of
    // the strip at (0, 0) ends up at (0.36, -0.78), and swapping the two calls would shift by the
    // full 0.6 and -1.3.
    glScalef(0.6f, 0.6f, 0.6f);
    glTranslatef(0.6f, -1.3f, 0);
}

} // namespace

TEST(ModelDrawGl, SelfLitPartsUseTheirOwnLightAndRestoreTheRest)
{
    // ASSERT and return inside the lambda leave only the lambda, so the locals declared in it are
    // still destroyed on the way out.
    with_gl([] {
        DrawGlobals globals;
        g_use_shaders = 0;
        // Six different values, so a component that is swapped, or an ambient written where the
        // global ambient belongs, cannot pass for the right one.
        const float ambient[3] = {0.3f, 0.4f, 0.5f}, global[3] = {0.1f, 0.15f, 0.2f};
        memcpy(g_lighting.ambient, ambient, sizeof ambient);
        memcpy(g_lighting.global_ambient, global, sizeof global);
        gl_flat_view();
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat full[4] = {1, 1, 1, 1};
        // Ambient light is multiplied by this material colour; at full white the lamp's light
        // reaches the picture unchanged.
        glMaterialfv(GL_FRONT, GL_AMBIENT, full);
        // A lamp lit only by its own colour, whatever the sun.
        Model *lamp = vm_parse(vm_text(1, 0, {quad_part(-2, 1, 0.5f, 0.25f, 0.8f)}));
        ASSERT_NE(lamp, nullptr);
        model_upload(lamp);
        // Without shaders a self-lit part gets no display list, so the draw below does not replay
        // recorded commands.
        EXPECT_EQ(lamp->display_list, 0u);
        model_draw(lamp, ORIGIN, ORIGIN, IDENTITY);
        std::vector<uint8_t> px = gl_read_rgb();
        // Pixel (32, 32) of a 64 x 64 picture with three bytes per pixel: byte (32 x 64 + 32) x 3
        // = 6240.
        const uint8_t *centre = px.data() + (32 * 64 + 32) * 3;
        // The part's colour times 255 gives 255, 127.5 and 63.75, hence the tolerance of 1. The
        // strength of 0.8 does not dim the lamp; it would have made red 204.
        EXPECT_NEAR(centre[0], 255, 1);
        EXPECT_NEAR(centre[1], 128, 1);
        EXPECT_NEAR(centre[2], 64, 1);
        // The test put these numbers in g_lighting and not in GL, so finding them in the light and
        // the light model shows that the draw left the scene's values behind and not the lamp's
        // own.
        expect_floats(light_ambient(), {0.3f, 0.4f, 0.5f, 1});
        expect_floats(gl_floats(GL_LIGHT_MODEL_AMBIENT, 4), {0.1f, 0.15f, 0.2f, 1});
        expect_floats(material(GL_DIFFUSE), {1, 1, 1, 1});
        model_parts_free(lamp);

        // Specular materials: the part's colour and strength, shininess clamped.
        struct Case {
            float mode, shininess;
        } cases[] = {{0.05f, 0.125f}, {64, 64}, {500, 128}};
        // 0.05 is raised to 0.125, 64 passes through and 500 is cut to 128, the highest shininess
        // fixed-function GL accepts.
        for (const Case &c : cases) {
            Model *m = vm_parse(vm_text(1, 0, {quad_part(c.mode, 0.2f, 0.4f, 0.6f, 0.3f)}));
            ASSERT_NE(m, nullptr);
            model_upload(m);
            model_draw(m, ORIGIN, ORIGIN, IDENTITY);
            EXPECT_FLOAT_EQ(material(GL_SHININESS, 1)[0], c.shininess) << c.mode;
            // Strength is the header's only for negative modes.
            expect_floats(material(GL_SPECULAR), {0.2f, 0.4f, 0.6f, 1});
            model_parts_free(m);
        }
        // GL keeps an error until it is asked for, so this single check covers the calls above
        // too, such as a shininess above 128 reaching glMaterial.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        glDisable(GL_LIGHTING);
    });
}

TEST(ModelDrawGl, EachPassDrawsItsOwnParts)
{
    with_gl([] {
        DrawGlobals globals;
        g_use_shaders = 0;
        // The sizes tell the parts apart in the counters: a and c have 4 vertices and 2 triangles
        // each, while chrome, a 2 x 2 grid, has 9 and 8.
        VmPart a = quad_part(32), chrome = vm_grid(2, 2, 1, 1), c = quad_part(16);
        chrome.mode = -1;
        chrome.strength = 0.5f;
        chrome.colour[0] = 1;
        chrome.colour[1] = 0.8f;
        chrome.colour[2] = 0.6f;
        Model *m = vm_parse(vm_text(1, 0, {a, chrome, c}));
        ASSERT_NE(m, nullptr);
        model_upload(m);
        // Drawing adds to these running totals, so they are cleared once here and the second pass
        // below is expected to add to the first.
        g_triangles_drawn = g_vertices_drawn = 0;
        model_draw(m, ORIGIN, ORIGIN, IDENTITY);
        // The reflective part hides the part after it from the ordinary pass.
        EXPECT_EQ(g_triangles_drawn, 2);
        EXPECT_EQ(g_vertices_drawn, 4);
        // Copied before the reflective pass, because without shaders that pass writes its results
        // into the part's own array. m->next is the chrome part.
        std::vector<float> uvs_before(m->next->uvs, m->next->uvs + m->next->vertex_count * 2);
        const float eye[3] = {0, 0, 5};
        model_draw_reflective(m, eye, ORIGIN, IDENTITY);
        // Exactly chrome's 8 triangles are added; had c been drawn as well the total would be 12.
        EXPECT_EQ(g_triangles_drawn, 2 + 8);
        // The part's colour scaled by its strength of 0.5: 1, 0.8 and 0.6 become 0.5, 0.4 and 0.3.
        // The pass leaves this as GL's current colour.
        expect_floats(gl_floats(GL_CURRENT_COLOR, 4), {0.5f, 0.4f, 0.3f, 1});
        // Without shaders its texture coordinates became reflection coordinates.
        EXPECT_NE(std::vector<float>(m->next->uvs, m->next->uvs + m->next->vertex_count * 2), uvs_before);
        // A face-on vertex seen straight on reflects back to +z: on the horizon.
        float *uv = m->next->uvs + 1 * 2;
        EXPECT_NEAR(uv[0], 0.5f, 1e-5);
        EXPECT_NEAR(uv[1], 0.75f, 1e-5);
        // The answer depends on the setting as well as on the parts: the same model reports 1 and
        // then 0.
        g_reflections = 1;
        EXPECT_EQ(model_has_reflective(m), 1);
        g_reflections = 0;
        EXPECT_EQ(model_has_reflective(m), 0);
        model_parts_free(m);

        // Reflective first: the ordinary pass draws nothing at all.
        Model *first = vm_parse(vm_text(1, 0, {chrome, a}));
        ASSERT_NE(first, nullptr);
        g_triangles_drawn = 0;
        model_draw(first, ORIGIN, ORIGIN, IDENTITY);
        EXPECT_EQ(g_triangles_drawn, 0);
        model_parts_free(first);
        Model *plain = vm_parse(vm_text(1, 0, {a}));
        // Reflections are switched on so that the 0 comes from the model having no reflective part
        // and not from the setting.
        g_reflections = 1;
        EXPECT_EQ(model_has_reflective(plain), 0);
        model_parts_free(plain);
        // Both passes must accept a null model and return; reaching the end of the test is the
        // check.
        model_draw(nullptr, ORIGIN, ORIGIN, IDENTITY);
        model_draw_reflective(nullptr, ORIGIN, ORIGIN, IDENTITY);
    });
}

TEST(ModelDrawGl, ListsArraysAndImmediateModeGiveTheSamePicture)
{
    with_gl([] {
        DrawGlobals globals;
        g_use_shaders = 0;
        Model *box = vm_parse(vm_text(1, 0, {vm_box(1, 1, 1)}));
        ASSERT_NE(box, nullptr);
        model_upload(box);
        // If no list had been compiled, the first picture would come from another path and the
        // comparison with the arrays would prove nothing.
        ASSERT_NE(box->display_list, 0u);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_DEPTH_TEST);
        // Every picture sets up the same view anew before turning it, so the three differ in how
        // the vertices are submitted and in nothing else.
        auto draw = [&] {
            gl_flat_view();
            glRotatef(30, 1, 0, 0);
            glRotatef(40, 0, 1, 0);
            model_draw(box, ORIGIN, ORIGIN, IDENTITY);
            return gl_read_rgb();
        };
        std::vector<uint8_t> listed = draw();
        // The handle is set aside because a zero display_list is what sends the draw to the
        // arrays, and with g_no_vertex_arrays also set, to immediate mode. It goes back before the
        // model is freed, so that the list is released with it.
        unsigned int list = box->display_list;
        box->display_list = 0;
        std::vector<uint8_t> arrays = draw();
        g_no_vertex_arrays = 1;
        std::vector<uint8_t> immediate = draw();
        box->display_list = list;
        // Three black pictures would also be equal, so the box must first be seen to light a fair
        // part of the 4096 pixels.
        EXPECT_GT(gl_lit_pixels(listed, 20), 500);
        EXPECT_EQ(gl_pixel_diff(listed, arrays, 1).over, 0);
        EXPECT_EQ(gl_pixel_diff(listed, immediate, 1).over, 0);
        // The wireframe touches only the edges.
        gl_flat_view();
        // With lighting off the lines take the current colour, white, and so clear the brightness
        // threshold of 128 below.
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
        glRotatef(30, 1, 0, 0);
        glRotatef(40, 0, 1, 0);
        model_draw_wireframe(box);
        std::vector<uint8_t> wire = gl_read_rgb();
        int lines = gl_lit_pixels(wire, 128);
        EXPECT_GT(lines, 50);
        EXPECT_LT(lines, gl_lit_pixels(listed, 20));
        glDisable(GL_DEPTH_TEST);
        model_parts_free(box);
    });
}

TEST(ModelDrawGl, SkinnedStripOnTheCpuAndOnTheShaderPath)
{
    with_gl([] {
        DrawGlobals globals;
        StripBones bones;
        GLuint white = gl_white_texture();
        glEnable(GL_TEXTURE_2D);
        // Modulating multiplies the texture by the incoming colour, so a white texture leaves the
        // colours of both paths as they are.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

        // The CPU path: fixed function, unlit white.
        g_use_shaders = 0;
        Model *cpu = strip_model();
        ASSERT_NE(cpu, nullptr);
        model_upload(cpu);
        glColor3f(1, 1, 1);
        strip_view();
        // Null bone arrays with a count of 0 draw the strip as it was read; this is the straight
        // reference for the bent picture.
        model_draw_skinned(cpu, ORIGIN, ORIGIN, IDENTITY, nullptr, nullptr, nullptr, 0);
        std::vector<uint8_t> bind = gl_read_rgb();
        strip_view();
        model_draw_skinned(cpu, ORIGIN, ORIGIN, IDENTITY, bones.centres, bones.translations, bones.rotations, 3);
        std::vector<uint8_t> on_cpu = gl_read_rgb();
        gl_save_png(on_cpu, 64, 64, "model_strip_cpu.png");
        int lit = gl_lit_pixels(on_cpu);
        EXPECT_GT(lit, 150);
        // More than a quarter as many pixels as the bent strip lights must change strongly, which
        // a strip that ignored its bones could not reach.
        EXPECT_GT(gl_pixel_diff(bind, on_cpu, 128).over, lit / 4) << "the bones bend the strip";
        model_parts_free(cpu);

        // On a context without shaders the test ends here, with the CPU path checked.
        if (!gl_has_shaders())
            return;
        ASSERT_EQ(shaders_init(), 1);
        g_use_shaders = 1;
        // A second model is read instead of reusing the first, so nothing the CPU path did to its
        // arrays can show in the shader's picture.
        Model *gpu = strip_model();
        ASSERT_NE(gpu, nullptr);
        model_upload(gpu);
        // With shaders even a skinned part has a list: the bones are applied while drawing, and
        // the recorded vertices can stay as they are.
        ASSERT_NE(gpu->display_list, 0u);
        // "lit" with only a full ambient light: white, like the unlit CPU picture.
        const GLfloat one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_AMBIENT, one);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        glMaterialfv(GL_FRONT, GL_AMBIENT, one);
        glFogf(GL_FOG_DENSITY, 0);
        shader_use(SHADER_LIT);
        strip_view();
        model_draw_skinned(gpu, ORIGIN, ORIGIN, IDENTITY, bones.centres, bones.translations, bones.rotations, 3);
        shader_use(SHADER_FIXED);
        std::vector<uint8_t> on_gpu = gl_read_rgb();
        gl_save_png(on_gpu, 64, 64, "model_strip_gpu.png");
        // The same silhouette, give or take a pixel along the edges.
        PixelDiff d = gl_pixel_diff(on_cpu, on_gpu, 8);
        // One pixel in twenty may differ: a strip lighting 400 pixels is allowed 20.
        EXPECT_LE(d.over, lit / 20) << "of " << lit;
        // Immediate mode hands the shader the same tangents, weights and bones.
        unsigned int list = gpu->display_list;
        gpu->display_list = 0;
        g_no_vertex_arrays = 1;
        shader_use(SHADER_LIT);
        strip_view();
        model_draw_skinned(gpu, ORIGIN, ORIGIN, IDENTITY, bones.centres, bones.translations, bones.rotations, 3);
        shader_use(SHADER_FIXED);
        gpu->display_list = list;
        EXPECT_EQ(gl_pixel_diff(on_gpu, gl_read_rgb(), 8).over, 0);
        // The arrays themselves stay in the bind pose on the shader path.
        EXPECT_EQ(gpu->positions[3 * 5 + 0], gpu->positions[gpu->vertex_count * 3 + 3 * 5 + 0]);
        model_parts_free(gpu);
        glDeleteTextures(1, &white);
        glDisable(GL_TEXTURE_2D);
    });
}

TEST(ModelDrawGl, EnvProgramMapsReflectionsLikeTheCpuPath)
{
    with_gl([] {
        DrawGlobals globals;
        // A smooth texture, so per-vertex and per-pixel mapping agree closely.
        std::vector<uint8_t> ramp(64 * 64 * 3);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                uint8_t *p = ramp.data() + (y * 64 + x) * 3;
                // Red follows x and green follows y in steps of 4, up to 252, so a shifted lookup
                // shows as a colour difference. Blue is constant, which leaves no texel black like
                // the background.
                p[0] = (uint8_t)(x * 4);
                p[1] = (uint8_t)(y * 4);
                p[2] = 128;
            }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The default minifying filter needs mipmaps. With level 0 alone the texture would count
        // as incomplete and would not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Repeating would blend opposite edges, where the ramp jumps between 252 and 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, ramp.data());
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // The CPU path works out coordinates at the vertices and GL interpolates between them; 24
        // x 24 small cells keep that close to a result computed per pixel.
        VmPart mirror = vm_grid(24, 24, 4, 4);
        mirror.mode = -1;
        const std::string text = vm_text(1, 0, {mirror});
        // The camera at the world origin looking down -z: world and eye space agree.
        const float eye[3] = {0, 0, 0}, at[3] = {0, -2, -2.5f};
        auto view = [&] {
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glFrustum(-0.1, 0.1, -0.1, 0.1, 0.1, 100);
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glTranslatef(at[0], at[1], at[2]);
        };
        g_use_shaders = 0;
        Model *cpu = vm_parse(text);
        ASSERT_NE(cpu, nullptr);
        model_upload(cpu);
        view();
        model_draw_reflective(cpu, eye, at, IDENTITY);
        std::vector<uint8_t> on_cpu = gl_read_rgb();
        gl_save_png(on_cpu, 64, 64, "model_env_cpu.png");
        model_parts_free(cpu);
        // At distance 2.5 this frustum reaches 2.5 to each side and the mirror 2, so it covers
        // about 51 x 51 pixels, some 2600, well above the bound.
        EXPECT_GT(gl_lit_pixels(on_cpu, 30), 1500);
        if (!gl_has_shaders())
            return;
        ASSERT_EQ(shaders_init(), 1);
        g_use_shaders = 1;
        Model *gpu = vm_parse(text);
        ASSERT_NE(gpu, nullptr);
        model_upload(gpu);
        std::vector<float> uvs(gpu->uvs, gpu->uvs + gpu->vertex_count * 2);
        // The identity will do because the axes of world and eye space coincide in this view; a
        // turned camera would need its own matrix here.
        shader_set_envmat(IDENTITY);
        shader_use(SHADER_ENV);
        view();
        model_draw_reflective(gpu, eye, at, IDENTITY);
        shader_use(SHADER_FIXED);
        std::vector<uint8_t> on_gpu = gl_read_rgb();
        gl_save_png(on_gpu, 64, 64, "model_env_gpu.png");
        // The shader maps per pixel and leaves the part's own coordinates alone.
        EXPECT_EQ(std::vector<float>(gpu->uvs, gpu->uvs + gpu->vertex_count * 2), uvs);
        // A difference of 6 is one and a half steps of the ramp, so the two lookups may lie about
        // that many texels apart.
        PixelDiff d = gl_pixel_diff(on_cpu, on_gpu, 6);
        EXPECT_LE(d.over, 64) << "largest difference " << d.largest;
        model_parts_free(gpu);
        glDeleteTextures(1, &texture);
        glDisable(GL_TEXTURE_2D);
    });
}
