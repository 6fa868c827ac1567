// The texture and raw-image tables: one object per name while it lives, shared by
// every holder, kept by generation and collected after a track change.
#include "render/texture.h"

#include "files/services.h"
#include "files/stream.h"
#include "render/render_settings.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns names into textures and raw RGBA images and remembers each result, so asking again for a
// held name costs a table search and no file read. texture_load replaces an alias by its target,
// searches g_textures, and on a miss has texture_load_file pick a reader by the file's first
// token; image_load does the same for pixels, without aliases or animations. Entries carry a
// generation number that a hit renews. Once the counter has moved on, the names still wanted have
// to be loaded again before texture_collect runs, since it destroys entries left with an older
// nonzero number.
GrowArray g_textures;
GrowArray g_texture_aliases;
GrowArray g_images;
GrowArray g_texture_animations;
int g_texture_generation;
unsigned long g_texture_memory;

// One shared copy, told apart from owned targets by its address.
static char g_alias_placeholder[] = TEXTURE_ALIAS_PLACEHOLDER;
static int g_texture_tables_ready;
static int g_image_table_ready;
// Alias files naming further alias files nest texture_load; past this depth the
// chain is taken as broken.
#define TEXTURE_LINK_DEPTH_MAX 32
static int g_texture_link_depth;

static void texture_tables_init()
{
    if (g_texture_tables_ready)
        return;
    g_texture_tables_ready = 1;
    grow_array_init(&g_textures, sizeof(TextureEntry *));
    grow_array_init(&g_texture_aliases, sizeof(TextureAlias));
    grow_array_init(&g_texture_animations, sizeof(AnimatedTexture *));
}

static TextureEntry *texture_entry_at(int i)
{
    return *(TextureEntry **)grow_array_at(&g_textures, i);
}

static ImageEntry *image_entry_at(int i)
{
    return *(ImageEntry **)grow_array_at(&g_images, i);
}

// An exact match, or one that ignores case (with a warning); the first entry that
// matches either way wins.
static int table_name_matches(const char *stored, const char *name)
{
    if (!strcmp(stored, name))
        return 1;
    if (!strcasecmp(stored, name)) {
        message_printf("Warning: case mismatch on '%.900s'", name);
        return 1;
    }
    return 0;
}

// Generation 0 is exempt: an entry recorded while the counter stood at 0 is never collected. With
// the counter at 4, an entry of generation 3 is stale, one of 4 or 0 is not.
static int generation_is_stale(int generation)
{
    return generation != 0 && generation != g_texture_generation;
}

// The marker must stand right before a dot, as in "road-repeat.png". "-hrepeat." does not contain
// "-repeat.", so it sets the S direction alone.
int texture_name_flags(const char *name)
{
    int flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= TEXTURE_REPEAT_S;
    if (strstr(name, "-vrepeat."))
        flags |= TEXTURE_REPEAT_T;
    if (strstr(name, "-repeat."))
        flags |= TEXTURE_REPEAT_S | TEXTURE_REPEAT_T;
    return flags;
}

// Cuts trailing blanks in place and points start past the leading ones, so start lies inside text
// and must not be freed by itself. Text of blanks alone gives an empty string.
static void text_trim(char *text, char **start)
{
    size_t n = strlen(text);
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        text[--n] = 0;
    char *p = text;
    while (*p && isspace((unsigned char)*p))
        p++;
    *start = p;
}

static TextureEntry *texture_entry_with_id(TextureId id)
{
    for (int i = 0; i < g_textures.count; i++)
        if (texture_entry_at(i)->id == id)
            return texture_entry_at(i);
    return nullptr;
}

