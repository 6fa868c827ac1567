// "@config": the player's settings between runs, one "key=value" per line.
// The file only mirrors the widget records; reading it never fails loudly.
#include "files/paths.h"
#include "files/stream.h"
#include "game/shell/bindings.h"
#include "game/globals.h"
#include "files/services.h"
#include "track/track_files.h"
#include "game/shell/settings.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Copies settings between text lines and the widget records, with one table serving both
// directions. Reading splits each line and hands it to config_set_key, which offers the key to the
// bike setup, the bindings and the numbered lists before it searches the table. Writing walks the
// same table in order, adds the bindings, and goes through a temporary file that replaces the old
// one only when complete. Bindings read here hold names only and still need bindings_resolve.
#define CONFIG_NAME "@config"
#define CONFIG_LINE_BYTES 1024  // 1023 characters and the terminator

// The kind decides which type the setting pointer is cast to, in config_set_key and in
// config_write_stream. A row with the wrong kind would read and write memory as the wrong type,
// and a new kind needs a case in both switches.
enum ConfigKind {
    CFG_INT,
    CFG_CHOICE,
    CFG_SLIDER,
    CFG_TEXT,
    CFG_TRACK,
    // One row stands for a whole run of lines, "slot00", "slot01" and so on; CFG_HISTORY works the
    // same way.
    CFG_SLOTS,
    CFG_SETUP,    // the bike-setup block, written in place
    CFG_HISTORY,
    CFG_MAP_SCALE,
};

struct ConfigKey {
    const char *key;
    int kind;
    // Null for the kinds that reach their own globals instead.
    void *setting;
};

// In the order they are written; the bindings follow them.
static const ConfigKey CONFIG_KEYS[] = {
    {"xres", CFG_INT, &g_cfg_xres},
    {"yres", CFG_INT, &g_cfg_yres},
    {"draw_fps", CFG_INT, &g_cfg_draw_fps},
    {"draw_time", CFG_INT, &g_cfg_draw_time},
    {"draw_ping", CFG_INT, &g_cfg_draw_ping},
    {"spy", CFG_INT, &g_cfg_spy},
    {"track", CFG_TRACK, nullptr},
    {"record", CFG_CHOICE, &g_cfg_record},
    {"skill", CFG_CHOICE, &g_cfg_skill},
    {"minutes", CFG_SLIDER, &g_cfg_minutes},
    {"laps", CFG_SLIDER, &g_cfg_laps},
    {"slot", CFG_SLOTS, nullptr},
    {"ghost_fade_distance", CFG_SLIDER, &g_cfg_ghost_fade_distance},
    {"time_trial_abort", CFG_CHOICE, &g_cfg_time_trial_abort},
    {"", CFG_SETUP, nullptr},
    {"video_mode", CFG_CHOICE, &g_cfg_video_mode},
    {"server_name", CFG_TEXT, &g_cfg_server_name},
    {"server_name_hist", CFG_HISTORY, nullptr},
    {"ground_detail", CFG_SLIDER, &g_cfg_ground_detail},
    {"ground_texture_detail", CFG_SLIDER, &g_cfg_ground_texture_detail},
    {"ground_texture_dim", CFG_CHOICE, &g_cfg_ground_texture_dim},
    {"ground_mipmaps", CFG_CHOICE, &g_cfg_ground_mipmaps},
    {"texture_compress", CFG_CHOICE, &g_cfg_texture_compress},
    {"render_texture", CFG_CHOICE, &g_cfg_render_method},
    {"use_shader", CFG_CHOICE, &g_cfg_use_shader},
    {"roost_density", CFG_SLIDER, &g_cfg_roost_density},
    {"lens_flare", CFG_CHOICE, &g_cfg_lens_flare},
    {"reflections", CFG_CHOICE, &g_cfg_reflections},
    {"hide_rider", CFG_CHOICE, &g_cfg_hide_rider},
    {"rigid_camera", CFG_CHOICE, &g_cfg_rigid_camera},
    {"model_detail", CFG_SLIDER, &g_cfg_model_detail},
    {"model_texture_detail", CFG_SLIDER, &g_cfg_model_texture_detail},
    {"fov", CFG_SLIDER, &g_cfg_field_of_view},
    {"first_person_height", CFG_SLIDER, &g_cfg_first_person_height},
    {"first_person_angle", CFG_SLIDER, &g_cfg_first_person_angle},
    {"third_person_height", CFG_SLIDER, &g_cfg_third_person_height},
    {"third_person_distance", CFG_SLIDER, &g_cfg_third_person_distance},
    {"volume", CFG_SLIDER, &g_cfg_volume},
    {"comp_volume", CFG_SLIDER, &g_cfg_comp_volume},
    {"playback_mode", CFG_CHOICE, &g_cfg_playback_mode},
    {"billboard_optimize_lookahead", CFG_INT, &g_cfg_billboard_optimize_lookahead},
    {"message_lines", CFG_INT, &g_cfg_message_lines},
    {"demo_backups", CFG_INT, &g_cfg_demo_backups},
    {"map_scale", CFG_MAP_SCALE, &g_cfg_map_scale},
};

