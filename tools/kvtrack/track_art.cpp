/*
 * Paints small textures and sprites pixel by pixel from arithmetic and noise, and builds the text
 * of simple meshes and one collision shape. A painter makes a zeroed picture, walks its pixels,
 * writes them through one clipping and rounding helper and returns the picture by value; a
 * separate call stores it as PNG. Plain tiles and grass-to-dirt transitions take their pixels from
 * the same look function, which is what lets them join. Meshes are assembled from parts shifted
 * into place and turned into text in one call. Nothing here keeps state between calls; variation
 * comes in through the arguments.
 */
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_noise.h"
#include "tools/vmmake/vm_write.h"

#include "render/image.h"

#include <cmath>
#include <cstdio>

// Every byte starts at 0, so in a 4-channel picture a pixel that is never painted stays fully
// transparent. Sprites such as the tree and the flagger rely on this for their background.
static Picture picture_make(int w, int h, int channels)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.channels = channels;
    p.pixels.assign((size_t)w * h * channels, 0);
    return p;
}

// Clamps before rounding to nearest, so painters may overshoot: 254.6 gives 255, 300 gives 255 and
// -3 gives 0. Without the clamp an out-of-range float would have no defined byte value.
static uint8_t byte_of(float v)
{
    if (v <= 0)
        return 0;
    if (v >= 255)
        return 255;
    return (uint8_t)(v + 0.5f);
}

// Writes off the picture are dropped. Alpha is ignored for 3-channel pictures and defaults to
// opaque for 4-channel ones, so a painter passes it only when it wants partial cover.
static void put(Picture *p, int x, int y, float r, float g, float b, float a = 255)
{
    if (x < 0 || y < 0 || x >= p->width || y >= p->height)
        return;
    uint8_t *px = &p->pixels[((size_t)y * p->width + x) * p->channels];
    px[0] = byte_of(r);
    px[1] = byte_of(g);
    px[2] = byte_of(b);
    if (p->channels == 4)
        px[3] = byte_of(a);
}

// Indexed by TileLook, so the rows must stay in the enum's order. These are both the base colours
// the tiles are shaded from and the flat colours art_tile_colour hands out.
static const float LOOK_COLOURS[LOOKS][3] = {
    {78, 128, 52}, {138, 98, 62}, {84, 62, 44}, {206, 182, 128}, {150, 112, 70},
};

void art_tile_colour(int look, uint8_t out[3])
{
    for (int c = 0; c < 3; c++)
        out[c] = (uint8_t)LOOK_COLOURS[look][c];
}

