// The seven programs on Mesa's llvmpipe: building, switching, uniforms read back,
// the all-or-none rule, and "lit" against fixed-function lighting.
#include "render/model.h"
#include "render/shaders.h"

#include "tests/render/model_gl_util.h"

#include <gtest/gtest.h>

#include <strings.h>

namespace {

// Signatures of the entry points the tests use to ask GL itself what it holds, so that uniforms
// and the current program are checked against the driver and not just against the renderer's own
// tables.
typedef void(APIENTRYP GetUniformfv)(GLhandleARB, GLint, GLfloat *);
typedef void(APIENTRYP GetUniformiv)(GLhandleARB, GLint, GLint *);
typedef GLhandleARB(APIENTRYP GetHandle)(GLenum);

// The pointers are looked up when an object is constructed, so construct one inside a with_gl
// body, where a context is current.
struct UniformReaders {
    GetUniformfv getf = (GetUniformfv)vesk_gl_proc_address("glGetUniformfvARB");
    GetUniformiv geti = (GetUniformiv)vesk_gl_proc_address("glGetUniformivARB");
    GetHandle handle = (GetHandle)vesk_gl_proc_address("glGetHandleARB");
};

// Reads an integer or sampler uniform straight from the slot's program, which need not be current.
// A name the linked program does not have gives -999, and a query that writes nothing leaves
// -12345; neither can pass for the small values the tests expect.
int uniform_int(int slot, const char *name)
{
    UniformReaders r;
    GLint v = -12345;
    GLuint program = g_shader_programs[slot].program;
    GLint location = g_gl.GetUniformLocationARB(program, name);
    if (location == -1)
        return -999;
    r.geti(program, location, &v);
    return v;
}

// Reads n floats of a uniform. The GL call takes no buffer size and writes the whole uniform, so
// the buffer has room for 16 floats, a 4 x 4 matrix, and is cut to n afterwards. A name that is
// not found leaves the -1 fill in place.
std::vector<float> uniform_floats(int slot, const char *name, int n)
{
    UniformReaders r;
    std::vector<float> v(16, -1.0f);
    GLuint program = g_shader_programs[slot].program;
    GLint location = g_gl.GetUniformLocationARB(program, name);
    if (location != -1)
        r.getf(program, location, v.data());
    v.resize((size_t)n);
    return v;
}

// Fetches the compile log of a shader or the link log of a program. The reported length counts the
// terminator and may be 0, so at least one byte is allocated; the final resize drops the
// terminator, because got does not count it.
std::string info_log(GLuint object)
{
    GLint length = 0;
    g_gl.GetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    std::string text((size_t)std::max(length, 1), 0);
    GLsizei got = 0;
    g_gl.GetInfoLogARB(object, (GLsizei)text.size(), &got, &text[0]);
    text.resize((size_t)got);
    return text;
}

// Inside the child a skip cannot reach the parent: the body just ends.
#define REQUIRE_SHADERS()                                                                                    \
    if (!gl_has_shaders())                                                                                   \
        return

// Global because the stub is called through a plain function pointer and cannot capture anything.
int g_stub_creates;
// Stands in for shader creation: counts the call and returns 0, the handle GL gives when creation
// fails.
GLhandleARB APIENTRY stub_create_shader(GLenum)
{
    g_stub_creates++;
    return 0;
}

// A flat quad facing +z, tilted about x by the given angle, lit by a directional
// light; textured white so the texture stage changes nothing.
void draw_lit_quad(float tilt_degrees)
{
    gl_flat_view();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With colour material on, glColor would override the material values set below.
    glDisable(GL_COLOR_MATERIAL);
    // A fourth component of 0 makes this a direction and not a point.
    const GLfloat light_position[4] = {0.3f, 0.5f, 1, 0};
    const GLfloat light_diffuse[4] = {0.9f, 0.8f, 0.7f, 1};
    const GLfloat light_ambient[4] = {0.2f, 0.25f, 0.3f, 1};
    // Black specular on both light and material leaves just ambient and diffuse to compare.
    const GLfloat none[4] = {0, 0, 0, 1};
    const GLfloat model_ambient[4] = {0.1f, 0.1f, 0.1f, 1};
    const GLfloat mat_diffuse[4] = {0.8f, 0.6f, 0.9f, 1};
    const GLfloat mat_ambient[4] = {0.5f, 0.5f, 0.5f, 1};
    // GL transforms the position by the modelview matrix current at this call. It is still the
    // identity here, so the light stays put while the later rotation tilts the quad alone.
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat_diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat_ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, none);
    // Density 0 makes an exponential fog factor exp(0) = 1, which leaves colours unchanged.
    glFogf(GL_FOG_DENSITY, 0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Tilting lowers the diffuse term without turning the quad away from the light. The normal at
    // 50 degrees is (0, -0.77, 0.64), whose dot product with the normalised light direction is
    // about 0.22, against 0.86 at 0 degrees.
    glRotatef(tilt_degrees, 1, 0, 0);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0);
    glVertex3f(-0.8f, -0.8f, 0);
    glTexCoord2f(1, 0);
    glVertex3f(0.8f, -0.8f, 0);
    glTexCoord2f(1, 1);
    glVertex3f(0.8f, 0.8f, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-0.8f, 0.8f, 0);
    glEnd();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

} // namespace

