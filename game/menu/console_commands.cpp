// Running one console line: chat to the race server, or a "/" command looked
// up in the command table.
#include "game/menu/console.h"

#include "bike/physics/bike.h"
#include "files/file_index.h"
#include "files/services.h"
#include "game/view/camera.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "game/globals.h"
#include "bike/physics/world.h"
#include "render/render_settings.h"
#include "track/race_limits.h"
#include "game/net/net_client.h"
#include "game/race/race.h"
#include "game/view/render_stats.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

// Number reading as the console's users expect of "%d" and "%f": leading blanks
// skipped, the number taken as far as it reads. Values out of range are held at
// the ends of int (never undefined), and "nan" or "inf" do not read, so no
// setting is left past its clamps. *p moves past the number when one read.
static int read_int(const char **p, int *out)
{
    const char *start = skip_blanks(*p);
    char *end;
    long value = strtol(start, &end, 10);
    if (end == start)
        return 0;
    *out = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : (int)value;
    *p = end;
    return 1;
}

static int read_float(const char **p, float *out)
{
    const char *start = skip_blanks(*p);
    char *end;
    double value = strtod(start, &end);
    if (end == start || !std::isfinite(value))
        return 0;
    float f = (float)value;
    if (!std::isfinite(f))
        return 0;
    *out = f;
    *p = end;
    return 1;
}

// Names that become file names ("@setups/..." and "@demos/..."): letters, digits,
// "_" and ".", not empty, not starting with "." and without "..". The console's
// text must never choose a folder.
static int console_name_ok(const char *name)
{
    if (!name[0] || name[0] == '.' || strstr(name, ".."))
        return 0;
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (!(isalnum(c) || c == '_' || c == '.'))
            return 0;
    }
    return 1;
}

static void toggle(int *value, const char *label)
{
    *value = *value == 0 ? 1 : 0;
    message_printf("%.60s %s", label, *value ? "ON" : "OFF");
}

// The bike of the viewed slot, or null.
static Bike *viewed_bike()
{
    if (g_viewed_slot < 0 || g_viewed_slot >= MAX_RIDERS)
        return nullptr;
    return g_bikes[g_viewed_slot];
}

// Chat: refused within the anti-spam interval; otherwise queued reliably
// (offline it only says so).
static int console_chat(const char *line)
{
    if (!(g_clock > g_last_chat_time + CONSOLE_CHAT_INTERVAL)) {
        message_print("No one likes a spammer");
        return 0;
    }
    g_last_chat_time = g_clock;
    if (g_net_socket < 0) {
        message_print("Not connected to server");
        return 1;
    }
    size_t n = strlen(line);
    if (n > CONSOLE_CHAT_MAX)
        n = CONSOLE_CHAT_MAX;
    net_queue_reliable(NET_INNER_CHAT, line, n);
    return 1;
}

// The commands. Each gets its argument text: what follows the name (prefix
// matches) or what follows the name and its blanks (word matches); exact
// matches get an empty text.
typedef int (*ConsoleHandler)(const char *args);

enum ConsoleMatch { MATCH_EXACT, MATCH_PREFIX, MATCH_WORD };

struct ConsoleCommand {
    const char *name;
    int match;
    ConsoleHandler run;
};

static int cmd_savetrackinfo(const char *)
{
    trackinfo_save();
    return 1;
}

static int cmd_renderstats(const char *)
{
    g_draw_render_stats = 1;
    for (int i = 0; i < RENDER_STAT_COUNT; i++)
        g_render_stat_max[i] = 0;
    return 1;
}

static int cmd_togglespy(const char *)
{
    toggle(&g_cfg_spy, "Spy mode");
    return 1;
}

static int cmd_togglegraph(const char *)
{
    toggle(&g_suspension_graph, "Suspension graph");
    return 1;
}

static int cmd_bbopt(const char *args)
{
    read_int(&args, &g_cfg_billboard_optimize_lookahead);
    message_printf("Billboard optimization window is now %d", g_cfg_billboard_optimize_lookahead);
    return 1;
}

static int cmd_pipe(const char *args)
{
    Bike *bike = viewed_bike();
    EngineVoice *voice = bike ? g_engine_voices[g_viewed_slot] : nullptr;
    if (!bike || !voice)
        return 0;
    const char *bike_class = bike_get_class(bike);
    int four_stroke = bike_class && (strcmp(bike_class, "250f") == 0 || strcmp(bike_class, "450f") == 0);
    float length = four_stroke ? 5.0f : 1.75f;
    float spread = four_stroke ? 0.9182072f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = 15;
    // Numbers given replace the defaults from the front.
    if (read_float(&args, &length) && read_float(&args, &spread) && read_float(&args, &gain) &&
        read_int(&args, &first))
        read_int(&args, &last);
    engine_pipe_bands_set(&voice->model, length, spread, gain, first, last);
    message_print("Pipe updated");
    return 1;
}

