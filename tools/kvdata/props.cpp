// Meshes and their textures: the starting gate, and the statue props (a tree, a
// round hay bale with coarser detail variants, a banner). Between them they use
// every material mode: specular shininess, reflective (-1) and self-lit (-2).
// Units are feet, y up; each texture is an atlas the parts' coordinates share.
#include "tools/kvdata/kvdata.h"

#include "render/image.h"
#include "tools/start_gate_geometry.h"
#include "tools/vmmake/vm_write.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const float PI = 3.14159265358979f;

struct UvRect {
    float u0, v0, u1, v1; // file coordinates: v up
};

static void part_append(VmPart *part, const VmPart &piece, float dx, float dy, float dz, UvRect uv)
{
    int base = (int)part->vertices.size();
    for (VmVertex v : piece.vertices) {
        v.position[0] += dx;
        v.position[1] += dy;
        v.position[2] += dz;
        v.uv[0] = uv.u0 + v.uv[0] * (uv.u1 - uv.u0);
        v.uv[1] = uv.v0 + v.uv[1] * (uv.v1 - uv.v0);
        part->vertices.push_back(v);
    }
    for (VmTriangle t : piece.triangles) {
        for (int &c : t.corner)
            c += base;
        part->triangles.push_back(t);
    }
}

// A box centred at (x, y, z).
static void add_box(VmPart *part, float x, float y, float z, float sx, float sy, float sz, UvRect uv)
{
    part_append(part, vm_box(sx, sy, sz), x, y, z, uv);
}

// An upright (truncated) cone around the y axis at (x, z) from y0 to y1, radii
// r0 at the bottom and r1 at the top, u around and v up; a bottom cap when asked.
static void add_cone(VmPart *part, float x, float z, float y0, float y1, float r0, float r1, int segments,
                     UvRect uv, bool bottom_cap)
{
    VmPart piece;
    float slope = (r0 - r1) / (y1 - y0);
    float nl = std::sqrt(1 + slope * slope);
    for (int i = 0; i <= segments; i++) {
        float a = 2 * PI * i / segments, c = std::cos(a), s = std::sin(a);
        float u = (float)i / segments;
        piece.vertices.push_back(vm_vertex(c * r0, y0, s * r0, c / nl, slope / nl, s / nl, u, 0));
        piece.vertices.push_back(vm_vertex(c * r1, y1, s * r1, c / nl, slope / nl, s / nl, u, 1));
    }
    for (int i = 0; i < segments; i++) {
        int a = i * 2, b = a + 1, c = a + 2, d = a + 3;
        // Outward faces are counter-clockwise seen from outside.
        piece.triangles.push_back({{a, b, d}});
        piece.triangles.push_back({{a, d, c}});
    }
    if (bottom_cap) {
        int centre = (int)piece.vertices.size();
        piece.vertices.push_back(vm_vertex(0, y0, 0, 0, -1, 0, 0.5f, 0.5f));
        for (int i = 0; i < segments; i++) {
            float a = 2 * PI * i / segments;
            piece.vertices.push_back(
                vm_vertex(std::cos(a) * r0, y0, std::sin(a) * r0, 0, -1, 0, 0.5f + 0.5f * std::cos(a),
                          0.5f + 0.5f * std::sin(a)));
        }
        for (int i = 0; i < segments; i++)
            piece.triangles.push_back({{centre, centre + 1 + i, centre + 1 + (i + 1) % segments}});
    }
    part_append(part, piece, x, 0, z, uv);
}

