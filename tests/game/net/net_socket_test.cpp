// The socket table: address texts split into host and port, an in-memory
// transport in place of UDP, and the real UDP host functions on loopback.
#include "game/net/net_socket.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <string>
#include <vector>

namespace {

// Runs the udp_ functions against a queue in memory, then the host_udp_ functions against real
// sockets. The fixture points g_net_socket_ops at MEMORY_OPS and puts the old table back
// afterwards, so the swap does not leak into other tests. memory_send appends to g_memory_wire and
// memory_receive takes out the oldest datagram meant for its socket. A socket's number doubles as
// its port, which is how a datagram finds its receiver and names its sender. The last test uses
// neither the fixture nor the table.
struct MemoryDatagram {
    int to;
    HostNetAddress from;
    std::vector<uint8_t> bytes;
};
std::deque<MemoryDatagram> g_memory_wire;
std::string g_memory_resolved_host;
int g_memory_next_socket;

// Numbers start at 1 in each test, since SetUp sets the counter back to 0.
int memory_open() { return ++g_memory_next_socket; }
int memory_send(int socket, const void *data, size_t length, const HostNetAddress *to)
{
    MemoryDatagram d;
    d.to = (int)to->port;  // the port names the receiving socket
    d.from = {HOST_NET_LOOPBACK, (uint16_t)socket};
    d.bytes.assign((const uint8_t *)data, (const uint8_t *)data + length);
    g_memory_wire.push_back(d);
    return (int)length;
}
int memory_receive(int socket, void *buffer, size_t size, HostNetAddress *from)
{
    for (auto it = g_memory_wire.begin(); it != g_memory_wire.end(); ++it) {
        if (it->to != socket)
            continue;
        // What does not fit the buffer is lost, because the whole datagram leaves the queue below.
        size_t n = it->bytes.size() < size ? it->bytes.size() : size;
        memcpy(buffer, it->bytes.data(), n);
        *from = it->from;
        // The erase invalidates the iterator, so bytes and sender are copied out before it and the
        // loop ends here.
        g_memory_wire.erase(it);
        return (int)n;
    }
    return -1;
}
// SetUp does not clear this list; a test that reads it must do so first.
std::vector<int> g_memory_closed;
void memory_close(int socket) { g_memory_closed.push_back(socket); }
int memory_resolve(const char *host, uint16_t port, HostNetAddress *address)
{
    // Noted before the failure check, so a test can see the host of a failed lookup too.
    g_memory_resolved_host = host;
    if (g_memory_resolved_host == "nowhere")
        return 0;
    address->ipv4 = 0x0a000001;
    address->port = port;
    return 1;
}
const char *memory_error() { return nullptr; }
const NetSocketOps MEMORY_OPS = {memory_open, memory_send, memory_receive, memory_close, memory_resolve, memory_error};

}  // namespace

struct NetSocketMemoryTest : ::testing::Test {
    const NetSocketOps *saved_ops = nullptr;
    const char *saved_error = nullptr;
    void SetUp() override
    {
        saved_ops = g_net_socket_ops;
        saved_error = g_socket_error;
        g_net_socket_ops = &MEMORY_OPS;
        g_memory_wire.clear();
        g_memory_next_socket = 0;
    }
    void TearDown() override
    {
        g_net_socket_ops = saved_ops;
        g_socket_error = saved_error;
        g_memory_wire.clear();
    }
};

