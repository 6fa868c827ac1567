// The points series screens' pure parts: the standings table by blocks of
// stages, the grid of the next event, and the rows the pointer can hit.
#pragma once

#include "game/race/series.h"
#include "ui/widgets.h"
#include "track/race_limits.h"

#define SERIES_BLOCK_STAGES 8
#define SERIES_GRID_FEW_SIZE 15
#define SERIES_GRID_MANY_SIZE 40
#define SERIES_CELL_BYTES 48

// Grid slots in the order riders are placed: up to 14 robots, and more.
extern const int SERIES_GRID_FEW[SERIES_GRID_FEW_SIZE];
extern const int SERIES_GRID_MANY[SERIES_GRID_MANY_SIZE];

struct SeriesStandingRow {
    int rider;   // 0..n; n is the player
    int points;  // series points
    int rank;    // series rank at the latest stage counted
};

// One block of up to 8 stages: the headers' stage numbers, the cell texts by
// rider index and column, and the rows sorted for showing.
struct SeriesBlock {
    int stage_count;
    int stage_numbers[SERIES_BLOCK_STAGES];
    int last;  // no block follows
    int row_count;
    SeriesStandingRow rows[MAX_RIDERS];
    char cells[MAX_RIDERS][SERIES_BLOCK_STAGES][SERIES_CELL_BYTES];
};

void series_block_build(const SeriesRecord *series, int block, SeriesBlock *out);
int series_standing_compare(const void *a, const void *b);
// The lineup of the series' next event; 0 when every event is done.
int series_grid(const SeriesRecord *series, int lineup[MAX_RIDERS]);
// Starts the next event of g_series_selected: 1 when a race was started.
int series_event_start();

extern const WidgetRect *const g_series_list_rects[];
extern const WidgetRect *const g_series_standings_rects[];
