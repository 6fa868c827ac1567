// The Multiplayer screen: the server address with its history, joining and
// leaving, asking for a restart, and the riders of the server's race.
#include "game/menu/menu_multiplayer.h"

#include <cstdio>
#include <cstring>

#include "files/services.h"
#include "game/menu/menu.h"
#include "game/net/net_client.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "render/text.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <GL/gl.h>

// Row 3 edits the server name and rows 0 to 2 are buttons; whether g_net_socket is open decides if
// row 1 connects or disconnects. Connecting records the name in the history, copies it to a
// private buffer and leaves it in g_connect_address, without opening a socket here. Page Up and
// Page Down walk the history through g_server_history_pos and overwrite the field's text. The
// rider table is drawn only in the racing state, from the entry and ping arrays.
int g_server_history_pos = -1;
// g_connect_address still points into this after connect_pressed returns, so it is static and
// separate from the field, which can be edited again.
static char g_connect_buffer[SERVER_NAME_MAX + 1];

static ButtonWidget g_multiplayer_back = {"Back to Main Menu", {-1, -1, -1, -1}};
static ButtonWidget g_multiplayer_connect = {"Connect", {-1, -1, -1, -1}};
static ButtonWidget g_multiplayer_restart = {"Request Restart", {-1, -1, -1, -1}};

const WidgetRect *const g_multiplayer_rects[] = {&g_multiplayer_back.rect, &g_multiplayer_connect.rect,
                                                 &g_multiplayer_restart.rect, &g_cfg_server_name.rect, nullptr};

const char *multiplayer_connect_label() { return g_net_socket != -1 ? "Disconnect" : "Connect"; }

// The cast drops the fraction: 41.9 ms shows as 41.
int multiplayer_ping_ms(int32_t ticks) { return (int)((double)ticks * TICK_SECONDS * 1000); }

// Packs the matching slots at the front and returns how many there are; entries past that count
// are left unset. The array must hold MAX_RIDERS numbers, since every slot may match.
int multiplayer_rider_slots(int slots[MAX_RIDERS])
{
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++)
        if (g_entry_kind[slot] == ENTRY_NETWORK || g_entry_kind[slot] == ENTRY_HUMAN)
            slots[count++] = slot;
    return count;
}

static void server_text_set(const char *text)
{
    // max_length leaves out the terminator, hence the + 1; longer text is cut to fit.
    snprintf(g_cfg_server_name.buffer, (size_t)g_cfg_server_name.max_length + 1, "%s", text);
}

void server_history_push(const char *text)
{
    // Compares with the newest entry only, so an older duplicate further down stays where it is.
    if (!text[0] || strcmp(text, g_server_history[0]) == 0)
        return;
    // The ranges overlap, so this has to be memmove; the oldest entry falls off the end.
    memmove(g_server_history[1], g_server_history[0], sizeof g_server_history[0] * (SERVER_HISTORY - 1));
    snprintf(g_server_history[0], sizeof g_server_history[0], "%s", text);
    g_server_history_pos = -1;
}

static void history_page_up()
{
    int pos = g_server_history_pos + 1 > SERVER_HISTORY - 1 ? SERVER_HISTORY - 1 : g_server_history_pos + 1;
    // Entry 0 is often what the field already shows.
    if (pos == 0 && g_server_history[0][0] && strcmp(g_server_history[0], g_cfg_server_name.buffer) == 0)
        pos = 1;
    if (!g_server_history[pos][0]) {
        // An unused entry ends the walk. With one name stored and already in the field, pos was
        // moved on to 1 and goes back to 0, the text unchanged.
        g_server_history_pos = pos - 1;
        return;
    }
    g_server_history_pos = pos;
    server_text_set(g_server_history[pos]);
}

static void history_page_down()
{
    // Leaving entry 0 only resets the position; the field keeps that entry's text. At -1 neither
    // branch runs.
    if (g_server_history_pos == 0) {
        g_server_history_pos = -1;
    } else if (g_server_history_pos > 0) {
        g_server_history_pos -= 1;
        server_text_set(g_server_history[g_server_history_pos]);
    }
}

static void menu_close()
{
    g_menu_screen = MENU_NONE;
    g_menu_row = 0;
}

// Starting a connection closes the menu; both ways of disconnecting leave it open.
static void connect_pressed()
{
    if (g_net_socket == -1) {
        const char *text = g_cfg_server_name.buffer;
        server_history_push(text);
        snprintf(g_connect_buffer, sizeof g_connect_buffer, "%s", text);
        g_connect_address = g_connect_buffer;
        menu_close();
    } else if (g_net_state != NET_STATE_CONTACTING) {
        // The client repeats the goodbye until the server answers it.
        g_net_state = NET_STATE_STOPPED;
    } else {
        // The server never answered: there is nobody to say goodbye to.
        message_print("Disconnected\n");
        net_reset();
    }
}

