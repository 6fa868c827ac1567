/*
 * Tests the platform layer's clock, sleep, mutex and growable array through their C-style calls,
 * most of which report success as 1. The sleep test measures elapsed time with the same clock that
 * the first test checks against the host's millisecond clock. The array tests build their structs
 * by hand, so they own the block and free it themselves.
 */
#include "platform/host/host.h"
#include "platform/vesk_core.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

// Widens the seconds before multiplying: in 32-bit int the product would overflow from 2148 s on.
int64_t now_us()
{
    int s, us;
    vesk_time(&s, &us);
    return (int64_t)s * 1000000 + us;
}

TEST(Time, SplitsMillisecondsIntoSecondsAndMicroseconds)
{
    int s, us;
    EXPECT_EQ(vesk_time(&s, &us), 1);
    EXPECT_GE(us, 0);
    EXPECT_LT(us, 1000000);
    EXPECT_EQ(us % 1000, 0);
    // Read after vesk_time, so this value may be later than the split time but not earlier;
    // swapping the reads could fail at a millisecond step.
    int64_t ms = host_clock_ms();
    EXPECT_LE((int64_t)s * 1000 + us / 1000, ms);
}

TEST(Time, Comparison)
{
    struct Case {
        int as, aus, bs, bus, want;
    } cases[] = {
        {5, 0, 5, 0, 1}, {5, 1, 5, 0, 1}, {5, 0, 5, 1, 0}, {6, 0, 5, 999000, 1}, {5, 999000, 6, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vesk_time_not_before(c.as, c.aus, c.bs, c.bus), c.want) << c.as << "." << c.aus;
}

TEST(Time, SleepReachesItsTarget)
{
    for (int us : {0, 500, 1000, 2000, 15000, 1500000 / 10}) {
        int64_t before = now_us();
        vesk_sleep(0, us);
        int64_t slept = now_us() - before;
        // The clock has millisecond steps, so the target is met to within one.
        EXPECT_GE(slept, (int64_t)us - 1000) << us;
    }
    int64_t before = now_us();
    vesk_sleep(1, 0);
    EXPECT_GE(now_us() - before, 999000);
}

TEST(Mutex, RecursiveAndExclusive)
{
    Mutex m = vesk_mutex_create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(vesk_mutex_lock(m), 1);
    // The second lock by the same thread must not block, and two unlocks must follow or thread a
    // would wait forever.
    EXPECT_EQ(vesk_mutex_lock(m), 1);
    vesk_mutex_unlock(m);
    vesk_mutex_unlock(m);
    int counter = 0;
    std::thread a([&] {
        for (int i = 0; i < 100000; i++) {
            vesk_mutex_lock(m);
            counter++;
            vesk_mutex_unlock(m);
        }
    });
    for (int i = 0; i < 100000; i++) {
        vesk_mutex_lock(m);
        counter++;
        vesk_mutex_unlock(m);
    }
    // The join must come before counter is read without the lock and before the mutex is
    // destroyed.
    a.join();
    EXPECT_EQ(counter, 200000);
    vesk_mutex_destroy(m);
    EXPECT_EQ(vesk_mutex_lock(nullptr), 0);
}

TEST(GrowArray, DoublesAndKeepsElements)
{
    GrowArray a = {malloc(16 * sizeof(int)), 16, 0, (int)sizeof(int)};
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(vesk_grow_array_append(&a, &i), 1);
    EXPECT_EQ(a.capacity, 16);
    int v = 16;
    ASSERT_EQ(vesk_grow_array_append(&a, &v), 1);
    EXPECT_EQ(a.capacity, 32);
    EXPECT_EQ(a.count, 17);
    // A null element still takes a slot, and that slot must read as zero (index 17 below).
    ASSERT_EQ(vesk_grow_array_append(&a, nullptr), 1);
    for (int i = 0; i < 17; i++)
        EXPECT_EQ(((int *)a.data)[i], i);
    EXPECT_EQ(((int *)a.data)[17], 0);
    free(a.data);
}

TEST(GrowArray, FailedGrowthDropsTheElement)
{
    // An element so large that doubling the block cannot be had.
    char element[8] = {1};
    // Count equals capacity, so the append must grow first: 0x8000 elements of 0x40000000 bytes is
    // 2^45 bytes. The real block has only 16 bytes, so nothing may be stored when growth fails.
    GrowArray a = {malloc(16), 0x4000, 0x4000, 0x40000000};
    EXPECT_EQ(vesk_grow_array_append(&a, element), 0);
    EXPECT_EQ(a.count, 0x4000);
    EXPECT_EQ(a.capacity, 0x4000);
    // A capacity whose double no longer fits an int cannot grow either.
    GrowArray b = {a.data, 0x40000000, 0x40000000, 1};
    EXPECT_EQ(vesk_grow_array_append(&b, element), 0);
    EXPECT_EQ(b.count, 0x40000000);
    // b borrowed this same pointer, so it is freed once.
    free(a.data);
}

} // namespace
