// Skins: a skin texture named like "@model-colour-1.png" selects the meshes
// "@model_part-colour.vm" made for it, and may bring normal and specular maps.
#include "bike/physics/bike.h"

#include "files/services.h"
#include "render/render_settings.h"
#include "render/texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps dashes in folder names from being taken for the separators of a skin name.
static const char *after_last_slash(const char *name)
{
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Joins the start of base, the skin's colour and the extension: base "@m_frame-red.vm" with skin
// "@m-blue-1.png" and ".vm" gives "@m_frame-blue.vm". Returns null if the skin's file name has
// fewer than two dashes. The caller frees the result.
char *skin_variant_name(const char *base, const char *skin, const char *extension)
{
    if (!base || !skin || !extension)
        return nullptr;
    const char *base_file = after_last_slash(base);
    const char *cut = strchr(base_file, '-');
    if (!cut) {
        // A base without a dash is cut at its extension, so "frame.vm" becomes "frame-blue.vm". A
        // dot followed by a slash belongs to a folder and does not count.
        cut = strrchr(base, '.');
        if (!cut || strchr(cut, '/'))
            return nullptr;
    }
    const char *a = strchr(after_last_slash(skin), '-');
    if (!a)
        return nullptr;
    const char *b = strchr(a + 1, '-');
    if (!b)
        return nullptr;
    // The middle runs from the first dash up to, but not including, the second: "-blue" for
    // "@m-blue-1.png". The tail is copied with its terminator.
    size_t head = (size_t)(cut - base), middle = (size_t)(b - a), tail = strlen(extension);
    char *name = (char *)xmalloc(head + middle + tail + 1);
    memcpy(name, base, head);
    memcpy(name + head, a, middle);
    memcpy(name + head + middle, extension, tail + 1);
    return name;
}

// The base mesh is used only when the skin yields no variant name. Once there is one, failing to
// load it returns null, not the base, so that the caller can drop the skin and the meshes
// together. The warn flag affects only the message.
Model *model_load_variant(const char *base, const char *skin, int warn)
{
    char *variant = skin ? skin_variant_name(base, skin, ".vm") : nullptr;
    if (!variant) {
        Model *model = model_load(base);
        if (!model && warn)
            message_printf("Warning: Can't load %.900s", base ? base : "");
        return model;
    }
    Model *model = model_load(variant);
    if (model) {
        free(variant);
        return model;
    }
    const char *slash = strrchr(skin, '/');
    if (!slash) {
        if (warn)
            message_printf("Warning: Can't load %.900s", variant);
        free(variant);
        return nullptr;
    }
    // A skin kept in a folder of its own may bring its meshes along in it.
    const char *file = strrchr(variant, '/');
    // The leading @ goes only if the variant has no folder. Skin "skins/a/@m-blue-1.png" with
    // variant "@m_frame-blue.vm" looks for "skins/a/m_frame-blue.vm".
    file = file ? file + 1 : variant[0] == '@' ? variant + 1 : variant;
    size_t folder = (size_t)(slash + 1 - skin), rest = strlen(file);
    char *beside = (char *)xmalloc(folder + rest + 1);
    memcpy(beside, skin, folder);
    memcpy(beside + folder, file, rest + 1);
    model = model_load(beside);
    if (!model && warn)
        message_printf("Warning: Can't load %.450s or %.450s", variant, beside);
    free(beside);
    free(variant);
    return model;
}

// The order is the priority: the first file that loads wins.
static const char *const NORMAL_SUFFIXES[] = {"_norm.seq", "_norm.png", "_norm.ppm"};
static const char *const SPECULAR_SUFFIXES[] = {"_spec.seq", "_spec.png", "_spec.ppm"};

// The first of the name's three map files (its extension replaced) that loads.
static TextureId texture_map_try(const char *name, const char *const suffixes[3])
{
    // A name without an extension is kept whole, and the suffix is simply appended.
    const char *dot = strrchr(name, '.');
    if (!dot || strchr(dot, '/'))
        dot = name + strlen(name);
    size_t stem = (size_t)(dot - name);
    for (int i = 0; i < 3; i++) {
        size_t tail = strlen(suffixes[i]);
        char *candidate = (char *)xmalloc(stem + tail + 1);
        memcpy(candidate, name, stem);
        memcpy(candidate + stem, suffixes[i], tail + 1);
        TextureId id = texture_load(candidate);
        free(candidate);
        if (id)
            return id;
    }
    return 0;
}

// Fills only what is still 0, so names tried earlier win and the two maps may come from different
// names. The null check lets callers pass on a failed skin_variant_name.
static void texture_maps_try(TextureId *normal_map, TextureId *specular_map, const char *name)
{
    if (!name)
        return;
    if (!*normal_map)
        *normal_map = texture_map_try(name, NORMAL_SUFFIXES);
    if (!*specular_map)
        *specular_map = texture_map_try(name, SPECULAR_SUFFIXES);
}

void texture_find_norm_spec(TextureId *normal_map, TextureId *specular_map, const char *skin,
                            const char *default_texture)
{
    *normal_map = 0;
    *specular_map = 0;
    // Without shaders the maps could not be used, so no file is tried and both stay 0.
    if (!g_use_shaders || !skin)
        return;
    texture_maps_try(normal_map, specular_map, skin);
    if (*normal_map && *specular_map)
        return;
    // The maps may belong to the skin's family ("@model-colour") or, failing
    // that, sit beside the model's own texture under the skin's colour.
    char *family = skin_variant_name(skin, skin, ".foo");
    // With the skin as its own base, "@m-blue-1.png" becomes "@m-blue.foo". The extension is a
    // placeholder that texture_map_try replaces, giving "@m-blue_norm.png" and the like.
    texture_maps_try(normal_map, specular_map, family);
    free(family);
    if (*normal_map && *specular_map)
        return;
    char *beside_default = skin_variant_name(default_texture, skin, ".foo");
    texture_maps_try(normal_map, specular_map, beside_default);
    free(beside_default);
}

// Returns 1 only if three numbers follow the marker; otherwise colour is untouched and the
// caller's default holds. "1,0.5,0" gives 255, 127, 0, as the fraction is cut off.
int number_plate_colour(const char *text, const char *marker, unsigned char colour[3])
{
    if (!text || !marker)
        return 0;
    const char *at = strstr(text, marker);
    if (!at)
        return 0;
    float c[3] = {1, 1, 1};
    if (sscanf(at + strlen(marker), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
        return 0;
    for (int i = 0; i < 3; i++) {
        // Only NaN differs from itself. It must be caught first, because it would pass both range
        // tests and converting it to an integer is undefined.
        float v = c[i] != c[i] ? 0 : c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
        colour[i] = (unsigned char)(v * 255);
    }
    return 1;
}
