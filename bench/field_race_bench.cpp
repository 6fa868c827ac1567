// Whole races of computer riders through the game's own race start and race
// tick, headless, from fixed seeds: how many finish, how often they crash, how
// fast the winner goes and how long any rider stays off the course. One line
// per track and field:
//
//   field race: TRACK riders=N laps=L seeds=S finished=F/T crashes_per_rider_lap=C
//               winner_avg_speed=V longest_off_course=W ...
//
// Every race is independent of the others, so --jobs N runs them in N child
// processes (the game's state is one per process) and adds up what they send.
//
//   field_race_bench [--tracks pinewood,highmoor] [--riders 8] [--laps 3]
//                    [--seeds 16] [--first-seed 0] [--jobs 1] [--skill 2]
//                    [--limit SECONDS] [--within 1.6] [--data FOLDER] [--watch SLOT]
//                    [--trace | --trace-events]
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/headless_backends.h"
#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "bike/physics/physics.h"
#include "bike/autopilot/racing_line.h"
#include "bike/physics/world.h"
#include "files/paths.h"
#include "game/globals.h"
#include "bike/physics/race_clock.h"
#include "track/race_limits.h"
#include "track/track_files.h"
#include "game/race/race.h"
#include "game/race/race_tick.h"
#include "game/shell/settings.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "track/timing_gates.h"
#include "track/track_load.h"

#ifndef KV_BENCH_DATA_DIR
// Used when the build passes no folder. The --data option takes precedence over either.
#define KV_BENCH_DATA_DIR "."
#endif

