// The fog of "lighting" reaches GL through the default seam (needs a display).
#include "render/lighting.h"

#include "tests/render/gl_test_util.h"
#include "tests/track/track_fixture.h"

TEST(LightingGl, FogIsExponentialWithTheFileValues)
{
    in_child([] {
        Window *window = gl_test_open();
        ASSERT_NE(window, nullptr) << "no GL window on this display";
        {
            // The inner block destroys the fixture before the window is closed.
            TrackFixture f;
            f.put("trk/lighting", "fog [ 0.25 0.5 0.75 ] 0.125\n");
            // Checked before the read, so a replaced hook shows up here and not as wrong fog
            // values below.
            ASSERT_EQ(g_fog_apply, lighting_fog_apply_gl);
            lighting_read("@trk/lighting");
            GLint mode = 0;
            GLfloat density = 0, color[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_FOG_MODE, &mode);
            glGetFloatv(GL_FOG_DENSITY, &density);
            glGetFloatv(GL_FOG_COLOR, color);
            EXPECT_EQ(mode, GL_EXP);
            EXPECT_FLOAT_EQ(density, 0.125f);
            EXPECT_FLOAT_EQ(color[0], 0.25f);
            EXPECT_FLOAT_EQ(color[2], 0.75f);
            // The file gives three colour components and then the density 0.125, so the alpha of 1
            // does not come from it.
            EXPECT_FLOAT_EQ(color[3], 1);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
            lighting_free();
        }
        vesk_gl_window_close(window);
    });
}
