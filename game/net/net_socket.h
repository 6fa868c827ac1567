// The game's socket layer: a table of socket functions (real UDP by default;
// tests put an in-memory transport in its place) and the address parsing.
#pragma once

#include "platform/host/host_net.h"

#include <cstddef>

struct NetSocketOps {
    int (*open)();
    int (*send)(int socket, const void *data, size_t length, const HostNetAddress *to);
    int (*receive)(int socket, void *buffer, size_t size, HostNetAddress *from);
    void (*close)(int socket);
    int (*resolve)(const char *host, uint16_t port, HostNetAddress *address);
    const char *(*last_error)();
};

extern const NetSocketOps NET_SOCKET_UDP;
extern const NetSocketOps *g_net_socket_ops;
extern const char *g_socket_error;  // the last socket error's name, null = none

// Splits "host" or "host:port" (a port that does not read as a number makes
// the whole text the host) and looks the host up; 1 or 0.
int udp_address_resolve(HostNetAddress *address, const char *text, uint16_t default_port);
int udp_socket_open();
int udp_send(int socket, const void *data, size_t length, const HostNetAddress *to);
int udp_receive(int socket, void *buffer, size_t size, HostNetAddress *from);
void udp_close(int socket);
// At exit: closes every socket udp_socket_open gave that is still open and
// forgets the last error.
void udp_cleanup();
// Sockets opened and not yet closed.
int udp_open_count();
// Takes the last error's name into g_socket_error (null when nothing failed).
void udp_error_text();
int net_address_equal(const HostNetAddress *a, const HostNetAddress *b);