TEST_F(NetSocketMemoryTest, AddressTextsSplitAtTheFirstColon)
{
    // Without a port the default 19800 applies. A port that is no number, or is above 65535 like
    // 70000, is not split off: the whole text goes to the resolver as the host. When the lookup
    // fails the port is not compared.
    struct Case {
        const char *text;
        int ok;
        const char *host;
        uint16_t port;
    } cases[] = {
        {"race.example:4000", 1, "race.example", 4000},
        {"race.example", 1, "race.example", 19800},
        {"race.example:abc", 1, "race.example:abc", 19800},
        {"race.example:70000", 1, "race.example:70000", 19800},
        {"nowhere:5", 0, "nowhere", 0},
    };
    for (const Case &c : cases) {
        HostNetAddress address = {};
        EXPECT_EQ(udp_address_resolve(&address, c.text, 19800), c.ok) << c.text;
        EXPECT_EQ(g_memory_resolved_host, c.host) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
    HostNetAddress address;
    EXPECT_FALSE(udp_address_resolve(&address, nullptr, 1));
    EXPECT_FALSE(udp_address_resolve(&address, std::string(300, 'a').c_str(), 1));
}

TEST_F(NetSocketMemoryTest, DatagramsGoThroughTheTable)
{
    // a is 1 and b is 2, so the datagram goes to port 2: a finds nothing, and b sees it come from
    // port 1.
    int a = udp_socket_open(), b = udp_socket_open();
    HostNetAddress to_b = {HOST_NET_LOOPBACK, (uint16_t)b};
    EXPECT_EQ(udp_send(a, "ping", 4, &to_b), 4);
    char buffer[8];
    HostNetAddress from;
    EXPECT_EQ(udp_receive(a, buffer, sizeof buffer, &from), -1);
    ASSERT_EQ(udp_receive(b, buffer, sizeof buffer, &from), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(from.port, a);
    udp_error_text();
    EXPECT_EQ(g_socket_error, nullptr);
    udp_close(a);
    udp_close(b);
}

// At exit the layer closes what is still open, each socket once.
TEST_F(NetSocketMemoryTest, CleanupClosesWhatIsStillOpen)
{
    g_memory_closed.clear();
    int open_before = udp_open_count();
    int a = udp_socket_open(), b = udp_socket_open(), c = udp_socket_open();
    EXPECT_EQ(udp_open_count(), open_before + 3);
    udp_close(b);
    // Set beforehand so that the null below shows the cleanup cleared it.
    g_socket_error = "EBADF";
    udp_cleanup();
    EXPECT_EQ(udp_open_count(), 0);
    EXPECT_EQ(g_socket_error, nullptr);
    std::vector<int> closed = g_memory_closed;
    // The order in which the cleanup closes a and c is left open; b was already closed by hand and
    // must appear once.
    std::sort(closed.begin(), closed.end());
    std::vector<int> want = {a, b, c};
    EXPECT_EQ(closed, want);
    udp_cleanup();
    EXPECT_EQ(g_memory_closed.size(), 3u) << "nothing is closed twice";
}

TEST(NetSocketUdp, LoopbackSocketsTradeDatagramsAndAnEmptySocketIsNoError)
{
    HostNetAddress address = {};
    ASSERT_TRUE(host_udp_resolve("127.0.0.1", 5, &address));
    EXPECT_EQ(address.ipv4, HOST_NET_LOOPBACK);
    EXPECT_EQ(address.port, 5);
    EXPECT_FALSE(host_udp_resolve("", 5, &address));

    int server = host_udp_open(), client = host_udp_open();
    ASSERT_GE(server, 0);
    ASSERT_GE(client, 0);
    // Port 0 lets the system pick a free port, which host_udp_local then reads back for the client
    // to send to.
    HostNetAddress any = {HOST_NET_LOOPBACK, 0}, bound = {};
    ASSERT_TRUE(host_udp_bind(server, &any));
    ASSERT_TRUE(host_udp_local(server, &bound));
    EXPECT_NE(bound.port, 0);
    char buffer[16];
    HostNetAddress from;
    EXPECT_EQ(host_udp_recv_from(server, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(host_udp_last_error(), nullptr);
    ASSERT_EQ(host_udp_send_to(client, "hello", 5, &bound), 5);
    // Receiving does not block and gives -1 while nothing has arrived, so the test asks again, up
    // to 1000 times.
    int n = -1;
    for (int i = 0; i < 1000 && n < 0; i++)
        n = host_udp_recv_from(server, buffer, sizeof buffer, &from);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(from.ipv4, HOST_NET_LOOPBACK);
    // A datagram longer than the buffer is cut to it.
    std::string big(40, 'x');
    ASSERT_EQ(host_udp_send_to(client, big.data(), big.size(), &bound), 40);
    n = -1;
    for (int i = 0; i < 1000 && n < 0; i++)
        n = host_udp_recv_from(server, buffer, sizeof buffer, &from);
    // The result is the 16 bytes stored, not the 40 sent.
    EXPECT_EQ(n, 16);
    host_udp_close(server);
    host_udp_close(client);
}
