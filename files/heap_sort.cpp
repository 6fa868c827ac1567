/*
 * Sorts records of any size in place by building a heap with the largest record on top. Equal
 * records may change their order.
 */
#include "files/services.h"

static void record_swap(char *a, char *b, int size)
{
    for (int k = 0; k < size; k++) {
        char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

static void heap_sift_down(char *base, int i, int h, int size, HeapSortCompare compare)
{
    int c = 2 * i + 1;
    while (c < h) {
        // The larger child must move up, or it would end below a smaller parent.
        if (c + 1 < h && compare(base + (size_t)(c + 1) * size, base + (size_t)c * size) > 0)
            c = c + 1;
        if (compare(base + (size_t)c * size, base + (size_t)i * size) <= 0)
            break;
        record_swap(base + (size_t)c * size, base + (size_t)i * size, size);
        i = c;
        c = 2 * i + 1;
    }
}

void heap_sort(void *base, int n, int size, HeapSortCompare compare)
{
    if (!base || n < 2 || size <= 0)
        return;
    char *b = (char *)base;
    // Starts at the last record with a child: for n = 5 that is 1, with children 3 and 4.
    for (int i = n / 2 - 1; i >= 0; i--)
        heap_sift_down(b, i, n, size, compare);
    for (int m = n - 1; m >= 1; m--) {
        record_swap(b, b + (size_t)m * size, size);
        heap_sift_down(b, 0, m, size, compare);
    }
}
