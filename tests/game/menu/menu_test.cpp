// The menus as an event-driven state machine, headless: frames of scripted key
// events through the main loop's event handling, the picker and page lists, the
// pointer, the race screens' start actions against a race-start spy, and the
// console and exit screens' pure parts.
#include "game/menu/menu.h"

#include "editor/editor.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/menu/console.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "ui/screen.h"
#include "game/race/race.h"
#include "game/shell/shell.h"
#include "platform/vesk_window.h"
#include "terrain/terrain.h"
#include "tests/game/shell/settings_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const int KEY_BASE = 0x1000 + 0x300;  // codes no real key has, one per menu key
int key(int which)
{
    return KEY_BASE + which;
}
// SetUp stores the same codes in g_menu_keys, so these constants work whatever keys the settings
// bind.
const int UP = KEY_BASE + MENU_KEY_UP, DOWN = KEY_BASE + MENU_KEY_DOWN, LEFT = KEY_BASE + MENU_KEY_LEFT,
          RIGHT = KEY_BASE + MENU_KEY_RIGHT, ENTER = KEY_BASE + MENU_KEY_ENTER, ESC = KEY_BASE + MENU_KEY_ESC,
          CLICK = KEY_BASE + MENU_KEY_CLICK;

// The arguments of one race start, copied so that a test can check them after the menu has moved
// on.
struct RaceCall {
    std::vector<int> lineup;  // empty for a time trial
    int play_demo, record;
    int32_t ticks;
    int laps, skill;
    // Has to be copied during the call: the menu sets g_play_demo_path back to null once the race
    // has started.
    std::string demo_path;
};
std::vector<RaceCall> g_calls;
int g_leaves;

void race_spy(const int *lineup, int play_demo, int record, int32_t ticks, int laps, int skill)
{
    // A null demo path becomes an empty string, since std::string cannot be built from null.
    RaceCall call{{}, play_demo, record, ticks, laps, skill, g_play_demo_path ? g_play_demo_path : ""};
    if (lineup)
        call.lineup.assign(lineup, lineup + MAX_RIDERS);
    g_calls.push_back(call);
}

void leave_spy()
{
    g_leaves++;
}

// Runs the real menu code with its two ways out, race start and leaving a net game, replaced by
// spies. Tests drive it through frame() and menu_pointer_step() and read the results from the menu
// globals and g_calls.
class MenuTest : public SettingsTest {
protected:
    int32_t saved_keys[12];
    int saved_screen, saved_row, saved_quit, saved_view, saved_page, saved_lineup[MAX_RIDERS];
    int32_t saved_cursor[2];
    MenuRaceStartFunction saved_start;
    void (*saved_leave)();
    void (*saved_draw)();
    void (*saved_handle)(int);
    const char **saved_files, **saved_names;
    int saved_count;
    Terrain *saved_terrain;
    int saved_next;

    void SetUp() override
    {
        SettingsTest::SetUp();
        memcpy(saved_keys, g_menu_keys, sizeof saved_keys);
        // The test's own key codes replace the bound ones, so a frame's input does not depend on
        // the player's settings.
        for (int i = 0; i < 12; i++)
            g_menu_keys[i] = key(i);
        saved_screen = g_menu_screen, saved_row = g_menu_row, saved_quit = g_quit, saved_view = g_view_mode;
        saved_page = g_demo_page;
        memcpy(saved_lineup, g_lineup, sizeof saved_lineup);
        saved_cursor[0] = g_cursor_x, saved_cursor[1] = g_cursor_y;
        saved_start = g_menu_race_start, saved_leave = g_menu_net_leave;
        // The draw and event hooks are saved before menu_install runs below, so TearDown puts back
        // what stood there before the test.
        saved_draw = g_menu_draw, saved_handle = g_menu_handle_event;
        saved_files = g_demo_files, saved_names = g_demo_names, saved_count = g_demo_count;
        saved_terrain = g_terrain;
        saved_next = g_message_next;
        g_menu_race_start = race_spy;
        g_menu_net_leave = leave_spy;
        g_calls.clear();
        g_leaves = 0;
        menu_install();
        menu_pointer_reset();
        g_menu_screen = MENU_NONE;
        g_menu_row = 0;
        g_menu_screen_changed = 0;
        g_quit = 0;
    }
    void TearDown() override
    {
        memcpy(g_menu_keys, saved_keys, sizeof saved_keys);
        g_menu_screen = saved_screen, g_menu_row = saved_row, g_quit = saved_quit, g_view_mode = saved_view;
        g_demo_page = saved_page;
        memcpy(g_lineup, saved_lineup, sizeof saved_lineup);
        g_cursor_x = saved_cursor[0], g_cursor_y = saved_cursor[1];
        g_menu_race_start = saved_start, g_menu_net_leave = saved_leave;
        g_menu_draw = saved_draw, g_menu_handle_event = saved_handle;
        g_demo_files = saved_files, g_demo_names = saved_names, g_demo_count = saved_count;
        // The entries hold pointers to the demo names, so they are filled again after the old list
        // and page are back. The test's own strings are gone by now.
        demo_entries_fill();
        g_terrain = saved_terrain;
        g_message_next = saved_next;
        g_menu_screen_changed = 0;
        // The picker may still refer to a choice that lived on the test's stack, so its pointers
        // are cleared.
        g_picker_choice = nullptr;
        g_picker_callback = nullptr;
        g_picker_return_screen = MENU_NONE;
        menu_pointer_reset();
        SettingsTest::TearDown();
    }

