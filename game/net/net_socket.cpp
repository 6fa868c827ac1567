// The socket table and address parsing.
#include "game/net/net_socket.h"

#include <cstdlib>
#include <cstring>

// Passes the game's socket calls to the table behind g_net_socket_ops, which starts as the host's
// UDP functions and can be pointed at another transport. Opened sockets are noted in a small
// array, which udp_close takes them out of and udp_cleanup empties. Handles belong to the
// transport that opened them, so the table should not change while sockets are open.
const NetSocketOps NET_SOCKET_UDP = {host_udp_open, host_udp_send_to, host_udp_recv_from,
                                     host_udp_close, host_udp_resolve, host_udp_last_error};
const NetSocketOps *g_net_socket_ops = &NET_SOCKET_UDP;
const char *g_socket_error;

int udp_address_resolve(HostNetAddress *address, const char *text, uint16_t default_port)
{
    if (!text)
        return 0;
    char host[256];
    size_t length = strlen(text);
    if (length >= sizeof host)
        return 0;
    // A copy is needed because the colon is overwritten to end the host name.
    memcpy(host, text, length + 1);
    uint16_t port = default_port;
    char *colon = strchr(host, ':');
    if (colon) {
        char *end = 0;
        long value = strtol(colon + 1, &end, 10);
        // "host:5000" gives "host" and port 5000. With "host:0" or "host:" the text stays whole
        // and the default port is used.
        if (end != colon + 1 && value > 0 && value <= 65535) {
            *colon = 0;
            port = (uint16_t)value;
        }
    }
    return g_net_socket_ops->resolve(host, port, address);
}

// The sockets this layer opened and has not closed: at exit none may stay.
#define UDP_OPEN_MAX 8
static int g_udp_open[UDP_OPEN_MAX];
static int g_udp_open_count;

int udp_socket_open()
{
    int socket = g_net_socket_ops->open();
    if (socket >= 0 && g_udp_open_count < UDP_OPEN_MAX)
        g_udp_open[g_udp_open_count++] = socket;
    return socket;
}

static void udp_forget(int socket)
{
    for (int i = 0; i < g_udp_open_count; i++)
        if (g_udp_open[i] == socket) {
            // The last entry fills the hole, so order is not kept: forgetting 3 in {3, 4, 5}
            // leaves {5, 4}.
            g_udp_open[i] = g_udp_open[--g_udp_open_count];
            return;
        }
}

void udp_cleanup()
{
    while (g_udp_open_count > 0) {
        int socket = g_udp_open[--g_udp_open_count];
        g_net_socket_ops->close(socket);
    }
    g_socket_error = 0;
}

int udp_open_count() { return g_udp_open_count; }

int udp_send(int socket, const void *data, size_t length, const HostNetAddress *to)
{
    return g_net_socket_ops->send(socket, data, length, to);
}

int udp_receive(int socket, void *buffer, size_t size, HostNetAddress *from)
{
    return g_net_socket_ops->receive(socket, buffer, size, from);
}

void udp_close(int socket)
{
    // A negative handle, as a failed open gives, is ignored.
    if (socket < 0)
        return;
    udp_forget(socket);
    g_net_socket_ops->close(socket);
}

// last_error is the one table entry that may be null; the error text is then null too.
void udp_error_text() { g_socket_error = g_net_socket_ops->last_error ? g_net_socket_ops->last_error() : 0; }

int net_address_equal(const HostNetAddress *a, const HostNetAddress *b)
{
    return a->ipv4 == b->ipv4 && a->port == b->port;
}
