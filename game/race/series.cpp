// Points series files, their standings files, and recording an event's result.
#include "game/race/series.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/physics/bike.h"
#include "bike/autopilot/gates.h"
#include "files/file_index.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/race/race.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk_core.h"
#include "bike/physics/race_clock.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "track/race_limits.h"

// Keeps the championship series read from ".series" files, together with the places of the events
// already raced. series_load_all fills g_series, adds each series' standings file and works out
// the stage ranks, which are not stored on disk. After a race series_standings_update turns the
// race order into places for the next event, ranks again and saves. In every places array the
// robots have indices 0 to rider_count - 1 and the player has index rider_count; places count from
// 0 in memory and from 1 in the file.
SeriesRecord *g_series = nullptr;
int g_series_count = 0;
int g_series_selected = 0;
// Index into g_series of the series being raced, -1 for none. It is used with g_series_event, and
// both are reset together.
int g_series_active = -1;
// Event index within the active series. A result is recorded only while this equals the series'
// events_done.
int g_series_event = -1;
int g_series_page = 0;
// The labels point at names owned by the records in g_series, so the page is refilled whenever
// those are freed.
ButtonWidget g_series_entries[SERIES_PAGE_ENTRIES];

// The position in this table is the value stored as robot_skill.
static const char *const SKILL_NAMES[3] = {"Novice", "Amateur", "Expert"};

// A name in quotation marks (blanks allowed) or else one word; at most
// SERIES_NAME_MAX characters are kept. 0 at the end of the data or when the
// closing quotation mark is missing.
static int name_read(Stream *stream, char out[SERIES_NAME_MAX + 1])
{
    int c;
    do
        c = stream_getc(stream);
    while (c >= 0 && isspace(c));
    if (c < 0)
        return 0;
    int n = 0;
    if (c == '"') {
        for (;;) {
            c = stream_getc(stream);
            if (c < 0)
                return 0;
            if (c == '"')
                break;
            // Characters past the limit are still read and dropped, so the next item starts after
            // the closing quotation mark.
            if (n < SERIES_NAME_MAX)
                out[n++] = (char)c;
        }
    } else {
        // Like "%1023s": the word ends at a blank or after 1023 characters.
        out[n++] = (char)c;
        while (n < SERIES_NAME_MAX) {
            c = stream_getc(stream);
            if (c < 0 || isspace(c))
                break;
            out[n++] = (char)c;
        }
    }
    out[n] = 0;
    return 1;
}

// End of data and text that is no number both count as failure.
static int int_read(Stream *stream, int *value) { return stream_scanf(stream, "%d", value) == 1; }

static int points_clamp(int v)
{
    return v < -SERIES_POINTS_MAX ? -SERIES_POINTS_MAX : v > SERIES_POINTS_MAX ? SERIES_POINTS_MAX : v;
}

static int table_read(Stream *stream, int table[MAX_RIDERS])
{
    // Places beyond the SERIES_TABLE_READ values in the file keep 0 points.
    memset(table, 0, sizeof(int) * MAX_RIDERS);
    for (int i = 0; i < SERIES_TABLE_READ; i++) {
        int v;
        if (!int_read(stream, &v))
            return 0;
        table[i] = points_clamp(v);
    }
    return 1;
}

// Also frees a record whose reading broke off, as long as it was cleared beforehand: pointers not
// yet set are null. Clearing it at the end makes a second call harmless and drops the event count
// along with the events.
void series_free(SeriesRecord *series)
{
    if (!series)
        return;
    for (int e = 0; series->events && e < series->event_count; e++)
        free(series->events[e].name);
    free(series->events);
    free(series->name);
    free(series->standings_name);
    memset(series, 0, sizeof *series);
}

