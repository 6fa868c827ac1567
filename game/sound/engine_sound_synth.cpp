// The engine's sound, made a little ahead of the play position once a frame:
// pipe taps and four table voices per sample, a new choice of chunks at each
// firing, then Doppler, distance and pan for the listener.
#include "game/sound/engine_sound.h"

#include "bike/physics/bike.h"
#include "bike/physics/physics.h"
#include "game/shell/settings.h"
#include "platform/vesk_audio.h"
#include "bike/physics/world.h"
#include "track/race_limits.h"

#include <cmath>
#include <cstring>
#include <ode/ode.h>
#if defined(__SSE2__) && defined(__x86_64__)
#define KV_SYNTH_SSE2 1
#include <immintrin.h>
#endif

#define RING_MASK (ENGINE_RING_SAMPLES - 1)
#define PHASE_ONE (1 << 24)
#define PIPE_STRETCH 512

const EngineSoundOps ENGINE_SOUND_OPS_PLATFORM = {
    vesk_sound_position, vesk_sound_write, vesk_sound_set_rate, vesk_sound_set_volume, vesk_sound_set_pan,
};
const EngineSoundOps *g_engine_sound_ops = &ENGINE_SOUND_OPS_PLATFORM;
int g_engine_sound_simd = 2;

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

// ---------------------------------------------------------------- kernels
//
// The synthesis runs in stretches no longer than the pipe's shortest delay:
// within one, every tap reads samples written before the stretch began, so
// the taps are one pass over the whole stretch, and the table voices, the
// clamp and the bytes one more over each run between firings. Every sample
// still gets the same sums in the same order as one made on its own (no fused
// multiply-add, no reordering), so the passes make the same values as a
// sample-at-a-time loop would.

// out[k] = the sum over the bands of gain * src[k], bands in order.
static void pipe_taps_portable(float *out, const float *const *src, const float *gain, int bands, int len)
{
    int k = 0;
    for (; k + 8 <= len; k += 8) {
        float a[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int b = 0; b < bands; b++) {
            float g = gain[b];
            const float *x = src[b] + k;
            for (int j = 0; j < 8; j++)
                a[j] += g * x[j];
        }
        memcpy(out + k, a, sizeof a);
    }
    for (; k < len; k++) {
        float a = 0;
        for (int b = 0; b < bands; b++)
            a += gain[b] * src[b][k];
        out[k] = a;
    }
}

// The table voices that sound in a run of samples: where each starts, and
// its part of every sample.
struct VoiceRun {
    const float *sample;
    float gain;
    unsigned phase, step;
};

// acc[j] += gain * sample[(phase + j step) >> 10] for each voice in turn and
// j < len, where no index reaches its sample's end.
static void voices_add_portable(float *acc, const VoiceRun *runs, int count, int len)
{
    for (int q = 0; q < count; q++) {
        const float *x = runs[q].sample;
        float gain = runs[q].gain;
        unsigned phase = runs[q].phase, step = runs[q].step;
        for (int j = 0; j < len; j++) {
            acc[j] += gain * x[phase >> 10];
            phase += step;
        }
    }
}

static void ring_store_portable(float *dst, unsigned char *bytes, const float *src, int len);

// The voices added, then the samples stored.
static void voices_mix_portable(float *acc, const VoiceRun *runs, int count, int len, float *dst,
                                unsigned char *bytes)
{
    voices_add_portable(acc, runs, count, len);
    ring_store_portable(dst, bytes, acc, len);
}

// The samples into the ring, held to +-16, and (bytes not null) their bytes.
static void ring_store_portable(float *dst, unsigned char *bytes, const float *src, int len)
{
    for (int j = 0; j < len; j++) {
        float s = src[j];
        // Not a number falls to the low end, as fmaxf would have it.
        s = s >= -ENGINE_SAMPLE_CLAMP ? s : -ENGINE_SAMPLE_CLAMP;
        dst[j] = s <= ENGINE_SAMPLE_CLAMP ? s : ENGINE_SAMPLE_CLAMP;
    }
    if (!bytes)
        return;
    for (int j = 0; j < len; j++) {
        // Ring values are held to +-16, so x is a number; halves round up.
        float x = 127.0f * dst[j] + 127.0f;
        x = x < 0 ? 0 : x > 255 ? 255 : x;
        bytes[j] = (unsigned char)(int)(x + 0.5f);
    }
}

