// The DirectSound driver over the host's buffer mixer (SDL's dummy device).
#include "platform/audio_driver.h"
#include "platform/dsound.h"
#include "platform/host/host_audio.h"
#include "platform/vesk.h"
#include "tests/platform/audio_test_util.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Drives the DirectSound driver on SDL's dummy device and then looks into the host buffers to see
// what really arrived there. The fixture opens a device before each test and closes it afterwards;
// the tests make sounds on it and free them before that close. The driver hands out Sound and
// AudioDevice pointers, which ds_of() and host() cast to the driver's own records. A sound keeps
// its bytes both in a block and in a host buffer, and the write test compares the two. The decibel
// table and the failing opens are tested without the fixture.
struct DsoundDevice : ::testing::Test {
    AudioDevice *device = nullptr;
    void SetUp() override
    {
        // SDL picks its audio driver from this variable when audio starts, so it has to be set
        // before the open.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        device = g_vesk_dsound_driver.open(nullptr);
        // A fatal failure in SetUp skips the test body, so the tests can use device without
        // checking it.
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override { g_vesk_dsound_driver.close(device); }
    Sound *create(int bytes, int rate, unsigned char fill = 128)
    {
        std::vector<unsigned char> data(bytes, fill);
        return g_vesk_dsound_driver.sound_create(device, bytes, data.data(), rate);
    }
    HostDsound *host() { return ((DsDevice *)device)->ds; }
};

// The cast holds only for sounds made by this driver.
DsSound *ds_of(Sound *s)
{
    return (DsSound *)s;
}

// Copies a sound's host buffer. Locking the whole length from offset 0 needs no wrap, so the first
// region holds everything and the second is not read. A failed lock gives an empty vector, which
// the callers' comparisons then report.
std::vector<unsigned char> buffer_bytes(DsSound *s)
{
    void *p1, *p2;
    uint32_t n1, n2;
    std::vector<unsigned char> bytes;
    if (!host_dsound_buffer_lock(s->buffer, 0, (uint32_t)s->block->length, &p1, &n1, &p2, &n2))
        return bytes;
    // The copy is made before the unlock because the locked pointers are only valid until then.
    bytes.assign((unsigned char *)p1, (unsigned char *)p1 + n1);
    host_dsound_buffer_unlock(s->buffer, p1, n1, p2, n2);
    return bytes;
}

} // namespace

TEST(Dsound, DecibelTable)
{
    // The table is filled here, before the entries are read directly below.
    vesk_dsound_db_setup();
    struct Case {
        // Values are hundredths of a decibel, 2000 * log10(index / 1024) cut toward zero: 512
        // gives -602.06, stored as -602. Index 0 has no logarithm and holds the floor of -10000.
        int index, value;
    } entries[] = {{0, -10000}, {1, -6020}, {2, -5418}, {256, -1204}, {511, -603}, {512, -602}, {1023, 0}, {1024, 0}};
    for (const Case &c : entries)
        EXPECT_EQ(g_vesk_dsound_db[c.index], c.value) << c.index;
    struct Level {
        // A level reaches the table in steps of 32: 32 lands on index 1 (-6020) and 16383 on index
        // 511 (-603). Levels at or below 0 give the floor, and those past 0x7fff give 0.
        int x, value;
    } levels[] = {{-1, -10000}, {0, -10000}, {0x7fff, 0}, {0x8000, 0}, {100000, 0}, {32, -6020}, {16383, -603}};
    for (const Level &l : levels)
        EXPECT_EQ(vesk_dsound_attenuation(l.x), l.value) << l.x;
}

