// The demo file format: header, version 6 blocks with their XOR-chained
// lengths, version 4 and 5 frames, backup names and save names.
#include "game/demo/demo.h"

#include "bike/physics/bike_state.h"
#include "bike/physics/state_history.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/race/rider_info.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"
#include "track/track_files.h"

#include <cstdio>
#include <cstring>

static void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Ticks come from the file: sums of them wrap rather than overflow.
static int32_t tick_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

static const char *text_or_empty(const char *text) { return text ? text : ""; }

int demo_header_write(Stream *out, const DemoHeader *header)
{
    int count = header->rider_count;
    if (count < 0 || count > MAX_RIDERS)
        return 0;
    int ok = stream_printf(out, "KV%02d %d %d %d %d\n", DEMO_VERSION, count, (int)header->time_limit_ticks,
                           (int)header->laps, (int)header->start_tick) > 0;
    ok = ok && stream_printf(out, "%s\n", text_or_empty(header->track)) > 0;
    for (int r = 0; ok && r < count; r++) {
        const DemoRider *rider = &header->riders[r];
        char number[4];
        snprintf(number, sizeof number, "%s", rider->number);
        ok = stream_printf(out, "%s|%s|%s|%s|%s\n%s\n%s\n\n", text_or_empty(rider->model),
                           text_or_empty(rider->rider_texture), text_or_empty(rider->bike_texture),
                           text_or_empty(rider->wheel_texture), text_or_empty(rider->helmet_texture), number,
                           text_or_empty(rider->name)) > 0;
    }
    return ok;
}

// One header line with its line feed removed; 0 when the stream ends or the
// line does not end in a line feed (too long or cut off).
static int header_line(Stream *in, char line[DEMO_LINE_BYTES], int32_t *length)
{
    if (!stream_gets(in, line, DEMO_LINE_BYTES))
        return 0;
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n')
        return 0;
    *length += (int32_t)n;
    line[n - 1] = 0;
    return 1;
}

static const char *intern_or_null(const char *text) { return *text ? string_intern(text) : nullptr; }

int demo_header_read(Stream *in, DemoHeader *header, int32_t *length)
{
    char line[DEMO_LINE_BYTES];
    int32_t total = 0;
    header->track = nullptr;
    header->rider_count = 0;
    if (!header_line(in, line, &total))
        return 0;
    int version = 0, count = 0, time_limit = 0, laps = 0, start = 0;
    int numbers = sscanf(line, "KV%d %d %d %d %d", &version, &count, &time_limit, &laps, &start);
    if (numbers < 3 || version < DEMO_VERSION_MIN || version > DEMO_VERSION || count < 0)
        return 0;
    // Riders past the slots are read and passed over, so the blocks start where
    // the header really ends. Old versions' frames hold a record for every
    // header rider, which the slots cannot follow: such a demo is refused.
    if (count > MAX_RIDERS) {
        if (version < 6) {
            message_printf("Demo of %d riders, more than a race holds (%d): '%.900s'", count, MAX_RIDERS, in->name);
            return 0;
        }
        message_printf("Demo of %d riders: those past %d are passed over in '%.900s'", count, MAX_RIDERS, in->name);
    }
    if (!header_line(in, line, &total))
        return 0;
    const char *track = string_intern(line);
    for (int r = 0; r < count; r++) {
        if (r >= MAX_RIDERS) {
            // Bike line, number, name, then up to the empty line (version 6 only here).
            for (int k = 0; k < 3; k++)
                if (!header_line(in, line, &total))
                    return 0;
            do {
                if (!header_line(in, line, &total))
                    return 0;
            } while (line[0]);
            continue;
        }
        DemoRider *rider = &header->riders[r];
        memset(rider, 0, sizeof *rider);
        rider->slot = -1;
        if (!header_line(in, line, &total))
            return 0;
        // The rider-info text's first line; fields past the last "|" stay absent.
        RiderInfoFields fields;
        rider_info_split(line, &fields);
        rider->model = fields.bike ? intern_or_null(fields.bike) : nullptr;
        rider->rider_texture = fields.rider_texture ? intern_or_null(fields.rider_texture) : nullptr;
        rider->bike_texture = fields.bike_texture ? intern_or_null(fields.bike_texture) : nullptr;
        rider->wheel_texture = fields.wheel_texture ? intern_or_null(fields.wheel_texture) : nullptr;
        rider->helmet_texture = fields.helmet_texture ? intern_or_null(fields.helmet_texture) : nullptr;
        if (!header_line(in, line, &total))
            return 0;
        snprintf(rider->number, sizeof rider->number, "%.3s", line);
        if (version < 6)
            continue;
        // The name line is read even when empty; then anything up to the empty line.
        if (!header_line(in, line, &total))
            return 0;
        rider->name = intern_or_null(line);
        do {
            if (!header_line(in, line, &total))
                return 0;
        } while (line[0]);
    }
    header->version = version;
    header->rider_count = count < MAX_RIDERS ? count : MAX_RIDERS;
    header->time_limit_ticks = time_limit;
    if (numbers >= 4)
        header->laps = laps;
    header->start_tick = numbers >= 5 ? start : DEMO_DEFAULT_START_TICK;
    header->track = track;
    *length = total;
    return 1;
}

