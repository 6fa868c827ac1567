// The command line. Options are matched one word at a time in a fixed order; a
// value comes as the next word or joined with "="; "--" ends the options; one
// other word names a demo to play.
#include "game/shell/run_options.h"

#include "files/paths.h"
#include "game/globals.h"
#include "bike/autopilot/racing_line.h"
#include "bike/draw/roost.h"
#include "bike/draw/ruts.h"
#include "bike/physics/race_clock.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "platform/vesk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the command line into settings: options_read walks the words with an OptionCursor,
// option_match tries each table entry against the next word, and option_act carries out the match.
// Switches for the main loop go into RunOptions, while the rest write straight to globals, so
// options take effect in the order given and those before an error stay applied. Text values are
// mostly kept as pointers into argv, which must therefore outlive their use. Call
// run_options_defaults before options_read, which sets only what the words mention.
void (*g_open_home)() = home_folder_show;

void run_options_defaults(RunOptions *options)
{
    // Clears everything first, so only the fields that don't start at zero or null need a line
    // below.
    memset(options, 0, sizeof *options);
    options->show_paused = 1;
    options->show_hud = 1;
    options->colour_bits = 16;
    options->depth_bits = 16;
    options->chase_center[0] = 0;
    options->chase_center[1] = 2.52f;
    options->chase_center[2] = 0.52f;
    options->audio_frames_per_tick = (int)(TICK_SECONDS * 88320);
}

void option_cursor_start(OptionCursor *cursor, int argc, char **argv)
{
    cursor->dashes_seen = 0;
    // An empty argument list has no program name to skip; a negative count is treated as no words,
    // so the reading loop ends at once.
    if (argc < 1) {
        cursor->left = argc < 0 ? 0 : argc;
        cursor->next = argv;
        return;
    }
    cursor->left = argc - 1;
    cursor->next = argv + 1;
}

static void cursor_skip(OptionCursor *cursor, int words)
{
    // Doesn't check the count: callers must know that this many words are left.
    cursor->next += words;
    cursor->left -= words;
}

int option_match(OptionCursor *cursor, const char *name, const char **value)
{
    if (cursor->left <= 0 || cursor->dashes_seen)
        return 0;
    const char *word = cursor->next[0];
    // A null value pointer marks an option without a value, which must match the whole word:
    // "--warp=1" is not "--warp".
    if (!value) {
        if (strcmp(word, name) != 0)
            return 0;
        cursor_skip(cursor, 1);
        return 1;
    }
    // Only options with a value look for "--". It is consumed but reported as no match, and from
    // then on every option fails to match, so the remaining words are taken as file names.
    if (strcmp(word, "--") == 0) {
        cursor->dashes_seen = 1;
        cursor_skip(cursor, 1);
        return 0;
    }
    if (strcmp(word, name) == 0) {
        // The next word is taken whatever it looks like, so "--track --warp" names a track
        // "--warp". At the end of the line the option still matches, with a null value that the
        // caller must handle.
        if (cursor->left >= 2) {
            *value = cursor->next[1];
            cursor_skip(cursor, 2);
        } else {
            *value = nullptr;
            cursor_skip(cursor, 1);
        }
        return 1;
    }
    size_t n = strlen(name);
    // The "=" must follow the name directly, so "--detail" can't match a longer option that begins
    // the same way. "--track=" gives an empty string, not null.
    if (strncmp(word, name, n) == 0 && word[n] == '=') {
        *value = word + n + 1;
        cursor_skip(cursor, 1);
        return 1;
    }
    return 0;
}

static int read_int(const char *text, int *out)
{
    // Reads a leading number and ignores what follows, so "12abc" gives 12. On failure the target
    // keeps its value, which lets the text options pass a setting directly.
    return text && sscanf(text, "%d", out) == 1;
}

// "nan" reads as a number but slips past every clamp: it does not count.
static int read_float(const char *text, float *out)
{
    return text && sscanf(text, "%f", out) == 1 && !std::isnan(*out);
}

static int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

enum OptionKind { OPT_NONE, OPT_INT, OPT_FLOAT, OPT_TEXT };

// The options in the order they are tried.
enum OptionId {
    // Each id is an index into OPTIONS, so both lists must keep the same order and length. An id
    // without a table row would leave a null name for strcmp to read.
    O_FUGLY, O_NOSOUND, O_NOVERTEXARRAYS, O_LEARN, O_NOLEARN, O_NOMMX, O_DEBUG, O_SUPER_DEBUG, O_PRACTICE,
    O_WARP, O_TEXTURE_DETAIL, O_GROUND_TEXTURE_DETAIL, O_ROOSTFREQUENCY, O_ERODE, O_DETAIL,
    O_MAX_DETAIL_DISTANCE, O_LOD_SCALE, O_LOD_BIAS, O_LOCK_FPS, O_FAKE_LAG, O_FAKE_LOSS, O_RECORD_AUDIO,
    O_RECORD_VIDEO, O_ROTATE_LINEUP, O_EDITOR, O_HIDDEN_PAUSE, O_HIDDEN_HUD, O_BIKES, O_WIDTH, O_HEIGHT,
    O_DEPTH, O_ZDEPTH, O_DRAW_FPS, O_DRAW_TIME, O_DRAW_PING, O_DRAW_RENDER_STATS, O_ACCURATE_SKIP, O_TRACK,
    O_CONNECT, O_PASSWORD, O_CHASE_CENTER, O_OPEN_HOME, O_GLFINISH, O_PRINT_ORIENTATION, O_COUNT
};

