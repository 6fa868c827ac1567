// The bike, wheel, riding-gear and helmet textures: flat regions laid out as
// the meshes' uv rectangles expect, with a little grain and each make's
// graphics, and the number-plate colours in a ".info" beside each bike texture.
#include "tools/kvbikes/kvbikes.h"

#include "bike/physics/bike_info.h"
#include "render/image.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

namespace {

// Channels are nominally 0 to 1, but shading may push them past 1; only byte_of clamps them, when
// a pixel is stored.
struct Rgb {
    float r, g, b;
};

// Pixels are interleaved bytes without row padding, so pixel (x, y) starts at (y * width + x) *
// channels.
struct Canvas {
    int width, height, channels;
    std::vector<uint8_t> pixels; // rows top first
};

// Starts with every byte zero, which is black and, with four channels, also transparent. Widening
// to size_t first keeps the size product out of int arithmetic.
Canvas canvas_make(int width, int height, int channels)
{
    Canvas c = {width, height, channels, std::vector<uint8_t>((size_t)width * height * channels, 0)};
    return c;
}

// Scrambles the bits with shifts and wrapping unsigned multiplies. It keeps no state, so the same
// pixel and seed give the same grain on every run. Zero maps to zero.
uint32_t hash(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Grain in -1..1 for a pixel.
float grain(int x, int y, uint32_t seed)
{
    // Coordinates become unsigned before the multiply, so large products wrap instead of
    // overflowing a signed int. The low 16 bits, 0 to 65535, divided by 32767.5 and less 1 give -1
    // to 1.
    return (float)(hash((uint32_t)x * 73856093U ^ (uint32_t)y * 19349663U ^ seed) & 0xffff) / 32767.5f - 1;
}

// Clamps, then rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128. The clamp must come first, since
// highlights go above 1 and converting a float outside the byte's range is undefined.
uint8_t byte_of(float v)
{
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    return (uint8_t)(v * 255 + 0.5f);
}

// Does no bounds check: x and y must lie inside the canvas, which paint ensures by clipping and
// the map makers by looping over the exact size. Alpha is ignored on a three-channel canvas.
void put(Canvas *c, int x, int y, Rgb colour, float alpha = 1)
{
    uint8_t *p = &c->pixels[((size_t)y * c->width + x) * c->channels];
    p[0] = byte_of(colour.r);
    p[1] = byte_of(colour.g);
    p[2] = byte_of(colour.b);
    if (c->channels == 4)
        p[3] = byte_of(alpha);
}

// Paints a uv rectangle (v up) with paint(s, t, x, y) -> colour, s and t in 0..1.
template <typename F> void paint(Canvas *c, UvRect r, F colour_at)
{
    // Grown by a few texels so filtering at the rectangle's edge keeps its colour.
    int x0 = (int)((r.u0 - 0.02f) * c->width), x1 = (int)((r.u1 + 0.02f) * c->width);
    // Rows run down while v runs up, so v1 gives the first row and v0 the last. On a 256-pixel
    // canvas the 0.02 margin is about 5 texels. Where two grown rectangles overlap, the later
    // paint call wins.
    int y0 = (int)((1 - r.v1 - 0.02f) * c->height), y1 = (int)((1 - r.v0 + 0.02f) * c->height);
    // The grown rectangle can leave the canvas: with v1 = 1 the first row works out as -5.
    // Clipping here is what keeps put inside the pixel vector.
    for (int y = y0 < 0 ? 0 : y0; y < (y1 > c->height ? c->height : y1); y++)
        for (int x = x0 < 0 ? 0 : x0; x < (x1 > c->width ? c->width : x1); x++) {
            // Samples at the pixel's centre, hence the half-pixel offset.
            float s = ((float)x + 0.5f) / (float)c->width, t = 1 - ((float)y + 0.5f) / (float)c->height;
            // In the grown margin s and t fall slightly below 0 or above 1: for a rectangle 0.5
            // wide, s runs from about -0.04 to 1.04. Painters must cope with that, and the
            // rectangle must not have zero width or height.
            s = (s - r.u0) / (r.u1 - r.u0);
            t = (t - r.v0) / (r.v1 - r.v0);
            // Alpha is left at put's default, so on a four-channel canvas painting also sets alpha
            // to 255.
            put(c, x, y, colour_at(s, t, x, y));
        }
}

// t is not clamped, so a t just outside 0 to 1 extrapolates a little; byte_of catches any result
// that leaves the range.
Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// f may exceed 1 to brighten. A channel that is exactly 0 stays 0 whatever the factor, so grain
// can't show on it.
Rgb shade(Rgb a, float f)
{
    return {a.r * f, a.g * f, a.b * f};
}

// ---- bikes ----

struct Scheme {
    // scheme_of fills these by position, so reordering the fields would silently swap colours.
    Rgb main, second, frame, accent, fork, seat;
    Rgb plate_back, plate_digits;
};

const Rgb WHITE = {0.93f, 0.93f, 0.92f}, BLACK = {0.07f, 0.07f, 0.08f}, SILVER = {0.68f, 0.69f, 0.7f},
          GOLD = {0.82f, 0.64f, 0.2f};

// Picks the colours by substring, first match winning, so the order of the tests matters. A name
// that matches none, even an empty one, gets the orange scheme at the end.
Scheme scheme_of(const std::string &base)
{
    Rgb red = {0.82f, 0.06f, 0.05f}, green = {0.38f, 0.76f, 0.1f}, yellow = {0.96f, 0.8f, 0.05f},
        blue = {0.08f, 0.24f, 0.78f}, orange = {0.96f, 0.45f, 0.04f};
    // Must precede the "yz" test, which this name would also match.
    if (base == "yz250f_se")
        return {BLACK, {0.2f, 0.2f, 0.22f}, BLACK, GOLD, GOLD, BLACK, BLACK, GOLD};
    if (base.find("kx") != std::string::npos)
        return {green, BLACK, {0.2f, 0.5f, 0.1f}, WHITE, GOLD, BLACK, WHITE, BLACK};
    if (base.find("rm") != std::string::npos)
        return {yellow, blue, SILVER, blue, GOLD, blue, yellow, BLACK};
    if (base.find("yz") != std::string::npos)
        return {blue, WHITE, {0.15f, 0.25f, 0.6f}, WHITE, GOLD, BLACK, blue, WHITE};
    if (base.find("cr") != std::string::npos)
        return {red, WHITE, SILVER, BLACK, GOLD, BLACK, WHITE, BLACK};
    return {orange, BLACK, orange, BLACK, {0.2f, 0.2f, 0.2f}, BLACK, BLACK, WHITE};
}

// alt1: the second colour leads, the make's colour as graphics; alt2: black
// plastics with the make's colour.
Scheme scheme_variant(Scheme s, int alt)
{
    if (alt == 1) {
        // A second colour whose channels sum to less than 0.8 is too dark to lead, so white
        // replaces it: BLACK sums to 0.22 and gives way, while the blue sums to 1.10 and stays.
        // This has to be read before second is overwritten below.
        Rgb lead = s.second.r + s.second.g + s.second.b < 0.8f ? WHITE : s.second;
        // Saves the make's colour before main is replaced; second and the plate then take it from
        // accent.
        s.accent = s.main;
        s.main = lead;
        s.second = s.accent;
        s.plate_back = s.accent;
        s.plate_digits = WHITE;
    } else if (alt == 2) {
        // The same saving step: main must be copied out before it turns black.
        s.accent = s.main;
        s.second = s.main;
        s.main = BLACK;
        s.frame = BLACK;
        s.plate_back = BLACK;
        s.plate_digits = s.accent;
    }
    return s;
}

// Paints each region with its own seed offset, so neighbouring regions don't repeat the same
// grain. The newer flag changes only how steeply the graphic sweeps.
Canvas bike_texture(const Scheme &s, uint32_t seed, bool newer)
{
    Canvas c = canvas_make(256, 256, 3);
    float slope = newer ? 1.6f : 0.7f;
    // Main plastics: the make's colour with a swept graphic and a pinstripe.
    paint(&c, bike_uv::PLASTIC, [&](float u, float v, int x, int y) {
        // Subtracting a slope in u tilts the horizontal band. At u = 0.5 the accent covers v 0.55
        // to 0.75; at u = 0.75 the newer slope lifts it by 0.4, the older one by 0.175. The
        // pinstripe, 0.425 to 0.475, never meets the accent, so the order of the two tests is
        // free.
        float band = v - slope * (u - 0.5f);
        Rgb colour = s.main;
        if (band > 0.55f && band < 0.75f)
            colour = s.accent;
        if (fabsf(band - 0.45f) < 0.025f)
            colour = s.second;
        return shade(colour, 1 + 0.03f * grain(x, y, seed));
    });
    paint(&c, bike_uv::SECOND, [&](float u, float v, int x, int y) {
        Rgb colour = s.second;
        if (v > 0.7f && v < 0.8f && u > 0.1f)
            colour = s.accent;
        return shade(colour, 1 + 0.03f * grain(x, y, seed + 1));
    });
    // Two diagonal stripe patterns, 6 pixels in period, are combined with exclusive or: a pixel is
    // bright when just one holds. Pixel (0, 0) satisfies both and is dark; (2, 2) satisfies only
    // the second and is bright. Adding 600, a multiple of 6, keeps the remainder from going
    // negative where y exceeds x, without shifting the pattern.
    paint(&c, bike_uv::SEAT, [&](float, float, int x, int y) {
        // Gripper seat: a fine diamond weave.
        float weave = ((x + y) % 6 < 3) ^ ((x - y + 600) % 6 < 3) ? 1.0f : 0.8f;
        return shade(s.seat, weave * (1 + 0.05f * grain(x, y, seed + 2)));
    });
    paint(&c, bike_uv::FRAME, [&](float, float v, int x, int y) {
        return shade(s.frame, 0.85f + 0.3f * v + 0.04f * grain(x, y, seed + 3));
    });
    paint(&c, bike_uv::ENGINE, [&](float, float v, int x, int y) {
        // Cuts v into 24 bands and darkens the odd ones: v = 0.05 gives band 1, hence 0.8.
        float fins = (int)(v * 24) % 2 ? 0.8f : 1.0f;
        return shade({0.55f, 0.55f, 0.57f}, fins * (1 + 0.06f * grain(x, y, seed + 4)));
    });
    paint(&c, bike_uv::DARK, [&](float, float, int x, int y) { return shade(BLACK, 1 + 0.3f * grain(x, y, seed + 5)); });
    paint(&c, bike_uv::ACCENT, [&](float, float, int x, int y) { return shade(s.accent, 1 + 0.03f * grain(x, y, seed + 6)); });
    paint(&c, bike_uv::PLATE, [&](float, float, int x, int y) { return shade(s.plate_back, 1 + 0.02f * grain(x, y, seed + 9)); });
    // The sine is 0 at both edges and 1 in the middle, so brightness goes from 0.8 to 1.2 and
    // back, which makes the tube look round.
    paint(&c, bike_uv::FORK, [&](float u, float, int x, int y) {
        return shade(s.fork, 0.8f + 0.4f * sinf(u * 3.14159f) + 0.03f * grain(x, y, seed + 7));
    });
    paint(&c, bike_uv::METAL, [&](float u, float v, int x, int y) {
        // Dividing x by 4 gives four neighbouring pixels the same grain, which draws it out into
        // short brushed streaks.
        float brushed = 0.85f + 0.25f * sinf(u * 3.14159f) + 0.05f * grain(x / 4, y, seed + 8);
        Rgb colour = v > 0.85f ? shade(SILVER, 0.6f) : SILVER;
        return shade(colour, brushed);
    });
    return c;
}

// Normal map (bumps where the seat weave and engine fins are) and specular map
// (alpha is the exponent's share) for the bases that bring them.
Canvas bike_normal_map()
{
    Canvas c = canvas_make(256, 256, 3);
    // Starts from a flat surface: a normal's -1 to 1 is stored as 0 to 1, so (0.5, 0.5, 1) points
    // straight out. Only the seat and engine are then tilted.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            put(&c, x, y, {0.5f, 0.5f, 1.0f});
    paint(&c, bike_uv::SEAT, [&](float, float, int x, int y) {
        // Uses the same (x + y) test as one diagonal of the colour texture's weave, so the two
        // line up. Red and green lean opposite ways, 0.625 against 0.375.
        float dx = ((x + y) % 6 < 3) ? 0.25f : -0.25f;
        return Rgb{0.5f + dx * 0.5f, 0.5f - dx * 0.5f, 0.9f};
    });
    paint(&c, bike_uv::ENGINE, [&](float, float v, int, int) {
        // One full period for each of the 24 colour bands, tilting one way in its first half and
        // back in the second. floorf keeps the phase in 0 to 1 even for the slightly negative v of
        // the margin.
        float phase = v * 24 - floorf(v * 24);
        return Rgb{0.5f, phase < 0.5f ? 0.7f : 0.3f, 0.9f};
    });
    return c;
}

Canvas bike_specular_map()
{
    Canvas c = canvas_make(256, 256, 4);
    // A middling shine everywhere first; the seat and dark parts are then painted duller over it.
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            put(&c, x, y, {0.6f, 0.6f, 0.6f}, 0.5f);
    paint(&c, bike_uv::SEAT, [&](float, float, int, int) { return Rgb{0.05f, 0.05f, 0.05f}; });
    paint(&c, bike_uv::DARK, [&](float, float, int, int) { return Rgb{0.1f, 0.1f, 0.1f}; });
    return c;
}

// ---- wheels ----

struct WheelScheme {
    // Tyre colours are fixed in wheel_texture, so a variant changes only these three.
    Rgb rim, hub, spoke;
};

Canvas wheel_texture(const WheelScheme &w, uint32_t seed)
{
    Canvas c = canvas_make(256, 256, 3);
    paint(&c, wheel_uv::TREAD, [&](float u, float v, int x, int y) {
        // Knobby: blocks staggered around the tread.
        int k = (int)(u * 48);
        // Odd columns of the 48 move by a quarter cell. At v = 0.125 an even column has cell 0.5,
        // a knob, and an odd one 0.75, a groove. A negative odd k in the margin leaves remainder
        // -1, which still counts as odd.
        float shift = k % 2 ? 0.25f : 0.0f;
        float cell = v * 4 + shift - floorf(v * 4 + shift);
        float knob = (cell > 0.15f && cell < 0.65f) ? 1.0f : 0.55f;
        return shade({0.1f, 0.1f, 0.1f}, knob * (1 + 0.2f * grain(x, y, seed)));
    });
    paint(&c, wheel_uv::SIDEWALL, [&](float, float v, int x, int y) {
        Rgb colour = {0.12f, 0.12f, 0.12f};
        if (v > 0.45f && v < 0.55f)
            colour = {0.35f, 0.35f, 0.35f};
        return shade(colour, 1 + 0.1f * grain(x, y, seed + 1));
    });
    paint(&c, wheel_uv::RIM, [&](float, float v, int x, int y) {
        return shade(w.rim, 0.85f + 0.3f * v + 0.03f * grain(x, y, seed + 2));
    });
    paint(&c, wheel_uv::SPOKE, [&](float, float, int x, int y) { return shade(w.spoke, 1 + 0.05f * grain(x, y, seed + 3)); });
    paint(&c, wheel_uv::HUB, [&](float, float v, int x, int y) {
        return shade(w.hub, 0.8f + 0.3f * v + 0.03f * grain(x, y, seed + 4));
    });
    return c;
}

// ---- riding gear and helmets ----

struct GearScheme {
    // Filled by position in textures_write, so the order matters.
    Rgb jersey, sleeve, pants, trim, gloves, boots;
};

Canvas rider_texture(const GearScheme &g, uint32_t seed)
{
    Canvas c = canvas_make(256, 256, 3);
    paint(&c, rider_uv::JERSEY, [&](float u, float v, int x, int y) {
        // Around the torso u runs from the right side over the back; a chest
        // panel and two bands.
        Rgb colour = g.jersey;
        if (fabsf(v - 0.62f) < 0.05f || fabsf(v - 0.4f) < 0.03f)
            colour = g.trim;
        // Comes last so the waist takes the trousers' colour; the two trim bands lie above it.
        if (v < 0.18f)
            colour = g.pants;
        (void)u;
        return shade(colour, 1 + 0.04f * grain(x, y, seed));
    });
    paint(&c, rider_uv::SLEEVE, [&](float, float v, int x, int y) {
        Rgb colour = fabsf(v - 0.5f) < 0.06f ? g.trim : g.sleeve;
        if (v > 0.9f)
            colour = g.trim; // cuff
        return shade(colour, 1 + 0.04f * grain(x, y, seed + 1));
    });
    paint(&c, rider_uv::PANTS, [&](float u, float v, int x, int y) {
        Rgb colour = g.pants;
        if (fabsf(u - 0.25f) < 0.04f || fabsf(u - 0.75f) < 0.04f)
            colour = g.trim; // side stripes
        if (v > 0.9f)
            colour = shade(g.pants, 0.6f);
        return shade(colour, 1 + 0.05f * grain(x, y, seed + 2));
    });
    paint(&c, rider_uv::GLOVE, [&](float, float, int x, int y) { return shade(g.gloves, 1 + 0.05f * grain(x, y, seed + 3)); });
    paint(&c, rider_uv::BOOT, [&](float, float v, int x, int y) {
        // Six bands along v: even ones are darkened to 0.7, odd ones keep the full colour.
        Rgb colour = (int)(v * 6) % 2 ? g.boots : shade(g.boots, 0.7f); // buckles
        return shade(colour, 1 + 0.04f * grain(x, y, seed + 4));
    });
    paint(&c, rider_uv::BRACE, [&](float, float, int x, int y) { return shade({0.15f, 0.15f, 0.16f}, 1 + 0.05f * grain(x, y, seed + 5)); });
    paint(&c, rider_uv::NECK, [&](float, float, int x, int y) { return shade(g.trim, 1 + 0.05f * grain(x, y, seed + 6)); });
    return c;
}

struct HelmetScheme {
    Rgb shell, stripe, visor;
};

Canvas helmet_texture(const HelmetScheme &h, uint32_t seed)
{
    Canvas c = canvas_make(128, 128, 3);
    paint(&c, head_uv::SHELL, [&](float u, float v, int x, int y) {
        // u runs around from the back; stripes over the crown front to back.
        Rgb colour = h.shell;
        // Measuring from u = 0.5 mirrors the pattern, so one test paints two stripes, at u 0.35 to
        // 0.41 and 0.59 to 0.65.
        float around = fabsf(u - 0.5f);
        if (fabsf(around - 0.12f) < 0.03f && v > 0.4f)
            colour = h.stripe;
        if (v < 0.2f)
            colour = shade(h.shell, 0.7f);
        return shade(colour, 1 + 0.03f * grain(x, y, seed));
    });
    paint(&c, head_uv::GOGGLE, [&](float, float v, int x, int y) {
        Rgb lens = mix({0.95f, 0.55f, 0.1f}, {0.2f, 0.05f, 0.3f}, v);
        return shade(lens, 1 + 0.02f * grain(x, y, seed + 1));
    });
    paint(&c, head_uv::VISOR, [&](float, float, int x, int y) { return shade(h.visor, 1 + 0.03f * grain(x, y, seed + 2)); });
    return c;
}

// FNV-1a over the name's bytes. Unlike std::hash it gives the same value with every standard
// library, so the grain is repeatable. Reading unsigned chars keeps bytes above 127 independent of
// char's signedness.
uint32_t name_seed(const std::string &name)
{
    uint32_t h = 2166136261U;
    for (unsigned char ch : name)
        h = (h ^ ch) * 16777619U;
    return h;
}

// The name joins the written list, without its folder, only after the write succeeds.
bool write_png(const std::string &folder, const std::string &name, const Canvas &c, std::vector<std::string> *written)
{
    std::string path = folder + "/" + name;
    if (!image_write_png(path.c_str(), c.pixels.data(), c.width, c.height, c.channels, nullptr)) {
        fprintf(stderr, "kvbikes: can't write %s\n", path.c_str());
        return false;
    }
    written->push_back(name);
    return true;
}

bool write_text(const std::string &folder, const std::string &name, const std::string &text,
                std::vector<std::string> *written)
{
    std::string path = folder + "/" + name;
    // Binary mode keeps the newline a single byte on Windows too.
    FILE *file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closes the file even after a short write, because ok is tested last. fclose flushes the
    // buffer, so a full disk may only show up here.
    ok = file && fclose(file) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "kvbikes: can't write %s\n", path.c_str());
        return false;
    }
    written->push_back(name);
    return true;
}