namespace {

// What the command line sets. options_read checks the ranges of riders, laps, seeds and jobs; the
// other numbers are taken as given.
struct Options {
    std::vector<std::string> tracks{"pinewood", "highmoor"};
    int riders = 8, laps = 3, seeds = 16, first_seed = 0, jobs = 1, skill = 2;
    double limit = 0; // seconds of race; 0: 300 s a lap
    // A finisher counts as within when their time is at most this many times the winner's.
    double within = 1.6;
    // 0 prints no trace, 1 a line per race and per rider, 2 also each crash and each long spell
    // off the course.
    int trace = 0;
    int watch = -1;   // a slot whose state is printed every second
    std::string data; // the data folder instead of the build's (tracks, archives, sounds)
};

// What one race gives: sums over its riders. Crashes are counted per lap
// ridden (gates passed over the gates of a lap), so a field that rides short
// of its laps is not flattered.
struct RaceResult {
    // Finished counts riders flagged as finished, reached_final those who passed the last gate of
    // the full distance. A lapped rider can be in the first and not in the second. A track that
    // does not load leaves all of this at zero.
    int riders = 0, finished = 0, reached_final = 0, within = 0, crashes = 0;
    double laps_ridden = 0;     // summed over the riders, in laps of gates passed
    double longest_off = 0;     // s
    double winner_speed = 0;    // ft/s
    double winner_time = 0;     // s
    double slowest_ratio = 0;   // slowest finisher's time over the winner's (99: lapped)
    double race_time = 0;       // s from the gate drop to the end (or the limit)
};

// The tile under the chassis: the field's grass (type 0) is off the course.
int off_course(const Bike *b)
{
    // Only x and z are looked at, so a rider in the air above grass is off the course too.
    const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
    return terrain_tile_at(g_terrain, (float)p[0], (float)p[2]) == 0;
}

// Runs one race from start to flag or time limit. Each tick adds to a record per slot; after the
// loop the gate crossings decide the winner, and the records are summed against the winner's time.
RaceResult race_run(const Options &o, const char *track, int seed)
{
    RaceResult r;
    g_cfg_track_name = track;
    // Slots past the asked number of riders stay 0.
    int lineup[MAX_RIDERS] = {};
    for (int m = 0; m < o.riders && m < MAX_RIDERS; m++)
        lineup[m] = ENTRY_ROBOT;
    g_tick = seed; // the roster's shuffle and the gate drop come from it
    race_start(lineup, 0, 0, 0, o.laps, o.skill);
    // A failed load is seen from its effects: nobody in the standings or no gates.
    if (g_standings_count == 0 || g_gate_count <= 0) {
        fprintf(stderr, "field_race_bench: %s did not load\n", track);
        return r;
    }
    // Index of the last gate of the full distance, counted from 0. With 20 gates in the first lap,
    // 22 in a later one and 3 laps it is 20 + 44 - 1 = 63, so a rider is through once more than 63
    // gates are passed.
    const int final_entry = g_first_lap_gate_count + (o.laps - 1) * g_lap_gate_count - 1;
    const double limit = o.limit > 0 ? o.limit : 300.0 * o.laps;
    // Three laps without --limit give 900 s, so the race is cut off 115200 ticks after the gate
    // drop.
    const int32_t end = g_start_tick + (int32_t)(limit * 128);
    struct Rider {
        int crashes = 0, was_crashed = 0;
        // off_since is the tick at which the present spell off the course began, -1 while on it.
        // longest_off is in ticks.
        int off_since = -1, longest_off = 0;
        float off_at[2] = {0, 0};
        double distance = 0, last[2] = {0, 0};
        // -1 until the rider finishes. From then on their record is frozen.
        int finish_tick = -1;
        // The last 4 s of speed and of the path's speed, for the crash trace.
        float speed_ring[512] = {}, want_ring[512] = {};
    };
    std::vector<Rider> rider(MAX_RIDERS);
    for (int m = 0; m < MAX_RIDERS; m++)
        if (g_bikes[m]) {
            // The distance starts from the rider's place on the grid; from zeros, the first step
            // would add the whole way from the map's origin.
            const dReal *p = dBodyGetPosition(g_bikes[m]->bodies[BODY_CHASSIS]);
            rider[m].last[0] = p[0];
            rider[m].last[1] = p[2];
        }
    while (!g_race_finished && g_tick < end) {
        race_tick();
        // Nothing is counted before the gate drops.
        if (g_tick <= g_start_tick)
            continue;
        for (int m = 0; m < MAX_RIDERS; m++) {
            Bike *b = g_bikes[m];
            if (!b || g_rider_kind[m] != RIDER_COMPUTER)
                continue;
            Rider &d = rider[m];
            // Crashes and wandering after the flag must not count.
            if (d.finish_tick >= 0)
                continue;
            if (b->finished) {
                int passed = bike_get_gates_passed(b);
                // The tick at which the last gate was crossed is the better finish time. The
                // present tick serves when no gate was passed or no crossing is known.
                d.finish_tick = passed > 0 ? bike_gate_crossing_tick(b, passed - 1) : g_tick;
                if (d.finish_tick < 0)
                    d.finish_tick = g_tick;
                continue;
            }
            const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
            // Horizontal distance only: the height of jumps and hills adds nothing to it or to the
            // winner's speed.
            d.distance += hypot(p[0] - d.last[0], p[2] - d.last[1]);
            d.last[0] = p[0];
            d.last[1] = p[2];
            // 128 ticks are one second.
            if (m == o.watch && (g_tick - g_start_tick) % 128 == 0) {
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_CHASSIS]);
                // The cursor can stand at the end of the path, where there is no point to read.
                // The line then shows (0, 0) as the target.
                const LinePoint *w = b->path_cursor < b->autopilot_path.count
                                         ? (const LinePoint *)b->autopilot_path.data + b->path_cursor
                                         : nullptr;
                // Stays -1, with a distance of 1e9, when no other bike is on the track.
                int near_slot = -1;
                double near = 1e9;
                for (int o2 = 0; o2 < MAX_RIDERS; o2++)
                    if (g_bikes[o2] && o2 != m) {
                        const dReal *q = dBodyGetPosition(g_bikes[o2]->bodies[BODY_CHASSIS]);
                        double d2 = sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[2] - p[2]) * (q[2] - p[2]));
                        if (d2 < near) {
                            near = d2;
                            near_slot = o2;
                        }
                    }
                fprintf(stderr,
                        "    watch: slot %d at %.0f s gate %d (%.0f, %.0f, %.0f) speed %.1f recovery %d crash %d "
                        "cursor %d/%d toward (%.0f, %.0f) since progress %.1f s off %d nearest %d at %.1f ft "
                        "throttle %.2f brakes %.2f clutch %.2f gear %d\n",
                        m, (g_tick - g_start_tick) / 128.0, bike_get_gates_passed(b), p[0], p[1], p[2],
                        sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->recovery_count, b->crash_timer,
                        b->path_cursor, b->autopilot_path.count, w ? w->position[0] : 0.0, w ? w->position[2] : 0.0,
                        (g_tick - b->last_progress_tick) / 128.0, off_course(b), near_slot, near, b->throttle,
                        b->rear_brake_input, b->clutch, b->gear);
            }
            int crashed = b->crash_timer > 0;
            // Counts only the tick on which the timer starts to run, so a crash lasting many ticks
            // is one crash.
            d.crashes += crashed && !d.was_crashed;
            if (o.trace > 1) {
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_CHASSIS]);
                // The mask turns the tick into a place in the 512-entry rings. Tick 1000 goes to
                // 488 and is overwritten at tick 1512.
                int slot = g_tick & 511;
                d.speed_ring[slot] = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                int n = b->autopilot_path.count;
                int q = (int)autopilot_path_progress(b);
                // Keeps the index inside the path. An empty path would make it -1, which the test
                // of n below keeps from being used.
                q = q < 0 ? 0 : q >= n ? n - 1 : q;
                d.want_ring[slot] = n > 0 ? ((const LinePoint *)b->autopilot_path.data)[q].speed : 0;
            }
            if (o.trace > 1 && crashed && !d.was_crashed) {
                const dReal *v = dBodyGetLinearVel(b->bodies[BODY_CHASSIS]);
                // Measured in all three axes, unlike the watch line, so a rider passing overhead
                // is not shown as touching.
                double nearest = 1e9;
                for (int o2 = 0; o2 < MAX_RIDERS; o2++)
                    if (g_bikes[o2] && o2 != m) {
                        const dReal *q = dBodyGetPosition(g_bikes[o2]->bodies[BODY_CHASSIS]);
                        nearest = fmin(nearest, sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                                     (q[2] - p[2]) * (q[2] - p[2])));
                    }
                // In the air means that neither wheel has a contact with any depth.
                int airborne = b->front_contact.contact.depth <= 0 && b->rear_contact.contact.depth <= 0;
                fprintf(stderr,
                        "    crash: %s seed %d slot %d at %.1f s gate %d (%.0f, %.0f, %.0f) speed %.1f recovery %d "
                        "nearest rider %.1f ft%s tile %d\n",
                        track, seed, m, (g_tick - g_start_tick) / 128.0, bike_get_gates_passed(b), p[0], p[1], p[2],
                        sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), b->recovery_count, nearest,
                        airborne ? " airborne" : "", terrain_tile_at(g_terrain, (float)p[0], (float)p[2]));
                fprintf(stderr, "      before (s ago: speed/path speed):");
                // Seven pairs from 3.0 s ago to now, half a second apart. The rings were written
                // above for this tick, so the last pair is the moment of the crash. Ticks before
                // the gate drop show as 0.
                for (int ago = 384; ago >= 0; ago -= 64)
                    fprintf(stderr, " %.1f: %.0f/%.0f", ago / 128.0, d.speed_ring[(g_tick - ago) & 511],
                            d.want_ring[(g_tick - ago) & 511]);
                fprintf(stderr, "\n");
            }
            // Set after the checks above, which compare this tick with the one before.
            d.was_crashed = crashed;
            if (off_course(b)) {
                if (d.off_since < 0) {
                    d.off_since = g_tick;
                    d.off_at[0] = (float)p[0];
                    d.off_at[1] = (float)p[2];
                }
                // Updated on each tick of the spell and not at its end, so a spell still open when
                // the race stops is counted as well.
                if (g_tick - d.off_since > d.longest_off)
                    d.longest_off = g_tick - d.off_since;
            } else {
                // Reported on the return to the course, and only for spells longer than 5 s.
                if (o.trace > 1 && d.off_since >= 0 && g_tick - d.off_since > 5 * 128)
                    fprintf(stderr, "    off course: %s seed %d slot %d from %.1f s for %.1f s at (%.0f, %.0f) to (%.0f, %.0f)\n",
                            track, seed, m, (d.off_since - g_start_tick) / 128.0, (g_tick - d.off_since) / 128.0,
                            d.off_at[0], d.off_at[1], p[0], p[2]);
                d.off_since = -1;
            }
        }
    }
    r.race_time = (g_tick - g_start_tick) / 128.0;
    // The winner: the earliest over the final entry.
    int winner = -1, winner_tick = 0;
    for (int m = 0; m < MAX_RIDERS; m++) {
        Bike *b = g_bikes[m];
        if (!b || g_rider_kind[m] != RIDER_COMPUTER)
            continue;
        int t = bike_gate_crossing_tick(b, final_entry);
        // A rider must have passed the final gate to win, whatever the finished flag says. Equal
        // ticks go to the lower slot.
        if (bike_get_gates_passed(b) > final_entry && t >= 0 && (winner < 0 || t < winner_tick)) {
            winner = m;
            winner_tick = t;
        }
    }
    // Without a winner the time and speed stay 0, and each finisher's ratio below becomes 99.
    if (winner >= 0) {
        r.winner_time = (winner_tick - g_start_tick) / 128.0;
        r.winner_speed = r.winner_time > 0 ? rider[winner].distance / r.winner_time : 0;
    }
    for (int m = 0; m < MAX_RIDERS; m++) {
        Bike *b = g_bikes[m];
        if (!b || g_rider_kind[m] != RIDER_COMPUTER)
            continue;
        Rider &d = rider[m];
        r.riders++;
        r.crashes += d.crashes;
        if (d.longest_off / 128.0 > r.longest_off)
            r.longest_off = d.longest_off / 128.0;
        int passed = bike_get_gates_passed(b);
        r.reached_final += passed > final_entry;
        // 55 gates passed on a track of 22 gates a lap are 2.5 laps.
        r.laps_ridden += g_lap_gate_count > 0 ? (double)passed / g_lap_gate_count : 0;
        if (b->finished) {
            r.finished++;
            // Over the whole distance: a lapped rider is never within.
            double t = (bike_gate_crossing_tick(b, final_entry) - g_start_tick) / 128.0;
            // A winner's time of 200 s and a rider's of 300 s give 1.5, which is within the
            // default 1.6. The 99 for a lapped rider is far above such limits and also shows up as
            // the slowest ratio.
            double ratio = passed > final_entry && r.winner_time > 0 ? t / r.winner_time : 99;
            r.within += ratio <= o.within;
            r.slowest_ratio = ratio > r.slowest_ratio ? ratio : r.slowest_ratio;
        }
        if (o.trace) {
            const dReal *p = dBodyGetPosition(b->bodies[BODY_CHASSIS]);
            fprintf(stderr,
                    "  %s seed %d slot %2d: gates %3d/%d finished %d at %6.1f s crashes %d off %5.1f s "
                    "distance %6.0f ft recovery %d at (%.0f, %.0f)\n",
                    track, seed, m, passed, final_entry + 1, b->finished,
                    d.finish_tick >= 0 ? (d.finish_tick - g_start_tick) / 128.0 : -1.0, d.crashes,
                    d.longest_off / 128.0, d.distance, b->recovery_count, p[0], p[2]);
        }
    }
    return r;
}

