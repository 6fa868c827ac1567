// Engine models: the built-in tables and models, ".braap" description files,
// "SOUNDTABLE" files and the cache of their raw samples.
#include "game/sound/engine_sound.h"

#include "bike/physics/bike.h"
#include "files/services.h"
#include "files/stream.h"
#include "platform/vesk_audio.h"
#include "platform/open_devices.h"
#include "track/race_limits.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a bike's class and texture name into an engine voice that is ready to play. A voice starts
// from a copy of its class's built-in model; the description file found from the texture, or else
// the class's default file, then overrides parts of that copy. Such a file may name a sound table,
// whose cells point into one shared cache of decoded samples. Tables and samples outlive the
// voices that use them and are released together by engine_tables_free. Names are interned, so
// both lists are searched by comparing pointers.
#define BUILTIN_SAMPLES 1024
// Bounds on what a table file may ask for: the phase of a table voice holds a
// sample index in 22 bits.
#define TABLE_MAX_SIDE 256
#define TABLE_MAX_REMAP 4096
// 2^21 samples is half of what a 22-bit index reaches, so a phase can run some way past the end of
// the longest sample before it wraps.
#define SAMPLE_MAX_COUNT (1 << 21)
// All cached samples together: the stock engines hold about 10^5, and a table
// of small gzip files must not make the cache take gigabytes.
#define SAMPLES_CACHED_MAX (1 << 23)
// Bounds a description line as well as the names taken from it.
#define NAME_MAX_CHARS 1024

Stream *(*g_engine_sound_open)(const char *name, const char *mode) = stream_open;
// A slot owns its voice and that voice's sound; null marks an empty slot, which the per-frame
// update passes over.
EngineVoice *g_engine_voices[MAX_RIDERS];

static int g_builtins_made;
static SoundTable g_table_four_stroke, g_table_two_stroke;
static SoundCell g_cells_four_stroke[2], g_cells_two_stroke[2];
// For each engine kind, wave 0 is played at load 0 and wave 1 at load 1.
static float g_wave_four_stroke[2][BUILTIN_SAMPLES], g_wave_two_stroke[2][BUILTIN_SAMPLES];
static EngineModel g_model_four_stroke, g_model_two_stroke, g_model_50cc;
static SoundTable *g_tables; // loaded from files, newest first

// A decoded sample file. The cache owns the floats; table cells and table voices only borrow the
// pointer.
struct CachedSample {
    CachedSample *next;
    const char *name; // interned
    float *samples;
    int count;
};
static CachedSample *g_samples;
// Must grow and be reset together with g_samples, since the room left for the next file is worked
// out from it.
static int g_samples_cached; // samples held in g_samples

// A bigger copy of a block (the old one freed); running out of memory is fatal.
static void *block_grow(void *block, size_t old_count, size_t new_count, size_t size)
{
    // A null block with an old count of 0 is allowed: that is how an empty remap list gets its
    // first entries.
    void *grown = xmalloc_array(new_count, size);
    if (block && old_count)
        memcpy(grown, block, old_count * size);
    free(block);
    return grown;
}

