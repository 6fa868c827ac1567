// The software mixer. Sample data is resampled to the output rate once, at
// creation; mixing then steps through it by the playback rate in fixed point
// and picks the nearest lower byte. Volume goes through 31 level tables, and a
// change of level (or a restart) waits for the waveform's next zero crossing
// so that it does not click.
#include "platform/mixer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

MixerHalf *g_vesk_mixer_left[MIXER_LEVELS];
MixerHalf *g_vesk_mixer_right[MIXER_LEVELS];
int8_t g_vesk_mixer_levels[MIXER_LEVELS - 1][256];

static int g_vesk_mixer_ready;

static const int SPARE_BYTES = 3;

void vesk_mixer_setup()
{
    if (g_vesk_mixer_ready)
        return;
    for (int level = 1; level < MIXER_LEVELS; level++) {
        for (int b = 0; b < 256; b++) {
            int s = b - 128;
            int magnitude = s < 0 ? -s : s;
            int entry = s == 0 ? 0 : (magnitude - 1) * level / 32;
            g_vesk_mixer_levels[level - 1][b] = (int8_t)(s < 0 ? -entry : entry);
        }
    }
    for (int i = 0; i < MIXER_LEVELS; i++) {
        g_vesk_mixer_left[i] = nullptr;
        g_vesk_mixer_right[i] = nullptr;
    }
    g_vesk_mixer_ready = 1;
}

SampleBlock *vesk_sample_block_create(int length)
{
    if (length < 0 || length > INT_MAX - SPARE_BYTES - (int)sizeof(SampleBlock))
        return nullptr;
    SampleBlock *block = (SampleBlock *)malloc(sizeof(SampleBlock) + (size_t)length + SPARE_BYTES);
    if (!block)
        return nullptr;
    block->refs = 1;
    block->length = length;
    block->bytes = (unsigned char *)(block + 1);
    // Stepping may look one byte past the end before it wraps.
    memset(block->bytes + length, 128, SPARE_BYTES);
    return block;
}

void vesk_sample_block_release(SampleBlock *block)
{
    if (block && --block->refs <= 0)
        free(block);
}

static void vesk_mixer_add(MixerHalf **list, MixerHalf *half)
{
    half->prev = nullptr;
    half->next = list[half->level];
    if (half->next)
        half->next->prev = half;
    list[half->level] = half;
}

static void vesk_mixer_remove(MixerHalf **list, MixerHalf *half)
{
    if (half->prev)
        half->prev->next = half->next;
    else if (list[half->level] == half)
        list[half->level] = half->next;
    if (half->next)
        half->next->prev = half->prev;
    half->next = nullptr;
    half->prev = nullptr;
}

static void vesk_mixer_link(MixerVoice *v)
{
    vesk_mixer_add(g_vesk_mixer_left, &v->left);
    if (v->stereo)
        vesk_mixer_add(g_vesk_mixer_right, &v->right);
}

static void vesk_mixer_unlink(MixerVoice *v)
{
    vesk_mixer_remove(g_vesk_mixer_left, &v->left);
    if (v->stereo)
        vesk_mixer_remove(g_vesk_mixer_right, &v->right);
}

static void voice_levels(MixerVoice *v)
{
    v->left.level = (uint8_t)(((0x7fff - v->pan) * v->volume) >> 26);
    v->right.level = (uint8_t)(((v->pan + 0x8000) * v->volume) >> 26);
}

MixerVoice *vesk_mixer_sound_create(MixOutput *o, int n, const unsigned char *data, int rate)
{
    if (!o || o->rate < 1 || n < 1 || !data)
        return nullptr;
    if (rate < 0)
        rate = 1;
    // 64 bits: n x output rate passes 2^31 at 88320 Hz with a 32768-byte ring.
    int64_t len = rate == 0 ? n : (int64_t)n * o->rate / rate;
    if (len < 1 || len > INT_MAX - 64)
        return nullptr;
    vesk_mixer_setup();
    SampleBlock *block = vesk_sample_block_create((int)len);
    MixerVoice *v = (MixerVoice *)calloc(1, sizeof(MixerVoice));
    if (!block || !v) {
        vesk_sample_block_release(block);
        free(v);
        return nullptr;
    }
    // Output byte k is input byte floor(k x n / len), stepped without division.
    int64_t whole = n / len, error_step = n % len, error = 0, at = 0;
    for (int64_t k = 0; k < len; k++) {
        block->bytes[k] = data[at];
        at += whole;
        error += error_step;
        if (error >= len) {
            error -= len;
            at++;
        }
    }
    v->block = block;
    v->left.voice = v;
    v->right.voice = v;
    v->out_rate = o->rate;
    v->stereo = o->stereo != 0;
    v->rate = o->rate;
    v->volume = 0x7fff;
    v->pan = v->stereo ? 0 : -0x8000;
    v->loop = 0;
    voice_levels(v);
    return v;
}

