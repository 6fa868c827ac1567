// The race server datagrams: builders against hand-written bytes, parsers and
// the acceptance rules, server commands and gate times, the password proof.
#include "track/race_limits.h"
#include "game/net/net_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Spells out expected datagrams with le and cat, then compares them with what the builders write
// or feeds them to net_parse_server. A parsed message goes on to net_server_accepts, which weighs
// it against a NetClientView holding the state, the client's slot, the stored race id and the last
// rider slot. State records and gate times are fetched by index from the received bytes, so a bad
// entry can be refused after the enclosing message has passed. A parsed message points into its
// datagram, whose buffer must outlive it. The tests share helpers but no state.
typedef std::vector<uint8_t> Bytes;

static Bytes bytes_of(const uint8_t *data, size_t n) { return Bytes(data, data + n); }

// Shifts fix the byte order whatever the host uses: le(640), 0x280, gives 80 02 00 00.
static Bytes le(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }

// In the calls a braced {3} is a vector holding the single byte 3, while Bytes(28, 0) in
// parentheses is 28 zero bytes. Swapping the two forms would silently change the expected
// datagram.
static Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(NetCodec, ClientBuildersWriteTheExactBytes)
{
    uint8_t out[1024];
    const uint32_t slot = 0x04030201, session = 0xa0b0c0d0;
    // Slot and session follow the kind byte in the client datagrams below, eight bytes in all.
    // Their bytes all differ, so swapped fields or a reversed byte order would fail the
    // comparison.
    Bytes head = cat({le(slot), le(session)});

    // The last argument lands in byte 1, and the length stays 13.
    size_t n = net_build_hello(out, sizeof out, 1);
    EXPECT_EQ(bytes_of(out, n), (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 23, 0, 0, 0}));
    n = net_build_hello(out, sizeof out, 0);
    EXPECT_EQ(out[1], 0);

    // These are the bytes net_password_proof yields for "message di" in the last test. The proof
    // field is 32 bytes wide, so 28 zeros follow them.
    uint8_t proof[4] = {0xef, 0x89, 0x06, 0x5d};
    n = net_build_client_info(out, sizeof out, slot, session, proof, "yz\n1\nAl", 7);
    Bytes info = cat({{3}, head, {0xef, 0x89, 0x06, 0x5d}, Bytes(28, 0), {'y', 'z', '\n', '1', '\n', 'A', 'l'}});
    EXPECT_EQ(bytes_of(out, n), info);
    // A null proof still fills its 32 bytes with zeros, which keeps the text at offset 41 (1 + 8 +
    // 32).
    n = net_build_client_info(out, sizeof out, slot, session, 0, "", 0);
    EXPECT_EQ(bytes_of(out, n), cat({{3}, head, Bytes(32, 0)}));

    n = net_build_track_ack(out, sizeof out, slot, session, 77);
    EXPECT_EQ(bytes_of(out, n), cat({{5}, head, le(77)}));
    // The count of riders, 160, is one past the last slot, 159, and still goes out unchanged.
    n = net_build_rider_ack(out, sizeof out, slot, session, 77, MAX_RIDERS);
    EXPECT_EQ(bytes_of(out, n), cat({{7}, head, le(77), le(160)}));
    n = net_build_ready(out, sizeof out, slot, session, 9);
    EXPECT_EQ(bytes_of(out, n), cat({{9}, head, le(9)}));
    BikeStateRecord state;
    for (int i = 0; i < BIKE_STATE_BYTES; i++)
        state.bytes[i] = (uint8_t)(i + 100);
    // The length adds up as 1 kind + 8 head + 3 x 4 for the numbers + 39 state bytes = 60.
    n = net_build_state(out, sizeof out, slot, session, 9, 5000, 4096, &state);
    EXPECT_EQ(bytes_of(out, n), cat({{11}, head, le(9), le(5000), le(4096), bytes_of(state.bytes, 39)}));
    EXPECT_EQ(n, 60u);
    n = net_build_restart_request(out, sizeof out, slot, session);
    EXPECT_EQ(bytes_of(out, n), cat({{13}, head, le(1)}));
    n = net_build_restart_ack(out, sizeof out, slot, session, 12);
    EXPECT_EQ(bytes_of(out, n), cat({{14}, head, le(12)}));
    n = net_build_disconnect(out, sizeof out, slot, session);
    EXPECT_EQ(bytes_of(out, n), cat({{15}, head}));
    // The payload has no length field: it starts at offset 14, after kind, slot, session, sequence
    // and inner kind, and runs to the end of the datagram.
    n = net_build_reliable(out, sizeof out, slot, session, 3, 19, "hi", 2);
    EXPECT_EQ(bytes_of(out, n), cat({{17}, head, le(3), {19, 'h', 'i'}}));
    n = net_build_ack(out, sizeof out, slot, session, 0x01020304);
    EXPECT_EQ(bytes_of(out, n), cat({{18}, head, le(0x01020304)}));
    uint8_t report[12];
    // A gate report is not a datagram of its own but a 12-byte payload carried by a reliable one,
    // hence 14 + 12 = 26 and the comparison from out + 14.
    net_build_gate_report(report, 9, 4, 7000);
    n = net_build_reliable(out, sizeof out, slot, session, 0, 21, report, 12);
    EXPECT_EQ(n, 26u);
    EXPECT_EQ(bytes_of(out + 14, 12), cat({le(9), le(4), le(7000)}));
}

