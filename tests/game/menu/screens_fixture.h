// The menu screens' tests: the menu keys as fixed codes, the menu state and
// the start seams saved and put back, and the settings as the program starts.
#pragma once

#include "game/menu/menu.h"
#include "game/shell/shell.h"
#include "tests/game/shell/settings_fixture.h"
#include "track/race_limits.h"
#include "ui/screen.h"

#include <vector>

enum FakeMenuKey {
    KEY_UP = 2001,
    KEY_DOWN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_ENTER,
    KEY_KEYPAD_ENTER,
    KEY_ESC,
    KEY_PAUSE,
    KEY_CLICK,
    KEY_CURSOR_RIGHT,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
};

struct RaceStartCall {
    std::vector<int> lineup;
    int play_demo, record, time_limit, laps, skill;
};

inline std::vector<RaceStartCall> g_race_start_calls;
inline int g_net_leave_calls;

// The menu state a screen test changes, saved on enter and put back on leave.
struct MenuTestState {
    int32_t saved_keys[12] = {};
    int saved_row = 0, saved_screen = 0, saved_changed = 0, saved_cursor[2] = {};
    MenuRaceStartFunction saved_start = nullptr;
    void (*saved_leave)() = nullptr;

    void enter()
    {
        memcpy(saved_keys, g_menu_keys, sizeof saved_keys);
        saved_row = g_menu_row, saved_screen = g_menu_screen, saved_changed = g_menu_screen_changed;
        saved_cursor[0] = g_cursor_x, saved_cursor[1] = g_cursor_y;
        saved_start = g_menu_race_start;
        saved_leave = g_menu_net_leave;
        for (int i = 0; i < 12; i++)
            g_menu_keys[i] = KEY_UP + i;
        g_menu_screen_changed = 0;
        g_menu_row = 0;
        g_race_start_calls.clear();
        g_net_leave_calls = 0;
        g_menu_race_start = [](const int *lineup, int play_demo, int record, int32_t time_limit, int laps,
                               int skill) {
            g_race_start_calls.push_back(
                {std::vector<int>(lineup, lineup + MAX_RIDERS), play_demo, record, time_limit, laps, skill});
        };
        g_menu_net_leave = [] { g_net_leave_calls++; };
        // The pointer far from every widget.
        g_cursor_x = g_cursor_y = -100;
    }
    void leave()
    {
        memcpy(g_menu_keys, saved_keys, sizeof saved_keys);
        g_menu_row = saved_row, g_menu_screen = saved_screen, g_menu_screen_changed = saved_changed;
        g_cursor_x = saved_cursor[0], g_cursor_y = saved_cursor[1];
        g_menu_race_start = saved_start;
        g_menu_net_leave = saved_leave;
    }
};

// Opens a screen on a row, as the dispatcher finds it.
inline void on(int screen, int row)
{
    g_menu_screen = screen;
    g_menu_row = row;
}
inline void press(int code) { menu_handle_event(code); }

class ScreensTest : public SettingsTest {
protected:
    MenuTestState menu;
    void SetUp() override
    {
        SettingsTest::SetUp();
        menu.enter();
    }
    void TearDown() override
    {
        menu.leave();
        SettingsTest::TearDown();
    }
};