TEST(ShadersGl, AllSevenBuildWithCleanLogs)
{
    // The folder belongs to the parent process, so the log the child writes can still be read once
    // the child has ended.
    ScopedTempDir dir("shaderlog");
    std::string log = dir / "log.txt";
    with_gl(
        [&] {
            REQUIRE_SHADERS();
            ASSERT_EQ(shaders_init(), 1);
            // Building must leave fixed-function drawing current.
            EXPECT_EQ(g_shader_current, SHADER_FIXED);
            // Slot 0 stands for fixed function and holds no program, so the loops start at 1.
            EXPECT_EQ(g_shader_programs[0].program, 0u);
            for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
                const ShaderProgram &p = g_shader_programs[slot];
                EXPECT_NE(p.program, 0u) << shader_name(slot);
                EXPECT_NE(p.vertex_shader, 0u) << shader_name(slot);
                EXPECT_NE(p.fragment_shader, 0u) << shader_name(slot);
                // Both compile logs and the link log are searched, ignoring case, since the
                // wording is the driver's own.
                for (GLuint object : {p.vertex_shader, p.fragment_shader, p.program}) {
                    std::string text = info_log(object);
                    EXPECT_EQ(strcasestr(text.c_str(), "warning"), nullptr) << shader_name(slot) << ": " << text;
                    EXPECT_EQ(strcasestr(text.c_str(), "error"), nullptr) << shader_name(slot) << ": " << text;
                }
                // The 20 characters are the whole define line with its newline. Both stages must
                // begin with it so that they agree on the bone count.
                EXPECT_EQ(strncmp(shader_vertex_source(slot), "#define MAX_BONE 10\n", 20), 0);
                EXPECT_EQ(strncmp(shader_fragment_source(slot), "#define MAX_BONE 10\n", 20), 0);
            }
            const char *names[] = {"lit", "env", "norm_lit", "norm_env", "norm_spec_lit", "terrain_normals",
                                   "terrain"};
            for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++)
                EXPECT_STREQ(shader_name(slot), names[slot - 1]);
            // Slots 0 and 8 lie on either side of the named range 1 to 7, and both give null.
            EXPECT_EQ(shader_name(0), nullptr);
            EXPECT_EQ(shader_name(8), nullptr);
            // Samplers: colour on unit 0, normal map 1, specular map 2, ground base 1.
            EXPECT_EQ(uniform_int(SHADER_NORM_LIT, "nmap"), 1);
            EXPECT_EQ(uniform_int(SHADER_NORM_ENV, "nmap"), 1);
            EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "nmap"), 1);
            EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "smap"), 2);
            EXPECT_EQ(uniform_int(SHADER_TERRAIN, "nmap"), 1);
            EXPECT_EQ(uniform_int(SHADER_TERRAIN, "smap"), 2);
            EXPECT_EQ(uniform_int(SHADER_TERRAIN_NORMALS, "base"), 1);
            EXPECT_EQ(uniform_int(SHADER_LIT, "tex"), 0);
            EXPECT_EQ(uniform_int(SHADER_TERRAIN_NORMALS, "tex"), 0);
        },
        log);
    // Whatever the driver said went to the log under the program's name, and
    // nothing it said was a complaint.
    std::string text = file_read_all(log);
    EXPECT_EQ(strcasestr(text.c_str(), "error"), nullptr) << text;
}

