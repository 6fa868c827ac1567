// The loopback race server.
#include "tests/game/net/net_loopback_server.h"

#include "track/race_limits.h"

#include <cstring>

// Plays the server's half of a race session over UDP, keeping what it learns in LoopServer so
// tests can inspect it. Builders turn values into byte vectors; loop_server_poll drains the socket
// into loop_handle, then sends timed states and due reliable messages. A hello creates a client,
// an accepted password proof brings the race settings, and acknowledgements walk the preset riders
// one by one until the join, after which states are answered with states. Replies, timed sends and
// repeats all pass through loop_server_send, where loss is simulated. loop_server_open must
// succeed before the first poll.
static void put(std::vector<uint8_t> &out, uint32_t v)
{
    uint8_t b[4];
    net_put_u32(b, v);
    out.insert(out.end(), b, b + 4);
}

static void put_text(std::vector<uint8_t> &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> loop_hello_reply(uint32_t slot, uint32_t session, uint32_t protocol)
{
    std::vector<uint8_t> out = {NET_HELLO_REPLY};
    put(out, slot);
    put(out, session);
    put(out, protocol);
    return out;
}

// The fixed part is 37 bytes: the kind, four 32-bit values and the 20-byte digest. The track name
// fills the rest with no length or terminator, so a reader takes its size from the datagram's
// length.
std::vector<uint8_t> loop_race_settings(uint32_t race_id, uint32_t time_limit, uint32_t laps, uint32_t start_tick,
                                        const uint8_t digest[20], const std::string &track)
{
    std::vector<uint8_t> out = {NET_RACE_SETTINGS};
    put(out, race_id);
    put(out, time_limit);
    put(out, laps);
    put(out, start_tick);
    out.insert(out.end(), digest, digest + 20);
    put_text(out, track);
    return out;
}

std::vector<uint8_t> loop_rider_info(uint32_t race_id, uint32_t slot, const std::string &text)
{
    std::vector<uint8_t> out = {NET_RIDER_INFO};
    put(out, race_id);
    put(out, slot);
    put_text(out, text);
    return out;
}

std::vector<uint8_t> loop_join_ack(uint32_t race_id, uint32_t position, const std::string &text)
{
    std::vector<uint8_t> out = {NET_JOIN_ACK};
    put(out, race_id);
    put(out, position);
    put_text(out, text);
    return out;
}

std::vector<uint8_t> loop_clock(uint32_t race_id, uint32_t server_tick, uint32_t echo)
{
    std::vector<uint8_t> out = {NET_CLOCK};
    put(out, race_id);
    put(out, server_tick);
    put(out, echo);
    return out;
}

// stated_count is written as given and never checked against records, so a test can announce
// 0xffffffff records and send none. Honest callers pass records.size().
std::vector<uint8_t> loop_states(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                                 const std::vector<LoopStateRecord> &records, uint32_t stated_count)
{
    std::vector<uint8_t> out = {NET_STATES};
    put(out, race_id);
    put(out, server_tick);
    put(out, echo);
    put(out, stated_count);
    for (const LoopStateRecord &r : records) {
        // Slot and ping take two bytes each, low byte first: slot 0x0105 goes out as 05 01.
        out.push_back((uint8_t)r.slot);
        out.push_back((uint8_t)(r.slot >> 8));
        out.push_back((uint8_t)r.ping);
        out.push_back((uint8_t)(r.ping >> 8));
        put(out, r.tick);
        out.insert(out.end(), r.state.bytes, r.state.bytes + BIKE_STATE_BYTES);
    }
    return out;
}

std::vector<uint8_t> loop_new_race(uint32_t race_id)
{
    std::vector<uint8_t> out = {NET_NEW_RACE};
    put(out, race_id);
    return out;
}

// With empty text the result is the kind byte alone, which is how NET_FULL and NET_DISCONNECTED
// are sent.
std::vector<uint8_t> loop_text(int kind, const std::string &text)
{
    std::vector<uint8_t> out = {(uint8_t)kind};
    put_text(out, text);
    return out;
}

// A server datagram carries no slot or session, so the sequence sits at byte 1. The NET_ACK case
// reads it back from there to match the queue's head, so the two must agree on this layout.
std::vector<uint8_t> loop_reliable(uint32_t sequence, int inner, const std::string &payload)
{
    std::vector<uint8_t> out = {NET_RELIABLE};
    put(out, sequence);
    out.push_back((uint8_t)inner);
    put_text(out, payload);
    return out;
}

std::vector<uint8_t> loop_ack(uint32_t sequence)
{
    std::vector<uint8_t> out = {NET_ACK};
    put(out, sequence);
    return out;
}

// Returns a string because this is the payload of a reliable message, not a datagram: it has no
// kind byte. Two entries make 8 + 2 * 12 = 32 bytes when the stated count is honest, and the count
// is not checked here either.
std::string loop_gate_times(uint32_t race_id, uint32_t stated_count, const std::vector<NetGateTime> &entries)
{
    std::vector<uint8_t> out;
    put(out, race_id);
    put(out, stated_count);
    for (const NetGateTime &e : entries) {
        put(out, e.slot);
        put(out, e.gate_index);
        put(out, e.tick);
    }
    return std::string(out.begin(), out.end());
}

// A name of 255 bytes passes and one of 256 does not. Two dots together are refused anywhere, so
// "x..y" fails while "a.b.c" passes. The zero byte is looked for because a std::string taken from
// a payload can hold one.
int loop_upload_name_ok(const std::string &name)
{
    if (name.empty() || name[0] == '.' || name.size() > 255)
        return 0;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.find('\0') != std::string::npos)
        return 0;
    return 1;
}

