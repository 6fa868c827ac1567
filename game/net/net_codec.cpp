// Builders of the client's datagrams and parsers of the server's.
#include "game/net/net_protocol.h"

#include "track/race_limits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns the client's messages into datagram bytes and the server's datagrams into plain records,
// keeping no state between calls. Numbers travel lowest byte first and are assembled by shifts, so
// neither the machine's byte order nor alignment matters. Builders given a capacity test it before
// writing and return 0 rather than a partial datagram. On the way in, net_parse_server comes
// first; net_server_accepts then weighs its record against the client's state, and the smaller
// parsers read what is inside. The record points into the datagram, so those bytes must outlive
// it.
uint32_t net_get_u32(const uint8_t *p)
{
    // The casts come before the shifts: a byte promoted to int and shifted by 24 would run into
    // the sign bit from 0x80 up. Bytes 10 27 00 00 (hex) read as 0x2710, or 10000.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void net_put_u32(uint8_t *p, uint32_t v)
{
    // Each cast keeps the low byte of what the shift leaves: 0x01020304 goes out as 04 03 02 01.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Needs no cast before the shift, unlike the 32-bit reader: the largest result, 65535, fits an
// int.
uint16_t net_get_u16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Kind, own slot and session: the start of every message after the hello.
static void net_put_header(uint8_t *out, int kind, uint32_t slot, uint32_t session)
{
    // Fills bytes 0 to 8 and tests no capacity, so the builders check theirs first and put their
    // own fields from byte 9 on.
    out[0] = (uint8_t)kind;
    net_put_u32(out + 1, slot);
    net_put_u32(out + 5, session);
}

size_t net_build_hello(uint8_t *out, size_t cap, int password_set)
{
    if (cap < NET_HELLO_BYTES)
        return 0;
    // Bytes 2 to 8 are set by no line below; clearing them keeps leftovers of the caller's buffer
    // out of the datagram.
    memset(out, 0, NET_HELLO_BYTES);
    out[0] = NET_HELLO;
    out[1] = password_set ? 1 : 0;
    net_put_u32(out + 9, NET_CLIENT_VERSION);
    return NET_HELLO_BYTES;
}

size_t net_build_client_info(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, const uint8_t proof[4],
                             const char *text, size_t text_length)
{
    // The text length is tested first, so the sum in the second test stays small and cannot wrap.
    // The longest text gives 41 + 982 = 1023 bytes, just NET_MAX_DATAGRAM.
    if (text_length > NET_CLIENT_INFO_TEXT_MAX || cap < NET_CLIENT_INFO_HEADER + text_length)
        return 0;
    // With a null proof bytes 9 to 12 stay zero, the same four bytes net_password_proof gives for
    // an empty password. Bytes 13 to 40 go out as zero either way.
    memset(out, 0, NET_CLIENT_INFO_HEADER);
    net_put_header(out, NET_CLIENT_INFO, slot, session);
    if (proof)
        memcpy(out + 9, proof, 4);
    // memcpy must not be given a null pointer even for zero bytes, so an empty text skips it.
    if (text_length)
        memcpy(out + NET_CLIENT_INFO_HEADER, text, text_length);
    return NET_CLIENT_INFO_HEADER + text_length;
}

// The shape shared by the 13-byte messages: the header, then one number in bytes 9 to 12. Its
// meaning depends on the kind: a race id, a reliable sequence or, for a restart request, the
// constant 1.
static size_t net_build_three(uint8_t *out, size_t cap, int kind, uint32_t slot, uint32_t session, uint32_t value)
{
    if (cap < NET_SHORT_BYTES)
        return 0;
    net_put_header(out, kind, slot, session);
    net_put_u32(out + 9, value);
    return NET_SHORT_BYTES;
}

size_t net_build_track_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id)
{
    return net_build_three(out, cap, NET_TRACK_ACK, slot, session, race_id);
}

size_t net_build_rider_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id,
                           uint32_t last_rider_slot)
{
    if (cap < NET_RIDER_ACK_BYTES)
        return 0;
    net_put_header(out, NET_RIDER_ACK, slot, session);
    net_put_u32(out + 9, race_id);
    net_put_u32(out + 13, last_rider_slot);
    return NET_RIDER_ACK_BYTES;
}

