// The delta-coded "V6"/"V7" reader over arbitrary bytes, into both 3- and
// 4-channel chains, as the texture loader and the RGBA loader call it: a refused
// file leaves nothing allocated. Every header reaches the reader: deltas that
// run out refuse an image before it costs more than the input.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "render/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    for (int channels = 3; channels <= 4; channels++) {
        FuzzStream f = fuzz_stream_open(data, size);
        if (!f.stream)
            return 0;
        char magic[16];
        if (stream_scanf(f.stream, "%15s", magic) == 1) {
            MipChain *chain = nullptr;
            int w = 0, h = 0;
            if (image_read_delta(magic, f.stream, channels, &chain, &w, &h)) {
                if (!image_size_valid(w, h))
                    abort();
                volatile uint8_t last = chain[mip_chain_size(w, h, channels) - 1];
                (void)last;
                free(chain);
            }
        }
        fuzz_stream_close(&f);
    }
    return 0;
}