// "%d" without the overflow it leaves undefined: out-of-range numbers saturate.
static int int_read(const char *text, int *out)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    // No digits at all: out keeps its value. Text after the number is ignored, so "800x" reads as
    // 800.
    if (end == text)
        return 0;
    // Matters where long is wider than int: 3000000000 becomes INT_MAX. Where they are the same
    // size, strtol has already saturated.
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    *out = (int)v;
    return 1;
}

// The number after a fixed prefix in a key such as "slot07": 0..count-1, or -1.
static int numbered_key(const char *key, const char *prefix, int count)
{
    size_t n = strlen(prefix);
    if (strncmp(key, prefix, n) != 0)
        return -1;
    char formed[64];
    // Compares against each complete name, so "slot07" matches but "slot7" and "slot007" do not.
    for (int i = 0; i < count; i++) {
        snprintf(formed, sizeof formed, "%s%02d", prefix, i);
        if (strcmp(formed, key) == 0)
            return i;
    }
    return -1;
}

// The key is read but has no row in CONFIG_KEYS, so it is never written. It also sets the render
// method, and since lines apply in file order, a later "render_texture" line overrides that
// choice.
static void use_fbo_key(const char *value)
{
    widget_choice_set_by_name(&g_cfg_use_fbo, value);
    widget_choice_set_by_name(&g_cfg_render_method, g_cfg_use_fbo.index == 1 ? "Hardware/Direct" : "Hardware/Copy");
}

// The first owner that recognises the key takes it and the search ends, so a key must not be
// claimed by two of these groups.
void config_set_key(const char *key, const char *value)
{
    if (setup_set_key(key, value))
        return;
    if (strcmp(key, "use_fbo") == 0) {
        use_fbo_key(value);
        return;
    }
    KeyBinding *binding = binding_for_settings_key(key);
    if (binding) {
        key_binding_parse(binding, value);
        return;
    }
    int i = numbered_key(key, "slot", SLOT_SETTINGS);
    if (i >= 0) {
        widget_choice_set_by_name(&g_cfg_slots[i], value);
        return;
    }
    i = numbered_key(key, "server_name_hist", SERVER_HISTORY);
    if (i >= 0) {
        // A name that is too long is dropped, not cut, and the entry keeps what it had.
        if (strlen(value) < SERVER_NAME_MAX)
            snprintf(g_server_history[i], sizeof g_server_history[i], "%s", value);
        return;
    }
    for (const ConfigKey &k : CONFIG_KEYS) {
        // These rows stand for blocks of lines and have a null setting, so their own key must
        // never reach the switch.
        if (k.kind == CFG_SETUP || k.kind == CFG_SLOTS || k.kind == CFG_HISTORY || strcmp(k.key, key) != 0)
            continue;
        switch (k.kind) {
        case CFG_INT:
            int_read(value, (int *)k.setting);
            break;
        case CFG_CHOICE:
            widget_choice_set_by_name((ChoiceWidget *)k.setting, value);
            break;
        case CFG_SLIDER:
            widget_slider_set_text((SliderWidget *)k.setting, value);
            break;
        case CFG_TEXT:
            widget_text_field_set((TextFieldWidget *)k.setting, value);
            break;
        case CFG_TRACK:
            // Only the name is kept here. track_folder falls back on it while no listed track is
            // selected.
            g_cfg_track_name = string_intern(value);
            break;
        case CFG_MAP_SCALE: {
            float scale;
            // Limits the scale to 0.125..8, so 20 becomes 8. NaN needs its own test because it
            // fails both comparisons and would be stored as it is.
            if (sscanf(value, "%f", &scale) == 1 && !std::isnan(scale))
                *(float *)k.setting = scale < 0.125f ? 0.125f : scale > 8 ? 8 : scale;
            break;
        }
        }
        return;
    }
    // "ground_texture_distance" and every unknown key end here, unused.
}