// A cylinder lying along x, centred at (0, y, 0): the side uses side_uv (u around),
// the two ends end_uv (a disc).
static void add_lying_cylinder(VmPart *part, float y, float radius, float length, int segments, UvRect side_uv,
                               UvRect end_uv)
{
    VmPart side, ends;
    float h = length / 2;
    for (int i = 0; i <= segments; i++) {
        float a = 2 * PI * i / segments, c = std::cos(a), s = std::sin(a);
        float u = (float)i / segments;
        side.vertices.push_back(vm_vertex(-h, c * radius, s * radius, 0, c, s, u, 0));
        side.vertices.push_back(vm_vertex(h, c * radius, s * radius, 0, c, s, u, 1));
    }
    for (int i = 0; i < segments; i++) {
        int a = i * 2, b = a + 1, c = a + 2, d = a + 3;
        side.triangles.push_back({{a, d, b}});
        side.triangles.push_back({{a, c, d}});
    }
    for (int e = 0; e < 2; e++) {
        float sx = e ? 1.0f : -1.0f;
        int centre = (int)ends.vertices.size();
        ends.vertices.push_back(vm_vertex(sx * h, 0, 0, sx, 0, 0, 0.5f, 0.5f));
        for (int i = 0; i < segments; i++) {
            float a = 2 * PI * i / segments;
            ends.vertices.push_back(vm_vertex(sx * h, std::cos(a) * radius, std::sin(a) * radius, sx, 0, 0,
                                              0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
        for (int i = 0; i < segments; i++) {
            int p = centre + 1 + i, q = centre + 1 + (i + 1) % segments;
            if (e)
                ends.triangles.push_back({{centre, p, q}});
            else
                ends.triangles.push_back({{centre, q, p}});
        }
    }
    part_append(part, side, 0, y, 0, side_uv);
    part_append(part, ends, 0, y, 0, end_uv);
}

static VmPart material(float mode, float strength, float r, float g, float b)
{
    VmPart part;
    part.mode = mode;
    part.strength = strength;
    part.colour[0] = r;
    part.colour[1] = g;
    part.colour[2] = b;
    return part;
}

// The default starting gate: a slatted panel on its hinge bar.
static void make_startgate(DataOutput *out)
{
    Canvas tex;
    canvas_init(&tex, 128, 64, colour_rgb(40, 42, 46));
    // Diagonal warning stripes along the top, the grate below.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 128; x++) {
            Colour c;
            if (y < 14)
                c = ((x + y) / 10) % 2 ? colour_rgb(235, 190, 20) : colour_rgb(22, 22, 24);
            else if (y >= 60)
                c = colour_rgb(150, 152, 158);
            else {
                bool bar = (x % 16) < 4 || ((y - 14) % 23) < 4;
                float n = noise_2d(x / 3.0f, y / 3.0f, 3);
                c = bar ? colour_rgb(170 + (int)(n * 30), 172 + (int)(n * 30), 178 + (int)(n * 30))
                        : colour_rgb(30, 32, 36);
            }
            canvas_set(&tex, x, y, c);
        }
    output_ppm(out, "startgate.ppm", tex);
    // Lying as dropped (see start_gate_geometry.h): the slatted panel flat from
    // the hinge along +z, the striped bar under its far end (in the ground
    // until the gate is raised), the hinge pins and bar at the origin.
    const float w = START_GATE_WIDTH, bar_z = START_GATE_BAR_Z, bar_r = START_GATE_BAR_RADIUS;
    const float thick = START_GATE_PANEL, bar_bottom = -START_GATE_BAR_SINK - 2 * bar_r;
    VmPart panel = material(24, 1, 1, 1, 1);
    add_box(&panel, 0, thick / 2, bar_z / 2, w, thick, bar_z, {0, 0.0625f, 1, 0.78f});
    add_box(&panel, 0, (thick + bar_bottom) / 2, bar_z, w, thick - bar_bottom, 2 * bar_r, {0, 0.78f, 1, 1});
    VmPart hinge = material(64, 1, 0.85f, 0.87f, 0.9f);
    add_cone(&hinge, -w / 2 - 0.05f, 0, 0.0f, 0.12f, 0.1f, 0.1f, 8, {0, 0, 1, 0.05f}, true);
    add_cone(&hinge, w / 2 + 0.05f, 0, 0.0f, 0.12f, 0.1f, 0.1f, 8, {0, 0, 1, 0.05f}, true);
    add_box(&hinge, 0, 0.06f, 0, w + 0.2f, 0.1f, 0.12f, {0, 0, 1, 0.05f});
    output_text(out, "startgate.vm", vm_text(1, 0, {panel, hinge}));
}

// Tree: bark on the left half of its texture, needles on the right; the needle
// edges are cut out by alpha, so the levels keep the largest alpha.
static void make_tree(DataOutput *out)
{
    Canvas tex;
    canvas_init(&tex, 256, 256, {1, 1, 1, 0});
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            float fx = x + 0.5f, fy = y + 0.5f;
            if (x < 128) {
                float n = noise_fbm(fx / 6.0f, fy / 40.0f, 4, 21);
                float groove = 0.5f + 0.5f * std::sin(fx * 0.35f + n * 6);
                Colour c = colour_mix(colour_rgb(62, 44, 30), colour_rgb(120, 92, 66), groove * n * 1.4f);
                canvas_set(&tex, x, y, c);
            } else {
                float n = noise_fbm(fx / 5.0f, fy / 5.0f, 4, 22);
                float edge = noise_fbm(fx / 3.0f, fy / 9.0f, 3, 23);
                Colour c = colour_mix(colour_rgb(22, 58, 26), colour_rgb(70, 118, 52), n);
                // Ragged bottom edge of each needle layer: v near 0 is the cone's rim.
                float rim = (255 - fy) / 24.0f;
                c.a = edge + rim > 0.9f ? 1.0f : 0.0f;
                canvas_set(&tex, x, y, c);
            }
        }
    output_png(out, "tree.png", tex, 4, "Korvale tree: bark and needles");
    output_text(out, "tree.png.info", "[mip_max_alpha]\n[compress]\n");
    VmPart trunk = material(4, 1, 1, 1, 1);
    add_cone(&trunk, 0, 0, 0, 7, 0.7f, 0.35f, 10, {0, 0, 0.5f, 1}, false);
    VmPart needles = material(2, 1, 0.95f, 1, 0.95f);
    const float layers[4][4] = {{2.5f, 7, 5.0f, 0.8f}, {5.5f, 10, 4.0f, 0.6f}, {8.5f, 13, 3.0f, 0.4f},
                                {11.5f, 16, 2.0f, 0.0f}};
    for (const auto &l : layers)
        add_cone(&needles, 0, 0, l[0], l[1], l[2], l[3], 14, {0.5f, 0, 1, 1}, true);
    output_text(out, "tree.vm", vm_text(1, 0, {trunk, needles}));
}

// A round hay bale lying on its side, in three levels of detail; the coarsest is
// stored compressed.
static void make_haybale(DataOutput *out)
{
    Canvas tex;
    canvas_init(&tex, 256, 128, colour_rgb(200, 170, 90));
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
            float fx = x + 0.5f, fy = y + 0.5f;
            Colour c;
            if (x < 128) {
                // The rolled side: straw running around the bale, a net band.
                float n = noise_fbm(fx / 1.5f, fy / 14.0f, 4, 41);
                c = colour_mix(colour_rgb(150, 120, 56), colour_rgb(232, 206, 120), n);
                if (((int)fy % 32) < 2)
                    c = colour_rgb(220, 225, 230);
            } else {
                // The end: the roll's spiral.
                float dx = fx - 192, dy = fy - 64, r = std::hypot(dx, dy), a = std::atan2(dy, dx);
                float spiral = 0.5f + 0.5f * std::sin(r * 0.9f - a * 1.5f);
                float n = noise_fbm(fx / 3.0f, fy / 3.0f, 3, 42);
                c = colour_mix(colour_rgb(130, 104, 48), colour_rgb(226, 198, 112), spiral * 0.5f + n * 0.5f);
                if (r > 63)
                    c = colour_rgb(150, 120, 56);
            }
            canvas_set(&tex, x, y, c);
        }
    output_delta(out, "haybale.v6", tex, 3);
    const int segments[3] = {24, 12, 6};
    for (int k = 0; k < 3; k++) {
        VmPart straw = material(6, 1, 1, 1, 1);
        add_lying_cylinder(&straw, 2.0f, 2.0f, 4.0f, segments[k], {0, 0, 0.5f, 1}, {0.5f, 0, 1, 1});
        std::string text = vm_text(1, 0, {straw});
        if (k == 0)
            output_text(out, "haybale.vm", text);
        else if (k == 1)
            output_text(out, "haybale_lod1.vm", text);
        else
            output_gzip(out, "haybale_lod3.vm.gz", text);
    }
}