// Reads the items in file order, with text as the shared buffer for names. On failure it returns
// at once and leaves what it has allocated in series, where series_read frees it.
static int series_read_items(SeriesRecord *series, Stream *stream, char *text)
{
    if (!name_read(stream, text))
        return 0;
    series->name = xstrdup(text);
    int n;
    if (stream_scanf(stream, "%d %1023s", &n, text) != 2)
        return 0;
    // One index has to stay free for the player, who sits behind the n robots.
    if (n < 0 || n > MAX_RIDERS - 1)
        return 0;
    series->rider_count = n;
    // An unknown skill word leaves this at 2, the same as "Expert".
    series->robot_skill = 2;
    for (int s = 0; s < 3; s++)
        if (strcmp(text, SKILL_NAMES[s]) == 0)
            series->robot_skill = s;
    for (int i = 0; i < n; i++) {
        int number;
        if (!int_read(stream, &number) || number < 0 || number > SERIES_NUMBER_MAX)
            return 0;
        series->rider_numbers[i] = number;
    }
    int count;
    if (!int_read(stream, &count) || count < 0 || count > SERIES_EVENTS_MAX)
        return 0;
    // Grown as events arrive, so a large count in a short file allocates little.
    int capacity = 0;
    for (int e = 0; e < count; e++) {
        if (e == capacity) {
            // With count = 10 the capacity goes 4, 8, 10.
            capacity = capacity ? capacity * 2 : 4;
            if (capacity > count)
                capacity = count;
            SeriesEvent *grown = (SeriesEvent *)realloc(series->events, sizeof(SeriesEvent) * (size_t)capacity);
            // A failed realloc leaves the old block in series->events, so series_free can still
            // release it.
            if (!grown)
                return 0;
            series->events = grown;
        }
        SeriesEvent *event = &series->events[e];
        memset(event, 0, sizeof *event);
        // Raised before the name is allocated, so that series_free reaches this event too if one
        // of the reads below fails. The clearing above makes its name null until then.
        series->event_count = e + 1;
        for (int i = 0; i < MAX_RIDERS; i++)
            event->places[i] = n;
        if (!name_read(stream, text))
            return 0;
        event->name = xstrdup(text);
        if (!name_read(stream, text))
            return 0;
        // Only the index into the track list is kept. A track that is not installed makes the
        // whole series fail, not just this event.
        event->track = track_list_find(text);
        if (event->track < 0) {
            vesk_log("Series %s: track %s not found\n", series->name, text);
            return 0;
        }
        if (stream_scanf(stream, "%d %d", &event->minutes, &event->laps) != 2)
            return 0;
        event->minutes = event->minutes < 0 ? 0 : event->minutes > SERIES_MINUTES_MAX ? SERIES_MINUTES_MAX : event->minutes;
        event->laps = event->laps < 0 ? 0 : event->laps > SERIES_LAPS_MAX ? SERIES_LAPS_MAX : event->laps;
        if (!table_read(stream, event->place_points) || !table_read(stream, event->stage_points))
            return 0;
        // Here text still holds the track name, the last string read into it.
        if (g_debug_level >= 1)
            vesk_log("  event %s (%s)\n", text, event->name);
    }
    series->event_count = count;
    return 1;
}

int series_read(SeriesRecord *series, Stream *stream, const char *file_name)
{
    // Overwrites the record without freeing it, so it must not own anything when passed in.
    memset(series, 0, sizeof *series);
    char *text = (char *)xmalloc(SERIES_NAME_MAX + 1);
    int ok = series_read_items(series, stream, text);
    free(text);
    if (!ok) {
        series_free(series);
        return 0;
    }
    // Room for the "@", the ten characters of "_standings" and the terminator.
    size_t length = strlen(file_name) + 12;
    series->standings_name = (char *)xmalloc(length);
    snprintf(series->standings_name, length, "@%s_standings", file_name);
    if (g_debug_level >= 1)
        vesk_log("series %s (%s)\n", file_name, series->name);
    return 1;
}

// An event closes a stage when its stage table gives the winner points other than 0.
int series_event_ends_stage(const SeriesEvent *event) { return event->stage_points[0] != 0; }