TEST(NetCodec, BuildersRefuseWhatDoesNotFit)
{
    uint8_t out[1024];
    char text[1000];
    memset(text, 'a', sizeof text);
    // 41 + 982 = 1023 is the longest datagram the builder allows. One more byte is refused
    // although out has room for 1024, which matches the 1023 that net_parse_server takes at most.
    EXPECT_EQ(net_build_client_info(out, sizeof out, 1, 1, 0, text, 982), 41u + 982u);
    EXPECT_EQ(net_build_client_info(out, sizeof out, 1, 1, 0, text, 983), 0u);
    // Reliable datagrams have a tighter bound: 14 + 466 = 480 passes and 481 does not, with half
    // of out still free.
    EXPECT_EQ(net_build_reliable(out, sizeof out, 1, 1, 0, 19, text, 466), 480u);
    EXPECT_EQ(net_build_reliable(out, sizeof out, 1, 1, 0, 19, text, 467), 0u);
    // Here the buffer itself is the limit, one byte short of the 13 and the 60 these datagrams
    // need. A refused build returns 0, so the length doubles as the error result.
    EXPECT_EQ(net_build_hello(out, 12, 0), 0u);
    EXPECT_EQ(net_build_state(out, 59, 1, 1, 1, 1, 1, (const BikeStateRecord *)out), 0u);
}

