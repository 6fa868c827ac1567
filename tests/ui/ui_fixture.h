// The game state the widget tests change (pointer, menu keys, view, type-ahead,
// g_font), put back when each test ends.
#pragma once

#include "ui/screen.h"
#include "tests/render/font_fixture.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Key codes the tests bind to the menu keys.
enum {
    KEY_UP = 0x1000 + 72,
    KEY_DOWN = 0x1000 + 80,
    KEY_LEFT = 0x1000 + 75,
    KEY_RIGHT = 0x1000 + 77,
    KEY_ENTER = 0x1000 + 28,
    KEY_KEYPAD_ENTER = 0x1000 + 156,
    KEY_CLICK = 0x2000,
};

struct UiFixture : ::testing::Test {
    int32_t saved_keys[12];
    int32_t saved_cursor[2];
    int32_t saved_view[2];
    float saved_tan[2];
    char saved_typeahead[TYPEAHEAD_MAX + 1];
    const ChoiceWidget *saved_owner;
    ScopedFont font{&g_font};

    UiFixture()
    {
        memcpy(saved_keys, g_menu_keys, sizeof saved_keys);
        saved_cursor[0] = g_cursor_x;
        saved_cursor[1] = g_cursor_y;
        saved_view[0] = g_view_width;
        saved_view[1] = g_view_height;
        saved_tan[0] = g_view_tan_x;
        saved_tan[1] = g_view_tan_y;
        memcpy(saved_typeahead, g_typeahead, sizeof saved_typeahead);
        saved_owner = g_typeahead_owner;
        const int32_t keys[12] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_ENTER, KEY_KEYPAD_ENTER,
                                  0x1000 + 1, 0x1000 + 197, KEY_CLICK, 0x2002, 0x1000 + 201,
                                  0x1000 + 209};
        memcpy(g_menu_keys, keys, sizeof keys);
        g_typeahead[0] = 0;
        g_typeahead_owner = nullptr;
        font_install_uniform(&g_font, 8, 16); // every glyph and the blank 0.5 wide
    }
    ~UiFixture() override
    {
        memcpy(g_menu_keys, saved_keys, sizeof saved_keys);
        g_cursor_x = saved_cursor[0];
        g_cursor_y = saved_cursor[1];
        g_view_width = saved_view[0];
        g_view_height = saved_view[1];
        g_view_tan_x = saved_tan[0];
        g_view_tan_y = saved_tan[1];
        memcpy(g_typeahead, saved_typeahead, sizeof saved_typeahead);
        g_typeahead_owner = saved_owner;
    }
};

// The view tangents a perspective of this size and field of view sets.
inline void view_tangents(int width, int height, float fov, float *tan_x, float *tan_y)
{
    float t = tanf(fov * 3.14159265f / 360);
    if ((float)width / height > 4.0f / 3.0f) {
        *tan_y = 0.75f * t;
        *tan_x = *tan_y * width / height;
    } else {
        *tan_x = t;
        *tan_y = *tan_x * height / width;
    }
}
