// The settings' widget records with their initial values. Each record is listed
// once below; the same list both defines it and puts it back in settings_reset.
#include "game/shell/settings.h"

#include "game/globals.h"
#include "bike/draw/roost.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Defines each menu setting once, as a row in one of two macro lists, and expands those lists to
// create the widgets, reset them and check their ranges. The widgets hold what the player chose;
// settings_derive converts them into the values that drawing and terrain code use. Resetting or
// applying the preset changes only the stored settings, so settings_derive has to run afterwards
// for its results to follow. The gate slots, text fields, track choice and plain numbers stand
// outside the lists and are handled by hand in each step that needs them.
#define HIDDEN_RECT {-1, -1, -1, -1}
// Works on true arrays only; given a pointer it would divide the pointer's size and yield a wrong
// count.
#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))
// The count comes from the list itself, so adding an option needs no second edit. The index is
// zero-based into that list.
#define CHOICE_INIT(label, options, index) ChoiceWidget{label, options, COUNT_OF(options), index, HIDDEN_RECT}
#define SLIDER_INIT(label, value, step, lo, hi) SliderWidget{label, value, step, lo, hi, HIDDEN_RECT, 0, 0}

// The position in these lists is the stored value. Yes must stay at 1, because settings such as
// g_reflections take the index as a plain flag.
static const char *const NO_YES[] = {"No", "Yes"};
static const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
// slot_initial_kind returns positions in this list, so the first three must stay Empty, Human and
// Robot.
static const char *const SLOT_KINDS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static const char *const VIDEO_MODES[] = {"Default Fullscreen", "Windowed"};
// Entry i must read 32 shifted left by i, since settings_derive computes the size from the index:
// entry 2 is 128. A longer list also needs the limit of 5 there raised.
static const char *const TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const COMPRESS[] = {"No", "Yes", "Always"};
// settings_derive passes the index on unchanged, so reordering these names would select other
// methods.
static const char *const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
static const char *const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
static const char *const BRAKES[] = {"Normal", "Antilock"};
static const char *const WHEELIES[] = {"No", "Yes", "Front Only"};
// A list with one entry, so index 0 is valid for the skin choices from the start.
static const char *const SKIN_DEFAULT[] = {"default"};

// Runs parallel to g_bike_skin_prefixes: an entry added or moved here needs the same change there,
// or a model is paired with another's skins.
const char *const g_bike_menu_models[BIKE_MENU_MODELS] = {
    "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "350sxf(2013)",
    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "350sxf(2011)",
    "250sx(2012)",  "cr250(2007)",  "kx250(2006)",  "rm250(2008)",  "yz250(2012)",  "250sxf(2013)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2009)", "crf250(2009)",
    "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
    "125sx",        "cr125",        "kx125",        "rm125",        "yz125",        "rs50cr",
    "rs50kx",       "rs50rm",       "rs50yz",
};

// Prefixes may repeat where models share skins: several model years use the same one, and the last
// four entries borrow those of the 125 models.
const char *const g_bike_skin_prefixes[BIKE_MENU_MODELS] = {
    "450sxfv2013-", "crf450v2013-", "kx450f-",     "rmz450-",      "yz450f-",     "350sxfv2013-",
    "450sxf-",      "crf450-",      "kx450f-",     "rmz450-",      "yz450f-",     "350sxf-",
    "250sx-",       "cr250-",       "kx250-",      "rm250-",       "yz250-",      "250sxfv2013-",
    "crf250v2010-", "kx250fv2013-", "rmz250v2010-", "yz250fv2010-", "250sxf-",     "crf250-",
    "kx250f-",      "rmz250-",      "yz250f-",     "crf250-",      "kx250f-",     "rmz250-",
    "yz250f-",      "crf250-",      "kx250f-",     "rmz250-",      "yz250f-",     "yz250f_se-",
    "125sx-",       "cr125-",       "kx125-",      "rm125-",       "yz125-",      "cr125-",
    "kx125-",       "rm125-",       "yz125-",
};

