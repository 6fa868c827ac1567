// The loading screen, which is also the title view while no track is loaded:
// the title image on black, a status line and the version text.
#include "ui/screen.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"
#include "render/text.h"
#include "ui/widgets.h"

#include <GL/gl.h>

TextureId g_title_texture;

void splash_rect(float x, float y, float rect[4])
{
    // The image is twice as wide as high and always covers the view.
    if (x > 2 * y) {
        rect[0] = -x, rect[1] = x / 2, rect[2] = x, rect[3] = -x / 2;
    } else {
        rect[0] = -2 * y, rect[1] = y, rect[2] = 2 * y, rect[3] = -y;
    }
}

void splash_quad(TextureId texture, float x0, float y0, float x1, float y1)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void loading_screen(const char *message)
{
    float x = g_view_tan_x, y = g_view_tan_y;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glPushMatrix();
    glTranslatef(0, 0, -1);
    menu_fill_rect(0, 0, 0, 1, -x, y, x, -y);
    if (g_title_texture) {
        float rect[4];
        splash_rect(x, y, rect);
        splash_quad(g_title_texture, rect[0], rect[1], rect[2], rect[3]);
    }
    glPopMatrix();

    if (message && message[0]) {
        vesk_log("%s\n", message);
        text_lines_begin(25);
        text_draw(1, 1, 1, 1, message);
        menu_end();
    }

    glLoadIdentity();
    glTranslatef(x, -y, -1);
    glScalef(y / 16, y / 16, y / 16);
    text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, SHELL_VERSION_TEXT);
}