size_t net_build_ready(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id)
{
    return net_build_three(out, cap, NET_READY, slot, session, race_id);
}

size_t net_build_state(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id,
                       uint32_t server_tick_seen, uint32_t tick, const BikeStateRecord *state)
{
    // The bike state starts at byte 21, so 60 bytes leave 39 for it. If BIKE_STATE_BYTES grows,
    // NET_STATE_BYTES must grow with it, or the copy runs past the room tested here.
    if (cap < NET_STATE_BYTES || !state)
        return 0;
    net_put_header(out, NET_STATE, slot, session);
    net_put_u32(out + 9, race_id);
    net_put_u32(out + 13, server_tick_seen);
    net_put_u32(out + 17, tick);
    memcpy(out + 21, state->bytes, BIKE_STATE_BYTES);
    return NET_STATE_BYTES;
}

size_t net_build_restart_request(uint8_t *out, size_t cap, uint32_t slot, uint32_t session)
{
    return net_build_three(out, cap, NET_RESTART_REQUEST, slot, session, 1);
}

size_t net_build_restart_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t race_id)
{
    return net_build_three(out, cap, NET_RESTART_ACK, slot, session, race_id);
}

size_t net_build_disconnect(uint8_t *out, size_t cap, uint32_t slot, uint32_t session)
{
    if (cap < NET_DISCONNECT_BYTES)
        return 0;
    net_put_header(out, NET_DISCONNECT, slot, session);
    return NET_DISCONNECT_BYTES;
}

size_t net_build_reliable(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t sequence, int inner,
                          const void *payload, size_t payload_length)
{
    // The inner kind travels in one byte, so values outside 0 to 255 are refused; the cast below
    // would send 256 as 0.
    if (payload_length > NET_RELIABLE_PAYLOAD_MAX || cap < NET_RELIABLE_HEADER + payload_length || inner < 0 ||
        inner > 255)
        return 0;
    net_put_header(out, NET_RELIABLE, slot, session);
    net_put_u32(out + 9, sequence);
    out[13] = (uint8_t)inner;
    if (payload_length)
        memcpy(out + NET_RELIABLE_HEADER, payload, payload_length);
    return NET_RELIABLE_HEADER + payload_length;
}

size_t net_build_ack(uint8_t *out, size_t cap, uint32_t slot, uint32_t session, uint32_t sequence)
{
    return net_build_three(out, cap, NET_ACK, slot, session, sequence);
}

// Makes a payload, not a datagram: no kind, slot or session, since the reliable message around it
// carries them. The 12 in the parameter is not enforced by the language; the caller must supply
// that much room.
size_t net_build_gate_report(uint8_t out[12], uint32_t race_id, uint32_t gate_index, uint32_t crossing_tick)
{
    net_put_u32(out, race_id);
    net_put_u32(out + 4, gate_index);
    net_put_u32(out + 8, crossing_tick);
    return 12;
}

// The shortest datagram of each server kind that holds its fixed fields.
static size_t net_server_minimum(int kind)
{
    // 0 marks an unknown kind, so even a message without fields counts 1 for its kind byte. The
    // numbers guard the fixed offsets read in net_parse_server: race settings end with 20 digest
    // bytes from byte 17, hence 37. A field added there needs its minimum raised here.
    switch (kind) {
    case NET_FULL: return 1;
    case NET_HELLO_REPLY: return 13;
    case NET_RACE_SETTINGS: return 37;
    case NET_RIDER_INFO: return 9;
    case NET_JOIN_ACK: return 9;
    case NET_CLOCK: return 13;
    case NET_STATES: return NET_STATES_HEADER;
    case NET_SERVER_IGNORED: return 5;
    case NET_NEW_RACE: return 5;
    case NET_DISCONNECTED: return 1;
    case NET_TEXT: return 1;
    case NET_RELIABLE: return 6;
    case NET_ACK: return 5;
    default: return 0;
    }
}

