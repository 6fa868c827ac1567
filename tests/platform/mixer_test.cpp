// The software mixer, driven headless through the readback driver (and, for
// mono and 16-bit output, through a mix output of its own).
#include "platform/audio_driver.h"
#include "platform/mixer.h"
#include "files/services.h"
#include "platform/vesk.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Readback {
    AudioDevice *device;
    int frames;
    Readback(int rate, int frames_per_block) : frames(frames_per_block)
    {
        device = vesk_audio_open_readback(nullptr, rate, frames_per_block);
    }
    ~Readback() { vesk_audio_close(device); }
    std::vector<unsigned char> mix()
    {
        const unsigned char *out = vesk_audio_mix_readback(device);
        return std::vector<unsigned char>(out, out + 2 * frames);
    }
};

MixerVoice *voice_of(Sound *s)
{
    return (MixerVoice *)s;
}

int t(int level, int byte)
{
    return g_vesk_mixer_levels[level - 1][byte];
}

bool lists_empty()
{
    for (int i = 0; i < MIXER_LEVELS; i++)
        if (g_vesk_mixer_left[i] || g_vesk_mixer_right[i])
            return false;
    return true;
}

Sound *constant_sound(AudioDevice *d, int bytes, int value, int rate, int loop)
{
    std::vector<unsigned char> data(bytes, (unsigned char)value);
    Sound *s = vesk_sound_create(d, bytes, data.data(), rate);
    if (s)
        vesk_sound_set_loop(s, loop);
    return s;
}

} // namespace

TEST(Mixer, LevelTables)
{
    vesk_mixer_setup();
    struct Case {
        int level, byte, entry;
    } cases[] = {
        {31, 255, 122}, {31, 0, -123}, {15, 255, 59}, {15, 0, -59}, {1, 255, 3}, {1, 0, -3},
        {31, 128, 0},   {31, 129, 0},  {31, 127, 0},  {31, 130, 0}, {31, 131, 1}, {16, 200, 35},
    };
    for (const Case &c : cases)
        EXPECT_EQ(t(c.level, c.byte), c.entry) << "level " << c.level << " byte " << c.byte;
}

TEST(Mixer, LevelsFromVolumeAndPan)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    unsigned char data[4] = {128, 128, 128, 128};
    Sound *s = vesk_sound_create(rb.device, 4, data, 0);
    ASSERT_NE(s, nullptr);
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {0x7fff, -0x8000, 31, 0}, {0x7fff, 0, 15, 15},      {0x7fff, 0x7fff, 0, 31}, {0x7fff, -0x4000, 23, 7},
        {0, 0, 0, 0},             {40000, -0x8000, 31, 0},  {-5, 0, 0, 0},           {0x7fff, -90000, 31, 0},
        {0x7fff, 90000, 0, 31},   {0x4000, -0x8000, 15, 0},
    };
    for (const Case &c : cases) {
        vesk_sound_set_pan(s, c.pan);
        vesk_sound_set_volume(s, c.volume);
        EXPECT_EQ(voice_of(s)->left.level, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(voice_of(s)->right.level, c.right) << c.volume << " " << c.pan;
    }
    vesk_sound_free(s);
}

TEST(Mixer, CentredAndHardLeft)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = constant_sound(rb.device, 1000, 200, 0, 1);
    ASSERT_NE(s, nullptr);
    vesk_sound_play(s);
    std::vector<unsigned char> out = rb.mix();
    for (int i = 0; i < rb.frames; i++) {
        ASSERT_EQ(out[2 * i], 128 + t(15, 200)) << i;
        ASSERT_EQ(out[2 * i + 1], 128 + t(15, 200)) << i;
    }
    vesk_sound_free(s);
    s = constant_sound(rb.device, 1000, 200, 0, 1);
    ASSERT_NE(s, nullptr);
    vesk_sound_set_pan(s, -0x8000);
    vesk_sound_play(s);
    out = rb.mix();
    for (int i = 0; i < rb.frames; i++) {
        ASSERT_EQ(out[2 * i], 128 + t(31, 200)) << i;
        ASSERT_EQ(out[2 * i + 1], 128) << i;
    }
    vesk_sound_free(s);
    EXPECT_TRUE(lists_empty());
}