// One line of the standings file: its numbers until the line feed (those past
// `wanted` are skipped). *got is -1 for a line holding anything but numbers.
// 0 at the end of the data before anything was read.
static int standings_line(Stream *stream, int *numbers, int wanted, int *got)
{
    *got = 0;
    int c = stream_getc(stream);
    if (c < 0)
        return 0;
    long long value = 0;
    int negative = 0, digits = 0, bad = 0;
    for (;; c = stream_getc(stream)) {
        if (c >= '0' && c <= '9') {
            // Stops taking digits once the value reaches 100000000000, which keeps it far from
            // overflow; the clamp further down then limits it to 1000000 either way.
            if (value < 100000000000LL)
                value = value * 10 + (c - '0');
            digits++;
            continue;
        }
        // Any character that is not a digit ends a number, so "12-3" gives 12 and -3. This runs
        // before the test for the end of the line, so a last line without a line feed keeps its
        // final number.
        if (digits) {
            if (*got < wanted) {
                long long v = negative ? -value : value;
                numbers[*got] = v < -1000000 ? -1000000 : v > 1000000 ? 1000000 : (int)v;
                *got += 1;
            }
        } else if (negative) {
            // A minus sign with no digit right after it spoils the line.
            bad = 1;
        }
        value = 0;
        digits = 0;
        negative = 0;
        if (c < 0 || c == '\n')
            break;
        if (c == '-')
            negative = 1;
        else if (!isspace(c))
            bad = 1;
    }
    if (bad)
        *got = -1;
    return 1;
}

void series_standings_read(SeriesRecord *series, Stream *stream)
{
    int n = series->rider_count;
    int numbers[MAX_RIDERS];
    series->events_done = 0;
    int got;
    while (series->events_done < series->event_count && standings_line(stream, numbers, n + 1, &got)) {
        // A blank, short or malformed line ends the reading. The events before it count as done,
        // and later lines are ignored even if they are complete.
        if (got < n + 1)
            break;
        SeriesEvent *event = &series->events[series->events_done];
        for (int i = 0; i <= n; i++) {
            int place = numbers[i] - 1;
            // Brought into 0 to n. With three robots the line "2 1 4 3" gives places 1, 0, 3, 2,
            // the last of them the player's.
            event->places[i] = place < 0 ? 0 : place > n ? n : place;
        }
        series->events_done += 1;
    }
}

void series_standings_write(const SeriesRecord *series, Stream *stream)
{
    for (int e = 0; e < series->events_done && e < series->event_count; e++) {
        for (int i = 0; i <= series->rider_count; i++)
            stream_printf(stream, "%d ", series->events[e].places[i] + 1);
        stream_printf(stream, "\n");
    }
}

void series_stage_ranks(SeriesRecord *series)
{
    int riders = series->rider_count + 1;
    // Points of the current stage only, by rider index. They come from place_points; stage_points
    // merely tells where a stage ends.
    int totals[MAX_RIDERS] = {0};
    for (int e = 0; e < series->events_done && e < series->event_count; e++) {
        SeriesEvent *event = &series->events[e];
        for (int i = 0; i < riders; i++) {
            int place = event->places[i];
            place = place < 0 ? 0 : place >= MAX_RIDERS ? MAX_RIDERS - 1 : place;
            totals[i] += event->place_points[place];
        }
        if (!series_event_ends_stage(event))
            continue;
        unsigned char taken[MAX_RIDERS] = {0};
        // Picks the best rider left for each rank, starting at 0. On equal totals the better place
        // in the stage's last event wins, and if that is equal too, the lower index. Riders with
        // 25 points each and places 1 and 0 are ranked with the second one ahead.
        for (int rank = 0; rank < riders; rank++) {
            int best = -1;
            for (int i = 0; i < riders; i++) {
                if (taken[i])
                    continue;
                if (best < 0 || totals[i] > totals[best] ||
                    (totals[i] == totals[best] && event->places[i] < event->places[best]))
                    best = i;
            }
            taken[best] = 1;
            event->series_ranks[best] = rank;
        }
        // The next stage counts from equal footing.
        memset(totals, 0, sizeof totals);
    }
}

