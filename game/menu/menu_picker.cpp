// The list picker: a full-screen, paged chooser over the options of a choice
// too long to step through with Left and Right.
#include "game/menu/menu.h"

#include "game/shell/shell.h"

// list_picker_open stores the choice, the title, the callback and the screen to go back to, then
// shows page 0. list_picker_key turns a row into a page step, a cancel or an option index, and
// hands that index to the callback; changing the choice is left to the callback, as
// picker_select_option does. All of this state is shared, so one picker can be open at a time, and
// the choice must outlive it.
ChoiceWidget *g_picker_choice;
PickerCallback g_picker_callback;
int g_picker_page;
int g_picker_return_screen = MENU_NONE;
const char *g_picker_title;
ButtonWidget g_picker_entries[LIST_PAGE_SIZE];

static ButtonWidget g_picker_cancel = {"Cancel", {}};
static ButtonWidget g_picker_prev = {"Prev Page", {}};
static ButtonWidget g_picker_next = {"Next Page", {}};

#define PICKER_FIRST_ENTRY_ROW 2
// Rows run Cancel 0, Prev Page 1, entries from 2, and Next Page last, which is 22 with the twenty
// entries listed below.
#define PICKER_LAST_ROW (PICKER_FIRST_ENTRY_ROW + LIST_PAGE_SIZE)

const WidgetRect *const g_picker_rects[] = {
    &g_picker_cancel.rect,       &g_picker_prev.rect,         &g_picker_entries[0].rect,
    &g_picker_entries[1].rect,   &g_picker_entries[2].rect,   &g_picker_entries[3].rect,
    &g_picker_entries[4].rect,   &g_picker_entries[5].rect,   &g_picker_entries[6].rect,
    &g_picker_entries[7].rect,   &g_picker_entries[8].rect,   &g_picker_entries[9].rect,
    &g_picker_entries[10].rect,  &g_picker_entries[11].rect,  &g_picker_entries[12].rect,
    &g_picker_entries[13].rect,  &g_picker_entries[14].rect,  &g_picker_entries[15].rect,
    &g_picker_entries[16].rect,  &g_picker_entries[17].rect,  &g_picker_entries[18].rect,
    &g_picker_entries[19].rect,  &g_picker_next.rect,         nullptr,
};

static int picker_count()
{
    return g_picker_choice && g_picker_choice->options ? g_picker_choice->count : 0;
}

static void picker_fill()
{
    menu_page_fill(g_picker_entries, g_picker_choice ? g_picker_choice->options : nullptr, picker_count(),
                   g_picker_page);
}

void list_picker_open(ChoiceWidget *choice, const char *title, PickerCallback callback)
{
    // Read before menu_open, which changes g_menu_screen.
    g_picker_return_screen = g_menu_screen;
    g_picker_choice = choice;
    g_picker_title = title;
    g_picker_callback = callback;
    menu_open(MENU_PICKER);
    g_picker_page = 0;
    picker_fill();
}

void picker_select_option(int index)
{
    // An index outside the options leaves the choice as it was.
    if (g_picker_choice && index >= 0 && index < g_picker_choice->count)
        g_picker_choice->index = index;
}

void list_picker_key(int code)
{
    int filled = menu_page_filled(picker_count(), g_picker_page);
    int row = menu_page_row_move(code, PICKER_FIRST_ENTRY_ROW, filled, PICKER_LAST_ROW);
    if (row == 0) {
        if (widget_activated(&g_picker_cancel, code))
            menu_open(g_picker_return_screen);
    } else if (row == 1 || row == PICKER_LAST_ROW) {
        ButtonWidget *button = row == 1 ? &g_picker_prev : &g_picker_next;
        if (widget_activated(button, code)) {
            int page = g_picker_page + (row == 1 ? -1 : 1);
            int last = menu_page_count(picker_count()) - 1;
            // With 45 options, twenty to a page, the pages are 0 to 2, and Next Page on 2 stays
            // there.
            g_picker_page = page < 0 ? 0 : page > last ? last : page;
            picker_fill();
        }
    } else {
        int k = row - PICKER_FIRST_ENTRY_ROW;
        // The test against filled keeps the blank rows of a short last page from being chosen.
        if (k < filled && widget_activated(&g_picker_entries[k], code)) {
            // Page 2, entry 3 gives option 43 with twenty to a page.
            int index = g_picker_page * LIST_PAGE_SIZE + k;
            // The old screen is back before the callback runs, so a callback that opens another
            // screen has the last word.
            menu_open(g_picker_return_screen);
            if (g_picker_callback)
                g_picker_callback(index);
        }
    }
}

void list_picker_draw()
{
    float origin[2], scale[2];
    menu_frame_begin(g_picker_title ? g_picker_title : "", &g_picker_cancel, origin, scale);
    menu_translate(origin, scale, 0.33f, -2);
    menu_page_list_draw(&g_picker_prev, g_picker_entries, &g_picker_next, 1, origin, scale);
    menu_end();
}
