// Menu frames and the boxes, bars and texts of every widget kind.
#include "ui/widgets.h"

#include "render/text.h"
#include "tests/ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <string>

// The fixture's font makes every glyph 0.5 wide, so the text widths below are half the number of
// characters.
typedef UiFixture WidgetLayout;

struct FrameCase {
    int width, height;
    float fov;
    // In whole pixels from the view's top-left corner, y down.
    WidgetRect first_line; // a full widget at origin x 0 on the menu's first line
};

// Follows one widget from menu units to pixels for several view shapes. The field of view changes
// the tangents but must not change the pixels, so cases that differ in it alone share their
// rectangle.
TEST_F(WidgetLayout, MenuAreaIsACentred4By3)
{
    const FrameCase cases[] = {
        // 16:9: side margins of (1920 - 1440) / 2.
        {1920, 1080, 45, {240, 0, 1050, 54}},
        {1920, 1080, 60, {240, 0, 1050, 54}},
        {1920, 1080, 110, {240, 0, 1050, 54}},
        {1920, 1200, 75, {160, 0, 1060, 60}},
        // 4:3 fills the view.
        {1024, 768, 60, {0, 0, 576, 38}},
        // 5:4: margins above and below of (1024 - 960) / 2.
        {1280, 1024, 60, {0, 32, 720, 80}},
        {1280, 1024, 90, {0, 32, 720, 80}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " fov " +
                     std::to_string(c.fov));
        float tx, ty;
        view_tangents(c.width, c.height, c.fov, &tx, &ty);
        MenuFrame frame;
        menu_frame(20, 0, 0, tx, ty, c.width, c.height, &frame);
        // Widgets reach from their origin one unit up, so the first line has its origin one unit
        // below the area's top.
        float origin[2] = {frame.origin[0], frame.origin[1] - 1};
        WidgetRect rect;
        widget_rect_store(&rect, origin, frame.scale, g_widget_width);
        EXPECT_EQ(rect.x0, c.first_line.x0);
        EXPECT_EQ(rect.y0, c.first_line.y0);
        EXPECT_EQ(rect.x1, c.first_line.x1);
        EXPECT_EQ(rect.y1, c.first_line.y1);
        // The matrix maps menu unit (0, 0) to the area's top-left corner on z = -1:
        // on screen that is origin x scale from the view's top-left corner.
        float area_left = frame.translate[0], area_top = frame.translate[1];
        // On z = -1 the view reaches from -tx to tx. At 16:9 the area's left edge is at -0.75 tx,
        // so (1 - 0.75) / 2 x 1920 = 240 pixels.
        float px_left = (area_left + tx) / (2 * tx) * c.width;
        // Measured from the top, because pixels count downwards and view y upwards.
        float px_top = (ty - area_top) / (2 * ty) * c.height;
        EXPECT_NEAR(px_left, frame.origin[0] * frame.scale[0], 0.01);
        EXPECT_NEAR(px_top, frame.origin[1] * frame.scale[1], 0.01);
        // The area's height is the view's whole height, or three quarters of its width where that
        // is less.
        EXPECT_NEAR(frame.unit * 20, fminf(2 * ty, 2 * tx * 0.75f), 1e-5);
        EXPECT_FLOAT_EQ(frame.translate[2], -1);
    }
    // Menu x and y move the origin along.
    float tx, ty;
    view_tangents(1920, 1080, 60, &tx, &ty);
    MenuFrame frame;
    menu_frame(20, 1.5f, -2, tx, ty, 1920, 1080, &frame);
    // The side margin in menu units is 240 / 54 = 40 / 9, and the menu's own x is added to it. A
    // wide view has no margin on top, so y stays -2.
    EXPECT_NEAR(frame.origin[0], 1.5f + 40.0f / 9, 1e-4);
    EXPECT_FLOAT_EQ(frame.origin[1], -2);
    // No view yet: nothing to divide by.
    menu_frame(20, 0, 0, 0, 0, 0, 0, &frame);
    EXPECT_EQ(frame.scale[0], 0);
}

