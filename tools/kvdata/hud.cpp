// The HUD's images: the tachometer dial, the gear grid, the pit board, the plain
// white texture and the roost particle.
#include "tools/kvdata/kvdata.h"

#include <cmath>
#include <cstdio>
#include <string>

static const float PI = 3.14159265358979f;

// Draws a text centred on (cx, cy) (its advance and the face's cap height).
static void draw_centred(Canvas *canvas, TextFace *face, int size, const char *text, float cx, float cy,
                         Colour colour, float outline = 0, Colour outline_colour = {0, 0, 0, 1})
{
    Glyph cap;
    text_face_glyph(face, size, 'H', &cap);
    float w = text_face_measure(face, size, text);
    Mask mask;
    mask_init(&mask, canvas->width, canvas->height);
    text_face_draw(face, size, text, cx - w / 2, cy + cap.top / 2.0f, &mask);
    if (outline > 0)
        canvas_mask(canvas, mask_dilate(mask, outline), outline_colour);
    canvas_mask(canvas, mask, colour);
}

struct DialShade {
    float cx, cy, r;
};

static Colour dial_face(float x, float y, const void *context)
{
    const DialShade *d = (const DialShade *)context;
    float t = clampf(std::hypot(x - d->cx, y - (d->cy - d->r * 0.6f)) / (d->r * 1.8f), 0, 1);
    return colour_mix(colour_rgb(58, 62, 70), colour_rgb(12, 13, 16), t);
}

struct CircleShape {
    float cx, cy, r;
};

static float circle_d(float x, float y, const void *s)
{
    const CircleShape *c = (const CircleShape *)s;
    return std::hypot(x - c->cx, y - c->cy) - c->r;
}

static void make_tach(DataOutput *out, TextFace *bold)
{
    const int S = 256;
    const float C = S / 2.0f, R = S / 2.0f - 2;
    Canvas canvas;
    canvas_init(&canvas, S, S, {1, 1, 1, 0});
    // Bezel, then the face.
    canvas_circle(&canvas, C, C, R, colour_rgb(150, 155, 162));
    canvas_circle(&canvas, C, C, R - 3, colour_rgb(70, 72, 78));
    DialShade shade{C, C, R};
    CircleShape face{C, C, R - 7};
    canvas_fill_shaded(&canvas, {C - R, C - R, C + R, C + R}, circle_d, &face, dial_face, &shade);
    // 0 rpm at the lower left, 8000 straight up, 16000 at the lower right: the
    // angle runs clockwise from up, -135 to +135 degrees.
    auto direction = [&](float rpm, float *dx, float *dy) {
        float a = (rpm / 16000.0f * 270.0f - 135.0f) * PI / 180.0f;
        *dx = std::sin(a);
        *dy = -std::cos(a);
    };
    // The red zone from 13000 on.
    for (int rpm = 13000; rpm < 16000; rpm += 25) {
        float dx0, dy0, dx1, dy1;
        direction((float)rpm, &dx0, &dy0);
        direction((float)rpm + 25, &dx1, &dy1);
        float r0 = R - 16;
        canvas_line(&canvas, C + dx0 * r0, C + dy0 * r0, C + dx1 * r0, C + dy1 * r0, 9, colour_rgb(200, 30, 24));
    }
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        float dx, dy;
        direction((float)rpm, &dx, &dy);
        bool major = rpm % 1000 == 0;
        float r0 = major ? R - 28 : R - 20, r1 = R - 11;
        Colour c = rpm >= 13000 ? colour_rgb(255, 220, 210) : colour_rgb(235, 235, 230);
        canvas_line(&canvas, C + dx * r0, C + dy * r0, C + dx * r1, C + dy * r1, major ? 4.0f : 2.0f, c);
        if (rpm % 2000 == 0) {
            std::string label = std::to_string(rpm / 1000);
            float rl = R - 46;
            draw_centred(&canvas, bold, 20, label.c_str(), C + dx * rl, C + dy * rl,
                         rpm >= 13000 ? colour_rgb(255, 80, 60) : colour_rgb(240, 240, 235));
        }
    }
    draw_centred(&canvas, bold, 11, "x1000 rpm", C, C + R * 0.62f, colour_rgb(170, 175, 180));
    // The hub under the gear display.
    canvas_circle(&canvas, C, C, S / 6.0f + 2, colour_rgb(30, 31, 36));
    canvas_ring(&canvas, C, C, S / 6.0f + 2, 1.5f, colour_rgb(110, 112, 118));
    output_png(out, "tach.png", canvas, 4, "Korvale tachometer");
}

