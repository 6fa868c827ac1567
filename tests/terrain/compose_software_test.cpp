// Software composition of one ground texture, headless: tiles, decals, light,
// the mip levels of the upload, and a stored checksum of a fixed scene.
#include <gtest/gtest.h>

#include "compose_fixture.h"
#include "terrain/terrain_settings.h"

namespace {

#define EXPECT_RGB(px, r, g, b)   \
    do {                          \
        EXPECT_EQ((px)[0], (r));  \
        EXPECT_EQ((px)[1], (g));  \
        EXPECT_EQ((px)[2], (b));  \
    } while (0)

TEST_F(ComposeTest, TilesByCoverageBlackWithoutImage)
{
    std::vector<uint8_t> red = level_colour_image(8, 8, {rgba(200, 10, 20)});
    tile_image(0, red, 8, 8);
    terrain->tile_image[1] = nullptr;
    set_tile(11, 20, 1);  // no image
    set_tile(10, 21, 7);  // no such type
    terrain->texture_size = 16;
    terrain_compose_software(terrain.get(), 77, 10, 20, 2);
    EXPECT_EQ(terrain->stat_texture_pixels, 4);
    for (int q = 0; q < 16; q++)
        for (int p = 0; p < 16; p++) {
            bool lit = (p < 8) == (q < 8);
            if (lit)
                EXPECT_RGB(pixel(p, q), 200, 10, 20);
            else
                EXPECT_RGB(pixel(p, q), 0, 0, 0);
        }
    ASSERT_FALSE(uploads().empty());
    EXPECT_EQ(uploads()[0].texture, 77u);
    EXPECT_EQ(bound_texture(), 0u);
}

TEST_F(ComposeTest, TileMipLevelKeepsAboutOneTexelPerPixel)
{
    std::vector<uint8_t> img = level_colour_image(16, 16, {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255),
                                                           rgba(9, 9, 9)});
    tile_image(0, img, 16, 16);
    const struct {
        int size, tiles;
        uint8_t r, g, b;
    } cases[] = {
        {16, 1, 255, 0, 0},   // 0.875 texels a pixel
        {16, 2, 0, 255, 0},   // 1.75, halved once
        {16, 4, 0, 0, 255},   // 3.5, halved twice
        {128, 1, 255, 0, 0},  // magnified
        {4, 64, 9, 9, 9},     // 224 texels a pixel: down to 1 x 1
    };
    for (const auto &c : cases) {
        terrain->texture_size = c.size;
        terrain_compose_software(terrain.get(), 1, 0, 0, c.tiles);
        for (int k = 0; k < c.size * c.size; k++)
            ASSERT_EQ(terrain->scratch[3 * k] | terrain->scratch[3 * k + 1] << 8 | terrain->scratch[3 * k + 2] << 16,
                      c.r | c.g << 8 | c.b << 16)
                << c.size << " / " << c.tiles << " pixel " << k;
    }
}

TEST_F(ComposeTest, TileShowsOnlyItsInnerSevenEighths)
{
    // Texel (s, t) = (16 s, 16 t, 0): the pixel shows which texel it took.
    std::vector<uint8_t> img(mip_chain_size(16, 16, 4));
    for (int t = 0; t < 16; t++)
        for (int s = 0; s < 16; s++) {
            uint8_t *p = &img[(t * 16 + s) * 4];
            p[0] = (uint8_t)(16 * s);
            p[1] = (uint8_t)(16 * t);
            p[3] = 255;
        }
    tile_image(0, img, 16, 16);
    terrain->texture_size = 16;
    terrain_compose_software(terrain.get(), 1, 3, 3, 1);
    // Column (p + 1/2) x 7/8 + 1, row likewise: 1 .. 14, never the outer texels.
    for (int p = 0; p < 16; p++) {
        int expect = (int)((p + 0.5) * 0.875 + 1);
        EXPECT_EQ(pixel(p, 0)[0], 16 * expect) << p;
        EXPECT_EQ(pixel(0, p)[1], 16 * expect) << p;
    }
    EXPECT_EQ(pixel(0, 0)[0], 16);
    EXPECT_EQ(pixel(15, 15)[1], 16 * 14);
}

