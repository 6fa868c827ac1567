// The waveOut driver: options, the audio thread, and what the device really
// played (SDL's disk driver) against the readback mix of the same script.
#include "platform/audio_driver.h"
#include "platform/host/host_audio.h"
#include "platform/vesk.h"
#include "platform/waveout.h"
#include "tests/platform/audio_test_util.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Waits (a generous while) until the thread has written `count` fragments.
bool wait_for_fragments(int count)
{
    return wait_until([&] { return g_vesk_waveout.fragments_written.load() >= count; });
}

// The script both drivers play: a looping ramp, pitched up, panned, quieter.
Sound *script_sound(AudioDevice *d)
{
    std::vector<unsigned char> data(2000);
    for (int i = 0; i < 2000; i++)
        data[i] = (unsigned char)(40 + (i * 37) % 180);
    Sound *s = vesk_sound_create(d, 2000, data.data(), 0);
    if (!s)
        return nullptr;
    vesk_sound_set_loop(s, 1);
    vesk_sound_set_rate(s, 30000);
    vesk_sound_set_volume(s, 0x6000);
    vesk_sound_set_pan(s, -0x2000);
    vesk_sound_play(s);
    return s;
}

// 0.3 s of sound, stereo: well inside what was mixed (64 blocks of 344 frames).
const size_t COMPARED = 22050 * 3 / 10 * 2;

std::string drop_leading_silence(const std::string &bytes)
{
    size_t i = 0;
    while (i < bytes.size() && (unsigned char)bytes[i] == 128)
        i++;
    return bytes.substr(i);
}

} // namespace

TEST(Waveout, OptionsSetRateAndMixahead)
{
    struct Case {
        const char *options;
        int rate, frames, fragments;
        const char *log_line;
    } cases[] = {
        {"[dsnd:no][sound-mixahead:10]", 22050, 344, 1, "Waveout mixahead: 15\n"},
        {"[dsnd:no][sound-mixahead:1000]", 22050, 344, 32, "Waveout mixahead: 500\n"},
        {"[dsnd:no]", 22050, 344, 8, "Waveout mixahead: 125\n"},
        {"[dsnd:no][sound-rate:44100][sound-channels:40]", 44100, 689, 8, "Waveout channels: 40\n"},
        {"[dsnd:no][sound-mixahead:-50]", 22050, 344, 1, "Waveout mixahead: 15\n"},
    };
    for (const Case &c : cases) {
        AudioScratch scratch;
        EXPECT_EQ(audio_child([&] {
                      scratch.use(c.options, "dummy");
                      AudioDevice *d = vesk_audio_open(nullptr);
                      ASSERT_NE(d, nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, &g_vesk_waveout_driver);
                      EXPECT_EQ(g_vesk_waveout.mixahead, c.fragments);
                      EXPECT_EQ(g_vesk_waveout.output.rate, c.rate);
                      EXPECT_EQ(g_vesk_waveout.output.frames, c.frames);
                      EXPECT_TRUE(g_vesk_waveout.output.stereo);
                      vesk_audio_close(d);
                      vesk_log(nullptr);
                      std::string log = scratch.log_text();
                      EXPECT_TRUE(text_has(log, c.log_line)) << log;
                      EXPECT_TRUE(text_has(log, "Waveout rate: " + std::to_string(c.rate) + "\n")) << log;
                  }),
                  0)
            << c.options;
    }
}

TEST(Waveout, OpenRunsTheThreadAndCloseEndsIt)
{
    AudioScratch scratch;
    EXPECT_EQ(audio_child([&] {
                  scratch.use("[dsnd:no]", "dummy");
                  AudioDevice *d = vesk_audio_open(nullptr);
                  ASSERT_NE(d, nullptr);
                  // Past the mix-ahead, fragments are written only as the device plays them.
                  EXPECT_TRUE(wait_for_fragments(g_vesk_waveout.mixahead + 4));
                  EXPECT_EQ(g_vesk_waveout_driver.open(nullptr), nullptr);
                  vesk_audio_close(d);
                  EXPECT_EQ(g_vesk_waveout.device, nullptr);
                  EXPECT_EQ(g_vesk_waveout.thread_running, 0);
                  g_vesk_waveout_driver.close(nullptr);
                  // Sound operations through the driver with a fresh open.
                  d = vesk_audio_open(nullptr);
                  ASSERT_NE(d, nullptr);
                  unsigned char data[500];
                  for (int i = 0; i < 500; i++)
                      data[i] = (unsigned char)(i & 0xff);
                  Sound *s = vesk_sound_create(d, 500, data, 11025);
                  ASSERT_NE(s, nullptr);
                  EXPECT_EQ(vesk_sound_set_loop(s, 1), 1);
                  EXPECT_EQ(vesk_sound_play(s), 1);
                  EXPECT_EQ(vesk_sound_write(s, 10, data, 995), 1);
                  int start = g_vesk_waveout.fragments_written.load();
                  EXPECT_TRUE(wait_for_fragments(start + 3));
                  EXPECT_GT(vesk_sound_position(s), 0);
                  vesk_sound_free(s);
                  vesk_audio_close(d);
                  vesk_log(nullptr);
                  std::string log = scratch.log_text();
                  for (const char *line : {"Opening waveOut audio...\n", "Audio opened!\n", "Audio thread begin\n",
                                           "Audio already open\n", "Closing audio\n", "Audio thread end\n",
                                           "Can't close audio, not open\n"})
                      EXPECT_TRUE(text_has(log, line)) << line << log;
                  EXPECT_FALSE(text_has(log, "Write error")) << log;
                  EXPECT_FALSE(text_has(log, "Timeout")) << log;
              }),
              0);
}

