// Library options and the log. Both set themselves up once per process, so every
// case runs in a child of its own.
#include "platform/vesk_core.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

struct LogScratch {
    std::string dir;
    std::string path;
    LogScratch()
    {
        dir = temp_dir_make("log");
        path = dir + "/log.txt";
    }
    ~LogScratch() { temp_dir_remove(dir); }
};

// Runs body in a child with VESK_OPTIONS set and the log going to a fresh file;
// returns the child's status and fills log with what was written.
int options_child(const char *options, const std::function<int()> &body, std::string *log)
{
    LogScratch scratch;
    int status = run_in_child([&] {
        if (options)
            setenv("VESK_OPTIONS", options, 1);
        else
            unsetenv("VESK_OPTIONS");
        setenv("VESK_LOGFILE", scratch.path.c_str(), 1);
        unsetenv("VESK_LOGFILE_FLAGS");
        _exit(body());
    });
    *log = file_read_all(scratch.path);
    return status;
}

struct OptionCase {
    const char *options;
    const char *name;
    bool is_int;
    int def;
    int want;
    bool logs_unrecognized;
};

const OptionCase OPTION_CASES[] = {
    {nullptr, "dsnd", false, 1, 1, false},
    {nullptr, "sound-rate", true, 22050, 22050, false},
    {"[dsnd:maybe]", "dsnd", false, 1, 1, true},
    {"[dsnd:off]", "dsnd", false, 1, 0, false},
    {"[dsnd:OFF]", "dsnd", false, 1, 1, true},
    {"[dsnd:no]", "dsnd", false, 1, 0, false},
    {"[threaded:yes]", "threaded", false, 0, 1, false},
    {"[threaded:on]", "threaded", false, 0, 1, false},
    {"[threaded:yes", "threaded", false, 0, 0, true},
    {"[sound-rate:]", "sound-rate", true, 22050, 22050, true},
    {"[sound-rate: 44100]", "sound-rate", true, 22050, 44100, false},
    {"[sound-rate:44100x]", "sound-rate", true, 22050, 44100, false},
    {"[sound-rate:-12]", "sound-rate", true, 22050, -12, false},
    {"[sound-rate:11025][sound-rate:44100]", "sound-rate", true, 22050, 11025, false},
    {"[waveout:no][dsnd:yes]", "dsnd", false, 0, 1, false},
    {"xx[sound-mixahead:250]yy", "sound-mixahead", true, 125, 250, false},
    {"[sound-rate:99999999999999]", "sound-rate", true, 0, 2147483647, false},
};

TEST(Options, TableOfCases)
{
    for (const OptionCase &c : OPTION_CASES) {
        std::string log;
        int got = options_child(
            c.options,
            [&] { return (c.is_int ? vesk_option_int(c.name, c.def) : vesk_option_bool(c.name, c.def)) & 0xff; },
            &log);
        EXPECT_EQ(got, c.want & 0xff) << (c.options ? c.options : "(unset)") << " " << c.name;
        std::string line = std::string("unrecognized setting for ") + c.name + "\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.logs_unrecognized)
            << (c.options ? c.options : "(unset)") << "\n" << log;
    }
}

TEST(Options, UnsetLogsNothing)
{
    std::string log;
    options_child(nullptr, [] {
        vesk_option_bool("dsnd", 1);
        vesk_option_int("sound-rate", 22050);
        vesk_option_bool("threaded", 0);
        return 0;
    }, &log);
    // Nothing was logged, so the log never even started.
    EXPECT_EQ(log, "");
}

TEST(Options, ReadOnceForTheRun)
{
    std::string log;
    int got = options_child("[sound-rate:100]", [] {
        int first = vesk_option_int("sound-rate", 1);
        setenv("VESK_OPTIONS", "[sound-rate:200]", 1);
        return first == 100 && vesk_option_int("sound-rate", 1) == 100 ? 0 : 1;
    }, &log);
    EXPECT_EQ(got, 0);
}

// The lines of a log without their time prefixes; checks each prefix's form.
std::vector<std::string> log_lines(const std::string &log)
{
    static const std::regex prefix(R"(^\[\d+:\d\d:\d\d\.\d\d\] )");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size() - 1;
        std::string line = log.substr(start, end - start + 1);
        std::smatch m;
        EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
        lines.push_back(m.empty() ? line : line.substr(m.length(0)));
        start = end + 1;
    }
    return lines;
}

struct LogChild {
    const char *env_path_prefix; // null: VESK_LOGFILE unset; else prefix put before the path
    const char *flags;
};

// Runs body in a child with the log environment set up; returns the file's text.
std::string log_child(const LogChild &setup, const std::string &path, const std::function<void()> &body)
{
    run_in_child([&] {
        unsetenv("VESK_OPTIONS");
        if (setup.env_path_prefix)
            setenv("VESK_LOGFILE", (std::string(setup.env_path_prefix) + path).c_str(), 1);
        else
            unsetenv("VESK_LOGFILE");
        if (setup.flags)
            setenv("VESK_LOGFILE_FLAGS", setup.flags, 1);
        else
            unsetenv("VESK_LOGFILE_FLAGS");
        body();
    });
    return file_read_all(path);
}

