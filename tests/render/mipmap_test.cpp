#include "render/image.h"
#include "render/texture.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(MipChain, SizesFollowTheHalvingToOneByOne)
{
    struct Case {
        int w, h;
        size_t pixels;
    } cases[] = {
        {1, 1, 1},
        {5, 3, 15 + 2 + 1},
        {1, 8, 8 + 4 + 2 + 1},
        {4, 1, 4 + 2 + 1},
        {64, 64, 64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 16 + 4 + 1},
        {512, 2, 1024 + 256 + 128 + 64 + 32 + 16 + 8 + 4 + 2 + 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mip_chain_pixels(c.w, c.h), c.pixels) << c.w << "x" << c.h;
        EXPECT_EQ(mip_chain_size(c.w, c.h, 3), c.pixels * 3);
    }
    // The largest side the readers take is sized without int overflow.
    EXPECT_GT(mip_chain_size(IMAGE_MAX_SIDE, IMAGE_MAX_SIDE, 4), (size_t)1 << 32);
}

TEST(MipReduce, OneByOneChainRunsNoReduction)
{
    uint8_t chain[4] = {1, 2, 3, 4};
    mipmap_build_rgba(chain, 1, 1);
    EXPECT_EQ(chain[0], 1);
    EXPECT_EQ(chain[3], 4);
}

TEST(MipReduce, FiveByThreeRgbDropsTheOddColumnAndRow)
{
    uint8_t chain[18 * 3];
    memset(chain, 0xEE, sizeof chain);
    for (int i = 0; i < 15; i++)
        for (int c = 0; c < 3; c++)
            chain[i * 3 + c] = (uint8_t)(i * 10 + c);
    mipmap_build_rgb(chain, 5, 3);
    // Level 1 (2 x 1): means of the 2 x 2 blocks at columns 0-1 and 2-3 of rows 0-1.
    auto px = [](int row, int col, int c) { return (row * 5 + col) * 10 + c; };
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(chain[45 + c], (px(0, 0, c) + px(0, 1, c) + px(1, 0, c) + px(1, 1, c)) / 4);
        EXPECT_EQ(chain[48 + c], (px(0, 2, c) + px(0, 3, c) + px(1, 2, c) + px(1, 3, c)) / 4);
        // Level 2 (1 x 1): the pair mean of level 1.
        EXPECT_EQ(chain[51 + c], (chain[45 + c] + chain[48 + c]) / 2);
    }
}

TEST(MipReduce, RgbaBlockWeightsColourByCoverage)
{
    struct Case {
        uint8_t alpha[4];
        int flags;
        uint8_t expect[4];
    } cases[] = {
        // One opaque texel among transparent ones keeps its colour.
        {{255, 0, 0, 0}, 0, {200, 100, 40, 63}},
        {{255, 0, 0, 0}, MIP_MAX_ALPHA, {200, 100, 40, 255}},
        // All transparent or all opaque: the plain mean.
        {{0, 0, 0, 0}, 0, {(200 + 0 + 50 + 10) / 4, (100 + 0 + 50 + 20) / 4, (40 + 0 + 50 + 30) / 4, 0}},
        {{255, 255, 255, 255}, 0, {65, 42, 30, 255}},
        // Weighted: (200*100 + 0*50 + 50*0 + 10*50) / 200.
        {{100, 50, 0, 50}, 0, {(200 * 100 + 10 * 50) / 200, (100 * 100 + 20 * 50) / 200,
                                (40 * 100 + 30 * 50) / 200, 50}},
        {{100, 50, 0, 50}, MIP_MAX_ALPHA, {102, 55, 27, 100}},
    };
    const uint8_t colours[4][3] = {{200, 100, 40}, {0, 0, 0}, {50, 50, 50}, {10, 20, 30}};
    for (const Case &c : cases) {
        uint8_t chain[5 * 4] = {};
        // Texels (0,0), (0,1), (1,0), (1,1) in rows of two.
        for (int k = 0; k < 4; k++) {
            memcpy(chain + k * 4, colours[k], 3);
            chain[k * 4 + 3] = c.alpha[k];
        }
        mipmap_reduce(chain, 2, 2, 4, c.flags);
        for (int ch = 0; ch < 4; ch++)
            EXPECT_EQ(chain[16 + ch], c.expect[ch]) << "alphas " << (int)c.alpha[0] << "," << (int)c.alpha[1]
                                                    << "," << (int)c.alpha[2] << "," << (int)c.alpha[3]
                                                    << " flags " << c.flags << " channel " << ch;
    }
}

TEST(MipReduce, RgbaRunOfEightReducesToFourTwoOne)
{
    // 1 x 8: a single column treated as a run of pixels.
    uint8_t chain[15 * 4];
    for (int i = 0; i < 8; i++) {
        chain[i * 4 + 0] = (uint8_t)(i * 30);
        chain[i * 4 + 1] = (uint8_t)(255 - i * 30);
        chain[i * 4 + 2] = 7;
        chain[i * 4 + 3] = i % 2 ? 255 : 0;
    }
    mipmap_build_rgba(chain, 1, 8);
    // Each pair (transparent, opaque) takes the opaque pixel's colour, alpha 127.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(chain[32 + i * 4 + 0], (2 * i + 1) * 30);
        EXPECT_EQ(chain[32 + i * 4 + 3], 127);
    }
    // Then pairs of equal alpha 127 (s = 254): weighted, which is the mean here.
    EXPECT_EQ(chain[48 + 0], (30 + 90) / 2);
    EXPECT_EQ(chain[48 + 3], 127);
    EXPECT_EQ(chain[56 + 0], (((30 + 90) / 2) + ((150 + 210) / 2)) / 2);
}

TEST(MipReduce, RgbaRunPlainMeanAtFullAndZeroCoverage)
{
    uint8_t run[3 * 4] = {10, 20, 30, 255, 21, 41, 61, 255};
    mipmap_reduce_row(run, 2, 0);
    EXPECT_EQ(run[8], (10 + 21) / 2);
    EXPECT_EQ(run[11], 255);
    uint8_t clear[3 * 4] = {10, 20, 30, 0, 21, 41, 61, 0};
    mipmap_reduce_row(clear, 2, MIP_MAX_ALPHA);
    EXPECT_EQ(clear[9], (20 + 41) / 2);
    EXPECT_EQ(clear[11], 0);
}

TEST(MipReduce, WideningGivesEveryLevelOpaqueAlpha)
{
    std::vector<uint8_t> rgb = random_pixels(mip_chain_size(4, 2, 3), 3);
    mipmap_build_rgb(rgb.data(), 4, 2);
    MipChain *rgba = mip_chain_widen_rgba(rgb.data(), 4, 2);
    for (size_t i = 0; i < mip_chain_pixels(4, 2); i++) {
        EXPECT_EQ(0, memcmp(rgba + i * 4, rgb.data() + i * 3, 3));
        EXPECT_EQ(rgba[i * 4 + 3], 255);
    }
    free(rgba);
}

// Sizes come from files: a fit that cannot get its memory fails the load and
// frees what it was given, instead of ending the game.
TEST(ImageFit, ImpossibleSizesFailInsteadOfEndingTheGame)
{
    uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(image_resample_nearest(pixel, 1, 1, 4, 1 << 30, 1 << 30), nullptr);
    MipChain *chain = (MipChain *)malloc(16);
    int w = (1 << 29) + 1, h = (1 << 29) + 1;
    EXPECT_EQ(image_fit_pow2(chain, &w, &h, 4, 0), nullptr);
    EXPECT_EQ(w, (1 << 29) + 1);
}
