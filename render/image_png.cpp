// PNG through libpng: colour images with their text and custom mips, 16-bit grey
// heights, and the writers. libpng reports errors by jumping back to the setjmp of
// the function that runs it, so each of those functions keeps what it owns in a
// record that lives in its caller's frame and holds no C++ object with a destructor.
#include "render/image.h"

#include "files/services.h"
#include "files/stream.h"
#include "platform/vesk_core.h"

#include "render/image_png.h"

#include <csetjmp>
#include <zlib.h>
#include <cstdlib>
#include <cstring>

void png_stream_read(png_structp png, png_bytep data, size_t length)
{
    Stream *stream = (Stream *)png_get_io_ptr(png);
    if (stream_read(stream, data, length) != length)
        png_error(png, "Read Error");
}

void png_stream_write(png_structp png, png_bytep data, size_t length)
{
    Stream *stream = (Stream *)png_get_io_ptr(png);
    if (stream_write(stream, data, length) != length)
        png_error(png, "Write Error");
}

void png_stream_flush(png_structp png)
{
    stream_flush((Stream *)png_get_io_ptr(png));
}

static void png_log_error(png_structp png, png_const_charp message)
{
    vesk_log("libpng error: %s\n", message);
    png_longjmp(png, 1);
}

static void png_log_warning(png_structp, png_const_charp message)
{
    vesk_log("libpng warning: %s\n", message);
}

// A growing text buffer (xmalloc'ed, always terminated once anything was added).
struct TextBuffer {
    char *data;
    size_t length;
    size_t capacity;
};

// Text is read for its markers ("[mip_custom]", "[compress]", the number-plate
// colours), a few dozen bytes; a compressed text chunk of a few kilobytes may
// stand for megabytes, and a file may hold thousands of them. So the text
// chunks are read here rather than by libpng: the image text as a whole
// (chunks and sidecar) stops at PNG_TEXT_MAX, and compressed text is inflated
// only as far as there is room for it.
#define PNG_TEXT_MAX ((size_t)1 << 20)

// Appends what fits; 0 when something did not.
static int text_append(TextBuffer *text, const char *bytes, size_t n)
{
    int whole = 1;
    if (text->length + n > PNG_TEXT_MAX) {
        n = text->length < PNG_TEXT_MAX ? PNG_TEXT_MAX - text->length : 0;
        whole = 0;
    }
    if (!text->data || text->length + n + 1 > text->capacity) {
        size_t capacity = text->capacity ? text->capacity : 64;
        while (capacity < text->length + n + 1)
            capacity *= 2;
        char *data = (char *)xmalloc(capacity);
        if (text->data) {
            memcpy(data, text->data, text->length);
            free(text->data);
        }
        text->data = data;
        text->capacity = capacity;
    }
    memcpy(text->data + text->length, bytes, n);
    text->length += n;
    text->data[text->length] = 0;
    return whole;
}

// What the text chunks of one read go to.
struct PngTextSink {
    const char *name;
    TextBuffer *text; // null: the reader keeps no text (grey heights)
    int cut;          // some text did not fit, and that was said
};

static void text_cut(PngTextSink *sink)
{
    if (sink->cut)
        return;
    sink->cut = 1;
    vesk_log("Image text past %zu bytes ignored in '%.900s'\n", PNG_TEXT_MAX, sink->name);
}

// The text of a chunk up to its first NUL, as a C string would end it.
static void text_append_plain(PngTextSink *sink, const uint8_t *bytes, size_t n)
{
    const void *nul = memchr(bytes, 0, n);
    if (nul)
        n = (size_t)((const uint8_t *)nul - bytes);
    if (!text_append(sink->text, (const char *)bytes, n))
        text_cut(sink);
}

static void text_append_inflated(PngTextSink *sink, const uint8_t *bytes, size_t n)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return;
    z.next_in = (Bytef *)bytes;
    z.avail_in = (uInt)n;
    char piece[4096];
    for (;;) {
        if (sink->text->length >= PNG_TEXT_MAX) {
            // Anything more is past the room: not inflated at all.
            z.next_out = (Bytef *)piece;
            z.avail_out = 1;
            if (inflate(&z, Z_NO_FLUSH) != Z_STREAM_END && z.avail_out == 0)
                text_cut(sink);
            break;
        }
        z.next_out = (Bytef *)piece;
        z.avail_out = sizeof piece;
        int result = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof piece - z.avail_out;
        const void *nul = memchr(piece, 0, got);
        if (nul)
            got = (size_t)((const char *)nul - piece);
        if (!text_append(sink->text, piece, got))
            text_cut(sink);
        if (nul || result != Z_OK)
            break;
    }
    inflateEnd(&z);
}

