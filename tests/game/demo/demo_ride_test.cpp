// Demos with real bikes: a rider's race recorded through the race tick with
// the demo hooks, played back into a remote bike, and seeking about in it.
#include "bike/physics/bike_state.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/state_history.h"
#include "files/paths.h"
#include "files/stream.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/net/net_client.h"
#include "game/net/net_socket.h"
#include "tests/game/net/net_loopback_server.h"
#include "track/timing_gates.h"
#include "tests/bike/physics/riding_fixture.h"
#include "tests/common/test_util.h"
#include "bike/draw/roost.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Records races of simulated bikes into demo files and plays them back into a remote bike,
// comparing the encoded states by tick. The offline fixture saves the globals it changes, points
// the file search at a temporary folder and offers race_record, then replay_open, which depends on
// the file the first one leaves. Other tests build on this for seeking, backups, time trial ghosts
// and chat. The online fixture moves the own bike to slot 1, feeds server states through a queue
// in place of a socket, and reads the finished demo record by record to see who was recorded and
// when.
const int RACE_START = 100;

// The largest difference in steps of any field of two records.
int record_step_difference(const BikeStateRecord &a, const BikeStateRecord &b)
{
    // Pairs of offset and width in bytes, which together cover bytes 0 to 38 of a record without a
    // gap.
    static const int FIELDS[][2] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1},
                                    {18, 1}, {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2},
                                    {32, 2}, {34, 1}, {35, 1}, {36, 1}, {37, 2}};
    int worst = 0;
    for (const auto &f : FIELDS) {
        int va = 0, vb = 0;
        // Fields are stored with the low byte first, so the value is built from the top byte down.
        // Comparing values matters: FF 00 and 00 01 differ in both bytes, yet they are 255 and
        // 256, a single step apart.
        for (int i = f[1] - 1; i >= 0; i--) {
            va = va << 8 | a.bytes[f[0] + i];
            vb = vb << 8 | b.bytes[f[0] + i];
        }
        worst = std::max(worst, std::abs(va - vb));
    }
    return worst;
}
// The race covers ticks 100 to 2100. Since 2100 is no multiple of 16, the last block is that of
// tick 2096.
const int RACE_TICKS = 2000;

class DemoRideTest : public RidingTest {
protected:
    std::string dir;
    char *saved_folder = nullptr;
    int saved_count = 0;
    const char **saved_dirs = nullptr;
    int saved_track_count = 0;
    char saved_track[256] = {};
    int saved_backups = 0, saved_trial = 0;
    int32_t saved_laps = 0, saved_roost = 0;
    DemoRace saved_race = {};
    const char *saved_play = nullptr;
    // The bike that takes the demo's rider. The fixture destroys it, and it stays null in tests
    // that make none.
    Bike *replay = nullptr;
    const char *track_dirs[1] = {"mudflat"};
    // The encoded state of the recorded bike by tick, held for multiples of four only; looking up
    // another tick with at() throws.
    std::map<int, BikeStateRecord> recorded;

    void SetUp() override
    {
        RidingTest::SetUp();
        dir = temp_dir_make("demo_ride");
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        // A copy on the heap, because the table holds plain pointers; TearDown frees it before it
        // puts the saved pointer back.
        g_search_folders[0] = strdup((dir + "/").c_str());
        g_search_folder_count = 1;
        saved_dirs = g_track_dirs;
        saved_track_count = g_track_count;
        // The table now points into the fixture itself, so TearDown has to restore it before the
        // fixture goes away.
        g_track_dirs = track_dirs;
        g_track_count = 1;
        memcpy(saved_track, g_track_name, sizeof saved_track);
        snprintf(g_track_name, sizeof g_track_name, "mudflat");
        saved_backups = g_cfg_demo_backups;
        saved_trial = g_time_trial;
        saved_laps = g_laps;
        saved_roost = g_roost_frequency;
        saved_race = g_demo_race;
        saved_play = g_play_demo_path;
        g_time_trial = 0;
        g_cfg_demo_backups = 0;
        g_laps = 2;
        // Any value but zero will do: the seek test needs it to tell a roost that was switched off
        // and restored from one that was off all along.
        g_roost_frequency = 3;
        state_history_clear_all();
    }