// The minimum is the kind byte plus the fixed fields: 1 + 4 x 4 = 17 for the states header, 1 + 4
// x 4 + 20 = 37 for race settings, 1 + 4 + 1 = 6 for a reliable. Text, payload and records may be
// absent.
TEST(NetCodec, ServerKindsShorterThanTheirFieldsAreDropped)
{
    struct Case {
        int kind;
        size_t minimum;
    } cases[] = {{NET_FULL, 1},         {NET_HELLO_REPLY, 13}, {NET_RACE_SETTINGS, 37}, {NET_RIDER_INFO, 9},
                 {NET_JOIN_ACK, 9},     {NET_CLOCK, 13},       {NET_STATES, 17},        {NET_SERVER_IGNORED, 5},
                 {NET_NEW_RACE, 5},     {NET_DISCONNECTED, 1}, {NET_TEXT, 1},           {NET_RELIABLE, 6},
                 {NET_ACK, 5}};
    // Zeros are valid in all the fields (slot 0, tick 0, count 0), so length alone decides whether
    // these parses succeed.
    uint8_t data[64] = {};
    NetServerMessage m;
    for (const Case &c : cases) {
        data[0] = (uint8_t)c.kind;
        EXPECT_TRUE(net_parse_server(data, c.minimum, &m)) << c.kind;
        EXPECT_EQ(m.kind, c.kind);
        // For the one-byte kinds a shorter datagram would be an empty one, which the last check of
        // this test covers.
        if (c.minimum > 1) {
            EXPECT_FALSE(net_parse_server(data, c.minimum - 1, &m)) << c.kind;
        }
    }
    // Kinds 0, 3, 5, 7 and 9 are ones the client builders write, so a client datagram sent back is
    // not mistaken for a server's. 64 bytes exceed the largest minimum, 37, so the refusal is due
    // to the kind.
    for (int kind : {0, 3, 5, 7, 9, 12, 19, 200, 255}) {
        data[0] = (uint8_t)kind;
        EXPECT_FALSE(net_parse_server(data, sizeof data, &m)) << kind;
    }
    uint8_t big[1100] = {NET_TEXT};
    EXPECT_TRUE(net_parse_server(big, 1023, &m));
    EXPECT_FALSE(net_parse_server(big, 1024, &m));
    EXPECT_FALSE(net_parse_server(big, 0, &m));
}

TEST(NetCodec, ServerFieldsAreReadLittleEndian)
{
    // The four numbers sit at offsets 1, 5, 9 and 13, the digest takes 17 to 36, and the track
    // name runs from 37 to the end of the datagram.
    Bytes d = cat({{NET_RACE_SETTINGS}, le(7), le(3840), le(3), le(640)});
    for (int i = 0; i < 20; i++)
        d.push_back((uint8_t)(0xd0 + i));
    for (char c : std::string("dunes"))
        d.push_back((uint8_t)c);
    NetServerMessage m;
    ASSERT_TRUE(net_parse_server(d.data(), d.size(), &m));
    EXPECT_EQ(m.race_id, 7u);
    EXPECT_EQ(m.time_limit_ticks, 3840u);
    EXPECT_EQ(m.laps, 3u);
    EXPECT_EQ(m.start_tick, 640u);
    EXPECT_EQ(m.digest[0], 0xd0);
    EXPECT_EQ(m.digest[19], 0xd0 + 19);
    char name[64];
    // The name has no terminator on the wire and is delimited by text_length, so it must be copied
    // out before it can be compared as a C string.
    net_text_copy(name, sizeof name, m.text, m.text_length);
    EXPECT_STREQ(name, "dunes");

    d = cat({{NET_HELLO_REPLY}, le(159), le(0xdeadbeef), le(6)});
    ASSERT_TRUE(net_parse_server(d.data(), d.size(), &m));
    EXPECT_EQ(m.slot, 159u);
    EXPECT_EQ(m.session, 0xdeadbeefu);
    EXPECT_EQ(m.protocol, 6u);
    // A position out of range is clamped, not refused: 159 stays, while 160, 161 and 0xffffffff
    // all become 160. A slot out of range drops the whole datagram instead, as the next loop
    // checks.
    for (uint32_t position : {0u, 159u, 160u, 161u, 0xffffffffu}) {
        d = cat({{NET_JOIN_ACK}, le(1), le(position)});
        ASSERT_TRUE(net_parse_server(d.data(), d.size(), &m));
        EXPECT_EQ(m.position, position < 160 ? position : 160u) << position;
    }
    // Slot 160 and beyond would index past every slot table.
    for (uint32_t slot : {160u, 161u, 0xffffffffu}) {
        d = cat({{NET_HELLO_REPLY}, le(slot), le(1), le(6)});
        EXPECT_FALSE(net_parse_server(d.data(), d.size(), &m)) << slot;
        d = cat({{NET_RIDER_INFO}, le(1), le(slot)});
        EXPECT_FALSE(net_parse_server(d.data(), d.size(), &m)) << slot;
    }
}