// name, label, options, initial index
#define CHOICE_SETTINGS(X)                                                         \
    X(g_cfg_record, "Record Demo", NO_YES, 0)                                      \
    X(g_cfg_skill, "Robot Skill", SKILLS, 0)                                       \
    X(g_cfg_time_trial_abort, "Backing Up Aborts Attempt", NO_YES, 1)              \
    X(g_cfg_video_mode, "Video Mode", VIDEO_MODES, 0)                              \
    X(g_cfg_ground_texture_dim, "Ground Texture Resolution", TEXTURE_DIMS, 2)      \
    X(g_cfg_ground_mipmaps, "Enable Ground Mipmaps", NO_YES, 1)                    \
    X(g_cfg_texture_compress, "Compress Textures", COMPRESS, 1)                    \
    X(g_cfg_render_method, "Terrain Rendering Method", RENDER_METHODS, 2)          \
    X(g_cfg_use_fbo, "Use Framebuffer Objects", NO_YES, 1)                         \
    X(g_cfg_use_shader, "Use Shader Programs", NO_YES, 1)                          \
    X(g_cfg_lens_flare, "Enable Lens Flares", NO_YES, 1)                           \
    X(g_cfg_reflections, "Enable Reflections", NO_YES, 1)                          \
    X(g_cfg_hide_rider, "Hide 1st Person Rider", NO_YES, 0)                        \
    X(g_cfg_rigid_camera, "Rigid 3rd person camera", NO_YES, 0)                    \
    X(g_cfg_playback_mode, "Playback Mode", PLAYBACK_MODES, 0)                     \
    X(g_cfg_bike, "Bike", g_bike_menu_models, 0)                                   \
    X(g_cfg_rider_texture, "Riding Gear", SKIN_DEFAULT, 0)                         \
    X(g_cfg_head_texture, "Helmet", SKIN_DEFAULT, 0)                               \
    X(g_cfg_bike_texture, "Bike Graphics", SKIN_DEFAULT, 0)                        \
    X(g_cfg_wheel_texture, "Wheel Graphics", SKIN_DEFAULT, 0)                      \
    X(g_cfg_arcade, "Arcade Physics", NO_YES, 1)                                   \
    X(g_cfg_front_brake, "Front Brake", BRAKES, 1)                                 \
    X(g_cfg_rear_brake, "Rear Brake", BRAKES, 0)                                   \
    X(g_cfg_stop_wheelies, "Stop Wheelies", WHEELIES, 0)                           \
    X(g_cfg_auto_shift, "Automatic Shifting", NO_YES, 1)                           \
    X(g_cfg_auto_dab, "Dab When Stopped", NO_YES, 1)                               \
    X(g_cfg_auto_align, "Realign After Fall", NO_YES, 1)                           \
    X(g_cfg_sticky_dab, "Sticky Sit/Dab", NO_YES, 0)                               \
    X(g_cfg_reverse_steering, "Reversed Steering", NO_YES, 1)                      \
    X(g_cfg_lean_indicator, "Lean Indicator", NO_YES, 1)

