// Shared pieces of the mesh tests: streams over ".vm" text, a model backend that
// records display lists instead of compiling them, and a cache fixture with its
// own search folder.
#pragma once

#include "files/file_index.h"
#include "files/paths.h"
#include "render/render_settings.h"
#include "files/stream.h"
#include "render/model.h"
#include "tools/vmmake/vm_write.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A read stream over the bytes (an unnamed temporary file).
inline Stream *vm_stream(const std::string &bytes)
{
    Stream *stream = (Stream *)calloc(1, sizeof(Stream));
    stream->file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream->file);
    rewind(stream->file);
    stream->limit = STREAM_NO_LIMIT;
    stream->pushed_back = -1;
    stream->read_pointer = stream->output;
    return stream;
}

// Parses the text as a model file without GL; null when refused.
inline Model *vm_parse(const std::string &bytes, const char *name = "@test.vm")
{
    Stream *stream = vm_stream(bytes);
    Model *model = model_parse(stream, name);
    stream_close(stream);
    return model;
}

inline int model_part_count(const Model *model)
{
    int n = 0;
    for (const ModelPart *p = model; p; p = p->next)
        n++;
    return n;
}

struct FakeModelBackend {
    std::vector<const ModelPart *> compiled;
    std::vector<unsigned int> destroyed;
    unsigned int next = 100;
};

inline FakeModelBackend &fake_model_backend()
{
    static FakeModelBackend backend;
    return backend;
}

inline unsigned int fake_model_compile(const ModelPart *part)
{
    fake_model_backend().compiled.push_back(part);
    return ++fake_model_backend().next;
}

inline void fake_model_destroy(unsigned int list)
{
    fake_model_backend().destroyed.push_back(list);
}

inline const ModelBackend FAKE_MODEL_BACKEND = {fake_model_compile, fake_model_destroy};

// Sets the model backend, the shader flag and the generation for one test and
// puts them back afterwards.
struct ModelGlobals {
    const ModelBackend *backend = g_model_backend;
    int use_shaders = g_use_shaders;
    int generation = g_model_generation;
    float lod_scale = g_lod_scale, lod_bias = g_lod_bias;
    float camera[3] = {g_camera_position[0], g_camera_position[1], g_camera_position[2]};
    explicit ModelGlobals(const ModelBackend *use = &FAKE_MODEL_BACKEND)
    {
        g_model_backend = use;
        fake_model_backend() = FakeModelBackend();
        message_ring_clear();
    }
    ~ModelGlobals()
    {
        g_model_backend = backend;
        g_use_shaders = use_shaders;
        g_model_generation = generation;
        g_lod_scale = lod_scale;
        g_lod_bias = lod_bias;
        memcpy(g_camera_position, camera, sizeof camera);
        message_ring_clear();
    }
};

// A search folder of its own for model_load; run inside in_child, since the
// file index is built once per process.
struct ModelFolder {
    ScopedTempDir dir{"vm"};
    ModelFolder()
    {
        // An index an earlier test of this process built would list other folders.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folders[1] = nullptr;
        g_search_folder_count = 1;
    }
    void put(const std::string &name, const std::string &bytes)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        ASSERT_TRUE(file_write_all(path, bytes)) << path;
    }
};
