// The pointer against widget rectangles, activation, the key handlers of choices,
// sliders and text fields, and the setters by name.
#include "ui/widgets.h"

#include "tests/ui/ui_fixture.h"
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Another suite name for UiFixture: the tests below may change the pointer, the menu keys and the
// type-ahead freely, as the fixture restores them after each test.
typedef UiFixture WidgetInput;

TEST_F(WidgetInput, HoverIsStrictlyInside)
{
    // The first two points are the outermost pixels that still count as inside; the next four lie
    // on the left, right, top and bottom edge in turn, and the last is clear of the rectangle.
    WidgetRect rect = {10, 20, 30, 40};
    struct Case {
        int x, y, inside;
    } cases[] = {{11, 21, 1}, {29, 39, 1}, {10, 25, 0}, {30, 25, 0}, {20, 20, 0}, {20, 40, 0}, {5, 25, 0}};
    for (const auto &c : cases) {
        g_cursor_x = c.x;
        g_cursor_y = c.y;
        EXPECT_EQ(widget_rect_hover(&rect), c.inside) << c.x << "," << c.y;
    }
    // A hidden rectangle has its corners at -1, so a pointer at (-1, -1) is right on it, and only
    // the strict comparison keeps it from hovering.
    WidgetRect hidden;
    widget_rect_hide(&hidden);
    g_cursor_x = g_cursor_y = -1;
    EXPECT_EQ(widget_rect_hover(&hidden), 0);

    WidgetRect a = {0, 0, 10, 10}, b = {5, 5, 50, 50}, c = {100, 100, 200, 200};
    // The list ends at the null pointer. At 7 the pointer is inside both a and b and the earlier
    // one wins; at 20 only b holds it; 99 is one pixel short of c.
    const WidgetRect *rects[] = {&a, &b, &c, nullptr};
    g_cursor_x = g_cursor_y = 7;
    EXPECT_EQ(widget_hover_index(rects), 0);
    g_cursor_x = g_cursor_y = 20;
    EXPECT_EQ(widget_hover_index(rects), 1);
    g_cursor_x = g_cursor_y = 99;
    EXPECT_EQ(widget_hover_index(rects), -1);
}

// Enter, keypad Enter and the blank activate a button wherever the pointer is, here at (0, 0)
// outside it. A click needs the pointer strictly inside, so the left edge at x 10 and the bottom
// edge at y 30 do not count.
TEST_F(WidgetInput, Activation)
{
    ButtonWidget button = {"Race", {10, 10, 50, 30}};
    struct Case {
        int key, x, y, activated;
    } cases[] = {
        {KEY_ENTER, 0, 0, 1},  {KEY_KEYPAD_ENTER, 0, 0, 1}, {' ', 0, 0, 1},     {KEY_CLICK, 20, 20, 1},
        {KEY_CLICK, 10, 20, 0}, {KEY_CLICK, 20, 30, 0},     {KEY_CLICK, 5, 5, 0}, {KEY_RIGHT, 20, 20, 0},
        {'a', 20, 20, 0},       {0, 20, 20, 0},
    };
    for (const auto &c : cases) {
        g_cursor_x = c.x;
        g_cursor_y = c.y;
        EXPECT_EQ(widget_activated(&button, c.key), c.activated) << c.key << " " << c.x << "," << c.y;
    }
    // A menu key whose name did not resolve (code 0) matches nothing.
    g_menu_keys[MENU_KEY_ENTER] = 0;
    // The pointer still stands at (20, 20) inside the button from the last case, so key 0 is
    // turned down for itself and not for its position.
    EXPECT_EQ(widget_activated(&button, 0), 0);
}

// One key press and the state expected after it; the steps of a list build on one another.
struct ChoiceStep {
    int key;
    int index;           // after the key
    const char *typed;   // the type-ahead after the key
};

// Sends the keys to one widget in turn and compares after each. The owner check holds for keys
// that change nothing too: a choice takes over the type-ahead with whatever key it is given.
static void run_choice(ChoiceWidget *choice, const std::vector<ChoiceStep> &steps)
{
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        widget_choice_key(choice, steps[i].key);
        EXPECT_EQ(choice->index, steps[i].index);
        EXPECT_STREQ(g_typeahead, steps[i].typed);
        EXPECT_EQ(g_typeahead_owner, choice);
    }
}