#ifdef KV_SYNTH_SSE2
// Each lane's sum is a chain of dependent adds, one a band: eight chains in
// flight keep the adder busy.
static inline __attribute__((always_inline)) int pipe_taps_sse2_run(float *out, const float *const *src,
                                                                    const float *gain, int bands, int k, int len,
                                                                    const int lanes)
{
    for (; k + 4 * lanes <= len; k += 4 * lanes) {
        __m128 a[8];
        for (int i = 0; i < lanes; i++)
            a[i] = _mm_setzero_ps();
#pragma GCC unroll 16
        for (int b = 0; b < bands; b++) {
            __m128 g = _mm_set1_ps(gain[b]);
            const float *x = src[b] + k;
            for (int i = 0; i < lanes; i++)
                a[i] = _mm_add_ps(a[i], _mm_mul_ps(g, _mm_loadu_ps(x + 4 * i)));
        }
        for (int i = 0; i < lanes; i++)
            _mm_storeu_ps(out + k + 4 * i, a[i]);
    }
    return k;
}

static void pipe_taps_sse2(float *out, const float *const *src, const float *gain, int bands, int len)
{
    int k = pipe_taps_sse2_run(out, src, gain, bands, 0, len, 8);
    // What is left in one round, every register its own chain.
    switch ((len - k) / 4) {
    case 1: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 1); break;
    case 2: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 2); break;
    case 3: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 3); break;
    case 4: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 4); break;
    case 5: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 5); break;
    case 6: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 6); break;
    case 7: k = pipe_taps_sse2_run(out, src, gain, bands, k, len, 7); break;
    default: break;
    }
    if (k < len) {
        const float *rest[ENGINE_PIPE_BANDS];
        for (int b = 0; b < bands; b++)
            rest[b] = src[b] + k;
        pipe_taps_portable(out + k, rest, gain, bands, len - k);
    }
}

// Four samples of a voice: their indices and values.
struct IndexFour {
    unsigned long long low, high; // two indices each
};

static inline __attribute__((always_inline)) IndexFour index_four_sse2(__m128i phase)
{
    __m128i index = _mm_srli_epi32(phase, 10);
    return {(unsigned long long)_mm_cvtsi128_si64(index),
            (unsigned long long)_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index))};
}

static inline __attribute__((always_inline)) __m128 gather_four_sse2(const float *x, IndexFour i)
{
    return _mm_setr_ps(x[(unsigned)i.low], x[i.low >> 32], x[(unsigned)i.high], x[i.high >> 32]);
}

// Bytes of four stored samples. Without the float clamp to 0..255 the packs'
// saturation gives the same bytes: x + 0.5 truncates to at most 0 below 0 and
// to at least 255 above 255.
static inline __attribute__((always_inline)) __m128i bytes_four_sse2(__m128 s)
{
    const __m128 scale = _mm_set1_ps(127.0f), half = _mm_set1_ps(0.5f);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(scale, s), scale), half));
}

// Eight samples of every voice at once, the sums kept in registers from one
// voice to the next (voice order as ever); the reads stay one by one. The
// finished sums go straight on into the ring and the bytes.
// Shared: every voice has the same phase and step (cells of one size in a
// row), so the first voice's indices serve them all.
static inline __attribute__((always_inline)) void voices_mix_sse2_n(float *acc, const VoiceRun *runs, int len,
                                                                   float *dst, unsigned char *bytes,
                                                                   const int count, const bool shared)
{
    __m128i ph[ENGINE_TABLE_VOICES], step4[ENGINE_TABLE_VOICES];
    __m128 g[ENGINE_TABLE_VOICES];
    const float *x[ENGINE_TABLE_VOICES];
    for (int q = 0; q < count; q++) {
        unsigned p = runs[q].phase, st = runs[q].step;
        ph[q] = _mm_setr_epi32((int)p, (int)(p + st), (int)(p + 2 * st), (int)(p + 3 * st));
        step4[q] = _mm_set1_epi32((int)(4 * st));
        g[q] = _mm_set1_ps(runs[q].gain);
        x[q] = runs[q].sample;
    }
    const __m128 lo = _mm_set1_ps(-ENGINE_SAMPLE_CLAMP), hi = _mm_set1_ps(ENGINE_SAMPLE_CLAMP);
    int j = 0;
    for (; j + 8 <= len; j += 8) {
        __m128 s0 = _mm_loadu_ps(acc + j), s1 = _mm_loadu_ps(acc + j + 4);
        IndexFour i0 = {0, 0}, i1 = {0, 0};
        for (int q = 0; q < count; q++) {
            if (!shared || q == 0) {
                __m128i p1 = _mm_add_epi32(ph[q], step4[q]);
                i0 = index_four_sse2(ph[q]);
                i1 = index_four_sse2(p1);
                ph[q] = _mm_add_epi32(p1, step4[q]);
            }
            s0 = _mm_add_ps(s0, _mm_mul_ps(g[q], gather_four_sse2(x[q], i0)));
            s1 = _mm_add_ps(s1, _mm_mul_ps(g[q], gather_four_sse2(x[q], i1)));
        }
        // max and min take their second operand for a NaN: the low end, as
        // the portable store has it.
        s0 = _mm_min_ps(_mm_max_ps(s0, lo), hi);
        s1 = _mm_min_ps(_mm_max_ps(s1, lo), hi);
        _mm_storeu_ps(dst + j, s0);
        _mm_storeu_ps(dst + j + 4, s1);
        if (bytes) {
            __m128i packed = _mm_packs_epi32(bytes_four_sse2(s0), bytes_four_sse2(s1));
            _mm_storel_epi64((__m128i *)(bytes + j), _mm_packus_epi16(packed, packed));
        }
    }
    if (j < len) {
        VoiceRun rest[ENGINE_TABLE_VOICES];
        for (int q = 0; q < count; q++) {
            rest[q] = runs[q];
            rest[q].phase += (unsigned)j * runs[q].step;
        }
        voices_mix_portable(acc + j, rest, count, len - j, dst + j, bytes ? bytes + j : nullptr);
    }
}

