/*
 * Checks how paths are joined, which folders names are looked up in, which folders get created and
 * which names are refused. Cases that depend on the environment go through with_folders, which
 * sets or clears three variables in a child process and then runs the body there. The body answers
 * 0 when all went well, or the number of the check that failed, and the parent compares that
 * number. Cases that write to disk do so in a temporary folder, which they remove at the end.
 */
#include "files/paths.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// False for a missing path as well as for a plain file, because stat must succeed first.
bool is_folder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The search folders are built once per process: each case sets the environment in a child.
int with_folders(const char *xdg, const char *home, const char *kv_home, const std::function<int()> &body)
{
    return run_in_child([&] {
        // A null value removes the variable, which is not the same as setting it to an empty
        // string.
        auto set = [](const char *name, const char *value) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("XDG_DATA_HOME", xdg);
        set("HOME", home);
        set("KV_HOME", kv_home);
        // The body's number becomes the exit status, so it has to stay within 0 to 255. _exit
        // skips the exit handlers inherited from the test program.
        _exit(body());
    });
}

TEST(PathJoin, Cases)
{
    // Runs of slashes fold into one, backslashes become slashes, and an empty part adds no
    // separator: "x" with "" stays "x", and "///" with "///" gives "/".
    struct Case {
        const char *a, *b, *want;
    } cases[] = {
        {"a//b", "/c", "a/b/c"}, {"a/", "b", "a/b"}, {"C:\\games\\", "\\kv", "C:/games/kv"},
        {"", "", ""},            {"///", "///", "/"}, {"x", "", "x"},
    };
    for (const Case &c : cases) {
        char *got = path_join(c.a, c.b);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << c.a << " + " << c.b;
        // The joined path is allocated for the caller, who frees it.
        free(got);
    }
    EXPECT_EQ(path_join(nullptr, "b"), nullptr);
    EXPECT_EQ(path_join("a", nullptr), nullptr);
}

TEST(SearchFolders, HomeThenKvHome)
{
    std::string dir = temp_dir_make("sf");
    // Written with backslashes on purpose: the folder must come back as dir + "/data/", with one
    // closing slash.
    std::string kv = dir + "\\data\\";
    EXPECT_EQ(with_folders(dir.c_str(), "/nonexistent", kv.c_str(), [&] {
                  if (std::string(search_folder(0)) != dir + "/Korvale/")
                      return 1;
                  if (std::string(search_folder(1)) != dir + "/data/")
                      return 2;
                  if (search_folder(2) || search_folder(-1))
                      return 3;
                  // Read after the lookups above, when the list is built: two folders, with a null
                  // entry behind them.
                  return g_search_folder_count == 2 && g_search_folders[2] == nullptr ? 0 : 4;
              }),
              0);
    temp_dir_remove(dir);
}

TEST(SearchFolders, NoHomeFolderLeavesOnlyTheDataFolder)
{
    // The && reads the count before the first search_folder call, while it is still -1. Putting
    // the lookup first would change what is checked.
    EXPECT_EQ(with_folders(nullptr, nullptr, "/srv/kv", [] {
                  return g_search_folder_count == -1 && std::string(search_folder(0)) == "/srv/kv/" &&
                                 search_folder(1) == nullptr
                             ? 0
                             : 1;
              }),
              0);
    // HOME without XDG_DATA_HOME, and no KV_HOME: the program's own folder.
    EXPECT_EQ(with_folders(nullptr, "/home/rider", nullptr, [] {
                  std::string exe_folder;
                  char exe[4096];
                  // readlink writes no terminator, so one byte is held back for it. A failure
                  // returns -1 and leaves an empty string.
                  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
                  exe[n > 0 ? n : 0] = 0;
                  exe_folder = exe;
                  // Cuts behind the last slash and keeps it, so "/opt/kv/tests" becomes
                  // "/opt/kv/".
                  exe_folder = exe_folder.substr(0, exe_folder.rfind('/') + 1);
                  return std::string(search_folder(0)) == "/home/rider/.local/share/Korvale/" &&
                                 std::string(search_folder(1)) == exe_folder
                             ? 0
                             : 1;
              }),
              0);
}