    // One frame's input: each code pressed (and a key released after it).
    void frame(std::initializer_list<int> codes)
    {
        // Opens a new input frame, which lets keys through again after a screen change in the
        // frame before.
        menu_input_frame_begin();
        for (int code : codes) {
            main_loop_event(code, 1);
            // Codes below 256 are typed characters and have no release; key codes from 256 up get
            // one, so no key stays held between frames.
            if (code >= 256)
                main_loop_event(code, 0);
        }
    }
    // Gives each code a frame of its own. Use it where a key may change the screen and the next
    // one must still count.
    void frames(std::initializer_list<int> codes)
    {
        for (int code : codes)
            frame({code});
    }
};

TEST_F(MenuTest, EscOpensMainAtNewRaceAndClosesItWithoutAScreenSeeingIt)
{
    // A row left over from earlier use, to show that opening the main menu with Esc starts at row
    // 0.
    g_menu_row = 5;
    frame({ESC});
    EXPECT_EQ(MENU_MAIN, g_menu_screen);
    EXPECT_EQ(0, g_menu_row);
    frame({DOWN});
    EXPECT_EQ(1, g_menu_row);
    frame({ESC});
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    EXPECT_EQ(0, g_menu_row);
    // The exit screen quits on any press it sees: Esc closes it and is not seen.
    menu_open(MENU_EXIT);
    frame({ESC});
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    EXPECT_EQ(0, g_quit);
}

TEST_F(MenuTest, MainMenuRowsClampAndEachButtonOpensItsScreenAtRowZero)
{
    menu_open(MENU_MAIN);
    frame({UP});
    EXPECT_EQ(0, g_menu_row);
    // Ten presses for nine rows: the row stops at 8 and does not wrap to the top.
    frames({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN});
    EXPECT_EQ(8, g_menu_row);
    const int targets[9] = {MENU_NEW_RACE, MENU_PLAYBACK,   MENU_SERIES_LIST, MENU_TIME_TRIAL, MENU_MULTIPLAYER,
                            MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS,    MENU_EXIT};
    for (int row = 0; row < 9; row++) {
        menu_open(MENU_MAIN);
        g_menu_row = row;
        frame({ENTER});
        EXPECT_EQ(targets[row], g_menu_screen) << "row " << row;
        EXPECT_EQ(0, g_menu_row);
    }
    // The space character activates as Enter does; Left and Right do not.
    menu_open(MENU_MAIN);
    frame({LEFT, RIGHT});
    EXPECT_EQ(MENU_MAIN, g_menu_screen);
    frame({' '});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
}

TEST_F(MenuTest, KeysAfterAScreenChangeWaitForTheNextFrame)
{
    menu_open(MENU_MAIN);
    // Enter changes the screen, and the two Downs after it in the same frame are dropped, not
    // queued. The next frame's two Downs end on row 2; with queued ones it would be row 4.
    frame({ENTER, DOWN, DOWN});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
    EXPECT_EQ(0, g_menu_row);
    frame({DOWN, DOWN});
    EXPECT_EQ(2, g_menu_row);
    // Back to the main menu and Enter at once: the Enter waits.
    frame({UP, UP, ENTER, ENTER});
    EXPECT_EQ(MENU_MAIN, g_menu_screen);
    frame({ENTER});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
}

TEST_F(MenuTest, QuitNeedsAKeyInALaterFrameAndNeverADrag)
{
    menu_open(MENU_MAIN);
    g_menu_row = 8;
    // The 'x' and the second Enter arrive in the frame that opened the exit screen, so they cannot
    // quit.
    frame({ENTER, 'x', ENTER});
    EXPECT_EQ(MENU_EXIT, g_menu_screen);
    EXPECT_EQ(0, g_quit);
    // A drag is no deliberate press.
    menu_input_frame_begin();
    menu_handle_event(MENU_EVENT_DRAG);
    EXPECT_EQ(0, g_quit);
    frame({'x'});
    EXPECT_EQ(1, g_quit);
    g_quit = 0;
    menu_open(MENU_EXIT);
    frame({CLICK});
    EXPECT_EQ(1, g_quit);
}

TEST_F(MenuTest, ControlCharactersOtherThanBackspaceAndTabNeverReachAScreen)
{
    // Ctrl+P types 16, the drag code: on the exit screen it must not quit.
    for (int c : {1, 13, 16, 27, 31}) {
        menu_open(MENU_EXIT);
        frame({c});
        EXPECT_EQ(0, g_quit) << c;
    }
    // 8 is backspace, 9 is tab and 127 is delete, which lies above the control range below 32. Key
    // codes from 256 up pass as well.
    EXPECT_TRUE(menu_event_passes(8));
    EXPECT_TRUE(menu_event_passes(9));
    EXPECT_TRUE(menu_event_passes(127));
    EXPECT_TRUE(menu_event_passes(' '));
    EXPECT_TRUE(menu_event_passes(key(MENU_KEY_UP)));
}

