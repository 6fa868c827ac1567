// The audio front: which driver opens, and calls with nothing open.
#include "platform/audio_driver.h"
#include "platform/vesk.h"
#include "tests/platform/audio_test_util.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// Checks which driver the audio front picks and how it answers when no device is open. Tests that
// open a driver do so through audio_child, once AudioScratch::use has set the environment, so the
// replaced open functions, the counters and the current driver change in the child alone. The two
// counting functions refuse to open, which shows how far vesk_audio_open goes down its list.
// g_vesk_audio_driver is the common witness: it names the current driver and is null when none is
// open.
int g_opens[2];
// A null result counts as a failed open, so the front moves on to the next driver and one
// vesk_audio_open can raise both counters.
AudioDevice *counting_dsound_open(Window *)
{
    g_opens[0]++;
    return nullptr;
}
AudioDevice *counting_waveout_open(Window *)
{
    g_opens[1]++;
    return nullptr;
}

} // namespace

TEST(AudioFront, NothingOpenAnswersZero)
{
    // Stops here if a driver is current, since the calls below would then hand it made-up
    // pointers.
    ASSERT_EQ(g_vesk_audio_driver, nullptr);
    // Stale handles must not be touched.
    Sound *stale = (Sound *)0x10;
    AudioDevice *device = (AudioDevice *)0x20;
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(vesk_audio_update(device), 0);
    EXPECT_EQ(vesk_audio_mix_readback(device), nullptr);
    EXPECT_EQ(vesk_sound_create(device, 4, data, 0), nullptr);
    EXPECT_EQ(vesk_sound_play(stale), 0);
    EXPECT_EQ(vesk_sound_set_rate(stale, 44100), 0);
    EXPECT_EQ(vesk_sound_set_volume(stale, 100), 0);
    EXPECT_EQ(vesk_sound_set_pan(stale, 100), 0);
    EXPECT_EQ(vesk_sound_set_loop(stale, 1), 0);
    EXPECT_EQ(vesk_sound_position(stale), 0);
    EXPECT_EQ(vesk_sound_write(stale, 4, data, 0), 0);
    vesk_sound_free(stale);
    vesk_audio_close(device);
    EXPECT_EQ(g_vesk_audio_driver, nullptr);
}

// The counters start at zero in each case because they are raised only in the child, never in the
// parent.
TEST(AudioFront, OptionsChooseWhichDriversAreTried)
{
    struct Case {
        const char *options;
        int dsound_tries, waveout_tries;
    } cases[] = {
        {"[dsnd:no][waveout:no]", 0, 0},
        {nullptr, 1, 1},
        {"[dsnd:no]", 0, 1},
        {"[waveout:off]", 1, 0},
    };
    for (const Case &c : cases) {
        // Made in the parent, so the log folder outlives the child that writes into it.
        AudioScratch scratch;
        EXPECT_EQ(audio_child([&] {
                      scratch.use(c.options, nullptr);
                      // The drivers must be replaced before vesk_audio_open, which calls through
                      // these pointers.
                      g_vesk_dsound_driver.open = counting_dsound_open;
                      g_vesk_waveout_driver.open = counting_waveout_open;
                      EXPECT_EQ(vesk_audio_open(nullptr), nullptr);
                      EXPECT_EQ(g_opens[0], c.dsound_tries);
                      EXPECT_EQ(g_opens[1], c.waveout_tries);
                      EXPECT_EQ(g_vesk_audio_driver, nullptr);
                  }),
                  0)
            << (c.options ? c.options : "no options");
    }
}

TEST(AudioFront, RealDriversInOrder)
{
    // The last row names an SDL driver that does not exist: both drivers fail and none becomes
    // current.
    struct Case {
        const char *options;
        const char *no_dsound; // the buffer mixer "not installed"
        const char *sdl_driver;
        const AudioDriver *current;
    } cases[] = {
        {nullptr, nullptr, "dummy", &g_vesk_dsound_driver},
        {nullptr, "1", "dummy", &g_vesk_waveout_driver},
        {"[dsnd:no]", nullptr, "dummy", &g_vesk_waveout_driver},
        {nullptr, nullptr, "no-such-driver", nullptr},
    };
    for (const Case &c : cases) {
        AudioScratch scratch;
        EXPECT_EQ(audio_child([&] {
                      scratch.use(c.options, c.sdl_driver);
                      if (c.no_dsound)
                          setenv("VESK_HOST_NO_DSOUND", c.no_dsound, 1);
                      AudioDevice *d = vesk_audio_open(nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, c.current);
                      if (!c.current) {
                          EXPECT_EQ(d, nullptr);
                          // Returning, rather than exiting, lets audio_child still turn a failed
                          // check into exit status 1. The ASSERT lines leave the body the same
                          // way.
                          return;
                      }
                      ASSERT_NE(d, nullptr);
                      // A second open leaves the first device current.
                      EXPECT_EQ(vesk_audio_open(nullptr), nullptr);
                      // The read-back open is refused too while a device is current.
                      EXPECT_EQ(vesk_audio_open_readback(nullptr, 88320, 690), nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, c.current);
                      unsigned char data[100];
                      // A ramp of ten steps from 128, the middle of unsigned 8-bit sound, up to
                      // 128 + 9 * 8 = 200.
                      for (int i = 0; i < 100; i++)
                          data[i] = (unsigned char)(128 + (i % 10) * 8);
                      Sound *s = vesk_sound_create(d, 100, data, 0);
                      ASSERT_NE(s, nullptr);
                      EXPECT_EQ(vesk_sound_set_loop(s, 1), 1);
                      EXPECT_EQ(vesk_sound_play(s), 1);
                      EXPECT_EQ(vesk_audio_update(d), 1);
                      // The sound goes before the device it was created on.
                      vesk_sound_free(s);
                      vesk_audio_close(d);
                      EXPECT_EQ(g_vesk_audio_driver, nullptr);
                      // Closed, it can open again.
                      d = vesk_audio_open(nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, c.current);
                      vesk_audio_close(d);
                  }),
                  0)
            << (c.options ? c.options : "") << " " << c.sdl_driver;
    }
}

// The game may close audio without the device it was given (its handle lost or
// never kept): the current driver's device is still released, sound device and all.
TEST(AudioFront, CloseWithoutTheDeviceReleasesIt)
{
    struct Case {
        const char *no_dsound;
        const AudioDriver *current;
    } cases[] = {
        {nullptr, &g_vesk_dsound_driver},
        {"1", &g_vesk_waveout_driver},
    };
    for (const Case &c : cases) {
        AudioScratch scratch;
        EXPECT_EQ(audio_child([&] {
                      scratch.use(nullptr, "dummy");
                      if (c.no_dsound)
                          setenv("VESK_HOST_NO_DSOUND", c.no_dsound, 1);
                      ASSERT_NE(vesk_audio_open(nullptr), nullptr);
                      ASSERT_EQ(g_vesk_audio_driver, c.current);
                      // Shows that SDL audio was running, so that the zero after the close is the
                      // work of the close.
                      ASSERT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
                      vesk_audio_close(nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, nullptr);
                      EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
                      AudioDevice *again = vesk_audio_open(nullptr);
                      EXPECT_NE(again, nullptr);
                      EXPECT_EQ(g_vesk_audio_driver, c.current);
                      // Closing with the right handle must shut SDL audio down just as closing
                      // with null did.
                      vesk_audio_close(again);
                      EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
                  }),
                  0)
            << (c.no_dsound ? "waveOut" : "DirectSound");
    }
}
