// Work caps for the image fuzz targets. Every header reaches the readers, which
// refuse images over their pixel limit (IMAGE_MAX_PIXELS) before allocating; that
// refusal is what a hostile header meets, so it is fuzzed. Images the readers take
// cost time in proportion to their pixels (a plain "P3" header of 21 bytes at the
// limit fills and reduces 2^25 pixels, seconds under the fuzzer's instrumentation),
// so inputs whose headers are taken with more than FUZZ_IMAGE_WORK_PIXELS are
// skipped to keep each run short. The headers are read with the readers' own
// number reader, so no header the readers take is missed.
#pragma once

#include "fuzz/fuzz_stream.h"
#include "render/image.h"

#include <cstring>

#define FUZZ_IMAGE_WORK_PIXELS ((size_t)1 << 23)

// 0 when some "P2", "P3", "P5", "P6", "V6" or "V7" anywhere in the bytes, read as
// the readers would read the header after that token, names an image the readers
// take with more than FUZZ_IMAGE_WORK_PIXELS.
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
        if (image_size_valid(w, h) && (size_t)w * (size_t)h > FUZZ_IMAGE_WORK_PIXELS)
            return 0;
    }
    return 1;
}

// 0 when the bytes are a PNG whose header (always the first chunk) names an image
// the readers take with more than FUZZ_IMAGE_WORK_PIXELS.
inline int fuzz_png_header_fits(const uint8_t *data, size_t size)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 24 || memcmp(data, SIGNATURE, 8) != 0)
        return 1;
    size_t w = ((size_t)data[16] << 24) | ((size_t)data[17] << 16) | ((size_t)data[18] << 8) | data[19];
    size_t h = ((size_t)data[20] << 24) | ((size_t)data[21] << 16) | ((size_t)data[22] << 8) | data[23];
    if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || !image_size_valid((int)w, (int)h))
        return 1;
    return w * h <= FUZZ_IMAGE_WORK_PIXELS;
}
