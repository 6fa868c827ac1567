// The title image, the first thing a player sees: a rider in the air over a
// table-top jump at sunset, hills fading into the haze, dust hanging over the lip
// of the jump and the game's name above. 2:1, drawn back to front; what matters
// stays in the middle two thirds, which every screen shape shows.
#include "tools/kvdata/kvdata.h"

#include <cmath>
#include <cstdio>

static const int W = 1024, H = 512;
static const float SUN_X = 812, SUN_Y = 246;

static Colour scaled(Colour c, float k)
{
    return {c.r * k, c.g * k, c.b * k, c.a};
}

static Colour sky_at(float x, float y)
{
    // Deep blue above, through violet, to gold at the horizon, and a glow round the sun.
    float t = clampf(y / 310.0f, 0, 1);
    Colour top = colour_rgb(18, 32, 78), mid = colour_rgb(96, 86, 150), low = colour_rgb(250, 168, 92);
    Colour c = t < 0.55f ? colour_mix(top, mid, t / 0.55f) : colour_mix(mid, low, (t - 0.55f) / 0.45f);
    float d = std::hypot(x - SUN_X, (y - SUN_Y) * 1.6f);
    c = colour_mix(c, colour_rgb(255, 224, 150), clampf(std::exp(-d / 120.0f) * 0.85f, 0, 1));
    // Streaks of cloud lit from below.
    float band = noise_fbm(x / 260.0f, y / 22.0f, 5, 7);
    float cloud = smoothstep(0.55f, 0.78f, band) * smoothstep(40, 120, y) * (1 - smoothstep(230, 290, y));
    Colour lit = colour_mix(colour_rgb(120, 70, 110), colour_rgb(255, 150, 110), clampf(y / 260.0f, 0, 1));
    c = colour_mix(c, lit, cloud * 0.8f);
    return c;
}

// A hill line: its top at each column.
static float ridge(float x, float base, float amplitude, float scale, uint32_t seed)
{
    return base - amplitude * noise_fbm(x / scale, 0.5f, 5, seed);
}

// The track's surface: flat run-up, the take-off ramp to the lip, the drop into
// the gap, and the landing ramp at the right.
static float track_y(float x)
{
    if (x < 150)
        return 424;
    if (x < 352) {
        float t = (x - 150) / 202;
        return 424 - 70 * t * t * (3 - 2 * t) * 0.35f - 70 * 0.65f * t;
    }
    if (x < 400)
        return 354 + (x - 352) / 48 * 76;
    if (x < 730)
        return 430 - 6 * std::sin((x - 400) / 330 * 3.14159f);
    if (x < 850)
        return 430 - (x - 730) / 120 * 44;
    if (x < 930)
        return 386 + (x - 850) / 80 * 4;
    return 390 + (x - 930) / 94 * 40;
}

static Colour dirt_at(float x, float y)
{
    float n = noise_fbm(x / 40.0f, y / 14.0f, 5, 91);
    float grain = noise_2d(x / 2.0f, y / 2.0f, 92);
    Colour c = colour_mix(colour_rgb(92, 58, 36), colour_rgb(170, 112, 64), n);
    c = colour_mix(c, colour_rgb(60, 38, 26), grain * 0.25f);
    // Ruts running along the track.
    float rut = std::sin(y * 0.55f + noise_fbm(x / 90.0f, y / 30.0f, 3, 93) * 9);
    c = scaled(c, 0.92f + 0.08f * rut);
    // The surface catches the low sun; the ground falls darker towards the viewer.
    float below = y - track_y(x);
    c = colour_mix(colour_rgb(255, 180, 110), c, clampf(below / 10.0f, 0.55f, 1));
    return scaled(c, 1.0f - clampf((y - 430) / 160.0f, 0, 0.45f));
}

// Shapes of the rider and bike in its own frame: facing right, y down, about a
// pixel per unit, the centre between the wheels.
struct Prim {
    int kind; // 0 polygon, 1 line (capsule), 2 circle, 3 ring
    std::vector<float> p;
    float width;
    Colour colour;
};

struct Rider {
    std::vector<Prim> prims;
    float cx, cy, scale, angle;
};

static void rider_map(const Rider &r, float x, float y, float *ox, float *oy)
{
    float c = std::cos(r.angle), s = std::sin(r.angle);
    *ox = r.cx + r.scale * (x * c - y * s);
    *oy = r.cy + r.scale * (x * s + y * c);
}