static int cmd_namedemo(const char *args)
{
    if (g_time_trial || !g_demo_out) {
        message_print("Not currently recording a demo");
        return 1;
    }
    const char *start = skip_blanks(args);
    size_t length = 0;
    while (start[length] && !is_blank(start[length]))
        length++;
    // Room for ".kvdemo" and the terminator in the name the recorder keeps.
    if (length + 8 > DEMO_SAVE_NAME_BYTES) {
        message_print("Name too long");
        return 1;
    }
    char name[DEMO_SAVE_NAME_BYTES];
    memcpy(name, start, length);
    name[length] = 0;
    if (!console_name_ok(name)) {
        message_print("Demo name may only contain alphanumeric characters, '_' or '.'");
        return 1;
    }
    static const char SUFFIX[] = ".kvdemo";
    size_t suffix_length = sizeof SUFFIX - 1;
    int has_suffix = length >= suffix_length && strcmp(name + length - suffix_length, SUFFIX) == 0;
    snprintf(g_demo_save_name, sizeof g_demo_save_name, "%s%s", name, has_suffix ? "" : SUFFIX);
    message_print("Demo name updated");
    return 1;
}

static int cmd_camangle(const char *args)
{
    if (!viewed_bike())
        return 0;
    float yaw, pitch;
    if (read_float(&args, &yaw) && read_float(&args, &pitch)) {
        const double DEGREE = 0.017453292519943295;
        g_free_camera.yaw = (float)(yaw * DEGREE);
        g_free_camera.pitch = (float)(pitch * DEGREE);
        g_free_camera.yaw_rate = 0;
        g_free_camera.pitch_rate = 0;
        message_print("Camera aimed");
    } else {
        message_print("Usage: camangle <yaw> <pitch>");
    }
    return 1;
}

static int cmd_fov(const char *args)
{
    if (widget_slider_set_text(&g_cfg_field_of_view, args)) {
        g_cfg_fov = (float)g_cfg_field_of_view.value;
        message_print("fov set");
    } else {
        message_print("Usage: fov <degrees>");
    }
    return 1;
}

static int cmd_fpshist(const char *)
{
    char line[8 * 24 + 1];
    int used = 0;
    for (int i = 0; i < 8; i++) {
        used += snprintf(line + used, sizeof line - (size_t)used, "%d=%u ", 128 >> i, (unsigned)g_frame_histogram[i]);
        g_frame_histogram[i] = 0;
    }
    message_print(line);
    return 1;
}

static int cmd_forcereload(const char *)
{
    g_track_reload = 1;
    message_print("Track will be reloaded on next restart");
    return 1;
}

// The setup name: the text after the command and its blanks, trailing blanks
// removed. 0 (with the reason printed) when it is no name a setup may have.
static int setup_name(const char *args, char name[CONSOLE_LINE_BYTES])
{
    const char *start = skip_blanks(args);
    size_t length = strlen(start);
    while (length > 0 && is_blank(start[length - 1]))
        length--;
    if (length >= CONSOLE_LINE_BYTES) {
        message_print("Name too long");
        return 0;
    }
    memcpy(name, start, length);
    name[length] = 0;
    if (!console_name_ok(name)) {
        message_print("Setup name may only contain alphanumeric characters, '_' or '.'");
        return 0;
    }
    return 1;
}

static int cmd_readsetup(const char *args)
{
    char name[CONSOLE_LINE_BYTES];
    if (!setup_name(args, name))
        return 1;
    message_print(setup_file_read(name) ? "Setup updated" : "Error reading setup");
    g_net_info_changed = 1;
    Bike *bike = viewed_bike();
    if (bike && g_rider_kind[g_viewed_slot] == RIDER_LOCAL)
        setup_apply(bike);
    return 1;
}

static int cmd_writesetup(const char *args)
{
    char name[CONSOLE_LINE_BYTES];
    if (!setup_name(args, name))
        return 1;
    message_print(setup_file_write(name) ? "Setup written" : "Error writing setup");
    return 1;
}

static int cmd_addkey(const char *)
{
    // The list grows through the allocator that never fails; a refusal is
    // still not reported as an added keyframe.
    if (camera_keyframe_add())
        message_print("Keyframe added");
    return 1;
}

static int cmd_deletekey(const char *)
{
    camera_keyframe_delete();
    message_print("Keyframe deleted");
    return 1;
}

static int cmd_clearkeys(const char *)
{
    camera_keyframes_clear();
    message_print("Keyframes cleared");
    return 1;
}

static int cmd_listkeys(const char *)
{
    char line[256];
    for (int i = 0; camera_keyframe_describe(i, line, (int)sizeof line); i++)
        message_print(line);
    return 1;
}

static int cmd_togglekeycam(const char *)
{
    toggle(&g_keyframe_camera, "Keycam mode");
    return 1;
}

static int cmd_togglefps(const char *)
{
    toggle(&g_cfg_draw_fps, "FPS display");
    return 1;
}

static int cmd_toggletime(const char *)
{
    toggle(&g_cfg_draw_time, "Time display");
    return 1;
}

