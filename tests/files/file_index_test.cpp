/*
 * Checks how archive headers are parsed and how loose files and archive members merge into one
 * sorted index that ignores case. The header tests pass bytes straight to archive_read_header
 * through a temporary file and need no folders. The index tests lay out a home and a data folder
 * in the parent, then point the search folders at them and build the index in a child, so that
 * each test starts with an index of its own. The child's exit status carries the result back, and
 * the parent removes the folders.
 */
#include "files/file_index.h"
#include "files/services.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

#include <climits>

static const FileIndexEntry *entry(int i)
{
    return (const FileIndexEntry *)grow_array_at(&g_file_index, i);
}

// A missing name becomes a null pointer, so a test can stop with ASSERT_NE before it reads any
// field.
static const FileIndexEntry *found(const char *name)
{
    int i = file_index_find(name);
    return i < 0 ? nullptr : entry(i);
}

struct Member {
    std::string name;
    int offset, size, source;
};

// Reads an archive header from bytes; the members appended, or none.
static std::vector<Member> header_members(const std::string &bytes, int *ok)
{
    FILE *file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    // The header is read from the current position, which the write has left at the end of the
    // file.
    rewind(file);
    GrowArray index;
    grow_array_init(&index, sizeof(FileIndexEntry));
    *ok = archive_read_header(file, (int64_t)bytes.size(), "archive.saf", 7, &index);
    fclose(file);
    std::vector<Member> members;
    for (int i = 0; i < index.count; i++) {
        FileIndexEntry *e = (FileIndexEntry *)grow_array_at(&index, i);
        members.push_back({e->name, e->offset, e->size, e->source});
        // Each entry's name is a heap string of its own, which freeing the array would not
        // release. It can go here because Member has already copied the text.
        free((void *)e->name);
    }
    grow_array_free(&index);
    return members;
}

TEST(ArchiveHeader, OffsetsFollowTheHeaderAndCollapseSlashes)
{
    int ok;
    auto members = header_members("5 a.txt\n3 b//c.txt\n-\nhelloabc", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, members.size());
    EXPECT_EQ("a.txt", members[0].name);
    EXPECT_EQ(21, members[0].offset); // 8 + 11 + 2 bytes of header
    EXPECT_EQ(5, members[0].size);
    // Only the stored name loses the doubled slash. The offsets still count the header as it was
    // written, so its second line is 11 bytes here and 10 in the archive below.
    EXPECT_EQ("b/c.txt", members[1].name);
    EXPECT_EQ(26, members[1].offset);
    EXPECT_EQ(3, members[1].size);
    EXPECT_EQ(7, members[1].source);

    // Sizes 5 and 3 after a 20-byte header.
    members = header_members("5 a.txt\n3 b/c.txt\n-\nhelloabc", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(20, members[0].offset);
    EXPECT_EQ(25, members[1].offset);

    // Leading blanks and a "+" are read as strtol reads them; a size with
    // nothing after it names the empty member; trailing bytes are ignored.
    members = header_members("  +2 x\n0\n-\nab and more", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(2u, members.size());
    EXPECT_EQ("x", members[0].name);
    EXPECT_EQ("", members[1].name);
    // The header is 7 + 2 + 2 = 11 bytes, and the 2 bytes of x come first, so the empty member
    // starts at 13.
    EXPECT_EQ(13, members[1].offset);
}

TEST(ArchiveHeader, DamagedArchivesContributeNothing)
{
    std::string long_line = "1 " + std::string(1100, 'n') + "\n-\nx";
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"no end line", "5 a.txt\n3 b.txt\n"},
        {"end line with carriage return", "5 a.txt\r\n-\r\nhello"},
        {"last line without line feed", "5 a.txt\n-"},
        {"negative size", "-5 a.txt\n-\nhello"},
        {"size beyond an int", "3000000000 a.txt\n-\nhello"},
        {"size far beyond a long", "99999999999999999999999 a.txt\n-\nhello"},
        {"member past the end", "5 a.txt\n6 b.txt\n-\nhelloabcde"},
        {"no digits", "a.txt\n-\n"},
        {"header line too long", long_line},
        {"empty file", ""},
    };
    // One bad line voids the whole archive, even when the lines before it are good. In "member
    // past the end" a.txt fits, but the sizes add up to 11 with only 10 bytes of data, so a.txt is
    // dropped too.
    for (const Case &c : cases) {
        int ok;
        auto members = header_members(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(members.empty()) << c.what;
    }
    // A line of exactly 1023 bytes with its line feed still fits.
    std::string longest = "1 " + std::string(1020, 'n') + "\n-\nx";
    int ok;
    auto members = header_members(longest, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(1u, members.size());
    EXPECT_EQ(1020u, members[0].name.size());
}

TEST(FileIndex, PrioritiesBetweenFoldersAndArchives)
{
    TestFolders f = test_folders_make("index");
    // x.png is in both archives, and y.png in one archive and both folders, so priority has to
    // settle them. Home is source 0 and data 1, then come the archives in name order, a.saf as 2
    // and zzzz.saf as 3. The lowest number wins, and Y.PNG counts as the same name as y.png.
    put_file(f.data + "zzzz.saf", saf_bytes({{"x.png", "from zzzz"}, {"only/in/zzzz.txt", "z"}}));
    put_file(f.data + "a.saf", saf_bytes({{"x.png", "from a"}, {"y.png", "y from a"}}));
    put_file(f.data + "Y.PNG", "loose y in data");
    put_file(f.home + "y.png", "loose y in home");
    // A failed ASSERT leaves only this lambda; in_child still turns it into a non-zero status,
    // which fails the test in the parent.
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        ASSERT_TRUE(file_index_build());
        const FileIndexEntry *x = found("X.png");
        ASSERT_NE(nullptr, x);
        EXPECT_EQ(f.data + "a.saf", x->path); // archives by name: a.saf over zzzz.saf
        EXPECT_EQ(2, x->source);
        const FileIndexEntry *y = found("y.png");
        ASSERT_NE(nullptr, y);
        EXPECT_EQ(f.home + "y.png", y->path);
        EXPECT_EQ(0, y->source);
        const FileIndexEntry *z = found("only/in/zzzz.txt");
        ASSERT_NE(nullptr, z);
        EXPECT_EQ(3, z->source);
        // The archives stay listed as loose files.
        EXPECT_NE(nullptr, found("zzzz.saf"));
        EXPECT_EQ(-1, file_index_find("~beyond everything"));
        // The start of an indexed name is not a match; the whole name has to agree.
        EXPECT_EQ(-1, file_index_find("x.pn"));
    }));
    temp_dir_remove(f.root);
}

