// Names of the loaded track's files and the common way its writers save them.
#pragma once

struct Stream;

// Track list: the track folders found at start-up and their long names, in the same order.
extern const char **g_track_dirs;
extern const char **g_track_long_names;
extern int g_track_count;

// "@", the track name, "/" and the file name, in a new allocation.
char *track_file_name(const char *file);
// Writes the track folder's file through write: first to a new name, then
// renamed into place, so a failed save never leaves half a file. 1, or 0 after
// "Can't open '<file>'" when it cannot be created.
int track_file_save(const char *file, void (*write)(Stream *stream));