TEST_F(DsoundDevice, VolumeAndPanBecomeDecibels)
{
    Sound *s = create(1000, 0);
    ASSERT_NE(s, nullptr);
    struct Case {
        // Pan also changes the expected volume. At full volume the centre reads -603 and a hard
        // pan 0. For pan 0x4000 the figures fit (0x7fff + 0x4000) / 2 = 24575, index 767, -250 for
        // the volume, and 0x7fff - 0x4000 = 16383, -603, for the quieter side, seen as a pan of
        // 603.
        int volume, pan, db_volume, db_pan;
    } cases[] = {
        {0x7fff, 0, -603, 0},      {0x7fff, 0x7fff, 0, 10000}, {0x7fff, -0x7fff, 0, -10000},
        {0x4000, 0, -1204, 0},     {0x7fff, 0x4000, -250, 603}, {0, 0, -10000, 0},
        {0x7fff, -0x8000, 0, -10000}, {40000, 0x7fff, 0, 10000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(g_vesk_dsound_driver.sound_set_pan(s, c.pan), 1);
        EXPECT_EQ(g_vesk_dsound_driver.sound_set_volume(s, c.volume), 1);
        // No case expects 1, so a getter that writes nothing is noticed.
        int volume = 1, pan = 1;
        ASSERT_TRUE(host_dsound_buffer_volume(ds_of(s)->buffer, &volume));
        ASSERT_TRUE(host_dsound_buffer_pan(ds_of(s)->buffer, &pan));
        EXPECT_EQ(volume, c.db_volume) << c.volume << " " << c.pan;
        EXPECT_EQ(pan, c.db_pan) << c.volume << " " << c.pan;
    }
    // The pan is stored clamped; the volume as given.
    g_vesk_dsound_driver.sound_set_pan(s, -0x8000);
    EXPECT_EQ(ds_of(s)->pan, -0x7fff);
    g_vesk_dsound_driver.sound_set_volume(s, 40000);
    EXPECT_EQ(ds_of(s)->volume, 40000);
    g_vesk_dsound_driver.sound_free(s);
}

TEST_F(DsoundDevice, OnlySoundsMadeAtRateZeroChangeRate)
{
    Sound *free_rate = create(1000, 0);
    Sound *fixed = create(1000, 44100);
    ASSERT_NE(free_rate, nullptr);
    ASSERT_NE(fixed, nullptr);
    int rate = 0;
    host_dsound_buffer_frequency(ds_of(free_rate)->buffer, &rate);
    // A sound made at rate 0 starts at 22050.
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(g_vesk_dsound_driver.sound_set_rate(free_rate, 30000), 1);
    host_dsound_buffer_frequency(ds_of(free_rate)->buffer, &rate);
    EXPECT_EQ(rate, 30000);
    // Past what the device takes: refused, the rate stays.
    EXPECT_EQ(g_vesk_dsound_driver.sound_set_rate(free_rate, 1000000), 0);
    host_dsound_buffer_frequency(ds_of(free_rate)->buffer, &rate);
    EXPECT_EQ(rate, 30000);
    // Even 44100, the rate the sound already has, is refused.
    for (int r : {22050, 44100, 100})
        EXPECT_EQ(g_vesk_dsound_driver.sound_set_rate(fixed, r), 0) << r;
    host_dsound_buffer_frequency(ds_of(fixed)->buffer, &rate);
    EXPECT_EQ(rate, 44100);
    g_vesk_dsound_driver.sound_free(free_rate);
    g_vesk_dsound_driver.sound_free(fixed);
}

TEST_F(DsoundDevice, WriteWrapsInBlockAndBuffer)
{
    Sound *s = create(32768, 0);
    ASSERT_NE(s, nullptr);
    unsigned char src[100];
    for (int i = 0; i < 100; i++)
        src[i] = (unsigned char)(i + 1);
    // Of the 100 bytes, 68 fit between 32700 and the end at 32768; the other 32 go to the front.
    EXPECT_EQ(g_vesk_dsound_driver.sound_write(s, 100, src, 32700), 1);
    std::vector<unsigned char> buffer = buffer_bytes(ds_of(s));
    ASSERT_EQ(buffer.size(), 32768u);
    // This pointer is used again after the second write, so it relies on the block staying at the
    // same address.
    const unsigned char *block = ds_of(s)->block->bytes;
    for (int k = 0; k < 68; k++) {
        EXPECT_EQ(block[32700 + k], src[k]) << k;
        EXPECT_EQ(buffer[32700 + k], src[k]) << k;
    }
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(block[k], src[68 + k]) << k;
        EXPECT_EQ(buffer[k], src[68 + k]) << k;
    }
    // The bytes next to the written range must keep the fill value: 32 follows the wrapped tail
    // and 32699 precedes the start.
    EXPECT_EQ(block[32], 128);
    EXPECT_EQ(buffer[32], 128);
    EXPECT_EQ(block[32699], 128);
    // More than the sound holds: only the last 32768 bytes, shifted on.
    std::vector<unsigned char> big(40000);
    // Adding i / 256 stops the pattern from repeating every 256 bytes, so data shifted by such a
    // step would show up.
    for (int i = 0; i < 40000; i++)
        big[i] = (unsigned char)(i * 13 + i / 256);
    // The first 40000 - 32768 = 7232 bytes are skipped and the start moves on by as much, from 100
    // to 7332.
    EXPECT_EQ(g_vesk_dsound_driver.sound_write(s, 40000, big.data(), 100), 1);
    // buffer is a copy taken before this write, so it has to be read again.
    buffer = buffer_bytes(ds_of(s));
    for (int k = 0; k < 32768; k++) {
        ASSERT_EQ(block[(7332 + k) % 32768], big[7232 + k]) << k;
        ASSERT_EQ(buffer[(7332 + k) % 32768], big[7232 + k]) << k;
    }
    g_vesk_dsound_driver.sound_free(s);
}

