/*
 * Answers the program's system needs on Linux: flushing files to disk, finding and opening
 * folders, reading the memory size and setting signal handling. Each function stands alone and
 * keeps no state between calls. Failure is reported as 0, and the path functions leave an empty
 * string when the result does not fit.
 */
#include "platform/host/host.h"

#include <SDL.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

int host_file_commit(FILE *file)
{
    if (!file)
        return 0;
    // The stdio buffer has to reach the kernel first, since fdatasync writes out only what the
    // kernel already holds.
    if (fflush(file) != 0)
        return 0;
    return fdatasync(fileno(file)) == 0;
}

int host_local_appdata_folder(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const char *xdg = getenv("XDG_DATA_HOME");
    int n;
    // A relative XDG_DATA_HOME is ignored in favour of HOME.
    if (xdg && xdg[0] == '/') {
        n = snprintf(buffer, size, "%s", xdg);
    } else {
        const char *home = getenv("HOME");
        if (!home || !home[0])
            return 0;
        n = snprintf(buffer, size, "%s/.local/share", home);
    }
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int host_executable_path(char *buffer, size_t size)
{
    if (!buffer || size < 2)
        return 0;
    ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    // readlink neither terminates the string nor reports a cut, so a completely filled buffer
    // counts as too small.
    if (n <= 0 || (size_t)n >= size - 1) {
        buffer[0] = 0;
        return 0;
    }
    buffer[n] = 0;
    return 1;
}

static int url_char_is_plain(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

int host_open_folder(const char *path)
{
    if (!path || path[0] != '/')
        return 0;
    // A file URL with every other byte percent-encoded: the path never reaches a shell.
    std::string url = "file://";
    static const char hex[] = "0123456789ABCDEF";
    for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
        if (url_char_is_plain(*p)) {
            url += (char)*p;
        } else {
            // A space, 0x20, becomes %20.
            url += '%';
            url += hex[*p >> 4];
            url += hex[*p & 15];
        }
    }
    return SDL_OpenURL(url.c_str()) == 0;
}

// Returns 0 for a folder that already exists too, and does not create missing parents.
int host_make_folder(const char *path)
{
    return mkdir(path, 0777) == 0;
}

uint64_t host_physical_memory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    return (uint64_t)pages * (uint64_t)page_size;
}

int host_set_working_set(size_t, size_t)
{
    return 0;
}

void host_ignore_broken_pipe()
{
    signal(SIGPIPE, SIG_IGN);
}