// One race as a line of text, the form in which a child process sends it. result_parse reads the
// same 13 values in the same order, so the two must be changed together.
std::string result_text(const char *track, int seed, const RaceResult &r)
{
    // Shorter than the 512 bytes main reads at a time, so a record arrives there in one piece.
    char line[400];
    snprintf(line, sizeof line, "race %s %d %d %d %d %d %d %.3f %.3f %.3f %.3f %.3f %.3f\n", track, seed, r.riders,
             r.finished, r.reached_final, r.within, r.crashes, r.longest_off, r.winner_speed, r.winner_time,
             r.slowest_ratio, r.race_time, r.laps_ridden);
    return line;
}

int result_parse(const char *line, std::string *track, int *seed, RaceResult *r)
{
    // Room for the 63 characters the format allows and the closing zero. The name ends at the
    // first blank, so a track name with a space in it would not be read back.
    char name[64];
    if (sscanf(line, "race %63s %d %d %d %d %d %d %lf %lf %lf %lf %lf %lf", name, seed, &r->riders, &r->finished,
               &r->reached_final, &r->within, &r->crashes, &r->longest_off, &r->winner_speed, &r->winner_time,
               &r->slowest_ratio, &r->race_time, &r->laps_ridden) != 13)
        return 0;
    *track = name;
    return 1;
}