static void prim_draw(Canvas *canvas, const Rider &r, const Prim &prim, Colour colour, float dx, float dy)
{
    if (prim.kind == 0) {
        Polygon poly;
        for (size_t i = 0; i + 1 < prim.p.size(); i += 2) {
            float x, y;
            rider_map(r, prim.p[i], prim.p[i + 1], &x, &y);
            poly.points.push_back(x + dx);
            poly.points.push_back(y + dy);
        }
        canvas_polygon(canvas, poly, colour);
    } else if (prim.kind == 1) {
        for (size_t i = 0; i + 3 < prim.p.size(); i += 2) {
            float x0, y0, x1, y1;
            rider_map(r, prim.p[i], prim.p[i + 1], &x0, &y0);
            rider_map(r, prim.p[i + 2], prim.p[i + 3], &x1, &y1);
            canvas_line(canvas, x0 + dx, y0 + dy, x1 + dx, y1 + dy, prim.width * r.scale, colour);
        }
    } else {
        float x, y;
        rider_map(r, prim.p[0], prim.p[1], &x, &y);
        if (prim.kind == 2)
            canvas_circle(canvas, x + dx, y + dy, prim.p[2] * r.scale, colour);
        else
            canvas_ring(canvas, x + dx, y + dy, prim.p[2] * r.scale, prim.width * r.scale / 2, colour);
    }
}

static void poly(Rider *r, std::vector<float> p, Colour c)
{
    r->prims.push_back({0, p, 0, c});
}

static void line(Rider *r, std::vector<float> p, float width, Colour c)
{
    r->prims.push_back({1, p, width, c});
}

static void circle(Rider *r, float x, float y, float radius, Colour c)
{
    r->prims.push_back({2, {x, y, radius}, 0, c});
}

static void ring(Rider *r, float x, float y, float radius, float width, Colour c)
{
    r->prims.push_back({3, {x, y, radius}, width, c});
}

static void wheel(Rider *r, float x, float y)
{
    const float PI = 3.14159265f;
    Colour tyre = colour_rgb(24, 24, 26), rim = colour_rgb(200, 170, 60);
    // Knobs round the tread.
    for (int k = 0; k < 28; k++) {
        float a = 2 * PI * k / 28, c = std::cos(a), s = std::sin(a);
        line(r, {x + c * 33, y + s * 33, x + c * 36, y + s * 36}, 4.5f, tyre);
    }
    ring(r, x, y, 29, 11, tyre);
    ring(r, x, y, 23, 3, rim);
    for (int k = 0; k < 12; k++) {
        float a = 2 * PI * k / 12 + 0.13f;
        line(r, {x + std::cos(a) * 5, y + std::sin(a) * 5, x + std::cos(a) * 22, y + std::sin(a) * 22}, 1.1f,
             colour_rgb(170, 170, 175));
    }
    circle(r, x, y, 6, colour_rgb(150, 150, 156));
}

