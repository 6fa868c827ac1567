// The GL side of texture creation: wrap, filters, border colour, compression and
// the level uploads. Relies on GL_UNPACK_ALIGNMENT 1, which the game sets once.
#include "render/texture.h"

#include "render/gl_caps.h"

#include <GL/gl.h>
#include <GL/glext.h>

// Drivers keep a handful of error flags at most; a driver that keeps answering
// with errors must not hold us here.
#define GL_ERROR_DRAIN_MAX 64

static void gl_errors_drain()
{
    for (int i = 0; i < GL_ERROR_DRAIN_MAX && glGetError() != GL_NO_ERROR; i++) {
    }
}

// Bytes a level takes. A driver may store a compressed request uncompressed: it then
// has no compressed size to ask for, so GL_TEXTURE_COMPRESSED is asked first.
static unsigned long texture_level_bytes(int compress, int level, int width, int height, int channels)
{
    if (compress) {
        GLint compressed = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            return size > 0 ? (unsigned long)size : 0;
        }
    }
    return (unsigned long)width * height * channels;
}

static TextureId texture_gl_create(const MipChain *pixels, int width, int height, int channels,
                                   int flags)
{
    int compress = (flags & TEXTURE_COMPRESS) && g_gl_caps.major > 1;
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    GLint internal = format;
    if (compress)
        internal = channels == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTURE_REPEAT_S) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTURE_REPEAT_T) ? GL_REPEAT : GL_CLAMP);
    gl_errors_drain();
    if (!(flags & TEXTURE_REPEAT_S))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & TEXTURE_REPEAT_T))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int no_edge_clamp = glGetError() != GL_NO_ERROR;

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint min_filter;
    // Without edge clamping, nearest filtering keeps the border colour out.
    if (no_edge_clamp)
        min_filter = (flags & TEXTURE_NO_MIPS) ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        min_filter = (flags & TEXTURE_NO_MIPS) ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);

    float border[4];
    texture_border_colour(pixels, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    for (int level = 0;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, internal, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        g_texture_memory += texture_level_bytes(compress, level, width, height, channels);
        if ((flags & TEXTURE_NO_MIPS) || (width == 1 && height == 1))
            break;
        pixels += (size_t)width * height * channels;
        width = width / 2 ? width / 2 : 1;
        height = height / 2 ? height / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

static void texture_gl_destroy(TextureId id)
{
    GLuint name = id;
    glDeleteTextures(1, &name);
}

static void texture_gl_replace(TextureId id, const MipChain *pixels, int width, int height,
                               int channels)
{
    GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
    glBindTexture(GL_TEXTURE_2D, id);
    for (int level = 0;; level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
        if (width == 1 && height == 1)
            break;
        pixels += (size_t)width * height * channels;
        width = width / 2 ? width / 2 : 1;
        height = height / 2 ? height / 2 : 1;
    }
}

const TextureBackend TEXTURE_BACKEND_GL = {texture_gl_create, texture_gl_destroy, texture_gl_replace};