// name, label, initial value, step, min, max
#define SLIDER_SETTINGS(X)                                                                        \
    X(g_cfg_minutes, "Minutes", 0, 1, 0, 60)                                                      \
    X(g_cfg_laps, "Laps", 5, 1, 0, 50)                                                            \
    X(g_cfg_ghost_fade_distance, "Ghost Fade Distance", 10, 1, 0, 40)                             \
    X(g_cfg_ground_detail, "Ground Geometric Detail", 50, 1, 0, 100)                              \
    X(g_cfg_ground_texture_detail, "Ground Texture Levels", 9, 1, 0, 10)                          \
    X(g_cfg_roost_density, "Roost Density", 250, 10, 0, 1000)                                     \
    X(g_cfg_model_detail, "Model Geometric Detail", 50, 1, 0, 100)                                \
    X(g_cfg_model_texture_detail, "Model Texture Detail", 9, 1, 0, 10)                            \
    X(g_cfg_field_of_view, "Field Of View", 110, 1, 10, 170)                                      \
    X(g_cfg_first_person_height, "1st Person Height", 0, 0.03125, 0, 1)                           \
    X(g_cfg_first_person_angle, "1st Person Angle", 0, 1, 0, 40)                                  \
    X(g_cfg_third_person_height, "3rd Person Height", 5, 1, 0, 20)                                \
    X(g_cfg_third_person_distance, "3rd Person Distance", 10, 1, 5, 40)                           \
    X(g_cfg_volume, "Volume", 10, 1, 0, 10)                                                       \
    X(g_cfg_comp_volume, "Competitor Volume", 8, 1, 0, 10)                                        \
    X(g_cfg_stability, "Stability", 100, 1, 0, 100)                                               \
    X(g_cfg_leveling, "Leveling", 20, 1, 0, 100)                                                  \
    X(g_cfg_roll_damping, "Roll Damping", 60, 1, 0, 100)                                          \
    X(g_cfg_roll_limit_angle, "Roll Limit Angle", 45, 1, 0, 180)                                  \
    X(g_cfg_roll_limit_factor, "Roll Limit Factor", 10, 1, 0, 64)                                 \
    X(g_cfg_steering_damping, "Steering Damping", 45, 1, 0, 100)                                  \
    X(g_cfg_steering_strength, "Steering Strength", 75, 1, 0, 100)                                \
    X(g_cfg_max_steering_force, "Max Steering Force", 400, 5, 0, 1000)                            \
    X(g_cfg_direct_steering, "Direct Steering", 1, 0.125, 0, 1)                                   \
    X(g_cfg_slow_damping_speed, "Slow Damping Speed", 40, 1, 0, 100)                              \
    X(g_cfg_slow_damping_factor, "Slow Damping Factor", 2, 0.25, 1, 10)                           \
    X(g_cfg_land_damping_falloff, "Landing Damping Falloff", 0.25, 0.0625, 0, 0.5)                \
    X(g_cfg_land_damping_factor, "Landing Damping Factor", 2, 0.25, 1, 3)                         \
    X(g_cfg_full_lock_speed, "Full Lock Speed", 10, 1, 1, 100)                                    \
    X(g_cfg_restricted_lock_speed, "Restricted Lock Speed", 50, 1, 1, 100)                        \
    X(g_cfg_restricted_lock, "Restricted Lock Angle", 7.5, 0.125, 0, 45)                          \
    X(g_cfg_auto_clutch_rpms, "Auto Clutch RPMs", 5000, 100, 0, 5000)                             \
    X(g_cfg_brake_torque, "Braking Torque (Front)", 250, 10, 0, 500)                              \
    X(g_cfg_rear_brake_torque, "Braking Torque (Rear)", 250, 10, 0, 500)                          \
    X(g_cfg_max_dab_speed, "Max Dab Speed (MPH)", 20, 1, 5, 60)                                   \
    X(g_cfg_front_sprocket_adjustment, "Countershaft Sprocket", 0, 1, -2, 2)                      \
    X(g_cfg_rear_sprocket_adjustment, "Rear Sprocket", 0, 1, -2, 2)                               \
    X(g_cfg_fork_compression_adjustment, "Fork High Speed Compression Damping", 50, 1, 0, 100)    \
    X(g_cfg_fork_slow_compression_adjustment, "Fork Low Speed Compression Damping", 50, 1, 0, 100) \
    X(g_cfg_fork_rebound_adjustment, "Fork High Speed Rebound Damping", 50, 1, 0, 100)            \
    X(g_cfg_fork_slow_rebound_adjustment, "Fork Low Speed Rebound Damping", 50, 1, 0, 100)        \
    X(g_cfg_fork_spring_rate_adjustment, "Fork Spring Rate", 50, 1, 0, 100)                       \
    X(g_cfg_fork_preload_adjustment, "Fork Preload", 50, 1, 0, 100)                               \
    X(g_cfg_fork_oil_level_adjustment, "Fork Oil Level", 50, 1, 0, 100)                           \
    X(g_cfg_shock_compression_adjustment, "Shock High Speed Compression Damping", 50, 1, 0, 100)  \
    X(g_cfg_shock_slow_compression_adjustment, "Shock Low Speed Compression Damping", 50, 1, 0, 100) \
    X(g_cfg_shock_rebound_adjustment, "Shock High Speed Rebound Damping", 50, 1, 0, 100)          \
    X(g_cfg_shock_slow_rebound_adjustment, "Shock Low Speed Rebound Damping", 50, 1, 0, 100)      \
    X(g_cfg_shock_spring_rate_adjustment, "Shock Spring Rate", 50, 1, 0, 100)                     \
    X(g_cfg_shock_preload_adjustment, "Shock Preload", 50, 1, 0, 100)                             \
    X(g_cfg_rider_yspring, "Rider Vertical Spring", 50, 1, 0, 100)                                \
    X(g_cfg_rider_ydamping, "Rider Vertical Damping", 50, 1, 0, 100)                              \
    X(g_cfg_rider_zspring, "Rider Forward Spring", 50, 1, 0, 100)                                 \
    X(g_cfg_rider_zdamping, "Rider Forward Damping", 50, 1, 0, 100)                               \
    X(g_cfg_rider_mass_distribution, "Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5)

// One of three uses of the lists: definition here, assignment in settings_reset and a range test
// in settings_in_range. A new row gets all three without further code.
#define DEFINE_CHOICE(name, label, options, index) ChoiceWidget name = CHOICE_INIT(label, options, index);
#define DEFINE_SLIDER(name, label, value, step, lo, hi) SliderWidget name = SLIDER_INIT(label, value, step, lo, hi);
CHOICE_SETTINGS(DEFINE_CHOICE)
SLIDER_SETTINGS(DEFINE_SLIDER)

#define SERVER_NAME_DEFAULT "localhost"
#define SETUP_NAME_DEFAULT "Joe Motocross"
#define SETUP_NUMBER_DEFAULT "999"

static char g_server_name_text[SERVER_NAME_MAX + 1] = SERVER_NAME_DEFAULT;
// One byte longer than the longest text, for the terminator. The widgets point at these buffers,
// so a reset writes into them and leaves the pointers alone.
static char g_setup_name_text[SETUP_NAME_MAX + 1] = SETUP_NAME_DEFAULT;
static char g_setup_number_text[SETUP_NUMBER_MAX + 1] = SETUP_NUMBER_DEFAULT;
TextFieldWidget g_cfg_server_name = {"Server", SERVER_NAME_MAX, g_server_name_text, 0, 1, HIDDEN_RECT};
TextFieldWidget g_cfg_name = {"Name", SETUP_NAME_MAX, g_setup_name_text, 0, 1, HIDDEN_RECT};
TextFieldWidget g_cfg_number = {"Number", SETUP_NUMBER_MAX, g_setup_number_text, 0, 1, HIDDEN_RECT};
// Zeroed at start, so each entry begins as an empty string.
char g_server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];

