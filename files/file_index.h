// The file index: one sorted table of every file an "@" name can read, the
// loose files under the search folders and the members of the ".saf" data
// archives among them. Built once, on first use, and kept until exit.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/vesk_core.h"

struct FileIndexEntry {
    const char *path; // the loose file, or the archive holding the member
    const char *name; // relative to its search folder, or the member's name; "/" separators
    int offset;       // of the data in the file at path (0 for loose files)
    int size;
    int source;       // priority, lower wins: folder number, then folders + archive ordinal
};

// Folders below a search folder deeper than this are not listed (a guard
// besides not following links to folders).
#define FILE_INDEX_MAX_DEPTH 32
// Archive members past this many entries in the index are skipped, as when the
// index cannot grow: a header line of 4 bytes costs the index about 60, so a
// header must not decide how much memory the index takes. The game's own
// archives hold a few hundred members.
#define FILE_INDEX_MAX_ENTRIES (1 << 20)
// A header line of an archive is at most this many bytes with its line feed.
#define ARCHIVE_LINE_MAX 1023

extern GrowArray g_file_index;
extern const char **g_file_names;
extern int g_file_index_built;

int file_index_build();
int file_index_add_folder(const char *folder, int base_length, int source);
// Names compared as the index orders them: letter case aside.
int file_name_compare(const char *a, const char *b);
int file_index_compare(const void *a, const void *b);
// The first entry (lowest source) whose name equals name apart from letter case, or -1.
int file_index_find(const char *name);
// Every name an "@" name can open, sorted, without repeats, null-terminated.
const char **file_index_names();
// The names beginning with prefix as they are now (folder_names.cpp): the
// index's, and the files written since in the prefix's folder ("demos/") below
// each search folder; sorted as the index, each once, null-terminated. Null
// when out of memory; free with file_names_free.
char **file_names_now(const char *prefix);
void file_names_free(char **names);
// "name -> path" of entry i, cut to size - 1 characters; 0 when i is outside the index.
int file_index_entry_text(int i, char *buffer, int size);

// Reads an archive's header from file (at its start; file_size bytes long) and
// appends its members to index with the given path and source. 0 when the
// archive is damaged: nothing is appended then.
int archive_read_header(FILE *file, int64_t file_size, const char *path, int source, GrowArray *index);