// The corners are compared in order, with the upper edge as y0: the same rectangle given from
// bottom to top would fail. The colour is compared byte for byte, without tolerance.
static void expect_rect(const MenuPrim &p, float x0, float y0, float x1, float y1, Rgba colour)
{
    EXPECT_EQ(p.kind, MENU_PRIM_RECT);
    EXPECT_FLOAT_EQ(p.x0, x0);
    EXPECT_FLOAT_EQ(p.y0, y0);
    EXPECT_FLOAT_EQ(p.x1, x1);
    EXPECT_FLOAT_EQ(p.y1, y1);
    EXPECT_EQ(memcmp(&p.colour, &colour, sizeof colour), 0);
}

static void expect_colour(const Rgba &a, const Rgba &b)
{
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
}

// Fixes the order the other layout tests index by: primitives 0 to 3 are the frame's top, bottom,
// left and right strips, 4 is the box and 5 the text. A change to this order breaks those indices
// as well.
TEST_F(WidgetLayout, TextBoxFrameThenBoxThenText)
{
    MenuPrims prims;
    menu_prims_clear(&prims);
    const float b = g_widget_border;
    Rgba text = {1, 0, 0, 1}, box = {0, 0, 1, 0.5f};
    menu_text_box_layout(&prims, 0, "abcd", text, box, 6, 0.5f);
    ASSERT_EQ(prims.count, 6);
    // The top and bottom strips take in the corners, and the side strips run only between them, so
    // the strips do not overlap.
    expect_rect(prims.prims[0], -b, 1 + b, 6 + b, 1, box);
    expect_rect(prims.prims[1], -b, 0, 6 + b, -b, box);
    expect_rect(prims.prims[2], -b, 1, 0, 0, box);
    expect_rect(prims.prims[3], 6, 1, 6 + b, 0, box);
    // The box reaches over the frame as well, so a translucent colour is laid twice there and the
    // border stands out from the inside.
    expect_rect(prims.prims[4], -b, 1 + b, 6 + b, -b, box);
    EXPECT_EQ(prims.prims[5].kind, MENU_PRIM_TEXT);
    EXPECT_FLOAT_EQ(prims.prims[5].x0, 2); // (6 - 2) x 0.5
    expect_colour(prims.prims[5].colour, text);

    // A label longer than its width widens the box; the rectangle keeps the width.
    ButtonWidget label = {"abcdefghijklmnopqrstuvwxyzabcdefghij", {}};
    // 36 characters are 18 wide against a width of 15.
    menu_prims_clear(&prims);
    float origin[2] = {2, -3}, scale[2] = {10, -10};
    widget_label_layout(&prims, &label, origin, scale, 15, 1, text, box);
    expect_rect(prims.prims[3], 18, 1, 18 + b, 0, box);
    // Alignment 1 would push the text to the right, but a box as wide as its text leaves no room
    // to share out, so it starts at 0.
    EXPECT_FLOAT_EQ(prims.prims[5].x0, 0);
    // x is (2 + 0) x 10 and (2 + 15) x 10; y is (-3 + 1) x -10 = 20 and -3 x -10 = 30. The
    // negative y scale turns menu units, which go up, into pixels, which go down.
    EXPECT_EQ(label.rect.x0, 20);
    EXPECT_EQ(label.rect.y0, 20);
    EXPECT_EQ(label.rect.x1, 170);
    EXPECT_EQ(label.rect.y1, 30);
    widget_rect_hide(&label.rect);
    EXPECT_EQ(label.rect.x0, -1);
    EXPECT_EQ(label.rect.y1, -1);
}