TEST(ShadersGl, UseSwitchesOnceAndCounts)
{
    with_gl([] {
        REQUIRE_SHADERS();
        ASSERT_EQ(shaders_init(), 1);
        UniformReaders r;
        // Cleared after shaders_init, so that switches made while building do not count.
        g_shader_changes = 0;
        shader_use(3);
        shader_use(3);
        EXPECT_EQ(g_shader_changes, 1);
        EXPECT_EQ(g_shader_current, 3);
        // Asks GL for the bound program, which the renderer's counter and current slot alone would
        // not prove.
        EXPECT_EQ(r.handle(GL_PROGRAM_OBJECT_ARB), g_shader_programs[3].program);
        // Slots outside the table are ignored: no switch, no count, and program 3 stays current.
        shader_use(8);
        shader_use(-1);
        EXPECT_EQ(g_shader_changes, 1);
        EXPECT_EQ(g_shader_current, 3);
        shader_use(0);
        EXPECT_EQ(g_shader_changes, 2);
        EXPECT_EQ(r.handle(GL_PROGRAM_OBJECT_ARB), 0u);
    });
}

TEST(ShadersGl, BonesAndEnvironmentMatrixReadBack)
{
    with_gl([] {
        REQUIRE_SHADERS();
        ASSERT_EQ(shaders_init(), 1);
        const float centres[6] = {1, 2, 3, 4, 5, 6}, translations[6] = {-1, -2, -3, -4, -5, -6};
        float rotations[18];
        // Distinct values from 0.0 to 1.7 make a wrong offset visible; bone 1 starts at index 9,
        // with 0.9.
        for (int i = 0; i < 18; i++)
            rotations[i] = (float)i / 10;
        // Slot 0 current: nothing is set anywhere.
        shader_use(SHADER_FIXED);
        shader_set_bones(2, centres, translations, rotations);
        EXPECT_EQ(uniform_int(SHADER_LIT, "nbones"), 0);
        shader_use(SHADER_LIT);
        shader_set_bones(2, centres, translations, rotations);
        EXPECT_EQ(uniform_int(SHADER_LIT, "nbones"), 2);
        EXPECT_EQ(uniform_floats(SHADER_LIT, "bone_c[1]", 3), (std::vector<float>{4, 5, 6}));
        EXPECT_EQ(uniform_floats(SHADER_LIT, "bone_t[0]", 3), (std::vector<float>{-1, -2, -3}));
        std::vector<float> r1 = uniform_floats(SHADER_LIT, "bone_r[1]", 9);
        for (int i = 0; i < 9; i++)
            EXPECT_FLOAT_EQ(r1[(size_t)i], rotations[9 + i]);
        // Count 0 only switches skinning off.
        const float other[6] = {9, 9, 9, 9, 9, 9};
        // The nines must not reach the program: bone_c[1] still reads 4, 5, 6 afterwards.
        shader_set_bones(0, other, other, rotations);
        EXPECT_EQ(uniform_int(SHADER_LIT, "nbones"), 0);
        EXPECT_EQ(uniform_floats(SHADER_LIT, "bone_c[1]", 3), (std::vector<float>{4, 5, 6}));
        // More bones than the programs hold draw unskinned.
        std::vector<float> many(MAX_BONE * 9 + 9, 0.5f);
        // The buffer holds nine floats for each of MAX_BONE + 1 bones, enough for the rotations as
        // well as for the shorter centre and translation arrays.
        shader_set_bones(MAX_BONE + 1, many.data(), many.data(), many.data());
        EXPECT_EQ(uniform_int(SHADER_LIT, "nbones"), 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        // Programs without skinning take the call quietly.
        shader_use(SHADER_TERRAIN);
        shader_set_bones(2, centres, translations, rotations);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

        const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Called with the terrain program current. It has to reach two other programs and ends
        // with slot 0 current, so a caller must select its own program again afterwards.
        shader_set_envmat(m);
        EXPECT_EQ(g_shader_current, SHADER_FIXED);
        // GL returns matrices column by column, so the row-major 1, 2, 3 of the input come back at
        // indices 0, 3 and 6.
        const std::vector<float> transposed = {1, 4, 7, 2, 5, 8, 3, 6, 9};
        EXPECT_EQ(uniform_floats(SHADER_ENV, "envmat", 9), transposed);
        EXPECT_EQ(uniform_floats(SHADER_NORM_ENV, "envmat", 9), transposed);
        EXPECT_NE(g_shader_envmat_env, -1);
        EXPECT_NE(g_shader_envmat_norm_env, -1);
    });
}

TEST(ShadersGl, NoVertexShaderMeansNoProgramsAndNoObjects)
{
    with_gl([] {
        // Both tables are copied whole, because the rest of the child, including closing the
        // window, needs the real ones back.
        GlProcs saved = g_gl;
        GlCaps caps = g_gl_caps;
        g_stub_creates = 0;
        // Any attempt to create a shader would now show up in the counter.
        g_gl.CreateShaderObjectARB = stub_create_shader;
        g_gl_caps.has_vertex_shader = 0;
        EXPECT_EQ(shaders_init(), 0);
        EXPECT_EQ(g_stub_creates, 0);
        // Restored first, so that the fragment capability is the one switched off in the second
        // round.
        g_gl_caps = caps;
        g_gl_caps.has_fragment_shader = 0;
        EXPECT_EQ(shaders_init(), 0);
        EXPECT_EQ(g_stub_creates, 0);
        g_gl = saved;
        g_gl_caps = caps;
        for (const ShaderProgram &p : g_shader_programs)
            EXPECT_EQ(p.program, 0u);
    });
}

TEST(ShadersGl, AFailedBuildDeletesEverythingAndLogsTheDriver)
{
    ScopedTempDir dir("shaderfail");
    std::string log = dir / "log.txt";
    with_gl(
        [&] {
            REQUIRE_SHADERS();
            ASSERT_EQ(shaders_init(), 1);
            // Kept aside because the failed build clears the slot, and the handle is needed to ask
            // GL about the object.
            GLuint lit = g_shader_programs[SHADER_LIT].program;
            // Nonzero starting values show that the zeros checked below were written by the failed
            // build.
            unsigned int program = 7, vs = 7, fs = 7;
            // The vertex source is a good one, so it is the undeclared name in the fragment source
            // that fails the build.
            EXPECT_EQ(shader_program_build(&program, &vs, &fs, shader_vertex_source(SHADER_LIT),
                                           "void main() { gl_FragColor = undefined_thing; }\n", "broken"),
                      0);
            EXPECT_EQ(program, 0u);
            EXPECT_EQ(vs, 0u);
            EXPECT_EQ(fs, 0u);
            // All or none: the programs built before are gone too.
            for (const ShaderProgram &p : g_shader_programs)
                EXPECT_EQ(p.program, 0u);
            // Drains errors already queued, so that the one checked below can come from the query
            // alone.
            while (glGetError() != GL_NO_ERROR) {
            }
            GLint status = 0;
            // Asking about a handle that no longer exists raises an error. A program merely marked
            // for deletion would still answer, so this tells the two apart. Reading the error also
            // clears it before with_gl makes its own final check.
            g_gl.GetObjectParameterivARB(lit, GL_OBJECT_DELETE_STATUS_ARB, &status);
            EXPECT_NE(glGetError(), (GLenum)GL_NO_ERROR) << "the old program still exists";
        },
        log);
    std::string text = file_read_all(log);
    // The log names the failing stage and the name given to the build.
    EXPECT_NE(text.find("fragment shader status for broken:\n"), std::string::npos) << text;
}

TEST(ShadersGl, LitMatchesFixedFunctionOnAFlatQuad)
{
    with_gl([] {
        REQUIRE_SHADERS();
        ASSERT_EQ(shaders_init(), 1);
        // Stays bound for both draws of each tilt.
        GLuint white = gl_white_texture();
        for (float tilt : {0.0f, 50.0f}) {
            draw_lit_quad(tilt);
            std::vector<uint8_t> fixed = gl_read_rgb();
            shader_use(SHADER_LIT);
            // Count 0 switches skinning off, so no arrays are needed.
            shader_set_bones(0, nullptr, nullptr, nullptr);
            draw_lit_quad(tilt);
            // Without this the next tilt's reference picture would be drawn by the program as
            // well, and would be compared with itself.
            shader_use(SHADER_FIXED);
            std::vector<uint8_t> lit = gl_read_rgb();
            // Guards against two black frames matching. Untilted, the quad spans about 51 pixels
            // each way; at 50 degrees its height shrinks to about 33, still some 1700 pixels.
            EXPECT_GT(gl_lit_pixels(fixed, 40), 1000) << "the quad covers most of the view";
            PixelDiff d = gl_pixel_diff(fixed, lit, 3);
            EXPECT_LE(d.largest, 3) << "tilt " << tilt;
            EXPECT_EQ(d.over, 0) << "tilt " << tilt;
        }
        glDeleteTextures(1, &white);
    });
}

namespace {

// Makes a one-texel texture and leaves it bound on the active unit. The nearest filter matters:
// GL's default minifying filter wants mipmaps, and with level 0 alone the texture would be
// incomplete. The caller deletes it.
GLuint texture_1x1(const unsigned char rgba[4])
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return id;
}

} // namespace

