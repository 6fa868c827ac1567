// Image files and mip chains: the in-memory layout every image takes on its way
// to a texture, the readers of the image formats and the PNG writers.
#pragma once

#include <cstddef>
#include <cstdint>

struct Stream;

// A mip chain is one contiguous byte buffer: level 0 (width x height pixels, rows
// top first, 3 or 4 unsigned bytes per pixel, red first), then each halved level
// max(1, w/2) x max(1, h/2) right after the one before, down to the first 1 x 1.
// Width, height and channels travel beside the pointer.
typedef uint8_t MipChain;

// Mip reduction flags.
#define MIP_MAX_ALPHA 1
#define MIP_CUSTOM 2

// Images from outside are refused beyond these sides, and beyond this many pixels
// in all: a header of a few bytes must not decide how much memory a load takes.
// The largest terrain a track can have (4097 x 4097 samples) fits.
#define IMAGE_MAX_SIDE 32768
#define IMAGE_MAX_PIXELS ((size_t)1 << 25)

// Bytes of a whole chain.
size_t mip_chain_size(int width, int height, int channels);
// Pixels (not bytes) of the whole chain.
size_t mip_chain_pixels(int width, int height);
MipChain *mip_chain_alloc(int width, int height, int channels);
// For readers of outside files: null when the memory cannot be had, so a header
// that names more than the machine holds is refused instead of ending the game.
MipChain *mip_chain_try_alloc(int width, int height, int channels);
// 1 when both sides are inside 1..IMAGE_MAX_SIDE and there are at most
// IMAGE_MAX_PIXELS pixels.
int image_size_valid(int width, int height);
// image_size_valid for a reader about to allocate: a size over the limits is
// logged, so a refused image says why.
int image_size_accept(int width, int height);

void mipmap_reduce(uint8_t *level, int width, int height, int channels, int flags);
void mipmap_reduce_row(uint8_t *row, int n, int flags);
void mipmap_build(MipChain *chain, int width, int height, int channels, int flags);
void mipmap_build_rgb(MipChain *chain, int width, int height);
void mipmap_build_rgba(MipChain *chain, int width, int height);
// A new 4-channel chain of the same size, every pixel of every level with alpha 255;
// null when memory runs out.
MipChain *mip_chain_widen_rgba(const MipChain *rgb, int width, int height);

// Readers: 1 and the results, or 0 with nothing allocated. Memory is the caller's.
int image_read_ppm(const char *magic, Stream *stream, MipChain **pixels, int *width, int *height);
int image_read_pgm(Stream *stream, uint8_t **pixels, int *width, int *height);
int image_read_delta(const char *magic, Stream *stream, int channels, MipChain **pixels, int *width,
                     int *height);
int image_read_rgb(Stream *stream, MipChain **pixels, int *width, int *height);
// text may be null; *text is null when the image has none.
int image_read_png(const char *name, MipChain **pixels, int *width, int *height, int *channels,
                   char **text);
int image_read_png_gray16(const char *name, uint16_t **values, int *width, int *height);
// The size a PNG's header states, without reading the image; 0 when the file is
// no PNG or states a side past IMAGE_MAX_SIDE.
int image_png_size(const char *name, int *width, int *height);
int image_load_rgba(const char *name, MipChain **pixels, int *width, int *height);

// Writers: 1 on success, 0 on failure (a partly written file may remain).
int image_write_png_gray16(const char *name, const uint16_t *values, int width, int height);
// rows bottom first, as the frame buffer is read back.
int image_write_png_rgb(const char *name, const uint8_t *rgb, int width, int height);
// 8-bit RGB or RGBA, rows top first, with the text (may be null) as one text chunk
// under the keyword "Comment".
int image_write_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                    const char *text);

// The delta-coded "V6" (3 bytes per pixel) / "V7" (4) images.
// Decodes width x height pixels of file_channels deltas each, taken one at a time from
// next_byte (which returns -1 at the end), into the level 0 of out with out_channels
// bytes per pixel. 0 when the deltas end early.
int image_delta_decode(int (*next_byte)(void *context), void *context, int file_channels,
                       uint8_t *out, int out_channels, int width, int height);
// Encodes level 0 of pixels (channels 3 or 4) as file_channels deltas per pixel into
// out (width*height*file_channels bytes). A 3-channel source encoded as V7 gets alpha 255.
void image_delta_encode(const uint8_t *pixels, int channels, int width, int height,
                        int file_channels, uint8_t *out);
// Header numbers of the text formats: "# ..." comment lines are skipped, then one
// number is read; -1 when it cannot be read.
int image_header_number(Stream *stream);

// Writes a whole "V6" (file_channels 3) or "V7" (4) file; 1 on success.
int image_write_delta(Stream *stream, const uint8_t *pixels, int channels, int width, int height,
                      int file_channels);
// The same into a file of that name (opened "wb"; "@" names work).
int image_write_delta_file(const char *name, const uint8_t *pixels, int channels, int width,
                           int height, int file_channels);
