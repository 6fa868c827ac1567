// Receiving from the race server: the fake lag and loss of the delay queue,
// the sender check and what each server message does to the client.
#include "game/demo/demo.h"
#include "game/net/net_client.h"

#include "bike/autopilot/gates.h"
#include "bike/physics/state_history.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "bike/rider/crash.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/net/net_socket.h"
#include "game/race/standings.h"
#include "track/track_load.h"

#include <cstring>

// Takes datagrams off the client's socket and lets those of the server drive the race state.
// net_receive draws them through net_next_datagram, which may delay or lose some on purpose, skips
// other senders and hands the rest to net_dispatch. That parses, asks net_server_accepts and
// changes the shared globals. The handshake runs from hello reply through race settings, rider
// infos and join ack to the first clock or states; each step sets g_net_state, which decides what
// is taken next.
#define NET_DELAY_ENTRIES 1024
// A flooding server cannot keep the tick in here for ever.
#define NET_RECEIVE_ROUNDS 4096

// The sender is stored too, because net_receive compares it only when the datagram leaves the
// queue.
struct DelayedDatagram {
    double stamp;
    int length;
    HostNetAddress from;
    uint8_t data[NET_RECEIVE_BUFFER];
};

// A ring: the oldest entry is at g_net_delay_head, the next free one at (head + count) % 1024.
// With head 1020 and count 10 that is 1030 % 1024 = 6.
static DelayedDatagram g_net_delay_queue[NET_DELAY_ENTRIES];
static int g_net_delay_head;
static int g_net_delay_count;

uint32_t g_net_loss_seed = 1;

int net_loss_random()
{
    // A linear congruential step that relies on unsigned wrap-around. Bits 16 to 30 are returned,
    // giving 0 to 32767, since the low bits of such a generator repeat in short cycles. Seed 1
    // becomes 1103527590 and returns 16838.
    g_net_loss_seed = g_net_loss_seed * 1103515245u + 12345u;
    return (int)((g_net_loss_seed >> 16) & 0x7fff);
}

void net_delay_queue_clear()
{
    // The stored bytes stay, but with the count at 0 an entry is written again before it can be
    // read.
    g_net_delay_head = 0;
    g_net_delay_count = 0;
}

// The next datagram to handle, or -1 when none is due.
static int net_next_datagram(uint8_t *buffer, HostNetAddress *from)
{
    if (g_fake_lag <= 0 && g_fake_loss <= 0)
        return udp_receive(g_net_socket, buffer, NET_MAX_DATAGRAM, from);
    // Empties the socket into the ring first, so arrival times are stamped now, and only then
    // looks for one that is due.
    for (int i = 0; i < NET_RECEIVE_ROUNDS; i++) {
        DelayedDatagram *slot = &g_net_delay_queue[(g_net_delay_head + g_net_delay_count) % NET_DELAY_ENTRIES];
        // In a full ring the computed slot is the oldest entry, still waiting. The caller's buffer
        // takes the datagram instead, so it can be read off the socket and dropped without
        // overwriting that entry.
        uint8_t *target = g_net_delay_count < NET_DELAY_ENTRIES ? slot->data : buffer;
        HostNetAddress sender;
        int n = udp_receive(g_net_socket, target, NET_MAX_DATAGRAM, &sender);
        if (n < 0)
            break;
        // Drop when r < loss x 32768 / 100: 100 percent drops everything.
        if (net_loss_random() < g_fake_loss * 32768 / 100)
            continue;
        if (g_net_delay_count >= NET_DELAY_ENTRIES)
            continue;  // full: dropped
        // The count rises only once the entry is complete; a dropped datagram leaves it alone, and
        // the next one reuses the slot.
        slot->stamp = g_clock;
        slot->length = n;
        slot->from = sender;
        g_net_delay_count++;
    }
    if (g_net_delay_count == 0)
        return -1;
    DelayedDatagram *oldest = &g_net_delay_queue[g_net_delay_head];
    // Entries lie in order of arrival, so when the oldest is not due, those behind it are not
    // either. The comparison is strict: with a lag of 0 a datagram still waits until the clock has
    // moved.
    if (!(g_clock > oldest->stamp + g_fake_lag))
        return -1;
    int n = oldest->length;
    memcpy(buffer, oldest->data, (size_t)n);
    *from = oldest->from;
    g_net_delay_head = (g_net_delay_head + 1) % NET_DELAY_ENTRIES;
    g_net_delay_count--;
    return n;
}