static Rider rider_make()
{
    Rider r;
    Colour plastic = colour_rgb(236, 96, 24), white = colour_rgb(238, 238, 232), black = colour_rgb(28, 28, 32);
    Colour metal = colour_rgb(160, 162, 170), gold = colour_rgb(210, 160, 50);
    Colour jersey = colour_rgb(36, 92, 206), pants = colour_rgb(220, 222, 228), boot = colour_rgb(40, 40, 44);
    wheel(&r, -72, 30);
    wheel(&r, 76, 30);
    // Swingarm, exhaust, engine and frame.
    line(&r, {-72, 30, -14, 6}, 9, metal);
    line(&r, {2, 14, -20, -6, -66, -18}, 7, colour_rgb(190, 190, 196));
    line(&r, {-60, -19, -92, -30}, 11, colour_rgb(120, 122, 130));
    poly(&r, {-18, 0, 18, -2, 24, 22, -6, 26}, colour_rgb(50, 50, 56));
    line(&r, {-14, 6, 4, -22, 44, -38}, 6, colour_rgb(60, 60, 68));
    line(&r, {20, 18, 44, -36}, 6, colour_rgb(60, 60, 68));
    // Fork: lower legs, upper tubes, clamp.
    line(&r, {76, 30, 60, -6}, 7, gold);
    line(&r, {61, -4, 46, -40}, 8, black);
    // Front fender and number plate.
    poly(&r, {46, -6, 82, -14, 112, -6, 80, -2}, plastic);
    poly(&r, {38, -46, 54, -52, 60, -30, 48, -24}, white);
    // Tank and shrouds, seat, rear fender, side plate.
    poly(&r, {-12, -36, 30, -46, 48, -38, 34, -16, 2, -12}, plastic);
    poly(&r, {6, -30, 40, -40, 36, -26, 12, -20}, white);
    poly(&r, {-68, -36, -8, -40, -4, -32, -62, -28}, black);
    poly(&r, {-44, -34, -112, -46, -104, -36, -48, -26}, plastic);
    poly(&r, {-56, -26, -26, -30, -22, -6, -48, -2}, white);
    line(&r, {40, -54, 34, -62}, 4, black); // handlebar
    // The rider: boots on the pegs, legs, body, arms to the bar, helmet.
    poly(&r, {-10, 4, 10, 6, 12, 16, -12, 14}, boot);
    line(&r, {-2, 8, 16, -28}, 19, boot);
    line(&r, {-1, 4, 14, -26}, 8, colour_rgb(90, 90, 96)); // buckles
    line(&r, {16, -28, -20, -58}, 24, pants);
    line(&r, {12, -30, -16, -54}, 6, colour_rgb(236, 96, 24));
    poly(&r, {-38, -46, -10, -66, 16, -98, 10, -114, -16, -118, -30, -98}, jersey);
    line(&r, {-28, -60, -8, -110}, 6, white);
    line(&r, {2, -102, 28, -80, 40, -60}, 14, jersey);
    line(&r, {26, -82, 38, -62}, 5, white);
    circle(&r, 40, -60, 6.5f, black);
    circle(&r, 12, -126, 21, colour_rgb(250, 250, 246));
    poly(&r, {0, -142, 36, -146, 44, -132, 20, -132}, plastic); // visor peak
    poly(&r, {20, -126, 38, -120, 32, -106, 16, -110}, colour_rgb(54, 54, 60)); // goggles and chin
    line(&r, {24, -122, 34, -119}, 3, colour_rgb(120, 200, 255));
    return r;
}

// Draws the rider with a rim of sunlight on the side facing the sun: the whole
// figure in the light's colour first, then the body a little away from the sun.
static void rider_draw(Canvas *canvas, const Rider &r)
{
    Colour light = colour_rgb(255, 214, 150);
    for (const Prim &p : r.prims)
        prim_draw(canvas, r, p, light, 1.2f, -1.2f);
    for (const Prim &p : r.prims)
        prim_draw(canvas, r, p, scaled(p.colour, 0.82f), -0.8f, 0.8f);
}

// The rider's number on the side plate, drawn in the plate's own frame and
// carried onto the canvas through the rider's turn and scale.
static void rider_number(Canvas *canvas, const Rider &r, TextFace *face, const char *number)
{
    const float X0 = -58, Y0 = -32, UNITS = 40, K = 4; // local box and pixels per unit
    const int size = 72;
    Mask mask;
    mask_init(&mask, (int)(UNITS * K), (int)(UNITS * K));
    Glyph cap;
    text_face_glyph(face, size, '2', &cap);
    float w = text_face_measure(face, size, number);
    // Centred on the plate's middle, about (-38, -16).
    text_face_draw(face, size, number, (-38 - X0) * K - w / 2, (-16 - Y0) * K + cap.top / 2.0f, &mask);
    float c = std::cos(r.angle), s = std::sin(r.angle);
    for (int y = 0; y < canvas->height; y++)
        for (int x = 0; x < canvas->width; x++) {
            float dx = x + 0.5f - r.cx, dy = y + 0.5f - r.cy;
            float lx = (dx * c + dy * s) / r.scale, ly = (-dx * s + dy * c) / r.scale;
            float mx = (lx - X0) * K - 0.5f, my = (ly - Y0) * K - 0.5f;
            int ix = (int)std::floor(mx), iy = (int)std::floor(my);
            if (ix < 0 || iy < 0 || ix + 1 >= mask.width || iy + 1 >= mask.height)
                continue;
            float fx = mx - ix, fy = my - iy;
            auto at = [&](int i, int j) { return mask.coverage[(size_t)j * mask.width + i]; };
            float v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                      (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
            if (v > 0)
                canvas_blend(canvas, x, y, colour_rgb(20, 20, 24), v);
        }
}

static void dust(Canvas *canvas, float cx, float cy, float radius, float alpha, uint32_t seed)
{
    for (int y = (int)(cy - radius); y <= (int)(cy + radius); y++)
        for (int x = (int)(cx - radius); x <= (int)(cx + radius); x++) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / radius;
            if (d >= 1)
                continue;
            float n = noise_fbm(x / 18.0f, y / 18.0f, 4, seed);
            float a = alpha * (1 - d * d) * (0.4f + n);
            Colour c = colour_mix(colour_rgb(200, 150, 110), colour_rgb(255, 210, 160), n);
            canvas_blend(canvas, x, y, c, clampf(a, 0, 1));
        }
}

