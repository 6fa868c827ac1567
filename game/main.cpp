// Korvale's entry point. The game's start-up grows here as its layers arrive;
// for now it checks the game data, sets up the log and says what it is.
#include "files/game_data.h"
#include "files/paths.h"
#include "files/services.h"
#include "platform/vesk.h"

#include <cstdio>

int main(int, char **)
{
    // The check also creates the home folder and points the log at it.
    if (!game_data_check()) {
        vesk_message_box("Problem starting Korvale", "Can't find game data\n");
        return 0;
    }
    message_ring_clear();
    const char *home = search_folder(0);
    printf("Korvale: home folder %s, data folder %s\n", home ? home : "(none)",
           search_folder(1) ? search_folder(1) : "(none)");
    vesk_log("Korvale starting\n");
    vesk_log(nullptr);
    return 0;
}