// The alias file's rest names the target. The alias goes in first, pointing at the
// placeholder, so a file that links back to itself ends there instead of recursing.
static TextureId texture_load_link(const char *name, Stream *stream)
{
    TextureAlias alias = {xstrdup(name), g_alias_placeholder};
    if (!grow_array_append(&g_texture_aliases, &alias)) {
        free(alias.name);
        stream_close(stream);
        return 0;
    }
    // Kept as an index because the nested texture_load can append more aliases and move the array;
    // a pointer taken now could dangle.
    int index = g_texture_aliases.count - 1;
    char buffer[1024];
    size_t got = stream_read(stream, buffer, sizeof buffer - 1);
    stream_close(stream);
    buffer[got] = 0;
    char *target;
    text_trim(buffer, &target);
    // A target still pointing at the placeholder is a link being resolved: the
    // chain has come back to itself and ends at the placeholder.
    const char *bare = target[0] == '!' ? target + 1 : target;
    for (int i = 0; i < g_texture_aliases.count; i++) {
        const TextureAlias *other = (const TextureAlias *)grow_array_at(&g_texture_aliases, i);
        if (other->target == g_alias_placeholder && !strcmp(other->name, bare)) {
            message_printf("Warning: texture link leads back to '%.450s' from '%.450s'", bare, name);
            break;
        }
    }
    // The counter goes up before the nested call and down after it, so it returns to its old value
    // whatever the load gave. With 32 links open the next one returns 0 and its alias keeps the
    // placeholder.
    if (g_texture_link_depth >= TEXTURE_LINK_DEPTH_MAX) {
        message_printf("Can't load texture: more than %d links in a row to '%.900s'", TEXTURE_LINK_DEPTH_MAX,
                       name);
        return 0;
    }
    g_texture_link_depth++;
    TextureId id = texture_load(target);
    g_texture_link_depth--;
    TextureEntry *entry = id ? texture_entry_with_id(id) : nullptr;
    if (entry) {
        TextureAlias *stored = (TextureAlias *)grow_array_at(&g_texture_aliases, index);
        if (stored->target != g_alias_placeholder)
            free(stored->target);
        // The name of the entry is stored, not the text of the file, so a chain collapses: if a
        // leads to b and b to c.png, both aliases end up naming c.png and later loads need one
        // step.
        stored->target = xstrdup(entry->name);
    }
    return id;
}

// Takes over text. The entry and its name share one allocation, the name right behind the struct,
// so one free releases both; text is freed separately.
static void texture_entry_add(TextureId id, unsigned long bytes, char *text, const char *name)
{
    size_t n = strlen(name) + 1;
    TextureEntry *entry = (TextureEntry *)xmalloc(sizeof(TextureEntry) + n);
    entry->id = id;
    entry->generation = g_texture_generation;
    entry->bytes = bytes > 0x7fffffffUL ? 0x7fffffff : (int)bytes;
    entry->text = text;
    entry->name = (char *)(entry + 1);
    memcpy(entry->name, name, n);
    if (!grow_array_append(&g_textures, &entry)) {
        // The texture still works; the table just cannot find or collect it.
        free(entry->text);
        free(entry);
    }
}

// Opens an image file and reads its first token, which says what kind it is;
// null when it cannot be opened or holds no token.
static Stream *texture_file_open(const char *name, char magic[16])
{
    Stream *stream = stream_open(name, "rb");
    if (!stream) {
        if (g_debug_level)
            message_printf("Can't open texture \"%.900s\"", name);
        return nullptr;
    }
    if (stream_scanf(stream, "%15s", magic) != 1) {
        stream_close(stream);
        return nullptr;
    }
    return stream;
}

