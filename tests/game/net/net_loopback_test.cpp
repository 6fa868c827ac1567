// A client driven through a whole session against the loopback race server:
// connection, client info and proof, track, riders, join, clock, states,
// reliable traffic, a file upload, a new race and the quit; then lossy and
// hostile servers. All traffic stays on 127.0.0.1; every loop is bounded.
#include "tests/game/net/net_loopback_server.h"

#include "track/race_limits.h"
#include "game/net/net_protocol.h"
#include "game/net/net_socket.h"
#include "game/race/rider_info.h"
#include "platform/host/host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The client side of the tests: the connection states and the codec, with the
// repeat interval shortened so a session takes a fraction of a second.
struct TestClient {
    int socket = -1;
    HostNetAddress server = {};
    int state = NET_STATE_CONTACTING;
    // MAX_RIDERS stands for "none yet" here and in last_rider_slot and position, because real
    // slots lie below it.
    uint32_t slot = MAX_RIDERS;
    uint32_t session = 0;
    uint32_t race_id = 0;
    uint32_t last_rider_slot = MAX_RIDERS;
    uint32_t position = MAX_RIDERS;
    // Zero means no server tick has arrived yet; dispatch uses that to set the client's own tick
    // just once.
    uint32_t server_tick_seen = 0;
    uint32_t tick = 1;
    std::string password;
    std::string info = "yz250|@rider_body-alt1.png|||\n42\nTester";
    NetReliable channel = {};
    RiderEntry entries[MAX_RIDERS] = {};
    std::vector<std::string> printed;
    std::vector<std::string> chat;
    std::vector<int> commands;
    int knockout[NET_KNOCKOUT_COUNT] = {};
    int send_ready = 0;
    int states_seen = 0;
    // dropped counts datagrams that did not parse. ignored counts those that parsed but did not
    // fit the current state, and those from an address other than the server's.
    int dropped = 0;
    int ignored = 0;
    int offline = 0;
    // A negative value makes the next step send at once. Each state change sets it, so a new
    // state's message does not wait out the old one's repeat interval.
    double last_send = -1;
    double resend = 0.05;