// libpng hands every tEXt, zTXt and iTXt chunk here, in file order. A chunk
// that is not well formed is passed over, as libpng itself would.
static int png_text_chunk(png_structp png, png_unknown_chunkp chunk)
{
    PngTextSink *sink = (PngTextSink *)png_get_user_chunk_ptr(png);
    if (!sink || !sink->text || !chunk->data)
        return 1;
    const uint8_t *p = chunk->data, *end = chunk->data + chunk->size;
    const uint8_t *nul = (const uint8_t *)memchr(p, 0, chunk->size);
    if (!nul)
        return 1;
    p = nul + 1;
    if (!memcmp(chunk->name, "tEXt", 4)) {
        text_append_plain(sink, p, (size_t)(end - p));
    } else if (!memcmp(chunk->name, "zTXt", 4)) {
        if (p < end && *p == 0)
            text_append_inflated(sink, p + 1, (size_t)(end - p - 1));
    } else if (end - p >= 2) {
        int compressed = p[0];
        p += 2;
        // The language tag and the translated keyword, each up to a NUL.
        for (int field = 0; field < 2 && p; field++) {
            nul = (const uint8_t *)memchr(p, 0, (size_t)(end - p));
            p = nul ? nul + 1 : nullptr;
        }
        if (p && compressed)
            text_append_inflated(sink, p, (size_t)(end - p));
        else if (p)
            text_append_plain(sink, p, (size_t)(end - p));
    }
    return 1;
}

static void text_append_sidecar(PngTextSink *sink, const char *name)
{
    TextBuffer *text = sink->text;
    size_t n = strlen(name);
    char *sidecar = (char *)xmalloc(n + 6);
    memcpy(sidecar, name, n);
    memcpy(sidecar + n, ".info", 6);
    Stream *stream = stream_open(sidecar, "rb");
    free(sidecar);
    if (!stream)
        return;
    text_append(text, "", 0);
    stream_set_budget(stream, (unsigned int)PNG_TEXT_MAX);
    char piece[3];
    size_t got;
    while ((got = stream_read(stream, piece, sizeof piece)) > 0)
        if (!text_append(text, piece, got))
            text_cut(sink);
    stream_close(stream);
}

// libpng sizes the buffer of an ancillary chunk (text, profiles, palettes of
// suggestions) by the length the chunk's header claims, before reading it: a few
// bytes of file could make it take gigabytes. Its own chunk limit only warns in
// this libpng, so every allocation it makes while reading goes through this cap.
// Reading an image we take needs far less: a few rows (the pixels are ours), the
// inflater, and text held to libpng's 8 MB chunk limit. A refused allocation is
// libpng's out-of-memory path: the chunk is dropped, or the read fails cleanly.
#define PNG_READ_ALLOCATION_MAX ((png_alloc_size_t)16 << 20)

static png_voidp png_capped_malloc(png_structp, png_alloc_size_t size)
{
    return size <= PNG_READ_ALLOCATION_MAX ? malloc(size) : nullptr;
}

static void png_capped_free(png_structp, png_voidp pointer)
{
    free(pointer);
}

// What one PNG read owns; lives in the caller's frame across libpng's jumps.
struct PngRead {
    Stream *stream;
    png_structp png;
    png_infop info;
    png_infop end_info;
    png_bytep *rows;
    uint8_t *pixels;
    int width, height, channels;
    int bit_depth;
    TextBuffer text;
    PngTextSink sink;
};

// keep_text: the image text is gathered into r->text.
static int png_read_open(const char *name, PngRead *r, int keep_text)
{
    memset(r, 0, sizeof *r);
    r->sink.name = name;
    r->sink.text = keep_text ? &r->text : nullptr;
    r->stream = stream_open(name, "rb");
    if (!r->stream)
        return 0;
    png_byte signature[8];
    if (stream_read(r->stream, signature, 8) != 8 || png_sig_cmp(signature, 0, 8))
        return 0;
    r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_log_error, png_log_warning,
                                      nullptr, png_capped_malloc, png_capped_free);
    if (!r->png)
        return 0;
    r->info = png_create_info_struct(r->png);
    r->end_info = png_create_info_struct(r->png);
    if (!r->info || !r->end_info)
        return 0;
    png_set_read_fn(r->png, r->stream, png_stream_read);
    png_set_sig_bytes(r->png, 8);
    png_set_user_limits(r->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    static const png_byte TEXT_CHUNKS[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, TEXT_CHUNKS, 3);
    png_set_read_user_chunk_fn(r->png, &r->sink, png_text_chunk);
    return 1;
}

