// The input half of the menu toolkit: the pointer against the rectangles the
// widgets stored when drawn, button activation, and the key handling of choices
// (with a type-ahead search), sliders and text fields.
#include "ui/widgets.h"

#include "ui/screen.h"

#include <cctype>
#include <cmath>
#include <cstring>

// One search text shared by the choices; the owner says which of them it belongs to.
char g_typeahead[TYPEAHEAD_MAX + 1];
const ChoiceWidget *g_typeahead_owner;

// A menu key name that did not resolve leaves its code 0, which matches no key.
static int is_menu_key(int key, int which)
{
    return g_menu_keys[which] != 0 && key == g_menu_keys[which];
}

// Characters that can be typed: the printable set of the C locale.
static int is_typed_character(int key)
{
    return key >= 32 && key <= 126;
}

// The edges themselves do not count: a rectangle from 10 to 20 is hit from 11 to 19. y0 is the
// upper edge, as client y runs down.
int widget_rect_hover(const WidgetRect *rect)
{
    return rect->x0 < g_cursor_x && g_cursor_x < rect->x1 && rect->y0 < g_cursor_y &&
           g_cursor_y < rect->y1;
}

// The list ends with a null pointer. Where rectangles overlap, the earlier one wins.
int widget_hover_index(const WidgetRect *const *rects)
{
    for (int i = 0; rects[i]; i++)
        if (widget_rect_hover(rects[i]))
            return i;
    return -1;
}

// Enter and space count wherever the pointer is, so the caller must pass them only to the button
// meant to get them; a click also needs the pointer inside.
int widget_activated(const ButtonWidget *button, int key)
{
    if (is_menu_key(key, MENU_KEY_ENTER) || is_menu_key(key, MENU_KEY_KEYPAD_ENTER) || key == ' ')
        return 1;
    return is_menu_key(key, MENU_KEY_CLICK) && widget_rect_hover(&button->rect);
}

int typeahead_find(const char *option, const char *text)
{
    size_t n = strlen(option), m = strlen(text);
    // Must come first, because n - m is unsigned and would wrap.
    if (m > n)
        return -1;
    // Runs from the last possible place down to 0, so the first hit is the last occurrence. For
    // "ab" in "abcab" it starts at 5 - 2 = 3 and returns 3.
    for (size_t at = n - m + 1; at-- > 0;) {
        size_t i = 0;
        while (i < m && tolower((unsigned char)option[at + i]) == tolower((unsigned char)text[i]))
            i++;
        if (i == m)
            return (int)at;
    }
    return -1;
}

// A missing table or entry reads as an empty string, which only an empty type-ahead matches.
static const char *choice_option(const ChoiceWidget *choice, int index)
{
    const char *option = choice->options ? choice->options[index] : nullptr;
    return option ? option : "";
}

static int choice_matches(const ChoiceWidget *choice, int index)
{
    return typeahead_find(choice_option(choice, index), g_typeahead) >= 0;
}

// The count must be positive. The remainder keeps the sign of the index, so -1 with a count of 5
// stays -1 and becomes 4.
static int wrap_index(int index, int count)
{
    index %= count;
    return index < 0 ? index + count : index;
}

// From the index on, the first option holding the type-ahead (up to count steps);
// 1 when one was found.
static int choice_seek(ChoiceWidget *choice)
{
    // The index must start in range, as it is used to read the options. Without a match it goes
    // full circle and ends where it began.
    for (int i = 0; i < choice->count; i++) {
        if (choice_matches(choice, choice->index))
            return 1;
        choice->index = wrap_index(choice->index + 1, choice->count);
    }
    return 0;
}

