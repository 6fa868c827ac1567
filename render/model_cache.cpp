// The model cache: one copy per name, detail variants found beside a model in the
// file index, and collection by generation after a track change.
#include "render/model.h"

#include "files/file_index.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/render_settings.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GrowArray g_models;
int g_model_generation;
static int g_models_ready;

static unsigned int model_backend_none_compile(const ModelPart *)
{
    return 0;
}

static void model_backend_none_destroy(unsigned int) {}

const ModelBackend MODEL_BACKEND_NONE = {model_backend_none_compile, model_backend_none_destroy};
const ModelBackend *g_model_backend = &MODEL_BACKEND_GL;

void model_upload(Model *model)
{
    for (ModelPart *part = model; part; part = part->next) {
        if (part->display_list)
            continue;
        // Without shaders, skinned and reflective parts change their arrays every
        // frame, so a compiled copy would go stale.
        if (g_use_shaders || (part->bone_count == 0 && part->mode >= 0))
            part->display_list = g_model_backend->compile(part);
    }
}

Model *model_read(const char *name)
{
    if (!name)
        return nullptr;
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return nullptr;
    Model *model = model_parse(stream, name);
    stream_close(stream);
    if (model)
        model_upload(model);
    return model;
}

const char *model_name(const Model *model)
{
    return model ? model->name : nullptr;
}

static Model *model_at(int i)
{
    return *(Model **)grow_array_at(&g_models, i);
}

// The name of the variant an index name stands for: "@" + the name without a
// final ".gz". Null when it does not fit the buffer.
static const char *lod_variant_name(const char *index_name, char *buffer, size_t size)
{
    size_t n = strlen(index_name);
    if (n >= 3 && !strcmp(index_name + n - 3, ".gz"))
        n -= 3;
    if (n + 2 > size)
        return nullptr;
    buffer[0] = '@';
    memcpy(buffer + 1, index_name, n);
    buffer[n + 1] = 0;
    return buffer;
}

// 1 when the chain already holds a variant loaded under that name.
static int lod_chain_has(const Model *model, const char *name)
{
    for (const Model *m = model->next_lod; m; m = m->next_lod)
        if (!strcmp(m->name, name))
            return 1;
    return 0;
}

// Inserted in ascending order of distance, before any variant of equal distance.
static void lod_chain_insert(Model *model, Model *variant)
{
    Model **link = &model->next_lod;
    while (*link && (*link)->lod_distance < variant->lod_distance)
        link = &(*link)->next_lod;
    variant->next_lod = *link;
    *link = variant;
}

// Variants of "@base.ext" are the index names "base_lodN...", used from 2^N on.
static void model_find_lods(Model *model, const char *name)
{
    if (name[0] != '@')
        return;
    const char *dot = strrchr(name, '.');
    if (!dot || dot < name + 1)
        return;
    size_t base_length = (size_t)(dot - (name + 1));
    const char *base = name + 1;
    const char **names = file_index_names();
    if (!names)
        return;
    for (int i = 0; names[i]; i++) {
        const char *candidate = names[i];
        if (strncmp(candidate, base, base_length) || strncmp(candidate + base_length, "_lod", 4))
            continue;
        float level;
        char rest;
        // Only a number counts; sscanf's "inf" and "nan" do not.
        const char *number = candidate + base_length + 4;
        if (!((number[0] >= '0' && number[0] <= '9') || number[0] == '.' || number[0] == '-' || number[0] == '+'))
            continue;
        if (sscanf(number, "%f%c", &level, &rest) < 1 || !std::isfinite(level))
            continue;
        char buffer[1024];
        const char *variant_name = lod_variant_name(candidate, buffer, sizeof buffer);
        // A variant stored both plain and compressed is loaded once.
        if (!variant_name || lod_chain_has(model, variant_name))
            continue;
        Model *variant = model_read(variant_name);
        if (!variant)
            continue;
        variant->lod_distance = exp2f(level);
        variant->generation = g_model_generation;
        lod_chain_insert(model, variant);
    }
}

Model *model_load(const char *name)
{
    if (!name)
        return nullptr;
    if (!g_models_ready) {
        if (!grow_array_init(&g_models, sizeof(Model *)))
            return nullptr;
        g_models_ready = 1;
    }
    for (int i = 0; i < g_models.count; i++) {
        Model *model = model_at(i);
        int hit = !strcmp(model->name, name);
        if (!hit && !strcasecmp(model->name, name)) {
            message_printf("Warning: case mismatch on '%.900s'", name);
            hit = 1;
        }
        if (hit) {
            model->generation = g_model_generation;
            return model;
        }
    }
    Model *model = model_read(name);
    if (!model)
        return nullptr;
    model->next_lod = nullptr;
    model->lod_distance = 0;
    model->generation = g_model_generation;
    // A model the cache cannot hold still works; it is just never found nor freed.
    grow_array_append(&g_models, &model);
    model_find_lods(model, name);
    return model;
}

void model_collect()
{
    for (int i = g_models.count - 1; i >= 0; i--) {
        Model *model = model_at(i);
        if (model->generation == 0 || model->generation == g_model_generation)
            continue;
        if (g_debug_level)
            message_printf("deleting model %.900s", model->name);
        model_lods_free(model);
        model_parts_free(model);
        char *data = (char *)g_models.data;
        memmove(data + (size_t)i * sizeof(Model *), data + (size_t)(i + 1) * sizeof(Model *),
                (size_t)(g_models.count - i - 1) * sizeof(Model *));
        g_models.count--;
    }
}
