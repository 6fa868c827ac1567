// Recording a demo: the header from the race's riders, then every fourth
// tick's states into the histories and every sixteenth tick's unsent states
// out as one block. The file is written under a new name and renamed into
// place when the recording ends, so a crash never leaves a damaged demo
// where the last good one was.
#include "game/demo/demo.h"

#include "bike/physics/bike.h"
#include "bike/physics/state_history.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/net/net_client.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"

#include <cstdio>
#include <cstring>
#include <vector>

Stream *g_demo_out;
uint32_t g_demo_out_length;
char g_demo_save_name[DEMO_SAVE_NAME_BYTES];

static char g_demo_out_name[300];  // where the finished recording goes
// The header's riders by ordinal. The blocks keep to them even when the rule
// would now choose others (the connection dropped mid-race), so a record
// never lands on another rider at playback.
static int g_demo_out_slots[MAX_RIDERS];
static int g_demo_out_count;

#define DEMO_PART_SUFFIX ".part"

// Offline the riders this machine simulates. Online the server's race is
// recorded whole, its riders' states as they arrived; a warm-up rider is in
// nobody's race, so only the others are.
int demo_rider_recorded(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
        return 0;
    int kind = g_rider_kind[slot];
    if (g_net_socket >= 0) {
        if (g_net_joined_race != MAX_RIDERS)
            return 1;
        return kind == RIDER_REMOTE || kind == RIDER_COMPUTER;
    }
    return kind == RIDER_LOCAL || kind == RIDER_COMPUTER;
}

void demo_record_name(char *buffer, int size)
{
    if (g_time_trial)
        snprintf(buffer, (size_t)size, "@%s/lastlap.kvdemo", g_track_name);
    else
        snprintf(buffer, (size_t)size, "@demos/default.kvdemo");
}

static const char *text_copy_or_null(const char *text) { return text && *text ? text : nullptr; }

void demo_record_start(void)
{
    if (g_demo_out)
        demo_record_stop();
    if (!g_time_trial) {
        static char from[DEMO_BACKUPS_MAX][48], to[DEMO_BACKUPS_MAX][48];
        int n = demo_backup_renames(g_cfg_demo_backups, from, to);
        for (int i = 0; i < n; i++)
            file_rename(from[i], to[i]);
    }
    demo_record_name(g_demo_out_name, sizeof g_demo_out_name);
    char part[sizeof g_demo_out_name + sizeof DEMO_PART_SUFFIX];
    snprintf(part, sizeof part, "%s%s", g_demo_out_name, DEMO_PART_SUFFIX);
    g_demo_out = stream_open(part, "wb");
    if (!g_demo_out) {
        message_printf("Cannot record the demo %s", g_demo_out_name);
        return;
    }
    DemoHeader *header = new DemoHeader();
    header->time_limit_ticks = g_demo_race.time_limit_ticks;
    header->laps = g_laps;
    header->start_tick = g_start_tick;
    header->track = g_track_name;
    int count = 0;
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        if (!demo_rider_recorded(slot))
            continue;
        const Bike *bike = g_bikes[slot];
        DemoRider *rider = &header->riders[count++];
        rider->model = bike_get_model_name(bike);
        snprintf(rider->number, sizeof rider->number, "%s", bike_get_number(bike) ? bike_get_number(bike) : "");
        if (g_net_socket >= 0) {
            // Online riders are described by what the server sent about them.
            const RiderEntry *entry = &g_entry[slot];
            rider->rider_texture = text_copy_or_null(entry->rider_texture);
            rider->helmet_texture = text_copy_or_null(entry->helmet_texture);
            rider->bike_texture = text_copy_or_null(entry->bike_texture);
            rider->wheel_texture = text_copy_or_null(entry->wheel_texture);
            rider->name = text_copy_or_null(entry->name);
        } else {
            rider->rider_texture = text_copy_or_null(bike_get_rider_texture(bike));
            rider->helmet_texture = text_copy_or_null(bike_get_head_texture(bike));
            rider->bike_texture = text_copy_or_null(bike_get_bike_texture(bike));
            rider->wheel_texture = text_copy_or_null(bike_get_wheel_texture(bike));
            rider->name = g_demo_race.rider_name ? g_demo_race.rider_name(slot) : nullptr;
        }
        rider->slot = slot;
        g_demo_out_slots[count - 1] = slot;
    }
    g_demo_out_count = count;
    header->rider_count = count;
    if (!demo_header_write(g_demo_out, header))
        message_print("The demo header could not be written");
    stream_flush(g_demo_out);
    delete header;
    g_demo_out_length = 0;
    // A recording begins with the riders as they stand now. A state already
    // taken at this tick (the closing one of the recording just stopped, at a
    // time-trial lap change) would otherwise be dropped as a repeat, and the
    // new file would begin up to 16 ticks late.
    for (int r = 0; r < count; r++) {
        int slot = g_demo_out_slots[r];
        if (g_state_history.ticks[slot][g_state_history.newest[slot]] == g_tick && g_state_history.unsent[slot] == 0)
            g_state_history.unsent[slot] = 1;
    }
}

