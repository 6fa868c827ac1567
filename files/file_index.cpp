/*
 * Builds one sorted, case-insensitive table of the files in the search folders and of the members
 * of the .saf archives found there, then answers name lookups from it. The build walks the
 * folders, sorts, reads each archive's header to append its members, sorts again and derives a
 * list of names without duplicates. Every entry carries a source number, and equal names are
 * ordered by it, so the lowest source wins a lookup. The tables are globals filled once.
 * file_index_find searches them as they stand, so the build must come first, while
 * file_index_names triggers it itself.
 */
#include "files/file_index.h"
#include "files/services.h"
#include "files/paths.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

GrowArray g_file_index;
// Null-terminated; the strings belong to the index entries and are not copies.
const char **g_file_names;
int g_file_index_built;

static int lower(int ch)
{
    // The cast makes bytes from 0x80 up negative whether or not plain char is signed, so the sort
    // order is the same on every platform.
    ch = (signed char)ch;
    return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
}

int file_name_compare(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = lower(*a), cb = lower(*b);
        // The terminator takes part as 0, so "ab" against "abc" gives 0 - 'c' and the shorter name
        // sorts first.
        if (ca != cb || !*a || !*b)
            return ca - cb;
    }
}

int file_index_compare(const void *a, const void *b)
{
    const FileIndexEntry *ea = (const FileIndexEntry *)a, *eb = (const FileIndexEntry *)b;
    int c = file_name_compare(ea->name, eb->name);
    if (c)
        return c;
    // file_index_find relies on this tie-break to return the entry with the lowest source.
    return ea->source - eb->source;
}

static FileIndexEntry *entry_at(int i)
{
    return (FileIndexEntry *)grow_array_at(&g_file_index, i);
}

// Compacts a fresh copy in place, which works because out never gets ahead of in: "a//b///c"
// becomes "a/b/c". The caller owns the result.
static char *collapse_slashes(const char *text)
{
    char *copy = xstrdup(text);
    char *out = copy;
    for (const char *in = copy; *in; in++) {
        if (*in == '/' && out > copy && out[-1] == '/')
            continue;
        *out++ = *in;
    }
    *out = 0;
    return copy;
}

// One header line into line (without its line feed): its length with the line
// feed, or -1 when the line has none (too long, or the end of the file).
static int archive_line(FILE *file, char *line, int *text_length)
{
    int n = 0;
    for (;;) {
        int ch = getc(file);
        if (ch == EOF)
            return -1;
        if (ch == '\n')
            break;
        if (n >= ARCHIVE_LINE_MAX - 1)
            return -1;
        line[n++] = (char)ch;
    }
    line[n] = 0;
    *text_length = n;
    return n + 1;
}

// The header is text lines of a size, one separator and a name, closed by a line "-"; the members'
// bytes follow in the same order. Entries own their names but share the path pointer, which must
// outlive the index. On failure the entries added here are removed again and 0 is returned.
int archive_read_header(FILE *file, int64_t file_size, const char *path, int source, GrowArray *index)
{
    int first = index->count;
    int64_t header_length = 0;
    char line[ARCHIVE_LINE_MAX + 1];
    int ok = 0, full = 0, lines = 0;
    for (;;) {
        int text_length;
        lines++;
        int length = archive_line(file, line, &text_length);
        if (length < 0) {
            vesk_log("Archive \"%s\": header line %d is longer than %d bytes or has no end\n", path,
                     lines, ARCHIVE_LINE_MAX);
            break;
        }
        header_length += length;
        if (strcmp(line, "-") == 0) {
            ok = 1;
            break;
        }
        char *end;
        long size = strtol(line, &end, 10);
        // A size must be a count that fits an int; where it ends is checked below.
        if (end == line || size < 0 || size > INT_MAX) {
            vesk_log("Archive \"%s\": header line %d holds no size\n", path, lines);
            break;
        }
        const char *name = end;
        if (*name)
            name++; // exactly one separator
        if (index->count >= FILE_INDEX_MAX_ENTRIES) {
            if (!full++)
                vesk_log("Archive \"%s\": the index holds %d files, members past them are left out\n", path,
                         FILE_INDEX_MAX_ENTRIES);
            // Reading goes on to the "-" line, because the offsets depend on the length of the
            // whole header.
            continue;
        }
        FileIndexEntry entry = {path, collapse_slashes(name), 0, (int)size, source};
        if (!grow_array_append(index, &entry))
            free((void *)entry.name);
    }
    if (ok) {
        // Offsets count from the start of the archive. Lines "10 a.txt", "5 b.txt" and "-" take 9
        // + 8 + 2 = 19 bytes, so the members start at 19 and 29 and the file needs at least 34
        // bytes. The 64-bit sum cannot wrap before the range check.
        int64_t offset = header_length;
        for (int i = first; i < index->count; i++) {
            FileIndexEntry *entry = (FileIndexEntry *)grow_array_at(index, i);
            // Members must lie inside the archive and have offsets an int can hold.
            if (offset + entry->size > file_size || offset > INT_MAX) {
                vesk_log("Archive \"%s\": member %s runs past the end of the archive\n", path, entry->name);
                ok = 0;
                break;
            }
            entry->offset = (int)offset;
            offset += entry->size;
        }
    }
    if (!ok) {
        for (int i = first; i < index->count; i++)
            free((void *)((FileIndexEntry *)grow_array_at(index, i))->name);
        index->count = first;
        return 0;
    }
    return 1;
}

