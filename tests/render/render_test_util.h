// Shared pieces of the render tests: temporary folders, file writers, the message
// ring and a texture backend that records instead of calling GL.
#pragma once

#include "files/services.h"
#include "render/texture.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

struct ScopedTempDir {
    std::string path;
    explicit ScopedTempDir(const char *tag) : path(temp_dir_make(tag)) {}
    ~ScopedTempDir() { temp_dir_remove(path); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline std::string ppm_bytes(const char *magic, int w, int h, int maxval, const std::vector<uint8_t> &data)
{
    std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                    std::to_string(maxval) + "\n";
    s.append((const char *)data.data(), data.size());
    return s;
}

// Lines of the message ring holding the text.
inline int messages_with(const char *text)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (g_message_ring[i][0] && strstr(g_message_ring[i], text))
            n++;
    return n;
}

inline std::vector<uint8_t> random_pixels(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return v;
}

// A texture backend that hands out ids and remembers what it was given.
struct FakeTexture {
    TextureId id;
    int width, height, channels, flags;
    std::vector<uint8_t> level0;
    int replaced;  // times a frame was uploaded into it
    int destroyed;
};

inline std::vector<FakeTexture> &fake_textures()
{
    static std::vector<FakeTexture> textures;
    return textures;
}

inline FakeTexture *fake_texture(TextureId id)
{
    for (auto &t : fake_textures())
        if (t.id == id)
            return &t;
    return nullptr;
}

inline TextureId fake_create(const MipChain *pixels, int width, int height, int channels, int flags)
{
    FakeTexture t;
    t.id = (TextureId)fake_textures().size() + 1;
    t.width = width;
    t.height = height;
    t.channels = channels;
    t.flags = flags;
    t.level0.assign(pixels, pixels + (size_t)width * height * channels);
    t.replaced = 0;
    t.destroyed = 0;
    fake_textures().push_back(t);
    // Counted as the GL backend counts uncompressed levels.
    size_t bytes = (flags & TEXTURE_NO_MIPS) ? (size_t)width * height * channels
                                             : mip_chain_size(width, height, channels);
    g_texture_memory += bytes;
    return t.id;
}

inline void fake_destroy(TextureId id)
{
    if (FakeTexture *t = fake_texture(id))
        t->destroyed++;
}

inline void fake_replace(TextureId id, const MipChain *pixels, int width, int height, int channels)
{
    if (FakeTexture *t = fake_texture(id)) {
        t->replaced++;
        t->level0.assign(pixels, pixels + (size_t)width * height * channels);
    }
}

inline const TextureBackend FAKE_TEXTURE_BACKEND = {fake_create, fake_destroy, fake_replace};

// Runs body in a forked child (the texture tables are process-wide) and fails the
// test when the child's assertions failed.
inline void in_child(const std::function<void()> &body)
{
    int status = run_in_child([&] {
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

inline std::string v7_bytes(const std::vector<uint8_t> &rgba, int w, int h)
{
    std::vector<uint8_t> deltas((size_t)w * h * 4);
    image_delta_encode(rgba.data(), 4, w, h, 4, deltas.data());
    return "V7\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
           std::string((const char *)deltas.data(), deltas.size());
}