static void upload_drop()
{
    if (g_upload)
        stream_close(g_upload);
    // Forgetting the closed stream keeps a second call from closing it again.
    g_upload = nullptr;
    g_upload_ready = 0;
}

static void net_command(const uint8_t *payload, size_t length)
{
    NetCommand command;
    switch (net_parse_command(payload, length, &command)) {
    case NET_COMMAND_NO_ARCADE: g_arcade_disabled = 1; break;
    case NET_COMMAND_OFF_COURSE_BIAS: g_off_course_bias = command.value; break;
    case NET_COMMAND_OFF_COURSE_SCALE: g_off_course_scale = command.value; break;
    case NET_COMMAND_KNOCKOUT:
        for (int i = 0; i < NET_KNOCKOUT_COUNT; i++)
            g_knockout[i] = command.knockout[i];
        break;
    case NET_COMMAND_SEND_READY:
        g_upload_ready = 1;
        g_upload_next_time = g_clock;
        break;
    case NET_COMMAND_SEND_DENIED:
        message_print("Send file denied");
        upload_drop();
        break;
    default: break;
    }
}

static void net_gate_times(const uint8_t *payload, size_t length)
{
    uint32_t race_id, count;
    // Reliable messages are accepted whatever the race, so gate times of an earlier race can still
    // arrive and are dropped here.
    if (!net_parse_gate_times(payload, length, &race_id, &count) || race_id != g_net_race_id)
        return;
    for (uint32_t i = 0; i < count; i++) {
        NetGateTime entry;
        // The order of the tests matters: entry.slot may index g_bikes only after
        // net_gate_time_entry has accepted it.
        if (!net_gate_time_entry(payload, length, i, &entry) || entry.slot == g_net_slot || !g_bikes[entry.slot])
            continue;
        bike_set_gate_tick(g_bikes[entry.slot], (int)entry.gate_index, (int)entry.tick);
        bike_reset_gates(g_bikes[entry.slot], (int)entry.gate_index + 1);
    }
    standings_update();
}

static void net_reliable_handle(void *, int inner, const uint8_t *payload, size_t length)
{
    char text[NET_RECEIVE_BUFFER];
    switch (inner) {
    case NET_INNER_CHAT:
        // Chat is data: printed as it is, never used as a format.
        net_text_copy(text, sizeof text, payload, length);
        message_print(text);
        demo_write_chat(text);
        break;
    case NET_INNER_GATE: net_gate_times(payload, length); break;
    case NET_INNER_FILE: net_command(payload, length); break;
    default: break;
    }
}

static int track_folder_known(const char *name)
{
    for (int i = 0; i < g_track_count && g_track_dirs; i++)
        if (g_track_dirs[i] && strcmp(g_track_dirs[i], name) == 0)
            return 1;
    return 0;
}

// Ends the race exchange but leaves the socket alone. In this state net_server_accepts refuses
// handshake and race messages, yet still takes texts, reliable messages, acks and a disconnect.
static void net_stop()
{
    g_net_state = NET_STATE_STOPPED;
    g_net_last_send = 0;
}

static void net_race_settings(const NetServerMessage *m)
{
    g_net_race_id = m->race_id;
    g_server_time_limit_ticks = m->time_limit_ticks;
    g_server_laps = m->laps;
    g_server_start_tick = m->start_tick;
    memcpy(g_server_track_digest, m->digest, sizeof g_server_track_digest);
    g_net_last_send = 0;
    char name[256];
    size_t length = net_text_copy(name, sizeof name, m->text, m->text_length);
    // Refuses a name that was cut, holds a zero byte or is not a listed folder. Five bytes with a
    // zero in third place copy as length 5 but strlen says 2; without the test the shorter name
    // would be looked up.
    if (length != m->text_length || strlen(name) != length || !track_folder_known(name)) {
        message_printf("Can't find track '%.150s'\n", name);
        net_stop();
        return;
    }
    // name lives in this call's frame, so the global must not point at it.
    g_server_track = string_intern(name);
    g_net_state = NET_STATE_TRACK;
    for (int i = 0; i < MAX_RIDERS; i++) {
        g_entry_kind[i] = ENTRY_EMPTY;
        memset(&g_entry[i], 0, sizeof g_entry[i]);
        // Below any real tick, so that even a first state with tick 0 counts as newer in
        // net_states.
        g_entry_state_tick[i] = -1;
        g_entry_ping[i] = 0;
    }
    g_net_joined_race = MAX_RIDERS;
    // MAX_RIDERS stands for none yet and lets any valid slot be the first rider info.
    g_net_last_rider_slot = MAX_RIDERS;
    g_server_tick = 0;
    // Back at 0, this makes net_states set the client's tick from the server again.
    g_net_server_tick_seen = 0;
    g_net_gates_reported = 0;
    state_history_clear_all();
}

