// Race demos: a text header naming the track, the race settings and the
// riders, then blocks of time-stamped state records and chat lines. Version 6
// chains each block's length to the previous one by XOR so that a reader can
// step backward as well as forward; versions 4 and 5 are one frame per tick.
#pragma once

#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "game/race/race_tick.h"

#include <cstdint>

struct Stream;

#define DEMO_VERSION 6
#define DEMO_VERSION_MIN 4
#define DEMO_LINE_BYTES 1024         // longest header line read, with its terminator
#define DEMO_BLOCK_HEAD_BYTES 9      // length word, tick word, type byte
#define DEMO_RECORD_BYTES 44         // ordinal, tick, state record
#define DEMO_BLOCK_STATES 1
#define DEMO_BLOCK_CHAT 2
#define DEMO_READ_AHEAD_TICKS 64
#define DEMO_BLOCKS_PER_CALL 128
#define DEMO_CHAT_BYTES 1024
// A header without a start tick starts the race after 14 s.
#define DEMO_DEFAULT_START_TICK ((int32_t)(14 / TICK_SECONDS))
#define DEMO_BACKUPS_MAX 100
#define DEMO_SAVE_NAME_BYTES 64

// One rider of a header; absent texts are null.
struct DemoRider {
    const char *model;
    char number[4];
    const char *name;
    const char *rider_texture;
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheel_texture;
    int slot;  // given by race start; -1 = none
};

struct DemoHeader {
    int version;
    int rider_count;
    int32_t time_limit_ticks;
    int32_t laps;        // left as the caller set it when the header holds only three numbers
    int32_t start_tick;
    const char *track;   // interned
    DemoRider riders[MAX_RIDERS];
};

// Where a reader stands in a demo body.
struct DemoReader {
    Stream *in;
    int version;
    int rider_count;
    uint32_t in_length;      // payload length of the last block read
    int32_t read_tick;       // blocks are read up to this race tick
    int32_t first_tick;      // tick of the first block read, -1 before it
    int32_t tick_offset;     // added to recorded ticks (time trials)
    int32_t next_offset;     // file offset of the next unread block
    int32_t header_length;   // file offset of the first block or frame
    int32_t last_tick;       // tick of the last block read
    int reposition;          // 1 when the stream is not at next_offset
};

// Header (demo_file.cpp). Writes version 6; 1, or 0 on a write error.
int demo_header_write(Stream *out, const DemoHeader *header);
// Reads versions 4 to 6. The rider count is clamped to MAX_RIDERS; texts are
// interned. *length gets the header's size in bytes. 1, or 0 when malformed.
int demo_header_read(Stream *in, DemoHeader *header, int32_t *length);

// Blocks. *previous holds the payload length of the last block written and is
// updated. 1, or 0 on a write error.
int demo_block_write(Stream *out, uint32_t *previous, int32_t tick, int type, const void *payload,
                     uint32_t length);
// The nine bytes at the read position decoded with the previous length; 0 on
// a short read.
int demo_block_head_read(Stream *in, uint32_t previous, uint32_t *length, int32_t *tick, int *type);
// One state record of a type 1 payload.
void demo_record_pack(uint8_t out[DEMO_RECORD_BYTES], int ordinal, int32_t tick, const uint8_t *state);

void demo_reader_begin(DemoReader *reader, Stream *in, const DemoHeader *header, int32_t header_length);
// Reads version 6 blocks ahead of *tick into the riders' state histories (at
// most DEMO_BLOCKS_PER_CALL). The first states block sets *tick to its tick,
// or in a time trial sets the offset that makes it start now. Chat lines go to
// the message ring. Returns the blocks read.
int demo_blocks_read(DemoReader *reader, const DemoHeader *header, int32_t *tick, int time_trial);
// Versions 4 and 5: frames ahead of *tick, one per tick, into the histories
// of the slots whose bikes are remote.
int demo_frames_read(DemoReader *reader, const DemoHeader *header, int32_t *tick);
// Steps the read position back, at least one block, until the block there has
// a tick at or below stop_tick or the first block is reached. Returns the
// blocks stepped.
int demo_step_back(DemoReader *reader, int32_t stop_tick);
// Versions 4 and 5: the read position moved to the frame of a tick; 0 when
// refused.
int demo_frame_seek(DemoReader *reader, int32_t frame);

// Backup renames for n backups, newest first: from[i] becomes to[i], in order.
// Returns the count (at most DEMO_BACKUPS_MAX).
int demo_backup_renames(int n, char from[][48], char to[][48]);
// A "namedemo" name: [A-Za-z0-9_.], not empty, no leading "." and no "..".
int demo_save_name_valid(const char *name);
// A header texture name: an "@" name whose rest stays inside its folder and
// that the file index knows; null for anything else (the default skin).
const char *demo_texture_accept(const char *name);
// 1 when the name is one of the listed track folders.
int demo_track_accept(const char *name);

// What the demo needs from the race that runs it; race start may replace the
// tick and fill the rest. By default the headless race tick with the demo
// hooks around it.
struct DemoRace {
    void (*tick)(void);                 // one race tick (seeking runs them)
    int32_t time_limit_ticks;           // written to the header
    const char *(*rider_name)(int slot);  // the name recorded for a slot; null = none
    void (*finish_clear)(void);         // seeking back clears the race's finish
};
extern DemoRace g_demo_race;

// Recording (demo_record.cpp).
extern Stream *g_demo_out;
extern uint32_t g_demo_out_length;
extern char g_demo_save_name[DEMO_SAVE_NAME_BYTES];
// 1 when the slot's rider goes into the demo.
int demo_rider_recorded(int slot);
void demo_record_start(void);
void demo_record_stop(void);
void demo_write_tick(int force);
// A chat line as a type 2 block into the recording (when there is one).
void demo_write_chat(const char *text);
// The file a recording goes to: "@demos/default.kvdemo" or the track's lastlap.
void demo_record_name(char *buffer, int size);

// Playback (demo_play.cpp).
extern DemoHeader g_demo_header;   // riders, track and settings of the open demo
extern DemoReader g_demo_reader;
int demo_play_open(void);
void demo_play_close(void);
void demo_read_tick(void);

// Seeking (demo_seek.cpp): by a signed number of seconds; 0 when refused.
int demo_seek(float seconds);

// The race tick with the demo around it (demo_tick.cpp): blocks read ahead,
// replayed riders posed, then the headless tick, then this tick's states
// recorded.
void demo_race_tick(RaceControlFunction control, void *user);
// Its two halves, for a race tick of its own: before the physics, after it.
void demo_tick_before(void);
void demo_tick_after(void);

// Time trials (demo_time_trial.cpp). The lap just recorded becomes the fastest
// when there was none yet, or when the player closed it before the chased
// ghost (more gates passed) with a lap time.
int demo_fastlap_should_copy(int fastlap_existed, int player_gates, int ghost_gates, int32_t lap_ticks);
// lastlap copied over fastlap through a new name; 1 when it landed.
int demo_fastlap_copy(void);
// The player closed a lap: the recording and playback end, the lap may
// become the fastest, the riders of slots 1 and up give way to the fastest
// lap's ghosts (asleep, remote, gates at the start of a lap), and the next
// lap's recording starts. Returns the ghosts made.
int demo_time_trial_lap_change(int32_t lap_ticks, int player_gates, int ghost_gates);
