#include "terrain/heightfield.h"

#include <GL/gl.h>

namespace {

void gl_upload_rgb(TextureId texture, int width, int height, const uint8_t *pixels)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are at least 256 pixels of 3 bytes, so the default row alignment holds.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

void gl_unbind()
{
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

const TerrainTextureOps TERRAIN_TEXTURE_OPS_GL = {gl_upload_rgb, gl_unbind};
TerrainTextureOps g_terrain_texture_ops = {gl_upload_rgb, gl_unbind};
