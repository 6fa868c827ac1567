// The client's connection globals, the per-tick entry and leaving.
#include "game/net/net_client.h"

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "game/net/net_socket.h"

#include <cstring>

// Keeps the connection to the race server in globals and moves it along from net_tick. With
// g_connect_address set, a tick opens the socket if needed, receives, continues an upload and
// sends a due reliable message. It then either repeats the message of the current g_net_state or,
// once racing, reports gates, bike state and changed rider info. Resetting puts the connection
// globals back to offline and clears the address, so nothing more happens until a new one is set.
int g_entry_kind[MAX_RIDERS];
RiderEntry g_entry[MAX_RIDERS];
int64_t g_entry_state_tick[MAX_RIDERS];
int32_t g_entry_ping[MAX_RIDERS];

HostNetAddress g_net_server_addr;
int g_net_socket = -1;
int g_net_state = NET_STATE_CONTACTING;
uint32_t g_net_slot = MAX_RIDERS;
uint32_t g_net_session;
uint32_t g_net_race_id;
uint32_t g_net_joined_race = MAX_RIDERS;
uint32_t g_net_last_rider_slot = MAX_RIDERS;
uint32_t g_server_time_limit_ticks;
uint32_t g_server_laps;
uint32_t g_server_start_tick;
const char *g_server_track;
uint8_t g_server_track_digest[20];
uint32_t g_server_tick;
uint32_t g_net_server_tick_seen;
int g_net_gates_reported;
double g_net_last_send;
// The least g_clock time between two repeats of a state's message; net_reset leaves it as it is.
double g_net_resend_interval = 1.0;
NetReliable g_net_channel;
int g_net_info_changed;


Stream *g_upload;
char g_upload_name[1024];
int g_upload_ready;
double g_upload_next_time;

void (*g_net_race_start)(int time_limit_ticks, int laps);
// May stay null, which net_racing takes as nobody editing.
int (*g_net_info_editing)();
void (*g_net_state_encode)(const Bike *bike, BikeStateRecord *out) = bike_state_encode;

// An empty datagram is refused like a missing socket, so a builder that returned 0 bytes leads to
// -1 and nothing is sent.
int net_send(const uint8_t *data, size_t length)
{
    if (g_net_socket < 0 || length == 0)
        return -1;
    int sent = udp_send(g_net_socket, data, length, &g_net_server_addr);
    if (sent < 0) {
        udp_error_text();
        if (g_socket_error)
            message_printf("sendto error (%.100s)", g_socket_error);
    }
    return sent;
}

int net_queue_reliable(int inner, const void *payload, size_t length)
{
    if (g_net_socket < 0) {
        message_print("Not connected to server");
        return 0;
    }
    // A payload that is too long is cut to the limit and still queued, so callers that need all of
    // it must check the length themselves.
    if (length > NET_RELIABLE_PAYLOAD_MAX)
        length = NET_RELIABLE_PAYLOAD_MAX;
    return net_reliable_queue(&g_net_channel, g_net_slot, g_net_session, inner, payload, length);
}

// Can be called with no upload running. It leaves g_upload_name alone, because upload_tick still
// sends that after stopping.
static void upload_stop()
{
    if (g_upload)
        stream_close(g_upload);
    g_upload = nullptr;
    g_upload_ready = 0;
}

// Closes without telling the server; net_leave is the way to say goodbye first. MAX_RIDERS stands
// for "none" in the slot fields because 0 is a real slot.
void net_reset()
{
    if (g_net_socket >= 0)
        udp_close(g_net_socket);
    g_net_socket = -1;
    g_net_slot = MAX_RIDERS;
    g_server_start_tick = 0;
    // Without this the next net_tick would see an address and no socket, and connect again.
    g_connect_address = nullptr;
    g_server_tick = 0;
    g_net_server_tick_seen = 0;
    g_net_gates_reported = 0;
    g_net_state = NET_STATE_CONTACTING;
    g_net_session = 0;
    g_net_race_id = 0;
    g_server_time_limit_ticks = 0;
    g_server_laps = 0;
    g_net_last_send = 0;
    g_net_joined_race = MAX_RIDERS;
    g_net_last_rider_slot = MAX_RIDERS;
    g_net_info_changed = 0;
    g_arcade_disabled = 0;
    // The server can change these two during a connection, so they go back to their values for
    // offline play.
    g_off_course_bias = 10.0f;
    g_off_course_scale = 1.5f;
    // Messages still queued belong to the old slot and session and must not go out on the next
    // connection.
    net_reliable_reset(&g_net_channel);
    net_delay_queue_clear();
    upload_stop();
}

