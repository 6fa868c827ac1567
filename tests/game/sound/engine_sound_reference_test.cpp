// The block-wise synthesis against a plain one-sample-at-a-time reference:
// the same voices, fed the same frames, must write the same bytes and leave the
// same ring and state behind, with the vector kernels and without.
#include "tests/game/sound/engine_sound_fixture.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// Wrapping by mask needs a ring size that is a power of two. It also brings negative positions
// round correctly: -1 becomes the last slot.
const int MASK = ENGINE_RING_SAMPLES - 1;
// One whole firing in the fixed-point firing phase, which has 24 fractional bits.
const int ONE = 1 << 24;

// The phase added per output sample, rounded to the nearest integer. At 44100 samples a second, 10
// firings a second give 3804; a rate equal to the output rate gives exactly ONE.
int reference_step(float rate) { return (int)lrintf(rate / ENGINE_OUTPUT_RATE * (float)ONE); }

// A NaN passes through unchanged, since both comparisons are false, so callers that may have one
// must test for it themselves.
float reference_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A firing, written out the long way.
void reference_fire(EngineVoice *v, float rpm, float load, int k, int n, int *step)
{
    const EngineModel *m = &v->model;
    unsigned c = (unsigned)v->firing_count;
    float p = v->previous_rpm;
    // The rpm is interpolated to the sample that fires: going from 1000 to 2000, sample 147 of a
    // 735-sample block sees 1200 before bias and scale.
    float r = m->scale[c % (unsigned)m->scale_count] *
              (m->bias[c % (unsigned)m->bias_count] + p + ((float)k / (float)n) * (rpm - p));
    // fmaxf returns the other operand when one is NaN, so an rpm that is no number ends up as
    // min_rpm.
    float d = fmaxf(r, m->min_rpm);
    const SoundTable *t = m->table;
    int rows = t->rows, cols = t->columns;
    // i becomes the first row whose rpm lies above d, and j below the first column whose load lies
    // above the load. With rows at 1500 and 7000, 3000 gives i = 1 and blends rows 0 and 1; 1000
    // and 8000 each use one row twice.
    int i = 0;
    while (i < rows && !(t->cells[i * cols].rpm > d))
        i++;
    int j = 0;
    while (j < cols && !(t->cells[j].load > load))
        j++;
    int f = std::min(std::max(i - 1, 0), rows - 1), g = std::min(i, rows - 1);
    int ci = std::min(std::max(j - 1, 0), cols - 1), cj = std::min(j, cols - 1);
    // Subtracting a whole firing instead of zeroing the phase keeps the remainder, so firings do
    // not drift against the sample clock.
    v->firing_phase -= ONE;
    v->firing_count++;
    // The remap and the place in the sample use the count after the increment, while bias and
    // scale above used the one before it. Swapping these would shift one list against the other.
    c = (unsigned)v->firing_count;
    float rate = fminf(fmaxf(d * m->firings_per_rev / 60.0f, ENGINE_MIN_FIRING_RATE), (float)ENGINE_OUTPUT_RATE);
    if (!(rate >= ENGINE_MIN_FIRING_RATE))
        rate = ENGINE_MIN_FIRING_RATE;
    v->firing_rate = rate;
    *step = reference_step(rate);
    float rf = t->cells[f * cols].rpm, rg = t->cells[g * cols].rpm;
    float li = t->cells[ci].load, lj = t->cells[cj].load;
    // When both rows are the same, the division would be by zero; a weight of 1 puts everything on
    // the second of the pair. For rows 1500 and 7000, 3000 rpm gives 1500 / 5500, about 0.27.
    float u = f == g ? 1.0f : reference_clamp((d - rf) / (rg - rf), 0, 1);
    float w = ci == cj ? 1.0f : reference_clamp((load - li) / (lj - li), 0, 1);
    const SoundCell *cells[4] = {&t->cells[f * cols + ci], &t->cells[g * cols + ci], &t->cells[f * cols + cj],
                                 &t->cells[g * cols + cj]};
    // Bilinear weights in the same order as the cells array; they add up to 1. With a single cell
    // both fractions are 1, so the last voice carries it alone.
    float gains[4] = {(1 - u) * (1 - w), u * (1 - w), w * (1 - u), u * w};
    for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
        const SoundCell *cell = cells[q];
        TableVoice *tv = &v->voices[q];
        unsigned index = cell->remap_count > 0 ? (unsigned)cell->remap[c % (unsigned)cell->remap_count] : c;
        // The part of the sample that belongs to one firing. With 300 values, a period of 3 and
        // the remap 2, 0, 1, firing 3 takes entry 0, so it starts at value 200.
        float chunk = (float)cell->count / (float)cell->period;
        tv->sample = cell->sample;
        tv->count = cell->count;
        tv->gain = gains[q];
        // The start is cut to a whole sample before the shift, so a new firing begins with empty
        // fraction bits. The order of cast and shift matters where count / period is no integer,
        // as with 17 / 16.
        tv->phase = (unsigned)(chunk * (float)(index % (unsigned)cell->period)) << 10;
        // The voice moves through one chunk in the time of one firing, in 10-bit fixed point: 100
        // values at 10 firings a second give a step of 23.
        tv->step = (unsigned)(rate / ENGINE_OUTPUT_RATE * chunk * 1024.0f);
    }
}