// Sets up the globals a race needs, once per process. With several jobs it runs after the fork, so
// each child has its own world and its own results folder.
void game_ready(const Options &o)
{
    g_texture_backend = &BENCH_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    g_track_load_screen = {no_frame, nullptr, nullptr};
    // Results and saved lines go to a folder of the process' own, the tracks
    // come from the build.
    char home[] = "/tmp/field_race_XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so home has to be a writable array. /tmp
    // itself is used if that fails.
    const char *made = mkdtemp(home);
    std::string own = std::string(made ? made : "/tmp") + "/";
    // The process' own folder comes first and the data second. The strings are copied because the
    // globals outlive the locals they come from.
    g_search_folders[0] = strdup(own.c_str());
    g_search_folders[1] = strdup(o.data.empty() ? KV_BENCH_DATA_DIR "/" : (o.data + "/").c_str());
    g_search_folders[2] = nullptr;
    g_search_folder_count = 2;
    g_terrain = &g_terrain_record;
    g_track_dirs = nullptr;
    g_track_count = 0;
    g_learn_lines = 0;
    physics_world_create();
}

// Undoes game_ready after the last race: the bikes first, then the track, then the world that held
// the bikes.
void game_done()
{
    for (int m = 0; m < MAX_RIDERS; m++)
        if (g_bikes[m]) {
            bike_destroy(g_bikes[m]);
            g_bikes[m] = nullptr;
        }
    g_standings_count = 0;
    track_unload();
    physics_world_destroy();
    std::string own = g_search_folders[0];
    std::string results = own + "results.txt";
    // rmdir removes only an empty folder, so the results have to go first.
    remove(results.c_str());
    rmdir(own.c_str());
}

