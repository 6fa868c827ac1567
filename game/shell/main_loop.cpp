// The main loop: one frame drawn for the current view, then the simulation
// ticks owed, each taking the input events stamped up to its own time.
#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "bike/physics/world.h"
#include "editor/editor_view.h"
#include "files/services.h"
#include "game/shell/bindings.h"
#include "game/view/camera.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/globals.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/race_clock.h"
#include "platform/open_devices.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "ui/screen.h"
#include "game/hud/hud.h"
#include "game/menu/menu.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/run_options.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "game/view/views.h"
#include "game/view/world.h"
#include "platform/vesk.h"
#include "render/text.h"
#include "terrain/heightfield.h"
#include "terrain/terrain.h"
#include "track/cameras.h"
#include "track/timing_gates.h"
#include "ui/widgets.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Runs the game: each pass of main_loop_run settles the view mode, draws one frame, updates the
// sound, measures or paces the time step, then runs the ticks that step owes. A tick takes input
// through main_loop_event, turns held bindings into control sums, steers the rider or the
// spectator's camera, and ends in the net and race ticks. The globals here are shared with menu,
// network and view code, so any event or tick may change the view, viewed slot or menu, and the
// loop reads them afresh. The function pointers are tested for null before use.
int g_view_mode = VIEW_FIRST_PERSON;
int g_viewed_slot;
int g_quit;
int g_menu_screen = -1;
int g_paused;
int g_tv_camera = -1;
uint32_t g_frame_histogram[8];
// Starts above the 0.125 s cap on an ordinary offline step, so the first such frame replaces it.
double g_min_frame_dt = 1.0;
double g_max_frame_dt;
int g_frame_count;
double g_startup_time;

RaceStartFunction g_race_start = race_start_lineup;
ViewDrawFunction g_view_draw = views_draw;
void (*g_hud_draw)(int slot) = hud_draw;
void (*g_overlays_draw)(int slot) = overlays_draw;
void (*g_menu_draw)();
void (*g_menu_handle_event)(int code);
void (*g_net_tick)();

uint8_t *frame_read_rgb(int width, int height);
extern int g_video_mode;
void startup_cursor_read();
extern FILE *g_record_audio_file;

static int track_loaded()
{
    // An empty name is what the loop takes as no track; view_mode_fix then forces the title view.
    return g_track_name[0] != 0;
}

static int viewed_is_local()
{
    // The range test comes before the array read, so a slot of -1 or MAX_RIDERS counts as not
    // local.
    int v = g_viewed_slot;
    return v >= 0 && v < MAX_RIDERS && g_rider_kind[v] == RIDER_LOCAL;
}

// Online before joining the race: riding about without collisions.
static int net_warmup()
{
    return g_net_socket >= 0 && g_net_joined_race == MAX_RIDERS;
}

static double clock_now()
{
    int seconds = 0, microseconds = 0;
    vesk_time(&seconds, &microseconds);
    // Needs a double: a float near 100000 seconds moves in steps of about 0.008 s, too coarse to
    // time a frame.
    return seconds + microseconds * 1e-6;
}

static void sleep_for(double seconds)
{
    int whole = (int)seconds;
    // The added microsecond makes up for the fraction the cast drops, so the sleep asked for is
    // not shorter than wanted. For 0.0025 s it asks for 0 s and about 2501 microseconds.
    vesk_sleep(whole, (int)((seconds - whole) * 1e6) + 1);
}

// A line of shadowed white across the screen, on a line of a 30-line projection,
// whose lines start at the left edge of the screen.
void screen_line_centred(int line, const char *text)
{
    text_lines_begin(30);
    glTranslatef(0, -(float)line, 0);
    // With 30 units down the screen, the width in the same units is 30 times the aspect ratio: 40
    // for a 4:3 view.
    text_draw_centred_shadowed(1, 1, 1, 1, 0, 30 * g_view_tan_x / g_view_tan_y, text);
    menu_end();
}

static int key_is(int binding, int code)
{
    // Key code 0 marks an unbound action; without the first test an event with code 0 would set
    // off every unbound one.
    return g_key_bindings[binding].key_code != 0 && g_key_bindings[binding].key_code == code;
}

// Prev/Next: moves the viewed rider along the standings.
static void viewed_step(int step)
{
    if (viewed_is_local() && !g_cfg_spy && !net_warmup())
        return;
    // A viewed slot missing from the standings starts one past the end, so either direction lands
    // on the last place after clamping.
    int p = g_standings_count;
    for (int i = 0; i < g_standings_count; i++)
        if (g_standings[i].slot == g_viewed_slot)
            p = i;
    if (g_standings_count <= 0)
        return;
    g_viewed_slot = g_standings[viewed_position_step(p, step, g_standings_count)].slot;
}

