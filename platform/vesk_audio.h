// The audio front: one device for the window, sounds made from 8-bit unsigned
// mono samples (128 = silence) that play, loop, change pitch and pan, and are
// streamed into. One of three interchangeable drivers is current while audio
// is open.
#pragma once

struct Window;
struct AudioDevice;
struct Sound;

#define VESK_VOLUME_MAX 0x7fff
#define VESK_PAN_LEFT (-0x8000)
#define VESK_PAN_RIGHT 0x7fff

// Real-time audio: the first driver that opens (DirectSound, then waveOut, as
// the options "dsnd" and "waveout" allow), or none; none while one is open.
AudioDevice *vesk_audio_open(Window *window);
// The recording driver: blocks of `frames` stereo 8-bit frames at `rate` Hz,
// mixed only when asked for. None while a device is open.
AudioDevice *vesk_audio_open_readback(Window *window, int rate, int frames);
void vesk_audio_close(AudioDevice *device);
int vesk_audio_update(AudioDevice *device);
// The next block of the readback driver's output (valid until the next call), or none.
const unsigned char *vesk_audio_mix_readback(AudioDevice *device);

// `rate` 0: the data is at the output rate (mixing drivers) or 22050 Hz
// (DirectSound), and the rate can be changed later. The data is copied.
// A new sound has full volume, centre pan, no looping and is not playing.
Sound *vesk_sound_create(AudioDevice *device, int bytes, const unsigned char *samples, int rate);
void vesk_sound_free(Sound *sound);
int vesk_sound_play(Sound *sound);
int vesk_sound_set_rate(Sound *sound, int rate);
int vesk_sound_set_volume(Sound *sound, int volume);
int vesk_sound_set_pan(Sound *sound, int pan);
int vesk_sound_set_loop(Sound *sound, int flag);
// Byte offset of the play position in the sound's data; 0 when not playing.
int vesk_sound_position(Sound *sound);
// Copies `bytes` into the sound's data from `position` on, wrapping at its end.
int vesk_sound_write(Sound *sound, int bytes, const unsigned char *data, int position);