void demo_record_stop(void)
{
    if (!g_demo_out)
        return;
    stream_close(g_demo_out);
    g_demo_out = nullptr;
    g_demo_out_count = 0;
    char part[sizeof g_demo_out_name + sizeof DEMO_PART_SUFFIX];
    snprintf(part, sizeof part, "%s%s", g_demo_out_name, DEMO_PART_SUFFIX);
    if (!file_rename(part, g_demo_out_name))
        message_printf("The demo could not be saved as %s", g_demo_out_name);
    if (g_demo_save_name[0]) {
        if (demo_save_name_valid(g_demo_save_name) && !g_time_trial) {
            char name[16 + DEMO_SAVE_NAME_BYTES];
            snprintf(name, sizeof name, "@demos/%s", g_demo_save_name);
            if (!file_rename(g_demo_out_name, name))
                message_printf("The demo could not be renamed to %s", name);
        }
        g_demo_save_name[0] = 0;
    }
}

void demo_write_tick(int force)
{
    if (!g_demo_out)
        return;
    if (force || g_tick % 4 == 0) {
        for (int slot = 0; slot < MAX_RIDERS; slot++) {
            if (g_bikes[slot] && (g_rider_kind[slot] == RIDER_LOCAL || g_rider_kind[slot] == RIDER_COMPUTER)) {
                BikeStateRecord record;
                bike_state_encode(g_bikes[slot], &record);
                add_state_to_history(slot, &record, g_tick);
            }
        }
    }
    if (!force && g_tick % 16 != 0)
        return;
    uint32_t n = 0;
    for (int r = 0; r < g_demo_out_count; r++)
        if (g_bikes[g_demo_out_slots[r]])
            n += (uint32_t)g_state_history.unsent[g_demo_out_slots[r]];
    if (n == 0)
        return;
    std::vector<uint8_t> payload(n * DEMO_RECORD_BYTES);
    uint8_t *p = payload.data();
    for (int ordinal = 0; ordinal < g_demo_out_count; ordinal++) {
        int slot = g_demo_out_slots[ordinal];
        if (!g_bikes[slot])
            continue;
        int unsent = g_state_history.unsent[slot];
        for (int k = unsent - 1; k >= 0; k--) {
            int e = ((g_state_history.newest[slot] - k) % STATE_HISTORY_LENGTH + STATE_HISTORY_LENGTH) %
                    STATE_HISTORY_LENGTH;
            demo_record_pack(p, ordinal, g_state_history.ticks[slot][e], g_state_history.records[slot][e].bytes);
            p += DEMO_RECORD_BYTES;
        }
        g_state_history.unsent[slot] = 0;
    }
    if (!demo_block_write(g_demo_out, &g_demo_out_length, g_tick, DEMO_BLOCK_STATES, payload.data(),
                          (uint32_t)payload.size()))
        message_print("The demo could not be written");
    stream_flush(g_demo_out);
}

void demo_write_chat(const char *text)
{
    if (!g_demo_out || !text)
        return;
    demo_block_write(g_demo_out, &g_demo_out_length, g_tick, DEMO_BLOCK_CHAT, text, (uint32_t)strlen(text));
    stream_flush(g_demo_out);
}