TEST_F(MenuTest, ChatKeyOpensTheConsoleAndItsCharacterWaits)
{
    int chat = g_key_bindings[BINDING_CONSOLE].key_code;
    // A code of 0 means the chat key is unbound, so the test gives it one.
    if (!chat) {
        g_key_bindings[BINDING_CONSOLE].key_code = chat = 0x1000 + 0x14;
    }
    console_reset();
    // A key press brings both its key code and the character it types. The 't' comes after the
    // screen change and must not land in the input line.
    frame({chat, 't'});
    EXPECT_EQ(MENU_CONSOLE, g_menu_screen);
    EXPECT_EQ(1, g_menu_screen_changed);
    EXPECT_STREQ("", g_console_input.buffer);
    // Later frames type into the input line; the chat key is a letter there.
    frame({'h', 'i', chat, 't'});
    EXPECT_STREQ("hit", g_console_input.buffer);
    frame({ESC});
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    console_reset();
}

TEST_F(MenuTest, TextTypedIntoTheConsoleNeverReachesTheEditor)
{
    const int saved_open = g_editor.open;
    const char *saved_status = g_editor.status_text;
    // A copy of the text, because g_track_name is an array that the next line overwrites.
    std::string saved_track = g_track_name;
    snprintf(g_track_name, sizeof g_track_name, "trk"); // a track is being edited
    g_view_mode = VIEW_EDITOR;
    g_editor.open = 1;
    // A marker text: if 'u' reached the editor, the snapshot would replace it.
    g_editor.status_text = "before";
    console_reset();
    menu_open(MENU_CONSOLE);
    // In the editor 'u' takes a snapshot ("OK"), 'p' exports and 's' saves.
    frame({'/', 'u', 'p', 's'});
    EXPECT_STREQ("/ups", g_console_input.buffer);
    EXPECT_STREQ("before", g_editor.status_text);
    frame({ESC});
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    // The chat key opens no console over the editor: its letters are the editor's keys there.
    int chat = g_key_bindings[BINDING_CONSOLE].key_code;
    if (!chat)
        g_key_bindings[BINDING_CONSOLE].key_code = chat = 0x1000 + 0x14;
    // Even with g_editor.open at 0, the editor view alone keeps the chat key from opening the
    // console.
    g_editor.open = 0;
    frame({chat});
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    EXPECT_EQ(VIEW_EDITOR, g_view_mode);
    console_reset();
    snprintf(g_track_name, sizeof g_track_name, "%s", saved_track.c_str());
    g_editor.open = saved_open;
    g_editor.status_text = saved_status;
}

// A choice of n options named "o0".."o<n-1>".
struct Options {
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
    explicit Options(int n)
    {
        for (int i = 0; i < n; i++)
            texts.push_back("o" + std::to_string(i));
        // The pointers are taken in a second loop, once `texts` has stopped growing. A push_back
        // that reallocates moves the strings, and short ones keep their characters inside the
        // object.
        for (auto &t : texts)
            pointers.push_back(t.c_str());
    }
};

std::vector<int> g_picked;
void pick_spy(int index)
{
    g_picked.push_back(index);
}

TEST_F(MenuTest, PickerPagesFortyFiveOptionsAndSkipsEmptyEntries)
{
    // At 20 entries a page, 45 options make pages of 20, 20 and 5.
    Options options(45);
    g_cfg_track.options = options.pointers.data();
    g_cfg_track.count = 45;
    g_cfg_track.index = 3;
    menu_open(MENU_NEW_RACE);
    // Row 2 of New Race is the track choice.
    g_menu_row = 2;
    frame({ENTER});
    ASSERT_EQ(MENU_PICKER, g_menu_screen);
    EXPECT_EQ(MENU_NEW_RACE, g_picker_return_screen);
    EXPECT_STREQ("Choose Track", g_picker_title);
    EXPECT_EQ(0, g_picker_page);
    for (int k = 0; k < LIST_PAGE_SIZE; k++)
        EXPECT_STREQ(options.pointers[k], g_picker_entries[k].label);
    // Next Page twice: entries 40..44 and five filled rows; once more stays.
    g_menu_row = 22;
    frame({ENTER});
    frame({ENTER});
    EXPECT_EQ(2, g_picker_page);
    // Next Page stays reachable on the last page but does nothing there, and the row stays on it.
    frame({ENTER});
    EXPECT_EQ(2, g_picker_page);
    EXPECT_EQ(22, g_menu_row);
    for (int k = 0; k < 5; k++)
        EXPECT_STREQ(options.pointers[40 + k], g_picker_entries[k].label);
    for (int k = 5; k < LIST_PAGE_SIZE; k++)
        EXPECT_EQ(nullptr, g_picker_entries[k].label) << k;
    // Up from Next Page lands on the last entry, Down from it on Next Page.
    frame({UP});
    // Entries start at row 2, so the fifth and last one is on row 6. The empty rows 7 to 21 are
    // skipped.
    EXPECT_EQ(6, g_menu_row);
    frame({DOWN});
    EXPECT_EQ(22, g_menu_row);
    // Choosing entry 2 of page 2: option 42, back on New Race at row 0.
    g_menu_row = 4;
    // Row 4 is entry 2, and 2 * 20 + 2 = 42.
    frame({ENTER});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
    EXPECT_EQ(0, g_menu_row);
    EXPECT_EQ(42, g_cfg_track.index);
    // Reopened, the picker is on its first page again; Cancel changes nothing.
    g_menu_row = 2;
    frame({CLICK});
    EXPECT_EQ(0, g_picker_page);
    // Opening the picker put the row at 0, so this Enter presses Cancel.
    frame({ENTER});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
    EXPECT_EQ(42, g_cfg_track.index);
}