// The message points into d: keep d alive while it is used.
static NetServerMessage parsed(const Bytes &d)
{
    // The check is EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    NetServerMessage m;
    EXPECT_TRUE(net_parse_server(d.data(), d.size(), &m));
    return m;
}

// Most kinds are tied to a state and a race id. Race settings also need an assigned slot, rider
// info needs a slot above the last one taken, and a new race must carry an id other than the
// stored one. Full, disconnected, text, reliable and ack pass in the states tried here.
TEST(NetCodec, AcceptanceByStateRaceIdAndSlot)
{
    // One past the last slot stands for "none yet", both for the client's own slot and for the
    // last rider slot.
    const uint32_t NONE = MAX_RIDERS;
    // A view reads as state, own slot, stored race id, last rider slot. Race id 0 means none is
    // stored: settings for race 4 pass against 0 or 4, and settings for race 5 fail against 4.
    struct Case {
        Bytes datagram;
        NetClientView view;
        int accepted;
    } cases[] = {
        {cat({{NET_HELLO_REPLY}, le(2), le(1), le(6)}), {NET_STATE_CONTACTING, NONE, 0, NONE}, 1},
        {cat({{NET_HELLO_REPLY}, le(2), le(1), le(6)}), {NET_STATE_INFO, 2, 0, NONE}, 0},
        {cat({{NET_RACE_SETTINGS}, le(4), Bytes(32, 0)}), {NET_STATE_INFO, 2, 0, NONE}, 1},
        {cat({{NET_RACE_SETTINGS}, le(4), Bytes(32, 0)}), {NET_STATE_INFO, NONE, 0, NONE}, 0},
        {cat({{NET_RACE_SETTINGS}, le(4), Bytes(32, 0)}), {NET_STATE_INFO, 2, 4, NONE}, 1},
        // Another race id once one is stored.
        {cat({{NET_RACE_SETTINGS}, le(5), Bytes(32, 0)}), {NET_STATE_INFO, 2, 4, NONE}, 0},
        {cat({{NET_RACE_SETTINGS}, le(5), Bytes(32, 0)}), {NET_STATE_RESTARTING, 2, 5, NONE}, 1},
        {cat({{NET_RACE_SETTINGS}, le(5), Bytes(32, 0)}), {NET_STATE_RACING, 2, 5, NONE}, 0},
        {cat({{NET_RIDER_INFO}, le(4), le(5)}), {NET_STATE_TRACK, 2, 4, NONE}, 1},
        {cat({{NET_RIDER_INFO}, le(4), le(5)}), {NET_STATE_RIDERS, 2, 4, 5}, 0},
        {cat({{NET_RIDER_INFO}, le(4), le(6)}), {NET_STATE_RIDERS, 2, 4, 5}, 1},
        {cat({{NET_RIDER_INFO}, le(3), le(6)}), {NET_STATE_RIDERS, 2, 4, 5}, 0},
        {cat({{NET_RIDER_INFO}, le(4), le(6)}), {NET_STATE_READY, 2, 4, 5}, 0},
        {cat({{NET_JOIN_ACK}, le(4), le(0)}), {NET_STATE_TRACK, 2, 4, NONE}, 1},
        {cat({{NET_JOIN_ACK}, le(4), le(0)}), {NET_STATE_RIDERS, 2, 4, 9}, 1},
        {cat({{NET_JOIN_ACK}, le(4), le(0)}), {NET_STATE_INFO, 2, 4, NONE}, 0},
        {cat({{NET_JOIN_ACK}, le(3), le(0)}), {NET_STATE_TRACK, 2, 4, NONE}, 0},
        {cat({{NET_CLOCK}, le(4), le(100), le(0)}), {NET_STATE_READY, 2, 4, NONE}, 1},
        {cat({{NET_CLOCK}, le(4), le(100), le(0)}), {NET_STATE_RACING, 2, 4, NONE}, 1},
        {cat({{NET_CLOCK}, le(4), le(100), le(0)}), {NET_STATE_RIDERS, 2, 4, NONE}, 0},
        {cat({{NET_CLOCK}, le(5), le(100), le(0)}), {NET_STATE_RACING, 2, 4, NONE}, 0},
        {cat({{NET_STATES}, le(4), le(100), le(0), le(0)}), {NET_STATE_RACING, 2, 4, NONE}, 1},
        {cat({{NET_STATES}, le(4), le(100), le(0), le(0)}), {NET_STATE_RACING, NONE, 4, NONE}, 0},
        {cat({{NET_SERVER_IGNORED}, le(1)}), {NET_STATE_RACING, 2, 4, NONE}, 1},
        {cat({{NET_SERVER_IGNORED}, le(1)}), {NET_STATE_TRACK, 2, 4, NONE}, 0},
        {cat({{NET_NEW_RACE}, le(5)}), {NET_STATE_RACING, 2, 4, NONE}, 1},
        {cat({{NET_NEW_RACE}, le(4)}), {NET_STATE_RACING, 2, 4, NONE}, 0},
        {cat({{NET_NEW_RACE}, le(5)}), {NET_STATE_RESTARTING, 2, 4, NONE}, 0},
        {Bytes{NET_FULL}, {NET_STATE_RACING, 2, 4, NONE}, 1},
        {Bytes{NET_DISCONNECTED}, {NET_STATE_CONTACTING, NONE, 0, NONE}, 1},
        {Bytes{NET_TEXT, 'x'}, {NET_STATE_STOPPED, 2, 4, NONE}, 1},
        {cat({{NET_RELIABLE}, le(0), {19}}), {NET_STATE_CONTACTING, NONE, 0, NONE}, 1},
        {cat({{NET_ACK}, le(0)}), {NET_STATE_INFO, 2, 0, NONE}, 1},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Parsing must succeed first, so a 0 below comes from the acceptance rules and not from a
        // malformed datagram.
        NetServerMessage m = parsed(c.datagram);
        EXPECT_EQ(net_server_accepts(&m, &c.view), c.accepted) << "case " << i;
        i++;
    }
}