    void TearDown() override
    {
        // Recording and playback end first, while the folder, the bikes and the settings they use
        // are still in place; the base fixture is taken down last.
        demo_record_stop();
        demo_play_close();
        state_history_clear_all();
        // The slot is emptied before the bike is destroyed, so the global table does not hold a
        // pointer to a freed bike.
        g_bikes[1] = nullptr;
        g_rider_kind[1] = RIDER_LOCAL;
        bike_destroy(replay);
        replay = nullptr;
        g_demo_race = saved_race;
        g_play_demo_path = saved_play;
        g_roost_frequency = saved_roost;
        g_laps = saved_laps;
        g_time_trial = saved_trial;
        g_cfg_demo_backups = saved_backups;
        memcpy(g_track_name, saved_track, sizeof saved_track);
        g_track_dirs = saved_dirs;
        g_track_count = saved_track_count;
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
        temp_dir_remove(dir);
        RidingTest::TearDown();
    }

    // A computer rider rides the race from RACE_START while it is recorded;
    // every fourth tick's state is kept as it was recorded.
    void race_record()
    {
        ground_make(7, 4.0f);
        bike_at(512, 960);
        bike_set_auto_shift(bike, 1);
        g_rider_kind[0] = RIDER_COMPUTER;
        script = [&](Bike *b) {
            // The clock runs at 128 ticks a second. The rider goes straight for three seconds and
            // then weaves, so the recording holds changing steering and orientation and not just a
            // straight line.
            double s = (g_tick - RACE_START) / 128.0;
            controls.throttle = body_speed(b->bodies[BODY_CHASSIS]) < 35 ? 1.0f : 0.3f;
            controls.steer = s > 3 ? (float)(0.05 * std::sin(1.1 * s)) : 0.0f;
        };
        g_tick = RACE_START;
        demo_record_start();
        ASSERT_TRUE(g_demo_out);
        // Writes the starting state before any tick has run, which gives the demo a first block at
        // tick 100 exactly.
        demo_write_tick(1);
        keep(RACE_START);
        while (g_tick < RACE_START + RACE_TICKS) {
            // The tick advances g_tick, so the state kept afterwards belongs to the new value: the
            // loop keeps 104, 108 and so on up to 2100.
            demo_race_tick(apply_controls, this);
            if (g_tick % 4 == 0)
                keep(g_tick);
        }
        demo_record_stop();
    }

    void keep(int tick)
    {
        BikeStateRecord r;
        bike_state_encode(bike, &r);
        recorded[tick] = r;
    }

    // The recorded rider's bike leaves; a remote bike takes the demo's rider.
    void replay_open()
    {
        // Only the slot is emptied; the base fixture still holds the bike.
        g_bikes[0] = nullptr;
        replay = bike_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        bike_sleep(replay);
        g_bikes[1] = replay;
        g_rider_kind[1] = RIDER_REMOTE;
        // An ASSERT in a helper leaves only the helper. The test that called it carries on, so a
        // failure here can be followed by others that merely result from it.
        ASSERT_EQ(demo_play_open(), 1);
        ASSERT_EQ(g_demo_header.rider_count, 1);
        // The demo knows its rider by place 0. Tying that place to slot 1 sends the states to the
        // remote bike.
        g_demo_header.riders[0].slot = 1;
        // Drops what the history holds by now, so that afterwards it contains only states read
        // from the demo.
        state_history_clear_all();
    }
};

