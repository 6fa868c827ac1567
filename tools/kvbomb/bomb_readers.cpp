// The readers kvbomb runs in its child: each takes one case's folder and
// answers 1 when the game's reader took the input, 0 when it refused it.

#include "bike/autopilot/racing_line.h"
#include "files/shape.h"
#include "bike/physics/state_history.h"
#include "editor/editor.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "game/shell/bindings.h"
#include "game/demo/demo.h"
#include "game/sound/engine_sound.h"
#include "terrain/terrain_settings.h"
#include "track/race_limits.h"
#include "game/race/series.h"
#include "game/shell/settings.h"
#include "game/shell/shell.h"
#include "platform/vesk_core.h"
#include "render/image.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "terrain/tile_types.h"
#include "track/billboard.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "tools/kvbomb/bomb_readers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Counts up before it is handed out, so the first texture gets 1 and no created texture has id 0,
// which read_texture takes for a failed load.
TextureId g_next_id;
TextureId fake_create(const MipChain *, int, int, int, int) { return ++g_next_id; }
void fake_destroy(TextureId) {}
void fake_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend FAKE_TEXTURES = {fake_create, fake_destroy, fake_replace};
uint32_t fake_framebuffer() { return 3; }
void fake_framebuffer_delete(uint32_t) {}
void fake_texture(TextureId, int) {}
void fake_texture1(TextureId) {}
const TerrainFileOps FAKE_TERRAIN = {fake_framebuffer, fake_framebuffer_delete, fake_texture,
                                     fake_texture1,    fake_texture1,           fake_destroy};

// Finite and on the field: what a reader may keep.
int values_usable(const float *v, int n)
{
    // NaN has to be asked for by isfinite, since every comparison with it is false and the range
    // test alone would let it pass. The bound itself, 1.0e6, still counts as usable.
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1.0e6f)
            return 0;
    return 1;
}


}

int read_png(const std::string &dir)
{
    // The image and the text belong to the caller after the call. Both start null, so the frees
    // below do nothing for a reader that gave up before setting them.
    MipChain *pixels = nullptr;
    int w, h, c;
    char *text = nullptr;
    int ok = image_read_png((dir + "/input.png").c_str(), &pixels, &w, &h, &c, &text);
    free(pixels);
    free(text);
    return ok;
}

int read_rgba(const std::string &dir)
{
    MipChain *pixels = nullptr;
    int w, h;
    int ok = image_load_rgba((dir + "/input.png").c_str(), &pixels, &w, &h);
    free(pixels);
    return ok;
}

int read_texture(const std::string &) { return texture_load("@input") != 0; }

int read_terrain(const std::string &)
{
    // Zeroed because terrain_free below also runs after a load that failed part way, and must find
    // nulls and zeros there, not leftovers of the heap.
    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    int ok = terrain_load(terrain, "@t", 1);
    if (ok) {
        // Every decal kept is a place on the field.
        for (int i = 0; i < terrain->decals.count; i++) {
            // A decal kept with x at infinity turns the answer into -1, which child_run reports as
            // "taken, unusable". The load itself may well succeed, as long as the bad decal was
            // dropped.
            const Decal *d = (const Decal *)grow_array_at(&terrain->decals, i);
            if (!values_usable(&d->x, 1) || !values_usable(&d->z, 1))
                ok = -1;
        }
        for (int t = 0; t < terrain->tile_count; t++)
            for (int r = 0; r < 4; r++) {
                // Four roost entries to a tile type; a count of nan or a size of inf that got this
                // far is also answered with -1.
                const RoostType *roost = &terrain->tile_roost[t][r];
                if (!values_usable(&roost->count, 1) || !values_usable(&roost->size, 1))
                    ok = -1;
            }
    }
    terrain_free(terrain);
    free(terrain);
    return ok;
}

// The reader returns nothing, so the answer comes from the sun vector it leaves in g_lighting: 1
// when usable, -1 when not, and never 0. The gzip cases write lighting.gz, while the plain name is
// asked for here.
int read_lighting(const std::string &dir)
{
    lighting_read((dir + "/lighting").c_str());
    return values_usable(g_lighting.sun_vector, 3) ? 1 : -1;
}

// Cameras and statues sit on the ground: the small track's terrain is loaded first.
Terrain g_ground;

