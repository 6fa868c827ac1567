// The game's own client (net_tick and friends) driven against the loopback
// race server in lockstep: one client tick with a set clock, then one server
// poll. Loopback UDP delivers at the send, so nothing sleeps; every loop is
// bounded; all traffic stays on 127.0.0.1.
#include "tests/game/net/net_loopback_server.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/state_history.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "bike/rider/crash.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/net/net_client.h"
#include "game/net/net_socket.h"
#include "platform/host/host.h"
#include "track/track_load.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char *g_test_tracks[] = {"dunes", "canyon"};
Bike g_fake_bikes[4];
int g_race_starts;

// The race start of a join as the game would do it: the loaded track's
// digest and bikes for the own slot and the network riders.
uint8_t g_loaded_digest[20];
void fake_race_start(int, int)
{
    g_race_starts++;
    memcpy(g_track_digest, g_loaded_digest, 20);
    int used = 0;
    for (int slot = 0; slot < MAX_RIDERS && used < 4; slot++) {
        if (g_entry_kind[slot] == ENTRY_HUMAN) {
            g_rider_kind[slot] = RIDER_LOCAL;
            g_bikes[slot] = &g_fake_bikes[used++];
        } else if (g_entry_kind[slot] == ENTRY_NETWORK) {
            g_rider_kind[slot] = RIDER_REMOTE;
            g_bikes[slot] = &g_fake_bikes[used++];
        }
    }
}

std::vector<int> g_encoded_ticks;
void fake_encode(const Bike *, BikeStateRecord *out)
{
    memset(out, 0, sizeof *out);
    out->bytes[0] = 0x5a;
    g_encoded_ticks.push_back(g_tick);
}

int g_editing;

long resident_kib()
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * 4;
}
int fake_editing() { return g_editing; }

} // namespace

class NetClientTest : public ::testing::Test {
protected:
    LoopServer server;
    char address[64];
    int seen_messages = 0;
    std::vector<std::string> lines;
    std::string home;
    char *saved_folders[SEARCH_FOLDERS_MAX + 1];
    int saved_folder_count;

    void SetUp() override
    {
        ASSERT_TRUE(loop_server_open(&server));
        snprintf(address, sizeof address, "127.0.0.1:%u", (unsigned)server.address.port);
        g_connect_address = address;
        g_server_password = nullptr;
        g_stock_shapes_ok = 1;
        g_track_dirs = g_test_tracks;
        g_track_count = 2;
        memset(g_loaded_digest, 0, 20);
        g_net_race_start = fake_race_start;
        g_net_state_encode = fake_encode;
        g_net_info_editing = fake_editing;
        g_editing = 0;
        g_race_starts = 0;
        g_encoded_ticks.clear();
        g_clock = 10.0;
        g_tick = 1;
        g_fake_lag = 0;
        g_fake_loss = 0;
        for (Bike &b : g_fake_bikes) {
            memset((void *)&b, 0, sizeof b);
            grow_array_init(&b.gates.crossing_ticks, (int)sizeof(int32_t));
        }
        message_ring_clear();
        (void)search_folder(0);
        memcpy(saved_folders, g_search_folders, sizeof saved_folders);
        saved_folder_count = g_search_folder_count;
    }
    void TearDown() override
    {
        net_reset();
        loop_server_close(&server);
        g_net_race_start = nullptr;
        g_net_state_encode = bike_state_encode;
        g_net_info_editing = nullptr;
        g_server_password = nullptr;
        g_track_dirs = nullptr;
        g_track_count = 0;
        g_fake_lag = 0;
        g_fake_loss = 0;
        g_tick = 0;
        g_clock = 0;
        memset(g_track_digest, 0, 20);
        for (int i = 0; i < MAX_RIDERS; i++) {
            g_bikes[i] = nullptr;
            g_rider_kind[i] = RIDER_LOCAL;
            g_entry_kind[i] = ENTRY_EMPTY;
        }
        for (Bike &b : g_fake_bikes)
            grow_array_free(&b.gates.crossing_ticks);
        for (int i = 0; i < NET_KNOCKOUT_COUNT; i++)
            g_knockout[i] = 0;
        state_history_clear_all();
        memcpy(g_search_folders, saved_folders, sizeof saved_folders);
        g_search_folder_count = saved_folder_count;
        message_ring_clear();
        if (!home.empty()) {
            std::string cmd = "rm -rf '" + home + "'";
            (void)system(cmd.c_str());
        }
    }
    void collect()
    {
        while (seen_messages != g_message_next) {
            lines.push_back(g_message_ring[seen_messages]);
            seen_messages = (seen_messages + 1) % MESSAGE_LINES;
        }
    }
    // One lockstep round: the client's tick, then the server's poll.
    void round()
    {
        g_clock += TICK_SECONDS;
        g_tick++;
        net_tick();
        loop_server_poll(&server, g_clock);
        collect();
    }
    template <class Done> int run_until(Done done, int limit = 4000)
    {
        for (int i = 0; i < limit; i++) {
            if (done())
                return 1;
            round();
        }
        return done();
    }
    int printed(const std::string &text)
    {
        for (const std::string &l : lines)
            if (l == text)
                return 1;
        return 0;
    }
    int printed_containing(const std::string &text)
    {
        for (const std::string &l : lines)
            if (l.find(text) != std::string::npos)
                return 1;
        return 0;
    }
    int race() { return run_until([] { return g_net_state == NET_STATE_RACING; }); }
    void make_home()
    {
        char tmpl[] = "/tmp/kv_net_client_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        home = tmpl;
        mkdir((home + "/outgoing").c_str(), 0700);
        static char folder[256];
        snprintf(folder, sizeof folder, "%s/", home.c_str());
        g_search_folders[0] = folder;
        g_search_folders[1] = nullptr;
        g_search_folder_count = 1;
    }
};