// Fills in a table of one row and two columns over caller-owned arrays. Its cells and waves are
// static, so it must never be passed to engine_table_free or join g_tables.
static void builtin_table_make(SoundTable *table, SoundCell *cells, float (*waves)[BUILTIN_SAMPLES],
                               const char *name, int four_stroke)
{
    const float pi = 3.14159265358979f;
    for (int i = 0; i < BUILTIN_SAMPLES; i++) {
        // 1023 is the last index, so x runs from 0 to exactly 1.
        float x = (float)i / 1023.0f;
        float w = 0;
        // A hum between -0.25 and 0.25. The phase 0.5246 has a sine of about 0.5, so the hum is
        // close to 0 at both x = 0 and x = 1 and one firing joins the next without a step.
        if (four_stroke)
            w = (fabsf(sinf(3 * pi * x + 0.5246f)) - 0.5f) * 0.5f;
        // The burst of the firing: within the first quarter, two sine cycles for a four-stroke or
        // one for a two-stroke, fading linearly to nothing at x = 0.25.
        if (x < 0.25f)
            w += sinf((four_stroke ? 16 : 8) * pi * x) * (1 - 4 * x);
        waves[0][i] = 0.25f * w;
        waves[1][i] = w;
    }
    for (int c = 0; c < 2; c++) {
        cells[c].sample = waves[c];
        cells[c].count = BUILTIN_SAMPLES;
        // The whole wave is one firing, so each firing starts again at its first sample.
        cells[c].period = 1;
        cells[c].remap = nullptr;
        cells[c].remap_count = 0;
        // The value has no effect: with a single row, engine_fire gives that row full weight at
        // any engine speed.
        cells[c].rpm = 0;
        cells[c].load = (float)c;
    }
    table->next = nullptr;
    table->name = string_intern(name);
    table->cells = cells;
    table->rows = 1;
    table->columns = 2;
}

// The table is only pointed to, so it must outlive the model and every voice copied from it.
static void builtin_model_make(EngineModel *m, SoundTable *table, float firings, float low, float high,
                               float length, float spread, float gain)
{
    memset(m, 0, sizeof *m);
    m->table = table;
    m->firings_per_rev = firings;
    m->low_torque = low;
    m->high_torque = high;
    m->min_rpm = 1000;
    engine_pipe_bands_set(m, length, spread, gain, 0, 15);
    // One neutral entry each, adding 0 and multiplying by 1. engine_fire takes the firing count
    // modulo these counts, so neither may be 0.
    m->bias[0] = 0;
    m->bias_count = 1;
    m->scale[0] = 1;
    m->scale_count = 1;
}

