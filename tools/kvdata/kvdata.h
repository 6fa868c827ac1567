// The game data maker: every file is drawn or built by our own code from fixed
// seeds, written through the game's own writers, and the same on every run.
#pragma once

#include "tools/kvdata/canvas.h"

#include <string>
#include <vector>

struct DataOutput {
    std::string folder;      // where the files go (the archive's root)
    std::string font_folder; // holds the DejaVu faces
    int failures = 0;
};

// Name is the game's name without the "@" ("colors/white.png"). Each writer
// records a failure in the output instead of stopping.
void output_png(DataOutput *out, const std::string &name, const Canvas &canvas, int channels,
                const char *text = nullptr);
// PNG from bytes already laid out (rows top first).
void output_png_bytes(DataOutput *out, const std::string &name, const std::vector<uint8_t> &bytes, int width,
                      int height, int channels, const char *text = nullptr);
void output_ppm(DataOutput *out, const std::string &name, const Canvas &canvas);
void output_pgm(DataOutput *out, const std::string &name, const std::vector<uint8_t> &grey, int width,
                int height);
// "V6" (file_channels 3) or "V7" (4).
void output_delta(DataOutput *out, const std::string &name, const Canvas &canvas, int file_channels);
void output_text(DataOutput *out, const std::string &name, const std::string &text);
// A gzip member with no name and time 0, so it is the same on every run.
void output_gzip(DataOutput *out, const std::string &name, const std::string &text);
std::string output_path(const DataOutput *out, const std::string &name);
// A file to write piece by piece with the game's stream writers; null after a
// recorded failure. output_close records a failure when ok is 0.
struct Stream;
Stream *output_open(DataOutput *out, const std::string &name);
void output_close(DataOutput *out, const std::string &name, Stream *stream, int ok);

// The makers, one per topic.
void make_fonts(DataOutput *out);
void make_hud(DataOutput *out);
void make_title(DataOutput *out);
void make_sky(DataOutput *out);
void make_props(DataOutput *out);
void make_samples(DataOutput *out);
