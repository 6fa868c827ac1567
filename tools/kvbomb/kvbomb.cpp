// kvbomb: hostile files through the game's own readers. Each case is written
// into a folder of its own and read by a child process of this program (so its
// memory is its own), which reports whether the reader took it and what it said;
// the parent measures the child's peak resident memory and its time.
//
//   kvbomb [--check] [--only NAME] [FOLDER]
//   kvbomb --seeds FOLDER
//
// prints one row per case: input, its size, what it claims, peak memory, time,
// time per MB of input, outcome and the first message. --check makes the exit
// status 1 when a case peaks at 256 MB or more, a refused case said nothing, or
// a child did not end normally (a crash or a sanitizer report); times are only
// printed, never checked. FOLDER (default: a new one under /tmp) is left behind
// only when given. --seeds writes the same bombs as seeds of the fuzz targets.
#include "bike/autopilot/racing_line.h"
#include "files/shape.h"
#include "bike/physics/state_history.h"
#include "editor/editor.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/shell/bindings.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "game/race/series.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk_core.h"
#include "render/image.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tile_types.h"
#include "track/billboard.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "tools/kvbomb/bomb_files.h"
#include "tools/kvbomb/bomb_readers.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// In kilobytes, the unit in which Linux reports ru_maxrss: 262144. A peak of exactly this much
// already counts as too high.
#define PEAK_LIMIT_KB (256 * 1024)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the address sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__;
// main tests both before it limits the child's address space.
#define KV_BOMB_ASAN 1
#endif
#endif
#ifndef KV_BOMB_ASAN
#define KV_BOMB_ASAN 0
#endif

// ---------------------------------------------------------------- writing

void put(const std::string &path, const std::string &bytes)
{
    // The result of fclose counts too, because a full disk may only show when the last buffer is
    // written out. A case that is cut short would test something else, so the whole run ends, with
    // status 2 to tell it from the 1 of --check.
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
        fprintf(stderr, "kvbomb: can't write %s\n", path.c_str());
        exit(2);
    }
}

std::string anim_of_png_frames(int frames, const char *frame_name)
{
    // Every frame names the same file, so the claim grows at 15 bytes a frame for "@frame.png":
    // 1024 frames take about 15 KB here, yet each asks for a full image.
    std::string s = "ANIM1 1 " + std::to_string(frames) + " 8 1\n0\n";
    for (int i = 0; i < frames; i++)
        s += std::string("PNG ") + frame_name + "\n";
    return s;
}

// A small raw-sample field (n = 7) with everything terrain_load needs.
void small_track(const std::string &dir, const std::string &decals, const std::string &tileinfo)
{
    // Two samples to a tile and one more to close the edge: n = 7 gives 2^7 = 128 tiles a side and
    // 2 * 128 + 1 = 257 samples. The height, shading and tile map sizes below all follow from n
    // and must change with it.
    const int s = 257;
    // Both bytes of a sample are 0x10, so it reads as 0x1010 in either byte order and the ground
    // is flat.
    std::string hf = "7 2 0 20\n:" + std::string((size_t)s * s * 2, '\x10');
    put(dir + "/terrain.hf", hf);
    std::string shading = "P6\n257 257\n255\n" + std::string((size_t)s * s * 3, '\x80');
    put(dir + "/shadingx2.ppm", shading);
    put(dir + "/tilemap", std::string(128 * 128, 0));
    put(dir + "/tileinfo", tileinfo);
    // An empty string means no decals file at all, not an empty one.
    if (!decals.empty())
        put(dir + "/decals", decals);
}

// The largest field a track may load (n = 10, 2049^2 samples), with samples
// that vary as real ground does, so every table is built from real heights.
void large_track(const std::string &dir)
{
    // By the same rule as in small_track, 2 * 2^10 + 1, with 1024 x 1024 tiles. The samples alone
    // come to 8396802 bytes, which the reserve below asks for at once.
    const int s = 2049;
    std::string hf = "10 2 0 80\n:";
    hf.reserve(hf.size() + (size_t)s * s * 2);
    for (int j = 0; j < s; j++)
        for (int i = 0; i < s; i++) {
            // The waves add up to at most 15000 either way, so values stay within 17768 to 47768
            // and fit the 16 bits written, low byte first.
            unsigned v = (unsigned)(32768 + 12000 * sin(i * 0.013) * cos(j * 0.011) + 3000 * sin((i + 2 * j) * 0.07));
            hf += (char)(v & 255);
            hf += (char)(v >> 8);
        }
    put(dir + "/terrain.hf", hf);
    put(dir + "/shadingx2.ppm", "P6\n2049 2049\n255\n" + std::string((size_t)s * s * 3, '\x80'));
    put(dir + "/tilemap", std::string(1024 * 1024, 0));
    put(dir + "/tileinfo", "texture @dirt.ppm\naddtile\n");
}

