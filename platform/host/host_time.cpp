/*
 * Reads a monotonic clock in milliseconds, unaffected by changes to the wall time, and sleeps or
 * yields; a sleep interrupted by a signal continues with the remainder that nanosleep writes back.
 */
#include "platform/host/host.h"

#include <sched.h>
#include <time.h>
#include <cerrno>

int64_t host_clock_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void host_sleep_ms(int64_t ms)
{
    if (ms <= 0) {
        sched_yield();
        return;
    }
    struct timespec want;
    want.tv_sec = (time_t)(ms / 1000);
    want.tv_nsec = (long)(ms % 1000) * 1000000;
    while (nanosleep(&want, &want) != 0 && errno == EINTR) {
    }
}

void host_yield()
{
    sched_yield();
}
