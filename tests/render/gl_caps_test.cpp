/*
 * Checks the record of GL capabilities on two levels. The parse tests hand strings to
 * gl_extension_listed and gl_caps_parse and need no display. The probe tests call gl_test_open,
 * which opens a window and then runs gl_caps_probe, and only after that read the globals g_gl_caps
 * and g_gl; they skip when DISPLAY is unset. Mesa takes its overrides from the environment, so the
 * tests that use them set the variables before the window is opened.
 */
#include "render/gl_caps.h"

#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(GlCapsParse, ExtensionsAreMatchedAsWholeWords)
{
    // A search that gave up at its first hit would fail the fourth row: the name is found inside
    // GL_ARB_multitexture_plus first, and the whole word comes only afterwards.
    struct Case {
        const char *extensions;
        const char *name;
        int listed;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_plus", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
        {"GL_ARB_fragment_shader GL_ARB_vertex_shader", "GL_ARB_shader", 0},
        {"", "GL_ARB_multitexture", 0},
        {nullptr, "GL_ARB_multitexture", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gl_extension_listed(c.extensions, c.name), c.listed)
            << (c.extensions ? c.extensions : "(null)") << " / " << c.name;
}

TEST(GlCapsParse, VersionStringsAndMissingStrings)
{
    GlCaps caps = {};
    gl_caps_parse(&caps, "GL_ARB_multitexture_x GL_ARB_multitexture GL_EXT_framebuffer_object",
                  "1.5 Something 7.2", "R", "V");
    EXPECT_EQ(caps.major, 1);
    EXPECT_EQ(caps.minor, 5);
    EXPECT_EQ(caps.has_multitexture, 1);
    EXPECT_EQ(caps.has_framebuffer_object, 1);
    EXPECT_EQ(caps.has_vertex_shader, 0);
    // The struct began zeroed, so this 1 is set by the parse itself, even though multitexture is
    // listed.
    EXPECT_EQ(caps.texture_units, 1);
    // A version that does not begin with two numbers leaves them as they were.
    caps.major = 0;
    caps.minor = 0;
    // Reuses the filled struct, so has_multitexture going back to 0 shows that a null extension
    // string clears the flag left by an earlier parse.
    gl_caps_parse(&caps, nullptr, "OpenGL ES 3.2", nullptr, nullptr);
    EXPECT_EQ(caps.major, 0);
    EXPECT_EQ(caps.minor, 0);
    EXPECT_STREQ(caps.extensions, "NULL");
    EXPECT_STREQ(caps.renderer, "NULL");
    EXPECT_STREQ(caps.vendor, "NULL");
    EXPECT_STREQ(caps.version, "OpenGL ES 3.2");
    EXPECT_EQ(caps.has_multitexture, 0);
    gl_caps_parse(&caps, "", nullptr, "", "");
    EXPECT_STREQ(caps.version, "NULL");
    EXPECT_EQ(caps.major, 0);
}

TEST(GlCapsProbe, MesaOffersTheExtensions)
{
    // gl_test_open also returns null without a display, but that would fail the assertion below
    // instead of skipping the test.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([] {
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL window on this display";
        EXPECT_GE(g_gl_caps.major, 2);
        EXPECT_EQ(g_gl_caps.has_multitexture, 1);
        EXPECT_EQ(g_gl_caps.has_framebuffer_object, 1);
        EXPECT_EQ(g_gl_caps.has_vertex_shader, 1);
        EXPECT_EQ(g_gl_caps.has_fragment_shader, 1);
        EXPECT_GE(g_gl_caps.texture_units, 4);
        EXPECT_NE(g_gl.ActiveTextureARB, nullptr);
        EXPECT_NE(g_gl.GenFramebuffersEXT, nullptr);
        EXPECT_NE(g_gl.CreateShaderObjectARB, nullptr);
        EXPECT_NE(std::string(g_gl_caps.renderer), "NULL");
        // The entry point works: unit 1 becomes active.
        g_gl.ActiveTextureARB(GL_TEXTURE1_ARB);
        // Starts at 0, which is not GL_TEXTURE1_ARB, so a query that wrote nothing could not pass.
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        EXPECT_EQ(active, GL_TEXTURE1_ARB);
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB);
        vesk_gl_window_close(window);
    });
}

TEST(GlCapsProbe, MesaOverridesTurnThePathsOff)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([] {
        // A leading minus takes the extension out of the list Mesa reports.
        setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_multitexture -GL_EXT_framebuffer_object", 1);
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL window on this display";
        EXPECT_EQ(g_gl_caps.has_multitexture, 0);
        EXPECT_EQ(g_gl_caps.texture_units, 1);
        EXPECT_EQ(g_gl_caps.has_framebuffer_object, 0);
        // Gated: not fetched although GLX would hand out a pointer.
        EXPECT_EQ(g_gl.ActiveTextureARB, nullptr);
        EXPECT_EQ(g_gl.GenFramebuffersEXT, nullptr);
        vesk_gl_window_close(window);
    });
    in_child([] {
        // Here the version is overridden and not the extension list, so the probe has to read 1
        // and 5 out of Mesa's own version string.
        setenv("MESA_GL_VERSION_OVERRIDE", "1.5", 1);
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL 1.5 context on this display";
        EXPECT_EQ(g_gl_caps.major, 1);
        EXPECT_EQ(g_gl_caps.minor, 5);
    });
}
