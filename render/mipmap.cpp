/*
 * Sizes, allocates and fills mip chains: an image followed in the same buffer by ever smaller
 * copies of itself, down to a single pixel, with no gaps between them. The full image has to be at
 * the start of the chain before mipmap_build runs, which then makes each level from the one before
 * it. Sizing and building must halve the sides in the same way, or building would write past the
 * buffer. Four-channel images take their own route, where alpha weighs the colours; other channel
 * counts get a plain mean.
 */
#include "render/image.h"

#include "files/services.h"
#include "platform/vesk_core.h"

#include <cstdlib>
#include <cstring>

// Sides below 1 count as 1. A 5x3 image halves to 2x1 and then 1x1, which gives 15 + 2 + 1 = 18
// pixels.
size_t mip_chain_pixels(int width, int height)
{
    size_t w = width > 0 ? (size_t)width : 1, h = height > 0 ? (size_t)height : 1;
    size_t total = 0;
    for (;;) {
        total += w * h;
        if (w * h <= 1)
            return total;
        // A side that has reached 1 stays there while the other goes on halving, so 4x1 still ends
        // at 1x1.
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
}

size_t mip_chain_size(int width, int height, int channels)
{
    return mip_chain_pixels(width, height) * (size_t)channels;
}

MipChain *mip_chain_alloc(int width, int height, int channels)
{
    return (MipChain *)xmalloc(mip_chain_size(width, height, channels));
}

// Returns null when memory runs out, so the caller has to check before writing.
MipChain *mip_chain_try_alloc(int width, int height, int channels)
{
    return (MipChain *)malloc(mip_chain_size(width, height, channels));
}

int image_size_valid(int width, int height)
{
    // The sides are tested first, so the conversion to size_t never sees a negative value.
    return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           (size_t)width * (size_t)height <= IMAGE_MAX_PIXELS;
}

int image_size_accept(int width, int height)
{
    if (image_size_valid(width, height))
        return 1;
    // Zero or negative sides are a damaged header, not a big image.
    if (width >= 1 && height >= 1)
        vesk_log("Image of %dx%d pixels refused: at most %d per side and %zu pixels in all\n",
                 width, height, IMAGE_MAX_SIDE, IMAGE_MAX_PIXELS);
    return 0;
}

// Halves a strip of n RGBA pixels and writes the result right behind it, so the buffer needs room
// for n / 2 more. An odd last pixel is dropped.
void mipmap_reduce_row(uint8_t *row, int n, int flags)
{
    uint8_t *out = row + (size_t)n * 4;
    for (int i = 0; i < n / 2; i++) {
        const uint8_t *p0 = row + (size_t)i * 8, *p1 = p0 + 4;
        uint8_t *o = out + (size_t)i * 4;
        // Two clear pixels sum to 0, which cannot be divided by, and two opaque ones to 510. With
        // 200 at alpha 255 and 100 at alpha 0 the colour stays 200, so the clear pixel does not
        // bleed in.
        unsigned a0 = p0[3], a1 = p1[3], s = a0 + a1;
        for (int c = 0; c < 3; c++) {
            // Colour weighted by coverage; the plain mean where weights are all or nothing.
            if (s == 0 || s == 510)
                o[c] = (uint8_t)((p0[c] + p1[c]) / 2);
            else
                o[c] = (uint8_t)((p0[c] * a0 + p1[c] * a1) / s);
        }
        // Keeping the larger alpha stops thin opaque details from fading level by level; the mean
        // of 255 and 0 would be 127.
        if (flags & MIP_MAX_ALPHA)
            o[3] = (uint8_t)(a0 > a1 ? a0 : a1);
        else
            o[3] = (uint8_t)(s >> 1);
    }
}

// Needs both sides to be at least 2, as a strip would give no output here. The const is cast away
// because the output follows the level in the same buffer.
static void mipmap_reduce_rgba_block(const uint8_t *level, int width, int height, int flags)
{
    uint8_t *out = (uint8_t *)level + (size_t)width * height * 4;
    int ow = width / 2;
    for (int i = 0; i < height / 2; i++) {
        const uint8_t *r0 = level + (size_t)(2 * i) * width * 4;
        const uint8_t *r1 = r0 + (size_t)width * 4;
        for (int j = 0; j < ow; j++) {
            const uint8_t *p[4] = {r0 + j * 8, r0 + j * 8 + 4, r1 + j * 8, r1 + j * 8 + 4};
            uint8_t *o = out + ((size_t)i * ow + j) * 4;
            unsigned t = 0, amax = 0;
            for (int k = 0; k < 4; k++) {
                t += p[k][3];
                if (p[k][3] > amax)
                    amax = p[k][3];
            }
            for (int c = 0; c < 3; c++) {
                unsigned sum = 0, weighted = 0;
                for (int k = 0; k < 4; k++) {
                    sum += p[k][c];
                    weighted += p[k][c] * (unsigned)p[k][3];
                }
                // 1020 is four alphas of 255. Colours 100, 50, 0, 0 with alphas 255, 255, 0, 0
                // give 38250 / 510 = 75, where the plain mean would be 37.
                o[c] = (uint8_t)((t == 0 || t == 1020) ? sum / 4 : weighted / t);
            }
            o[3] = (uint8_t)((flags & MIP_MAX_ALPHA) ? amax : t >> 2);
        }
    }
}

// Inlined with a constant channel count, the channel loop unrolls: the
// largest RGB images spend most of their load time here.
static inline __attribute__((always_inline)) void mipmap_reduce_plain_with(uint8_t *level, int width, int height,
                                                                           int channels)
{
    uint8_t *out = level + (size_t)width * height * channels;
    // A strip has no second row or column to average, so pixels are taken in pairs along the
    // longer side.
    if (width == 1 || height == 1) {
        int n = width == 1 ? height : width;
        for (int i = 0; i < n / 2; i++)
            for (int c = 0; c < channels; c++)
                out[(size_t)i * channels + c] = (uint8_t)(
                    (level[(size_t)(2 * i) * channels + c] + level[(size_t)(2 * i + 1) * channels + c]) / 2);
        return;
    }
    int ow = width / 2;
    size_t stride = (size_t)width * channels;
    for (int i = 0; i < height / 2; i++) {
        const uint8_t *r0 = level + (size_t)(2 * i) * stride, *r1 = r0 + stride;
        for (int j = 0; j < ow; j++)
            for (int c = 0; c < channels; c++) {
                size_t a = (size_t)(2 * j) * channels + c, b = a + channels;
                out[((size_t)i * ow + j) * channels + c] =
                    (uint8_t)((r0[a] + r0[b] + r1[a] + r1[b]) >> 2);
            }
    }
}

static void mipmap_reduce_plain(uint8_t *level, int width, int height, int channels)
{
    if (channels == 3)
        mipmap_reduce_plain_with(level, width, height, 3);
    else
        mipmap_reduce_plain_with(level, width, height, channels);
}

void mipmap_reduce(uint8_t *level, int width, int height, int channels, int flags)
{
    if (channels == 4) {
        if (width == 1 || height == 1)
            mipmap_reduce_row(level, width == 1 ? height : width, flags);
        else
            mipmap_reduce_rgba_block(level, width, height, flags);
        return;
    }
    mipmap_reduce_plain(level, width, height, channels);
}

void mipmap_build(MipChain *chain, int width, int height, int channels, int flags)
{
    uint8_t *level = chain;
    while ((size_t)width * height > 1) {
        mipmap_reduce(level, width, height, channels, flags);
        // Steps to the level just written, so it must use the sides before they are halved.
        level += (size_t)width * height * channels;
        width = width / 2 ? width / 2 : 1;
        height = height / 2 ? height / 2 : 1;
    }
}

void mipmap_build_rgb(MipChain *chain, int width, int height)
{
    mipmap_build(chain, width, height, 3, 0);
}

void mipmap_build_rgba(MipChain *chain, int width, int height)
{
    mipmap_build(chain, width, height, 4, 0);
}

// Converts all levels, not just the first, so the smaller ones need no rebuilding. The result is a
// new buffer for the caller to free; rgb is left as it was.
MipChain *mip_chain_widen_rgba(const MipChain *rgb, int width, int height)
{
    size_t n = mip_chain_pixels(width, height);
    // Sized by a file's header: running out of memory fails the load, not the game.
    MipChain *out = n <= SIZE_MAX / 4 ? (MipChain *)malloc(n * 4) : nullptr;
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; i++) {
        memcpy(out + i * 4, rgb + i * 3, 3);
        out[i * 4 + 3] = 255;
    }
    return out;
}