// Reads the file behind a name that is not in the table yet.
static TextureId texture_load_file(const char *name, int skip)
{
    char magic[16];
    Stream *stream = texture_file_open(name, magic);
    if (!stream)
        return 0;
    int flags = texture_name_flags(name);
    // The size of the new texture is measured as the growth of g_texture_memory over the load, so
    // nothing else may change that counter in between.
    unsigned long memory_before = g_texture_memory;
    TextureId id = 0;
    int width = 0, height = 0, loaded = 0, animated = 0;
    char *text = nullptr;
    MipChain *chain = nullptr;
    if (!strcmp(magic, "V7") || !strcmp(magic, "V6")) {
        int channels = magic[1] == '7' ? 4 : 3;
        if (image_read_delta(magic, stream, channels, &chain, &width, &height)) {
            id = texture_create_fitted(chain, width, height, channels, skip, flags);
            loaded = 1;
        }
    } else if (!strcmp(magic, "P3") || !strcmp(magic, "P6")) {
        if (image_read_ppm(magic, stream, &chain, &width, &height)) {
            id = texture_create_fitted(chain, width, height, 3, skip, flags);
            loaded = 1;
        }
    } else if (!strcmp(magic, "ANIM1")) {
        id = texture_animation_read(stream, flags);
        loaded = animated = id != 0;
    } else if (!strcmp(magic, "LINK")) {
        // The stream goes to texture_load_link, which closes it on each of its paths. No entry is
        // added here, because the load of the target does that.
        return texture_load_link(name, stream);
    }
    free(chain);
    chain = nullptr;
    stream_close(stream);
    // Whatever is still unread, whether its token was unknown or its reader failed, is tried as
    // PNG. That reader goes by name, as the stream is closed already.
    if (!loaded) {
        int channels;
        if (!image_read_png(name, &chain, &width, &height, &channels, &text))
            return 0;
        if (text && strstr(text, "[compress]"))
            flags |= TEXTURE_COMPRESS;
        // g_texture_compress overrides the request in the image's text: 0 turns compression off, 2
        // turns it on for every PNG, and other values leave the choice to the text.
        if (g_texture_compress == 0)
            flags &= ~TEXTURE_COMPRESS;
        else if (g_texture_compress == 2)
            flags |= TEXTURE_COMPRESS;
        id = texture_create_fitted(chain, width, height, channels, skip, flags);
        free(chain);
        if (!id) {
            free(text);
            return 0;
        }
    }
    if (!animated && (!is_pow2(width) || !is_pow2(height)))
        message_printf("Warning: Non power of 2 texture '%.950s'", name);
    texture_entry_add(id, g_texture_memory - memory_before, text, name);
    return id;
}

TextureId texture_load(const char *name)
{
    texture_tables_init();
    if (!name)
        return 0;
    int skip = g_texture_detail;
    if (name[0] == '!') {
        // A leading "!" loads with skip 0 in place of g_texture_detail. It is not part of the
        // stored name, so "!sky.png" and "sky.png" share one entry and the first load decides the
        // detail.
        skip = 0;
        name++;
    }
    for (int i = 0; i < g_texture_aliases.count; i++) {
        TextureAlias *alias = (TextureAlias *)grow_array_at(&g_texture_aliases, i);
        if (!strcmp(alias->name, name)) {
            name = alias->target;
            break;
        }
    }
    for (int i = 0; i < g_textures.count; i++) {
        TextureEntry *entry = texture_entry_at(i);
        if (!table_name_matches(entry->name, name))
            continue;
        if (entry->id == 0)
            break;
        // A texture shared with the previous track joins this one and counts again.
        if (generation_is_stale(entry->generation)) {
            entry->generation = g_texture_generation;
            g_texture_memory += (unsigned long)entry->bytes;
        }
        return entry->id;
    }
    return texture_load_file(name, skip);
}

const char *texture_name(TextureId id)
{
    TextureEntry *entry = texture_entry_with_id(id);
    return entry ? entry->name : nullptr;
}

const char *texture_text(TextureId id)
{
    TextureEntry *entry = texture_entry_with_id(id);
    return entry ? entry->text : nullptr;
}