TEST_F(ComposeTest, ShadeDarkensAndBrightens)
{
    std::vector<uint8_t> img = level_colour_image(4, 4, {rgba(100, 200, 0)});
    tile_image(0, img, 4, 4);
    terrain->texture_size = 8;
    const struct {
        uint8_t shade, r, g;
    } cases[] = {{128, 100, 200}, {255, 199, 255}, {0, 0, 0}, {64, 50, 100}};
    for (int mmx : {0, 1}) {
        g_have_mmx = mmx;
        for (const auto &c : cases) {
            neutral_light(c.shade);
            terrain_compose_software(terrain.get(), 1, 0, 0, 4);
            for (int k = 0; k < 64; k++)
                ASSERT_TRUE(terrain->scratch[3 * k] == c.r && terrain->scratch[3 * k + 1] == c.g &&
                            terrain->scratch[3 * k + 2] == 0)
                    << "shade " << (int)c.shade << " pixel " << k;
        }
    }
}

TEST_F(ComposeTest, DecalAlphaOverTheGround)
{
    // Black ground (no tile image); a white decal over the whole texture.
    terrain->tile_image[0] = nullptr;
    terrain->texture_size = 16;
    const struct {
        uint8_t alpha, expect;
    } cases[] = {{0, 0}, {128, 128}, {255, 255}, {1, 1}};
    for (const auto &c : cases) {
        std::vector<uint8_t> white = level_colour_image(4, 4, {rgba(255, 255, 255, c.alpha)});
        ASSERT_TRUE(terrain_decals_init(terrain.get()));
        add_decal(white, 4, 4, 4, 4, 20);
        for (int mmx : {0, 1}) {
            g_have_mmx = mmx;
            terrain->stat_texture_pixels = 0;
            terrain_compose_software(terrain.get(), 1, 0, 0, 4);
            EXPECT_EQ(terrain->stat_texture_pixels, 16 + 1);
            for (int k = 0; k < 16 * 16 * 3; k++)
                ASSERT_EQ(terrain->scratch[k], c.expect) << "alpha " << (int)c.alpha << " mmx " << mmx;
        }
    }
}

TEST_F(ComposeTest, DecalOutsideOrPartlyOutsideIsClipped)
{
    terrain->tile_image[0] = nullptr;
    terrain->texture_size = 16;  // 2 pixels a foot over the area 0 .. 8 feet
    std::vector<uint8_t> white = level_colour_image(4, 4, {rgba(255, 255, 255)});
    add_decal(white, 4, 4, 20, 20, 2);   // same index cell, wholly outside the texture
    add_decal(white, 4, 4, -20, 3, 50);  // over the low x edge: x -45 .. 5, z -22 .. 28
    add_decal(white, 4, 4, 8, 8, 4);     // over the high corner: x and z 6 .. 10
    terrain_compose_software(terrain.get(), 1, 0, 0, 4);
    for (int q = 0; q < 16; q++)
        for (int p = 0; p < 16; p++) {
            bool covered = (p >= 12 && q >= 12) || p < 10;
            ASSERT_EQ(pixel(p, q)[0], covered ? 255 : 0) << p << "," << q;
        }
}

TEST_F(ComposeTest, DegenerateDecalsAreSkipped)
{
    terrain->tile_image[0] = nullptr;
    terrain->texture_size = 16;
    std::vector<uint8_t> white = level_colour_image(4, 4, {rgba(255, 255, 255)});
    for (int i = 0; i < 5; i++)
        add_decal(white, 4, 4, 4, 4, 6);
    decal(0)->size = 0;
    decal(1)->aspect = 0;
    decal(2)->size = std::nanf("");
    decal(3)->cos_angle = INFINITY;
    decal(4)->image_width = 0;
    terrain_compose_software(terrain.get(), 1, 0, 0, 4);
    for (int k = 0; k < 16 * 16 * 3; k++)
        ASSERT_EQ(terrain->scratch[k], 0) << k;
    EXPECT_EQ(terrain->stat_texture_pixels, 16 + 5);
}

