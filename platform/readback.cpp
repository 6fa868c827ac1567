// The recording driver: no sound device, only the mixer run on request. The
// caller gets each block of 8-bit stereo output and writes it where it likes.
#include "platform/audio_driver.h"
#include "platform/mixer.h"
#include "platform/vesk_core.h"

#include <cstdlib>

// Its address doubles as the AudioDevice handle, so one recording output exists at a time.
MixOutput g_vesk_readback_output;
// Owns the storage for all three buffers; the pointers in the output only point into it and are
// not freed themselves.
static void *g_vesk_readback_memory;

// Real-time opening is refused; this driver opens only through the readback entry.
static AudioDevice *vesk_readback_open(Window *)
{
    return nullptr;
}

static AudioDevice *vesk_readback_open_readback(Window *, int rate, int frames)
{
    vesk_log("Opening readback audio...\n");
    // The mixer divides by the rate and mixes whole blocks.
    if (rate < 1 || frames < 1 || frames > 0x7fffffff / 10)
        return nullptr;
    MixOutput *o = &g_vesk_readback_output;
    o->stereo = 1;
    o->bits16 = 0;
    o->rate = rate;
    o->frames = frames;
    o->limit = vesk_option_int("sound-channels", 16);
    // Left accumulator, right accumulator, output, in one piece.
    g_vesk_readback_memory = malloc((size_t)frames * 10);
    if (!g_vesk_readback_memory) {
        vesk_log("Malloc failed\n");
        return nullptr;
    }
    // Ten bytes a frame: 4 for each accumulator and 2 for the 8-bit stereo output. With 512
    // frames, right starts at byte 2048, output at 4096, and the 1024 output bytes end at 5120,
    // the size allocated.
    o->left = (int32_t *)g_vesk_readback_memory;
    o->right = o->left + frames;
    o->output = o->right + frames;
    vesk_log("Audio opened!\n");
    return (AudioDevice *)o;
}

// Clearing the output pointer is what makes a later mix request return null instead of using freed
// memory.
static void vesk_readback_close(AudioDevice *)
{
    free(g_vesk_readback_memory);
    g_vesk_readback_memory = nullptr;
    g_vesk_readback_output.left = nullptr;
    g_vesk_readback_output.right = nullptr;
    g_vesk_readback_output.output = nullptr;
}

static int vesk_readback_update(AudioDevice *)
{
    return 1;
}

// Each call mixes into the same buffer, so a caller must use or copy a block before asking for the
// next.
static const unsigned char *vesk_readback_mix_readback(AudioDevice *device)
{
    MixOutput *o = (MixOutput *)device;
    if (!o || !o->output)
        return nullptr;
    vesk_mixer_mix(o);
    return (const unsigned char *)o->output;
}

// The handle is cast straight back to the MixOutput that open returned. No lock is taken here: the
// mixer runs only inside the mix request, so sound calls and mix requests must not overlap.
static Sound *readback_sound_create(AudioDevice *device, int bytes, const unsigned char *samples, int rate)
{
    return (Sound *)vesk_mixer_sound_create((MixOutput *)device, bytes, samples, rate);
}

static void readback_sound_free(Sound *s)
{
    vesk_mixer_sound_free((MixerVoice *)s);
}

static int readback_sound_play(Sound *s)
{
    return vesk_mixer_sound_play((MixerVoice *)s);
}

static int readback_sound_set_rate(Sound *s, int rate)
{
    return vesk_mixer_sound_set_rate((MixerVoice *)s, rate);
}

static int readback_sound_set_volume(Sound *s, int volume)
{
    return vesk_mixer_sound_set_volume((MixerVoice *)s, volume);
}

static int readback_sound_set_pan(Sound *s, int pan)
{
    return vesk_mixer_sound_set_pan((MixerVoice *)s, pan);
}

static int readback_sound_set_loop(Sound *s, int flag)
{
    return vesk_mixer_sound_set_loop((MixerVoice *)s, flag);
}

static int readback_sound_position(Sound *s)
{
    return vesk_mixer_sound_position((MixerVoice *)s);
}

static int readback_sound_write(Sound *s, int bytes, const unsigned char *data, int position)
{
    return vesk_mixer_sound_write((MixerVoice *)s, bytes, data, position);
}

// The initialiser is positional: entries must keep the order of AudioDriver's members.
AudioDriver g_vesk_readback_driver = {
    vesk_readback_open,        vesk_readback_open_readback, vesk_readback_close,
    vesk_readback_update,      vesk_readback_mix_readback,  readback_sound_create,
    readback_sound_free,       readback_sound_play,         readback_sound_set_rate,
    readback_sound_set_volume, readback_sound_set_pan,      readback_sound_set_loop,
    readback_sound_position,   readback_sound_write,
};
