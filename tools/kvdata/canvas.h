// Drawing for the data maker: a float RGBA canvas (colours premultiplied by
// alpha), shapes filled by signed distance with one pixel of antialiasing, value
// noise, text through FreeType, and the conversion to the bytes the writers take.
// Everything is deterministic: no clocks, no unseeded randomness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Colour {
    float r, g, b, a;
};

struct Canvas {
    int width = 0, height = 0;
    std::vector<float> pixels; // premultiplied RGBA, rows top first
};

void canvas_init(Canvas *canvas, int width, int height, Colour fill);
// Composites a straight colour over pixel (x, y) with the given coverage.
void canvas_blend(Canvas *canvas, int x, int y, Colour colour, float coverage);
// Straight colour of a pixel.
Colour canvas_get(const Canvas *canvas, int x, int y);
void canvas_set(Canvas *canvas, int x, int y, Colour colour);

// A shape is a signed distance (negative inside) in pixels; pixel centres sit at
// (x + 0.5, y + 0.5). The bounding box limits the pixels visited.
typedef float (*ShapeDistance)(float x, float y, const void *shape);
struct Box {
    float x0, y0, x1, y1;
};
void canvas_fill(Canvas *canvas, Box bounds, ShapeDistance distance, const void *shape, Colour colour);
// The same with a colour per pixel.
typedef Colour (*PixelColour)(float x, float y, const void *context);
void canvas_fill_shaded(Canvas *canvas, Box bounds, ShapeDistance distance, const void *shape,
                        PixelColour colour, const void *context);

// Ready-made shapes.
void canvas_circle(Canvas *canvas, float cx, float cy, float radius, Colour colour);
void canvas_ring(Canvas *canvas, float cx, float cy, float radius, float half_width, Colour colour);
// A capsule: a line of the given width with round ends.
void canvas_line(Canvas *canvas, float x0, float y0, float x1, float y1, float width, Colour colour);
void canvas_rect(Canvas *canvas, float x0, float y0, float x1, float y1, float corner, Colour colour);
struct Polygon {
    std::vector<float> points; // x, y pairs
};
float polygon_distance(float x, float y, const void *polygon);
Box polygon_bounds(const Polygon &polygon);
void canvas_polygon(Canvas *canvas, const Polygon &polygon, Colour colour);
void canvas_polygon_shaded(Canvas *canvas, const Polygon &polygon, PixelColour colour, const void *context);

// Value noise in 0..1 on integer lattices, seeded; fbm sums octaves.
float noise_2d(float x, float y, uint32_t seed);
float noise_fbm(float x, float y, int octaves, uint32_t seed);
uint32_t hash_u32(uint32_t x);

Colour colour_mix(Colour a, Colour b, float t);
Colour colour_rgb(int r, int g, int b);
float clampf(float v, float lo, float hi);
float smoothstep(float e0, float e1, float x);

// Bytes, rows top first: channels 3 (alpha dropped, colour as composited on
// black) or 4 (straight alpha). Colour under zero alpha becomes white so mip
// levels and filtering never darken edges.
std::vector<uint8_t> canvas_bytes(const Canvas *canvas, int channels);

// Text through FreeType. A coverage mask (0..1 per pixel) of the canvas' size.
struct Mask {
    int width = 0, height = 0;
    std::vector<float> coverage;
};
struct TextFace; // an opened font face
TextFace *text_face_open(const std::string &path);
void text_face_close(TextFace *face);
// Pixel width of the text at the pixel size (the advance of its glyphs).
float text_face_measure(TextFace *face, int pixel_size, const char *text);
// Adds the glyphs into the mask with the baseline at y and the pen starting at x.
void text_face_draw(TextFace *face, int pixel_size, const char *text, float x, float y, Mask *mask);
// One glyph's coverage, with its pen offsets: bitmap left and top (above the
// baseline) and the advance in pixels. 0 when the face cannot render it.
struct Glyph {
    int width = 0, height = 0, left = 0, top = 0;
    float advance = 0;
    std::vector<float> coverage;
};
int text_face_glyph(TextFace *face, int pixel_size, int character, Glyph *glyph);
// Ascender and descender (below the baseline, positive) in pixels at the size.
void text_face_metrics(TextFace *face, int pixel_size, float *ascender, float *descender);

void mask_init(Mask *mask, int width, int height);
// The mask grown by radius pixels (the largest coverage within the radius).
Mask mask_dilate(const Mask &mask, float radius);
// Composites a colour through the mask, offset by (dx, dy) whole pixels.
void canvas_mask(Canvas *canvas, const Mask &mask, Colour colour, int dx = 0, int dy = 0);
