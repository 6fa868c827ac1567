/*
 * Finds out whether a search folder holds the expected game archive and asks the host for a
 * working-set range that suits the machine's memory. The check first creates search folder 0 and
 * names the log file in it, then hashes the start of the archive in each search folder until one
 * digest matches. The working-set half is independent of it: the range is worked out without
 * touching the host, then handed over.
 */
#include "files/game_data.h"
#include "files/paths.h"
#include "files/ripemd160.h"
#include "platform/host/host.h"
#include "platform/vesk_core.h"

#include <cstdio>
#include <cstring>

int game_data_check()
{
    return game_data_check_digest(g_data_digest_hex);
}

int game_data_check_digest(const char *expected_hex)
{
    const char *home = search_folder(0);
    // The folder has to exist before the log is pointed into it.
    if (home) {
        path_create_folders(home);
        char naming[1024];
        snprintf(naming, sizeof naming, "VESK_LOGFILE=%slastlog.txt", home);
        vesk_log("%s", naming);
    }
    for (int i = 0; search_folder(i); i++) {
        char path[1024];
        snprintf(path, sizeof path, "%s" GAME_DATA_ARCHIVE, search_folder(i));
        FILE *file = fopen(path, "rb");
        if (!file)
            continue;
        Ripemd160Context context;
        ripemd160_init(&context);
        size_t left = GAME_DATA_DIGEST_BYTES;
        unsigned char piece[256];
        // A file shorter than the limit ends the loop early and is judged by the digest of the
        // bytes it has.
        while (left > 0) {
            size_t got = fread(piece, 1, sizeof piece, file);
            if (got == 0)
                break;
            if (got > left)
                got = left;
            ripemd160_update(&context, piece, got);
            left -= got;
        }
        fclose(file);
        ripemd160_final(&context);
        if (digest_matches_hex(expected_hex, context.digest))
            return 1;
    }
    return 0;
}

int working_set_range(uint32_t physical, uint32_t *minimum, uint32_t *maximum)
{
    if (physical < 67108864u)
        return 0;
    // With 256 MiB, 268435456 - 33554432 gives 234881024 for both bounds; from 2 GiB upwards they
    // stay at 1073741824 and 2113929216. The 64 MiB floor above keeps the subtraction from
    // wrapping.
    uint32_t top = physical < 2147483648u ? physical : 2147483648u;
    *maximum = top - 33554432u;
    *minimum = *maximum < 1073741824u ? *maximum : 1073741824u;
    return 1;
}

void working_set_update()
{
    uint64_t bytes = host_physical_memory();
    // A plain 32-bit cast of 16 GiB would give 0.
    uint32_t physical = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)bytes;
    uint32_t minimum, maximum;
    if (!working_set_range(physical, &minimum, &maximum)) {
        vesk_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    vesk_log("Setting working set range to %u - %u\n", minimum, maximum);
    if (host_set_working_set(minimum, maximum))
        vesk_log("Working set successfully updated\n");
    else
        vesk_log("Working set update failed\n");
}
