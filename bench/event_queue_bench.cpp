// The input event queue: pushing in time order, pushing late-stamped events
// (joystick buttons read after keys), and taking them out.
#include "platform/vesk_window.h"

#include <benchmark/benchmark.h>

#include <cstring>

static void BM_EventQueueInOrder(benchmark::State &state)
{
    EventQueue q;
    memset(&q, 0, sizeof q);
    int code, pressed;
    for (auto _ : state) {
        for (int i = 0; i < EVENT_QUEUE_SIZE; i++)
            vesk_event_queue_push(&q, 0x1000 + (i & 0xff), i & 1, 100, i * 1000);
        while (vesk_event_queue_pop_until(&q, &code, &pressed, 101, 0))
            benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations() * EVENT_QUEUE_SIZE);
}
BENCHMARK(BM_EventQueueInOrder);

// Every fourth event is stamped 8 events earlier: the order costs a few exchanges each.
static void BM_EventQueueLateEvents(benchmark::State &state)
{
    EventQueue q;
    memset(&q, 0, sizeof q);
    int code, pressed;
    for (auto _ : state) {
        for (int i = 0; i < EVENT_QUEUE_SIZE; i++) {
            int t = (i % 4 == 3) ? (i - 8 > 0 ? i - 8 : 0) : i;
            vesk_event_queue_push(&q, 0x1000 + (i & 0xff), 1, 100, t * 1000);
        }
        while (vesk_event_queue_pop(&q, &code, &pressed))
            benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations() * EVENT_QUEUE_SIZE);
}
BENCHMARK(BM_EventQueueLateEvents);