TEST(Mixer, VolumeChangeWaitsForZeroCrossing)
{
    // A square wave: 50 bytes above the midpoint, 50 below.
    std::vector<unsigned char> data(100);
    for (int i = 0; i < 100; i++)
        data[i] = i < 50 ? 200 : 56;
    Readback rb(22050, 40);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = vesk_sound_create(rb.device, 100, data.data(), 0);
    ASSERT_NE(s, nullptr);
    vesk_sound_set_loop(s, 1);
    vesk_sound_set_pan(s, -0x8000);
    vesk_sound_play(s);
    std::vector<unsigned char> out = rb.mix(); // bytes 0..39 at level 31
    EXPECT_EQ(out[0], 128 + t(31, 200));
    vesk_sound_set_volume(s, 0x4000); // level 15 from the next crossing on
    out = rb.mix();                   // bytes 40..49 still at level 31, 50..79 at 15
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(out[2 * i], 128 + t(31, 200)) << i;
    for (int i = 10; i < 40; i++)
        EXPECT_EQ(out[2 * i], 128 + t(15, 56)) << i;
    EXPECT_EQ(vesk_sound_position(s), 80);
    vesk_sound_free(s);
}

TEST(Mixer, AudibleLimitLeavesNeitherChannelSilent)
{
    // Twenty voices well to the right (levels 3 left, 27 right) and a limit of
    // 16: the right halves are all louder, yet the left channel still hears 8.
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    MixOutput *o = (MixOutput *)rb.device;
    ASSERT_EQ(o->limit, 16);
    std::vector<Sound *> sounds;
    for (int i = 0; i < 20; i++) {
        sounds.push_back(constant_sound(rb.device, 2000, 140, 0, 1));
        vesk_sound_set_pan(sounds.back(), 0x6000);
        vesk_sound_play(sounds.back());
    }
    std::vector<unsigned char> out = rb.mix();
    for (int f = 0; f < rb.frames; f++) {
        ASSERT_EQ(out[2 * f], 128 + 8 * t(3, 140)) << f;
        ASSERT_EQ(out[2 * f + 1], 128 + 8 * t(27, 140)) << f;
    }
    for (Sound *s : sounds)
        vesk_sound_free(s);
}

TEST(Mixer, AudibleLimitTakesTheFirstHalvesMet)
{
    // 12 older voices of a loud byte, then 8 newer ones of a quiet byte, all
    // centred at level 15: with 16 halves heard (the default), exactly the 8
    // newest voices sound on both sides. With 3 heard: left, right, left of
    // the newest two.
    struct Case {
        int limit;
        int left_voices, right_voices;
    } cases[] = {{-1, 8, 8}, {3, 2, 1}, {0, 0, 0}};
    for (const Case &c : cases) {
        Readback rb(22050, 344);
        ASSERT_NE(rb.device, nullptr);
        MixOutput *o = (MixOutput *)rb.device;
        if (c.limit >= 0)
            o->limit = c.limit;
        else
            EXPECT_EQ(o->limit, 16);
        std::vector<Sound *> sounds;
        for (int i = 0; i < 20; i++) {
            sounds.push_back(constant_sound(rb.device, 2000, i < 12 ? 200 : 140, 0, 1));
            vesk_sound_play(sounds.back());
        }
        std::vector<unsigned char> out = rb.mix();
        for (int f = 0; f < rb.frames; f++) {
            ASSERT_EQ(out[2 * f], 128 + c.left_voices * t(15, 140)) << c.limit << " " << f;
            ASSERT_EQ(out[2 * f + 1], 128 + c.right_voices * t(15, 140)) << c.limit << " " << f;
        }
        // The unheard ones still move on.
        EXPECT_EQ(vesk_sound_position(sounds[0]), 344);
        for (Sound *s : sounds)
            vesk_sound_free(s);
    }
}

