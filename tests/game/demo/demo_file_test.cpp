// The demo format on its bytes: headers of every version, the chained block
// lengths read forward and backward, skipped blocks, backups and save names.
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/demo/demo.h"
#include "tests/common/test_util.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes demo files into a temporary folder, some as literal text and some through the demo
// writer, and reads them back through the header and block readers. Headers are compared field by
// field. For blocks, demo_write_sample makes a known two-rider demo whose record bytes come from
// record_for, playback_open ties its riders to slots 3 and 5, and history_has finds out which
// ticks reached the shared state history. That history and the message ring are globals, so the
// fixture empties both before and after its tests. The last tests need no files: they check backup
// renames, save names and texture names.
struct DemoFileTest : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        dir = temp_dir_make("demo_file");
        state_history_clear_all();
        message_ring_clear();
    }
    void TearDown() override
    {
        state_history_clear_all();
        message_ring_clear();
        temp_dir_remove(dir);
    }
    std::string path(const char *name) { return dir + "/" + name; }
};

// The parentheses value-initialise the header, so a plain struct starts zeroed and a test sets
// only the fields it cares about. The caller deletes it.
DemoHeader *header_new() { return new DemoHeader(); }

void rider_set(DemoRider *r, const char *model, const char *number, const char *name, const char *rider_tex,
               const char *helmet, const char *bike, const char *wheel)
{
    memset(r, 0, sizeof *r);
    // The strings are kept as pointers, not copied, so they must outlive the rider; the tests pass
    // literals. Only the number is copied, cut to the size of its array.
    r->model = model;
    snprintf(r->number, sizeof r->number, "%s", number);
    r->name = name;
    r->rider_texture = rider_tex;
    r->helmet_texture = helmet;
    r->bike_texture = bike;
    r->wheel_texture = wheel;
    // -1 means that no race slot is tied to the rider yet; a header that was read back has the
    // same value.
    r->slot = -1;
}

int header_read_bytes(const std::string &file, const std::string &bytes, DemoHeader *h, int32_t *length)
{
    // The bytes go through a real file because the header reader takes a Stream. The result is the
    // reader's own 1 or 0, or -1 if the file could not be opened, so a failed open cannot pass for
    // a refused header.
    file_write_all(file, bytes);
    Stream *in = stream_open(file.c_str(), "rb");
    if (!in)
        return -1;
    int ok = demo_header_read(in, h, length);
    stream_close(in);
    return ok;
}

// Turns null into a visible text, so that absent and empty strings compare as different and a null
// never reaches std::string.
std::string str(const char *t) { return t ? t : "(null)"; }

TEST_F(DemoFileTest, HeaderRoundTripKeepsAbsentTexturesAndEmptyName)
{
    DemoHeader *h = header_new();
    h->rider_count = 3;
    h->time_limit_ticks = 0;
    h->laps = 4;
    h->start_tick = 2000;
    h->track = "hills";
    rider_set(&h->riders[0], "cr250", "7", "Ann", "@rider_body-alt1.png", nullptr, "@bike-red.png", nullptr);
    rider_set(&h->riders[1], "yz125", "123", "", nullptr, nullptr, nullptr, nullptr);
    rider_set(&h->riders[2], "kx500", "99", "Bo b", "@a.png", "@h.png", "@b.png", "@w.png");
    std::string f = path("round.kvdemo");
    Stream *out = stream_open(f.c_str(), "wb");
    ASSERT_TRUE(out);
    ASSERT_EQ(demo_header_write(out, h), 1);
    stream_close(out);
    std::string bytes = file_read_all(f);
    // The first line holds the version, rider count, time limit, laps and start tick in that
    // order; the track name follows on a line of its own.
    EXPECT_EQ(bytes.substr(0, 18), "KV06 3 0 4 2000\nhi");
    // Four absent textures leave four bare separators. After the number come two line feeds: one
    // ends the empty name, the other is the empty line that closes the rider.
    EXPECT_NE(bytes.find("yz125||||\n123\n\n\n"), std::string::npos);

    DemoHeader *r = header_new();
    // A value the file does not hold, so a reader that left the laps alone would show up below.
    r->laps = -5;
    int32_t length = 0;
    ASSERT_EQ(header_read_bytes(f, bytes, r, &length), 1);
    EXPECT_EQ(length, (int32_t)bytes.size());
    EXPECT_EQ(r->version, 6);
    EXPECT_EQ(r->rider_count, 3);
    EXPECT_EQ(r->laps, 4);
    EXPECT_EQ(r->start_tick, 2000);
    EXPECT_EQ(str(r->track), "hills");
    for (int i = 0; i < 3; i++) {
        const DemoRider &a = h->riders[i], &b = r->riders[i];
        EXPECT_EQ(str(b.model), str(a.model)) << i;
        EXPECT_STREQ(b.number, a.number) << i;
        // The format has no way to tell an empty name from an absent one: the second rider is
        // written with "" and comes back as null.
        EXPECT_EQ(str(b.name), a.name[0] ? str(a.name) : "(null)") << i;
        EXPECT_EQ(str(b.rider_texture), str(a.rider_texture)) << i;
        EXPECT_EQ(str(b.helmet_texture), str(a.helmet_texture)) << i;
        EXPECT_EQ(str(b.bike_texture), str(a.bike_texture)) << i;
        EXPECT_EQ(str(b.wheel_texture), str(a.wheel_texture)) << i;
        EXPECT_EQ(b.slot, -1);
    }
    delete h;
    delete r;
}