static void voices_mix_sse2(float *acc, const VoiceRun *runs, int count, int len, float *dst, unsigned char *bytes)
{
    bool shared = true;
    for (int q = 1; q < count; q++)
        shared = shared && runs[q].phase == runs[0].phase && runs[q].step == runs[0].step;
    switch (count * 2 + shared) {
    case 0:
    case 1: voices_mix_sse2_n(acc, runs, len, dst, bytes, 0, false); break;
    case 2:
    case 3: voices_mix_sse2_n(acc, runs, len, dst, bytes, 1, false); break;
    case 4: voices_mix_sse2_n(acc, runs, len, dst, bytes, 2, false); break;
    case 5: voices_mix_sse2_n(acc, runs, len, dst, bytes, 2, true); break;
    case 6: voices_mix_sse2_n(acc, runs, len, dst, bytes, 3, false); break;
    case 7: voices_mix_sse2_n(acc, runs, len, dst, bytes, 3, true); break;
    case 8: voices_mix_sse2_n(acc, runs, len, dst, bytes, 4, false); break;
    default: voices_mix_sse2_n(acc, runs, len, dst, bytes, 4, true); break;
    }
}

static void ring_store_sse2(float *dst, unsigned char *bytes, const float *src, int len)
{
    const __m128 lo = _mm_set1_ps(-ENGINE_SAMPLE_CLAMP), hi = _mm_set1_ps(ENGINE_SAMPLE_CLAMP);
    int j = 0;
    for (; j + 8 <= len; j += 8) {
        // max and min take their second operand for a NaN: the low end.
        __m128 s0 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + j), lo), hi);
        __m128 s1 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + j + 4), lo), hi);
        _mm_storeu_ps(dst + j, s0);
        _mm_storeu_ps(dst + j + 4, s1);
        if (bytes) {
            __m128i packed = _mm_packs_epi32(bytes_four_sse2(s0), bytes_four_sse2(s1));
            _mm_storel_epi64((__m128i *)(bytes + j), _mm_packus_epi16(packed, packed));
        }
    }
    ring_store_portable(dst + j, bytes ? bytes + j : nullptr, src + j, len - j);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define HAVE_AVX_TAPS 1
// Eight samples a register: the same sums as above, twice as wide.
__attribute__((target("avx"))) static inline __attribute__((always_inline)) void
pipe_taps_avx_round(float *out, const float *const *src, const float *gain, int bands, int k, const int lanes)
{
    __m256 a[8];
    for (int i = 0; i < lanes; i++)
        a[i] = _mm256_setzero_ps();
#pragma GCC unroll 16
    for (int b = 0; b < bands; b++) {
        __m256 g = _mm256_set1_ps(gain[b]);
        const float *x = src[b] + k;
        for (int i = 0; i < lanes; i++)
            a[i] = _mm256_add_ps(a[i], _mm256_mul_ps(g, _mm256_loadu_ps(x + 8 * i)));
    }
    for (int i = 0; i < lanes; i++)
        _mm256_storeu_ps(out + k + 8 * i, a[i]);
}

