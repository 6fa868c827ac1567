// Size caps for the image fuzz targets. The readers take sides up to 32768, so a
// valid header alone may ask for gigabytes: that is refused cleanly in the game,
// but one allocation over the fuzzer's malloc limit stops the run, and big images
// built from tiny inputs make every run slow. Inputs whose headers ask for more
// than FUZZ_IMAGE_MAX_PIXELS are skipped; the headers are read with the readers'
// own number reader, so no header the readers take is missed.
#pragma once

#include "fuzz/fuzz_stream.h"
#include "render/image.h"

#include <cstring>

#define FUZZ_IMAGE_MAX_PIXELS (1024u * 1024u)

// 0 when some "P2", "P3", "P5", "P6", "V6" or "V7" anywhere in the bytes, read as
// the readers would read the header after that token, names a too big image.
inline int fuzz_text_headers_fit(const uint8_t *data, size_t size)
{
    for (size_t i = 0; i + 2 < size; i++) {
        char a = (char)data[i], b = (char)data[i + 1];
        if (!((a == 'P' && strchr("2356", b)) || (a == 'V' && (b == '6' || b == '7'))) || b == 0)
            continue;
        FuzzStream f = fuzz_stream_open(data + i + 2, size - i - 2);
        if (!f.stream)
            continue;
        int w = image_header_number(f.stream);
        int h = image_header_number(f.stream);
        fuzz_stream_close(&f);
        if (image_size_valid(w, h) && (size_t)w * (size_t)h > FUZZ_IMAGE_MAX_PIXELS)
            return 0;
    }
    return 1;
}

// 0 when the bytes are a PNG whose header (always the first chunk) names a too
// big image.
inline int fuzz_png_header_fits(const uint8_t *data, size_t size)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || memcmp(data, SIGNATURE, 8) != 0)
        return 1;
    size_t w = ((size_t)data[16] << 24) | ((size_t)data[17] << 16) | ((size_t)data[18] << 8) | data[19];
    size_t h = ((size_t)data[20] << 24) | ((size_t)data[21] << 16) | ((size_t)data[22] << 8) | data[23];
    return w * h <= FUZZ_IMAGE_MAX_PIXELS;
}
