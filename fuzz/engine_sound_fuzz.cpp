// The engine-sound readers over arbitrary bytes: the input is a ".braap"
// description, a 0 byte, then a sample table; every sample file the table
// names reads the table's own bytes. What was read is then synthesised for a
// few blocks, so the model's numbers meet the ring and the table voices.
#include "files/services.h"
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "game/sound/engine_sound.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static const uint8_t *g_table_bytes;
static size_t g_table_size;
static std::vector<FuzzStream> g_open_streams;

// Table files are refused (a loaded table stays for the run); samples read the
// table's bytes.
static Stream *fuzz_open(const char *name, const char *)
{
    size_t n = strlen(name);
    if (n > 6 && strcmp(name + n - 6, ".table") == 0)
        return nullptr;
    FuzzStream f = fuzz_stream_open(g_table_bytes, g_table_size);
    if (!f.stream)
        return nullptr;
    g_open_streams.push_back(f);
    return f.stream;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_engine_sound_open = fuzz_open;
    const uint8_t *split = (const uint8_t *)memchr(data, 0, size);
    size_t head = split ? (size_t)(split - data) : size;
    g_table_bytes = split ? split + 1 : data + size;
    g_table_size = split ? size - head - 1 : 0;

    EngineVoice *voice = (EngineVoice *)calloc(1, sizeof(EngineVoice));
    engine_voice_init(voice, "moped", nullptr); // a class with no default file
    FuzzStream description = fuzz_stream_open(data, head);
    if (description.stream)
        engine_model_read(&voice->model, description.stream);
    fuzz_stream_close(&description);
    if (voice->model.scale_count <= 0)
        voice->model.scale_count = 1;
    if (voice->model.bias_count <= 0)
        voice->model.bias_count = 1;

    SoundTable *table = nullptr;
    FuzzStream table_stream = fuzz_stream_open(g_table_bytes, g_table_size);
    if (table_stream.stream)
        table = engine_table_read(table_stream.stream, "@fuzz.table");
    fuzz_stream_close(&table_stream);
    if (table)
        voice->model.table = table;
    for (TableVoice &v : voice->voices) {
        v.sample = voice->model.table->cells[0].sample;
        v.count = voice->model.table->cells[0].count;
    }
    // Without a sound a call makes one full lead (0.1 s): a rise through the
    // table's rows at a middle load.
    voice->previous_rpm = 800;
    engine_voice_synthesise(voice, 14000, 0.5f * (voice->model.low_torque + voice->model.high_torque));

    engine_table_free(table);
    free(voice);
    for (FuzzStream &f : g_open_streams)
        free(f.copy); // the streams themselves were closed by the readers
    g_open_streams.clear();
    message_ring_clear();
    return 0;
}
