// Server datagrams as the client takes them, in every connection state: the
// parsers, the acceptance rules, state records, the reliable channel's
// reordering and the inner kinds (gate times, commands, rider-info text).
//
// Input: a state byte (index into the client states; bit 7: own slot known),
// a 4-byte race id, then datagrams, each a 2-byte little-endian length and
// its bytes (a short tail is taken as the last datagram).
#include "track/race_limits.h"
#include "game/net/net_protocol.h"
#include "game/race/rider_info.h"

#include <cstring>

// Keeps a small model of the client, a NetClientView plus a reliable channel, and plays a sequence
// of datagrams through it. Each one is parsed, then judged against the view, and only an accepted
// one changes the state, slot or race id that later ones are judged by. Reliable payloads come
// back through fuzz_handle, which runs the parser for their inner kind. A broken bound traps at
// once.
static const int STATES[] = {NET_STATE_CONTACTING, NET_STATE_INFO,   NET_STATE_TRACK,      NET_STATE_RIDERS,
                             NET_STATE_READY,      NET_STATE_RACING, NET_STATE_RESTARTING, NET_STATE_STOPPED};

static void check(int ok)
{
    if (!ok)
        __builtin_trap();
}

// Static, so an entry is parsed over whatever earlier datagrams and inputs left in it.
static RiderEntry g_fuzz_entries[MAX_RIDERS];

static void fuzz_handle(void *, int inner, const uint8_t *payload, size_t length)
{
    check(length < NET_MAX_DATAGRAM);
    if (inner == NET_INNER_GATE) {
        uint32_t race_id, count;
        if (net_parse_gate_times(payload, length, &race_id, &count)) {
            check(NET_GATE_TIMES_HEADER + (uint64_t)count * NET_GATE_TIMES_ENTRY <= length);
            // Asks for one entry past the stated count on purpose: with a count of 3, indexes 0 to
            // 3 are tried. The cap of 200 bounds the work.
            for (uint32_t i = 0; i <= count && i < 200; i++) {
                NetGateTime entry;
                if (net_gate_time_entry(payload, length, i, &entry))
                    check(entry.slot < MAX_RIDERS && entry.gate_index <= NET_GATE_INDEX_MAX);
            }
        }
    } else if (inner == NET_INNER_FILE) {
        NetCommand command;
        net_parse_command(payload, length, &command);
        // The parse result is ignored, so even a refused command must leave its fields in range.
        check(command.value >= 0 && command.value <= NET_OFF_COURSE_BIAS_MAX);
        for (int i = 0; i < NET_KNOCKOUT_COUNT; i++)
            check(command.knockout[i] >= 0 && command.knockout[i] <= NET_KNOCKOUT_MAX);
    } else if (inner == NET_INNER_CHAT) {
        char text[NET_RECEIVE_BUFFER];
        check(net_text_copy(text, sizeof text, payload, length) < sizeof text);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    NetClientView view;
    view.state = STATES[data[0] & 7];
    // With a first byte of 0x95 the state index is 5 (racing) and the slot is 2; without bit 7,
    // MAX_RIDERS stands for no slot.
    view.slot = (data[0] & 0x80) ? (data[0] >> 3 & 15) : MAX_RIDERS;
    view.race_id = net_get_u32(data + 1);
    view.last_rider_slot = MAX_RIDERS;
    NetReliable channel = {};
    size_t at = 5;
    for (int round = 0; at < size && round < 64; round++) {
        size_t n = size - at;
        if (n >= 2) {
            size_t stated = (size_t)data[at] | ((size_t)data[at + 1] << 8);
            at += 2;
            n = size - at;
            // A stated length beyond the input is cut to what remains: 300 stated with 8 bytes
            // left gives 8.
            if (stated < n)
                n = stated;
        } else {
            // One leftover byte cannot hold a length, so it is consumed and an empty datagram ends
            // the loop.
            at = size;
            n = 0;
        }
        // The client reads into its own buffer, as a datagram arrives.
        uint8_t datagram[NET_RECEIVE_BUFFER];
        // Only the copy is capped; the position still advances by the full n, keeping the next
        // length prefix aligned.
        size_t length = n < NET_MAX_DATAGRAM ? n : NET_MAX_DATAGRAM;
        memcpy(datagram, data + at, length);
        at += n;
        NetServerMessage m;
        if (!net_parse_server(datagram, length, &m))
            continue;
        // Text is a tail pointing into this round's buffer, so it must end exactly where the
        // datagram does.
        if (m.text)
            check(m.text >= datagram && m.text + m.text_length == datagram + length);
        if (!net_server_accepts(&m, &view))
            continue;
        char text[NET_RECEIVE_BUFFER];
        switch (m.kind) {
        case NET_HELLO_REPLY:
            check(m.slot < MAX_RIDERS);
            view.slot = m.slot;
            view.state = NET_STATE_INFO;
            break;
        case NET_RACE_SETTINGS:
            view.race_id = m.race_id;
            view.state = NET_STATE_TRACK;
            view.last_rider_slot = MAX_RIDERS;
            break;
        case NET_RIDER_INFO:
            check(m.slot < MAX_RIDERS);
            net_text_copy(text, sizeof text, m.text, m.text_length);
            rider_info_parse(&g_fuzz_entries[m.slot], text);
            view.last_rider_slot = m.slot;
            view.state = NET_STATE_RIDERS;
            break;
        case NET_JOIN_ACK:
            check(m.position <= MAX_RIDERS);
            net_text_copy(text, sizeof text, m.text, m.text_length);
            // Indexed by the view's own slot, since the slot comes from an earlier reply or the
            // first byte; acceptance has to imply it is known.
            rider_info_parse(&g_fuzz_entries[view.slot], text);
            view.state = NET_STATE_READY;
            break;
        case NET_STATES:
            // Widened to 64 bits so a huge count cannot wrap and pass.
            check(NET_STATES_HEADER + (uint64_t)m.state_count * NET_STATES_RECORD <= length);
            for (uint32_t i = 0; i < m.state_count; i++) {
                NetStateRecord record;
                if (net_states_record(&m, i, &record))
                    check(record.slot < MAX_RIDERS);
            }
            view.state = NET_STATE_RACING;
            break;
        case NET_CLOCK: view.state = NET_STATE_RACING; break;
        case NET_NEW_RACE:
            view.race_id = m.race_id;
            view.state = NET_STATE_RESTARTING;
            break;
        case NET_RELIABLE:
            // The channel outlives the round, so a datagram held for reordering can be delivered
            // by a later one.
            net_reliable_receive(&channel, &m, fuzz_handle, 0);
            check(channel.reorder_count <= NET_REORDER_MAX);
            break;
        case NET_ACK: net_reliable_acked(&channel, m.sequence); break;
        default: break;
        }
    }
    net_reliable_reset(&channel);
    return 0;
}
