// UDP sockets over POSIX.
#include "platform/host/host_net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The errno of the latest failure noted here, shared by all sockets; 0 means nothing to report. A
// successful open or receive clears it, while a successful bind or send leaves it alone.
static int g_host_udp_errno;

static void host_udp_note_error() { g_host_udp_errno = errno; }

// Converts host order to the network order the socket calls take, so HOST_NET_LOOPBACK becomes the
// bytes 127, 0, 0, 1. Clearing first leaves the padding zero.
static void host_udp_to_sockaddr(const HostNetAddress *address, sockaddr_in *out)
{
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = htonl(address->ipv4);
    out->sin_port = htons(address->port);
}

// Creates the socket and makes it non-blocking, so that a receive loop can drain it without
// stalling. It is also closed on exec, so programs started later do not inherit it.
int host_udp_open()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        host_udp_note_error();
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(s, F_SETFD, FD_CLOEXEC) < 0) {
        // The error is noted before close, which may overwrite errno.
        host_udp_note_error();
        close(s);
        return -1;
    }
    g_host_udp_errno = 0;
    return s;
}

int host_udp_bind(int socket, const HostNetAddress *address)
{
    sockaddr_in sa;
    host_udp_to_sockaddr(address, &sa);
    if (bind(socket, (const sockaddr *)&sa, sizeof sa) != 0) {
        host_udp_note_error();
        return 0;
    }
    return 1;
}

// Mainly of use after a bind to port 0, to learn which port the system picked.
int host_udp_local(int socket, HostNetAddress *address)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    if (getsockname(socket, (sockaddr *)&sa, &length) != 0 || sa.sin_family != AF_INET) {
        host_udp_note_error();
        return 0;
    }
    address->ipv4 = ntohl(sa.sin_addr.s_addr);
    address->port = ntohs(sa.sin_port);
    return 1;
}

int host_udp_send_to(int socket, const void *data, size_t length, const HostNetAddress *to)
{
    sockaddr_in sa;
    host_udp_to_sockaddr(to, &sa);
    ssize_t n = sendto(socket, data, length, MSG_NOSIGNAL, (const sockaddr *)&sa, sizeof sa);
    if (n < 0) {
        host_udp_note_error();
        return -1;
    }
    return (int)n;
}

// Takes one datagram. An empty one returns 0, which differs from the -1 for nothing waiting; from
// may be null when the sender does not matter.
int host_udp_recv_from(int socket, void *buffer, size_t size, HostNetAddress *from)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    ssize_t n = recvfrom(socket, buffer, size, 0, (sockaddr *)&sa, &length);
    if (n < 0) {
        // An empty queue or an interrupted call is no error: it is stored as 0, and
        // host_udp_last_error then returns null beside the -1.
        g_host_udp_errno = (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : errno;
        return -1;
    }
    if (from) {
        if (sa.sin_family == AF_INET && length >= sizeof sa) {
            from->ipv4 = ntohl(sa.sin_addr.s_addr);
            from->port = ntohs(sa.sin_port);
        } else {
            // A sender address that is not a full IPv4 one is reported as all zero instead of
            // leaving the caller's old values.
            from->ipv4 = 0;
            from->port = 0;
        }
    }
    g_host_udp_errno = 0;
    return (int)n;
}

// Turns a name or dotted address into host order and attaches the given port. Failures return 0
// without touching g_host_udp_errno.
int host_udp_resolve(const char *host, uint16_t port, HostNetAddress *address)
{
    if (!host || !host[0])
        return 0;
    in_addr parsed;
    // A dotted address is settled here without the resolver, which may block on a name lookup.
    if (inet_pton(AF_INET, host, &parsed) == 1) {
        address->ipv4 = ntohl(parsed.s_addr);
        address->port = port;
        return 1;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Asking for IPv4 alone is what makes the cast of ai_addr to sockaddr_in valid. Of several
    // results the first is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = 0;
    if (getaddrinfo(host, 0, &hints, &result) != 0 || !result)
        return 0;
    const sockaddr_in *sa = (const sockaddr_in *)result->ai_addr;
    address->ipv4 = ntohl(sa->sin_addr.s_addr);
    address->port = port;
    freeaddrinfo(result);
    return 1;
}

// Negative values are ignored, so the result of a failed host_udp_open may be passed.
void host_udp_close(int socket)
{
    if (socket >= 0)
        close(socket);
}

// The strings are constants and must not be freed.
const char *host_udp_last_error()
{
    switch (g_host_udp_errno) {
    case 0: return 0;
    case ECONNREFUSED: return "ECONNREFUSED";
    case ECONNRESET: return "ECONNRESET";
    case ENETUNREACH: return "ENETUNREACH";
    case EHOSTUNREACH: return "EHOSTUNREACH";
    case EADDRINUSE: return "EADDRINUSE";
    case EADDRNOTAVAIL: return "EADDRNOTAVAIL";
    case EACCES: return "EACCES";
    case EMFILE: return "EMFILE";
    case ENFILE: return "ENFILE";
    case ENOBUFS: return "ENOBUFS";
    case EMSGSIZE: return "EMSGSIZE";
    case EBADF: return "EBADF";
    case EINVAL: return "EINVAL";
    case ENOTSOCK: return "ENOTSOCK";
    default: return "socket error";
    }
}
