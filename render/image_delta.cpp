// The delta-coded "V6"/"V7" images: each channel is predicted from its decoded
// neighbours (left on the top row, up on the left column, else up + left - upper
// left clamped) and the file holds the difference modulo 256.
#include "render/image.h"

#include "files/services.h"
#include "files/stream.h"
#include "platform/vesk_core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Predicts channel c of pixel (x, y) from pixels already in out, so pixels must be decoded in
// reading order. The first pixel has no neighbours and is predicted as 0.
static inline int delta_predict(const uint8_t *out, int x, int y, int width, int channels, int c)
{
    size_t stride = (size_t)width * channels;
    const uint8_t *here = out + (size_t)y * stride + (size_t)x * channels + c;
    if (x == 0 && y == 0)
        return 0;
    if (y == 0)
        return here[-channels];
    if (x == 0)
        return here[-(ptrdiff_t)stride];
    // With up 200, left 100 and upper left 90 this gives 210; with 250, 240 and 200 the sum 290 is
    // clamped to 255.
    int p = here[-(ptrdiff_t)stride] + here[-channels] - here[-(ptrdiff_t)stride - channels];
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

int image_delta_decode(int (*next_byte)(void *context), void *context, int file_channels,
                       uint8_t *out, int out_channels, int width, int height)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *pixel = out + ((size_t)y * width + x) * out_channels;
            // Runs over four channels whatever out holds, so that a V7 file read into 3 channels
            // still consumes its fourth delta and drops it. A V6 file read into 4 channels has no
            // delta for the fourth, which stays at its prediction, 0 throughout.
            for (int c = 0; c < 4; c++) {
                int value = c < out_channels ? delta_predict(out, x, y, width, out_channels, c) : 0;
                if (c < file_channels) {
                    int delta = next_byte(context);
                    if (delta < 0)
                        return 0;
                    // Undoes the modulo 256 of the encoder: prediction 250 and delta 10 make 260,
                    // stored as 4.
                    value = (value + delta) & 255;
                }
                if (c < out_channels)
                    pixel[c] = (uint8_t)value;
            }
        }
    return 1;
}

// A channel the source lacks reads as 255. Encoding 3 channels as V7 thus gives an alpha delta of
// 255 for the first pixel and 0 for the rest.
static inline int delta_source(const uint8_t *pixels, int channels, int width, int x, int y, int c)
{
    return c < channels ? pixels[((size_t)y * width + x) * channels + c] : 255;
}

// Predicts from the source pixels rather than decoded ones; the coding is lossless, so both sides
// see the same neighbours.
void image_delta_encode(const uint8_t *pixels, int channels, int width, int height,
                        int file_channels, uint8_t *out)
{
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < file_channels; c++) {
                int p;
                if (x == 0 && y == 0)
                    p = 0;
                else if (y == 0)
                    p = delta_source(pixels, channels, width, x - 1, y, c);
                else if (x == 0)
                    p = delta_source(pixels, channels, width, x, y - 1, c);
                else {
                    // Must stay the same formula and clamp as delta_predict, or every later pixel
                    // would decode wrongly.
                    p = delta_source(pixels, channels, width, x, y - 1, c) +
                        delta_source(pixels, channels, width, x - 1, y, c) -
                        delta_source(pixels, channels, width, x - 1, y - 1, c);
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                *out++ = (uint8_t)((delta_source(pixels, channels, width, x, y, c) - p) & 255);
            }
}

// Fits stream_getc to the decoder's callback; a negative result ends decoding.
static int delta_stream_byte(void *context)
{
    return stream_getc((Stream *)context);
}

int image_header_number(Stream *stream)
{
    char hash[2];
    // The leading blank skips white space, including the last comment's newline. The suppressed
    // part drops the rest of the line without counting, so a bare "#" also returns 1.
    while (stream_scanf(stream, " %1[#]%*[^\n]", hash) == 1) {
    }
    int value = -1;
    if (stream_scanf(stream, "%d", &value) != 1)
        return -1;
    return value;
}

int image_read_delta(const char *magic, Stream *stream, int channels, MipChain **pixels, int *width,
                     int *height)
{
    int file_channels;
    if (!strcmp(magic, "V6"))
        file_channels = 3;
    else if (!strcmp(magic, "V7"))
        file_channels = 4;
    else
        return 0;
    if (channels != 3 && channels != 4)
        return 0;
    // Width comes before height, and comments may precede either. An unreadable number becomes -1,
    // which the size check refuses.
    int w = image_header_number(stream);
    int h = image_header_number(stream);
    if (!image_size_accept(w, h))
        return 0;
    // Exactly one byte separates the height from the deltas. Skipping more white space would eat
    // deltas that happen to have such values.
    stream_getc(stream);
    MipChain *chain = mip_chain_try_alloc(w, h, channels);
    if (!chain)
        return 0;
    // On failure the chain is freed here and the caller's results stay untouched.
    if (!image_delta_decode(delta_stream_byte, stream, file_channels, chain, channels, w, h)) {
        vesk_log("Image refused: its deltas end before its %dx%d pixels in '%.900s'\n", w, h, stream->name);
        free(chain);
        return 0;
    }
    // The file holds level 0 only; the smaller levels are computed from it.
    mipmap_build(chain, w, h, channels, 0);
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

int image_write_delta(Stream *stream, const uint8_t *pixels, int channels, int width, int height,
                      int file_channels)
{
    // Checked before the first write, so refused arguments leave the stream as it was.
    if (!stream || (file_channels != 3 && file_channels != 4) || !image_size_valid(width, height))
        return 0;
    // The newline after the height is the single byte image_read_delta discards.
    if (stream_printf(stream, "%s\n%d %d\n", file_channels == 4 ? "V7" : "V6", width, height) < 0)
        return 0;
    size_t n = (size_t)width * height * file_channels;
    uint8_t *deltas = (uint8_t *)xmalloc(n);
    image_delta_encode(pixels, channels, width, height, file_channels, deltas);
    int ok = stream_write(stream, deltas, n) == n;
    free(deltas);
    return ok;
}

int image_write_delta_file(const char *name, const uint8_t *pixels, int channels, int width,
                           int height, int file_channels)
{
    Stream *stream = stream_open(name, "wb");
    if (!stream)
        return 0;
    int ok = image_write_delta(stream, pixels, channels, width, height, file_channels);
    // Closed whether or not the write succeeded; the result is that of the write.
    stream_close(stream);
    return ok;
}