static void make_shifter(DataOutput *out, TextFace *bold)
{
    const int S = 256;
    const float CELL = S / 3.0f;
    Canvas canvas;
    canvas_init(&canvas, S, S, {1, 1, 1, 0});
    // Gear g sits in column g mod 3 of row g div 3; first to sixth, then neutral.
    const char *labels[9] = {"1", "2", "3", "4", "5", "6", "N", "", ""};
    for (int k = 0; k < 9; k++) {
        float cx = (k % 3 + 0.5f) * CELL, cy = (k / 3 + 0.5f) * CELL;
        float r = CELL / 2 - 3;
        canvas_circle(&canvas, cx, cy, r, colour_rgb(20, 21, 25));
        canvas_ring(&canvas, cx, cy, r - 2, 1.5f, colour_rgb(255, 170, 40));
        if (labels[k][0])
            draw_centred(&canvas, bold, 52, labels[k], cx, cy,
                         k == 6 ? colour_rgb(90, 230, 90) : colour_rgb(255, 196, 64));
    }
    output_png(out, "shifter.png", canvas, 4);
}

static void make_pitboard(DataOutput *out)
{
    const int S = 256;
    Canvas canvas;
    canvas_init(&canvas, S, S, {1, 1, 1, 0});
    // The HUD shows rows 48..224 of the image: the board fills them, its handle
    // hangs below where it is cut off.
    // A dark frame round a chalk-white face: the HUD writes on it in black.
    canvas_rect(&canvas, 112, 200, 144, 256, 4, colour_rgb(120, 90, 50));
    canvas_rect(&canvas, 2, 50, 254, 222, 10, colour_rgb(30, 32, 38));
    canvas_rect(&canvas, 8, 56, 248, 216, 7, colour_rgb(232, 232, 224));
    for (int y = 58; y < 214; y++)
        for (int x = 10; x < 246; x++) {
            float n = noise_fbm(x / 24.0f, y / 24.0f, 3, 77) - 0.5f;
            Colour c = canvas_get(&canvas, x, y);
            c.r += n * 0.05f;
            c.g += n * 0.05f;
            c.b += n * 0.05f;
            canvas_set(&canvas, x, y, c);
        }
    output_png(out, "pitboard.png", canvas, 4);
}

static void make_roost(DataOutput *out)
{
    const int S = 32;
    Canvas canvas;
    canvas_init(&canvas, S, S, {0.45f, 0.32f, 0.2f, 0});
    // A clump of dirt: a few lumps whose density falls off smoothly to
    // nothing, inside a round envelope that is 0 well before the sprite's
    // edge, so a cloud of them shows no disc and no square.
    const float lumps[5][3] = {{16, 16, 9}, {10, 13, 5}, {22, 19, 5.5f}, {14, 22, 4.5f}, {20, 10, 4}};
    for (int y = 0; y < S; y++)
        for (int x = 0; x < S; x++) {
            float px = x + 0.5f, py = y + 0.5f, a = 0;
            for (const auto &l : lumps) {
                float d = std::hypot(px - l[0], py - l[1]) / (1.5f * l[2]);
                float q = clampf(1 - d * d, 0, 1);
                a = std::max(a, q * q);
            }
            float r = std::hypot(px - S / 2.0f, py - S / 2.0f) / (S / 2.0f - 1);
            float envelope = clampf(1 - r * r, 0, 1);
            float n = noise_fbm(px / 4.0f, py / 4.0f, 3, 5);
            a = clampf(0.85f * a * envelope * envelope * (0.8f + 0.4f * n), 0, 1);
            float shade = 0.75f + 0.35f * noise_2d(px / 2.0f, py / 2.0f, 9) - 0.2f * (py / S);
            canvas_set(&canvas, x, y, {0.42f * shade, 0.29f * shade, 0.17f * shade, a});
        }
    output_png(out, "roost.png", canvas, 4);
}

void make_hud(DataOutput *out)
{
    Canvas white;
    canvas_init(&white, 8, 8, {1, 1, 1, 1});
    output_png(out, "colors/white.png", white, 3);
    TextFace *bold = text_face_open(out->font_folder + "/DejaVuSans-Bold.ttf");
    if (!bold) {
        fprintf(stderr, "kvdata: cannot open DejaVuSans-Bold.ttf\n");
        out->failures++;
        return;
    }
    make_tach(out, bold);
    make_shifter(out, bold);
    text_face_close(bold);
    make_pitboard(out);
    make_roost(out);
}