TEST_F(MenuTest, EmptyPickerReachesOnlyItsButtonsAndNeverCallsBack)
{
    ChoiceWidget empty = {"Empty", nullptr, 0, 0, {}};
    g_picked.clear();
    menu_open(MENU_NEW_RACE);
    // Opened directly, so that the callback is the spy and not the one New Race would pass.
    list_picker_open(&empty, "Nothing", pick_spy);
    for (int k = 0; k < LIST_PAGE_SIZE; k++)
        EXPECT_EQ(nullptr, g_picker_entries[k].label);
    std::vector<int> rows;
    for (int i = 0; i < 4; i++) {
        frame({DOWN});
        rows.push_back(g_menu_row);
    }
    // From Cancel on row 0 to Prev Page on row 1, then past the twenty empty entries to Next Page
    // on row 22, where the row stops.
    EXPECT_EQ((std::vector<int>{1, 22, 22, 22}), rows);
    frame({ENTER});  // Next Page on the only page
    EXPECT_EQ(0, g_picker_page);
    frame({UP});
    EXPECT_EQ(1, g_menu_row);
    // Both presses hit Prev Page on the first page. They neither leave the picker nor choose
    // anything.
    frame({ENTER, ' '});
    EXPECT_EQ(MENU_PICKER, g_menu_screen);
    EXPECT_TRUE(g_picked.empty());
    frame({UP, ENTER});
    EXPECT_EQ(MENU_NEW_RACE, g_menu_screen);
    EXPECT_TRUE(g_picked.empty());
}

TEST_F(MenuTest, PointerHoverSkipsHiddenRectsAndDragReachesOnlyWhileHeld)
{
    Options options(3);
    ChoiceWidget choice = {"Pick", options.pointers.data(), 3, 0, {}};
    menu_open(MENU_MAIN);
    list_picker_open(&choice, "Pick", pick_spy);
    // Rows as the drawer would store them: 30 pixels per row from the top.
    const WidgetRect *const *rects = g_picker_rects;
    for (int i = 0; rects[i]; i++) {
        WidgetRect *r = const_cast<WidgetRect *>(rects[i]);
        *r = WidgetRect{10, 30 * i, 400, 30 * i + 28};
    }
    // Three options fill rows 2 to 4; the rectangles of rows 5 to 21 are hidden, as nothing is
    // drawn there.
    for (int k = 3; k < LIST_PAGE_SIZE; k++)
        widget_rect_hide(&g_picker_entries[k].rect);
    // y is 100, inside row 3's span of 90 to 118.
    g_cursor_x = 50, g_cursor_y = 30 * 3 + 10;  // entry 1
    menu_pointer_step();
    EXPECT_EQ(3, g_menu_row);
    g_cursor_y = 30 * 10 + 10;  // a hidden entry: the row stays
    menu_pointer_step();
    EXPECT_EQ(3, g_menu_row);
    // The left edge is 10 and does not count as inside; 11 below is the first x that hits.
    g_cursor_x = 10;  // on the edge of a row: no hit
    g_cursor_y = 30 * 22 + 10;
    menu_pointer_step();
    EXPECT_EQ(3, g_menu_row);
    g_cursor_x = 11;
    menu_pointer_step();
    EXPECT_EQ(22, g_menu_row);
    // With the button held the pointer drags instead of hovering.
    main_loop_event(CLICK, 1);
    g_cursor_y = 10;
    menu_pointer_step();
    EXPECT_EQ(22, g_menu_row);
    main_loop_event(CLICK, 0);
    // Still inside row 0, which spans 0 to 28; with the button up the pointer hovers again.
    g_cursor_y = 12;
    menu_pointer_step();
    EXPECT_EQ(0, g_menu_row);
    // These rectangles are shared by the whole program. Left in place, they would catch the
    // pointer in later tests.
    for (int i = 0; rects[i]; i++)
        widget_rect_hide(const_cast<WidgetRect *>(rects[i]));
}