#define TRACK_NAME_DEFAULT "rabbithill"
// Points at a literal, so the default must not be written through or freed.
const char *g_cfg_track_name = TRACK_NAME_DEFAULT;
// Begins without a list, so its count is 0. It isn't in CHOICE_SETTINGS: settings_reset puts back
// its index alone and keeps whatever list and count it has by then.
ChoiceWidget g_cfg_track = {"Track", nullptr, 0, 0, HIDDEN_RECT};

// "Gate 1" .. "Gate 40".
static char g_slot_labels[SLOT_SETTINGS][12];
// Filled in by slots_reset during start-up, after this definition. Each record's label points into
// g_slot_labels, so those strings must stay in place.
ChoiceWidget g_cfg_slots[SLOT_SETTINGS];

static int slot_initial_kind(int number)
{
    // Numbers count from 0 while labels count from 1: the human starts at "Gate 20", with robots
    // at gates 18, 19, 21, 22 and 23 around it.
    if (number == 19)
        return 1;
    if (number == 17 || number == 18 || number == 20 || number == 21 || number == 22)
        return 2;
    return 0;
}

static void slots_reset()
{
    for (int i = 0; i < SLOT_SETTINGS; i++) {
        // Twelve bytes are ample for the longest label, "Gate 40", which takes eight with its
        // terminator.
        snprintf(g_slot_labels[i], sizeof g_slot_labels[i], "Gate %d", i + 1);
        g_cfg_slots[i] = CHOICE_INIT(g_slot_labels[i], SLOT_KINDS, slot_initial_kind(i));
    }
}