// Offers one event to its takers in a fixed order: close box, key rebinding, Esc and console, the
// open menu, the editor, then the game's own keys. Each taker returns once it has used the event,
// so moving a branch changes who wins a shared key.
void main_loop_event(int code, int pressed)
{
    // The window's close box: the orderly shutdown, which writes the settings;
    // with unsaved track edits the exit screen first, so its warning is seen.
    if (code == EVENT_CLOSE) {
        if (g_menu_handle_event && g_editor_enabled && g_terrain && (g_terrain->change_flags & TERRAIN_UNSAVED) &&
            g_menu_screen != MENU_EXIT)
            menu_open(MENU_EXIT);
        else
            g_quit = 1;
        return;
    }
    menu_input_event_taken();
    menu_pointer_button(code, pressed);
    // Runs ahead of the returns below, so the bindings see a key's release even when a menu or the
    // editor takes the event.
    bindings_key_event(code, pressed);
    if (g_binding_watch) {
        // While a key is being chosen for a binding, releases are swallowed too, and Esc is passed
        // along so the watch can tell it apart.
        if (pressed)
            binding_watch_key(g_window, code, g_menu_keys[MENU_KEY_ESC]);
        return;
    }
    // Without menus installed Esc opens nothing.
    int have_menus = g_menu_handle_event != nullptr;
    if (have_menus && pressed && menu_key_is(code, MENU_KEY_ESC)) {
        if (g_menu_screen < 0) {
            menu_open(MENU_MAIN);
        } else {
            menu_open(MENU_NONE);
            // The Esc that closed a menu is spent: -1 keeps it from reaching a menu handler or
            // matching the game keys below.
            code = -1;
        }
    } else if (have_menus && pressed && g_menu_screen < 0 && g_view_mode != VIEW_EDITOR &&
               key_is(BINDING_CONSOLE, code)) {
        menu_open(MENU_CONSOLE);
        return;
    }
    if (g_menu_screen >= 0 && have_menus) {
        if (pressed && code != -1 && menu_event_passes(code)) {
            // The handler may unload the track, so the view drops to the title at once instead of
            // waiting for the next frame.
            g_menu_handle_event(code);
            if (!track_loaded())
                g_view_mode = VIEW_TITLE;
        }
        return;
    }
    // The editor takes what it consumes first; Tab and the rest go on below.
    if (g_view_mode == VIEW_EDITOR && g_editor.open && editor_event(code, pressed))
        return;
    if (!pressed || g_view_mode == VIEW_TITLE)
        return;
    if (key_is(BINDING_PAUSE, code) && !g_connect_address) {
        g_paused = !g_paused;
    } else if (key_is(BINDING_STEP, code) && g_paused) {
        // Runs one tick directly, since the tick loop skips race_tick for as long as the pause
        // lasts.
        race_tick();
    } else if (code == 9) {
        // Code 9 is Tab. The result may not suit the viewed rider: with a local rider chase leads
        // to TV, which view_mode_fix turns back into first person before the next frame.
        int next = view_mode_next(g_view_mode, g_editor_enabled);
        if (g_view_mode == VIEW_EDITOR && next != VIEW_EDITOR)
            editor_view_leave();
        g_view_mode = next;
    } else if (key_is(BINDING_REWIND, code)) {
        demo_seek(-1);
    } else if (key_is(BINDING_SKIP, code)) {
        demo_seek(1);
    } else if (key_is(BINDING_PREV, code)) {
        viewed_step(-1);
    } else if (key_is(BINDING_NEXT, code)) {
        viewed_step(1);
    } else if (key_is(BINDING_SCREENSHOT, code) && g_view_mode != VIEW_EDITOR) {
        screenshot_take();
    } else if (code >= '0' && code <= '9') {
        // Key 0 gives -1, the starting value; with four cameras, key 3 gives index 2 and key 9
        // gives the last, 3.
        g_tv_camera = tv_camera_from_digit(code - '0', g_track_cameras.count);
    }
}

