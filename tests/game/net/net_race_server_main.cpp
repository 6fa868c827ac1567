// The loopback race server as a program of its own, for whole-game runs: it
// loads the track as the game does (without a window) to learn its digest and
// starting grid, serves one race on 127.0.0.1 to the game started with
// "--connect", and writes what it saw as "key=value" lines. A second mode
// reads a demo the game recorded and reports its header and records.
//
//   kv_race_server serve DATA TRACK PORT_FILE REPORT SECONDS START_DELAY JOIN_POSITION [FLOOD]
//   kv_race_server demo DATA TRACK DEMO REPORT
//
// DATA is the game's data folder (the build folder). The race starts
// START_DELAY ticks after the first client says hello, so a slow start of the
// game costs no race time. The serve mode ends when the client has said
// goodbye or after SECONDS.
//
// With FLOOD, once the client has raced for 1 s the server sends it FLOOD
// malformed datagrams from its own address, FLOOD_RATE a second (short and
// cut state messages, ticks near the protocol's limit, echoes of ticks never
// sent, rider names, random bytes), then moves its rider to the fourth
// starting position, sends its states from there for at least 2 s, until the
// client says it has seen half a second of them, and stops the client with a
// text. The report then tells how fast the client's race clock
// ran meanwhile, from the ticks of the client's own states.
#include "tests/game/net/net_loopback_server.h"

#include "bike/physics/bike.h"
#include "bike/physics/bike_state.h"
#include "bike/physics/world.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/demo/demo.h"
#include "bike/physics/race_clock.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "platform/vesk_core.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "render/lighting.h"
#include "track/track_load.h"

#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Textures and GL work stand in for nothing: only the track's data matters.
TextureId null_texture_create(const MipChain *, int, int, int, int)
{
    static TextureId next;
    return ++next;
}
void null_texture_destroy(TextureId) {}
void null_texture_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend NULL_TEXTURES = {null_texture_create, null_texture_destroy, null_texture_replace};
uint32_t null_framebuffer_create() { return 0; }
void null_framebuffer_delete(uint32_t) {}
void null_texture_op(TextureId, int) {}
void null_texture_id(TextureId) {}
Surface *no_frame() { return nullptr; }

double clock_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Search folders: a home of our own and the game's data folder.
int track_open(const char *data, const char *track, const char *scratch_home)
{
    g_texture_backend = &NULL_TEXTURES;
    g_terrain_file_ops = {null_framebuffer_create, null_framebuffer_delete, null_texture_op,
                          null_texture_id,         null_texture_id,         null_texture_id};
    g_model_backend = &MODEL_BACKEND_NONE;
    g_fog_apply = nullptr;
    g_terrain = &g_terrain_record;
    g_track_load_screen = {no_frame, nullptr, nullptr};
    std::string home = std::string(scratch_home) + "/";
    std::string folder = std::string(data) + "/";
    g_search_folders[0] = strdup(home.c_str());
    g_search_folders[1] = strdup(folder.c_str());
    g_search_folders[2] = nullptr;
    g_search_folder_count = 2;
    snprintf(g_track_name, sizeof g_track_name, "%s", track);
    if (!track_load()) {
        fprintf(stderr, "kv_race_server: the track %s did not load\n", track);
        return 0;
    }
    return 1;
}

std::string hex(const uint8_t *bytes, int n)
{
    std::string s;
    char two[3];
    for (int i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        s += two;
    }
    return s;
}

// The state of a bike standing at a starting position, as a rider's client would send it.
int grid_state(int position, BikeStateRecord *out)
{
    static int world;
    if (!world && !(world = physics_world_create()))
        return 0;
    Bike *bike = bike_create(g_bike_menu_models[0], 0, "7", nullptr, nullptr, nullptr, nullptr);
    if (!bike)
        return 0;
    float x, z, heading;
    grid_position(position, &x, &z, &heading);
    bike_place_at(bike, x, z, heading);
    bike_state_encode(bike, out);
    bike_destroy(bike);
    return 1;
}

void chassis_xz(const BikeStateRecord *record, double *x, double *z)
{
    dReal position[3], orientation[4];
    bike_state_chassis(record, position, orientation);
    *x = position[0];
    *z = position[2];
}

