// Loading the generated tracks the way the game does, with textures that record
// instead of calling GL: a home folder of the test's own (where savers write)
// and a data folder holding the tracks. Call in a child (track_in_child).
#pragma once

#include "files/paths.h"
#include "files/services.h"
#include "terrain/terrain_settings.h"
#include "render/image.h"
#include "render/model.h"
#include "terrain/terrain.h"
#include "tests/terrain/track_folder_fixture.h"
#include "track/cameras.h"
#include "render/lighting.h"
#include "track/track_load.h"

#include <string>
#include <vector>

inline Surface *sample_no_frame() { return nullptr; }

struct SampleTrackRoot {
    TrackRoot root;
    std::string data; // the data folder, ends in "/"
};

// Points the search folders at a fresh home and at data_folder, and sets up
// the stand-ins for GL and a log file.
inline SampleTrackRoot sample_track_setup(const char *tag, const std::string &data_folder)
{
    SampleTrackRoot r;
    r.root = track_root_make(tag);
    r.data = data_folder + "/";
    setenv("VESK_LOGFILE", (r.root.root + "/log.txt").c_str(), 1);
    fake_ground_use();
    g_model_backend = &MODEL_BACKEND_NONE;
    g_fog_apply = nullptr;
    g_terrain = &g_terrain_record;
    g_track_load_screen = {sample_no_frame, nullptr, nullptr};
    g_search_folders[0] = strdup(r.root.home.c_str());
    g_search_folders[1] = strdup(r.data.c_str());
    g_search_folders[2] = nullptr;
    g_search_folder_count = 2;
    // The default roost sprite belongs to the game's general data, not to a
    // track: a stand-in in the home folder.
    std::vector<uint8_t> sprite(8 * 8 * 4, 200);
    EXPECT_TRUE(image_write_png((r.root.home + "roost.png").c_str(), sprite.data(), 8, 8, 4, nullptr));
    grow_array_free(&g_track_cameras);
    grow_array_init(&g_track_cameras, sizeof(TrackCamera));
    return r;
}

inline std::string sample_log_text(const SampleTrackRoot &r)
{
    vesk_log_close();
    return file_read_all(r.root.root + "/log.txt");
}

// Every line the player would have been shown.
inline std::vector<std::string> sample_messages()
{
    std::vector<std::string> lines;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (g_message_ring[i][0])
            lines.push_back(g_message_ring[i]);
    return lines;
}

// The messages other than the ground method's own line.
inline std::vector<std::string> sample_complaints()
{
    std::vector<std::string> out;
    for (const std::string &line : sample_messages())
        if (line.find("Terrain texture rendering with") == std::string::npos)
            out.push_back(line);
    return out;
}

// Log lines that report a problem.
inline std::vector<std::string> sample_log_complaints(const std::string &log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        for (const char *word : {"arning", "rror", "Can't", "Bad ", "missing", "failed"})
            if (line.find(word) != std::string::npos) {
                out.push_back(line);
                break;
            }
        at = end + 1;
    }
    return out;
}

inline int sample_track_load(const char *name, int debug_level, int render_setting)
{
    message_ring_clear();
    g_debug_level = debug_level;
    g_cfg_render_texture = render_setting;
    snprintf(g_track_name, sizeof g_track_name, "%s", name);
    return track_load();
}

inline std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += l + "|";
    return s;
}