TEST_F(DemoFileTest, HeaderVersionsAndMalformedHeaders)
{
    struct Case {
        const char *bytes;
        int ok;
        int version, count, laps, start;
        const char *number, *name;
    } cases[] = {
        {"KV4 1 0 3 100\nmud\nm|r|b|w|h\n12\n", 1, 4, 1, 3, 100, "12", "(null)"},
        {"KV5 1 600 2 300\nmud\nm|r|b|w|h\n4567\n", 1, 5, 1, 2, 300, "456", "(null)"},
        // Three numbers: no laps (they stay as set), start after 14 s.
        {"KV06 1 600\nmud\nm||||\n5\nZed\n\n", 1, 6, 1, -7, 1792, "5", "Zed"},
        // Extra lines of a rider are skipped up to its empty line.
        {"KV06 1 0 1 10\nmud\nm||||\n5\nZed\nmore\nstuff\n\n", 1, 6, 1, 1, 10, "5", "Zed"},
        {"KV07 1 0 1 10\nmud\n", 0, 0, 0, 0, 0, "", ""},
        {"KV3 1 0 1 10\nmud\n", 0, 0, 0, 0, 0, "", ""},
        {"KV06 1\nmud\n", 0, 0, 0, 0, 0, "", ""},
        {"KV06 -1 0 1 1\nmud\n", 0, 0, 0, 0, 0, "", ""},
        {"KV06 2 0 1 10\nmud\nm||||\n5\nZed\n\n", 0, 0, 0, 0, 0, "", ""},  // second rider missing
        {"KV06 1 0 1 10\nmud\nm||||\n5\nZed\n", 0, 0, 0, 0, 0, "", ""},    // no empty line
        {"KV06 0 0 1 10\nmud", 0, 0, 0, 0, 0, "", ""},                    // track line without line feed
    };
    int i = 0;
    for (const Case &c : cases) {
        DemoHeader *h = header_new();
        // The laps start at -7 so that the header with only three numbers can prove that it leaves
        // them untouched.
        h->laps = -7;
        int32_t length = 0;
        EXPECT_EQ(header_read_bytes(path("h.kvdemo"), c.bytes, h, &length), c.ok) << i;
        if (c.ok) {
            EXPECT_EQ(length, (int32_t)strlen(c.bytes)) << i;
            EXPECT_EQ(h->version, c.version) << i;
            EXPECT_EQ(h->rider_count, c.count) << i;
            EXPECT_EQ(h->laps, c.laps) << i;
            EXPECT_EQ(h->start_tick, c.start) << i;
            EXPECT_STREQ(h->riders[0].number, c.number) << i;
            EXPECT_EQ(str(h->riders[0].name), c.name) << i;
            EXPECT_EQ(str(h->riders[0].model), "m") << i;
        }
        delete h;
        i++;
    }
    // A line longer than the reader takes is refused.
    DemoHeader *h = header_new();
    // The header's length in bytes, which is also the file offset of the first block. The rider
    // counts below are wrong for the slot table on purpose, so the length shows whether the reader
    // still consumed each rider's lines.
    int32_t length;
    EXPECT_EQ(header_read_bytes(path("h.kvdemo"), "KV06 0 0 1 1\n" + std::string(1100, 't') + "\n", h, &length), 0);
    // Riders past the slot table are passed over: the header ends after the
    // last of them, where the first block begins.
    std::string many = "KV06 500 0 1 1\nt\n";
    for (int r = 0; r < 500; r++)
        many += r == MAX_RIDERS ? "past||||\n7\npast\nmore\n\n" : "m||||\n1\nx\n\n";
    EXPECT_EQ(header_read_bytes(path("h.kvdemo"), many, h, &length), 1);
    EXPECT_EQ(h->rider_count, MAX_RIDERS);
    EXPECT_EQ(length, (int32_t)many.size());
    // The header must hold every rider it counts; old versions' frames carry a
    // record per header rider, so there a count past the slots is refused.
    EXPECT_EQ(header_read_bytes(path("h.kvdemo"), "KV06 500 0 1 1\nt\nm||||\n1\nx\n\n", h, &length), 0);
    std::string old = "KV05 161 0 1 1\nt\n";
    for (int r = 0; r < 161; r++)
        old += "m||||\n1\n";
    EXPECT_EQ(header_read_bytes(path("h.kvdemo"), old, h, &length), 0);
    delete h;
}