int loop_server_open(LoopServer *server)
{
    server->socket = host_udp_open();
    if (server->socket < 0)
        return 0;
    HostNetAddress any = {HOST_NET_LOOPBACK, 0};
    // Port 0 asks the system for a free port, so the real one is known only after host_udp_local
    // has written it to server->address. If either call fails the socket is closed again and left
    // at -1.
    if (!host_udp_bind(server->socket, &any) || !host_udp_local(server->socket, &server->address)) {
        loop_server_close(server);
        return 0;
    }
    return 1;
}

void loop_server_close(LoopServer *server)
{
    host_udp_close(server->socket);
    server->socket = -1;
}

void loop_server_send(LoopServer *server, const HostNetAddress *to, const std::vector<uint8_t> &datagram)
{
    // Counted before the drop test, so dropped datagrams count too: with drop_every 3, numbers 3,
    // 6 and 9 vanish whatever their kind or receiver. Nothing is reported to the caller.
    server->sent++;
    if (server->drop_every > 0 && server->sent % server->drop_every == 0)
        return;
    host_udp_send_to(server->socket, datagram.data(), datagram.size(), to);
}

void loop_server_queue(LoopServer *server, LoopClient *client, int inner, const std::string &payload)
{
    (void)server;
    // Sequence numbers run per client from 0 and are used up in queue order. A message behind
    // others leaves the head's timer alone; one that becomes the head is made due at the next
    // poll.
    client->queue.push_back(loop_reliable(client->out_sequence++, inner, payload));
    if (client->queue.size() == 1)
        client->next_send = 0;
}

// The pointer leads into server->clients, so adding or removing a client makes it invalid. Null
// when no client holds the slot.
LoopClient *loop_server_client(LoopServer *server, uint32_t slot)
{
    for (LoopClient &c : server->clients)
        if (c.slot == slot)
            return &c;
    return 0;
}

static LoopClient *loop_client_from(LoopServer *server, const HostNetAddress *from, const uint8_t *data,
                                    size_t length)
{
    // After the kind byte, client datagrams carry the slot at byte 1 and the session at byte 5.
    // Slot, sender address and session must all match, otherwise the datagram counts as coming
    // from nobody.
    if (length < 9)
        return 0;
    LoopClient *c = loop_server_client(server, net_get_u32(data + 1));
    if (!c || !net_address_equal(&c->address, from) || c->session != net_get_u32(data + 5))
        return 0;
    return c;
}