TEST_F(WidgetLayout, ButtonAndToggleStyles)
{
    struct Case {
        // For toggles the lowest bit of the state decides: 1 and 3 are on, 2 is off. A highlighted
        // toggle takes the highlight style whatever its state.
        int toggle, highlighted, state;
        const WidgetStyle *style;
    } cases[] = {
        {0, 0, 0, &g_style_normal},    {0, 1, 0, &g_style_highlight}, {1, 1, 1, &g_style_highlight},
        {1, 0, 1, &g_style_toggle_on}, {1, 0, 3, &g_style_toggle_on}, {1, 0, 2, &g_style_toggle_off},
    };
    float origin[2] = {0, -1}, scale[2] = {40, -40};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.toggle * 100 + c.highlighted * 10 + c.state);
        ButtonWidget button = {"Go", {}};
        MenuPrims prims;
        menu_prims_clear(&prims);
        if (c.toggle)
            widget_toggle_layout(&prims, &button, c.highlighted, origin, scale, 10, 0.5f, c.state);
        else
            widget_button_layout(&prims, &button, c.highlighted, origin, scale, 10, 0.5f);
        expect_colour(prims.prims[4].colour, c.style->box);
        expect_colour(prims.prims[5].colour, c.style->text);
        // "Go" is 1 wide, and half of the remaining 9 is 4.5.
        EXPECT_FLOAT_EQ(prims.prims[5].x0, 4.5f);
    }
}

// Checks the string a choice hands to the text drawing: the chosen option with escape codes around
// the part the type-ahead matches. The marking depends on the global owner and not on the option's
// text alone.
TEST_F(WidgetLayout, ChoiceShowsTheTypeAheadInRed)
{
    const char *options[] = {"Novice", "Amateur", "Expert"};
    ChoiceWidget choice = {"Skill", options, 3, 2, {}};
    char shown[CHOICE_SHOWN_SIZE];
    widget_choice_shown(&choice, shown);
    EXPECT_STREQ(shown, "Expert");
    g_typeahead_owner = &choice;
    strcpy(g_typeahead, "pe");
    widget_choice_shown(&choice, shown);
    EXPECT_STREQ(shown, "Ex\x1b[31mpe\x1b[0mrt");
    // Typed in capitals, the marked part appears as typed: "EX" and not the option's own "Ex".
    strcpy(g_typeahead, "EX");
    widget_choice_shown(&choice, shown);
    EXPECT_STREQ(shown, "\x1b[31mEX\x1b[0mpert");
    // Another choice owning the type-ahead leaves this one plain.
    ChoiceWidget other = choice;
    // The copy has the same options and index, so it is the widget's address alone that decides
    // who owns the type-ahead.
    g_typeahead_owner = &other;
    widget_choice_shown(&choice, shown);
    EXPECT_STREQ(shown, "Expert");

    // The last occurrence is the one marked.
    const char *repeats[] = {"abcabc"};
    // "bc" is at 1 and at 4, and the marking goes to 4, as typeahead_find reports the last place.
    ChoiceWidget r = {"R", repeats, 1, 0, {}};
    g_typeahead_owner = &r;
    strcpy(g_typeahead, "bc");
    widget_choice_shown(&r, shown);
    EXPECT_STREQ(shown, "abca\x1b[31mbc\x1b[0m");

    // A long option is cut, and the escapes still fit beside the longest type-ahead.
    std::string long_option(3000, 'a');
    const char *longs[] = {long_option.c_str()};
    ChoiceWidget l = {"L", longs, 1, 0, {}};
    g_typeahead_owner = &l;
    // The longest type-ahead there can be, matching at the very end of the cut option: the worst
    // case for the size of shown.
    memset(g_typeahead, 'a', TYPEAHEAD_MAX);
    g_typeahead[TYPEAHEAD_MAX] = 0;
    widget_choice_shown(&l, shown);
    // The two escapes add 5 and 4 bytes to the cut option.
    EXPECT_EQ(strlen(shown), (size_t)CHOICE_SHOWN_MAX + 9);
    EXPECT_EQ(memcmp(shown + CHOICE_SHOWN_MAX - TYPEAHEAD_MAX, "\x1b[31m", 5), 0);
    g_typeahead_owner = nullptr;
    choice.index = 3; // outside the options: shows nothing
    widget_choice_shown(&choice, shown);
    EXPECT_STREQ(shown, "");
}