TEST(NetCodec, RiderInfoForSlotsFiveThreeNineTakesFiveAndNine)
{
    NetClientView view = {NET_STATE_TRACK, 0, 4, MAX_RIDERS};
    std::vector<uint32_t> taken;
    for (uint32_t slot : {5u, 3u, 9u}) {
        Bytes d = cat({{NET_RIDER_INFO}, le(4), le(slot)});
        NetServerMessage m = parsed(d);
        // The test advances the view itself after an accepted message. Slot 5 passes against
        // "none" and becomes the last slot, 3 is then refused for lying below it, and 9 passes.
        // Without the update, 3 would be taken too.
        if (net_server_accepts(&m, &view)) {
            taken.push_back(m.slot);
            view.last_rider_slot = m.slot;
            view.state = NET_STATE_RIDERS;
        }
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{5, 9}));
}

TEST(NetCodec, StatesRecordsAreReadByOffsetAndACutRecordKeepsTheEarlierOnes)
{
    // A record is 47 bytes: slot and ping of 2 each, a tick of 4, then 39 bytes of bike state.
    Bytes records;
    for (int r = 0; r < 3; r++) {
        records.push_back((uint8_t)(r + 1));
        records.push_back(0);
        records.push_back((uint8_t)(10 + r));
        records.push_back(0);
        Bytes tick = le(1000 + r);
        records.insert(records.end(), tick.begin(), tick.end());
        // Each record gets its own run of values, 100 to 138 for the third, so a read at a wrong
        // offset shows up in the first and last state bytes.
        for (int i = 0; i < 39; i++)
            records.push_back((uint8_t)(r * 50 + i));
    }
    Bytes whole = cat({{NET_STATES}, le(4), le(500), le(77), le(3), records});
    NetServerMessage m = parsed(whole);
    EXPECT_EQ(m.state_count, 3u);
    EXPECT_FALSE(m.states_cut);
    NetStateRecord rec;
    ASSERT_TRUE(net_states_record(&m, 2, &rec));
    EXPECT_EQ(rec.slot, 3);
    EXPECT_EQ(rec.ping, 12);
    EXPECT_EQ(rec.tick, 1002u);
    EXPECT_EQ(rec.state.bytes[0], 100);
    EXPECT_EQ(rec.state.bytes[38], 138);
    EXPECT_FALSE(net_states_record(&m, 3, &rec));
    // A slot beyond the tables is skipped, the records after it still read.
    Bytes bad_slot = whole;
    // With a 17-byte header this is byte 64, the low byte of the second record's slot. The high
    // byte is already 0, so the slot becomes exactly 160.
    bad_slot[NET_STATES_HEADER + NET_STATES_RECORD] = 160;
    m = parsed(bad_slot);
    EXPECT_TRUE(net_states_record(&m, 0, &rec));
    EXPECT_FALSE(net_states_record(&m, 1, &rec));
    EXPECT_TRUE(net_states_record(&m, 2, &rec));
    EXPECT_EQ(rec.slot, 3);

    // The last record ends 1 byte short.
    Bytes cut = cat({{NET_STATES}, le(4), le(500), le(77), le(3), records});
    // 140 record bytes remain, which hold two whole records of 47 and 46 bytes of a third. The
    // count drops to 2 and states_cut reports the loss.
    cut.pop_back();
    m = parsed(cut);
    EXPECT_EQ(m.state_count, 2u);
    EXPECT_TRUE(m.states_cut);
    // A huge count: n x 47 would wrap in 32 bits.
    for (uint32_t n : {0xffffffffu, 0x05b05b06u, 91382283u}) {
        // The last value is the sharpest: 91382283 x 47 = 4294967301, which is 5 in 32 bits and
        // would seem to fit the 141 bytes present. The count has to come from the bytes there, 141
        // / 47 = 3.
        Bytes huge = cat({{NET_STATES}, le(4), le(500), le(77), le(n), records});
        m = parsed(huge);
        EXPECT_EQ(m.state_count, 3u) << n;
        EXPECT_TRUE(m.states_cut) << n;
    }
}

