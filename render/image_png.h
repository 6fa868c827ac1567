// libpng's user read, write and flush functions over a Stream (the context's io pointer).
#pragma once

#include <png.h>

void png_stream_read(png_structp png, png_bytep data, size_t length);
void png_stream_write(png_structp png, png_bytep data, size_t length);
void png_stream_flush(png_structp png);