TEST_F(DsoundDevice, LostBufferIsRestoredAndRefilled)
{
    std::vector<unsigned char> tone(2000);
    // A square wave, ten bytes of 68 and then ten of 188, so a buffer refilled with a constant
    // would not match.
    for (int i = 0; i < 2000; i++)
        tone[i] = (unsigned char)(128 + ((i / 10) % 2 ? 60 : -60));
    Sound *s = g_vesk_dsound_driver.sound_create(device, 2000, tone.data(), 0);
    ASSERT_NE(s, nullptr);
    // Looping keeps the short sound from ending by itself, so only the loss can explain why it no
    // longer plays.
    g_vesk_dsound_driver.sound_set_loop(s, 1);
    EXPECT_EQ(g_vesk_dsound_driver.sound_play(s), 1);
    host_dsound_lose_buffers(host());
    EXPECT_FALSE(host_dsound_buffer_playing(ds_of(s)->buffer));
    // The play that notices the loss restores and refills, and stays silent.
    EXPECT_EQ(g_vesk_dsound_driver.sound_play(s), 0);
    EXPECT_FALSE(host_dsound_buffer_lost(ds_of(s)->buffer));
    EXPECT_EQ(buffer_bytes(ds_of(s)), tone);
    EXPECT_EQ(g_vesk_dsound_driver.sound_play(s), 1);
    EXPECT_TRUE(host_dsound_buffer_playing(ds_of(s)->buffer));

    // A write that finds the buffer lost brings it back with the new bytes in.
    host_dsound_lose_buffers(host());
    unsigned char patch[3] = {1, 2, 3};
    EXPECT_EQ(g_vesk_dsound_driver.sound_write(s, 3, patch, 1999), 1);
    // The expected bytes wrap in the same way: one fits at 1999, the last place, and two go to 0
    // and 1.
    memcpy(&tone[1999], patch, 1);
    memcpy(&tone[0], patch + 1, 2);
    EXPECT_EQ(buffer_bytes(ds_of(s)), tone);
    g_vesk_dsound_driver.sound_free(s);
}

TEST_F(DsoundDevice, PlayingMovesThePlayCursor)
{
    Sound *s = create(22050, 0, 200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_vesk_dsound_driver.sound_position(s), 0);
    g_vesk_dsound_driver.sound_set_loop(s, 1);
    EXPECT_EQ(g_vesk_dsound_driver.sound_play(s), 1);
    int position = 0;
    // The lambda stores each polled position, so the last one is still there for the comparison
    // after the restart.
    EXPECT_TRUE(wait_until([&] { return (position = g_vesk_dsound_driver.sound_position(s)) > 0; }));
    // Play starts from the first byte again.
    g_vesk_dsound_driver.sound_play(s);
    // The cursor may already have moved on after the restart, so the test asks only that it is no
    // further than before.
    EXPECT_LT(g_vesk_dsound_driver.sound_position(s), position + 1);
    g_vesk_dsound_driver.sound_free(s);
}

TEST(Dsound, OpenFailsWithoutTheBufferMixer)
{
    EXPECT_EQ(audio_child([] {
                  setenv("SDL_AUDIODRIVER", "dummy", 1);
                  setenv("VESK_HOST_NO_DSOUND", "1", 1);
                  EXPECT_EQ(g_vesk_dsound_driver.open(nullptr), nullptr);
                  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
                  // The switch is removed so that the next open can fail only because of the
                  // unknown SDL driver name.
                  unsetenv("VESK_HOST_NO_DSOUND");
                  EXPECT_EQ(g_vesk_dsound_driver.open(nullptr), nullptr);
                  EXPECT_EQ(g_vesk_dsound_driver.open_readback(nullptr, 88320, 690), nullptr);
              }),
              0);
}
