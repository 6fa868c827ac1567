// The audio front: forwards every call to the current driver.
#include "platform/audio_driver.h"
#include "platform/vesk_core.h"

// Routes audio calls to one driver at a time through this pointer, which is null while audio is
// closed. An open call sets it only after a driver has returned a device, and closing clears it,
// so a new open can follow. The other calls pass their arguments on unchanged, or answer 0 or null
// when no driver is current.
const AudioDriver *g_vesk_audio_driver;

AudioDevice *vesk_audio_open(Window *window)
{
    // A second open is refused with null; it doesn't hand back the device already open.
    if (g_vesk_audio_driver)
        return nullptr;
    // DirectSound is tried first. Whether it is switched off by its option or fails to open,
    // control falls through to waveOut.
    if (vesk_option_bool("dsnd", 1)) {
        AudioDevice *device = g_vesk_dsound_driver.open(window);
        if (device) {
            g_vesk_audio_driver = &g_vesk_dsound_driver;
            return device;
        }
    }
    if (vesk_option_bool("waveout", 1)) {
        AudioDevice *device = g_vesk_waveout_driver.open(window);
        if (device) {
            g_vesk_audio_driver = &g_vesk_waveout_driver;
            return device;
        }
    }
    return nullptr;
}

AudioDevice *vesk_audio_open_readback(Window *window, int rate, int frames)
{
    // Two current drivers would mix the same sounds twice.
    if (g_vesk_audio_driver)
        return nullptr;
    // This driver is reached only through this call; vesk_audio_open doesn't fall back to it.
    AudioDevice *device = g_vesk_readback_driver.open_readback(window, rate, frames);
    if (device)
        g_vesk_audio_driver = &g_vesk_readback_driver;
    return device;
}

void vesk_audio_close(AudioDevice *device)
{
    if (!g_vesk_audio_driver)
        return;
    // The driver must run its close before the pointer is cleared. The device is passed on
    // unchecked, null included.
    g_vesk_audio_driver->close(device);
    g_vesk_audio_driver = nullptr;
}

// With no device open the game may still hold stale handles: answer 0, touch nothing.
int vesk_audio_update(AudioDevice *device)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->update(device) : 0;
}

const unsigned char *vesk_audio_mix_readback(AudioDevice *device)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->mix_readback(device) : nullptr;
}

Sound *vesk_sound_create(AudioDevice *device, int bytes, const unsigned char *samples, int rate)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_create(device, bytes, samples, rate) : nullptr;
}

void vesk_sound_free(Sound *sound)
{
    // Sounds have to be freed before vesk_audio_close, as afterwards the call no longer reaches
    // their driver.
    if (g_vesk_audio_driver)
        g_vesk_audio_driver->sound_free(sound);
}

int vesk_sound_play(Sound *sound)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_play(sound) : 0;
}

int vesk_sound_set_rate(Sound *sound, int rate)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_set_rate(sound, rate) : 0;
}

int vesk_sound_set_volume(Sound *sound, int volume)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_set_volume(sound, volume) : 0;
}

int vesk_sound_set_pan(Sound *sound, int pan)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_set_pan(sound, pan) : 0;
}

int vesk_sound_set_loop(Sound *sound, int flag)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_set_loop(sound, flag) : 0;
}

int vesk_sound_position(Sound *sound)
{
    // An answer of 0 can mean the start of the sound as well as no open driver.
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_position(sound) : 0;
}

int vesk_sound_write(Sound *sound, int bytes, const unsigned char *data, int position)
{
    return g_vesk_audio_driver ? g_vesk_audio_driver->sound_write(sound, bytes, data, position) : 0;
}
