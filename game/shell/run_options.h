// The command line: the switches only the main loop reads, and the reader that
// matches the words against the option table before any window opens.
#pragma once

#include <cstdio>

struct RunOptions {
    int nosound;
    int warp;
    float lock_fps;  // frames per second of game time; 0 = off
    const char *record_audio_path;
    int record_video;
    int show_paused;
    int show_hud;
    int colour_bits;
    int depth_bits;
    int glfinish;
    float chase_center[3];
    int audio_frames_per_tick;
};

struct OptionCursor {
    int left;          // words left
    char **next;       // the next word
    int dashes_seen;   // "--" ended the options
};

void run_options_defaults(RunOptions *options);
void option_cursor_start(OptionCursor *cursor, int argc, char **argv);
// name with its "--"; value null for an option without one. 1 when it matched
// and consumed its words.
int option_match(OptionCursor *cursor, const char *name, const char **value);

// What reading the command line asks of main.
enum OptionsResult {
    OPTIONS_RUN = -1,  // carry on with start-up
    OPTIONS_EXIT_OK = 0,
    OPTIONS_EXIT_ERROR = 1,
};
// Reads every word; errors go to err. Returns an OptionsResult.
int options_read(RunOptions *options, int argc, char **argv, FILE *err);

// Opens the home folder in the desktop's file browser ("--open-home").
// A table entry so the tests can watch it without a desktop.
extern void (*g_open_home)();