    int open(const HostNetAddress &to)
    {
        server = to;
        socket = udp_socket_open();
        return socket >= 0;
    }
    void close()
    {
        udp_close(socket);
        socket = -1;
        net_reliable_reset(&channel);
    }
    void send(const uint8_t *data, size_t n) { udp_send(socket, data, n, &server); }
    // Each waiting state has one message, which step repeats until an answer moves the state on;
    // this is how the handshake survives loss. Racing has no case here, so n stays 0 and nothing
    // is sent.
    void send_state_message()
    {
        uint8_t out[1024];
        size_t n = 0;
        switch (state) {
        case NET_STATE_CONTACTING: n = net_build_hello(out, sizeof out, !password.empty()); break;
        case NET_STATE_INFO: {
            uint8_t proof[4];
            // The proof needs the session from the hello reply, so it can be built only in this
            // state or later.
            net_password_proof(password.c_str(), session, proof);
            n = net_build_client_info(out, sizeof out, slot, session, proof, info.data(), info.size());
            break;
        }
        case NET_STATE_TRACK: n = net_build_track_ack(out, sizeof out, slot, session, race_id); break;
        case NET_STATE_RIDERS:
            n = net_build_rider_ack(out, sizeof out, slot, session, race_id, last_rider_slot);
            break;
        case NET_STATE_READY: n = net_build_ready(out, sizeof out, slot, session, race_id); break;
        case NET_STATE_RESTARTING: n = net_build_restart_ack(out, sizeof out, slot, session, race_id); break;
        case NET_STATE_STOPPED: n = net_build_disconnect(out, sizeof out, slot, session); break;
        default: break;
        }
        if (n)
            send(out, n);
    }
    // Static so it can be passed as a plain callback, with the client travelling in context. Chat
    // is copied to text first, while file commands are parsed from the raw payload.
    static void handle_reliable(void *context, int inner, const uint8_t *payload, size_t length)
    {
        TestClient *c = (TestClient *)context;
        char text[NET_RECEIVE_BUFFER];
        net_text_copy(text, sizeof text, payload, length);
        if (inner == NET_INNER_CHAT) {
            c->chat.push_back(text);
        } else if (inner == NET_INNER_FILE) {
            NetCommand command;
            int kind = net_parse_command(payload, length, &command);
            c->commands.push_back(kind);
            if (kind == NET_COMMAND_SEND_READY)
                c->send_ready = 1;
            if (kind == NET_COMMAND_KNOCKOUT)
                memcpy(c->knockout, command.knockout, sizeof c->knockout);
        }
    }
    // A datagram must parse and then be accepted for the current state before it changes anything.
    // The view is rebuilt on each call, so every datagram is judged by the state the previous one
    // left behind.
    void dispatch(const uint8_t *data, size_t n)
    {
        NetServerMessage m;
        if (!net_parse_server(data, n, &m)) {
            dropped++;
            return;
        }
        NetClientView view = {state, slot, race_id, last_rider_slot};
        if (!net_server_accepts(&m, &view)) {
            ignored++;
            return;
        }
        char text[NET_RECEIVE_BUFFER];
        switch (m.kind) {
        case NET_FULL: printed.push_back("Server is full\n"); break;
        case NET_HELLO_REPLY:
            slot = m.slot;
            session = m.session;
            // On a protocol mismatch the client goes to the stopped state, so its next message is
            // a disconnect instead of its info.
            state = m.protocol == NET_PROTOCOL_VERSION ? NET_STATE_INFO : NET_STATE_STOPPED;
            last_send = -1;
            break;
        case NET_RACE_SETTINGS:
            race_id = m.race_id;
            state = NET_STATE_TRACK;
            // The rider walk starts over for each race. Clearing position also holds back the
            // client's states until the new join arrives.
            last_rider_slot = MAX_RIDERS;
            position = MAX_RIDERS;
            last_send = -1;
            break;
        case NET_RIDER_INFO:
            net_text_copy(text, sizeof text, m.text, m.text_length);
            // The slot indexes entries directly, so one outside the array must have been turned
            // away by the two checks at the top.
            rider_info_parse(&entries[m.slot], text);
            last_rider_slot = m.slot;
            state = NET_STATE_RIDERS;
            last_send = -1;
            break;
        case NET_JOIN_ACK:
            net_text_copy(text, sizeof text, m.text, m.text_length);
            rider_info_parse(&entries[slot], text);
            position = m.position;
            state = NET_STATE_READY;
            last_send = -1;
            break;
        case NET_CLOCK:
        case NET_STATES:
            for (uint32_t i = 0; i < m.state_count; i++) {
                NetStateRecord r;
                // The server sends the client's own state back too. Leaving it out means
                // states_seen above zero proves that another rider's record arrived.
                if (net_states_record(&m, i, &r) && r.slot < MAX_RIDERS && r.slot != slot)
                    states_seen++;
            }
            if (m.states_cut)
                printed.push_back("State packet too small");
            // This must come before the maximum below is raised. A first clock of 1000 sets tick
            // to 1000, and the same step then sends a state with 1004; later server ticks leave
            // tick alone.
            if (server_tick_seen == 0)
                tick = m.server_tick;
            if (m.server_tick > server_tick_seen)
                server_tick_seen = m.server_tick;
            state = NET_STATE_RACING;
            break;
        case NET_NEW_RACE:
            race_id = m.race_id;
            state = NET_STATE_RESTARTING;
            last_send = -1;
            break;
        case NET_DISCONNECTED:
            printed.push_back("Disconnected\n");
            offline = 1;
            break;
        case NET_TEXT:
            net_text_copy(text, sizeof text, m.text, m.text_length);
            printed.push_back(text);
            state = NET_STATE_STOPPED;
            last_send = -1;
            break;
        case NET_RELIABLE: {
            uint8_t ack[NET_SHORT_BYTES];
            // Acknowledged before the channel decides what to do with it, so repeats and early
            // arrivals are answered as well.
            send(ack, net_build_ack(ack, sizeof ack, slot, session, m.sequence));
            net_reliable_receive(&channel, &m, handle_reliable, this);
            break;
        }
        case NET_ACK: net_reliable_acked(&channel, m.sequence); break;
        default: break;
        }
    }
    // Incoming datagrams are drained first, so what is sent afterwards reflects the newest state.
    // A disconnect ends the loop at once and silences the client for good.
    void step(double clock)
    {
        uint8_t buffer[NET_RECEIVE_BUFFER];
        for (int i = 0; i < 256 && !offline; i++) {
            HostNetAddress from;
            int n = udp_receive(socket, buffer, NET_MAX_DATAGRAM, &from);
            if (n < 0)
                break;
            if (!net_address_equal(&from, &server)) {
                ignored++;
                continue;
            }
            dispatch(buffer, (size_t)n);
        }
        if (offline)
            return;
        if (const ReliableMessage *head = net_reliable_due(&channel, clock))
            send(head->datagram, (size_t)head->length);
        // While racing, one state goes out per step with no resend timer, since the next one
        // replaces a lost one. Before the join, position is still MAX_RIDERS and only the tick
        // advances.
        if (state == NET_STATE_RACING) {
            tick += 4;
            if (position != MAX_RIDERS) {
                BikeStateRecord record;
                memset(record.bytes, 0x5a, sizeof record.bytes);
                uint8_t out[NET_STATE_BYTES];
                send(out, net_build_state(out, sizeof out, slot, session, race_id, server_tick_seen, tick, &record));
            }
            return;
        }
        // After a send at 2.00 the same message is held until 2.05, while a negative last_send
        // skips the wait.
        if (last_send >= 0 && clock < last_send + resend)
            return;
        last_send = clock;
        send_state_message();
    }
    void queue(int inner, const std::string &payload)
    {
        // Slot and session are written into the message when it is queued, so a test must get past
        // the hello reply first; the tests here join before queueing.
        net_reliable_queue(&channel, slot, session, inner, payload.data(), payload.size());
    }
};