// The slot records need their labels before anything reads them.
static int g_slots_ready = (slots_reset(), 1);

// Puts the settings back to their first values. Whole widget records are replaced, so a skin
// choice that had gained a longer list returns to the single "default" entry. The derived values,
// such as g_detail, keep their old state until settings_derive runs.
void settings_reset()
{
#define RESET_CHOICE(name, label, options, index) name = CHOICE_INIT(label, options, index);
#define RESET_SLIDER(name, label, value, step, lo, hi) name = SLIDER_INIT(label, value, step, lo, hi);
    CHOICE_SETTINGS(RESET_CHOICE)
    SLIDER_SETTINGS(RESET_SLIDER)
    (void)g_slots_ready;
    // Called again here because the start-up call ran only once, and the slots may have changed
    // since.
    slots_reset();
    snprintf(g_server_name_text, sizeof g_server_name_text, "%s", SERVER_NAME_DEFAULT);
    snprintf(g_setup_name_text, sizeof g_setup_name_text, "%s", SETUP_NAME_DEFAULT);
    snprintf(g_setup_number_text, sizeof g_setup_number_text, "%s", SETUP_NUMBER_DEFAULT);
    // A cursor kept from a longer text could point past the end of the new one: position 12 lies
    // beyond "localhost", which has nine characters.
    g_cfg_server_name.cursor = g_cfg_name.cursor = g_cfg_number.cursor = 0;
    memset(g_server_history, 0, sizeof g_server_history);
    g_cfg_track_name = TRACK_NAME_DEFAULT;
    g_cfg_track.index = 0;
    // These are plain variables without a widget record, so the lists above don't cover them and
    // each needs its own line.
    g_cfg_xres = 640;
    g_cfg_yres = 480;
    g_cfg_draw_fps = 0;
    g_cfg_draw_time = 0;
    g_cfg_draw_ping = 1;
    g_cfg_spy = 0;
    g_cfg_billboard_optimize_lookahead = 8;
    g_cfg_message_lines = 5;
    g_cfg_demo_backups = 0;
    g_cfg_map_scale = 1;
}

