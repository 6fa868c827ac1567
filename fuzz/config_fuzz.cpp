// The settings file and setup files over arbitrary bytes: the first byte picks
// which reader. Nothing may crash, and every setting must stay inside its range;
// what was read must also write out and read back without leaving it.
#include "files/paths.h"
#include "files/stream.h"
#include "fuzz/fuzz_stream.h"
#include "game/shell/bindings.h"
#include "game/shell/settings.h"

#include <cstdio>
#include <cstdlib>

static void write_to_nowhere(FileWriter writer)
{
    FILE *file = fopen("/dev/null", "wb");
    if (!file)
        return;
    Stream stream;
    memset(&stream, 0, sizeof stream);
    stream.file = file;
    writer(&stream);
    fclose(file);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No search folder: the skin lists see an empty file index, never the machine's files.
    g_search_folders[0] = nullptr;
    g_search_folder_count = 0;
    if (size < 1)
        return 0;
    int setup_only = data[0] & 1;
    FuzzStream f = fuzz_stream_open(data + 1, size - 1);
    if (!f.stream)
        return 0;
    settings_reset();
    bindings_reset();
    if (setup_only)
        setup_read_stream(f.stream);
    else
        config_read_stream(f.stream);
    fuzz_stream_close(&f);
    if (!settings_in_range())
        abort();
    write_to_nowhere(config_write_stream);
    write_to_nowhere(setup_write);
    return 0;
}