static double now_seconds() { return (double)host_clock_ms() / 1000.0; }

struct NetLoopbackTest : ::testing::Test {
    LoopServer server;
    TestClient client;
    void SetUp() override
    {
        ASSERT_TRUE(loop_server_open(&server));
        ASSERT_EQ(server.address.ipv4, HOST_NET_LOOPBACK);
        ASSERT_NE(server.address.port, 0);
        // The slots are in ascending order, as the server's rider walk needs, and leave 0 free for
        // the client.
        server.riders = {{5, "cr250|||||\n5\nFive"}, {9, "kx125\n9\nNine"}};
        ASSERT_TRUE(client.open(server.address));
    }
    void TearDown() override
    {
        client.close();
        loop_server_close(&server);
    }
    // Runs both sides until done says so, for a generous minute at most (a
    // loaded machine runs fewer rounds a second, never a shorter while).
    bool run_until(const std::function<bool()> &done)
    {
        // Both sides run on one thread with the same clock value, server first, so a reply sent in
        // a round can be read by the client before done is asked. The condition is tried once more
        // after the time runs out.
        double start = now_seconds();
        while (now_seconds() - start < 60.0) {
            double clock = now_seconds();
            loop_server_poll(&server, clock);
            client.step(clock);
            if (done())
                return true;
            host_sleep_ms(1);
        }
        return done();
    }
    void join()
    {
        // A clock alone already puts the client in the racing state, so the second condition waits
        // for real states. A failed assertion leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(run_until([&] { return client.state == NET_STATE_RACING && client.states_seen > 0; }));
    }
};

TEST_F(NetLoopbackTest, ClientGoesFromHelloToRacingWithProofRidersAndStates)
{
    server.password = "open sesame";
    client.password = "open sesame";
    join();
    EXPECT_EQ(server.wrong_passwords, 0);
    ASSERT_EQ(server.clients.size(), 1u);
    EXPECT_EQ(server.clients[0].info, client.info);
    EXPECT_EQ(client.slot, server.clients[0].slot);
    // These values come from LoopServer's defaults: race id 1, a clock starting at 1000, and a
    // join position that falls back to the client's slot.
    EXPECT_EQ(client.race_id, 1u);
    EXPECT_STREQ(client.entries[5].name, "Five");
    EXPECT_STREQ(client.entries[9].bike, "kx125");
    EXPECT_STREQ(client.entries[client.slot].name, "Tester");
    EXPECT_EQ(client.position, client.slot);
    EXPECT_GE(client.server_tick_seen, 1000u);
}