void series_free_all()
{
    for (int i = 0; i < g_series_count; i++)
        series_free(&g_series[i]);
    free(g_series);
    g_series = nullptr;
    g_series_count = 0;
    g_series_selected = 0;
    g_series_active = -1;
    g_series_event = -1;
    // With the count now 0 this sets every label to null, so none points at a freed name.
    series_page_fill(0);
}

void series_page_fill(int page)
{
    g_series_page = page;
    for (int k = 0; k < SERIES_PAGE_ENTRIES; k++) {
        int i = page * SERIES_PAGE_ENTRIES + k;
        g_series_entries[k].label = i >= 0 && i < g_series_count ? g_series[i].name : nullptr;
        widget_rect_hide(&g_series_entries[k].rect);
    }
}

static int name_is_series(const char *name)
{
    size_t n = strlen(name);
    // The suffix is seven characters long, and at least one must come before it.
    return n > 7 && strcmp(name + n - 7, ".series") == 0;
}

int series_load_all()
{
    // Frees the old records first, which also drops any active event.
    series_free_all();
    const char **names = file_index_names();
    int candidates = 0;
    for (int i = 0; names && names[i]; i++)
        candidates += name_is_series(names[i]);
    // Sized for every matching name, though some may fail to load; g_series_count says how many
    // records are filled.
    if (candidates > 0)
        g_series = (SeriesRecord *)xmalloc_array((size_t)candidates, sizeof(SeriesRecord));
    for (int i = 0; names && names[i] && g_series_count < candidates; i++) {
        if (!name_is_series(names[i]))
            continue;
        size_t length = strlen(names[i]) + 2;
        char *at_name = (char *)xmalloc(length);
        snprintf(at_name, length, "@%s", names[i]);
        Stream *stream = stream_open(at_name, "rb");
        free(at_name);
        if (!stream)
            continue;
        // Read straight into the next unused record. The count goes up only at the end of the
        // loop, so a series that fails leaves its place to the next one.
        SeriesRecord *series = &g_series[g_series_count];
        int ok = series_read(series, stream, names[i]);
        stream_close(stream);
        if (!ok) {
            vesk_log("Series %s could not be read\n", names[i]);
            continue;
        }
        // The reader accepts up to MAX_RIDERS - 1 robots, so the number that can race is checked
        // separately here.
        if (series->rider_count > SERIES_ROBOTS_MAX) {
            message_printf("Series %.100s has %d robots; at most %d can race", names[i], series->rider_count,
                           SERIES_ROBOTS_MAX);
            series_free(series);
            continue;
        }
        // Without a standings file events_done stays 0 from series_read, and the series begins at
        // its first event.
        Stream *standings = stream_open(series->standings_name, "rb");
        if (standings) {
            series_standings_read(series, standings);
            stream_close(standings);
        }
        series_stage_ranks(series);
        g_series_count++;
    }
    g_series_selected = 0;
    g_series_active = g_series_event = -1;
    series_page_fill(0);
    return 1;
}

// Hands the series to standings_writer, whose signature has room for the stream only. It is set
// just for the duration of one save, so saves must not overlap.
static const SeriesRecord *g_series_writing;
static void standings_writer(Stream *stream) { series_standings_write(g_series_writing, stream); }

int series_standings_save(int i)
{
    if (i < 0 || i >= g_series_count || !g_series[i].standings_name)
        return 0;
    g_series_writing = &g_series[i];
    int ok = file_write_replacing(g_series[i].standings_name, standings_writer);
    g_series_writing = nullptr;
    return ok;
}