TEST_F(ComposeTest, DecalMappingFollowsItsAngle)
{
    // Four texels: (0,0) red, (1,0) green, (0,1) blue, (1,1) white. Turned a
    // quarter, the image's s axis runs toward low z and its t axis toward high x.
    std::vector<uint8_t> img(mip_chain_size(2, 2, 4));
    const uint8_t texels[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    memcpy(img.data(), texels, sizeof texels);
    mipmap_build_rgba(img.data(), 2, 2);
    terrain->tile_image[0] = nullptr;
    terrain->texture_size = 32;  // 4 pixels a foot
    add_decal(img, 2, 2, 4, 4, 4, (float)M_PI / 2);
    for (int mmx : {0, 1}) {
        g_have_mmx = mmx;
        terrain_compose_software(terrain.get(), 1, 0, 0, 4);
        // Texel (0, 0) at the centre - u - v: low x, high z. The bilinear
        // clamp keeps 1/256 of the first texel in the last one.
        EXPECT_RGB(pixel(9, 22), 255, 0, 0);
        EXPECT_RGB(pixel(9, 9), 0, 254, 0);
        EXPECT_RGB(pixel(22, 22), 0, 0, 254);
        EXPECT_RGB(pixel(22, 9), 253, 254, 254);
        EXPECT_RGB(pixel(7, 16), 0, 0, 0);
        EXPECT_RGB(pixel(16, 24), 0, 0, 0);
    }
}

TEST_F(ComposeTest, OneTexelWideDecalImageUnderBilinearFiltering)
{
    // 1 x 4 and 4 x 1 images, magnified: no right or lower neighbour to read.
    std::vector<uint8_t> tall(mip_chain_size(1, 4, 4)), wide(mip_chain_size(4, 1, 4));
    for (int i = 0; i < 4; i++) {
        uint8_t c[4] = {(uint8_t)(60 * i), 7, 9, 255};
        memcpy(&tall[i * 4], c, 4);
        memcpy(&wide[i * 4], c, 4);
    }
    mipmap_build_rgba(tall.data(), 1, 4);
    mipmap_build_rgba(wide.data(), 4, 1);
    terrain->tile_image[0] = nullptr;
    terrain->texture_size = 32;
    add_decal(tall, 1, 4, 4, 4, 8);
    for (int mmx : {0, 1}) {
        g_have_mmx = mmx;
        terrain_compose_software(terrain.get(), 1, 0, 0, 4);
        // Row q shows texel row (q + 1/2) / 8 - 1/2 blended, the same across the row.
        for (int q = 0; q < 32; q++)
            for (int p = 1; p < 32; p++)
                ASSERT_EQ(pixel(p, q)[0], pixel(0, q)[0]) << p << "," << q;
        EXPECT_EQ(pixel(5, 0)[0], 0);
        // The last row stops 1/256 short of the last texel: (120 + 180 x 255) / 256.
        EXPECT_EQ(pixel(5, 31)[0], 179);
        EXPECT_EQ(pixel(5, 31)[1], 7);
    }
    ASSERT_TRUE(terrain_decals_init(terrain.get()));
    add_decal(wide, 4, 1, 4, 4, 2, 0, 4);
    terrain_compose_software(terrain.get(), 1, 0, 0, 4);
    EXPECT_EQ(pixel(0, 12)[0], 0);
    EXPECT_EQ(pixel(31, 12)[0], 179);
    EXPECT_EQ(pixel(16, 12)[2], 9);
}

TEST_F(ComposeTest, UploadsLevelZeroAndBoxFilteredMips)
{
    std::vector<uint8_t> img = noise_image(32, 32, 3, 0);
    tile_image(0, img, 32, 32);
    terrain->texture_size = 16;
    g_ground_mipmaps = 0;
    terrain_compose_software(terrain.get(), 5, 2, 2, 2);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].level, 0);
    EXPECT_EQ(uploads()[0].size, 16);
    EXPECT_EQ(0, memcmp(uploads()[0].pixels.data(), terrain->scratch, 16 * 16 * 3));

    uploads().clear();
    g_ground_mipmaps = 1;
    terrain_compose_software(terrain.get(), 5, 2, 2, 2);
    ASSERT_EQ(uploads().size(), 5u);
    for (int level = 1; level < 5; level++) {
        const UploadedLevel &prev = uploads()[level - 1], &cur = uploads()[level];
        ASSERT_EQ(cur.level, level);
        ASSERT_EQ(cur.size, 16 >> level);
        for (int r = 0; r < cur.size; r++)
            for (int c = 0; c < cur.size; c++)
                for (int k = 0; k < 3; k++) {
                    auto at = [&](int rr, int cc) { return prev.pixels[((size_t)rr * prev.size + cc) * 3 + k]; };
                    int sum = at(2 * r, 2 * c) + at(2 * r, 2 * c + 1) + at(2 * r + 1, 2 * c) + at(2 * r + 1, 2 * c + 1);
                    ASSERT_EQ(cur.pixels[((size_t)r * cur.size + c) * 3 + k], sum >> 2);
                }
    }
    // A texture too large for the workspace is left alone.
    uploads().clear();
    terrain->texture_size = 2048;
    terrain_compose_software(terrain.get(), 5, 2, 2, 2);
    EXPECT_TRUE(uploads().empty());
}

