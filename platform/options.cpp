// Library options: items "[name:value]" in the VESK_OPTIONS environment text.
#include "platform/vesk_core.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The VESK_OPTIONS text as read at the first option asked for (a heap copy),
// kept for the run; null until then.
char *g_vesk_options;

static std::mutex g_vesk_options_lock;

static const char *options_text()
{
    std::lock_guard<std::mutex> hold(g_vesk_options_lock);
    if (!g_vesk_options) {
        const char *env = getenv("VESK_OPTIONS");
        g_vesk_options = strdup(env ? env : "");
        // Out of memory: no options this time, another try at the next.
        if (!g_vesk_options)
            return "";
    }
    return g_vesk_options;
}

// The text right after "[name:", or null when the option is not given.
static const char *option_value(const char *name)
{
    const char *options = options_text();
    char key[64 + 8];
    snprintf(key, sizeof key, "[%.60s:", name ? name : "");
    const char *at = strstr(options, key);
    return at ? at + strlen(key) : nullptr;
}

int vesk_option_bool(const char *name, int def)
{
    const char *value = option_value(name);
    if (!value)
        return def;
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0)
        return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0)
        return 0;
    vesk_log("unrecognized setting for %s\n", name);
    return def;
}

int vesk_option_int(const char *name, int def)
{
    const char *value = option_value(name);
    if (!value)
        return def;
    char *end = nullptr;
    long n = strtol(value, &end, 10);
    if (end == value) {
        vesk_log("unrecognized setting for %s\n", name);
        return def;
    }
    if (n > INT_MAX)
        n = INT_MAX;
    if (n < INT_MIN)
        n = INT_MIN;
    return (int)n;
}