TEST(Mixer, SoundWithoutLoopEndsBeforeItsLastByte)
{
    Readback rb(22050, 690);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = constant_sound(rb.device, 1000, 200, 0, 0);
    ASSERT_NE(s, nullptr);
    vesk_sound_set_pan(s, -0x8000);
    vesk_sound_play(s);
    EXPECT_EQ(vesk_sound_position(s), 0);
    std::vector<unsigned char> out = rb.mix();
    for (int i = 0; i < 690; i++)
        ASSERT_EQ(out[2 * i], 128 + t(31, 200)) << i;
    EXPECT_EQ(vesk_sound_position(s), 690);
    out = rb.mix(); // (1000 - 690 - 1) frames, then the voice is done
    for (int i = 0; i < 690; i++)
        ASSERT_EQ(out[2 * i], i < 309 ? 128 + t(31, 200) : 128) << i;
    EXPECT_FALSE(voice_of(s)->playing);
    EXPECT_TRUE(lists_empty());
    EXPECT_EQ(vesk_sound_position(s), 0);
    out = rb.mix();
    for (unsigned char b : out)
        ASSERT_EQ(b, 128);
    // Played again, it starts over.
    vesk_sound_play(s);
    out = rb.mix();
    EXPECT_EQ(out[0], 128 + t(31, 200));
    vesk_sound_free(s);
}

TEST(Mixer, OutputClampsAtTheByteRange)
{
    struct Case {
        int bits16;
        int value;
        int expected;
    } cases[] = {{0, 255, 255}, {0, 0, 0}, {1, 255, 32512}, {1, 0, -32512}};
    for (const Case &c : cases) {
        int32_t left[4];
        int16_t out16[4];
        unsigned char out8[4];
        MixOutput o = {};
        o.output = c.bits16 ? (void *)out16 : (void *)out8;
        o.left = left;
        o.limit = 16;
        o.rate = 22050;
        o.frames = 4;
        o.bits16 = c.bits16;
        // Three voices: about +-366 summed. Mono output puts every voice on
        // its one channel at full level, whatever its pan.
        std::vector<MixerVoice *> voices;
        std::vector<unsigned char> data(100, (unsigned char)c.value);
        for (int i = 0; i < 3; i++) {
            MixerVoice *v = vesk_mixer_sound_create(&o, 100, data.data(), 0);
            ASSERT_NE(v, nullptr);
            vesk_mixer_sound_set_pan(v, 0x7fff);
            EXPECT_EQ(v->left.level, 31);
            vesk_mixer_sound_play(v);
            voices.push_back(v);
        }
        vesk_mixer_mix(&o);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(c.bits16 ? out16[i] : out8[i], c.expected) << c.bits16 << " " << c.value;
        for (MixerVoice *v : voices)
            vesk_mixer_sound_free(v);
    }
    EXPECT_TRUE(lists_empty());
}

TEST(Mixer, WriteWrapsAndKeepsTheLastBytes)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = constant_sound(rb.device, 32768, 128, 0, 1);
    ASSERT_NE(s, nullptr);
    const unsigned char *bytes = voice_of(s)->block->bytes;
    std::vector<unsigned char> src(40000);
    for (int i = 0; i < 40000; i++)
        src[i] = (unsigned char)(i * 7 + i / 256);
    EXPECT_EQ(vesk_sound_write(s, 40000, src.data(), 100), 1);
    int start = (100 + 7232) % 32768;
    for (int k = 0; k < 32768; k++)
        ASSERT_EQ(bytes[(start + k) % 32768], src[7232 + k]) << k;

    EXPECT_EQ(vesk_sound_write(s, 100, src.data(), 32700), 1);
    for (int k = 0; k < 68; k++)
        ASSERT_EQ(bytes[32700 + k], src[k]);
    for (int k = 0; k < 32; k++)
        ASSERT_EQ(bytes[k], src[68 + k]);
    // A position before the start counts back from the end.
    EXPECT_EQ(vesk_sound_write(s, 3, src.data() + 500, -2), 1);
    EXPECT_EQ(bytes[32766], src[500]);
    EXPECT_EQ(bytes[32767], src[501]);
    EXPECT_EQ(bytes[0], src[502]);
    vesk_sound_free(s);
}

