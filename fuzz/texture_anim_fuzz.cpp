// The texture loader's file dispatch over arbitrary bytes, aimed at the "ANIM1"
// sequence files and the "LINK" alias files, on a texture backend that only hands
// out ids. The input is written as "@input" in a private folder, the only search
// folder, that also holds a few small frames and images ("@a.png" ...) for the
// sequences and links to name. Inputs holding "/" are skipped, so a name reaches
// neither other folders nor the rest of the file system (a plain name without a
// folder still opens in the working folder, read only). Each run loads "@input",
// steps the animations, then moves to a new generation and collects, so the
// tables start empty again. Every header reaches the readers, and a sequence
// may name "@big.png", a 4 KB frame of 32768 x 1024 pixels, so the animation's
// pixel budget is what many frames meet.
#include "files/paths.h"
#include "files/services.h"
#include "fuzz/fuzz_files.h"
#include "render/image.h"
#include "tools/kvbomb/bomb_files.h"
#include "render/texture.h"

#include <cstdlib>

static TextureId g_fuzz_next_id;

static TextureId fuzz_texture_create(const MipChain *pixels, int width, int height, int channels,
                                     int)
{
    // Touches the last byte of level 0, as an upload would read it.
    volatile uint8_t last = pixels[(size_t)width * height * channels - 1];
    (void)last;
    return ++g_fuzz_next_id;
}

static void fuzz_texture_destroy(TextureId) {}

static void fuzz_texture_replace(TextureId, const MipChain *pixels, int width, int height, int channels)
{
    volatile uint8_t last = pixels[mip_chain_size(width, height, channels) - 1];
    (void)last;
}

static const TextureBackend FUZZ_TEXTURE_BACKEND = {fuzz_texture_create, fuzz_texture_destroy,
                                                    fuzz_texture_replace};

static std::string fixture_path(const char *name)
{
    return fuzz_folder() + "/" + name;
}

static void fixture_png(const char *name, int width, int height, int channels, const char *text)
{
    uint8_t pixels[8 * 8 * 4];
    for (int i = 0; i < width * height * channels; i++)
        pixels[i] = (uint8_t)(i * 37 + width);
    image_write_png(fixture_path(name).c_str(), pixels, width, height, channels, text);
}

static void fixture_text(const char *name, const char *text)
{
    fuzz_file_write(fixture_path(name), (const uint8_t *)text, strlen(text));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_texture_backend = &FUZZ_TEXTURE_BACKEND;
    const std::string &folder = fuzz_folder();
    if (folder.empty())
        abort();
    g_search_folders[0] = strdup((folder + "/").c_str());
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;
    fixture_png("a.png", 4, 4, 4, nullptr);
    fixture_png("b.png", 4, 4, 4, "[mip_max_alpha]");
    fixture_png("c.png", 4, 4, 3, nullptr);
    fixture_png("d.png", 2, 2, 4, nullptr);
    fixture_png("e.png", 8, 6, 4, "[mip_custom]");
    uint8_t rgba[4 * 4 * 4];
    for (int i = 0; i < 64; i++)
        rgba[i] = (uint8_t)(i * 11);
    image_write_delta_file(fixture_path("v.v7").c_str(), rgba, 4, 4, 4, 4);
    fixture_text("p.ppm", "P3\n2 2\n255\n1 2 3 4 5 6 7 8 9 10 11 12\n");
    fixture_text("l.link", "LINK @a.png\n");
    fixture_text("self.link", "LINK @self.link\n");
    fixture_text("s.seq", "ANIM1 3 2 2 1 0 1 0 PNG @a.png\nPNG @b.png\n");
    std::string big = png_file(32768, 1024, 1, "");
    fuzz_file_write(fixture_path("big.png"), (const uint8_t *)big.data(), big.size());
    return 0;
}

// Aliases are never dropped by the game; here each run must start without them.
// A target is the shared placeholder unless it is a copy of a loaded texture's
// name, and the placeholder's file is not in the folder (nor can an input name a
// folder), so a target spelled like the placeholder is the placeholder.
static void fuzz_aliases_clear()
{
    for (int i = 0; i < g_texture_aliases.count; i++) {
        TextureAlias *alias = (TextureAlias *)grow_array_at(&g_texture_aliases, i);
        free(alias->name);
        if (strcmp(alias->target, TEXTURE_ALIAS_PLACEHOLDER) != 0)
            free(alias->target);
    }
    g_texture_aliases.count = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (memchr(data, '/', size))
        return 0;
    if (!fuzz_file_write(fixture_path("input"), data, size))
        return 0;
    g_texture_generation++;
    TextureId id = texture_load("@input");
    if (id) {
        for (int time = 0; time < 64; time += 7)
            texture_animate(time);
        texture_animation_pause(id);
        texture_animation_restart(id, 5);
        texture_animate(1000);
    }
    g_texture_generation++;
    texture_collect();
    fuzz_aliases_clear();
    if (g_textures.count != 0 || g_texture_animations.count != 0)
        abort();
    return 0;
}
