// The names under a folder as they are now: the file index is built once, at
// start, so files written since (a demo just recorded) are found by listing
// the folder below every search folder again.
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

static bool name_before(const char *a, const char *b) { return file_name_compare(a, b) < 0; }

static int name_add(GrowArray *names, const char *prefix, const char *rest)
{
    size_t a = strlen(prefix), b = strlen(rest);
    char *name = (char *)malloc(a + b + 1);
    if (!name)
        return 0;
    memcpy(name, prefix, a);
    memcpy(name + a, rest, b + 1);
    if (!grow_array_append(names, &name)) {
        free(name);
        return 0;
    }
    return 1;
}

// The regular files directly in one search folder's folder of that prefix.
static void folder_files_add(GrowArray *names, const char *search, const char *prefix)
{
    size_t n = strlen(search) + strlen(prefix) + 1;
    char *folder = (char *)malloc(n);
    if (!folder)
        return;
    snprintf(folder, n, "%s%s", search, prefix);
    DIR *listing = opendir(folder);
    if (!listing) {
        free(folder);
        return;
    }
    for (struct dirent *item; (item = readdir(listing));) {
        if (item->d_name[0] == '.')
            continue;
        size_t m = strlen(folder) + strlen(item->d_name) + 2;
        char *full = (char *)malloc(m);
        if (!full)
            break;
        snprintf(full, m, "%s/%s", folder, item->d_name);
        struct stat status;
        if (stat(full, &status) == 0 && S_ISREG(status.st_mode))
            name_add(names, prefix, item->d_name);
        free(full);
    }
    closedir(listing);
    free(folder);
}

char **file_names_now(const char *prefix)
{
    GrowArray names;
    if (!prefix || !grow_array_init(&names, sizeof(char *)))
        return nullptr;
    size_t p = strlen(prefix);
    const char **indexed = file_index_names();
    for (int i = 0; indexed && indexed[i]; i++)
        if (strncmp(indexed[i], prefix, p) == 0)
            name_add(&names, "", indexed[i]);
    // Folders only: a prefix that would climb out of a search folder lists nothing new.
    if (p > 0 && prefix[p - 1] == '/' && at_name_rest_is_safe(prefix))
        for (int i = 0; search_folder(i); i++)
            folder_files_add(&names, search_folder(i), prefix);
    // Stable: of names equal apart from case the index's comes first, then
    // the search folders' in their order, as a reader would find them.
    std::stable_sort((char **)names.data, (char **)names.data + names.count, name_before);
    char **out = (char **)malloc(((size_t)names.count + 1) * sizeof(char *));
    if (!out) {
        for (int i = 0; i < names.count; i++)
            free(*(char **)grow_array_at(&names, i));
        grow_array_free(&names);
        return nullptr;
    }
    int kept = 0;
    for (int i = 0; i < names.count; i++) {
        char *name = *(char **)grow_array_at(&names, i);
        if (kept > 0 && file_name_compare(out[kept - 1], name) == 0) {
            free(name);
            continue;
        }
        out[kept++] = name;
    }
    out[kept] = nullptr;
    grow_array_free(&names);
    return out;
}

void file_names_free(char **names)
{
    for (int i = 0; names && names[i]; i++)
        free(names[i]);
    free(names);
}