TEST(FileIndex, NamesSortedWithoutRepeatsAndEntryText)
{
    TestFolders f = test_folders_make("names");
    put_file(f.home + "B.txt", "1");
    put_file(f.data + "b.txt", "2");
    put_file(f.data + "a/c.txt", "3");
    put_file(f.data + "\xc3\xa9t\xc3\xa9.txt", "4"); // bytes above 127 sort as negative numbers
    put_file(f.data + "_u.txt", "5");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        // No file_index_build comes first: asking for the names must be enough to get the index
        // built.
        const char **names = file_index_names();
        ASSERT_NE(nullptr, names);
        std::vector<std::string> listed;
        for (int i = 0; names[i]; i++)
            listed.push_back(names[i]);
        // Names compare as lower case in signed bytes: 0xC3 is -61, "_" is 95, "a" is 97 and "B"
        // counts as "b", 98. Folding to upper case instead would put "_u.txt" after "B.txt". The
        // home folder's spelling stands for both B.txt and b.txt.
        std::vector<std::string> expected = {"\xc3\xa9t\xc3\xa9.txt", "_u.txt", "a/c.txt", "B.txt"};
        EXPECT_EQ(expected, listed);

        int b = file_index_find("b.txt");
        ASSERT_GE(b, 0);
        char text[8];
        ASSERT_TRUE(file_index_entry_text(b, text, sizeof text));
        // Text that does not fit is cut, not refused: 7 characters and the closing zero fill the 8
        // bytes, and the call still succeeds.
        EXPECT_STREQ("B.txt -", text);
        char full[512];
        ASSERT_TRUE(file_index_entry_text(b, full, sizeof full));
        EXPECT_EQ("B.txt -> " + f.home + "B.txt", std::string(full));
        EXPECT_FALSE(file_index_entry_text(-1, full, sizeof full));
        EXPECT_FALSE(file_index_entry_text(g_file_index.count, full, sizeof full));
    }));
    temp_dir_remove(f.root);
}