void config_read_stream(Stream *stream)
{
    char line[CONFIG_LINE_BYTES];
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    while (stream_gets(stream, line, (int)sizeof line)) {
        const char *key, *value;
        if (settings_line_split(line, &key, &value) && key[0])
            config_set_key(key, value);
    }
}

void config_read()
{
    Stream *stream = stream_open(CONFIG_NAME, "rb");
    // Without a file the settings simply keep their current values.
    if (!stream)
        return;
    config_read_stream(stream);
    stream_close(stream);
}

// Gives an empty string for a missing option list or an index outside it, so the writer never
// prints a null pointer.
static const char *choice_text(const ChoiceWidget *choice)
{
    if (!choice->options || choice->index < 0 || choice->index >= choice->count || !choice->options[choice->index])
        return "";
    return choice->options[choice->index];
}

// The selected track wins; otherwise the name read from the file is written back, so saving before
// the track list exists does not lose the player's track.
static const char *track_folder()
{
    if (g_track_dirs && g_cfg_track.index >= 0 && g_cfg_track.index < g_cfg_track.count)
        return g_track_dirs[g_cfg_track.index];
    return g_cfg_track_name ? g_cfg_track_name : "";
}

void config_write_stream(Stream *stream)
{
    for (const ConfigKey &k : CONFIG_KEYS) {
        switch (k.kind) {
        case CFG_INT:
            stream_printf(stream, "%s=%d\n", k.key, *(const int *)k.setting);
            break;
        case CFG_CHOICE:
            stream_printf(stream, "%s=%s\n", k.key, choice_text((const ChoiceWidget *)k.setting));
            break;
        case CFG_SLIDER:
            stream_printf(stream, "%s=%f\n", k.key, ((const SliderWidget *)k.setting)->value);
            break;
        case CFG_TEXT:
            stream_printf(stream, "%s=%s\n", k.key, ((const TextFieldWidget *)k.setting)->buffer);
            break;
        case CFG_TRACK:
            stream_printf(stream, "track=%s\n", track_folder());
            break;
        case CFG_SLOTS:
            // The two-digit form has to match the one numbered_key builds, or the lines would not
            // be recognised on reading.
            for (int i = 0; i < SLOT_SETTINGS; i++)
                stream_printf(stream, "slot%02d=%s\n", i, choice_text(&g_cfg_slots[i]));
            break;
        case CFG_SETUP:
            setup_write(stream);
            break;
        case CFG_HISTORY:
            for (int i = 0; i < SERVER_HISTORY; i++)
                stream_printf(stream, "server_name_hist%02d=%s\n", i, g_server_history[i]);
            break;
        case CFG_MAP_SCALE:
            stream_printf(stream, "%s=%f\n", k.key, (double)*(const float *)k.setting);
            break;
        }
    }
    // The bindings have no rows in CONFIG_KEYS and write their own lines.
    bindings_write(stream);
}

// The result is dropped: a failed save is silent and leaves the previous file in place.
void config_write()
{
    file_write_replacing(CONFIG_NAME, config_write_stream);
}

// Writes to "name.new" and renames it over the real file only after everything went well, so a
// failure part way leaves the old contents. Returns 0 on failure.
int file_write_replacing(const char *name, FileWriter writer)
{
    char temporary[PATH_NAME_MAX + 1];
    int n = snprintf(temporary, sizeof temporary, "%s.new", name);
    // snprintf returns the full length, so a name that would have been cut is refused before
    // anything is opened.
    if (n <= 0 || (size_t)n >= sizeof temporary)
        return 0;
    Stream *stream = stream_open(temporary, "wb");
    if (!stream)
        return 0;
    writer(stream);
    // Buffered bytes can still fail on their way to disk, so the flush must come before the error
    // check.
    stream_flush(stream);
    // A short write (a full disk) must not replace the good file.
    int ok = stream->file && !ferror(stream->file);
    // Closed before the rename, since Windows generally refuses to rename a file that is still
    // open.
    stream_close(stream);
    return ok && file_rename(temporary, name);
}
