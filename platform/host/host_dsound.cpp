// The buffer mixer over one SDL audio device: every playing buffer is
// resampled to the device rate (linear interpolation), scaled by its volume
// and pan (hundredths of a decibel, the right side attenuated by a negative
// pan, the left by a positive one) and summed in SDL's callback.
#include "platform/host/host_audio.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

// One sound in its owner's list. The callback reads these fields on SDL's audio thread, so the
// setters change them under the device lock. The zeroes from calloc mean full volume, centre pan,
// stopped and not lost.
struct HostDsBuffer {
    // Null once the device is released; the buffer can then still be queried and freed, but not
    // played or restored.
    HostDsound *owner;
    HostDsBuffer *next;
    unsigned char *data;
    uint32_t size;
    int flags;
    int original_rate;
    int rate;
    int volume;
    int pan;
    // The high 32 bits index a byte of data, the low 32 are the fraction towards the next; the
    // index stays below size.
    uint64_t cursor; // 32.32 fixed-point byte position
    int playing;
    int looping;
    int lost;
    // Set from a successful host_dsound_buffer_lock until its unlock; a second lock in between is
    // refused.
    int locked;
};

struct HostDsound {
    SDL_AudioDeviceID id;
    SDL_AudioSpec spec;
    HostDsBuffer *buffers; // guarded by SDL's device lock
};

// Amplitude falls tenfold per 20 dB, hence the 2000: 0 gives 1.0 and -600 gives 10^-0.3, about
// 0.5. The minimum gives exact silence rather than 0.00001.
static float db_gain(int hundredths)
{
    if (hundredths <= HOST_DS_VOLUME_MIN)
        return 0.0f;
    return powf(10.0f, (float)hundredths / 2000.0f);
}

// Runs on SDL's audio thread with the device lock held, so the list and its fields hold still for
// the whole call. It mixes in floats, 512 stereo frames at a time, because mix holds 1024 values.
static void dsound_callback(void *user, Uint8 *stream, int len)
{
    HostDsound *ds = (HostDsound *)user;
    int16_t *out = (int16_t *)stream;
    int frames = len / (int)(sizeof(int16_t) * 2);
    float mix[1024];
    memset(stream, 0, (size_t)len);
    for (int start = 0; start < frames; start += 512) {
        int n = frames - start < 512 ? frames - start : 512;
        memset(mix, 0, sizeof mix);
        for (HostDsBuffer *b = ds->buffers; b; b = b->next) {
            if (!b->playing || b->lost)
                continue;
            float gain = db_gain(b->volume);
            float left = gain, right = gain;
            if (b->pan < 0)
                right *= db_gain(b->pan);
            else if (b->pan > 0)
                left *= db_gain(-b->pan);
            // Source bytes per output frame in 32.32 fixed point: a 22050 Hz buffer on a 44100 Hz
            // device steps by 0.5, so each byte spans two frames.
            uint64_t step = ((uint64_t)(uint32_t)b->rate << 32) / (uint64_t)ds->spec.freq;
            uint64_t end = (uint64_t)b->size << 32;
            for (int i = 0; i < n; i++) {
                uint32_t at = (uint32_t)(b->cursor >> 32);
                float t = (float)(uint32_t)b->cursor * (1.0f / 4294967296.0f);
                float s0 = (float)b->data[at] - 128.0f;
                // The last byte of a one-shot buffer slides towards silence; a looping buffer
                // blends into its first byte instead.
                float s1 = 0.0f;
                if (at + 1 < b->size)
                    s1 = (float)b->data[at + 1] - 128.0f;
                else if (b->looping)
                    s1 = (float)b->data[0] - 128.0f;
                float s = s0 + (s1 - s0) * t;
                mix[2 * i] += s * left;
                mix[2 * i + 1] += s * right;
                b->cursor += step;
                if (b->cursor >= end) {
                    if (b->looping) {
                        // A remainder, not one subtraction: a 4-byte buffer at 200000 Hz on a
                        // 44100 Hz device advances about 4.5 bytes a frame, more than its whole
                        // length.
                        b->cursor %= end;
                    } else {
                        // Rewound at its end, so the next play starts from the beginning;
                        // host_dsound_buffer_stop leaves the cursor where it was.
                        b->playing = 0;
                        b->cursor = 0;
                        break;
                    }
                }
            }
        }
        for (int i = 0; i < 2 * n; i++) {
            // One sample spans -128..127, so times 256 it fills 16 bits at full volume. Several
            // loud buffers can sum past that and are clipped, as a plain conversion would not hold
            // them.
            float v = mix[i] * 256.0f;
            if (v > 32767.0f)
                v = 32767.0f;
            if (v < -32768.0f)
                v = -32768.0f;
            out[2 * start + i] = (int16_t)lrintf(v);
        }
    }
}