TEST(FileIndex, DamagedAndShortNamedArchivesAreOnlyLooseFiles)
{
    TestFolders f = test_folders_make("damaged");
    put_file(f.data + ".saf", saf_bytes({{"from_dot_saf.txt", "x"}}));
    put_file(f.data + "bad.saf", "5 bad_member.txt\n-\nabc"); // member runs past the end
    put_file(f.data + "good.SAF", saf_bytes({{"good_member.txt", "abc"}}));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        std::string log = f.root + "/log.txt";
        // Has to follow test_folders_use, which clears this variable.
        setenv("VESK_LOGFILE", log.c_str(), 1);
        ASSERT_TRUE(file_index_build());
        EXPECT_EQ(-1, file_index_find("from_dot_saf.txt"));
        EXPECT_EQ(-1, file_index_find("bad_member.txt"));
        EXPECT_NE(-1, file_index_find("bad.saf"));
        EXPECT_NE(-1, file_index_find("good_member.txt"));
        vesk_log(nullptr);
        std::string text = file_read_all(log);
        EXPECT_NE(std::string::npos, text.find("Processing archive \"" + f.data + "bad.saf\"\n"));
        EXPECT_NE(std::string::npos, text.find("Failure\n"));
        EXPECT_NE(std::string::npos, text.find("Success\n"));
        // An archive named only ".saf" is passed over by its name, without an attempt to read it,
        // unlike bad.saf, which is tried and fails.
        EXPECT_EQ(std::string::npos, text.find("Processing archive \"" + f.data + ".saf\""));
    }));
    temp_dir_remove(f.root);
}

TEST(FileIndex, LinkToAParentFolderDoesNotRecurse)
{
    TestFolders f = test_folders_make("loop");
    put_file(f.data + "sub/file.txt", "x");
    // Both links lead back to the data folder, one by a relative path and one by a full path, so
    // following either would never end.
    ASSERT_EQ(0, shell_run("ln -s .. '" + f.data + "sub/up' && ln -s '" + f.data + "' '" + f.data + "sub/self'"));
    put_file(f.data + "target.txt", "t");
    ASSERT_EQ(0, shell_run("ln -s ../target.txt '" + f.data + "sub/link.txt'"));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        // If the walk did loop, the alarm signal would kill the child after 20 seconds and the
        // test would fail instead of hanging.
        alarm(20);
        ASSERT_TRUE(file_index_build());
        EXPECT_NE(-1, file_index_find("sub/file.txt"));
        EXPECT_EQ(-1, file_index_find("sub/up/sub/file.txt"));
        EXPECT_EQ(-1, file_index_find("sub/self/target.txt"));
        // Links to files are ordinary files.
        EXPECT_NE(-1, file_index_find("sub/link.txt"));
    }));
    temp_dir_remove(f.root);
}

TEST(FileIndex, DeepFoldersStopAtTheDepthCap)
{
    TestFolders f = test_folders_make("deep");
    std::string path = f.data;
    // Three levels more than the cap, so deep.txt is out of reach while shallow.txt, one level
    // down, must still be found.
    for (int i = 0; i < FILE_INDEX_MAX_DEPTH + 3; i++)
        path += "d/";
    put_file(path + "deep.txt", "x");
    put_file(f.data + "d/shallow.txt", "x");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        ASSERT_TRUE(file_index_build());
        EXPECT_NE(-1, file_index_find("d/shallow.txt"));
        std::string deep;
        for (int i = 0; i < FILE_INDEX_MAX_DEPTH + 3; i++)
            deep += "d/";
        EXPECT_EQ(-1, file_index_find((deep + "deep.txt").c_str()));
    }));
    temp_dir_remove(f.root);
}

// The index is built once; a folder's names "now" add the files written
// since, below every search folder, sorted as the index and each once.
TEST(FileIndex, NamesNowTakeInFilesWrittenSinceTheIndex)
{
    TestFolders f = test_folders_make("names-now");
    put_file(f.home + "demos/b.kvdemo", "1");
    put_file(f.data + "demos/a.kvdemo", "2");
    put_file(f.data + "demos.txt", "3");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        // Builds the index now, so that the three files written next are unknown to it.
        ASSERT_NE(nullptr, file_index_names());
        put_file(f.home + "demos/C.kvdemo", "4");
        put_file(f.data + "demos/B.kvdemo", "5"); // the same name as one indexed, apart from case
        // New files count only directly in the folder, so this one in a subfolder must not be
        // listed. Nor must demos.txt, which shares the letters but not the slash.
        put_file(f.home + "demos/sub/d.kvdemo", "6");
        char **names = file_names_now("demos/");
        ASSERT_NE(nullptr, names);
        std::vector<std::string> listed;
        for (int i = 0; names[i]; i++)
            listed.push_back(names[i]);
        file_names_free(names);
        std::vector<std::string> expected = {"demos/a.kvdemo", "demos/b.kvdemo", "demos/C.kvdemo"};
        EXPECT_EQ(expected, listed);
        // A folder that climbs out of the search folders adds nothing of its own.
        names = file_names_now("../");
        ASSERT_NE(nullptr, names);
        // No names gives a list holding just the closing null, not a null list, and it is freed
        // like any other.
        EXPECT_EQ(nullptr, names[0]);
        file_names_free(names);
    }));
    temp_dir_remove(f.root);
}