static void loop_send_race(LoopServer *server, LoopClient *c)
{
    // Timed states stop here and start again only when the rider walk ends in a new join, so a
    // client loading a race gets none.
    c->joined = 0;
    loop_server_send(server, &c->address,
                     loop_race_settings(server->race_id, server->time_limit, server->laps,
                                        server->start_tick >= 0 ? (uint32_t)server->start_tick : server->server_tick,
                                        server->digest, server->track));
}

// The next rider above after, or the join when none is left.
static void loop_send_next_rider(LoopServer *server, LoopClient *c, uint32_t after)
{
    // An after of MAX_RIDERS or more means start from the beginning. With riders 5 and 9, the
    // track acknowledgement yields 5, acknowledging 5 yields 9, and acknowledging 9 yields the
    // join. The list must be in ascending slot order, as the first larger slot found is taken and
    // smaller ones behind it would be passed over.
    for (const auto &r : server->riders) {
        if (after >= MAX_RIDERS || r.first > after) {
            loop_server_send(server, &c->address, loop_rider_info(server->race_id, r.first, r.second));
            return;
        }
    }
    // A repeated acknowledgement of the last rider lands here again, so joins counts the join
    // answers made, not the clients. The client gets its own info text back.
    c->joined = 1;
    server->joins++;
    uint32_t position = server->join_position >= 0 ? (uint32_t)server->join_position : c->slot;
    loop_server_send(server, &c->address, loop_join_ack(server->race_id, position, c->info));
}

// An upload is a small conversation: "sendfile" empties the buffer and opens it, "sendpart -"
// appends the bytes behind the dash, "namefile " closes it. Parts and names are ignored while no
// upload is open. The text is built with its length, so zero bytes in the data survive.
static void loop_handle_file(LoopServer *server, LoopClient *c, const uint8_t *payload, size_t length)
{
    std::string text((const char *)payload, length);
    if (text == "sendfile") {
        c->receiving_file = 1;
        c->upload.clear();
        loop_server_queue(server, c, NET_INNER_FILE, "sendready");
    } else if (text.compare(0, 10, "sendpart -") == 0 && c->receiving_file) {
        // The prefix has already matched, so taking off its 10 bytes cannot go below zero. Exactly
        // 1048576 bytes are still accepted; one more ends the upload, and later parts are ignored
        // until another "sendfile".
        if (c->upload.size() + text.size() - 10 > (1u << 20)) {
            c->receiving_file = 0;
            loop_server_queue(server, c, NET_INNER_FILE, "senddenied");
            return;
        }
        c->upload.append(text, 10, std::string::npos);
    } else if (text.compare(0, 9, "namefile ") == 0 && c->receiving_file) {
        std::string name = text.substr(9);
        c->receiving_file = 0;
        if (loop_upload_name_ok(name))
            server->files.push_back({name, c->upload});
        else
            server->refused.push_back(name);
        c->upload.clear();
    }
}

static void loop_handle_reliable(LoopServer *server, LoopClient *c, const uint8_t *data, size_t length)
{
    if (length < NET_RELIABLE_HEADER)
        return;
    uint32_t sequence = net_get_u32(data + 9);
    // The acknowledgement goes out before the sequence is checked. A repeat usually means the
    // earlier one was lost, and staying silent would leave the client resending the same message.
    std::vector<uint8_t> ack = {NET_ACK};
    put(ack, sequence);
    loop_server_send(server, &c->address, ack);
    if (sequence != c->in_sequence)
        return;  // the client sends one at a time: anything else is a repeat
    c->in_sequence++;
    int inner = data[13];
    const uint8_t *payload = data + NET_RELIABLE_HEADER;
    size_t n = length - NET_RELIABLE_HEADER;
    if (inner == NET_INNER_CHAT) {
        std::string line((const char *)payload, n);
        server->chat.push_back(line);
        // The sender is included, so a client sees its own line come back through its reliable
        // queue.
        for (LoopClient &other : server->clients)
            loop_server_queue(server, &other, NET_INNER_CHAT, line);
    } else if (inner == NET_INNER_GATE && n >= 12) {
        // The slot comes from the client record, not from the payload, which holds race id, gate
        // and tick. A report for another race is acknowledged but not recorded.
        NetGateTime g = {c->slot, net_get_u32(payload + 4), net_get_u32(payload + 8)};
        if (net_get_u32(payload) == server->race_id)
            server->gates.push_back(g);
    } else if (inner == NET_INNER_INFO) {
        c->info.assign((const char *)payload, n);
    } else if (inner == NET_INNER_FILE) {
        loop_handle_file(server, c, payload, n);
    }
}

