// Korvale's entry point. The game's start-up grows here as its layers arrive;
// for now it sets up the home folder and the log and says what it is.
#include "files/paths.h"
#include "files/services.h"
#include "platform/vesk.h"

#include <cstdio>

int main(int, char **)
{
    const char *home = search_folder(0);
    if (home) {
        path_create_folders(home);
        vesk_log("VESK_LOGFILE=%.1000slastlog.txt", home);
    }
    message_ring_clear();
    printf("Korvale: home folder %s, data folder %s\n", home ? home : "(none)",
           search_folder(1) ? search_folder(1) : "(none)");
    vesk_log("Korvale starting\n");
    vesk_log(nullptr);
    return 0;
}