// One frame of the synthesis, a sample at a time; the bytes it would write.
std::vector<unsigned char> reference_synthesise(EngineVoice *v, int play, float rpm, float torque)
{
    const EngineModel *m = &v->model;
    // How far the written sound is ahead of the play position, round the ring. If playback has
    // overtaken the write position, this wraps to a large number and the frame makes nothing.
    int lead = (v->write_position - play) & MASK;
    if (lead >= ENGINE_WRITE_AHEAD)
        return {};
    int n = std::min(ENGINE_WRITE_AHEAD - lead, ENGINE_MAX_BLOCK);
    float load = reference_clamp((torque - m->low_torque) / (m->high_torque - m->low_torque), 0, 1);
    // Only a NaN differs from itself; it is the one value the clamp lets through, and it becomes
    // no load.
    if (!(load == load))
        load = 0;
    int step = reference_step(v->firing_rate);
    int w = v->write_position;
    for (int k = 0; k < n; k++) {
        float s = 0;
        // The echoes are read before slot w is overwritten, so an offset of 0 gives the value from
        // a whole ring ago.
        for (int b = 0; b < ENGINE_PIPE_BANDS; b++)
            s += m->pipe_gain[b] * v->ring[(w + m->pipe_offset[b]) & MASK];
        for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
            TableVoice *tv = &v->voices[q];
            // A voice that runs past its end holds its last value until the next firing restarts
            // it.
            unsigned index = std::min(tv->phase >> 10, (unsigned)tv->count - 1);
            s += tv->gain * tv->sample[index];
            tv->phase += tv->step;
        }
        v->ring[w] = s >= -ENGINE_SAMPLE_CLAMP ? std::min(s, ENGINE_SAMPLE_CLAMP) : -ENGINE_SAMPLE_CLAMP;
        v->firing_phase += step;
        // The firing comes after this sample is stored, so the new voices are first heard in the
        // next one. There is at most one firing per sample, and it also replaces the step used
        // from here on.
        if (v->firing_phase > ONE - 1)
            reference_fire(v, rpm, load, k, n, &step);
        w = (w + 1) & MASK;
    }
    v->write_position = w;
    v->previous_rpm = rpm;
    std::vector<unsigned char> bytes;
    for (int k = 0; k < n; k++) {
        // The n samples just made are read back from the ring. Silence becomes 127 and a full 1.0
        // becomes 254.
        float x = reference_clamp(127.0f * v->ring[(w - n + k) & MASK] + 127.0f, 0, 255);
        bytes.push_back((unsigned char)floorf(x + 0.5f));
    }
    return bytes;
}

struct Frame {
    int advance; // samples the play position moved
    float rpm, torque;
};

