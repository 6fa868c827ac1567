/*
 * Writes the generated data files under one output folder, in image, text and gzip forms. Each
 * writer first makes the parent folder, then writes, then reports, so a problem is printed and
 * added to the shared failure count instead of stopping the run. Output that doesn't fit in one
 * call goes through an open and close pair, with the caller writing to the stream in between.
 */
#include "tools/kvdata/kvdata.h"

#include "files/stream.h"
#include "render/image.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>

std::string output_path(const DataOutput *out, const std::string &name)
{
    return out->folder + "/" + name;
}

static int output_prepare(DataOutput *out, const std::string &name)
{
    std::error_code error;
    // A name may hold a subfolder: "flag/still.v7" needs "flag" made first. The error_code form
    // doesn't throw, and a folder that already exists is no error, so repeated names are fine.
    std::filesystem::create_directories(std::filesystem::path(output_path(out, name)).parent_path(), error);
    if (error) {
        fprintf(stderr, "kvdata: cannot make the folder for %s\n", name.c_str());
        out->failures++;
        return 0;
    }
    return 1;
}

static void output_result(DataOutput *out, const std::string &name, int ok)
{
    if (!ok) {
        fprintf(stderr, "kvdata: cannot write %s\n", name.c_str());
        out->failures++;
    }
}

void output_png_bytes(DataOutput *out, const std::string &name, const std::vector<uint8_t> &bytes, int width,
                      int height, int channels, const char *text)
{
    if (output_prepare(out, name))
        output_result(out, name,
                      image_write_png(output_path(out, name).c_str(), bytes.data(), width, height, channels, text));
}

void output_png(DataOutput *out, const std::string &name, const Canvas &canvas, int channels, const char *text)
{
    output_png_bytes(out, name, canvas_bytes(&canvas, channels), canvas.width, canvas.height, channels, text);
}

// P6 carries three bytes a pixel and P5 one, so size must match: a 128 x 64 colour canvas gives
// 24576 bytes after the text header.
static void output_netpbm(DataOutput *out, const std::string &name, const char *magic, const uint8_t *bytes,
                          size_t size, int width, int height)
{
    if (!output_prepare(out, name))
        return;
    Stream *s = stream_open(output_path(out, name).c_str(), "wb");
    // If the open fails, ok stays 0 and the result below counts one failure.
    int ok = s != nullptr;
    if (s) {
        ok = stream_printf(s, "%s\n# made by kvdata\n%d %d\n255\n", magic, width, height) > 0;
        ok = ok && stream_write(s, bytes, size) == size;
        stream_close(s);
    }
    output_result(out, name, ok);
}

void output_ppm(DataOutput *out, const std::string &name, const Canvas &canvas)
{
    std::vector<uint8_t> rgb = canvas_bytes(&canvas, 3);
    output_netpbm(out, name, "P6", rgb.data(), rgb.size(), canvas.width, canvas.height);
}

void output_pgm(DataOutput *out, const std::string &name, const std::vector<uint8_t> &grey, int width, int height)
{
    output_netpbm(out, name, "P5", grey.data(), grey.size(), width, height);
}

void output_delta(DataOutput *out, const std::string &name, const Canvas &canvas, int file_channels)
{
    std::vector<uint8_t> bytes = canvas_bytes(&canvas, 4);
    if (output_prepare(out, name))
        output_result(out, name,
                      image_write_delta_file(output_path(out, name).c_str(), bytes.data(), 4, canvas.width,
                                             canvas.height, file_channels));
}

void output_text(DataOutput *out, const std::string &name, const std::string &text)
{
    if (!output_prepare(out, name))
        return;
    Stream *s = stream_open(output_path(out, name).c_str(), "wb");
    int ok = s != nullptr;
    if (s) {
        ok = stream_write(s, text.data(), text.size()) == text.size();
        stream_close(s);
    }
    output_result(out, name, ok);
}

void output_gzip(DataOutput *out, const std::string &name, const std::string &text)
{
    // Zeroed so that zlib finds null allocator fields and uses its default ones.
    z_stream z{};
    std::string packed;
    // Window bits 31: a gzip wrapper with zlib's default header (time 0, no name).
    int ok = deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (ok) {
        // Deflate is called just once with Z_FINISH, so the buffer must hold the whole result;
        // anything but Z_STREAM_END counts as failure.
        packed.resize(deflateBound(&z, text.size()) + 64);
        z.next_in = (Bytef *)text.data();
        z.avail_in = (uInt)text.size();
        z.next_out = (Bytef *)packed.data();
        z.avail_out = (uInt)packed.size();
        ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
        // Cuts the buffer to the bytes produced, or the spare zeros would end up in the file.
        packed.resize(z.total_out);
        deflateEnd(&z);
    }
    if (!ok) {
        fprintf(stderr, "kvdata: cannot compress %s\n", name.c_str());
        out->failures++;
        return;
    }
    output_text(out, name, packed);
}

// On null the failure is already counted, so the caller skips output_close; otherwise it must call
// it once with the same name and its combined write result.
Stream *output_open(DataOutput *out, const std::string &name)
{
    if (!output_prepare(out, name))
        return nullptr;
    Stream *s = stream_open(output_path(out, name).c_str(), "wb");
    if (!s)
        output_result(out, name, 0);
    return s;
}

void output_close(DataOutput *out, const std::string &name, Stream *stream, int ok)
{
    stream_close(stream);
    output_result(out, name, ok);
}
