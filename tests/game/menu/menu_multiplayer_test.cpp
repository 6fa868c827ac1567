// The Multiplayer screen: the server history, connecting and disconnecting,
// the restart request and the rider table's rows, over an in-memory socket.
#include "game/menu/menu_multiplayer.h"

#include "game/net/net_client.h"
#include "game/net/net_socket.h"
#include "tests/game/menu/screens_fixture.h"
#include "tests/render/render_test_util.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <string>
#include <vector>

namespace {

// Presses keys on the Multiplayer screen and checks what reaches the network, the message ring and
// the server history. MEMORY_SOCKET stands in for the system's sockets: sent packets land in
// g_sent, closes are counted in g_closed, and nothing is ever received. Since no server answers,
// the tests write g_net_socket and g_net_state by hand to put the client in the state they need.
// The fixture installs the table and resets the network around each test, because all of this
// state is global.
std::vector<std::string> g_sent;
int g_closed;
// While set, a send returns -1 and records nothing, so g_sent stays empty in the failing case.
bool g_send_fails;

// Filled by position, so the order must follow NetSocketOps. An opened socket is number 7, the
// value the tests look for, and "no route" is the error text that must turn up in the sendto
// message.
const NetSocketOps MEMORY_SOCKET = {
    [] { return 7; },
    [](int, const void *data, size_t length, const HostNetAddress *) {
        if (g_send_fails)
            return -1;
        g_sent.push_back(std::string((const char *)data, length));
        return (int)length;
    },
    [](int, void *, size_t, HostNetAddress *) { return -1; },
    [](int) { g_closed++; },
    [](const char *, uint16_t, HostNetAddress *) { return 0; },
    [] { return (const char *)"no route"; },
};

class MultiplayerScreen : public ScreensTest {
protected:
    const NetSocketOps *saved_ops = nullptr;
    void SetUp() override
    {
        ScreensTest::SetUp();
        saved_ops = g_net_socket_ops;
        g_net_socket_ops = &MEMORY_SOCKET;
        g_sent.clear();
        g_closed = 0;
        g_send_fails = false;
        g_server_history_pos = -1;
        message_ring_clear();
        // Runs after MEMORY_SOCKET is installed, so anything the reset does to a socket goes to
        // the fake one.
        net_reset();
    }
    void TearDown() override
    {
        // Comes before the saved operations return, because a test may leave socket 7 in
        // g_net_socket and that number must not reach the system's sockets.
        net_reset();
        memset(g_entry_kind, 0, sizeof g_entry_kind);
        g_net_socket_ops = saved_ops;
        g_server_history_pos = -1;
        ScreensTest::TearDown();
    }
    static void history(const std::vector<const char *> &names)
    {
        // Clears all entries first, so a short list leaves empty names behind it and nothing from
        // an earlier test.
        memset(g_server_history, 0, sizeof g_server_history);
        for (size_t i = 0; i < names.size(); i++)
            snprintf(g_server_history[i], sizeof g_server_history[i], "%s", names[i]);
    }
    static void typed(const char *text)
    {
        widget_text_field_set(&g_cfg_server_name, text);
        // Puts the cursor behind the last character, so a typed 'c' turns "ab" into "abc".
        g_cfg_server_name.cursor = (int)strlen(text);
    }
};

TEST_F(MultiplayerScreen, ConnectPushesTheHistory)
{
    std::vector<const char *> full;
    std::vector<std::string> names;
    for (int i = 0; i < 16; i++)
        names.push_back("host" + std::to_string(i));
    // A second loop on purpose: names can reallocate while it grows, which would leave earlier
    // c_str() pointers dangling. They are taken once it is complete.
    for (const std::string &n : names)
        full.push_back(n.c_str());
    history(full);
    // The same text as entry 0, so connecting must not push a second copy; a push would have moved
    // host0 into slot 1.
    typed("host0");
    on(MENU_MULTIPLAYER, 1);
    press(KEY_ENTER);
    EXPECT_STREQ(g_server_history[1], "host1") << "the name at the top stays where it is";
    EXPECT_EQ(g_menu_screen, MENU_NONE);
    ASSERT_NE(g_connect_address, nullptr);
    EXPECT_STREQ(g_connect_address, "host0");

    typed("new.example");
    // A position in the middle of the history, so that the return to -1 after connecting is a
    // visible change.
    g_server_history_pos = 3;
    on(MENU_MULTIPLAYER, 1);
    press(KEY_ENTER);
    EXPECT_STREQ(g_server_history[0], "new.example");
    EXPECT_STREQ(g_server_history[1], "host0");
    EXPECT_STREQ(g_server_history[15], "host14") << "host15 dropped";
    EXPECT_EQ(g_server_history_pos, -1);
    EXPECT_STREQ(g_connect_address, "new.example");
    EXPECT_NE(g_connect_address, g_cfg_server_name.buffer) << "a copy: editing the field changes nothing";

    // An empty name still sets an (empty) address and stays out of the history.
    typed("");
    on(MENU_MULTIPLAYER, 1);
    press(KEY_ENTER);
    EXPECT_STREQ(g_connect_address, "");
    EXPECT_STREQ(g_server_history[0], "new.example");
}

TEST_F(MultiplayerScreen, PageUpAndDownWalkTheHistory)
{
    history({"alpha", "beta", "gamma"});
    // A key, then the history position and field text expected after it. Position -1 means the
    // field holds typed text and no history entry is selected.
    struct Step {
        int key;
        int pos;
        const char *text;
    };
    struct Case {
        const char *what, *typed;
        std::vector<Step> steps;
    } cases[] = {
        {"from typed text", "mine",
         {{KEY_PAGE_UP, 0, "alpha"},
          {KEY_PAGE_UP, 1, "beta"},
          {KEY_PAGE_UP, 2, "gamma"},
          {KEY_PAGE_UP, 2, "gamma"},  // past the last stored name
          {KEY_PAGE_DOWN, 1, "beta"},
          {KEY_PAGE_DOWN, 0, "alpha"},
          {KEY_PAGE_DOWN, -1, "alpha"},  // back to typing, the text stays
          {KEY_PAGE_DOWN, -1, "alpha"}}},
        {"typed text equal to entry 0 skips it", "alpha", {{KEY_PAGE_UP, 1, "beta"}}},
    };
    for (const Case &c : cases) {
        typed(c.typed);
        // The position is global and would otherwise carry over from the case before.
        g_server_history_pos = -1;
        for (const Step &s : c.steps) {
            on(MENU_MULTIPLAYER, 3);
            press(s.key);
            EXPECT_EQ(g_server_history_pos, s.pos) << c.what;
            EXPECT_STREQ(g_cfg_server_name.buffer, s.text) << c.what;
            // The names differ in length: going from "alpha" to "beta" with the cursor left at 5
            // would put it past the end of 4 characters.
            EXPECT_LE(g_cfg_server_name.cursor, (int)strlen(g_cfg_server_name.buffer)) << c.what;
        }
    }
    // Other keys type into the field.
    typed("ab");
    on(MENU_MULTIPLAYER, 3);
    press('c');
    EXPECT_STREQ(g_cfg_server_name.buffer, "abc");
}

TEST_F(MultiplayerScreen, DisconnectBeforeAndAfterTheServerAnswered)
{
    g_net_socket = udp_socket_open();
    g_net_state = NET_STATE_CONTACTING;
    EXPECT_STREQ(multiplayer_connect_label(), "Disconnect");
    on(MENU_MULTIPLAYER, 1);
    press(KEY_ENTER);
    EXPECT_EQ(messages_with("Disconnected"), 1);
    EXPECT_EQ(g_net_socket, -1);
    EXPECT_EQ(g_closed, 1);
    EXPECT_TRUE(g_sent.empty()) << "nobody to say goodbye to";
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
    EXPECT_STREQ(multiplayer_connect_label(), "Connect");

    g_net_socket = udp_socket_open();
    g_net_state = NET_STATE_RACING;
    // Needs no on(), since the first disconnect stayed on this screen with the same row
    // highlighted. This time the socket stays open, because the goodbye still has to go out
    // through it.
    press(KEY_ENTER);
    EXPECT_EQ(g_net_state, NET_STATE_STOPPED) << "the client says goodbye in its tick";
    EXPECT_EQ(g_net_socket, 7);
    EXPECT_EQ(g_menu_screen, MENU_MULTIPLAYER);
}

TEST_F(MultiplayerScreen, RequestRestart)
{
    struct Case {
        const char *what;
        int socket, state;
        bool fails;
        size_t sent;
        const char *message;
    } cases[] = {
        {"offline", -1, 0, false, 0, nullptr},
        {"connected, not racing", 7, NET_STATE_READY, false, 0, nullptr},
        {"racing", 7, NET_STATE_RACING, false, 1, "Requesting restart"},
        {"racing, the send fails", 7, NET_STATE_RACING, true, 0, "sendto error (no route)"},
    };
    for (const Case &c : cases) {
        // Packets and messages are counted per case, so both stores start empty each time.
        g_sent.clear();
        message_ring_clear();
        g_net_socket = c.socket;
        g_net_state = c.state;
        g_net_slot = 3;
        g_net_session = 0x01020304;
        g_send_fails = c.fails;
        on(MENU_MULTIPLAYER, 2);
        press(KEY_ENTER);
        // Checked in each case: the menu closes and the row returns to 0 even when no request went
        // out.
        EXPECT_EQ(g_menu_screen, MENU_NONE) << c.what;
        EXPECT_EQ(g_menu_row, 0) << c.what;
        ASSERT_EQ(g_sent.size(), c.sent) << c.what;
        if (c.sent) {
            // The length 13 is given because the packet contains zero bytes, which would end a
            // plain C string. After the first byte come slot 3 as 03 00 00 00 and session
            // 0x01020304 as 04 03 02 01, both lowest byte first.
            EXPECT_EQ(g_sent[0], std::string("\x0d\x03\x00\x00\x00\x04\x03\x02\x01\x01\x00\x00\x00", 13));
        }
        if (c.message) {
            EXPECT_EQ(messages_with(c.message), 1) << c.what;
        }
    }
    g_net_socket = -1;
}

TEST_F(MultiplayerScreen, RiderTableRows)
{
    EXPECT_EQ(multiplayer_ping_ms(13), 101);
    EXPECT_EQ(multiplayer_ping_ms(0), 0);
    g_entry_kind[0] = ENTRY_NETWORK;
    g_entry_kind[4] = ENTRY_HUMAN;
    g_entry_kind[5] = ENTRY_ROBOT;
    g_entry_kind[159] = ENTRY_NETWORK;
    // Sized for a full field, so the list of slots fits however many entries are in use.
    int slots[MAX_RIDERS];
    // Three of the four filled entries count: the robot in slot 5 is left out, and the rest come
    // in ascending order with the gaps closed up.
    ASSERT_EQ(multiplayer_rider_slots(slots), 3);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], 4);
    EXPECT_EQ(slots[2], 159);
}

}  // namespace
