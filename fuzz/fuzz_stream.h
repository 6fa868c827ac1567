// A stream over the fuzzer's bytes, as an archive member of that size would be.
#pragma once

#include "files/stream.h"

#include <cstdlib>
#include <cstring>

// Opening copies the input into a heap block of exactly its size and reads that through fmemopen,
// so the copy must outlive the stream and closing frees it last.
struct FuzzStream {
    Stream *stream;
    void *copy;
};

inline FuzzStream fuzz_stream_open(const uint8_t *data, size_t size)
{
    FuzzStream f = {nullptr, nullptr};
    // Empty input returns both pointers null, which fuzz_stream_close accepts.
    if (size == 0)
        return f;
    f.copy = malloc(size);
    memcpy(f.copy, data, size);
    FILE *file = fmemopen(f.copy, size, "rb");
    if (!file) {
        free(f.copy);
        f.copy = nullptr;
        return f;
    }
    f.stream = (Stream *)calloc(1, sizeof(Stream));
    f.stream->file = file;
    // Compared as size_t before narrowing to int.
    f.stream->limit = size > STREAM_NO_LIMIT ? STREAM_NO_LIMIT : (int)size;
    f.stream->pushed_back = -1;
    f.stream->read_pointer = f.stream->output;
    return f;
}

inline void fuzz_stream_close(FuzzStream *f)
{
    if (f->stream)
        stream_close(f->stream);
    free(f->copy);
}