TEST_F(NetLoopbackTest, ChatGatesAndAFileUploadGoThroughTheReliableChannel)
{
    join();
    // Chat is data: format directives arrive as written.
    client.queue(NET_INNER_CHAT, "100% %s%n done");
    uint8_t report[12];
    // The report must name the current race, because the server records no gates for another one.
    net_build_gate_report(report, client.race_id, 2, 5000);
    client.queue(NET_INNER_GATE, std::string((const char *)report, 12));
    ASSERT_TRUE(run_until([&] { return !client.chat.empty() && !server.gates.empty(); }));
    EXPECT_EQ(server.chat, (std::vector<std::string>{"100% %s%n done"}));
    EXPECT_EQ(client.chat, (std::vector<std::string>{"100% %s%n done"}));
    EXPECT_EQ(server.gates[0].gate_index, 2u);
    EXPECT_EQ(server.gates[0].tick, 5000u);

    client.queue(NET_INNER_FILE, "sendfile");
    ASSERT_TRUE(run_until([&] { return client.send_ready; }));
    std::string data;
    // Stepping by 7 runs through all 256 byte values, zero included, so data cut at a terminator
    // or treated as text would fail the comparison.
    for (int i = 0; i < 600; i++)
        data.push_back((char)(i * 7));
    // 600 bytes travel as parts of 256, 256 and 88.
    for (size_t at = 0; at < data.size(); at += 256)
        client.queue(NET_INNER_FILE, "sendpart -" + data.substr(at, 256));
    client.queue(NET_INNER_FILE, "namefile lap_times.txt");
    // A hostile name through the same path is refused and kept nowhere.
    client.queue(NET_INNER_FILE, "sendfile");
    // No wait for "sendready" is needed this time: messages are handled in order, so the upload is
    // open when this part arrives.
    client.queue(NET_INNER_FILE, "sendpart -x");
    client.queue(NET_INNER_FILE, "namefile ../evil");
    ASSERT_TRUE(run_until([&] { return server.refused.size() == 1; }));
    ASSERT_EQ(server.files.size(), 1u);
    EXPECT_EQ(server.files[0].name, "lap_times.txt");
    EXPECT_EQ(server.files[0].data, data);
    EXPECT_EQ(server.refused[0], "../evil");
    // The server acknowledges the last name before handling it, and the client steps before the
    // condition is tested, so the queue has already emptied.
    EXPECT_EQ(client.channel.queue, nullptr);
}

TEST_F(NetLoopbackTest, NewRaceRestartsAndQuitDisconnects)
{
    join();
    uint8_t out[NET_SHORT_BYTES];
    // Sent once and directly, outside the repeated state messages. Each request raises the race
    // id, and the client then goes through settings, riders and join again to reach the racing
    // state.
    client.send(out, net_build_restart_request(out, sizeof out, client.slot, client.session));
    ASSERT_TRUE(run_until([&] { return client.race_id == 2 && client.state == NET_STATE_RACING; }));
    EXPECT_EQ(server.race_id, 2u);
    // Quitting is done by hand: the stopped state's message is the disconnect, and the negative
    // time sends it on the next step.
    client.state = NET_STATE_STOPPED;
    client.last_send = -1;
    ASSERT_TRUE(run_until([&] { return client.offline == 1; }));
    EXPECT_TRUE(server.clients.empty());
    EXPECT_EQ(client.printed.back(), "Disconnected\n");
}

TEST_F(NetLoopbackTest, WrongPasswordStopsTheClient)
{
    server.password = "right";
    client.password = "wrong";
    ASSERT_TRUE(run_until([&] { return client.state == NET_STATE_STOPPED; }));
    // At least one, not exactly one: the client repeats its info if the answer takes longer than
    // its resend interval.
    EXPECT_GE(server.wrong_passwords, 1);
    EXPECT_EQ(client.printed.back(), "Wrong password\n");
    EXPECT_EQ(client.race_id, 0u);
}

