#include "tests/common/test_util.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

int run_in_child(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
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

std::string temp_dir_make(const char *tag)
{
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/kv-" + tag + "-XXXXXX";
    std::string buffer = pattern;
    char *made = mkdtemp(buffer.data());
    return made ? std::string(made) : std::string();
}

void temp_dir_remove(const std::string &path)
{
    if (path.size() > 8 && path.find("/kv-") != std::string::npos)
        shell_run("rm -rf '" + path + "'");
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

// Allocation failure is part of what the game handles (xmalloc's fatal path, a
// growable array that cannot grow): let the sanitizer's allocator return null
// instead of stopping the test.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
