// The remaining formats the loaders read, each in real data: a waving flag as an
// animated sequence (inline delta frames, and a variant naming PNG frames), the
// flat shadow map a new track starts from (PGM), and an alias file.
#include "tools/kvdata/kvdata.h"

#include "files/stream.h"
#include "render/image.h"

#include <cmath>

static const float PI = 3.14159265358979f;
static const int FLAG_FRAMES = 4;

// A chequered flag on a 64 x 32 cloth, rippling with the frame's phase; the
// cloth's edge shows as transparent where the wave folds it away.
static void flag_draw(Canvas *canvas, int frame)
{
    const int W = 64, H = 32;
    canvas_init(canvas, W, H, {1, 1, 1, 0});
    float phase = 2 * PI * frame / FLAG_FRAMES;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
            // The free end waves more than the end at the pole.
            float wave = std::sin(u * 2.5f * PI - phase) * u;
            float sv = v + wave * 0.12f;
            if (sv < 0.06f || sv > 0.94f)
                continue;
            bool dark = ((int)(u * 8) + (int)((sv - 0.06f) / 0.88f * 4)) % 2;
            float light = 0.78f + 0.22f * std::cos(u * 2.5f * PI - phase);
            Colour c = dark ? colour_rgb(20, 20, 22) : colour_rgb(245, 245, 240);
            c.r *= light;
            c.g *= light;
            c.b *= light;
            canvas_set(canvas, x, y, c);
        }
}

static void make_flag(DataOutput *out)
{
    // Frame time 6 ticks, looping through the four frames.
    Stream *s = output_open(out, "flag.seq");
    if (s) {
        int ok = stream_printf(s, "ANIM1\n%d %d %d %d\n", FLAG_FRAMES, FLAG_FRAMES, 6, 1) > 0;
        for (int f = 0; f < FLAG_FRAMES; f++)
            ok = ok && stream_printf(s, "%d ", f) > 0;
        ok = ok && stream_puts(s, "\n") >= 0;
        for (int f = 0; f < FLAG_FRAMES && ok; f++) {
            Canvas frame;
            flag_draw(&frame, f);
            std::vector<uint8_t> bytes = canvas_bytes(&frame, 4);
            ok = image_write_delta(s, bytes.data(), 4, frame.width, frame.height, 4);
            ok = ok && stream_puts(s, "\n") >= 0;
        }
        output_close(out, "flag.seq", s, ok);
    }
    // The same wave from PNG frames, played forth and back once and held.
    std::string seq = "ANIM1\n6 " + std::to_string(FLAG_FRAMES) + " 6 0\n0 1 2 3 2 1 \n";
    for (int f = 0; f < FLAG_FRAMES; f++) {
        Canvas frame;
        flag_draw(&frame, f);
        std::string name = "flag/wave" + std::to_string(f) + ".png";
        output_png(out, name, frame, 4);
        seq += "PNG @" + name + "\n";
    }
    output_text(out, "flag-png.seq", seq);
    // The flag at rest, for a flagger who holds it still.
    Canvas still;
    flag_draw(&still, 0);
    output_delta(out, "flag/still.v7", still, 4);
}

void make_samples(DataOutput *out)
{
    make_flag(out);
    // Fully lit: a track without shadows of its own may copy it.
    std::vector<uint8_t> lit(64 * 64, 255);
    output_pgm(out, "shadows-lit.pgm", lit, 64, 64);
    // The default colour under a second name.
    output_text(out, "colors/default.png", "LINK @colors/white.png\n");
}
