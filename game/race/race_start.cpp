// Turning a lineup into a running race: lines saved and forgotten, bikes
// freed, the track (re)loaded, the lines of the robot skill read and thinned,
// one bike per occupied slot placed on the grid, and the clock, standings and
// starting gates reset.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bike/physics/bike.h"
#include "bike/rider/crash.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/physics.h"
#include "bike/autopilot/racing_line.h"
#include "bike/draw/roost.h"
#include "bike/physics/state_history.h"
#include "bike/physics/world.h"
#include "files/game_data.h"
#include "files/services.h"
#include "game/view/camera.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/race/series.h"
#include "game/shell/settings.h"
#include "game/race/standings.h"
#include "platform/vesk_core.h"
#include "platform/vesk_window.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

// The log's control lines: while a race runs a line is no longer committed
// to disk the moment it is written, so a flood of printed lines (a server's
// bad datagrams, chat) cannot hold the race clock up.
#define LOG_FLUSH_ON "\x13" "FLUSH"
#define LOG_FLUSH_OFF "\x13" "NOFLUSH"

// The drawing callbacks are optional. With no begin hook, or when begin hands back no surface,
// nothing is drawn and end is not called, so loading goes on without a screen.
static void loading_show(const char *text)
{
    Surface *surface = g_track_load_screen.begin ? g_track_load_screen.begin() : nullptr;
    if (!surface)
        return;
    g_track_load_screen.draw(surface->width, surface->height, g_cfg_fov, text);
    g_track_load_screen.end();
}

// Empties one slot for reuse. A point_count of 0 is what lines_prune counts as free, and tested
// has to be cleared together with the two sums because prune_prefers divides a sum by it.
void racing_line_forget(RacingLine *line)
{
    racing_line_clear(line);
    line->point_count = 0;
    line->section_ticks = LINE_EMPTY_TICKS;
    line->pair_ticks = LINE_EMPTY_TICKS;
    line->tested = 0;
    line->best_section_ticks = LINE_EMPTY_TICKS;
    line->best_pair_ticks = LINE_EMPTY_TICKS;
    line->sum_section_ticks = 0;
    line->sum_pair_ticks = 0;
    line->cancels = 0;
    line->id = 0;
}

static int section_total(void) { return g_first_lap_section_count + g_lap_section_count; }

static void lines_forget_all(void)
{
    // The section array may not exist yet, for instance before a track has been loaded. Where it
    // does, it holds the first-lap sections followed by the lap sections, so one loop over
    // section_total() covers both.
    if (!g_line_sections)
        return;
    for (int s = 0; s < section_total(); s++)
        for (int l = 0; l < LINES_PER_SECTION; l++)
            racing_line_forget(&g_line_sections[s].lines[l]);
}

// Must run while the old track and the old g_lines_skill are still in place, since both decide
// what is saved and under which name. race_start therefore calls it before it changes either. The
// skill starts at -1, so the first call saves nothing but still empties the lines.
void race_lines_keep(void)
{
    if (!g_loaded_track_name)
        return;
    if (g_lines_skill >= 0 && g_lines_skill <= 2)
        lines_save(LINE_FILE_NAMES[g_lines_skill]);
    lines_forget_all();
}

// Tests each segment of a against each of b and stops at the first crossing, so the cost grows
// with the product of the point counts. Both straddle tests are needed: one segment can reach
// across the endless line through the other and still miss the segment itself. Fewer than two
// points make no segment, so an empty slot crosses nothing.
static int lines_cross(const RacingLine *a, const RacingLine *b)
{
    if (a->point_count < 2 || b->point_count < 2)
        return 0;
    for (int i = 0; i + 1 < a->point_count; i++) {
        const float *a0 = a->points[i].position, *a1 = a->points[i + 1].position;
        for (int j = 0; j + 1 < b->point_count; j++) {
            const float *b0 = b->points[j].position, *b1 = b->points[j + 1].position;
            if (segment_straddles(a0, a1, b0, b1) && segment_straddles(b0, b1, a0, a1))
                return 1;
        }
    }
    return 0;
}

