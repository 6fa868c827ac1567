// The series file and its standings file over arbitrary bytes: the series
// text, then a 0x01 byte and the standings text. Nothing may crash; every
// place read must stay inside the field, and the written standings must read
// back to the same places.
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "game/menu/menu_series.h"
#include "game/race/series.h"
#include "game/shell/shell.h"
#include "track/race_limits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int no_desc(const char *, char *, int) { return -1; }

static void tracks_once()
{
    static int done = 0;
    if (done)
        return;
    const char *names[] = {"pinewood/terrain.hf", "highmoor/terrain.hf", nullptr};
    track_list_build(names, no_desc);
    done = 1;
}

static void places_check(const SeriesRecord *s)
{
    for (int e = 0; e < s->events_done; e++)
        for (int i = 0; i <= s->rider_count; i++)
            if (s->events[e].places[i] < 0 || s->events[e].places[i] > s->rider_count)
                abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tracks_once();
    const uint8_t *split = (const uint8_t *)memchr(data, 1, size);
    size_t series_size = split ? (size_t)(split - data) : size;
    FuzzStream f = fuzz_stream_open(data, series_size);
    if (!f.stream)
        return 0;
    SeriesRecord s;
    if (series_read(&s, f.stream, "fuzz.series")) {
        if (split) {
            FuzzStream g = fuzz_stream_open(split + 1, size - series_size - 1);
            if (g.stream)
                series_standings_read(&s, g.stream);
            fuzz_stream_close(&g);
        }
        places_check(&s);
        series_stage_ranks(&s);
        // The standings screen's table and the next grid over what was read.
        static SeriesBlock block;
        for (int b = 0; b < 4; b++) {
            series_block_build(&s, b, &block);
            if (block.last)
                break;
        }
        int lineup[MAX_RIDERS];
        series_grid(&s, lineup);
        char *buffer = nullptr;
        size_t length = 0;
        FILE *file = open_memstream(&buffer, &length);
        if (file) {
            Stream out;
            memset(&out, 0, sizeof out);
            out.file = file;
            series_standings_write(&s, &out);
            fclose(file);
            int done = s.events_done;
            int before[4] = {0};
            for (int i = 0; done > 0 && i < 4 && i <= s.rider_count; i++)
                before[i] = s.events[done - 1].places[i];
            Stream in;
            stream_init_memory(&in, buffer, (int)length);
            series_standings_read(&s, &in);
            if (s.events_done != done)
                abort();
            for (int i = 0; done > 0 && i < 4 && i <= s.rider_count; i++)
                if (s.events[done - 1].places[i] != before[i])
                    abort();
            free(buffer);
        }
    }
    series_free(&s);
    fuzz_stream_close(&f);
    return 0;
}