TEST_F(NetClientTest, JoinsAndRacesWithRidersClockAndStates)
{
    server.riders = {{3, "cr125|||\n8\nBravo"}, {5, "yz250|||\n7\nAlpha"}};
    server.password = "s3cret";
    g_server_password = "s3cret";
    server.time_limit = 128 * 60 * 5;
    server.laps = 2;
    ASSERT_TRUE(race());
    EXPECT_EQ(0, server.wrong_passwords);
    EXPECT_TRUE(printed("Contacting server\n"));
    EXPECT_TRUE(printed("Sending client info\n"));
    EXPECT_TRUE(printed("Sending track acknowledgment\n"));
    EXPECT_TRUE(printed("5 minutes + 2 laps"));
    EXPECT_EQ(1, g_race_starts);
    EXPECT_STREQ("dunes", g_server_track);
    EXPECT_EQ(0u, g_net_slot);  // 3 and 5 are taken by the preset riders
    EXPECT_EQ(ENTRY_HUMAN, g_entry_kind[0]);
    EXPECT_EQ(ENTRY_NETWORK, g_entry_kind[3]);
    EXPECT_EQ(ENTRY_NETWORK, g_entry_kind[5]);
    EXPECT_STREQ("Bravo", g_entry[3].name);
    EXPECT_STREQ("Alpha", g_entry[5].name);
    EXPECT_EQ(5u, g_net_last_rider_slot);
    // The first clock sets the tick to the server's.
    EXPECT_EQ(1000, g_tick);
    EXPECT_EQ(1000u, g_net_server_tick_seen);

    // Racing: a state every 4th tick only, and the server's states fill the
    // histories of the network riders.
    g_encoded_ticks.clear();
    for (int i = 0; i < 64; i++)
        round();
    ASSERT_GE(g_encoded_ticks.size(), 15u);
    for (int t : g_encoded_ticks)
        EXPECT_EQ(0, t % 4) << t;
    EXPECT_GE(g_entry_state_tick[3], 1000);
    EXPECT_GE(g_entry_state_tick[5], 1000);
    EXPECT_EQ(-1, g_entry_state_tick[1]);
    EXPECT_EQ(g_entry_state_tick[5], g_state_history.ticks[5][g_state_history.newest[5]]);
    EXPECT_EQ(3, g_entry_ping[5]);
    EXPECT_GT(g_server_tick, 1000u);

    // The server goes quiet: the client keeps its tick estimate running and a
    // rider whose states stopped is a second old after 128 ticks.
    g_net_state_encode = nullptr;
    round();  // the answer to the last state still comes
    int64_t last = g_entry_state_tick[5];
    for (int i = 0; i < 140; i++)
        round();
    EXPECT_EQ(last, g_entry_state_tick[5]);
    EXPECT_GE((g_tick - last) * TICK_SECONDS, 1.0);
}