// 1 when line a, with the same crossings as the pick so far, takes its place.
static int prune_prefers(const RacingLine *a, const RacingLine *pick)
{
    if (!a->tested && !pick->tested)
        return a->pair_ticks < pick->pair_ticks;
    if (!a->tested || !pick->tested)
        return a->tested && !pick->tested;
    // Both counts are nonzero here, because the two tests above have returned for every other
    // case, so neither division is by zero.
    return a->sum_section_ticks / a->tested < pick->sum_section_ticks / pick->tested;
}

void lines_prune(void)
{
    if (!g_line_sections)
        return;
    for (int s = 0; s < g_first_lap_section_count; s++) {
        LineSection *section = &g_line_sections[s];
        int count = 0;
        for (int l = 0; l < LINES_PER_SECTION; l++)
            count += section->lines[l].point_count > 0;
        // Each round forgets up to two lines, one for its crossings and one chosen by
        // line_evict_pick. The count drops by 2 even when a pick finds nothing, which guarantees
        // that the loop ends. Starting from 50 it takes four rounds, 50, 48, 46, 44, and stops at
        // 42.
        while (count >= 44) {
            int pick = -1, pick_crossings = 0;
            for (int a = 0; a < LINES_PER_SECTION; a++) {
                int crossings = 0;
                for (int b = 0; b < LINES_PER_SECTION; b++)
                    if (b != a)
                        crossings += lines_cross(&section->lines[a], &section->lines[b]);
                // This skip also protects the tie test below. While pick is -1, pick_crossings is
                // 0, and a line that gets past here has at least 1 crossing, so the tie cannot
                // hold and lines[-1] is not touched.
                if (crossings < 1)
                    continue;
                if (crossings > pick_crossings ||
                    (crossings == pick_crossings && prune_prefers(&section->lines[a], &section->lines[pick]))) {
                    pick = a;
                    pick_crossings = crossings;
                }
            }
            if (pick >= 0)
                racing_line_forget(&section->lines[pick]);
            // Asked after the crossing line has been emptied, so the choice is made from what is
            // left in the section.
            int evict = line_evict_pick(section);
            if (evict >= 0 && evict < LINES_PER_SECTION)
                racing_line_forget(&section->lines[evict]);
            count -= 2;
        }
    }
}

// Puts the bike at the ground height under x and z, then tries again 0.25 higher each time until
// it no longer touches. Returns 0 when the tries run out, with the bike left at the last height
// tried. Without usable terrain the search starts at height 0.
int bike_place_at(Bike *bike, float x, float z, float heading)
{
    const Terrain *t = g_terrain;
    float h = 0;
    if (t && t->heights && t->samples > 0 && t->spacing > 0) {
        // Picks one height sample without interpolating: at a spacing of 2, x = 7.5 gives column
        // 3. Positions off the map are clamped to its edge samples. The lifts below make up for
        // ground that stands higher than the sample.
        int i = (int)(x / t->spacing), j = (int)(z / t->spacing);
        i = i < 0 ? 0 : (i >= t->samples ? t->samples - 1 : i);
        j = j < 0 ? 0 : (j >= t->samples ? t->samples - 1 : j);
        h = t->heights[(int64_t)j * t->samples + i];
    }
    for (int lift = 0; lift < PLACEMENT_MAX_LIFTS; lift++) {
        // The translation is relative, so each try has to start from the reset pose. Otherwise the
        // offsets of the earlier tries would add up. Turning comes before moving so that the bike
        // turns about its own origin.
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 1, 0, heading);
        bike_translate(bike, x, h, z);
        h += 0.25f;
        if (!bike_touches_ground(bike))
            return 1;
    }
    return 0;
}

static const char *skin_path(const GrowArray *paths, int index)
{
    if (index < 0 || index >= paths->count)
        return nullptr;
    // The array stores pointers to strings, so the element's address has to be dereferenced once
    // to get the path.
    return *(const char *const *)grow_array_at(paths, index);
}

