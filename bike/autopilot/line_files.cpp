/*
 * Saves the learnt racing lines of a track as text and loads them back into g_line_sections. A
 * file is a "ct03" header with the section count, then for each section the number of lines, and
 * for each line nine numbers followed by its points. lines_save goes through lines_write, and
 * lines_load through lines_read_stream and line_record_read; writer and reader must keep the same
 * field order. The sections must be allocated before loading, since a file whose section count
 * differs from the track's is refused.
 */
#include "bike/autopilot/racing_line.h"

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "platform/host/host.h"
#include "track/track_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const LINE_FILE_NAMES[3] = {"lines_novice", "lines_amateur", "lines_expert"};

namespace {

// Enough for the largest 32-bit count: 2147483647 halved 15 times is 65535.
const int STATISTIC_HALVINGS = 17;
const int32_t MAX_SUM_TICKS = 100000000;
const int32_t MAX_COUNT = 65535;

// 0 until the sections are allocated; lines_read_stream then refuses the file instead of writing
// through a null pointer.
int section_count()
{
    return g_line_sections ? g_first_lap_section_count + g_lap_section_count : 0;
}

// What a racing-line file may hold: every section's lines learnt over many
// races stay far below it; past it the file is not scanned on.
#define LINE_FILE_BUDGET ((unsigned int)64 << 20)

// Places on the field, speeds and leans: finite and no further out than any field.
static int line_point_usable(const LinePoint *point)
{
    const float v[5] = {point->position[0], point->position[1], point->position[2], point->speed, point->lean};
    for (float x : v)
        if (!std::isfinite(x) || std::fabs(x) > 1.0e6f)
            return 0;
    return 1;
}

// Returns 1 only when all five numbers were read; after a failure the point may be partly filled.
int point_read(Stream *stream, LinePoint *point)
{
    return stream_scanf(stream, " [ %f %f %f ] %f %f ", &point->position[0], &point->position[1],
                        &point->position[2], &point->speed, &point->lean) == 5;
}

// Stops at the first point that cannot be read, so a huge count ends with the data. A negative
// count reads nothing.
void points_skip(Stream *stream, int count)
{
    LinePoint point;
    for (int k = 0; k < count; k++)
        if (!point_read(stream, &point))
            return;
}

// Old files may carry counts from a long run: halve them, keeping each mean,
// until they fit again.
void statistics_bound(RacingLine *line)
{
    for (int i = 0; i < STATISTIC_HALVINGS; i++) {
        if (!(line->sum_pair_ticks > MAX_SUM_TICKS || line->tested > MAX_COUNT || line->cancels > MAX_COUNT))
            break;
        // With 100000 tests and a sum of 30000000 the mean is 300, so one round leaves 50000 tests
        // and 15000000. A single test halves to 0 and is left alone, which also avoids dividing by
        // a zero count.
        int32_t h = line->tested / 2;
        if (h > 0) {
            line->sum_section_ticks = (line->sum_section_ticks / line->tested) * h;
            line->sum_pair_ticks = (line->sum_pair_ticks / line->tested) * h;
            line->tested = h;
        }
        // Halved along with the tests even when small enough already, so the share of cancelled
        // attempts stays about the same.
        line->cancels /= 2;
    }
    // Catches what halving cannot bring down, such as a huge sum over a single test; here the mean
    // is no longer kept.
    if (line->sum_section_ticks > MAX_SUM_TICKS)
        line->sum_section_ticks = MAX_SUM_TICKS;
    if (line->sum_pair_ticks > MAX_SUM_TICKS)
        line->sum_pair_ticks = MAX_SUM_TICKS;
    if (line->tested > MAX_COUNT)
        line->tested = MAX_COUNT;
    if (line->cancels > MAX_COUNT)
        line->cancels = MAX_COUNT;
}

} // namespace

// Empty slots are left out, so after a reload the lines sit packed at the front of their section
// and may have changed slot. Ids are not written.
void lines_write(Stream *stream)
{
    int sections = section_count();
    stream_printf(stream, "ct03 %d\n", sections);
    for (int s = 0; s < sections; s++) {
        const LineSection &section = g_line_sections[s];
        int count = 0;
        // Must be the same test as the one that skips lines below, because the reader trusts this
        // count to find the next section.
        for (const RacingLine &line : section.lines)
            count += line.point_count > 0 && line.points;
        stream_printf(stream, "%d\n", count);
        for (const RacingLine &line : section.lines) {
            if (line.point_count <= 0 || !line.points)
                continue;
            stream_printf(stream, "%d %d %d %d %d %d %d %d %d\n", line.point_count, line.section_ticks,
                          line.pair_ticks, line.tested, line.best_section_ticks, line.best_pair_ticks,
                          line.sum_section_ticks, line.sum_pair_ticks, line.cancels);
            for (int k = 0; k < line.point_count; k++) {
                const LinePoint &p = line.points[k];
                stream_printf(stream, "[%f %f %f] %f %f\n", p.position[0], p.position[1], p.position[2], p.speed,
                              p.lean);
            }
        }
    }
}