// The banner: a self-lit cloth between two chrome poles. The texture carries its
// own mip levels, each drawn at its size so the name stays crisp from afar.
static void banner_draw(Canvas *canvas, TextFace *bold, int width, int height)
{
    canvas_init(canvas, width, height, colour_rgb(200, 28, 32));
    float band = height / 8.0f;
    canvas_rect(canvas, 0, 0, (float)width, band, 0, colour_rgb(250, 250, 250));
    canvas_rect(canvas, 0, height - 2 * band, (float)width, height - band, 0, colour_rgb(250, 250, 250));
    // The bottom band is the poles' metal.
    canvas_rect(canvas, 0, height - band, (float)width, (float)height, 0, colour_rgb(200, 204, 212));
    int size = std::max(4, (int)(height * 0.42f));
    float w = text_face_measure(bold, size, "KORVALE");
    while (w > width * 0.92f && size > 4)
        w = text_face_measure(bold, --size, "KORVALE");
    Glyph cap;
    text_face_glyph(bold, size, 'K', &cap);
    Mask mask;
    mask_init(&mask, width, height);
    text_face_draw(bold, size, "KORVALE", (width - w) / 2, height * 0.47f + cap.top / 2.0f, &mask);
    canvas_mask(canvas, mask, colour_rgb(255, 255, 255));
}