int demo_block_write(Stream *out, uint32_t *previous, int32_t tick, int type, const void *payload,
                     uint32_t length)
{
    uint8_t head[DEMO_BLOCK_HEAD_BYTES];
    put_le32(head, length ^ *previous);
    put_le32(head + 4, (uint32_t)tick);
    head[8] = (uint8_t)type;
    if (stream_write(out, head, sizeof head) != sizeof head)
        return 0;
    if (length && stream_write(out, payload, length) != length)
        return 0;
    *previous = length;
    return 1;
}

int demo_block_head_read(Stream *in, uint32_t previous, uint32_t *length, int32_t *tick, int *type)
{
    uint8_t head[DEMO_BLOCK_HEAD_BYTES];
    if (stream_read(in, head, sizeof head) != sizeof head)
        return 0;
    *length = get_le32(head) ^ previous;
    *tick = (int32_t)get_le32(head + 4);
    *type = head[8];
    return 1;
}

void demo_record_pack(uint8_t out[DEMO_RECORD_BYTES], int ordinal, int32_t tick, const uint8_t *state)
{
    out[0] = (uint8_t)ordinal;
    put_le32(out + 1, (uint32_t)tick);
    memcpy(out + 5, state, BIKE_STATE_BYTES);
}

void demo_reader_begin(DemoReader *reader, Stream *in, const DemoHeader *header, int32_t header_length)
{
    memset(reader, 0, sizeof *reader);
    reader->in = in;
    reader->version = header->version;
    reader->rider_count = header->rider_count;
    reader->read_tick = 1;
    reader->first_tick = -1;
    reader->next_offset = header_length;
    reader->header_length = header_length;
    reader->last_tick = -1;
}

// Skips n bytes by reading them: the stream may not be seekable.
static int skip_bytes(Stream *in, uint32_t n)
{
    uint8_t buffer[512];
    while (n) {
        size_t part = n < sizeof buffer ? n : sizeof buffer;
        if (stream_read(in, buffer, part) != part)
            return 0;
        n -= (uint32_t)part;
    }
    return 1;
}

static int states_block_read(DemoReader *reader, const DemoHeader *header, uint32_t length, int32_t block_tick,
                              int32_t *tick, int time_trial)
{
    if (reader->first_tick == -1) {
        reader->first_tick = block_tick;
        // A time-trial lap is read when the next one begins, once the tick
        // that carried the player over the line has ended: the attempt began
        // on the tick before the clock. Both laps' first states stand just
        // past the line, so lined up there the ghost passes every gate on the
        // tick the recorded lap passed it (a posed rider is seen at a gate one
        // tick after the ridden one that made the record).
        if (time_trial)
            reader->tick_offset = tick_add(tick_add(*tick, -1), (int32_t)(0u - (uint32_t)block_tick));
        else
            *tick = block_tick;
    }
    for (uint32_t done = 0; done < length; done += DEMO_RECORD_BYTES) {
        uint8_t record[DEMO_RECORD_BYTES];
        if (stream_read(reader->in, record, sizeof record) != sizeof record)
            return 0;
        int ordinal = record[0];
        if (ordinal >= header->rider_count)
            continue;
        int slot = header->riders[ordinal].slot;
        if (slot < 0 || slot >= MAX_RIDERS)
            continue;
        BikeStateRecord state;
        memcpy(state.bytes, record + 5, BIKE_STATE_BYTES);
        add_state_to_history(slot, &state, tick_add((int32_t)get_le32(record + 1), reader->tick_offset));
    }
    return 1;
}

int demo_blocks_read(DemoReader *reader, const DemoHeader *header, int32_t *tick, int time_trial)
{
    int blocks = 0;
    while (blocks < DEMO_BLOCKS_PER_CALL && (int64_t)reader->read_tick - DEMO_READ_AHEAD_TICKS <= *tick) {
        uint32_t length;
        int32_t block_tick;
        int type;
        if (reader->reposition) {
            if (!stream_seek(reader->in, reader->next_offset))
                break;
            reader->reposition = 0;
        }
        if (!demo_block_head_read(reader->in, reader->in_length, &length, &block_tick, &type))
            break;
        // A length past what any file could hold ends the body: the chain is broken.
        if (length > (uint32_t)(STREAM_NO_LIMIT - DEMO_BLOCK_HEAD_BYTES) - (uint32_t)reader->next_offset)
            break;
        if (type == DEMO_BLOCK_STATES && length % DEMO_RECORD_BYTES == 0) {
            if (!states_block_read(reader, header, length, block_tick, tick, time_trial))
                reader->reposition = 1;
        } else if (type == DEMO_BLOCK_CHAT) {
            char text[DEMO_CHAT_BYTES];
            uint32_t n = length < DEMO_CHAT_BYTES - 1 ? length : DEMO_CHAT_BYTES - 1;
            size_t got = stream_read(reader->in, text, n);
            text[got] = 0;
            message_print(text);
            if (got < n || !skip_bytes(reader->in, length - n))
                reader->reposition = 1;
        } else if (!skip_bytes(reader->in, length)) {
            reader->reposition = 1;
        }
        reader->next_offset += (int32_t)length + DEMO_BLOCK_HEAD_BYTES;
        reader->in_length = length;
        reader->last_tick = block_tick;
        if (reader->first_tick != -1)
            reader->read_tick = tick_add(block_tick, reader->tick_offset);
        blocks++;
    }
    return blocks;
}

