// The stock collision shapes from the bike archive the build made, read once
// per process into the shape cache, so that bike_create gives test bikes the
// frame, fork, swingarm, wheel and rider shapes a race bike has. The search
// folders and the file index are put back as they were: only the cache keeps
// the shapes.
#pragma once

#include "files/shape.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "game/shell/stock_shapes.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

// 1 when all seven shapes are in the cache.
inline int stock_shapes_cache()
{
    static int loaded = -1;
    // The index built here stays reachable, so it is not a leak.
    static struct {
        GrowArray index;
        const char **names;
    } own;
    if (loaded >= 0)
        return loaded;

    char *saved_folders[SEARCH_FOLDERS_MAX + 1];
    memcpy(saved_folders, g_search_folders, sizeof saved_folders);
    int saved_count = g_search_folder_count;
    GrowArray saved_index = g_file_index;
    const char **saved_names = g_file_names;
    int saved_built = g_file_index_built;

    std::string dir = temp_dir_make("stock-shapes");
    std::string archive = std::string(KV_GAME_DIR) + "/bikes.saf";
    std::string folder = dir + "/";
    int linked = !dir.empty() && symlink(archive.c_str(), (dir + "/bikes.saf").c_str()) == 0;
    memset(&g_file_index, 0, sizeof g_file_index);
    g_file_names = nullptr;
    g_file_index_built = 0;
    g_search_folders[0] = (char *)folder.c_str();
    g_search_folders[1] = nullptr;
    g_search_folder_count = 1;
    loaded = linked && file_index_build();
    for (const char *name : STOCK_SHAPE_FILES)
        if (!shape_load(name))
            loaded = 0;
    own.index = g_file_index;
    own.names = g_file_names;

    memcpy(g_search_folders, saved_folders, sizeof saved_folders);
    g_search_folder_count = saved_count;
    g_file_index = saved_index;
    g_file_names = saved_names;
    g_file_index_built = saved_built;
    temp_dir_remove(dir);
    EXPECT_TRUE(loaded) << "the stock shapes in " << archive;
    return loaded;
}
