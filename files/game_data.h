// Start-up services: the game-data check and the working-set update.
#pragma once

#include <cstdint>

#define GAME_DATA_ARCHIVE "zzzz.saf"
#define GAME_DATA_DIGEST_BYTES 1048576

// The first-MiB digest of the archive the game was built with (40 hex digits).
// Made by the data build from the archive it packs, so a rebuilt data set always
// passes the check; it lives outside the game library, so the data tools can link
// the library before the data exists.
extern const char g_data_digest_hex[];

// Points the log at the home folder's "lastlog.txt" and looks for the search
// folder whose "zzzz.saf" has the first-MiB digest the game was built with.
int game_data_check();
// The same with the digest (40 hex digits) given by the caller.
int game_data_check_digest(const char *expected_hex);

// The working-set range for total physical memory p (bytes, saturated at
// 0xFFFFFFFF): 0 when p is below 64 MiB, else 1 and the range.
int working_set_range(uint32_t physical, uint32_t *minimum, uint32_t *maximum);
void working_set_update();