void vesk_mixer_sound_free(MixerVoice *v)
{
    if (!v)
        return;
    if (v->playing)
        vesk_mixer_unlink(v);
    vesk_sample_block_release(v->block);
    free(v);
}

int vesk_mixer_sound_play(MixerVoice *v)
{
    if (!v)
        return 0;
    v->restart = 1;
    v->finished = 0;
    if (!v->playing) {
        v->playing = 1;
        vesk_mixer_link(v);
    }
    return 1;
}

int vesk_mixer_sound_set_rate(MixerVoice *v, int rate)
{
    if (!v)
        return 0;
    // The mixer divides by the rate.
    v->rate = rate < 1 ? 1 : rate;
    return 1;
}

static void voice_relevel(MixerVoice *v)
{
    if (v->playing)
        vesk_mixer_unlink(v);
    voice_levels(v);
    if (v->playing)
        vesk_mixer_link(v);
}

int vesk_mixer_sound_set_volume(MixerVoice *v, int volume)
{
    if (!v)
        return 0;
    v->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    voice_relevel(v);
    return 1;
}

int vesk_mixer_sound_set_pan(MixerVoice *v, int pan)
{
    if (!v)
        return 0;
    if (pan < -0x8000 || !v->stereo)
        pan = -0x8000;
    if (pan > 0x7fff)
        pan = 0x7fff;
    v->pan = pan;
    voice_relevel(v);
    return 1;
}

int vesk_mixer_sound_set_loop(MixerVoice *v, int flag)
{
    if (!v)
        return 0;
    v->loop = flag != 0;
    return 1;
}

int vesk_mixer_sound_position(MixerVoice *v)
{
    if (!v || !v->playing || v->restart)
        return 0;
    return (int)v->left.position;
}

int vesk_sample_block_write(SampleBlock *block, int n, const unsigned char *data, int q, int *at_out, int *count_out,
                            const unsigned char **data_out)
{
    int64_t length = block->length;
    if (n <= 0 || !data || length <= 0)
        return 0;
    int64_t at = q;
    if (n > length) {
        data += n - length;
        at += n - length;
        n = (int)length;
    }
    // Any position, even a negative one, lands inside the ring.
    at %= length;
    if (at < 0)
        at += length;
    int64_t first = length - at < n ? length - at : n;
    memcpy(block->bytes + at, data, (size_t)first);
    memcpy(block->bytes, data + first, (size_t)(n - first));
    *at_out = (int)at;
    *count_out = n;
    *data_out = data;
    return 1;
}

int vesk_mixer_sound_write(MixerVoice *v, int n, const unsigned char *data, int q)
{
    if (!v)
        return 0;
    int at, count;
    const unsigned char *from;
    vesk_sample_block_write(v->block, n, data, q, &at, &count, &from);
    return 1;
}

// Frames that can be mixed from `position` before the data ends. 64 bits:
// 32767 x 88320 does not fit in 32.
static int64_t frames_to_end(int64_t length, int64_t position, int64_t out_rate, int64_t rate)
{
    int64_t bytes = length - position - 1;
    if (bytes <= 0)
        return 0;
    return bytes * out_rate / rate;
}

