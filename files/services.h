// Small services every subsystem calls: allocation that never fails, the
// growable array, the on-screen message ring, heap sort, interned strings,
// file-name suffixes and the Mersenne Twister.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vesk_core.h"

#define MESSAGE_LINES 1000
#define MESSAGE_LINE_BYTES 128

void *xmalloc(size_t size);
// Like xmalloc, for a count of records of one size (the product checked).
void *xmalloc_array(size_t count, size_t size);
char *xstrdup(const char *text);

// A new array: capacity 16, count 0. Returns 0 when the first block cannot be had.
int grow_array_init(GrowArray *array, int element_size);
int grow_array_append(GrowArray *array, const void *element);
// Element i, or null outside 0..count-1.
void *grow_array_at(const GrowArray *array, int i);
void grow_array_free(GrowArray *array);

extern char g_message_ring[MESSAGE_LINES][MESSAGE_LINE_BYTES];
extern int g_message_next;
extern int g_message_count;
extern double g_message_until;
// The game's running time in seconds, advanced by the main loop: the message
// ring times its lines by it.
extern double g_clock;
// How many of the newest lines are shown (a setting), and how much the
// loaders tell the log (0 quiet, 1 and 2 more).
extern int32_t g_cfg_message_lines;
extern int32_t g_debug_level;

void message_print(const char *text);
// printf-style front of message_print: the line is formatted into 1024 bytes.
void message_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void message_ring_clear();

typedef int (*HeapSortCompare)(const void *a, const void *b);
void heap_sort(void *base, int count, int element_size, HeapSortCompare compare);

extern GrowArray g_interned_strings;
const char *string_intern(const char *text);
char *replace_suffix(const char *text, const char *suffix, const char *replacement);

struct MersenneTwister {
    int index;
    uint32_t state[624];
};
extern MersenneTwister g_mt;
void mt_seed(uint32_t seed);
uint32_t mt_next();
