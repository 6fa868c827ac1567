// The inner loops of software ground composition: decals drawn over 24-bit RGB
// rows and the light of the shading map applied to them. Each span has a
// portable form and a SIMD form; the SIMD forms give the portable results
// exactly, so either may be used for any input.
//
// Image coordinates are 16.16 fixed point (texel = value >> 16). Images are
// RGBA, 4 bytes a texel, red first; destinations are RGB, 3 bytes a pixel.
#pragma once

#include <cstdint>

struct SpanPoint {
    double x, y;
};

// Alpha-blends count texels sampled from (u, v) on in steps of (du, dv) over the
// destination pixels. Alpha 255 replaces, 0 leaves the pixel, anything between
// is blended with an exact division by 255.
void span_rgba_over_rgb_nearest(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                int32_t u, int32_t v, int32_t du, int32_t dv);
void span_rgba_over_rgb_bilinear(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                 int32_t u, int32_t v, int32_t du, int32_t dv);
// Lights count pixels with the shading map (RGB per sample, samples x samples,
// 128 neutral) sampled bilinearly from (u, v) on in steps of du along x.
void span_shade_rgb(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                    int32_t du);

void span_rgba_over_rgb_nearest_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                    int32_t u, int32_t v, int32_t du, int32_t dv);
void span_rgba_over_rgb_bilinear_mmx(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv);
void span_shade_rgb_mmx(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v,
                        int32_t du);

// Eight pixels a step, for processors with AVX2 (see span_avx2_supported);
// shading has no form of its own there and uses the SSE2 one.
void span_rgba_over_rgb_nearest_avx2(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                     int32_t u, int32_t v, int32_t du, int32_t dv);
void span_rgba_over_rgb_bilinear_avx2(uint8_t *dest, int count, const uint8_t *image, int width, int height,
                                      int32_t u, int32_t v, int32_t du, int32_t dv);
// 1 where the processor and the system run AVX2 code.
int span_avx2_supported();

// One set of span implementations; every set gives the same pixels.
struct SpanOps {
    void (*nearest)(uint8_t *dest, int count, const uint8_t *image, int width, int height, int32_t u, int32_t v,
                    int32_t du, int32_t dv);
    void (*bilinear)(uint8_t *dest, int count, const uint8_t *image, int width, int height, int32_t u, int32_t v,
                     int32_t du, int32_t dv);
    void (*shade)(uint8_t *dest, int count, const uint8_t *shading, int samples, int32_t u, int32_t v, int32_t du);
    const char *name;
};
extern const SpanOps SPAN_OPS_PORTABLE, SPAN_OPS_SSE2, SPAN_OPS_AVX2;
// The SIMD set drawn with while g_have_mmx is set: the best the processor runs,
// as mmx_detect found (SSE2 until then).
extern const SpanOps *g_span_simd_ops;

// The set ground composition draws with now.
const SpanOps *span_ops();

// Sets g_have_mmx from the processor (always 0 where only the portable spans
// exist) and g_span_simd_ops to the fastest set it runs.
void mmx_detect();

// Draws one decal, the convex quadrilateral top, left, bottom, right (pixel
// coordinates; top has the least y, bottom the most), into size x size RGB
// pixels. origin is the pixel position of texel (0, 0); step_x and step_y are
// the texel offsets of one pixel step in x and in y. The image is one mip level
// of width x height RGBA texels.
void decal_rasterize(uint8_t *dest, int size, const uint8_t *image, int width, int height, SpanPoint top,
                     SpanPoint left, SpanPoint bottom, SpanPoint right, SpanPoint origin, SpanPoint step_x,
                     SpanPoint step_y);

// Largest image side the 16.16 stepping can address.
#define SPAN_MAX_IMAGE_SIDE 32767
