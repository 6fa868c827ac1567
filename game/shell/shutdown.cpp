// Shutdown: everything taken down in a fixed order and the settings written back.
#include "bike/physics/bike.h"
#include "bike/physics/world.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "bike/autopilot/gates.h"
#include "platform/open_devices.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "game/net/net_client.h"
#include "game/net/net_socket.h"
#include "game/race/race.h"
#include "game/shell/run_options.h"
#include "game/shell/settings.h"
#include "game/race/series.h"
#include "game/shell/shell.h"
#include "platform/vesk.h"
#include "render/texture.h"
#include "track/track_load.h"

#include <ode/ode.h>
#include <cstdio>

extern FILE *g_record_audio_file;
void startup_axes_close();

void shutdown_run(const RunOptions *)
{
    // The server hears the goodbye once; the socket closes with it.
    net_leave();
    series_standings_update();
    // What the computer riders learned on this track is kept for the next run.
    race_lines_keep();
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
    vesk_log("Deallocating bikes\n");
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        engine_sound_slot_free(slot);
        if (g_bikes[slot])
            bike_destroy(g_bikes[slot]);
        g_bikes[slot] = nullptr;
    }
    g_standings_count = 0;
    vesk_log("Finished deallocating bikes\n");
    // A recording only gets its name when it is closed.
    demo_play_close();
    g_demo_header.rider_count = 0;
    demo_record_stop();
    if (g_loaded_track_name && g_loaded_track_name[0])
        track_unload();
    g_track_name[0] = 0;
    if (g_world)
        physics_world_destroy();
    startup_axes_close();
    if (g_audio) {
        vesk_audio_close(g_audio);
        g_audio = nullptr;
    }
    if (g_record_audio_file) {
        fclose(g_record_audio_file);
        g_record_audio_file = nullptr;
    }
    if (g_window) {
        vesk_gl_window_close(g_window);
        g_window = nullptr;
    }
    engine_tables_free();
    config_write();
    series_free_all();
    skin_lists_free();
    track_list_free();
    demo_list_free();
    video_mode_list_free();
    vesk_log(nullptr);
    udp_cleanup();
    vesk_sleep(1, 0);
}
