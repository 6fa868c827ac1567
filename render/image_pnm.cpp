// PPM ("P6" raw, "P3" plain) and PGM ("P5" raw, "P2" plain) readers.
#include "render/image.h"

#include "files/services.h"
#include "files/stream.h"
#include "platform/vesk_core.h"

#include <cstdlib>
#include <cstring>

// Reads the header numbers after the magic; 0 for a header we do not take.
static int pnm_header(Stream *stream, int *width, int *height, int *maxval)
{
    int w = image_header_number(stream);
    int h = image_header_number(stream);
    int m = image_header_number(stream);
    // A maximum of 0 would divide by zero; above 255 the samples are two bytes wide,
    // which these readers do not take.
    if (!image_size_accept(w, h) || m < 1 || m > 255)
        return 0;
    *width = w;
    *height = h;
    *maxval = m;
    return 1;
}

static int pnm_read_raw(Stream *stream, uint8_t *out, size_t n, int maxval)
{
    stream_getc(stream);
    // A body shorter than its header is a damaged file.
    size_t got = stream_read(stream, out, n);
    if (got != n) {
        vesk_log("Image refused: it ends after %zu of its %zu samples in '%.900s'\n", got, n, stream->name);
        return 0;
    }
    if (maxval != 255)
        for (size_t i = 0; i < n; i++)
            out[i] = (uint8_t)((unsigned)out[i] * 255u / (unsigned)maxval);
    return 1;
}

// Plain samples: an unreadable one counts as -1, but a sample that cannot be
// read where the last one failed (nothing consumed in between) means the
// samples have run out: every later one would fail the same way, and a file of
// a few bytes would stand for a whole image. That refuses the image.
static int pnm_read_plain(Stream *stream, uint8_t *out, size_t n, int maxval)
{
    unsigned int failed_position = 0;
    int failed_pushed_back = -2;
    for (size_t i = 0; i < n; i++) {
        char hash[2];
        while (stream_scanf(stream, " %1[#]%*[^\n]", hash) == 1) {
        }
        int value = -1;
        int got = stream_scanf(stream, "%d", &value);
        if (got < 0 || (got == 0 && stream->position == failed_position &&
                         stream->pushed_back == failed_pushed_back)) {
            vesk_log("Image refused: it ends after %zu of its %zu samples in '%.900s'\n", i, n, stream->name);
            return 0;
        }
        if (got == 0) {
            out[i] = (uint8_t)(-255 / maxval);
            failed_position = stream->position;
            failed_pushed_back = stream->pushed_back;
            continue;
        }
        out[i] = (uint8_t)((int64_t)value * 255 / maxval);
    }
    return 1;
}

int image_read_ppm(const char *magic, Stream *stream, MipChain **pixels, int *width, int *height)
{
    int raw;
    if (!strcmp(magic, "P6"))
        raw = 1;
    else if (!strcmp(magic, "P3"))
        raw = 0;
    else
        return 0;
    int w, h, maxval;
    if (!pnm_header(stream, &w, &h, &maxval))
        return 0;
    MipChain *chain = mip_chain_try_alloc(w, h, 3);
    if (!chain)
        return 0;
    size_t n = (size_t)w * h * 3;
    if (!(raw ? pnm_read_raw(stream, chain, n, maxval) : pnm_read_plain(stream, chain, n, maxval))) {
        free(chain);
        return 0;
    }
    mipmap_build(chain, w, h, 3, 0);
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

int image_read_pgm(Stream *stream, uint8_t **pixels, int *width, int *height)
{
    char magic[16];
    if (stream_scanf(stream, "%15s", magic) != 1)
        return 0;
    int raw;
    if (!strcmp(magic, "P5"))
        raw = 1;
    else if (!strcmp(magic, "P2"))
        raw = 0;
    else
        return 0;
    int w, h, maxval;
    if (!pnm_header(stream, &w, &h, &maxval))
        return 0;
    size_t n = (size_t)w * h;
    uint8_t *grey = (uint8_t *)malloc(n);
    if (!grey)
        return 0;
    if (!(raw ? pnm_read_raw(stream, grey, n, maxval) : pnm_read_plain(stream, grey, n, maxval))) {
        free(grey);
        return 0;
    }
    *pixels = grey;
    *width = w;
    *height = h;
    return 1;
}

int image_read_rgb(Stream *stream, MipChain **pixels, int *width, int *height)
{
    char magic[16];
    if (stream_scanf(stream, "%15s", magic) != 1)
        return 0;
    if (!strcmp(magic, "P3") || !strcmp(magic, "P6"))
        return image_read_ppm(magic, stream, pixels, width, height);
    if (!strcmp(magic, "V6") || !strcmp(magic, "V7"))
        return image_read_delta(magic, stream, 3, pixels, width, height);
    return 0;
}