void engine_sound_builtins_init(void)
{
    if (g_builtins_made)
        return;
    g_builtins_made = 1;
    builtin_table_make(&g_table_four_stroke, g_cells_four_stroke, g_wave_four_stroke, "default_four_stroke", 1);
    builtin_table_make(&g_table_two_stroke, g_cells_two_stroke, g_wave_two_stroke, "default_two_stroke", 0);
    // Half a firing a revolution: at 6000 rpm that is 50 firings a second, against 100 for the
    // two-stroke models.
    builtin_model_make(&g_model_four_stroke, &g_table_four_stroke, 0.5f, -2.5f, 2.5f, 5.0f, 0.9182072f, -0.85f);
    builtin_model_make(&g_model_two_stroke, &g_table_two_stroke, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    // Shares the two-stroke table but reaches full load sooner: a torque of 1.5 gives load 1 here,
    // and 5 / 7, about 0.71, in the two-stroke model.
    builtin_model_make(&g_model_50cc, &g_table_two_stroke, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
}

SoundTable *engine_table_default_four_stroke(void)
{
    engine_sound_builtins_init();
    return &g_table_four_stroke;
}

SoundTable *engine_table_default_two_stroke(void)
{
    engine_sound_builtins_init();
    return &g_table_two_stroke;
}

const EngineModel *engine_model_builtin_four_stroke(void)
{
    engine_sound_builtins_init();
    return &g_model_four_stroke;
}

const EngineModel *engine_model_builtin_two_stroke(void)
{
    engine_sound_builtins_init();
    return &g_model_two_stroke;
}

const EngineModel *engine_model_builtin_50cc(void)
{
    engine_sound_builtins_init();
    return &g_model_50cc;
}

// Never returns null: a missing, empty or unknown class gets the two-stroke model. The result is
// shared, so a voice copies it before changing anything.
const EngineModel *engine_model_for_class(const char *bike_class)
{
    engine_sound_builtins_init();
    if (!bike_class)
        return &g_model_two_stroke;
    if (strcmp(bike_class, "50") == 0)
        return &g_model_50cc;
    size_t n = strlen(bike_class);
    // A trailing f marks a four-stroke, as in "250f"; "250" stays a two-stroke.
    if (n > 0 && bike_class[n - 1] == 'f')
        return &g_model_four_stroke;
    return &g_model_two_stroke;
}

// Spreads one echo over the bands first to last, each with a slightly different delay. Bands
// outside that range keep their values, so several calls can build up a pipe from separate groups.
void engine_pipe_bands_set(EngineModel *model, float length, float spread, float gain, int first, int last)
{
    // Forces 0 <= first <= last <= 15, so a file's band numbers cannot index outside the arrays
    // and at least one band is set.
    first = first < 0 ? 0 : first > 15 ? 15 : first;
    last = last < first ? first : last > 15 ? 15 : last;
    // A spread larger than the length is cut to it, so the last band's length does not go below 0
    // for a positive length.
    float m = fminf(length, spread);
    int n = last - first;
    for (int i = first; i <= last; i++) {
        int j = i - first;
        // The first band has the full length and the last has length - m. With 16 bands and j = 15
        // the factor is (15 + 225 / 225) / 16 = 1; the square term makes the steps widen along the
        // way. A single band skips this, as n = 0 would divide by zero.
        float l = length;
        if (n != 0)
            l = length - ((float)j + (float)(j * j) / (float)(n * n)) * m / (float)(n + 1);
        // Delays beyond the ring (or not numbers) from a file would make the
        // conversion undefined; the ring wraps any delay in this range.
        float d = 2 * l * ENGINE_OUTPUT_RATE / ENGINE_SPEED_OF_SOUND;
        if (!(d > -ENGINE_RING_SAMPLES))
            d = -ENGINE_RING_SAMPLES;
        if (d > ENGINE_RING_SAMPLES)
            d = ENGINE_RING_SAMPLES;
        // Length 5 gives 2 * 5 * 44100 / 1140.63 = 386.6, so a delay of 386 samples.
        int delay = (int)d;
        // Stored as a forward offset in the ring: a delay of 386 becomes 32382, which the
        // synthesis negates and masks back to 386.
        model->pipe_offset[i] = ENGINE_RING_SAMPLES - delay;
        // Shared out evenly, so the gains of the group add up to the gain asked for, however many
        // bands it has.
        model->pipe_gain[i] = gain / (float)(n + 1);
    }
}

// ---------------------------------------------------------------- samples

const float *engine_sample_get(const char *name, int *count)
{
    *count = 0;
    // The cache is searched before the name is checked or opened, so cells naming the same file
    // share one copy.
    const char *key = string_intern(name);
    for (CachedSample *s = g_samples; s; s = s->next)
        if (s->name == key) {
            *count = s->count;
            return s->samples;
        }
    // Only "@" names are opened, the same rule engine_table_get applies to tables.
    if (name[0] != '@')
        return nullptr;
    Stream *stream = g_engine_sound_open(name, "rb");
    if (!stream)
        return nullptr;
    // The limit for this file is the smaller of the per-file bound and what is left of the shared
    // one; with the cache full it is 0 and the first sample already fails.
    int room = SAMPLES_CACHED_MAX - g_samples_cached;
    int most = room < SAMPLE_MAX_COUNT ? room : SAMPLE_MAX_COUNT;
    int capacity = 4096, n = 0;
    float *samples = (float *)xmalloc_array((size_t)capacity, sizeof(float));
    unsigned char bytes[4096];
    int too_long = 0;
    for (;;) {
        size_t got = stream_read(stream, bytes, sizeof bytes);
        // Takes whole pairs only, so an odd last byte is dropped.
        for (size_t i = 0; i + 1 < got; i += 2) {
            // Tested before storing, so a file of exactly the permitted length still loads.
            if (n == most) {
                too_long = 1;
                break;
            }
            if (n == capacity) {
                samples = (float *)block_grow(samples, (size_t)capacity, (size_t)capacity * 2, sizeof(float));
                capacity *= 2;
            }
            // Low byte first, then reinterpreted as signed: bytes 00 80 make -32768, which becomes
            // -1.0.
            int16_t v = (int16_t)(uint16_t)(bytes[i] | (bytes[i + 1] << 8));
            samples[n++] = (float)v / 32768.0f;
        }
        // A short read is taken as the end of the file.
        if (too_long || got < sizeof bytes)
            break;
    }
    stream_close(stream);
    // A file that is too long is refused whole rather than cut. Failures are not remembered, so
    // the next request opens the file again.
    if (too_long || n == 0) {
        // Warns only when the shared limit was the tighter one; a cell that asked for the sample
        // reports its own error in either case.
        if (too_long && most < SAMPLE_MAX_COUNT)
            message_printf("Warning: engine samples past %d in all: '%.512s' is not loaded", SAMPLES_CACHED_MAX,
                           name);
        free(samples);
        return nullptr;
    }
    g_samples_cached += n;
    CachedSample *s = (CachedSample *)xmalloc(sizeof *s);
    s->next = g_samples;
    s->name = key;
    s->samples = samples;
    s->count = n;
    g_samples = s;
    *count = n;
    return samples;
}

// ---------------------------------------------------------------- tables

void engine_table_free(SoundTable *t)
{
    // Sample data is left alone, because it belongs to the cache and other tables may use it.
    if (!t)
        return;
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++)
            free(t->cells[i].remap);
    free(t->cells);
    free(t);
}

// Reads the values of one side, strictly ascending; 0 when one is missing or
// out of order.
static int table_side_read(Stream *stream, float *values, int count)
{
    for (int i = 0; i < count; i++) {
        if (stream_scanf(stream, " %f", &values[i]) != 1)
            return 0;
        // Equal neighbours are refused as well: engine_fire divides by the difference between two
        // adjacent values.
        if (!std::isfinite(values[i]) || (i > 0 && !(values[i] > values[i - 1])))
            return 0;
    }
    return 1;
}

// One cell: remap list, period and sample. 1, or 0 after its message.
static int table_cell_read(Stream *stream, SoundCell *cell, int r, int c)
{
    int capacity = 0;
    for (;;) {
        int v;
        // Entries run up to a closing -1, so a list without one ends in this error when the next
        // word is not a number.
        if (stream_scanf(stream, " %d", &v) != 1 || cell->remap_count == TABLE_MAX_REMAP) {
            message_printf("(%d, %d) Bad remap entry", r, c);
            return 0;
        }
        if (v == -1)
            break;
        if (cell->remap_count == capacity) {
            int grown = capacity ? capacity * 2 : 8;
            cell->remap = (int *)block_grow(cell->remap, (size_t)capacity, (size_t)grown, sizeof(int));
            capacity = grown;
        }
        cell->remap[cell->remap_count++] = v;
    }
    float period = 0;
    char name[1024];
    name[0] = 0;
    if (stream_scanf(stream, " %f %1023s", &period, name) != 2) {
        message_printf("(%d, %d) Error reading '%.512s'", r, c, name);
        return 0;
    }
    int count = 0;
    const float *samples = nullptr;
    // Checked while still a float, so that the conversion to int is defined; a value that is not a
    // number fails here too and leaves samples null.
    if (period >= 1 && period < (float)SAMPLE_MAX_COUNT)
        samples = engine_sample_get(name, &count);
    cell->period = samples ? (int)period : 0;
    // There must be more samples than firings, so each firing's chunk is longer than one sample.
    if (!samples || count <= cell->period) {
        message_printf("(%d, %d) Error reading '%.512s'", r, c, name);
        return 0;
    }
    cell->sample = samples;
    cell->count = count;
    // Has to wait until here because the period follows the list in the file. The unsigned
    // remainder brings negatives into range too: with period 4, an entry of 5 becomes 1 and -2
    // becomes 2.
    for (int i = 0; i < cell->remap_count; i++)
        cell->remap[i] = (int)((unsigned)cell->remap[i] % (unsigned)cell->period);
    return 1;
}

// The file holds the two sizes, the rpm of each row, the load of each column, then the cells row
// by row. The caller keeps the stream and owns the returned table.
SoundTable *engine_table_read(Stream *stream, const char *name)
{
    int rows = 0, columns = 0;
    if (stream_scanf(stream, "SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > TABLE_MAX_SIDE || columns > TABLE_MAX_SIDE) {
        message_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    SoundTable *t = (SoundTable *)xmalloc(sizeof *t);
    t->next = nullptr;
    t->name = string_intern(name);
    t->rows = rows;
    t->columns = columns;
    t->cells = (SoundCell *)xmalloc_array((size_t)(rows * columns), sizeof(SoundCell));
    // Cells not reached before an error keep a null remap, so engine_table_free can walk the whole
    // grid.
    memset(t->cells, 0, (size_t)(rows * columns) * sizeof(SoundCell));
    float rpm[TABLE_MAX_SIDE], load[TABLE_MAX_SIDE];
    int ok = table_side_read(stream, rpm, rows) && table_side_read(stream, load, columns);
    for (int r = 0; ok && r < rows; r++)
        for (int c = 0; ok && c < columns; c++) {
            // Row and column values are repeated in each cell, because engine_fire reads rpm from
            // the first column and load from the first row.
            SoundCell *cell = &t->cells[r * columns + c];
            cell->rpm = rpm[r];
            cell->load = load[c];
            ok = table_cell_read(stream, cell, r, c);
        }
    if (!ok) {
        message_printf("Error reading '%.512s'", name);
        engine_table_free(t);
        return nullptr;
    }
    return t;
}

// The returned table belongs to the list and is shared between models, so callers must not free
// it.
SoundTable *engine_table_get(const char *name)
{
    const char *key = string_intern(name);
    for (SoundTable *t = g_tables; t; t = t->next)
        if (t->name == key)
            return t;
    // Table names are "@" names: a file may not point at a real path.
    Stream *stream = name[0] == '@' ? g_engine_sound_open(name, "rb") : nullptr;
    if (!stream) {
        message_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    SoundTable *t = engine_table_read(stream, name);
    stream_close(stream);
    // Only a complete table joins the list; a failed name is tried afresh next time.
    if (t) {
        t->next = g_tables;
        g_tables = t;
    }
    return t;
}

// Voices hold bare pointers to these tables and samples, so none may be synthesised afterwards
// without being rebuilt.
void engine_tables_free(void)
{
    while (g_tables) {
        SoundTable *t = g_tables;
        g_tables = t->next;
        engine_table_free(t);
    }
    while (g_samples) {
        CachedSample *s = g_samples;
        g_samples = s->next;
        free(s->samples);
        free(s);
    }
    // Without this the next load would find less room than the now empty cache has.
    g_samples_cached = 0;
}

// ---------------------------------------------------------------- ".braap"

static const char *blanks_skip(const char *s)
{
    while (*s == ' ' || *s == '\t')
        s++;
    return s;
}

// The rest of the line after a keyword that must be followed by a blank or the
// end, or null.
static const char *keyword_rest(const char *line, const char *keyword)
{
    const char *s = blanks_skip(line);
    size_t n = strlen(keyword);
    if (strncmp(s, keyword, n) != 0)
        return nullptr;
    s += n;
    // Rejects a longer word that merely begins with the keyword: "bias 10" matches, "biased 10"
    // does not.
    if (*s != 0 && !isspace((unsigned char)*s))
        return nullptr;
    return s;
}

// Reads numbers until the first word that is not one, or until the array is full, and returns how
// many were stored. " 0 50 -50" gives 3.
static int numbers_read(const char *s, float *values)
{
    int count = 0;
    while (count < ENGINE_MAX_BIAS) {
        int used = 0;
        // The %n tells how far this number reached, so the next pass starts right behind it.
        if (sscanf(s, " %f%n", &values[count], &used) != 1)
            break;
        s += used;
        count++;
    }
    return count;
}

static void line_apply(EngineModel *model, char *line)
{
    // Everything from a # on is a comment, so a table name cannot contain one.
    char *hash = strchr(line, '#');
    if (hash)
        *hash = 0;
    // Defaults for fields a pipe line leaves out: "pipe 3" keeps spread 0.9182072, gain -0.85 and
    // all sixteen bands.
    float a = 5.0f, b = 0.9182072f, g = -0.85f, v;
    int d = 0, e = 15;
    const char *rest;
    if (sscanf(line, "pipe %f %f %f %d %d", &a, &b, &g, &d, &e) >= 1)
        engine_pipe_bands_set(model, a, b, g, d, e);
    else if (sscanf(line, "minrpm %f", &v) == 1)
        model->min_rpm = v;
    else if (sscanf(line, "lowtorque %f", &v) == 1)
        model->low_torque = v;
    else if (sscanf(line, "hightorque %f", &v) == 1)
        model->high_torque = v;
    else if ((rest = keyword_rest(line, "bias")))
        model->bias_count = numbers_read(rest, model->bias);
    else if ((rest = keyword_rest(line, "scale")))
        model->scale_count = numbers_read(rest, model->scale);
    else if ((rest = keyword_rest(line, "soundtable"))) {
        rest = blanks_skip(rest);
        char name[NAME_MAX_CHARS];
        snprintf(name, sizeof name, "%s", rest);
        size_t n = strlen(name);
        // Also removes the line end, which would otherwise become part of the file name.
        while (n > 0 && isspace((unsigned char)name[n - 1]))
            name[--n] = 0;
        if (n == 0)
            return;
        // On failure the model keeps the table it had, so its table pointer stays usable.
        SoundTable *t = engine_table_get(name);
        if (t)
            model->table = t;
    }
}

void engine_model_read(EngineModel *model, Stream *stream)
{
    // Gain 0 silences every band, so only the file's own pipe lines are heard and a file without
    // any has no echo. Other settings the file does not mention keep the class model's values.
    engine_pipe_bands_set(model, 1.0f, 1.0f, 0, 0, 15);
    char line[NAME_MAX_CHARS];
    while (stream_gets(stream, line, sizeof line))
        line_apply(model, line);
}

// ---------------------------------------------------------------- loading

Stream *engine_sound_default_open_class(const char *bike_class)
{
    static const char *const CLASSES[][2] = {
        {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
    };
    // Null, here or for a class not listed, leaves the voice on its built-in model.
    if (!bike_class)
        return nullptr;
    for (const auto &entry : CLASSES)
        if (strcmp(bike_class, entry[0]) == 0)
            return g_engine_sound_open(entry[1], "rb");
    return nullptr;
}

Stream *engine_sound_default_open(const Bike *bike)
{
    return engine_sound_default_open_class(bike_get_class(bike));
}

// Tries ever shorter names: "skins/foo-red-7.png" looks for foo-red-7.braap, foo-red.braap and
// foo.braap in skins. A name without a dot in its last part goes straight to the class default.
// The caller closes the stream.
Stream *engine_sound_description_open(const char *texture_name, const char *bike_class)
{
    // The 8 spare characters leave room for ".braap" and its terminator after the longest accepted
    // name.
    char name[NAME_MAX_CHARS + 8];
    if (texture_name && strlen(texture_name) < NAME_MAX_CHARS) {
        strcpy(name, texture_name);
        const char *slash = strrchr(name, '/');
        // Cuts are searched for only behind the last slash, so dots and dashes in directory names
        // are left alone.
        char *base = slash ? (char *)slash + 1 : name;
        char *cut = strrchr(base, '.');
        while (cut) {
            strcpy(cut, ".braap");
            Stream *stream = g_engine_sound_open(name, "rb");
            if (stream)
                return stream;
            *cut = 0;
            cut = strrchr(base, '-');
        }
    }
    return engine_sound_default_open_class(bike_class);
}

// Sets everything except the sound, which the caller must already have set or cleared.
void engine_voice_init(EngineVoice *voice, const char *bike_class, const char *texture_name)
{
    engine_sound_builtins_init();
    memset(voice->ring, 0, sizeof voice->ring);
    // Both the play position and the write position start here, the write
    // position one lead ahead, so the first frames only keep that lead.
    voice->write_position = ENGINE_START_WRITE;
    voice->previous_rpm = 1000.0f;
    voice->firing_phase = 0;
    // 10 firings a second puts the first firing about 4411 samples in; until then the table voices
    // have gain 0 and the ring stays silent.
    voice->firing_rate = 10.0f;
    voice->firing_count = 0;
    // A copy by value, so a description file changes this voice alone, though the table behind it
    // remains shared.
    voice->model = *engine_model_for_class(bike_class);
    Stream *stream = engine_sound_description_open(texture_name, bike_class);
    if (stream) {
        engine_model_read(&voice->model, stream);
        stream_close(stream);
    }
    // A scale or bias line without numbers leaves a count of 0, which engine_fire would divide by.
    if (voice->model.scale_count <= 0) {
        voice->model.scale[0] = 1.0f;
        voice->model.scale_count = 1;
    }
    if (voice->model.bias_count <= 0) {
        voice->model.bias[0] = 0;
        voice->model.bias_count = 1;
    }
    for (int i = 0; i < ENGINE_TABLE_VOICES; i++) {
        // Valid pointers from the start, although nothing is heard from them before the first
        // firing sets the gains.
        voice->voices[i].sample = voice->model.table->cells[0].sample;
        voice->voices[i].count = voice->model.table->cells[0].count;
        voice->voices[i].gain = 0;
        voice->voices[i].phase = 0;
        voice->voices[i].step = 0;
    }
}

void engine_sound_slot_load(int slot, const Bike *bike, const char *texture_name)
{
    if (slot < 0 || slot >= MAX_RIDERS || !bike)
        return;
    // The old voice goes first, so if the allocation fails the slot is left empty and silent.
    engine_sound_slot_free(slot);
    EngineVoice *voice = (EngineVoice *)calloc(1, sizeof(EngineVoice));
    if (!voice)
        return;
    engine_sound_load(voice, bike, texture_name);
    // Stored only once the voice is fully built.
    g_engine_voices[slot] = voice;
}

void engine_sound_slot_free(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS || !g_engine_voices[slot])
        return;
    // The sound's pointer lives inside the voice, so it has to be freed before the voice is.
    if (g_engine_voices[slot]->sound)
        vesk_sound_free(g_engine_voices[slot]->sound);
    free(g_engine_voices[slot]);
    g_engine_voices[slot] = nullptr;
}

void engine_sound_load(EngineVoice *voice, const Bike *bike, const char *texture_name)
{
    engine_sound_builtins_init();
    // Stays null without audio or when creation fails; the model is still built, and the per-frame
    // update skips the voice.
    voice->sound = nullptr;
    if (g_audio) {
        static unsigned char silence[ENGINE_RING_SAMPLES];
        // 128 is the middle of unsigned 8-bit sound, one byte for each ring sample.
        memset(silence, 128, sizeof silence);
        // Rate 0: the ring is kept byte for byte as it is streamed into. A
        // mixer resamples a sound made at any other rate to its own, and the
        // play position would then count a ring of another length than ours.
        // The playing rate is set every frame.
        voice->sound = vesk_sound_create(g_audio, ENGINE_RING_SAMPLES, silence, 0);
        if (voice->sound) {
            vesk_sound_set_rate(voice->sound, ENGINE_OUTPUT_RATE);
            // Looping makes the sound a ring: the synthesis keeps overwriting it ahead of the play
            // position.
            vesk_sound_set_loop(voice->sound, 1);
            // Silent until the first engine_voice_place sets a volume from the distance.
            vesk_sound_set_volume(voice->sound, 0);
            vesk_sound_play(voice->sound);
        }
    }
    engine_voice_init(voice, bike_get_class(bike), texture_name ? texture_name : bike_get_bike_texture(bike));
}
