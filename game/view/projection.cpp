// The projection of every 3D view and of the loading screen.
#include "ui/screen.h"
#include "game/shell/shell.h"
#include "render/lighting.h"

#include <GL/gl.h>
#include <cmath>

void perspective_tangents(float width, float height, float fov, float *tan_x, float *tan_y)
{
    float a = fov * (float)M_PI / 360.0f;
    if (!(width > 0) || !(height > 0)) {
        width = 4;
        height = 3;
    }
    // Wider than 4:3 keeps the 4:3 area's height and sees more at the sides.
    if (width / height > 4.0f / 3.0f) {
        *tan_y = 0.75f * tanf(a);
        *tan_x = *tan_y * width / height;
    } else {
        *tan_x = tanf(a);
        *tan_y = *tan_x * height / width;
    }
}

void perspective_set(float width, float height, float fov)
{
    perspective_tangents(width, height, fov, &g_view_tan_x, &g_view_tan_y);
    float n = g_lighting.near_plane, f = g_lighting.far_plane;
    glViewport(0, 0, (int)width, (int)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-g_view_tan_x * n, g_view_tan_x * n, -g_view_tan_y * n, g_view_tan_y * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
