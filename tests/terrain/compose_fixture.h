// Shared set-up of the software composition tests: a method-1 terrain, tile
// and decal images made here, and uploads recorded instead of sent to GL.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "terrain/compositor.h"
#include "terrain/decal_index.h"
#include "terrain_fixture.h"

// Lets software composition be checked without a GL context. Replacement hooks note the texture
// bound last, and file a copy of each uploaded level under that id. Both records are
// function-local statics shared across the test program, so the upload list is emptied before and
// after each test. A test sets texture_size, places tile and decal images on the terrain, calls
// terrain_compose_software, then reads the scratch buffer through pixel() or looks at the recorded
// uploads.
struct UploadedLevel {
    TextureId texture;
    int level, size;
    std::vector<uint8_t> pixels;
};

inline std::vector<UploadedLevel> &uploads()
{
    static std::vector<UploadedLevel> list;
    return list;
}
inline TextureId &bound_texture()
{
    static TextureId id;
    return id;
}

inline void record_bind(TextureId t) { bound_texture() = t; }
inline void record_upload(int level, int size, const uint8_t *p)
{
    uploads().push_back({bound_texture(), level, size, std::vector<uint8_t>(p, p + (size_t)size * size * 3)});
}
inline void record_unbind() { bound_texture() = 0; }

// A chain whose every level is one colour (RGBA), level k taking colours[k]
// (the last colour repeats).
inline std::vector<uint8_t> level_colour_image(int w, int h, const std::vector<uint32_t> &colours)
{
    std::vector<uint8_t> img(mip_chain_size(w, h, 4));
    size_t at = 0;
    for (int level = 0;; level++) {
        // The list must not be empty. With two colours, levels 0 and 1 take their own and level 2
        // onward takes colours[1].
        uint32_t c = colours[level < (int)colours.size() ? level : colours.size() - 1];
        for (int i = 0; i < w * h; i++)
            for (int k = 0; k < 4; k++)
                img[at + (size_t)i * 4 + k] = (uint8_t)(c >> (8 * k));
        at += (size_t)w * h * 4;
        // Tested before halving, because 1 x 1 would halve to itself for ever; 8 x 2 goes 8 x 2, 4
        // x 1, 2 x 1, 1 x 1.
        if (w * h <= 1)
            break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return img;
}

inline uint32_t rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return r | g << 8 | b << 16 | a << 24;
}

// A chain of pseudo-random texels, its mips built the game's way.
inline std::vector<uint8_t> noise_image(int w, int h, uint32_t seed, int alpha_random)
{
    std::vector<uint8_t> img(mip_chain_size(w, h, 4));
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < w * h * 4; i++) {
        x = x * 1664525u + 1013904223u;
        img[i] = (uint8_t)(x >> 24);
        // The generator has already stepped, so the colours are the same whether alpha is random
        // or opaque.
        if (i % 4 == 3 && !alpha_random)
            img[i] = 255;
    }
    mipmap_build_rgba(img.data(), w, h);
    return img;
}

class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before anything can fail: TearDown runs even after a failed ASSERT here and writes
        // these back.
        saved_ops = g_compositor_ops;
        saved_mmx = g_have_mmx;
        saved_mipmaps = g_ground_mipmaps;
        saved_ati = g_ati_workaround;
        g_compositor_ops.bind = record_bind;
        g_compositor_ops.upload_level = record_upload;
        g_compositor_ops.unbind = record_unbind;
        g_have_mmx = 0;
        uploads().clear();
        TerrainBuildParams p = terrain_params(7, 1.0f, height_bumpy);
        p.tile_count = 3;
        terrain = terrain_make(p);
        ASSERT_TRUE(terrain);
        memset(terrain->tilemap, 0, 128 * 128);
        neutral_light();
    }
    void TearDown() override
    {
        g_compositor_ops = saved_ops;
        g_have_mmx = saved_mmx;
        g_ground_mipmaps = saved_mipmaps;
        g_ati_workaround = saved_ati;
        uploads().clear();
    }
    // 128 leaves colours unchanged and others scale by shade / 128, capped at 255: 100 under 255
    // gives 199, 200 gives 255.
    void neutral_light(uint8_t shade = 128)
    {
        memset(terrain->shading, shade, (size_t)terrain->samples * terrain->samples * 3);
    }
    void tile_image(int type, std::vector<uint8_t> &img, int w, int h)
    {
        // Only the pointer is kept, so img must outlive the last composition and must not be
        // resized.
        terrain->tile_image[type] = img.data();
        terrain->tile_image_width[type] = w;
        terrain->tile_image_height[type] = h;
    }
    void set_tile(int tx, int tz, int type) { terrain->tilemap[tz * 128 + tx] = (uint8_t)type; }
    int add_decal(std::vector<uint8_t> &img, int w, int h, float x, float z, float size, float angle = 0,
                  float aspect = 1)
    {
        // An element size of 0 marks an index not yet set up, so the first decal prepares it.
        if (terrain->decal_index.cells[0][0].element_size == 0) {
            EXPECT_TRUE(terrain_decals_init(terrain.get()));
        }
        Decal d = {};
        d.image = img.data();
        d.image_width = w;
        d.image_height = h;
        decal_set_geometry(&d, x, z, angle, size, aspect);
        EXPECT_TRUE(grow_array_append(&terrain->decals, &d));
        int i = terrain->decals.count - 1;
        decal_index_insert(terrain.get(), i);
        return i;
    }
    // Fetch this again after add_decal, since growing the array may move its elements.
    Decal *decal(int i) { return (Decal *)terrain->decals.data + i; }
    const uint8_t *pixel(int p, int q) const
    {
        // Uses the current texture_size: at 16, pixel (3, 2) starts at byte (2 * 16 + 3) * 3 =
        // 105.
        return terrain->scratch + ((size_t)q * terrain->texture_size + p) * 3;
    }
    TerrainPtr terrain;
    CompositorOps saved_ops;
    int saved_mmx = 0, saved_mipmaps = 1, saved_ati = -1;
};