// Races the share of job `job` of `jobs`, writing one record per race to `out`.
void races_share(const Options &o, int job, int jobs, FILE *out)
{
    game_ready(o);
    // Numbers the races across all tracks, and each job takes every jobs-th one. With 16 seeds and
    // 3 jobs, job 1 runs races 1, 4, 7 and so on; race 16, the second track's first seed, is also
    // its own.
    int k = 0;
    for (const std::string &track : o.tracks)
        for (int s = 0; s < o.seeds; s++, k++) {
            if (k % jobs != job)
                continue;
            int seed = o.first_seed + s;
            RaceResult r = race_run(o, track.c_str(), seed);
            fputs(result_text(track.c_str(), seed, r).c_str(), out);
            // Each record is sent as soon as its race is over, so it is not lost if a later race
            // ends the process.
            fflush(out);
        }
    game_done();
}

// Sums, or largest and smallest values, over the races of one track. speed_min starts at 1e9 so
// that the first race replaces it.
struct Totals {
    int races = 0, riders = 0, finished = 0, reached_final = 0, within = 0, crashes = 0;
    double laps_ridden = 0, longest_off = 0, speed_sum = 0, speed_min = 1e9, ratio_max = 0, race_time_max = 0;
};

// Reads the options into o and returns 0, after a message, when one is unknown, lacks its value or
// is out of range. Apart from the two trace flags, each option takes the next argument as its
// value.
int options_read(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(a, "--trace") == 0 || strcmp(a, "--trace-events") == 0) {
            // "--trace" is 7 characters long, so a[7] is its closing zero, but a '-' in
            // "--trace-events".
            o->trace = a[7] ? 2 : 1;
            continue;
        }
        if (!v) {
            fprintf(stderr, "field_race_bench: %s needs a value\n", a);
            return 0;
        }
        i++;
        if (strcmp(a, "--tracks") == 0) {
            o->tracks.clear();
            std::string list = v;
            // Empty pieces are skipped: "a,,b" gives a and b. After the last piece, from is one
            // past the length, which ends the loop.
            for (size_t from = 0; from <= list.size();) {
                size_t comma = list.find(',', from);
                if (comma == std::string::npos)
                    comma = list.size();
                if (comma > from)
                    o->tracks.push_back(list.substr(from, comma - from));
                from = comma + 1;
            }
        } else if (strcmp(a, "--riders") == 0) {
            o->riders = atoi(v);
        } else if (strcmp(a, "--laps") == 0) {
            o->laps = atoi(v);
        } else if (strcmp(a, "--seeds") == 0) {
            o->seeds = atoi(v);
        } else if (strcmp(a, "--first-seed") == 0) {
            o->first_seed = atoi(v);
        } else if (strcmp(a, "--jobs") == 0) {
            o->jobs = atoi(v);
        } else if (strcmp(a, "--skill") == 0) {
            o->skill = atoi(v);
        } else if (strcmp(a, "--limit") == 0) {
            o->limit = atof(v);
        } else if (strcmp(a, "--watch") == 0) {
            o->watch = atoi(v);
        } else if (strcmp(a, "--data") == 0) {
            o->data = v;
        } else if (strcmp(a, "--within") == 0) {
            o->within = atof(v);
        } else {
            fprintf(stderr, "field_race_bench: unknown option %s\n", a);
            return 0;
        }
    }
    // atoi turns a word into 0, which is refused here for riders, laps, seeds and jobs. A track
    // list of nothing but commas is refused as well.
    if (o->riders < 1 || o->riders > MAX_RIDERS || o->laps < 1 || o->laps > 100 || o->seeds < 1 || o->jobs < 1 ||
        o->jobs > 64 || o->tracks.empty()) {
        fprintf(stderr, "field_race_bench: riders 1..%d, laps 1..100, seeds and jobs (1..64) at least 1\n",
                MAX_RIDERS);
        return 0;
    }
    return 1;
}

} // namespace

