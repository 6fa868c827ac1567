// Writes the seeds of the track files fuzz target when KV_FUZZ_SEEDS_DIR names
// a folder: the savers' own output for billboards, statues and timing gates,
// and sample files for the readers that have no saver. Each seed is the
// reader's selector byte followed by the file. Skipped otherwise.
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include "tests/track/track_fixture.h"

#include <cstdlib>

namespace {

// Runs one saver on a file at path and returns the bytes it wrote. The stream is closed before the
// file is read back by its path. If the open fails, the test is marked failed and the result is
// empty, so the seed would hold just its selector byte.
std::string written_by(void (*write)(Stream *), const std::string &path)
{
    Stream *s = stream_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    if (!s)
        return "";
    write(s);
    stream_close(s);
    return file_read_all(path);
}

} // namespace

TEST(FuzzSeeds, WrittenBySavers)
{
    const char *out = getenv("KV_FUZZ_SEEDS_DIR");
    if (!out)
        GTEST_SKIP() << "KV_FUZZ_SEEDS_DIR not set";
    std::string dir = out;
    in_child([&] {
        TrackFixture f;
        f.put_ppm("t.ppm");
        f.put_model("m.vm");
        f.put("s.shp", "1 0 0 0 2 1 1000 10");
        f.put("startgate.shp", "1 0 0 0 3 1 1000 10");
        // Builds one seed: std::string(1, selector) is a single character, so 'P' and "2\n..." are
        // written as "P2\n...". The selector must match the reader that the text is meant for.
        auto seed = [&](const char *name, char selector, const std::string &text) {
            file_write_all(dir + "/" + name, std::string(1, selector) + text);
        };
        billboard_add(10, 1, 20, 2, 3, "@t.ppm");
        // This billboard has a colour in front of its texture name, so the seed covers both
        // spellings of the last field.
        billboard_add(30, 0, 40, 5, 5, "#ff8000#@t.ppm");
        seed("billboards", 'J', written_by(billboards_write, f.dir / "b"));
        // The three statues vary what is named: model, texture and shape, then a shape alone, then
        // a model alone.
        statue_add(10, 0, 10, 0.5f, "@m.vm", "@t.ppm", "@s.shp");
        statue_add(100, 1, 100, 3.5f, nullptr, nullptr, "@s.shp");
        statue_add(200, 0, 50, -2, "@m.vm", nullptr, nullptr);
        seed("statues", 'K', written_by(statues_write, f.dir / "s"));
        // Starting grid places refer to statues by index, so the list is emptied before the gates
        // are read.
        statues_free();
        // The gates are read from text first, and the saver's own spelling of them becomes the
        // seed.
        read_text("startinggate:\n[20 0 30] 0.5\n[24 0 30] 0.5 @m.vm @t.ppm @s.shp\n"
                  "checkpoints:\n6 [10 0 10] [1 0 0]\n6 [60 0 10] [0 0 1]\n8 [60 0 60] [-1 0 0]\n"
                  "firstlap:\n0 1 100002\nnormallap:\n2 0 1\n",
                  timing_gates_read_stream);
        seed("timing_gates", 'L', written_by(timing_gates_write, f.dir / "g"));
        timing_gates_free();
        statues_free();
        const std::string tileinfo = "texture @t.ppm\nfriction 0.9 5\nfriction 0.6 40\nroll_resist 2 6 10\n"
                                     "roost count=20 \"texture=@t.ppm\" r=120 g=90 b=60 fade_a=-300\n"
                                     "roost splash=1 size=0.5\nerode_depth 2\naddtile\n"
                                     "texture @t-t-0110.ppm\naddtile\n";
        // The same text serves two selectors, 'H' and 'Q'.
        seed("tileinfo", 'H', tileinfo);
        seed("tileinfo_images", 'Q', tileinfo);
        seed("texturelist", 'I', "t.ppm\n0.8 4 12 t.ppm\r\n1 2 t-alt1.ppm\n");
        seed("texturelist_images", 'R', "t.ppm\n0.8 4 12 t.ppm\n");
        seed("lighting", 'M', "sun_vector [ 1 2 0.5 ]\nsun_color [ 1 0.9 0.8 ]\nambient [ 0.4 0.4 0.5 ]\n"
                              "global_ambient [ 0.2 0.2 0.2 ]\nnear_plane 0.5\nfar_plane 8000\n"
                              "dynamic_lighting 1\nsky_n @t.ppm\nsky_env @t.ppm\n"
                              "flare_element [ 0 1 ] [ 1 1 0.8 ] 2 @t.ppm\n"
                              "flare_element [ 0.1 -0.5 ] [ 0.5 0.5 1 ] 0.5 @t.ppm\n"
                              "flare_vector [ 1 2 0.5 ]\nfog [ 0.7 0.7 0.8 ] 0.002\n");
        // The order is fixed: the start with two positions and five textures, the finish with four
        // textures, then a flagger with four gate numbers and two textures.
        seed("flaggers", 'N', "[10 0 10] [14 0 10] 2 3 2.5\n@t.ppm @t.ppm @t.ppm @t.ppm @t.ppm\n"
                              "[20 0 20] 2 3 @t.ppm @t.ppm @t.ppm @t.ppm\n"
                              "[30 0 30] 2 3 0 1 -1 -1 @t.ppm @t.ppm\n");
        // A gate line applies to the next addcamera, so gates 0 and 1 get camera 0 and gate 2 gets
        // camera 1.
        seed("cameras", 'O', "gate 0 1\nfov 50\naddcamera 10 8 10\ngate 2\nautofovsize 12\naddcamera 60 8 60\n");
        seed("shape", 'P', "2\n0 0.5 0\n1 1 1000 10\n0 2 0\n0.5 0.8 2000 20\n");
    });
}
