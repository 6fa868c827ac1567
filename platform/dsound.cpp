// The DirectSound driver. A centred sound plays 6 dB below a fully panned one:
// the pan takes the far side down, the volume brings the near side up with it.
#include "platform/audio_driver.h"
#include "platform/dsound.h"
#include "platform/host/host_audio.h"
#include "platform/vesk_window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Plays each sound through a host buffer and keeps a copy of its samples in a block, from which a
// lost buffer can be filled again. Linear volume and pan are stored in the sound, and a change to
// either recomputes both buffer settings through this decibel table. Creating a sound copies the
// samples into the block and then into the buffer; later writes go through the block first as
// well. The functions are reached through the driver table at the end.
int16_t g_vesk_dsound_db[DSOUND_DB_ENTRIES];
static int g_vesk_dsound_db_ready;

void vesk_dsound_db_setup()
{
    if (g_vesk_dsound_db_ready)
        return;
    // The logarithm of 0 is minus infinity, so silence gets the bottom value directly.
    g_vesk_dsound_db[0] = -10000;
    // The factor 100000 adds 10000 to the logarithm term, which the subtraction removes again,
    // leaving 2000 * log10(i / 1024). Entry 512 is -602, about 6 dB down.
    for (int i = 1; i < DSOUND_DB_ENTRIES - 1; i++)
        g_vesk_dsound_db[i] = (int16_t)(2000.0 * log10(i * 100000.0 / 1024.0) - 10000.0);
    g_vesk_dsound_db[DSOUND_DB_ENTRIES - 1] = 0;
    g_vesk_dsound_db_ready = 1;
}

int vesk_dsound_attenuation(int x)
{
    vesk_dsound_db_setup();
    if (x < 0)
        return -10000;
    if (x > 0x7fff)
        return 0;
    // Levels up to 0x7fff give j up to 1023, so j + 1 stays inside the table. Level 16 lies
    // halfway between entries 0 and 1, -10000 and -6020, and yields -8010.
    int j = x >> 5;
    return g_vesk_dsound_db[j] + (((g_vesk_dsound_db[j + 1] - g_vesk_dsound_db[j]) * (x & 31)) >> 5);
}

int vesk_dsound_apply_volume(DsSound *s)
{
    int p = s->pan;
    int pan, m;
    if (p < 0) {
        // Negative pan values quieten the right side, positive ones the left. Fully left, p is
        // -0x7fff, the level is 0 and the pan -10000; at the centre the other branch gives 0.
        pan = vesk_dsound_attenuation(p + 0x7fff);
        m = -p;
    } else {
        pan = -vesk_dsound_attenuation(0x7fff - p);
        m = p;
    }
    // The factor runs from one half at the centre to nearly one at either side. At volume 0x7fff
    // the centre gives level 16383, or -603, and full pan gives 32766, or 0. The product is 64-bit
    // because the volume isn't clamped.
    int volume = vesk_dsound_attenuation((int)(((int64_t)(m / 2) + 0x4000) * s->volume / 32768));
    if (!host_dsound_buffer_set_volume(s->buffer, volume))
        return 0;
    return host_dsound_buffer_set_pan(s->buffer, pan);
}

static int buffer_copy_in(HostDsBuffer *buffer, uint32_t offset, uint32_t bytes, const unsigned char *data)
{
    void *part1, *part2;
    uint32_t bytes1, bytes2;
    // The buffer is circular, so a range that passes its end comes back as two parts; the second
    // continues the data where the first stopped.
    if (!host_dsound_buffer_lock(buffer, offset, bytes, &part1, &bytes1, &part2, &bytes2))
        return 0;
    memcpy(part1, data, bytes1);
    if (part2 && bytes2)
        memcpy(part2, data + bytes1, bytes2);
    host_dsound_buffer_unlock(buffer, part1, bytes1, part2, bytes2);
    return 1;
}

int vesk_dsound_fill(DsSound *s)
{
    uint32_t n = (uint32_t)s->block->length;
    if (buffer_copy_in(s->buffer, 0, n, s->block->bytes))
        return 1;
    // Only a lost buffer is worth a second attempt; any other failure is final.
    if (!host_dsound_buffer_lost(s->buffer))
        return 0;
    // A restored buffer holds nothing of ours: fill it again at once, or it
    // would play whatever the device left in it.
    if (!host_dsound_buffer_restore(s->buffer))
        return 0;
    return buffer_copy_in(s->buffer, 0, n, s->block->bytes);
}

// The device opened last, so a close without its device (the front forwards
// whatever the game holds, null included) still releases it.
static DsDevice *g_vesk_dsound_device;

static AudioDevice *vesk_dsound_open(Window *window)
{
    DsDevice *d = (DsDevice *)calloc(1, sizeof(DsDevice));
    if (!d)
        return nullptr;
    d->ds = host_dsound_create();
    // DirectSound wants a cooperative level, tied to a window, before buffers are played.
    if (!d->ds || !host_dsound_set_cooperative_level(d->ds, vesk_window_handle(window))) {
        host_dsound_release(d->ds);
        free(d);
        return nullptr;
    }
    g_vesk_dsound_device = d;
    return (AudioDevice *)d;
}

static AudioDevice *vesk_dsound_open_readback(Window *, int, int)
{
    return nullptr;
}