static void title_text(Canvas *canvas, TextFace *face, const char *text, float cx, float baseline, int size)
{
    float w = text_face_measure(face, size, text);
    Mask mask;
    mask_init(&mask, canvas->width, canvas->height);
    text_face_draw(face, size, text, cx - w / 2, baseline, &mask);
    Mask outline = mask_dilate(mask, 5);
    Mask shadow = mask_dilate(mask, 9);
    canvas_mask(canvas, shadow, {0, 0, 0, 0.45f}, 6, 8);
    canvas_mask(canvas, outline, colour_rgb(24, 16, 20));
    // Fill: hot yellow at the top of the letters to orange at the baseline, with a
    // bright line along the top.
    Glyph cap;
    text_face_glyph(face, size, 'K', &cap);
    float top = baseline - cap.top;
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++) {
            float m = mask.coverage[(size_t)y * mask.width + x];
            if (m <= 0)
                continue;
            float t = clampf((y - top) / (baseline - top), 0, 1);
            Colour c = colour_mix(colour_rgb(255, 236, 120), colour_rgb(236, 84, 20), t);
            if (t > 0.5f && t < 0.56f)
                c = colour_mix(c, colour_rgb(255, 250, 220), 0.5f);
            canvas_blend(canvas, x, y, c, m);
        }
}