// Runs of frames: steady, ramps and stalls, sizes from 1 sample to the block
// limit (the play position jumping past the write position makes nothing).
std::vector<Frame> frames_ramp(float rpm0, float rpm1, float torque0, float torque1, int count, int advance)
{
    std::vector<Frame> f;
    for (int i = 0; i < count; i++) {
        // The last frame lands exactly on the end values; a run of one frame stays at the start
        // values instead of dividing by zero.
        float a = count > 1 ? (float)i / (float)(count - 1) : 0;
        f.push_back({advance, rpm0 + a * (rpm1 - rpm0), torque0 + a * (torque1 - torque0)});
    }
    return f;
}

std::vector<Frame> frames_uneven()
{
    std::vector<Frame> f;
    int sizes[] = {1, 7, 735, 3, 4410, 511, 512, 513, 2000, 1470, 8000, 64, 4409, 735};
    // Braced values are evaluated from left to right, so the torque sees i already raised: the
    // first frame has 1500 rpm and torque 0, the second 2400 rpm and torque 1.
    int i = 0;
    for (int s : sizes)
        f.push_back({s, 1500.0f + 900.0f * (float)(i++), (float)(i % 5) - 1.0f});
    return f;
}

// A 2 x 3 table with remapped firings: samples of a few sizes.
float g_cells_samples[6][300];
int g_cells_remap[3] = {2, 0, 1};
// Row by row: 1500 rpm with loads 0, 0.5 and 1, then 7000 rpm with the same loads. Counts and
// periods differ on purpose between cells, and the last has barely more than one value per firing.
SoundCell g_cells[6] = {
    {g_cells_samples[0], 300, 3, g_cells_remap, 3, 1500, 0},    {g_cells_samples[1], 120, 2, nullptr, 0, 1500, 0.5f},
    {g_cells_samples[2], 250, 5, nullptr, 0, 1500, 1},          {g_cells_samples[3], 99, 1, nullptr, 0, 7000, 0},
    {g_cells_samples[4], 300, 4, g_cells_remap, 3, 7000, 0.5f}, {g_cells_samples[5], 17, 16, nullptr, 0, 7000, 1},
};
SoundTable g_cells_table = {nullptr, "two by three", g_cells, 2, 3};

float g_one_cell_samples[40];
SoundCell g_one_cell = {g_one_cell_samples, 40, 4, nullptr, 0, 2000, 0.5f};
SoundTable g_one_cell_table = {nullptr, "one", &g_one_cell, 1, 1};

void tables_fill()
{
    for (int c = 0; c < 6; c++)
        for (int i = 0; i < 300; i++)
            g_cells_samples[c][i] = sinf((float)i * 0.05f * (float)(c + 1)) * (0.3f + 0.1f * (float)c);
    for (int i = 0; i < 40; i++)
        g_one_cell_samples[i] = (float)(i % 7) * 0.1f - 0.3f;
}

void pipe_short(EngineVoice *v)
{
    EngineModel *m = &v->model;
    // Delays of a few samples with strong feedback: stretches of one or two
    // samples, and sums that run onto the clamp.
    for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
        // Delays of 1, 2 and 3 samples. With a delay of 1 each sample needs the one just before
        // it, so a block may not be computed ahead of its own output.
        m->pipe_offset[b] = ENGINE_RING_SAMPLES - (1 + b % 3);
        m->pipe_gain[b] = b % 2 ? 0.3f : -0.25f;
    }
}

void pipe_ring_ends(EngineVoice *v)
{
    EngineModel *m = &v->model;
    // Offsets of 0 (the value written a whole ring ago), a delay of 32767, one
    // past the ring, negative offsets and a silent band.
    int offsets[ENGINE_PIPE_BANDS] = {0,     1,     32767, 32768, 65536 - 40, -3000, -1, 20000,
                                      12345, 30000, 31000, 32000, 32700,      100,   50, 32768 - 900};
    // Masking makes 32768 the same slot as 0, and -1 a delay of one sample. The gains cycle from
    // -0.1 to 0.1 in steps of 0.05, which leaves bands 2, 7 and 12 silent.
    for (int b = 0; b < ENGINE_PIPE_BANDS; b++) {
        m->pipe_offset[b] = offsets[b];
        m->pipe_gain[b] = b == 7 ? 0.0f : 0.05f * (float)((b % 5) - 2);
    }
}

