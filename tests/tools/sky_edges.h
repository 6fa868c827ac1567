// What the sky box shows along the edges where two faces meet, read from each
// face as the renderer's textures are filtered (linear, clamped to the edge
// texels), so a seam between separately painted faces shows up as a difference.
#pragma once

#include "game/view/sky_box.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

struct SkyFacePixels {
    int size = 0;             // square, rows top first
    const uint8_t *rgb = nullptr;
};

inline float sky_face_sample(const SkyFacePixels &f, float s, float t, int channel)
{
    auto texel = [&](int x, int y) {
        x = x < 0 ? 0 : x >= f.size ? f.size - 1 : x;
        y = y < 0 ? 0 : y >= f.size ? f.size - 1 : y;
        return (float)f.rgb[((size_t)y * f.size + x) * 3 + channel];
    };
    float x = s * f.size - 0.5f, y = t * f.size - 0.5f;
    float fx = floorf(x), fy = floorf(y), ax = x - fx, ay = y - fy;
    int ix = (int)fx, iy = (int)fy;
    float top = texel(ix, iy) + (texel(ix + 1, iy) - texel(ix, iy)) * ax;
    float bottom = texel(ix, iy + 1) + (texel(ix + 1, iy + 1) - texel(ix, iy + 1)) * ax;
    return top + (bottom - top) * ay;
}

inline bool sky_same_corner(const float *a, const float *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

struct SkyEdgeReport {
    int shared_edges = 0;   // each counted once per face that has it
    float worst = 0;        // largest channel difference
    double mean = 0;        // mean channel difference
    std::string where;      // faces and place of the worst
};

// Walks every edge of every face, finds the face sharing it and compares the
// two faces at samples points along it.
inline SkyEdgeReport sky_edges_compare(const SkyFacePixels faces[SKY_FACES], int samples)
{
    SkyEdgeReport r;
    double sum = 0;
    long count = 0;
    for (int f = 0; f < SKY_FACES; f++)
        for (int c = 0; c < 4; c++) {
            const float *p = SKY_FACE_CORNERS[f][c], *q = SKY_FACE_CORNERS[f][(c + 1) % 4];
            for (int g = 0; g < SKY_FACES; g++) {
                if (g == f)
                    continue;
                int gp = -1, gq = -1;
                for (int e = 0; e < 4; e++) {
                    if (sky_same_corner(SKY_FACE_CORNERS[g][e], p))
                        gp = e;
                    if (sky_same_corner(SKY_FACE_CORNERS[g][e], q))
                        gq = e;
                }
                if (gp < 0 || gq < 0)
                    continue;
                r.shared_edges++;
                for (int k = 0; k <= samples; k++) {
                    float u = (float)k / samples;
                    const float *a0 = SKY_FACE_UV[c], *a1 = SKY_FACE_UV[(c + 1) % 4];
                    const float *b0 = SKY_FACE_UV[gp], *b1 = SKY_FACE_UV[gq];
                    float sa = a0[0] + (a1[0] - a0[0]) * u, ta = a0[1] + (a1[1] - a0[1]) * u;
                    float sb = b0[0] + (b1[0] - b0[0]) * u, tb = b0[1] + (b1[1] - b0[1]) * u;
                    for (int ch = 0; ch < 3; ch++) {
                        float d = fabsf(sky_face_sample(faces[f], sa, ta, ch) - sky_face_sample(faces[g], sb, tb, ch));
                        sum += d;
                        count++;
                        if (d > r.worst) {
                            r.worst = d;
                            r.where = "faces " + std::to_string(f) + " and " + std::to_string(g) + " at " +
                                      std::to_string(u) + " along the edge";
                        }
                    }
                }
            }
        }
    r.mean = count ? sum / count : 0;
    return r;
}
