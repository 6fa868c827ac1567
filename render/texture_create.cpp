// From mip chains to textures: power-of-two fitting, level skipping and the border
// colour. The uploads themselves go through the backend.
#include "render/texture.h"

#include "files/services.h"

#include <cstdlib>
#include <cstring>

// Brings mip chains to power-of-two sizes, drops top levels on request and hands the result to the
// backend this pointer selects. texture_create_fitted makes a texture and leaves the caller's
// chain alone, while image_fit_pow2 takes over the chain and returns one to keep in memory. Both
// use the same level skipping and nearest-pixel resampling, but in a different order.
const TextureBackend *g_texture_backend = &TEXTURE_BACKEND_GL;

TextureId texture_create(const MipChain *pixels, int width, int height, int channels, int flags)
{
    return g_texture_backend->create(pixels, width, height, channels, flags);
}

TextureId texture_create_clamped(const MipChain *pixels, int width, int height, int channels)
{
    return texture_create(pixels, width, height, channels, 0);
}

TextureId texture_create_nomip(const MipChain *pixels, int width, int height, int channels)
{
    return texture_create(pixels, width, height, channels, TEXTURE_NO_MIPS);
}

int is_pow2(int n)
{
    // n & (n - 1) clears the lowest set bit: 64 leaves 0, 96 leaves 64. Zero and negative sizes
    // are refused first.
    return n > 0 && (n & (n - 1)) == 0;
}

int next_pow2(int n)
{
    int p = 1;
    // 100 gives 128, 128 stays, and anything below 1 gives 1. The cap stops the shift before it
    // would overflow an int.
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

static inline int half(int n)
{
    // A side never drops below 1, so 4x1 goes to 2x1 and then 1x1.
    return n / 2 ? n / 2 : 1;
}

// Moves past up to skip top levels while both sides stay above the minimum.
static const MipChain *texture_skip_levels(const MipChain *pixels, int *width, int *height,
                                           int channels, int skip, int *skipped)
{
    int w = *width, h = *height, n = 0;
    // 1024x512 with a skip of 3 goes to 512x256 and 256x128, then stops after two levels because
    // 128 isn't above the minimum. The result points into the caller's chain and must not be freed
    // by itself.
    while (n < skip && w > TEXTURE_SKIP_MIN_SIDE && h > TEXTURE_SKIP_MIN_SIDE) {
        pixels += (size_t)w * h * channels;
        w = half(w);
        h = half(h);
        n++;
    }
    *width = w;
    *height = h;
    *skipped = n;
    return pixels;
}

MipChain *image_resample_nearest(const MipChain *pixels, int width, int height, int channels, int w2,
                                 int h2)
{
    MipChain *out = mip_chain_try_alloc(w2, h2, channels);
    if (!out)
        return nullptr;
    for (int i = 0; i < h2; i++) {
        // Rounding down keeps the source row below height: 3 rows stretched to 4 are taken as 0,
        // 0, 1, 2.
        size_t row = (size_t)i * height / h2;
        for (int j = 0; j < w2; j++) {
            size_t column = (size_t)j * width / w2;
            memcpy(out + ((size_t)i * w2 + j) * channels,
                   pixels + (row * width + column) * channels, channels);
        }
    }
    // The loop filled level 0 only; the smaller levels are built from it here.
    mipmap_build(out, w2, h2, channels, 0);
    return out;
}

TextureId texture_create_fitted(const MipChain *pixels, int width, int height, int channels, int skip,
                                int flags)
{
    if (is_pow2(width) && is_pow2(height)) {
        int skipped;
        pixels = texture_skip_levels(pixels, &width, &height, channels, skip, &skipped);
        return texture_create(pixels, width, height, channels, flags);
    }
    int w2 = next_pow2(width), h2 = next_pow2(height);
    MipChain *fitted = image_resample_nearest(pixels, width, height, channels, w2, h2);
    if (!fitted)
        return 0;
    // Both sides are powers of two now, so this call takes the branch above. Levels are skipped
    // after resampling: 300x300 with a skip of 1 becomes 512x512, then 256x256.
    TextureId id = texture_create_fitted(fitted, w2, h2, channels, skip, flags);
    free(fitted);
    return id;
}

MipChain *image_fit_pow2(MipChain *pixels, int *width, int *height, int channels, int skip)
{
    int w = *width, h = *height, skipped;
    // Here levels are skipped first: 300x300 with a skip of 1 becomes 150x150, which is resampled
    // to 256x256.
    const MipChain *kept = texture_skip_levels(pixels, &w, &h, channels, skip, &skipped);
    MipChain *out;
    if (!is_pow2(w) || !is_pow2(h)) {
        int w2 = next_pow2(w), h2 = next_pow2(h);
        out = image_resample_nearest(kept, w, h, channels, w2, h2);
        w = w2;
        h = h2;
    } else if (skipped == 0) {
        // The same pointer comes back, so the caller must not free the input as well.
        return pixels;
    } else {
        size_t bytes = mip_chain_size(w, h, channels);
        out = (MipChain *)malloc(bytes);
        if (out)
            memcpy(out, kept, bytes);
    }
    // kept points into pixels, so this has to wait until the copy is done. On failure the input is
    // gone too, but width and height keep their old values.
    free(pixels);
    if (!out)
        return nullptr;
    *width = w;
    *height = h;
    return out;
}

void texture_border_colour(const MipChain *pixels, int width, int height, int channels,
                           float colour[4])
{
    colour[0] = colour[1] = colour[2] = colour[3] = 0;
    if (channels != 3)
        return;
    int bins[512];
    memset(bins, 0, sizeof bins);
    auto count = [&](int x, int y) {
        const uint8_t *p = pixels + ((size_t)y * width + x) * 3;
        // Each channel falls into 0 to 7, with 7 for 255 alone. The colour 255, 128, 0 gives 7, 3,
        // 0 and so bin 7 * 64 + 3 * 8 + 0 = 472.
        bins[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    };
    // Top and bottom rows, left and right columns: corners count twice.
    for (int x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    // On a tie the lowest bin wins.
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (bins[i] > bins[best])
            best = i;
    // Undoes the bin number: 472 gives 7, 3, 0 again, so the colour is 1, 3/7, 0. Alpha stays at
    // the 0 set on top.
    colour[0] = (float)(best / 64) / 7.0f;
    colour[1] = (float)(best / 8 % 8) / 7.0f;
    colour[2] = (float)(best % 8) / 7.0f;
}