BikeStateRecord record_for(int rider, int tick)
{
    BikeStateRecord r;
    // A pattern that can be computed again from rider and tick, so no table of expected states is
    // needed. Rider 1 at tick 4 starts with byte 31 + 28 = 59. Values wrap at 256; since 7 is odd,
    // two ticks of one rider give the same bytes only if they lie a multiple of 256 apart.
    for (int i = 0; i < BIKE_STATE_BYTES; i++)
        r.bytes[i] = (uint8_t)(rider * 31 + tick * 7 + i);
    return r;
}

// A two-rider demo: a states block every 16 ticks from tick 100 with records
// every 4 ticks, and a chat block after the block of tick 164.
struct Written {
    // One entry per block in file order, the chat block included, so the three vectors share their
    // index. Offsets point at the block's head and lengths count the payload alone.
    std::vector<uint32_t> offsets, lengths;
    std::vector<int32_t> ticks;
    int32_t header_length;
};

Written demo_write_sample(const std::string &file, int blocks)
{
    Written w;
    DemoHeader *h = header_new();
    h->rider_count = 2;
    h->laps = 3;
    h->start_tick = 1792;
    h->track = "t";
    rider_set(&h->riders[0], "m", "1", "a", nullptr, nullptr, nullptr, nullptr);
    rider_set(&h->riders[1], "m", "2", "b", nullptr, nullptr, nullptr, nullptr);
    Stream *out = stream_open(file.c_str(), "wb");
    demo_header_write(out, h);
    // ftell asks the underlying FILE for its position, so anything the stream still holds has to
    // be flushed first or the header would seem too short.
    stream_flush(out);
    w.header_length = (int32_t)ftell(out->file);
    // The writer keeps the last payload length here for the chain, so the same variable has to go
    // through all the block writes of one file, starting from 0.
    uint32_t previous = 0;
    uint32_t offset = (uint32_t)w.header_length;
    for (int b = 0; b < blocks; b++) {
        int32_t tick = 100 + 16 * b;
        std::vector<uint8_t> payload;
        for (int rider = 0; rider < 2; rider++)
            for (int t = tick - 12; t <= tick; t += 4) {
                uint8_t rec[DEMO_RECORD_BYTES];
                BikeStateRecord s = record_for(rider, t);
                demo_record_pack(rec, rider, t, s.bytes);
                payload.insert(payload.end(), rec, rec + DEMO_RECORD_BYTES);
            }
        demo_block_write(out, &previous, tick, DEMO_BLOCK_STATES, payload.data(), (uint32_t)payload.size());
        w.offsets.push_back(offset);
        w.lengths.push_back((uint32_t)payload.size());
        w.ticks.push_back(tick);
        offset += DEMO_BLOCK_HEAD_BYTES + (uint32_t)payload.size();
        if (tick == 164) {
            const char *chat = "Bo: nice pass";
            demo_block_write(out, &previous, tick, DEMO_BLOCK_CHAT, chat, (uint32_t)strlen(chat));
            w.offsets.push_back(offset);
            w.lengths.push_back((uint32_t)strlen(chat));
            w.ticks.push_back(tick);
            offset += DEMO_BLOCK_HEAD_BYTES + (uint32_t)strlen(chat);
        }
    }
    stream_close(out);
    delete h;
    return w;
}

