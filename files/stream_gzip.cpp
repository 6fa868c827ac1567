// The gzip layer: one gzip member (RFC 1952) over raw inflate. The compressed
// input comes from the descrambler when the stream is also scrambled.
#include "files/scram.h"
#include "files/services.h"
#include "files/stream.h"

#include <cstring>

// Compressed bytes from below the gzip layer, never beyond its raw limit.
static size_t gz_raw_read(Stream *stream, unsigned char *buffer, size_t n)
{
    size_t left = stream->raw_consumed >= stream->raw_limit ? 0 : (size_t)(stream->raw_limit - stream->raw_consumed);
    if (n > left)
        n = left;
    if (n == 0)
        return 0;
    size_t got = stream->descrambler ? scram_read(stream->descrambler, buffer, n) : fread(buffer, 1, n, stream->file);
    stream->raw_consumed += (int)got;
    return got;
}

int stream_gz_begin(Stream *stream)
{
    stream->raw_limit = stream->limit;
    stream->limit = STREAM_NO_LIMIT;
    stream->gzip_refusal = nullptr;
    stream->raw_consumed = 0;
    stream->compressed_end = 0;
    memset(&stream->inflater, 0, sizeof stream->inflater);
    stream->inflated_crc = (uint32_t)crc32(0L, Z_NULL, 0);
    stream->inflated_length = 0;
    stream->read_pointer = stream->output;
    stream->inflater.next_out = stream->output;
    stream->inflater.avail_out = STREAM_OUTPUT_BYTES;

    size_t got = gz_raw_read(stream, stream->input, STREAM_INPUT_BYTES);
    const unsigned char *p = stream->input, *end = stream->input + got;
    if (got < 4 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || p[3] >= 0x20) {
        stream->gzip_refusal = got < 4 || p[0] != 0x1f || p[1] != 0x8b ? "no gzip signature"
                               : p[2] != 8                             ? "not deflate data"
                                                                       : "reserved header flags set";
        stream->gzip = 0;
        return 0;
    }
    int flags = p[3];
    p += 4;
    // Modification time, extra flags and operating system.
    p += (end - p) < 6 ? (end - p) : 6;
    if (flags & 0x04) {
        if (end - p < 2) {
            stream->gzip_refusal = "the header ends inside its extra field";
            stream->gzip = 0;
            return 0;
        }
        size_t extra = (size_t)p[0] | (size_t)p[1] << 8;
        p += 2;
        if ((size_t)(end - p) < extra) {
            stream->gzip_refusal = "the header's extra field runs past its first 16 KB";
            stream->gzip = 0;
            return 0;
        }
        p += extra;
    }
    for (int field = 0x08; field <= 0x10; field <<= 1) {
        if (!(flags & field))
            continue;
        while (p < end && *p)
            p++;
        if (p < end)
            p++;
    }
    if (flags & 0x02) {
        if (end - p < 2) {
            stream->gzip_refusal = "the header ends inside its CRC";
            stream->gzip = 0;
            return 0;
        }
        p += 2;
    }
    stream->inflater.next_in = (Bytef *)p;
    stream->inflater.avail_in = (uInt)(end - p);
    if (inflateInit2(&stream->inflater, -15) != Z_OK) {
        stream->gzip_refusal = "zlib cannot start";
        stream->gzip = 0;
        return 0;
    }
    stream->gzip = 1;
    // Deflate data can stand for a thousand times its size: what no reader of
    // the game takes is not inflated.
    stream->limit = (int)STREAM_INFLATE_MAX;
    stream->budgeted = 1;
    return 1;
}

// At the end of the deflate data: the 8-byte trailer holds the CRC-32 and the
// length (mod 2^32) of the data. The data already delivered stays delivered;
// a mismatch is only reported, so damage does not pass in silence.
static void gz_check_trailer(Stream *stream)
{
    unsigned char trailer[8];
    size_t have = 0;
    while (have < 8) {
        if (stream->inflater.avail_in == 0) {
            size_t got = gz_raw_read(stream, stream->input, STREAM_INPUT_BYTES);
            if (got == 0)
                break;
            stream->inflater.next_in = stream->input;
            stream->inflater.avail_in = (uInt)got;
        }
        trailer[have++] = *stream->inflater.next_in++;
        stream->inflater.avail_in--;
    }
    if (have < 8) {
        message_print("Warning: gzip data has no trailer");
        return;
    }
    uint32_t crc = (uint32_t)trailer[0] | (uint32_t)trailer[1] << 8 | (uint32_t)trailer[2] << 16 |
                   (uint32_t)trailer[3] << 24;
    uint32_t length = (uint32_t)trailer[4] | (uint32_t)trailer[5] << 8 | (uint32_t)trailer[6] << 16 |
                      (uint32_t)trailer[7] << 24;
    if (crc != stream->inflated_crc || length != stream->inflated_length)
        message_print("Warning: gzip data fails its CRC-32 or length check");
}

// Inflates into the output buffer's free space until it is full, the deflate
// data ends, or inflating goes wrong. Anything but progress ends the
// compressed data, so damaged or cut data cannot make a reader retry forever.
static void gz_inflate_some(Stream *stream)
{
    z_stream *z = &stream->inflater;
    while (z->avail_out > 0 && !stream->compressed_end) {
        if (z->avail_in == 0) {
            size_t got = gz_raw_read(stream, stream->input, STREAM_INPUT_BYTES);
            z->next_in = stream->input;
            z->avail_in = (uInt)got;
        }
        unsigned char *before_out = z->next_out;
        uInt before_in = z->avail_in;
        int result = inflate(z, Z_NO_FLUSH);
        size_t produced = (size_t)(z->next_out - before_out);
        if (produced) {
            stream->inflated_crc = (uint32_t)crc32(stream->inflated_crc, before_out, (uInt)produced);
            stream->inflated_length += (uint32_t)produced;
        }
        if (result == Z_STREAM_END) {
            stream->compressed_end = 1;
            gz_check_trailer(stream);
        } else if (result != Z_OK || (produced == 0 && z->avail_in == before_in)) {
            stream->compressed_end = 1;
            message_print("Warning: gzip data is damaged or cut short");
        }
    }
}

size_t stream_inflate_read(Stream *stream, void *buffer, size_t n)
{
    unsigned char *out = (unsigned char *)buffer;
    size_t delivered = 0;
    for (;;) {
        size_t ready = (size_t)(stream->inflater.next_out - stream->read_pointer);
        size_t take = ready < n - delivered ? ready : n - delivered;
        if (take) {
            memcpy(out + delivered, stream->read_pointer, take);
            stream->read_pointer += take;
            delivered += take;
        }
        if (delivered == n || stream->compressed_end)
            return delivered;
        if (stream->read_pointer == stream->output + STREAM_OUTPUT_BYTES) {
            stream->read_pointer = stream->output;
            stream->inflater.next_out = stream->output;
            stream->inflater.avail_out = STREAM_OUTPUT_BYTES;
        }
        gz_inflate_some(stream);
    }
}