TEST_F(DemoRideTest, ARecordedRaceReplaysTheSame)
{
    race_record();
    EXPECT_TRUE(file_exists(dir + "/demos/default.kvdemo"));
    EXPECT_FALSE(file_exists(dir + "/demos/default.kvdemo.part"));
    replay_open();
    EXPECT_EQ(g_laps, 2);
    EXPECT_EQ(std::string(g_demo_header.riders[0].model), "crf450(2013)");
    g_tick = 0;
    demo_read_tick();
    EXPECT_EQ(g_tick, RACE_START) << "the clock starts at the first block";
    int compared = 0, differing = 0, worst_step = 0;
    // States after the last sixteenth tick were never written.
    const int32_t last_block = (RACE_START + RACE_TICKS) / 16 * 16;
    while (g_tick <= RACE_START + RACE_TICKS) {
        // The comparison sits between this hook and the race tick because at that moment the bike
        // stands for g_tick itself; after the tick it would belong to the next one.
        demo_tick_before();
        if (g_tick % 4 == 0 && g_tick <= last_block) {
            BikeStateRecord r;
            bike_state_encode(replay, &r);
            const BikeStateRecord &want = recorded.at(g_tick);
            // Positions, crash and gear exactly; the rest within one step (the
            // physics renormalises the orientations it is given).
            EXPECT_EQ(memcmp(r.bytes, want.bytes, 9), 0) << g_tick;
            EXPECT_EQ(r.bytes[BIKE_STATE_CONTROL], want.bytes[BIKE_STATE_CONTROL]) << g_tick;
            worst_step = std::max(worst_step, record_step_difference(r, want));
            differing += memcmp(r.bytes, want.bytes, BIKE_STATE_BYTES) != 0;
            compared++;
        }
        race_tick_headless(nullptr, nullptr);
        demo_tick_after();
    }
    // From 100 to 2096 in steps of four are 500 states. The exact count proves that the loop did
    // not pass by comparing too few, and fewer than 50 may differ at all.
    EXPECT_EQ(compared, (last_block - RACE_START) / 4 + 1);
    EXPECT_LE(worst_step, 1);
    EXPECT_LT(differing, compared / 10);
}

int g_ticks_run;
int32_t g_roost_seen;
int g_finish_cleared;
void counted_tick(void)
{
    g_ticks_run++;
    // The values are ORed together, so a single tick that ran with roost on leaves a mark that
    // later ticks cannot erase.
    g_roost_seen |= g_roost_frequency;
    demo_race_tick(nullptr, nullptr);
}
void finish_clear_counted(void) { g_finish_cleared++; }

TEST_F(DemoRideTest, SeekingForwardBackwardAndRefused)
{
    race_record();
    replay_open();
    // The seek runs its ticks through this hook, so the test can count them. TearDown puts the old
    // hooks back with the rest of g_demo_race.
    g_demo_race.tick = counted_tick;
    g_demo_race.finish_clear = finish_clear_counted;
    g_tick = 0;
    demo_read_tick();
    // Forward one second: 128 ticks, no roost, the roost setting kept.
    g_ticks_run = 0;
    g_roost_seen = 0;
    ASSERT_EQ(demo_seek(1.0f), 1);
    EXPECT_EQ(g_ticks_run, 128);
    EXPECT_EQ(g_roost_seen, 0);
    EXPECT_EQ(g_roost_frequency, 3);
    EXPECT_EQ(g_tick, RACE_START + 128);
    ASSERT_EQ(demo_seek(10.0f), 1);
    const int32_t at = g_tick;
    // Back five seconds: the read position at a block at or before target - 64,
    // the histories cleared and read again from there, one tick run.
    g_ticks_run = 0;
    g_finish_cleared = 0;
    ASSERT_EQ(demo_seek(-5.0f), 1);
    // The target lies one tick short of the wanted time, and the single tick run afterwards makes
    // up for it. With at = 1508 the target is 867 and the clock ends at 868 = 1508 - 640.
    const int32_t target = at - 5 * 128 - 1;
    EXPECT_EQ(g_ticks_run, 1);
    EXPECT_EQ(g_finish_cleared, 1);
    EXPECT_EQ(g_tick, target + 1);
    int oldest = 1 << 30, newest = -1;
    for (int e = 0; e < STATE_HISTORY_LENGTH; e++) {
        int t = g_state_history.ticks[1][e];
        // Negative ticks mark entries without a state and would spoil the minimum.
        if (t >= 0) {
            oldest = std::min(oldest, t);
            newest = std::max(newest, t);
        }
    }
    EXPECT_LE(oldest, target - 64 + 4);
    EXPECT_GE(newest, target + 64);
    // The replayed bike stands where the recorded one was at the target.
    BikeStateRecord r;
    state_history_apply(1, target);
    bike_state_encode(replay, &r);
    // Only every fourth tick was kept, so the exact comparison counts just when the target is a
    // multiple of four. For a target of 867 the nearest kept state before it is 864, and then only
    // the loose check of the horizontal position below applies.
    EXPECT_EQ(memcmp(r.bytes, recorded.at(target / 4 * 4).bytes, 9) == 0 || target % 4 != 0, true);
    dReal want[3], q[4];
    bike_state_chassis(&recorded.at(target / 4 * 4), want, q);
    const dReal *p = dBodyGetPosition(replay->bodies[BODY_CHASSIS]);
    EXPECT_LT(std::fabs(p[0] - want[0]) + std::fabs(p[2] - want[2]), 10.0);

    // From the end of the demo: reading has run out, stepping back still works.
    // The last block is the last sixteenth tick of the race.
    demo_seek(30.0f);
    const int32_t last_block = (RACE_START + RACE_TICKS) / 16 * 16;
    EXPECT_EQ(g_demo_reader.read_tick, last_block);
    EXPECT_EQ(g_demo_reader.last_tick, last_block);
    const int32_t end = g_tick;
    ASSERT_EQ(demo_seek(-1.0f), 1);
    EXPECT_EQ(g_tick, end - 128);
    EXPECT_EQ(g_demo_reader.last_tick, last_block);  // one step back: the last block read again
    int found = 0;
    for (int e = 0; e < STATE_HISTORY_LENGTH; e++)
        found += g_state_history.ticks[1][e] == last_block;
    // Exactly one entry: reading the last block again must not leave its tick in the history
    // twice.
    EXPECT_EQ(found, 1);
    // A rider who is not remote, or a recording, refuses seeking.
    g_rider_kind[1] = RIDER_LOCAL;
    EXPECT_EQ(demo_seek(-1.0f), 0);
    // Made remote again, so that the next refusal can only come from the open recording.
    g_rider_kind[1] = RIDER_REMOTE;
    g_demo_out = stream_open((dir + "/other.kvdemo").c_str(), "wb");
    EXPECT_EQ(demo_seek(1.0f), 0);
    stream_close(g_demo_out);
    // Cleared by hand because the stream is already closed, and TearDown calls demo_record_stop.
    g_demo_out = nullptr;
}

