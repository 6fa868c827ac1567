// The datagrams spoken with the race server: builders for what the client
// sends, parsers for what it receives, the reliable in-order channel carried
// inside them and the password proof. Everything here works on byte spans and
// plain records; sockets and the connection's states live elsewhere.
#pragma once

#include "bike/physics/bike_state.h"

#include <cstddef>
#include <cstdint>

#define NET_DEFAULT_PORT 19800
#define NET_PROTOCOL_VERSION 6
#define NET_CLIENT_VERSION 23

// A received datagram is at most this long (the receive buffer keeps one more
// byte for a terminator).
#define NET_MAX_DATAGRAM 1023
#define NET_RECEIVE_BUFFER 1024

// Client kinds.
#define NET_HELLO 0
#define NET_CLIENT_INFO 3
#define NET_TRACK_ACK 5
#define NET_RIDER_ACK 7
#define NET_READY 9
#define NET_STATE 11
#define NET_RESTART_REQUEST 13
#define NET_RESTART_ACK 14
#define NET_DISCONNECT 15
// Both directions.
#define NET_RELIABLE 17
#define NET_ACK 18
// Server kinds.
#define NET_FULL 1
#define NET_HELLO_REPLY 2
#define NET_RACE_SETTINGS 4
#define NET_RIDER_INFO 6
#define NET_JOIN_ACK 8
#define NET_CLOCK 10
#define NET_STATES 11
#define NET_SERVER_IGNORED 13
#define NET_NEW_RACE 14
#define NET_DISCONNECTED 15
#define NET_TEXT 16

// Reliable inner kinds.
#define NET_INNER_INFO 3
#define NET_INNER_CHAT 19
#define NET_INNER_GATE 21
#define NET_INNER_FILE 24

// Sizes.
#define NET_HELLO_BYTES 13
#define NET_CLIENT_INFO_HEADER 41
#define NET_CLIENT_INFO_TEXT_MAX 982
#define NET_SHORT_BYTES 13  // track ack, ready, restart request and ack, ack
#define NET_RIDER_ACK_BYTES 17
#define NET_STATE_BYTES 60
#define NET_DISCONNECT_BYTES 9
#define NET_RELIABLE_HEADER 14
#define NET_RELIABLE_PAYLOAD_MAX 466
#define NET_RELIABLE_MAX (NET_RELIABLE_HEADER + NET_RELIABLE_PAYLOAD_MAX) // 480
#define NET_RELIABLE_RECORD_BYTES 484  // the longest server message held for reordering
#define NET_STATES_HEADER 17
#define NET_STATES_RECORD 47
#define NET_GATE_TIMES_HEADER 8
#define NET_GATE_TIMES_ENTRY 12
#define NET_GATE_INDEX_MAX 100000
// Ticks from the server at or past this (97 days at 128 ticks a second) are
// refused: the race's tick arithmetic is 32-bit and sums two ticks.
#define NET_TICK_LIMIT (1u << 30)

// Reorder limits: how many server messages may wait, and how far ahead of the
// expected number one may be.
#define NET_REORDER_MAX 256
#define NET_REORDER_WINDOW 1024

// Server commands' clamps.
#define NET_OFF_COURSE_BIAS_MAX 600.0
#define NET_OFF_COURSE_SCALE_MAX 100.0
#define NET_KNOCKOUT_MAX 1280
#define NET_KNOCKOUT_COUNT 16

// The connection states of the client.
enum NetState {
    NET_STATE_CONTACTING = 0,
    NET_STATE_INFO = 3,
    NET_STATE_TRACK = 5,
    NET_STATE_RIDERS = 7,
    NET_STATE_READY = 9,
    NET_STATE_RACING = 11,
    NET_STATE_RESTARTING = 14,
    NET_STATE_STOPPED = 15,
};

uint32_t net_get_u32(const uint8_t *p);
void net_put_u32(uint8_t *p, uint32_t v);
uint16_t net_get_u16(const uint8_t *p);

// Builders: each writes one datagram into out (at least the returned size) and
// returns its length; 0 when cap is too small or an argument is out of range.
size_t net_build_hello(uint8_t *out, size_t cap, int password_set);
// proof is the 4 proof bytes or null for none; text is the rider-info text.
size_t net_build_client_info(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, const uint8_t proof[4],
                             const char *text, size_t text_length);
size_t net_build_track_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id);
size_t net_build_rider_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id,
                           uint32_t last_rider_slot);
size_t net_build_ready(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id);
size_t net_build_state(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id,
                       uint32_t server_tick_seen, uint32_t tick, const BikeStateRecord *state);
size_t net_build_restart_request(uint8_t *out, size_t cap, uint32_t slot, uint32_t session);
size_t net_build_restart_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id);
size_t net_build_disconnect(uint8_t *out, size_t cap, uint32_t slot, uint32_t session);
// Payload at most NET_RELIABLE_PAYLOAD_MAX bytes (longer: 0).
size_t net_build_reliable(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t sequence, int inner,
                          const void *payload, size_t payload_length);
size_t net_build_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t sequence);
// Reliable payloads the client sends.
size_t net_build_gate_report(uint8_t out[12], uint32_t race_id, uint32_t gate_index, uint32_t crossing_tick);