// Points g_terrain at g_ground only when the load succeeded. It must run before the reader under
// test, as things on the ground need a field to stand on, so a case using it has to write the
// track into its folder first.
static void ground_load()
{
    if (terrain_load(&g_ground, "@t", 1))
        g_terrain = &g_ground;
    message_ring_clear();
}

int read_cameras(const std::string &dir)
{
    ground_load();
    cameras_read((dir + "/cameras").c_str());
    for (int i = 0; i < g_track_cameras.count; i++) {
        // One bad camera among the kept ones spoils the answer. With "addcamera 1e39 0 0" followed
        // by "addcamera 1 2 3", a reader that drops the first and keeps the second gets 1.
        const TrackCamera *c = (const TrackCamera *)grow_array_at(&g_track_cameras, i);
        if (!values_usable(c->position, 3))
            return -1;
    }
    return g_track_cameras.count > 0;
}

int read_statues(const std::string &dir)
{
    ground_load();
    Stream *stream = stream_open((dir + "/statues").c_str(), "rb");
    if (!stream)
        return 0;
    statues_read(stream);
    stream_close(stream);
    int ok = g_statues.count > 0;
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)grow_array_at(&g_statues, i);
        // Written as a negated comparison so that NaN fails too; "up <= 0.5f" would be false for
        // NaN and let the statue through.
        float up = s->orientation[4];
        if (!(up > 0.5f))
            ok = -1;
    }
    return ok;
}

int read_model(const std::string &dir)
{
    Stream *stream = stream_open((dir + "/input.vm").c_str(), "rb");
    if (!stream)
        return 0;
    Model *model = model_parse(stream, "@input.vm");
    stream_close(stream);
    // The answer is settled before the model is freed, as the pointer may not be looked at
    // afterwards.
    int ok = model != nullptr;
    model_parts_free(model);
    return ok;
}

int read_shape(const std::string &) { return shape_load("@input.shp") != nullptr; }

int read_line_record(const std::string &dir)
{
    Stream *stream = stream_open((dir + "/lines").c_str(), "rb");
    if (!stream)
        return 0;
    RacingLine line;
    // Leaves points null and the count 0, so the free below is harmless when the reader refuses
    // the record before allocating.
    memset(&line, 0, sizeof line);
    int ok = line_record_read(stream, &line) && line.point_count > 0;
    free(line.points);
    stream_close(stream);
    return ok;
}

int read_demo(const std::string &dir)
{
    Stream *stream = stream_open((dir + "/input.kvdemo").c_str(), "rb");
    if (!stream)
        return 0;
    DemoHeader *header = new DemoHeader();
    int32_t length = 0;
    int ok = demo_header_read(stream, header, &length);
    // Taken, the first block must follow the header: its tag, not a rider's line.
    if (ok) {
        // A header reader that stopped short of the last rider would leave the stream at "m|||",
        // which is not the tag, and the answer becomes -1. So does a stream with fewer than 4
        // bytes left.
        char first[4] = {0};
        ok = stream_read(stream, first, 4) == 4 && !memcmp(first, "\x10\0\0\0", 4) ? 1 : -1;
    }
    delete header;
    stream_close(stream);
    return ok;
}

int read_archive(const std::string &)
{
    // Any "@" name builds the index, which reads every archive's header.
    Stream *stream = stream_open("@a", "rb");
    if (stream)
        stream_close(stream);
    return stream != nullptr;
}

int read_config(const std::string &)
{
    // Defaults go in first, so a value out of range afterwards can only have come from reading the
    // file. The answer is 1 or -1, never 0.
    settings_reset();
    bindings_reset();
    config_read();
    return settings_in_range() ? 1 : -1;
}

int read_setup(const std::string &)
{
    // Unlike read_config, settings out of range count as refused here and not as unusable.
    settings_reset();
    return setup_file_read("input") && settings_in_range() ? 1 : 0;
}

// Answers -1 for every track, so track_list_build gets no description from it.
int desc_none(const char *, char *, int) { return -1; }

// As start-up reads every ".series" file of the index, with its standings.
int read_series(const std::string &)
{
    // The list ends at the null. Its one track is the "pinewood" that the events of the series
    // cases name.
    const char *names[] = {"pinewood/terrain.hf", nullptr};
    track_list_build(names, desc_none);
    series_load_all();
    // Each finished event has rider_count + 1 places to check, hence the <= in the inner loop, and
    // each must lie in 0..rider_count. A standings value such as -5 kept as a place gives -1.
    int ok = g_series_count > 0;
    for (int s = 0; s < g_series_count; s++)
        for (int e = 0; e < g_series[s].events_done; e++)
            for (int i = 0; i <= g_series[s].rider_count; i++)
                if (g_series[s].events[e].places[i] < 0 || g_series[s].events[e].places[i] > g_series[s].rider_count)
                    ok = -1;
    series_free_all();
    return ok;
}

