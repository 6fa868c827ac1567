// The engine's sound, made a little ahead of the play position once a frame:
// pipe taps and four table voices per sample, a new choice of chunks at each
// firing, then Doppler, distance and pan for the listener.
#include "game/engine_sound.h"

#include "bike/bike.h"
#include "bike/physics.h"
#include "game/settings.h"
#include "platform/vesk_audio.h"

#include <cmath>
#include <cstring>
#include <ode/ode.h>

#define RING_MASK (ENGINE_RING_SAMPLES - 1)
#define PHASE_ONE (1 << 24)
#define PIPE_STRETCH 512

const EngineSoundOps ENGINE_SOUND_OPS_PLATFORM = {
    vesk_sound_position, vesk_sound_write, vesk_sound_set_rate, vesk_sound_set_volume, vesk_sound_set_pan,
};
const EngineSoundOps *g_engine_sound_ops = &ENGINE_SOUND_OPS_PLATFORM;
int g_engine_sound_simd = 1;

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static int firing_step(float rate)
{
    return (int)lrintf(rate / ENGINE_OUTPUT_RATE * (float)PHASE_ONE);
}

// A firing: picks the four cells around (rpm D, load b) and starts each voice
// on its chunk, stretched to one firing interval.
static void engine_fire(EngineVoice *v, float rpm, float load, int k, int n, int *step)
{
    const EngineModel *m = &v->model;
    unsigned c = (unsigned)v->firing_count;
    float p = v->previous_rpm;
    float r = m->scale[c % (unsigned)m->scale_count] *
              (m->bias[c % (unsigned)m->bias_count] + p + ((float)k / (float)n) * (rpm - p));
    float d = fmaxf(r, m->min_rpm);
    const SoundTable *t = m->table;
    int rows = t->rows, cols = t->columns;
    int i = 0;
    while (i < rows && !(t->cells[i * cols].rpm > d))
        i++;
    int j = 0;
    while (j < cols && !(t->cells[j].load > load))
        j++;
    int f = i - 1 < 0 ? 0 : i - 1 > rows - 1 ? rows - 1 : i - 1;
    int g = i > rows - 1 ? rows - 1 : i;
    int ci = j - 1 < 0 ? 0 : j - 1 > cols - 1 ? cols - 1 : j - 1;
    int cj = j > cols - 1 ? cols - 1 : j;
    v->firing_phase -= PHASE_ONE;
    v->firing_count++;
    c = (unsigned)v->firing_count;
    // More than one firing a sample cannot be played; a file's scale could ask for it.
    float rate = fminf(fmaxf(d * m->firings_per_rev / 60.0f, ENGINE_MIN_FIRING_RATE), (float)ENGINE_OUTPUT_RATE);
    if (!(rate >= ENGINE_MIN_FIRING_RATE))
        rate = ENGINE_MIN_FIRING_RATE;
    v->firing_rate = rate;
    *step = firing_step(rate);
    float rf = t->cells[f * cols].rpm, rg = t->cells[g * cols].rpm;
    float li = t->cells[ci].load, lj = t->cells[cj].load;
    float u = f == g ? 1.0f : clampf((d - rf) / (rg - rf), 0, 1);
    float w = ci == cj ? 1.0f : clampf((load - li) / (lj - li), 0, 1);
    const SoundCell *cells[4] = {&t->cells[f * cols + ci], &t->cells[g * cols + ci], &t->cells[f * cols + cj],
                                 &t->cells[g * cols + cj]};
    float gains[4] = {(1 - u) * (1 - w), u * (1 - w), w * (1 - u), u * w};
    for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
        const SoundCell *cell = cells[q];
        TableVoice *tv = &v->voices[q];
        unsigned index = cell->remap_count > 0 ? (unsigned)cell->remap[c % (unsigned)cell->remap_count] : c;
        float chunk = (float)cell->count / (float)cell->period;
        tv->sample = cell->sample;
        tv->count = cell->count;
        tv->gain = gains[q];
        tv->phase = (unsigned)(chunk * (float)(index % (unsigned)cell->period)) << 10;
        tv->step = (unsigned)(rate / ENGINE_OUTPUT_RATE * chunk * 1024.0f);
    }
}

