/*
 * Implements the table of GL calls that make, filter and delete terrain textures and the
 * framebuffer object. Functions using an extension check both its capability flag and its entry
 * point first, and those that bind a texture finish by binding 0, so a caller's own 2D binding
 * does not survive them.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include "render/gl_caps.h"
#include "render/texture.h"
#include "terrain/terrain_file.h"

namespace {

uint32_t gl_framebuffer_create()
{
    // The 0 makes terrain_method_choose fall back to method 1.
    if (!g_gl_caps.has_framebuffer_object || !g_gl.GenFramebuffersEXT)
        return 0;
    GLuint framebuffer = 0;
    g_gl.GenFramebuffersEXT(1, &framebuffer);
    return framebuffer;
}

void gl_framebuffer_delete(uint32_t framebuffer)
{
    if (!g_gl_caps.has_framebuffer_object || !g_gl.DeleteFramebuffersEXT)
        return;
    GLuint name = framebuffer;
    g_gl.DeleteFramebuffersEXT(1, &name);
}

void gl_texture_min_filter(TextureId texture, int mipmapped)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // The mipmapped filter needs a complete set of levels; without one GL treats the texture as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_texture_auto_mipmap(TextureId texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // This builds nothing by itself: the levels are regenerated when the base level is next
    // changed.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_texture_generate_mipmaps(TextureId texture)
{
    if (!g_gl_caps.has_framebuffer_object || !g_gl.GenerateMipmapEXT)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    g_gl.GenerateMipmapEXT(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void gl_texture_delete(TextureId texture)
{
    g_texture_backend->destroy(texture);
}

}  // namespace

const TerrainFileOps TERRAIN_FILE_OPS_GL = {gl_framebuffer_create, gl_framebuffer_delete,
                                            gl_texture_min_filter,  gl_texture_auto_mipmap,
                                            gl_texture_generate_mipmaps, gl_texture_delete};
// A writable copy, so entries can be replaced at run time while the constant table keeps the GL
// set.
TerrainFileOps g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
