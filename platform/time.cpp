// The library clock and sleep.
#include "platform/vesk_core.h"
#include "platform/host/host.h"

int vesk_time(int *seconds, int *microseconds)
{
    int64_t ms = host_clock_ms();
    if (seconds)
        *seconds = (int)(ms / 1000);
    if (microseconds)
        *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

int vesk_time_not_before(int a_seconds, int a_microseconds, int b_seconds, int b_microseconds)
{
    int d = a_seconds - b_seconds;
    if (a_microseconds - b_microseconds < 0)
        d -= 1;
    return d >= 0;
}

void vesk_sleep(int seconds, int microseconds)
{
    int now_s, now_us;
    vesk_time(&now_s, &now_us);
    int target_s = now_s + seconds + microseconds / 1000000;
    int target_us = now_us + microseconds % 1000000;
    if (target_us >= 1000000) {
        target_s += 1;
        target_us -= 1000000;
    }
    int64_t n = (int64_t)seconds * 1000 + microseconds / 1000;
    // The operating system may oversleep by a tick: sleep one millisecond short
    // and spend the rest yielding until the target.
    if (n >= 2)
        host_sleep_ms(n - 1);
    else if (n > 0)
        host_sleep_ms(n);
    for (;;) {
        vesk_time(&now_s, &now_us);
        if (vesk_time_not_before(now_s, now_us, target_s, target_us))
            break;
        host_yield();
    }
}
