// Helpers shared by every test program.
#pragma once

#include <functional>
#include <string>

// Runs body in a forked child and returns its exit status (or 128 + signal).
// Tests of state that the game sets up once per process (options, log, search
// folders) run their body this way so every case starts fresh: the child starts
// with the log not yet started and the options not yet read, whatever the tests
// before it did in this process.
int run_in_child(const std::function<void()> &body);

// A new empty folder under the system's temporary folder; removed by temp_dir_remove.
std::string temp_dir_make(const char *tag);
// Removes a folder temp_dir_make made in this process (trailing slashes aside);
// any other path fails the test and is left alone.
void temp_dir_remove(const std::string &path);

std::string file_read_all(const std::string &path);
bool file_write_all(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

// Runs a shell command (only for fixed test commands and reference tools), returns its exit status.
int shell_run(const std::string &command);
// True when the named program is on PATH.
bool tool_available(const char *name);

// Asks done every 10 ms until it says yes or `seconds` have passed on the
// monotonic clock; done's last answer. Tests wait on what they expect this way,
// never for a fixed time, so a loaded machine only makes them slower.
bool wait_until(const std::function<bool()> &done, double seconds = 20);

// A virtual X server of the test's own (Xvfb on a free display number), named
// in DISPLAY until closed; the old DISPLAY comes back on close.
struct PrivateDisplay {
    int pid = 0;
    std::string old_display;
    bool had_display = false;
    ~PrivateDisplay();
};
bool private_display_open(PrivateDisplay *display);
void private_display_close(PrivateDisplay *display);

// Points the log at a new file, as at the first line of a fresh run (the log is
// opened once per process, so tests that read it start it again); an empty path
// leaves it closed. The old log stays closed afterwards.
void log_restart(const std::string &path);
