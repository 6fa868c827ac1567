// Search folders, path joining, folder creation, the home folder and renames.
#pragma once

#include <cstddef>

#define SEARCH_FOLDERS_MAX 2
// Names handed to the operating system are at most this many characters.
#define PATH_NAME_MAX 511

extern char *g_search_folders[SEARCH_FOLDERS_MAX + 1];
extern int g_search_folder_count;

// Search folder i (ending in "/"), or null outside 0..count-1.
const char *search_folder(int i);
// a followed by b with backslashes turned into "/" and runs of "/" collapsed;
// a new heap text, or null.
char *path_join(const char *a, const char *b);
void path_create_folders(const char *path);
void home_folder_show();
int file_rename(const char *from, const char *to);

// 1 when the rest of an "@" name (after the "@") stays inside its folder:
// not absolute and without a ".." component.
int at_name_rest_is_safe(const char *rest);
// Turns a name into a real path: an "@" name becomes search folder `folder`
// followed by the rest; any other name is copied. 0 when refused, when there is
// no such folder, or when the path would not fit in size (size <= PATH_NAME_MAX + 1).
int name_to_path(const char *name, int folder, char *buffer, size_t size);
