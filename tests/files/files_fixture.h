// Shared set-up of the file-layer tests: a home and a data folder of their
// own, archives and scrambled files made on the spot, streams over memory.
#pragma once

#include "files/scram.h"
#include "files/stream.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs body in a child (the file index and search folders are built once per
// process) and reports whether every check in it passed.
inline int in_child(const std::function<void()> &body)
{
    return run_in_child([&] {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

struct TestFolders {
    std::string root;
    std::string home; // search folder 0, ends in "/"
    std::string data; // search folder 1, ends in "/"
};

inline TestFolders test_folders_make(const char *tag)
{
    TestFolders f;
    f.root = temp_dir_make(tag);
    f.home = f.root + "/xdg/Korvale/";
    f.data = f.root + "/data/";
    shell_run("mkdir -p '" + f.home + "' '" + f.data + "'");
    return f;
}

// Points the search folders at f; call in the child before any file-layer call.
inline void test_folders_use(const TestFolders &f)
{
    setenv("XDG_DATA_HOME", (f.root + "/xdg").c_str(), 1);
    setenv("KV_HOME", f.data.c_str(), 1);
    unsetenv("VESK_LOGFILE");
}

inline void put_file(const std::string &path, const std::string &bytes)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        shell_run("mkdir -p '" + path.substr(0, slash) + "'");
    ASSERT_TRUE(file_write_all(path, bytes)) << path;
}

typedef std::vector<std::pair<std::string, std::string>> Members;

inline std::string saf_bytes(const Members &members)
{
    std::string header, data;
    for (const auto &m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        data += m.second;
    }
    return header + "-\n" + data;
}

inline std::string kvpack_path()
{
    return std::string(KV_BINARY_DIR) + "/tools/kvpack";
}

inline std::string test_key_path()
{
    return std::string(KV_SOURCE_DIR) + "/tools/kvpack/test_scramble_key.txt";
}

// The private exponent of the repository's test key pair, little-endian.
inline bool test_private_exponent(uint8_t out[64])
{
    std::string text = file_read_all(test_key_path());
    size_t at = text.find("\nprivate ");
    if (at == std::string::npos)
        return false;
    std::string hex = text.substr(at + 9, 128);
    for (int i = 0; i < 64; i++)
        out[63 - i] = (uint8_t)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
    return true;
}

// A scrambled header for key (32 bytes), length and marker.
inline std::string scram_header(const uint8_t key[32], uint32_t length, const char *marker = SCRAM_MARKER)
{
    uint8_t m[64] = {0}, d[64], c[64];
    for (int i = 0; i < 32; i++)
        m[i] = key[i] ^ SCRAM_KEY_MASK[i];
    for (int i = 0; i < 4; i++)
        m[SCRAM_LENGTH_OFFSET + i] = (uint8_t)(length >> (8 * i));
    memcpy(m + SCRAM_MARKER_OFFSET, marker, 6);
    if (!test_private_exponent(d) || !scram_modexp(m, d, 64, SCRAM_MODULUS, c))
        return std::string();
    return std::string((const char *)c, 64);
}

inline std::string hex_of(const uint8_t *bytes, size_t n)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

// A plain read stream over the given bytes (an unnamed temporary file).
inline Stream *memory_stream(const std::string &bytes)
{
    Stream *stream = (Stream *)calloc(1, sizeof(Stream));
    stream->file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream->file);
    rewind(stream->file);
    stream->limit = STREAM_NO_LIMIT;
    stream->pushed_back = -1;
    stream->read_pointer = stream->output;
    return stream;
}

inline std::string stream_read_all(Stream *stream)
{
    std::string out;
    char buffer[777];
    size_t got;
    while ((got = stream_read(stream, buffer, sizeof buffer)) > 0)
        out.append(buffer, got);
    return out;
}
