// The lowest layer of the platform library: options, clock, sleep, log,
// message box, mutexes and the growable array's append.
#pragma once

#include <cstddef>

#define VESK_BANNER "VESK 0.31"

// The growable array shared by the whole game: data, capacity, count, element size.
struct GrowArray {
    void *data;
    int capacity;
    int count;
    int element_size;
};

struct VeskMutex;
typedef VeskMutex *Mutex;

// Options are items "[name:value]" anywhere in the VESK_OPTIONS environment text.
int vesk_option_bool(const char *name, int def);
int vesk_option_int(const char *name, int def);

// Library clock: time since the system started, from a millisecond clock.
int vesk_time(int *seconds, int *microseconds);
void vesk_sleep(int seconds, int microseconds);
// 1 when time a is not earlier than time b.
int vesk_time_not_before(int a_seconds, int a_microseconds, int b_seconds, int b_microseconds);

// printf-style log line; a null format closes the log.
void vesk_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vesk_log_close();
void vesk_error(const char *text);

int vesk_message_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));

Mutex vesk_mutex_create();
void vesk_mutex_destroy(Mutex mutex);
int vesk_mutex_lock(Mutex mutex);
void vesk_mutex_unlock(Mutex mutex);

// Appends element_size bytes from element (or zeros when element is null).
// Returns 0 and leaves the array as it was when it cannot grow.
int vesk_grow_array_append(GrowArray *array, const void *element);