void table_cells(EngineVoice *v)
{
    // A torque range of 0 to 4 makes torque 1 a load of 0.25, halfway between the first two
    // columns. Three scales against two biases repeat only after six firings.
    v->model.table = &g_cells_table;
    v->model.low_torque = 0;
    v->model.high_torque = 4;
    v->model.scale[0] = 1;
    v->model.scale[1] = 1.5f;
    v->model.scale[2] = 0.7f;
    v->model.scale_count = 3;
    v->model.bias[0] = 0;
    v->model.bias[1] = -400;
    v->model.bias_count = 2;
}

void table_one_cell(EngineVoice *v) { v->model.table = &g_one_cell_table; }

void voices_runaway(EngineVoice *v)
{
    // Phases that run past the sample's end and round the 32-bit counter.
    v->voices[0].phase = 0xfffff000u;
    v->voices[0].step = 0x10000000u;
    // Starting three values before the end at 700 / 1024 of a value per sample, this voice passes
    // the end on its fifth step, well inside the first block.
    v->voices[1].phase = (unsigned)(v->voices[1].count - 3) << 10;
    v->voices[1].step = 700;
    v->voices[2].step = 0xffffff00u;
    // A fresh voice has gains of 0, so without this the odd phases would add nothing to the output
    // before the first firing replaces them.
    for (int q = 0; q < ENGINE_TABLE_VOICES; q++)
        v->voices[q].gain = 0.25f;
}

void firing_every_sample(EngineVoice *v)
{
    // A scale that asks for more than one firing a sample: held at one.
    v->model.scale[0] = 1000;
    // 9000 rpm times 1000 asks for 150000 firings a second, which is cut to the output rate. The
    // step is then exactly ONE, and every sample after the first firing fires again.
    v->model.scale_count = 1;
}

// With the model's own minimum of 1000 rpm the low frames would never reach the rate floor. At 0,
// 300 rpm asks for 2.5 firings a second and the floor takes over.
void firing_floor(EngineVoice *v) { v->model.min_rpm = 0; }

void firing_phase_high(EngineVoice *v)
{
    // A firing phase already past a whole firing fires on the first sample.
    v->firing_phase = (1 << 24) + 12345;
}

struct Case {
    const char *what;
    const char *bike_class;
    void (*setup)(EngineVoice *v);
    std::vector<Frame> frames;
};

void no_setup(EngineVoice *) {}

// Refuses every name, so the voices keep the built-in models whatever description files exist.
Stream *no_files(const char *, const char *) { return nullptr; }

// The tolerance is absolute up to a size of 1 and relative above it. It returns an int so that
// differences can be summed.
int float_differ(float a, float b) { return std::fabs(a - b) > 1e-5f * std::max(1.0f, std::fabs(b)); }

