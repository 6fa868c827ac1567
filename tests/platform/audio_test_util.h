// Helpers of the audio tests.
#pragma once

#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <string>

// Runs body in a fresh child process (options, log and drivers start unset);
// the child's exit status is 0 only when none of its checks failed.
inline int audio_child(const std::function<void()> &body)
{
    return run_in_child([&] {
        body();
        if (::testing::Test::HasFailure())
            _exit(1);
    });
}

// A temporary folder with the log directed into it; removed with the object.
struct AudioScratch {
    std::string dir;
    std::string log;
    AudioScratch()
    {
        dir = temp_dir_make("audio");
        log = dir + "/log.txt";
    }
    ~AudioScratch() { temp_dir_remove(dir); }
    // Call in the child, before anything logs or reads an option.
    void use(const char *options, const char *sdl_driver)
    {
        setenv("VESK_LOGFILE", log.c_str(), 1);
        if (options)
            setenv("VESK_OPTIONS", options, 1);
        else
            unsetenv("VESK_OPTIONS");
        if (sdl_driver)
            setenv("SDL_AUDIODRIVER", sdl_driver, 1);
    }
    std::string log_text() const { return file_read_all(log); }
};

inline bool text_has(const std::string &text, const std::string &needle)
{
    return text.find(needle) != std::string::npos;
}
