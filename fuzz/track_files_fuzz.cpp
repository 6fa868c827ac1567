// The track folder's text files and the collision shapes over arbitrary bytes.
// The first byte picks the reader (its value mod 9: tileinfo, texturelist,
// billboards, statues, timing_gates, lighting, flaggers, cameras, ".shp"; for
// the tile readers, bit 4 picks the raw-image texture method); the rest is
// the file. Names in the file resolve in a private folder, the only search
// folder, that holds a small texture, mesh and shape to name; inputs holding
// "/" are skipped so no name reaches another folder. Textures go to a backend
// that only hands out ids. Every run frees what it built, so the tables start
// empty again.
#include "files/shape.h"
#include "files/paths.h"
#include "files/services.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_stream.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"
#include "terrain/tile_types.h"
#include "track/billboard.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include <cstdlib>
#include <cstring>

static TextureId g_fuzz_next_id;

static TextureId fuzz_texture_create(const MipChain *pixels, int width, int height, int channels, int)
{
    volatile uint8_t last = pixels[(size_t)width * height * channels - 1];
    (void)last;
    return ++g_fuzz_next_id;
}

static void fuzz_texture_destroy(TextureId) {}

static void fuzz_texture_replace(TextureId, const MipChain *, int, int, int) {}

static const TextureBackend FUZZ_TEXTURE_BACKEND = {fuzz_texture_create, fuzz_texture_destroy,
                                                    fuzz_texture_replace};

static void fixture_text(const char *name, const char *text)
{
    fuzz_file_write(fuzz_folder() + "/" + name, (const uint8_t *)text, strlen(text));
}

static float fuzz_height(void *, int i, int j)
{
    return (float)((i * 7 + j * 3) % 11) * 0.5f;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_texture_backend = &FUZZ_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    g_fog_apply = nullptr;
    const std::string &folder = fuzz_folder();
    if (folder.empty())
        abort();
    g_search_folders[0] = strdup((folder + "/").c_str());
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;
    fixture_text("t.ppm", "P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n");
    fixture_text("roost.png", "P3\n1 1\n255\n1 2 3\n");
    fixture_text("m.vm", "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    fixture_text("s.shp", "2 0 0 0 1 1 1000 10 0 2 0 0.5 1 1000 10\n");
    fixture_text("startgate.shp", "1 0 0 0 3 1 1000 10\n");
    static Terrain terrain;
    TerrainBuildParams p = {};
    p.log2_tiles = 7;
    p.spacing = 1;
    p.texture_method = 1;
    p.height = fuzz_height;
    p.tile_count = 1;
    if (!terrain_build(&terrain, &p))
        abort();
    g_terrain = &terrain;
    return 0;
}

static void track_objects_free()
{
    timing_gates_free();
    statues_free();
    grow_array_free(&g_billboards);
    grow_array_free(&g_billboard_order);
    flaggers_free();
    lighting_free();
    g_track_cameras.count = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || memchr(data, '/', size))
        return 0;
    int reader = data[0] % 9;
    FuzzStream f = fuzz_stream_open(data + 1, size - 1);
    if (!f.stream)
        return 0;
    g_texture_generation++;
    g_model_generation++;
    Terrain *t = g_terrain;
    int saved_method = t->texture_method;
    int saved_tiles = t->tile_count;
    switch (reader) {
    case 0:
    case 1:
        t->texture_method = (data[0] & 16) ? 1 : 2;
        if (reader == 0)
            tileinfo_parse(t, f.stream);
        else
            texturelist_parse(t, f.stream);
        if (t->tile_count < 0 || t->tile_count > MAX_TILE_TYPES)
            abort();
        for (int i = 0; i < t->tile_count; i++) {
            tile_friction_at(t, i, 30.0f);
            float a, b;
            tile_roll_at(t, i, 3.0f, &a, &b);
        }
        break;
    case 2:
        billboards_read(f.stream);
        break;
    case 3:
        statues_read(f.stream);
        statue_grid_rebuild();
        break;
    case 4:
        timing_gates_read_stream(f.stream);
        statue_grid_rebuild();
        break;
    case 5:
        lighting_parse(f.stream);
        break;
    case 6:
        flaggers_read_stream(f.stream);
        break;
    case 7:
        cameras_read_stream(f.stream);
        break;
    case 8:
        if (Shape *shape = shape_parse(f.stream, "@input.shp")) {
            float c[3], r;
            for (int i = 0; shape_sphere(shape, i, c, &r); i++) {
            }
            free(shape);
        }
        break;
    }
    fuzz_stream_close(&f);
    track_objects_free();
    t->texture_method = saved_method;
    t->tile_count = saved_tiles;
    g_texture_generation++;
    g_model_generation++;
    texture_collect();
    model_collect();
    return 0;
}
