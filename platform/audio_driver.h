// The table of operations every audio driver fills, and the three drivers.
#pragma once

#include "platform/vesk_audio.h"

struct AudioDriver {
    AudioDevice *(*open)(Window *window);
    AudioDevice *(*open_readback)(Window *window, int rate, int frames);
    void (*close)(AudioDevice *device);
    int (*update)(AudioDevice *device);
    const unsigned char *(*mix_readback)(AudioDevice *device);
    Sound *(*sound_create)(AudioDevice *device, int bytes, const unsigned char *samples, int rate);
    void (*sound_free)(Sound *sound);
    int (*sound_play)(Sound *sound);
    int (*sound_set_rate)(Sound *sound, int rate);
    int (*sound_set_volume)(Sound *sound, int volume);
    int (*sound_set_pan)(Sound *sound, int pan);
    int (*sound_set_loop)(Sound *sound, int flag);
    int (*sound_position)(Sound *sound);
    int (*sound_write)(Sound *sound, int bytes, const unsigned char *data, int position);
};

extern AudioDriver g_vesk_dsound_driver;
extern AudioDriver g_vesk_waveout_driver;
extern AudioDriver g_vesk_readback_driver;
// The current driver, or null while audio is closed.
extern const AudioDriver *g_vesk_audio_driver;