// Can be called on an empty slot. The sound was loaded for this bike, so it goes while the bike
// still exists. RIDER_REMOTE is also the kind of an empty slot, so code has to test g_bikes before
// it trusts the kind.
void rider_slot_free(int m)
{
    engine_sound_slot_free(m);
    if (g_bikes[m])
        bike_destroy(g_bikes[m]);
    g_bikes[m] = nullptr;
    g_rider_kind[m] = RIDER_REMOTE;
}

static void bikes_free(void)
{
    vesk_log("Deallocating bikes\n");
    for (int m = 0; m < MAX_RIDERS; m++)
        rider_slot_free(m);
    // The rows name slots whose bikes are now gone. race_start_lineup also reads this count as its
    // result, so a start that gives up before the standings are rebuilt reports failure.
    g_standings_count = 0;
    vesk_log("Finished deallocating bikes\n");
}

// A valid menu choice wins, otherwise the name from the settings is used. The result is unchecked:
// race_start tests it for null and for a valid name.
static const char *chosen_track(void)
{
    int i = g_cfg_track.index;
    if (g_track_dirs && i >= 0 && i < g_track_count)
        return g_track_dirs[i];
    return g_cfg_track_name;
}

// One slot's bike from what its entry asks for; 0 when the slot stays empty.
static int slot_create(int m, int kind, int network, int position, int order[ROBOT_ROSTER_SIZE], int *robots,
                       int *demo_riders)
{
    const char *model = nullptr, *number = nullptr, *rider = nullptr, *helmet = nullptr, *bike_skin = nullptr,
               *wheel = nullptr;
    // When entry is set, the block further down takes model, number and skins from it. Online this
    // holds for the own rider too, so the local bike and skin settings are not used there.
    const RiderEntry *entry = nullptr;
    DemoRider *demo_rider = nullptr;
    int roster_row = -1;
    const char *name = nullptr;
    if (kind == ENTRY_HUMAN && network) {
        g_rider_kind[m] = RIDER_LOCAL;
        entry = &g_entry[m];
    } else if (kind == ENTRY_HUMAN) {
        g_rider_kind[m] = RIDER_LOCAL;
        int b = g_cfg_bike.index;
        model = b >= 0 && b < BIKE_MENU_MODELS ? g_bike_menu_models[b] : g_bike_menu_models[0];
        number = g_cfg_number.buffer;
        rider = skin_path(&g_rider_skin_paths, g_cfg_rider_texture.index);
        helmet = skin_path(&g_helmet_skin_paths, g_cfg_head_texture.index);
        bike_skin = skin_path(&g_skin_paths, g_cfg_bike_texture.index);
        wheel = skin_path(&g_wheel_skin_paths, g_cfg_wheel_texture.index);
        name = string_intern(g_cfg_name.buffer);
    } else if (kind == ENTRY_ROBOT || kind == ENTRY_ROBOT_TWO_STROKE || kind == ENTRY_ROBOT_FOUR_STROKE ||
               kind >= ENTRY_ROSTER) {
        // The roster has one row per robot: further robot slots stay empty.
        roster_row = roster_pick(order, *robots, kind);
        if (roster_row < 0) {
            g_rider_kind[m] = RIDER_REMOTE;
            return 0;
        }
        g_rider_kind[m] = RIDER_COMPUTER;
        const RobotRosterEntry *row = &g_robot_roster[roster_row];
        model = row->model;
        number = row->number;
        rider = row->rider_texture;
        helmet = row->helmet_texture;
        bike_skin = row->bike_texture;
        wheel = row->wheel_texture;
        name = string_intern("Roborider");
    } else if (kind == ENTRY_NETWORK) {
        g_rider_kind[m] = RIDER_REMOTE;
        entry = &g_entry[m];
    } else if (g_demo_in && *demo_riders < g_demo_header.rider_count) {
        g_rider_kind[m] = RIDER_REMOTE;
        // The demo rider is counted as soon as it is taken, even if its bike then fails, so the
        // next free slot goes on to the next recorded rider instead of trying this one again.
        demo_rider = &g_demo_header.riders[*demo_riders];
        *demo_riders += 1;
        model = demo_rider->model;
        number = demo_rider->number;
        rider = demo_texture_accept(demo_rider->rider_texture);
        helmet = demo_texture_accept(demo_rider->helmet_texture);
        bike_skin = demo_texture_accept(demo_rider->bike_texture);
        wheel = demo_texture_accept(demo_rider->wheel_texture);
        name = demo_rider->name;
    } else {
        g_rider_kind[m] = RIDER_REMOTE;
        return 0;
    }
    if (entry) {
        // The server names the skins: only the game's own files may be loaded.
        model = entry->bike;
        number = entry->number;
        rider = demo_texture_accept(entry->rider_texture);
        helmet = demo_texture_accept(entry->helmet_texture);
        bike_skin = demo_texture_accept(entry->bike_texture);
        wheel = demo_texture_accept(entry->wheel_texture);
    }
    if (!model || !model[0]) {
        g_rider_kind[m] = RIDER_REMOTE;
        return 0;
    }
    // Renames a model through the alias table; a name not listed passes unchanged. The comparison
    // is always with the original name, so aliases do not chain, and if two rows match the later
    // one wins.
    const char *alias = model;
    for (int i = 0; i < MODEL_ALIAS_COUNT; i++)
        if (strcmp(model, g_model_aliases[i][0]) == 0)
            alias = g_model_aliases[i][1];
    Bike *bike = bike_create(alias, m, number, rider, helmet, bike_skin, wheel);
    if (!bike) {
        g_rider_kind[m] = RIDER_REMOTE;
        return 0;
    }
    g_bikes[m] = bike;
    // The ticker, the HUD plate and the demo header show the rider by name.
    if (!entry)
        g_entry[m].name = name;
    // A recorded rider's slot can differ from its place in the demo header: with a human in slot
    // 0, the header's rider 0 lands in slot 1.
    if (demo_rider)
        demo_rider->slot = m;
    engine_sound_slot_load(m, bike, bike_skin);
    float x, z, heading;
    grid_position(position, &x, &z, &heading);
    if (!bike_place_at(bike, x, z, heading))
        vesk_log("Bike %d could not be placed clear of the ground\n", m);
    // Read after placement, so that the lifts are included. false_start_rule measures from this
    // point and penalises a bike that gets 3 units away before the start.
    if (g_rider_kind[m] == RIDER_LOCAL) {
        const dReal *p = dBodyGetPosition(bike_get_chassis_body(bike));
        g_start_position[0] = (float)p[0];
        g_start_position[1] = (float)p[1];
        g_start_position[2] = (float)p[2];
        g_false_start_ticks = 0;
    }
    if (g_rider_kind[m] == RIDER_REMOTE) {
        // Replayed and remote riders follow their states: soft steering keeps
        // the bike between records from fighting them.
        bike_sleep(bike);
        bike_set_roll_damping(bike, 100);
        bike_set_full_lock_speed(bike, 5);
        bike_set_restricted_lock_speed(bike, 50);
        bike_set_restricted_lock(bike, 0.04363323f);
    } else {
        bike_wake(bike);
    }
    if (g_rider_kind[m] == RIDER_COMPUTER) {
        // roster_row is valid here, since RIDER_COMPUTER is set only once a row has been found.
        // The robot is counted only now, so after a failed bike the next robot slot asks the
        // roster with the same count.
        bike_set_autopilot_personality(bike, g_practice ? "tester" : g_robot_roster[roster_row].personality);
        *robots += 1;
    }
    return 1;
}