__attribute__((target("avx"))) static void pipe_taps_avx(float *out, const float *const *src, const float *gain,
                                                         int bands, int len)
{
    int k = 0;
    for (; k + 64 <= len; k += 64)
        pipe_taps_avx_round(out, src, gain, bands, k, 8);
    // What is left in one round, every register its own chain.
    switch ((len - k) / 8) {
    case 1: pipe_taps_avx_round(out, src, gain, bands, k, 1); break;
    case 2: pipe_taps_avx_round(out, src, gain, bands, k, 2); break;
    case 3: pipe_taps_avx_round(out, src, gain, bands, k, 3); break;
    case 4: pipe_taps_avx_round(out, src, gain, bands, k, 4); break;
    case 5: pipe_taps_avx_round(out, src, gain, bands, k, 5); break;
    case 6: pipe_taps_avx_round(out, src, gain, bands, k, 6); break;
    case 7: pipe_taps_avx_round(out, src, gain, bands, k, 7); break;
    default: break;
    }
    k += (len - k) / 8 * 8;
    if (k < len) {
        // The last few lanes alone: masked loads read nothing beyond them.
        __m256i mask = _mm256_castps_si256(
            _mm256_cmp_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps((float)(len - k)), _CMP_LT_OQ));
        __m256 a = _mm256_setzero_ps();
        for (int b = 0; b < bands; b++)
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(gain[b]), _mm256_maskload_ps(src[b] + k, mask)));
        // (A masked store is slow on some machines: a copy of the lanes instead.)
        float lanes[8];
        _mm256_storeu_ps(lanes, a);
        memcpy(out + k, lanes, sizeof(float) * (size_t)(len - k));
    }
}

#endif
#endif

struct SynthKernels {
    void (*pipe_taps)(float *out, const float *const *src, const float *gain, int bands, int len);
    void (*voices_mix)(float *acc, const VoiceRun *runs, int count, int len, float *dst, unsigned char *bytes);
    void (*ring_store)(float *dst, unsigned char *bytes, const float *src, int len);
};

static const SynthKernels KERNELS_PORTABLE = {pipe_taps_portable, voices_mix_portable, ring_store_portable};
#ifdef KV_SYNTH_SSE2
static const SynthKernels KERNELS_SSE2 = {pipe_taps_sse2, voices_mix_sse2, ring_store_sse2};
#ifdef HAVE_AVX_TAPS
static const SynthKernels KERNELS_AVX = {pipe_taps_avx, voices_mix_sse2, ring_store_sse2};
#endif
#endif

// The kernels of the level asked for, or of the best below it the machine has.
static const SynthKernels *synth_kernels(int level)
{
#ifdef KV_SYNTH_SSE2
#ifdef HAVE_AVX_TAPS
    static int avx = -1;
    if (avx < 0)
        avx = __builtin_cpu_supports("avx") ? 1 : 0;
    if (level >= 2 && avx)
        return &KERNELS_AVX;
#endif
    if (level >= 1)
        return &KERNELS_SSE2;
#endif
    (void)level;
    return &KERNELS_PORTABLE;
}

// A run of len samples between firings: the table voices added to the taps in
// acc, the sums stored into dst and (not null) bytes, the voices' phases moved
// on. Samples whose every index stays below its sample's end go through the
// kernel; the rest read the last value, as the index is clamped.
static void samples_finish(const SynthKernels *kernels, float *acc, TableVoice *voices, int len, float *dst,
                           unsigned char *bytes)
{
    VoiceRun runs[ENGINE_TABLE_VOICES];
    int count = 0, fast = len;
    for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
        const TableVoice *tv = &voices[q];
        // A silent voice adds nothing but a zero: its samples are numbers.
        if (tv->gain == 0)
            continue;
        runs[count++] = {tv->sample, tv->gain, tv->phase, tv->step};
        // Indices below the end while the phase climbs without wrapping.
        unsigned long long end = (unsigned long long)(unsigned)tv->count << 10;
        if (end > 0x100000000ull)
            end = 0x100000000ull;
        unsigned long long last = tv->phase + (unsigned long long)tv->step * (unsigned)(len - 1);
        if (last >= end) {
            unsigned long long m = tv->phase >= end ? 0 : (end - tv->phase + tv->step - 1) / tv->step;
            if (m < (unsigned long long)fast)
                fast = (int)m;
        }
    }
    kernels->voices_mix(acc, runs, count, fast, dst, bytes);
    if (fast < len) {
        for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
            const TableVoice *tv = &voices[q];
            if (tv->gain == 0)
                continue;
            unsigned p = tv->phase + (unsigned)fast * tv->step;
            unsigned last = (unsigned)tv->count - 1;
            for (int j = fast; j < len; j++) {
                unsigned index = p >> 10;
                acc[j] += tv->gain * tv->sample[index < last ? index : last];
                p += tv->step;
            }
        }
        kernels->ring_store(dst + fast, bytes ? bytes + fast : nullptr, acc + fast, len - fast);
    }
    for (int q = 0; q < ENGINE_TABLE_VOICES; q++)
        voices[q].phase += (unsigned)len * voices[q].step;
}