// One look at pixel (x, y) of a 128-pixel tile.
static void look_at(int look, uint64_t seed, int x, int y, float rgb[3])
{
    const float *base = LOOK_COLOURS[look];
    // Noise cells are 16 pixels wide here, so 128 pixels span 8 cells, the 8 passed to
    // fractal_noise. The fine noise has 2-pixel cells and passes 64 in the same way. Changing a
    // divisor means changing its count too, or opposite edges of the tile stop matching.
    float fx = (float)x / 16.0f, fy = (float)y / 16.0f;
    float coarse = fractal_noise(seed + 11u * (uint64_t)look, fx, fy, 3, 8);
    float fine = value_noise(seed + 101u * (uint64_t)look, (float)x / 2.0f, (float)y / 2.0f, 64);
    float shade = 1.0f;
    switch (look) {
    case LOOK_GRASS: {
        float blade = value_noise(seed + 7, (float)x / 1.0f, (float)y / 4.0f, 128);
        shade = 0.75f + 0.35f * coarse + 0.25f * (blade - 0.5f);
        break;
    }
    case LOOK_DIRT:
        // Where the fine noise passes 0.9 the shade jumps by 0.25, which scatters small bright
        // specks over the dirt.
        shade = 0.8f + 0.3f * coarse + 0.2f * (fine - 0.5f) + (fine > 0.9f ? 0.25f : 0);
        break;
    case LOOK_MUD: {
        // Wetness ramps from 0 to 1 as the coarse noise goes from 0.55 to 0.7, so puddles get soft
        // rims.
        float wet = smoothstep(0.55f, 0.7f, coarse);
        shade = 0.85f + 0.15f * (fine - 0.5f) - 0.2f * wet;
        // Wet mud is darker but gains a glint that is added, not multiplied, hence the early
        // return past the common shading. With fine at 0.5, red is 84 * 0.85 = 71.4 when dry, and
        // 84 * 0.65 + 20 = 74.6 when fully wet; blue gains a little more, which cools the tint.
        rgb[0] = base[0] * shade + 40 * wet * fine;
        rgb[1] = base[1] * shade + 40 * wet * fine;
        rgb[2] = base[2] * shade + 48 * wet * fine;
        return;
    }
    case LOOK_SAND:
        // The sine's factor is pi / 8, so a ripple repeats every 16 pixels of x + y. A tile holds
        // 8 whole ripples each way, and they meet across its edges.
        shade = 0.9f + 0.12f * coarse + 0.08f * (fine - 0.5f) + 0.05f * sinf((float)(x + y) * 0.39269908f);
        break;
    case LOOK_WOOD: {
        // Eight planks of 16 rows each. The plank number feeds the noise seed and the tone, so
        // neighbours differ in grain and brightness.
        int plank = y / 16;
        float grain = value_noise(seed + 31u + (uint64_t)plank, (float)x / 8.0f, (float)(y % 16) / 3.0f, 16);
        shade = 0.8f + 0.3f * grain + 0.08f * (float)(plank % 3);
        // Dark lines mark the gap above each plank and one butt joint along it. The step of 37
        // staggers the joints: plank 0 has its joint at x = 0, plank 1 at x = 91, plank 2 at x =
        // 54.
        if (y % 16 == 0 || (x + plank * 37) % 128 == 0)
            shade = 0.45f;
        break;
    }
    }
    for (int c = 0; c < 3; c++)
        rgb[c] = base[c] * shade;
}

Picture art_tile(int look, uint64_t seed)
{
    Picture p = picture_make(128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float rgb[3];
            look_at(look, seed, x, y, rgb);
            put(&p, x, y, rgb[0], rgb[1], rgb[2]);
        }
    return p;
}

// Bit 3 is the first corner and bit 0 the last; a set bit means dirt. Where the blend is 0 or 1
// the pixel is exactly what art_tile paints for grass or dirt with the same seed, so callers
// should use one seed for both.
Picture art_transition(int mask, uint64_t seed)
{
    // Corners in file-name order: (x0, z0), (x1, z0), (x1, z1), (x0, z1).
    float c0 = (mask >> 3) & 1, c1 = (mask >> 2) & 1, c2 = (mask >> 1) & 1, c3 = mask & 1;
    Picture p = picture_make(128, 128, 3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            float u = ((float)x + 0.5f) / 128.0f, v = ((float)y + 0.5f) / 128.0f;
            // Bilinear weight of the dirt corners, with c3 and c2 on the bottom row. Mask 12 sets
            // both top corners, so w is 1 - v and the border runs across the middle; mask 8 gives
            // 0.25 at the centre, so dirt stays near one corner.
            float w = (c0 * (1 - u) + c1 * u) * (1 - v) + (c3 * (1 - u) + c2 * u) * v;
            // The noise is centred on 0 before it shifts the weight, so the border wanders both
            // ways without moving on average. The narrow ramp that follows then sets how soft the
            // border is.
            float edge = w + 0.35f * (fractal_noise(seed + 77, (float)x / 16.0f, (float)y / 16.0f, 3, 8) - 0.5f);
            float t = smoothstep(0.42f, 0.58f, edge);
            float g[3], d[3];
            look_at(LOOK_GRASS, seed, x, y, g);
            look_at(LOOK_DIRT, seed, x, y, d);
            put(&p, x, y, g[0] + (d[0] - g[0]) * t, g[1] + (d[1] - g[1]) * t, g[2] + (d[2] - g[2]) * t);
        }
    return p;
}

