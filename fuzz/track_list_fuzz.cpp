// The lists start-up builds from file names (track folders with their "desc"
// lines, demos, screenshot numbers) over arbitrary names. The input is the
// names, one a line, then a 0x01 byte and the bytes every "desc" file holds.
#include "track/track_files.h"
#include "game/shell/shell.h"

#include <cstring>
#include <string>
#include <vector>

static std::string g_desc;

static int desc_fuzz(const char *, char *buf, int size)
{
    if (g_desc.empty())
        return -1;
    int n = (int)g_desc.size() < size ? (int)g_desc.size() : size;
    memcpy(buf, g_desc.data(), (size_t)n);
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    size_t split = text.find('\x01');
    g_desc = split == std::string::npos ? std::string() : text.substr(split + 1);
    std::string list = text.substr(0, split);
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= list.size() && words.size() < 4096) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        words.push_back(std::string(list.c_str() + start, strnlen(list.c_str() + start, end - start)));
        start = end + 1;
    }
    std::vector<const char *> names;
    for (const std::string &w : words)
        names.push_back(w.c_str());
    names.push_back(nullptr);
    track_list_build(names.data(), desc_fuzz);
    for (int i = 0; i < g_track_count; i++)
        track_list_has(g_track_dirs[i]);
    track_list_free();
    demo_list_build(names.data());
    demo_list_free();
    screenshot_first_number(names.data());
    return 0;
}
