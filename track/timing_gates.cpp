/*
 * Reads, holds and writes a track's starting grid, timing gates and lap lists, and sizes the
 * racing-line tables from them. The text has a fixed order: "startinggate:", "checkpoints:",
 * "firstlap:", "normallap:"; each section's reader stops where its pattern no longer fits, and the
 * next word decides how to go on. Gates and laps are collected in scratch arrays and become the
 * globals only when both laps and the gates are usable; otherwise the globals stay empty. Each
 * grid place also adds a statue to g_statues and keeps its index, which the writer uses to recover
 * the names.
 */
#include "track/timing_gates.h"

#include "files/shape.h"
#include "terrain/terrain.h"
#include "files/line_text.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/model.h"
#include "render/texture.h"
#include "track/statue.h"
#include "track/track_files.h"
#include "track/race_limits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

TimingGate *g_gates;
int32_t g_gate_count;
int32_t *g_lap_gates;
int32_t g_first_lap_gate_count;
int32_t g_lap_gate_count;
int32_t g_first_lap_section_count;
int32_t g_lap_section_count;
StartingGrid g_starting_grid;
LineSection *g_line_sections;
int32_t *g_line_plans;
int32_t g_line_next_id;

#define GATES_PI 3.14159265358979323846

void racing_line_clear(RacingLine *line)
{
    // The points pointer must be null or an owned allocation, so a new table has to be zeroed
    // before its first clear.
    free(line->points);
    // The tick of the last pick outlives the wipe; everything else about the old line is dropped.
    int32_t picked = line->last_picked_tick;
    memset(line, 0, sizeof *line);
    line->last_picked_tick = picked;
    line->section_ticks = LINE_EMPTY_TICKS;
    line->pair_ticks = LINE_EMPTY_TICKS;
    line->best_section_ticks = LINE_EMPTY_TICKS;
    line->best_pair_ticks = LINE_EMPTY_TICKS;
}

void timing_gates_free()
{
    if (g_line_sections) {
        // The section counts are the only record of the table's length, so the lines' points are
        // freed before the counts are reset below.
        int sections = g_first_lap_section_count + g_lap_section_count;
        for (int s = 0; s < sections; s++)
            for (RacingLine &line : g_line_sections[s].lines)
                free(line.points);
    }
    free(g_line_sections);
    free(g_line_plans);
    free(g_gates);
    free(g_lap_gates);
    // Null pointers and zero counts make a second call harmless, which happens on each load from a
    // path: timing_gates_read frees, then timing_gates_read_stream frees again.
    g_line_sections = nullptr;
    g_line_plans = nullptr;
    g_gates = nullptr;
    g_lap_gates = nullptr;
    g_gate_count = 0;
    g_first_lap_gate_count = g_lap_gate_count = 0;
    g_first_lap_section_count = g_lap_section_count = 0;
}

static const char *gate_name(const char *name, int given, const char *fallback)
{
    // A name left out of the line means the default, while the written word "null" means none at
    // all.
    if (!given)
        return fallback;
    return strcmp(name, "null") == 0 ? nullptr : name;
}

static float heading_wrap(float h)
{
    // Compared as the float it is: the float nearest pi is a heading of pi.
    const float pi = (float)GATES_PI;
    if (h >= -pi && h <= pi)
        return h;
    // Shifts by whole turns into the range: 4 gives v = 1.137, whose fraction 0.137 maps back to
    // about -2.283, which is 4 - 2 pi.
    double v = (h + GATES_PI) / (2 * GATES_PI);
    return (float)((v - floor(v)) * 2 * GATES_PI - GATES_PI);
}

// The "startinggate:" section; the word that ended it goes to word.
static void starting_grid_read(Stream *stream, char *word, size_t word_size)
{
    LineText *line = (LineText *)xmalloc(sizeof(LineText));
    int k = 0;
    word[0] = 0;
    // Works line by line because the three names are optional: scanning the stream directly, a
    // missing name would be filled with the "[" of the next line.
    while (line_text_read(line, stream, 1023)) {
        char first[81];
        if (stream_scanf(&line->stream, " %80s", first) == 1 && strcmp(first, "checkpoints:") == 0) {
            snprintf(word, word_size, "%s", first);
            break;
        }
        // The test for the section word used up the start of the line, so the scan goes back to
        // its beginning.
        line_text_scan_from(line, 0);
        float p[3], h;
        char model[1024], texture[1024], shape[1024];
        int n = stream_scanf(&line->stream, " [ %f %f %f ] %f %1023s %1023s %1023s", &p[0], &p[1], &p[2], &h,
                             model, texture, shape);
        // Position and heading are required. Ending here leaves word empty, so the caller reads no
        // gates either.
        if (n < 4)
            break;
        // Surplus places are read over instead of ending the loop, so that "checkpoints:" is still
        // reached.
        if (k >= MAX_RIDERS)
            continue;
        const float place[4] = {p[0], p[1], p[2], h};
        // A skipped place does not advance k, so the places stay contiguous and the number in the
        // warning counts accepted places, not lines.
        if (!terrain_values_usable(place, 4)) {
            message_printf("Warning: starting gate %d out of range skipped in '%.900s'", k, stream->name);
            continue;
        }
        h = heading_wrap(h);
        memcpy(g_starting_grid.positions[k], p, sizeof p);
        g_starting_grid.headings[k] = h;
        // The statue stands 3 units back along (sin h, cos h): a place at x 100, z 50 with heading
        // 0 gets its statue at x 100, z 47. The place's y serves as the statue's height above the
        // terrain.
        g_starting_grid.gate_statues[k] =
            statue_add(p[0] - 3 * sinf(h), p[1], p[2] - 3 * cosf(h), h, gate_name(model, n >= 5, START_GATE_MODEL),
                       gate_name(texture, n >= 6, START_GATE_TEXTURE), gate_name(shape, n >= 7, START_GATE_SHAPE));
        k++;
    }
    g_starting_grid.count = k;
    free(line);
}