// Overwrites a group of graphics widgets and leaves the others, such as the field of view, as the
// player had them. Only values and indices change, so labels, limits and lists survive.
void graphics_preset_compatibility()
{
    g_cfg_ground_detail.value = 70;
    g_cfg_ground_texture_detail.value = 9;
    // Index 1 is "64x64", one step below the initial "128x128".
    g_cfg_ground_texture_dim.index = 1;
    g_cfg_ground_mipmaps.index = 1;
    g_cfg_texture_compress.index = 0;
    // Index 0 is "Software", where the initial choice is "Hardware/Direct".
    g_cfg_render_method.index = 0;
    g_cfg_use_shader.index = 1;
    g_cfg_model_detail.value = 50;
    g_cfg_model_texture_detail.value = 9;
    g_cfg_reflections.index = 1;
    g_cfg_lens_flare.index = 1;
    // The top of this slider's range; anything higher would fail settings_in_range.
    g_cfg_roost_density.value = 1000;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The same upper bound as "--texture-detail" and "--ground-texture-detail" use.
#define TEXTURE_DETAIL_MAX 4

void settings_derive()
{
    // A ground detail of 0 would divide by zero; the slider's step is the finest it offers.
    float ground_detail = (float)g_cfg_ground_detail.value;
    // A higher slider value gives a smaller figure: 50 gives 0.0025 and 100 gives 0.00125. Zero or
    // less is treated as 1 and gives 0.125.
    g_detail = 0.125f / (ground_detail > 0 ? ground_detail : 1.0f);
    // The slider counts up with quality while the result counts down: 10 gives 0, 9 gives 1, and 6
    // or lower gives 4. The inner clamp holds the difference to the slider's own range, the outer
    // one to the option's limit.
    g_ground_texture_detail = (int)clampf(clampf(10.0f - (float)g_cfg_ground_texture_detail.value, 0, 10), 0,
                                          TEXTURE_DETAIL_MAX);
    int dim = g_cfg_ground_texture_dim.index;
    // Shifting by a negative or large index would be undefined or give an absurd size, so a bad
    // index falls back to 64.
    if (dim < 0 || dim > 5)
        dim = 1;
    g_ground_texture_size = 32 << dim;
    float model_detail = (float)g_cfg_model_detail.value;
    // Runs from 0 at full detail to 2 at none, reaching 1 at the middle setting of 50.
    float e = clampf(100.0f - model_detail, 0, 100) * 0.02f;
    // Linear down to a detail of 50, then cubic so that low settings cut much harder: 25 gives 1.5
    // and so 3.375, and 0 gives 8. Both branches meet at 1, so there is no jump.
    g_lod_scale = e <= 1 ? e : e * e * e;
    // Fades out between 10 and 30: a detail of 10 or less gives 50, 20 gives 25, and 30 or more
    // gives 0.
    g_lod_bias = 50.0f - 50.0f * clampf((model_detail - 10.0f) * 0.05f, 0, 1);
    g_texture_detail = (int)clampf(clampf(10.0f - (float)g_cfg_model_texture_detail.value, 0, 10), 0,
                                   TEXTURE_DETAIL_MAX);
    g_texture_compress = g_cfg_texture_compress.index;
    g_roost_frequency = (int)(float)g_cfg_roost_density.value;
    g_reflections = g_cfg_reflections.index;
    g_cfg_render_texture = g_cfg_render_method.index;
    g_cfg_fov = (float)g_cfg_field_of_view.value;
}

static int slider_in_range(const SliderWidget &s)
{
    // All sides are compared as floats, so a limit such as 0.33 still equals itself when one side
    // has been rounded to float and the other has not. Not-a-number is refused.
    return !std::isnan(s.value) && (float)s.value >= (float)s.min && (float)s.value <= (float)s.max;
}

static int choice_in_range(const ChoiceWidget &c)
{
    // A choice without a list has nothing to select, so only index 0 passes. Otherwise the index
    // must lie inside the list, which keeps a lookup of its name within bounds.
    return c.count == 0 ? c.index == 0 : c.index >= 0 && c.index < c.count;
}

static int text_in_range(const TextFieldWidget &t)
{
    // Looks for the terminator within the buffer's own size; strlen would run on past the end if
    // it were missing.
    return memchr(t.buffer, 0, (size_t)t.max_length + 1) != nullptr;
}

// Returns 1 only when every setting tested here is within bounds. It reports and corrects nothing,
// so what to do about a bad value is up to the caller.
int settings_in_range()
{
    int ok = 1;
// Each test yields 0 or 1, so a single failure clears ok and no later success can set it again.
#define CHECK_CHOICE(name, label, options, index) ok &= choice_in_range(name);
#define CHECK_SLIDER(name, label, value, step, lo, hi) ok &= slider_in_range(name);
    CHOICE_SETTINGS(CHECK_CHOICE)
    SLIDER_SETTINGS(CHECK_SLIDER)
    for (const ChoiceWidget &slot : g_cfg_slots)
        ok &= choice_in_range(slot);
    // The single & runs all three tests and combines their 0 or 1 results.
    ok &= text_in_range(g_cfg_server_name) & text_in_range(g_cfg_name) & text_in_range(g_cfg_number);
    for (const char *history : g_server_history)
        ok &= memchr(history, 0, SERVER_NAME_MAX + 1) != nullptr;
    // A scale that is not a number fails both comparisons and is refused as well.
    ok &= g_cfg_map_scale >= 0.125f && g_cfg_map_scale <= 8;
    return ok;
}