// Each case's widget dies at the end of its block, and the next case's widget
// may be made at the same address: were it still named the type-ahead's owner,
// the new widget would take over the old type-ahead (optimised builds reuse the
// stack slot, sanitized ones do not). The game's widgets live for the whole run.
struct TypeaheadOwnerForget {
    // Declared ahead of the widget in each block, so it runs after the widget's end; it only
    // clears the globals and does not touch the widget.
    ~TypeaheadOwnerForget()
    {
        g_typeahead_owner = nullptr;
        g_typeahead[0] = 0;
    }
};

TEST_F(WidgetInput, ChoiceKeysAndTypeAhead)
{
    const char *skills[] = {"Novice", "Amateur", "Expert"};
    {
        SCOPED_TRACE("type e, x, q");
        TypeaheadOwnerForget forget;
        ChoiceWidget c = {"Skill", skills, 3, 0, {}};
        // "Novice" itself holds an e, so the first key stays at 0. "ex" is first found in
        // "Expert". "exq" is in no option, so the q is refused and the type-ahead kept. Backspace
        // (8) empties the whole type-ahead, not one character, and leaves the index.
        run_choice(&c, {{'e', 0, "e"}, {'x', 2, "ex"}, {'q', 2, "ex"}, {8, 2, ""}});
    }
    {
        SCOPED_TRACE("tab with an empty type-ahead steps and wraps");
        TypeaheadOwnerForget forget;
        ChoiceWidget c = {"Skill", skills, 3, 1, {}};
        // Tab is key 9. With three options, 1 goes to 2 and then round to 0.
        run_choice(&c, {{9, 2, ""}, {9, 0, ""}});
    }
    {
        SCOPED_TRACE("tab goes to the next option holding the type-ahead");
        TypeaheadOwnerForget forget;
        ChoiceWidget c = {"Skill", skills, 3, 0, {}};
        // "a": Amateur holds it; tab from Amateur finds no other, back to Amateur
        // after a full round; "t": Amateur and Expert.
        run_choice(&c, {{'a', 1, "a"}, {9, 1, "a"}, {'t', 1, "at"}, {8, 1, ""}, {'t', 1, "t"},
                        {9, 2, "t"}, {9, 1, "t"}});
    }
    {
        SCOPED_TRACE("tab without any match ends one past the start");
        TypeaheadOwnerForget forget;
        const char *words[] = {"one", "two", "six"};
        ChoiceWidget c = {"W", words, 3, 0, {}};
        // Set by hand because it could not be typed: no option holds a z, so the key would be
        // refused. The search then goes round without a match, and the index ends at 1 with the
        // type-ahead kept.
        strcpy(g_typeahead, "zz");
        g_typeahead_owner = &c;
        run_choice(&c, {{9, 1, "zz"}});
    }
    {
        SCOPED_TRACE("the blank is typed, not a step");
        TypeaheadOwnerForget forget;
        const char *maps[] = {"Big Hill", "Sand Pit", "Mud Bath"};
        ChoiceWidget c = {"Track", maps, 3, 0, {}};
        // "d" moves from "Big Hill" to "Sand Pit", which also holds "d "; "d b" is found in "Mud
        // Bath" whatever the case. On a button the blank activates, but here it has to reach the
        // type-ahead, or options of several words could not be searched.
        run_choice(&c, {{'d', 1, "d"}, {' ', 1, "d "}, {'b', 2, "d b"}, {'X', 2, "d b"}});
    }
    {
        SCOPED_TRACE("navigation keys empty the type-ahead and step with wrapping");
        TypeaheadOwnerForget forget;
        // Has a real rectangle, unlike the choices above, because the click step needs the pointer
        // inside it.
        ChoiceWidget c = {"Skill", skills, 3, 0, {0, 0, 100, 20}};
        g_cursor_x = 50;
        g_cursor_y = 10;
        // Right, both Enter keys and a click step forward, left steps back, and both directions
        // wrap: 2 to 0 and 0 to 2. Up, an unbound key code and a code beyond ASCII leave the index
        // alone.
        run_choice(&c, {{'m', 1, "m"}, {KEY_RIGHT, 2, ""}, {KEY_ENTER, 0, ""}, {KEY_KEYPAD_ENTER, 1, ""},
                        {KEY_LEFT, 0, ""}, {KEY_LEFT, 2, ""}, {KEY_CLICK, 0, ""}, {KEY_UP, 0, ""},
                        {0x1000 + 50, 0, ""}, {200, 0, ""}});
        g_cursor_x = 100; // on the edge: the click does nothing
        run_choice(&c, {{KEY_CLICK, 0, ""}});
    }
    {
        SCOPED_TRACE("another choice taking a key empties the type-ahead");
        TypeaheadOwnerForget forget;
        ChoiceWidget a = {"A", skills, 3, 0, {}}, b = {"B", skills, 3, 0, {}};
        // Typing x also moves a to "Expert"; b must neither inherit that text nor move when it
        // gets its first key.
        widget_choice_key(&a, 'x');
        EXPECT_STREQ(g_typeahead, "x");
        run_choice(&b, {{KEY_DOWN, 0, ""}});
    }
    {
        SCOPED_TRACE("the type-ahead stops at 255 characters");
        TypeaheadOwnerForget forget;
        // The option is longer than the limit, so each of the 300 keys would still match; it is
        // the size of the buffer that stops the typing, not a failed search.
        std::string long_option(400, 'w');
        const char *options[] = {long_option.c_str()};
        ChoiceWidget c = {"L", options, 1, 0, {}};
        for (int i = 0; i < 300; i++)
            widget_choice_key(&c, 'w');
        EXPECT_EQ(strlen(g_typeahead), (size_t)TYPEAHEAD_MAX);
    }
    {
        SCOPED_TRACE("a choice without options changes nothing");
        TypeaheadOwnerForget forget;
        // With a count of 0 and no option array, wrapping by the count would divide by zero and a
        // search would read through null; these four keys take both ways.
        ChoiceWidget c = {"E", nullptr, 0, 0, {}};
        for (int key : {9, (int)'a', (int)KEY_RIGHT, (int)KEY_LEFT})
            widget_choice_key(&c, key);
        EXPECT_EQ(c.index, 0);
    }
}

