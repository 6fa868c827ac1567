// Writing a generated track folder. The ground, the tile map and the objects come
// from the course; the files the game has savers for go through those savers, so
// what the game writes back is what we ship.
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_noise.h"
#include "files/paths.h"
#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_build.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "tools/kvtrack/track_gen_parts.h"

namespace kvtrack {

// Writes the bytes of text as they are: "wb" and the length from size() let binary content with
// zero bytes through, which heights_write needs for inline heights. The file is closed even after
// a short write, and the result of fclose counts too, because buffered data may fail to reach the
// disk only then. Returns 1 or 0.
int text_write(const Generator &g, const char *file, const std::string &text)
{
    std::string path = g.folder + "/" + file;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "kvtrack: can't write %s\n", path.c_str());
        return 0;
    }
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fclose(f) == 0 && ok;
    return ok;
}

// The attribute lets the compiler check the arguments against the format. The result is cut at
// 2047 characters, so longer content has to be put together from pieces, as art_write does with
// the barrier.
std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...)
{
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

int art_write(const Generator &g)
{
    int ok = 1;
    // picture_write stands left of the &&, so every picture is still tried after one has failed,
    // and ok keeps the failure.
    auto pic = [&](const char *file, const Picture &p) { ok = picture_write(g.folder + "/" + file, p) && ok; };
    uint64_t seed = g.spec->seed;
    for (int t = 0; t < TILE_COUNT; t++) {
        // Same numbering as tile_file: types 0 to 4 are the plain grounds, type 5 is the
        // transition with mask 1 and type 18 the one with mask 14.
        Picture p = t < TILE_TRANSITIONS ? art_tile(t, seed) : art_transition(t - TILE_TRANSITIONS + 1, seed);
        pic(tile_file(t).c_str(), p);
    }
    const uint8_t dirt[3] = {120, 88, 58}, grass[3] = {90, 130, 60}, sand[3] = {214, 190, 140},
                  water[3] = {120, 110, 90}, dust[3] = {170, 150, 120}, mud[3] = {96, 74, 54};
    pic("roost_dirt.png", art_roost(dirt));
    pic("roost_mud.png", art_roost(mud));
    pic("roost_grass.png", art_roost(grass));
    pic("roost_sand.png", art_roost(sand));
    pic("roost_dust.png", art_roost_puff(dust));
    pic("splash.png", art_roost(water));
    pic("tree.png", art_tree(seed));
    for (int v = 0; v < 3; v++)
        pic(fmt("banner%d.png", v).c_str(), art_banner(v));
    const uint8_t grey[3] = {150, 150, 150}, white[3] = {250, 250, 250}, green[3] = {30, 200, 60},
                  red[3] = {220, 30, 30}, yellow[3] = {250, 220, 20}, black[3] = {20, 20, 20};
    pic("flag_idle.png", art_flagger(grey, 0));
    pic("flag_up_white.png", art_flagger(white, 1));
    pic("flag_up_green.png", art_flagger(green, 1));
    pic("flag_down_green.png", art_flagger(green, 0));
    pic("flag_up_red.png", art_flagger(red, 1));
    pic("flag_up_checker.png", art_flagger(black, 1));
    pic("flag_down_checker.png", art_flagger(black, 0));
    pic("flag_up_yellow.png", art_flagger(yellow, 1));
    pic("decal_stripe.png", art_decal_stripe());
    pic("decal_arrow.png", art_decal_arrow());
    pic("decal_tyre.png", art_decal_tyre());
    static const char *const SKY[6] = {"sky-n.png", "sky-e.png", "sky-s.png", "sky-w.png", "sky-u.png", "sky-env.png"};
    for (int side = 0; side < 6; side++)
        pic(SKY[side], art_sky(side, seed));
    pic("flare_glow.png", art_flare(0));
    pic("flare_ring.png", art_flare(1));
    pic("haybale.png", art_haybale());
    pic("tyres.png", art_tyres());
    pic("sign.png", art_sign());
    pic("startgate.png", art_startgate());
    ok = text_write(g, "haybale.vm", mesh_haybale()) && ok;
    ok = text_write(g, "tyres.vm", mesh_tyres()) && ok;
    ok = text_write(g, "sign.vm", mesh_sign()) && ok;
    ok = text_write(g, "startgate.vm", mesh_startgate()) && ok;
    // Spheres: centre x y z, radius, friction, stiffness, damping.
    ok = text_write(g, "haybale.shp",
                    "3\n-1.2 1.1 0 1.1 0.8 4000 80\n0 1.1 0 1.1 0.8 4000 80\n1.2 1.1 0 1.1 0.8 4000 80\n") && ok;
    ok = text_write(g, "tyres.shp", "2\n0 0.8 0 1.2 0.6 3000 60\n0 1.7 0 1.2 0.6 3000 60\n") && ok;
    ok = text_write(g, "startgate.shp", shape_startgate()) && ok;
    std::string barrier = "5\n";
    // Five spheres of radius 1.5 with centres at x = -6, -3, 0, 3 and 6: neighbours just touch,
    // the row spans -7.5 to 7.5, and at height 1.5 they rest on y = 0.
    for (int k = -2; k <= 2; k++)
        barrier += fmt("%d 1.5 0 1.5 0.3 6000 100\n", 3 * k);
    ok = text_write(g, "barrier.shp", barrier) && ok;
    return ok;
}

// Callback for the terrain build; user must be the Field. Samples lie row by row along z, and i
// and j aren't checked, so both must stay within 0 .. samples - 1.
float height_from_field(void *user, int i, int j)
{
    const Field *f = (const Field *)user;
    return f->height[(size_t)j * f->samples + i];
}

// Here user must be the Generator, not its Field. The map has tiles_per_side entries a row, about
// half as many as the sample rows.
int tile_from_map(void *user, int tx, int tz)
{
    const Generator *g = (const Generator *)user;
    return g->tiles[(size_t)tz * g->tiles_per_side + tx];
}

TextureId quiet_texture_create(const MipChain *, int, int, int, int)
{
    // Hands out the ids 1, 2, 3 and so on without looking at the image. The counter lives as long
    // as the process, so a second track goes on counting where the first stopped.
    static TextureId next = 0;
    return ++next;
}
void quiet_texture_destroy(TextureId) {}
void quiet_texture_replace(TextureId, const MipChain *, int, int, int) {}
const TextureBackend QUIET_TEXTURES = {quiet_texture_create, quiet_texture_destroy, quiet_texture_replace};

// Empties the global object lists and sets their counters to zero. track_generate calls it before
// placing objects, again before the scripted rider runs and once more at the end, so no step
// inherits objects from the one before. Each grid cell is freed before it is set up again with its
// element size.
void objects_reset()
{
    statues_free();
    grow_array_free(&g_billboards);
    grow_array_free(&g_billboard_order);
    grow_array_init(&g_billboards, sizeof(Billboard));
    grow_array_init(&g_billboard_order, sizeof(int32_t));
    grow_array_init(&g_statues, sizeof(Statue));
    for (auto &row : g_statue_grid)
        for (GrowArray &cell : row) {
            grow_array_free(&cell);
            grow_array_init(&cell, sizeof(int32_t));
        }
    timing_gates_free();
    g_starting_grid.count = 0;
    g_first_file_statue = 0;
    g_first_file_billboard = 0;
}

// Points the process-wide folders, backends and fog hook at the generator's needs for one scope
// and puts the old values back when it ends, on early returns too. g_terrain and g_track_name are
// only saved here; the caller may then change them freely.
struct SearchFolderSwap {
    char *saved[SEARCH_FOLDERS_MAX + 1];
    int saved_count;
    const TextureBackend *saved_textures;
    const ModelBackend *saved_models;
    Terrain *saved_terrain;
    void (*saved_fog)(float, const float *);
    char saved_name[sizeof g_track_name];
    SearchFolderSwap(const std::string &root)
    {
        // Copies the pointers, not the strings, so the old folder strings must stay allocated
        // while the swap lives.
        memcpy(saved, g_search_folders, sizeof saved);
        saved_count = g_search_folder_count;
        saved_textures = g_texture_backend;
        saved_models = g_model_backend;
        saved_terrain = g_terrain;
        saved_fog = g_fog_apply;
        memcpy(saved_name, g_track_name, sizeof saved_name);
        g_search_folders[0] = strdup((root + "/").c_str());
        g_search_folder_count = 1;
        g_texture_backend = &QUIET_TEXTURES;
        g_model_backend = &MODEL_BACKEND_NONE;
        g_fog_apply = nullptr;
    }
    ~SearchFolderSwap()
    {
        // Entry 0 still holds the strdup copy made by the constructor. It has to be freed before
        // the memcpy, which would overwrite the pointer and leave the caller's own string to be
        // freed instead.
        free(g_search_folders[0]);
        memcpy(g_search_folders, saved, sizeof saved);
        g_search_folder_count = saved_count;
        g_texture_backend = saved_textures;
        g_model_backend = saved_models;
        g_terrain = saved_terrain;
        g_fog_apply = saved_fog;
        memcpy(g_track_name, saved_name, sizeof saved_name);
    }
};

// Works out the whole track in memory. The order matters: ground_noise needs noise_amplitude,
// course_levels needs the course points, field_build needs the base and berm levels, and
// tilemap_build reads the finished field. The spec is kept by pointer and must outlive the
// generator.
int generator_prepare(Generator *g, const char *root, const TrackSpec *spec)
{
    g->spec = spec;
    g->root = root;
    g->folder = std::string(root) + "/" + spec->name;
    g->at = std::string("@") + spec->name + "/";
    course_build(spec, &g->course);
    // Two sample steps per tile plus the closing sample: log2_tiles 7 gives 128 tiles and 257
    // samples a side.
    g->field.samples = (2 << spec->log2_tiles) + 1;
    g->field.spacing = spec->spacing;
    g->tiles_per_side = 1 << spec->log2_tiles;
    g->noise_amplitude = spec->log2_tiles <= 7 ? 6.0f : 14.0f;
    course_levels(g);
    field_build(g);
    tilemap_build(g);
    return 1;
}

} // namespace kvtrack