void engine_voice_synthesise(EngineVoice *v, float rpm, float torque)
{
    const EngineModel *m = &v->model;
    int play = v->sound ? g_engine_sound_ops->position(v->sound) : v->write_position;
    // The write position leads the play position by at most the write-ahead;
    // any larger lead means nothing is owed.
    int lead = (v->write_position - play) & RING_MASK;
    if (lead >= ENGINE_WRITE_AHEAD)
        return;
    int n = ENGINE_WRITE_AHEAD - lead;
    if (n > ENGINE_MAX_BLOCK)
        n = ENGINE_MAX_BLOCK;
    float span = m->high_torque - m->low_torque;
    float load = clampf((torque - m->low_torque) / span, 0, 1);
    if (!(load == load))
        load = 0;
    int step = firing_step(v->firing_rate);
    int w = v->write_position;
    float *ring = v->ring;
    // How far back each band reads (1..32768). Within a stretch no longer than
    // the shortest of these every tap reads samples written before it, so the
    // taps are summed band by band over the whole stretch first.
    int back[ENGINE_PIPE_BANDS];
    int shortest = ENGINE_RING_SAMPLES;
    for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
        back[b] = (int)(-(unsigned)m->pipe_offset[b] & RING_MASK);
        if (back[b] == 0)
            back[b] = ENGINE_RING_SAMPLES;
        if (back[b] < shortest)
            shortest = back[b];
    }
    float taps[PIPE_STRETCH];
    for (int k0 = 0; k0 < n;) {
        int len = n - k0;
        if (len > shortest)
            len = shortest;
        if (len > PIPE_STRETCH)
            len = PIPE_STRETCH;
        // Each band's stretch is cut where it meets the ring's end, so every
        // band reads one contiguous run.
        const float *src[ENGINE_PIPE_BANDS];
        for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
            int from = (w - back[b]) & RING_MASK;
            if (ENGINE_RING_SAMPLES - from < len)
                len = ENGINE_RING_SAMPLES - from;
            src[b] = ring + from;
        }
        // Eight samples at a time with all bands in registers, bands in order.
        int kk = 0;
        for (; kk + 8 <= len; kk += 8) {
            float a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
                float g = m->pipe_gain[b];
                const float *x = src[b] + kk;
                for (int j = 0; j < 8; j++)
                    a[j] += g * x[j];
            }
            memcpy(taps + kk, a, sizeof a);
        }
        for (; kk < len; kk++) {
            float a = 0;
            for (int b = 0; b < ENGINE_PIPE_BANDS; b++)
                a += m->pipe_gain[b] * src[b][kk];
            taps[kk] = a;
        }
        // The table voices live in locals between firings: the ring's stores
        // would otherwise make the compiler reload them every sample.
        TableVoice tv[ENGINE_TABLE_VOICES];
        memcpy(tv, v->voices, sizeof tv);
        for (int kk = 0; kk < len; kk++) {
            float s = taps[kk];
            for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
                unsigned index = tv[q].phase >> 10;
                if (index >= (unsigned)tv[q].count)
                    index = (unsigned)tv[q].count - 1;
                s += tv[q].gain * tv[q].sample[index];
                tv[q].phase += tv[q].step;
            }
            // Not a number falls to the low end, as fmaxf would have it.
            s = s >= -ENGINE_SAMPLE_CLAMP ? s : -ENGINE_SAMPLE_CLAMP;
            ring[w] = s <= ENGINE_SAMPLE_CLAMP ? s : ENGINE_SAMPLE_CLAMP;
            v->firing_phase += step;
            if (v->firing_phase > PHASE_ONE - 1) {
                memcpy(v->voices, tv, sizeof tv);
                engine_fire(v, rpm, load, k0 + kk, n, &step);
                memcpy(tv, v->voices, sizeof tv);
            }
            w = (w + 1) & RING_MASK;
        }
        memcpy(v->voices, tv, sizeof tv);
        k0 += len;
    }
    v->write_position = w;
    v->previous_rpm = rpm;
    if (!v->sound)
        return;
    unsigned char bytes[ENGINE_MAX_BLOCK];
    int start = (w - n) & RING_MASK;
    for (int k = 0; k < n; k++) {
        // Ring values are held to +-16, so x is a number; halves round up.
        float x = 127.0f * ring[(start + k) & RING_MASK] + 127.0f;
        x = x < 0 ? 0 : x > 255 ? 255 : x;
        bytes[k] = (unsigned char)(int)(x + 0.5f);
    }
    g_engine_sound_ops->write(v->sound, n, bytes, start);
}

