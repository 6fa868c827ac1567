// A race server of our own for the client's tests: UDP on 127.0.0.1 with an
// ephemeral port, speaking the client's protocol from the server's side. It
// keeps uploaded files in memory and can be told to misbehave.
#pragma once

#include "game/net/net_protocol.h"
#include "game/net/net_socket.h"

#include <cstdint>
#include <string>
#include <vector>

// Server-side builders (what a real server would send).
std::vector<uint8_t> loop_hello_reply(uint32_t slot, uint32_t session, uint32_t protocol);
std::vector<uint8_t> loop_race_settings(uint32_t race_id, uint32_t time_limit, uint32_t laps, uint32_t start_tick,
                                        const uint8_t digest[20], const std::string &track);
std::vector<uint8_t> loop_rider_info(uint32_t race_id, uint32_t slot, const std::string &text);
std::vector<uint8_t> loop_join_ack(uint32_t race_id, uint32_t position, const std::string &text);
std::vector<uint8_t> loop_clock(uint32_t race_id, uint32_t server_tick, uint32_t echo);
struct LoopStateRecord {
    uint16_t slot;
    uint16_t ping;
    uint32_t tick;
    BikeStateRecord state;
};
std::vector<uint8_t> loop_states(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                                 const std::vector<LoopStateRecord> &records, uint32_t stated_count);
std::vector<uint8_t> loop_new_race(uint32_t race_id);
std::vector<uint8_t> loop_text(int kind, const std::string &text);  // NET_TEXT, or kind alone with ""
std::vector<uint8_t> loop_reliable(uint32_t sequence, int inner, const std::string &payload);
std::vector<uint8_t> loop_ack(uint32_t sequence);
std::string loop_gate_times(uint32_t race_id, uint32_t stated_count, const std::vector<NetGateTime> &entries);

struct LoopFile {
    std::string name;
    std::string data;
};

struct LoopClient {
    HostNetAddress address;
    uint32_t slot;
    uint32_t session;
    int joined;
    std::string info;  // the client's rider-info text, kept, never printed
    uint32_t last_tick;
    uint32_t in_sequence;
    uint32_t out_sequence;
    std::vector<std::vector<uint8_t>> queue;  // own reliable datagrams, head first
    double next_send;
    int receiving_file;
    std::string upload;
    // What the client's states said: how many, the first one and its tick,
    // the newest tick and the highest server tick it had seen.
    int states;
    uint32_t first_tick;
    BikeStateRecord first_state;
    uint32_t first_seen_server_tick;
    uint32_t seen_server_tick;
    double next_states;
};

struct LoopServer {
    int socket = -1;
    HostNetAddress address = {};
    std::string password;  // empty = none
    std::string track = "dunes";
    uint8_t digest[20] = {};
    uint32_t race_id = 1;
    uint32_t laps = 3;
    uint32_t time_limit = 0;
    uint32_t server_tick = 1000;
    int max_clients = 4;
    // Other riders already in the race: slot and rider-info text.
    std::vector<std::pair<uint32_t, std::string>> riders;
    std::vector<LoopClient> clients;
    std::vector<std::string> chat;       // chat lines received, as data
    std::vector<NetGateTime> gates;      // gate reports received
    std::vector<LoopFile> files;         // finished uploads
    std::vector<std::string> refused;    // upload names refused
    int drop_every = 0;                  // drop every n-th datagram sent (0 = none)
    int sent = 0;
    int wrong_passwords = 0;
    std::vector<uint32_t> acks;          // the numbers of every NET_ACK received, in order
    uint32_t session_seed = 0x12345u;
    int64_t start_tick = -1;             // start tick in the race settings; -1 = the server tick then
    int32_t join_position = -1;          // starting position sent at the join; -1 = the client's slot
    uint32_t state_tick_step = 4;        // server clock advance per client state (0: the caller runs it)
    BikeStateRecord rider_state = {};    // what the preset riders' state records hold
    // Seconds between the STATES sent on the server's own clock to every
    // joined client (0: only in answer to a client's state).
    double states_interval = 0;
    int disconnects = 0;                 // NET_DISCONNECT received
    int joins = 0;                       // JOIN_ACK sent
    // The last client that said goodbye, as it stood.
    LoopClient departed = {};
};

// Opens the socket on 127.0.0.1 with a free port; 1 or 0.
int loop_server_open(LoopServer *server);
void loop_server_close(LoopServer *server);
// Handles every waiting datagram and resends due reliable messages.
void loop_server_poll(LoopServer *server, double clock);
// Sends raw bytes to a client (hostile tests), or queues a reliable message.
void loop_server_send(LoopServer *server, const HostNetAddress *to, const std::vector<uint8_t> &datagram);
void loop_server_queue(LoopServer *server, LoopClient *client, int inner, const std::string &payload);
LoopClient *loop_server_client(LoopServer *server, uint32_t slot);
// Upload names the server takes: no "/", "\", ".." and no leading ".".
int loop_upload_name_ok(const std::string &name);