// The starting position whose bike the record stands on (within a foot), or -1.
int grid_of(const BikeStateRecord *record)
{
    double x, z;
    chassis_xz(record, &x, &z);
    for (int p = 0; p < 8; p++) {
        BikeStateRecord at;
        double gx, gz;
        if (!grid_state(p, &at))
            return -1;
        chassis_xz(&at, &gx, &gz);
        if (std::hypot(x - gx, z - gz) < 1.0)
            return p;
    }
    return -1;
}

#define FLOOD_RATE 20000.0  // datagrams a second
#define FLOOD_AFTER_STATES 32  // 1 s of racing first
#define FLOOD_SETTLE 2.0     // seconds of valid states after it

uint32_t g_flood_seed = 12345;
uint32_t flood_random()
{
    g_flood_seed = g_flood_seed * 1664525u + 1013904223u;
    return g_flood_seed >> 8;
}

// The i-th datagram of a flood: none of it may change the race.
std::vector<uint8_t> flood_datagram(const LoopServer &server, long i, uint32_t client_slot)
{
    const uint32_t near_limit = NET_TICK_LIMIT - 1 - (uint32_t)(i % 100);
    LoopStateRecord record = {0, 3, server.server_tick, server.rider_state};
    std::vector<uint8_t> d;
    switch (i % 8) {
    case 0:
    case 7: {
        // Says more records than it holds, cut inside the first one.
        d = loop_states(server.race_id, server.server_tick, 0, {record}, 2);
        d.resize(NET_STATES_HEADER + 1 + flood_random() % (NET_STATES_RECORD - 1));
        break;
    }
    case 1:  // the server's rider at a tick near the protocol's limit
        record.tick = near_limit;
        d = loop_states(server.race_id, server.server_tick, 0, {record}, 1);
        break;
    case 2:  // the whole message far ahead
        d = loop_states(server.race_id, near_limit, 0, {record}, 1);
        break;
    case 3:  // echoes of ticks the client never sent
        d = loop_clock(server.race_id, server.server_tick, 0xfff00000u + (uint32_t)i);
        break;
    case 4: {
        d.resize(1 + flood_random() % NET_MAX_DATAGRAM);
        for (uint8_t &b : d)
            b = (uint8_t)flood_random();
        break;
    }
    case 5:  // cut headers of every kind
        d = loop_states(server.race_id, server.server_tick, 0, {record}, 1);
        d.resize(1 + flood_random() % 12);
        d[0] = (uint8_t)(flood_random() % 20);
        break;
    default: {  // a new rider's name every time, out of turn
        char text[96];
        snprintf(text, sizeof text, "yz250|||\n%ld\nFlood Rider %ld", i % 1000, i);
        d = loop_rider_info(server.race_id, 1 + (uint32_t)(i % (MAX_RIDERS - 1)), text);
        if (d.size() > 5 && (uint32_t)net_get_u32(d.data() + 5) == client_slot)
            d[5] ^= 1;
        break;
    }
    }
    // A new race, a goodbye and a text end the race by the protocol's own
    // rules, malformed or not: the flood holds none of them.
    if (!d.empty() && (d[0] == NET_NEW_RACE || d[0] == NET_DISCONNECTED || d[0] == NET_TEXT))
        d[0] = NET_SERVER_IGNORED;
    return d;
}

// The slowest and the mean rate of the client's race clock over the flood, in
// race seconds a wall second: its states' ticks against their arrival,
// over every span of at least a second (-1 when no state came after it).
struct ClockSample {
    double wall;
    uint32_t tick;
};
void clock_rates(const std::vector<ClockSample> &samples, double from, double to, double *slowest, double *mean)
{
    *slowest = -1;
    *mean = -1;
    // The samples that bracket the flood: a clock that stood still through
    // it has none inside.
    size_t first = 0, last = samples.size();
    for (size_t i = 0; i < samples.size(); i++) {
        if (samples[i].wall <= from)
            first = i;
        if (samples[i].wall >= to && last == samples.size())
            last = i;
    }
    if (last >= samples.size() || last <= first)
        return;
    *mean = (samples[last].tick - samples[first].tick) * TICK_SECONDS / (samples[last].wall - samples[first].wall);
    size_t j = first;
    for (size_t i = first; i <= last; i++) {
        while (j <= last && samples[j].wall - samples[i].wall < 1.0)
            j++;
        if (j > last)
            break;
        double rate = ((double)samples[j].tick - samples[i].tick) * TICK_SECONDS / (samples[j].wall - samples[i].wall);
        if (*slowest < 0 || rate < *slowest)
            *slowest = rate;
    }
}