// Checks the length against the kind, then reads fields at fixed offsets. After a 0 the record may
// be partly filled and must not be used.
int net_parse_server(const uint8_t *data, size_t length, NetServerMessage *message)
{
    // net_server_accepts compares race_id whatever the kind, so fields that a kind lacks need a
    // defined value.
    memset(message, 0, sizeof *message);
    if (!data || length < 1 || length > NET_MAX_DATAGRAM)
        return 0;
    int kind = data[0];
    size_t minimum = net_server_minimum(kind);
    // Past this test the fixed reads need no length checks of their own, and the text lengths
    // below cannot wrap under zero.
    if (minimum == 0 || length < minimum)
        return 0;
    message->kind = kind;
    switch (kind) {
    case NET_HELLO_REPLY:
        message->slot = net_get_u32(data + 1);
        message->session = net_get_u32(data + 5);
        message->protocol = net_get_u32(data + 9);
        // An own slot of MAX_RIDERS or more would index every slot table.
        if (message->slot >= MAX_RIDERS)
            return 0;
        break;
    case NET_RACE_SETTINGS:
        message->race_id = net_get_u32(data + 1);
        message->time_limit_ticks = net_get_u32(data + 5);
        message->laps = net_get_u32(data + 9);
        message->start_tick = net_get_u32(data + 13);
        memcpy(message->digest, data + 17, 20);
        message->text = data + 37;
        message->text_length = length - 37;
        // Two values below 2^30 add up to less than 2^31, so their sum still fits a signed 32-bit
        // tick.
        if (message->time_limit_ticks >= NET_TICK_LIMIT || message->start_tick >= NET_TICK_LIMIT)
            return 0;
        break;
    case NET_RIDER_INFO:
        message->race_id = net_get_u32(data + 1);
        message->slot = net_get_u32(data + 5);
        message->text = data + 9;
        message->text_length = length - 9;
        if (message->slot >= MAX_RIDERS)
            return 0;
        break;
    case NET_JOIN_ACK:
        message->race_id = net_get_u32(data + 1);
        message->position = net_get_u32(data + 5);
        // Any position beyond the slots means watching, as MAX_RIDERS does.
        if (message->position > MAX_RIDERS)
            message->position = MAX_RIDERS;
        message->text = data + 9;
        message->text_length = length - 9;
        break;
    case NET_CLOCK:
        // Same first fields as NET_STATES. state_count stays 0 from the clearing, so net_states
        // can treat a clock as a states message without records.
        message->race_id = net_get_u32(data + 1);
        message->server_tick = net_get_u32(data + 5);
        message->echo = net_get_u32(data + 9);
        if (message->server_tick >= NET_TICK_LIMIT)
            return 0;
        break;
    case NET_STATES: {
        message->race_id = net_get_u32(data + 1);
        message->server_tick = net_get_u32(data + 5);
        message->echo = net_get_u32(data + 9);
        // The sent count is only a claim, so it is cut to the whole records present; 64 bits keep
        // the product from wrapping. A datagram of 111 bytes has 111 - 17 = 94 left, room for 2
        // records of 47: a count of 3 needs 141, so states_cut is 1 and state_count 2.
        uint64_t count = net_get_u32(data + 13);
        uint64_t room = (length - NET_STATES_HEADER) / NET_STATES_RECORD;
        message->states_cut = count * NET_STATES_RECORD > (uint64_t)(length - NET_STATES_HEADER);
        message->state_count = (uint32_t)(count < room ? count : room);
        message->records = data + NET_STATES_HEADER;
        if (message->server_tick >= NET_TICK_LIMIT)
            return 0;
        break;
    }
    case NET_SERVER_IGNORED: message->number = net_get_u32(data + 1); break;
    case NET_NEW_RACE: message->race_id = net_get_u32(data + 1); break;
    case NET_TEXT:
        message->text = data + 1;
        message->text_length = length - 1;
        break;
    case NET_RELIABLE:
        message->sequence = net_get_u32(data + 1);
        message->inner = data[5];
        message->text = data + 6;
        message->text_length = length - 6;
        break;
    case NET_ACK: message->sequence = net_get_u32(data + 1); break;
    default: break;
    }
    return 1;
}

int net_states_record(const NetServerMessage *message, uint32_t i, NetStateRecord *out)
{
    if (message->kind != NET_STATES || !message->records || i >= message->state_count)
        return 0;
    // Records are packed 47 bytes apart and may start at any alignment, so they are read by
    // offset, not through a struct pointer.
    const uint8_t *p = message->records + (size_t)i * NET_STATES_RECORD;
    out->slot = net_get_u16(p);
    out->ping = net_get_u16(p + 2);
    out->tick = net_get_u32(p + 4);
    memcpy(out->state.bytes, p + 8, BIKE_STATE_BYTES);
    // out is filled before it is judged and holds the refused values when this returns 0.
    return out->slot < MAX_RIDERS && out->tick < NET_TICK_LIMIT;
}