TEST_F(NetClientTest, WrongPasswordFullServerAndVersionMismatchStop)
{
    server.password = "right";
    g_server_password = "wrong";
    ASSERT_TRUE(run_until([] { return g_net_state == NET_STATE_STOPPED; }));
    EXPECT_TRUE(printed("Wrong password\n"));
    // Stopped: the client says goodbye and the server answers DISCONNECTED.
    ASSERT_TRUE(run_until([] { return g_net_socket < 0; }));
    EXPECT_TRUE(printed("Disconnecting\n"));
    EXPECT_TRUE(printed("Disconnected\n"));
    EXPECT_EQ(nullptr, g_connect_address);
    EXPECT_EQ(MAX_RIDERS, g_net_slot);

    // Full.
    server.password = "";
    g_server_password = nullptr;
    server.max_clients = 0;
    g_connect_address = address;
    lines.clear();
    for (int i = 0; i < 300; i++)
        round();
    EXPECT_TRUE(printed("Server is full\n"));
    EXPECT_EQ(NET_STATE_CONTACTING, g_net_state);
    net_leave();

    // A hello reply of another protocol.
    g_connect_address = address;
    round();
    ASSERT_GE(g_net_socket, 0);
    HostNetAddress client;
    ASSERT_TRUE(host_udp_local(g_net_socket, &client));
    client.ipv4 = server.address.ipv4;
    loop_server_send(&server, &client, loop_hello_reply(2, 99, NET_PROTOCOL_VERSION + 1));
    round();
    EXPECT_TRUE(printed("Server version does not match client version\n"));
    EXPECT_EQ(NET_STATE_STOPPED, g_net_state);
}

TEST_F(NetClientTest, UnknownTrackAndWrongDigestStop)
{
    server.track = "moon";
    ASSERT_TRUE(run_until([] { return g_net_state == NET_STATE_STOPPED; }));
    EXPECT_TRUE(printed("Can't find track 'moon'\n"));
    EXPECT_EQ(0, g_race_starts);
    net_leave();

    server.track = "canyon";
    server.digest[0] = 0x77;
    g_connect_address = address;
    ASSERT_TRUE(run_until([] { return g_net_state == NET_STATE_STOPPED; }));
    EXPECT_EQ(1, g_race_starts);
    EXPECT_TRUE(printed("Client track modified - does not match server's track (canyon)\n"));
}

TEST_F(NetClientTest, ResolveSocketAndFixedFileFailuresClearTheAddress)
{
    g_stock_shapes_ok = 0;
    net_tick();
    collect();
    EXPECT_TRUE(printed("Fixed file mismatch\n"));
    EXPECT_EQ(nullptr, g_connect_address);
    EXPECT_EQ(-1, g_net_socket);
    g_stock_shapes_ok = 1;
    g_connect_address = "no.such.host.invalid:5";
    net_tick();
    collect();
    EXPECT_TRUE(printed("Can't resolve address\n"));
    EXPECT_EQ(nullptr, g_connect_address);
    // Offline: nothing happens at all.
    net_tick();
    EXPECT_EQ(-1, g_net_socket);
}

