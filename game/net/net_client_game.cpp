// How the game hands the client its race start: the race starts on the
// server's track (a listed folder, checked on arrival) with the server's time
// limit, laps and start tick and the riders it described, and no robots.
#include "game/net/net_client.h"

#include "game/menu/menu_bike_setup.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"

void net_game_race_start(int time_limit_ticks, int laps)
{
    if (!g_server_track || track_list_find(g_server_track) < 0)
        return;
    // No robots ride a server's race, so their skill does not matter.
    race_start(g_entry_kind, 0, g_cfg_record.index, time_limit_ticks, laps, 0);
}

void net_client_install()
{
    g_net_tick = net_tick;
    g_net_race_start = net_game_race_start;
    g_net_info_editing = rider_info_editing;
}