uint32_t le32(const std::string &b, size_t at)
{
    // Each char is made unsigned before it is widened. Where char is signed, a byte of 0x80 would
    // otherwise extend to 0xFFFFFF80 and spoil the upper bytes.
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

TEST_F(DemoFileTest, BlockLengthsChainByXorOnTheBytes)
{
    std::string f = path("chain.kvdemo");
    Written w = demo_write_sample(f, 6);
    std::string bytes = file_read_all(f);
    ASSERT_EQ(w.offsets.size(), 7u);
    uint32_t previous = 0;
    for (size_t i = 0; i < w.offsets.size(); i++) {
        // The stored word is this payload's length XORed with the one before. Going forward, the
        // previous length reveals the current one; going backward, the current length reveals the
        // previous one. Here the chat block of 13 bytes follows a states block of 352 bytes, so
        // its stored word is 13 ^ 352 = 365.
        EXPECT_EQ(le32(bytes, w.offsets[i]), w.lengths[i] ^ previous) << i;
        EXPECT_EQ(le32(bytes, w.offsets[i] + 4), (uint32_t)w.ticks[i]) << i;
        // The five blocks of ticks 100 to 164 come first, so the chat block has index 5 and type
        // 2; the others are states of type 1.
        EXPECT_EQ((uint8_t)bytes[w.offsets[i] + 8], i == 5 ? 2 : 1) << i;
        previous = w.lengths[i];
    }
    EXPECT_EQ(w.offsets.back() + DEMO_BLOCK_HEAD_BYTES + w.lengths.back(), bytes.size());
}

struct Playback {
    DemoHeader *header;
    Stream *in;
    DemoReader reader;
};

Playback playback_open(const std::string &file)
{
    Playback p;
    p.header = header_new();
    p.in = stream_open(file.c_str(), "rb");
    int32_t length = 0;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(demo_header_read(p.in, p.header, &length), 1);
    // Records name a rider by its place in the header, and this table turns the place into a slot.
    // Slots 3 and 5 differ from places 0 and 1, so a mix-up of the two would be noticed. The file
    // must have two riders.
    p.header->riders[0].slot = 3;
    p.header->riders[1].slot = 5;
    demo_reader_begin(&p.reader, p.in, p.header, length);
    return p;
}

void playback_close(Playback *p)
{
    stream_close(p->in);
    delete p->header;
}

int history_has(int slot, int tick)
{
    // Three results: 1 if the tick is there with the expected bytes, 0 if it is absent, and -1 if
    // it is there with other bytes. Slot 3 stands for rider 0 and any other slot for rider 1, as
    // playback_open sets them.
    for (int e = 0; e < STATE_HISTORY_LENGTH; e++)
        if (g_state_history.ticks[slot][e] == tick)
            return memcmp(g_state_history.records[slot][e].bytes, record_for(slot == 3 ? 0 : 1, tick).bytes,
                          BIKE_STATE_BYTES) == 0
                       ? 1
                       : -1;
    return 0;
}

TEST_F(DemoFileTest, ReadsAheadOfTheClockAndPrintsChatOnTheWay)
{
    std::string f = path("play.kvdemo");
    demo_write_sample(f, 20);  // ticks 100 .. 404
    Playback p = playback_open(f);
    int32_t tick = 0;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    // From 100 the limit is 164. The blocks up to 164 and the chat are read, and 180 is the first
    // one past the limit: it is still delivered and then ends the reading. Record 184 belongs to
    // the block of 196, which stays unread.
    EXPECT_EQ(tick, 100);  // the clock starts at the first block
    // Blocks up to 64 ticks past the clock: the first past tick + 64 ends reading.
    EXPECT_EQ(p.reader.read_tick, 100 + 16 * 5);
    EXPECT_EQ(history_has(3, 88), 1);
    EXPECT_EQ(history_has(5, 180), 1);
    EXPECT_EQ(history_has(5, 184), 0);
    EXPECT_EQ(g_message_count, 1);
    EXPECT_NE(std::string(g_message_ring[0]).find("nice pass"), std::string::npos);
    tick = 300;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    EXPECT_EQ(history_has(3, 372), 1);  // the block of 372 was the first past 300 + 64
    EXPECT_EQ(history_has(3, 376), 0);
    tick = 1000;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    EXPECT_EQ(p.reader.read_tick, 404);
    EXPECT_EQ(history_has(5, 404), 1);
    EXPECT_EQ(demo_blocks_read(&p.reader, p.header, &tick, 0), 0);  // at the end
    playback_close(&p);
}

TEST_F(DemoFileTest, TimeTrialShiftsTheRecordedTicksToNow)
{
    std::string f = path("tt.kvdemo");
    demo_write_sample(f, 3);
    Playback p = playback_open(f);
    int32_t tick = 5000;
    demo_blocks_read(&p.reader, p.header, &tick, 1);
    EXPECT_EQ(tick, 5000);
    // Read at the lap change: the attempt began on the tick before the clock.
    EXPECT_EQ(p.reader.tick_offset, 4899);
    int found = 0;
    for (int e = 0; e < STATE_HISTORY_LENGTH; e++)
        found += g_state_history.ticks[3][e] == 5031;
    EXPECT_EQ(found, 1);
    playback_close(&p);
}

TEST_F(DemoFileTest, SkipsBadBlocksAndStopsAtACutTail)
{
    std::string f = path("skip.kvdemo");
    DemoHeader *h = header_new();
    h->rider_count = 2;
    h->track = "t";
    rider_set(&h->riders[0], "m", "1", "a", nullptr, nullptr, nullptr, nullptr);
    rider_set(&h->riders[1], "m", "2", "b", nullptr, nullptr, nullptr, nullptr);
    Stream *out = stream_open(f.c_str(), "wb");
    demo_header_write(out, h);
    uint32_t previous = 0;
    // One byte longer than a record and zeroed, so the odd-sized block below has a defined last
    // byte.
    uint8_t rec[DEMO_RECORD_BYTES + 1] = {};
    BikeStateRecord s = record_for(0, 10);
    demo_record_pack(rec, 0, 10, s.bytes);
    // The length is no whole number of records, so the block is dropped as a whole, its good first
    // record included. A skipped length still belongs to the chain: the block of tick 14 stores 44
    // ^ 8 = 36, which can be decoded only if the 8 of the unknown block was remembered.
    demo_block_write(out, &previous, 10, DEMO_BLOCK_STATES, rec, DEMO_RECORD_BYTES + 1);  // 45 bytes
    demo_block_write(out, &previous, 12, 9, "whatever", 8);                               // unknown type
    s = record_for(0, 14);
    demo_record_pack(rec, 0, 14, s.bytes);
    demo_block_write(out, &previous, 14, DEMO_BLOCK_STATES, rec, DEMO_RECORD_BYTES);
    demo_record_pack(rec, 7, 14, s.bytes);  // an ordinal past the header's riders
    demo_block_write(out, &previous, 15, DEMO_BLOCK_STATES, rec, DEMO_RECORD_BYTES);
    s = record_for(0, 18);
    demo_record_pack(rec, 0, 18, s.bytes);
    demo_block_write(out, &previous, 18, DEMO_BLOCK_STATES, rec, DEMO_RECORD_BYTES);
    stream_close(out);
    std::string bytes = file_read_all(f);
    file_write_all(f, bytes.substr(0, bytes.size() - 20));  // cut into the last block
    delete h;

    Playback p = playback_open(f);
    int32_t tick = 0;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    EXPECT_EQ(history_has(3, 10), 0);
    EXPECT_EQ(tick, 14);  // the skipped 45-byte block did not start the clock
    EXPECT_EQ(history_has(3, 14), 1);
    EXPECT_EQ(history_has(3, 18), 0);
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (slot != 3) {
            // A sum of zero shows that neither index moved in a slot the demo does not use, so the
            // record with ordinal 7 was not filed under some other rider.
            EXPECT_EQ(g_state_history.newest[slot] + g_state_history.unsent[slot], 0) << slot;
        }
    }
    EXPECT_EQ(demo_blocks_read(&p.reader, p.header, &tick, 0), 0);
    playback_close(&p);
}