// Outside the racing state nothing is sent, yet the menu closes either way; the message appears
// only if the send did not fail.
static void restart_pressed()
{
    if (g_net_socket != -1 && g_net_state == NET_STATE_RACING) {
        uint8_t out[32];
        size_t n = net_build_restart_request(out, sizeof out, g_net_slot, g_net_session);
        if (net_send(out, n) >= 0)
            message_print("Requesting restart\n");
    }
    menu_close();
}

void multiplayer_menu_key(int code)
{
    int row = menu_row_move(code, 3);
    if (row == 0) {
        if (widget_activated(&g_multiplayer_back, code))
            menu_open(MENU_MAIN);
    } else if (row == 1) {
        if (widget_activated(&g_multiplayer_connect, code))
            connect_pressed();
    } else if (row == 2) {
        if (widget_activated(&g_multiplayer_restart, code))
            restart_pressed();
    } else {
        if (menu_key_is(code, MENU_KEY_PAGE_UP) || menu_key_is(code, MENU_KEY_PAGE_DOWN)) {
            if (menu_key_is(code, MENU_KEY_PAGE_UP))
                history_page_up();
            else
                history_page_down();
            // The new text may be shorter than the old: a cursor at 20 is pulled back to 9 on a
            // nine-character name.
            int length = (int)strlen(g_cfg_server_name.buffer);
            if (g_cfg_server_name.cursor > length)
                g_cfg_server_name.cursor = length;
        } else {
            widget_text_field_key(&g_cfg_server_name, code);
        }
    }
}

static void rider_table_draw()
{
    static const float COLUMNS[5][2] = {{0.5f, 4}, {4, 8}, {8, 12}, {12, 20}, {20, 39.5f}};
    static const char *const TITLES[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
    menu_fill_rect(0, 0, 0, 0.25f, 0.5f, 0, 39.5f, 1);
    for (int c = 0; c < 5; c++)
        text_draw_centred(1, 1, 1, 1, COLUMNS[c][0], COLUMNS[c][1], TITLES[c]);
    int slots[MAX_RIDERS];
    int count = multiplayer_rider_slots(slots);
    char text[32];
    for (int i = 0; i < count; i++) {
        int slot = slots[i];
        const RiderEntry &entry = g_entry[slot];
        // These moves add up and are not undone, so the matrix ends count rows lower; the caller
        // goes straight on to menu_end.
        glTranslatef(0, -1, 0);
        if (i % 2 == 1)
            menu_fill_rect(1, 1, 1, 0.25f, 0.5f, 0, 39.5f, 1);
        snprintf(text, sizeof text, "%d", slot);
        text_draw_centred(1, 1, 1, 1, COLUMNS[0][0], COLUMNS[0][1], text);
        snprintf(text, sizeof text, "%d", multiplayer_ping_ms(g_entry_ping[slot]));
        text_draw_centred(1, 1, 1, 1, COLUMNS[1][0], COLUMNS[1][1], text);
        text_draw_centred(1, 1, 1, 1, COLUMNS[2][0], COLUMNS[2][1], entry.number);
        text_draw_centred(1, 1, 1, 1, COLUMNS[3][0], COLUMNS[3][1], entry.bike ? entry.bike : "");
        glPushMatrix();
        glTranslatef(20, 0, 0);
        text_draw_shadowed(1, 1, 1, 1, entry.name ? entry.name : "");
        glPopMatrix();
    }
}

void multiplayer_menu_draw()
{
    float origin[2], scale[2];
    g_multiplayer_connect.label = multiplayer_connect_label();
    menu_frame_begin("Multiplayer", &g_multiplayer_back, origin, scale);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_multiplayer_connect, g_menu_row == 1, origin, scale, g_widget_width, 0);
    menu_translate(origin, scale, 0, -MENU_ROW_STEP);
    widget_button_draw(&g_multiplayer_restart, g_menu_row == 2, origin, scale, g_widget_width, 0);
    menu_translate(origin, scale, 5.333f, -(1.5f + MENU_ROW_STEP));
    widget_text_field_draw(&g_cfg_server_name, g_menu_row == 3, origin, scale, 32, 0, 0.1875f);
    if (g_net_socket != -1 && g_net_state == NET_STATE_RACING) {
        // Together the two moves go 4 left and one row step plus 1 down from the field.
        menu_translate(origin, scale, 16, -(0.5f + MENU_ROW_STEP));
        menu_translate(origin, scale, -20, -0.5f);
        rider_table_draw();
    }
    menu_end();
}