// One parsed server datagram. Texts and payloads point into the datagram and
// are not terminated.
struct NetServerMessage {
    int kind;
    uint32_t slot;         // hello reply: own slot; rider info: the rider's slot
    uint32_t session;
    uint32_t protocol;
    uint32_t race_id;
    uint32_t time_limit_ticks;
    uint32_t laps;
    uint32_t start_tick;
    uint8_t digest[20];
    uint32_t position;     // join ack: own starting position, MAX_RIDERS = watching
    uint32_t server_tick;
    uint32_t echo;
    uint32_t number;       // kind 13
    uint32_t state_count;  // records wholly inside the datagram
    int states_cut;        // the datagram named more records than it holds
    uint32_t sequence;     // reliable and ack
    int inner;
    const uint8_t *text;   // track name, rider-info text, TEXT, reliable payload
    size_t text_length;
    const uint8_t *records;
};

// Reads a server datagram into message: 1 when its kind is known and it is
// long enough for its fields, else 0 (the datagram is dropped). Datagrams
// longer than NET_MAX_DATAGRAM, and settings, clock or states whose ticks
// reach NET_TICK_LIMIT, are refused too.
int net_parse_server(const uint8_t *data, size_t length, NetServerMessage *message);

// One record of a NET_STATES message, read by offset; 0 when i is not below
// state_count, the record's slot is MAX_RIDERS or more or its tick reaches
// NET_TICK_LIMIT (skip that one).
struct NetStateRecord {
    uint16_t slot;
    uint16_t ping;
    uint32_t tick;
    BikeStateRecord state;
};
int net_states_record(const NetServerMessage *message, uint32_t i, NetStateRecord *out);

// What the client knows when it decides whether to take a server message.
struct NetClientView {
    int state;                 // NetState
    uint32_t slot;             // MAX_RIDERS = none
    uint32_t race_id;          // 0 = none yet
    uint32_t last_rider_slot;  // MAX_RIDERS = none yet
};
// 1 when the client in view takes the message, else 0 (ignored).
int net_server_accepts(const NetServerMessage *message, const NetClientView *view);

// Copies a text span into buffer with a terminator, cut to fit, and returns
// the copied length. Texts are data: print them through "%s" or message_print.
size_t net_text_copy(char *buffer, size_t size, const uint8_t *text, size_t length);

// Gate times (server reliable inner kind 21).
struct NetGateTime {
    uint32_t slot;
    uint32_t gate_index;
    uint32_t tick;
};
// Race id and the count of entries that the payload holds (the sent count
// clamped to it); 0 when the payload is shorter than its header.
int net_parse_gate_times(const uint8_t *payload, size_t length, uint32_t *race_id, uint32_t *count);
// Entry i; 0 when i is beyond the count or the entry is unusable (slot
// MAX_RIDERS or more, gate index above NET_GATE_INDEX_MAX, tick at or past
// NET_TICK_LIMIT): skip it.
int net_gate_time_entry(const uint8_t *payload, size_t length, uint32_t i, NetGateTime *out);

// Server commands (server reliable inner kind 24).
enum NetCommandKind {
    NET_COMMAND_NONE = 0,
    NET_COMMAND_NO_ARCADE,
    NET_COMMAND_OFF_COURSE_BIAS,
    NET_COMMAND_OFF_COURSE_SCALE,
    NET_COMMAND_KNOCKOUT,
    NET_COMMAND_SEND_READY,
    NET_COMMAND_SEND_DENIED,
};
struct NetCommand {
    int kind;
    double value;                        // bias or scale, clamped
    int32_t knockout[NET_KNOCKOUT_COUNT]; // clamped
};
// Matches a command text; NET_COMMAND_NONE for texts that match nothing or
// carry a value that is not a finite number.
int net_parse_command(const uint8_t *text, size_t length, NetCommand *out);

// The password proof: the first four bytes, reversed, of RIPEMD-160 over the
// password followed by the session (4 bytes, lowest first). It is only 32
// bits of a digest salted by a session the server picks, so a listener can
// test guesses offline: it keeps casual players out, nothing more.
void net_password_proof(const char *password, uint32_t session, uint8_t proof[4]);

// The reliable channel. Both lists hold these records.
struct ReliableMessage {
    double next_send;  // clock time; 0 = at once
    ReliableMessage *next;
    uint32_t sequence;
    int length;
    uint8_t datagram[NET_RELIABLE_RECORD_BYTES];
};

struct NetReliable {
    uint32_t out_sequence;
    uint32_t in_sequence;
    ReliableMessage *queue;    // own messages not yet acknowledged, oldest first
    ReliableMessage *reorder;  // server messages held, by number
    int reorder_count;
};

// Frees both lists and sets the numbers back to 0 (safe to call twice).
void net_reliable_reset(NetReliable *channel);
// Appends an own message (kind 17 datagram); 0 when the payload is too long.
int net_reliable_queue(NetReliable *channel, uint32_t slot, uint32_t session, int inner, const void *payload,
                       size_t payload_length);
// The head when it is due before clock (its next send moved to clock + 0.5),
// else null.
const ReliableMessage *net_reliable_due(NetReliable *channel, double clock);
// The server acknowledged sequence: the head goes when it has that number.
int net_reliable_acked(NetReliable *channel, uint32_t sequence);

// A handler of one server reliable message in order: the inner kind and its
// payload.
typedef void (*NetReliableHandler)(void *context, int inner, const uint8_t *payload, size_t length);
enum NetReliableVerdict {
    NET_RELIABLE_HANDLED = 0,  // was next: handled, with any held ones that followed
    NET_RELIABLE_OLD,          // lower than expected: dropped (still to be acknowledged)
    NET_RELIABLE_HELD,         // ahead: held for later
    NET_RELIABLE_DROPPED,      // ahead but already held, too long, too far ahead or the list is full
};
// A parsed server NET_RELIABLE message (the caller acknowledges it first).
int net_reliable_receive(NetReliable *channel, const NetServerMessage *message, NetReliableHandler handler,
                         void *context);
