// Start-up services: the game-data check and the working-set update.
#pragma once

#include <cstdint>

#define GAME_DATA_ARCHIVE "zzzz.saf"
#define GAME_DATA_DIGEST_BYTES 1048576

// Points the log at the home folder's "lastlog.txt" and looks for the search
// folder whose "zzzz.saf" has the first-MiB digest the game was built with.
int game_data_check();
// The same with the digest (40 hex digits) given by the caller.
int game_data_check_digest(const char *expected_hex);

// The working-set range for total physical memory p (bytes, saturated at
// 0xFFFFFFFF): 0 when p is below 64 MiB, else 1 and the range.
int working_set_range(uint32_t physical, uint32_t *minimum, uint32_t *maximum);
void working_set_update();