static void make_banner(DataOutput *out)
{
    TextFace *bold = text_face_open(out->font_folder + "/DejaVuSans-Bold.ttf");
    if (!bold) {
        out->failures++;
        return;
    }
    const int W = 256, H = 128, FH = H * 3 / 2;
    std::vector<uint8_t> file((size_t)W * FH * 4, 0);
    for (size_t i = 0; i < file.size(); i += 4)
        file[i] = file[i + 1] = file[i + 2] = 255;
    // Levels laid out as the reader takes them: the base on top, level 1 under
    // its left half, level 2 to its right, and the rest stacked under level 2.
    int row = 0, column = 0, w = W, h = H;
    for (;;) {
        Canvas level;
        banner_draw(&level, bold, w, h);
        std::vector<uint8_t> bytes = canvas_bytes(&level, 4);
        for (int y = 0; y < h; y++)
            memcpy(&file[((size_t)(row + y) * W + column) * 4], &bytes[(size_t)y * w * 4], (size_t)w * 4);
        if (w == 1 && h == 1)
            break;
        if (row + h < FH)
            row += h;
        else
            column += w;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    text_face_close(bold);
    output_png_bytes(out, "banner.png", file, W, FH, 4, "Korvale banner");
    output_text(out, "banner.png.info", "[mip_custom]\n");
    VmPart cloth = material(-2, 1, 1, 1, 1);
    const float top = 8.0f, bottom = 5.0f, half = 5.0f;
    for (int side = 0; side < 2; side++) {
        VmPart face = vm_grid(4, 1, 2 * half, top - bottom);
        if (side) // the back, facing -z, with the picture the right way round
            for (VmVertex &v : face.vertices) {
                v.position[0] = -v.position[0];
                v.normal[2] = -1;
                v.position[2] = -0.01f;
            }
        part_append(&cloth, face, 0, bottom, 0, {0, 0.125f, 1, 1});
    }
    VmPart poles = material(-1, 0.6f, 0.85f, 0.87f, 0.92f);
    add_cone(&poles, -half - 0.1f, 0, 0, top + 0.3f, 0.12f, 0.1f, 10, {0, 0, 1, 0.125f}, false);
    add_cone(&poles, half + 0.1f, 0, 0, top + 0.3f, 0.12f, 0.1f, 10, {0, 0, 1, 0.125f}, false);
    VmPart feet = material(16, 1, 0.4f, 0.4f, 0.42f);
    add_box(&feet, -half - 0.1f, 0.1f, 0, 0.8f, 0.2f, 0.8f, {0, 0, 1, 0.125f});
    add_box(&feet, half + 0.1f, 0.1f, 0, 0.8f, 0.2f, 0.8f, {0, 0, 1, 0.125f});
    output_text(out, "banner.vm", vm_text(1, 0, {feet, cloth, poles}));
}

void make_props(DataOutput *out)
{
    make_startgate(out);
    make_tree(out);
    make_haybale(out);
    make_banner(out);
}
