// The reliable channel: stop and wait for our messages, in-order delivery of
// the server's with bounded holding.
#include "game/net/net_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Feeds a channel hand-built server datagrams and messages of its own, then checks what comes out.
// Inbound, receive() writes the bytes, parses them and passes the message to net_reliable_receive,
// which reports through record_handler into delivered, so return codes and delivery order can both
// be compared. Outbound, messages are queued, asked for and acknowledged, with the time given as a
// number, so nothing waits.
struct Delivered {
    std::vector<std::string> payloads;
    std::vector<int> inners;
};

static void record_handler(void *context, int inner, const uint8_t *payload, size_t length)
{
    Delivered *d = (Delivered *)context;
    d->inners.push_back(inner);
    d->payloads.push_back(std::string((const char *)payload, length));
}

struct NetReliableTest : ::testing::Test {
    NetReliable channel = {};
    Delivered delivered;
    std::vector<uint8_t> last;
    void TearDown() override
    {
        // The second reset meets a channel already emptied: resetting twice must do no harm.
        net_reliable_reset(&channel);
        net_reliable_reset(&channel);
    }
    // A server reliable datagram, parsed as the client would; the client
    // acknowledges each before the channel sees it.
    int receive(uint32_t sequence, const std::string &text, int inner = NET_INNER_CHAT)
    {
        // Type byte, sequence in bytes 1 to 4, inner type in byte 5, then the text. The next call
        // overwrites this buffer, so a held message comes out right only if the channel kept a
        // copy.
        last.assign(6 + text.size(), 0);
        last[0] = NET_RELIABLE;
        net_put_u32(&last[1], sequence);
        last[5] = (uint8_t)inner;
        memcpy(&last[6], text.data(), text.size());
        NetServerMessage m;
        EXPECT_TRUE(net_parse_server(last.data(), last.size(), &m));
        return net_reliable_receive(&channel, &m, record_handler, &delivered);
    }
};

TEST_F(NetReliableTest, ServerMessagesAreHandledInOrderAndDuplicatesOnlyOnce)
{
    EXPECT_EQ(receive(0, "zero"), NET_RELIABLE_HANDLED);
    EXPECT_EQ(receive(2, "two"), NET_RELIABLE_HELD);
    EXPECT_EQ(receive(2, "two"), NET_RELIABLE_DROPPED);
    // 1 fills the gap, so the held 2 follows in the same call and 3 is expected next.
    EXPECT_EQ(receive(1, "one"), NET_RELIABLE_HANDLED);
    EXPECT_EQ(delivered.payloads, (std::vector<std::string>{"zero", "one", "two"}));
    EXPECT_EQ(channel.in_sequence, 3u);
    EXPECT_EQ(channel.reorder_count, 0);
    EXPECT_EQ(receive(1, "one"), NET_RELIABLE_OLD);
    EXPECT_EQ(delivered.payloads.size(), 3u);
}

TEST_F(NetReliableTest, HoldingIsBoundedInCountWindowAndLength)
{
    EXPECT_EQ(receive(NET_REORDER_WINDOW + 1, "far"), NET_RELIABLE_DROPPED);
    EXPECT_EQ(receive(0xffffffffu, "wrapped"), NET_RELIABLE_DROPPED);
    EXPECT_EQ(receive(NET_REORDER_WINDOW, "edge"), NET_RELIABLE_HELD);
    // With its 6 header bytes this datagram is exactly NET_RELIABLE_RECORD_BYTES long; the next is
    // one byte over.
    EXPECT_EQ(receive(5, std::string(NET_RELIABLE_RECORD_BYTES - 6, 'x')), NET_RELIABLE_HELD);
    EXPECT_EQ(receive(6, std::string(NET_RELIABLE_RECORD_BYTES - 5, 'x')), NET_RELIABLE_DROPPED);
    // The two held above count too; starting at 10 avoids 5 and leaves 1 missing.
    for (uint32_t s = 10; channel.reorder_count < NET_REORDER_MAX; s++)
        ASSERT_EQ(receive(s, "h"), NET_RELIABLE_HELD);
    EXPECT_EQ(receive(700, "full"), NET_RELIABLE_DROPPED);
    EXPECT_EQ(receive(0, "first"), NET_RELIABLE_HANDLED);
    EXPECT_EQ(delivered.payloads.size(), 1u);  // 1 is still missing
    EXPECT_TRUE(delivered.inners.size() == 1 && delivered.inners[0] == NET_INNER_CHAT);
}

TEST_F(NetReliableTest, OwnMessagesGoOneAtATimeUntilAcknowledged)
{
    ASSERT_TRUE(net_reliable_queue(&channel, 2, 99, NET_INNER_CHAT, "a", 1));
    ASSERT_TRUE(net_reliable_queue(&channel, 2, 99, NET_INNER_CHAT, "b", 1));
    std::string big(NET_RELIABLE_PAYLOAD_MAX + 1, 'z');
    EXPECT_FALSE(net_reliable_queue(&channel, 2, 99, NET_INNER_CHAT, big.data(), big.size()));
    EXPECT_EQ(channel.out_sequence, 2u);

    const ReliableMessage *head = net_reliable_due(&channel, 1.0);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->sequence, 0u);
    EXPECT_EQ(head->length, 15);
    EXPECT_EQ(head->datagram[0], NET_RELIABLE);
    EXPECT_EQ(net_get_u32(head->datagram + 1), 2u);
    EXPECT_EQ(net_get_u32(head->datagram + 5), 99u);
    EXPECT_EQ(head->datagram[13], NET_INNER_CHAT);
    EXPECT_EQ(head->datagram[14], 'a');
    EXPECT_FALSE(net_reliable_due(&channel, 1.25));
    // Being returned at 1.0 counted as a send. The repeat needs more than 0.5 s, so 1.5 is still
    // too early.
    EXPECT_FALSE(net_reliable_due(&channel, 1.5));
    ASSERT_TRUE(net_reliable_due(&channel, 1.51));

    EXPECT_FALSE(net_reliable_acked(&channel, 1));  // not the head
    EXPECT_TRUE(net_reliable_acked(&channel, 0));
    EXPECT_FALSE(net_reliable_acked(&channel, 0));
    // A new head is due at once, though the first message was last returned only 0.09 s ago.
    head = net_reliable_due(&channel, 1.6);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->sequence, 1u);
    EXPECT_EQ(net_get_u32(head->datagram + 9), 1u);
    EXPECT_TRUE(net_reliable_acked(&channel, 1));
    EXPECT_FALSE(net_reliable_due(&channel, 100.0));
}