// A 16-bit grey PNG of rows of zeros (terrain.png).
std::string png_gray16_file(uint32_t width, uint32_t height)
{
    std::string out = "\x89PNG\r\n\x1a\n";
    out += png_chunk("IHDR", be32(width) + be32(height) + std::string("\x10\x00\x00\x00\x00", 5));
    // Each row is a filter byte and two bytes a pixel. For 32768 x 1024 that is 65537 * 1024 =
    // 67109888 bytes inflated; the widening to size_t keeps the product out of 32-bit arithmetic.
    out += png_chunk("IDAT", zlib_of_run((1 + (size_t)width * 2) * height, 0, 0));
    out += png_chunk("IEND", "");
    return out;
}

std::string repeated(const std::string &line, size_t bytes)
{
    std::string s;
    // Only whole lines are added, so the result may pass bytes by less than one line, and the
    // reserve leaves room for that. With "0 a\n" and 8 MiB it makes exactly 2^21 lines. The line
    // must not be empty, or the loop would not end.
    s.reserve(bytes + line.size());
    while (s.size() < bytes)
        s += line;
    return s;
}

void track_with_terrain(const std::string &dir)
{
    // The folder has to exist before small_track writes into it, as put ends the program when a
    // file can't be opened. The texture goes one level up, into the case folder, where "@" names
    // are looked for.
    mkdir((dir + "/t").c_str(), 0700);
    small_track(dir + "/t", "", "texture @dirt.ppm\naddtile\n");
    put(dir + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
}

// ---------------------------------------------------------------- cases

struct Case {
    // Also names the case's folder and result file and is what the child gets after --run, so it
    // must be unique and usable as a file name.
    const char *name;
    // Only printed in the table; nothing is checked against it.
    const char *claim;
    // Runs in the parent, before the fork, so the memory spent on building the input is not the
    // reader's.
    void (*write)(const std::string &dir);
    // Runs in the child; its answer is turned into the outcome text by child_run.
    Reader read;
    // The input holds something the reader must refuse or drop: it has to say so.
    int must_say;
};

// The cases that use the frame spell it "@frame.png" in their anim text, so the two have to change
// together.
const std::string ONE_BIT_FRAME = "frame.png";

// At one bit a pixel a row is 1 + 4096 bytes, so the image data inflates to about 4 MB for 2^25
// pixels.
void frame_png(const std::string &dir) { put(dir + "/" + ONE_BIT_FRAME, png_file(32768, 1024, 1, "")); }

// Rows are filled by position: name, claim, writer, reader, must_say. The writers capture nothing,
// which is what lets them become plain function pointers, so all they know of the run is the
// folder. A last value of 0 lets the reader stay silent.
const Case CASES[] = {
    {"png-ztxt-40", "4x4, 40 zTXt of 7 MB", [](const std::string &d) { put(d + "/input.png", png_file(4, 4, 0, text_chunks("zTXt", 40, 7 << 20))); }, read_png, 1},
    {"png-ztxt-200", "4x4, 200 zTXt of 7 MB", [](const std::string &d) { put(d + "/input.png", png_file(4, 4, 0, text_chunks("zTXt", 200, 7 << 20))); }, read_png, 1},
    {"png-itxt-40", "4x4, 40 iTXt of 7 MB", [](const std::string &d) { put(d + "/input.png", png_file(4, 4, 0, text_chunks("iTXt", 40, 7 << 20))); }, read_png, 1},
    {"png-at-limit", "32768x1024 1-bit grey", [](const std::string &d) { put(d + "/input.png", png_file(32768, 1024, 1, "")); }, read_png, 0},
    {"rgba-at-limit", "32768x1024 RGB widened", [](const std::string &d) { put(d + "/input.png", png_file(32768, 1024, 1, "")); }, read_rgba, 0},
    {"anim-4-big", "4 frames of 32768x1024", [](const std::string &d) { frame_png(d); put(d + "/input", anim_of_png_frames(4, "@frame.png")); }, read_texture, 1},
    {"anim-1024-big", "1024 frames of 32768x1024", [](const std::string &d) { frame_png(d); put(d + "/input", anim_of_png_frames(1024, "@frame.png")); }, read_texture, 1},
    {"anim-frames-max", "2^31-1 frames", [](const std::string &d) { put(d + "/input", "ANIM1 1 2147483647 8 1\n0\n"); }, read_texture, 1},
    {"anim-frames-neg", "-1 frames", [](const std::string &d) { put(d + "/input", "ANIM1 1 -1 8 1\n0\n"); }, read_texture, 1},
    {"anim-frames-2000", "2000 frames", [](const std::string &d) { put(d + "/input", "ANIM1 1 2000 8 1\n0\n"); }, read_texture, 1},
    {"p3-19-bytes", "P3 32768x1024, samples stop", [](const std::string &d) { put(d + "/input", "P3 32768 1024 255 x"); }, read_texture, 1},
    {"link-cycle", "LINK a -> b -> a", [](const std::string &d) { put(d + "/input", "LINK @b\n"); put(d + "/b", "LINK @input\n"); }, read_texture, 1},
    {"terrain-hf-12", "8193^2 field, no samples", [](const std::string &d) { mkdir((d + "/t").c_str(), 0700); put(d + "/t/terrain.hf", "12 1 0 1\n"); }, read_terrain, 1},
    {"terrain-hf-11", "4097^2 field, no samples", [](const std::string &d) { mkdir((d + "/t").c_str(), 0700); put(d + "/t/terrain.hf", "11 1 0 1\n"); }, read_terrain, 1},
    {"gzip-text-1g", "1 GiB of lines", [](const std::string &d) { put(d + "/lighting.gz", gzip_of_lines("near_plane 0.5\n", (size_t)1 << 30)); }, read_lighting, 1},
    {"gzip-fextra", "FEXTRA of 65535", [](const std::string &d) { put(d + "/lighting.gz", std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\xff", 12) + std::string(100, 0)); }, read_lighting, 1},
    {"lighting-inf", "sun_vector [ 1e39 0 0 ]", [](const std::string &d) { put(d + "/lighting", "sun_vector [ 1e39 0 0 ]\n"); }, read_lighting, 1},
    {"camera-inf", "addcamera 1e39 0 0", [](const std::string &d) { track_with_terrain(d); put(d + "/cameras", "addcamera 1e39 0 0\naddcamera 1 2 3\n"); }, read_cameras, 1},
    {"statue-1e30", "statue at x = 1e30", [](const std::string &d) { track_with_terrain(d); put(d + "/statues", "[ 1e30 0 5 ] 0.5 null null null\n[ 5 0 5 ] 0.5 null null null\n"); }, read_statues, 1},
    {"vm-count-2e24", "2^24 vertices, none there", [](const std::string &d) { put(d + "/input.vm", "VM1\n32 1 1 1 1 16777216 0\n"); }, read_model, 1},
    {"vm-count-max", "2^31-1 vertices", [](const std::string &d) { put(d + "/input.vm", "VM1\n32 1 1 1 1 2147483647 0\n"); }, read_model, 1},
    {"vm-count-neg", "-1 triangles", [](const std::string &d) { put(d + "/input.vm", "VM1\n32 1 1 1 1 3 -1\n"); }, read_model, 1},
    {"vm-bones", "300 bones", [](const std::string &d) { put(d + "/input.vm", "VM2\n300 skeleton\n32 1 1 1 1 0 0\n"); }, read_model, 1},
    {"vm-vertex-inf", "vertex at x = 1e39", [](const std::string &d) { put(d + "/input.vm", "VM1\n32 1 1 1 1 3 1\n1e39 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n"); }, read_model, 1},
    {"shp-count-max", "2^31-1 spheres", [](const std::string &d) { put(d + "/input.shp", "2147483647\n"); }, read_shape, 1},
    {"shp-count-neg", "-1 spheres", [](const std::string &d) { put(d + "/input.shp", "-1\n"); }, read_shape, 1},
    {"shp-radius-inf", "sphere radius 1e39", [](const std::string &d) { put(d + "/input.shp", "1 0 0 0 1e39 1 1000 10\n"); }, read_shape, 1},
    {"lines-count-max", "2^31-1 points", [](const std::string &d) { put(d + "/lines", "2147483647 0 0 0 0 0 0 0 0\n[ 1 2 3 ] 4 5\n"); }, read_line_record, 1},
    {"lines-point-inf", "point at x = 1e39", [](const std::string &d) { put(d + "/lines", "1 0 0 0 0 0 0 0 0\n[ 1e39 2 3 ] 4 5\n"); }, read_line_record, 1},
    {"demo-161-riders", "161 riders", [](const std::string &d) {
         // The header's 161 must match the loop's count, since read_demo expects the block tag
         // straight after the last rider. The tag is followed by 12 zero bytes.
         std::string s = "KV06 161 0 1 1792\nt\n";
         for (int r = 0; r < 161; r++)
             s += "m||||\n1\nx\n\n";
         put(d + "/input.kvdemo", s + std::string("\x10\0\0\0", 4) + std::string(12, 0));
     }, read_demo, 1},
    {"demo-states-16m", "16 MB of states, ticks falling", [](const std::string &d) {
         std::string s = "KV06 1 0 1 1792\nt\nm||||\n1\nx\n\n";
         // Rounded down to whole records, so the length written in the block header is an exact
         // multiple of the record size.
         const uint32_t records = (16u << 20) / DEMO_RECORD_BYTES, bytes = records * DEMO_RECORD_BYTES;
         // Builds the number low byte first by shifts, so the file is the same whatever the byte
         // order of the machine.
         auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
         s += le32(bytes) + le32(0) + std::string(1, DEMO_BLOCK_STATES);
         for (uint32_t i = 0; i < records; i++) {
             // Runs from records down to 1, so every record is older than the one before it.
             uint32_t tick = records - i;
             // One zero byte, four of tick and DEMO_RECORD_BYTES - 5 of zeros make up exactly one
             // record; a change in the fields in front has to be taken off the padding.
             s += std::string(1, 0) + le32(tick) + std::string(DEMO_RECORD_BYTES - 5, 0);
         }
         put(d + "/input.kvdemo", s);
     }, read_demo_body, 0},
    {"tileinfo-texture-blanks", "texture name with blanks", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         // The two blanks after the file name are the point of this case; trimming them as untidy
         // would leave an ordinary track.
         small_track(d + "/t", "", "texture @dirt.ppm  \naddtile\n");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 1},
    {"tileinfo-roost-nan", "roost count=nan size=inf", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         small_track(d + "/t", "", "texture @dirt.ppm\nroost count=nan size=inf\naddtile\n");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 1},
    {"decal-inf", "decal at x = 1e39", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         // The second decal is a good one, so the file is not bad as a whole. If the first is
         // kept, read_terrain answers -1.
         small_track(d + "/t", "[ 1e39 5 ] 0 4 1 @dirt.ppm\n[ 5 5 ] 0 4 1 @dirt.ppm\n", "texture @dirt.ppm\naddtile\n");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 1},
    {"terrain-hf-10-samples", "2049^2 field of real samples", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         large_track(d + "/t");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 0},
    {"terrain-png-at-limit", "terrain.png 32768x1024 16-bit", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         small_track(d + "/t", "", "texture @dirt.ppm\naddtile\n");
         // Has to come after small_track, whose terrain.hf carries samples: put replaces it by the
         // header line alone, and the heights are left to terrain.png.
         put(d + "/t/terrain.hf", "7 2 0 20\n");
         put(d + "/t/terrain.png", png_gray16_file(32768, 1024));
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 0},
    {"shadows-p5-short", "shadows.pgm 257^2, 3 samples", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         small_track(d + "/t", "", "texture @dirt.ppm\naddtile\n");
         // Three bytes where the header promises 257 * 257 = 66049.
         put(d + "/t/shadows.pgm", "P5 257 257 255\n\1\2\3");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 1},
    {"p6-short", "P6 32768x1024, 3 bytes", [](const std::string &d) { put(d + "/input", "P6 32768 1024 255\n\1\2\3"); }, read_texture, 1},
    {"shadows-p2-short", "shadows.pgm 257^2, samples stop", [](const std::string &d) {
         mkdir((d + "/t").c_str(), 0700);
         small_track(d + "/t", "", "texture @dirt.ppm\naddtile\n");
         // The text form of the same picture: one sample, and then an x that can't be read as a
         // number.
         put(d + "/t/shadows.pgm", "P2 257 257 255 1 x");
         put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n");
     }, read_terrain, 1},
    {"v7-short", "V7 32768x1024, 4 bytes", [](const std::string &d) { put(d + "/input", "V7\n32768 1024\n\1\2\3\4"); }, read_texture, 1},
    {"font-at-limit", "font image 32768x1024", [](const std::string &d) { put(d + "/input.png", png_file(32768, 1024, 1, "")); }, read_font, 0},
    {"saf-members-2m", "archive of 2^21 empty members", [](const std::string &d) { put(d + "/input.saf", repeated("0 a\n", (size_t)8 << 20) + "-\n"); }, read_archive, 1},
    {"saf-line-long", "archive line past 1023", [](const std::string &d) { put(d + "/input.saf", "0 " + std::string(4000, 'a') + "\n-\n"); }, read_archive, 1},
    {"config-gz-64m", "settings: 64 MiB of lines", [](const std::string &d) { put(d + "/config.gz", gzip_of_lines("fov=90\n", (size_t)64 << 20)); }, read_config, 1},
    {"config-16m", "settings: 16 MB, long lines", [](const std::string &d) { put(d + "/config", repeated(std::string(3000, 'k') + "=" + std::string(3000, 'v') + "\n", (size_t)16 << 20)); }, read_config, 0},
    {"setup-16m", "setup: 16 MB of lines", [](const std::string &d) { mkdir((d + "/setups").c_str(), 0700); put(d + "/setups/input", repeated("steering_lock=1e39\n", (size_t)16 << 20)); }, read_setup, 0},
    {"series-1000-events", "1000 events of long names", [](const std::string &d) {
         // A thousand events with names of 1000 letters make about 1 MB of names alone. The count
         // in the first line has to agree with the loop below.
         std::string s = "S 3 novice 1 2 3 1000\n", name(1000, 'e'), points;
         for (int i = 0; i < SERIES_TABLE_READ; i++)
             points += "1 ";
         for (int e = 0; e < 1000; e++)
             s += name + " pinewood 5 3 " + points + points + "\n";
         put(d + "/input.series", s);
         // 9999999999 does not fit 32 bits and -5 is no place, so read_series can tell whether
         // such values were kept.
         put(d + "/input.series_standings", repeated("9999999999 -5 3 2\n", (size_t)4 << 20));
     }, read_series, 0},
    {"series-events-max", "2^31-1 events", [](const std::string &d) { put(d + "/input.series", "S 3 novice 1 2 3 2147483647\nE pinewood 5 3\n"); }, read_series, 1},
    {"desc-16m", "desc of 16 MB", [](const std::string &d) { mkdir((d + "/t").c_str(), 0700); put(d + "/t/desc", std::string((size_t)16 << 20, 'd')); }, read_desc, 0},
    {"billboards-8m", "8 MB of billboards", [](const std::string &d) { track_with_terrain(d); put(d + "/billboards", repeated("[ 5 0 5 ] 1 1 @dirt.ppm\n", (size_t)8 << 20)); }, read_billboards, 1},
    {"flaggers-8m", "8 MB of flaggers", [](const std::string &d) {
         track_with_terrain(d);
         // One line each of two other layouts comes before the repeated one, so all three pass
         // through the reader.
         put(d + "/flaggers", "[ 1 0 1 ] [ 2 0 2 ] 1 1 1 @dirt.ppm @dirt.ppm @dirt.ppm @dirt.ppm @dirt.ppm\n"
                              "[ 3 0 3 ] 1 1 @dirt.ppm @dirt.ppm @dirt.ppm @dirt.ppm\n" +
                                  repeated("[ 5 0 5 ] 1 1 0 1 2 3 @dirt.ppm @dirt.ppm\n", (size_t)8 << 20));
     }, read_flaggers, 1},
    {"timing-gates-8m", "8 MB of gates", [](const std::string &d) {
         track_with_terrain(d);
         // A gate line is 22 bytes, so 8 MiB hold 381301 of them.
         put(d + "/timing_gates", "checkpoints:\n" + repeated("5 [ 1 0 1 ] [ 1 0 0 ]\n", (size_t)8 << 20));
     }, read_timing_gates, 1},
    {"texturelist-8m", "8 MB of tile types", [](const std::string &d) { put(d + "/dirt.ppm", "P3 1 1 255 1 2 3\n"); put(d + "/texturelist", repeated("0.5 5 15 dirt.ppm\n", (size_t)8 << 20)); }, read_texturelist, 1},
    {"edinfo-16m", "16 MB of gradients", [](const std::string &d) { put(d + "/edinfo", repeated("add_gradient 0 0 1 1\nadd_point 0 1 2\n", (size_t)16 << 20)); }, read_edinfo, 0},
    {"sound-samples-64", "table of 64 gzip samples of 4 MB", [](const std::string &d) {
         std::string t = "SOUNDTABLE 8 8\n1 2 3 4 5 6 7 8\n1 2 3 4 5 6 7 8\n";
         // Deflated once and written under 64 names, so that each counts as a sample of its own.
         // Together they inflate to 64 * 4 MB = 256 MB, which is the peak limit by itself: a
         // reader that keeps them all can't pass.
         const std::string sample = deflate_of_repeats(std::string(1 << 16, 0), (size_t)4 << 20, 31);
         for (int k = 0; k < 64; k++) {
             put(d + "/s" + std::to_string(k) + ".gz", sample);
             t += "-1 100 @s" + std::to_string(k) + "\n";
         }
         put(d + "/input.table", t);
     }, read_engine_table, 1},
};

// The pointer goes into the static table and stays valid; a name not found gives null, which
// child_run turns into exit status 2.
const Case *case_named(const char *name)
{
    for (const Case &c : CASES)
        if (!strcmp(c.name, name))
            return &c;
    return nullptr;
}

// The child: reads the case and writes "outcome<TAB>messages<TAB>first message".
int child_run(const char *name, const std::string &dir, const char *result_path)
{
    const Case *c = case_named(name);
    if (!c)
        return 2;
    // Both variables point into the case folder, so what the game looks up through them stays
    // inside the case. They have to be set before the reader runs.
    setenv("XDG_DATA_HOME", (dir + "/home").c_str(), 1);
    setenv("KV_HOME", (dir + "/").c_str(), 1);
    // The copy is never freed: the search list holds the pointer until the process ends. The
    // trailing slash is part of the folder's form here, and the list ends with a null besides its
    // count.
    g_search_folders[0] = strdup((dir + "/").c_str());
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;
    bomb_backends_fake();
    g_model_backend = &MODEL_BACKEND_NONE;
    g_ground_texture_size = 32;
    // Every message goes to the log (message_print writes there too); the
    // readers of images write their refusals there only.
    std::string log_path = dir + "/log.txt";
    // Set before the first vesk_log below, so that the log goes to the file read back after the
    // case.
    setenv("VESK_LOGFILE", log_path.c_str(), 1);
    // Starts with "kvbomb ", one of the ROUTINE prefixes, so this line is not taken for a message
    // of the reader.
    vesk_log("kvbomb %s\n", name);
    int got = c->read(dir);
    // Closed before the file is opened again for reading, so that no message is still waiting in a
    // buffer.
    vesk_log_close();
    // What the log and the loaders always say is no refusal.
    static const char *const ROUTINE[] = {"Logfile \"",          VESK_BANNER,          "kvbomb ",
                                          "Creating file index", "Listing directory",   "Successfully listed", "Processing archive", "Success",
                                          "Terrain texture rendering"};
    // Counts the lines left after the routine ones; the parent needs at least one when the case
    // has must_say.
    int said = 0;
    std::string first;
    if (FILE *log = fopen(log_path.c_str(), "r")) {
        char line[2048];
        // A line longer than the buffer comes in pieces of 2047 characters, and each piece may
        // count as a message. That can raise the number but never turns silence into speech.
        while (fgets(line, sizeof line, log)) {
            // Past the log's time stamp.
            const char *text = line;
            // "[12:00] bad count" becomes "bad count", so the prefixes can be compared from the
            // start of the text. A line with no "] " is left whole.
            if (text[0] == '[' && strstr(text, "] "))
                text = strstr(text, "] ") + 2;
            int routine = text[0] == '\n' || !text[0];
            for (const char *prefix : ROUTINE)
                routine |= !strncmp(text, prefix, strlen(prefix));
            if (routine)
                continue;
            // The old value is tested, so only the first message is kept while the count goes on.
            if (!said++)
                first = text;
        }
        fclose(log);
    }
    FILE *out = fopen(result_path, "w");
    if (!out)
        return 2;
    // main compares the last of these words by word to find a fault, so the text has to be the
    // same in both places.
    const char *outcome = got > 0 ? "taken" : got == 0 ? "refused" : "taken, unusable";
    // The parent reads one line and splits it at tabs, so neither character may remain inside the
    // message.
    for (char &ch : first)
        if (ch == '\n' || ch == '\t')
            ch = ' ';
    fprintf(out, "%s\t%d\t%s\n", outcome, said, first.c_str());
    fclose(out);
    // A refusal ends with 0 as well: the status only says that the reader came back and its result
    // was written.
    return 0;
}

// ---------------------------------------------------------------- fuzz seeds

// The bombs in the input forms of the fuzz targets (see each target's opening
// comment), written into FOLDER/<target>/ for scripts/fuzz to start from. They
// are made at fuzz time, so none is kept in the tree.
void seeds_write(const std::string &root)
{
    // Makes both folder levels each time and ignores the result, as they mostly exist already; if
    // one is really missing, put ends the program. Only one level above the target is made, so the
    // parent of root must exist.
    auto seed = [&](const char *target, const char *name, const std::string &bytes) {
        std::string dir = root + "/" + target;
        mkdir(root.c_str(), 0700);
        mkdir(dir.c_str(), 0700);
        put(dir + "/bomb_" + name, bytes);
    };
    // The length is given because a string made from the bare literal would end at its first zero
    // byte and be empty.
    const std::string z2 = std::string("\0\0", 2);
    seed("image_png_fuzz", "ztxt", z2 + png_file(4, 4, 0, text_chunks("zTXt", 20, 7 << 20)));
    seed("image_png_fuzz", "itxt", z2 + png_file(4, 4, 0, text_chunks("iTXt", 20, 7 << 20)));
    // Many small texts in place of a few large ones: 200 of 64 KB, about 13 MB in all when
    // inflated.
    seed("image_png_fuzz", "many_texts", z2 + png_file(4, 4, 0, text_chunks("zTXt", 200, 1 << 16)));
    seed("image_png_fuzz", "at_limit", z2 + png_file(32768, 1024, 1, ""));
    seed("image_png_fuzz", "rgba_at_limit", std::string("\2\0", 2) + png_file(32768, 1024, 1, ""));
    seed("image_pnm_fuzz", "p3_runs_out", "P3 32768 1024 255 x");
    seed("image_pnm_fuzz", "p6_short", "P6 32768 1024 255\n\1\2\3");
    seed("image_pnm_fuzz", "p2_runs_out", "P2 32768 1024 255 1 x");
    seed("image_delta_fuzz", "v7_short", "V7\n32768 1024\n\1\2\3\4");
    seed("texture_anim_fuzz", "four_big", anim_of_png_frames(4, "@big.png"));
    seed("texture_anim_fuzz", "many_big", anim_of_png_frames(1024, "@big.png"));
    seed("texture_anim_fuzz", "frames_max", "ANIM1 1 2147483647 8 1\n0\n");
    seed("texture_anim_fuzz", "frames_negative", "ANIM1 1 -1 8 1\n0\n");
    seed("texture_anim_fuzz", "frames_2000", "ANIM1 1 2000 8 1\n0\n");
    seed("texture_anim_fuzz", "link_back", "LINK @self.link\n");
    seed("texture_anim_fuzz", "p3_runs_out", "P3 32768 1024 255 x");
    // Made once and used by the next two seeds, which differ only in their first byte. The size is
    // cut at exactly 80 MiB, so the last line is incomplete.
    std::string lines = gzip_of_lines("near_plane 0.5\n", (size_t)80 << 20);
    seed("gzip_fuzz", "text_read", std::string(1, 1) + lines);
    seed("gzip_fuzz", "text_getc", std::string(1, (char)0x80) + lines);
    // A gzip header with the FEXTRA flag and an extra length of 0xffff, with only 100 bytes behind
    // it.
    seed("gzip_fuzz", "fextra", std::string(1, 0) + std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\xff", 12) +
                                    std::string(100, 0));
    // Divides one seed into the files of a track; the seed below gives them as height header, tile
    // map, decals and tile info, in that order.
    const std::string parts = "\n@@\n";
    // The literal is split after the escape on purpose: an octal escape takes up to three digits,
    // so "\112" would be the single letter J and not the byte 1 followed by 12.
    seed("terrain_load_fuzz", "n12_flat", "\1" "12 1 0 1\n");
    seed("terrain_load_fuzz", "n11_flat", "\1" "11 1 0 1\n");
    seed("terrain_load_fuzz", "values_out_of_range",
         "\2" "7 2 0 20\n" + parts + std::string(128 * 128, 0) + parts + "[ 1e39 5 ] 0 4 1 @t.ppm\n[ 5 5 ] 1e39 4 1 @t.ppm\n" +
             parts + "texture @t.ppm  \nroost count=nan size=inf\naddtile\n");
    seed("model_vm_fuzz", "count_2e24", "\0VM1\n32 1 1 1 1 16777216 0\n");
    seed("model_vm_fuzz", "count_max", "\0VM1\n32 1 1 1 1 2147483647 0\n");
    seed("model_vm_fuzz", "count_negative", "\0VM1\n32 1 1 1 1 3 -1\n");
    seed("model_vm_fuzz", "bones", "\1VM2\n300 skeleton\n32 1 1 1 1 0 0\n");
    seed("model_vm_fuzz", "vertex_out_of_range",
         "\0VM1\n32 1 1 1 1 3 1\n1e39 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n");
    // The selector byte mod 9: 0 tileinfo, 1 texturelist, 3 statues, 4 timing gates, 5 lighting,
    // 7 cameras, 8 shapes.
    seed("track_files_fuzz", "shape_count_max", "G2147483647\n");
    // G is 71, and 71 mod 9 is 8, the shapes. A letter serves as selector so that the seed stays
    // readable text; M is 77 and gives 5, the lighting.
    seed("track_files_fuzz", "shape_radius", "G1 0 0 0 1e39 1 1000 10\n");
    seed("track_files_fuzz", "lighting_sun", "Msun_vector [ 1e39 0 0 ]\nfog [ 1 1 1 ] 1e39\n");
    seed("track_files_fuzz", "camera_far", "Faddcamera 1e39 0 0\naddcamera 1 2 3\n");
    seed("track_files_fuzz", "statue_far", "B[ 1e30 0 5 ] 0.5 null null null\n[ 5 0 5 ] 0.5 @m.vm null @s.shp\n");
    std::string tile_types, gates = "checkpoints:\n";
    for (int i = 0; i < 300; i++)
        tile_types += "0.5 5 15 t.ppm\n";
    for (int i = 0; i < 257; i++)
        gates += "5 [ 1 0 1 ] [ 1 0 0 ]\n";
    seed("track_files_fuzz", "texturelist_past_table", "@" + tile_types);
    seed("track_files_fuzz", "gates_past_table", "C" + gates);
    seed("track_files_fuzz", "roost_values", "Htexture @t.ppm\nroost count=nan size=inf\naddtile\n");
    seed("line_files_fuzz", "count_max", "ct03 7\n1\n2147483647 0 0 0 0 0 0 0 0\n[ 1 2 3 ] 4 5\n");
    seed("line_files_fuzz", "point_far", "ct03 7\n1\n1 0 0 0 0 0 0 0 0\n[ 1e39 2 3 ] 4 5\n");
    // The same riders as in the demo-161-riders case, but with no block after the last one.
    std::string demo = "KV06 161 0 1 1792\nt\n";
    for (int r = 0; r < 161; r++)
        demo += "m||||\n1\nx\n\n";
    seed("demo_file_fuzz", "riders_161", demo);
}

// ---------------------------------------------------------------- parent

long long input_bytes(const std::string &path)
{
    // lstat does not follow links, so a link counts with its own size and can't lead the walk out
    // of the folder or round in a circle. A path that is not there counts as 0.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return (long long)st.st_size;
    // Sums the files at every depth and leaves out the folders' own sizes. The "." and ".."
    // entries must be skipped, or the recursion would never end.
    long long total = 0;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                total += input_bytes(path + "/" + e->d_name);
        closedir(d);
    }
    return total;
}

void remove_tree(const std::string &path)
{
    // A link is removed itself and never entered, so nothing it points to is lost.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    remove_tree(path + "/" + e->d_name);
            closedir(d);
        }
        // Only an empty folder can be removed, so this has to follow the loop over its contents.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

double now_seconds()
{
    timespec t;
    // The monotonic clock is not moved when the time of day is set, so a difference of two
    // readings is never negative.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    // The form in which the program starts itself for one case: name, folder and result path. It
    // is tested first, so that these arguments are not read as options.
    if (argc == 5 && !strcmp(argv[1], "--run"))
        return child_run(argv[2], argv[3], argv[4]);
    if (argc == 3 && !strcmp(argv[1], "--seeds")) {
        seeds_write(argv[2]);
        return 0;
    }
    int check = 0;
    const char *only = nullptr, *folder = nullptr;
    for (int i = 1; i < argc; i++) {
        // Whatever is not a known option is taken as FOLDER, and the last such argument wins.
        if (!strcmp(argv[i], "--check"))
            check = 1;
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else
            folder = argv[i];
    }
    std::string root;
    if (folder) {
        root = folder;
        mkdir(root.c_str(), 0700);
    } else {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char templ[] = "/tmp/kvbomb_XXXXXX";
        if (!mkdtemp(templ))
            return 2;
        root = templ;
    }
    char self[4096];
    // readlink does not end the text with a zero, so one byte is held back for it and set below.
    // The path is what execl starts for each case.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = 0;

    int failures = 0;
    printf("| input | bytes | claim | peak MB | time s | s per MB | outcome | messages | first message |\n");
    printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Case &c : CASES) {
        if (only && strcmp(only, c.name))
            continue;
        std::string dir = root + "/" + c.name;
        // A given FOLDER may hold the same case from a broken-off run; old files would be read
        // along with the new ones and counted in their size.
        remove_tree(dir);
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/home").c_str(), 0700);
        c.write(dir);
        // Taken before the child starts, so its log and whatever else it writes are not counted as
        // input.
        long long bytes = input_bytes(dir);
        std::string result = root + "/" + c.name + ".result";
        // A child that dies writes no result, and an old file left here would then pass for its
        // answer.
        unlink(result.c_str());
        // Shows the rows so far before a case that may take long, and leaves nothing in the buffer
        // for the fork to copy.
        fflush(stdout);
        // The child's peak counts what it shares with this process at the fork.
        malloc_trim(0);
        // The time covers fork, exec and start-up of the child besides the reading, so it is a
        // little too long for the smallest cases.
        double start = now_seconds();
        pid_t pid = fork();
        if (pid == 0) {
            // A reader that takes what a header claims must not take the
            // machine with it: past 4 GB of address space its allocations fail.
            // (The address sanitizer reserves far more than that up front.)
#if !defined(__SANITIZE_ADDRESS__) && !KV_BOMB_ASAN
            rlimit space = {(rlim_t)4 << 30, (rlim_t)4 << 30};
            // The limit is kept across execl and binds the child alone; the parent, which builds
            // the inputs, is not held to it.
            setrlimit(RLIMIT_AS, &space);
#endif
            int quiet = open("/dev/null", O_WRONLY);
            // Silences standard output only, which would otherwise mix with the table. Standard
            // error stays open, so a crash or sanitizer report is still seen.
            dup2(quiet, 1);
            // Starting the program afresh gives the reader an empty heap in place of a copy of the
            // parent's, which has just built the input.
            execl(self, self, "--run", c.name, dir.c_str(), result.c_str(), (char *)nullptr);
            // Reached only when execl failed. _exit leaves without running the parent's exit
            // handlers in the child, and the row then shows "exit 127".
            _exit(127);
        }
        int status = 0;
        rusage usage;
        memset(&usage, 0, sizeof usage);
        // wait4 gives the usage of this very child; getrusage for all children would carry the
        // highest peak on into every later row.
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
            return 2;
        double seconds = now_seconds() - start;
        char line[2048] = "";
        if (FILE *in = fopen(result.c_str(), "r")) {
            if (!fgets(line, sizeof line, in))
                line[0] = 0;
            fclose(in);
        }
        line[strcspn(line, "\n")] = 0;
        std::string outcome = line, said = "0", first;
        size_t tab = outcome.find('\t');
        if (tab != std::string::npos) {
            // "refused", "2" and "bad count" come out of one line with two tabs. Each rest is
            // copied before the string in front of it is cut, or it would be lost.
            said = outcome.substr(tab + 1);
            outcome.resize(tab);
            size_t tab2 = said.find('\t');
            if (tab2 != std::string::npos) {
                first = said.substr(tab2 + 1);
                said.resize(tab2);
            }
        }
        // An exit status of 0 is not enough: without an outcome in the result file the case counts
        // as not ended, and its row then shows how the process stopped.
        int ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !outcome.empty();
        if (!ended)
            outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status));
        long peak_kb = usage.ru_maxrss;
        double mb = (double)bytes / (1024.0 * 1024.0);
        // A refusal is no fault in itself, nor is taking the input. What counts is a bad end, a
        // peak at the limit, unusable values kept, or silence where must_say asks for a message.
        int bad = !ended || peak_kb >= PEAK_LIMIT_KB || outcome == "taken, unusable" ||
                  (c.must_say && atoi(said.c_str()) == 0);
        failures += bad;
        // Cut to 107 characters and three dots, so no message is longer than 110 in the table.
        if (first.size() > 110)
            first = first.substr(0, 107) + "...";
        printf("| %s | %lld | %s | %.1f | %.3f | %.3f | %s%s | %s | %s |\n", c.name, bytes, c.claim,
               (double)peak_kb / 1024.0, seconds, mb > 0 ? seconds / mb : 0.0, outcome.c_str(),
               bad ? " (FAULT)" : "", said.c_str(), first.c_str());
        // Done after every case, also in a given FOLDER, so the disk holds one input at a time; of
        // a given FOLDER only the folder itself and what was in it otherwise remain.
        remove_tree(dir);
        unlink(result.c_str());
    }
    if (!folder)
        remove_tree(root);
    // Without --check the faults are still marked in their rows, but the exit status stays 0.
    if (check && failures) {
        printf("%d cases over the bounds or silent\n", failures);
        return 1;
    }
    return 0;
}
