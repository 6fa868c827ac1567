// The readback driver: the mixer run on request, for recording.
#include "platform/audio_driver.h"
#include "platform/mixer.h"
#include "platform/vesk.h"
#include "tests/platform/audio_test_util.h"

#include <gtest/gtest.h>
#include <vector>

TEST(Readback, BlocksOfTheRecordingRate)
{
    AudioScratch scratch;
    EXPECT_EQ(audio_child([&] {
                  scratch.use(nullptr, nullptr);
                  AudioDevice *d = vesk_audio_open_readback(nullptr, 88320, 690);
                  ASSERT_NE(d, nullptr);
                  EXPECT_EQ(g_vesk_audio_driver, &g_vesk_readback_driver);
                  // Nothing playing: 1380 bytes of silence, every time.
                  for (int i = 0; i < 3; i++) {
                      const unsigned char *out = vesk_audio_mix_readback(d);
                      ASSERT_NE(out, nullptr);
                      for (int k = 0; k < 1380; k++)
                          ASSERT_EQ(out[k], 128) << k;
                  }
                  // Rate 0 is the output rate; any other rate is resampled to it.
                  std::vector<unsigned char> data(1000, 200);
                  Sound *at_output = vesk_sound_create(d, 1000, data.data(), 0);
                  Sound *at_44100 = vesk_sound_create(d, 1000, data.data(), 44100);
                  ASSERT_NE(at_output, nullptr);
                  ASSERT_NE(at_44100, nullptr);
                  EXPECT_EQ(((MixerVoice *)at_output)->block->length, 1000);
                  EXPECT_EQ(((MixerVoice *)at_44100)->block->length, 1000 * 88320 / 44100);
                  // Time moves only by mixing: one block per call.
                  vesk_sound_set_loop(at_output, 1);
                  vesk_sound_play(at_output);
                  vesk_audio_mix_readback(d);
                  EXPECT_EQ(vesk_sound_position(at_output), 690);
                  vesk_sound_free(at_output);
                  vesk_sound_free(at_44100);
                  vesk_audio_close(d);
                  EXPECT_EQ(g_vesk_audio_driver, nullptr);
                  vesk_log(nullptr);
                  std::string log = scratch.log_text();
                  EXPECT_TRUE(text_has(log, "Opening readback audio...\n")) << log;
                  EXPECT_TRUE(text_has(log, "Audio opened!\n")) << log;
              }),
              0);
}

TEST(Readback, OpensOnlyWhenNothingElseIs)
{
    AudioDevice *d = vesk_audio_open_readback(nullptr, 22050, 344);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vesk_audio_open_readback(nullptr, 22050, 344), nullptr);
    EXPECT_EQ(vesk_audio_open(nullptr), nullptr);
    EXPECT_EQ(g_vesk_audio_driver, &g_vesk_readback_driver);
    vesk_audio_close(d);
    // Its real-time slot refuses, and so do blocks it cannot mix.
    EXPECT_EQ(g_vesk_readback_driver.open(nullptr), nullptr);
    EXPECT_EQ(vesk_audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(vesk_audio_open_readback(nullptr, 88320, 0), nullptr);
    EXPECT_EQ(g_vesk_audio_driver, nullptr);
    d = vesk_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(vesk_audio_mix_readback(d), nullptr);
    vesk_audio_close(d);
}
