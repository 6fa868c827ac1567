// KV_NET_SERVER_DATAGRAM_SEEDS_DIR names a folder: server sessions as the
// loopback server writes them, in the input form of the datagram fuzz target,
// go there (fuzz/seeds/net_server_datagram_fuzz is refreshed this way).
#include "tests/game/net/net_loopback_server.h"


#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Writes sample server sessions to files, and does so when an environment variable names the
// target folder; otherwise the tests skip. The loop_ functions build the datagrams, seed or
// client_seed packs them into one byte string behind a short header, and the test writes each
// string to a file named after the session. The two packers differ in the header alone: a state
// byte and race id in one, a single mode byte in the other. The folder must exist beforehand,
// since fopen does not create it.
typedef std::vector<uint8_t> Datagram;

// The race id is stored low byte first, so the first datagram's length begins at byte 5.
static std::vector<uint8_t> seed(uint8_t state, uint32_t race_id, const std::vector<Datagram> &datagrams)
{
    std::vector<uint8_t> out = {state, (uint8_t)race_id, (uint8_t)(race_id >> 8), (uint8_t)(race_id >> 16),
                                (uint8_t)(race_id >> 24)};
    for (const Datagram &d : datagrams) {
        // Two length bytes, low one first, precede each datagram and mark where the next begins. A
        // 300-byte datagram gets 2c 01. Sizes above 65535 would not fit.
        out.push_back((uint8_t)d.size());
        out.push_back((uint8_t)(d.size() >> 8));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

TEST(NetFuzzSeeds, WritesServerSessions)
{
    // Without the variable the test ends here as skipped, so an ordinary run writes no files.
    const char *dir = getenv("KV_NET_SERVER_DATAGRAM_SEEDS_DIR");
    if (!dir)
        GTEST_SKIP() << "KV_NET_SERVER_DATAGRAM_SEEDS_DIR not set";
    uint8_t digest[20] = {1, 2, 3};
    std::vector<LoopStateRecord> records(3);
    for (int i = 0; i < 3; i++) {
        // Slots 0, 4 and 8 leave gaps, and each record is filled with its own byte, 0x40 to 0x42,
        // which makes them easy to tell apart in a dump.
        records[i].slot = (uint16_t)(i * 4);
        records[i].tick = 1000 + i;
        memset(records[i].state.bytes, 0x40 + i, BIKE_STATE_BYTES);
    }
    std::string gates = loop_gate_times(1, 2, {{5, 3, 900}, {9, 4, 950}});
    // The first session runs in joining order, from hello reply to the notice of race 2. The
    // second sends its reliables as 0, 2, 1, 3, 4, so one comes out of order. The third claims
    // 0xffffffff records but carries three.
    struct Seed {
        const char *name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"session", seed(0, 0,
                         {loop_hello_reply(2, 77, 6), loop_race_settings(1, 0, 3, 640, digest, "dunes"),
                          loop_rider_info(1, 5, "cr250|a|b|c|d\n5\nFive"), loop_rider_info(1, 9, "kx125\n9\nNine"),
                          loop_join_ack(1, 2, "yz250\n42\nMe"), loop_clock(1, 1000, 0),
                          loop_states(1, 1004, 1, records, 3), loop_new_race(2)})},
        {"reliable", seed(0x80 | 5 | (2 << 3), 1,
                          {loop_reliable(0, NET_INNER_CHAT, "hello %s"),
                           loop_reliable(2, NET_INNER_FILE, "knockout 3 7"), loop_reliable(1, NET_INNER_GATE, gates),
                           loop_reliable(3, NET_INNER_FILE, "off_course_bias 12"),
                           loop_reliable(4, NET_INNER_FILE, "sendready"), loop_ack(0)})},
        {"states_cut", seed(0x80 | 5 | (2 << 3), 1, {loop_states(1, 1004, 1, records, 0xffffffffu)})},
        {"stopping", seed(0x80 | 3, 0, {loop_text(NET_FULL, ""), loop_text(NET_TEXT, "Bye\n"),
                                         loop_text(NET_DISCONNECTED, "")})},
    };
    for (const Seed &s : seeds) {
        std::string path = std::string(dir) + "/" + s.name;
        // Binary mode matters on Windows, where text mode would expand each 0x0a byte. An existing
        // file of that name is replaced.
        FILE *f = fopen(path.c_str(), "wb");
        // A failed open ends the test, so the sessions after it are not written.
        ASSERT_TRUE(f) << path;
        fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        fclose(f);
    }
}

// KV_NET_CLIENT_SEEDS_DIR names a folder: server sessions in the input form of
// the client's fuzz target (fuzz/seeds/net_client_fuzz is refreshed this way).
static std::vector<uint8_t> client_seed(uint8_t mode, const std::vector<Datagram> &datagrams)
{
    // One byte of header, so the first length begins at byte 1.
    std::vector<uint8_t> out = {mode};
    for (const Datagram &d : datagrams) {
        out.push_back((uint8_t)d.size());
        out.push_back((uint8_t)(d.size() >> 8));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

TEST(NetFuzzSeeds, WritesClientSessions)
{
    const char *dir = getenv("KV_NET_CLIENT_SEEDS_DIR");
    if (!dir)
        GTEST_SKIP() << "KV_NET_CLIENT_SEEDS_DIR not set";
    uint8_t digest[20] = {};
    std::vector<LoopStateRecord> records(3);
    for (int i = 0; i < 3; i++) {
        // Slots 0 to 2 cover the client's own slot, 0 in the hello reply, and riders 1 and 2
        // announced in the join session.
        records[i].slot = (uint16_t)i;
        records[i].tick = 1000 + i;
        memset(records[i].state.bytes, 0x40 + i, BIKE_STATE_BYTES);
    }
    std::string gates = loop_gate_times(1, 2, {{1, 3, 900}, {2, 4, 950}});
    // The join session goes on past the notice of race 2 with that race's settings and ends in a
    // disconnect. The racing one starts directly with states, and the lagged one repeats its hello
    // reply.
    struct Seed {
        const char *name;
        std::vector<uint8_t> bytes;
    } seeds[] = {
        {"join", client_seed(64, {loop_hello_reply(0, 77, 6), loop_race_settings(1, 0, 3, 640, digest, "dunes"),
                                  loop_rider_info(1, 1, "cr250|a|b|c|d\n5\nFive"),
                                  loop_rider_info(1, 2, "kx125\n9\nNine"), loop_join_ack(1, 0, "yz250\n42\nMe"),
                                  loop_clock(1, 1000, 0), loop_states(1, 1004, 1, records, 3), loop_new_race(2),
                                  loop_race_settings(2, 7680, 2, 640, digest, "canyon"),
                                  loop_text(NET_DISCONNECTED, "")})},
        {"racing", client_seed(5 | 8 | 64, {loop_states(1, 1004, 1, records, 3), loop_reliable(0, NET_INNER_CHAT, "hi"),
                                            loop_reliable(2, NET_INNER_FILE, "knockout 3 7"),
                                            loop_reliable(1, NET_INNER_GATE, gates), loop_ack(0),
                                            loop_reliable(3, NET_INNER_FILE, "sendready"),
                                            loop_text(NET_TEXT, "Bye\n")})},
        {"lagged", client_seed(0 | 16 | 32, {loop_hello_reply(0, 77, 6), loop_hello_reply(0, 77, 6),
                                             loop_race_settings(1, 0, 3, 640, digest, "moon")})},
    };
    for (const Seed &s : seeds) {
        std::string path = std::string(dir) + "/" + s.name;
        // Opened after the session is fully built, so the file receives it in a single write.
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(s.bytes.data(), 1, s.bytes.size(), f);
        fclose(f);
    }
}