Picture art_tree(uint64_t seed)
{
    Picture p = picture_make(64, 128, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 64; x++) {
            float dx = (float)x - 31.5f;
            float up = 127.0f - (float)y; // height above the base, pixels
            // The trunk is tested first, so it stays in front of the needles where the two
            // overlap, from 18 to 29 pixels up.
            if (up < 30 && fabsf(dx) < 3.5f) {
                put(&p, x, y, 92, 64, 40);
                continue;
            }
            // A pine: a cone of needles with a ragged edge.
            float half = (118.0f - up) * 0.34f;
            // Together with the - 2 below, this moves the cone's edge in or out with the noise.
            // The cone itself narrows by 0.34 pixels a side per pixel of height: 17 at height 68,
            // nothing at 118.
            float rag = 4.0f * value_noise(seed, (float)x / 3.0f, (float)y / 3.0f, 0);
            if (up >= 18 && up <= 122 && fabsf(dx) < half + rag - 2) {
                float n = value_noise(seed + 5, (float)x / 2.0f, (float)y / 2.0f, 0);
                // The dx term makes the left side lighter than the right, by up to about 0.2 each
                // way.
                float light = 0.7f + 0.3f * n - 0.2f * (dx / 32.0f);
                put(&p, x, y, 34 * light, 86 * light, 40 * light);
            }
        }
    return p;
}

Picture art_banner(int variant)
{
    static const float COLOURS[3][2][3] = {
        {{200, 30, 30}, {250, 250, 250}}, {{30, 60, 190}, {250, 210, 40}}, {{30, 150, 60}, {240, 240, 240}}};
    // The variant picks the colour pair by remainder and must not be negative, since a negative
    // remainder would index before the table.
    const float(*c)[3] = COLOURS[variant % 3];
    Picture p = picture_make(128, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 128; x++) {
            // Even variants give plain vertical bars 16 pixels wide. Odd ones swap the colours in
            // the lower half, which makes a two-row chequer.
            int k = ((x / 16) + (y >= 16 ? 1 : 0) * (variant & 1)) & 1;
            float border = (y < 2 || y > 29 || x < 2 || x > 125) ? 0.4f : 1.0f;
            put(&p, x, y, c[k][0] * border, c[k][1] * border, c[k][2] * border);
        }
    return p;
}

Picture art_flagger(const uint8_t flag[3], int raised)
{
    Picture p = picture_make(32, 64, 4);
    // Both corners are inclusive, and later calls paint over earlier ones.
    auto fill = [&](int x0, int y0, int x1, int y1, float r, float g, float b) {
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++)
                put(&p, x, y, r, g, b);
    };
    fill(13, 6, 18, 12, 224, 180, 150); // head
    fill(11, 13, 20, 38, 240, 120, 20); // marshal's vest
    fill(12, 39, 15, 62, 40, 40, 60);   // legs
    fill(16, 39, 19, 62, 40, 40, 60);
    // Rows count downwards, so the raised flag has the small y values. In both poses the pole
    // starts at x = 21, right beside the vest's last column, so it touches the body.
    if (raised) {
        fill(21, 2, 22, 20, 60, 60, 60);
        fill(23, 2, 31, 10, flag[0], flag[1], flag[2]);
    } else {
        fill(21, 20, 22, 44, 60, 60, 60);
        fill(23, 34, 31, 44, flag[0], flag[1], flag[2]);
    }
    return p;
}

Picture art_decal_stripe()
{
    Picture p = picture_make(128, 16, 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 128; x++) {
            // Only the long edges fade. Row 0 has alpha 0, row 1 about 60, and rows 3 to 12 the
            // full 230; the ends stay hard.
            float a = 230.0f * smoothstep(0, 3, (float)y) * smoothstep(0, 3, (float)(15 - y));
            put(&p, x, y, 245, 245, 240, a);
        }
    return p;
}

Picture art_decal_arrow()
{
    Picture p = picture_make(64, 64, 4);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float dx = fabsf((float)x - 31.5f);
            // The tip is at the top: 2 pixels wide in row 0, widening to 50 in row 27, where the
            // 16-pixel shaft takes over.
            bool head = y < 28 && dx < (float)y * 0.9f + 1;
            bool shaft = y >= 28 && y < 62 && dx < 8;
            // Pixels outside the arrow keep its yellow at alpha 0, so filtering at the outline
            // does not blend in black.
            put(&p, x, y, 250, 230, 40, head || shaft ? 220 : 0);
        }
    return p;
}