// 1 when the rider skipped gates the field does not skip: the penalty the
// results would give for them is above zero.
static int rider_missed_gates(const Bike *bike)
{
    int passed = bike_get_gates_passed(bike);
    int prev = 0, missed = 0;
    for (int j = 0; j < passed; j++) {
        int t = bike_gate_crossing_tick(bike, j);
        if (t == -1) {
            missed++;
            continue;
        }
        if (missed >= 1) {
            // The same rule as missed_gate_penalty in results.cpp, stopping at the first stretch
            // that would cost ticks. The two have to change together, or a rider could be placed
            // here and penalised there.
            int64_t allowed = (int64_t)segment_typical_ticks(j - missed - 1, j) + (int)(1 / TICK_SECONDS);
            if (allowed > (int64_t)t - prev)
                return 1;
            missed = 0;
        }
        prev = t;
    }
    return 0;
}

void series_standings_update()
{
    if (g_series_active < 0 || g_series_active >= g_series_count) {
        g_series_active = g_series_event = -1;
        return;
    }
    SeriesRecord *series = &g_series[g_series_active];
    // Only the next event not yet done may be recorded. This keeps a result from being entered
    // twice or out of order.
    if (series->events_done != g_series_event || series->events_done >= series->event_count) {
        g_series_active = g_series_event = -1;
        return;
    }
    int n = series->rider_count;
    SeriesEvent *event = &series->events[series->events_done];
    // A finished race uses the order with penalties already applied; one left early uses the live
    // standings.
    const StandingEntry *order = g_race_finished ? g_results : g_standings;
    int count = g_race_finished ? g_results_count : g_standings_count;
    if (count > MAX_RIDERS)
        count = MAX_RIDERS;
    for (int i = 0; i < MAX_RIDERS; i++)
        event->places[i] = n;
    unsigned char placed[MAX_RIDERS] = {0};
    // Counts only riders who belong to the series. If an outsider is second between a robot and
    // the player, the robot gets place 0 and the player place 1.
    int p = 0;
    for (int k = 0; k < count; k++) {
        int slot = order[k].slot;
        if (slot < 0 || slot >= MAX_RIDERS || !g_bikes[slot])
            continue;
        Bike *bike = g_bikes[slot];
        if (g_rider_kind[slot] == RIDER_LOCAL) {
            // In a race left early the player is placed only after finishing without a gate
            // penalty. Otherwise the player keeps the last place, n, and p does not move, so the
            // robots behind close up.
            if (!placed[n] &&
                (g_race_finished || (bike_check_finished(bike) && !rider_missed_gates(bike)))) {
                event->places[n] = p++;
                placed[n] = 1;
            }
            continue;
        }
        const char *number = bike_get_number(bike);
        char text[16];
        for (int i = 0; i < n && number; i++) {
            snprintf(text, sizeof text, "%d", series->rider_numbers[i]);
            // Numbers are compared as text, so "07" does not match 7. If two robots share a
            // number, the first bike takes the first index and the second bike the next, because
            // placed ones are passed over.
            if (!placed[i] && strcmp(text, number) == 0) {
                event->places[i] = p++;
                placed[i] = 1;
                break;
            }
        }
    }
    // Has to come before the ranking and the save, since both cover only the first events_done
    // events.
    series->events_done += 1;
    series_stage_ranks(series);
    // Kept for the save, as the active index is cleared before it.
    int active = g_series_active;
    g_series_active = g_series_event = -1;
    series_standings_save(active);
}

// Null unless both the series and the event index are valid. The name belongs to the record and is
// gone after series_free_all.
const char *series_active_event_name()
{
    if (!g_series || g_series_active < 0 || g_series_active >= g_series_count)
        return nullptr;
    const SeriesRecord *series = &g_series[g_series_active];
    if (!series->events || g_series_event < 0 || g_series_event >= series->event_count)
        return nullptr;
    return series->events[g_series_event].name;
}
