/*
 * Sets up, reads and releases an untyped array of equal-sized elements; growth is left to the
 * platform's append.
 */
#include "files/services.h"

#include <cstdlib>

int grow_array_init(GrowArray *array, int element_size)
{
    array->capacity = 0;
    array->count = 0;
    array->element_size = element_size;
    array->data = nullptr;
    // The fields are already set here, so an array whose init failed can still be passed to
    // grow_array_free.
    if (element_size <= 0)
        return 0;
    array->data = malloc((size_t)element_size * 16);
    if (!array->data)
        return 0;
    array->capacity = 16;
    return 1;
}

int grow_array_append(GrowArray *array, const void *element)
{
    return vesk_grow_array_append(array, element);
}

void *grow_array_at(const GrowArray *array, int i)
{
    if (!array || !array->data || i < 0 || i >= array->count)
        return nullptr;
    return (char *)array->data + (size_t)i * (size_t)array->element_size;
}

void grow_array_free(GrowArray *array)
{
    // Only the element buffer goes: elements that are themselves pointers must be freed by the
    // caller first.
    free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}
