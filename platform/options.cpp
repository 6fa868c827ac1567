// Library options: items "[name:value]" in the VESK_OPTIONS environment text.
#include "platform/vesk_core.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

char *g_vesk_options;

static std::once_flag g_vesk_options_once;

static void options_read()
{
    const char *env = getenv("VESK_OPTIONS");
    g_vesk_options = strdup(env ? env : "");
    if (!g_vesk_options)
        g_vesk_options = (char *)"";
}

// The text right after "[name:", or null when the option is not given.
static const char *option_value(const char *name)
{
    std::call_once(g_vesk_options_once, options_read);
    char key[64 + 8];
    snprintf(key, sizeof key, "[%.60s:", name ? name : "");
    return strstr(g_vesk_options, key) ? strstr(g_vesk_options, key) + strlen(key) : nullptr;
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