// Preset riders hold slots without being clients, so both lists count. With riders 5 and 9 and
// nobody connected, the first client gets slot 0.
static int loop_slot_taken(LoopServer *server, uint32_t slot)
{
    if (loop_server_client(server, slot))
        return 1;
    for (const auto &r : server->riders)
        if (r.first == slot)
            return 1;
    return 0;
}

static void loop_handle(LoopServer *server, const HostNetAddress *from, const uint8_t *data, size_t length)
{
    if (length < 1)
        return;
    int kind = data[0];
    if (kind == NET_HELLO) {
        if (length < NET_HELLO_BYTES || net_get_u32(data + 9) != NET_CLIENT_VERSION)
            return;
        // A repeated hello from a known address gets the same slot and session again. Without
        // this, a lost reply would make the client's next hello open a second entry.
        for (LoopClient &c : server->clients)
            if (net_address_equal(&c.address, from)) {
                loop_server_send(server, from, loop_hello_reply(c.slot, c.session, NET_PROTOCOL_VERSION));
                return;
            }
        if ((int)server->clients.size() >= server->max_clients) {
            loop_server_send(server, from, loop_text(NET_FULL, ""));
            return;
        }
        LoopClient c = {};
        c.address = *from;
        c.slot = 0;
        while (loop_slot_taken(server, c.slot))
            c.slot++;
        // Unsigned arithmetic wraps at 32 bits, and the same starting seed gives the same series
        // of sessions, so a run can be repeated exactly.
        server->session_seed = server->session_seed * 1103515245u + 12345u;
        c.session = server->session_seed;
        server->clients.push_back(c);
        loop_server_send(server, from, loop_hello_reply(c.slot, c.session, NET_PROTOCOL_VERSION));
        return;
    }
    LoopClient *c = loop_client_from(server, from, data, length);
    if (!c)
        return;
    switch (kind) {
    case NET_CLIENT_INFO: {
        if (length < NET_CLIENT_INFO_HEADER)
            return;
        uint8_t want[4];
        // The proof depends on the session, so it is worked out anew for each client. An empty
        // password takes the same path. A mismatch leaves the client in the list, but no race
        // settings are sent.
        net_password_proof(server->password.c_str(), c->session, want);
        if (memcmp(want, data + 9, 4) != 0) {
            server->wrong_passwords++;
            loop_server_send(server, from, loop_text(NET_TEXT, "Wrong password\n"));
            return;
        }
        c->info.assign((const char *)data + NET_CLIENT_INFO_HEADER, length - NET_CLIENT_INFO_HEADER);
        loop_send_race(server, c);
        break;
    }
    case NET_TRACK_ACK:
        if (length >= 13 && net_get_u32(data + 9) == server->race_id)
            loop_send_next_rider(server, c, MAX_RIDERS);
        break;
    case NET_RIDER_ACK:
        if (length >= 17 && net_get_u32(data + 9) == server->race_id)
            loop_send_next_rider(server, c, net_get_u32(data + 13));
        break;
    case NET_READY:
        if (length >= 13 && net_get_u32(data + 9) == server->race_id)
            loop_server_send(server, from, loop_clock(server->race_id, server->server_tick, 0));
        break;
    case NET_STATE: {
        if (length < NET_STATE_BYTES || net_get_u32(data + 9) != server->race_id)
            return;
        c->last_tick = net_get_u32(data + 17);
        // Only the first state fills the first_ fields; the newest tick is overwritten each time,
        // and the seen server tick below only rises.
        if (c->states++ == 0) {
            c->first_tick = c->last_tick;
            memcpy(c->first_state.bytes, data + 21, BIKE_STATE_BYTES);
            c->first_seen_server_tick = net_get_u32(data + 13);
        }
        if (net_get_u32(data + 13) > c->seen_server_tick)
            c->seen_server_tick = net_get_u32(data + 13);
        // The server's clock moves with client states, not with time: from 1000 in steps of 4, the
        // first answer carries 1004.
        server->server_tick += server->state_tick_step;
        std::vector<LoopStateRecord> records;
        for (const auto &r : server->riders) {
            LoopStateRecord rec = {};
            rec.slot = (uint16_t)r.first;
            rec.ping = 3;
            rec.tick = server->server_tick;
            rec.state = server->rider_state;
            records.push_back(rec);
        }
        // The sender's own state goes back as the last record, stamped with its own tick, so a
        // receiver has to skip its own slot when looking for others.
        LoopStateRecord own = {};
        own.slot = (uint16_t)c->slot;
        own.tick = c->last_tick;
        memcpy(own.state.bytes, data + 21, BIKE_STATE_BYTES);
        records.push_back(own);
        loop_server_send(server, from,
                         loop_states(server->race_id, server->server_tick, c->last_tick, records,
                                     (uint32_t)records.size()));
        break;
    }
    case NET_RESTART_REQUEST:
        server->race_id++;
        for (LoopClient &other : server->clients)
            loop_server_send(server, &other.address, loop_new_race(server->race_id));
        break;
    case NET_RESTART_ACK:
        if (length >= 13 && net_get_u32(data + 9) == server->race_id)
            loop_send_race(server, c);
        break;
    case NET_DISCONNECT: {
        // The address and the departed copy must be taken before the erase, which makes c invalid.
        // The goodbye then goes to the copied address.
        HostNetAddress to = c->address;
        server->disconnects++;
        server->departed = *c;
        server->clients.erase(server->clients.begin() + (c - server->clients.data()));
        loop_server_send(server, &to, loop_text(NET_DISCONNECTED, ""));
        break;
    }
    case NET_RELIABLE: loop_handle_reliable(server, c, data, length); break;
    case NET_ACK:
        if (length >= 13)
            server->acks.push_back(net_get_u32(data + 9));
        // Only the head can be confirmed. A repeated or foreign number is recorded in acks but
        // removes nothing; a match makes the next message due at once.
        if (length >= 13 && !c->queue.empty() && net_get_u32(c->queue.front().data() + 1) == net_get_u32(data + 9)) {
            c->queue.erase(c->queue.begin());
            c->next_send = 0;
        }
        break;
    default: break;
    }
}