TEST_F(MenuTest, DraggingAcrossASliderSetsItsValue)
{
    menu_open(MENU_NEW_RACE);
    g_menu_row = 5;  // Minutes, 0..60
    // The bar runs from 300 to 600 inside a wider rectangle, so the pointer can pass the bar's end
    // and still be on the row.
    g_cfg_minutes.rect = WidgetRect{100, 100, 700, 130};
    g_cfg_minutes.bar_start = 300;
    g_cfg_minutes.bar_end = 600;
    g_cursor_x = 300, g_cursor_y = 115;
    menu_pointer_step();
    frame({CLICK});  // pressed and released: a click at the bar's start
    EXPECT_EQ(0, g_cfg_minutes.value);
    menu_input_frame_begin();
    main_loop_event(CLICK, 1);
    g_cursor_x = 450;
    menu_pointer_step();
    // 450 is halfway along the bar: 150 / 300 * 60 = 30.
    EXPECT_EQ(30, g_cfg_minutes.value);
    g_cursor_x = 610;  // past the bar's end, within reach: the largest value
    menu_pointer_step();
    EXPECT_EQ(60, g_cfg_minutes.value);
    main_loop_event(CLICK, 0);
    // On the bar this x would mean 0, so an unchanged 60 proves that the drag has ended.
    g_cursor_x = 300;  // released: moving only hovers
    menu_pointer_step();
    EXPECT_EQ(60, g_cfg_minutes.value);
    EXPECT_EQ(5, g_menu_row);
    widget_rect_hide(&g_cfg_minutes.rect);
}

// Puts one kind on all gates. The index of a gate's choice is also its ENTRY_ value, which is why
// tests compare the two directly.
void all_gates(int kind)
{
    for (ChoiceWidget &slot : g_cfg_slots)
        slot.index = kind;
}

TEST_F(MenuTest, NewRaceStartHandsTheGridMinutesLapsAndSkillToRaceStart)
{
    struct Case {
        double minutes, laps;
        int record, skill;
        int32_t ticks;
    } cases[] = {{0, 5, 0, 0, 0}, {1, 3, 1, 2, 7680}, {60, 0, 0, 1, 460800}};
    for (const Case &c : cases) {
        g_calls.clear();
        g_cfg_minutes.value = c.minutes;
        g_cfg_laps.value = c.laps;
        g_cfg_record.index = c.record;
        g_cfg_skill.index = c.skill;
        // Goes the player's way: Enter opens New Race from row 0 of the main menu, Down moves to
        // the start button on row 1.
        menu_open(MENU_MAIN);
        frame({ENTER});
        frame({DOWN});
        frame({ENTER});
        EXPECT_EQ(MENU_NONE, g_menu_screen);
        ASSERT_EQ(1u, g_calls.size());
        const RaceCall &call = g_calls[0];
        EXPECT_EQ(c.ticks, call.ticks);
        EXPECT_EQ((int)c.laps, call.laps);
        EXPECT_EQ(c.record, call.record);
        EXPECT_EQ(c.skill, call.skill);
        EXPECT_EQ(0, call.play_demo);
        // The default grid: the player on gate 20, robots on 18, 19, 21, 22, 23.
        std::vector<int> want(MAX_RIDERS, ENTRY_EMPTY);
        // Gates are numbered from 1 and slots from 0, so gate 20 is slot 19.
        want[19] = ENTRY_HUMAN;
        for (int g : {17, 18, 20, 21, 22})
            want[g] = ENTRY_ROBOT;
        EXPECT_EQ(want, call.lineup);
    }
    EXPECT_EQ(3, g_leaves);

    g_calls.clear();
    // A grid without a player or robots is passed on unchanged and still starts a race.
    all_gates(ENTRY_EMPTY);
    menu_open(MENU_NEW_RACE);
    g_menu_row = 1;
    frame({' '});
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(std::vector<int>(MAX_RIDERS, ENTRY_EMPTY), g_calls[0].lineup);
}

TEST_F(MenuTest, NewRaceRowsReachTheirWidgets)
{
    menu_open(MENU_NEW_RACE);
    // Three Downs reach row 3. The rows go on with skill on 4, minutes on 5, laps on 6 and gates 1
    // to 40 on rows 7 to 46.
    frames({DOWN, DOWN, DOWN, RIGHT});  // Record Demo
    EXPECT_EQ(1, g_cfg_record.index);
    frames({DOWN, RIGHT, RIGHT});  // Robot Skill
    EXPECT_EQ(2, g_cfg_skill.index);
    frames({DOWN, RIGHT});  // Minutes
    EXPECT_EQ(1, g_cfg_minutes.value);
    frames({DOWN, LEFT});  // Laps
    EXPECT_EQ(4, g_cfg_laps.value);
    frames({DOWN, RIGHT});  // Gate 1
    EXPECT_EQ(ENTRY_HUMAN, g_cfg_slots[0].index);
    // More presses than there are gates: the row stops at 7 + 39 = 46.
    for (int i = 0; i < 60; i++)
        frame({DOWN});
    EXPECT_EQ(46, g_menu_row);
    frame({LEFT});  // Gate 40: "Empty" back to the last option
    EXPECT_EQ(4, g_cfg_slots[39].index);
}

