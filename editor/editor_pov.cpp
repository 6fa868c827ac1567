// The track as a POV-Ray scene: the statue meshes, the statues, the billboards
// and the ground, declared for a scene file of the user's to include.
//
// POV-Ray's axes are left-handed and ours are right-handed; the coordinates
// are written unchanged, so a scene that includes the file sees the track
// mirrored (x against z). Every name we make up starts with "kv_", which no
// POV-Ray keyword does, and two file names that would give the same name are
// told apart by a number.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/editor.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain_settings.h"
#include "platform/host/host.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain.h"
#include "terrain/terrain_file.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "track/track_files.h"

// The plain identifier of a file name, into out (at least strlen(name) + 2 bytes).
static void identifier_text(const char *name, char *out)
{
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    const char *start = slash ? slash : name;
    const char *dot = strrchr(start, '.');
    const char *end = dot ? dot : start + strlen(start);
    char *o = out;
    if (start < end && *start >= '0' && *start <= '9')
        *o++ = '_';
    for (const char *p = start; p < end; p++) {
        char c = *p;
        int keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        *o++ = keep ? c : '_';
    }
    *o = 0;
}

void pov_identifier_write(Stream *stream, const char *name)
{
    char *text = (char *)xmalloc(strlen(name) + 2);
    identifier_text(name, text);
    stream_puts(stream, text);
    free(text);
}

// File names met so far and the unique identifiers given to them.
struct PovName {
    char *name;
    char *identifier;
};

static const char *pov_name_for(GrowArray *names, const char *name)
{
    PovName *list = (PovName *)names->data;
    for (int i = 0; i < names->count; i++)
        if (!strcmp(list[i].name, name))
            return list[i].identifier;
    size_t room = strlen(name) + 32;
    char *plain = (char *)xmalloc(room);
    identifier_text(name, plain);
    char *identifier = (char *)xmalloc(room);
    snprintf(identifier, room, "kv_%s", plain);
    for (int number = 2;; number++) {
        int taken = 0;
        for (int i = 0; i < names->count && !taken; i++)
            taken = !strcmp(list[i].identifier, identifier);
        if (!taken)
            break;
        snprintf(identifier, room, "kv_%s_%d", plain, number);
    }
    free(plain);
    PovName entry = {xstrdup(name), identifier};
    if (!grow_array_append(names, &entry)) {
        free(entry.name);
        free(entry.identifier);
        return nullptr;
    }
    return ((PovName *)names->data)[names->count - 1].identifier;
}

static void pov_names_free(GrowArray *names)
{
    PovName *list = (PovName *)names->data;
    for (int i = 0; list && i < names->count; i++) {
        free(list[i].name);
        free(list[i].identifier);
    }
    grow_array_free(names);
}

// A file name inside a POV-Ray string: a quote, backslash or control
// character from a track file could end the string and put scene code of its
// own into the export, so each becomes '_'.
static int pov_string_write(Stream *stream, const char *text)
{
    int ok = 1;
    for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        ok &= stream_putc(stream, c < 32 || c == 127 || c == '"' || c == '\\' ? '_' : c);
    }
    return ok;
}

static int ends_with(const char *text, const char *suffix)
{
    size_t n = strlen(text), k = strlen(suffix);
    return n > k && !strcmp(text + n - k, suffix);
}

// A statue's texture as POV-Ray can open it from the track's folder: the file
// the name stands for (the track and its textures usually lie in different
// folders); a texture inside a data archive keeps its name.
static const char *pov_texture_path(const char *texture)
{
    const char *name = texture[0] == '@' ? texture + 1 : texture;
    file_index_build();
    int i = file_index_find(name);
    if (i < 0)
        return name;
    const FileIndexEntry *entry = &((const FileIndexEntry *)g_file_index.data)[i];
    size_t n = entry->path ? strlen(entry->path) : 0, k = strlen(entry->name);
    int loose = entry->offset == 0 && n >= k && !strcmp(entry->path + n - k, entry->name);
    return loose ? entry->path : name;
}

