// terrain_load over a track folder made from the input: the input is cut at
// each "\n@@\n" into "terrain.hf", "tilemap", "decals", "tileinfo" and
// "shadows.pgm" (a missing part leaves its file out), the first byte choosing
// the ground-texture method. The shading is a fixed right-sized image, so the
// loader gets past it to the files after. Fields of n = 8 up to the largest a
// track may load are skipped: their memory, not their parsing, is what grows.
// Larger ones go through, to the loader's refusal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "fuzz/fuzz_files.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"

namespace {

TextureId g_next_texture;
TextureId fake_create(const MipChain *, int, int, int, int) { return ++g_next_texture; }
void fake_destroy(TextureId) {}
void fake_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend FAKE_BACKEND = {fake_create, fake_destroy, fake_replace};
uint32_t fake_framebuffer() { return 3; }
void fake_framebuffer_delete(uint32_t) {}
void fake_texture(TextureId, int) {}
void fake_texture1(TextureId) {}
const TerrainFileOps FAKE_OPS = {fake_framebuffer, fake_framebuffer_delete, fake_texture,
                                 fake_texture1,    fake_texture1,           fake_destroy};

const char *const PARTS[5] = {"terrain.hf", "tilemap", "decals", "tileinfo", "shadows.pgm"};

std::string g_track;  // the track folder, inside the fuzz folder

// Runs before the fuzz folder's own removal, which takes only plain files.
void track_remove()
{
    for (const char *name : PARTS)
        remove((g_track + "/" + name).c_str());
    remove((g_track + "/shadingx2.ppm").c_str());
    rmdir(g_track.c_str());
}

int setup()
{
    const std::string &root = fuzz_folder();
    if (root.empty())
        return 0;
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("KV_HOME", (root + "/").c_str(), 1);
    unsetenv("VESK_LOGFILE");
    g_track = root + "/t";
    if (mkdir(g_track.c_str(), 0700) != 0)
        return 0;
    atexit(track_remove);
    // S = 257 for n = 7.
    FILE *file = fopen((g_track + "/shadingx2.ppm").c_str(), "wb");
    if (!file)
        return 0;
    fprintf(file, "P6\n257 257\n255\n");
    for (int k = 0; k < 257 * 257 * 3; k++)
        fputc(k & 255, file);
    fclose(file);
    g_texture_backend = &FAKE_BACKEND;
    g_terrain_file_ops = FAKE_OPS;
    // Small placeholders: their pixels are the same whatever the input.
    g_ground_texture_size = 32;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = setup();
    if (!ready || size < 2)
        return 0;
    const int method = 1 + data[0] % 3;
    std::string input((const char *)data + 1, size - 1);
    int n = 0;
    if (sscanf(input.c_str(), "%d", &n) == 1 && n > 7 && n <= TERRAIN_LOAD_MAX_LOG2_TILES)
        return 0;
    size_t at = 0;
    for (int part = 0; part < 5; part++) {
        std::string path = g_track + "/" + PARTS[part];
        remove(path.c_str());
        if (at > input.size())
            continue;
        size_t end = input.find("\n@@\n", at);
        std::string bytes = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? input.size() + 1 : end + 4;
        fuzz_file_write(path, (const uint8_t *)bytes.data(), bytes.size());
    }
    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    if (!terrain)
        return 0;
    if (terrain_load(terrain, "@t", method)) {
        const int tiles = 1 << terrain->log2_tiles;
        for (int k = 0; k < tiles * tiles; k++)
            if (terrain->tilemap[k] >= terrain->tile_count)
                abort();
    }
    terrain_free(terrain);
    terrain_free(terrain);
    free(terrain);
    return 0;
}
