/*
 * Holds the data digest as a constant string taken from a macro.
 */
#include "files/game_data.h"

#include "kv_archive_digest.h"

const char g_data_digest_hex[] = KV_DATA_DIGEST;
