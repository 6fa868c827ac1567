// The GL side of menus: the projections, and a walker over the primitives the
// widget layouts produce.
#include "ui/widgets.h"

#include "ui/screen.h"
#include "render/text.h"

#include <GL/gl.h>

// menu_end does not undo these, so code that draws lit, fogged or depth-tested geometry afterwards
// has to enable them itself.
void menu_gl_state()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_FOG);
}

// Pushes a matrix that menu_end must pop. The matrix places the drawing, while origin and scale
// let the caller work out the same place in client pixels. With no lines or no view yet, unit is 0
// and the drawing collapses to nothing.
void menu_begin(int lines, float x, float y, float origin[2], float scale[2])
{
    MenuFrame frame;
    menu_frame(lines, x, y, g_view_tan_x, g_view_tan_y, g_view_width, g_view_height, &frame);
    menu_gl_state();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(frame.translate[0], frame.translate[1], frame.translate[2]);
    glScalef(frame.unit, frame.unit, frame.unit);
    // Comes after the scale, so x and y count in menu units.
    glTranslatef(x, y, 0);
    origin[0] = frame.origin[0];
    origin[1] = frame.origin[1];
    scale[0] = frame.scale[0];
    scale[1] = frame.scale[1];
}

// Unlike menu_begin, uses the full width of the view and returns no origin. With 25 lines and a
// vertical tangent of 0.5, a line is 2 * 0.5 / 25 = 0.04 high and the first one has its bottom at
// 0.46, its top touching the view's edge. Also paired with menu_end.
void text_lines_begin(int lines)
{
    float u = lines > 0 ? 2 * g_view_tan_y / lines : 0;
    menu_gl_state();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-g_view_tan_x, g_view_tan_y - u, -1);
    glScalef(u, u, u);
}

void menu_end()
{
    glPopMatrix();
}

// Moves the matrix and the running origin together. A bare glTranslatef would leave the stored
// widget rectangles behind, since they are computed from the origin.
void menu_translate(float origin[2], const float scale[2], float dx, float dy)
{
    (void)scale;
    glTranslatef(dx, dy, 0);
    origin[0] += dx;
    origin[1] += dy;
}

// One quad, wound counter-clockwise whichever corners it is given.
static void menu_quad(float x0, float y0, float x1, float y1)
{
    float left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
    float bottom = y0 < y1 ? y0 : y1, top = y0 < y1 ? y1 : y0;
    glBegin(GL_QUADS);
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
    glEnd();
}

// Leaves both blending and texturing disabled on return.
void menu_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    menu_quad(x0, y0, x1, y1);
    glDisable(GL_BLEND);
}

// Draws in list order, so a later primitive lands over an earlier one; the layouts add a box
// before its text for this reason.
void menu_prims_draw(const MenuPrims *prims)
{
    for (int i = 0; i < prims->count; i++) {
        const MenuPrim *p = &prims->prims[i];
        const Rgba &c = p->colour;
        switch (p->kind) {
        case MENU_PRIM_RECT:
            menu_fill_rect(c.r, c.g, c.b, c.a, p->x0, p->y0, p->x1, p->y1);
            break;
        case MENU_PRIM_SOLID:
            // With blending off the fill replaces what is under it, and the colour's alpha is not
            // used.
            glDisable(GL_BLEND);
            glDisable(GL_TEXTURE_2D);
            glColor3f(c.r, c.g, c.b);
            menu_quad(p->x0, p->y0, p->x1, p->y1);
            break;
        case MENU_PRIM_TEXT:
            // The push and pop keep this offset from shifting the primitives that follow, which
            // are also relative to the widget's origin.
            glPushMatrix();
            glTranslatef(p->x0, p->y0, 0);
            text_draw(c.r, c.g, c.b, c.a, p->text);
            glPopMatrix();
            break;
        }
    }
}

void menu_text_box(const char *text, Rgba text_colour, Rgba box_colour, float min_width, float align)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    menu_text_box_layout(&prims, 0, text, text_colour, box_colour, min_width, align);
    menu_prims_draw(&prims);
}

// The hover test is strict on both sides, so a rectangle whose edges coincide contains no point.
void widget_rect_hide(WidgetRect *rect)
{
    rect->x0 = rect->y0 = rect->x1 = rect->y1 = -1;
}

// Drawing also refreshes the button's rectangle, so clicks are tested against the place it was
// last drawn. The flag has no effect.
void widget_label_draw(ButtonWidget *button, int flag, const float origin[2], const float scale[2],
                       float width, float align, Rgba text_colour, Rgba box_colour)
{
    (void)flag;
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_label_layout(&prims, button, origin, scale, width, align, text_colour, box_colour);
    menu_prims_draw(&prims);
}

void widget_button_draw(ButtonWidget *button, int highlighted, const float origin[2], const float scale[2],
                        float width, float align)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_button_layout(&prims, button, highlighted, origin, scale, width, align);
    menu_prims_draw(&prims);
}

void widget_toggle_draw(ButtonWidget *button, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, int state)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_toggle_layout(&prims, button, highlighted, origin, scale, width, align, state);
    menu_prims_draw(&prims);
}

// The shown option's text is stored inside prims, so the list has to stay alive until it is drawn.
void widget_choice_draw(ChoiceWidget *choice, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, float label_fraction)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_choice_layout(&prims, choice, highlighted, origin, scale, width, align, label_fraction);
    menu_prims_draw(&prims);
}

// Besides the rectangle, this refreshes bar_start and bar_end, which widget_slider_key needs to
// turn a pointer position into a value.
void widget_slider_draw(SliderWidget *slider, int highlighted, const float origin[2], const float scale[2],
                        float width, float align, float label_fraction)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_slider_layout(&prims, slider, highlighted, origin, scale, width, align, label_fraction);
    menu_prims_draw(&prims);
}

void widget_text_field_draw(TextFieldWidget *field, int highlighted, const float origin[2],
                            const float scale[2], float width, float align, float label_fraction)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_text_field_layout(&prims, field, highlighted, origin, scale, width, align, label_fraction);
    menu_prims_draw(&prims);
}

// Draws at the current origin, so the caller must first have moved to where the field's text
// begins. A position outside the text draws nothing.
void widget_text_cursor_draw(const TextFieldWidget *field, float r, float g, float b, int position)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_text_cursor_layout(&prims, 0, field, r, g, b, position);
    menu_prims_draw(&prims);
}
