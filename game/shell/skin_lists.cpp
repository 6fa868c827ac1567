// The skin lists of the bike-setup choices, built from the file index: every
// texture whose base name starts with a prefix is one variant.
#include "files/file_index.h"
#include "game/shell/settings.h"

#include <cstdint>
#include <cstring>

// Each pair runs in parallel: entry i of the paths belongs to entry i of the names. After a build,
// entry 0 is a null path under the name "default".
GrowArray g_rider_skin_paths, g_rider_skin_names;
GrowArray g_helmet_skin_paths, g_helmet_skin_names;
GrowArray g_skin_paths, g_skin_names;
GrowArray g_wheel_skin_paths, g_wheel_skin_names;

static int ends_with(const char *text, size_t length, const char *suffix)
{
    size_t n = strlen(suffix);
    return length >= n && memcmp(text + length - n, suffix, n) == 0;
}

// Keeps the storage of an earlier build and resets only the count, so a list can be built again
// without being freed first.
static void list_restart(GrowArray *list)
{
    if (!list->data && !grow_array_init(list, (int)sizeof(const char *)))
        xmalloc_array(SIZE_MAX, 2); // the out-of-memory path: never returns
    list->count = 0;
}

static void list_add(GrowArray *list, const char *text)
{
    if (!grow_array_append(list, &text))
        xmalloc_array(SIZE_MAX, 2);
}

// Variants by name (then path), so the options do not follow the order in
// which folders happen to list their files; "default" stays first.
static void variants_sort(GrowArray *paths, GrowArray *names)
{
    const char **p = (const char **)paths->data, **n = (const char **)names->data;
    // Insertion sort from index 2: entry 0 is "default", and entry 1 alone is already in order.
    // Both arrays shift together to keep the pairs matched.
    for (int i = 2; i < names->count; i++) {
        const char *name = n[i], *path = p[i];
        int j = i;
        while (j > 1 && (strcmp(n[j - 1], name) > 0 || (strcmp(n[j - 1], name) == 0 && strcmp(p[j - 1], path) > 0))) {
            n[j] = n[j - 1];
            p[j] = p[j - 1];
            j--;
        }
        n[j] = name;
        p[j] = path;
    }
}

void skin_lists_build(GrowArray *paths, GrowArray *names, const char *prefix)
{
    list_restart(paths);
    list_restart(names);
    list_add(paths, nullptr);
    list_add(names, string_intern("default"));
    if (!prefix)
        return;
    size_t prefix_length = strlen(prefix);
    const char **all = file_index_names();
    for (int i = 0; all && all[i]; i++) {
        const char *name = all[i];
        size_t length = strlen(name);
        size_t kept; // the name without a trailing ".scram"
        // ".scram" is 6 characters, so both kinds of file keep a name that ends in ".png".
        if (ends_with(name, length, ".png.scram"))
            kept = length - 6;
        else if (ends_with(name, length, ".png"))
            kept = length;
        else
            continue;
        if (ends_with(name, kept, "_norm.png") || ends_with(name, kept, "_spec.png"))
            continue;
        const char *base = strrchr(name, '/');
        base = base ? base + 1 : name;
        size_t base_length = (size_t)(name + kept - base);
        // The 4 is ".png". With the prefix "wheels-" (7), "wheels-red.png" has 14 characters and
        // leaves 14 - 7 - 4 = 3 for "red".
        if (base_length < prefix_length + 4 || memcmp(base, prefix, prefix_length) != 0)
            continue;
        char text[1024];
        // Room for the leading '@' and the ending null; a longer name is left out, not cut short.
        if (kept + 2 > sizeof text)
            continue;
        text[0] = '@';
        memcpy(text + 1, name, kept);
        text[kept + 1] = 0;
        // Interned before the buffer is overwritten with the variant's name.
        const char *path = string_intern(text);
        size_t variant_length = base_length - prefix_length - 4;
        memcpy(text, base + prefix_length, variant_length);
        text[variant_length] = 0;
        list_add(paths, path);
        list_add(names, string_intern(text));
    }
    variants_sort(paths, names);
}

// The choice points into the list's own storage, so it has to be taken again after a rebuild:
// appending may move the array, and the count is copied here.
void skin_choice_take(ChoiceWidget *choice, const GrowArray *names)
{
    choice->options = (const char *const *)names->data;
    choice->count = names->count;
    choice->index = 0;
}

void skin_lists_free()
{
    GrowArray *lists[] = {&g_rider_skin_paths, &g_rider_skin_names, &g_helmet_skin_paths, &g_helmet_skin_names,
                          &g_skin_paths,       &g_skin_names,       &g_wheel_skin_paths,  &g_wheel_skin_names};
    for (GrowArray *list : lists)
        grow_array_free(list);
}