using namespace kvtrack;

int track_generate(const char *root, const TrackSpec *spec)
{
    Generator g;
    generator_prepare(&g, root, spec);
    // The folder has to be there before art_write, because fopen creates files but not folders.
    path_create_folders((g.folder + "/x").c_str());
    SearchFolderSwap swap(root);
    // Set after the swap is made, so that the swap has saved the old name and not this one.
    snprintf(g_track_name, sizeof g_track_name, "%s", spec->name);

    int ok = art_write(g);
    std::string desc = std::string(spec->long_name) + "\n";
    if (spec->description)
        desc += std::string(spec->description) + "\n";
    ok = text_write(g, "desc", desc) && ok;
    // Just one of the two tile lists may stay. The other can be left over from an earlier run with
    // a different classic setting, so it is removed.
    if (spec->classic) {
        ok = text_write(g, "texturelist", texturelist_text(g)) && ok;
        remove((g.folder + "/tileinfo").c_str());
    } else {
        ok = text_write(g, "tileinfo", tileinfo_text(g)) && ok;
        remove((g.folder + "/texturelist").c_str());
    }
    ok = text_write(g, "lighting", lighting_text(g)) && ok;
    lighting_read(at_name(g, "lighting").c_str());

    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams params = {};
    params.log2_tiles = spec->log2_tiles;
    params.spacing = spec->spacing;
    params.texture_method = 1;
    // Each callback is paired with the pointer it casts back: the height takes the Field, the tile
    // the Generator. Both travel as void *, so the compiler wouldn't notice a mix-up.
    params.height = height_from_field;
    params.height_user = &g.field;
    params.tile = tile_from_map;
    params.tile_user = &g;
    params.tile_count = TILE_COUNT;
    // A failed calloc skips the build, and free accepts null, so one branch serves both failures.
    // Files written up to here stay in the folder.
    if (!terrain || !terrain_build(terrain, &params)) {
        fprintf(stderr, "kvtrack: can't build the terrain of %s\n", spec->name);
        free(terrain);
        return 0;
    }
    g_terrain = terrain;
    // Rounds the heights first, so that shadows, shading and saved samples all come from the same
    // values. It also sets the max_height at which shadows_build ends its rays.
    heights_quantise(&g, terrain);
    int S = terrain->samples;
    shadows_build(g, terrain, terrain->shadow);
    terrain_relight_rect(terrain, 0, 0, S - 1, S - 1);
    ok = terrain_save(terrain) && ok;
    ok = heights_write(g, terrain) && ok;
    remove((g.folder + "/shading.ppm").c_str()); // the loader takes shadingx2.ppm first
    std::vector<uint8_t> lit((size_t)S * S);
    // The file holds light, not darkness: shadow 0 becomes 255 and the darkest shadow, 200,
    // becomes 55.
    for (size_t k = 0; k < lit.size(); k++)
        lit[k] = (uint8_t)(255 - terrain->shadow[k]);
    std::string pgm = fmt("P5\n%d %d\n255\n", S, S);
    // Appended directly, since the samples don't fit the buffer of fmt: 257 by 257 is 66049 bytes.
    pgm.append((const char *)lit.data(), lit.size());
    ok = text_write(g, "shadows.pgm", pgm) && ok;
    ok = text_write(g, "decals", decals_text(g)) && ok;

    objects_reset();
    GateSet gates = gates_place(g);
    grid_fill(g);
    gates_fill(g, terrain, gates);
    // Taken between gates_fill and statues_place, so it is the index of the first statue that
    // statues_place adds.
    g_first_file_statue = g_statues.count;
    statues_place(g);
    billboards_place(g);
    ok = timing_gates_save() && ok;
    ok = statues_save() && ok;
    ok = billboards_save() && ok;
    ok = text_write(g, "flaggers", flaggers_text(g, gates)) && ok;
    ok = text_write(g, "cameras", cameras_text(g, gates)) && ok;
    ok = map_write(g, terrain, g.folder + "/map.png", 256, 4) && ok;
    objects_reset();
    // The rider learns from the written folder, so this comes after all the other files and starts
    // with empty object lists.
    ok = track_lines_write(g) && ok;
    objects_reset();
    lighting_free();
    // Releases what the terrain holds before the struct itself. g_terrain still points at it until
    // the swap restores the old pointer on return.
    terrain_release_memory(terrain);
    free(terrain);
    if (!ok)
        fprintf(stderr, "kvtrack: writing %s failed\n", spec->name);
    return ok;
}

