// A headless ride heard from beside the track: one bike idles, then
// accelerates through the gears past a still listener. The sound written into
// the fake sound is the engine as synthesised (rate, volume and pan are the
// sound's settings, checked on their own); it is kept as a WAV for sox.
#include "tests/bike/physics/riding_fixture.h"
#include "platform/vesk_audio.h"
#include "tests/game/sound/engine_sound_fixture.h"
#include "platform/open_devices.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

Stream *build_data_open(const char *name, const char *mode)
{
    if (name[0] != '@')
        return nullptr;
    return stream_open((std::string(KV_GAME_DIR) + "/" + (name + 1)).c_str(), mode);
}

class EngineRideTest : public RidingTest {
protected:
    Stream *(*saved_open)(const char *, const char *) = nullptr;
    void SetUp() override
    {
        RidingTest::SetUp();
        saved_open = g_engine_sound_open;
        g_engine_sound_open = build_data_open;
    }
    void TearDown() override
    {
        g_engine_sound_open = saved_open;
        RidingTest::TearDown();
    }
};

TEST_F(EngineRideTest, AcceleratingBikeSoundsThroughTheRide)
{
    ground_make(7, 4.0f);
    bike_at(256, 900);
    bike_set_auto_shift(bike, 1);
    FakeSoundOpsGuard ops;
    FakeSound sound;
    std::unique_ptr<EngineVoice> voice(new EngineVoice());
    engine_sound_load(voice.get(), bike, nullptr);
    ASSERT_EQ(voice->sound, nullptr) << "no audio open: no sound";
    ASSERT_STREQ(voice->model.table->name, "@engine/fourstroke.table");
    voice->sound = (Sound *)(void *)&sound;

    // Beside the course, looking across it towards -x: its right is -z, the
    // way the bike rides.
    const dReal *start = chassis_pos();
    EngineListener listener = {{(float)start[0] + 30, (float)start[1] + 3, 700}, {0, 0, 0}, {0, 0, -1}};
    double owed = 0;
    int frames = 0;
    float top_rpm = 0, first_pan = 0, rate_near_start = 0;
    int pan_after_passing = 0, rate_after_passing = 0;
    auto frame = [&]() {
        run(2.0 / 128);
        owed += 44100.0 * 2 / 128;
        int step = (int)owed;
        owed -= step;
        sound.position = (sound.position + step) & (ENGINE_RING_SAMPLES - 1);
        engine_sound_update(bike, voice.get(), 1.0f, &listener);
        frames++;
        top_rpm = fmaxf(top_rpm, engine_rpm(bike));
    };
    for (int i = 0; i < 64; i++)
        frame(); // idle
    first_pan = (float)sound.pan;
    controls.throttle = 1;
    for (int i = 0; i < 64 * 6; i++) {
        frame();
        if (i == 64)
            rate_near_start = (float)sound.rate;
        if (chassis_pos()[2] < 600 && !pan_after_passing) {
            pan_after_passing = sound.pan;
            rate_after_passing = sound.rate;
        }
    }
    EXPECT_GT(top_rpm, 6000.0f);
    EXPECT_LT(first_pan, 0.0f) << "before the listener the bike is on its left";
    EXPECT_GT(pan_after_passing, 0) << "past it, on its right";
    EXPECT_GT(rate_near_start, 44100.0f) << "coming closer sounds higher";
    EXPECT_LT(rate_after_passing, 44100) << "going away lower";
    // Everything was made in step with the play position, with no gap.
    EXPECT_NEAR((double)sound.written.size(), frames * 44100.0 / 64, 2);

    std::string wav = std::string(KV_BINARY_DIR) + "/tests/engine_ride_450f.wav";
    ASSERT_TRUE(wav_write_u8(wav, sound.written));
    // Clipping: bytes on the rails are the intended hard limit of the 8-bit
    // output, a small share at full load.
    size_t rails = 0;
    for (unsigned char b : sound.written)
        rails += b == 0 || b == 255;
    EXPECT_LT((double)rails / (double)sound.written.size(), 0.02);
    if (!tool_available("sox"))
        GTEST_SKIP() << "sox not installed";
    std::string stat_file = wav + ".stat";
    ASSERT_EQ(shell_run("sox '" + wav + "' -n stat 2>'" + stat_file + "'"), 0);
    std::string stat = file_read_all(stat_file);
    size_t at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_GT(atof(stat.c_str() + at + 18), 0.05) << stat;
    // The spectrogram to look at (its harmonics rise with the rpm).
    shell_run("sox '" + wav + "' -n spectrogram -x 1200 -y 513 -z 90 -o '" + wav + ".png' 2>/dev/null");
}

} // namespace

