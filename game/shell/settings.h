// The player's settings: the widget records that hold them (the menus edit the
// records directly, "@config" only mirrors them), the settings file, the bike
// setup in its text form, and the values derived from the settings at start-up.
#pragma once

#include "files/services.h"
#include "ui/widgets.h"

struct Bike;
struct Stream;

#define SLOT_SETTINGS 40
#define SERVER_HISTORY 16
#define SERVER_NAME_MAX 127
#define SERVER_HISTORY_MAX 126
#define SETUP_NAME_MAX 63
#define SETUP_NUMBER_MAX 3
#define SETUP_KEY_COUNT 57
#define BIKE_MENU_MODELS 45

// Race and front-end settings.
extern const char *g_cfg_track_name;  // the stored track folder, looked up once the track list exists
extern ChoiceWidget g_cfg_track;      // options are the tracks' long names
// g_track_dirs (game/globals.h) holds the folder of each Track option.
extern ChoiceWidget g_cfg_record;
extern ChoiceWidget g_cfg_skill;
extern SliderWidget g_cfg_minutes;
extern SliderWidget g_cfg_laps;
extern ChoiceWidget g_cfg_slots[SLOT_SETTINGS];
extern SliderWidget g_cfg_ghost_fade_distance;
extern ChoiceWidget g_cfg_time_trial_abort;
extern ChoiceWidget g_cfg_video_mode;
extern TextFieldWidget g_cfg_server_name;
extern char g_server_history[SERVER_HISTORY][SERVER_NAME_MAX + 1];

// Graphics, camera and sound settings.
extern SliderWidget g_cfg_ground_detail;
extern SliderWidget g_cfg_ground_texture_detail;
extern ChoiceWidget g_cfg_ground_texture_dim;
extern ChoiceWidget g_cfg_ground_mipmaps;
extern ChoiceWidget g_cfg_texture_compress;
extern ChoiceWidget g_cfg_render_method;  // "Terrain Rendering Method"
extern ChoiceWidget g_cfg_use_fbo;
extern ChoiceWidget g_cfg_use_shader;
extern SliderWidget g_cfg_roost_density;
extern ChoiceWidget g_cfg_lens_flare;
extern ChoiceWidget g_cfg_reflections;
extern ChoiceWidget g_cfg_hide_rider;
extern ChoiceWidget g_cfg_rigid_camera;
extern SliderWidget g_cfg_model_detail;
extern SliderWidget g_cfg_model_texture_detail;
extern SliderWidget g_cfg_field_of_view;
extern SliderWidget g_cfg_first_person_height;
extern SliderWidget g_cfg_first_person_angle;
extern SliderWidget g_cfg_third_person_height;
extern SliderWidget g_cfg_third_person_distance;
extern SliderWidget g_cfg_volume;
extern SliderWidget g_cfg_comp_volume;
extern ChoiceWidget g_cfg_playback_mode;