// The lineup is a ring of 160 slots, of which the gates show the first 40. Starting a race moves
// each entry by g_rotate_lineup slots for the next one.
TEST_F(MenuTest, RotateLineupShowsTheNextRaceOnTheGates)
{
    struct Case {
        int rotate;
        int gate1, gate20, gate21, gate40;
        int slot40;
    } cases[] = {
        {0, ENTRY_EMPTY, ENTRY_HUMAN, ENTRY_ROBOT, ENTRY_ROBOT_FOUR_STROKE, ENTRY_EMPTY},
        {1, ENTRY_EMPTY, ENTRY_ROBOT, ENTRY_HUMAN, ENTRY_EMPTY, ENTRY_ROBOT_FOUR_STROKE},
        {-1, ENTRY_EMPTY, ENTRY_ROBOT, ENTRY_ROBOT, ENTRY_EMPTY, ENTRY_EMPTY},
        {161, ENTRY_EMPTY, ENTRY_ROBOT, ENTRY_HUMAN, ENTRY_EMPTY, ENTRY_ROBOT_FOUR_STROKE},
    };
    for (const Case &c : cases) {
        // The race of the case before has already rotated the gates, so the default grid is
        // restored first.
        settings_reset();
        g_cfg_slots[39].index = ENTRY_ROBOT_FOUR_STROKE;
        g_rotate_lineup = c.rotate;
        g_calls.clear();
        menu_open(MENU_NEW_RACE);
        g_menu_row = 1;
        frame({ENTER});
        ASSERT_EQ(1u, g_calls.size());
        // The race is the grid as shown; the gates then show the next one.
        EXPECT_EQ(ENTRY_HUMAN, g_calls[0].lineup[19]);
        EXPECT_EQ(ENTRY_ROBOT_FOUR_STROKE, g_calls[0].lineup[39]);
        EXPECT_EQ(c.gate1, g_cfg_slots[0].index) << c.rotate;
        EXPECT_EQ(c.gate20, g_cfg_slots[19].index) << c.rotate;
        EXPECT_EQ(c.gate21, g_cfg_slots[20].index) << c.rotate;
        EXPECT_EQ(c.gate40, g_cfg_slots[39].index) << c.rotate;
        // Slot 40 is the first one beyond the gates. With a step of 1 the four-stroke robot from
        // gate 40 moves there, out of sight but still in the ring.
        EXPECT_EQ(c.slot40, g_lineup[40]) << c.rotate;
    }
    // -1 moves gate 2's kind to gate 1 and gate 1's to slot 159.
    settings_reset();
    g_cfg_slots[0].index = ENTRY_ROBOT_TWO_STROKE;
    g_cfg_slots[1].index = ENTRY_ROBOT;
    g_rotate_lineup = -1;
    menu_open(MENU_NEW_RACE);
    g_menu_row = 1;
    frame({ENTER});
    EXPECT_EQ(ENTRY_ROBOT, g_cfg_slots[0].index);
    // One step back from slot 0 wraps round to the last slot, 159.
    EXPECT_EQ(ENTRY_ROBOT_TWO_STROKE, g_lineup[159]);
}

TEST_F(MenuTest, TimeTrialStartsALoneRiderForAThousandLaps)
{
    g_cfg_skill.index = 1;
    // Recording is switched on to show that a time trial ignores it: the call below gets 0.
    g_cfg_record.index = 1;
    menu_open(MENU_MAIN);
    g_menu_row = 3;
    frame({ENTER});
    ASSERT_EQ(MENU_TIME_TRIAL, g_menu_screen);
    frame({DOWN});
    frame({DOWN, DOWN, DOWN, DOWN, DOWN});  // clamps at row 4
    EXPECT_EQ(4, g_menu_row);
    frame({RIGHT});
    EXPECT_EQ(0, g_cfg_time_trial_abort.index);
    // Up from row 4 leads to the ghost fade distance on row 3; two more Ups below reach the start
    // button on row 1.
    frame({UP, RIGHT});
    EXPECT_EQ(11, g_cfg_ghost_fade_distance.value);
    frame({UP, UP, ENTER});
    ASSERT_EQ(1u, g_calls.size());
    // The menu passes a null lineup for a time trial, which the spy keeps as an empty vector.
    EXPECT_TRUE(g_calls[0].lineup.empty());
    EXPECT_EQ(0, g_calls[0].play_demo);
    EXPECT_EQ(0, g_calls[0].record);
    EXPECT_EQ(0, g_calls[0].ticks);
    EXPECT_EQ(1000, g_calls[0].laps);
    EXPECT_EQ(1, g_calls[0].skill);
    EXPECT_EQ(1, g_leaves);
    EXPECT_EQ(MENU_NONE, g_menu_screen);
}

// A demo list of n demos "demos/d<i>.kvdemo", or with the recorder's own file first.
struct Demos {
    std::vector<std::string> files, names;
    std::vector<const char *> file_ptrs, name_ptrs;
    explicit Demos(int n, bool recorded_first = false)
    {
        for (int i = 0; i < n; i++) {
            std::string name = recorded_first && i == 0 ? "default" : "d" + std::to_string(i);
            files.push_back("demos/" + name + ".kvdemo");
            names.push_back(name);
        }
        for (int i = 0; i < n; i++) {
            file_ptrs.push_back(files[i].c_str());
            name_ptrs.push_back(names[i].c_str());
        }
    }
    // Lends this object's arrays to the demo globals, so it has to live as long as the menu reads
    // them. The entries are filled last, as they depend on the list, the count and the page.
    void use(int page = 0)
    {
        g_demo_files = file_ptrs.data();
        g_demo_names = name_ptrs.data();
        g_demo_count = (int)files.size();
        g_demo_page = page;
        demo_entries_fill();
    }
};