static void net_join(const NetServerMessage *m)
{
    char text[NET_RECEIVE_BUFFER];
    g_net_last_send = 0;
    if (g_net_slot >= MAX_RIDERS)
        return;
    g_entry_kind[g_net_slot] = ENTRY_HUMAN;
    net_text_copy(text, sizeof text, m->text, m->text_length);
    rider_info_parse(&g_entry[g_net_slot], text);
    g_net_joined_race = m->position;
    g_net_state = NET_STATE_READY;
    // Runs the whole race start from inside the tick: nothing may hold a
    // bike pointer across this call.
    if (g_net_race_start)
        g_net_race_start((int)g_server_time_limit_ticks, (int)g_server_laps);
    // Compared only after the race start has had its turn, so on a mismatch the race may already
    // be set up when the exchange is stopped.
    if (memcmp(g_track_digest, g_server_track_digest, sizeof g_server_track_digest) != 0) {
        message_printf("Client track modified - does not match server's track (%.100s)\n",
                       g_server_track ? g_server_track : "");
        net_stop();
    }
}

int64_t net_race_length_ticks()
{
    // Summed in 64 bits, so the allowance on top of the two server ticks cannot wrap.
    return (int64_t)g_server_start_tick + (int64_t)g_server_time_limit_ticks + NET_RACE_LAPS_TICKS;
}

int net_tick_plausible(uint32_t tick)
{
    // With g_tick at 1000 and a race length of 50000, ticks up to 51000 pass.
    return (int64_t)tick <= (int64_t)g_tick + net_race_length_ticks();
}

int net_echo_plausible(uint32_t echo)
{
    // An echo is compared with the client's own tick: 0, one from the future or one older than the
    // ping limit is refused.
    return echo != 0 && (int64_t)echo <= (int64_t)g_tick && (int64_t)g_tick - (int64_t)echo <= NET_PING_MAX_TICKS;
}

static void net_states(const NetServerMessage *m)
{
    // A tick further ahead than the race can last is no tick of this race:
    // taken, it would stand for every later state as the newest for good.
    if (!net_tick_plausible(m->server_tick))
        return;
    // Must come before g_tick may be replaced by the server's tick below, or the difference would
    // not be a ping. g_tick 500 with an accepted echo of 480 gives 20 ticks.
    if (net_echo_plausible(m->echo) && g_net_slot < MAX_RIDERS)
        g_entry_ping[g_net_slot] = (int32_t)((int64_t)g_tick - (int64_t)m->echo);
    for (uint32_t i = 0; i < m->state_count; i++) {
        NetStateRecord r;
        if (!net_states_record(m, i, &r) || r.slot == g_net_slot || !net_tick_plausible(r.tick))
            continue;
        // Datagrams can arrive twice or out of order, so a state must be newer than the last one
        // stored for its rider: after tick 300, both 300 and 296 are skipped.
        if (g_rider_kind[r.slot] != RIDER_REMOTE || !g_bikes[r.slot] || (int64_t)r.tick <= g_entry_state_tick[r.slot])
            continue;
        g_entry_state_tick[r.slot] = r.tick;
        g_entry_ping[r.slot] = r.ping;
        add_state_to_history(r.slot, &r.state, (int)r.tick);
    }
    if (m->states_cut)
        message_print("State packet too small");
    // Sets the client's tick only until a server tick above 0 has been seen in this race. It has
    // to stand before the next test, which raises that mark and keeps late datagrams from lowering
    // it.
    if (g_net_server_tick_seen == 0)
        g_tick = (int32_t)m->server_tick;
    if (m->server_tick > g_net_server_tick_seen) {
        g_net_server_tick_seen = m->server_tick;
        g_server_tick = m->server_tick;
    }
    // Runs once for each race, on its first clock or states message. Adding 0.5 before the cast
    // rounds to the nearest minute: 4.6 shows as 5.
    if (g_net_state != NET_STATE_RACING) {
        int minutes = (int)(g_server_time_limit_ticks * TICK_SECONDS / 60 + 0.5);
        if (g_server_time_limit_ticks == 0)
            message_printf("%d laps", (int)g_server_laps);
        else if (g_server_laps == 0)
            message_printf("%d minutes", minutes);
        else
            message_printf("%d minutes + %d laps", minutes, (int)g_server_laps);
        g_net_state = NET_STATE_RACING;
    }
}