void net_leave()
{
    // The message has to be built and sent before net_reset, which wipes the slot, the session and
    // the socket it needs.
    if (g_net_socket >= 0) {
        uint8_t out[NET_DISCONNECT_BYTES];
        size_t n = net_build_disconnect(out, sizeof out, g_net_slot, g_net_session);
        // A failed send has said why; the client is reset either way.
        if (net_send(out, n) >= 0)
            message_print("Disconnecting\n");
    }
    net_reset();
}

// Starts a connection: the stock-shape check, the address, the socket and
// the first HELLO. 0 when it failed (g_connect_address is cleared).
static int net_connect()
{
    if (!g_stock_shapes_ok) {
        message_print("Fixed file mismatch\n");
        // Each failure clears the address; otherwise net_tick would try again, and print the error
        // again, on every tick.
        g_connect_address = nullptr;
        return 0;
    }
    if (!udp_address_resolve(&g_net_server_addr, g_connect_address, NET_DEFAULT_PORT)) {
        message_print("Can't resolve address\n");
        g_connect_address = nullptr;
        return 0;
    }
    int socket = udp_socket_open();
    if (socket < 0) {
        message_print("Can't create socket\n");
        g_connect_address = nullptr;
        return 0;
    }
    g_net_socket = socket;
    g_net_state = NET_STATE_CONTACTING;
    g_net_slot = MAX_RIDERS;
    g_net_session = 0;
    g_net_race_id = 0;
    g_net_last_rider_slot = MAX_RIDERS;
    g_net_joined_race = MAX_RIDERS;
    // The first HELLO goes out below, so net_repeat waits a full interval before sending another.
    g_net_last_send = g_clock;
    uint8_t out[NET_HELLO_BYTES];
    // HELLO is told only whether a password is set; the proof made from it goes with the client
    // info.
    size_t n = net_build_hello(out, sizeof out, g_server_password && g_server_password[0]);
    message_print("Contacting server\n");
    net_send(out, n);
    return 1;
}

// Sends 256 bytes at a time, at least 0.25 apart on g_clock, until a read comes up short. A
// 600-byte file goes as 256, 256 and 88; one of 512 bytes needs a third, empty read to find its
// end, and no part is queued for it. The text in g_upload_name follows the last part.
static void upload_tick()
{
    if (!g_upload_ready || g_clock < g_upload_next_time || !g_upload)
        return;
    g_upload_next_time = g_clock + 0.25;
    uint8_t part[10 + 256];
    // The prefix is exactly 10 bytes, copied without its terminator, and the file data follows
    // directly.
    memcpy(part, "sendpart -", 10);
    size_t n = stream_read(g_upload, part + 10, 256);
    if (n > 0)
        net_queue_reliable(NET_INNER_FILE, part, 10 + n);
    if (n < 256) {
        upload_stop();
        net_queue_reliable(NET_INNER_FILE, g_upload_name, strlen(g_upload_name));
    }
}