// base_length is how many leading characters of the full path to drop for the name: with "data/"
// and 5, "data/tracks/a.txt" is indexed as "tracks/a.txt". A subfolder that fails is only logged
// and does not change this folder's result.
static int add_folder(const char *folder, int base_length, int source, int depth)
{
    DIR *listing = opendir(folder);
    if (!listing)
        return 0;
    // Take every name first, then look at them by index: the count is fixed
    // before the walk whatever happens to the folder meanwhile.
    GrowArray names;
    if (!grow_array_init(&names, sizeof(char *))) {
        closedir(listing);
        return 0;
    }
    for (struct dirent *item; (item = readdir(listing));) {
        if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
            continue;
        char *copy = xstrdup(item->d_name);
        if (!grow_array_append(&names, &copy))
            free(copy);
    }
    // Closed before descending, so nested folders do not each hold a directory handle open.
    closedir(listing);

    size_t folder_length = strlen(folder);
    // Trailing slashes go so that the join below adds exactly one; "/" becomes empty and still
    // yields "/name".
    while (folder_length > 0 && folder[folder_length - 1] == '/')
        folder_length--;
    int result = 1;
    int count = names.count;
    for (int i = 0; i < count; i++) {
        char *listed = *(char **)grow_array_at(&names, i);
        size_t listed_length = strlen(listed);
        char *full = (char *)malloc(folder_length + 1 + listed_length + 1);
        if (!full) {
            result = 0;
            break;
        }
        memcpy(full, folder, folder_length);
        full[folder_length] = '/';
        memcpy(full + folder_length + 1, listed, listed_length + 1);
        struct stat link_status, status;
        // lstat shows whether the item itself is a link, stat what it leads to. A dangling link
        // fails the second call and is skipped.
        if (lstat(full, &link_status) != 0 || stat(full, &status) != 0) {
            free(full);
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            // A link to a folder could lead back to a parent and recurse without end.
            if (!S_ISLNK(link_status.st_mode) && depth < FILE_INDEX_MAX_DEPTH) {
                vesk_log("Listing directory \"%s\"\n", full);
                int listed_ok = add_folder(full, base_length, source, depth + 1);
                vesk_log("%s \"%s\"\n", listed_ok ? "Successfully listed" : "Failure listing", full);
            }
            free(full);
        } else if (S_ISREG(status.st_mode) && (size_t)base_length <= strlen(full)) {
            int size = status.st_size > INT_MAX ? INT_MAX : (int)status.st_size;
            // The name points into the path's allocation, so one block serves both and passes to
            // the index when the append succeeds.
            FileIndexEntry entry = {full, full + base_length, 0, size, source};
            if (!grow_array_append(&g_file_index, &entry))
                free(full);
        } else {
            free(full);
        }
    }
    for (int i = 0; i < names.count; i++)
        free(*(char **)grow_array_at(&names, i));
    grow_array_free(&names);
    return result;
}

