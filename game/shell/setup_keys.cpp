// The text form of the bike setup: one "key=value" line per setting, the same
// block inside "@config" and alone in the files under "@setups/".
#include "files/paths.h"
#include "files/stream.h"
#include "game/shell/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Older model names a saved setup or demo may still carry, and what replaced them.
const char *const g_model_aliases[4][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Says which widget type a table entry points to. The reader and the writer cast by it, so a kind
// that doesn't match its widget would make them treat one record as another.
enum SetupKind { SETUP_CHOICE, SETUP_TEXT, SETUP_SLIDER };

// One line of the text form. The table of these drives both setup_set_key and setup_write, so a
// new setting needs one entry here and SETUP_KEY_COUNT raised to match.
struct SetupKey {
    const char *key;
    int kind;
    // Untyped because the three widget structs share one table; cast it only after checking kind.
    void *widget;
};

// In the order they are written.
static const SetupKey SETUP_KEYS[SETUP_KEY_COUNT] = {
    {"bike", SETUP_CHOICE, &g_cfg_bike},
    {"name", SETUP_TEXT, &g_cfg_name},
    {"number", SETUP_TEXT, &g_cfg_number},
    {"rider_texture", SETUP_CHOICE, &g_cfg_rider_texture},
    {"head_texture", SETUP_CHOICE, &g_cfg_head_texture},
    {"bike_texture", SETUP_CHOICE, &g_cfg_bike_texture},
    {"wheel_texture", SETUP_CHOICE, &g_cfg_wheel_texture},
    {"stability", SETUP_SLIDER, &g_cfg_stability},
    {"leveling", SETUP_SLIDER, &g_cfg_leveling},
    {"roll_damping", SETUP_SLIDER, &g_cfg_roll_damping},
    {"roll_limit_angle", SETUP_SLIDER, &g_cfg_roll_limit_angle},
    {"roll_limit_factor", SETUP_SLIDER, &g_cfg_roll_limit_factor},
    {"steering_damping", SETUP_SLIDER, &g_cfg_steering_damping},
    {"steering_strength", SETUP_SLIDER, &g_cfg_steering_strength},
    {"max_steering_force", SETUP_SLIDER, &g_cfg_max_steering_force},
    {"direct_steering", SETUP_SLIDER, &g_cfg_direct_steering},
    {"slow_damping_speed", SETUP_SLIDER, &g_cfg_slow_damping_speed},
    {"slow_damping_factor", SETUP_SLIDER, &g_cfg_slow_damping_factor},
    {"land_damping_falloff", SETUP_SLIDER, &g_cfg_land_damping_falloff},
    {"land_damping_factor", SETUP_SLIDER, &g_cfg_land_damping_factor},
    {"full_lock_speed", SETUP_SLIDER, &g_cfg_full_lock_speed},
    {"restricted_lock_speed", SETUP_SLIDER, &g_cfg_restricted_lock_speed},
    {"restricted_lock", SETUP_SLIDER, &g_cfg_restricted_lock},
    {"arcade", SETUP_CHOICE, &g_cfg_arcade},
    {"front_brake", SETUP_CHOICE, &g_cfg_front_brake},
    {"rear_brake", SETUP_CHOICE, &g_cfg_rear_brake},
    {"stop_wheelies", SETUP_CHOICE, &g_cfg_stop_wheelies},
    {"auto_shift", SETUP_CHOICE, &g_cfg_auto_shift},
    {"auto_dab", SETUP_CHOICE, &g_cfg_auto_dab},
    {"auto_align", SETUP_CHOICE, &g_cfg_auto_align},
    {"sticky_dab", SETUP_CHOICE, &g_cfg_sticky_dab},
    {"reverse_steering", SETUP_CHOICE, &g_cfg_reverse_steering},
    {"lean_indicator", SETUP_CHOICE, &g_cfg_lean_indicator},
    {"auto_clutch_rpms", SETUP_SLIDER, &g_cfg_auto_clutch_rpms},
    {"brake_torque", SETUP_SLIDER, &g_cfg_brake_torque},
    {"rear_brake_torque", SETUP_SLIDER, &g_cfg_rear_brake_torque},
    {"max_dab_speed", SETUP_SLIDER, &g_cfg_max_dab_speed},
    {"front_sprocket_adjustment", SETUP_SLIDER, &g_cfg_front_sprocket_adjustment},
    {"rear_sprocket_adjustment", SETUP_SLIDER, &g_cfg_rear_sprocket_adjustment},
    {"fork_compression_adjustment", SETUP_SLIDER, &g_cfg_fork_compression_adjustment},
    {"fork_slow_compression_adjustment", SETUP_SLIDER, &g_cfg_fork_slow_compression_adjustment},
    {"fork_rebound_adjustment", SETUP_SLIDER, &g_cfg_fork_rebound_adjustment},
    {"fork_slow_rebound_adjustment", SETUP_SLIDER, &g_cfg_fork_slow_rebound_adjustment},
    {"fork_spring_rate_adjustment", SETUP_SLIDER, &g_cfg_fork_spring_rate_adjustment},
    {"fork_preload_adjustment", SETUP_SLIDER, &g_cfg_fork_preload_adjustment},
    {"fork_oil_level_adjustment", SETUP_SLIDER, &g_cfg_fork_oil_level_adjustment},
    {"shock_compression_adjustment", SETUP_SLIDER, &g_cfg_shock_compression_adjustment},
    {"shock_slow_compression_adjustment", SETUP_SLIDER, &g_cfg_shock_slow_compression_adjustment},
    {"shock_rebound_adjustment", SETUP_SLIDER, &g_cfg_shock_rebound_adjustment},
    {"shock_slow_rebound_adjustment", SETUP_SLIDER, &g_cfg_shock_slow_rebound_adjustment},
    {"shock_spring_rate_adjustment", SETUP_SLIDER, &g_cfg_shock_spring_rate_adjustment},
    {"shock_preload_adjustment", SETUP_SLIDER, &g_cfg_shock_preload_adjustment},
    {"rider_yspring", SETUP_SLIDER, &g_cfg_rider_yspring},
    {"rider_ydamping", SETUP_SLIDER, &g_cfg_rider_ydamping},
    {"rider_zspring", SETUP_SLIDER, &g_cfg_rider_zspring},
    {"rider_zdamping", SETUP_SLIDER, &g_cfg_rider_zdamping},
    {"rider_mass_distribution", SETUP_SLIDER, &g_cfg_rider_mass_distribution},
};

// The advanced stability values at the Stability levels 0, 20, 40, 60, 80 and 100.
struct StabilityRow {
    SliderWidget *slider;
    // Six points, 20 levels apart; stability_preset interpolates between neighbours.
    double at[6];
};

// Each slider here has its own key after "stability" in SETUP_KEYS. A saved setup therefore loads
// the preset first and then puts back any value the player tuned by hand.
static const StabilityRow STABILITY_PRESETS[15] = {
    {&g_cfg_leveling, {20, 20, 20, 20, 20, 20}},
    {&g_cfg_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&g_cfg_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&g_cfg_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&g_cfg_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&g_cfg_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&g_cfg_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&g_cfg_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&g_cfg_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&g_cfg_slow_damping_factor, {1, 1, 1.5, 2, 2, 2}},
    {&g_cfg_land_damping_falloff, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {&g_cfg_land_damping_factor, {1, 1.5, 2, 2, 2, 2}},
    {&g_cfg_full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&g_cfg_restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&g_cfg_restricted_lock, {45, 15, 10, 5, 5, 5}},
};

// Overwrites all the sliders in STABILITY_PRESETS by linear interpolation. Level 50 gives x = 2.5,
// so i = 2 and t = 0.5: roll damping lands halfway between 60 and 70, at 65, and restricted lock
// between 10 and 5, at 7.5.
void stability_preset(int level)
{
    double x = level * 5 * 0.01;
    // Levels below 0 or above 100 take the end columns instead of indexing outside the row.
    x = x < 0 ? 0 : x > 5 ? 5 : x;
    int i = (int)floor(x);
    // Level 100 gives x = 5, and at[i + 1] would then read past the row. With i held at 4, t
    // becomes 1 and the result is exactly the last column.
    if (i > 4)
        i = 4;
    double t = x - i;
    for (const StabilityRow &row : STABILITY_PRESETS)
        row.slider->value = row.at[i] + (row.at[i + 1] - row.at[i]) * t;
}

// Selects the model, then rebuilds the bike skin list for it, as the skins on offer depend on the
// model. The skin choice goes back to index 0, so "bike_texture" must be set after "bike"; the
// table order ensures this for files written by setup_write.
static void bike_key(const char *value)
{
    for (const auto &alias : g_model_aliases)
        if (strcmp(value, alias[0]) == 0) {
            // An old "crf250" is looked up as "crf250(2008)". One replacement is enough, as no new
            // name is itself an old one.
            value = alias[1];
            break;
        }
    widget_choice_set_by_name(&g_cfg_bike, value);
    // The index is read back from the record after the lookup, and a value outside the model table
    // gives a null prefix rather than a read past the end.
    int model = g_cfg_bike.index;
    const char *prefix = model >= 0 && model < BIKE_MENU_MODELS ? g_bike_skin_prefixes[model] : nullptr;
    skin_lists_build(&g_skin_paths, &g_skin_names, prefix);
    // Must follow the rebuild, because the choice takes its texts and count from the list just
    // built.
    skin_choice_take(&g_cfg_bike_texture, &g_skin_names);
}

// Finds the key by exact, case-sensitive match and hands the text to the widget of its kind. It
// returns 1 for a known key even if the widget did not accept the value, and 0 for an unknown key
// or a null argument.
int setup_set_key(const char *key, const char *value)
{
    if (!key || !value)
        return 0;
    for (const SetupKey &k : SETUP_KEYS) {
        if (strcmp(k.key, key) != 0)
            continue;
        // Tested before the general choice case, because a change of bike must also renew the skin
        // list.
        if (k.widget == &g_cfg_bike) {
            bike_key(value);
        } else if (k.kind == SETUP_CHOICE) {
            widget_choice_set_by_name((ChoiceWidget *)k.widget, value);
        } else if (k.kind == SETUP_TEXT) {
            widget_text_field_set((TextFieldWidget *)k.widget, value);
        } else {
            SliderWidget *slider = (SliderWidget *)k.widget;
            // The preset is applied only when the slider reports success, and from the slider's
            // resulting value rather than the text. The cast drops fractions, so 47.5 uses level
            // 47.
            if (widget_slider_set_text(slider, value) && slider == &g_cfg_stability)
                stability_preset((int)g_cfg_stability.value);
        }
        return 1;
    }
    return 0;
}

// The text of the selected option, or an empty string when there is no valid selection, so that
// the writer still produces a complete "key=" line.
static const char *choice_text(const ChoiceWidget *choice)
{
    if (!choice->options || choice->index < 0 || choice->index >= choice->count || !choice->options[choice->index])
        return "";
    return choice->options[choice->index];
}

// Writes every entry in table order, which the reader relies on: "bike" ahead of "bike_texture",
// and "stability" ahead of the sliders it overwrites. Choices are stored by their text, not their
// index, so a saved choice does not depend on option order. Sliders get six decimals, as in
// 1.500000.
void setup_write(Stream *stream)
{
    for (const SetupKey &k : SETUP_KEYS) {
        if (k.kind == SETUP_CHOICE)
            stream_printf(stream, "%s=%s\n", k.key, choice_text((const ChoiceWidget *)k.widget));
        else if (k.kind == SETUP_TEXT)
            stream_printf(stream, "%s=%s\n", k.key, ((const TextFieldWidget *)k.widget)->buffer);
        else
            stream_printf(stream, "%s=%f\n", k.key, ((const SliderWidget *)k.widget)->value);
    }
}

// Splits a line read from a settings or setup file: 0 when it holds no "=".
int settings_line_split(char *line, const char **key, const char **value)
{
    // Only the first "=" separates, so "name=a=b" gives the key "name" and the value "a=b". The
    // split is made in place: key and value point into the caller's buffer and last only as long
    // as its contents.
    char *equals = strchr(line, '=');
    if (!equals)
        return 0;
    *equals = 0;
    char *end = equals + 1 + strlen(equals + 1);
    // Stopping at the start of the value keeps an empty one, as in "name=" and a line end, from
    // being trimmed back into the key.
    while (end > equals + 1 && (end[-1] == '\r' || end[-1] == '\n'))
        *--end = 0;
    *key = line;
    *value = equals + 1;
    return 1;
}

// Applies the lines over the current setup: a setting the stream does not name keeps its value,
// except where a "bike" or "stability" line changes it. Lines without "=" and unknown keys are
// skipped.
void setup_read_stream(Stream *stream)
{
    char line[1024];
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    while (stream_gets(stream, line, (int)sizeof line)) {
        const char *key, *value;
        // The key and value must be used before the next read, which overwrites the buffer they
        // point into.
        if (settings_line_split(line, &key, &value))
            setup_set_key(key, value);
    }
}

// "@setups/" and the name; 0 when the name is empty or would not fit.
static int setup_file_path(const char *name, char *path, size_t size)
{
    if (!name || !name[0])
        return 0;
    // snprintf returns the length the whole path needs, so a result of size or more means it was
    // cut short. The prefix takes 8 characters, which leaves PATH_NAME_MAX - 8 for the name.
    int n = snprintf(path, size, "@setups/%s", name);
    return n > 0 && (size_t)n < size;
}

// Returns 1 once the file has been opened and read, even if none of its lines named a known
// setting; 0 means the name was unusable or the file did not open, and the setup is unchanged.
int setup_file_read(const char *name)
{
    char path[PATH_NAME_MAX + 1];
    if (!setup_file_path(name, path, sizeof path))
        return 0;
    Stream *stream = stream_open(path, "rb");
    if (!stream)
        return 0;
    setup_read_stream(stream);
    stream_close(stream);
    return 1;
}

int setup_file_write(const char *name)
{
    char path[PATH_NAME_MAX + 1];
    if (!setup_file_path(name, path, sizeof path))
        return 0;
    // setup_write has the FileWriter signature, so it is passed as it is, and the result tells
    // whether the finished file was renamed into place.
    return file_write_replacing(path, setup_write);
}
