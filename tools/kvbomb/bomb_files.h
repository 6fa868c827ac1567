// Writers of hostile files for kvbomb and the fuzz targets' seeds: PNGs put
// together chunk by chunk (so a 4 KB file can name 2^25 pixels, or hold
// megabytes of text once inflated), and deflate data of long runs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline std::string be32(uint32_t v)
{
    std::string s(4, 0);
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (24 - 8 * i));
    return s;
}

inline std::string png_chunk(const char *type, const std::string &data)
{
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0, (const Bytef *)body.data(), (uInt)body.size());
    return be32((uint32_t)data.size()) + body + be32((uint32_t)crc);
}

// Deflates n bytes of piece repeated (the last copy cut short), a piece at a
// time, so a bomb of gigabytes never sits in memory. window_bits as zlib takes
// them: 15 zlib-wrapped, -15 raw, 31 gzip.
inline std::string deflate_of_repeats(const std::string &piece, size_t n, int window_bits)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    size_t left = n;
    int flush = Z_NO_FLUSH;
    do {
        size_t take = left < piece.size() ? left : piece.size();
        left -= take;
        flush = left ? Z_NO_FLUSH : Z_FINISH;
        z.next_in = (Bytef *)piece.data();
        z.avail_in = (uInt)take;
        do {
            z.next_out = buffer.data();
            z.avail_out = (uInt)buffer.size();
            deflate(&z, flush);
            out.append((const char *)buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// zlib-wrapped (or raw) deflate of n copies of byte.
inline std::string zlib_of_run(size_t n, char byte, int raw)
{
    return deflate_of_repeats(std::string(1 << 20, byte), n, raw ? -15 : 15);
}

// A PNG of width x height: 1-bit grey (rows of zeros) or 8-bit RGB, with extra
// chunks before the image data.
inline std::string png_file(uint32_t width, uint32_t height, int one_bit, const std::string &extra)
{
    std::string header = be32(width) + be32(height);
    header += one_bit ? std::string("\x01\x00\x00\x00\x00", 5) : std::string("\x08\x02\x00\x00\x00", 5);
    size_t row = 1 + (one_bit ? (width + 7) / 8 : (size_t)width * 3);
    std::string out = "\x89PNG\r\n\x1a\n";
    out += png_chunk("IHDR", header) + extra;
    out += png_chunk("IDAT", zlib_of_run(row * height, 0, 0));
    out += png_chunk("IEND", "");
    return out;
}

inline std::string text_chunks(const char *type, int count, size_t inflated)
{
    std::string deflated = zlib_of_run(inflated, 'a', 0), chunks;
    for (int i = 0; i < count; i++) {
        std::string data = "Comment";
        if (!strcmp(type, "zTXt"))
            data += std::string("\0\0", 2);
        else
            data += std::string("\0\1\0\0\0", 5); // compressed, method 0, no language, no keyword
        chunks += png_chunk(type, data + deflated);
    }
    return chunks;
}

// A gzip member of bytes of the line repeated, deflated at most.
inline std::string gzip_of_lines(const std::string &line, size_t bytes)
{
    std::string piece;
    while (piece.size() < (1 << 20))
        piece += line;
    return deflate_of_repeats(piece, bytes, 31);
}

