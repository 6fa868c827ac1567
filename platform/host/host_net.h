// Non-blocking IPv4 UDP sockets. Nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>

// An IPv4 address and port, both in host order.
struct HostNetAddress {
    uint32_t ipv4;
    uint16_t port;
};

#define HOST_NET_LOOPBACK 0x7f000001u

// A non-blocking UDP socket, or -1.
int host_udp_open();
// Binds to address (port 0 = any free port); 1 or 0.
int host_udp_bind(int socket, const HostNetAddress *address);
// The bound local address; 1 or 0.
int host_udp_local(int socket, HostNetAddress *address);
// Bytes sent, or -1.
int host_udp_send_to(int socket, const void *data, size_t length, const HostNetAddress *to);
// The length of one waiting datagram (cut to size), or -1 when none waits or
// on error (host_udp_last_error tells which).
int host_udp_recv_from(int socket, void *buffer, size_t size, HostNetAddress *from);
// Looks a host name or dotted address up (IPv4 only); 1 or 0.
int host_udp_resolve(const char *host, uint16_t port, HostNetAddress *address);
void host_udp_close(int socket);
// The last socket error as a short name ("ECONNREFUSED"), or null when the
// last call only found nothing waiting.
const char *host_udp_last_error();