Picture art_decal_tyre()
{
    Picture p = picture_make(32, 128, 4);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 32; x++) {
            float across = 1.0f - fabsf((float)x - 15.5f) / 16.0f;
            // Blocks of 4 rows alternate between strong and weak, and the right half is shifted by
            // one block, giving a staggered tread. Away from the faded sides alpha is 160 or 96.
            float tread = ((y / 4) + (x > 15 ? 1 : 0)) % 2 ? 1.0f : 0.6f;
            put(&p, x, y, 40, 30, 22, 160.0f * smoothstep(0, 0.3f, across) * tread);
        }
    return p;
}

Picture art_flare(int ring)
{
    Picture p = picture_make(64, 64, 4);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float d = sqrtf(((float)x - 31.5f) * ((float)x - 31.5f) + ((float)y - 31.5f) * ((float)y - 31.5f)) / 32.0f;
            // Distance is in half-widths. The ring peaks at 0.75, which is 24 pixels out, and has
            // faded to 0 at the centre; the glow peaks at the centre and is down to about 57 at
            // 0.5.
            float a = ring ? 255.0f * expf(-(d - 0.75f) * (d - 0.75f) * 120.0f) : 255.0f * expf(-d * d * 6.0f);
            put(&p, x, y, 255, 250, 230, a);
        }
    return p;
}

Picture art_roost(const uint8_t colour[3])
{
    // A clump of a few small lumps, not one disc: a sprite seen far off is
    // a few pixels of its smallest mipmaps, where a disc becomes a solid
    // round blotch and a clump a faint speck. The lumps sit inside a round
    // envelope that is 0 well before the edge, so no square shows. The
    // colour is the material's own on every pixel, transparent ones too, so
    // filtering never darkens the rim; the emitter's colour stays white.
    const float lumps[5][3] = {{15, 17, 4.5f}, {19.5f, 14, 3.2f}, {12, 13, 2.6f}, {20, 20.5f, 2.4f}, {13.5f, 21.5f, 2}};
    Picture p = picture_make(32, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float px = (float)x + 0.5f, py = (float)y + 0.5f, a = 0;
            for (const auto &l : lumps) {
                // The third number is roughly a lump's half-strength radius: there d is 1 / 2.2,
                // and (1 - d * d) cubed is about 0.5. The lump ends at 2.2 times that, so 4.5
                // reaches 9.9 pixels.
                float d = hypotf(px - l[0], py - l[1]) / (2.2f * l[2]);
                float q = d < 1 ? 1 - d * d : 0;
                // Taking the maximum, not the sum, keeps overlapping lumps separate instead of
                // merging them into one bright core.
                a = fmaxf(a, q * q * q);
            }
            float r = hypotf(px - 16, py - 16) / 14.0f;
            float envelope = r < 1 ? 1 - r * r : 0;
            float n = value_noise(4242, (float)x / 3.0f, (float)y / 3.0f, 0);
            a *= envelope * envelope * (0.8f + 0.4f * n);
            float shade = 0.92f + 0.16f * n;
            put(&p, x, y, colour[0] * shade, colour[1] * shade, colour[2] * shade, 235.0f * (a < 1 ? a : 1));
        }
    return p;
}

Picture art_roost_puff(const uint8_t colour[3])
{
    // Dust: one soft puff, faint at its heart and gone well before the edge;
    // the emitter's own alpha and fade make it a haze.
    Picture p = picture_make(32, 32, 4);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float r = hypotf((float)x + 0.5f - 16, (float)y + 0.5f - 16) / 14.0f;
            float q = r < 1 ? 1 - r * r : 0;
            float n = value_noise(977, (float)x / 4.0f, (float)y / 4.0f, 0);
            float shade = 0.95f + 0.1f * n;
            put(&p, x, y, colour[0] * shade, colour[1] * shade, colour[2] * shade, 200.0f * q * q * (0.85f + 0.3f * n));
        }
    return p;
}