static void png_read_close(PngRead *r)
{
    if (r->png)
        png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr,
                                r->end_info ? &r->end_info : nullptr);
    if (r->stream)
        stream_close(r->stream);
    free(r->rows);
    r->rows = nullptr;
    r->png = nullptr;
    r->stream = nullptr;
}

static void png_read_discard(PngRead *r)
{
    png_read_close(r);
    free(r->pixels);
    free(r->text.data);
    r->pixels = nullptr;
    r->text.data = nullptr;
}

// Reads the image into r->pixels (level 0 of a chain when chain is set, else
// bare rows) with rows row_bytes apart.
static void png_read_rows(PngRead *r, size_t row_bytes, int chain)
{
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    // The transforms must give exactly the row we laid out; anything else is a
    // combination we did not ask for.
    if (png_get_rowbytes(r->png, r->info) != row_bytes)
        png_error(r->png, "unexpected row size");
    size_t bytes = chain ? mip_chain_size(r->width, r->height, r->channels) : row_bytes * r->height;
    r->pixels = (uint8_t *)malloc(bytes);
    if (!r->pixels)
        png_error(r->png, "image too big for memory");
    r->rows = (png_bytep *)xmalloc_array((size_t)r->height, sizeof(png_bytep));
    for (int i = 0; i < r->height; i++)
        r->rows[i] = r->pixels + (size_t)i * row_bytes;
    png_read_image(r->png, r->rows);
    png_read_end(r->png, r->end_info);
}