int read_desc(const std::string &)
{
    // Far smaller than the 16 MB desc case, so the reader has to stop at the size it is given and
    // still return a positive length.
    char text[1024];
    return desc_read_file("@t/desc", text, (int)sizeof text) > 0;
}

// Billboards, flaggers and timing gates name textures and sit on the ground.
int read_billboards(const std::string &dir)
{
    ground_load();
    Stream *stream = stream_open((dir + "/billboards").c_str(), "rb");
    if (!stream)
        return 0;
    billboards_read(stream);
    stream_close(stream);
    return g_billboards.count > 0;
}

int read_flaggers(const std::string &dir)
{
    ground_load();
    flaggers_read((dir + "/flaggers").c_str());
    return g_flaggers.count > 0;
}

int read_timing_gates(const std::string &dir)
{
    ground_load();
    timing_gates_read((dir + "/timing_gates").c_str());
    return g_gate_count > 0;
}

int read_texturelist(const std::string &dir)
{
    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    Stream *stream = stream_open((dir + "/texturelist").c_str(), "rb");
    // Stays 0 when the file can't be opened; the zeroed terrain is freed on that path as well.
    int ok = 0;
    if (stream) {
        ok = texturelist_parse(terrain, stream) && terrain->tile_count > 0;
        stream_close(stream);
    }
    terrain_free(terrain);
    free(terrain);
    return ok;
}

int read_font(const std::string &)
{
    Font *font = (Font *)calloc(1, sizeof(Font));
    int ok = font_load(font, "@input.png", "ab");
    font_free(font);
    free(font);
    return ok;
}

int read_edinfo(const std::string &dir)
{
    // Static because g_editor keeps its address after this function returns, and because the
    // fields not set below are then zero. The numbers agree with each other: an extent of 256 at
    // spacing 1 needs 257 samples.
    static Terrain field;
    field.extent = 256;
    field.spacing = 1;
    field.samples = 257;
    field.log2_tiles = 7;
    EditorState *e = &g_editor;
    e->edited_terrain = &field;
    e->selected_gradient = -1;
    e->selected_point = -1;
    // Tells the array its element size, which has to be known before edinfo_read adds the first
    // gradient.
    grow_array_init(&e->gradients, (int)sizeof(Gradient));
    Stream *stream = stream_open((dir + "/edinfo").c_str(), "rb");
    if (!stream)
        return 0;
    edinfo_read(stream);
    stream_close(stream);
    return e->gradients.count > 0;
}

int read_engine_table(const std::string &)
{
    SoundTable *table = engine_table_get("@input.table");
    return table != nullptr;
}

// The body as playback reads it: every rider in a slot, the clock far ahead.
int read_demo_body(const std::string &dir)
{
    Stream *stream = stream_open((dir + "/input.kvdemo").c_str(), "rb");
    if (!stream)
        return 0;
    DemoHeader *header = new DemoHeader();
    int32_t length = 0;
    int ok = demo_header_read(stream, header, &length);
    if (ok) {
        // The modulo keeps every slot below MAX_RIDERS; with more riders than slots, several share
        // one.
        for (int r = 0; r < header->rider_count; r++)
            header->riders[r].slot = r % MAX_RIDERS;
        DemoReader reader;
        demo_reader_begin(&reader, stream, header, length);
        int32_t tick = 0;
        // The clock is moved on by 1048576 ticks after each call, so late blocks fall due as well.
        // Nothing the blocks hold changes the answer, which is the header's alone; this case is
        // judged by its memory and by ending normally.
        for (int call = 0; call < 4; call++) {
            demo_blocks_read(&reader, header, &tick, 0);
            tick += 1 << 20;
        }
        // The history is shared state outside the reader, so it is emptied before returning.
        state_history_clear_all();
    }
    delete header;
    stream_close(stream);
    return ok;
}


// Has to run before any reader, since loads go through these tables. The texture table is held by
// address and so must outlive every load, which its static storage ensures; the terrain one is
// assigned by value.
void bomb_backends_fake()
{
    g_texture_backend = &FAKE_TEXTURES;
    g_terrain_file_ops = FAKE_TERRAIN;
}