static void vesk_dsound_close(AudioDevice *device)
{
    DsDevice *d = device ? (DsDevice *)device : g_vesk_dsound_device;
    if (!d)
        return;
    // Forgetting the device here keeps a later close with null from releasing it twice.
    if (d == g_vesk_dsound_device)
        g_vesk_dsound_device = nullptr;
    host_dsound_release(d->ds);
    free(d);
}

static int vesk_dsound_update(AudioDevice *)
{
    // Nothing needs mixing here, since the host plays the buffers by itself.
    return 1;
}

static const unsigned char *vesk_dsound_mix_readback(AudioDevice *)
{
    return nullptr;
}

static void dsound_sound_destroy(DsSound *s)
{
    host_dsound_buffer_release(s->buffer);
    vesk_sample_block_release(s->block);
    free(s);
}

static Sound *vesk_dsound_sound_create(AudioDevice *device, int n, const unsigned char *data, int rate)
{
    DsDevice *d = (DsDevice *)device;
    if (!d || n < 1 || !data)
        return nullptr;
    DsSound *s = (DsSound *)calloc(1, sizeof(DsSound));
    if (!s)
        return nullptr;
    s->device = d;
    s->block = vesk_sample_block_create(n);
    if (!s->block) {
        free(s);
        return nullptr;
    }
    // The sound owns this copy, so the caller may drop its samples after the call.
    memcpy(s->block->bytes, data, (size_t)n);
    s->volume = 0x7fff;
    s->pan = 0;
    int flags = HOST_DSBUF_CTRL_PAN | HOST_DSBUF_CTRL_VOLUME;
    // A rate of 0 asks for a sound whose rate can be changed later: it gets frequency control and
    // starts at 22050.
    if (rate == 0)
        flags |= HOST_DSBUF_CTRL_FREQUENCY;
    s->buffer = host_dsound_buffer_create(d->ds, rate ? rate : 22050, n, flags);
    if (!s->buffer || !vesk_dsound_fill(s)) {
        dsound_sound_destroy(s);
        return nullptr;
    }
    return (Sound *)s;
}

static void vesk_dsound_sound_free(Sound *sound)
{
    if (sound)
        dsound_sound_destroy((DsSound *)sound);
}

static int vesk_dsound_sound_play(Sound *sound)
{
    DsSound *s = (DsSound *)sound;
    if (!s)
        return 0;
    // Playing always restarts from the beginning, even when the sound is already running.
    host_dsound_buffer_set_position(s->buffer, 0);
    if (host_dsound_buffer_play(s->buffer, s->loop))
        return 1;
    // Silent until it is played again.
    if (host_dsound_buffer_lost(s->buffer))
        vesk_dsound_fill(s);
    return 0;
}

static int vesk_dsound_sound_set_rate(Sound *sound, int rate)
{
    DsSound *s = (DsSound *)sound;
    return s && host_dsound_buffer_set_frequency(s->buffer, rate);
}

static int vesk_dsound_sound_set_volume(Sound *sound, int volume)
{
    DsSound *s = (DsSound *)sound;
    if (!s)
        return 0;
    // The volume is stored even if applying it fails, so the next pan change uses it.
    s->volume = volume;
    return vesk_dsound_apply_volume(s);
}

static int vesk_dsound_sound_set_pan(Sound *sound, int pan)
{
    DsSound *s = (DsSound *)sound;
    if (!s)
        return 0;
    // The limits are symmetric, which keeps both levels derived from the pan within 0..0x7fff.
    s->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return vesk_dsound_apply_volume(s);
}

static int vesk_dsound_sound_set_loop(Sound *sound, int flag)
{
    DsSound *s = (DsSound *)sound;
    if (!s)
        return 0;
    s->loop = flag;
    return 1;
}

static int vesk_dsound_sound_position(Sound *sound)
{
    DsSound *s = (DsSound *)sound;
    uint32_t play = 0;
    if (!s || !host_dsound_buffer_position(s->buffer, &play))
        return 0;
    return (int)play;
}

static int vesk_dsound_sound_write(Sound *sound, int n, const unsigned char *data, int q)
{
    DsSound *s = (DsSound *)sound;
    if (!s)
        return 0;
    int at, count;
    const unsigned char *kept;
    // The block takes the bytes first and returns the range to copy. When it returns 0 the buffer
    // is left alone and the call still counts as a success.
    if (!vesk_sample_block_write(s->block, n, data, q, &at, &count, &kept))
        return 1;
    if (buffer_copy_in(s->buffer, (uint32_t)at, (uint32_t)count, kept))
        return 1;
    // The block already holds the new bytes: a refill after the restore carries them.
    if (host_dsound_buffer_lost(s->buffer))
        return vesk_dsound_fill(s);
    return 0;
}

// The entries are matched by position, so they must follow the order of AudioDriver's fields. The
// four setters share one signature, and swapping them would still compile.
AudioDriver g_vesk_dsound_driver = {
    vesk_dsound_open,             vesk_dsound_open_readback,    vesk_dsound_close,
    vesk_dsound_update,           vesk_dsound_mix_readback,     vesk_dsound_sound_create,
    vesk_dsound_sound_free,       vesk_dsound_sound_play,       vesk_dsound_sound_set_rate,
    vesk_dsound_sound_set_volume, vesk_dsound_sound_set_pan,    vesk_dsound_sound_set_loop,
    vesk_dsound_sound_position,   vesk_dsound_sound_write,
};