TEST(EngineSoundReference, BlockSynthesisMatchesTheSampleBySampleReference)
{
    tables_fill();
    // 735 samples are one frame at 60 a second. The run with offsets around the ring lasts 70
    // frames, 51450 samples, so it goes right round a ring of 32768 and reads back what it wrote
    // itself.
    std::vector<Case> cases = {
        {"four-stroke idle", "450f", no_setup, frames_ramp(1000, 1000, 0, 0, 40, 735)},
        {"two-stroke revving under load", "250", no_setup, frames_ramp(2000, 12500, -3, 10, 60, 735)},
        {"50 cc at the top, light load", "50", no_setup, frames_ramp(14000, 13000, 0.2f, 0.4f, 30, 735)},
        {"uneven frame sizes", "450f", no_setup, frames_uneven()},
        {"firing floor below 600 rpm", "450f", firing_floor, frames_ramp(300, 100, 1, 1, 30, 1470)},
        {"a firing every sample", "250", firing_every_sample, frames_ramp(9000, 9000, 1, 1, 8, 735)},
        {"firing phase past a firing", "125", firing_phase_high, frames_ramp(4000, 4100, 2, 2, 5, 100)},
        {"short pipe onto the clamp", "450f", pipe_short, frames_ramp(6000, 9000, 5, 5, 20, 735)},
        {"pipe offsets around the ring", "250", pipe_ring_ends, frames_ramp(3000, 8000, 1, 3, 70, 735)},
        {"2 x 3 table, remap, bias and scale", "450f", table_cells, frames_ramp(800, 9000, -1, 5, 60, 735)},
        {"2 x 3 table, small frames", "250", table_cells, frames_ramp(5000, 2000, 1, 3, 200, 37)},
        {"one cell", "450f", table_one_cell, frames_ramp(3000, 3000, 0, 0, 20, 735)},
        {"runaway voices", "450f", voices_runaway, frames_ramp(1200, 1200, 0, 0, 6, 735)},
        {"not-a-number rpm and torque", "250", no_setup, {{735, NAN, NAN}, {735, 5000, NAN}, {735, NAN, 2}}},
        {"endless rpm", "450f", no_setup, {{735, INFINITY, 1}, {735, -INFINITY, 1}, {735, 3000, 1}}},
    };
    FakeSoundOpsGuard ops;
    Stream *(*saved_open)(const char *, const char *) = g_engine_sound_open;
    g_engine_sound_open = no_files;
    int saved_simd = g_engine_sound_simd;
    const char *levels[] = {" (portable)", " (SSE2)", " (AVX taps)"};
    for (int simd = 0; simd < 3; simd++) {
        g_engine_sound_simd = simd;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + levels[simd]);
            std::unique_ptr<EngineVoice> fast(new EngineVoice()), plain(new EngineVoice());
            engine_voice_init(fast.get(), c.bike_class, nullptr);
            // The setup runs before the copy, so both voices start from the same state; only the
            // sound pointer differs afterwards.
            c.setup(fast.get());
            *plain = *fast;
            FakeSound sound;
            fast->sound = (Sound *)(void *)&sound;
            plain->sound = nullptr;
            int frame = 0;
            for (const Frame &f : c.frames) {
                // Both voices are given this one play position, so they must arrive at the same
                // block size.
                sound.position = (sound.position + f.advance) & MASK;
                size_t before = sound.written.size();
                int from = fast->write_position;
                engine_voice_synthesise(fast.get(), f.rpm, f.torque);
                std::vector<unsigned char> want = reference_synthesise(plain.get(), sound.position, f.rpm, f.torque);
                std::vector<unsigned char> got(sound.written.begin() + (long)before, sound.written.end());
                // The sizes are checked first because the loop below indexes both lists by the
                // length of the wanted one.
                ASSERT_EQ(got.size(), want.size()) << "frame " << frame;
                for (size_t i = 0; i < want.size(); i++)
                    ASSERT_NEAR(got[i], want[i], 1) << "frame " << frame << " byte " << i;
                // The write position, counters and phases are integers and must match exactly.
                // Bytes may be 1 apart and ring values slightly, since the order of float
                // additions changes the rounding.
                ASSERT_EQ(fast->write_position, plain->write_position) << "frame " << frame;
                ASSERT_EQ(fast->firing_count, plain->firing_count) << "frame " << frame;
                ASSERT_EQ(fast->firing_phase, plain->firing_phase) << "frame " << frame;
                for (int q = 0; q < ENGINE_TABLE_VOICES; q++) {
                    ASSERT_EQ(fast->voices[q].phase, plain->voices[q].phase) << "frame " << frame << " voice " << q;
                    ASSERT_EQ(fast->voices[q].sample, plain->voices[q].sample) << "frame " << frame;
                    ASSERT_EQ(fast->voices[q].step, plain->voices[q].step) << "frame " << frame;
                }
                // The samples just made, then (after the last frame) the whole ring.
                for (int i = from; i != plain->write_position; i = (i + 1) & MASK)
                    ASSERT_FALSE(float_differ(fast->ring[i], plain->ring[i])) << "frame " << frame << " at " << i;
                frame++;
            }
            int differ = 0;
            // The frame checks cover only newly written samples; going over the whole ring also
            // finds stray writes outside them.
            for (int i = 0; i < ENGINE_RING_SAMPLES; i++)
                differ += float_differ(fast->ring[i], plain->ring[i]);
            EXPECT_EQ(differ, 0) << "ring values apart";
        }
    }
    g_engine_sound_simd = saved_simd;
    g_engine_sound_open = saved_open;
}

} // namespace