namespace {

// The same ride through the platform's recording driver: the voice's own sound
// made by engine_sound_load, mixed a tick at a time as "--record-audio" does, at
// the game's recording rate and at rates other mixers run at. The voice's ring
// positions must be the sound's own: a sound resampled at creation would put
// the play position where nothing is written and go silent half the time.
TEST_F(EngineRideTest, RecordingDriverMixesTheVoicesSound)
{
    ground_make(7, 4.0f);
    const int rates[] = {88320, 44100, 22050};
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        bike_at(256, 900);
        bike_set_auto_shift(bike, 1);
        controls = {};
        AudioDevice *saved_audio = g_audio;
        const int frames_per_tick = rate / 128;
        AudioDevice *device = vesk_audio_open_readback(nullptr, rate, frames_per_tick);
        ASSERT_NE(device, nullptr);
        g_audio = device;
        std::unique_ptr<EngineVoice> voice(new EngineVoice());
        engine_sound_load(voice.get(), bike, nullptr);
        ASSERT_NE(voice->sound, nullptr);
        const dReal *start = chassis_pos();
        EngineListener listener = {{(float)start[0] + 30, (float)start[1] + 3, 700}, {0, 0, 0}, {0, 0, -1}};
        std::vector<unsigned char> left, right;
        controls.throttle = 1;
        int max_position = 0;
        for (int frame = 0; frame < 64 * 3; frame++) {
            engine_sound_update(bike, voice.get(), 1.0f, &listener);
            vesk_audio_update(device);
            for (int t = 0; t < 2; t++) {
                run(1.0 / 128);
                const unsigned char *out = vesk_audio_mix_readback(device);
                ASSERT_NE(out, nullptr);
                for (int k = 0; k < frames_per_tick; k++) {
                    left.push_back(out[2 * k]);
                    right.push_back(out[2 * k + 1]);
                }
            }
            max_position = std::max(max_position, vesk_sound_position(voice->sound));
        }
        vesk_sound_free(voice->sound);
        vesk_audio_close(device);
        g_audio = saved_audio;
        EXPECT_LT(max_position, ENGINE_RING_SAMPLES);
        EXPECT_GT(max_position, ENGINE_RING_SAMPLES / 2) << "the play position went round the ring";
        // Not silent, and louder on the left while the bike comes from there
        // (the first second).
        double el = 0, er = 0;
        for (size_t i = 0; i < (size_t)rate && i < left.size(); i++) {
            el += (left[i] - 128.0) * (left[i] - 128.0);
            er += (right[i] - 128.0) * (right[i] - 128.0);
        }
        EXPECT_GT(el, rate * 4.0);
        EXPECT_GT(el, er * 1.5);
        // Heard all through: no tenth of a second falls silent once the first
        // write-ahead has played.
        size_t window = (size_t)rate / 10;
        int silent = 0;
        for (size_t from = 2 * window; from + window <= left.size(); from += window) {
            double e = 0;
            for (size_t i = from; i < from + window; i++)
                e += (left[i] - 128.0) * (left[i] - 128.0) + (right[i] - 128.0) * (right[i] - 128.0);
            silent += e < (double)window;
        }
        EXPECT_EQ(silent, 0);
        if (rate == ENGINE_OUTPUT_RATE) {
            std::vector<unsigned char> mono(left.size());
            for (size_t i = 0; i < left.size(); i++)
                mono[i] = (unsigned char)((left[i] + right[i] + 1) / 2);
            EXPECT_TRUE(wav_write_u8(std::string(KV_BINARY_DIR) + "/tests/engine_ride_recorded.wav", mono));
        }
    }
}

} // namespace