int serve(char **argv, int argc)
{
    const char *data = argv[2], *track = argv[3], *port_file = argv[4], *report_path = argv[5];
    double seconds = atof(argv[6]);
    uint32_t start_delay = (uint32_t)atoi(argv[7]);
    int join_position = atoi(argv[8]);
    std::string scratch = std::string(report_path) + ".home";
    path_create_folders((scratch + "/").c_str());
    if (!track_open(data, track, scratch.c_str()))
        return 1;

    LoopServer server;
    server.track = track;
    memcpy(server.digest, g_track_digest, sizeof server.digest);
    server.race_id = 7;
    server.laps = 2;
    server.time_limit = 0;
    server.server_tick = 0;
    server.state_tick_step = 0;
    // A rider warming up sends nothing, yet sees the others.
    server.states_interval = 4 * TICK_SECONDS;
    server.join_position = join_position;
    // One rider is already in the race, standing at the first starting position.
    const int rider_slot = 0, rider_position = 0;
    if (!grid_state(rider_position, &server.rider_state)) {
        fprintf(stderr, "kv_race_server: no bike for the server's rider\n");
        return 1;
    }
    server.riders.push_back({rider_slot, std::string(g_bike_menu_models[0]) + "||||\n7\nServer Rider"});
    if (!loop_server_open(&server)) {
        fprintf(stderr, "kv_race_server: no socket\n");
        return 1;
    }
    FILE *port = fopen(port_file, "w");
    if (!port)
        return 1;
    fprintf(port, "%d\n", server.address.port);
    fclose(port);

    long flood = argc > 9 ? atol(argv[9]) : 0;
    long flood_sent = 0;
    double flood_start = -1, flood_end = -1, stopped = -1;
    uint32_t moved_tick = 0;
    std::vector<ClockSample> samples;
    int sampled_states = 0;
    BikeStateRecord moved = {};
    if (flood > 0 && !grid_state(3, &moved))
        return 1;

    double begin = clock_seconds();
    for (;;) {
        double now = clock_seconds() - begin;
        // The server's race clock counts from 0 at its start, in real time.
        server.server_tick = (uint32_t)(now / TICK_SECONDS);
        if (server.clients.empty() && server.disconnects == 0)
            server.start_tick = server.server_tick + start_delay;
        loop_server_poll(&server, now);
        LoopClient *c = server.clients.empty() ? nullptr : &server.clients.front();
        if (c && c->states > sampled_states) {
            sampled_states = c->states;
            samples.push_back({now, c->last_tick});
        }
        if (flood > 0 && c && c->joined) {
            if (flood_start < 0 && c->states >= FLOOD_AFTER_STATES)
                flood_start = now;
            if (flood_start >= 0 && flood_sent < flood) {
                long due = (long)((now - flood_start) * FLOOD_RATE) + 1;
                for (; flood_sent < flood && flood_sent < due; flood_sent++)
                    loop_server_send(&server, &c->address, flood_datagram(server, flood_sent, c->slot));
                if (flood_sent == flood) {
                    flood_end = now;
                    server.rider_state = moved;
                    moved_tick = server.server_tick;
                }
            }
            // Done once the client has taken half a second of the moved
            // rider's states (it says which server tick it saw last), and
            // not before the settling time: a slow client is waited for.
            if (flood_end >= 0 && stopped < 0 && now > flood_end + FLOOD_SETTLE &&
                c->seen_server_tick >= moved_tick + 64) {
                stopped = now;
                loop_server_send(&server, &c->address, loop_text(NET_TEXT, "The flood is over\n"));
            }
        }
        if (server.disconnects > 0 || now > seconds)
            break;
        usleep(flood_start >= 0 && flood_end < 0 ? 500 : 2000);
    }
    const LoopClient &c = server.disconnects > 0 ? server.departed
                          : !server.clients.empty() ? server.clients.front()
                                                    : server.departed;
    FILE *report = fopen(report_path, "w");
    if (!report)
        return 1;
    fprintf(report, "digest=%s\n", hex(server.digest, 20).c_str());
    fprintf(report, "start_tick=%u\n", (uint32_t)server.start_tick);
    fprintf(report, "joins=%d\n", server.joins);
    fprintf(report, "client_slot=%u\n", c.slot);
    fprintf(report, "states=%d\n", c.states);
    fprintf(report, "first_state_tick=%u\n", c.first_tick);
    fprintf(report, "last_state_tick=%u\n", c.last_tick);
    fprintf(report, "first_seen_server_tick=%u\n", c.first_seen_server_tick);
    fprintf(report, "seen_server_tick=%u\n", c.seen_server_tick);
    fprintf(report, "disconnects=%d\n", server.disconnects);
    if (c.states > 0)
        fprintf(report, "client_grid=%d\n", grid_of(&c.first_state));
    if (flood > 0) {
        double slowest, mean;
        clock_rates(samples, flood_start, flood_end, &slowest, &mean);
        fprintf(report, "flood_sent=%ld\nflood_seconds=%.3f\n", flood_sent, flood_end - flood_start);
        fprintf(report, "flood_slowest_rate=%.3f\nflood_mean_rate=%.3f\n", slowest, mean);
        int after = 0;
        for (const ClockSample &sample : samples)
            after += flood_end >= 0 && sample.wall > flood_end;
        fprintf(report, "states_after_flood=%d\n", after);
    }
    fclose(report);
    loop_server_close(&server);
    return 0;
}