void make_title(DataOutput *out)
{
    TextFace *face = text_face_open(out->font_folder + "/DejaVuSans-BoldOblique.ttf");
    if (!face) {
        fprintf(stderr, "kvdata: cannot open DejaVuSans-BoldOblique.ttf\n");
        out->failures++;
        return;
    }
    Canvas c;
    canvas_init(&c, W, H, {0, 0, 0, 1});
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            canvas_set(&c, x, y, sky_at(x + 0.5f, y + 0.5f));
    canvas_circle(&c, SUN_X, SUN_Y, 26, colour_rgb(255, 244, 210));
    // Three ranges of hills, each nearer one darker and less hazy.
    const float ranges[3][4] = {{300, 70, 180, 3}, {322, 46, 120, 4}, {350, 40, 90, 5}};
    const Colour tones[3] = {colour_rgb(196, 122, 120), colour_rgb(122, 78, 96), colour_rgb(66, 52, 58)};
    for (int k = 0; k < 3; k++)
        for (int x = 0; x < W; x++) {
            float top = ridge(x + 0.5f, ranges[k][0], ranges[k][1], ranges[k][2], (uint32_t)ranges[k][3]);
            for (int y = (int)top; y < H; y++) {
                float haze = clampf((y - top) / 60.0f, 0, 1);
                Colour t = colour_mix(scaled(tones[k], 1.15f), tones[k], haze);
                canvas_blend(&c, x, y, t, y == (int)top ? 1 - (top - (int)top) : 1);
            }
        }
    // Trees along the nearest ridge.
    for (int k = 0; k < 60; k++) {
        float x = (hash_u32(k * 7 + 1) % W) + 0.5f;
        float top = ridge(x, 350, 40, 90, 5);
        float h = 14 + (hash_u32(k * 7 + 2) % 22);
        Polygon p;
        p.points = {x - h * 0.28f, top + 4, x, top - h, x + h * 0.28f, top + 4};
        canvas_polygon(&c, p, colour_rgb(38, 34, 40));
    }
    // The field behind the track, then the fence along it.
    for (int y = 360; y < H; y++)
        for (int x = 0; x < W; x++) {
            float n = noise_fbm(x / 60.0f, y / 10.0f, 4, 61);
            Colour g = colour_mix(colour_rgb(58, 70, 40), colour_rgb(120, 120, 60), n * smoothstep(360, 420, y));
            if (y >= 372)
                canvas_set(&c, x, y, g);
            else
                canvas_blend(&c, x, y, g, smoothstep(360, 372, (float)y));
        }
    // Spectators along the fence, backlit by the low sun.
    for (int k = 0; k < 150; k++) {
        uint32_t h = hash_u32(k * 13 + 5);
        float x = (float)(h % W) + 0.5f, tall = 13 + (h >> 10) % 7, base = 384 + (h >> 14) % 4;
        Colour shirt = colour_mix(colour_rgb(50, 40, 48),
                                  k % 3 ? colour_rgb(150, 60, 40) : colour_rgb(40, 70, 130), 0.45f);
        canvas_rect(&c, x - 3.5f, base - tall, x + 3.5f, base, 2.5f, shirt);
        canvas_circle(&c, x, base - tall - 3, 3.2f, colour_rgb(62, 46, 44));
    }
    for (int x = 6; x < W; x += 38) {
        canvas_line(&c, (float)x, 372, (float)x, 398, 3, colour_rgb(220, 220, 214));
    }
    canvas_line(&c, 0, 378, W, 380, 2.5f, colour_rgb(240, 90, 40));
    canvas_line(&c, 0, 390, W, 392, 2.5f, colour_rgb(240, 240, 230));
    // Banners along the fence.
    for (int k = 0; k < 5; k++) {
        float x = 90 + k * 205.0f;
        canvas_rect(&c, x, 380, x + 70, 396, 2, k % 2 ? colour_rgb(36, 92, 206) : colour_rgb(236, 96, 24));
    }
    // The track.
    for (int x = 0; x < W; x++) {
        float top = track_y(x + 0.5f);
        for (int y = (int)top; y < H; y++) {
            Colour d = dirt_at(x + 0.5f, y + 0.5f);
            canvas_blend(&c, x, y, d, y == (int)top ? 1 - (top - (int)top) : 1);
        }
    }
    // Round bales at the foot of the landing.
    for (int k = 0; k < 3; k++) {
        float x = 690 + k * 34.0f, y = 414 + k * 1.0f;
        canvas_circle(&c, x, y, 17, colour_rgb(150, 118, 54));
        canvas_ring(&c, x, y, 10, 1.2f, colour_rgb(120, 92, 40));
        canvas_ring(&c, x, y, 4, 1.2f, colour_rgb(120, 92, 40));
        canvas_ring(&c, x, y, 17, 1.0f, colour_rgb(236, 190, 120));
    }
    // The rider's shadow on the floor of the gap.
    for (int y = 410; y < 445; y++)
        for (int x = 480; x < 720; x++) {
            float d = std::hypot((x - 590) / 95.0f, (y - 428) / 9.0f);
            if (d < 1)
                canvas_blend(&c, x, y, {0.1f, 0.05f, 0.03f, 1}, 0.35f * (1 - d * d));
        }
    // Dust hanging over the lip and along the flight.
    dust(&c, 360, 352, 46, 0.55f, 5);
    dust(&c, 318, 372, 60, 0.5f, 6);
    dust(&c, 420, 318, 34, 0.35f, 7);
    dust(&c, 240, 398, 56, 0.4f, 8);
    for (int k = 0; k < 40; k++) {
        float x = 380 + (hash_u32(k * 3 + 1) % 150), y = 270 + (hash_u32(k * 3 + 2) % 90);
        canvas_circle(&c, x, y, 1.2f + (hash_u32(k * 3 + 3) % 3) * 0.6f, colour_rgb(90, 60, 40));
    }
    Rider r = rider_make();
    r.cx = 552;
    r.cy = 298;
    r.scale = 1.1f;
    r.angle = -0.22f;
    rider_draw(&c, r);
    TextFace *plate_face = text_face_open(out->font_folder + "/DejaVuSans-Bold.ttf");
    if (plate_face) {
        rider_number(&c, r, plate_face, "27");
        text_face_close(plate_face);
    }
    title_text(&c, face, "Korvale", W / 2.0f, 128, 120);
    text_face_close(face);
    // A soft darkening towards the corners.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float dx = (x - W / 2.0f) / (W / 2.0f), dy = (y - H / 2.0f) / (H / 2.0f);
            float k = 1 - 0.35f * clampf(dx * dx * 0.6f + dy * dy * 0.5f - 0.15f, 0, 1);
            float *p = &c.pixels[((size_t)y * W + x) * 4];
            p[0] *= k;
            p[1] *= k;
            p[2] *= k;
        }
    output_png(out, "title.png", c, 3, "Korvale title image");
}