// Reads "%d" entries into list after its count; the sections among them.
static int lap_list_read(Stream *stream, int32_t *list, int *count)
{
    int sections = 0, n = 0, entry = 0;
    while (n < MAX_LAP_GATE_ENTRIES && stream_scanf(stream, "%d", &entry) == 1) {
        list[n++] = entry;
        // Entries below 100000 start a section. Negative ones count too, which agrees with
        // lap_entry_correct turning them into 0.
        if (entry <= LAP_GATE_NO_SWITCH_POINT - 1)
            sections++;
    }
    *count = n;
    return sections;
}

static int32_t lap_entry_correct(int32_t entry, int gate_count)
{
    if (entry < 0)
        return 0;
    // Keeps the no-section marker while forcing the gate into range: with 20 gates, 100300 becomes
    // gate 300, is limited to 19 and returns as 100019. The section counts taken before therefore
    // stay right.
    int32_t g = entry % LAP_GATE_NO_SWITCH_POINT;
    if (g > gate_count - 1)
        g = gate_count - 1;
    return entry >= LAP_GATE_NO_SWITCH_POINT ? g + LAP_GATE_NO_SWITCH_POINT : g;
}

void timing_gates_read_stream(Stream *stream)
{
    timing_gates_free();
    g_starting_grid.count = 0;
    char word[81] = "";
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    if (stream_scanf(stream, " %80s ", word) != 1)
        return;
    if (strcmp(word, "startinggate:") == 0)
        starting_grid_read(stream, word, sizeof word);
    // The word is either the first of the file or the one that ended the starting grid.
    if (strcmp(word, "checkpoints:") != 0)
        return;
    TimingGate *gates = (TimingGate *)xmalloc_array(MAX_TIMING_GATES, sizeof(TimingGate));
    int gate_count = 0;
    TimingGate g;
    // rider_down is not in the file, so this zero is what each gate starts with.
    memset(&g, 0, sizeof g);
    while (gate_count < MAX_TIMING_GATES &&
           stream_scanf(stream, "%f [ %f %f %f ] [ %f %f %f ] ", &g.radius, &g.position[0], &g.position[1],
                        &g.position[2], &g.direction[0], &g.direction[1], &g.direction[2]) == 7) {
        const float v[7] = {g.radius, g.position[0], g.position[1], g.position[2],
                            g.direction[0], g.direction[1], g.direction[2]};
        if (!terrain_values_usable(v, 7)) {
            // Later gates keep their numbers: the laps name gates by them.
            message_printf("Warning: timing gate %d out of range cannot be crossed in '%.900s'", gate_count,
                           stream->name);
            memset(&g, 0, sizeof g);
        }
        gates[gate_count++] = g;
    }
    // Another gate where the lap lists should start: the file cannot be used.
    float more;
    // The test takes the surplus gate's first number, so the next word is not "firstlap:" or
    // "normallap:". The lists stay empty and the check further down drops all the gates.
    if (gate_count == MAX_TIMING_GATES && stream_scanf(stream, " %f", &more) == 1)
        message_printf("Warning: more than %d timing gates: none are used from '%.900s'", MAX_TIMING_GATES,
                       stream->name);

    // Room for two full lists, as the normal lap is stored directly behind the first lap.
    int32_t *entries = (int32_t *)xmalloc_array(2 * MAX_LAP_GATE_ENTRIES, sizeof(int32_t));
    int first_count = 0, lap_count = 0, first_sections = 0, lap_sections = 0;
    if (stream_scanf(stream, " %80s ", word) != 1)
        word[0] = 0;
    if (strcmp(word, "firstlap:") == 0) {
        first_sections = lap_list_read(stream, entries, &first_count);
        if (stream_scanf(stream, " %80s ", word) != 1)
            word[0] = 0;
    }
    if (strcmp(word, "normallap:") == 0)
        lap_sections = lap_list_read(stream, entries + first_count, &lap_count);
    for (int i = 0; i < first_count + lap_count; i++)
        entries[i] = lap_entry_correct(entries[i], gate_count);
    // With no gates, the correction above yields -1 as gate number, so such entries must not get
    // past this point. The globals are still as timing_gates_free left them, but the starting grid
    // and its statues remain.
    if (gate_count == 0 || first_count == 0 || lap_count == 0 || first_sections == 0 || lap_sections == 0) {
        free(gates);
        free(entries);
        return;
    }
    // First-lap sections come first in the tables, then the normal ones. With 3 and 5 of them
    // there are 8 sections, 8 * 45 = 360 lines and 8 * 3 = 24 plan entries.
    int sections = first_sections + lap_sections;
    g_line_sections = (LineSection *)xmalloc_array((size_t)sections, sizeof(LineSection));
    g_line_plans = (int32_t *)xmalloc_array((size_t)sections * LINE_PLANS, sizeof(int32_t));
    // racing_line_clear frees the old points and reads the last pick, so the memory has to be zero
    // before the loop at the end.
    memset(g_line_sections, 0, (size_t)sections * sizeof(LineSection));
    memset(g_line_plans, 0, (size_t)sections * LINE_PLANS * sizeof(int32_t));
    g_gate_count = gate_count;
    g_gates = (TimingGate *)xmalloc_array((size_t)gate_count, sizeof(TimingGate));
    memcpy(g_gates, gates, (size_t)gate_count * sizeof(TimingGate));
    free(gates);
    g_first_lap_gate_count = first_count;
    g_lap_gate_count = lap_count;
    g_first_lap_section_count = first_sections;
    g_lap_section_count = lap_sections;
    g_lap_gates = (int32_t *)xmalloc_array((size_t)(first_count + lap_count), sizeof(int32_t));
    memcpy(g_lap_gates, entries, (size_t)(first_count + lap_count) * sizeof(int32_t));
    free(entries);
    g_line_next_id = 0;
    for (int s = 0; s < sections; s++)
        for (RacingLine &line : g_line_sections[s].lines)
            racing_line_clear(&line);
}

