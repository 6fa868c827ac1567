// The stock collision shapes every bike collides with must be the ones the game
// was built with, or races against other machines would not agree.
#pragma once

#define STOCK_SHAPE_COUNT 7

extern const char *const STOCK_SHAPE_FILES[STOCK_SHAPE_COUNT];
// The data build's digest of those files (40 hex digits), linked in from it.
extern const char g_stock_shapes_expected[];

// RIPEMD-160 over the seven files in order, as 40 lower-case hex digits; a file
// that cannot be opened adds nothing.
void stock_shapes_digest(char hex[41]);
// Sets g_stock_shapes_ok to whether the digest equals expected_hex, and returns it.
int stock_shapes_check_digest(const char *expected_hex);
// The same against the built-in digest.
int stock_shapes_check();