TEST_F(MenuTest, PlaybackPagesSkipEmptyRowsOnTheLastPage)
{
    Demos demos(23);
    demos.use();
    menu_open(MENU_PLAYBACK);
    // The playback screen has one more button above its list than the picker: Prev Page is on row
    // 2, entries are on rows 3 to 22 and Next Page is on row 23.
    g_menu_row = 23;
    frame({ENTER});
    EXPECT_EQ(1, g_demo_page);
    EXPECT_STREQ("d22", g_demo_entries[2].label);
    EXPECT_EQ(nullptr, g_demo_entries[3].label);
    frame({UP});
    // Page 1 holds demos 20 to 22 on rows 3 to 5, so Up skips the seventeen empty rows.
    EXPECT_EQ(5, g_menu_row);
    frame({DOWN});
    EXPECT_EQ(23, g_menu_row);
    frame({ENTER});
    EXPECT_EQ(1, g_demo_page);
    // Prev Page, then down through a full page.
    g_menu_row = 2;
    frame({ENTER});
    EXPECT_EQ(0, g_demo_page);
    frame({UP});
    EXPECT_EQ(1, g_menu_row);
    frame({UP});
    EXPECT_EQ(0, g_menu_row);

    // An empty list: only the four buttons.
    Demos none(0);
    none.use();
    g_menu_row = 1;
    frame({DOWN});
    EXPECT_EQ(2, g_menu_row);
    frame({DOWN});
    // Down from Prev Page passes over twenty empty entries in one step.
    EXPECT_EQ(23, g_menu_row);
    frame({UP});
    EXPECT_EQ(2, g_menu_row);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MenuTest, PlaybackEntriesPlayOrRaceAgainstTheDemo)
{
    Demos demos(25);
    demos.use(1);
    // Playback only: every slot to the recorded riders, no recording.
    g_cfg_record.index = 1;
    g_cfg_skill.index = 2;
    menu_open(MENU_PLAYBACK);
    // Row 4 is entry 1 of page 1: demo 20 + 1 = 21.
    g_menu_row = 4;
    frame({ENTER});
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("@demos/d21.kvdemo", g_calls[0].demo_path);
    EXPECT_EQ(std::vector<int>(MAX_RIDERS, ENTRY_EMPTY), g_calls[0].lineup);
    EXPECT_EQ(1, g_calls[0].play_demo);
    // Recording was switched on above, yet plain playback passes 0.
    EXPECT_EQ(0, g_calls[0].record);
    EXPECT_EQ(0, g_calls[0].ticks);
    EXPECT_EQ(10, g_calls[0].laps);
    EXPECT_EQ(2, g_calls[0].skill);
    // The path is set only for the length of the start call, so a later race cannot pick up the
    // demo by accident.
    EXPECT_EQ(nullptr, g_play_demo_path);
    EXPECT_EQ(MENU_NONE, g_menu_screen);
    EXPECT_EQ(1, g_leaves);

    // Race Against: the player on the first Human gate, or slot 0 without one.
    g_cfg_playback_mode.index = 1;
    struct Case {
        int human_gate;  // -1: none
        int slot;
    } cases[] = {{-1, 0}, {19, 19}, {4, 4}};
    for (const Case &c : cases) {
        all_gates(ENTRY_ROBOT);
        if (c.human_gate >= 0) {
            g_cfg_slots[c.human_gate].index = ENTRY_HUMAN;
            // A second player further back shows that the lowest gate wins; the robots on the
            // other gates are not passed on.
            g_cfg_slots[30].index = ENTRY_HUMAN;
        }
        g_calls.clear();
        menu_open(MENU_PLAYBACK);
        g_menu_row = 3;
        frame({ENTER});
        ASSERT_EQ(1u, g_calls.size());
        std::vector<int> want(MAX_RIDERS, ENTRY_EMPTY);
        want[c.slot] = ENTRY_HUMAN;
        EXPECT_EQ(want, g_calls[0].lineup) << c.human_gate;
        EXPECT_EQ(1, g_calls[0].record);
    }
}

TEST_F(MenuTest, RacingAgainstTheRecordersOwnFileRecordsNothing)
{
    Demos demos(2, true);
    demos.use();
    struct Case {
        int mode, record, entry;
        int want_record;
        bool message;
    } cases[] = {{1, 1, 0, 0, true}, {1, 0, 0, 0, false}, {1, 1, 1, 1, false}, {0, 1, 0, 0, false}};
    for (const Case &c : cases) {
        g_cfg_playback_mode.index = c.mode;
        g_cfg_record.index = c.record;
        g_calls.clear();
        message_ring_clear();
        // A printed message moves the ring's write index, so comparing it with this value tells
        // whether there was one.
        int before = g_message_next;
        menu_open(MENU_PLAYBACK);
        g_menu_row = 3 + c.entry;
        frame({ENTER});
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(c.want_record, g_calls[0].record);
        bool printed = g_message_next != before;
        EXPECT_EQ(c.message, printed);
        if (printed) {
            // The newest line is the one before the write index. Adding MESSAGE_LINES first keeps
            // the index from going negative when the write index is 0.
            EXPECT_STREQ("Can't record and play from same file - recording disabled",
                         g_message_ring[(g_message_next + MESSAGE_LINES - 1) % MESSAGE_LINES]);
        }
    }
    message_ring_clear();
}