static void net_dispatch(const uint8_t *data, size_t length)
{
    // m points into data, so its texts are copied or used before this returns.
    NetServerMessage m;
    if (!net_parse_server(data, length, &m))
        return;
    NetClientView view = {g_net_state, g_net_slot, g_net_race_id, g_net_last_rider_slot};
    if (!net_server_accepts(&m, &view))
        return;
    char text[NET_RECEIVE_BUFFER];
    switch (m.kind) {
    case NET_FULL: message_print("Server is full\n"); break;
    case NET_HELLO_REPLY:
        // net_parse_server has refused slots from MAX_RIDERS up, so this value may index the rider
        // tables.
        g_net_slot = m.slot;
        g_net_session = m.session;
        g_net_last_send = 0;
        if (m.protocol != NET_PROTOCOL_VERSION) {
            message_print("Server version does not match client version\n");
            net_stop();
        } else {
            g_net_state = NET_STATE_INFO;
        }
        break;
    case NET_RACE_SETTINGS: net_race_settings(&m); break;
    case NET_RIDER_INFO:
        net_text_copy(text, sizeof text, m.text, m.text_length);
        rider_info_parse(&g_entry[m.slot], text);
        // From now on net_server_accepts ignores this slot and lower ones, so a repeated rider
        // info has no effect.
        g_net_last_rider_slot = m.slot;
        g_net_state = NET_STATE_RIDERS;
        g_entry_kind[m.slot] = ENTRY_NETWORK;
        g_net_last_send = 0;
        break;
    case NET_JOIN_ACK: net_join(&m); break;
    case NET_CLOCK:
    case NET_STATES: net_states(&m); break;
    case NET_NEW_RACE:
        g_net_race_id = m.race_id;
        g_net_state = NET_STATE_RESTARTING;
        break;
    case NET_DISCONNECTED:
        message_print("Disconnected\n");
        net_reset();
        break;
    case NET_TEXT:
        net_text_copy(text, sizeof text, m.text, m.text_length);
        message_print(text);
        net_stop();
        break;
    case NET_RELIABLE: {
        uint8_t ack[NET_SHORT_BYTES];
        // Acknowledged even when the channel finds it old: a repeat may mean that the earlier ack
        // was lost.
        net_send(ack, net_build_ack(ack, sizeof ack, g_net_slot, g_net_session, m.sequence));
        net_reliable_receive(&g_net_channel, &m, net_reliable_handle, nullptr);
        break;
    }
    case NET_ACK: net_reliable_acked(&g_net_channel, m.sequence); break;
    default: break;  // kind 13 and anything else: ignored
    }
}

void net_receive()
{
    uint8_t buffer[NET_RECEIVE_BUFFER];
    // Cleared first, so the check at the end cannot print an error left from an earlier call.
    g_socket_error = nullptr;
    // The socket is tested on each round because handling a datagram can end the connection.
    for (int i = 0; i < NET_RECEIVE_ROUNDS && g_net_socket >= 0; i++) {
        HostNetAddress from;
        int n = net_next_datagram(buffer, &from);
        if (n < 0)
            break;
        // A datagram from elsewhere is skipped unread but still uses up one of the rounds.
        if (!net_address_equal(&from, &g_net_server_addr))
            continue;
        net_dispatch(buffer, (size_t)n);
    }
    if (g_net_socket >= 0) {
        udp_error_text();
        if (g_socket_error)
            message_print(g_socket_error);
    }
}
