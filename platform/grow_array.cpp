/*
 * Appends fixed-size elements to an untyped array whose heap block doubles when full, so that most
 * appends need no allocation.
 */
#include "platform/vesk_core.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int vesk_grow_array_append(GrowArray *array, const void *element)
{
    if (!array || array->element_size <= 0 || array->count < 0)
        return 0;
    size_t size = (size_t)array->element_size;
    if (array->count >= array->capacity) {
        size_t capacity = array->capacity > 0 ? (size_t)array->capacity * 2 : 16;
        // A capacity that no longer fits an int, or bytes that overflow, cannot grow.
        if (capacity > (size_t)INT32_MAX || capacity > SIZE_MAX / size)
            return 0;
        // On failure realloc leaves the old block as it was, so data and capacity change only
        // after success and the caller keeps its elements.
        void *data = realloc(array->data, capacity * size);
        if (!data)
            return 0;
        array->data = data;
        array->capacity = (int)capacity;
    }
    char *slot = (char *)array->data + (size_t)array->count * size;
    if (element)
        memcpy(slot, element, size);
    else
        memset(slot, 0, size);
    array->count++;
    return 1;
}
