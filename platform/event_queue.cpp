// The time-stamped input event queue of a window.
#include "platform/window_record.h"

// Holds a window's input events in a fixed ring, sorted by time stamp, with this top bit of the
// stored code marking a release; codes must therefore leave it clear. Pushing inserts by time, and
// popping takes the earliest event from the head. The functions on a bare queue don't lock, while
// those on a window take its event mutex around each queue access. Reading from a window pumps it
// first and polls its devices only if the queue yields nothing.
#define RELEASED_BIT 0x80000000u

static int stamp_earlier(const EventQueue *queue, int a, int b)
{
    // Strictly earlier: equal stamps answer 0, which is what stops the insertion in
    // vesk_event_queue_push from reordering them.
    return !vesk_time_not_before(queue->seconds[a], queue->microseconds[a], queue->seconds[b],
                                 queue->microseconds[b]);
}

// Removes the entry at queue position i (0 = head), closing the gap.
static void queue_remove_at(EventQueue *queue, int i)
{
    // The entries in front of i move one place back and the head then steps over the freed slot.
    // For i = 2, entry 1 goes to place 2 and entry 0 to place 1; entries behind i don't move.
    for (int k = i; k > 0; k--) {
        int to = (queue->head + k) % EVENT_QUEUE_SIZE;
        int from = (queue->head + k - 1) % EVENT_QUEUE_SIZE;
        queue->code[to] = queue->code[from];
        queue->seconds[to] = queue->seconds[from];
        queue->microseconds[to] = queue->microseconds[from];
    }
    queue->head = (queue->head + 1) % EVENT_QUEUE_SIZE;
    queue->count--;
}

void vesk_event_queue_push(EventQueue *queue, int code, int pressed, int seconds, int microseconds)
{
    if (queue->count >= EVENT_QUEUE_SIZE) {
        // A lost release would leave its control held for good: a full queue drops
        // new presses, and makes room for a release by giving up its oldest press
        // (its oldest event when it holds releases only).
        if (pressed)
            return;
        // Stays 0, the oldest event, if the search finds no press.
        int victim = 0;
        for (int i = 0; i < queue->count; i++) {
            if (!(queue->code[(queue->head + i) % EVENT_QUEUE_SIZE] & RELEASED_BIT)) {
                victim = i;
                break;
            }
        }
        queue_remove_at(queue, victim);
    }
    int slot = (queue->head + queue->count) % EVENT_QUEUE_SIZE;
    queue->code[slot] = (uint32_t)code | (pressed ? 0u : RELEASED_BIT);
    queue->seconds[slot] = seconds;
    queue->microseconds[slot] = microseconds;
    queue->count++;
    // Keep the time order; equal stamps keep their arrival order.
    for (int i = queue->count - 1; i > 0; i--) {
        int at = (queue->head + i) % EVENT_QUEUE_SIZE;
        int before = (queue->head + i - 1) % EVENT_QUEUE_SIZE;
        // The entries before the new one are already sorted, so the first that isn't later ends
        // the walk. Stamp 15 pushed after 10, 20 and 30 passes 30 and 20 and stops behind 10.
        if (!stamp_earlier(queue, at, before))
            break;
        uint32_t c = queue->code[at];
        int s = queue->seconds[at], us = queue->microseconds[at];
        queue->code[at] = queue->code[before];
        queue->seconds[at] = queue->seconds[before];
        queue->microseconds[at] = queue->microseconds[before];
        queue->code[before] = c;
        queue->seconds[before] = s;
        queue->microseconds[before] = us;
    }
}

void vesk_event_queue_push_now(EventQueue *queue, int code, int pressed)
{
    int s, us;
    vesk_time(&s, &us);
    vesk_event_queue_push(queue, code, pressed, s, us);
}

int vesk_event_queue_pop_timed(EventQueue *queue, int *code, int *pressed, int *seconds, int *microseconds)
{
    // An empty queue leaves the outputs untouched.
    if (queue->count == 0)
        return 0;
    int h = queue->head;
    // Each output may be null; the event is removed all the same.
    if (code)
        *code = (int)(queue->code[h] & ~RELEASED_BIT);
    if (pressed)
        *pressed = !(queue->code[h] & RELEASED_BIT);
    if (seconds)
        *seconds = queue->seconds[h];
    if (microseconds)
        *microseconds = queue->microseconds[h];
    queue->head = (h + 1) % EVENT_QUEUE_SIZE;
    queue->count--;
    return 1;
}

int vesk_event_queue_pop(EventQueue *queue, int *code, int *pressed)
{
    return vesk_event_queue_pop_timed(queue, code, pressed, nullptr, nullptr);
}

int vesk_event_queue_pop_until(EventQueue *queue, int *code, int *pressed, int seconds, int microseconds)
{
    if (queue->count == 0)
        return 0;
    int h = queue->head;
    // The head is later than the limit: it stays, and so does everything behind it.
    if (!vesk_time_not_before(seconds, microseconds, queue->seconds[h], queue->microseconds[h]))
        return 0;
    return vesk_event_queue_pop_timed(queue, code, pressed, nullptr, nullptr);
}

void vesk_window_push_event(Window *window, int code, int pressed, int seconds, int microseconds)
{
    if (!window)
        return;
    vesk_mutex_lock(window->event_mutex);
    vesk_event_queue_push(&window->events, code, pressed, seconds, microseconds);
    vesk_mutex_unlock(window->event_mutex);
}

void vesk_window_push_event_now(Window *window, int code, int pressed)
{
    int s, us;
    // The time is taken before waiting for the mutex, so a busy queue doesn't make the event look
    // later.
    vesk_time(&s, &us);
    vesk_window_push_event(window, code, pressed, s, us);
}

int vesk_event_next_until(Window *window, int *code, int *pressed, int seconds, int microseconds)
{
    if (!window)
        return 0;
    // Pumping comes first so that events it delivers are found on the first attempt, without
    // polling.
    vesk_window_pump(window);
    for (int attempt = 0; attempt < 2; attempt++) {
        // The second attempt also runs when the queue holds only events later than the limit. The
        // mutex is not held during the poll, so a device can push through vesk_window_push_event,
        // which locks it.
        if (attempt == 1)
            vesk_devices_poll(window->devices);
        vesk_mutex_lock(window->event_mutex);
        int got = vesk_event_queue_pop_until(&window->events, code, pressed, seconds, microseconds);
        vesk_mutex_unlock(window->event_mutex);
        if (got)
            return 1;
    }
    return 0;
}

int vesk_event_next_timed(Window *window, int *code, int *pressed, int *seconds, int *microseconds)
{
    if (!window)
        return 0;
    vesk_window_pump(window);
    for (int attempt = 0; attempt < 2; attempt++) {
        // Devices are polled only once the queue is empty, so waiting events are handed out first.
        if (attempt == 1)
            vesk_devices_poll(window->devices);
        vesk_mutex_lock(window->event_mutex);
        int got = vesk_event_queue_pop_timed(&window->events, code, pressed, seconds, microseconds);
        vesk_mutex_unlock(window->event_mutex);
        if (got)
            return 1;
    }
    return 0;
}

int vesk_event_next(Window *window, int *code, int *pressed)
{
    return vesk_event_next_timed(window, code, pressed, nullptr, nullptr);
}