// The caller gets the table's own chain and must not free it; other holders of the name share it
// until texture_collect lets it go.
int image_load(const char *name, MipChain **pixels, int *width, int *height)
{
    if (!g_image_table_ready) {
        g_image_table_ready = 1;
        grow_array_init(&g_images, sizeof(ImageEntry *));
    }
    if (!name)
        return 0;
    int skip = g_texture_detail;
    if (name[0] == '!') {
        skip = 0;
        name++;
    }
    for (int i = 0; i < g_images.count; i++) {
        ImageEntry *entry = image_entry_at(i);
        if (!table_name_matches(entry->name, name))
            continue;
        if (generation_is_stale(entry->generation))
            entry->generation = g_texture_generation;
        *pixels = entry->pixels;
        *width = entry->width;
        *height = entry->height;
        return 1;
    }

    char magic[16];
    Stream *stream = texture_file_open(name, magic);
    if (!stream)
        return 0;
    MipChain *chain = nullptr;
    int w = 0, h = 0, channels = 0, loaded = 0;
    if (!strcmp(magic, "V7") || !strcmp(magic, "V6")) {
        channels = magic[1] == '7' ? 4 : 3;
        loaded = image_read_delta(magic, stream, channels, &chain, &w, &h);
    } else if (!strcmp(magic, "P3") || !strcmp(magic, "P6")) {
        channels = 3;
        loaded = image_read_ppm(magic, stream, &chain, &w, &h);
    }
    stream_close(stream);
    if (!loaded && !image_read_png(name, &chain, &w, &h, &channels, nullptr))
        return 0;
    chain = image_fit_pow2(chain, &w, &h, channels, skip);
    if (chain && channels == 3) {
        // Three channels become four here, so that the fixed channel count of 4 and the byte size
        // below hold for these pixels as well.
        MipChain *wide = mip_chain_widen_rgba(chain, w, h);
        free(chain);
        chain = wide;
    }
    if (!chain)
        return 0;
    size_t n = strlen(name) + 1;
    ImageEntry *entry = (ImageEntry *)xmalloc(sizeof(ImageEntry) + n);
    entry->width = w;
    entry->height = h;
    entry->channels = 4;
    entry->pixels = chain;
    entry->generation = g_texture_generation;
    // Counts the base level alone, four bytes per pixel, held at the int limit: 1024 x 1024 gives
    // 4194304.
    entry->bytes = (int)((size_t)w * h * 4 > 0x7fffffff ? 0x7fffffff : (size_t)w * h * 4);
    entry->name = (char *)(entry + 1);
    memcpy(entry->name, name, n);
    if (!grow_array_append(&g_images, &entry)) {
        // The caller gets pixels the table does not hold: they stay alive for the run.
        free(entry);
    }
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

const char *image_name(const MipChain *pixels)
{
    for (int i = 0; i < g_images.count; i++)
        if (image_entry_at(i)->pixels == pixels)
            return image_entry_at(i)->name;
    return nullptr;
}

// Removes element i, the later ones moving down so the order stays.
static void grow_array_remove(GrowArray *array, int i)
{
    char *data = (char *)array->data;
    size_t size = (size_t)array->element_size;
    // With five elements and i = 1, the three behind it move down one place; for the last element
    // the length is 0. i must lie in 0 .. count - 1.
    memmove(data + (size_t)i * size, data + (size_t)(i + 1) * size,
            (size_t)(array->count - i - 1) * size);
    array->count--;
}

// Aliases stay: their target is a name, so a collected texture is read again when next asked for.
// Run before the wanted names were renewed, this would free pixels and text that holders still
// point to.
void texture_collect()
{
    // Counting down is what makes removal inside the loop work: the elements that shift into place
    // i have been visited already.
    for (int i = g_textures.count - 1; i >= 0; i--) {
        TextureEntry *entry = texture_entry_at(i);
        if (!generation_is_stale(entry->generation))
            continue;
        if (g_debug_level)
            message_printf("deleting tid %d (%.900s)", (int)entry->id, entry->name);
        g_texture_backend->destroy(entry->id);
        free(entry->text);
        free(entry);
        grow_array_remove(&g_textures, i);
    }
    for (int i = g_images.count - 1; i >= 0; i--) {
        ImageEntry *entry = image_entry_at(i);
        if (!generation_is_stale(entry->generation))
            continue;
        if (g_debug_level)
            message_printf("deleting image %.900s", entry->name);
        free(entry->pixels);
        free(entry);
        grow_array_remove(&g_images, i);
    }
    // Animations go last because no generation is checked for them: one is kept if its texture
    // still has an entry, which the first loop has just settled.
    for (int i = g_texture_animations.count - 1; i >= 0; i--) {
        AnimatedTexture *animation = *(AnimatedTexture **)grow_array_at(&g_texture_animations, i);
        if (texture_entry_with_id(animation->texture))
            continue;
        if (g_debug_level)
            message_printf("deleting anim %d for tid %d", i, (int)animation->texture);
        texture_animation_free(animation);
        grow_array_remove(&g_texture_animations, i);
    }
}