TEST(Waveout, StuckDeviceIsResetEverySecond)
{
    AudioScratch scratch;
    EXPECT_EQ(audio_child([&] {
                  scratch.use("[dsnd:no]", "dummy");
                  AudioDevice *d = vesk_audio_open(nullptr);
                  ASSERT_NE(d, nullptr);
                  ASSERT_TRUE(wait_for_fragments(g_vesk_waveout.mixahead));
                  host_waveout_pause(g_vesk_waveout.device);
                  int stuck_at = g_vesk_waveout.fragments_written.load();
                  // The reset (a second into the wait) hands back the queue, so
                  // the thread goes on writing.
                  EXPECT_TRUE(wait_for_fragments(stuck_at + 1)) << stuck_at;
                  // Closed while it waits on the stuck device: the wait ends at
                  // the next reset, and close returns once the thread has ended.
                  vesk_audio_close(d);
                  EXPECT_EQ(g_vesk_waveout.thread_running, 0);
                  vesk_log(nullptr);
                  std::string log = scratch.log_text();
                  EXPECT_TRUE(text_has(log, "Audio thread: Timeout on fragment ")) << log;
                  EXPECT_TRUE(text_has(log, "Audio thread end\n")) << log;
              }),
              0);
}

TEST(Waveout, PlayedBytesMatchTheReadbackMix)
{
    AudioScratch scratch;
    std::string played_path = scratch.dir + "/played.raw";
    std::string mixed;
    EXPECT_EQ(audio_child([&] {
                  // Half a second queued: a busy machine does not starve the device.
                  scratch.use("[dsnd:no][sound-mixahead:500]", "disk");
                  setenv("SDL_DISKAUDIOFILE", played_path.c_str(), 1);
                  AudioDevice *d = vesk_audio_open(nullptr);
                  ASSERT_NE(d, nullptr);
                  ASSERT_EQ(g_vesk_audio_driver, &g_vesk_waveout_driver);
                  ASSERT_TRUE(g_vesk_waveout.output.stereo);
                  Sound *s = script_sound(d);
                  ASSERT_NE(s, nullptr);
                  // Until the device has played what is compared below, however
                  // slowly a busy machine runs it.
                  EXPECT_TRUE(wait_until([&] { return drop_leading_silence(file_read_all(played_path)).size() >= COMPARED; }));
                  vesk_sound_free(s);
                  vesk_audio_close(d);

                  // The same script through the readback driver, block by block.
                  d = vesk_audio_open_readback(nullptr, 22050, 344);
                  ASSERT_NE(d, nullptr);
                  s = script_sound(d);
                  ASSERT_NE(s, nullptr);
                  std::string blocks;
                  for (int i = 0; i < 64; i++)
                      blocks.append((const char *)vesk_audio_mix_readback(d), 688);
                  vesk_sound_free(s);
                  vesk_audio_close(d);
                  file_write_all(scratch.dir + "/mixed.raw", blocks);
              }),
              0);
    std::string played = drop_leading_silence(file_read_all(played_path));
    mixed = drop_leading_silence(file_read_all(scratch.dir + "/mixed.raw"));
    const size_t compare = COMPARED;
    ASSERT_GE(played.size(), compare);
    ASSERT_GE(mixed.size(), compare);
    for (size_t i = 0; i < compare; i++)
        ASSERT_EQ((unsigned char)played[i], (unsigned char)mixed[i]) << "byte " << i;
}