// A choice is two text boxes side by side, the label and the chosen option, six primitives each.
// The split of 0.4 puts the border between them at 0.4 x 10 = 4.
TEST_F(WidgetLayout, ChoiceBoxes)
{
    const char *options[] = {"On", "Off"};
    ChoiceWidget choice = {"Sound", options, 2, 1, {}};
    MenuPrims prims;
    menu_prims_clear(&prims);
    float origin[2] = {1, -2}, scale[2] = {20, -20};
    const float b = g_widget_border;
    widget_choice_layout(&prims, &choice, 1, origin, scale, 10, 0, 0.4f);
    ASSERT_EQ(prims.count, 12);
    // The label's right strip ends at 4 and the option's frame starts there, so the two frames
    // touch without overlapping. Highlighting changes the option's box only; the label keeps its
    // own style.
    expect_rect(prims.prims[3], 4 - b, 1, 4, 0, g_style_label.box);
    expect_colour(prims.prims[5].colour, g_style_label.text);
    expect_rect(prims.prims[6], 4, 1 + b, 10 + b, 1, g_style_highlight.box);
    EXPECT_STREQ(prims.prims[11].text, "Off");
    EXPECT_FLOAT_EQ(prims.prims[11].x0, 4 + b);
    // The rectangle covers both boxes, from 1 x 20 to (1 + 10) x 20, so a click on the label
    // counts for the choice as well.
    EXPECT_EQ(choice.rect.x0, 20);
    EXPECT_EQ(choice.rect.x1, 220);
    EXPECT_EQ(choice.rect.y0, 20);
    EXPECT_EQ(choice.rect.y1, 40);
}

// Label, value and bar share the widget's width, with the split at 0.4 x 15 = 6. The value box is
// at least as wide as "1000.00" and grows with the largest number of the range, so it does not
// change its size while the value moves.
TEST_F(WidgetLayout, SliderValueBoxAndBar)
{
    const float b = g_widget_border;
    float origin[2] = {2, -1}, scale[2] = {10, -10};
    struct Case {
        double min, max, value;
        float value_width; // "1000.00" is 3.5, "20000.00" 4
        // The bar's inside starts one border after the split, at 6.125, and ends at 15. 2.5 of 0
        // to 5 fills half of it; values beyond the range fill it whole or not at all.
        float fill_end;
    } cases[] = {
        {0, 5, 2.5, 3.5f, 6.125f + (15 - 6.125f) * 0.5f},
        {0, 20000, 20000, 4, 15},
        {0, 20000, 30000, 4, 15},
        {1, 5, 0, 3.5f, 6.125f},
        {3, 3, 3, 3.5f, 6.125f}, // no range: an empty bar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        SliderWidget s = {"Vol", c.value, 0.05, c.min, c.max, {}, 0, 0};
        EXPECT_FLOAT_EQ(widget_slider_value_width(&s), c.value_width);
        MenuPrims prims;
        menu_prims_clear(&prims);
        widget_slider_layout(&prims, &s, 0, origin, scale, 15, 0.5f, 0.4f);
        // Six for the label, six for the value, then four frame strips, the box and the filled
        // part of the bar.
        ASSERT_EQ(prims.count, 18);
        float l = 6, v = c.value_width;
        // Label box of l - v - 3b, its right frame ending at l - v - 2b.
        expect_rect(prims.prims[3], l - v - 3 * b, 1, l - v - 2 * b, 0, g_style_label.box);
        EXPECT_FLOAT_EQ(prims.prims[5].x0, (l - v - 3 * b - 1.5f) * 0.5f);
        // Value box at l - v - b, right-aligned "%.2f".
        char value[64];
        snprintf(value, sizeof value, "%.2f", c.value);
        EXPECT_STREQ(prims.prims[11].text, value);
        // For "2.50", which is 2 wide, this is 6 - 0.125 - 2 = 3.875: the text ends where the
        // value box does.
        EXPECT_FLOAT_EQ(prims.prims[11].x0, l - v - b + v - text_width(value));
        expect_rect(prims.prims[6], l - v - 2 * b, 1 + b, l, 1, g_style_label.box);
        // The bar from l + b to the width, framed in the normal box colour.
        expect_rect(prims.prims[16], l, 1 + b, 15 + b, -b, g_style_normal.box);
        expect_rect(prims.prims[17], l + b, 1, c.fill_end, 0, g_style_normal.text);
        // (2 + 6.125) x 10 = 81.25, cut to 81. These pixel ends are what widget_slider_key
        // measures a click against, so they have to agree with the bar drawn.
        EXPECT_EQ(s.bar_start, 81);
        EXPECT_EQ(s.bar_end, 170);
        EXPECT_EQ(s.rect.x1, 170);
    }
}

