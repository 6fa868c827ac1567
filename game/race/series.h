// Points series: championships of events on given tracks against a fixed field
// of roster robots, read from ".series" files, with the places of every event
// kept in a standings file beside each one. Main thread only.
#pragma once

#include <cstdint>

#include "track/race_limits.h"
#include "ui/widgets.h"

struct Stream;

// Points tables hold this many numbers in the file; the rest of each table is 0.
#define SERIES_TABLE_READ 40
// Robots a series may field: the grid order tables have a slot for 40 riders.
#define SERIES_ROBOTS_MAX 39
// Longest name (series, event, track folder) a file may give.
#define SERIES_NAME_MAX 1023
// Events and points are bounded where they are read, so every sum fits an int.
#define SERIES_EVENTS_MAX 1000
#define SERIES_POINTS_MAX 1000000
// Roster numbers: the race asks for robot 1000 + number.
#define SERIES_NUMBER_MAX 1000000
// Race lengths: the time limit in ticks must fit an int.
#define SERIES_MINUTES_MAX 100000
#define SERIES_LAPS_MAX 1000000
#define SERIES_PAGE_ENTRIES 20

struct SeriesEvent {
    char *name;
    int track;  // index into the track list
    int minutes;
    int laps;
    int place_points[MAX_RIDERS];
    int stage_points[MAX_RIDERS];  // a non-zero first entry ends a stage
    int places[MAX_RIDERS];        // per rider index: 0 = winner, n = did not finish
    int series_ranks[MAX_RIDERS];  // the stage ranking at a stage end, 0 = first
};

struct SeriesRecord {
    char *name;
    char *standings_name;  // "@" + file name + "_standings"
    int event_count;
    SeriesEvent *events;
    int events_done;
    int robot_skill;  // 0..2
    int rider_count;  // n robots; the player is rider index n
    int rider_numbers[MAX_RIDERS - 1];
};

extern SeriesRecord *g_series;
extern int g_series_count;
extern int g_series_selected;
extern int g_series_active;  // -1 when no event is raced for points
extern int g_series_event;
extern int g_series_page;
extern ButtonWidget g_series_entries[SERIES_PAGE_ENTRIES];

// Reads one series file into series (zeroed first); 0 when any item does not
// read, a track is not in the track list or a table is short (nothing is kept).
// file_name is the file index name the standings file is named after.
int series_read(SeriesRecord *series, Stream *stream, const char *file_name);
// Reads the standings lines: each complete line is one done event; the first
// short line ends the reading. Places are limited to 0..n.
void series_standings_read(SeriesRecord *series, Stream *stream);
// Writes the done events' places as the standings file holds them.
void series_standings_write(const SeriesRecord *series, Stream *stream);
// The stage rankings of every done event from the places.
void series_stage_ranks(SeriesRecord *series);
// 1 when the event closes a stage.
int series_event_ends_stage(const SeriesEvent *event);
void series_free(SeriesRecord *series);
void series_free_all();

// Every ".series" of the file index with its standings; always 1.
int series_load_all();
// Records the event being raced from the results (or, when the race was left
// early, from the standings) and rewrites the standings file.
void series_standings_update();
// The name of the event being raced for points, null outside a series.
const char *series_active_event_name();
// Writes the standings file of series i through a new file; 1 when it landed.
int series_standings_save(int i);
// Fills the list screen's entries with page p's names.
void series_page_fill(int page);
