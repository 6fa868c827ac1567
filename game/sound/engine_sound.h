// Engine sound: every bike's engine is synthesised into its own looping
// 32768-byte sound. At each firing four chunks of engine sound are picked from
// the engine's sample table by engine speed and load and mixed with bilinear
// weights; sixteen delayed feedback taps stand in for the exhaust pipe. The
// engine model comes from a built-in default or a ".braap" description file,
// which may name a "SOUNDTABLE" file of raw 16-bit samples.
#pragma once

#include "track/race_limits.h"

struct Bike;
struct Sound;
struct Stream;

#define ENGINE_RING_SAMPLES 32768
#define ENGINE_OUTPUT_RATE 44100
#define ENGINE_WRITE_AHEAD 4410
#define ENGINE_MAX_BLOCK 8820
#define ENGINE_SAMPLE_CLAMP 16.0f
#define ENGINE_SPEED_OF_SOUND 1140.63f
#define ENGINE_MIN_FIRING_RATE 5.0f
#define ENGINE_PIPE_BANDS 16
#define ENGINE_TABLE_VOICES 4
#define ENGINE_MAX_BIAS 100
// The write position of a new voice, counted from the play position 0.
#define ENGINE_START_WRITE ENGINE_WRITE_AHEAD

struct SoundCell {
    const float *sample;
    int count;      // samples
    int period;     // firings the sample holds
    int *remap;     // firing order, each value below period, or null
    int remap_count;
    float rpm;      // the row's rpm
    float load;     // the column's load
};

struct SoundTable {
    SoundTable *next;
    const char *name; // interned
    SoundCell *cells; // rows * columns, row by row
    int rows, columns;
};

struct EngineModel {
    SoundTable *table;
    float firings_per_rev;
    float low_torque, high_torque;
    float min_rpm;
    int pipe_offset[ENGINE_PIPE_BANDS];
    float pipe_gain[ENGINE_PIPE_BANDS];
    float bias[ENGINE_MAX_BIAS];
    int bias_count;
    float scale[ENGINE_MAX_BIAS];
    int scale_count;
};

struct TableVoice {
    const float *sample;
    int count; // samples behind the pointer
    float gain;
    unsigned phase; // 10 fractional bits
    unsigned step;
};

struct EngineVoice {
    Sound *sound; // none without audio
    EngineModel model;
    float ring[ENGINE_RING_SAMPLES];
    int write_position;
    float previous_rpm;
    int firing_phase; // 24 fractional bits
    float firing_rate; // firings a second
    int firing_count;
    TableVoice voices[ENGINE_TABLE_VOICES];
};

// Where the engines are heard from: the camera of the frame just drawn.
struct EngineListener {
    float position[3];
    float velocity[3];
    float right[3]; // unit
};

// The platform calls the synthesis makes, behind a seam so tests can watch a
// fake sound.
struct EngineSoundOps {
    int (*position)(Sound *sound);
    int (*write)(Sound *sound, int bytes, const unsigned char *data, int position);
    int (*set_rate)(Sound *sound, int rate);
    int (*set_volume)(Sound *sound, int volume);
    int (*set_pan)(Sound *sound, int pan);
};
extern const EngineSoundOps ENGINE_SOUND_OPS_PLATFORM;
extern const EngineSoundOps *g_engine_sound_ops;
// How description, table and sample files are opened (stream_open unless a
// test watches the tries).
extern Stream *(*g_engine_sound_open)(const char *name, const char *mode);

// Built-in tables and models, made on first use.
void engine_sound_builtins_init(void);
SoundTable *engine_table_default_four_stroke(void);
SoundTable *engine_table_default_two_stroke(void);
const EngineModel *engine_model_builtin_four_stroke(void);
const EngineModel *engine_model_builtin_two_stroke(void);
const EngineModel *engine_model_builtin_50cc(void);
// The built-in model for a bike class.
const EngineModel *engine_model_for_class(const char *bike_class);

void engine_pipe_bands_set(EngineModel *model, float length, float spread, float gain, int first, int last);

// Reads ".braap" lines into the model (the pipe bands are cleared first).
void engine_model_read(EngineModel *model, Stream *stream);
// The loaded table of that file name, loading it when new; null (with its
// messages) when it cannot be read.
SoundTable *engine_table_get(const char *name);
// Reads a table from an open stream; null with messages on failure. The name is
// only for the messages and the list.
SoundTable *engine_table_read(Stream *stream, const char *name);
// Frees a table engine_table_read made that never joined the list.
void engine_table_free(SoundTable *table);
// Frees every loaded table and cached sample (at exit, once no voice plays
// them); the next engine_table_get loads afresh.
void engine_tables_free(void);
// The cached samples of a raw s16le file, or null (count 0) when it cannot be
// opened or holds no sample.
const float *engine_sample_get(const char *name, int *count);

// Opens the class-default description file, or null.
Stream *engine_sound_default_open_class(const char *bike_class);
Stream *engine_sound_default_open(const Bike *bike);
// Opens the description file found from a texture name ("-" cuts), or else the
// class default; null when there is none.
Stream *engine_sound_description_open(const char *texture_name, const char *bike_class);

// Builds a voice for a bike of that class and texture (the core of
// engine_sound_load, with no bike needed).
void engine_voice_init(EngineVoice *voice, const char *bike_class, const char *texture_name);
// Builds the voice for the bike: its sound (when audio is open) and its model.
void engine_sound_load(EngineVoice *voice, const Bike *bike, const char *texture_name);

// The synthesis of one frame from engine speed and torque: makes the samples
// the sound needs and writes them (no sound: only the ring advances).
void engine_voice_synthesise(EngineVoice *voice, float rpm, float torque);
// Which kernels the synthesis runs: 0 the portable ones, 1 SSE2, 2 (the
// default) SSE2 with AVX pipe taps; a level the machine lacks falls to the
// best below it. All make the same samples.
extern int g_engine_sound_simd;
// The sound's rate, volume and pan for the engine at position with velocity.
void engine_voice_place(EngineVoice *voice, const float position[3], const float velocity[3],
                        const EngineListener *listener, float gain);
// Once a frame a voice: synthesis from the bike's engine, then the placement.
void engine_sound_update(const Bike *bike, EngineVoice *voice, float gain, const EngineListener *listener);

// The main loop's loudness for every slot: base 0 while paused or in the editor,
// 0 / 0.25 under a menu (local / spectating), else 1; times the volume settings.
float engine_sound_master_gain(int paused, int editor_view, int menu_open, int viewed_local);
float engine_sound_slot_gain(float master, int slot, int viewed_slot, int ghost);
// The per-frame call of the main loop: every slot with a bike and a sound.
void engine_sounds_update_all(float master, int viewed_slot, const EngineListener *listener,
                              int (*is_ghost)(int slot));

// One voice per rider slot.
extern EngineVoice *g_engine_voices[MAX_RIDERS];
// The slot's voice made for its bike (any old one freed first), and freed.
void engine_sound_slot_load(int slot, const Bike *bike, const char *texture_name);
void engine_sound_slot_free(int slot);
