/*
 * Checks the shared helpers: printed messages, sorting, string interning, suffix replacement,
 * random numbers, a growing array and checked allocation. Cases that touch the environment, the
 * message ring or the end of the process run in a child, so what they change does not reach the
 * next test. The parent judges such a child by its exit status or by the log and error files it
 * left in a temporary folder. The other cases call a helper directly and compare with a known
 * result or the standard library.
 */
#include "files/services.h"
#include "platform/open_devices.h"
#include "platform/vesk.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>
#include <string>
#include <unistd.h>

namespace {

// message_print logs every line: run in a child whose log goes to a file.
std::string with_log(const std::function<void()> &body)
{
    std::string dir = temp_dir_make("msg");
    std::string path = dir + "/log.txt";
    run_in_child([&] {
        setenv("VESK_LOGFILE", path.c_str(), 1);
        unsetenv("VESK_LOGFILE_FLAGS");
        body();
    });
    std::string log = file_read_all(path);
    temp_dir_remove(dir);
    // Drop the two opening lines and every time prefix.
    std::string out;
    size_t pos = 0;
    int line = 0;
    while (pos < log.size()) {
        // An entry ends at a newline followed by "[", the start of the next time prefix, so a
        // message with a newline of its own stays in one piece. The + 1 keeps that newline with
        // its entry.
        size_t end = log.find("\n[", pos);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string one = log.substr(pos, end - pos);
        size_t close = one.find("] ");
        if (line++ >= 2)
            out += one.substr(close + 2);
        pos = end;
    }
    return out;
}

TEST(MessagePrint, LogsWithExactlyOneNewlineAndResetAfterEscapes)
{
    std::string log = with_log([] {
        message_print("plain");
        message_print("ends\n");
        message_print("\033[31mred");
        message_print(std::string(200, 'z').c_str());
    });
    EXPECT_EQ(log, "plain\nends\n\033[31mred\033[0m\n" + std::string(200, 'z') + "\n");
}

// Each failed check ends the child with its own number, 1 to 5, so the status tells the parent
// which one broke.
TEST(MessagePrint, Ring)
{
    int status = run_in_child([] {
        unsetenv("VESK_LOGFILE");
        message_ring_clear();
        g_cfg_message_lines = 5;
        g_clock = 10.0;
        std::string long_text(200, 'q');
        message_print(long_text.c_str());
        // 200 characters are cut to 127, and a message printed at clock 10 lasts until 12, two
        // seconds later.
        if (strlen(g_message_ring[0]) != 127 || g_message_until != 12.0)
            _exit(1);
        message_print("with\nnewline\n");
        if (strcmp(g_message_ring[1], "with\nnewline\n") != 0)
            _exit(2);
        for (int i = 0; i < 4; i++)
            message_print("more");
        if (g_message_count != 5)
            _exit(3);
        message_ring_clear();
        message_print("first");
        for (int i = 1; i < 1000; i++)
            message_print("filler");
        // 1 + 999 messages fill slots 0 to 999, so the next slot wraps to 0 and the message after
        // that overwrites the oldest.
        if (g_message_next != 0)
            _exit(4);
        message_print("thousand and first");
        if (strcmp(g_message_ring[0], "thousand and first") != 0 || g_message_next != 1)
            _exit(5);
    });
    EXPECT_EQ(status, 0);
}

struct Keyed {
    int key;
    char tag;
};

int keyed_compare(const void *a, const void *b)
{
    return ((const Keyed *)a)->key - ((const Keyed *)b)->key;
}

int int_compare(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y;
}

// Pins the order of equal keys, which a stable sort would leave as BAC. The heap starts with A at
// its root, moves it to the last place, then moves C to the middle.
TEST(HeapSort, EqualKeysEndInTheHeapOrder)
{
    Keyed r[3] = {{2, 'A'}, {1, 'B'}, {2, 'C'}};
    heap_sort(r, 3, sizeof(Keyed), keyed_compare);
    EXPECT_EQ(std::string() + r[0].tag + r[1].tag + r[2].tag, "BCA");
}

TEST(HeapSort, SortsLikeTheLibrary)
{
    std::mt19937 rng(3);
    for (int n : {0, 1, 2, 3, 7, 16, 100, 1001}) {
        std::vector<int> v(n);
        for (int &x : v)
            x = (int)(rng() % 50) - 25;
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        heap_sort(v.data(), n, sizeof(int), int_compare);
        EXPECT_EQ(v, want) << n;
    }
}

// Two arrays with the same text must give one pointer, so interned strings can be compared by
// address. The 100 further strings show that an earlier pointer stays good as more are added.
TEST(StringIntern, SharesExactCopies)
{
    char a[] = "track", b[] = "track", c[] = "Track";
    const char *pa = string_intern(a);
    EXPECT_NE(pa, a);
    EXPECT_EQ(pa, string_intern(b));
    EXPECT_NE(pa, string_intern(c));
    EXPECT_STREQ(string_intern(c), "Track");
    for (int i = 0; i < 100; i++)
        string_intern(std::to_string(i).c_str());
    EXPECT_EQ(pa, string_intern("track"));
}

// The result is a new string that the caller frees. Null means that the text does not end in the
// suffix, with case respected; an empty result is still a string.
TEST(ReplaceSuffix, Cases)
{
    struct Case {
        const char *text, *suffix, *replacement, *want;
    } cases[] = {
        {"bike.png", ".png", "_norm.png", "bike_norm.png"},
        {"bike.png", ".jpg", "_norm.png", nullptr},
        {"g", ".png", "x", nullptr},
        {".png", ".png", "", ""},
        {"bike.PNG", ".png", "x", nullptr},
        {"a.png.png", ".png", "", "a.png"},
    };
    for (const Case &c : cases) {
        char *got = replace_suffix(c.text, c.suffix, c.replacement);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.text;
        } else {
            ASSERT_NE(got, nullptr) << c.text;
            EXPECT_STREQ(got, c.want);
        }
        free(got);
    }
}

