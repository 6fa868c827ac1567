// The race-server client: the connection's states and what each repeats, the
// per-tick work while racing, receiving (with the optional fake lag and loss)
// and the file upload. Everything runs on the main thread once per tick.
#pragma once

#include "game/net/net_protocol.h"
#include "game/race/race.h"
#include "game/race/rider_info.h"
#include "platform/host/host_net.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"

#include <cstdint>

struct Stream;

// The network race's lineup is g_entry_kind, in the race's EntryKind values (game/race/race.h).
// Per-slot rider entries of a network race.
extern int g_entry_kind[MAX_RIDERS];
extern RiderEntry g_entry[MAX_RIDERS];
extern int64_t g_entry_state_tick[MAX_RIDERS];  // newest state received; -1 = none
extern int32_t g_entry_ping[MAX_RIDERS];        // ticks

// Connection.
extern HostNetAddress g_net_server_addr;
extern int g_net_socket;  // -1 = offline
extern int g_net_state;   // NetState
extern uint32_t g_net_slot;  // MAX_RIDERS = none
extern uint32_t g_net_session;
extern uint32_t g_net_race_id;
extern uint32_t g_net_joined_race;      // MAX_RIDERS = not in the server's race (warm-up)
extern uint32_t g_net_last_rider_slot;  // MAX_RIDERS = none yet
extern uint32_t g_server_time_limit_ticks;
extern uint32_t g_server_laps;
extern uint32_t g_server_start_tick;
extern const char *g_server_track;  // interned
extern uint8_t g_server_track_digest[20];
extern uint32_t g_server_tick;
extern uint32_t g_net_server_tick_seen;
extern int g_net_gates_reported;
extern double g_net_last_send;
extern double g_net_resend_interval;
extern NetReliable g_net_channel;  // both sequence numbers, the queue and the reorder list
extern int g_net_info_changed;

// The server sets g_off_course_bias and g_off_course_scale (game/race/race.h).

// File upload.
extern Stream *g_upload;
extern char g_upload_name[1024];
extern int g_upload_ready;
extern double g_upload_next_time;

// Seams the game fills: the race start of a join (given the server's time
// limit and laps; it loads the track and creates the bikes), whether the
// front end shows a screen where rider info is being edited, and the own
// bike's state encoder.
extern void (*g_net_race_start)(int time_limit_ticks, int laps);
extern int (*g_net_info_editing)();
extern void (*g_net_state_encode)(const Bike *bike, BikeStateRecord *out);

// The 15-bit generator of the fake loss (its seed may be set by tests).
extern uint32_t g_net_loss_seed;
int net_loss_random();

void net_tick();
void net_receive();
// Ticks a server may name, measured from the client's clock: no further ahead
// than the server's race can last (its start, its time limit and two hours
// for its laps); an echo of our own tick at most a ping's range back.
#define NET_RACE_LAPS_TICKS ((int64_t)(2 * 3600 / TICK_SECONDS))
#define NET_PING_MAX_TICKS 65535  // the protocol's ping fields hold 16 bits of ticks
int64_t net_race_length_ticks();
int net_tick_plausible(uint32_t tick);
int net_echo_plausible(uint32_t echo);
// The console text after "sendfile" (the command word may be included).
void file_upload_start(const char *text);
// 1 when name is a file name an upload may read: letters, digits, "_" and
// ".", not starting with "." (so no hidden files and no dot-only names).
int upload_name_ok(const char *name);
// Ends the connection: NET_DISCONNECT once when a socket is open, then the
// socket is closed and everything is reset to offline.
void net_leave();
// Closes the socket (when open), frees the reliable lists and resets the
// connection to offline (g_connect_address null).
void net_reset();
// Queues one reliable message (prints "Not connected to server" without a
// socket); 1 or 0.
int net_queue_reliable(int inner, const void *payload, size_t length);
// Sends one datagram to the server (the send error is printed); bytes or -1.
int net_send(const uint8_t *data, size_t length);
// Clears the delay queue of the fake lag and loss.
void net_delay_queue_clear();
// The game's side: the race start of a join through the shell's race start
// with the server's track, and the seams filled at start-up.
void net_game_race_start(int time_limit_ticks, int laps);
void net_client_install();