TEST_F(NetLoopbackTest, ALossyServerStillGetsTheClientThrough)
{
    // Only server datagrams are lost, acknowledgements among them, so the client resends lines the
    // server already has. The exact lists below show that such repeats are handled once.
    server.drop_every = 3;
    join();
    client.queue(NET_INNER_CHAT, "one");
    client.queue(NET_INNER_CHAT, "two");
    client.queue(NET_INNER_CHAT, "three");
    ASSERT_TRUE(run_until([&] { return client.chat.size() == 3; }));
    EXPECT_EQ(server.chat, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(client.chat, (std::vector<std::string>{"one", "two", "three"}));
}

// The test plays a hostile server with a bare socket.
TEST_F(NetLoopbackTest, HostileDatagramsAreDroppedAndReliableOrderHolds)
{
    join();
    // The pointer stays valid because no client joins or leaves during this test. Sending through
    // the server's own socket gets the datagrams past the client's address check.
    LoopClient *me = loop_server_client(&server, client.slot);
    ASSERT_TRUE(me);
    HostNetAddress to = me->address;
    int state = client.state;
    uint32_t slot = client.slot, race = client.race_id;
    std::vector<std::vector<uint8_t>> hostile;
    // 256 kinds by 19 lengths give 4864 datagrams, each filled with 0xff after the kind byte, so
    // many are too short and the others carry extreme numbers.
    for (int kind = 0; kind < 256; kind++)
        for (int n = 1; n < 20; n++) {
            std::vector<uint8_t> d(n, 0xff);
            d[0] = (uint8_t)kind;
            hostile.push_back(d);
        }
    // These have complete headers but impossible contents: slot 160, a record count with no
    // records behind it, and sequence numbers far from the expected one.
    hostile.push_back(loop_hello_reply(160, 1, 6));
    hostile.push_back(loop_states(race, 5000, 0, {}, 0xffffffffu));
    hostile.push_back(loop_reliable(0x7fffffff, NET_INNER_CHAT, "far ahead"));
    hostile.push_back(loop_reliable(0xffffffff, NET_INNER_CHAT, "wrapped"));
    hostile.push_back(loop_rider_info(race, 160, "x\n1\ny"));
    int flood = 0;
    for (const auto &d : hostile) {
        // Kinds that would end or reset the session are left out of the flood.
        if (d[0] == NET_DISCONNECTED || d[0] == NET_TEXT || d[0] == NET_NEW_RACE || d[0] == NET_RACE_SETTINGS)
            continue;
        loop_server_send(&server, &to, d);
        // Small batches, so the socket's buffer keeps them all.
        if (++flood % 64 == 0)
            client.step(now_seconds());
    }
    client.step(now_seconds());
    // A stranger's datagram of the right shape is ignored.
    int stranger = host_udp_open();
    ASSERT_GE(stranger, 0);
    HostNetAddress any = {HOST_NET_LOOPBACK, 0};
    ASSERT_TRUE(host_udp_bind(stranger, &any));
    std::vector<uint8_t> bye = loop_text(NET_TEXT, "stolen");
    host_udp_send_to(stranger, bye.data(), bye.size(), &to);
    host_udp_close(stranger);

    // Reliable 0, 2, 1 (the session's chat numbers continue from the server's).
    uint32_t base = me->out_sequence;
    // Reserving three numbers keeps anything queued later from reusing them. base + 2 arrives
    // early and has to wait for base + 1, and the final base is a repeat with different text, so
    // handling it twice would show in the chat.
    me->out_sequence += 3;
    loop_server_send(&server, &to, loop_reliable(base, NET_INNER_CHAT, "first"));
    loop_server_send(&server, &to, loop_reliable(base + 2, NET_INNER_FILE, "knockout 3 7"));
    loop_server_send(&server, &to, loop_reliable(base + 1, NET_INNER_CHAT, "second"));
    loop_server_send(&server, &to, loop_reliable(base, NET_INNER_CHAT, "first again"));
    server.acks.clear();
    // The flood's own reliable numbers are acknowledged too: keep ours.
    std::vector<uint32_t> ours;
    ASSERT_TRUE(run_until([&] {
        // The condition runs every round, so the list is rebuilt from all acknowledgements;
        // appending would count old ones again. Four are needed: three numbers and one repeat.
        ours.clear();
        for (uint32_t a : server.acks)
            if (a >= base && a <= base + 2)
                ours.push_back(a);
        return client.chat.size() == 2 && !client.commands.empty() && ours.size() >= 4;
    }));
    // Each acknowledged on arrival, the repeat too; handled once, in order.
    EXPECT_EQ(ours, (std::vector<uint32_t>{base, base + 2, base + 1, base}));
    EXPECT_EQ(client.chat, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(client.knockout[0], 3);
    // The command holds just two numbers, yet index 15 is expected to be 7, the last one given.
    EXPECT_EQ(client.knockout[15], 7);
    EXPECT_EQ(client.state, state);
    EXPECT_EQ(client.slot, slot);
    EXPECT_EQ(client.race_id, race);
    EXPECT_GT(client.dropped, 100);
    EXPECT_FALSE(client.offline);
    EXPECT_LE(client.channel.reorder_count, NET_REORDER_MAX);
}

TEST(NetLoopbackNames, UploadNamesWithPathsOrLeadingDotsAreRefused)
{
    struct Case {
        const char *name;
        int ok;
    } cases[] = {{"lap_times.txt", 1}, {"a.b.c", 1},   {"../x", 0}, {"a/b", 0}, {"a\\b", 0},
                 {".hidden", 0},       {"x..y", 0},    {"", 0},     {"..", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(loop_upload_name_ok(c.name), c.ok) << c.name;
    // The explicit length keeps the zero byte inside the string. Without it the name would end at
    // "a" and be accepted.
    EXPECT_EQ(loop_upload_name_ok(std::string("a\0b", 3)), 0);
}
