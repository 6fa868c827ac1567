// The log: every line is written, committed, and the file closed and reopened,
// so a line is on disk even when the process dies right after it.
#include "platform/vesk_core.h"
#include "platform/host/host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

FILE *g_vesk_log_file;
int g_vesk_log_started;
char g_vesk_log_path[4096];
int g_vesk_log_flush = 1;

// Lines from the main, window and audio threads must not interleave; the
// lock is recursive because naming the log logs its first two lines.
static std::recursive_mutex g_vesk_log_lock;

static const char LOG_NAMING_PREFIX[] = "VESK_LOGFILE=";

static void log_write_line(const char *text)
{
    if (!g_vesk_log_file)
        return;
    int s, us;
    vesk_time(&s, &us);
    fprintf(g_vesk_log_file, "[%d:%02d:%02d.%02d] ", s / 3600, (s / 60) % 60, s % 60, us / 10000);
    fputs(text, g_vesk_log_file);
    if (g_vesk_log_flush)
        host_file_commit(g_vesk_log_file);
    fclose(g_vesk_log_file);
    g_vesk_log_file = fopen(g_vesk_log_path, "a");
}

static void log_start(const char *message)
{
    g_vesk_log_started = 1;
    const char *path = getenv("VESK_LOGFILE");
    const char *flags = getenv("VESK_LOGFILE_FLAGS");
    if (!path && strncmp(message, LOG_NAMING_PREFIX, sizeof LOG_NAMING_PREFIX - 1) == 0)
        path = message + sizeof LOG_NAMING_PREFIX - 1;
    if (!path)
        return;
    const char *mode = "w";
    if (strncmp(path, ">>", 2) == 0) {
        path += 2;
        mode = "a";
    } else if (path[0] == '>') {
        path += 1;
    }
    if (flags)
        mode = flags;
    // A path cut to fit the buffer would name another file: such a log stays closed.
    if (strlen(path) >= sizeof g_vesk_log_path)
        return;
    strcpy(g_vesk_log_path, path);
    g_vesk_log_file = fopen(g_vesk_log_path, mode);
    vesk_log("Logfile \"%s\" opened\n", g_vesk_log_path);
    vesk_log(VESK_BANNER "\n");
}

void vesk_log_close()
{
    std::lock_guard<std::recursive_mutex> hold(g_vesk_log_lock);
    g_vesk_log_started = 1;
    if (g_vesk_log_file)
        fclose(g_vesk_log_file);
    g_vesk_log_file = nullptr;
    g_vesk_log_path[0] = 0;
}

void vesk_log(const char *format, ...)
{
    if (!format) {
        vesk_log_close();
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(g_vesk_log_lock);

    char small[1024];
    char *text = small;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    if ((size_t)n >= sizeof small) {
        text = (char *)malloc((size_t)n + 1);
        if (text)
            vsnprintf(text, (size_t)n + 1, format, again);
    }
    va_end(again);
    if (!text)
        return;

    if (!g_vesk_log_started) {
        int naming = strncmp(text, LOG_NAMING_PREFIX, sizeof LOG_NAMING_PREFIX - 1) == 0;
        log_start(text);
        if (naming) {
            if (text != small)
                free(text);
            return;
        }
    }
    if (format[0] == 0x13) {
        if (strcmp(format + 1, "FLUSH") == 0)
            g_vesk_log_flush = 1;
        else if (strcmp(format + 1, "NOFLUSH") == 0)
            g_vesk_log_flush = 0;
    } else {
        log_write_line(text);
    }
    if (text != small)
        free(text);
}

void vesk_error(const char *text)
{
    vesk_log("Error: %s\n", text ? text : "");
}