// Gets a record for each race, from this process or from children, and prints one line per track.
// Returns 2 for bad options and 1 when the setup fails or a track has no records.
int main(int argc, char **argv)
{
    Options o;
    if (!options_read(argc, argv, &o))
        return 2;
    std::vector<std::string> records;
    if (o.jobs == 1) {
        char *text = nullptr;
        size_t size = 0;
        // A single job writes the same text as a child would, only into memory, so both ways share
        // the parsing below.
        FILE *out = open_memstream(&text, &size);
        if (!out)
            return 1;
        races_share(o, 0, 1, out);
        // The text pointer and size are valid only after the stream is flushed or closed. The
        // buffer is then ours to free.
        fclose(out);
        std::string all = text ? text : "";
        free(text);
        for (size_t from = 0; from < all.size();) {
            size_t nl = all.find('\n', from);
            if (nl == std::string::npos)
                nl = all.size();
            records.push_back(all.substr(from, nl - from));
            from = nl + 1;
        }
    } else {
        std::vector<FILE *> pipes;
        std::vector<pid_t> children;
        for (int j = 0; j < o.jobs; j++) {
            int fd[2];
            if (pipe(fd) != 0)
                return 1;
            // Text still in the buffers would be copied into the child and could be printed twice.
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            if (pid < 0)
                return 1;
            if (pid == 0) {
                // The child only writes. It takes job j's share, and closing the stream sends what
                // is left and marks the end for the parent.
                close(fd[0]);
                FILE *out = fdopen(fd[1], "w");
                races_share(o, j, o.jobs, out);
                fclose(out);
                // Leaves without the exit handlers and stream buffers inherited from the parent.
                _exit(0);
            }
            // While the parent held this end open, reading the pipe would never come to an end.
            // Later children would inherit it too.
            close(fd[1]);
            pipes.push_back(fdopen(fd[0], "r"));
            children.push_back(pid);
        }
        // The pipes are emptied one after the other. A child with a full pipe just waits for its
        // turn, and records come in job order, which does not matter to the totals.
        for (FILE *in : pipes) {
            char line[512];
            while (in && fgets(line, sizeof line, in))
                records.push_back(line);
            if (in)
                fclose(in);
        }
        // Waiting comes after the reading: a child blocked on a full pipe would never exit.
        for (pid_t pid : children)
            waitpid(pid, nullptr, 0);
    }
    int ok = 1;
    for (const std::string &track : o.tracks) {
        Totals t;
        for (const std::string &line : records) {
            std::string name;
            int seed = 0;
            RaceResult r;
            // Lines of other tracks, and lines that are not whole records, are passed over.
            if (!result_parse(line.c_str(), &name, &seed, &r) || name != track)
                continue;
            if (o.trace)
                fprintf(stderr, "%s seed %d: %d/%d finished, %d crashes, winner %.1f ft/s in %.1f s, slowest %.2fx, "
                                "off course %.1f s\n",
                        track.c_str(), seed, r.finished, r.riders, r.crashes, r.winner_speed, r.winner_time,
                        r.slowest_ratio, r.longest_off);
            t.races++;
            t.riders += r.riders;
            t.finished += r.finished;
            t.reached_final += r.reached_final;
            t.within += r.within;
            t.crashes += r.crashes;
            t.laps_ridden += r.laps_ridden;
            t.longest_off = fmax(t.longest_off, r.longest_off);
            t.speed_sum += r.winner_speed;
            t.speed_min = fmin(t.speed_min, r.winner_speed);
            t.ratio_max = fmax(t.ratio_max, r.slowest_ratio);
            t.race_time_max = fmax(t.race_time_max, r.race_time);
        }
        // A track without a single record makes the exit status 1, but the other tracks are still
        // printed.
        if (t.races == 0) {
            ok = 0;
            continue;
        }
        // seeds shows the records received, so a number below the one asked for means that some
        // races sent nothing. Crashes are divided by the laps ridden: 6 crashes in 24 laps give
        // 0.250.
        printf("field race: %s riders=%d laps=%d seeds=%d finished=%d/%d crashes_per_rider_lap=%.3f "
               "winner_avg_speed=%.1f longest_off_course=%.1f reached_final=%d/%d within_%.1fx=%d/%d "
               "slowest_over_winner=%.2f winner_avg_speed_min=%.1f longest_race=%.1f\n",
               track.c_str(), o.riders, o.laps, t.races, t.finished, t.riders,
               t.laps_ridden > 0 ? (double)t.crashes / t.laps_ridden : 0.0, t.speed_sum / t.races,
               t.longest_off, t.reached_final, t.riders, o.within, t.within, t.riders, t.ratio_max, t.speed_min,
               t.race_time_max);
    }
    fflush(stdout);
    return ok ? 0 : 1;
}