// The number texture is the digits alone over transparency: its white becomes
// the first colour, its black (the glyphs' edges) the second. The plate behind
// the digits is the bike texture's own plate colour.
std::string plate_info(const Scheme &s)
{
    char text[160];
    // The digits' colour goes in as the background and the plate's as the foreground. For the red
    // scheme this writes 0.07,0.07,0.08 and then 0.93,0.93,0.92.
    snprintf(text, sizeof text, "[numberbackground:%.2f,%.2f,%.2f][numberforeground:%.2f,%.2f,%.2f]\n",
             s.plate_digits.r, s.plate_digits.g, s.plate_digits.b, s.plate_back.r, s.plate_back.g, s.plate_back.b);
    return text;
}

// "@T.png" -> "T".
std::string texture_base(const char *name)
{
    // A null name becomes an empty string, since building a std::string from null is undefined.
    std::string s = name ? name : "";
    if (!s.empty() && s[0] == '@')
        s = s.substr(1);
    // Cuts at the last dot, so earlier dots stay in the name; without a dot the whole name is
    // kept.
    size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

} // namespace

// Returns 1 when everything is written and 0 at the first failure. Files finished before a failure
// stay on disk and in the list.
int textures_write(const std::string &folder, std::vector<std::string> *written)
{
    // Every texture base of the table, once, in table order.
    std::vector<std::string> bases;
    std::set<std::string> seen;
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        std::string base = texture_base(g_bike_info_list[i]->bike_texture);
        // The set only detects repeats, as it would sort the names; the vector keeps the table's
        // order.
        if (seen.insert(base).second)
            bases.push_back(base);
    }
    for (const std::string &base : bases) {
        bool newer = base.find("v2013") != std::string::npos || base.find("v2010") != std::string::npos;
        for (int alt = 0; alt < 3; alt++) {
            Scheme s = scheme_variant(scheme_of(base), alt);
            // Variant 0 has no suffix; the others become "-alt1" and "-alt2". The full name seeds
            // the grain, so it differs between variants.
            std::string name = base + (alt ? "-alt" + std::to_string(alt) : "") + ".png";
            if (!write_png(folder, name, bike_texture(s, name_seed(name), newer), written) ||
                !write_text(folder, name + ".info", plate_info(s), written))
                return 0;
        }
    }
    // The shader path's maps, for the first model's graphics.
    const std::string mapped = texture_base(g_bike_info_list[0]->bike_texture);
    // Written once without a variant suffix, since neither map depends on the colour scheme.
    if (!write_png(folder, mapped + "_norm.png", bike_normal_map(), written) ||
        !write_png(folder, mapped + "_spec.png", bike_specular_map(), written))
        return 0;

    const WheelScheme wheels[3] = {{SILVER, SILVER, {0.8f, 0.8f, 0.82f}},
                                   {BLACK, {0.2f, 0.2f, 0.2f}, {0.75f, 0.75f, 0.75f}},
                                   {GOLD, {0.2f, 0.3f, 0.8f}, {0.8f, 0.8f, 0.82f}}};
    for (int alt = 0; alt < 3; alt++) {
        std::string name = std::string("wheels") + (alt ? "-alt" + std::to_string(alt) : "") + ".png";
        if (!write_png(folder, name, wheel_texture(wheels[alt], name_seed(name)), written))
            return 0;
    }
    const GearScheme gear[4] = {
        {WHITE, {0.1f, 0.2f, 0.7f}, {0.1f, 0.2f, 0.7f}, {0.95f, 0.75f, 0.1f}, BLACK, WHITE},
        {{0.8f, 0.08f, 0.08f}, BLACK, BLACK, WHITE, {0.8f, 0.08f, 0.08f}, BLACK},
        {{0.95f, 0.8f, 0.1f}, BLACK, {0.2f, 0.2f, 0.22f}, BLACK, {0.95f, 0.8f, 0.1f}, WHITE},
        {{0.3f, 0.7f, 0.15f}, WHITE, WHITE, {0.3f, 0.7f, 0.15f}, WHITE, BLACK},
    };
    const HelmetScheme helmets[4] = {{WHITE, {0.8f, 0.08f, 0.08f}, {0.8f, 0.08f, 0.08f}},
                                     {BLACK, {0.95f, 0.8f, 0.1f}, {0.95f, 0.8f, 0.1f}},
                                     {{0.1f, 0.25f, 0.8f}, WHITE, WHITE},
                                     {{0.96f, 0.45f, 0.04f}, BLACK, BLACK}};
    // The body and helmet tables are indexed together, so both need an entry for every alt in this
    // loop.
    for (int alt = 0; alt < 4; alt++) {
        std::string tail = alt ? "-alt" + std::to_string(alt) : "";
        if (!write_png(folder, "rider_body" + tail + ".png", rider_texture(gear[alt], name_seed("rider" + tail)), written) ||
            !write_png(folder, "rider_head" + tail + ".png", helmet_texture(helmets[alt], name_seed("head" + tail)),
                       written))
            return 0;
    }
    return 1;
}