// typeahead_find gives the offset of the last occurrence or -1: "an" is in "banana" at 1 and 3, so
// 3. An empty search text is found at the very end, offset 6, and one longer than the option not
// at all.
TEST_F(WidgetInput, TypeAheadSearchIgnoresCaseAndTakesTheLast)
{
    EXPECT_EQ(typeahead_find("Expert", "pe"), 2);
    EXPECT_EQ(typeahead_find("Expert", "PE"), 2);
    EXPECT_EQ(typeahead_find("banana", "an"), 3);
    EXPECT_EQ(typeahead_find("banana", ""), 6);
    EXPECT_EQ(typeahead_find("ab", "abc"), -1);
    EXPECT_EQ(typeahead_find("", "a"), -1);
}

// A 0..1 slider stepping 0.05 whose bar runs from pixel 100 to 300, inside a
// widget from 0 to 300.
static SliderWidget test_slider()
{
    return SliderWidget{"Volume", 0.5, 0.05, 0, 1, {0, 0, 300, 20}, 100, 300};
}

// The pixel is turned into a share of the bar and then rounded to a step: (174 - 100) / 200 =
// 0.37, and the nearest multiple of 0.05 is 0.35. Up to 15 pixels left of the bar still count and
// give the minimum, so that end is easy to hit; at 16 the click is ignored. The arrow keys add or
// take one step and stop at the ends of the range.
TEST_F(WidgetInput, SliderKeysAndClicks)
{
    struct Case {
        const char *what;
        int key, x;
        double start, expect;
    } cases[] = {
        {"click at 37%", KEY_CLICK, 174, 0.5, 0.35},
        {"drag at 37%", WIDGET_KEY_DRAG, 174, 0.5, 0.35},
        {"click at the bar's end", KEY_CLICK, 299, 0.5, 1},
        {"10 pixels left of the bar", KEY_CLICK, 90, 0.5, 0},
        {"15 pixels left of the bar", KEY_CLICK, 85, 0.5, 0},
        {"16 pixels left of the bar", KEY_CLICK, 84, 0.5, 0.5},
        {"right of the widget", KEY_CLICK, 305, 0.5, 0.5},
        {"another key over the bar", 'a', 174, 0.5, 0.5},
        {"left", KEY_LEFT, 0, 0.5, 0.45},
        {"right", KEY_RIGHT, 0, 0.5, 0.55},
        {"left at the minimum", KEY_LEFT, 0, 0.02, 0},
        {"right at the maximum", KEY_RIGHT, 0, 0.99, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh slider for each case, so no result depends on the one before.
        SliderWidget s = test_slider();
        s.value = c.start;
        g_cursor_x = c.x;
        g_cursor_y = 10;
        widget_slider_key(&s, c.key);
        // Sums and multiples of 0.05 are not exact in binary, hence the tolerance.
        EXPECT_NEAR(s.value, c.expect, 1e-9);
    }
    // Outside the widget's rows nothing reacts.
    SliderWidget s = test_slider();
    g_cursor_x = 174;
    // The bottom edge of the rectangle, which is outside by the strict rule of widget_rect_hover.
    g_cursor_y = 20;
    widget_slider_key(&s, KEY_CLICK);
    EXPECT_EQ(s.value, 0.5);
}

TEST_F(WidgetInput, SliderWithoutRangeStepOrBar)
{
    g_cursor_x = 174;
    g_cursor_y = 10;
    SliderWidget s = test_slider();
    // The share along the bar would be 5 / 0 here; the expected result is the minimum.
    s.bar_end = s.bar_start; // a bar of no width
    g_cursor_x = 105;
    widget_slider_key(&s, KEY_CLICK);
    EXPECT_EQ(s.value, 0);
    g_cursor_x = 174;
    s = test_slider();
    s.step = 0; // no step: the click sets the value it lands on
    widget_slider_key(&s, KEY_CLICK);
    EXPECT_NEAR(s.value, 0.37, 1e-9);
    // Adding a step of 0 leaves the value where the click put it.
    widget_slider_key(&s, KEY_RIGHT);
    EXPECT_NEAR(s.value, 0.37, 1e-9);
    s = test_slider();
    // The value 0.5 now lies outside the range, and the click brings it to the only value allowed.
    s.min = s.max = 1;
    widget_slider_key(&s, KEY_CLICK);
    EXPECT_EQ(s.value, 1);
}

struct FieldStep {
    int key;
    const char *text; // after the key
    int cursor;
};

// Runs the keys in order on one field. The last check guards the byte at max_length: a buffer
// needs max_length + 1 bytes, and typing into a full field must not overwrite the terminator
// there.
static void run_field(TextFieldWidget *field, const std::vector<FieldStep> &steps)
{
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i));
        widget_text_field_key(field, steps[i].key);
        EXPECT_STREQ(field->buffer, steps[i].text);
        EXPECT_EQ(field->cursor, steps[i].cursor);
        EXPECT_EQ(field->buffer[field->max_length], 0);
    }
}