// A highlighted field is the label's six primitives, the frame and box at 6 to 10, the cursor at
// 11 and the text at 12. The cursor comes before the text so that the character under it stays
// readable.
TEST_F(WidgetLayout, TextFieldAndCursor)
{
    char buffer[9] = "abc";
    TextFieldWidget field = {"Name", 8, buffer, 1, 1, {}};
    const float b = g_widget_border;
    float origin[2] = {0, -1}, scale[2] = {10, -10};
    MenuPrims prims;
    menu_prims_clear(&prims);
    widget_text_field_layout(&prims, &field, 1, origin, scale, 10, 0, 0.5f);
    ASSERT_EQ(prims.count, 13);
    expect_rect(prims.prims[10], 5, 1 + b, 10 + b, -b, g_style_highlight.box);
    // The cursor over the character at 1, grey, its top edge first.
    const MenuPrim &cursor = prims.prims[11];
    EXPECT_EQ(cursor.kind, MENU_PRIM_SOLID);
    // The split is 0.5 x 10 = 5 and the text starts one border later; the single glyph before the
    // cursor adds 0.5.
    EXPECT_FLOAT_EQ(cursor.x0, 5 + b + 0.5f);
    EXPECT_FLOAT_EQ(cursor.x1, 5 + b + 1);
    EXPECT_FLOAT_EQ(cursor.y0, 1);
    EXPECT_FLOAT_EQ(cursor.y1, 0);
    EXPECT_FLOAT_EQ(cursor.colour.r, 0.5f);
    EXPECT_STREQ(prims.prims[12].text, "abc");
    expect_colour(prims.prims[12].colour, g_style_highlight.text);

    // Not highlighted: no cursor.
    menu_prims_clear(&prims);
    widget_text_field_layout(&prims, &field, 0, origin, scale, 10, 0, 0.5f);
    EXPECT_EQ(prims.count, 12);

    // At the end the cursor is a blank wide; past the end nothing.
    menu_prims_clear(&prims);
    // Cursor 3 is just past "abc": three glyphs of 0.5 put it at 1.5. With no character there to
    // take the width from, the blank's is used.
    widget_text_cursor_layout(&prims, 0, &field, 1, 1, 1, 3);
    ASSERT_EQ(prims.count, 1);
    EXPECT_FLOAT_EQ(prims.prims[0].x0, 1.5f);
    EXPECT_FLOAT_EQ(prims.prims[0].x1, 1.5f + g_font.glyph_width[' ']);
    widget_text_cursor_layout(&prims, 0, &field, 1, 1, 1, 4);
    widget_text_cursor_layout(&prims, 0, &field, 1, 1, 1, -1);
    // Positions 4 and -1 lie outside the text and add no primitive, so the count stays at 1.
    EXPECT_EQ(prims.count, 1);
}