// Does nothing unless lines are being learnt.
void lines_save(const char *name)
{
    if (!g_learn_lines)
        return;
    char *path = track_file_name(name);
    // Room for ".new" and the terminating zero.
    size_t n = strlen(path) + 5;
    char *temporary = (char *)xmalloc(n);
    snprintf(temporary, n, "%s.new", path);
    // Written beside the old file and renamed over it, so a crash while saving
    // leaves the last complete file.
    Stream *stream = stream_open(temporary, "wb");
    if (stream) {
        lines_write(stream);
        stream_flush(stream);
        // Flushed first, so that a write error shows up in ferror and the commit covers all the
        // data. If either fails, the old file stays in place.
        int ok = !ferror(stream->file) && host_file_commit(stream->file);
        // Closed before the rename, as Windows can refuse to rename an open file.
        stream_close(stream);
        if (ok)
            file_rename(temporary, path);
    }
    free(temporary);
    free(path);
}

// Reads one record into line, or reads past it when line is null. Returns 0 only when the nine
// leading numbers are missing; a record that is passed over or dropped still returns 1, so the
// caller carries on with the next.
int line_record_read(Stream *stream, RacingLine *line)
{
    int v[9];
    if (stream_scanf(stream, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                     &v[8]) != 9)
        return 0;
    int count = v[0];
    if (count < 0 || count > LINE_MAX_POINTS)
        message_printf("Warning: a racing line of %d points (0..%d) is passed over in '%.900s'", count, LINE_MAX_POINTS,
                       stream->name);
    if (!line || count < 0 || count > LINE_MAX_POINTS) {
        // A count beyond any real line is not allocated; its points are passed over.
        points_skip(stream, count);
        return 1;
    }
    LinePoint *points = count > 0 ? (LinePoint *)xmalloc_array((size_t)count, sizeof(LinePoint)) : nullptr;
    for (int k = 0; k < count; k++) {
        int read = point_read(stream, &points[k]);
        // A point no rider can reach leaves the slot empty, as a cut record does.
        if (read && !line_point_usable(&points[k])) {
            message_printf("Warning: a racing line point out of range drops the line in '%.900s'",
                           stream->name);
            read = 0;
        }
        // The slot is emptied completely, including points it held before the load.
        if (!read) {
            free(points);
            free(line->points);
            line->points = nullptr;
            line->point_count = 0;
            return 1;
        }
    }
    // The old points go only once the new ones are complete; from here the line owns the new
    // array. A count of 0 leaves the slot without points.
    free(line->points);
    line->points = points;
    line->point_count = count;
    line->section_ticks = v[1];
    line->pair_ticks = v[2];
    line->tested = v[3];
    line->best_section_ticks = v[4];
    line->best_pair_ticks = v[5];
    line->sum_section_ticks = v[6];
    line->sum_pair_ticks = v[7];
    line->cancels = v[8];
    // A loaded line gets a fresh id. Plans refer to lines by id, so those built before the load do
    // not name it.
    line->id = ++g_line_next_id;
    statistics_bound(line);
    return 1;
}

// Returns 0, with no slot changed, if the header or section count does not fit. After that it
// returns 1 even for a file that is cut short, keeping what was read.
int lines_read_stream(Stream *stream)
{
    int sections = 0;
    stream_set_budget(stream, LINE_FILE_BUDGET);
    if (stream_scanf(stream, "ct03 %d ", &sections) != 1)
        return 0;
    if (sections != section_count() || sections <= 0) {
        message_printf("Warning: %d sections of racing lines for a track of %d: they are learnt afresh in '%.900s'",
                       sections, section_count(), stream->name);
        return 0;
    }
    for (int s = 0; s < sections; s++) {
        int count = 0;
        if (stream_scanf(stream, " %d ", &count) != 1)
            break;
        if (count < 0 || count > LINES_PER_SECTION)
            message_printf("Warning: section %d holds %d racing lines: those past %d are passed over in '%.900s'", s,
                           count, LINES_PER_SECTION, stream->name);
        for (int k = 0; k < count; k++) {
            // Surplus lines are still read, into nothing, so the stream arrives at the next
            // section's count.
            RacingLine *line = k < LINES_PER_SECTION ? &g_line_sections[s].lines[k] : nullptr;
            // A record that is not there ends the section: a huge count in a
            // short file must not spin on.
            if (!line_record_read(stream, line))
                break;
        }
        if (g_debug_level)
            vesk_log("%d: %d\n", s, count);
    }
    return 1;
}

// Returns 0 for a file that cannot be opened as well as for one that is refused.
int lines_load(const char *name)
{
    char *path = track_file_name(name);
    Stream *stream = stream_open(path, "rb");
    free(path);
    if (!stream)
        return 0;
    int ok = lines_read_stream(stream);
    stream_close(stream);
    return ok;
}