// Samples until the firing phase passes a whole firing (counting the one
// that does), or more than any block when it never will.
static int samples_to_firing(int phase, int step, int within)
{
    if (step > 0 && (long long)phase + (long long)within * step <= PHASE_ONE - 1)
        return within + 1;
    long long need = (long long)PHASE_ONE - phase;
    if (step <= 0)
        return (long long)phase + step > PHASE_ONE - 1 ? 1 : ENGINE_MAX_BLOCK + 1;
    if (need <= step)
        return 1;
    long long m = (need + step - 1) / step;
    return m > ENGINE_MAX_BLOCK ? ENGINE_MAX_BLOCK + 1 : (int)m;
}

// How far back the pipe's first stretch reaches, at most a stretch's length
// before the write position is fetched ahead (farther taps are rare).
static int longest_tap(const int *back, int bands)
{
    int longest = 0;
    for (int b = 0; b < bands; b++)
        if (back[b] > longest && back[b] <= PIPE_STRETCH)
            longest = back[b];
    return longest;
}

void engine_voice_synthesise(EngineVoice *v, float rpm, float torque)
{
    const EngineModel *m = &v->model;
    const SynthKernels *kernels = synth_kernels(g_engine_sound_simd);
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
    // How far back each band reads (1..32768). A silent band adds only zeros
    // (ring values are numbers), so it is left out.
    int back[ENGINE_PIPE_BANDS];
    float gain[ENGINE_PIPE_BANDS];
    int bands = 0;
    int shortest = ENGINE_RING_SAMPLES;
    for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
        if (m->pipe_gain[b] == 0)
            continue;
        int d = (int)(-(unsigned)m->pipe_offset[b] & RING_MASK);
        back[bands] = d == 0 ? ENGINE_RING_SAMPLES : d;
        gain[bands] = m->pipe_gain[b];
        if (back[bands] < shortest)
            shortest = back[bands];
        bands++;
    }
    // With many engines the ring's lines have left the caches since the last
    // frame: ask for all of them at once (the part the nearest taps read and
    // the part about to be written) rather than one miss at a time.
    for (int i = -longest_tap(back, bands); i < 0; i += 16)
        __builtin_prefetch(ring + ((w + i) & RING_MASK), 0);
    for (int i = 0; i < n; i += 16)
        __builtin_prefetch(ring + ((w + i) & RING_MASK), 1);
    unsigned char bytes[ENGINE_MAX_BLOCK];
    unsigned char *out = v->sound ? bytes : nullptr;
    alignas(16) float block[PIPE_STRETCH];
    for (int k0 = 0; k0 < n;) {
        int len = n - k0;
        if (len > shortest)
            len = shortest;
        if (len > PIPE_STRETCH)
            len = PIPE_STRETCH;
        if (len > ENGINE_RING_SAMPLES - w)
            len = ENGINE_RING_SAMPLES - w;
        // Each band's stretch is cut where it meets the ring's end, so every
        // band reads one contiguous run.
        const float *src[ENGINE_PIPE_BANDS];
        for (int b = 0; b < bands; b++) {
            int from = (w - back[b]) & RING_MASK;
            if (ENGINE_RING_SAMPLES - from < len)
                len = ENGINE_RING_SAMPLES - from;
            src[b] = ring + from;
        }
        // Whole registers of the kernels, but for the block's last stretch.
        if (len < n - k0)
            len = len > 8 ? len & ~7 : len;
        kernels->pipe_taps(block, src, gain, bands, len);
        // The table voices between firings.
        for (int k = 0; k < len;) {
            int seg = samples_to_firing(v->firing_phase, step, len - k);
            int fires = seg <= len - k;
            if (!fires)
                seg = len - k;
            samples_finish(kernels, block + k, v->voices, seg, ring + w + k, out ? out + k0 + k : nullptr);
            v->firing_phase = (int)((long long)v->firing_phase + (long long)seg * step);
            k += seg;
            if (fires)
                engine_fire(v, rpm, load, k0 + k - 1, n, &step);
        }
        w = (w + len) & RING_MASK;
        k0 += len;
    }
    v->write_position = w;
    v->previous_rpm = rpm;
    if (!v->sound)
        return;
    g_engine_sound_ops->write(v->sound, n, bytes, (w - n) & RING_MASK);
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