static int write_statues(Stream *stream, GrowArray *names)
{
    const Statue *statues = (const Statue *)g_statues.data;
    const int count = g_statues.count;
    int ok = 1;
    char *marked = (char *)calloc((size_t)count + 1, 1);
    if (!marked)
        return 0;
    for (int i = 0; i < count; i++) {
        if (marked[i] || !statues[i].model)
            continue;
        const char *model = model_name(statues[i].model);
        if (!model)
            continue;
        for (int j = i + 1; j < count; j++) {
            const char *other = statues[j].model ? model_name(statues[j].model) : nullptr;
            if (other && !strcmp(other, model))
                marked[j] = 1;
        }
        const char *id = pov_name_for(names, model);
        ok &= id && stream_printf(stream, "#declare %s = ", id) >= 0;
        ok &= model_write_pov(statues[i].model, stream);
    }
    free(marked);
    ok &= stream_printf(stream, "#declare statues = union {\n") >= 0;
    for (int i = 0; i < count; i++) {
        const Statue *st = &statues[i];
        const char *model = st->model ? model_name(st->model) : nullptr;
        if (!model)
            continue;
        const char *id = pov_name_for(names, model);
        ok &= id && stream_printf(stream, "\tobject {\n\t\t%s\n", id) >= 0;
        const char *texture = texture_name(st->texture);
        if (texture && texture[0]) {
            const char *type = ends_with(texture, ".ppm") ? "ppm" : "png";
            const char *path = pov_texture_path(texture);
            ok &= stream_printf(stream, "\t\ttexture { uv_mapping pigment { image_map { %s \"", type) >= 0;
            ok &= pov_string_write(stream, path);
            ok &= stream_printf(stream, "\"} } scale <1,-1,1> }\n") >= 0;
        }
        const float *m = st->orientation;
        ok &= stream_printf(stream, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", m[0], m[3], m[6], m[1],
                            m[4], m[7], m[2], m[5], m[8]) >= 0;
        ok &= stream_printf(stream, "\t\ttranslate <%f,%f,%f>\n\t}\n", st->x, st->y, st->z) >= 0;
    }
    ok &= stream_printf(stream, "}\n") >= 0;
    return ok;
}

int editor_pov_write(Stream *stream, const char *ground_image, float lo, float hi)
{
    const Terrain *t = g_editor.edited_terrain;
    if (!t)
        return 0;
    GrowArray names;
    grow_array_init(&names, (int)sizeof(PovName));
    int ok = stream_printf(stream, "// Korvale track: game coordinates; POV-Ray is left-handed, so the scene "
                                   "shows the track mirrored.\n") >= 0;
    if (g_statues.count > 0)
        ok &= write_statues(stream, &names);

    ok &= stream_printf(stream, "#declare billboards = union {\n") >= 0;
    const Billboard *b = (const Billboard *)g_billboards.data;
    for (int i = 0; b && i < g_billboards.count; i++) {
        const char *texture = texture_name(b[i].texture);
        if (!texture || !texture[0])
            continue;
        const char *id = pov_name_for(&names, texture);
        ok &= id && stream_printf(stream, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", id, b[i].x, b[i].y,
                                  b[i].z) >= 0;
    }
    ok &= stream_printf(stream, "}\n") >= 0;

    // A flat field has an all-zero height image; any height scale then gives
    // the same ground, and POV-Ray refuses a scale of 0.
    float range = hi - lo;
    if (!(range > 0))
        range = 1;
    ok &= stream_printf(stream, "#declare ground = height_field {\n\tpng \"") >= 0;
    ok &= pov_string_write(stream, ground_image);
    ok &= stream_printf(stream, "\"\n\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
                        range, t->extent) >= 0;
    ok &= stream_printf(stream, "\ttranslate <0,%f,0>\n}\n", lo) >= 0;
    pov_names_free(&names);
    return ok;
}

int editor_pov_export()
{
    if (!g_editor.open || !g_track_name[0] || !g_editor.edited_terrain)
        return 0;
    // The ground as it is now, in an image of the export's own: "terrain.png"
    // belongs to the saved track (its heights go with "terrain.hf"), and before a
    // save it is the old ground, or missing.
    const Terrain *t = g_editor.edited_terrain;
    float lo, hi;
    terrain_height_extremes(t, &lo, &hi);
    if (!terrain_height_image_save(t, POV_GROUND_IMAGE, lo, hi))
        return 0;
    char *name = track_file_name("track.pov");
    size_t room = strlen(name) + 5;
    char *temporary = (char *)xmalloc(room);
    snprintf(temporary, room, "%s.new", name);
    Stream *stream = stream_open(temporary, "wb");
    int ok = 0;
    if (stream) {
        ok = editor_pov_write(stream, POV_GROUND_IMAGE, lo, hi);
        stream_flush(stream);
        ok = ok && !ferror(stream->file) && host_file_commit(stream->file);
        stream_close(stream);
        ok = ok && file_rename(temporary, name);
        if (!ok) {
            char path[PATH_NAME_MAX + 1];
            if (name_to_path(temporary, 0, path, sizeof path))
                remove(path);
        }
    }
    free(temporary);
    free(name);
    return ok;
}
