// The gzip layer over arbitrary bytes: it must end, and never read or write
// outside its buffers. The first byte picks how the data is read.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0];
    FuzzStream f = fuzz_stream_open(data + 1, size - 1);
    if (!f.stream)
        return 0;
    if (!stream_gz_begin(f.stream)) {
        fclose(f.stream->file);
        f.stream->file = nullptr;
        fuzz_stream_close(&f);
        return 0;
    }
    unsigned char buffer[3000];
    size_t piece = 1 + (size_t)(mode % 7) * 400;
    // Read in pieces, the stream ends at what a gzip stream may deliver. Read a
    // byte at a time (as the text readers do) it ends at a budget of the same
    // kind as theirs, kept small: a byte costs far more here than in the game.
    if ((mode & 0x80) || piece == 1)
        stream_set_budget(f.stream, 64u << 10);
    for (;;) {
        size_t got;
        if (mode & 0x80) {
            int c = stream_getc(f.stream);
            got = c < 0 ? 0 : 1;
        } else {
            got = stream_read(f.stream, buffer, piece);
        }
        if (got == 0)
            break;
    }
    fuzz_stream_close(&f);
    return 0;
}