TEST_F(DemoFileTest, StepsBackThroughTheChainEvenFromTheEnd)
{
    std::string f = path("back.kvdemo");
    Written w = demo_write_sample(f, 20);
    Playback p = playback_open(f);
    int32_t tick = 10000;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    // The first read may set the clock to the first block's tick, so it is put far past the demo
    // again before the rest is read.
    tick = 10000;
    while (demo_blocks_read(&p.reader, p.header, &tick, 0)) {
    }
    ASSERT_EQ(p.reader.read_tick, 404);
    // From the end: the block there is not compared, at least one step is taken.
    EXPECT_EQ(demo_step_back(&p.reader, 100000), 1);
    EXPECT_EQ((uint32_t)p.reader.next_offset, w.offsets.back());
    // The reader must hold the length of the block before its position, because reading the block
    // there again needs it to undo the XOR.
    EXPECT_EQ(p.reader.in_length, w.lengths[w.lengths.size() - 2]);
    // Back to a block at or before tick 200 - 64 (the chat block is stepped over).
    demo_step_back(&p.reader, 136);
    // The blocks lie at 100, 116, 132 and 148, so the one wanted is 132. Reading on from 136 has
    // the limit 200, and the first block past that is 212; it carries 200 to 212, which is why the
    // record of tick 200 is present.
    EXPECT_LE(p.reader.last_tick, 136);
    EXPECT_GT(p.reader.last_tick, 136 - 16);
    state_history_clear_all();
    p.reader.read_tick = 136;
    tick = 136;
    demo_blocks_read(&p.reader, p.header, &tick, 0);
    EXPECT_EQ(history_has(3, 136), 1);
    EXPECT_EQ(history_has(5, 200), 1);
    // All the way back: stops at the first block.
    demo_step_back(&p.reader, -1);
    EXPECT_EQ(p.reader.next_offset, w.header_length);
    EXPECT_EQ(p.reader.in_length, 0u);
    EXPECT_EQ(demo_step_back(&p.reader, -1), 0);
    playback_close(&p);
}