TEST(Log, NamingMessageAppendsAndIsNotWritten)
{
    LogScratch s;
    file_write_all(s.path, "old line\n");
    std::string log = log_child({nullptr, nullptr}, s.path, [&] {
        vesk_log("VESK_LOGFILE=>>%s", s.path.c_str());
        vesk_log("hello %d\n", 42);
    });
    ASSERT_EQ(log.rfind("old line\n", 0), 0u) << log;
    std::vector<std::string> lines = log_lines(log.substr(9));
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_EQ(lines[0], "Logfile \"" + s.path + "\" opened\n");
    EXPECT_EQ(lines[1], "VESK 0.31\n");
    EXPECT_EQ(lines[2], "hello 42\n");
    EXPECT_EQ(log.find("VESK_LOGFILE="), std::string::npos);
}

TEST(Log, EnvironmentWinsOverNamingMessage)
{
    LogScratch s;
    std::string other = s.dir + "/other.txt";
    file_write_all(s.path, "to be overwritten\n");
    std::string log = log_child({"", nullptr}, s.path, [&] {
        vesk_log("VESK_LOGFILE=%s", other.c_str());
        vesk_log("line\n");
    });
    EXPECT_FALSE(file_exists(other));
    std::vector<std::string> lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_EQ(lines[2], "line\n");
}

TEST(Log, FlagsReplaceTheMode)
{
    LogScratch s;
    file_write_all(s.path, "kept\n");
    std::string log = log_child({">", "a"}, s.path, [&] { vesk_log("line\n"); });
    EXPECT_EQ(log.rfind("kept\n", 0), 0u) << log;
    EXPECT_NE(log.find("line\n"), std::string::npos);
}

TEST(Log, OrdinaryFirstMessageWithoutFileWritesNothing)
{
    LogScratch s;
    int status = run_in_child([&] {
        unsetenv("VESK_LOGFILE");
        unsetenv("VESK_LOGFILE_FLAGS");
        vesk_log("first\n");
        // Only the first message may name the file.
        vesk_log("VESK_LOGFILE=%s", s.path.c_str());
        vesk_log("third\n");
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(file_exists(s.path));
}

TEST(Log, ControlLinesAndClose)
{
    LogScratch s;
    std::string log = log_child({"", nullptr}, s.path, [&] {
        vesk_log("\x13NOFLUSH");
        vesk_log("a\n");
        vesk_log("\x13" "FLUSH");
        vesk_log("\x13whatever");
        vesk_error("bad thing");
        vesk_log(nullptr);
        vesk_log("after close\n");
    });
    std::vector<std::string> lines = log_lines(log);
    ASSERT_EQ(lines.size(), 4u) << log;
    EXPECT_EQ(lines[2], "a\n");
    EXPECT_EQ(lines[3], "Error: bad thing\n");
    EXPECT_EQ(log.find('\x13'), std::string::npos);
}

TEST(Log, LongLinesAreWrittenWhole)
{
    LogScratch s;
    std::string big(5000, 'x');
    std::string log = log_child({"", nullptr}, s.path, [&] { vesk_log("%s\n", big.c_str()); });
    EXPECT_NE(log.find(big + "\n"), std::string::npos);
}

TEST(Log, LinesFromThreadsDoNotInterleave)
{
    LogScratch s;
    std::string log = log_child({"", nullptr}, s.path, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; i++)
                    vesk_log("thread %d line %d %s\n", t, i, "................................");
            });
        for (std::thread &th : threads)
            th.join();
    });
    std::vector<std::string> lines = log_lines(log);
    EXPECT_EQ(lines.size(), 2u + 200u);
    static const std::regex whole(R"(^thread \d line \d+ \.{32}\n$)");
    for (size_t i = 2; i < lines.size(); i++)
        EXPECT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

TEST(Log, PrefixIsTheLibraryClock)
{
    LogScratch s;
    // Between the clock read before and after the child, however long it took.
    int before = 0, s0 = 0, us0 = 0;
    vesk_time(&before, &us0);
    std::string log = log_child({"", nullptr}, s.path, [&] { vesk_log("x\n"); });
    vesk_time(&s0, &us0);
    std::smatch m;
    std::string last = log.substr(log.rfind("\n[", log.size() - 2) + 1);
    ASSERT_TRUE(std::regex_search(last, m, std::regex(R"(^\[(\d+):(\d\d):(\d\d)\.(\d\d)\] x)"))) << last;
    int logged = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
    EXPECT_LE(logged, s0);
    EXPECT_GE(logged, before);
}

} // namespace
