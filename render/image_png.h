// libpng's user read, write and flush functions over a Stream (the context's io pointer).
#pragma once

#include <png.h>

#include <cstdint>

void png_stream_read(png_structp png, png_bytep data, size_t length);
void png_stream_write(png_structp png, png_bytep data, size_t length);
void png_stream_flush(png_structp png);

// The chain of an image that holds its own mip levels (height 1.5 times the base's,
// divisible as such), or null when its memory cannot be had.
uint8_t *png_custom_mips(const uint8_t *image, int width, int height, int channels, int flags);