// Computes the ground afresh from the spec and takes just the lighting from the folder, so
// track_generate should have run first. The size must be at least 2, because map_write divides by
// size - 1.
int track_preview_write(const char *root, const TrackSpec *spec, const char *png_path, int size)
{
    Generator g;
    generator_prepare(&g, root, spec);
    Terrain *terrain = (Terrain *)calloc(1, sizeof(Terrain));
    TerrainBuildParams params = {};
    params.log2_tiles = spec->log2_tiles;
    params.spacing = spec->spacing;
    params.texture_method = 1;
    params.height = height_from_field;
    params.height_user = &g.field;
    params.tile = tile_from_map;
    params.tile_user = &g;
    params.tile_count = TILE_COUNT;
    SearchFolderSwap swap(root);
    lighting_read((g.folder + "/lighting").c_str());
    if (!terrain || !terrain_build(terrain, &params)) {
        free(terrain);
        return 0;
    }
    heights_quantise(&g, terrain);
    shadows_build(g, terrain, terrain->shadow);
    terrain_relight_rect(terrain, 0, 0, terrain->samples - 1, terrain->samples - 1);
    int ok = map_write(g, terrain, png_path, size, 3);
    lighting_free();
    terrain_release_memory(terrain);
    free(terrain);
    return ok;
}