TEST(NetCodec, GateTimesAreClampedToThePayloadAndBadEntriesSkipped)
{
    // Four entries of slot, gate and tick, 12 bytes each. The second has slot 160 and the third
    // gate 100001; the fourth sits on the gate limit of 100000 and is still valid.
    Bytes entries = cat({le(3), le(4), le(900), le(160), le(1), le(901), le(7), le(100001), le(902), le(8),
                         le(100000), le(903)});
    // The claimed million entries is cut to the 48 / 12 = 4 that the payload holds. That count
    // includes the bad entries, so a reader must test the result for each index rather than stop
    // at the first refusal.
    Bytes payload = cat({le(4), le(1000000), entries});
    uint32_t race_id = 0, count = 0;
    ASSERT_TRUE(net_parse_gate_times(payload.data(), payload.size(), &race_id, &count));
    EXPECT_EQ(race_id, 4u);
    EXPECT_EQ(count, 4u);
    NetGateTime entry;
    ASSERT_TRUE(net_gate_time_entry(payload.data(), payload.size(), 0, &entry));
    EXPECT_EQ(entry.slot, 3u);
    EXPECT_EQ(entry.gate_index, 4u);
    EXPECT_EQ(entry.tick, 900u);
    EXPECT_FALSE(net_gate_time_entry(payload.data(), payload.size(), 1, &entry));  // slot 160
    EXPECT_FALSE(net_gate_time_entry(payload.data(), payload.size(), 2, &entry));  // gate beyond the limit
    EXPECT_TRUE(net_gate_time_entry(payload.data(), payload.size(), 3, &entry));
    EXPECT_FALSE(net_gate_time_entry(payload.data(), payload.size(), 4, &entry));
    // Race id and count take 8 bytes, so 7 cannot hold them.
    EXPECT_FALSE(net_parse_gate_times(payload.data(), 7, &race_id, &count));
}