static void vesk_mixer_mix_channel(MixerVoice *v, MixerHalf *h, int32_t *acc, int frames, int audible)
{
    const unsigned char *data = v->block->bytes;
    int64_t len = v->block->length;
    int64_t out = v->out_rate;
    int64_t rate = v->rate;
    int64_t whole = rate / out;
    // (rate mod out) x floor(2^31 / out) x 2 stays below 2^32.
    uint32_t fraction_step = (uint32_t)((uint64_t)(rate % out) * (0x80000000u / (uint64_t)out) * 2);
    // Each half plays to the end of the data on its own: the voice's finished
    // flag may already be set by the other half of this block, whose end says
    // nothing about what this half still has to mix.
    int ended = 0;
    int level = audible ? h->level : 0;
    int done = 0;

    // Let the old level run out to the waveform's zero crossing. A half that
    // was silent has nothing to run out: a fresh play starts at its first frame.
    // The run ends with the block, and the new level then applies from the next.
    if (h->prev_level != 0 && (h->prev_level != level || v->restart)) {
        const int8_t *table = g_vesk_mixer_levels[h->prev_level - 1];
        uint32_t step31 = fraction_step >> 1;
        uint32_t f = h->fraction >> 1;
        int64_t pos = h->position;
        int top = data[pos] & 0x80;
        int64_t fit = frames_to_end(len, pos, out, rate);
        while (done < frames) {
            if (fit <= 0) {
                pos = 0;
                f = 0;
                if (!v->loop)
                    ended = 1;
                break;
            }
            acc[done] += table[data[pos]];
            f += step31;
            pos += whole + (f >> 31);
            f &= 0x7fffffff;
            done++;
            fit--;
            if ((data[pos] & 0x80) != top)
                break;
        }
        h->position = pos;
        h->fraction = f << 1;
    }
    h->prev_level = (uint8_t)level;
    if (v->restart) {
        h->position = 0;
        h->fraction = 0;
    }
    if (ended) {
        v->finished = 1;
        return;
    }
    if (done >= frames)
        return;

    int64_t left = frames - done;
    if (level == 0) {
        int64_t pos = h->position + left * rate / out;
        h->fraction = 0;
        if (pos >= len) {
            if (v->loop) {
                pos %= len;
            } else {
                v->finished = 1;
                pos = 0;
            }
        }
        h->position = pos;
        return;
    }

    const int8_t *table = g_vesk_mixer_levels[level - 1];
    int64_t pos = h->position;
    uint32_t f = h->fraction;
    int64_t fit = frames_to_end(len, pos, out, rate);
    int32_t *a = acc + done;
    while (left > 0) {
        int64_t n = left < fit ? left : fit;
        if (rate == out) {
            for (int64_t i = 0; i < n; i++)
                a[i] += table[data[pos + i]];
            pos += n;
        } else {
            for (int64_t i = 0; i < n; i++) {
                a[i] += table[data[pos]];
                uint32_t next = f + fraction_step;
                pos += whole + (next < f);
                f = next;
            }
        }
        a += n;
        left -= n;
        if (left == 0)
            break;
        if (!v->loop) {
            v->finished = 1;
            h->position = 0;
            h->fraction = 0;
            return;
        }
        // A looping voice starts over here, so the bytes between the last
        // mixed position and the end are skipped on every pass. It is kept:
        // the frame count per pass is part of the sound's pitch.
        pos = 0;
        fit = frames_to_end(len, 0, out, rate);
        // Data too short to hold a frame at this rate would never advance.
        if (fit <= 0)
            break;
    }
    if (pos >= len)
        pos = 0;
    h->position = pos;
    h->fraction = f;
}

void vesk_mixer_mix(MixOutput *o)
{
    if (!o || o->frames < 1 || !o->left || (o->stereo && !o->right))
        return;
    int frames = o->frames;
    memset(o->left, 0, sizeof(int32_t) * (size_t)frames);
    if (o->stereo)
        memset(o->right, 0, sizeof(int32_t) * (size_t)frames);

    // The limit is shared out between the channels: with one count for both,
    // many sounds off to one side took every slot with their loud halves and
    // the other channel went silent while they were heard on it.
    int audible_left = o->stereo ? (o->limit + 1) / 2 : o->limit;
    int audible_right = o->stereo ? o->limit / 2 : 0;
    for (int level = MIXER_LEVELS - 1; level >= 0; level--) {
        MixerHalf *l = g_vesk_mixer_left[level];
        MixerHalf *r = g_vesk_mixer_right[level];
        while (l || r) {
            if (l) {
                int audible = audible_left > 0 && level >= 1;
                vesk_mixer_mix_channel(l->voice, l, o->left, frames, audible);
                audible_left -= audible;
                l = l->next;
            }
            if (r) {
                int audible = audible_right > 0 && level >= 1;
                vesk_mixer_mix_channel(r->voice, r, o->right ? o->right : o->left, frames, audible);
                audible_right -= audible;
                r = r->next;
            }
        }
    }

    for (int level = MIXER_LEVELS - 1; level >= 0; level--) {
        for (MixerHalf *h = g_vesk_mixer_left[level]; h;) {
            MixerHalf *next = h->next;
            MixerVoice *v = h->voice;
            v->restart = 0;
            // The halves of a voice never drift apart.
            v->right.position = v->left.position;
            v->right.fraction = v->left.fraction;
            if (v->finished) {
                v->finished = 0;
                v->playing = 0;
                vesk_mixer_unlink(v);
                // It ended at its first byte: a level kept from the end would
                // make the next play run the start out before it starts again.
                v->left.prev_level = 0;
                v->right.prev_level = 0;
            }
            h = next;
        }
    }

    int channels = o->stereo ? 2 : 1;
    if (o->bits16) {
        int16_t *out = (int16_t *)o->output;
        for (int i = 0; i < frames; i++) {
            for (int c = 0; c < channels; c++) {
                int32_t x = c ? o->right[i] : o->left[i];
                x = x < -127 ? -127 : x > 127 ? 127 : x;
                out[i * channels + c] = (int16_t)(x * 256);
            }
        }
    } else {
        unsigned char *out = (unsigned char *)o->output;
        for (int i = 0; i < frames; i++) {
            for (int c = 0; c < channels; c++) {
                int32_t x = c ? o->right[i] : o->left[i];
                x = x < -128 ? -128 : x > 127 ? 127 : x;
                out[i * channels + c] = (unsigned char)(x + 128);
            }
        }
    }
}