static void frame_draw(const RunOptions *options, int *record_video)
{
    Surface *surface = vesk_gl_begin_frame(g_window);
    // Without a surface nothing is drawn and no frame is ended, but the loop still runs its ticks.
    if (!surface)
        return;
    g_view_width = surface->width;
    g_view_height = surface->height;
    // In video mode 1 the configured resolution follows the surface, so a resized window updates
    // the settings.
    if (g_video_mode == 1) {
        g_cfg_xres = surface->width;
        g_cfg_yres = surface->height;
    }
    perspective_set((float)g_view_width, (float)g_view_height, (float)g_cfg_field_of_view.value);
    int v = g_viewed_slot;
    if (g_view_mode == VIEW_TITLE || !g_view_draw) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        loading_screen("");
    } else {
        g_view_draw(g_view_mode, v);
        // The director follows a remote rider: say whom.
        if (g_view_mode == VIEW_TV && options->show_hud && g_tv_director && v >= 0 && v < MAX_RIDERS &&
            g_rider_kind[v] == RIDER_REMOTE && g_entry[v].name && g_entry[v].name[0])
            screen_line_centred(29, g_entry[v].name);
    }
    if (g_view_mode != VIEW_TITLE && g_view_mode != VIEW_EDITOR && options->show_hud && g_hud_draw &&
        g_view_mode != VIEW_TV)
        g_hud_draw(v);
    if (options->show_hud && g_overlays_draw)
        g_overlays_draw(v);
    // Read after the HUD and overlays but before the pause, warmup and menu text, so those three
    // stay out of the recording. It must also come before the frame is ended. A frame that can't
    // be read is skipped, while a failed write stops recording for good.
    if (*record_video && !g_paused && g_view_mode != VIEW_TITLE) {
        uint8_t *rgb = frame_read_rgb(g_view_width, g_view_height);
        if (rgb && !video_frame_write(stdout, rgb, g_view_width, g_view_height)) {
            vesk_log("Video output closed; recording stops\n");
            *record_video = 0;
        }
        free(rgb);
    }
    if (g_paused && options->show_paused)
        screen_line_centred(2, "Paused");
    if (viewed_is_local() && net_warmup())
        screen_line_centred(29, "Warmup mode - collisions disabled");
    if (g_menu_draw)
        g_menu_draw();
    if (options->glfinish)
        glFinish();
    if (!vesk_gl_end_frame(g_window))
        g_quit = 1;
}

