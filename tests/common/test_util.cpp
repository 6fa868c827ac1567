#include "tests/common/test_util.h"

#include "platform/vesk_core.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

extern int g_vesk_log_started;
extern char *g_vesk_options;

// What the platform library sets up once per process and children are meant to
// find unset: tests before them in the same program may have started the log
// (with no file) or read the options.
static void process_once_state_forget()
{
    vesk_log_close();
    g_vesk_log_started = 0;
    free(g_vesk_options);
    g_vesk_options = nullptr;
}

int run_in_child(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        process_once_state_forget();
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// The folders temp_dir_make made and temp_dir_remove has not removed yet. A
// forked child inherits the list: what its parent made is the test's own too.
static std::set<std::string> g_temp_dirs_made;

std::string temp_dir_make(const char *tag)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/kv-" + tag + "-XXXXXX";
    std::string buffer = pattern;
    char *made = mkdtemp(buffer.data());
    if (!made)
        return std::string();
    g_temp_dirs_made.insert(made);
    return made;
}

// Only a folder temp_dir_make made is removed: any other path, however it is
// named (a build folder, a data folder, the home folder), is a fault of the
// test that hands it over.
void temp_dir_remove(const std::string &path)
{
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    auto found = g_temp_dirs_made.find(dir);
    if (found == g_temp_dirs_made.end()) {
        ADD_FAILURE() << "temp_dir_remove: '" << path << "' is not a folder temp_dir_make made; not removed";
        return;
    }
    g_temp_dirs_made.erase(found);
    shell_run("rm -rf '" + dir + "'");
}

std::string file_read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_write_all(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int shell_run(const std::string &command)
{
    int status = system(command.c_str());
    if (status < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool tool_available(const char *name)
{
    return shell_run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

bool wait_until(const std::function<bool()> &done, double seconds)
{
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (done())
            return true;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9 > seconds)
            return done();
        struct timespec step = {0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

// Allocation failure is part of what the game handles (xmalloc's fatal path, a
// growable array that cannot grow): let the sanitizer's allocator return null
// instead of stopping the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

bool private_display_open(PrivateDisplay *display)
{
    if (!tool_available("Xvfb"))
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        char fd_text[16];
        snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts connections.
    char number[32] = {0};
    size_t got = 0;
    while (got < sizeof number - 1) {
        ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
        if (n <= 0 || memchr(number, '\n', got + n))
            break;
        got += (size_t)n;
    }
    close(fds[0]);
    if (!number[0] || number[0] < '0' || number[0] > '9') {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    const char *old = getenv("DISPLAY");
    display->had_display = old != nullptr;
    display->old_display = old ? old : "";
    display->pid = (int)pid;
    std::string name = ":" + std::string(number, strcspn(number, "\n"));
    setenv("DISPLAY", name.c_str(), 1);
    return true;
}

void private_display_close(PrivateDisplay *display)
{
    if (display->pid <= 0)
        return;
    kill(display->pid, SIGTERM);
    waitpid(display->pid, nullptr, 0);
    display->pid = 0;
    if (display->had_display)
        setenv("DISPLAY", display->old_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

PrivateDisplay::~PrivateDisplay()
{
    private_display_close(this);
}

void log_restart(const std::string &path)
{
    vesk_log_close();
    if (path.empty())
        return;
    g_vesk_log_started = 0;
    const char *old = getenv("VESK_LOGFILE");
    std::string saved = old ? old : "";
    setenv("VESK_LOGFILE", path.c_str(), 1);
    // The first line opens the file.
    vesk_log("Log restarted for a test\n");
    if (old)
        setenv("VESK_LOGFILE", saved.c_str(), 1);
    else
        unsetenv("VESK_LOGFILE");
}
