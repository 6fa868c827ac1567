// A GL context for the render tests, opened through the window layer under Xvfb.
#pragma once

#include "platform/vesk_window.h"
#include "render/gl_caps.h"

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

// Opens a small GL window, probes it and sets the pixel store as the game does.
// Null when there is no display to open it on.
inline Window *gl_test_open()
{
    if (!getenv("DISPLAY"))
        return nullptr;
    Window *window = vesk_gl_window_open("Korvale", 64, 64, 24, 0, 16, 0, 0);
    if (!window)
        return nullptr;
    gl_caps_probe();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return window;
}

inline GLint gl_level_param(GLuint id, int level, GLenum what)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    return v;
}

inline GLint gl_tex_param(GLuint id, GLenum what)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
}

inline std::vector<uint8_t> gl_level_pixels(GLuint id, int level, int channels)
{
    int w = gl_level_param(id, level, GL_TEXTURE_WIDTH), h = gl_level_param(id, level, GL_TEXTURE_HEIGHT);
    std::vector<uint8_t> px((size_t)w * h * channels);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return px;
}