TEST_F(WidgetInput, TextFieldKeys)
{
    // Eight characters and the terminator. The first text fills it whole and so sets buffer[8] to
    // 0, which the later, shorter copies leave in place.
    char buffer[9];
    {
        SCOPED_TRACE("full field, cursor at the end, then insert at 0");
        strcpy(buffer, "abcdefgh");
        TextFieldWidget f = {"Name", 8, buffer, 8, 1, {}};
        // At the end of a full field there is no room to insert, so x is dropped.
        run_field(&f, {{'x', "abcdefgh", 8}, {KEY_RIGHT, "abcdefgh", 8}});
        f.cursor = 0;
        // Inserting further in does work when full: the text moves right and its last character,
        // the h, falls off.
        run_field(&f, {{'x', "xabcdefg", 1}, {KEY_LEFT, "xabcdefg", 0}, {KEY_LEFT, "xabcdefg", 0}});
    }
    {
        SCOPED_TRACE("insert, backspace, delete, arrows");
        strcpy(buffer, "ace");
        TextFieldWidget f = {"Name", 8, buffer, 1, 1, {}};
        // The new character goes in at the cursor, so b lands between a and c. Key 8 removes the
        // character before the cursor and 127 the one at it; at the start and the end respectively
        // they do nothing.
        run_field(&f, {{'b', "abce", 2},
                       {KEY_RIGHT, "abce", 3},
                       {'d', "abcde", 4},
                       {8, "abce", 3},
                       {127, "abc", 3},
                       {127, "abc", 3},
                       {KEY_LEFT, "abc", 2},
                       {KEY_LEFT, "abc", 1},
                       {KEY_LEFT, "abc", 0},
                       {8, "abc", 0},
                       {127, "bc", 0},
                       {' ', " bc", 1}});
    }
    {
        SCOPED_TRACE("overwrite replaces, and appends at the end");
        strcpy(buffer, "abc");
        // A limit of 4 and insert mode off: X and Y replace b and c, Z is appended as the cursor
        // has reached the end, and W finds the field full.
        TextFieldWidget f = {"Name", 4, buffer, 1, 0, {}};
        run_field(&f, {{'X', "aXc", 2}, {'Y', "aXY", 3}, {'Z', "aXYZ", 4}, {'W', "aXYZ", 4}});
    }
    {
        SCOPED_TRACE("what cannot be typed changes nothing");
        strcpy(buffer, "ab");
        TextFieldWidget f = {"Name", 8, buffer, 1, 1, {}};
        run_field(&f, {{27, "ab", 1}, {13, "ab", 1}, {200, "ab", 1}, {0x1000 + 30, "ab", 1},
                       {KEY_UP, "ab", 1}, {1000, "ab", 1}});
    }
    {
        SCOPED_TRACE("a cursor set past the text comes back to its end");
        strcpy(buffer, "ab");
        // Cursor 7 is beyond the two characters; it is first pulled back to 2, so backspace
        // removes the b instead of working outside the text.
        TextFieldWidget f = {"Name", 8, buffer, 7, 1, {}};
        run_field(&f, {{8, "a", 1}});
    }
}