// Ticks past the limit would overflow the race's 32-bit sums of two ticks.
TEST(NetCodec, TicksAtOrPastTheLimitAreRefused)
{
    Bytes digest(20, 0);
    // The limit itself is already refused, so the largest tick that passes is NET_TICK_LIMIT - 1.
    const uint32_t ok = NET_TICK_LIMIT - 1, bad = NET_TICK_LIMIT, worst = 0xffffffffu;
    // In race settings both the time limit and the start tick are bounded, and either one alone
    // drops the datagram.
    struct {
        Bytes datagram;
        int parsed;
    } cases[] = {
        {cat({{NET_RACE_SETTINGS}, le(7), le(ok), le(3), le(ok), digest}), 1},
        {cat({{NET_RACE_SETTINGS}, le(7), le(bad), le(3), le(640), digest}), 0},
        {cat({{NET_RACE_SETTINGS}, le(7), le(3840), le(3), le(worst), digest}), 0},
        {cat({{NET_CLOCK}, le(4), le(ok), le(0)}), 1},
        {cat({{NET_CLOCK}, le(4), le(bad), le(0)}), 0},
        {cat({{NET_STATES}, le(4), le(worst), le(0), le(0)}), 0},
        {cat({{NET_STATES}, le(4), le(ok), le(worst), le(0)}), 1}, // the echo is the client's own tick
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        NetServerMessage m;
        EXPECT_EQ(net_parse_server(cases[i].datagram.data(), cases[i].datagram.size(), &m), cases[i].parsed) << i;
    }

    Bytes state(39, 0);
    // A bad tick inside a record costs that record alone: the datagram parses and the first record
    // stays readable.
    Bytes records = cat({{1, 0, 0, 0}, le(ok), state, {2, 0, 0, 0}, le(bad), state});
    Bytes states = cat({{NET_STATES}, le(4), le(500), le(0), le(2), records});
    NetServerMessage m = parsed(states);
    NetStateRecord rec;
    EXPECT_TRUE(net_states_record(&m, 0, &rec));
    EXPECT_FALSE(net_states_record(&m, 1, &rec));

    // Gate times follow the same rule, entry by entry.
    Bytes payload = cat({le(4), le(2), le(1), le(3), le(ok), le(2), le(3), le(worst)});
    NetGateTime entry;
    EXPECT_TRUE(net_gate_time_entry(payload.data(), payload.size(), 0, &entry));
    EXPECT_FALSE(net_gate_time_entry(payload.data(), payload.size(), 1, &entry));
}

static NetCommand command(const char *text)
{
    NetCommand c;
    net_parse_command((const uint8_t *)text, strlen(text), &c);
    return c;
}