TEST_F(DemoFileTest, OldFramesOnePerTickForRemoteRiders)
{
    for (int version = 4; version <= 5; version++) {
        state_history_clear_all();
        int size = version == 4 ? BIKE_STATE_OLD_BYTES : BIKE_STATE_BYTES;
        std::string bytes = "KV" + std::to_string(version) + " 2 0 1 50\nt\nm|||\n1\nm|||\n2\n";
        size_t header = bytes.size();
        // These versions have no blocks: after the header come bare states, one per rider in
        // header order, frame after frame. A frame's place follows from its number alone, and
        // version 4 differs by its shorter state.
        for (int frame = 0; frame < 20; frame++)
            for (int rider = 0; rider < 2; rider++)
                bytes += std::string((const char *)record_for(rider, frame).bytes, (size_t)size);
        std::string f = path("old.kvdemo");
        file_write_all(f, bytes);
        Playback p = playback_open(f);
        ASSERT_EQ(p.reader.header_length, (int32_t)header);
        Bike *fake = (Bike *)&p;  // only compared with null
        g_bikes[3] = g_bikes[5] = fake;
        g_rider_kind[3] = g_rider_kind[5] = RIDER_REMOTE;
        int32_t tick = 40;
        // Frame 0 takes tick 40 and reading goes on through tick 48, eight ahead of the clock:
        // nine frames, the last of them frame 8, and the next tick to fill is 49.
        EXPECT_EQ(demo_frames_read(&p.reader, p.header, &tick), 9);
        EXPECT_EQ(p.reader.read_tick, 49);
        int e = g_state_history.newest[5];
        EXPECT_EQ(g_state_history.ticks[5][e], 48);
        EXPECT_EQ(memcmp(g_state_history.records[5][e].bytes, record_for(1, 8).bytes, (size_t)size), 0);
        ASSERT_EQ(demo_frame_seek(&p.reader, 15), 1);
        p.reader.read_tick = 15;
        tick = 100;
        EXPECT_EQ(demo_frames_read(&p.reader, p.header, &tick), 5);  // frames 15..19, then the end
        e = g_state_history.newest[3];
        EXPECT_EQ(memcmp(g_state_history.records[3][e].bytes, record_for(0, 19).bytes, (size_t)size), 0);
        // Past the end: nothing more to read.
        demo_frame_seek(&p.reader, 1000);
        EXPECT_EQ(demo_frames_read(&p.reader, p.header, &tick), 0);
        EXPECT_EQ(demo_frame_seek(&p.reader, -1), 0);
        // The fake pointer refers to a local object, so it must leave the global table before that
        // object goes out of scope.
        g_bikes[3] = g_bikes[5] = nullptr;
        g_rider_kind[3] = g_rider_kind[5] = RIDER_LOCAL;
        playback_close(&p);
    }
}

