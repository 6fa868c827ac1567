// Engine-sound tests: "@" names opened from a folder of the test's own through a
// recording open, and a fake sound whose play position the test moves.
#pragma once

#include "files/services.h"
#include "files/stream.h"
#include "game/sound/engine_sound.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

struct SoundFolder {
    std::string dir; // ends in "/"
    std::vector<std::string> tries;
    std::vector<std::string> opened;
};
inline SoundFolder *g_sound_folder;

inline Stream *sound_folder_open(const char *name, const char *mode)
{
    g_sound_folder->tries.push_back(name);
    if (name[0] != '@')
        return nullptr;
    Stream *s = stream_open((g_sound_folder->dir + (name + 1)).c_str(), mode);
    if (s)
        g_sound_folder->opened.push_back(name);
    return s;
}

// Every line shown to the player since the ring was cleared, oldest first.
inline std::vector<std::string> sound_messages()
{
    std::vector<std::string> lines;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (g_message_ring[i][0])
            lines.push_back(g_message_ring[i]);
    return lines;
}

class EngineSoundFilesTest : public ::testing::Test {
protected:
    SoundFolder folder;
    std::string made; // the test's own folder; a test may point folder.dir elsewhere
    Stream *(*saved_open)(const char *, const char *) = nullptr;

    void SetUp() override
    {
        made = temp_dir_make("engine_sound");
        folder.dir = made + "/";
        g_sound_folder = &folder;
        saved_open = g_engine_sound_open;
        g_engine_sound_open = sound_folder_open;
        message_ring_clear();
    }

    void TearDown() override
    {
        g_engine_sound_open = saved_open;
        g_sound_folder = nullptr;
        message_ring_clear();
        temp_dir_remove(made);
    }

    // Writes a file under an "@" name ("@a/b" becomes dir/a/b).
    void put(const std::string &at_name, const std::string &bytes)
    {
        std::string path = folder.dir + at_name.substr(1);
        size_t slash = path.rfind('/');
        shell_run("mkdir -p '" + path.substr(0, slash) + "'");
        ASSERT_TRUE(file_write_all(path, bytes));
    }

    // Raw s16le samples.
    void put_samples(const std::string &at_name, const std::vector<int16_t> &values)
    {
        std::string bytes;
        for (int16_t v : values) {
            bytes.push_back((char)(v & 0xff));
            bytes.push_back((char)((v >> 8) & 0xff));
        }
        put(at_name, bytes);
    }

    // A sample of n values (n above any period used).
    void put_ramp(const std::string &at_name, int n = 64)
    {
        std::vector<int16_t> v;
        for (int i = 0; i < n; i++)
            v.push_back((int16_t)(i * 100));
        put_samples(at_name, v);
    }

    int opens_of(const std::string &name) const
    {
        int n = 0;
        for (const std::string &s : folder.opened)
            n += s == name;
        return n;
    }
};

// A sound that only records what the synthesis does to it.
struct FakeSound {
    int position = 0;
    unsigned char data[ENGINE_RING_SAMPLES];
    int writes = 0;
    int rate = -1, volume = -1, pan = -99999;
    std::vector<unsigned char> written; // every byte written, in order
    std::vector<int> write_positions;
};

inline FakeSound *fake_sound_of(Sound *s) { return (FakeSound *)(void *)s; }
inline int fake_position(Sound *s) { return fake_sound_of(s)->position; }
inline int fake_write(Sound *s, int bytes, const unsigned char *data, int position)
{
    FakeSound *f = fake_sound_of(s);
    f->writes++;
    f->write_positions.push_back(position);
    for (int i = 0; i < bytes; i++) {
        f->data[(position + i) & (ENGINE_RING_SAMPLES - 1)] = data[i];
        f->written.push_back(data[i]);
    }
    return 1;
}
inline int fake_set_rate(Sound *s, int v) { return fake_sound_of(s)->rate = v, 1; }
inline int fake_set_volume(Sound *s, int v) { return fake_sound_of(s)->volume = v, 1; }
inline int fake_set_pan(Sound *s, int v) { return fake_sound_of(s)->pan = v, 1; }
inline const EngineSoundOps FAKE_SOUND_OPS = {fake_position, fake_write, fake_set_rate, fake_set_volume,
                                               fake_set_pan};

// Swaps in the fake sound's calls for the life of the guard.
struct FakeSoundOpsGuard {
    const EngineSoundOps *saved = g_engine_sound_ops;
    FakeSoundOpsGuard() { g_engine_sound_ops = &FAKE_SOUND_OPS; }
    ~FakeSoundOpsGuard() { g_engine_sound_ops = saved; }
};

// An 8-bit unsigned mono WAV at the output rate.
inline bool wav_write_u8(const std::string &path, const std::vector<unsigned char> &samples)
{
    std::string b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back((char)((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back((char)(v & 0xff));
        b.push_back((char)(v >> 8));
    };
    b += "RIFF";
    u32(36 + (uint32_t)samples.size());
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(ENGINE_OUTPUT_RATE);
    u32(ENGINE_OUTPUT_RATE);
    u16(1);
    u16(8);
    b += "data";
    u32((uint32_t)samples.size());
    b.append((const char *)samples.data(), samples.size());
    return file_write_all(path, b);
}

// The lag in lo..hi with the strongest normalised autocorrelation of the
// bytes around their mean (over the first 0.2 s).
inline int autocorrelation_period(const std::vector<unsigned char> &bytes, int lo, int hi)
{
    std::vector<double> x(bytes.size());
    double mean = 0;
    for (unsigned char b : bytes)
        mean += b;
    mean /= (double)bytes.size();
    for (size_t i = 0; i < bytes.size(); i++)
        x[i] = bytes[i] - mean;
    int best = lo;
    double best_r = -2;
    for (int lag = lo; lag <= hi; lag++) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t i = 0; i < 8820 && i + lag < x.size(); i++) {
            s += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        double r = e0 > 0 && e1 > 0 ? s / sqrt(e0 * e1) : 0;
        if (r > best_r) {
            best_r = r;
            best = lag;
        }
    }
    return best;
}