void widget_choice_key(ChoiceWidget *choice, int key)
{
    if (g_typeahead_owner != choice) {
        g_typeahead_owner = choice;
        g_typeahead[0] = 0;
    }
    if (key == WIDGET_KEY_BACKSPACE) {
        g_typeahead[0] = 0;
        return;
    }
    if (choice->count <= 0)
        return;
    if (key == WIDGET_KEY_TAB) {
        // Steps off the current option first, or the seek would stop on it again. If it is the
        // only match, the seek comes back round to it.
        choice->index = wrap_index(choice->index + 1, choice->count);
        choice_seek(choice);
        return;
    }
    if (is_typed_character(key)) {
        size_t length = strlen(g_typeahead);
        if (length >= TYPEAHEAD_MAX)
            return;
        g_typeahead[length] = (char)key;
        g_typeahead[length + 1] = 0;
        // Brings a stray index into range before choice_seek reads the options with it.
        choice->index = wrap_index(choice->index, choice->count);
        // A character that leaves no option matching is taken back, so the type-ahead keeps its
        // last text that matched.
        if (!choice_seek(choice))
            g_typeahead[length] = 0;
        return;
    }
    if (is_menu_key(key, MENU_KEY_ENTER) || is_menu_key(key, MENU_KEY_KEYPAD_ENTER) ||
        is_menu_key(key, MENU_KEY_RIGHT) ||
        (is_menu_key(key, MENU_KEY_CLICK) && widget_rect_hover(&choice->rect))) {
        g_typeahead[0] = 0;
        choice->index++;
    } else if (is_menu_key(key, MENU_KEY_LEFT)) {
        g_typeahead[0] = 0;
        choice->index--;
    }
    // Left from index 0 gives -1 and lands on the last option. Keys that do nothing also pass
    // here, so a stray index is corrected.
    if (choice->index < 0)
        choice->index = choice->count - 1;
    if (choice->index >= choice->count)
        choice->index = 0;
}

// Compares as floats, so a value that differs from a limit only beyond float precision is left
// alone.
static double slider_clamp(const SliderWidget *slider, double value)
{
    if ((float)value < (float)slider->min)
        value = slider->min;
    if ((float)value > (float)slider->max)
        value = slider->max;
    return value;
}

void widget_slider_key(SliderWidget *slider, int key)
{
    double value;
    if (is_menu_key(key, MENU_KEY_LEFT))
        value = slider->value - slider->step;
    else if (is_menu_key(key, MENU_KEY_RIGHT))
        value = slider->value + slider->step;
    else if ((is_menu_key(key, MENU_KEY_CLICK) || key == WIDGET_KEY_DRAG) &&
             widget_rect_hover(&slider->rect) && g_cursor_x >= slider->bar_start - 15 &&
             g_cursor_x <= slider->bar_end + 15) {
        double bar = (double)slider->bar_end - slider->bar_start;
        // A bar of no width puts every click at its start.
        double at = bar > 0 ? (g_cursor_x - slider->bar_start) / bar : 0;
        double range = slider->max - slider->min;
        // Rounds to the nearest step counted from min. With a bar from 100 to 300, a range of 0 to
        // 10 and a step of 2.5, the pointer at 190 gives 0.45, then floor(1.8 + 0.5) = 2 steps, so
        // 5. Left of the bar the result falls below min and the clamp below corrects it.
        if (slider->step > 0)
            value = slider->min + slider->step * floor(at * range / slider->step + 0.5);
        else
            value = slider->min + at * range;
    } else
        return;
    slider->value = slider_clamp(slider, value);
}

// The buffer must hold max_length + 1 bytes.
void widget_text_field_key(TextFieldWidget *field, int key)
{
    char *text = field->buffer;
    if (!text || field->max_length < 0)
        return;
    int length = (int)strlen(text);
    // The cursor never stands past the text, whatever set it.
    if (field->cursor > length)
        field->cursor = length;
    if (field->cursor < 0)
        field->cursor = 0;
    int at = field->cursor;
    if (is_menu_key(key, MENU_KEY_LEFT)) {
        field->cursor = at > 0 ? at - 1 : 0;
    } else if (is_menu_key(key, MENU_KEY_RIGHT)) {
        field->cursor = at < length ? at + 1 : length;
    } else if (key == WIDGET_KEY_BACKSPACE) {
        if (at > 0) {
            // The extra byte is the terminator. In "abcd" with the cursor at 2, three bytes move
            // down, giving "acd" with the cursor at 1.
            memmove(text + at - 1, text + at, (size_t)(length - at + 1));
            field->cursor = at - 1;
        }
    } else if (key == WIDGET_KEY_DELETE) {
        if (at < length)
            memmove(text + at, text + at + 1, (size_t)(length - at));
    } else if (is_typed_character(key) && at < field->max_length) {
        if (field->insert) {
            // In a full field the last character drops off. With a maximum of 5, typing X at 1 in
            // "hello" moves "ell" up one place and gives "hXell".
            int kept = length + 1 > field->max_length ? field->max_length : length + 1;
            memmove(text + at + 1, text + at, (size_t)(kept - at - 1));
            text[kept] = 0;
        } else if (at == length) {
            // Overwriting at the end lengthens the text, and the character is about to replace the
            // old terminator.
            text[at + 1] = 0;
        }
        text[at] = (char)key;
        field->cursor = at + 1;
    }
}
