// How the game hands the client its race start: the server's track is chosen
// (it is a listed folder, checked on arrival) and the race starts with the
// server's time limit and laps and no robots.
#include "game/net_client.h"

#include "game/menu_bike_setup.h"

#include "game/settings.h"
#include "game/shell.h"

void net_game_race_start(int time_limit_ticks, int laps)
{
    if (!g_server_track || !g_race_start)
        return;
    int index = track_list_find(g_server_track);
    if (index < 0)
        return;
    g_cfg_track.index = index;
    g_race_start(0, 0, time_limit_ticks, laps, 0.0f);
}

void net_client_install()
{
    g_net_tick = net_tick;
    g_net_race_start = net_game_race_start;
    g_net_info_editing = rider_info_editing;
}