struct OptionEntry {
    // The full word as typed, dashes included.
    const char *name;
    int kind;
};

static const OptionEntry OPTIONS[O_COUNT] = {
    {"--fugly", OPT_NONE},
    {"--nosound", OPT_NONE},
    {"--novertexarrays", OPT_NONE},
    {"--learn", OPT_NONE},
    {"--nolearn", OPT_NONE},
    {"--nommx", OPT_NONE},
    {"--debug", OPT_NONE},
    {"--super-debug", OPT_NONE},
    {"--practice", OPT_NONE},
    {"--warp", OPT_NONE},
    {"--texture-detail", OPT_INT},
    {"--ground-texture-detail", OPT_INT},
    {"--roostfrequency", OPT_INT},
    {"--erode", OPT_FLOAT},
    {"--detail", OPT_FLOAT},
    {"--max-detail-distance", OPT_FLOAT},
    {"--lod-scale", OPT_FLOAT},
    {"--lod-bias", OPT_FLOAT},
    {"--lock-fps", OPT_FLOAT},
    {"--fake-lag", OPT_FLOAT},
    {"--fake-loss", OPT_INT},
    {"--record-audio", OPT_TEXT},
    {"--record-video", OPT_NONE},
    {"--rotate-lineup", OPT_TEXT},
    {"--editor", OPT_NONE},
    {"--hidden-pause", OPT_NONE},
    {"--hidden-hud", OPT_NONE},
    {"--bikes", OPT_TEXT},
    {"--width", OPT_TEXT},
    {"--height", OPT_TEXT},
    {"--depth", OPT_TEXT},
    {"--zdepth", OPT_TEXT},
    {"--draw-fps", OPT_TEXT},
    {"--draw-time", OPT_TEXT},
    {"--draw-ping", OPT_TEXT},
    {"--draw-render-stats", OPT_TEXT},
    {"--accurate-skip", OPT_NONE},
    {"--track", OPT_TEXT},
    {"--connect", OPT_TEXT},
    {"--password", OPT_TEXT},
    {"--chase-center", OPT_TEXT},
    {"--open-home", OPT_NONE},
    {"--glfinish", OPT_NONE},
    {"--print-orientation", OPT_NONE},
};

// An address may come as a link with this scheme in front; option_act strips it, so "korvale:host"
// connects to "host".
#define CONNECT_PREFIX "korvale:"

// atoi of a value; a missing value leaves the setting as it was.
static void set_atoi(int *setting, const char *value)
{
    // Unlike read_int, text that isn't a number sets 0 here.
    if (value)
        *setting = atoi(value);
}

