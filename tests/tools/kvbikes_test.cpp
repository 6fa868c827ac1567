// The bike data tool: two runs give the same bytes, packed the same archive and
// digest header as the build's own, and every ".vm" it writes reads back.
#include "files/stream.h"
#include "render/model.h"
#include "tests/files/files_fixture.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The names come back sorted because readdir promises no order, and the test compares the lists of
// two folders directly. Skipping names that start with a dot drops "." and "..". A folder that
// does not open gives an empty list, not an error, so callers have to check the count themselves.
std::vector<std::string> folder_names(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string kvbikes_path()
{
    return std::string(KV_BINARY_DIR) + "/tools/kvbikes";
}

} // namespace

class Kvbikes : public ::testing::Test {
  protected:
    void SetUp() override { dir = temp_dir_make("kvbikes"); }
    void TearDown() override { temp_dir_remove(dir); }
    // Only standard output is silenced; what the tool says on stderr still reaches the test log.
    int kvbikes(const std::string &out, const std::string &header)
    {
        return shell_run(kvbikes_path() + " '" + out + "' '" + header + "' >/dev/null");
    }
    std::string dir;
};

TEST_F(Kvbikes, TwoRunsMakeTheSameBytesAsTheBuildAndEveryMeshReadsBack)
{
    ASSERT_EQ(0, kvbikes(dir + "/one", dir + "/one.h"));
    ASSERT_EQ(0, kvbikes(dir + "/two", dir + "/two.h"));
    std::vector<std::string> one = folder_names(dir + "/one"), two = folder_names(dir + "/two");
    // Two empty lists would compare equal, so the size is checked before the comparison means
    // anything.
    ASSERT_GT(one.size(), 400u);
    EXPECT_EQ(one, two);
    int meshes = 0;
    for (const std::string &name : one) {
        std::string path = dir + "/one/" + name;
        std::string bytes = file_read_all(path);
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes, file_read_all(dir + "/two/" + name)) << name;
        // The length is tested first: for a shorter name, size() - 3 would wrap round and compare
        // would throw.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".vm") != 0)
            continue;
        // Every part the file holds is read: the parts' lines add up to the file's.
        meshes++;
        Stream *stream = stream_open(path.c_str(), "rb");
        ASSERT_NE(stream, nullptr) << name;
        Model *model = model_parse(stream, path.c_str());
        stream_close(stream);
        ASSERT_NE(model, nullptr) << name;
        size_t lines = (size_t)std::count(bytes.begin(), bytes.end(), '\n');
        // One line opens the file and one more follows if there are bones; each part then adds a
        // line of its own and one per vertex and triangle. A single part without bones, with 8
        // vertices and 12 triangles, gives 1 + 1 + 8 + 12 = 22 lines.
        size_t expected = 1 + (model->bone_count ? 1 : 0);
        for (ModelPart *part = model; part; part = part->next)
            expected += 1 + (size_t)part->vertex_count + (size_t)part->triangle_count;
        EXPECT_EQ(lines, expected) << name;
        model_parts_free(model);
    }
    EXPECT_GT(meshes, 300);
    // Packed, the run is the archive the build made.
    ASSERT_EQ(0, shell_run(kvpack_path() + " pack '" + dir + "/one.saf' '" + dir + "/one' 2>/dev/null"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both archives.
    EXPECT_TRUE(file_read_all(dir + "/one.saf") == file_read_all(std::string(KV_GAME_DIR) + "/bikes.saf"));
    std::string header = file_read_all(dir + "/one.h");
    EXPECT_EQ(header, file_read_all(dir + "/two.h"));
    EXPECT_EQ(header, file_read_all(std::string(KV_BINARY_DIR) + "/generated/kv_stock_shapes.h"));
    EXPECT_NE(header.find("#define KV_STOCK_SHAPES_DIGEST \""), std::string::npos);
}

TEST_F(Kvbikes, RefusesAMissingFolderArgument)
{
    EXPECT_NE(0, shell_run(kvbikes_path() + " 2>/dev/null"));
    EXPECT_NE(0, kvbikes("/nonexistent/korvale/bikes", dir + "/x.h"));
}