int file_index_add_folder(const char *folder, int base_length, int source)
{
    return add_folder(folder, base_length, source, 0);
}

static int ends_with_saf(const char *name)
{
    size_t n = strlen(name);
    // A bare ".saf" with nothing before the dot does not count as an archive.
    if (n < 5)
        return 0;
    const char *tail = name + n - 4;
    return tail[0] == '.' && lower(tail[1]) == 's' && lower(tail[2]) == 'a' && lower(tail[3]) == 'f';
}

int file_index_build()
{
    if (g_file_index_built)
        return 1;
    g_file_index_built = 1;
    vesk_log("Creating file index\n");
    grow_array_init(&g_file_index, sizeof(FileIndexEntry));
    int folders = 0;
    for (int i = 0; search_folder(i); i++) {
        const char *folder = search_folder(i);
        vesk_log("Listing directory \"%s\"\n", folder);
        int ok = file_index_add_folder(folder, (int)strlen(folder), i);
        vesk_log("%s \"%s\"\n", ok ? "Successfully listed" : "Failure listing", folder);
        folders++;
    }
    // Sorting here numbers the archives in name order instead of the order in which the folders
    // happened to list them.
    heap_sort(g_file_index.data, g_file_index.count, sizeof(FileIndexEntry), file_index_compare);

    int ordinal = 0;
    // Archive members are appended to this same array, so the count is fixed first; a member that
    // itself ends in .saf is not opened.
    int existing = g_file_index.count;
    for (int i = 0; i < existing; i++) {
        FileIndexEntry *entry = entry_at(i);
        if (!ends_with_saf(entry->name))
            continue;
        // Taken out of the entry because appending members may move the array, while the string
        // itself stays put.
        const char *path = entry->path;
        // Archives are numbered after all folders: with 2 folders the third archive gets 2 + 2 =
        // 4. A loose file therefore wins over an archive member of the same name.
        int source = folders + ordinal++;
        vesk_log("Processing archive \"%s\"\n", path);
        FILE *file = fopen(path, "rb");
        int ok = 0;
        if (file) {
            struct stat status;
            if (fstat(fileno(file), &status) == 0)
                ok = archive_read_header(file, (int64_t)status.st_size, path, source, &g_file_index);
            fclose(file);
        }
        vesk_log(ok ? "Success\n" : "Failure\n");
    }
    heap_sort(g_file_index.data, g_file_index.count, sizeof(FileIndexEntry), file_index_compare);

    g_file_names = (const char **)malloc(((size_t)g_file_index.count + 1) * sizeof(char *));
    if (!g_file_names)
        return 0;
    int listed = 0;
    for (int i = 0; i < g_file_index.count; i++) {
        const char *name = entry_at(i)->name;
        // Equal names are adjacent after the sort, so comparing with the last one kept is enough;
        // the spelling from the lowest source stays.
        if (listed > 0 && file_name_compare(g_file_names[listed - 1], name) == 0)
            continue;
        g_file_names[listed++] = name;
    }
    g_file_names[listed] = nullptr;
    return 1;
}

// Binary search for the first entry not below name, so among duplicates it lands on the lowest
// source. Returns -1 for a null or unknown name.
int file_index_find(const char *name)
{
    if (!name)
        return -1;
    int low = 0, high = g_file_index.count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (file_name_compare(entry_at(middle)->name, name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low >= g_file_index.count || file_name_compare(entry_at(low)->name, name) != 0)
        return -1;
    return low;
}

const char **file_index_names()
{
    file_index_build();
    return g_file_names;
}

int file_index_entry_text(int i, char *buffer, int size)
{
    FileIndexEntry *entry = entry_at(i);
    if (!entry || !buffer || size <= 0)
        return 0;
    // Text that does not fit is cut to size - 1 characters, and the result is still 1.
    snprintf(buffer, (size_t)size, "%s -> %s", entry->name, entry->path);
    return 1;
}