int demo_frames_read(DemoReader *reader, const DemoHeader *header, int32_t *tick)
{
    int size = reader->version == 4 ? BIKE_STATE_OLD_BYTES : BIKE_STATE_BYTES;
    int frames = 0;
    if (reader->first_tick == -1) {
        reader->first_tick = 0;
        reader->read_tick = *tick;
    }
    if (reader->reposition) {
        if (!stream_seek(reader->in, reader->next_offset))
            return 0;
        reader->reposition = 0;
    }
    while ((int64_t)reader->read_tick - 8 <= *tick && frames < DEMO_BLOCKS_PER_CALL) {
        int complete = 1;
        for (int r = 0; r < header->rider_count; r++) {
            BikeStateRecord state;
            memset(&state, 0, sizeof state);
            if (stream_read(reader->in, state.bytes, (size_t)size) != (size_t)size) {
                complete = 0;
                break;
            }
            int slot = header->riders[r].slot;
            if (slot >= 0 && slot < MAX_RIDERS && g_bikes[slot] && g_rider_kind[slot] == RIDER_REMOTE)
                add_state_to_history(slot, &state, reader->read_tick);
        }
        if (!complete)
            break;
        reader->read_tick += 1;
        frames++;
    }
    return frames;
}

int demo_step_back(DemoReader *reader, int32_t stop_tick)
{
    int steps = 0;
    // At least one step: once reading has reached the end the read position
    // holds no block whose tick could be compared.
    do {
        if (reader->next_offset <= reader->header_length)
            break;
        int32_t previous = reader->next_offset - (int32_t)reader->in_length - DEMO_BLOCK_HEAD_BYTES;
        if (previous < reader->header_length)
            break;
        uint8_t head[DEMO_BLOCK_HEAD_BYTES];
        if (!stream_seek(reader->in, previous) || stream_read(reader->in, head, sizeof head) != sizeof head)
            break;
        reader->in_length ^= get_le32(head);
        reader->next_offset = previous;
        reader->last_tick = (int32_t)get_le32(head + 4);
        reader->reposition = 1;
        steps++;
    } while (reader->next_offset > reader->header_length && reader->last_tick > stop_tick);
    return steps;
}

int demo_backup_renames(int n, char from[][48], char to[][48])
{
    if (n < 0)
        n = 0;
    if (n > DEMO_BACKUPS_MAX)
        n = DEMO_BACKUPS_MAX;
    int count = 0;
    for (int i = n - 2; i >= 0; i--) {
        snprintf(from[count], 48, "@demos/default%02d.kvdemo", i);
        snprintf(to[count], 48, "@demos/default%02d.kvdemo", i + 1);
        count++;
    }
    if (n > 0) {
        snprintf(from[count], 48, "@demos/default.kvdemo");
        snprintf(to[count], 48, "@demos/default00.kvdemo");
        count++;
    }
    return count;
}

int demo_save_name_valid(const char *name)
{
    if (!name || !name[0] || name[0] == '.' || strstr(name, ".."))
        return 0;
    if (strlen(name) >= DEMO_SAVE_NAME_BYTES)
        return 0;
    for (const char *p = name; *p; p++) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return 0;
    }
    return 1;
}

// Whether the index holds the name as a stream opens it: as it is, or
// compressed or scrambled under the same name.
static int texture_indexed(const char *name)
{
    static const char *const SUFFIXES[4] = {"", ".gz", ".scram", ".gz.scram"};
    char stored[1100];
    for (const char *suffix : SUFFIXES) {
        int n = snprintf(stored, sizeof stored, "%s%s", name, suffix);
        if (n > 0 && (size_t)n < sizeof stored && file_index_find(stored) >= 0)
            return 1;
    }
    return 0;
}

const char *demo_texture_accept(const char *name)
{
    if (!name || name[0] != '@' || !at_name_rest_is_safe(name + 1))
        return nullptr;
    if (!texture_indexed(name) && !texture_indexed(name + 1))
        return nullptr;
    return name;
}

int demo_frame_seek(DemoReader *reader, int32_t frame)
{
    int64_t size = reader->version == 4 ? BIKE_STATE_OLD_BYTES : BIKE_STATE_BYTES;
    int64_t offset = reader->header_length + (int64_t)frame * reader->rider_count * size;
    if (frame < 0 || offset >= STREAM_NO_LIMIT || !stream_seek(reader->in, (int)offset))
        return 0;
    reader->next_offset = (int32_t)offset;
    reader->reposition = 0;
    return 1;
}

int demo_track_accept(const char *name)
{
    if (!name)
        return 0;
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs && g_track_dirs[i] && strcmp(g_track_dirs[i], name) == 0)
            return 1;
    return 0;
}