TEST(NetCodec, ServerCommandsMatchAsWrittenAndClampTheirValues)
{
    // Matching differs by command. no_arcade and sendready must be the entire text, and a stray
    // space defeats no_arcade. senddenied takes leading spaces and a reason after a space. The
    // bias needs no space before its number and is clamped to 0 to 600, the scale to at most 100.
    // A number that is missing, NaN or infinite makes it no command, so 1e9 gives 600 but inf
    // gives none.
    struct Case {
        const char *text;
        int kind;
        double value;
    } cases[] = {
        {"no_arcade", NET_COMMAND_NO_ARCADE, 0},
        {"no_arcade ", NET_COMMAND_NONE, 0},
        {" no_arcade", NET_COMMAND_NONE, 0},
        {"sendready", NET_COMMAND_SEND_READY, 0},
        {"sendready now", NET_COMMAND_NONE, 0},
        {"senddenied", NET_COMMAND_SEND_DENIED, 0},
        {"  senddenied too big", NET_COMMAND_SEND_DENIED, 0},
        {"senddeniedx", NET_COMMAND_NONE, 0},
        {"off_course_bias 12.5", NET_COMMAND_OFF_COURSE_BIAS, 12.5},
        {"off_course_bias5", NET_COMMAND_OFF_COURSE_BIAS, 5},
        {"off_course_bias 1e9", NET_COMMAND_OFF_COURSE_BIAS, 600},
        {"off_course_bias -3", NET_COMMAND_OFF_COURSE_BIAS, 0},
        {"off_course_bias nan", NET_COMMAND_NONE, 0},
        {"off_course_bias inf", NET_COMMAND_NONE, 0},
        {"off_course_bias", NET_COMMAND_NONE, 0},
        {"off_course_scale 2", NET_COMMAND_OFF_COURSE_SCALE, 2},
        {"off_course_scale 1000", NET_COMMAND_OFF_COURSE_SCALE, 100},
        {"off_course_scale -infinity", NET_COMMAND_NONE, 0},
        {"%s%s%n%x", NET_COMMAND_NONE, 0},
        {"", NET_COMMAND_NONE, 0},
    };
    for (const Case &c : cases) {
        NetCommand got = command(c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(got.value, c.value) << c.text;
    }
}

TEST(NetCodec, KnockoutRepeatsThePreviousNumberAndClamps)
{
    // Sixteen entries are filled whatever the text gives: 3, then 7 fifteen times.
    NetCommand c = command("knockout 3 7");
    ASSERT_EQ(c.kind, NET_COMMAND_KNOCKOUT);
    EXPECT_EQ(c.knockout[0], 3);
    for (int i = 1; i < 16; i++)
        EXPECT_EQ(c.knockout[i], 7) << i;
    // With no numbers there is nothing to repeat, so all entries are 0. Leading spaces are allowed
    // here.
    c = command("  knockout");
    ASSERT_EQ(c.kind, NET_COMMAND_KNOCKOUT);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(c.knockout[i], 0);
    // A word that is no number uses up its place and repeats the one before, so x gives a second
    // 5. The huge number is clamped to 1280 instead of overflowing, -4 becomes 0, and 9 fills the
    // rest.
    c = command("knockout 5 x 99999999999999999999 -4 9");
    ASSERT_EQ(c.kind, NET_COMMAND_KNOCKOUT);
    EXPECT_EQ(c.knockout[0], 5);
    EXPECT_EQ(c.knockout[1], 5);
    EXPECT_EQ(c.knockout[2], 1280);
    EXPECT_EQ(c.knockout[3], 0);
    EXPECT_EQ(c.knockout[4], 9);
    EXPECT_EQ(c.knockout[15], 9);
    EXPECT_EQ(command("knockouts 3").kind, NET_COMMAND_NONE);
    // The seventeenth number is dropped, so nothing is written past the array.
    c = command("knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
    EXPECT_EQ(c.knockout[15], 16);
}

TEST(NetCodec, PasswordProofIsTheFirstDigestBytesReversed)
{
    // RIPEMD-160("message digest") = 5d0689ef...: the session 0x74736567 is
    // the bytes "gest".
    uint8_t proof[4];
    // The digest covers the password followed by the session's four bytes, low byte first:
    // 0x74736567 is 67 65 73 74. The session changes the proof even when the password stays the
    // same.
    net_password_proof("message di", 0x74736567, proof);
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0xef, 0x89, 0x06, 0x5d}));
    // RIPEMD-160("abcdefghijklmnopqrstuvwxyz") = f71c2710...
    net_password_proof("abcdefghijklmnopqrstuv", 0x7a797877, proof);
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0x10, 0x27, 0x1c, 0xf7}));
    net_password_proof("", 0x7a797877, proof);
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0, 0, 0, 0}));
    // A null password is accepted and gives four zero bytes instead of a digest.
    net_password_proof(0, 1, proof);
    EXPECT_EQ(bytes_of(proof, 4), (Bytes{0, 0, 0, 0}));
}