TEST_F(DemoRideTest, BackupsRotateAndSaveNamesRename)
{
    ground_make(7, 4.0f);
    g_cfg_demo_backups = 3;
    // Four runs with three backups fill the names exactly: the newest keeps default.kvdemo and run
    // 0 is pushed to default02. One file more would have to be default03.
    for (int run = 0; run < 4; run++) {
        demo_record_start();
        ASSERT_TRUE(g_demo_out);
        stream_printf(g_demo_out, "run %d\n", run);  // marks which recording is which
        demo_record_stop();
    }
    auto first_line = [&](const char *name) {
        std::string b = file_read_all(dir + "/demos/" + name);
        // The marker follows the header, so it is searched for. If it were missing, substr would
        // throw and the test would fail instead of comparing something else.
        return b.substr(b.find("run"), 5);
    };
    EXPECT_EQ(first_line("default.kvdemo"), "run 3");
    EXPECT_EQ(first_line("default00.kvdemo"), "run 2");
    EXPECT_EQ(first_line("default01.kvdemo"), "run 1");
    EXPECT_EQ(first_line("default02.kvdemo"), "run 0");
    EXPECT_FALSE(file_exists(dir + "/demos/default03.kvdemo"));
    snprintf(g_demo_save_name, sizeof g_demo_save_name, "best_race");
    demo_record_start();
    demo_record_stop();
    // The chosen name is used as it stands, without an added ending, and serves for one recording:
    // the buffer is empty afterwards.
    EXPECT_TRUE(file_exists(dir + "/demos/best_race"));
    EXPECT_EQ(g_demo_save_name[0], 0);
    snprintf(g_demo_save_name, sizeof g_demo_save_name, "../escape");
    demo_record_start();
    demo_record_stop();
    EXPECT_FALSE(file_exists(dir + "/escape"));
    EXPECT_TRUE(file_exists(dir + "/demos/default.kvdemo"));
}

