// The DirectSound driver: every sound is a buffer of the host's buffer mixer,
// which does the resampling, volume and pan; linear volume and pan are turned
// into hundredths of a decibel through a logarithmic table.
#pragma once

#include "platform/mixer.h"

#include <cstdint>

struct HostDsound;
struct HostDsBuffer;

struct DsDevice {
    HostDsound *ds;
};

struct DsSound {
    DsDevice *device;
    HostDsBuffer *buffer;
    SampleBlock *block; // kept to refill a lost buffer
    int volume;         // as last set, not clamped
    int pan;            // -0x7fff..0x7fff
    int loop;           // used at the next play
};

#define DSOUND_DB_ENTRIES 1025

// Attenuation of the amplitude ratio i / 1024 in hundredths of a decibel.
extern int16_t g_vesk_dsound_db[DSOUND_DB_ENTRIES];

void vesk_dsound_db_setup();
// Attenuation of a linear level 0..0x7fff, interpolated between table entries.
int vesk_dsound_attenuation(int level);
// Sets the buffer's volume and pan from the sound's linear volume and pan.
int vesk_dsound_apply_volume(DsSound *sound);
int vesk_dsound_fill(DsSound *sound);
