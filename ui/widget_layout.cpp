// Where menus and widgets go: the menu frame in a centred 4:3 area, and the boxes,
// bars and texts each widget kind is made of. Pure: the GL drawer walks the result.
#include "ui/widgets.h"

#include "render/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// In menu units, where a line is 1 high.
const float g_widget_width = 15.0f;
const float g_widget_border = 0.125f;
// Each style gives the box colour first, then the text colour. The on and off toggles differ only
// in how dark the box is.
const WidgetStyle g_style_toggle_on = {{0.2f, 0.2f, 0.2f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle g_style_toggle_off = {{0.3f, 0.3f, 0.3f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle g_style_normal = {{0.5f, 0.5f, 0.5f, 0.25f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle g_style_highlight = {{0.9f, 0.9f, 0.9f, 0.8f}, {0, 0, 0, 1}};
const WidgetStyle g_style_accent = {{0, 1, 0, 0.3f}, {0.9f, 0.9f, 0.9f, 0.8f}};
const WidgetStyle g_style_accent_strong = {{0, 1, 0, 0.8f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle g_style_label = {{0, 0, 0, 0.25f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle g_style_good = {{0, 1, 0, 0.5f}, {0.9f, 0.9f, 0.9f, 1}};
const WidgetStyle g_style_bad = {{1, 0, 0, 0.5f}, {0, 0, 0, 1}};

// Fits a centred 4:3 area of the given number of lines into the view. The translation and unit
// place the drawing, the origin and scale give the same place in pixels; the two must agree, or
// widgets would be hit beside where they are drawn.
void menu_frame(int lines, float x, float y, float tan_x, float tan_y, int view_width, int view_height,
                MenuFrame *frame)
{
    // An early return leaves unit and scale 0, while the origin still holds x and y.
    memset(frame, 0, sizeof *frame);
    frame->origin[0] = x;
    frame->origin[1] = y;
    // Before the first projection there is no view to lay out in.
    if (lines <= 0 || !(tan_x > 0) || !(tan_y > 0))
        return;
    double hw = tan_x, hh = tan_y, n = lines, s;
    // A view wider than 4:3 is limited by its height, and the side margin goes into the x origin.
    // With tangents 1.6 and 0.9, 30 lines and 1920 by 1080 pixels, the margin is 0.4 * 30 / 1.8 =
    // 6.67 units; at 1080 / 30 = 36 pixels a unit that is 240 pixels.
    if (hw / hh > 4.0 / 3.0) {
        frame->translate[0] = (float)(-hh * 4 / 3);
        frame->translate[1] = (float)hh;
        frame->origin[0] = (float)(x + (hw - hh * 4 / 3) * n / (2 * hh));
        s = view_height / n;
        frame->unit = (float)(2 * hh / n);
    } else {
        // Otherwise the width is the limit and the margin goes above and below. A square view of
        // 1000 pixels with tangents of 1 and 30 lines is 40 units wide at 25 pixels each; the y
        // origin moves by -5, which is 125 pixels down.
        frame->translate[0] = (float)-hw;
        frame->translate[1] = (float)(hw * 0.75);
        frame->origin[1] = (float)(y - (hh - hw * 0.75) * (4.0 / 3.0 * n) / (2 * hw));
        s = view_width / (4.0 / 3.0 * n);
        frame->unit = (float)(2 * hw * 0.75 / n);
    }
    // The tangents are the view's half extents at distance 1, so the menu has to lie at that
    // depth.
    frame->translate[2] = -1;
    frame->scale[0] = (float)s;
    // Negative because menu y runs up and client y runs down.
    frame->scale[1] = (float)-s;
}

// Must run before the first primitive is added, as a list on the stack starts with undefined
// counts. It also frees the text slots for reuse, so older pointers into them no longer hold their
// text.
void menu_prims_clear(MenuPrims *prims)
{
    prims->count = 0;
    prims->texts_used = 0;
}

// A primitive that does not fit is dropped. The text is kept as a pointer, so it must stay valid
// until the list is drawn.
static void prim_add(MenuPrims *prims, int kind, float x0, float y0, float x1, float y1, Rgba colour,
                     const char *text)
{
    if (prims->count >= MENU_PRIMS_MAX)
        return;
    MenuPrim *p = &prims->prims[prims->count++];
    p->kind = kind;
    p->x0 = x0;
    p->y0 = y0;
    p->x1 = x1;
    p->y1 = y1;
    p->colour = colour;
    p->text = text;
}

// Room for one generated text that lives as long as the list.
static char *prim_text(MenuPrims *prims)
{
    // Callers must check for null, which they get once the slots are used up.
    if (prims->texts_used >= MENU_PRIM_TEXTS)
        return nullptr;
    char *text = prims->texts[prims->texts_used++];
    text[0] = 0;
    return text;
}

// A frame of width b around (x0, 1)..(x1, 0), then the whole box with its frame
// over it, so that the frame shows darker than the inside.
static void prim_framed_box(MenuPrims *prims, float x0, float x1, Rgba colour)
{
    // The four strips do not overlap each other, so the last box covers each of them exactly once
    // more. At an alpha of 0.25 the frame ends up covering 1 - 0.75 * 0.75 = 0.4375 of the
    // background, against 0.25 inside.
    float b = g_widget_border;
    prim_add(prims, MENU_PRIM_RECT, x0 - b, 1 + b, x1 + b, 1, colour, nullptr);
    prim_add(prims, MENU_PRIM_RECT, x0 - b, 0, x1 + b, -b, colour, nullptr);
    prim_add(prims, MENU_PRIM_RECT, x0 - b, 1, x0, 0, colour, nullptr);
    prim_add(prims, MENU_PRIM_RECT, x1, 1, x1 + b, 0, colour, nullptr);
    prim_add(prims, MENU_PRIM_RECT, x0 - b, 1 + b, x1 + b, -b, colour, nullptr);
}

// The box grows when the text is wider than min_width. An align of 0 puts the text left, 0.5 in
// the middle and 1 right: text 3 wide in a box of 15 at 0.5 starts 6 units in.
void menu_text_box_layout(MenuPrims *prims, float x, const char *text, Rgba text_colour, Rgba box_colour,
                          float min_width, float align)
{
    float w = text_width(text);
    float l = w > min_width ? w : min_width;
    prim_framed_box(prims, x, x + l, box_colour);
    prim_add(prims, MENU_PRIM_TEXT, x + (l - w) * align, 0, 0, 0, text_colour, text);
}

// Float noise in the view tangents must not cost a whole pixel where the exact
// value is a whole number, so values within a small tolerance of one snap to it.
static int32_t widget_pixel(double v)
{
    // The cast below truncates, so 239.9996 would become 239; it snaps to 240, while 239.4 still
    // gives 239.
    double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) < 1e-3)
        v = nearest;
    // Casting a double outside the int32 range is undefined. The negated test also catches NaN,
    // which gives INT32_MIN.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return v > 0 ? INT32_MAX : INT32_MIN;
    return (int32_t)v;
}

// The origin must match the matrix the widget is drawn with. At origin (0, -3) with scale (36,
// -36) and width 15, the rectangle runs from (0, 72) to (540, 108); y0 comes from the widget's top
// edge. The frame around the box lies outside it.
void widget_rect_store(WidgetRect *rect, const float origin[2], const float scale[2], float width)
{
    double ox = origin[0], oy = origin[1];
    rect->x0 = widget_pixel(ox * scale[0]);
    rect->y0 = widget_pixel((oy + 1) * scale[1]);
    rect->x1 = widget_pixel((ox + width) * scale[0]);
    rect->y1 = widget_pixel(oy * scale[1]);
}

// The rectangle keeps the requested width even when a long label makes the box wider.
void widget_label_layout(MenuPrims *prims, ButtonWidget *button, const float origin[2],
                         const float scale[2], float width, float align, Rgba text_colour,
                         Rgba box_colour)
{
    menu_text_box_layout(prims, 0, button->label, text_colour, box_colour, width, align);
    widget_rect_store(&button->rect, origin, scale, width);
}

void widget_button_layout(MenuPrims *prims, ButtonWidget *button, int highlighted, const float origin[2],
                          const float scale[2], float width, float align)
{
    const WidgetStyle *style = highlighted ? &g_style_highlight : &g_style_normal;
    widget_label_layout(prims, button, origin, scale, width, align, style->text, style->box);
}

void widget_toggle_layout(MenuPrims *prims, ButtonWidget *button, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, int state)
{
    // Only the lowest bit of state counts, and the highlight takes precedence, so a highlighted
    // toggle has the same colours on and off.
    const WidgetStyle *style = highlighted  ? &g_style_highlight
                               : state & 1 ? &g_style_toggle_on
                                           : &g_style_toggle_off;
    widget_label_layout(prims, button, origin, scale, width, align, style->text, style->box);
}

// Gives an empty string when the index selects no option. Otherwise the type-ahead appears as it
// was typed, in place of the letters it matched: "ES" on "Forest" shows "ForESt" with "ES"
// coloured.
void widget_choice_shown(const ChoiceWidget *choice, char out[CHOICE_SHOWN_SIZE])
{
    out[0] = 0;
    if (!choice->options || choice->index < 0 || choice->index >= choice->count ||
        !choice->options[choice->index])
        return;
    snprintf(out, CHOICE_SHOWN_MAX + 1, "%s", choice->options[choice->index]);
    if (g_typeahead_owner != choice || !g_typeahead[0])
        return;
    // Searches the copy, which may have been cut short, so the position is valid in out.
    int at = typeahead_find(out, g_typeahead);
    if (at < 0)
        return;
    // The type-ahead replaces the same number of bytes, so the result grows by
    // the escapes alone and fits the display buffer.
    char rest[CHOICE_SHOWN_MAX + 1];
    // The tail is copied aside because snprintf must not read from the buffer it writes. The two
    // escapes take 5 and 4 bytes, the 9 that CHOICE_SHOWN_SIZE allows for.
    size_t typed = strlen(g_typeahead);
    snprintf(rest, sizeof rest, "%s", out + at + typed);
    snprintf(out + at, CHOICE_SHOWN_SIZE - at, "\x1b[31m%s\x1b[0m%s", g_typeahead, rest);
}

void widget_choice_layout(MenuPrims *prims, ChoiceWidget *choice, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, float label_fraction)
{
    // The two boxes stand 2 * b apart so that their frames just meet. At width 15 and a fraction
    // of 0.5, the label runs from 0 to 7.375 and the option from 7.625 to 15.
    float b = g_widget_border, f = label_fraction;
    const WidgetStyle *style = highlighted ? &g_style_highlight : &g_style_normal;
    menu_text_box_layout(prims, 0, choice->label, g_style_label.text, g_style_label.box, f * width - b,
                         align);
    char *shown = prim_text(prims);
    if (shown) {
        widget_choice_shown(choice, shown);
        menu_text_box_layout(prims, f * width + b, shown, style->text, style->box,
                             (1 - f) * width - b, align);
    }
    widget_rect_store(&choice->rect, origin, scale, width);
}

// Measured from the maximum, or from 1000.00 if that is larger, and not from the current value, so
// the column keeps its width while the slider moves.
float widget_slider_value_width(const SliderWidget *slider)
{
    char text[CHOICE_SHOWN_SIZE];
    snprintf(text, sizeof text, "%.2f", slider->max > 1000 ? slider->max : 1000.0);
    return text_width(text);
}

void widget_slider_layout(MenuPrims *prims, SliderWidget *slider, int highlighted, const float origin[2],
                          const float scale[2], float width, float align, float label_fraction)
{
    // Label, value and bar share the line with their frames touching. With width 15, a fraction of
    // 0.5 and a value width of 3, l is 7.5: the label ends at 4.125, the value runs from 4.375 to
    // 7.375 and the bar from 7.625 to 15.
    float b = g_widget_border, w = width, l = label_fraction * width;
    const WidgetStyle *style = highlighted ? &g_style_highlight : &g_style_normal;
    float v = widget_slider_value_width(slider);
    menu_text_box_layout(prims, 0, slider->label, g_style_label.text, g_style_label.box, l - v - 3 * b,
                         align);
    char *value = prim_text(prims);
    if (value) {
        snprintf(value, CHOICE_SHOWN_SIZE, "%.2f", slider->value);
        menu_text_box_layout(prims, l - v - b, value, g_style_label.text, g_style_label.box, v, 1);
    }
    float x = l + b;
    // The same edges as the bar's box, in pixels, so that a click lands where the fill is drawn.
    slider->bar_start = widget_pixel(((double)x + origin[0]) * scale[0]);
    slider->bar_end = widget_pixel(((double)origin[0] + w) * scale[0]);
    prim_framed_box(prims, x, w, style->box);
    double range = slider->max - slider->min;
    // An empty range shows an empty bar. The negated test below also turns NaN into 0.
    double p = range > 0 ? (slider->value - slider->min) / range : 0;
    if (!(p > 0))
        p = 0;
    if (p > 1)
        p = 1;
    // Filled from the left over the box: a value of 2.5 in 0 to 10 covers a quarter of the bar.
    prim_add(prims, MENU_PRIM_RECT, x, 1, (float)(x + (w - x) * p), 0, style->text, nullptr);
    widget_rect_store(&slider->rect, origin, scale, width);
}

void widget_text_cursor_layout(MenuPrims *prims, float x, const TextFieldWidget *field, float r, float g,
                               float b, int position)
{
    const char *text = field->buffer;
    // A position equal to the length is allowed: it is the place after the last character.
    if (!text || position < 0 || (size_t)position > strlen(text))
        return;
    float cx = x + font_text_width_n(&g_font, text, (size_t)position);
    unsigned char at = (unsigned char)text[position];
    // At the end of the text there is no glyph to measure, so the cursor is as wide as a space.
    float w = g_font.glyph_width[at ? at : ' '];
    // Top edge first: the quad winds counter-clockwise as every other menu quad does.
    prim_add(prims, MENU_PRIM_SOLID, cx, 1, cx + w, 0, Rgba{r, g, b, 1}, nullptr);
}

void widget_text_field_layout(MenuPrims *prims, TextFieldWidget *field, int highlighted,
                              const float origin[2], const float scale[2], float width, float align,
                              float label_fraction)
{
    float b = g_widget_border, f = label_fraction;
    const WidgetStyle *style = highlighted ? &g_style_highlight : &g_style_normal;
    menu_text_box_layout(prims, 0, field->label, g_style_label.text, g_style_label.box, f * width - b,
                         align);
    float x = f * width + b, a = (1 - f) * width - b;
    // The cursor goes in after the box and before the text, since it is unblended and would
    // otherwise cover the character it stands on.
    prim_framed_box(prims, x, x + a, style->box);
    if (highlighted)
        widget_text_cursor_layout(prims, x, field, 0.5f, 0.5f, 0.5f, field->cursor);
    // Starts at the box's left edge, as align applies only to the label. It points at the field's
    // own buffer, so an edit made before drawing would show.
    prim_add(prims, MENU_PRIM_TEXT, x, 0, 0, 0, style->text, field->buffer ? field->buffer : "");
    widget_rect_store(&field->rect, origin, scale, width);
}
