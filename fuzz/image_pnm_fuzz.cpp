// The PPM ("P6", "P3") and PGM ("P5", "P2") readers over arbitrary bytes, each
// reading the whole input as the stream of a file: a refused file leaves nothing
// allocated, a taken one a complete chain. Every header reaches the readers:
// samples that run out refuse an image before it costs more than the input.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "render/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzStream f = fuzz_stream_open(data, size);
    if (f.stream) {
        MipChain *chain = nullptr;
        int w = 0, h = 0;
        if (image_read_rgb(f.stream, &chain, &w, &h)) {
            if (!image_size_valid(w, h))
                abort();
            // The smallest level must be readable: the chain is whole.
            volatile uint8_t last = chain[mip_chain_size(w, h, 3) - 1];
            (void)last;
            free(chain);
        }
        fuzz_stream_close(&f);
    }
    f = fuzz_stream_open(data, size);
    if (f.stream) {
        uint8_t *grey = nullptr;
        int w = 0, h = 0;
        if (image_read_pgm(f.stream, &grey, &w, &h)) {
            if (!image_size_valid(w, h))
                abort();
            volatile uint8_t last = grey[(size_t)w * h - 1];
            (void)last;
            free(grey);
        }
        fuzz_stream_close(&f);
    }
    return 0;
}
