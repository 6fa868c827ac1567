// A loaded-track stand-in for the track object tests: a home folder of its
// own holding the track folder "trk", a small sloped terrain in g_terrain, the
// recording texture backend and models without GL. Each case runs in a child
// (the texture, model and shape caches are process-wide).
#pragma once

#include "files/paths.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "render/model.h"
#include "terrain/terrain.h"

#include "tests/render/render_test_util.h"
#include "tests/terrain/terrain_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Heights rise 0.5 ft per sample along x.
inline float height_ramp(void *, int i, int)
{
    return 0.5f * (float)i;
}

struct TrackFixture {
    ScopedTempDir dir{"track"};
    TerrainPtr terrain;
    TrackFixture()
    {
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        g_model_backend = &MODEL_BACKEND_NONE;
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        snprintf(g_track_name, sizeof g_track_name, "trk");
        message_ring_clear();
        terrain = terrain_make(terrain_params(7, 1.0f, height_ramp));
        g_terrain = terrain.get();
    }
    ~TrackFixture() { g_terrain = &g_terrain_record; }
    std::string put(const std::string &name, const std::string &text)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        EXPECT_TRUE(file_write_all(path, text)) << path;
        return path;
    }
    void put_ppm(const std::string &name)
    {
        std::vector<uint8_t> rgb(4 * 4 * 3, 120);
        put(name, ppm_bytes("P6", 4, 4, 255, rgb));
    }
    // A one-triangle mesh in the older headerless form.
    void put_model(const std::string &name)
    {
        put(name, "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    }
    std::string read(const std::string &name) { return file_read_all(dir / name); }
};

// Runs a reader over text held in memory.
template <typename Reader> inline void read_text(const std::string &text, Reader reader)
{
    Stream s;
    stream_init_memory(&s, text.data(), (int)text.size());
    reader(&s);
}
