/*
 * Keeps one shared copy of each distinct string in a table searched from the start, and separately
 * builds new strings with one ending swapped for another.
 */
#include "files/services.h"

#include <cstdlib>
#include <cstring>

GrowArray g_interned_strings;

// The table keeps the returned pointer for later callers, so it must not be freed. Null is treated
// as empty text.
const char *string_intern(const char *text)
{
    if (!text)
        text = "";
    if (!g_interned_strings.data)
        grow_array_init(&g_interned_strings, (int)sizeof(char *));
    for (int i = 0; i < g_interned_strings.count; i++) {
        char *stored = ((char **)g_interned_strings.data)[i];
        if (strcmp(stored, text) == 0)
            return stored;
    }
    char *copy = xstrdup(text);
    grow_array_append(&g_interned_strings, &copy);
    return copy;
}

char *replace_suffix(const char *text, const char *suffix, const char *replacement)
{
    if (!text || !suffix || !replacement)
        return nullptr;
    size_t n = strlen(text), s = strlen(suffix), r = strlen(replacement);
    // The length test must come first, or text + n - s would point before the text.
    if (s > n || strcmp(text + n - s, suffix) != 0)
        return nullptr;
    char *result = (char *)xmalloc(n - s + r + 1);
    memcpy(result, text, n - s);
    memcpy(result + n - s, replacement, r + 1);
    return result;
}