void main_loop_run(const RunOptions *options)
{
    g_editor_view_draw = editor_draw;
    // A copy, because the options are const and a failed write must be able to switch recording
    // off.
    int record_video = options->record_video;
    for (int k = 0; k < 3; k++)
        g_chase_center[k] = options->chase_center[k];
    double last_time = clock_now();
    // sim_target is the game time owed and sim_time the time already ticked. Both live across
    // frames, so the part of a tick run too early is taken off the next frame's share.
    double sim_target = 0, sim_time = 0;
    int pace_rate = vesk_gl_frame_pace_rate(g_window);
    if (pace_rate > 0)
        vesk_log("Swaps are not tied to the display: frames paced to %d Hz\n", pace_rate);
    while (!g_quit) {
        int v = g_viewed_slot;
        int has_bike = v >= 0 && v < MAX_RIDERS && g_bikes[v] != nullptr;
        // Settled before each draw, because the last frame's events and ticks may have changed the
        // track, the viewed slot or its bike.
        g_view_mode = view_mode_fix(g_view_mode, track_loaded(), viewed_is_local(), has_bike);

        frame_draw(options, &record_video);
        if (++g_frame_count == 1)
            vesk_log("First frame %.3f s after start\n", clock_now() - g_startup_time);
        if (g_quit)
            break;
        // The engines are heard from the camera of the frame just drawn.
        if (g_view_mode != VIEW_TITLE) {
            // This local hides the function menu_open within its block; the one in the tick loop
            // does the same.
            int menu_open = g_menu_screen >= 0 && g_menu_handle_event;
            EngineListener listener;
            camera_listener(g_camera_position, g_camera_matrix, g_listener_velocity, &listener);
            float master = engine_sound_master_gain(g_paused, g_view_mode == VIEW_EDITOR, menu_open, viewed_is_local());
            engine_sounds_update_all(master, g_viewed_slot, &listener, rider_is_ghost);
        }
        if (g_audio)
            vesk_audio_update(g_audio);

        double now = clock_now();
        double measured = now - last_time;
        // Counts the time before any sleep below, so the histogram shows the work of a frame and
        // not its pacing.
        g_frame_histogram[frame_histogram_bin(measured)]++;
        if (options->lock_fps > 0 && !g_connect_address) {
            double frame = 1.0 / options->lock_fps;
            // At 50 frames per second, a frame that took 0.012 s sleeps 0.008 s. One that took
            // 0.03 s doesn't sleep, yet still advances the game by 0.02 s, so the game then runs
            // slower than the clock.
            if (measured >= 0 && measured < frame) {
                double rest = frame - measured;
                vesk_sleep((int)rest, (int)((rest - (int)rest) * 1e6));
                now = clock_now();
            }
        } else if (!options->warp || g_connect_address) {
            // At most a frame a tick; and where the swaps do not wait for the
            // display, at most a frame a refresh, as the swaps would have.
            now = frame_pace(last_time, frame_pace_period(vesk_gl_frame_pace_rate(g_window)), clock_now, sleep_for);
            // Measured again so that the step includes the time spent waiting.
            measured = now - last_time;
        }
        // Online, both switches are passed as 0, so a client follows the real clock.
        double dt = frame_dt_offline(measured, g_connect_address ? 0 : options->lock_fps,
                                     g_connect_address ? 0 : options->warp);
        if (dt < g_min_frame_dt)
            g_min_frame_dt = dt;
        if (dt > g_max_frame_dt)
            g_max_frame_dt = dt;
        g_clock += dt;
        sim_target += dt;
        last_time = now;
        startup_cursor_read();
        menu_input_frame_begin();
        if (g_menu_handle_event)
            menu_pointer_step();

        // Runs ticks until the simulation has caught up. With 2.5 ticks owed, three run, for times
        // 1.5 and 0.5 ticks before now and 0.5 after it; the next frame then owes half a tick
        // less.
        while (sim_time < sim_target) {
            sim_time += TICK_SECONDS;
            double t = now - (sim_target - sim_time);
            int code = 0, pressed = 0;
            for (;;) {
                int got;
                // The last tick owed takes everything still queued. Earlier ones stop at their own
                // time, so a key pressed midway through a slow frame acts on the tick it belongs
                // to.
                if (t >= now) {
                    got = vesk_event_next(g_window, &code, &pressed);
                } else {
                    int seconds = (int)floor(t);
                    got = vesk_event_next_until(g_window, &code, &pressed, seconds, (int)((t - seconds) * 1e6));
                }
                if (!got)
                    break;
                main_loop_event(code, pressed);
            }
            float sums[CONTROL_COUNT] = {};
            bindings_tick(sums);
            // Read after the events, which may just have opened or closed a menu.
            int menu_open = g_menu_screen >= 0 && g_menu_handle_event;
            // Offline, an open menu holds the race of a local rider. sim_time has already moved
            // on, so the held ticks are dropped and not run in a burst when the menu closes.
            if (viewed_is_local() && menu_open && !g_connect_address)
                continue;
            if (g_view_mode == VIEW_EDITOR) {
                if (!menu_open && g_editor.open)
                    editor_update();
                // Offline the race stands still while the track is edited.
                if (!g_connect_address)
                    continue;
            }
            if (!menu_open && g_view_mode != VIEW_EDITOR && g_view_mode != VIEW_TITLE && viewed_is_local() &&
                g_bikes[g_viewed_slot])
                controls_local_rider(g_bikes[g_viewed_slot], sums);
            // The spectator's cameras: the chase offset, and the TV camera's aim and flight.
            if (!menu_open && !viewed_is_local() && g_view_mode == VIEW_CHASE)
                spectator_chase_control(sums);
            if (!menu_open && !viewed_is_local() && g_view_mode == VIEW_TV)
                tv_camera_control(g_viewed_slot, sums, g_paused);
            if (g_connect_address) {
                // A networked race can't be held by one player, so a pause left from before is
                // cleared ahead of the race tick.
                g_paused = 0;
                if (g_net_tick)
                    g_net_tick();
                if (!track_loaded())
                    g_view_mode = VIEW_TITLE;
            }
            if (!g_paused && g_view_mode != VIEW_TITLE) {
                race_tick();
                // Read back once per race tick, so the recorded sound keeps step with game time
                // and not with the frame rate. Two bytes are written per audio frame.
                const unsigned char *block =
                    g_record_audio_file && g_audio ? vesk_audio_mix_readback(g_audio) : nullptr;
                if (block)
                    fwrite(block, 1, 2 * (size_t)options->audio_frames_per_tick, g_record_audio_file);
            }
        }

        // The warp restart: the next race once the leader has done its laps.
        if (options->warp && g_view_mode != VIEW_TITLE && g_standings_count > 0 && g_race_start) {
            int laps = warp_leader_laps(g_standings[0].gates_passed, g_first_lap_gate_count, g_lap_gate_count);
            if (laps >= g_laps && g_laps > 0) {
                // Everyone moves one place along the grid for the next race.
                int last = g_lineup[MAX_RIDERS - 1];
                // The last entry is saved first because the shift overwrites it: a, b, c becomes
                // c, a, b. The ranges overlap, which memmove allows.
                memmove(&g_lineup[1], &g_lineup[0], (MAX_RIDERS - 1) * sizeof g_lineup[0]);
                g_lineup[0] = last;
                g_race_start(0, 0, (int32_t)(g_cfg_minutes.value * 60 / TICK_SECONDS), (int32_t)g_cfg_laps.value,
                             (float)g_cfg_skill.index);
            }
        }
        if (g_view_mode != VIEW_TITLE) {
            if (g_terrain && track_loaded())
                terrain_update(g_terrain);
            // At most one message goes per frame and the deadline then moves on 5 s, so a stack of
            // three clears one at a time in game time.
            if (g_clock > g_message_until && g_message_count > 0) {
                g_message_count--;
                g_message_until = g_clock + 5;
            }
        }
    }
    vesk_log("Main loop: %d frames, %d ticks\n", g_frame_count, (int)g_tick);
}