void timing_gates_read(const char *path)
{
    // Clearing before the open makes a missing file leave no gates, not those of the track before.
    timing_gates_free();
    g_starting_grid.count = 0;
    Stream *stream = stream_open(path, "rb");
    if (!stream)
        return;
    timing_gates_read_stream(stream);
    stream_close(stream);
    if (g_debug_level)
        vesk_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", g_gate_count,
                 g_first_lap_gate_count, g_lap_gate_count);
}

static int names_are_defaults(const char *model, const char *texture, const char *shape)
{
    // A null name means none, which is not the default: it has to be written out as "null", or
    // reading would put the default back.
    return model && texture && shape && strcmp(model, START_GATE_MODEL) == 0 &&
           strcmp(texture, START_GATE_TEXTURE) == 0 && strcmp(shape, START_GATE_SHAPE) == 0;
}

void timing_gates_write(Stream *stream)
{
    if (g_starting_grid.count > 0) {
        stream_puts(stream, "startinggate:\n");
        for (int k = 0; k < g_starting_grid.count && k < MAX_RIDERS; k++) {
            const char *model = START_GATE_MODEL, *texture = START_GATE_TEXTURE, *shape = START_GATE_SHAPE;
            const Statue *s = (const Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[k]);
            // Without a statue at that index the default names stand, and the line ends after the
            // heading.
            if (s) {
                model = s->model ? model_name(s->model) : nullptr;
                texture = s->texture ? texture_name(s->texture) : nullptr;
                shape = s->shape ? shape_name(s->shape) : nullptr;
            }
            // The place itself is saved, not the statue's position, as reading applies the 3-unit
            // shift again.
            const float *p = g_starting_grid.positions[k];
            stream_printf(stream, "[%f %f %f] %f", p[0], p[1], p[2], g_starting_grid.headings[k]);
            if (names_are_defaults(model, texture, shape))
                stream_puts(stream, "\n");
            else
                stream_printf(stream, " %s %s %s\n", model ? model : "null", texture ? texture : "null",
                              shape ? shape : "null");
        }
    }
    if (g_gate_count > 0) {
        stream_puts(stream, "checkpoints:\n");
        for (int i = 0; i < g_gate_count; i++) {
            const TimingGate *g = &g_gates[i];
            stream_printf(stream, "%f [%f %f %f] [%f %f %f]\n", g->radius, g->position[0], g->position[1],
                          g->position[2], g->direction[0], g->direction[1], g->direction[2]);
        }
    }
    if (g_first_lap_gate_count > 0) {
        stream_puts(stream, "firstlap:\n");
        for (int i = 0; i < g_first_lap_gate_count; i++)
            stream_printf(stream, "%d ", g_lap_gates[i]);
        stream_puts(stream, "\n");
    }
    if (g_lap_gate_count > 0) {
        stream_puts(stream, "normallap:\n");
        for (int i = 0; i < g_lap_gate_count; i++)
            stream_printf(stream, "%d ", g_lap_gates[g_first_lap_gate_count + i]);
        stream_puts(stream, "\n");
    }
}

int timing_gates_save()
{
    return track_file_save("timing_gates", timing_gates_write);
}