TEST(ShadersGl, SpecularMapAlphaGivesTheExponent)
{
    with_gl([] {
        REQUIRE_SHADERS();
        ASSERT_EQ(shaders_init(), 1);
        const unsigned char white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 255, 255};
        GLuint colour = texture_1x1(white), normals = texture_1x1(flat);
        // Light almost along the view, so the exponent shows in the highlight.
        const float cos_light = 0.99f, sin_light = sqrtf(1 - cos_light * cos_light);
        // The light is a unit vector about 8 degrees off the z axis. Just its specular part is
        // switched on below, so a pixel's value is the highlight alone.
        const GLfloat light[4] = {0, sin_light, cos_light, 0}, none[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
        const float material_shininess = 8;
        struct Case {
            unsigned char alpha;
            int material; // the exponent is the material's
        } cases[] = {{128, 0}, {255, 1}, {0, 0}};
        for (const Case &c : cases) {
            const unsigned char specular[4] = {255, 255, 255, c.alpha};
            GLuint smap = texture_1x1(specular);
            // The units match the samplers checked in the build test: normals on 1, specular on 2,
            // colour on 0. Unit 0 comes last so that it is active again when the next pass creates
            // its texture.
            g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, normals);
            g_gl.ActiveTextureARB(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, smap);
            g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
            glBindTexture(GL_TEXTURE_2D, colour);
            gl_flat_view();
            glLightfv(GL_LIGHT0, GL_POSITION, light);
            glLightfv(GL_LIGHT0, GL_AMBIENT, none);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
            glLightfv(GL_LIGHT0, GL_SPECULAR, one);
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
            glMaterialf(GL_FRONT, GL_SHININESS, material_shininess);
            glFogf(GL_FOG_DENSITY, 0);
            // Moves the quad away from the eye at the origin. At z = 0 the view vectors would lie
            // in the quad's own plane and give no useful reflection.
            glTranslatef(0, 0, -2);
            shader_use(SHADER_NORM_SPEC_LIT);
            shader_set_bones(0, nullptr, nullptr, nullptr);
            // The tangent travels as the texture coordinate of unit 1. Along +x, with the normal
            // along +z, it lines the normal map's x up with eye x.
            const float tangent[3] = {1, 0, 0};
            glBegin(GL_QUADS);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto &k : corners) {
                // Tangent, normal and texture coordinate must precede glVertex3f, which emits the
                // vertex with the values current at that moment.
                g_gl.MultiTexCoord3fvARB(GL_TEXTURE1_ARB, tangent);
                glNormal3f(0, 0, 1);
                glTexCoord2f((k[0] + 1) / 2, (k[1] + 1) / 2);
                glVertex3f(k[0], k[1], 0);
            }
            glEnd();
            shader_use(SHADER_FIXED);
            std::vector<uint8_t> px = gl_read_rgb();
            // Pixel (32, 32) sees the quad at eye position (1/64, 1/64, -2).
            // The normal map's 128 is a hair above 0, tilting the normal a little.
            float v[3] = {1.0f / 64, 1.0f / 64, -2};
            // Decodes a byte to the range -1 to 1: 128 becomes about 0.0039, and the blue 255
            // becomes exactly 1.
            float m = 128.0f / 255 * 2 - 1, n[3] = {m, m, 1};
            float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            float nlen = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), r[3];
            // Both vectors need unit length before the reflection r = v - 2 (n . v) n is taken.
            for (int k = 0; k < 3; k++) {
                v[k] /= len;
                n[k] /= nlen;
            }
            float nd = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
            for (int k = 0; k < 3; k++)
                r[k] = v[k] - 2 * nd * n[k];
            // The light has no x component, so r[0] drops out. For this pixel the result is about
            // 0.992.
            float rdl = r[1] * sin_light + r[2] * cos_light;
            // Alpha 255 selects the material's exponent, 8; other values scale to 128 and add
            // 0.125. Alpha 128 gives about 64.4 and alpha 0 gives 0.125, so the expected bytes are
            // near 152 for alpha 128, 239 for 255 and 255 for 0, well apart compared with the
            // tolerance of 3.
            float exponent = c.material ? material_shininess : (float)c.alpha / 255 * 128 + 0.125f;
            float expected = powf(rdl, exponent) * 255;
            // Rows of 64 pixels, bottom row first as GL reads them; the centre of pixel 32 lies at
            // 32.5 / 64 * 2 - 1 = 1/64, the position used for v.
            const uint8_t *centre = px.data() + (32 * 64 + 32) * 3;
            EXPECT_NEAR(centre[0], expected, 3) << "alpha " << (int)c.alpha;
            EXPECT_NEAR(centre[1], expected, 3) << "alpha " << (int)c.alpha;
            glDeleteTextures(1, &smap);
        }
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &normals);
    });
}