static int net_state_in(int state, int a, int b) { return state == a || state == b; }

// Decides from message and view alone and changes nothing. It also stops repeated handshake
// datagrams: once a message has moved the client on, a second copy no longer finds a state that
// takes it.
int net_server_accepts(const NetServerMessage *message, const NetClientView *view)
{
    int slot_known = view->slot < MAX_RIDERS;
    int same_race = message->race_id == view->race_id;
    switch (message->kind) {
    case NET_FULL:
    case NET_DISCONNECTED:
    case NET_TEXT:
    case NET_RELIABLE:
    case NET_ACK: return 1;
    case NET_HELLO_REPLY: return view->state == NET_STATE_CONTACTING;
    case NET_RACE_SETTINGS:
        // With no race known yet, the settings may name any race. While restarting, net_dispatch
        // has already stored the new race's id, so only settings for that race pass.
        return slot_known && net_state_in(view->state, NET_STATE_INFO, NET_STATE_RESTARTING) &&
               (view->race_id == 0 || same_race);
    case NET_RIDER_INFO:
        // Slots must come in rising order, gaps allowed: after slot 3, slot 5 is taken and a
        // repeated 3 is ignored. This is needed because the state stays RIDERS from one rider to
        // the next.
        return slot_known && net_state_in(view->state, NET_STATE_TRACK, NET_STATE_RIDERS) && same_race &&
               message->slot < MAX_RIDERS &&
               (view->last_rider_slot >= MAX_RIDERS || message->slot > view->last_rider_slot);
    case NET_JOIN_ACK:
        // TRACK is accepted as well, so a join may follow the settings with no rider info between
        // them.
        return slot_known && net_state_in(view->state, NET_STATE_TRACK, NET_STATE_RIDERS) && same_race;
    case NET_CLOCK:
    case NET_STATES:
        // READY must be included: the first clock or states message is what moves the client from
        // there to RACING.
        return slot_known && net_state_in(view->state, NET_STATE_READY, NET_STATE_RACING) && same_race;
    case NET_SERVER_IGNORED: return net_state_in(view->state, NET_STATE_READY, NET_STATE_RACING);
    case NET_NEW_RACE:
        // Race ids have to grow: with race 7 in view, 8 begins a restart and a late message for 7
        // does nothing.
        return slot_known && net_state_in(view->state, NET_STATE_READY, NET_STATE_RACING) &&
               message->race_id > view->race_id;
    default: return 0;
    }
}

size_t net_text_copy(char *buffer, size_t size, const uint8_t *text, size_t length)
{
    // Without this, size - 1 would wrap to the largest size_t and the copy would run past the
    // buffer.
    if (size == 0)
        return 0;
    size_t n = length < size - 1 ? length : size - 1;
    if (n)
        memcpy(buffer, text, n);
    buffer[n] = 0;
    // A result below length tells the caller that the text was cut; net_race_settings uses this to
    // refuse a shortened track name.
    return n;
}

int net_parse_gate_times(const uint8_t *payload, size_t length, uint32_t *race_id, uint32_t *count)
{
    if (!payload || length < NET_GATE_TIMES_HEADER)
        return 0;
    *race_id = net_get_u32(payload);
    // The count is cut to the entries present, as for states but with no flag for it: 32 bytes
    // hold (32 - 8) / 12 = 2 entries, so a sent 5 becomes 2.
    uint64_t sent = net_get_u32(payload + 4);
    uint64_t room = (length - NET_GATE_TIMES_HEADER) / NET_GATE_TIMES_ENTRY;
    *count = (uint32_t)(sent < room ? sent : room);
    return 1;
}