TEST(DemoTimeTrial, WhichLapBecomesTheFastest)
{
    struct {
        // The gates closed by the player and by the ghost decide, not the lap time. A tie does not
        // replace the fastest lap, and a lap time of 0 means there is none, which matters only
        // once a fastest lap exists.
        int existed, player, ghost, lap, copy;
    } cases[] = {
        {0, 3, 5, 0, 1},    // the first lap always, even with a missed gate
        {1, 6, 5, 900, 1},  // closed before the ghost: faster
        {1, 5, 6, 900, 0},  // the ghost got there first: slower
        {1, 5, 5, 900, 0},
        {1, 6, 5, 0, 0},    // a missed gate gives no lap time
        {1, -1, -1, 900, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(demo_fastlap_should_copy(c.existed, c.player, c.ghost, c.lap), c.copy)
            << c.existed << " " << c.player << " " << c.ghost << " " << c.lap;
}

TEST_F(DemoRideTest, TimeTrialLapsBecomeTheGhostInSlotOne)
{
    // The fixture does not save this setting, so the test restores it itself at the end.
    int32_t saved_first = g_first_lap_gate_count;
    g_first_lap_gate_count = 0;
    // Has to be set before the recording starts: it sends the demo to lastlap in the track's
    // folder instead of the demos folder.
    g_time_trial = 1;
    race_record();
    const std::string last = dir + "/mudflat/lastlap.kvdemo", fast = dir + "/mudflat/fastlap.kvdemo";
    std::string first_lap = file_read_all(last);
    ASSERT_GT(first_lap.size(), 1000u);
    EXPECT_FALSE(file_exists(fast));
    // Far from the recorded ticks, so a ghost that was not shifted to the present would be
    // obvious. The offset expected below is 9000 - 1 - 100 = 8899.
    g_tick = 9000;
    EXPECT_EQ(demo_time_trial_lap_change(0, 3, -1), 1);
    EXPECT_EQ(file_read_all(fast), first_lap);
    ASSERT_TRUE(g_bikes[1]);
    EXPECT_EQ(g_rider_kind[1], RIDER_REMOTE);
    EXPECT_EQ(g_demo_header.riders[0].slot, 1);
    EXPECT_NE(g_engine_voices[1], nullptr) << "the ghost is heard";
    EXPECT_TRUE(g_demo_out) << "the next lap is recorded";
    EXPECT_EQ(g_tick, 9000) << "the ghost starts now";
    // The lap began on the tick before the lap change, like the one recorded.
    EXPECT_EQ(g_demo_reader.tick_offset, 9000 - 1 - RACE_START);
    int newest = g_state_history.ticks[1][g_state_history.newest[1]];
    EXPECT_GE(newest, 9000);
    // The second lap was slower: the fastest stays. Then a faster third lap.
    for (int i = 0; i < 64; i++)
        demo_race_tick(apply_controls, this);
    EXPECT_EQ(demo_time_trial_lap_change(1500, 4, 5), 1);
    EXPECT_EQ(file_read_all(fast), first_lap);
    std::string second_lap = file_read_all(last);
    EXPECT_NE(second_lap, first_lap);
    for (int i = 0; i < 32; i++)
        demo_race_tick(apply_controls, this);
    EXPECT_EQ(demo_time_trial_lap_change(1200, 6, 5), 1);
    std::string third_lap = file_read_all(last);
    EXPECT_EQ(file_read_all(fast), third_lap);
    // A leftover .new file would mean that the copy was not finished under its final name.
    EXPECT_FALSE(file_exists(fast + ".new"));
    demo_record_stop();
    // The lap change created this ghost, so the fixture does not know it and would merely empty
    // the slot. The test frees its voice and then the bike.
    engine_sound_slot_free(1);
    bike_destroy(g_bikes[1]);
    g_bikes[1] = nullptr;
    g_first_lap_gate_count = saved_first;
}

TEST_F(DemoRideTest, NoRecordedRidersAndAChatLineBetweenStateBlocks)
{
    ground_make(7, 4.0f);
    g_tick = 64;
    demo_record_start();
    demo_write_tick(1);
    for (int i = 0; i < 40; i++, g_tick++)
        demo_write_tick(0);
    demo_record_stop();
    // With no bike in any slot the file ends after the header: there are no records, and no empty
    // blocks are written for them. The 2 is the laps set by the fixture.
    EXPECT_EQ(file_read_all(dir + "/demos/default.kvdemo"), "KV06 0 0 2 " + std::to_string(g_start_tick) + "\nmudflat\n");

    bike_at(512, 960);
    g_tick = 64;
    demo_record_start();
    demo_write_tick(1);
    // Twenty ticks from 64 lead to 84, so the chat falls between the state blocks of 80 and 96.
    // The next twenty end at 104, before another block is due.
    for (int i = 0; i < 20; i++)
        demo_race_tick(nullptr, nullptr);
    demo_write_chat("Server: hello");
    for (int i = 0; i < 20; i++)
        demo_race_tick(nullptr, nullptr);
    demo_record_stop();
    g_bikes[0] = nullptr;
    replay = bike_create("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
    bike_sleep(replay);
    g_bikes[1] = replay;
    g_rider_kind[1] = RIDER_REMOTE;
    ASSERT_EQ(demo_play_open(), 1);
    g_demo_header.riders[0].slot = 1;
    // Emptied right before reading, so the count below covers only what the demo prints.
    message_ring_clear();
    g_tick = 0;
    demo_read_tick();
    EXPECT_EQ(g_tick, 64);
    EXPECT_EQ(g_message_count, 1);
    EXPECT_NE(std::string(g_message_ring[0]).find("Server: hello"), std::string::npos);
    EXPECT_EQ(g_demo_reader.last_tick, 96) << "states at 64, 80, chat at 84, states at 96";
}

TEST_F(DemoRideTest, AnUnlistedTrackIsNotPlayed)
{
    race_record();
    // The demo itself is intact; only the list of known tracks is empty, so the refusal comes from
    // the track name.
    g_track_count = 0;
    EXPECT_EQ(demo_play_open(), 0);
    EXPECT_EQ(g_demo_in, nullptr);
}


// Online: the server's datagrams come from a queue instead of a socket.
std::deque<std::vector<uint8_t>> g_from_server;
const HostNetAddress SERVER_ADDRESS = {HOST_NET_LOOPBACK, 4000};
// The queue's socket number; the online fixture puts the same 3 into g_net_socket as if it had
// been opened.
int queue_open() { return 3; }
int queue_send(int, const void *, size_t length, const HostNetAddress *) { return (int)length; }
int queue_receive(int, void *buffer, size_t size, HostNetAddress *from)
{
    // One datagram per call, cut to the caller's buffer, and -1 once the queue is empty, which
    // lets the receiving code stop as it would on a socket with nothing waiting.
    if (g_from_server.empty())
        return -1;
    std::vector<uint8_t> d = g_from_server.front();
    g_from_server.pop_front();
    size_t n = d.size() < size ? d.size() : size;
    memcpy(buffer, d.data(), n);
    *from = SERVER_ADDRESS;
    return (int)n;
}
void queue_close(int) {}
int queue_resolve(const char *, uint16_t, HostNetAddress *address)
{
    *address = SERVER_ADDRESS;
    return 1;
}
const char *queue_error() { return nullptr; }
const NetSocketOps QUEUE_SOCKET = {queue_open, queue_send, queue_receive, queue_close, queue_resolve, queue_error};

struct DemoRecordRead {
    // Stays -1 if the file could not be opened or its header was refused, which differs from a
    // demo with 0 riders. The three record vectors below share one index.
    int riders = -1;
    std::vector<std::string> names;
    std::vector<int> ordinals, ticks;
    std::vector<BikeStateRecord> states;
};

DemoRecordRead demo_records_read(const std::string &path)
{
    DemoRecordRead out;
    Stream *in = stream_open(path.c_str(), "rb");
    if (!in)
        return out;
    DemoHeader *header = new DemoHeader();
    int32_t length = 0;
    if (demo_header_read(in, header, &length)) {
        out.riders = header->rider_count;
        for (int r = 0; r < header->rider_count; r++)
            out.names.push_back(header->riders[r].name ? header->riders[r].name : "");
        uint32_t previous = 0, n = 0;
        int32_t tick = 0;
        int type = 0;
        std::vector<uint8_t> payload;
        // Walks the blocks by hand instead of using DemoReader, so records are seen as stored,
        // without slots or a clock. The bound on the length keeps a damaged chain from asking for
        // a huge buffer.
        while (demo_block_head_read(in, previous, &n, &tick, &type) && n < (1u << 20)) {
            previous = n;
            payload.resize(n);
            if (n && stream_read(in, payload.data(), n) != n)
                break;
            for (uint32_t at = 0; type == DEMO_BLOCK_STATES && at + DEMO_RECORD_BYTES <= n; at += DEMO_RECORD_BYTES) {
                // A record is one byte for the rider's place in the header, four for the tick and
                // then the state. A rest too short for a whole record is left out.
                out.ordinals.push_back(payload[at]);
                out.ticks.push_back((int)net_get_u32(&payload[at + 1]));
                BikeStateRecord r;
                memcpy(r.bytes, &payload[at + 5], BIKE_STATE_BYTES);
                out.states.push_back(r);
            }
        }
    }
    delete header;
    stream_close(in);
    return out;
}

// The own rider in slot 1 and the server's rider in slot 0, whose states
// arrive from the server every fourth tick.
class DemoOnlineTest : public DemoRideTest {
protected:
    const NetSocketOps *saved_ops = nullptr;
    BikeStateRecord sent = {};

    void SetUp() override
    {
        DemoRideTest::SetUp();
        ground_make(7, 4.0f);
        bike_at(512, 960);
        g_bikes[0] = nullptr;
        // The base fixture's bike moves from slot 0 to slot 1, so that the own rider's slot
        // differs from the first one and a mix-up of riders can be seen.
        g_bikes[1] = bike;
        g_rider_kind[1] = RIDER_LOCAL;
        replay = bike_create("crf450(2013)", 0, "7", nullptr, nullptr, nullptr, nullptr);
        // Eight units beside the own bike, so the two encoded states differ and a record tells
        // whose it is.
        bike_translate(replay, 520, terrain_height(g_terrain, 520, 960), 960);
        bike_place_on_ground(replay);
        bike_sleep(replay);
        // Encoded once and sent unchanged every time, so whatever is recorded for slot 0 must
        // equal these bytes.
        bike_state_encode(replay, &sent);
        g_bikes[0] = replay;
        g_rider_kind[0] = RIDER_REMOTE;
        g_entry[0].name = "Server Rider";
        g_entry[1].name = "Me";
        g_entry_state_tick[0] = -1;
        saved_ops = g_net_socket_ops;
        g_net_socket_ops = &QUEUE_SOCKET;
        g_from_server.clear();
        g_net_socket = 3;
        g_net_server_addr = SERVER_ADDRESS;
        g_net_state = NET_STATE_RACING;
        g_net_slot = 1;
        // The same number is put into the datagrams that race_online builds.
        g_net_race_id = 7;
        g_net_server_tick_seen = 1;
    }

    void TearDown() override
    {
        // Runs while the queue is still in place, so that whatever it does with socket number 3
        // goes to the queue and not to a real descriptor.
        net_reset();
        g_net_socket_ops = saved_ops;
        g_from_server.clear();
        memset(&g_entry[0], 0, sizeof g_entry[0]);
        memset(&g_entry[1], 0, sizeof g_entry[1]);
        g_entry_state_tick[0] = -1;
        g_bikes[1] = nullptr;  // the fixture's own bike, freed by the fixture
        g_rider_kind[0] = RIDER_LOCAL;
        g_bikes[0] = nullptr;
        g_bikes[1] = replay;  // freed by DemoRideTest as its replayed bike
        DemoRideTest::TearDown();
    }

    // Ticks from..to recorded, the server's state of its rider received
    // every fourth tick (stamped with that tick), and the connection lost
    // at drop_at (0 = never).
    void race_online(int from, int to, int drop_at)
    {
        g_tick = from;
        demo_record_start();
        ASSERT_TRUE(g_demo_out);
        demo_write_tick(1);
        for (g_tick = from + 1; g_tick <= to; g_tick++) {
            if (g_tick == drop_at)
                net_reset();  // what the server's goodbye does
            // After the connection is lost the socket number is negative and no more states
            // arrive. The state is received before the tick is written, so it can be recorded at
            // the very tick it is stamped with.
            if (g_tick % 4 == 0 && g_net_socket >= 0) {
                LoopStateRecord r = {0, 3, (uint32_t)g_tick, sent};
                g_from_server.push_back(loop_states(7, (uint32_t)g_tick, 0, {r}, 1));
                net_receive();
            }
            demo_write_tick(0);
        }
        demo_record_stop();
    }
};

TEST_F(DemoOnlineTest, WhoIsRecordedDependsOnTheRaceTheRiderIsIn)
{
    struct Case {
        int online;
        uint32_t joined;
        int recorded[3];  // slots 0 (remote), 1 (own, local), 2 (computer)
    } cases[] = {
        {0, MAX_RIDERS, {0, 1, 1}},  // offline: what this machine simulates
        {1, 4, {1, 1, 1}},           // the server's race: everyone
        {1, MAX_RIDERS, {1, 0, 1}},  // warm-up: everyone but the rider warming up
    };
    g_bikes[2] = bike;  // any bike: only whether the slot has one matters
    g_rider_kind[2] = RIDER_COMPUTER;
    for (const Case &c : cases) {
        g_net_socket = c.online ? 3 : -1;
        g_net_joined_race = c.joined;
        for (int slot = 0; slot < 3; slot++)
            EXPECT_EQ(demo_rider_recorded(slot), c.recorded[slot])
                << "online " << c.online << " joined " << c.joined << " slot " << slot;
        EXPECT_EQ(demo_rider_recorded(3), 0) << "a slot without a bike";
    }
    // The same bike stood in slots 1 and 2; the borrowed slot is emptied before the fixture is
    // taken down.
    g_bikes[2] = nullptr;
    g_rider_kind[2] = RIDER_LOCAL;
    g_net_socket = 3;
}

TEST_F(DemoOnlineTest, TheServersRaceIsRecordedWithTheStatesReceived)
{
    g_net_joined_race = 2;
    // The end is a multiple of 16, so the last block is written at 160 and no states are left
    // over.
    race_online(64, 160, 0);
    DemoRecordRead d = demo_records_read(dir + "/demos/default.kvdemo");
    ASSERT_EQ(d.riders, 2);
    EXPECT_EQ(d.names[0], "Server Rider") << "online riders are named as the server named them";
    EXPECT_EQ(d.names[1], "Me");
    std::vector<int> received, own;
    for (size_t i = 0; i < d.ordinals.size(); i++) {
        if (d.ordinals[i] == 0) {
            received.push_back(d.ticks[i]);
            EXPECT_EQ(memcmp(d.states[i].bytes, sent.bytes, BIKE_STATE_BYTES), 0) << "as received";
        } else {
            own.push_back(d.ticks[i]);
        }
    }
    std::vector<int> every_fourth;
    for (int t = 68; t <= 160; t += 4)
        every_fourth.push_back(t);
    EXPECT_EQ(received, every_fourth) << "each received state once, at its tick";
    // The own rider has a state at 64, when recording starts, but the server's rider does not,
    // because nothing has been received by then.
    every_fourth.insert(every_fourth.begin(), 64);
    EXPECT_EQ(own, every_fourth);
}

TEST_F(DemoOnlineTest, AWarmUpRecordsTheOthersOnly)
{
    g_net_joined_race = MAX_RIDERS;
    race_online(64, 160, 0);
    DemoRecordRead d = demo_records_read(dir + "/demos/default.kvdemo");
    ASSERT_EQ(d.riders, 1);
    EXPECT_EQ(d.names[0], "Server Rider");
    // Ticks 68 to 160 in steps of four are 24 records. The own rider is missing from the header
    // too, so place 0 belongs to the server's rider.
    EXPECT_EQ(d.ordinals.size(), 24u);
    for (int ordinal : d.ordinals)
        EXPECT_EQ(ordinal, 0);
}

// The connection ends mid-race: the recording keeps its riders, and the own
// rider's later records still belong to the own rider.
TEST_F(DemoOnlineTest, ALostConnectionKeepsTheRecordedRiders)
{
    g_net_joined_race = 2;
    race_online(64, 160, 112);
    DemoRecordRead d = demo_records_read(dir + "/demos/default.kvdemo");
    ASSERT_EQ(d.riders, 2);
    int own_after = 0;
    for (size_t i = 0; i < d.ordinals.size(); i++) {
        // Offline, a remote rider is not recorded and the own one is. If places were worked out
        // anew after the loss, the own rider would move to place 0 and its states would land on
        // the server's rider.
        if (d.ticks[i] > 112 && d.ordinals[i] == 0)
            ADD_FAILURE() << "a record at " << d.ticks[i] << " landed on the server's rider";
        if (d.ticks[i] > 112 && d.ordinals[i] == 1) {
            own_after++;
            EXPECT_NE(memcmp(d.states[i].bytes, sent.bytes, BIKE_STATE_BYTES), 0);
        }
    }
    // Ticks 116 to 160 in steps of four: the own rider is recorded without a gap after the
    // connection is lost at 112.
    EXPECT_EQ(own_after, 12);
}

}  // namespace