TEST(MersenneTwister, MatchesThePublishedGenerator)
{
    for (uint32_t seed : {0u, 1u, 5489u, 123456789u, 0xFFFFFFFFu}) {
        std::mt19937 reference(seed);
        mt_seed(seed);
        // An index of 624 marks the whole state as used, so the first draw has to generate a new
        // block. The 2000 draws below pass through four blocks.
        EXPECT_EQ(g_mt.index, 624);
        for (int i = 0; i < 2000; i++)
            ASSERT_EQ(mt_next(), (uint32_t)reference()) << "seed " << seed << " output " << i;
    }
    // Reseeding restarts the sequence.
    mt_seed(42);
    uint32_t first = mt_next();
    mt_next();
    mt_seed(42);
    EXPECT_EQ(mt_next(), first);
}

TEST(GrowArray, InitAndAt)
{
    GrowArray a;
    ASSERT_EQ(grow_array_init(&a, sizeof(double)), 1);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(grow_array_at(&a, 0), nullptr);
    for (int i = 0; i < 40; i++) {
        double d = i * 0.5;
        ASSERT_EQ(grow_array_append(&a, &d), 1);
    }
    // 40 elements outgrow 16 and then 32, so the capacity ends at 64. Reading is bounded by the
    // number of elements, not the capacity: index 40 gives null.
    EXPECT_EQ(a.capacity, 64);
    EXPECT_EQ(*(double *)grow_array_at(&a, 39), 19.5);
    EXPECT_EQ(grow_array_at(&a, 40), nullptr);
    EXPECT_EQ(grow_array_at(&a, -1), nullptr);
    grow_array_free(&a);
}

// malloc(0) is allowed to return null, which a plain null check would take for lack of memory.
TEST(Xmalloc, ZeroBytesIsNotAFailure)
{
    void *p = xmalloc(0);
    EXPECT_NE(p, nullptr);
    free(p);
}

TEST(Xmalloc, FailureClosesAndExitsWithStatusOne)
{
    std::string dir = temp_dir_make("oom");
    std::string err = dir + "/stderr";
    int status = run_in_child([&] {
        freopen(err.c_str(), "w", stderr);
        setenv("VESK_HOST_NO_DIALOGS", "1", 1);
        // A request for 2 to the power 62 bytes cannot be met. The call must not return; status 99
        // would mean that it did.
        xmalloc((size_t)1 << 62);
        _exit(99);
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(file_read_all(err).find("Error: Out of virtual memory"), std::string::npos) << file_read_all(err);
    temp_dir_remove(dir);
}

TEST(Xmalloc, FailureClosesAudioBeforeTheWindow)
{
    const char *display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "needs a display";
    std::string dir = temp_dir_make("oomw");
    std::string log = dir + "/log.txt";
    int status = run_in_child([&] {
        freopen((dir + "/stderr").c_str(), "w", stderr);
        setenv("VESK_HOST_NO_DIALOGS", "1", 1);
        setenv("VESK_LOGFILE", log.c_str(), 1);
        // waveOut logs the end of its thread when it closes, which shows the order.
        setenv("VESK_OPTIONS", "[dsnd:no]", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        g_window = vesk_gl_window_open("oom", 320, 240, 24, 0, 16, 0, 0);
        g_audio = vesk_audio_open(g_window);
        if (!g_window || !g_audio)
            _exit(50);
        vesk_log("-- out of memory now\n");
        xmalloc((size_t)1 << 62);
        _exit(99);
    });
    ASSERT_EQ(status, 1) << file_read_all(log);
    std::string text = file_read_all(log);
    // Searching from the mark skips what the log says about the opening of window and audio. The
    // two positions then give the order of closing.
    size_t mark = text.find("-- out of memory now");
    size_t audio = text.find("Audio thread end", mark);
    size_t window = text.find("Deleting OpenGL context", mark);
    ASSERT_NE(mark, std::string::npos) << text;
    ASSERT_NE(audio, std::string::npos) << text;
    ASSERT_NE(window, std::string::npos) << text;
    EXPECT_LT(audio, window);
    temp_dir_remove(dir);
}

} // namespace
