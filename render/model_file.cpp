// Reading ".vm" mesh files into plain records: the versioned form with its parts
// and bone weights, the older headerless form, and the tangents every part gets.
// Nothing here touches GL; model_upload hands the finished parts to the backend.
#include "render/model.h"

#include "files/services.h"
#include "files/stream.h"
#include "render/render_settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Below this a triangle's texture mapping is taken as degenerate.
#define TANGENT_DET_MIN (1.0f / 1048576.0f)
// A fallback tangent is this short, so any proper mapping beside it wins.
#define TANGENT_FALLBACK (1.0f / 1048576.0f)

// What a mesh file may hold: 2^24 vertices would be a gigabyte of text, and
// scanning one takes seconds. The game's largest meshes are well under 1 MB.
#define MODEL_FILE_BUDGET ((unsigned int)16 << 20)

// The file shininess of the headerless form.
#define MODEL_OLD_FORM_MODE 32.0f

// One vertex as read, before the part's arrays exist.
struct VertexIn {
    float position[3];
    float normal[3];
    float uv[2];
    float weights[MODEL_BONE_SLOTS];
    int bones[MODEL_BONE_SLOTS];
};

// Arrays grow with what the file actually holds, never with what a count claims,
// so a header promising millions of vertices costs nothing until they are there.
struct Scratch {
    void *data;
    size_t capacity; // elements
};

static int scratch_reserve(Scratch *scratch, size_t count, size_t element_size)
{
    if (count <= scratch->capacity)
        return 1;
    size_t capacity = scratch->capacity ? scratch->capacity : 256;
    while (capacity < count)
        capacity *= 2;
    void *data = realloc(scratch->data, capacity * element_size);
    if (!data)
        return 0;
    scratch->data = data;
    scratch->capacity = capacity;
    return 1;
}

// The header fields of a part about to be read.
struct PartHeader {
    float mode;
    float strength;
    float colour[3];
    int vertex_count;
    int triangle_count;
};

// Meshes are in feet and texture units: a value past this is no mesh's, and
// squaring it for lengths and tangents must stay finite.
#define MODEL_MAX_VALUE 1.0e5f

static int model_values_usable(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || fabsf(v[i]) > MODEL_MAX_VALUE)
            return 0;
    return 1;
}

static int model_counts_fit(int vertex_count, int triangle_count)
{
    return vertex_count >= 0 && vertex_count <= MODEL_MAX_COUNT && triangle_count >= 0 &&
           triangle_count <= MODEL_MAX_COUNT;
}

// Every weight above 0 goes into the slot holding the smallest weight so far.
// Returns 1 when a non-zero weight had to make way.
static int vertex_weight_add(VertexIn *v, float w, int bone)
{
    if (!(w > 0))
        return 0;
    int smallest = 0;
    for (int i = 1; i < MODEL_BONE_SLOTS; i++)
        if (v->weights[i] < v->weights[smallest])
            smallest = i;
    int displaced = v->weights[smallest] != 0;
    v->weights[smallest] = w;
    v->bones[smallest] = bone;
    return displaced;
}

static void vertex_weights_normalise(VertexIn *v)
{
    float sum = 0;
    for (int i = 0; i < MODEL_BONE_SLOTS; i++)
        sum += v->weights[i];
    if (sum > 0 && std::isfinite(sum)) {
        for (int i = 0; i < MODEL_BONE_SLOTS; i++)
            v->weights[i] /= sum;
        return;
    }
    for (int i = 0; i < MODEL_BONE_SLOTS; i++) {
        v->weights[i] = 1.0f / MODEL_BONE_SLOTS;
        v->bones[i] = 0;
    }
}

// Bytes of one part's allocation; the counts are already checked against the caps.
static size_t part_bytes(int vertex_count, int triangle_count, int skinned, size_t name_length)
{
    size_t vc = (size_t)vertex_count, copies = skinned ? 2 : 1;
    size_t floats = vc * 3 * copies * 3 + vc * 2;
    size_t ints = (size_t)triangle_count * 3;
    if (skinned) {
        floats += vc * MODEL_BONE_SLOTS;
        ints += vc * MODEL_BONE_SLOTS;
    }
    return sizeof(ModelPart) + floats * sizeof(float) + ints * sizeof(int) + name_length + 1;
}

