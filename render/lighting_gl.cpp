/*
 * Sets OpenGL's exponential fog; a density of 0 fogs nothing.
 */
#include "render/lighting.h"

#include <GL/gl.h>

void lighting_fog_apply_gl(float density, const float color[4])
{
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, density);
    glFogfv(GL_FOG_COLOR, color);
}
