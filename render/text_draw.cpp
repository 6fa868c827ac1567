// The GL side of text: walks the laid-out batches of g_font and draws them with
// vertex arrays, one bind and one draw call per batch.
#include "render/text.h"

#include <GL/gl.h>

// The arrays must stay valid until glDrawElements returns; after that the caller may refill them.
// A quad takes 6 indices, so a full batch of 256 draws 1536.
void text_flush_quads(int count, const float *vertices, const float *uvs, const uint32_t *indices,
                      const float *colours)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// Blending, texturing, the modulate mode and the font binding stay set on return, so later drawing
// must set its own.
void text_draw_styled(float r, float g, float b, float a, const char *text, int style)
{
    if (!g_font.texture || text_is_blank(text))
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, g_font.texture);
    TextLayout layout;
    TextBatch batch;
    text_layout_begin(&layout, text, r, g, b, a, style);
    // The same batch is refilled until the layout returns 0: 600 quads go out as 256, 256 and 88.
    while (text_layout_next(&layout, &g_font, &batch))
        text_flush_quads(batch.count, batch.vertices, batch.uvs, batch.indices, batch.colours);
}

void text_draw(float r, float g, float b, float a, const char *text)
{
    text_draw_styled(r, g, b, a, text, TEXT_OWN_COLOR);
}

void text_draw_white(const char *text)
{
    text_draw(1, 1, 1, 1, text);
}

void text_draw_shadowed(float r, float g, float b, float a, const char *text)
{
    glPushMatrix();
    // The shadow sits a sixteenth of a line right and down and is drawn first, so the text blends
    // over it from the unshifted origin.
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw_styled(0, 0, 0, a / 2, text, TEXT_OWN_COLOR | TEXT_SHADOW);
    glPopMatrix();
    text_draw_styled(r, g, b, a, text, TEXT_OWN_COLOR);
}

void text_draw_grey(const char *text)
{
    text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, text);
}

void text_draw_centred(float r, float g, float b, float a, float x0, float x1, const char *text)
{
    glPushMatrix();
    // With x0 0, x1 10 and a width of 4 the text starts at 3; a width of 12 gives -1, overhanging
    // both ends equally.
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_centred_shadowed(float r, float g, float b, float a, float x0, float x1,
                                const char *text)
{
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - text_width(text)) / 2, 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadowed(float r, float g, float b, float a, float x, const char *text)
{
    glPushMatrix();
    // The text ends at x: with x 10 and a width of 4 it starts at 6. Its shadow reaches 1/16
    // further.
    glTranslatef(x - text_width(text), 0, 0);
    text_draw_shadowed(r, g, b, a, text);
    glPopMatrix();
}