TEST_F(NetClientTest, GatesCommandsChatAndInfoGoThroughTheReliableChannel)
{
    server.riders = {{1, "yz250|||\n7\nAlpha"}};
    ASSERT_TRUE(race());
    Bike *own = g_bikes[g_net_slot];
    ASSERT_TRUE(own);
    // Two gates passed, then a reset to one: reported 1, then 0 once more.
    bike_set_gate_tick(own, 0, 500);
    bike_set_gate_tick(own, 1, 900);
    bike_reset_gates(own, 2);
    ASSERT_TRUE(run_until([&] { return server.gates.size() >= 1; }));
    bike_reset_gates(own, 1);
    ASSERT_TRUE(run_until([&] { return server.gates.size() >= 2; }));
    EXPECT_EQ(1u, server.gates[0].gate_index);
    EXPECT_EQ(900u, server.gates[0].tick);
    EXPECT_EQ(0u, server.gates[1].gate_index);
    EXPECT_EQ(500u, server.gates[1].tick);

    // Chat (as data) comes back through the server's echo.
    LoopClient *c = loop_server_client(&server, g_net_slot);
    ASSERT_TRUE(c);
    ASSERT_TRUE(net_queue_reliable(NET_INNER_CHAT, "100% %s%n done", 14));
    ASSERT_TRUE(run_until([&] { return printed("100% %s%n done"); }));

    // Commands and gate times of another rider.
    loop_server_queue(&server, c, NET_INNER_FILE, "no_arcade");
    loop_server_queue(&server, c, NET_INNER_FILE, "knockout 3 7");
    loop_server_queue(&server, c, NET_INNER_FILE, "off_course_bias 20");
    loop_server_queue(&server, c, NET_INNER_GATE, loop_gate_times(g_net_race_id, 2, {{1, 4, 777}, {g_net_slot, 9, 1}}));
    ASSERT_TRUE(run_until([&] { return bike_get_gates_passed(g_bikes[1]) == 5; }));
    EXPECT_EQ(1, g_arcade_disabled);
    EXPECT_EQ(3, g_knockout[0]);
    EXPECT_EQ(7, g_knockout[15]);
    EXPECT_FLOAT_EQ(20.0f, g_off_course_bias);
    EXPECT_EQ(777, bike_gate_crossing_tick(g_bikes[1], 4));
    EXPECT_EQ(1, bike_get_gates_passed(own));  // the own slot's entry is skipped
    EXPECT_EQ(1, g_standings[0].slot);

    // An info change waits while the rider is being edited.
    c->info.clear();
    g_editing = 1;
    g_net_info_changed = 1;
    for (int i = 0; i < 40; i++)
        round();
    EXPECT_TRUE(c->info.empty());
    g_editing = 0;
    ASSERT_TRUE(run_until([&] { return !c->info.empty(); }));
    EXPECT_EQ(0, g_net_info_changed);
}

TEST_F(NetClientTest, ReliableMessagesSurviveWithheldAcks)
{
    ASSERT_TRUE(race());
    // Every other datagram of the server is lost, acknowledgements included.
    server.drop_every = 2;
    for (int i = 0; i < 5; i++) {
        char line[16];
        snprintf(line, sizeof line, "line %d", i);
        ASSERT_TRUE(net_queue_reliable(NET_INNER_CHAT, line, strlen(line)));
    }
    ASSERT_TRUE(run_until([&] { return server.chat.size() == 5 && printed("line 4"); }, 8000));
    for (int i = 0; i < 5; i++)
        EXPECT_EQ("line " + std::to_string(i), server.chat[i]);
    EXPECT_EQ(nullptr, g_net_channel.queue);
}

