// The software mixer behind the waveOut and readback drivers: every playing
// sound is a voice with a left and a right half, kept in 32 lists per channel
// by volume level and mixed loudest first, up to an audible limit.
#pragma once

#include <cstdint>

// Where one mixing driver's blocks go.
struct MixOutput {
    void *output;   // frames x channels samples
    int32_t *left;  // accumulators, one per frame
    int32_t *right; // stereo only
    int limit;      // halves heard per block
    int stereo;
    int rate;   // Hz
    int frames; // per block
    int bits16; // 0: 8-bit unsigned output
};

// Sample data shared by reference; `bytes` has three spare bytes after `length`.
struct SampleBlock {
    int refs;
    int length;
    unsigned char *bytes;
};

struct MixerVoice;

struct MixerHalf {
    MixerVoice *voice;
    MixerHalf *next;
    MixerHalf *prev;
    int64_t position;  // byte offset into the data
    uint32_t fraction; // of a byte, 32-bit fixed point
    uint8_t level;     // 0..31
    uint8_t prev_level; // the level its last mix used
};

struct MixerVoice {
    MixerHalf left;
    MixerHalf right;
    int out_rate;
    int rate;
    int volume;
    int pan;
    int loop;
    int playing;
    int stereo;
    int restart;
    int finished;
    SampleBlock *block;
};

#define MIXER_LEVELS 32

extern MixerHalf *g_vesk_mixer_left[MIXER_LEVELS];
extern MixerHalf *g_vesk_mixer_right[MIXER_LEVELS];
// Table L - 1 holds level L (1..31); level 0 is silence.
extern int8_t g_vesk_mixer_levels[MIXER_LEVELS - 1][256];

// A block of `length` bytes (plus three spare bytes of silence), one reference; null when out of memory.
SampleBlock *vesk_sample_block_create(int length);
void vesk_sample_block_release(SampleBlock *block);
// Writes n bytes into the block as a ring starting at position q; only the last
// `length` bytes of a longer write are kept. Gives where the kept bytes start in
// the ring and in data, and how many; 0 when there is nothing to write.
int vesk_sample_block_write(SampleBlock *block, int n, const unsigned char *data, int q, int *at, int *count,
                            const unsigned char **kept);

MixerVoice *vesk_mixer_sound_create(MixOutput *output, int bytes, const unsigned char *data, int rate);
void vesk_mixer_sound_free(MixerVoice *voice);
int vesk_mixer_sound_play(MixerVoice *voice);
int vesk_mixer_sound_set_rate(MixerVoice *voice, int rate);
int vesk_mixer_sound_set_volume(MixerVoice *voice, int volume);
int vesk_mixer_sound_set_pan(MixerVoice *voice, int pan);
int vesk_mixer_sound_set_loop(MixerVoice *voice, int flag);
int vesk_mixer_sound_position(MixerVoice *voice);
int vesk_mixer_sound_write(MixerVoice *voice, int bytes, const unsigned char *data, int position);
// Mixes one block of the output's frames into its output buffer.
void vesk_mixer_mix(MixOutput *output);

// The level tables and lists are built on the first creation of the run.
void vesk_mixer_setup();