// Noise cells are stretch_x pixels wide and 2 high, so a larger stretch_x draws longer horizontal
// streaks. It must not be 0.
static Picture art_noise_fill(int w, int h, const float rgb[3], uint64_t seed, float stretch_x)
{
    Picture p = picture_make(w, h, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float n = value_noise(seed, (float)x / stretch_x, (float)y / 2.0f, 0);
            float s = 0.75f + 0.4f * n;
            put(&p, x, y, rgb[0] * s, rgb[1] * s, rgb[2] * s);
        }
    return p;
}

Picture art_haybale()
{
    const float straw[3] = {214, 184, 96};
    Picture p = art_noise_fill(64, 64, straw, 31, 8.0f);
    // The twine goes on after the straw fill, which would otherwise cover it.
    for (int x = 0; x < 64; x++)
        for (int y : {20, 21, 42, 43})
            put(&p, x, y, 120, 60, 30); // the twine
    return p;
}

Picture art_tyres()
{
    Picture p = picture_make(64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            float tread = ((x / 3) + (y / 8)) % 2 ? 38.0f : 26.0f;
            // The band takes 14 from a tread of 26 or 38, so the darkest grey is 12 and nothing is
            // clipped to black.
            float band = (y % 21) < 2 ? 14.0f : 0.0f;
            put(&p, x, y, tread - band, tread - band, tread - band + 4);
        }
    return p;
}

Picture art_sign()
{
    Picture p = picture_make(128, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            bool border = x < 4 || x > 123 || y < 4 || y > 59;
            float dx = (float)x - 64.0f, dy = fabsf((float)y - 32.0f);
            // The head is 30 high each side at dx = 8 and loses a pixel per column, so it points
            // right and ends at x = 101. The shaft meets it at dx = 8.
            bool arrow = (dx > 8 && dx < 40 && dy < 30 - (dx - 8)) || (dx > -40 && dx <= 8 && dy < 8);
            if (border)
                put(&p, x, y, 30, 30, 30);
            else if (arrow)
                put(&p, x, y, 20, 20, 20);
            else
                put(&p, x, y, 250, 200, 20);
        }
    return p;
}

Picture art_startgate()
{
    Picture p = picture_make(64, 64, 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            bool stripe = ((x + y) / 8) % 2;
            float hole = ((x % 16) < 2 || (y % 16) < 2) ? 0.7f : 1.0f;
            if (stripe)
                put(&p, x, y, 200 * hole, 200 * hole, 205 * hole);
            else
                put(&p, x, y, 230 * hole, 40 * hole, 30 * hole);
        }
    return p;
}

// Pixel rows are passed as they lie in memory, top first and without padding. The result is
// image_write_png's own, so callers must check it to notice a failed write.
int picture_write(const std::string &path, const Picture &picture)
{
    return image_write_png(path.c_str(), picture.pixels.data(), picture.width, picture.height, picture.channels,
                           nullptr);
}

static VmPart lifted(VmPart part, float dy)
{
    for (VmVertex &v : part.vertices)
        v.position[1] += dy;
    return part;
}