// add_alpha: a colour image without alpha gets an opaque alpha as it is read,
// so the RGBA loader never holds an RGB and an RGBA chain together.
static int png_read_colour_body(PngRead *r, int add_alpha)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_read_info(r->png, r->info);
    png_uint_32 w, h;
    int bit_depth, colour_type;
    png_get_IHDR(r->png, r->info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    if (!image_size_accept((int)w, (int)h))
        return 0;
    r->width = (int)w;
    r->height = (int)h;
    r->channels = (colour_type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) {
        r->channels = 4;
        png_set_tRNS_to_alpha(r->png);
    }
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(r->png);
    if (bit_depth == 16)
        png_set_strip_16(r->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(r->png);
    if (add_alpha && r->channels == 3) {
        png_set_add_alpha(r->png, 0xff, PNG_FILLER_AFTER);
        r->channels = 4;
    }
    png_read_rows(r, (size_t)r->width * r->channels, 1);
    return 1;
}

// The file image holds its own levels: the base in the top two thirds, level 1
// under its left half, level 2 right of level 1, the rest stacked under level 2.
// Null when the chain's memory cannot be had: the load fails, the game goes on.
MipChain *png_custom_mips(const uint8_t *image, int width, int height, int channels, int flags)
{
    int h0 = 2 * height / 3;
    MipChain *chain = mip_chain_try_alloc(width, h0, channels);
    if (!chain)
        return nullptr;
    size_t image_stride = (size_t)width * channels;
    uint8_t *level = chain, *previous = nullptr;
    int w = width, h = h0, r = 0, c = 0, pw = 0, ph = 0;
    for (;;) {
        if (r + h <= height && c + w <= width) {
            for (int y = 0; y < h; y++)
                memcpy(level + (size_t)y * w * channels,
                       image + (size_t)(r + y) * image_stride + (size_t)c * channels,
                       (size_t)w * channels);
        } else {
            // Narrow images put the small levels outside the file image: make them.
            mipmap_reduce(previous, pw, ph, channels, flags);
        }
        if (w == 1 && h == 1)
            break;
        if (r + h < height)
            r += h;
        else
            c += w;
        previous = level;
        pw = w;
        ph = h;
        level += (size_t)w * h * channels;
        w = w / 2 ? w / 2 : 1;
        h = h / 2 ? h / 2 : 1;
    }
    return chain;
}

int image_png_size(const char *name, int *width, int *height)
{
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return 0;
    // The signature, then the header chunk's length and type, then its width and height.
    uint8_t head[24];
    int ok = stream_read(stream, head, sizeof head) == sizeof head && !png_sig_cmp(head, 0, 8) &&
             !memcmp(head + 12, "IHDR", 4);
    stream_close(stream);
    if (!ok)
        return 0;
    uint32_t w = (uint32_t)head[16] << 24 | (uint32_t)head[17] << 16 | (uint32_t)head[18] << 8 | head[19];
    uint32_t h = (uint32_t)head[20] << 24 | (uint32_t)head[21] << 16 | (uint32_t)head[22] << 8 | head[23];
    if (w > (uint32_t)IMAGE_MAX_SIDE || h > (uint32_t)IMAGE_MAX_SIDE)
        return 0;
    *width = (int)w;
    *height = (int)h;
    return 1;
}

static int png_read_colour(const char *name, MipChain **pixels, int *width, int *height, int *channels,
                           char **text, int add_alpha)
{
    PngRead r;
    if (!png_read_open(name, &r, 1) || !png_read_colour_body(&r, add_alpha)) {
        png_read_discard(&r);
        return 0;
    }
    png_read_close(&r);
    text_append_sidecar(&r.sink, name);
    int flags = 0;
    if (r.text.data && strstr(r.text.data, "[mip_max_alpha]"))
        flags |= MIP_MAX_ALPHA;
    if (r.text.data && strstr(r.text.data, "[mip_custom]"))
        flags |= MIP_CUSTOM;
    int h = r.height;
    if (!(flags & MIP_CUSTOM)) {
        mipmap_build(r.pixels, r.width, h, r.channels, flags);
    } else if ((2 * (size_t)h) % 3 != 0) {
        message_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        mipmap_build(r.pixels, r.width, h, r.channels, flags);
    } else {
        MipChain *chain = png_custom_mips(r.pixels, r.width, h, r.channels, flags & MIP_MAX_ALPHA);
        free(r.pixels);
        r.pixels = chain;
        if (!chain) {
            free(r.text.data);
            return 0;
        }
        h = 2 * h / 3;
    }
    *pixels = r.pixels;
    *width = r.width;
    *height = h;
    *channels = r.channels;
    if (text)
        *text = r.text.data;
    else
        free(r.text.data);
    return 1;
}

int image_read_png(const char *name, MipChain **pixels, int *width, int *height, int *channels,
                   char **text)
{
    return png_read_colour(name, pixels, width, height, channels, text, 0);
}

static int png_read_gray16_body(PngRead *r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 0;
    png_read_info(r->png, r->info);
    png_uint_32 w, h;
    int bit_depth, colour_type;
    png_get_IHDR(r->png, r->info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    if (!image_size_accept((int)w, (int)h))
        return 0;
    r->width = (int)w;
    r->height = (int)h;
    r->channels = 1;
    r->bit_depth = bit_depth;
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
        png_set_expand_gray_1_2_4_to_8(r->png);
    if (bit_depth == 16)
        png_set_swap(r->png);
    // A palette with transparency expands to RGBA: that alpha goes as well.
    if ((colour_type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r->png, r->info, PNG_INFO_tRNS))
        png_set_strip_alpha(r->png);
    if (colour_type & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray(r->png, PNG_ERROR_ACTION_NONE, -1, -1);
    size_t sample = bit_depth == 16 ? 2 : 1;
    // Rows are laid out 2 bytes per sample either way; 8-bit rows are widened after.
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != (size_t)r->width * sample)
        png_error(r->png, "unexpected row size");
    size_t stride = (size_t)r->width * 2;
    r->pixels = (uint8_t *)malloc(stride * r->height);
    if (!r->pixels)
        png_error(r->png, "image too big for memory");
    r->rows = (png_bytep *)xmalloc_array((size_t)r->height, sizeof(png_bytep));
    for (int i = 0; i < r->height; i++)
        r->rows[i] = r->pixels + (size_t)i * stride;
    png_read_image(r->png, r->rows);
    png_read_end(r->png, r->end_info);
    return 1;
}

int image_read_png_gray16(const char *name, uint16_t **values, int *width, int *height)
{
    PngRead r;
    if (!png_read_open(name, &r, 0) || !png_read_gray16_body(&r)) {
        png_read_discard(&r);
        return 0;
    }
    png_read_close(&r);
    if (r.bit_depth < 16)
        for (int y = 0; y < r.height; y++) {
            uint8_t *row = r.pixels + (size_t)y * r.width * 2;
            for (int x = r.width - 1; x >= 0; x--) {
                uint16_t v = (uint16_t)(row[x] * 257);
                memcpy(row + (size_t)x * 2, &v, 2);
            }
        }
    *values = (uint16_t *)(void *)r.pixels;
    *width = r.width;
    *height = r.height;
    free(r.text.data);
    return 1;
}

int image_load_rgba(const char *name, MipChain **pixels, int *width, int *height)
{
    MipChain *chain;
    int w, h, channels;
    // An RGB image is widened as it is read, every pixel of every level with
    // alpha 255: the levels come out as those of the RGB chain would.
    if (png_read_colour(name, &chain, &w, &h, &channels, nullptr, 1)) {
        *pixels = chain;
        *width = w;
        *height = h;
        return 1;
    }
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return 0;
    char magic[16];
    int ok = 0;
    if (stream_scanf(stream, "%15s", magic) == 1 && (!strcmp(magic, "V6") || !strcmp(magic, "V7")))
        ok = image_read_delta(magic, stream, 4, pixels, width, height);
    stream_close(stream);
    return ok;
}

// What one PNG write owns.
struct PngWrite {
    Stream *stream;
    png_structp png;
    png_infop info;
    png_bytep *rows;
};

static int png_write_body(PngWrite *wr, int width, int height, int bit_depth, int colour_type,
                          const char *text, int transforms)
{
    if (setjmp(png_jmpbuf(wr->png)))
        return 0;
    png_set_write_fn(wr->png, wr->stream, png_stream_write, png_stream_flush);
    png_set_IHDR(wr->png, wr->info, (png_uint_32)width, (png_uint_32)height, bit_depth, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (text) {
        png_text chunk;
        memset(&chunk, 0, sizeof chunk);
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = (png_charp) "Comment";
        chunk.text = (png_charp)text;
        chunk.text_length = strlen(text);
        png_set_text(wr->png, wr->info, &chunk, 1);
    }
    png_set_rows(wr->png, wr->info, wr->rows);
    png_write_png(wr->png, wr->info, transforms, nullptr);
    return 1;
}

// rows[i] is the memory row of file row i.
static int png_write_file(const char *name, const uint8_t *pixels, int width, int height,
                          size_t stride, int bottom_up, int bit_depth, int colour_type,
                          const char *text, int transforms)
{
    if (!image_size_valid(width, height) || !pixels)
        return 0;
    PngWrite wr;
    memset(&wr, 0, sizeof wr);
    wr.stream = stream_open(name, "wb");
    if (!wr.stream)
        return 0;
    int ok = 0;
    wr.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_log_error, png_log_warning);
    if (wr.png)
        wr.info = png_create_info_struct(wr.png);
    if (wr.png && wr.info) {
        wr.rows = (png_bytep *)xmalloc_array((size_t)height, sizeof(png_bytep));
        for (int i = 0; i < height; i++)
            wr.rows[i] = (png_bytep)pixels + (size_t)(bottom_up ? height - 1 - i : i) * stride;
        ok = png_write_body(&wr, width, height, bit_depth, colour_type, text, transforms);
    }
    if (wr.png)
        png_destroy_write_struct(&wr.png, wr.info ? &wr.info : nullptr);
    free(wr.rows);
    stream_close(wr.stream);
    return ok;
}

int image_write_png_gray16(const char *name, const uint16_t *values, int width, int height)
{
    return png_write_file(name, (const uint8_t *)values, width, height, (size_t)width * 2, 0, 16,
                          PNG_COLOR_TYPE_GRAY, nullptr, PNG_TRANSFORM_SWAP_ENDIAN);
}

int image_write_png_rgb(const char *name, const uint8_t *rgb, int width, int height)
{
    return png_write_file(name, rgb, width, height, (size_t)width * 3, 1, 8, PNG_COLOR_TYPE_RGB,
                          nullptr, PNG_TRANSFORM_IDENTITY);
}

int image_write_png(const char *name, const uint8_t *pixels, int width, int height, int channels,
                    const char *text)
{
    if (channels != 3 && channels != 4)
        return 0;
    return png_write_file(name, pixels, width, height, (size_t)width * channels, 0, 8,
                          channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, text,
                          PNG_TRANSFORM_IDENTITY);
}
