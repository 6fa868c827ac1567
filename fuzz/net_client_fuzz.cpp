// The client's receive path as a hostile server drives it: net_tick with its
// delay queue, the sender check, every state's reactions, the reliable
// channel, gate times on bikes, commands and rider-info text, over an
// in-memory transport.
//
// Input: a mode byte (low 3 bits: the client state to start in; bit 3: own
// slot known; bit 4: fake lag; bit 5: fake loss; bit 6: remote bikes in slots
// 1 and 2), then datagrams, each a 2-byte little-endian length (top bit: from
// a stranger) and its bytes. Every datagram is followed by one client tick.
#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/services.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/net/net_client.h"
#include "game/net/net_socket.h"

#include <cstring>

static const int STATES[] = {NET_STATE_CONTACTING, NET_STATE_INFO,   NET_STATE_TRACK,      NET_STATE_RIDERS,
                             NET_STATE_READY,      NET_STATE_RACING, NET_STATE_RESTARTING, NET_STATE_STOPPED};
static const char *TRACKS[] = {"dunes", "canyon"};
static const HostNetAddress SERVER = {0x7f000001u, 19800};
static const HostNetAddress STRANGER = {0x7f000001u, 19801};

static const uint8_t *g_in;
static size_t g_in_left;
static int g_pending = -1;  // length of the datagram waiting, -1 = none
static int g_pending_stranger;
static const uint8_t *g_pending_data;
static Bike g_fuzz_bikes[3];

static void check(int ok)
{
    if (!ok)
        __builtin_trap();
}

static int fake_open() { return 3; }
static int fake_send(int, const void *, size_t length, const HostNetAddress *) { return (int)length; }
static int fake_receive(int, void *buffer, size_t size, HostNetAddress *from)
{
    if (g_pending < 0)
        return -1;
    size_t n = (size_t)g_pending < size ? (size_t)g_pending : size;
    memcpy(buffer, g_pending_data, n);
    *from = g_pending_stranger ? STRANGER : SERVER;
    g_pending = -1;
    return (int)n;
}
static void fake_close(int) {}
static int fake_resolve(const char *, uint16_t port, HostNetAddress *address)
{
    address->ipv4 = SERVER.ipv4;
    address->port = port;
    return 1;
}
static const char *fake_error() { return nullptr; }
static const NetSocketOps FAKE_OPS = {fake_open, fake_send, fake_receive, fake_close, fake_resolve, fake_error};

static void fake_encode(const Bike *, BikeStateRecord *out) { memset(out, 0, sizeof *out); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static int once;
    if (!once) {
        once = 1;
        g_cfg_message_lines = 8;
    }
    g_net_socket_ops = &FAKE_OPS;
    g_net_state_encode = fake_encode;
    g_stock_shapes_ok = 1;
    g_track_dirs = TRACKS;
    g_track_count = 2;
    net_reset();
    int mode = data[0];
    g_fake_lag = (mode & 16) ? 0.01f : 0;
    g_fake_loss = (mode & 32) ? 30 : 0;
    g_connect_address = "server:19800";
    g_clock = 10;
    g_tick = 1;
    net_tick();  // connects
    check(g_net_socket >= 0);
    g_net_state = STATES[mode & 7];
    if (mode & 8) {
        g_net_slot = 0;
        g_net_race_id = 1;
        g_net_joined_race = 0;
    }
    for (int i = 0; i < 3; i++) {
        memset((void *)&g_fuzz_bikes[i], 0, sizeof g_fuzz_bikes[i]);
        grow_array_init(&g_fuzz_bikes[i].gates.crossing_ticks, (int)sizeof(int32_t));
        if (mode & 64) {
            g_bikes[i] = &g_fuzz_bikes[i];
            g_rider_kind[i] = i == 0 ? RIDER_LOCAL : RIDER_REMOTE;
        }
    }
    g_in = data + 1;
    g_in_left = size - 1;
    while (g_in_left > 0 && g_net_socket >= 0) {
        size_t n;
        int stranger = 0;
        if (g_in_left >= 2) {
            unsigned word = g_in[0] | (unsigned)g_in[1] << 8;
            stranger = (word & 0x8000) != 0;
            n = word & 0x7fff;
            g_in += 2;
            g_in_left -= 2;
            if (n > g_in_left)
                n = g_in_left;
        } else {
            n = g_in_left;
        }
        g_pending = (int)n;
        g_pending_data = g_in;
        g_pending_stranger = stranger;
        g_in += n;
        g_in_left -= n;
        g_clock += 1.0 / 128;
        g_tick++;
        net_tick();
        g_pending = -1;
        check(g_net_slot <= MAX_RIDERS);
        check(g_net_channel.reorder_count <= NET_REORDER_MAX);
        for (int i = 0; i < 3; i++)
            check(g_fuzz_bikes[i].gates.crossing_ticks.count <= NET_GATE_INDEX_MAX + 1);
    }
    net_reset();
    for (int i = 0; i < 3; i++) {
        g_bikes[i] = nullptr;
        g_rider_kind[i] = RIDER_LOCAL;
        grow_array_free(&g_fuzz_bikes[i].gates.crossing_ticks);
    }
    message_ring_clear();
    return 0;
}
