// Writes the seeds of the terrain loading fuzz target when
// KV_TERRAIN_LOAD_SEEDS_DIR names a folder: the parts of a track folder as the
// terrain saver writes them (the header, tilemap and decals), an inline-sample
// header in the same form, a "tileinfo" and a shadow image, joined as the
// target cuts them. Skipped otherwise.
#include <string>
#include <vector>

#include "files/stream.h"
#include "terrain/decal_index.h"
#include "tests/terrain/track_folder_fixture.h"
#include "terrain/terrain_settings.h"

namespace {

const std::string SEPARATOR = "\n@@\n";

// The file is the method byte, then the parts with the separator between them and none after the
// last. An empty part still keeps its separators, so the parts after it hold their places.
void seed_write(const std::string &dir, const char *name, char method, const std::vector<std::string> &parts)
{
    std::string bytes(1, method);
    for (size_t i = 0; i < parts.size(); i++)
        bytes += (i ? SEPARATOR : std::string()) + parts[i];
    ASSERT_TRUE(file_write_all(dir + "/" + name, bytes));
}

}  // namespace

TEST(TerrainFuzzSeeds, WrittenBySaver)
{
    const char *out = getenv("KV_TERRAIN_LOAD_SEEDS_DIR");
    if (!out)
        GTEST_SKIP() << "KV_TERRAIN_LOAD_SEEDS_DIR not set";
    std::string dir = out;
    track_in_child([&] {
        TrackRoot root = track_root_make("tf-seeds");
        fake_ground_use();
        TerrainHeap t;
        TerrainBuildParams p = {};
        p.log2_tiles = 7;
        p.spacing = 2.0f;
        p.texture_method = 1;
        p.height = height_ramp;
        p.tile_count = 3;
        p.tile = [](void *, int tx, int tz) { return (tx + tz) % 3; };
        ASSERT_TRUE(terrain_build(t.t, &p));
        ASSERT_TRUE(terrain_decals_init(t.t));
        // The image must be on disk before texture_load below asks for it by name.
        file_put(root.data + "mark.ppm", ppm_of(1, 1, {1, 2, 3}));
        Decal d = {};
        d.texture = texture_load("@mark.ppm");
        decal_set_geometry(&d, 10, 20, 0.5f, 4, 2);
        grow_array_append(&t->decals, &d);
        snprintf(g_track_name, sizeof g_track_name, "s");
        ASSERT_TRUE(terrain_save(t.t));
        std::string f = root.home + "s/";
        std::string header = file_read_all(f + "terrain.hf");
        std::string tilemap = file_read_all(f + "tilemap");
        // A second decal line is added by hand, naming an image that this test does not write.
        std::string decals = file_read_all(f + "decals") + "[1 2] 0 1 1 @none.png\n";
        std::string samples;
        // log2_tiles 7 gives 128 tiles of two cells a side, so 257 samples a side. Two bytes each
        // make 132098 bytes.
        for (int k = 0; k < 257 * 257; k++) {
            samples += (char)(k * 251);
            samples += (char)(k >> 5);
        }
        // Three addtile lines match tile_count 3 and the tile numbers 0 to 2 in the map.
        const std::string tileinfo = "friction 0.8 10\nroll_resist 5 15 1\nroost count=2 size=0.5\naddtile\n"
                                     "friction 1 5\naddtile\naddtile\n";
        std::vector<uint8_t> grey(257 * 257);
        for (size_t k = 0; k < grey.size(); k++)
            grey[k] = (uint8_t)(k * 3);
        std::string inline_hf = header + ":" + samples;
        seed_write(dir, "inline_all", 1, {inline_hf, tilemap, decals, tileinfo, pgm_of(257, 257, grey)});
        // 40000 bytes end well before the full sample block does, and the tilemap is cut to at
        // most 100 bytes, so this seed holds data that stops early.
        seed_write(dir, "inline_method2", 2, {inline_hf.substr(0, 40000), tilemap.substr(0, 100), decals, tileinfo});
        // No samples follow the header here. The empty decals part keeps tileinfo in fourth place.
        seed_write(dir, "header_only", 0, {header, tilemap, "", tileinfo});
        seed_write(dir, "texturelist", 2, {inline_hf, tilemap, decals});
    });
}