// One allocation for the record, its arrays and the name.
static ModelPart *part_allocate(const PartHeader *header, const char *name, int bone_count)
{
    int skinned = bone_count > 0;
    size_t n = strlen(name);
    size_t vc = (size_t)header->vertex_count, copies = skinned ? 2 : 1;
    ModelPart *part = (ModelPart *)xmalloc(part_bytes(header->vertex_count, header->triangle_count, skinned, n));
    memset(part, 0, sizeof *part);
    float *f = (float *)(part + 1);
    part->positions = f;
    f += vc * 3 * copies;
    part->normals = f;
    f += vc * 3 * copies;
    part->tangents = f;
    f += vc * 3 * copies;
    part->uvs = f;
    f += vc * 2;
    if (skinned) {
        part->weights = f;
        f += vc * MODEL_BONE_SLOTS;
    }
    int *ints = (int *)f;
    if (skinned) {
        part->bone_indices = ints;
        ints += vc * MODEL_BONE_SLOTS;
    }
    part->triangles = ints;
    ints += (size_t)header->triangle_count * 3;
    char *text = (char *)ints;
    memcpy(text, name, n + 1);
    part->name = text;
    part->vertex_count = header->vertex_count;
    part->triangle_count = header->triangle_count;
    part->bone_count = bone_count;
    part->mode = header->mode;
    part->strength = header->strength;
    memcpy(part->colour, header->colour, sizeof part->colour);
    part->reflective = header->mode == MODEL_MODE_REFLECTIVE;
    return part;
}

// Reads the vertices and triangles that follow a part header; null when the file
// ends early, a value does not read, or a triangle names a vertex the part lacks.
static ModelPart *part_read_body(Stream *stream, const PartHeader *header, const char *name, int bone_count)
{
    if (!model_counts_fit(header->vertex_count, header->triangle_count)) {
        message_printf("Warning: mesh part of %d vertices and %d triangles (0..%d) in '%.800s'",
                       header->vertex_count, header->triangle_count, MODEL_MAX_COUNT, name);
        return nullptr;
    }
    if (!model_values_usable(&header->mode, 1) || !model_values_usable(&header->strength, 1) ||
        !model_values_usable(header->colour, 3)) {
        message_printf("Warning: mesh part header value out of range in '%.900s'", name);
        return nullptr;
    }
    Scratch vertices = {nullptr, 0}, triangles = {nullptr, 0};
    ModelPart *part = nullptr;
    int warned = 0;
    int vc = header->vertex_count, tc = header->triangle_count;
    for (int i = 0; i < vc; i++) {
        if (!scratch_reserve(&vertices, (size_t)i + 1, sizeof(VertexIn)))
            goto fail;
        VertexIn *v = (VertexIn *)vertices.data + i;
        memset(v, 0, sizeof *v);
        if (stream_scanf(stream, "%f %f %f %f %f %f %f %f", &v->position[0], &v->position[1], &v->position[2],
                         &v->normal[0], &v->normal[1], &v->normal[2], &v->uv[0], &v->uv[1]) != 8) {
            message_printf("Warning: mesh ends at vertex %d of %d in '%.800s'", i, vc, name);
            goto fail;
        }
        if (!model_values_usable(v->position, 3) || !model_values_usable(v->normal, 3) ||
            !model_values_usable(v->uv, 2)) {
            message_printf("Warning: mesh vertex %d out of range in '%.800s'", i, name);
            goto fail;
        }
        v->uv[1] = 1 - v->uv[1];
        if (bone_count > 0) {
            for (int b = 0; b < bone_count; b++) {
                float w;
                if (stream_scanf(stream, "%f", &w) != 1 || !model_values_usable(&w, 1)) {
                    message_printf("Warning: bad bone weight at vertex %d in '%.800s'", i, name);
                    goto fail;
                }
                if (vertex_weight_add(v, w, b) && !warned) {
                    message_printf("Warning: vertex with more than 4 bone influences in '%.900s'", name);
                    warned = 1;
                }
            }
            vertex_weights_normalise(v);
        }
    }
    for (int i = 0; i < tc; i++) {
        if (!scratch_reserve(&triangles, (size_t)i + 1, 3 * sizeof(int)))
            goto fail;
        int *t = (int *)triangles.data + (size_t)i * 3;
        if (stream_scanf(stream, "%d %d %d", &t[0], &t[1], &t[2]) != 3) {
            message_printf("Warning: mesh ends at triangle %d of %d in '%.800s'", i, tc, name);
            goto fail;
        }
        for (int k = 0; k < 3; k++)
            if (t[k] < 0 || t[k] >= vc) {
                message_printf("Warning: triangle %d names vertex %d of %d in '%.800s'", i, t[k], vc, name);
                goto fail;
            }
    }
    part = part_allocate(header, name, bone_count);
    {
        size_t half = (size_t)vc * 3;
        for (int i = 0; i < vc; i++) {
            const VertexIn *v = (const VertexIn *)vertices.data + i;
            memcpy(part->positions + (size_t)i * 3, v->position, sizeof v->position);
            memcpy(part->normals + (size_t)i * 3, v->normal, sizeof v->normal);
            memcpy(part->uvs + (size_t)i * 2, v->uv, sizeof v->uv);
            if (bone_count > 0) {
                memcpy(part->positions + half + (size_t)i * 3, v->position, sizeof v->position);
                memcpy(part->normals + half + (size_t)i * 3, v->normal, sizeof v->normal);
                memcpy(part->weights + (size_t)i * MODEL_BONE_SLOTS, v->weights, sizeof v->weights);
                memcpy(part->bone_indices + (size_t)i * MODEL_BONE_SLOTS, v->bones, sizeof v->bones);
            }
        }
        if (tc > 0)
            memcpy(part->triangles, triangles.data, (size_t)tc * 3 * sizeof(int));
    }
    model_compute_tangents(part);
fail:
    free(vertices.data);
    free(triangles.data);
    return part;
}