void loop_server_poll(LoopServer *server, double clock)
{
    uint8_t buffer[2048];
    HostNetAddress from;
    // At most 256 datagrams are handled per call, so a flood cannot hold the loop; the rest wait
    // for the next poll. An empty datagram gives 0, not a negative value, and is discarded by
    // loop_handle.
    for (int i = 0; i < 256; i++) {
        int n = host_udp_recv_from(server->socket, buffer, sizeof buffer, &from);
        if (n < 0)
            break;
        loop_handle(server, &from, buffer, (size_t)n);
    }
    for (LoopClient &c : server->clients) {
        if (server->states_interval > 0 && c.joined && c.next_states <= clock) {
            c.next_states = clock + server->states_interval;
            std::vector<LoopStateRecord> records;
            for (const auto &r : server->riders)
                records.push_back({(uint16_t)r.first, 3, server->server_tick, server->rider_state});
            loop_server_send(server, &c.address,
                             loop_states(server->race_id, server->server_tick, c.last_tick, records,
                                         (uint32_t)records.size()));
        }
        // Only the head is sent, and again every 0.05 seconds until acknowledged, so later
        // messages wait behind it.
        if (!c.queue.empty() && c.next_send <= clock) {
            c.next_send = clock + 0.05;
            loop_server_send(server, &c.address, c.queue.front());
        }
    }
}