int net_gate_time_entry(const uint8_t *payload, size_t length, uint32_t i, NetGateTime *out)
{
    uint32_t race_id, count;
    // Reads the header again for each entry, so i is tested against the clamped count and the
    // offset below stays inside the payload.
    if (!net_parse_gate_times(payload, length, &race_id, &count) || i >= count)
        return 0;
    const uint8_t *p = payload + NET_GATE_TIMES_HEADER + (size_t)i * NET_GATE_TIMES_ENTRY;
    out->slot = net_get_u32(p);
    out->gate_index = net_get_u32(p + 4);
    out->tick = net_get_u32(p + 8);
    // These limits let net_gate_times cast both numbers to int, and add 1 to the gate index,
    // without overflow.
    return out->slot < MAX_RIDERS && out->gate_index <= NET_GATE_INDEX_MAX && out->tick < NET_TICK_LIMIT;
}

// The same six characters as isspace in the C locale, but also defined for negative char values,
// which isspace must not be given.
static int net_is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The word at the start of text (after blanks), followed by a blank or the end:
// the rest after it, or null.
static const char *net_word(const char *text, const char *word)
{
    while (net_is_blank(*text))
        text++;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return 0;
    // Keeps a longer word from matching: "knockouts" is not "knockout".
    if (text[n] != 0 && !net_is_blank(text[n]))
        return 0;
    return text + n;
}

// "word %f": the literal word, then a number after optional blanks.
static int net_word_number(const char *text, const char *word, double *value)
{
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return 0;
    const char *p = text + n;
    while (net_is_blank(*p))
        p++;
    char *end = 0;
    double v = strtod(p, &end);
    // end == p means no number was there. The second test refuses infinity and NaN, including a
    // number too large for a double, which strtod returns as infinity.
    if (end == p || !std::isfinite(v))
        return 0;
    *value = v;
    return 1;
}

// NaN fails both comparisons and would come out unchanged; net_word_number has to rule it out
// beforehand.
static double net_clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Tries the commands in turn. no_arcade and sendready must be the whole text, while senddenied may
// follow blanks and have more words after it.
int net_parse_command(const uint8_t *text, size_t length, NetCommand *out)
{
    memset(out, 0, sizeof *out);
    char buffer[NET_RECEIVE_BUFFER];
    net_text_copy(buffer, sizeof buffer, text, length);
    // A text with a zero byte inside ends there, as the terminated copy reads.
    double value = 0;
    if (strcmp(buffer, "no_arcade") == 0) {
        out->kind = NET_COMMAND_NO_ARCADE;
    } else if (strcmp(buffer, "sendready") == 0) {
        out->kind = NET_COMMAND_SEND_READY;
    } else if (net_word_number(buffer, "off_course_bias", &value)) {
        out->kind = NET_COMMAND_OFF_COURSE_BIAS;
        out->value = net_clamp(value, 0.0, NET_OFF_COURSE_BIAS_MAX);
    } else if (net_word_number(buffer, "off_course_scale", &value)) {
        out->kind = NET_COMMAND_OFF_COURSE_SCALE;
        out->value = net_clamp(value, 0.0, NET_OFF_COURSE_SCALE_MAX);
    } else if (const char *rest = net_word(buffer, "knockout")) {
        out->kind = NET_COMMAND_KNOCKOUT;
        // A missing or unreadable number repeats the one before it, starting from 0. "knockout 8
        // 4" gives 8, then 4 for the other fifteen.
        long previous = 0;
        for (int i = 0; i < NET_KNOCKOUT_COUNT; i++) {
            while (net_is_blank(*rest))
                rest++;
            const char *start = rest;
            while (*rest && !net_is_blank(*rest))
                rest++;
            long v = previous;
            if (rest > start) {
                char token[32];
                size_t n = (size_t)(rest - start) < sizeof token - 1 ? (size_t)(rest - start) : sizeof token - 1;
                memcpy(token, start, n);
                token[n] = 0;
                char *end = 0;
                long read = strtol(token, &end, 10);
                // The token must be a number to its last character, so "12a" is refused. One of 32
                // characters or more was cut to 31, no longer matches n and is refused as well.
                // Accepted numbers are clamped: -5 becomes 0 and 2000 becomes 1280.
                if (end != token && *end == 0 && (size_t)(rest - start) == n)
                    v = read < 0 ? 0 : read > NET_KNOCKOUT_MAX ? NET_KNOCKOUT_MAX : read;
            }
            out->knockout[i] = (int32_t)v;
            previous = v;
        }
    } else if (net_word(buffer, "senddenied")) {
        out->kind = NET_COMMAND_SEND_DENIED;
    }
    return out->kind;
}