ModelPart *model_read_part(Stream *stream, const char *model_name, int bone_count)
{
    PartHeader header;
    if (stream_scanf(stream, "%f %f %f %f %f %d %d", &header.mode, &header.strength, &header.colour[0],
                     &header.colour[1], &header.colour[2], &header.vertex_count, &header.triangle_count) != 7)
        return nullptr;
    if (!(header.mode < 0))
        header.strength = 1;
    return part_read_body(stream, &header, model_name, bone_count);
}

static void vec3_sub(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

static void vec3_cross(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static float vec3_dot(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void vec3_normalise(float *v)
{
    float length = sqrtf(vec3_dot(v, v));
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// The tangent of one triangle: the direction of increasing s across it, or, when
// its mapping is degenerate, a tiny vector along its longer edge.
static void triangle_tangent(const float *p0, const float *p1, const float *p2, const float *t0, const float *t1,
                             const float *t2, float *tangent)
{
    float e1[3], e2[3];
    vec3_sub(p1, p0, e1);
    vec3_sub(p2, p0, e2);
    float ds1 = t1[0] - t0[0], dt1 = t1[1] - t0[1];
    float ds2 = t2[0] - t0[0], dt2 = t2[1] - t0[1];
    float det = ds1 * dt2 - ds2 * dt1;
    if (fabsf(det) >= TANGENT_DET_MIN) {
        float r = 1 / det, b[3], tb[3], face[3];
        for (int k = 0; k < 3; k++) {
            tangent[k] = r * (dt2 * e1[k] - dt1 * e2[k]);
            b[k] = r * (ds1 * e2[k] - ds2 * e1[k]);
        }
        vec3_cross(tangent, b, tb);
        vec3_cross(e1, e2, face);
        if (!(vec3_dot(tb, face) > 0))
            for (int k = 0; k < 3; k++)
                tangent[k] = -tangent[k];
        return;
    }
    float l1 = vec3_dot(e1, e1), l2 = vec3_dot(e2, e2);
    if (l1 == 0 && l2 == 0) {
        tangent[0] = TANGENT_FALLBACK;
        tangent[1] = tangent[2] = 0;
        return;
    }
    const float *edge = l1 > l2 ? e1 : e2;
    memcpy(tangent, edge, 3 * sizeof(float));
    vec3_normalise(tangent);
    for (int k = 0; k < 3; k++)
        tangent[k] *= TANGENT_FALLBACK;
}

void model_compute_tangents(ModelPart *part)
{
    size_t vc = (size_t)part->vertex_count;
    memset(part->tangents, 0, vc * 3 * sizeof(float));
    for (int i = 0; i < part->triangle_count; i++) {
        const int *t = part->triangles + (size_t)i * 3;
        float tangent[3];
        triangle_tangent(part->positions + (size_t)t[0] * 3, part->positions + (size_t)t[1] * 3,
                         part->positions + (size_t)t[2] * 3, part->uvs + (size_t)t[0] * 2,
                         part->uvs + (size_t)t[1] * 2, part->uvs + (size_t)t[2] * 2, tangent);
        for (int c = 0; c < 3; c++)
            for (int k = 0; k < 3; k++)
                part->tangents[(size_t)t[c] * 3 + k] += tangent[k];
    }
    for (size_t i = 0; i < vc; i++)
        vec3_normalise(part->tangents + i * 3);
    if (part->bone_count > 0)
        memcpy(part->tangents + vc * 3, part->tangents, vc * 3 * sizeof(float));
}

// The older form: counts, then one white part with shininess 32 and no bones.
static Model *model_parse_old_form(Stream *stream, const char *name)
{
    stream_set_budget(stream, MODEL_FILE_BUDGET);
    PartHeader header = {MODEL_OLD_FORM_MODE, 1, {1, 1, 1}, 0, 0};
    if (stream_scanf(stream, "%d %d", &header.vertex_count, &header.triangle_count) != 2)
        return nullptr;
    return part_read_body(stream, &header, name, 0);
}

Model *model_parse(Stream *stream, const char *name)
{
    // The magic is told from the older form by its first byte, looked at through
    // the stream's one-byte lookahead so the older form's reader still sees it.
    if (stream->pushed_back < 0)
        stream->pushed_back = stream_getc(stream);
    if (stream->pushed_back < 0) {
        message_printf("Warning: empty mesh file '%.900s'", name);
        return nullptr;
    }
    if (stream->pushed_back != 'V') {
        Model *model = model_parse_old_form(stream, name);
        if (!model)
            message_printf("Warning: no usable mesh in '%.900s'", name);
        return model;
    }
    stream_set_budget(stream, MODEL_FILE_BUDGET);
    int version = 0;
    if (stream_scanf(stream, "VM%d", &version) != 1 || (version != 1 && version != 2)) {
        message_printf("Warning: no mesh of version 1 or 2: '%.900s'", name);
        return nullptr;
    }
    int bone_count = 0;
    if (version == 2) {
        char word[1024];
        if (stream_scanf(stream, "%d %1023s", &bone_count, word) != 2) {
            message_printf("Warning: no bone line in '%.900s'", name);
            return nullptr;
        }
        // The shader programs hold at most MAX_BONE bones per draw.
        int most = g_use_shaders && MAX_BONE < MODEL_MAX_BONES ? MAX_BONE : MODEL_MAX_BONES;
        if (bone_count < 0 || bone_count > most) {
            message_printf("Warning: %d bones (0..%d) in '%.800s'", bone_count, most, name);
            return nullptr;
        }
    }
    Model *model = model_read_part(stream, name, bone_count);
    if (!model) {
        message_printf("Warning: no usable mesh part in '%.900s'", name);
        return nullptr;
    }
    ModelPart *last = model;
    while (ModelPart *part = model_read_part(stream, name, bone_count)) {
        last->next = part;
        last = part;
        if (part->reflective)
            model->reflective = 1;
    }
    return model;
}

void model_parts_free(ModelPart *part)
{
    while (part) {
        ModelPart *next = part->next;
        if (part->display_list)
            g_model_backend->destroy(part->display_list);
        free(part);
        part = next;
    }
}

void model_lods_free(Model *model)
{
    if (!model)
        return;
    // Coarsest first: walk to the end, freeing from there back.
    int depth = 0;
    for (Model *m = model->next_lod; m; m = m->next_lod)
        depth++;
    for (int d = depth; d >= 1; d--) {
        Model *m = model;
        for (int i = 0; i < d; i++)
            m = m->next_lod;
        model_parts_free(m);
    }
    model->next_lod = nullptr;
}