// The recorded riders, and per rider how many records and where its first one stood.
int demo_report(char **argv)
{
    const char *data = argv[2], *track = argv[3], *demo_path = argv[4], *report_path = argv[5];
    std::string scratch = std::string(report_path) + ".home";
    path_create_folders((scratch + "/").c_str());
    if (!track_open(data, track, scratch.c_str()))
        return 1;
    Stream *in = stream_open(demo_path, "rb");
    if (!in) {
        fprintf(stderr, "kv_race_server: cannot open %s\n", demo_path);
        return 1;
    }
    DemoHeader *header = new DemoHeader();
    int32_t header_length = 0;
    FILE *report = fopen(report_path, "w");
    if (!report || !demo_header_read(in, header, &header_length)) {
        fprintf(stderr, "kv_race_server: no demo header\n");
        return 1;
    }
    fprintf(report, "riders=%d\nstart_tick=%d\nlaps=%d\ntrack=%s\n", header->rider_count, (int)header->start_tick,
            (int)header->laps, header->track ? header->track : "");
    std::vector<int> records(MAX_RIDERS);
    std::vector<BikeStateRecord> first(MAX_RIDERS), last(MAX_RIDERS);
    std::vector<int32_t> newest(MAX_RIDERS, -1);
    uint32_t previous = 0, length = 0;
    int32_t tick = 0;
    int type = 0;
    std::vector<uint8_t> payload;
    while (demo_block_head_read(in, previous, &length, &tick, &type) && length <= (1u << 24)) {
        previous = length;
        payload.resize(length);
        if (length && stream_read(in, payload.data(), length) != length)
            break;
        if (type != DEMO_BLOCK_STATES || length % DEMO_RECORD_BYTES)
            continue;
        for (uint32_t at = 0; at < length; at += DEMO_RECORD_BYTES) {
            int ordinal = payload[at];
            if (ordinal >= header->rider_count)
                continue;
            if (records[ordinal]++ == 0)
                memcpy(first[ordinal].bytes, &payload[at + 5], BIKE_STATE_BYTES);
            int32_t record_tick = (int32_t)net_get_u32(&payload[at + 1]);
            if (record_tick >= newest[ordinal]) {
                newest[ordinal] = record_tick;
                memcpy(last[ordinal].bytes, &payload[at + 5], BIKE_STATE_BYTES);
            }
        }
    }
    for (int r = 0; r < header->rider_count; r++) {
        fprintf(report, "rider%d=%s %s %d\n", r, header->riders[r].number,
                header->riders[r].name ? header->riders[r].name : "-", records[r]);
        if (records[r] > 0)
            fprintf(report, "rider%d_grid=%d\nrider%d_last_grid=%d\nrider%d_newest_tick=%d\n", r,
                    grid_of(&first[r]), r, grid_of(&last[r]), r, (int)newest[r]);
    }
    fclose(report);
    stream_close(in);
    delete header;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 9 || argc == 10) && strcmp(argv[1], "serve") == 0)
        return serve(argv, argc);
    if (argc == 6 && strcmp(argv[1], "demo") == 0)
        return demo_report(argv);
    fprintf(stderr, "usage: kv_race_server serve DATA TRACK PORT_FILE REPORT SECONDS START_DELAY JOIN_POSITION [FLOOD]\n"
                    "       kv_race_server demo DATA TRACK DEMO REPORT\n");
    return 2;
}
