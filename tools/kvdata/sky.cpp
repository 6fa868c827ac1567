// The sky box: one sky of a direction (a blue gradient, a sun glow, clouds on a
// plane above and a ring of hazy hills at the horizon) sampled onto the five
// faces through the world renderer's face mapping, and the environment map of
// reflections, a disc with straight up at its centre and straight down at its rim.
#include "tools/kvdata/kvdata.h"

#include "game/view/sky_box.h"

#include <cmath>

static const float PI = 3.14159265358979f;
static const float SUN[3] = {0.48f, 0.42f, -0.77f}; // towards the north-east, high

static Colour scaled(Colour c, float k)
{
    return {c.r * k, c.g * k, c.b * k, c.a};
}

static Colour sky_colour(float x, float y, float z)
{
    float length = std::sqrt(x * x + y * y + z * z);
    x /= length;
    y /= length;
    z /= length;
    float azimuth = std::atan2(x, -z);
    float sun = std::max(0.0f, x * SUN[0] + y * SUN[1] + z * SUN[2]) /
                std::sqrt(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    // Two ridges of hills round the horizon: far ones blue in the haze, nearer
    // ones green; their edges are softened over about a pixel of a face. The
    // azimuth wraps, so the noise runs on a circle and the ridges close up.
    float cx = std::cos(azimuth), cz = std::sin(azimuth);
    float far_top = 0.03f + 0.16f * clampf((noise_fbm(cx * 2.2f + 10, cz * 2.2f + 10, 4, 31) - 0.3f) * 2.2f, 0, 1);
    float near_top = 0.01f + 0.08f * clampf((noise_fbm(cx * 4.5f + 30, cz * 4.5f + 30, 4, 37) - 0.3f) * 2.2f, 0, 1);
    const float EDGE = 0.004f;
    float far_cover = smoothstep(far_top + EDGE, far_top - EDGE, y);
    float near_cover = smoothstep(near_top + EDGE, near_top - EDGE, y);
    float e = clampf(y, 0, 1);
    Colour horizon = colour_rgb(208, 222, 236), zenith = colour_rgb(52, 106, 196);
    Colour c = colour_mix(horizon, zenith, std::pow(e, 0.55f));
    // Sun glow.
    float glow = std::pow(sun, 12.0f) * 0.5f + std::pow(sun, 400.0f) * 1.5f;
    c = colour_mix(c, colour_rgb(255, 248, 225), clampf(glow, 0, 1));
    // Clouds on a plane above: drift coordinates where the ray meets it.
    float t = 1.0f / std::max(y, 0.02f);
    float u = x * t * 0.9f, v = z * t * 0.9f;
    float d = noise_fbm(u + 3.1f, v - 7.3f, 6, 12);
    float cover = smoothstep(0.5f, 0.72f, d) * smoothstep(0.0f, 0.18f, y);
    if (cover > 0) {
        float thick = smoothstep(0.55f, 0.85f, d);
        Colour cloud = colour_mix(colour_rgb(252, 252, 250), colour_rgb(170, 176, 190), thick * 0.7f);
        cloud = colour_mix(cloud, colour_rgb(255, 250, 235), std::pow(sun, 6.0f) * 0.4f);
        c = colour_mix(c, cloud, cover);
    }
    if (far_cover > 0) {
        float n = noise_fbm(cx * 40, y * 60 + cz * 40, 3, 47);
        float depth = clampf((far_top - y) / 0.05f, 0, 1);
        Colour hills = colour_mix(colour_rgb(150, 168, 186), colour_rgb(112, 134, 150), depth);
        hills = scaled(hills, 0.94f + 0.1f * n);
        c = colour_mix(c, hills, far_cover);
    }
    if (near_cover > 0) {
        float n = noise_fbm(cx * 60, y * 80 + cz * 60, 3, 48);
        float depth = clampf((near_top - y) / 0.04f, 0, 1);
        Colour hills = colour_mix(colour_rgb(84, 108, 74), colour_rgb(62, 84, 50), depth);
        hills = scaled(hills, 0.9f + 0.2f * n);
        c = colour_mix(c, hills, near_cover);
    }
    if (y < 0)
        c = colour_mix(c, colour_rgb(88, 96, 62), clampf(-y * 4, 0, 1));
    return c;
}

void make_sky(DataOutput *out)
{
    const int S = 256;
    const char *names[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int f = 0; f < 5; f++) {
        Canvas canvas;
        canvas_init(&canvas, S, S, {0, 0, 0, 1});
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++) {
                float d[3];
                // Texel centres, rows top first, through the renderer's own face
                // mapping: neighbouring faces then meet without a seam.
                sky_face_direction(f, (x + 0.5f) / S, (y + 0.5f) / S, d);
                canvas_set(&canvas, x, y, sky_colour(d[0], d[1], d[2]));
            }
        output_ppm(out, names[f], canvas);
    }
    const int E = 128;
    Canvas env;
    canvas_init(&env, E, E, {0, 0, 0, 1});
    for (int y = 0; y < E; y++)
        for (int x = 0; x < E; x++) {
            float du = (x + 0.5f) / E - 0.5f, dv = (y + 0.5f) / E - 0.5f;
            float r = std::hypot(du, dv);
            float theta = std::min(r, 0.5f) * 2 * PI;
            float s = r > 0 ? std::sin(theta) / r : 0;
            canvas_set(&env, x, y, sky_colour(du * s, std::cos(theta), dv * s));
        }
    output_ppm(out, "sky-env.ppm", env);
}
