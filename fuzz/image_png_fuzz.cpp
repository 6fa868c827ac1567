// The PNG readers over arbitrary bytes written as a file: colour with its text
// (and the ".info" sidecar), 16-bit grey heights, and the RGBA loader with its
// "V6"/"V7" fallback. Byte 0 picks the reader; byte 1 is how many bytes at the
// end make the sidecar (0: none); the rest is the image file. A refused file
// leaves nothing allocated. Every header reaches the readers: their budgets
// (pixels, text chunks) are what a hostile one meets.
#include "fuzz/fuzz_files.h"
#include "render/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0] % 3;
    size_t sidecar = data[1];
    data += 2;
    size -= 2;
    if (sidecar > size)
        sidecar = size;
    size_t image = size - sidecar;
    const std::string &folder = fuzz_folder();
    if (folder.empty())
        return 0;
    std::string name = folder + "/image.png", info = name + ".info";
    if (!fuzz_file_write(name, data, image))
        return 0;
    if (sidecar)
        fuzz_file_write(info, data + image, sidecar);
    else
        unlink(info.c_str());

    MipChain *chain = nullptr;
    int w = 0, h = 0, channels = 0;
    if (mode == 0) {
        char *text = nullptr;
        if (image_read_png(name.c_str(), &chain, &w, &h, &channels, &text)) {
            if (!image_size_valid(w, h) || (channels != 3 && channels != 4))
                abort();
            volatile uint8_t last = chain[mip_chain_size(w, h, channels) - 1];
            (void)last;
            free(chain);
            free(text);
        }
    } else if (mode == 1) {
        uint16_t *values = nullptr;
        if (image_read_png_gray16(name.c_str(), &values, &w, &h)) {
            if (!image_size_valid(w, h))
                abort();
            volatile uint16_t last = values[(size_t)w * h - 1];
            (void)last;
            free(values);
        }
    } else if (image_load_rgba(name.c_str(), &chain, &w, &h)) {
        if (!image_size_valid(w, h))
            abort();
        volatile uint8_t last = chain[mip_chain_size(w, h, 4) - 1];
        (void)last;
        free(chain);
    }
    return 0;
}
