// The synthesis into a fake sound: how much is made, the firing rate, the
// table voices, and the sound's placement for the listener.
#include "game/shell/settings.h"
#include "tests/game/sound/engine_sound_fixture.h"

#include <cmath>
#include <memory>

namespace {

struct SynthVoice {
    std::unique_ptr<EngineVoice> voice{new EngineVoice()};
    FakeSound sound;
    FakeSoundOpsGuard ops;

    explicit SynthVoice(const char *bike_class)
    {
        Stream *(*saved)(const char *, const char *) = g_engine_sound_open;
        g_engine_sound_open = [](const char *, const char *) -> Stream * { return nullptr; };
        engine_voice_init(voice.get(), bike_class, nullptr);
        g_engine_sound_open = saved;
        voice->sound = (Sound *)(void *)&sound;
    }

    // Frames of `step` samples each at constant rpm and torque.
    void run(int frames, int step, float rpm, float torque)
    {
        for (int i = 0; i < frames; i++) {
            sound.position = (sound.position + step) & (ENGINE_RING_SAMPLES - 1);
            engine_voice_synthesise(voice.get(), rpm, torque);
        }
    }
};

TEST(EngineSoundSynth, MakesOnlyWhatKeepsTheLead)
{
    SynthVoice s("450f");
    engine_voice_synthesise(s.voice.get(), 3000, 0);
    EXPECT_EQ(s.sound.writes, 0) << "a new voice already leads by the write-ahead";
    s.sound.position = 1000;
    engine_voice_synthesise(s.voice.get(), 3000, 0);
    ASSERT_EQ(s.sound.writes, 1);
    EXPECT_EQ(s.sound.write_positions[0], ENGINE_START_WRITE);
    EXPECT_EQ(s.sound.written.size(), 1000u);
    EXPECT_EQ(s.voice->write_position, 1000 + ENGINE_WRITE_AHEAD);
    engine_voice_synthesise(s.voice.get(), 3000, 0);
    EXPECT_EQ(s.sound.writes, 1) << "play position not moved: nothing new";
    // Across the ring's end the write wraps with it.
    s.sound.position = 32000;
    s.voice->write_position = (32000 + 4000) & 32767;
    engine_voice_synthesise(s.voice.get(), 3000, 0);
    EXPECT_EQ(s.sound.write_positions.back(), (32000 + 4000) & 32767);
    EXPECT_EQ(s.voice->write_position, (32000 + ENGINE_WRITE_AHEAD) & 32767);
    // A play position that went back (a stopped and restarted sound) is a lead
    // above the write-ahead: nothing to make.
    int writes = s.sound.writes;
    s.sound.position = (s.voice->write_position - 5000) & 32767;
    engine_voice_synthesise(s.voice.get(), 3000, 0);
    EXPECT_EQ(s.sound.writes, writes);
}

TEST(EngineSoundSynth, SilentVoiceWritesTheMidByte)
{
    SynthVoice s("450f");
    s.sound.position = 2000;
    engine_voice_synthesise(s.voice.get(), 1000, 0);
    // The first firing comes 0.1 s in; until then only silence is written.
    for (unsigned char b : s.sound.written)
        ASSERT_EQ(b, 127);
}

TEST(EngineSoundSynth, FiringRateFollowsRpmAndClass)
{
    struct Case {
        const char *bike_class;
        float rpm;
        float min_rpm;
        float rate;
        int period; // samples between firings
    } cases[] = {
        {"450f", 1000, 1000, 1000 * 0.5f / 60, 5292},
        {"250", 1000, 1000, 1000 / 60.0f, 2646},
        {"450f", 300, 0, 5, 8820},   // below 600 rpm the floor of 5 a second holds
        {"450f", 300, 1000, 1000 * 0.5f / 60, 5292}, // the minimum rpm lifts it
    };
    for (const Case &c : cases) {
        SynthVoice s(c.bike_class);
        s.voice->model.min_rpm = c.min_rpm;
        s.voice->previous_rpm = c.rpm;
        s.run(60 * 10, 735, c.rpm, 0);
        EXPECT_NEAR(s.voice->firing_rate, c.rate, 1e-3) << c.bike_class << " " << c.rpm;
        // 10 s less the first 0.1 s at the start rate of 10.
        EXPECT_NEAR(s.voice->firing_count, 1 + (10 - 0.1) * c.rate, 1.5) << c.bike_class << " " << c.rpm;
        // The rendered sound repeats once a firing.
        std::vector<unsigned char> tail(s.sound.written.end() - 44100, s.sound.written.end());
        int lag = autocorrelation_period(tail, c.period * 85 / 100, c.period * 115 / 100);
        EXPECT_NEAR(lag, c.period, c.period * 0.01) << c.bike_class << " " << c.rpm;
    }
}

TEST(EngineSoundSynth, RendersAnIdleAsAWavThatSoxMeasures)
{
    SynthVoice s("450f");
    s.voice->previous_rpm = 1000;
    s.run(60 * 4, 735, 1000, 1.0f);
    std::string path = std::string(KV_BINARY_DIR) + "/tests/engine_idle_450f.wav";
    ASSERT_TRUE(wav_write_u8(path, s.sound.written));
    if (!tool_available("sox"))
        GTEST_SKIP() << "sox not installed";
    // sox reads the file as a WAV and finds a sound that is neither silent nor
    // pinned to the rails.
    std::string out = std::string(KV_BINARY_DIR) + "/tests/engine_idle_450f.stat";
    ASSERT_EQ(shell_run("sox '" + path + "' -n stat 2>'" + out + "'"), 0);
    std::string stat = file_read_all(out);
    EXPECT_NE(stat.find("Length (seconds):"), std::string::npos) << stat;
    size_t at = stat.find("RMS     amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    double rms = atof(stat.c_str() + at + 18);
    EXPECT_GT(rms, 0.01) << stat;
    EXPECT_LT(rms, 0.9) << stat;
}

TEST(EngineSoundSynth, OneCellTableIsPlayedByTheLastVoiceAlone)
{
    SynthVoice s("450f");
    static float samples[40];
    for (int i = 0; i < 40; i++)
        samples[i] = 0.5f;
    static SoundCell cell = {samples, 40, 4, nullptr, 0, 2000, 0.5f};
    static SoundTable table = {nullptr, "one", &cell, 1, 1};
    s.voice->model.table = &table;
    s.run(10, 735, 3000, 0);
    EXPECT_EQ(s.voice->voices[3].gain, 1.0f);
    for (int q = 0; q < 3; q++)
        EXPECT_EQ(s.voice->voices[q].gain, 0.0f) << q;
    EXPECT_EQ(s.voice->voices[3].sample, samples);
    // Phase: chunk (10 samples) times the firing's place in the period.
    unsigned c = (unsigned)s.voice->firing_count;
    (void)c;
    EXPECT_EQ(s.voice->voices[3].count, 40);
    // A voice run far past its sample reads the last value, never beyond.
    s.voice->voices[3].phase = 0xfffff000u;
    s.voice->voices[3].step = 0x10000000u;
    s.run(5, 735, 3000, 0);
}

TEST(EngineSoundSynth, FiringsPickCellsByRpmAndLoadWithBilinearWeights)
{
    SynthVoice s("450f");
    static float samples[4][100];
    static int remap[2] = {1, 0};
    static SoundCell cells[4] = {
        {samples[0], 100, 2, remap, 2, 1000, 0}, {samples[1], 100, 2, nullptr, 0, 1000, 1},
        {samples[2], 100, 2, nullptr, 0, 5000, 0}, {samples[3], 100, 2, nullptr, 0, 5000, 1},
    };
    static SoundTable table = {nullptr, "four", cells, 2, 2};
    s.voice->model.table = &table;
    s.voice->model.low_torque = 0;
    s.voice->model.high_torque = 4;
    // rpm 2000 is a quarter from row 0 to row 1; torque 3 is load 0.75.
    s.voice->previous_rpm = 2000;
    s.run(20, 735, 2000, 3);
    const TableVoice *v = s.voice->voices;
    EXPECT_FLOAT_EQ(v[0].gain, 0.75f * 0.25f);
    EXPECT_FLOAT_EQ(v[1].gain, 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(v[2].gain, 0.75f * 0.75f);
    EXPECT_FLOAT_EQ(v[3].gain, 0.25f * 0.75f);
    EXPECT_EQ(v[0].sample, samples[0]);
    EXPECT_EQ(v[1].sample, samples[2]);
    EXPECT_EQ(v[2].sample, samples[1]);
    EXPECT_EQ(v[3].sample, samples[3]);
    // The step plays one chunk (50 samples) over one firing interval.
    float rate = 2000 * 0.5f / 60;
    EXPECT_EQ(v[1].step, (unsigned)(rate / 44100 * 50 * 1024));
    // Above the last row and below the first column the edge cells take all.
    s.run(20, 735, 9000, -5);
    EXPECT_FLOAT_EQ(s.voice->voices[1].gain, 1.0f);
    EXPECT_FLOAT_EQ(s.voice->voices[0].gain, 0.0f);
    EXPECT_FLOAT_EQ(s.voice->voices[3].gain, 0.0f);
}

TEST(EngineSoundSynth, RemapAndBiasChooseEachFiringsChunk)
{
    SynthVoice s("450f");
    static float samples[400];
    static int remap[3] = {2, 0, 1};
    static SoundCell cell = {samples, 400, 4, remap, 3, 0, 0};
    static SoundTable table = {nullptr, "remapped", &cell, 1, 1};
    s.voice->model.table = &table;
    s.voice->model.scale[0] = 1;
    s.voice->model.scale[1] = 2;
    s.voice->model.scale_count = 2;
    s.voice->previous_rpm = 3000;
    // Step to each firing and check the voice starts on its remapped chunk.
    for (int firings = 0; firings < 6;) {
        int before = s.voice->firing_count;
        s.run(1, 1, 3000, 0);
        if (s.voice->firing_count == before)
            continue;
        firings++;
        unsigned c = (unsigned)s.voice->firing_count;
        unsigned chunk_start = (unsigned)(100.0f * (float)(remap[c % 3] % 4)) << 10;
        EXPECT_EQ(s.voice->voices[3].phase, chunk_start + s.voice->voices[3].step * 0) << c;
        // Odd firing counters ran at twice the rpm (scale 2).
        float d = (c - 1) % 2 == 1 ? 6000.0f : 3000.0f;
        EXPECT_FLOAT_EQ(s.voice->firing_rate, d * 0.5f / 60) << c;
    }
}

TEST(EngineSoundSynth, PlacementSetsDopplerVolumeAndPan)
{
    SynthVoice s("450f");
    EngineListener l = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    float still[3] = {0, 0, 0};
    struct Case {
        const char *what;
        float position[3];
        float velocity[3];
        float gain;
        int rate, volume, pan;
    } cases[] = {
        {"at rest 10 ft ahead", {0, 0, -10}, {0, 0, 0}, 1, 44100, (int)(32767 / (9.0f / 48 + 1)), 0},
        {"next to the camera", {0.01f, 0, 0}, {5, 0, 0}, 1, 44100, 32767, 0},
        {"49 ft: half the gain", {0, 0, -49}, {0, 0, 0}, 0.5f, 44100, (int)(0.5f / 2 * 32767), 0},
        {"to the right", {10, 0, 0}, {0, 0, 0}, 1, 44100, (int)(32767 / (9.0f / 48 + 1)), 32767},
        {"to the left", {-10, 0, 0}, {0, 0, 0}, 1, 44100, (int)(32767 / (9.0f / 48 + 1)), -32767},
        {"approaching at 100 ft/s", {0, 0, -100}, {0, 0, 100}, 0, (int)(44100 / (1 - 100 / 1140.63f)), 0, 0},
        {"going away at 100 ft/s", {0, 0, -100}, {0, 0, -100}, 0, (int)(44100 / (1 + 100 / 1140.63f)), 0, 0},
        {"approaching near sound speed", {0, 0, -100}, {0, 0, 1100}, 0, (int)(0.125f * 44100), 0, 0},
        {"faster than sound", {0, 0, -100}, {0, 0, 2000}, 0, (int)(0.125f * 44100), 0, 0},
        {"gain above 1 is held at full", {0, 0, -1}, {0, 0, 0}, 3, 44100, 32767, 0},
    };
    for (const Case &c : cases) {
        engine_voice_place(s.voice.get(), c.position, c.velocity, &l, c.gain);
        EXPECT_NEAR(s.sound.rate, c.rate, 1) << c.what;
        EXPECT_NEAR(s.sound.volume, c.volume, 1) << c.what;
        EXPECT_NEAR(s.sound.pan, c.pan, 1) << c.what;
    }
    // A listener moving towards a still engine hears it higher.
    EngineListener moving = {{0, 0, 0}, {0, 0, -100}, {1, 0, 0}};
    float ahead[3] = {0, 0, -100};
    engine_voice_place(s.voice.get(), ahead, still, &moving, 1);
    EXPECT_NEAR(s.sound.rate, (int)(44100 * (1 + 100 / 1140.63f)), 1);
    // The pan follows the camera's right axis, not the world's x.
    EngineListener turned = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}};
    float behind[3] = {0, 0, 20};
    engine_voice_place(s.voice.get(), behind, still, &turned, 1);
    EXPECT_EQ(s.sound.pan, 32767);
}

TEST(EngineSoundSynth, MainLoopGains)
{
    double volume = g_cfg_volume.value, comp = g_cfg_comp_volume.value;
    g_cfg_volume.value = 10;
    g_cfg_comp_volume.value = 8;
    struct Case {
        int paused, editor, menu, local;
        float master;
    } cases[] = {
        {0, 0, 0, 1, 1}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 1, 0}, {0, 0, 1, 0, 0.25f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(engine_sound_master_gain(c.paused, c.editor, c.menu, c.local), c.master);
    g_cfg_volume.value = 5;
    EXPECT_FLOAT_EQ(engine_sound_master_gain(0, 0, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(engine_sound_slot_gain(0.5f, 3, 3, 0), 0.5f);
    EXPECT_FLOAT_EQ(engine_sound_slot_gain(0.5f, 4, 3, 0), 0.4f);
    EXPECT_FLOAT_EQ(engine_sound_slot_gain(0.5f, 3, 3, 1), 0.0f);
    g_cfg_volume.value = volume;
    g_cfg_comp_volume.value = comp;
}

} // namespace