void engine_voice_place(EngineVoice *v, const float position[3], const float velocity[3],
                        const EngineListener *listener, float gain)
{
    float e[3];
    float d2 = 0;
    for (int i = 0; i < 3; i++) {
        e[i] = listener->position[i] - position[i];
        d2 += e[i] * e[i];
    }
    float d = sqrtf(d2);
    float factor = 1.0f, pan = 0;
    if (d2 >= 1.0f / 1024.0f) {
        for (int i = 0; i < 3; i++)
            e[i] /= d;
        float lv = listener->velocity[0] * e[0] + listener->velocity[1] * e[1] + listener->velocity[2] * e[2];
        float sv = velocity[0] * e[0] + velocity[1] * e[1] + velocity[2] * e[2];
        float num = 1 - lv / ENGINE_SPEED_OF_SOUND;
        float den = 1 - sv / ENGINE_SPEED_OF_SOUND;
        // Kept as written: a source at or beyond the speed of sound (den <= 0)
        // also falls to the lowest factor.
        factor = 8 * den >= num ? num / den : 0.125f;
        // Towards the source e points from it to the listener, so the pan takes -e.
        pan = -(e[0] * listener->right[0] + e[1] * listener->right[1] + e[2] * listener->right[2]) * 32767.0f;
    }
    float rate = factor * ENGINE_OUTPUT_RATE;
    rate = rate == rate ? clampf(rate, 100, 1000000) : ENGINE_OUTPUT_RATE;
    float volume = clampf(gain / fmaxf(1.0f, (d - 1) / 48 + 1) * 32767.0f, 0, 32767);
    if (!(volume == volume))
        volume = 0;
    if (!(pan == pan))
        pan = 0;
    if (!v->sound)
        return;
    g_engine_sound_ops->set_rate(v->sound, (int)rate);
    g_engine_sound_ops->set_volume(v->sound, (int)volume);
    g_engine_sound_ops->set_pan(v->sound, (int)pan);
}

void engine_sound_update(const Bike *bike, EngineVoice *voice, float gain, const EngineListener *listener)
{
    engine_voice_synthesise(voice, engine_rpm(bike), engine_torque(bike));
    dBodyID body = bike_get_chassis_body(bike);
    const dReal *p = dBodyGetPosition(body);
    const dReal *u = dBodyGetLinearVel(body);
    float position[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float velocity[3] = {(float)u[0], (float)u[1], (float)u[2]};
    engine_voice_place(voice, position, velocity, listener, gain);
}

float engine_sound_master_gain(int paused, int editor_view, int menu_open, int viewed_local)
{
    float base = 1.0f;
    if (paused || editor_view)
        base = 0;
    else if (menu_open)
        base = viewed_local ? 0.0f : 0.25f;
    return base * (float)g_cfg_volume.value * 0.1f;
}

float engine_sound_slot_gain(float master, int slot, int viewed_slot, int ghost)
{
    if (ghost)
        return 0;
    if (slot == viewed_slot)
        return master;
    return master * (float)g_cfg_comp_volume.value * 0.1f;
}

void engine_sounds_update_all(float master, int viewed_slot, const EngineListener *listener,
                              int (*is_ghost)(int slot))
{
    for (int slot = 0; slot < MAX_RIDERS; slot++) {
        EngineVoice *voice = g_engine_voices[slot];
        if (!g_bikes[slot] || !voice || !voice->sound)
            continue;
        float gain = engine_sound_slot_gain(master, slot, viewed_slot, is_ghost ? is_ghost(slot) : 0);
        engine_sound_update(g_bikes[slot], voice, gain, listener);
    }
}