TEST(PathCreateFolders, CreatesFoldersAboveTheFile)
{
    std::string dir = temp_dir_make("mk");
    // The part after the last slash is taken as a file name and not created. With a closing slash,
    // as in "/x/y/" below, the last folder is created too.
    path_create_folders((dir + "/a//b/c/file.txt").c_str());
    EXPECT_TRUE(is_folder(dir + "/a/b/c"));
    EXPECT_FALSE(file_exists(dir + "/a/b/c/file.txt"));
    path_create_folders((dir + "/x/y/").c_str());
    EXPECT_TRUE(is_folder(dir + "/x/y"));
    // A single component of 1100 characters is longer than Linux file systems allow; the call must
    // return without creating it.
    std::string too_long = dir + "/" + std::string(1100, 'l') + "/f";
    path_create_folders(too_long.c_str());
    EXPECT_FALSE(is_folder(dir + "/" + std::string(1100, 'l')));
    temp_dir_remove(dir);
}

TEST(AtNames, RefusedRests)
{
    // A rest is refused when it starts with a slash, a backslash or a drive letter, or when one
    // whole component is "..", with either kind of slash as separator. Dots inside a longer name,
    // "..." and a single "." are accepted.
    struct Case {
        const char *rest;
        int safe;
    } cases[] = {
        {"config", 1},          {"tracks/mx1/terrain.hf", 1}, {"a..b/c", 1},        {"..hidden", 1},
        {"...", 1},             {"../etc/passwd", 0},         {"tracks/../../x", 0}, {"tracks/..", 0},
        {"..", 0},              {"/etc/passwd", 0},           {"\\windows", 0},      {"tracks\\..\\x", 0},
        {"C:/autoexec.bat", 0}, {"demos/./a.kvdemo", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(at_name_rest_is_safe(c.rest), c.safe) << c.rest;
}

TEST(FileRename, ReplacesTargetAndRefusesEscapes)
{
    std::string dir = temp_dir_make("mv");
    // With XDG_DATA_HOME set to dir, names starting with "@" resolve below dir + "/Korvale/".
    EXPECT_EQ(with_folders(dir.c_str(), nullptr, "/nonexistent", [&] {
                  std::string home = dir + "/Korvale/";
                  // The closing slash makes this create the Korvale folder itself, which the
                  // writes below need.
                  path_create_folders(home.c_str());
                  file_write_all(home + "a.txt", "new");
                  file_write_all(home + "b.txt", "old");
                  if (file_rename("@a.txt", "@b.txt") != 1)
                      return 1;
                  if (file_read_all(home + "b.txt") != "new" || file_exists(home + "a.txt"))
                      return 2;
                  // A failing rename leaves the target as it was.
                  if (file_rename("@missing.txt", "@b.txt") != 0 || file_read_all(home + "b.txt") != "new")
                      return 3;
                  // This file sits one level above the Korvale folder, exactly where
                  // "@../outside.txt" would lead. It is tried first as the target, then as the
                  // source.
                  file_write_all(dir + "/outside.txt", "outside");
                  if (file_rename("@b.txt", "@../outside.txt") != 0 || file_read_all(dir + "/outside.txt") != "outside")
                      return 4;
                  if (file_rename("@../outside.txt", "@c.txt") != 0 || file_exists(home + "c.txt"))
                      return 5;
                  // Plain paths are the user's own and taken as given.
                  if (file_rename((home + "b.txt").c_str(), (dir + "/plain.txt").c_str()) != 1)
                      return 6;
                  std::string huge = "@" + std::string(600, 'n');
                  if (file_rename("@x", huge.c_str()) != 0)
                      return 7;
                  return 0;
              }),
              0);
    temp_dir_remove(dir);
}

TEST(NameToPath, CutNamesAreRefused)
{
    // One byte more than the longest name, for the terminator. A name of PATH_NAME_MAX characters
    // just fits; one more is refused and leaves an empty buffer, not a shortened name.
    char buffer[PATH_NAME_MAX + 1];
    std::string fits(PATH_NAME_MAX, 'f');
    EXPECT_EQ(name_to_path(fits.c_str(), 0, buffer, sizeof buffer), 1);
    std::string cut(PATH_NAME_MAX + 1, 'c');
    EXPECT_EQ(name_to_path(cut.c_str(), 0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

} // namespace