static int cmd_toggleping(const char *)
{
    toggle(&g_cfg_draw_ping, "Ping display");
    return 1;
}

static int cmd_sendfile(const char *args)
{
    // The upload skips its own command word once and checks the name against
    // its character set; handing it the word again keeps a file named
    // "sendfile" from being taken for the word.
    char text[16 + 1024];
    if (strlen(args) > 1024) {
        message_print("Filename too long");
        return 1;
    }
    snprintf(text, sizeof text, "sendfile %s", args);
    file_upload_start(text);
    return 1;
}

static void lower_text(char *text)
{
    for (; *text; text++)
        *text = (char)tolower((unsigned char)*text);
}

// Lists on this screen only: the full paths are the player's own and are
// never sent anywhere.
static int cmd_listfiles(const char *args)
{
    char filter[1024];
    snprintf(filter, sizeof filter, "%s", args);
    lower_text(filter);
    char text[1024], lowered[1024];
    for (int i = 0; file_index_entry_text(i, text, (int)sizeof text); i++) {
        if (filter[0]) {
            memcpy(lowered, text, sizeof lowered);
            lower_text(lowered);
            if (!strstr(lowered, filter))
                continue;
        }
        message_print(text);
    }
    return 1;
}

static int cmd_messagelines(const char *args)
{
    read_int(&args, &g_cfg_message_lines);
    message_printf("Maximum showing messages is now %d", g_cfg_message_lines);
    return 1;
}

static int cmd_demobackups(const char *args)
{
    read_int(&args, &g_cfg_demo_backups);
    message_printf("Now keeping %d demo backups", g_cfg_demo_backups);
    return 1;
}

static int cmd_mapscale(const char *args)
{
    read_float(&args, &g_cfg_map_scale);
    if (g_cfg_map_scale < 0.125f)
        g_cfg_map_scale = 0.125f;
    if (g_cfg_map_scale > 8.0f)
        g_cfg_map_scale = 8.0f;
    message_printf("Map scale set to %f", g_cfg_map_scale);
    return 1;
}

// Tried in this order; the first that matches runs.
static const ConsoleCommand g_console_commands[] = {
    {"savetrackinfo", MATCH_EXACT, cmd_savetrackinfo},
    {"renderstats", MATCH_EXACT, cmd_renderstats},
    {"togglespy", MATCH_EXACT, cmd_togglespy},
    {"togglegraph", MATCH_EXACT, cmd_togglegraph},
    {"bbopt", MATCH_PREFIX, cmd_bbopt},
    {"pipe", MATCH_PREFIX, cmd_pipe},
    {"namedemo", MATCH_PREFIX, cmd_namedemo},
    {"camangle", MATCH_PREFIX, cmd_camangle},
    {"fov", MATCH_PREFIX, cmd_fov},
    {"fpshist", MATCH_PREFIX, cmd_fpshist},
    {"forcereload", MATCH_EXACT, cmd_forcereload},
    {"readsetup", MATCH_PREFIX, cmd_readsetup},
    {"writesetup", MATCH_PREFIX, cmd_writesetup},
    {"addkey", MATCH_EXACT, cmd_addkey},
    {"deletekey", MATCH_EXACT, cmd_deletekey},
    {"rmkey", MATCH_EXACT, cmd_deletekey},
    {"clearkeys", MATCH_EXACT, cmd_clearkeys},
    {"listkeys", MATCH_EXACT, cmd_listkeys},
    {"togglekeycam", MATCH_EXACT, cmd_togglekeycam},
    {"togglefps", MATCH_EXACT, cmd_togglefps},
    {"toggletime", MATCH_EXACT, cmd_toggletime},
    {"toggleping", MATCH_EXACT, cmd_toggleping},
    {"sendfile", MATCH_WORD, cmd_sendfile},
    {"listfiles", MATCH_WORD, cmd_listfiles},
    {"messagelines", MATCH_WORD, cmd_messagelines},
    {"demobackups", MATCH_WORD, cmd_demobackups},
    {"mapscale", MATCH_WORD, cmd_mapscale},
};

// The argument text when command matches text, or null.
static const char *command_match(const ConsoleCommand *command, const char *text)
{
    size_t n = strlen(command->name);
    switch (command->match) {
    case MATCH_EXACT:
        return strcmp(text, command->name) == 0 ? text + n : nullptr;
    case MATCH_PREFIX:
        return strncmp(text, command->name, n) == 0 ? text + n : nullptr;
    default: {
        const char *p = skip_blanks(text);
        if (strncmp(p, command->name, n) != 0 || (p[n] && !is_blank(p[n])))
            return nullptr;
        return skip_blanks(p + n);
    }
    }
}

int console_command(const char *line)
{
    if (!line)
        line = "";
    if (line[0] != '/' && line[0] != '\\')
        return console_chat(line);
    const char *text = line + 1;
    for (const ConsoleCommand &command : g_console_commands) {
        const char *args = command_match(&command, text);
        if (args)
            return command.run(args);
    }
    return 0;
}
