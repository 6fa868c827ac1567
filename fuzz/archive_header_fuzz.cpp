// The archive header reader: members must lie inside the archive, and a
// damaged header must leave nothing behind.
#include "files/file_index.h"
#include "files/services.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The stream reads straight from this copy, so the copy is freed only after fclose.
    void *copy = malloc(size);
    memcpy(copy, data, size);
    FILE *file = fmemopen(copy, size, "rb");
    if (!file) {
        free(copy);
        return 0;
    }
    GrowArray index;
    grow_array_init(&index, sizeof(FileIndexEntry));
    int ok = archive_read_header(file, (int64_t)size, "fuzz.saf", 2, &index);
    fclose(file);
    // A refused header must leave the index empty, or entries would remain from a failed read.
    if (!ok && index.count != 0)
        abort();
    for (int i = 0; i < index.count; i++) {
        FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(&index, i);
        // Negative values are ruled out before the casts, which would turn them into huge sizes.
        if (entry->offset < 0 || entry->size < 0 || (size_t)entry->offset + (size_t)entry->size > size)
            abort();
        // Each name is its own allocation, freed before the array that points to it.
        free((void *)entry->name);
    }
    grow_array_free(&index);
    free(copy);
    return 0;
}