TEST_F(NetClientTest, FileUploadSendsNulsAndRefusesNames)
{
    make_home();
    std::string data;
    for (int i = 0; i < 700; i++)
        data.push_back((char)(i % 7 == 0 ? 0 : 'a' + i % 26));
    FILE *f = fopen((home + "/outgoing/lap_1.dat").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    ASSERT_TRUE(race());

    const char *refused[] = {"../evil", ".hidden", "...", "a/b", "", "x y"};
    for (const char *name : refused) {
        lines.clear();
        file_upload_start((std::string("sendfile ") + name).c_str());
        collect();
        EXPECT_TRUE(printed("Filename may only contain alphanumeric characters, '_' or '.'")) << name;
    }
    file_upload_start("sendfile missing.dat");
    collect();
    EXPECT_TRUE(printed("Can't open file"));
    EXPECT_EQ(0, g_upload_name[0]);

    file_upload_start("  sendfile lap_1.dat");
    collect();
    EXPECT_TRUE(printed("Sending file"));
    ASSERT_TRUE(run_until([&] { return server.files.size() == 1; }));
    EXPECT_EQ("lap_1.dat", server.files[0].name);
    EXPECT_EQ(data, server.files[0].data);
    EXPECT_EQ(nullptr, g_upload);

    // Denied.
    file_upload_start("sendfile lap_1.dat");
    ASSERT_TRUE(g_upload);
    loop_server_queue(&server, loop_server_client(&server, g_net_slot), NET_INNER_FILE, "senddenied");
    ASSERT_TRUE(run_until([&] { return printed("Send file denied"); }));
    EXPECT_EQ(nullptr, g_upload);
}

TEST_F(NetClientTest, NewRaceRejoinsAndLeaveDisconnects)
{
    ASSERT_TRUE(race());
    uint32_t first = g_net_race_id;
    uint8_t out[NET_SHORT_BYTES];
    net_send(out, net_build_restart_request(out, sizeof out, g_net_slot, g_net_session));
    ASSERT_TRUE(run_until([] { return g_net_state == NET_STATE_RESTARTING; }));
    EXPECT_EQ(first + 1, g_net_race_id);
    ASSERT_TRUE(race());
    EXPECT_TRUE(printed("Sending restart\n"));
    EXPECT_EQ(2, g_race_starts);

    // TEXT stops the client; the goodbye ends it.
    LoopClient *c = loop_server_client(&server, g_net_slot);
    ASSERT_TRUE(c);
    loop_server_send(&server, &c->address, loop_text(NET_TEXT, "Race over 100%s\n"));
    ASSERT_TRUE(run_until([] { return g_net_socket < 0; }));
    EXPECT_TRUE(printed("Race over 100%s\n"));
    EXPECT_TRUE(server.clients.empty());

    // net_leave from the racing state: one DISCONNECT, the server lets go.
    g_connect_address = address;
    ASSERT_TRUE(race());
    lines.clear();
    net_leave();
    collect();
    EXPECT_TRUE(printed("Disconnecting\n"));
    EXPECT_EQ(-1, g_net_socket);
    EXPECT_EQ(nullptr, g_connect_address);
    loop_server_poll(&server, g_clock);
    EXPECT_TRUE(server.clients.empty());
}

TEST_F(NetClientTest, FakeLossDropsAllAndFakeLagDelays)
{
    g_fake_loss = 100;
    for (int i = 0; i < 400; i++)
        round();
    EXPECT_EQ(NET_STATE_CONTACTING, g_net_state);  // no reply got through
    EXPECT_EQ(1u, server.clients.size());
    net_leave();

    // Half a second of lag: the hello reply arrives 64 ticks after it was sent.
    g_fake_loss = 0;
    g_fake_lag = 0.5f;
    g_connect_address = address;
    round();  // hello sent, reply waits in the socket
    round();  // taken into the queue
    int ticks = 0;
    while (g_net_state == NET_STATE_CONTACTING && ticks < 200) {
        round();
        ticks++;
    }
    EXPECT_GE(ticks, 62);
    EXPECT_LE(ticks, 66);
    EXPECT_EQ(NET_STATE_INFO, g_net_state);
}

// One datagram from the server's address with a tick near the protocol's limit
// must not stand as the newest state or clock for the rest of the race, and
// only an echo of a tick we could have sent gives a ping.
TEST_F(NetClientTest, TicksBeyondTheRaceAndImplausibleEchoesAreRefused)
{
    server.riders = {{2, "yz250|||\n7\nAlpha"}};
    server.laps = 3;
    ASSERT_TRUE(race());
    for (int i = 0; i < 16; i++)
        round();
    HostNetAddress client;
    ASSERT_TRUE(host_udp_local(g_net_socket, &client));
    client.ipv4 = server.address.ipv4;
    // The server's answers to our last states are taken first.
    net_receive();
    auto send = [&](const std::vector<uint8_t> &d) {
        host_udp_send_to(server.socket, d.data(), d.size(), &client);
        net_receive();
    };
    // The race lasts its start, time limit and two hours of laps from the clock.
    EXPECT_EQ(net_race_length_ticks(), (int64_t)g_server_start_tick + 2 * 3600 * 128);
    uint32_t far = NET_TICK_LIMIT - 1;
    uint32_t edge = (uint32_t)(g_tick + net_race_length_ticks());
    int64_t stored = g_entry_state_tick[2];
    uint32_t seen = g_net_server_tick_seen;
    int32_t ping = g_entry_ping[g_net_slot];
    ASSERT_GE(stored, 0);
    struct {
        uint32_t server_tick, record_tick, echo;
        int record_taken, clock_taken;
    } cases[] = {
        {seen + 1, far, 0, 0, 1},              // the record alone is refused
        {far, seen + 2, 0, 0, 0},              // the whole datagram is
        {edge + 1, seen + 3, 0, 0, 0},         // just beyond the race
        {edge, edge, 0, 1, 1},                 // at its very end: taken
    };
    for (auto &c : cases) {
        stored = g_entry_state_tick[2];
        seen = g_net_server_tick_seen;
        send(loop_states(g_net_race_id, c.server_tick, c.echo, {{2, 1, c.record_tick, {}}}, 1));
        EXPECT_EQ(g_entry_state_tick[2], c.record_taken ? (int64_t)c.record_tick : stored) << c.server_tick;
        EXPECT_EQ(g_net_server_tick_seen, c.clock_taken ? c.server_tick : seen) << c.server_tick;
    }
    // The taken edge case was a real tick: start again from a clean race.
    g_entry_state_tick[2] = stored = 1000;
    state_history_clear(2);
    g_net_server_tick_seen = seen = (uint32_t)g_tick;
    g_server_tick = seen;
    send(loop_states(g_net_race_id, seen + 4, 0, {{2, 1, (uint32_t)stored + 4, {}}}, 1));
    EXPECT_EQ(g_entry_state_tick[2], stored + 4) << "a valid state after the refused ones is applied";
    EXPECT_EQ(g_state_history.ticks[2][g_state_history.newest[2]], stored + 4);

    // Echoes: only our own ticks, at most the protocol's ping range back.
    ASSERT_GT(g_tick, 100);
    struct {
        uint32_t echo;
        int taken;
    } echoes[] = {
        {(uint32_t)g_tick - 3, 1}, {(uint32_t)g_tick + 1, 0}, {0xfff00000u, 0}, {(uint32_t)g_tick, 1}, {1, 1},
    };
    for (auto &e : echoes) {
        ping = g_entry_ping[g_net_slot];
        send(loop_clock(g_net_race_id, g_net_server_tick_seen, e.echo));
        EXPECT_EQ(g_entry_ping[g_net_slot], e.taken ? g_tick - (int32_t)e.echo : ping) << e.echo;
    }
    EXPECT_TRUE(net_echo_plausible((uint32_t)g_tick));
    g_tick = 100000;
    EXPECT_TRUE(net_echo_plausible(100000 - NET_PING_MAX_TICKS));
    EXPECT_FALSE(net_echo_plausible(100000 - NET_PING_MAX_TICKS - 1));
    EXPECT_FALSE(net_echo_plausible(0));
}

TEST_F(NetClientTest, StrangersAndHostileServerDatagramsChangeNothingUnsafe)
{
    server.riders = {{2, "yz250|||\n7\nAlpha"}};
    ASSERT_TRUE(race());
    HostNetAddress client;
    ASSERT_TRUE(host_udp_local(g_net_socket, &client));
    client.ipv4 = server.address.ipv4;
    // A stranger's TEXT is ignored.
    int stranger = host_udp_open();
    ASSERT_GE(stranger, 0);
    std::vector<uint8_t> text = loop_text(NET_TEXT, "Stop");
    host_udp_send_to(stranger, text.data(), text.size(), &client);
    round();
    EXPECT_EQ(NET_STATE_RACING, g_net_state);
    host_udp_close(stranger);

    // Random and mutated datagrams from the server's own address.
    std::vector<std::vector<uint8_t>> seeds = {
        loop_states(g_net_race_id, 5000, 3, {{2, 1, 5000, {}}}, 1), loop_clock(g_net_race_id, 6000, 1),
        loop_rider_info(g_net_race_id, 9, "a|b|c\n1\nX"), loop_reliable(0, NET_INNER_FILE, "knockout 1 2"),
        loop_reliable(1, NET_INNER_GATE, loop_gate_times(g_net_race_id, 99, {{2, 3, 4}}))};
    // KV_NET_SOAK sets the count for a long soak run (the memory figures are
    // printed); every 4096 datagrams the client is put in the next state.
    const char *soak = getenv("KV_NET_SOAK");
    long count = soak ? atol(soak) : 20000;
    long rss_start = resident_kib();
    static const int STATES[] = {NET_STATE_CONTACTING, NET_STATE_INFO,   NET_STATE_TRACK,      NET_STATE_RIDERS,
                                 NET_STATE_READY,      NET_STATE_RACING, NET_STATE_RESTARTING, NET_STATE_STOPPED};
    uint32_t seed = 7;
    int reconnects = 0;
    for (long i = 0; i < count; i++) {
        if (g_net_socket < 0) {  // a valid DISCONNECTED among the noise: connect again
            g_connect_address = address;
            round();
            ASSERT_GE(g_net_socket, 0);
            ASSERT_TRUE(host_udp_local(g_net_socket, &client));
            client.ipv4 = server.address.ipv4;
            reconnects++;
        }
        if (i % 4096 == 0)
            g_net_state = STATES[(i / 4096) % 8];
        std::vector<uint8_t> d = seeds[(size_t)i % seeds.size()];
        if (i % 11 == 0) {  // wholly random
            seed = seed * 1664525u + 1013904223u;
            d.resize(1 + (seed >> 8) % 1030);
            for (uint8_t &b : d) {
                seed = seed * 1664525u + 1013904223u;
                b = (uint8_t)(seed >> 24);
            }
        }
        seed = seed * 1664525u + 1013904223u;
        int flips = 1 + (int)((seed >> 8) % 4);
        for (int k = 0; k < flips; k++) {
            seed = seed * 1664525u + 1013904223u;
            d[(seed >> 8) % d.size()] = (uint8_t)(seed >> 24);
        }
        if (i % 7 == 0) {
            seed = seed * 1664525u + 1013904223u;
            d.resize(1 + (seed >> 8) % 1100);
        }
        host_udp_send_to(server.socket, d.data(), d.size(), &client);
        if (i % 16 == 0)
            round();
    }
    long rss_end = resident_kib();
    if (soak)
        printf("soak: %ld datagrams, resident %ld KiB -> %ld KiB, %d reconnects\n", count, rss_start, rss_end,
               reconnects);
    // Under ASan freed memory waits in its quarantine (up to 256 MiB), so the
    // soak is measured with quarantine_size_mb=0; the short run only guards
    // against gross growth.
    if (!soak) {
        EXPECT_LT(rss_end - rss_start, 64 * 1024);
    }
    for (int i = 0; i < MAX_RIDERS; i++)
        EXPECT_TRUE(g_entry_kind[i] == ENTRY_EMPTY || g_entry_kind[i] == ENTRY_HUMAN ||
                    g_entry_kind[i] == ENTRY_NETWORK);
    EXPECT_LE(g_net_channel.reorder_count, NET_REORDER_MAX);
}