TEST_F(MenuTest, ConsoleShowsTheNewestFiftyRingLinesAndTheScrollMarker)
{
    // 30 messages: 20 empty lines, then messages 0..29 with the newest at the bottom.
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(i < 20 ? 980 + i : i - 20, console_view_line(i, 30, 0)) << i;
    // Scrolled back by 5: everything 5 lines older, the bottom line the marker.
    EXPECT_EQ(975, console_view_line(0, 30, 5));
    EXPECT_EQ(24, console_view_line(49, 30, 5));
    // The ring line behind the bottom row would be 24, but while scrolled back the marker takes
    // its place.
    EXPECT_STREQ("^    ^    ^    ^    ^", console_line_text(49, 30, 5));
    EXPECT_NE(nullptr, console_line_text(48, 30, 5));
    // Compares addresses: the text is the ring's own line, not a copy.
    EXPECT_EQ(g_message_ring[23], console_line_text(48, 30, 5));
    EXPECT_EQ(g_message_ring[29], console_line_text(49, 30, 0));
    // Far back, and with the ring's write index anywhere: always inside the ring.
    for (int scroll : {0, 950, 2000})
        for (int next : {0, 999})
            for (int i : {0, 49}) {
                int line = console_view_line(i, next, scroll);
                EXPECT_GE(line, 0);
                EXPECT_LT(line, MESSAGE_LINES);
            }
}

TEST_F(MenuTest, ExitWarningBlinksOnlyWhileTheEditedTrackIsUnsaved)
{
    static Terrain terrain;
    terrain = Terrain{};
    g_terrain = &terrain;
    g_editor_enabled = 1;
    terrain.change_flags = TERRAIN_CHANGED | TERRAIN_UNSAVED;
    const struct {
        double clock;
        int shown;
    } phases[] = {{0.0, 0}, {0.2, 0}, {0.25, 0}, {0.3, 1}, {0.49, 1}, {0.5, 0}, {1.76, 1}, {100.9, 1}};
    for (auto p : phases)
        EXPECT_EQ(p.shown, exit_warning_shown(p.clock)) << p.clock;
    // TERRAIN_CHANGED alone does not bring the warning up; it takes TERRAIN_UNSAVED, the editor
    // enabled and a terrain to ask.
    terrain.change_flags = TERRAIN_CHANGED;
    EXPECT_EQ(0, exit_warning_shown(0.3));
    terrain.change_flags = TERRAIN_UNSAVED;
    g_editor_enabled = 0;
    EXPECT_EQ(0, exit_warning_shown(0.3));
    g_terrain = nullptr;
    g_editor_enabled = 1;
    EXPECT_EQ(0, exit_warning_shown(0.3));
}

TEST_F(MenuTest, CloseBoxGoesThroughTheExitScreenOnlyWithUnsavedEdits)
{
    static Terrain terrain;
    terrain = Terrain{};
    g_terrain = &terrain;
    g_editor_enabled = 1;
    terrain.change_flags = TERRAIN_UNSAVED;
    // The first close only opens the exit screen, which gives the player a chance to go back and
    // save.
    main_loop_event(EVENT_CLOSE, 1);
    EXPECT_EQ(MENU_EXIT, g_menu_screen);
    EXPECT_EQ(0, g_quit);
    main_loop_event(EVENT_CLOSE, 1);  // a second close: out
    EXPECT_EQ(1, g_quit);
    g_quit = 0;
    // The exit screen is closed first, so the next close quits because nothing is unsaved and not
    // because it is the second one.
    menu_open(MENU_NONE);
    terrain.change_flags = 0;
    main_loop_event(EVENT_CLOSE, 1);
    EXPECT_EQ(1, g_quit);
}

TEST(MenuDisclaimer, FullForNineSecondsFadingInTheTenth)
{
    const struct {
        double clock;
        float alpha;
    } cases[] = {{0, 1}, {9, 1}, {9.25, 0.75f}, {9.5, 0.5f}, {10, 0}, {11, 0}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(c.alpha, main_menu_disclaimer_alpha(c.clock)) << c.clock;
}

TEST(MenuPages, CountsAndFills)
{
    const struct {
        int count, pages;
    } cases[] = {{0, 1}, {1, 1}, {20, 1}, {21, 2}, {45, 3}, {-3, 1}};
    for (auto c : cases)
        EXPECT_EQ(c.pages, menu_page_count(c.count)) << c.count;
    EXPECT_EQ(5, menu_page_filled(45, 2));
    // Page 3 would begin at entry 60 of 45; the count stops at 0 and does not go to -15.
    EXPECT_EQ(0, menu_page_filled(45, 3));
    EXPECT_EQ(20, menu_page_filled(45, 0));
    EXPECT_EQ(nullptr, menu_screen_entry(-1));
    EXPECT_EQ(nullptr, menu_screen_entry(MENU_SCREEN_SLOTS));
    // Slot 14 is inside the table but has no screen, so callers must check `draw` as well as the
    // entry itself.
    EXPECT_EQ(nullptr, menu_screen_entry(14)->draw);
}

}  // namespace