TEST_F(WidgetInput, SettersByName)
{
    const char *options[] = {"No", "Yes", "Always"};
    ChoiceWidget c = {"Compress Textures", options, 3, 1, {}};
    // Returns 1 when an option was set. The name must match whole and in case; after a miss the
    // old index stays, as the check for 2 below shows.
    EXPECT_EQ(widget_choice_set_by_name(&c, "Always"), 1);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(widget_choice_set_by_name(&c, "always"), 0);
    EXPECT_EQ(widget_choice_set_by_name(&c, "Alway"), 0);
    EXPECT_EQ(widget_choice_set_by_name(&c, ""), 0);
    EXPECT_EQ(c.index, 2);

    // Numbers beyond the range are accepted and clamped, infinity too, and text after the number
    // is ignored. "nan" is refused: it compares false with both limits, so clamping could not
    // catch it. The starting value 0.4 shows that a refused text changes nothing.
    struct SliderCase {
        const char *text;
        int ok;
        double value;
    } sliders[] = {
        {"0.25", 1, 0.25}, {"2.5", 1, 1},  {"-3", 1, 0},   {"0.5 extra", 1, 0.5}, {" 0.75", 1, 0.75},
        {"abc", 0, 0.4},   {"", 0, 0.4},   {"nan", 0, 0.4}, {"inf", 1, 1},
    };
    for (const auto &s : sliders) {
        SCOPED_TRACE(s.text);
        SliderWidget w = {"V", 0.4, 0.05, 0, 1, {}, 0, 0};
        EXPECT_EQ(widget_slider_set_text(&w, s.text), s.ok);
        EXPECT_EQ(w.value, s.value);
    }

    char buffer[6];
    // Filled with z so that each zero found later was written by the setter and is not left over.
    memset(buffer, 'z', sizeof buffer);
    TextFieldWidget f = {"Name", 5, buffer, 4, 1, {}};
    EXPECT_EQ(widget_text_field_set(&f, "Rider One"), 1);
    EXPECT_STREQ(buffer, "Rider");
    // The text was cut to five characters, and cursor 4 still lies within it.
    EXPECT_EQ(f.cursor, 4);
    EXPECT_EQ(widget_text_field_set(&f, "ab"), 1);
    // The rest of the buffer is cleared, not just ended, so nothing of "Rider" stays behind the
    // new text.
    EXPECT_EQ(memcmp(buffer, "ab\0\0\0\0", 6), 0);
    // The cursor follows the shorter text, so backspace stays inside it.
    EXPECT_EQ(f.cursor, 2);
    widget_text_field_key(&f, 8);
    EXPECT_STREQ(buffer, "a");
}