TEST(Mixer, ResamplesOnceAtCreation)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    unsigned char data[10];
    for (int i = 0; i < 10; i++)
        data[i] = (unsigned char)(10 + i);
    struct Case {
        int bytes, rate;
        std::vector<int> picks; // input byte of each output byte
    } cases[] = {
        {10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 22050, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {10, 44100, {0, 2, 4, 6, 8}},
        {5, 11025, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
        {3, 7350, {0, 0, 0, 1, 1, 1, 2, 2, 2}},
        {10, 30000, {0, 1, 2, 4, 5, 7, 8}},
    };
    for (const Case &c : cases) {
        Sound *s = vesk_sound_create(rb.device, c.bytes, data, c.rate);
        ASSERT_NE(s, nullptr) << c.rate;
        SampleBlock *b = voice_of(s)->block;
        ASSERT_EQ(b->length, (int)c.picks.size()) << c.rate;
        for (size_t k = 0; k < c.picks.size(); k++)
            EXPECT_EQ(b->bytes[k], data[c.picks[k]]) << c.rate << " byte " << k;
        vesk_sound_free(s);
    }
    // Nothing left after resampling, or nothing given: no sound.
    EXPECT_EQ(vesk_sound_create(rb.device, 1, data, 44100), nullptr);
    EXPECT_EQ(vesk_sound_create(rb.device, 0, data, 0), nullptr);
    EXPECT_EQ(vesk_sound_create(rb.device, -4, data, 0), nullptr);
    // A rate below 1 at creation counts as 1.
    Sound *s = vesk_sound_create(rb.device, 2, data, -3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(voice_of(s)->block->length, 2 * 22050);
    vesk_sound_free(s);
}

TEST(Mixer, LoopingVoiceOverSeveralBlocks)
{
    // 16384 Hz makes the fixed-point steps exact, so frame j of each pass reads
    // byte floor(j x rate / out) and a pass lasts (99 x out / rate) frames: the
    // last byte (or bytes, at ratio 2) before the end is skipped.
    const int out_rate = 16384, frames = 1000, length = 100;
    std::vector<unsigned char> data(length);
    mt_seed(7);
    for (int i = 0; i < length; i++)
        data[i] = (unsigned char)(mt_next() & 0xff);
    struct Case {
        int rate;
    } cases[] = {{16384}, {32768}, {8192}};
    for (const Case &c : cases) {
        Readback rb(out_rate, frames);
        ASSERT_NE(rb.device, nullptr);
        Sound *s = vesk_sound_create(rb.device, length, data.data(), 0);
        ASSERT_NE(s, nullptr);
        vesk_sound_set_loop(s, 1);
        vesk_sound_set_pan(s, -0x8000);
        vesk_sound_set_rate(s, c.rate);
        vesk_sound_play(s);
        int64_t pass = (int64_t)(length - 1) * out_rate / c.rate;
        for (int block = 0; block < 5; block++) {
            std::vector<unsigned char> out = rb.mix();
            for (int f = 0; f < frames; f++) {
                int64_t g = (int64_t)block * frames + f;
                int64_t byte = (g % pass) * c.rate / out_rate;
                ASSERT_EQ(out[2 * f], 128 + t(31, data[byte])) << "rate " << c.rate << " frame " << g;
                ASSERT_EQ(out[2 * f + 1], 128);
            }
        }
        vesk_sound_free(s);
    }
}

TEST(Mixer, RecordingRateNeedsSixtyFourBits)
{
    Readback rb(88320, 690);
    ASSERT_NE(rb.device, nullptr);
    std::vector<unsigned char> ring(32768, 128);
    // 32768 x 88320 is past 2^31.
    Sound *resampled = vesk_sound_create(rb.device, 32768, ring.data(), 22050);
    ASSERT_NE(resampled, nullptr);
    EXPECT_EQ(voice_of(resampled)->block->length, (int)((int64_t)32768 * 88320 / 22050));
    vesk_sound_free(resampled);

    // The frames left before the end: 32767 x 88320 (x 1 or / 2) is past 2^31 too.
    struct Case {
        int rate;
        int whole;
    } cases[] = {{88320, 1}, {176640, 2}};
    for (const Case &c : cases) {
        Sound *s = vesk_sound_create(rb.device, 32768, ring.data(), 0);
        ASSERT_NE(s, nullptr);
        vesk_sound_set_loop(s, 1);
        vesk_sound_set_rate(s, c.rate);
        vesk_sound_set_volume(s, 0x7fff);
        vesk_sound_play(s);
        int64_t pass = (int64_t)32767 * 88320 / c.rate;
        for (int block = 1; block <= 60; block++) {
            rb.mix();
            int64_t expected = ((int64_t)block * 690 % pass) * c.whole;
            ASSERT_EQ(vesk_sound_position(s), expected) << c.rate << " block " << block;
        }
        vesk_sound_free(s);
    }
}

TEST(Mixer, RateBelowOneIsClampedToOne)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = constant_sound(rb.device, 100, 200, 0, 1);
    ASSERT_NE(s, nullptr);
    vesk_sound_play(s);
    for (int rate : {0, -5}) {
        EXPECT_EQ(vesk_sound_set_rate(s, rate), 1);
        EXPECT_EQ(voice_of(s)->rate, 1);
        rb.mix();
        EXPECT_EQ(vesk_sound_position(s), 0); // one byte per 22050 frames
    }
    vesk_sound_free(s);
}

TEST(Mixer, PositionIsZeroUntilTheFirstMix)
{
    Readback rb(22050, 344);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = constant_sound(rb.device, 4000, 200, 0, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(vesk_sound_position(s), 0);
    vesk_sound_play(s);
    EXPECT_EQ(vesk_sound_position(s), 0);
    rb.mix();
    rb.mix();
    EXPECT_EQ(vesk_sound_position(s), 688);
    vesk_sound_play(s); // a restart: 0 until mixed
    EXPECT_EQ(vesk_sound_position(s), 0);
    vesk_sound_free(s);
}

TEST(Mixer, PlayWhilePlayingRestartsAfterTheZeroCrossing)
{
    // A square wave: 50 bytes above the midpoint, 50 below.
    std::vector<unsigned char> data(100);
    for (int i = 0; i < 100; i++)
        data[i] = i < 50 ? 200 : 56;
    Readback rb(22050, 40);
    ASSERT_NE(rb.device, nullptr);
    Sound *s = vesk_sound_create(rb.device, 100, data.data(), 0);
    ASSERT_NE(s, nullptr);
    vesk_sound_set_loop(s, 1);
    vesk_sound_set_pan(s, -0x8000);
    vesk_sound_play(s);
    rb.mix(); // bytes 0..39
    vesk_sound_play(s);
    EXPECT_EQ(vesk_sound_position(s), 0);
    // Bytes 40..49 run out, then the sound starts over from its first byte.
    std::vector<unsigned char> out = rb.mix();
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(out[2 * i], 128 + t(31, data[i < 10 ? 40 + i : i - 10])) << i;
    EXPECT_EQ(vesk_sound_position(s), 30);
    vesk_sound_free(s);
}

TEST(Mixer, SilentVoiceStillEnds)
{
    // At volume 0 a sound is not heard but keeps time: without loop it ends
    // where it would have ended, with loop it wraps.
    struct Case {
        int loop;
        int positions[3];
        int playing_after;
    } cases[] = {{0, {690, 0, 0}, 0}, {1, {690, 380, 70}, 1}};
    for (const Case &c : cases) {
        Readback rb(22050, 690);
        ASSERT_NE(rb.device, nullptr);
        Sound *s = constant_sound(rb.device, 1000, 200, 0, c.loop);
        ASSERT_NE(s, nullptr);
        vesk_sound_set_volume(s, 0);
        vesk_sound_play(s);
        for (int block = 0; block < 3; block++) {
            std::vector<unsigned char> out = rb.mix();
            for (unsigned char b : out)
                ASSERT_EQ(b, 128);
            EXPECT_EQ(vesk_sound_position(s), c.positions[block]) << c.loop << " block " << block;
        }
        EXPECT_EQ(voice_of(s)->playing, c.playing_after) << c.loop;
        vesk_sound_free(s);
        EXPECT_TRUE(lists_empty());
    }
}

namespace {

// A sine wave of the given period around the midpoint, as real sounds have: it
// crosses zero every half period, where constant data never does.
std::vector<unsigned char> sine_data(int bytes, int period, int amplitude)
{
    std::vector<unsigned char> data(bytes);
    for (int i = 0; i < bytes; i++)
        data[i] = (unsigned char)(128 + (int)lround(amplitude * sin(2 * M_PI * i / period)));
    return data;
}

struct StereoCase {
    const char *what;
    int pan;
    int left, right; // the levels at full volume
};

const StereoCase STEREO_CASES[] = {
    {"centred", 0, 15, 15},
    {"panned right", 0x4000, 7, 23},
    {"panned left", -0x4000, 23, 7},
};

} // namespace

// A one-shot voice mixed to its end in stereo: both channels play every frame
// up to the end of the data, not only the one mixed first.
TEST(Mixer, StereoOneShotPlaysToTheEndInBothChannels)
{
    std::vector<unsigned char> data = sine_data(1000, 40, 100);
    const int rates[] = {22050, 11025};
    for (const StereoCase &c : STEREO_CASES)
        for (int rate : rates) {
            Readback rb(22050, 690);
            ASSERT_NE(rb.device, nullptr);
            Sound *s = vesk_sound_create(rb.device, 1000, data.data(), 0);
            ASSERT_NE(s, nullptr);
            vesk_sound_set_pan(s, c.pan);
            vesk_sound_set_rate(s, rate);
            vesk_sound_play(s);
            // The bytes heard, stepped as the mixer steps: a byte every 22050 / rate
            // frames in 32-bit fixed point, each block up to the last whole frame
            // before the end, (1000 - 1 - position) x 22050 / rate.
            std::vector<int> heard;
            uint32_t fraction = 0, step = (uint32_t)((uint64_t)(rate % 22050) * (0x80000000u / 22050) * 2);
            for (int64_t pos = 0, block = 0; block < 4; block++) {
                int64_t fit = (999 - pos) * 22050 / rate;
                for (int i = 0; i < 690 && i < fit; i++) {
                    heard.push_back(data[pos]);
                    uint32_t next = fraction + step;
                    pos += rate / 22050 + (next < fraction);
                    fraction = next;
                }
                if (fit < 690)
                    break;
            }
            for (int block = 0; block < 4; block++) {
                std::vector<unsigned char> out = rb.mix();
                for (int i = 0; i < 690; i++) {
                    int frame = block * 690 + i;
                    int byte = frame < (int)heard.size() ? heard[frame] : 128;
                    ASSERT_EQ(out[2 * i], 128 + t(c.left, byte)) << c.what << " rate " << rate << " frame " << frame;
                    ASSERT_EQ(out[2 * i + 1], 128 + t(c.right, byte)) << c.what << " rate " << rate << " frame " << frame;
                }
            }
            EXPECT_FALSE(voice_of(s)->playing) << c.what;
            vesk_sound_free(s);
            EXPECT_TRUE(lists_empty());
        }
}

// A finished one-shot voice played again starts from its first byte once: the
// level it ended with has nothing left to run out.
TEST(Mixer, FinishedOneShotPlayedAgainStartsCleanly)
{
    std::vector<unsigned char> data = sine_data(200, 40, 100);
    for (const StereoCase &c : STEREO_CASES) {
        Readback rb(22050, 344);
        ASSERT_NE(rb.device, nullptr);
        Sound *s = vesk_sound_create(rb.device, 200, data.data(), 0);
        ASSERT_NE(s, nullptr);
        vesk_sound_set_pan(s, c.pan);
        for (int round = 0; round < 3; round++) {
            vesk_sound_play(s);
            std::vector<unsigned char> out = rb.mix();
            ASSERT_FALSE(voice_of(s)->playing) << c.what;
            for (int i = 0; i < 344; i++) {
                int byte = i < 199 ? data[i] : 128;
                ASSERT_EQ(out[2 * i], 128 + t(c.left, byte)) << c.what << " round " << round << " frame " << i;
                ASSERT_EQ(out[2 * i + 1], 128 + t(c.right, byte)) << c.what << " round " << round << " frame " << i;
            }
            // Some silence between the plays.
            out = rb.mix();
            for (unsigned char b : out)
                ASSERT_EQ(b, 128);
        }
        vesk_sound_free(s);
        EXPECT_TRUE(lists_empty());
    }
}