static void race_finish_clear(void) { g_race_finished = 0; }

static const char *race_rider_name(int slot)
{
    return slot >= 0 && slot < MAX_RIDERS ? g_entry[slot].name : nullptr;
}

// Sets up a race in a fixed order: old demo and lines, old bikes, clock, track, lines, new bikes,
// then the counters that need the bikes. A null lineup means a time trial. By the time a missing
// or unloadable track makes it return early, the previous bikes are already gone.
void race_start(const int *lineup, int play_demo, int record, int32_t time_limit_ticks, int laps, int skill)
{
    // Online is recognised by the address of the array, not by its contents: only passing
    // g_entry_kind itself starts a network race.
    int network = lineup != nullptr && lineup == g_entry_kind;
    // Log lines are flushed while loading and until the race is ready. A start that gives up
    // returns without the matching OFF, so flushing then stays on.
    vesk_log(LOG_FLUSH_ON);
    // A series event left before its end still counts, as it stood.
    series_standings_update();
    demo_play_close();
    g_demo_header.rider_count = 0;
    // The demo picked is opened before the recording running now is closed:
    // closing renames the recording into place, over the picked file when it
    // bears the same name ("default"), and the later race would be played in
    // place of the one the list showed. Only when no such file is there yet
    // is the recording just closed the one to play.
    g_time_trial = lineup == nullptr;
    g_laps = laps;
    int playing = play_demo && demo_play_open();
    demo_record_stop();
    if (play_demo && !playing)
        playing = demo_play_open();
    loading_show("Resetting...");

    int order[ROBOT_ROSTER_SIZE];
    // Has to come before g_tick is set to 0 below, or every race would shuffle the roster with the
    // same seed.
    roster_shuffle(order, (uint32_t)g_tick);

    loading_show("Remembering lines...");
    race_lines_keep();

    loading_show("Cleaning up...");
    bikes_free();

    g_tick = 0;
    g_time_limit_ticks = time_limit_ticks;
    g_laps = laps;
    // Five seconds in ticks: 640 at 128 ticks a second.
    g_intro_ticks = (int32_t)(5 / TICK_SECONDS);
    g_ready_tick = g_intro_ticks;
    // The drawn start is the default. A server's start tick replaces it, and a demo's replaces
    // both, so the order of these assignments is the order of precedence.
    g_start_tick = race_start_tick_draw();
    if (network)
        g_start_tick = (int32_t)g_server_start_tick;
    if (playing) {
        g_start_tick = g_demo_header.start_tick;
        g_laps = g_demo_header.laps;
    }
    g_time_trial = lineup == nullptr;
    // Online this must be skipped, because lineup points at g_entry_kind and clearing it would
    // wipe the very lineup about to be raced.
    if (!network) {
        for (int m = 0; m < MAX_RIDERS; m++) {
            g_entry_kind[m] = ENTRY_EMPTY;
            memset(&g_entry[m], 0, sizeof g_entry[m]);
            g_entry_state_tick[m] = -1;
            g_entry_ping[m] = 0;
        }
        g_net_joined_race = MAX_RIDERS;
        g_net_last_rider_slot = MAX_RIDERS;
        g_server_tick = 0;
        g_net_server_tick_seen = 0;
        g_net_gates_reported = 0;
    }
    state_history_clear_all();

    const char *chosen = nullptr;
    if (playing)
        chosen = g_demo_header.track;
    else if (network)
        chosen = g_server_track;
    else
        chosen = chosen_track();
    // The name can come from a demo or a server, so it is checked before it is copied and used to
    // load a track.
    if (!chosen || !track_name_valid(chosen)) {
        vesk_log("No track chosen\n");
        demo_play_close();
        return;
    }
    int edited = g_loaded_track_name && g_terrain && g_terrain->change_flags != 0;
    // g_track_name is filled before track_load has succeeded, so g_loaded_track_name decides
    // whether there is a track to compare the new one with.
    if (race_track_needs_load(g_loaded_track_name ? g_track_name : nullptr, chosen, network, edited, g_track_reload)) {
        g_track_reload = 0;
        if (g_loaded_track_name)
            track_unload();
        // The generations step before anything of the new track loads. The two collect calls wait
        // until the bikes have loaded as well, so everything the new race needs has been requested
        // by then.
        g_texture_generation += 1;
        g_model_generation += 1;
        g_texture_memory = 0;
        snprintf(g_track_name, sizeof g_track_name, "%s", chosen);
        if (!track_load()) {
            demo_play_close();
            return;
        }
    }
    if (network && g_terrain)
        g_terrain->deform_lock = 1;

    int entries[MAX_RIDERS];
    if (g_time_trial) {
        memset(entries, 0, sizeof entries);
        entries[0] = ENTRY_HUMAN;
        g_last_lap_ticks = 0;
        g_best_lap_ticks = 0;
        // A time trial begins 300 s into the clock, far beyond the 5 s intro. It has to follow the
        // reset of g_tick to 0 above.
        g_tick = (int32_t)(300 / TICK_SECONDS);
    } else {
        memcpy(entries, lineup, sizeof entries);
    }
    // Works on the local copy, so its changes do not reach the caller's lineup or g_entry_kind.
    g_viewed_slot = lineup_normalise(entries, g_viewed_slot, g_demo_in != nullptr);

    // Clamped because it indexes LINE_FILE_NAMES. Pruning comes after loading and before the
    // plans, so the plans are built from the lines that remain.
    g_lines_skill = skill < 0 ? 0 : (skill > 2 ? 2 : skill);
    lines_load(LINE_FILE_NAMES[g_lines_skill]);
    loading_show("Analyzing lines...");
    lines_prune();
    line_plans_build();
    loading_show("Loading bikes...");

    int robots = 0, demo_riders = 0, network_riders = 0;
    int own = (int)g_net_joined_race;
    for (int m = 0; m < MAX_RIDERS; m++) {
        // An empty slot is passed over unless the demo still has riders to seat. With one recorded
        // rider and a human in slot 0, slot 1 is filled and the rest are skipped.
        if (entries[m] == ENTRY_EMPTY && (!g_demo_in || demo_riders >= g_demo_header.rider_count))
            continue;
        int position = m;
        if (network)
            position = network_grid_slot(entries[m], own, g_starting_grid.count, &network_riders);
        slot_create(m, entries[m], network, position, order, &robots, &demo_riders);
    }

    state_history_clear_all();
    roost_pool_reset();
    if (g_line_sections)
        for (int s = 0; s < section_total(); s++)
            for (int l = 0; l < LINES_PER_SECTION; l++)
                g_line_sections[s].lines[l].last_picked_tick = -1000000;

    message_printf("%d MB texture memory used\n", (int)(g_texture_memory >> 20));
    texture_collect();
    model_collect();

    // A timed race has no lap count yet, so both values are marked undecided. Otherwise half
    // distance rounds up: 5 laps give 3, and 1 lap gives 1.
    if (time_limit_ticks != 0) {
        g_half_laps = RACE_UNDECIDED_LAPS;
        g_total_laps = RACE_UNDECIDED_LAPS;
    } else {
        g_total_laps = laps;
        g_half_laps = (laps + 1) / 2;
    }
    // 1 is a raised gate and 0 a lowered one. After the start start_gates_update takes off 8 per
    // second, so an unhindered gate is down in an eighth of a second.
    for (int p = 0; p < MAX_RIDERS; p++)
        g_start_gate_values[p] = 1.0f;
    // The clock starts again from 0: a touch left from the last race must not
    // hold a gate at the same tick number of this one.
    for (int p = 0; p < g_starting_grid.count && p < MAX_RIDERS; p++) {
        int index = g_starting_grid.gate_statues[p];
        if (index >= 0 && index < (int)g_statues.count)
            ((Statue *)grow_array_at(&g_statues, index))->update_tick = 0;
    }

    // Must come before demo_record_start, since solo_reset stops any recording and would end the
    // new one at once.
    if (g_time_trial)
        solo_reset();
    g_race_finished = 0;
    g_demo_race.tick = race_tick;
    g_demo_race.finish_clear = race_finish_clear;
    g_demo_race.rider_name = race_rider_name;
    g_demo_race.time_limit_ticks = g_time_limit_ticks;
    // A time trial records each lap from its line (the lap change), not the
    // run-up to it.
    if (record)
        demo_record_start();
    demo_write_tick(1);
    demo_read_tick();
    standings_update();
    // Needs the standings just rebuilt above. If they are empty the viewed slot can remain without
    // a bike, which is why the uses below test it again.
    if (g_viewed_slot < 0 || g_viewed_slot >= MAX_RIDERS || !g_bikes[g_viewed_slot])
        if (g_standings_count > 0)
            g_viewed_slot = g_standings[0].slot;
    // Contact joints stay in the group until it is emptied, and any left over would act on the
    // bikes in the first world step.
    dJointGroupEmpty(g_contact_group);
    if (g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS && g_bikes[g_viewed_slot] &&
        g_rider_kind[g_viewed_slot] == RIDER_LOCAL)
        setup_apply(g_bikes[g_viewed_slot]);
    if (g_viewed_slot >= 0 && g_viewed_slot < MAX_RIDERS && g_bikes[g_viewed_slot]) {
        const dReal *p = dBodyGetPosition(bike_get_chassis_body(g_bikes[g_viewed_slot]));
        g_free_camera.position[0] = (float)p[0];
        g_free_camera.position[1] = (float)p[1] + 5;
        g_free_camera.position[2] = (float)p[2];
    }
    working_set_update();
    vesk_log(LOG_FLUSH_OFF);
}

