/*
 * Decides which real folders names refer to and turns names into paths. The search folders are
 * worked out on the first call of search_folder and kept in a null-terminated table, which the
 * other functions reach only through that call. An "@" name is checked before it is joined to a
 * folder, so it cannot name a path above that folder by its text.
 */
#include "files/paths.h"
#include "platform/host/host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char *g_search_folders[SEARCH_FOLDERS_MAX + 1];
// -1 means not built yet; 0 is a valid result, with no folder found.
int g_search_folder_count = -1;

char *path_join(const char *a, const char *b)
{
    if (!a || !b)
        return nullptr;
    size_t na = strlen(a), nb = strlen(b);
    char *joined = (char *)malloc(na + nb + 1);
    if (!joined)
        return nullptr;
    memcpy(joined, a, na);
    memcpy(joined + na, b, nb + 1);
    // Compacts in place: out never gets ahead of in, so no unread character is overwritten. "a\"
    // and "/b" become "a/b".
    char *out = joined;
    for (const char *in = joined; *in; in++) {
        char ch = *in == '\\' ? '/' : *in;
        if (ch == '/' && out > joined && out[-1] == '/')
            continue;
        *out++ = ch;
    }
    *out = 0;
    return joined;
}

static void search_folders_build()
{
    // Set before anything is added, since the count is also the next free slot. The order is the
    // priority: the home folder comes first, but if it cannot be found the data folder becomes
    // folder 0.
    g_search_folder_count = 0;
    char folder[4096];
    if (host_local_appdata_folder(folder, sizeof folder)) {
        char *home = path_join(folder, "/Korvale/");
        if (home)
            g_search_folders[g_search_folder_count++] = home;
    }
    char *data = nullptr;
    const char *kv_home = getenv("KV_HOME");
    // An empty KV_HOME would make the root folder the data folder: take it as unset.
    if (kv_home && kv_home[0])
        data = path_join(kv_home, "/");
    // Without a usable KV_HOME the data folder is the one holding the executable, cut just after
    // its last slash.
    if (!data && host_executable_path(folder, sizeof folder)) {
        for (char *p = folder; *p; p++)
            if (*p == '\\')
                *p = '/';
        char *slash = strrchr(folder, '/');
        if (slash) {
            slash[1] = 0;
            data = path_join(folder, "/");
        }
    }
    if (data)
        g_search_folders[g_search_folder_count++] = data;
    g_search_folders[g_search_folder_count] = nullptr;
}

const char *search_folder(int i)
{
    if (g_search_folder_count < 0)
        search_folders_build();
    if (i < 0 || i >= g_search_folder_count)
        return nullptr;
    return g_search_folders[i];
}

void path_create_folders(const char *path)
{
    // Longer paths would not fit in copy with their NUL.
    if (!path || strlen(path) > 1023)
        return;
    char copy[1024];
    strcpy(copy, path);
    // Cuts the text at each slash in turn, so parents are made before their children. A last part
    // without a slash after it is not made: "a/b/c.txt" makes "a" and "a/b".
    for (char *p = copy; *p;) {
        if (*p != '/') {
            p++;
            continue;
        }
        // The leading slash of an absolute path has no name before it to create.
        if (p > copy) {
            *p = 0;
            host_make_folder(copy);
            *p = '/';
        }
        while (*p == '/')
            p++;
    }
}

void home_folder_show()
{
    const char *home = search_folder(0);
    if (!home)
        return;
    path_create_folders(home);
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", home);
    size_t n = strlen(folder);
    // Trailing slashes go, but a lone "/" stays the root folder.
    while (n > 1 && folder[n - 1] == '/')
        folder[--n] = 0;
    host_open_folder(folder);
}

int at_name_rest_is_safe(const char *rest)
{
    if (!rest)
        return 0;
    if (rest[0] == '/' || rest[0] == '\\')
        return 0;
    // A drive letter names an absolute path on the system these names come from.
    if (((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z')) && rest[1] == ':')
        return 0;
    const char *part = rest;
    for (const char *p = rest;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Only a whole component of two dots is refused: "a/../b" fails, while "a..b" and
            // "..." pass. The NUL ends a component too, so "a/.." is caught.
            if (p - part == 2 && part[0] == '.' && part[1] == '.')
                return 0;
            if (*p == 0)
                break;
            part = p + 1;
        }
    }
    return 1;
}

int name_to_path(const char *name, int folder, char *buffer, size_t size)
{
    if (!name || !buffer || size == 0)
        return 0;
    buffer[0] = 0;
    // Holds even when the caller's buffer is larger, so a path over PATH_NAME_MAX characters is
    // refused everywhere.
    if (size > PATH_NAME_MAX + 1)
        size = PATH_NAME_MAX + 1;
    int n;
    if (name[0] == '@') {
        if (!at_name_rest_is_safe(name + 1))
            return 0;
        const char *base = search_folder(folder);
        if (!base)
            return 0;
        n = snprintf(buffer, size, "%s%s", base, name + 1);
    } else {
        n = snprintf(buffer, size, "%s", name);
    }
    // A cut name would silently name a different, shorter path.
    if (n < 0 || (size_t)n >= size) {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int file_rename(const char *from, const char *to)
{
    char source[PATH_NAME_MAX + 1], target[PATH_NAME_MAX + 1];
    // Both "@" names resolve in search folder 0; the data folder is not tried.
    if (!name_to_path(from, 0, source, sizeof source) || !name_to_path(to, 0, target, sizeof target))
        return 0;
    // rename() replaces the target atomically; deleting it first would lose it
    // whenever the rename then fails.
    return rename(source, target) == 0;
}
