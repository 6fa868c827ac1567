/*
 * Hashes the stock shape files into one RIPEMD-160 digest and compares its hex text with the
 * expected one, leaving the result in g_stock_shapes_ok.
 */
#include "game/shell/stock_shapes.h"

#include "files/ripemd160.h"
#include "files/stream.h"
#include "game/globals.h"

#include <cstring>

// One hash runs through all the files, so their order here is part of the digest.
const char *const STOCK_SHAPE_FILES[STOCK_SHAPE_COUNT] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp"};

void stock_shapes_digest(char hex[41])
{
    Ripemd160Context context;
    ripemd160_init(&context);
    for (const char *name : STOCK_SHAPE_FILES) {
        Stream *stream = stream_open(name, "rb");
        // A file that does not open adds no bytes; the rest are still hashed.
        if (!stream)
            continue;
        char piece[1024];
        size_t got;
        while ((got = stream_read(stream, piece, sizeof piece)) > 0)
            ripemd160_update(&context, piece, got);
        stream_close(stream);
    }
    ripemd160_final(&context);
    digest_to_hex(context.digest, hex);
}

int stock_shapes_check_digest(const char *expected_hex)
{
    char hex[41];
    stock_shapes_digest(hex);
    // A null expected text counts as a mismatch and never reaches strcmp.
    g_stock_shapes_ok = expected_hex && strcmp(hex, expected_hex) == 0;
    return g_stock_shapes_ok;
}

int stock_shapes_check()
{
    return stock_shapes_check_digest(g_stock_shapes_expected);
}