HostDsound *host_dsound_create()
{
    const char *absent = getenv("VESK_HOST_NO_DSOUND");
    if (absent && strcmp(absent, "1") == 0)
        return nullptr;
    HostDsound *ds = (HostDsound *)calloc(1, sizeof(HostDsound));
    if (!ds)
        return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        free(ds);
        return nullptr;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = dsound_callback;
    want.userdata = ds;
    // Only the frequency may differ from the request, so the callback can count on 16-bit stereo
    // and takes the rate from spec.
    ds->id = SDL_OpenAudioDevice(nullptr, 0, &want, &ds->spec, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (ds->id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        free(ds);
        return nullptr;
    }
    // SDL opens devices paused; the callback starts running here, once spec has been filled in.
    SDL_PauseAudioDevice(ds->id, 0);
    return ds;
}

void host_dsound_release(HostDsound *ds)
{
    if (!ds)
        return;
    // Closing ends the callback before the list is walked, so the loop below needs no lock.
    SDL_CloseAudioDevice(ds->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Buffers still alive lose their device; releasing them later only frees them.
    for (HostDsBuffer *b = ds->buffers; b; b = b->next)
        b->owner = nullptr;
    free(ds);
}

int host_dsound_set_cooperative_level(HostDsound *ds, const void *)
{
    return ds != nullptr;
}

void host_dsound_format(const HostDsound *ds, int *rate, int *channels, int *bits)
{
    if (rate)
        *rate = ds ? ds->spec.freq : 0;
    if (channels)
        *channels = ds ? ds->spec.channels : 0;
    if (bits)
        *bits = ds ? 16 : 0;
}

void host_dsound_lose_buffers(HostDsound *ds)
{
    if (!ds)
        return;
    SDL_LockAudioDevice(ds->id);
    for (HostDsBuffer *b = ds->buffers; b; b = b->next) {
        b->lost = 1;
        b->playing = 0;
        memset(b->data, 128, b->size);
    }
    SDL_UnlockAudioDevice(ds->id);
}

static void buffer_lock(HostDsBuffer *b)
{
    if (b->owner)
        SDL_LockAudioDevice(b->owner->id);
}

static void buffer_unlock(HostDsBuffer *b)
{
    if (b->owner)
        SDL_UnlockAudioDevice(b->owner->id);
}

HostDsBuffer *host_dsound_buffer_create(HostDsound *ds, int rate, int bytes, int flags)
{
    if (!ds || rate < HOST_DS_FREQUENCY_MIN || rate > HOST_DS_FREQUENCY_MAX || bytes < 4 || bytes > 0x0fffffff)
        return nullptr;
    HostDsBuffer *b = (HostDsBuffer *)calloc(1, sizeof(HostDsBuffer));
    if (!b)
        return nullptr;
    b->data = (unsigned char *)malloc((size_t)bytes);
    if (!b->data) {
        free(b);
        return nullptr;
    }
    memset(b->data, 128, (size_t)bytes);
    b->owner = ds;
    b->size = (uint32_t)bytes;
    b->flags = flags;
    b->original_rate = rate;
    b->rate = rate;
    SDL_LockAudioDevice(ds->id);
    b->next = ds->buffers;
    ds->buffers = b;
    SDL_UnlockAudioDevice(ds->id);
    return b;
}

void host_dsound_buffer_release(HostDsBuffer *b)
{
    if (!b)
        return;
    if (b->owner) {
        HostDsound *ds = b->owner;
        // Unlinked under the lock before it is freed; otherwise the callback could still be
        // reading its samples.
        SDL_LockAudioDevice(ds->id);
        for (HostDsBuffer **p = &ds->buffers; *p; p = &(*p)->next) {
            if (*p == b) {
                *p = b->next;
                break;
            }
        }
        SDL_UnlockAudioDevice(ds->id);
    }
    free(b->data);
    free(b);
}

// While the device exists, a successful call keeps its SDL lock until host_dsound_buffer_unlock,
// so the mixer can't read half-written samples. No buffer is mixed in that time, so the span must
// be short.
int host_dsound_buffer_lock(HostDsBuffer *b, uint32_t offset, uint32_t bytes, void **part1, uint32_t *bytes1,
                            void **part2, uint32_t *bytes2)
{
    if (!b || !part1 || !bytes1 || b->lost || b->locked || offset >= b->size || bytes > b->size)
        return 0;
    buffer_lock(b);
    b->locked = 1;
    // With size 1000, offset 900 and 300 bytes asked, the first part is 100 bytes at 900 and the
    // second 200 from the start.
    uint32_t first = b->size - offset < bytes ? b->size - offset : bytes;
    *part1 = b->data + offset;
    *bytes1 = first;
    void *second = nullptr;
    uint32_t second_bytes = bytes - first;
    if (second_bytes)
        second = b->data;
    if (part2)
        *part2 = second;
    if (bytes2)
        *bytes2 = second_bytes;
    return 1;
}

// The parts are ignored: the caller wrote straight into the buffer's memory, so there is nothing
// to copy back.
int host_dsound_buffer_unlock(HostDsBuffer *b, void *, uint32_t, void *, uint32_t)
{
    if (!b || !b->locked)
        return 0;
    b->locked = 0;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_set_position(HostDsBuffer *b, uint32_t position)
{
    if (!b || position >= b->size)
        return 0;
    buffer_lock(b);
    b->cursor = (uint64_t)position << 32;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_position(HostDsBuffer *b, uint32_t *play)
{
    if (!b || !play)
        return 0;
    buffer_lock(b);
    *play = (uint32_t)(b->cursor >> 32);
    buffer_unlock(b);
    return 1;
}

// Carries on from the current cursor without rewinding; on a buffer already playing it only
// changes the looping.
int host_dsound_buffer_play(HostDsBuffer *b, int looping)
{
    if (!b || b->lost || !b->owner)
        return 0;
    buffer_lock(b);
    b->looping = looping != 0;
    b->playing = 1;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_stop(HostDsBuffer *b)
{
    if (!b)
        return 0;
    buffer_lock(b);
    b->playing = 0;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_playing(HostDsBuffer *b)
{
    if (!b)
        return 0;
    buffer_lock(b);
    int playing = b->playing;
    buffer_unlock(b);
    return playing;
}

int host_dsound_buffer_set_volume(HostDsBuffer *b, int volume)
{
    if (!b || !(b->flags & HOST_DSBUF_CTRL_VOLUME) || volume < HOST_DS_VOLUME_MIN || volume > HOST_DS_VOLUME_MAX)
        return 0;
    buffer_lock(b);
    b->volume = volume;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_volume(HostDsBuffer *b, int *volume)
{
    if (!b || !volume || !(b->flags & HOST_DSBUF_CTRL_VOLUME))
        return 0;
    *volume = b->volume;
    return 1;
}

int host_dsound_buffer_set_pan(HostDsBuffer *b, int pan)
{
    if (!b || !(b->flags & HOST_DSBUF_CTRL_PAN) || pan < HOST_DS_PAN_LEFT || pan > HOST_DS_PAN_RIGHT)
        return 0;
    buffer_lock(b);
    b->pan = pan;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_pan(HostDsBuffer *b, int *pan)
{
    if (!b || !pan || !(b->flags & HOST_DSBUF_CTRL_PAN))
        return 0;
    *pan = b->pan;
    return 1;
}

int host_dsound_buffer_set_frequency(HostDsBuffer *b, int rate)
{
    if (!b || !(b->flags & HOST_DSBUF_CTRL_FREQUENCY))
        return 0;
    // Zero is replaced before the range check, which would otherwise refuse it.
    if (rate == 0)
        rate = b->original_rate;
    if (rate < HOST_DS_FREQUENCY_MIN || rate > HOST_DS_FREQUENCY_MAX)
        return 0;
    buffer_lock(b);
    b->rate = rate;
    buffer_unlock(b);
    return 1;
}

int host_dsound_buffer_frequency(HostDsBuffer *b, int *rate)
{
    if (!b || !rate)
        return 0;
    *rate = b->rate;
    return 1;
}

int host_dsound_buffer_lost(HostDsBuffer *b)
{
    return b && b->lost;
}

// Only clears the flag: the samples are still the silence written at the loss and the buffer is
// still stopped, so the caller refills it and calls play again.
int host_dsound_buffer_restore(HostDsBuffer *b)
{
    if (!b || !b->owner)
        return 0;
    buffer_lock(b);
    b->lost = 0;
    buffer_unlock(b);
    return 1;
}