// The repeated message of the current state.
static void net_repeat()
{
    uint8_t out[NET_RECEIVE_BUFFER];
    // States without a case below leave this at 0, and nothing is sent.
    size_t n = 0;
    switch (g_net_state) {
    case NET_STATE_CONTACTING:
        message_print("Contacting server\n");
        n = net_build_hello(out, sizeof out, g_server_password && g_server_password[0]);
        break;
    case NET_STATE_INFO: {
        message_print("Sending client info\n");
        char text[NET_CLIENT_INFO_TEXT_MAX + 1];
        size_t length = client_info_text(text, sizeof text);
        uint8_t proof[4];
        net_password_proof(g_server_password, g_net_session, proof);
        n = net_build_client_info(out, sizeof out, g_net_slot, g_net_session, proof, text, length);
        memset(proof, 0, sizeof proof);
        // The message just built holds the current info, so an earlier change needs no separate
        // NET_INNER_INFO.
        g_net_info_changed = 0;
        break;
    }
    case NET_STATE_TRACK:
        message_print("Sending track acknowledgment\n");
        n = net_build_track_ack(out, sizeof out, g_net_slot, g_net_session, g_net_race_id);
        break;
    case NET_STATE_RIDERS:
        message_printf("Sending bike acknowledgment %d\n", (int)g_net_last_rider_slot);
        n = net_build_rider_ack(out, sizeof out, g_net_slot, g_net_session, g_net_race_id, g_net_last_rider_slot);
        break;
    case NET_STATE_READY: n = net_build_ready(out, sizeof out, g_net_slot, g_net_session, g_net_race_id); break;
    case NET_STATE_RESTARTING:
        message_print("Sending restart\n");
        n = net_build_restart_ack(out, sizeof out, g_net_slot, g_net_session, g_net_race_id);
        break;
    case NET_STATE_STOPPED:
        message_print("Disconnecting\n");
        n = net_build_disconnect(out, sizeof out, g_net_slot, g_net_session);
        break;
    default: break;
    }
    if (n)
        net_send(out, n);
    memset(out, 0, sizeof out);
}

static void net_racing()
{
    // Null when no slot has been given or the slot has no bike yet; gate and state reports are
    // then skipped.
    Bike *bike = g_net_slot < MAX_RIDERS ? g_bikes[g_net_slot] : nullptr;
    int in_race = g_net_joined_race != MAX_RIDERS;
    if (in_race && bike) {
        int passed = bike_get_gates_passed(bike);
        if (passed != g_net_gates_reported) {
            // Stored even when it falls to 0, so that after a rewind the first gate counts as a
            // change and is reported again. Going from 4 to 5 gates reports index 4.
            g_net_gates_reported = passed;
            // A rewind to no gates has no gate to name.
            if (passed > 0) {
                uint8_t payload[NET_GATE_TIMES_ENTRY];
                int tick = bike_gate_crossing_tick(bike, passed - 1);
                net_build_gate_report(payload, g_net_race_id, (uint32_t)(passed - 1), (uint32_t)tick);
                net_queue_reliable(NET_INNER_GATE, payload, sizeof payload);
            }
        }
        // Sent on every fourth tick as a plain datagram, not through the reliable queue: a lost
        // state is replaced by the next one.
        if ((g_tick & 3) == 0 && g_net_state_encode) {
            BikeStateRecord state;
            g_net_state_encode(bike, &state);
            uint8_t out[NET_STATE_BYTES];
            size_t n = net_build_state(out, sizeof out, g_net_slot, g_net_session, g_net_race_id,
                                       g_net_server_tick_seen, (uint32_t)g_tick, &state);
            net_send(out, n);
        }
    }
    // While the rider info is being edited the flag stays set, so the change goes out once editing
    // ends. This runs in warm-up too, as it is outside the race test.
    if (g_net_info_changed && !(g_net_info_editing && g_net_info_editing())) {
        char text[NET_RELIABLE_PAYLOAD_MAX + 1];
        size_t length = client_info_text(text, sizeof text);
        net_queue_reliable(NET_INNER_INFO, text, length);
        g_net_info_changed = 0;
    }
}

void net_tick()
{
    if (!g_connect_address)
        return;
    if (g_net_socket < 0 && !net_connect())
        return;
    // Counts the server's clock forward locally between its messages; 0 means no tick is known yet
    // and must stay 0. It comes before net_receive so that a newly received value isn't advanced
    // in the same tick.
    if (g_server_tick > 0)
        g_server_tick++;
    net_receive();
    // Receiving can end the connection, so the socket is tested again before anything is sent.
    if (g_net_socket < 0)
        return;
    upload_tick();
    // At most one reliable message goes out per tick, in whatever state the connection is.
    const ReliableMessage *due = net_reliable_due(&g_net_channel, g_clock);
    if (due)
        net_send(due->datagram, (size_t)due->length);
    if (g_net_state != NET_STATE_RACING) {
        if (g_clock < g_net_last_send + g_net_resend_interval)
            return;
        g_net_last_send = g_clock;
        net_repeat();
        return;
    }
    net_racing();
}
