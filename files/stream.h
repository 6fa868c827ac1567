// The one file type of the game. A stream is opened by a real path or by an
// "@" name (relative to the search folders and the file index); for reading it
// finds plain, gzip (".gz"), scrambled (".scram") and scrambled gzip
// (".gz.scram") files, loose or inside the data archives, and hides all of that
// behind one set of readers. Streams for writing are plain files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zlib.h>

struct ScramStream;

#define STREAM_INPUT_BYTES 16384
#define STREAM_OUTPUT_BYTES 1024
// The largest int: the limit of a file opened by path and of any gzip stream.
#define STREAM_NO_LIMIT 2147483647

struct Stream {
    FILE *file;
    int base;              // offset of the stream's data in the file (archive members)
    int limit;             // most bytes the stream delivers
    unsigned int position; // bytes taken from the layer so far
    int pushed_back;       // one byte read ahead and not yet consumed, or -1
    int gzip;
    int scrambled;
    int raw_limit;         // compressed bytes the gzip layer may read
    int raw_consumed;
    int compressed_end;
    z_stream inflater;
    unsigned char input[STREAM_INPUT_BYTES];
    unsigned char output[STREAM_OUTPUT_BYTES];
    unsigned char *read_pointer;
    ScramStream *descrambler;
    // The gzip trailer check: running CRC-32 and length of what was inflated.
    uint32_t inflated_crc;
    uint32_t inflated_length;
    // Bytes a memory stream reads from instead of a file (limit of them), or null.
    const unsigned char *memory;
    // The file's name for messages (cut to fit), "" for memory streams.
    char name[256];
    // The limit was lowered to what the stream's reader takes (stream_set_budget):
    // reaching it with data left over is reported once, not passed in silence.
    int budgeted;
    int budget_said;
    // Why the gzip header was refused (a static text), or null.
    const char *gzip_refusal;
};

// A gzip stream delivers at most this much unless its reader asks for less: a
// megabyte of deflate data can stand for a gigabyte of text. The largest file
// a track may hold (the shading of a 2049 x 2049 field, 12.6 MB) fits.
#define STREAM_INFLATE_MAX ((unsigned int)16 << 20)
// What a text file of a track, a mesh or a shape may hold: far above the
// largest the game's tools write, far below what would take seconds to scan.
#define STREAM_TEXT_BUDGET ((unsigned int)4 << 20)

// A mode is a write mode when it holds no "r" or holds a "+".
int stream_mode_is_write(const char *mode);

// Opens a real path or an "@" name; null on failure (no message: callers report).
Stream *stream_open(const char *name, const char *mode);
void stream_close(Stream *stream);

// The next byte (0..255), or -1 at the end.
int stream_getc(Stream *stream);
// A line of at most n - 1 characters (the line feed kept when reached), always
// terminated; null when the stream was already at its end.
char *stream_gets(Stream *stream, char *buffer, int n);
// Bytes read; fewer than n only at the end.
size_t stream_read(Stream *stream, void *buffer, size_t n);

// 1, or 0 on a write error.
int stream_putc(Stream *stream, int byte);
// fputs's result: negative on error. No newline is added.
int stream_puts(Stream *stream, const char *text);
// Bytes written.
size_t stream_write(Stream *stream, const void *data, size_t n);
void stream_flush(Stream *stream);
// The stream delivers at most bytes more from here on (never more than before).
// Data beyond it is ignored, after one warning naming the file.
void stream_set_budget(Stream *stream, unsigned int bytes);
// Moves a plain stream to an offset from its start: 1, or 0 when refused
// (gzip or scrambled streams, offsets not below the limit).
int stream_seek(Stream *stream, int offset);

// The game's own scanf dialect over the stream's one-byte lookahead. Returns the
// number of values assigned, or -1 when a literal does not match (even after
// assignments) or the data ends before anything was assigned. Integer
// conversions always store 32 bits (16 with "h"): pass int, never long. "%s"
// and "%[" without a width may write up to 1,000,000 bytes: always give a width
// that fits the buffer.
int stream_scanf(Stream *stream, const char *format, ...) __attribute__((format(scanf, 2, 3)));
// fprintf to the stream's file. It follows the C library's locale, so the game
// never calls setlocale(LC_ALL, ""): settings and data files use "." decimals.
int stream_printf(Stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A read-only stream over size bytes held by the caller, on caller storage:
// nothing to close, and the bytes must outlive the stream's use.
void stream_init_memory(Stream *stream, const void *data, int size);

// Inner steps, also used by the tests.
int stream_init(Stream *stream, const char *name, const char *mode);
int stream_init_path(Stream *stream, const char *path, const char *mode);
int stream_gz_begin(Stream *stream);
size_t stream_inflate_read(Stream *stream, void *buffer, size_t n);