// Acts on one matched option: OPTIONS_RUN to go on, else main's result.
static int option_act(RunOptions *o, int id, const char *value, FILE *err)
{
    int i = 0;
    float f = 0;
    // Numbers are parsed before the switch, so the INT and FLOAT cases can rely on i or f. TEXT
    // cases get the raw value and must allow for null.
    if (OPTIONS[id].kind == OPT_INT && !read_int(value, &i)) {
        fprintf(err, "Bad arg for %s\n", OPTIONS[id].name);
        return OPTIONS_EXIT_ERROR;
    }
    if (OPTIONS[id].kind == OPT_FLOAT && !read_float(value, &f)) {
        fprintf(err, "Bad arg for %s\n", OPTIONS[id].name);
        return OPTIONS_EXIT_ERROR;
    }
    switch (id) {
    case O_FUGLY: g_fugly = 1; break;
    case O_NOSOUND: o->nosound = 1; break;
    case O_NOVERTEXARRAYS: g_no_vertex_arrays = 1; break;
    case O_LEARN: g_learn_lines = 1; break;
    case O_NOLEARN: g_learn_lines = 0; break;
    case O_NOMMX:
        if (g_have_mmx)
            vesk_log("Ignoring MMX\n");
        g_have_mmx = 0;
        break;
    case O_DEBUG: g_debug_level = 1; break;
    case O_SUPER_DEBUG: g_debug_level = 2; break;
    case O_PRACTICE: g_practice = 1; break;
    case O_WARP: o->warp = 1; break;
    // Sets the ground level too, so order matters: "--texture-detail 3" followed by
    // "--ground-texture-detail 1" gives 3 and 1, while the other way round both end at 3.
    case O_TEXTURE_DETAIL: g_texture_detail = g_ground_texture_detail = clampi(i, 0, 4); break;
    case O_GROUND_TEXTURE_DETAIL: g_ground_texture_detail = clampi(i, 0, 4); break;
    case O_ROOSTFREQUENCY: g_roost_frequency = clampi(i, 0, 1000); break;
    case O_ERODE: g_erode = clampf(f, 0, 100); break;
    case O_DETAIL: g_detail = f; break;
    case O_MAX_DETAIL_DISTANCE:
        g_detail_distance = f;
        // The far distance stays 5 beyond the near one, so the two must be set together.
        g_detail_distance_far = f + 5;
        break;
    case O_LOD_SCALE: g_lod_scale = clampf(f, 1e-6f, 1e6f); break;
    case O_LOD_BIAS: g_lod_bias = f; break;
    case O_LOCK_FPS: o->lock_fps = f; break;
    // Given in thousandths: 250 becomes 0.25, and anything over 1000 is held at 1.
    case O_FAKE_LAG: g_fake_lag = clampf(f * 0.001f, 0, 1); break;
    case O_FAKE_LOSS: g_fake_loss = clampi(i, 0, 100); break;
    case O_RECORD_AUDIO:
        if (value)
            o->record_audio_path = value;
        break;
    case O_RECORD_VIDEO: o->record_video = 1; break;
    case O_ROTATE_LINEUP: read_int(value, &g_rotate_lineup); break;
    case O_EDITOR: g_editor_enabled = 1; break;
    case O_HIDDEN_PAUSE: o->show_paused = 0; break;
    case O_HIDDEN_HUD: o->show_hud = 0; break;
    case O_BIKES: fprintf(err, "--bikes doesn't do anything anymore\n"); break;
    case O_WIDTH: read_int(value, &g_cfg_xres); break;
    case O_HEIGHT: read_int(value, &g_cfg_yres); break;
    case O_DEPTH: set_atoi(&o->colour_bits, value); break;
    case O_ZDEPTH: set_atoi(&o->depth_bits, value); break;
    case O_DRAW_FPS: set_atoi(&g_cfg_draw_fps, value); break;
    case O_DRAW_TIME: set_atoi(&g_cfg_draw_time, value); break;
    case O_DRAW_PING: set_atoi(&g_cfg_draw_ping, value); break;
    case O_DRAW_RENDER_STATS: set_atoi(&g_draw_render_stats, value); break;
    case O_ACCURATE_SKIP: g_accurate_skip = 1; break;
    case O_TRACK:
        if (value)
            snprintf(g_track_name, sizeof g_track_name, "%s", value);
        break;
    case O_CONNECT:
        if (value)
            g_connect_address =
                strncmp(value, CONNECT_PREFIX, strlen(CONNECT_PREFIX)) == 0 ? value + strlen(CONNECT_PREFIX) : value;
        break;
    case O_PASSWORD:
        if (value)
            g_server_password = value;
        break;
    case O_CHASE_CENTER: {
        // Parsed into a local first, so a bad triple such as "1,2" leaves the chosen centre
        // untouched. All three numbers are needed, with commas between.
        float c[3];
        if (!value || sscanf(value, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) {
            fprintf(err, "Bad arg for --chase-center\n");
            return OPTIONS_EXIT_ERROR;
        }
        memcpy(o->chase_center, c, sizeof c);
        break;
    }
    case O_OPEN_HOME:
        if (g_open_home)
            g_open_home();
        // Ends the reading at once; words after this option are never looked at.
        return OPTIONS_EXIT_OK;
    case O_GLFINISH: o->glfinish = 1; break;
    case O_PRINT_ORIENTATION: g_print_orientation = 1; break;
    }
    return OPTIONS_RUN;
}

int options_read(RunOptions *options, int argc, char **argv, FILE *err)
{
    OptionCursor cursor;
    option_cursor_start(&cursor, argc, argv);
    int demos = 0;
    // Each pass consumes at least one word or leaves the loop, which is what makes it end.
    while (cursor.left > 0) {
        int matched = -1;
        const char *value = nullptr;
        for (int id = 0; id < O_COUNT && matched < 0; id++) {
            value = nullptr;
            if (option_match(&cursor, OPTIONS[id].name, OPTIONS[id].kind == OPT_NONE ? nullptr : &value))
                matched = id;
        }
        if (matched >= 0) {
            int result = option_act(options, matched, value, err);
            if (result != OPTIONS_RUN)
                return result;
            continue;
        }
        // A "--" may just have ended the options, with nothing after it.
        if (cursor.left <= 0)
            break;
        const char *word = cursor.next[0];
        cursor_skip(&cursor, 1);
        // After "--" a leading dash is part of a file name, so a demo called "-x" can still be
        // played.
        if (word[0] == '-' && !cursor.dashes_seen) {
            fprintf(err, "bad option '%s'\n", word);
            return OPTIONS_EXIT_ERROR;
        }
        // The first plain word finds the count at 0 and passes; the second is an error.
        if (demos++) {
            fprintf(err, "Too many files!\n");
            return OPTIONS_EXIT_ERROR;
        }
        g_play_demo_path = word;
    }
    return OPTIONS_RUN;
}
