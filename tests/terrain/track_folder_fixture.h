// Track folders for the loader tests: search folders of the test's own, track
// files written by our savers or byte by byte, textures that record instead of
// calling GL, and the terrain record on the heap.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "platform/vesk_core.h"
#include "render/gl_caps.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "tests/common/test_util.h"

extern int g_vesk_log_started;

// The log opens on its first line and the message ring keeps what earlier
// tests of the process put in it: a child starts both afresh.
inline void log_and_messages_restart()
{
    vesk_log_close();
    g_vesk_log_started = 0;
    message_ring_clear();
}

// Runs body in a child (search folders and tables are built once per process)
// and fails the test when a check in it failed.
inline void track_in_child(const std::function<void()> &body)
{
    int status = run_in_child([&] {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

struct TrackRoot {
    std::string root;
    std::string home;  // search folder 0 (where savers write), ends in "/"
    std::string data;  // search folder 1, ends in "/"
};

// Makes the folders and points the search folders at them; call in the child.
inline TrackRoot track_root_make(const char *tag)
{
    log_and_messages_restart();
    TrackRoot r;
    r.root = temp_dir_make(tag);
    r.home = r.root + "/xdg/Korvale/";
    r.data = r.root + "/data/";
    shell_run("mkdir -p '" + r.home + "' '" + r.data + "'");
    setenv("XDG_DATA_HOME", (r.root + "/xdg").c_str(), 1);
    setenv("KV_HOME", r.data.c_str(), 1);
    unsetenv("VESK_LOGFILE");
    return r;
}

inline void file_put(const std::string &path, const std::string &bytes)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        shell_run("mkdir -p '" + path.substr(0, slash) + "'");
    ASSERT_TRUE(file_write_all(path, bytes)) << path;
}

// Texture and GL stand-ins: every texture made and deleted is counted.
struct FakeGround {
    int created = 0;
    std::vector<int> deleted;  // times each id was deleted, by id
    int framebuffers_deleted = 0;
    int mip_filters = 0;
    int auto_mipmaps = 0;
    int generated_mipmaps = 0;
    uint32_t framebuffer_to_give = 0;
    std::vector<std::vector<uint8_t>> pixels;  // level 0 by id - 1
    std::vector<int> sizes;                    // width by id - 1
};

inline FakeGround &fake_ground()
{
    static FakeGround g;
    return g;
}

inline TextureId fake_ground_create(const MipChain *pixels, int width, int height, int channels, int)
{
    FakeGround &g = fake_ground();
    g.created++;
    g.pixels.emplace_back(pixels, pixels + (size_t)width * height * channels);
    g.sizes.push_back(width);
    g.deleted.resize(g.created + 1);
    return (TextureId)g.created;
}
inline void fake_ground_destroy(TextureId id)
{
    FakeGround &g = fake_ground();
    if (id < g.deleted.size())
        g.deleted[id]++;
}
inline void fake_ground_replace(TextureId, const MipChain *, int, int, int) {}
inline const TextureBackend FAKE_GROUND_BACKEND = {fake_ground_create, fake_ground_destroy, fake_ground_replace};

inline uint32_t fake_framebuffer_create() { return fake_ground().framebuffer_to_give; }
inline void fake_framebuffer_delete(uint32_t) { fake_ground().framebuffers_deleted++; }
inline void fake_min_filter(TextureId, int mipmapped) { fake_ground().mip_filters += mipmapped; }
inline void fake_auto_mipmap(TextureId) { fake_ground().auto_mipmaps++; }
inline void fake_generate_mipmaps(TextureId) { fake_ground().generated_mipmaps++; }
inline const TerrainFileOps FAKE_TERRAIN_FILE_OPS = {fake_framebuffer_create, fake_framebuffer_delete,
                                                     fake_min_filter,         fake_auto_mipmap,
                                                     fake_generate_mipmaps,   fake_ground_destroy};

// Installs the stand-ins (in the child, so nothing needs restoring).
inline void fake_ground_use()
{
    log_and_messages_restart();
    fake_ground() = FakeGround();
    g_texture_backend = &FAKE_GROUND_BACKEND;
    g_terrain_file_ops = FAKE_TERRAIN_FILE_OPS;
}

// Every texture made was deleted exactly once, or (live) not at all.
inline int fake_textures_deleted_once()
{
    FakeGround &g = fake_ground();
    for (int id = 1; id <= g.created; id++)
        if (g.deleted[id] > 1)
            return 0;
    return 1;
}

inline int messages_holding(const char *text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (g_message_ring[i][0] && strstr(g_message_ring[i], text))
            n++;
    return n;
}

struct TerrainHeap {
    Terrain *t;
    TerrainHeap() : t((Terrain *)calloc(1, sizeof(Terrain))) {}
    ~TerrainHeap()
    {
        terrain_free(t);
        free(t);
    }
    Terrain *operator->() { return t; }
};

// A "tileinfo" of count plain tile types.
inline std::string tileinfo_text(int count)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s += "friction 1 10\naddtile\n";
    return s;
}

// A terrain built from a height function and saved as track `name` with one
// tile type; the saver writes into the home folder.
inline void track_terrain_write(const TrackRoot &root, const char *name, int n,
                                TerrainHeightFunction height, void *user)
{
    TerrainHeap built;
    TerrainBuildParams p = {};
    p.log2_tiles = n;
    p.spacing = 2.0f;
    p.texture_method = 1;
    p.height = height;
    p.height_user = user;
    p.tile_count = 1;
    ASSERT_TRUE(terrain_build(built.t, &p));
    snprintf(g_track_name, sizeof g_track_name, "%s", name);
    ASSERT_TRUE(terrain_save(built.t));
    file_put(root.home + name + "/tileinfo", tileinfo_text(1));
}

inline std::string ppm_of(int w, int h, const std::vector<uint8_t> &rgb)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append((const char *)rgb.data(), rgb.size());
    return s;
}

inline std::string pgm_of(int w, int h, const std::vector<uint8_t> &grey)
{
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    s.append((const char *)grey.data(), grey.size());
    return s;
}

inline float height_ramp(void *, int i, int j)
{
    return (float)(i * 3 + j) * 0.125f - 10.0f;
}
