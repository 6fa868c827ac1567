// The reliable in-order channel: stop and wait for our own messages, and
// in-order delivery of the server's with a bounded list of early arrivals.
#include "game/net/net_protocol.h"

#include "files/services.h"

#include <cstdlib>
#include <cstring>

// Keeps the two lists of a reliable channel. Outgoing messages wait in a queue whose head alone is
// sent, and sent again, until net_reliable_acked removes it and the next one gets its turn.
// Incoming messages reach the handler strictly by rising sequence, with early ones held in a
// sorted list until the gap before them closes. Both lists own their xmalloc'd nodes.
static void net_list_free(ReliableMessage *list)
{
    while (list) {
        ReliableMessage *next = list->next;
        free(list);
        list = next;
    }
}

void net_reliable_reset(NetReliable *channel)
{
    // The list pointers are read here, so the channel must be zeroed before its first reset.
    net_list_free(channel->queue);
    net_list_free(channel->reorder);
    memset(channel, 0, sizeof *channel);
}

int net_reliable_queue(NetReliable *channel, uint32_t slot, uint32_t session, int inner, const void *payload,
                       size_t payload_length)
{
    if (payload_length > NET_RELIABLE_PAYLOAD_MAX)
        return 0;
    ReliableMessage *message = (ReliableMessage *)xmalloc(sizeof *message);
    memset(message, 0, sizeof *message);
    size_t length = net_build_reliable(message->datagram, sizeof message->datagram, slot, session,
                                       channel->out_sequence, inner, payload, payload_length);
    if (!length) {
        free(message);
        return 0;
    }
    message->length = (int)length;
    // The number is used up only once the datagram is built, so a refused message leaves no gap in
    // the sequence.
    message->sequence = channel->out_sequence++;
    ReliableMessage **tail = &channel->queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = message;
    return 1;
}

const ReliableMessage *net_reliable_due(NetReliable *channel, double clock)
{
    ReliableMessage *head = channel->queue;
    // A new message has next_send 0 and is due at the first clock above zero. After that it comes
    // up again every 0.5 of the clock until acknowledged. The queue still owns the returned
    // message.
    if (!head || !(head->next_send < clock))
        return 0;
    head->next_send = clock + 0.5;
    return head;
}

int net_reliable_acked(NetReliable *channel, uint32_t sequence)
{
    ReliableMessage *head = channel->queue;
    // Only the head can be in flight, so a repeated or late acknowledgement matches nothing and
    // changes nothing.
    if (!head || head->sequence != sequence)
        return 0;
    channel->queue = head->next;
    free(head);
    return 1;
}

static void net_reliable_deliver(const ReliableMessage *held, NetReliableHandler handler, void *context)
{
    if (handler)
        handler(context, held->datagram[5], held->datagram + 6, (size_t)held->length - 6);
}

int net_reliable_receive(NetReliable *channel, const NetServerMessage *message, NetReliableHandler handler,
                         void *context)
{
    uint32_t sequence = message->sequence;
    if (sequence < channel->in_sequence)
        return NET_RELIABLE_OLD;
    if (sequence == channel->in_sequence) {
        channel->in_sequence++;
        if (handler)
            handler(context, message->inner, message->text, message->text_length);
        // With 5 expected and 6 and 7 held, the arrival of 5 delivers all three and leaves 8
        // expected. Each node is unlinked before its handler call.
        while (channel->reorder && channel->reorder->sequence == channel->in_sequence) {
            ReliableMessage *next = channel->reorder;
            channel->reorder = next->next;
            channel->reorder_count--;
            channel->in_sequence++;
            net_reliable_deliver(next, handler, context);
            free(next);
        }
        // Anything still held below the expected number can never be next.
        while (channel->reorder && channel->reorder->sequence < channel->in_sequence) {
            ReliableMessage *stale = channel->reorder;
            channel->reorder = stale->next;
            channel->reorder_count--;
            free(stale);
        }
        return NET_RELIABLE_HANDLED;
    }
    // A held record is one type byte, four sequence bytes, one inner byte and then the text;
    // net_reliable_deliver relies on these offsets.
    size_t length = 6 + message->text_length;
    // The sequence is above in_sequence here, so the unsigned subtraction cannot wrap.
    if (length > NET_RELIABLE_RECORD_BYTES || sequence - channel->in_sequence > NET_REORDER_WINDOW ||
        channel->reorder_count >= NET_REORDER_MAX)
        return NET_RELIABLE_DROPPED;
    ReliableMessage **at = &channel->reorder;
    while (*at && (*at)->sequence < sequence)
        at = &(*at)->next;
    if (*at && (*at)->sequence == sequence)
        return NET_RELIABLE_DROPPED;
    ReliableMessage *held = (ReliableMessage *)xmalloc(sizeof *held);
    memset(held, 0, sizeof *held);
    held->sequence = sequence;
    held->length = (int)length;
    held->datagram[0] = NET_RELIABLE;
    net_put_u32(held->datagram + 1, sequence);
    held->datagram[5] = (uint8_t)message->inner;
    if (message->text_length)
        memcpy(held->datagram + 6, message->text, message->text_length);
    held->next = *at;
    *at = held;
    channel->reorder_count++;
    return NET_RELIABLE_HELD;
}