// KV_DEMO_FILE_SEEDS_DIR names a folder: demos as our writer makes them, for
// the demo reader's fuzz target (fuzz/seeds/demo_file_fuzz is refreshed so).
TEST_F(DemoFileTest, WritesFuzzSeeds)
{
    const char *seeds = getenv("KV_DEMO_FILE_SEEDS_DIR");
    if (!seeds)
        GTEST_SKIP() << "KV_DEMO_FILE_SEEDS_DIR not set";
    demo_write_sample(std::string(seeds) + "/v6_chat", 8);
    std::string v5 = "KV5 2 0 1 50\nt\nm|||\n1\nm|||\n2\n";
    for (int frame = 0; frame < 12; frame++)
        for (int rider = 0; rider < 2; rider++)
            v5 += std::string((const char *)record_for(rider, frame).bytes, BIKE_STATE_BYTES);
    ASSERT_TRUE(file_write_all(std::string(seeds) + "/v5_frames", v5));
    // A header with only two numbers, followed by 60 plain bytes instead of states built by
    // record_for.
    ASSERT_TRUE(file_write_all(std::string(seeds) + "/v4_short", "KV4 1 0\nt\nm|a|b|c|d\n77\n" + std::string(60, 'x')));
}

TEST(DemoNames, BackupRenames)
{
    char from[DEMO_BACKUPS_MAX][48], to[DEMO_BACKUPS_MAX][48];
    EXPECT_EQ(demo_backup_renames(0, from, to), 0);
    ASSERT_EQ(demo_backup_renames(1, from, to), 1);
    EXPECT_STREQ(from[0], "@demos/default.kvdemo");
    EXPECT_STREQ(to[0], "@demos/default00.kvdemo");
    ASSERT_EQ(demo_backup_renames(3, from, to), 3);
    // The oldest file moves first, so each target name is free when its turn comes. In the
    // opposite order default.kvdemo would replace default00.kvdemo before that one had been moved
    // on.
    const char *expect[3][2] = {{"@demos/default01.kvdemo", "@demos/default02.kvdemo"},
                                {"@demos/default00.kvdemo", "@demos/default01.kvdemo"},
                                {"@demos/default.kvdemo", "@demos/default00.kvdemo"}};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(from[i], expect[i][0]);
        EXPECT_STREQ(to[i], expect[i][1]);
    }
    // The count is held between 0 and DEMO_BACKUPS_MAX, which is also the size of the caller's
    // arrays.
    EXPECT_EQ(demo_backup_renames(1000, from, to), DEMO_BACKUPS_MAX);
    EXPECT_EQ(demo_backup_renames(-4, from, to), 0);
}

TEST(DemoNames, SaveNamesAndTextures)
{
    struct {
        const char *name;
        int ok;
    } cases[] = {{"race1", 1},    {"my_race.kvdemo", 1}, {"", 0},      {".hidden", 0}, {"a..b", 0},
                 {"../x", 0},     {"a/b", 0},            {"a b", 0},   {"c:x", 0},     {"a\\b", 0},
                 {"X.Y_z9", 1}};
    for (auto &c : cases)
        EXPECT_EQ(demo_save_name_valid(c.name), c.ok) << c.name;
    // A texture name is turned down without its leading @, with two dots in it, or when the file
    // index does not know it. Null gives null.
    EXPECT_EQ(demo_texture_accept("/etc/passwd"), nullptr);
    EXPECT_EQ(demo_texture_accept("rider.png"), nullptr);
    EXPECT_EQ(demo_texture_accept("@../x.png"), nullptr);
    EXPECT_EQ(demo_texture_accept("@surely_not_in_the_index_at_all.png"), nullptr);
    EXPECT_EQ(demo_texture_accept(nullptr), nullptr);
}

}  // namespace