// Returns a time trial to its run-up: only slot 0 keeps its bike, placed two gates before the end
// of the first lap. If there is no bike or usable gate it returns early and leaves the bike where
// it stands. The best lap is not cleared, so it survives a new attempt.
void solo_reset(void)
{
    demo_play_close();
    demo_write_tick(1);
    demo_record_stop();
    g_demo_header.rider_count = 0;
    for (int m = 1; m < MAX_RIDERS; m++)
        rider_slot_free(m);
    Bike *bike = g_bikes[0];
    if (!bike || g_gate_count <= 0 || !g_lap_gates)
        return;
    int f = g_first_lap_gate_count, p = g_lap_gate_count;
    // With 10 first-lap gates this is index 8; with one or none it is 0. The index reaches f only
    // when f is 0, and the wrap below then keeps it at 0, the first lap gate.
    int g = f - 2 < 0 ? 0 : f - 2;
    int entry = g;
    if (entry >= f && p > 0)
        entry = f + (g - f) % p;
    if (entry >= f + p)
        return;
    int gate = g_lap_gates[entry];
    // Some entries carry LAP_GATE_NO_SWITCH_POINT added to the gate number. It has to come off
    // before the number can index g_gates.
    if (gate > 99999)
        gate -= LAP_GATE_NO_SWITCH_POINT;
    if (gate < 0 || gate >= g_gate_count)
        return;
    const TimingGate *timing = &g_gates[gate];
    // Heading 0 belongs to a gate direction along negative z, hence the two minus signs; a
    // direction along positive x gives minus a quarter turn.
    float heading = atan2f(-timing->direction[0], -timing->direction[2]);
    bike_place_at(bike, timing->position[0], timing->position[2], heading);
    dJointGroupEmpty(g_contact_group);
    // The progress counter gets the same index the position was taken from, so the next gate
    // expected is one ahead of the bike.
    bike_reset_gates(bike, g);
    g_last_lap_ticks = 0;
    standings_update();
}

int race_start_lineup(int play_demo, int record, int32_t time_limit_ticks, int32_t laps, float skill)
{
    const char *chosen = chosen_track();
    vesk_log("Race start: '%s', %d laps\n", chosen ? chosen : "", (int)laps);
    // The cast drops the fraction, so a skill of 1.9 becomes 1; race_start then clamps it to its
    // range.
    race_start(g_lineup, play_demo, record, time_limit_ticks, laps, (int)skill);
    vesk_log("Race started with %d rider%s\n", g_standings_count, g_standings_count == 1 ? "" : "s");
    return g_standings_count > 0;
}