// The bike setup.
extern ChoiceWidget g_cfg_bike;
extern TextFieldWidget g_cfg_name;
extern TextFieldWidget g_cfg_number;
extern ChoiceWidget g_cfg_rider_texture;
extern ChoiceWidget g_cfg_head_texture;
extern ChoiceWidget g_cfg_bike_texture;
extern ChoiceWidget g_cfg_wheel_texture;
extern SliderWidget g_cfg_stability;
extern SliderWidget g_cfg_leveling;
extern SliderWidget g_cfg_roll_damping;
extern SliderWidget g_cfg_roll_limit_angle;
extern SliderWidget g_cfg_roll_limit_factor;
extern SliderWidget g_cfg_steering_damping;
extern SliderWidget g_cfg_steering_strength;
extern SliderWidget g_cfg_max_steering_force;
extern SliderWidget g_cfg_direct_steering;
extern SliderWidget g_cfg_slow_damping_speed;
extern SliderWidget g_cfg_slow_damping_factor;
extern SliderWidget g_cfg_land_damping_falloff;
extern SliderWidget g_cfg_land_damping_factor;
extern SliderWidget g_cfg_full_lock_speed;
extern SliderWidget g_cfg_restricted_lock_speed;
extern SliderWidget g_cfg_restricted_lock;
extern ChoiceWidget g_cfg_arcade;
extern ChoiceWidget g_cfg_front_brake;
extern ChoiceWidget g_cfg_rear_brake;
extern ChoiceWidget g_cfg_stop_wheelies;
extern ChoiceWidget g_cfg_auto_shift;
extern ChoiceWidget g_cfg_auto_dab;
extern ChoiceWidget g_cfg_auto_align;
extern ChoiceWidget g_cfg_sticky_dab;
extern ChoiceWidget g_cfg_reverse_steering;
extern ChoiceWidget g_cfg_lean_indicator;
extern SliderWidget g_cfg_auto_clutch_rpms;
extern SliderWidget g_cfg_brake_torque;
extern SliderWidget g_cfg_rear_brake_torque;
extern SliderWidget g_cfg_max_dab_speed;
extern SliderWidget g_cfg_front_sprocket_adjustment;
extern SliderWidget g_cfg_rear_sprocket_adjustment;
extern SliderWidget g_cfg_fork_compression_adjustment;
extern SliderWidget g_cfg_fork_slow_compression_adjustment;
extern SliderWidget g_cfg_fork_rebound_adjustment;
extern SliderWidget g_cfg_fork_slow_rebound_adjustment;
extern SliderWidget g_cfg_fork_spring_rate_adjustment;
extern SliderWidget g_cfg_fork_preload_adjustment;
extern SliderWidget g_cfg_fork_oil_level_adjustment;
extern SliderWidget g_cfg_shock_compression_adjustment;
extern SliderWidget g_cfg_shock_slow_compression_adjustment;
extern SliderWidget g_cfg_shock_rebound_adjustment;
extern SliderWidget g_cfg_shock_slow_rebound_adjustment;
extern SliderWidget g_cfg_shock_spring_rate_adjustment;
extern SliderWidget g_cfg_shock_preload_adjustment;
extern SliderWidget g_cfg_rider_yspring;
extern SliderWidget g_cfg_rider_ydamping;
extern SliderWidget g_cfg_rider_zspring;
extern SliderWidget g_cfg_rider_zdamping;
extern SliderWidget g_cfg_rider_mass_distribution;

// The bike models in menu order, and the skin prefix of each.
extern const char *const g_bike_menu_models[BIKE_MENU_MODELS];
extern const char *const g_bike_skin_prefixes[BIKE_MENU_MODELS];

// Skin lists: paths (an "@" name, or null for "default") and variant names.
extern GrowArray g_rider_skin_paths, g_rider_skin_names;
extern GrowArray g_helmet_skin_paths, g_helmet_skin_names;
extern GrowArray g_skin_paths, g_skin_names;
extern GrowArray g_wheel_skin_paths, g_wheel_skin_names;
void skin_lists_build(GrowArray *paths, GrowArray *names, const char *prefix);
// Points a choice at a names list (its texts and count), index 0.
void skin_choice_take(ChoiceWidget *choice, const GrowArray *names);
void skin_lists_free();

// Every setting back to its initial value (the records as the program starts);
// the tests call it between cases.
void settings_reset();
// The Compatibility column of the graphics presets.
void graphics_preset_compatibility();
// Values the renderers read, derived from the settings before the command line.
void settings_derive();

// The settings file.
void config_read();
void config_write();
// The reader over any stream and the writer to any stream (tests and fuzzing).
void config_read_stream(Stream *stream);
void config_write_stream(Stream *stream);
// One line already split at its first "=", trailing CR and LF removed.
void config_set_key(const char *key, const char *value);

// Bike setup keys.
int setup_set_key(const char *key, const char *value);
void setup_write(Stream *stream);
void stability_preset(int level);
// A setup file under "@setups/": 1 when read or written.
int setup_file_read(const char *name);
int setup_file_write(const char *name);
// Lines of "key=value" handed to setup_set_key (the reader of setup files).
void setup_read_stream(Stream *stream);

// Hands the setup to the player's bike unless the bike is moving.
void setup_apply(Bike *bike);
// The same with the chassis speed given (ft/s); the bike is left untouched when refused.
void setup_apply_at_speed(Bike *bike, double speed);
extern double g_setup_refused_clock;

// Writes a text file through a new name renamed into place: 1 when it landed.
typedef void (*FileWriter)(Stream *stream);
int file_write_replacing(const char *name, FileWriter writer);

// Older model names and their replacements, applied before a model is looked up.
extern const char *const g_model_aliases[4][2];
// Splits a settings line at its first "=" and strips the value's trailing CR and
// LF: 0 when the line holds no "=".
int settings_line_split(char *line, const char **key, const char **value);

// 1 when every setting lies inside its widget's range: sliders within
// [min, max], choices on one of their options, texts terminated within their length.
int settings_in_range();