// A closed prism of `sides` faces around y, base at y0, with caps.
static VmPart cylinder(int sides, float radius, float y0, float y1)
{
    VmPart part;
    // Runs to sides inclusive: the last column repeats the first one's position but has u = 1
    // instead of 0, so the texture does not run backwards across the closing face.
    for (int i = 0; i <= sides; i++) {
        float a = 2.0f * (float)M_PI * (float)i / (float)sides;
        float c = cosf(a), s = sinf(a);
        part.vertices.push_back(vm_vertex(radius * c, y0, radius * s, c, 0, s, (float)i / (float)sides, 0));
        part.vertices.push_back(vm_vertex(radius * c, y1, radius * s, c, 0, s, (float)i / (float)sides, 1));
    }
    for (int i = 0; i < sides; i++) {
        // Each column pushed its bottom vertex, then its top, so a and b are this column's pair
        // and c and d the next one's. Both triangles are wound to face outwards; changing the push
        // order above breaks this.
        int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        part.triangles.push_back({{a, d, c}});
        part.triangles.push_back({{a, b, d}});
    }
    for (int cap = 0; cap < 2; cap++) {
        float y = cap ? y1 : y0, ny = cap ? 1.0f : -1.0f;
        int centre = (int)part.vertices.size();
        // Caps get vertices of their own because their normals point along y, while the side
        // vertices' normals point outwards. With 12 sides that makes 26 side vertices and 14 per
        // cap.
        part.vertices.push_back(vm_vertex(0, y, 0, 0, ny, 0, 0.5f, 0.5f));
        for (int i = 0; i <= sides; i++) {
            float a = 2.0f * (float)M_PI * (float)i / (float)sides;
            part.vertices.push_back(vm_vertex(radius * cosf(a), y, radius * sinf(a), 0, ny, 0,
                                              0.5f + 0.5f * cosf(a), 0.5f + 0.5f * sinf(a)));
        }
        for (int i = 0; i < sides; i++) {
            // The winding is reversed between the caps so that the top faces up and the bottom
            // faces down.
            if (cap)
                part.triangles.push_back({{centre, centre + i + 2, centre + i + 1}});
            else
                part.triangles.push_back({{centre, centre + i + 1, centre + i + 2}});
        }
    }
    return part;
}

// The lift is half the box's height, which puts the bale's base at y = 0.
std::string mesh_haybale() { return vm_text(1, 0, {lifted(vm_box(4.0f, 2.4f, 2.0f), 1.2f)}); }

std::string mesh_tyres()
{
    std::vector<VmPart> parts;
    // Tyres are 0.75 high at a pitch of 0.8, leaving a gap of 0.05 between them; the stack ends at
    // 2.35.
    for (int k = 0; k < 3; k++)
        parts.push_back(cylinder(12, 1.2f, 0.8f * (float)k, 0.8f * (float)k + 0.75f));
    return vm_text(1, 0, parts);
}

std::string mesh_sign()
{
    VmPart post = lifted(vm_box(0.25f, 3.0f, 0.25f), 1.5f);
    VmPart board = lifted(vm_grid(1, 1, 4.0f, 2.0f), 3.0f);
    return vm_text(1, 0, {board, post});
}

static VmPart moved(VmPart part, float dx, float dy, float dz)
{
    for (VmVertex &v : part.vertices) {
        v.position[0] += dx;
        v.position[1] += dy;
        v.position[2] += dz;
    }
    return part;
}

// The gate as it lies once dropped (see start_gate_geometry.h): the panel, the
// bar sunk under its far end, the hinge bar.
std::string mesh_startgate()
{
    const float w = START_GATE_WIDTH, bar_z = START_GATE_BAR_Z, bar_r = START_GATE_BAR_RADIUS;
    // The bar's underside lies below y = 0, by the sink plus the bar's full thickness.
    const float panel = START_GATE_PANEL, bar_bottom = -START_GATE_BAR_SINK - 2 * bar_r;
    VmPart plate = moved(vm_box(w, panel, bar_z), 0, panel / 2, bar_z / 2);
    VmPart hinge = moved(vm_box(w + 0.2f, 0.12f, 0.12f), 0, 0.02f, 0);
    // Height and centre come from the same two levels, so the bar reaches from bar_bottom up to
    // the panel's top face. Change one and the other must follow.
    VmPart bar = moved(vm_box(w, panel - bar_bottom, 2 * bar_r), 0, (panel + bar_bottom) / 2, bar_z);
    return vm_text(1, 0, {plate, bar, hinge});
}

// Spheres: centre x y z, radius, friction, stiffness, damping.
std::string shape_startgate()
{
    // The first line holds the sphere count and must equal the number of lines after it; both come
    // from START_GATE_SPHERES.
    std::string text = std::to_string(START_GATE_SPHERES) + "\n";
    for (int k = 0; k < START_GATE_SPHERES; k++) {
        float s[4];
        start_gate_sphere(k, s);
        char line[96];
        snprintf(line, sizeof line, "%g %g %g %g 0.5 6000 100\n", (double)s[0], (double)s[1], (double)s[2],
                 (double)s[3]);
        text += line;
    }
    return text;
}