uint64_t fnv1a(const uint8_t *p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A fixed scene: lit bumpy ground, three tile types, four decals (turned,
// stretched, see-through, magnified and minified).
class ComposeScene : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        if (HasFatalFailure())
            return;
        terrain_build_lighting_again();
        images.push_back(noise_image(64, 64, 1, 0));
        images.push_back(noise_image(32, 16, 2, 0));
        images.push_back(noise_image(8, 8, 3, 0));
        tile_image(0, images[0], 64, 64);
        tile_image(1, images[1], 32, 16);
        tile_image(2, images[2], 8, 8);
        for (int tz = 0; tz < 128; tz++)
            for (int tx = 0; tx < 128; tx++)
                set_tile(tx, tz, (tx * 3 + tz * 5 + tx * tz) % 3);
        decal_images.push_back(noise_image(64, 32, 11, 1));
        decal_images.push_back(noise_image(16, 16, 12, 1));
        decal_images.push_back(noise_image(128, 128, 13, 0));
        add_decal(decal_images[0], 64, 32, 10.5f, 9.0f, 6.0f, 0.7f, 2.0f);
        add_decal(decal_images[1], 16, 16, 14.0f, 3.0f, 3.0f, -2.1f, 0.5f);
        add_decal(decal_images[2], 128, 128, 4.0f, 12.0f, 1.5f, 0.0f, 1.0f);
        add_decal(decal_images[1], 16, 16, 24.0f, 24.0f, 30.0f, 1.0f, 1.0f);
    }
    // The bumpy heights lit as the builder lights them (the fixture made them flat 128).
    void terrain_build_lighting_again()
    {
        TerrainBuildParams p = terrain_params(7, 1.0f, height_bumpy);
        p.tile_count = 3;
        TerrainPtr lit = terrain_make(p);
        ASSERT_TRUE(lit);
        memcpy(terrain->shading, lit->shading, (size_t)terrain->samples * terrain->samples * 3);
    }
    uint64_t compose_all()
    {
        uint64_t h = 0;
        terrain->texture_size = 64;
        const int areas[][2] = {{0, 0}, {4, 0}, {8, 4}, {0, 8}};
        for (const auto &a : areas)
            for (int tiles : {1, 4, 16}) {
                terrain_compose_software(terrain.get(), 1, a[0], a[1], tiles);
                h = h * 31 + fnv1a(terrain->scratch, 64 * 64 * 3);
            }
        return h;
    }
    std::vector<std::vector<uint8_t>> images, decal_images;
};

TEST_F(ComposeScene, PortableCompositionMatchesItsStoredChecksum)
{
    g_have_mmx = 0;
    uint64_t portable = compose_all();
    EXPECT_EQ(portable, 0x68c38d347e632a8eull) << std::hex << portable;
    g_have_mmx = 1;
    EXPECT_EQ(compose_all(), portable);
}

}  // namespace

namespace {

// The scheduler driving the software path: the first frame uploads every far
// block and one near texture, and counts only the near texture's work.
TEST_F(ComposeTest, FirstFrameThroughTheSoftwarePath)
{
    std::vector<uint8_t> img = level_colour_image(8, 8, {rgba(90, 90, 90)});
    tile_image(0, img, 8, 8);
    terrain->texture_size = 8;
    g_ground_mipmaps = 0;
    for (int k = 0; k < 4; k++)
        terrain->far_color[k] = 500 + k;
    for (int k = 0; k < 16; k++)
        terrain->near_color[5][k / 4][k % 4] = 600 + k;
    terrain->camera_pos[0] = terrain->camera_pos[2] = 100;
    terrain_update_textures(terrain.get());
    ASSERT_EQ(uploads().size(), 5u);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(uploads()[k].texture, 500u + k);
    EXPECT_EQ(uploads()[4].texture, terrain->near_color[5][0][0]);
    EXPECT_EQ(terrain->stat_texture_pixels, 32 * 32);
    EXPECT_EQ(uploads()[4].pixels, std::vector<uint8_t>(8 * 8 * 3, 90));
}

}  // namespace
