// The loopback race server as a program of its own, for whole-game runs: it
// loads the track as the game does (without a window) to learn its digest and
// starting grid, serves one race on 127.0.0.1 to the game started with
// "--connect", and writes what it saw as "key=value" lines. A second mode
// reads a demo the game recorded and reports its header and records.
//
//   kv_race_server serve DATA TRACK PORT_FILE REPORT SECONDS START_DELAY JOIN_POSITION
//   kv_race_server demo DATA TRACK DEMO REPORT
//
// DATA is the game's data folder (the build folder). The race starts
// START_DELAY ticks after the first client says hello, so a slow start of the
// game costs no race time. The serve mode ends when the client has said
// goodbye or after SECONDS.
#include "tests/game/net_loopback_server.h"

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/world.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/demo.h"
#include "game/globals.h"
#include "game/race.h"
#include "game/settings.h"
#include "platform/vesk_core.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/lighting.h"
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

int serve(char **argv)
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

    double begin = clock_seconds();
    for (;;) {
        double now = clock_seconds() - begin;
        // The server's race clock counts from 0 at its start, in real time.
        server.server_tick = (uint32_t)(now / TICK_SECONDS);
        if (server.clients.empty() && server.disconnects == 0)
            server.start_tick = server.server_tick + start_delay;
        loop_server_poll(&server, now);
        if (server.disconnects > 0 || now > seconds)
            break;
        usleep(2000);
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
    std::vector<BikeStateRecord> first(MAX_RIDERS);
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
        }
    }
    for (int r = 0; r < header->rider_count; r++) {
        fprintf(report, "rider%d=%s %s %d\n", r, header->riders[r].number,
                header->riders[r].name ? header->riders[r].name : "-", records[r]);
        if (records[r] > 0)
            fprintf(report, "rider%d_grid=%d\n", r, grid_of(&first[r]));
    }
    fclose(report);
    stream_close(in);
    delete header;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 9 && strcmp(argv[1], "serve") == 0)
        return serve(argv);
    if (argc == 6 && strcmp(argv[1], "demo") == 0)
        return demo_report(argv);
    fprintf(stderr, "usage: kv_race_server serve DATA TRACK PORT_FILE REPORT SECONDS START_DELAY JOIN_POSITION\n"
                    "       kv_race_server demo DATA TRACK DEMO REPORT\n");
    return 2;
}
