/*
 * Builds gzip members, archives and scrambled files in a temporary folder, then opens them as
 * streams and compares what comes out with the text that went in. Most opens happen in a child
 * process, where test_folders_use has to run before the first "@" name so that the home and data
 * folders are the temporary ones. Warnings are counted in the message ring, which is cleared
 * before the step being measured. The parent checks that the child ended with 0 and then removes
 * the folder. Line reading and seeking are tested on a stream in memory, with no files.
 */
#include "files/services.h"
#include "files/stream.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

static std::string open_and_read(const char *name)
{
    Stream *s = stream_open(name, "rb");
    if (!s)
        return "(no stream)";
    std::string text = stream_read_all(s);
    stream_close(s);
    return text;
}

static std::string raw_deflate(const std::string &plain)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits ask zlib for bare deflate data without a header or trailer of its own;
    // gzip_member puts the gzip ones around it.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete. The
    // unused rest of the buffer is cut off afterwards.
    std::string out(deflateBound(&z, plain.size()) + 16, '\0');
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Low byte first, as gzip stores its numbers: 0x01020304 becomes 04 03 02 01.
static std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = (char)(v >> (8 * i));
    return s;
}

// A gzip member with the given flag byte and optional fields.
static std::string gzip_member(const std::string &plain, int flags, const std::string &fields = "")
{
    // The header takes ten bytes, and the lengths are spelled out because a plain literal would
    // end at its first zero byte. Without optional fields the deflate data starts at offset 10,
    // and the last 8 bytes are the checksum and the plain length. Later cases cut and damage
    // members by these offsets.
    std::string out = std::string("\x1f\x8b\x08", 3) + (char)flags + std::string(4, '\0') + std::string("\x00\x03", 2);
    out += fields + raw_deflate(plain);
    out += le32((uint32_t)crc32(0, (const Bytef *)plain.data(), (uInt)plain.size()));
    out += le32((uint32_t)plain.size());
    return out;
}

// About 68 KB of lines whose numbers jump about (0, 919, 838) and repeat after 1000 lines. The
// product stays below 24 million, well inside an int.
static std::string sample_text()
{
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    return text;
}

// Looks at every slot of the ring, so lines from earlier steps count too. Clear the ring first
// when they should not.
static int messages_containing(const char *what)
{
    int n = 0;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (strstr(g_message_ring[i], what))
            n++;
    return n;
}

TEST(StreamGzip, RealGzipFilesReadBack)
{
    if (!tool_available("gzip"))
        GTEST_SKIP() << "gzip is not installed";
    TestFolders f = test_folders_make("gzip");
    std::string text = sample_text();
    put_file(f.root + "/plain.txt", text);
    // -n leaves the file name out of the gzip header and -N stores it, so the real tool supplies
    // both kinds of header.
    for (const char *option : {"-n", "-N"}) {
        ASSERT_EQ(0, shell_run("gzip -c " + std::string(option) + " '" + f.root + "/plain.txt' > '" + f.root +
                               "/named.txt.gz'"));
        EXPECT_EQ(0, in_child([&] {
            test_folders_use(f);
            message_ring_clear();
            // Opened by path without its suffix: the ".gz" form is found.
            EXPECT_EQ(text, open_and_read((f.root + "/named.txt").c_str())) << option;
            Stream *s = stream_open((f.root + "/named.txt").c_str(), "rb");
            ASSERT_NE(nullptr, s);
            std::string bytewise;
            for (int c; (c = stream_getc(s)) >= 0;)
                bytewise += (char)c;
            EXPECT_EQ(text, bytewise);
            // The end has to stay the end: the refused seek between these two reads must not
            // restart the stream.
            EXPECT_EQ(-1, stream_getc(s));
            EXPECT_FALSE(stream_seek(s, 0)); // a gzip stream cannot move
            EXPECT_EQ(-1, stream_getc(s));
            stream_close(s);
            EXPECT_EQ(0, messages_containing("Warning"));
        }));
    }
    temp_dir_remove(f.root);
}

TEST(StreamGzip, HeaderFieldsAndReservedBits)
{
    TestFolders f = test_folders_make("gzhead");
    std::string text = sample_text();
    std::string extra = std::string("\x05\x00", 2) + "abcde";
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"no flags", gzip_member(text, 0), true},
        {"FEXTRA", gzip_member(text, 0x04, extra), true},
        {"FNAME", gzip_member(text, 0x08, std::string("name.txt\0", 9)), true},
        {"FCOMMENT", gzip_member(text, 0x10, std::string("a comment\0", 10)), true},
        {"FHCRC", gzip_member(text, 0x02, "\x12\x34"), true},
        {"all fields", gzip_member(text, 0x1e, extra + std::string("n\0c\0", 4) + "\x12\x34"), true},
        {"reserved bit 0x20", gzip_member(text, 0x20), false},
        {"reserved bit 0x80", gzip_member(text, 0x80), false},
        {"not deflate", std::string("\x1f\x8b\x07\x00", 4) + std::string(20, '\0'), false},
        {"three bytes", std::string("\x1f\x8b\x08", 3), false},
        {"extra field past the end", gzip_member("", 0x04).substr(0, 10) + "\xff\x7f" + "ab", false},
    };
    // The flags 0x1e are 0x02 + 0x04 + 0x08 + 0x10, and their fields follow in the order extra,
    // name, comment, header checksum. In the last case the length bytes ff 7f claim 32767 bytes
    // where two are left, so skipping the field would run past the end.
    for (const Case &c : cases) {
        put_file(f.root + "/g.gz", c.bytes);
        EXPECT_EQ(0, in_child([&] {
            message_ring_clear();
            Stream *s = stream_open((f.root + "/g").c_str(), "rb");
            EXPECT_EQ(c.opens, s != nullptr) << c.what;
            // A refused header says why, naming the file.
            EXPECT_EQ(c.opens ? 0 : 1, messages_containing("in gzip file")) << c.what;
            if (s) {
                EXPECT_EQ(text, stream_read_all(s)) << c.what;
                stream_close(s);
            }
        })) << c.what;
    }
    temp_dir_remove(f.root);
}

// A gzip stream delivers what a reader can use, not what a few kilobytes of
// deflate data can stand for: it stops at STREAM_INFLATE_MAX, or earlier at the
// budget its reader sets, and says so once.
TEST(StreamGzip, InflatedSizeIsBoundedAndTheCutIsReported)
{
    TestFolders f = test_folders_make("gzbomb");
    // One short line repeated until it passes the limit by at least 4096 bytes: the plain text is
    // sure to be cut while the packed file stays small.
    const std::string line = "near_plane 0.5\n";
    std::string plain;
    while (plain.size() < STREAM_INFLATE_MAX + 4096)
        plain += line;
    put_file(f.root + "/bomb.gz", gzip_member(plain, 0));
    put_file(f.root + "/small.gz", gzip_member("abc", 0));
    put_file(f.root + "/plain.txt", "0123456789");
    EXPECT_EQ(0, in_child([&] {
        message_ring_clear();
        Stream *s = stream_open((f.root + "/bomb").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_read_all(s).size(), (size_t)STREAM_INFLATE_MAX);
        stream_close(s);
        EXPECT_EQ(1, messages_containing("data past 16777216 bytes ignored in"));
        // A reader's budget, read byte by byte as the text readers do.
        s = stream_open((f.root + "/bomb").c_str(), "rb");
        // The budget is set after opening and before the first read. Reading again after the cut
        // must not report it a second time, hence the count of 1 below.
        stream_set_budget(s, 1000);
        int n = 0;
        while (stream_getc(s) >= 0)
            n++;
        EXPECT_EQ(n, 1000);
        EXPECT_EQ(stream_getc(s), -1);
        stream_close(s);
        EXPECT_EQ(1, messages_containing("data past 1000 bytes ignored in"));
        // Data that ends within the budget is not cut, and says nothing.
        message_ring_clear();
        EXPECT_EQ("abc", open_and_read((f.root + "/small").c_str()));
        s = stream_open((f.root + "/plain.txt").c_str(), "rb");
        // Ten bytes with a budget of ten: reaching the limit exactly is not a cut.
        stream_set_budget(s, 10);
        EXPECT_EQ("0123456789", stream_read_all(s));
        stream_close(s);
        EXPECT_EQ(0, messages_containing("Warning"));
        // A plain file past its budget is cut as well.
        s = stream_open((f.root + "/plain.txt").c_str(), "rb");
        stream_set_budget(s, 4);
        EXPECT_EQ("0123", stream_read_all(s));
        stream_close(s);
        EXPECT_EQ(1, messages_containing("data past 4 bytes ignored in"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamGzip, BadHeaderInHomeFallsBackToTheDataFolder)
{
    TestFolders f = test_folders_make("gzfall");
    // Flag 0x40 is a reserved bit, so this header is refused. The open then goes on to the plain
    // form in the data folder instead of giving up.
    put_file(f.home + "t/terrain.hf.gz", gzip_member("from home", 0x40));
    put_file(f.data + "t/terrain.hf", "from data");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        EXPECT_EQ("from data", open_and_read("@t/terrain.hf"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamGzip, OnlyTheFirstMemberIsRead)
{
    TestFolders f = test_folders_make("gztwo");
    // The gzip format allows members one after another, but reading stops at the first trailer.
    // The bytes left over are not reported as damage.
    put_file(f.root + "/two.gz", gzip_member("first member\n", 0) + gzip_member("second member\n", 0));
    EXPECT_EQ(0, in_child([&] {
        message_ring_clear();
        EXPECT_EQ("first member\n", open_and_read((f.root + "/two").c_str()));
        EXPECT_EQ(0, messages_containing("Warning"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamGzip, TruncatedAndCorruptDataEnds)
{
    TestFolders f = test_folders_make("gzbad");
    std::string text = sample_text();
    std::string good = gzip_member(text, 0);
    std::vector<std::pair<std::string, std::string>> cases;
    // 11 and 12 leave one or two bytes of deflate data after the header; size - 9 loses the
    // trailer and the last byte of the data.
    for (size_t cut : {size_t(11), size_t(12), good.size() / 3, good.size() / 2, good.size() - 9})
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    for (size_t at : {size_t(10), size_t(11), size_t(40), good.size() / 2}) {
        std::string bad = good;
        // Changes up to eight bytes and stops before the trailer, so the stored checksum and
        // length stay right. XOR with a nonzero value is sure to change a byte.
        for (size_t i = at; i < at + 8 && i < bad.size() - 8; i++)
            bad[i] = (char)(bad[i] ^ 0xa5);
        cases.push_back({"damaged at " + std::to_string(at), bad});
    }
    // The first 0xff asks for block type 3, which deflate does not define.
    cases.push_back({"garbage after the header", good.substr(0, 10) + std::string(5000, '\xff')});
    for (const auto &c : cases) {
        put_file(f.root + "/bad.gz", c.second);
        EXPECT_EQ(0, in_child([&] {
            alarm(20); // a reader that retries forever fails here
            message_ring_clear();
            Stream *s = stream_open((f.root + "/bad").c_str(), "rb");
            // Refusing the damaged file at the open is accepted too. If it opens, reading must end
            // for good, and any result but the full text needs a warning.
            if (!s)
                return;
            std::string got = stream_read_all(s);
            EXPECT_EQ(-1, stream_getc(s)) << c.first;
            char buffer[10];
            EXPECT_EQ(0u, stream_read(s, buffer, sizeof buffer)) << c.first;
            stream_close(s);
            if (got != text) {
                EXPECT_GE(messages_containing("Warning: gzip"), 1) << c.first;
            }
        })) << c.first;
    }
    temp_dir_remove(f.root);
}

TEST(StreamGzip, CorruptTrailerIsReported)
{
    TestFolders f = test_folders_make("gztrail");
    std::string text = sample_text();
    std::string good = gzip_member(text, 0);
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"crc", good.substr(0, good.size() - 8) + le32(0xdeadbeef) + good.substr(good.size() - 4)},
        {"length", good.substr(0, good.size() - 4) + le32((uint32_t)text.size() + 1)},
        {"missing", good.substr(0, good.size() - 8)},
    };
    // The text arrives whole in all three cases, because the trailer comes after the data it
    // describes. One thing is wrong in each: the checksum, a length one too large, or a trailer
    // cut off.
    for (const Case &c : cases) {
        put_file(f.root + "/t.gz", c.bytes);
        EXPECT_EQ(0, in_child([&] {
            message_ring_clear();
            EXPECT_EQ(text, open_and_read((f.root + "/t").c_str())) << c.what;
            EXPECT_EQ(1, messages_containing("Warning: gzip")) << c.what;
        })) << c.what;
    }
    temp_dir_remove(f.root);
}

TEST(StreamArchive, MembersEndAtTheirSizeAndGzipMembersInflate)
{
    TestFolders f = test_folders_make("member");
    std::string text = sample_text();
    put_file(f.data + "zzzz.saf", saf_bytes({{"a.txt", "abc"},
                                             {"track/terrain.hf.gz", gzip_member(text, 0)},
                                             {"z.txt", "after"}}));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        Stream *s = stream_open("@a.txt", "rb");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ('a', stream_getc(s));
        char buffer[16];
        // Asks for 16 bytes where the member has two left. The bytes of the next member in the
        // archive must not follow them.
        EXPECT_EQ(2u, stream_read(s, buffer, sizeof buffer));
        EXPECT_EQ("bc", std::string(buffer, 2));
        EXPECT_EQ(-1, stream_getc(s));
        EXPECT_EQ(nullptr, stream_gets(s, buffer, sizeof buffer));
        // Seeking inside a member stays inside it.
        EXPECT_TRUE(stream_seek(s, 1));
        EXPECT_EQ('b', stream_getc(s));
        // Position 3 equals the size of the member and is refused: a seek has to land on a byte
        // that exists.
        EXPECT_FALSE(stream_seek(s, 3));
        stream_close(s);
        EXPECT_EQ(text, open_and_read("@TRACK/terrain.hf"));
        EXPECT_EQ("after", open_and_read("@z.txt"));
        EXPECT_EQ("(no stream)", open_and_read("@missing.txt"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamScrambled, LooseAndArchivedScrambledFiles)
{
    TestFolders f = test_folders_make("scram");
    std::string text = sample_text();
    put_file(f.root + "/plain.txt", text);
    std::string kv = kvpack_path(), key = test_key_path();
    ASSERT_EQ(0, shell_run(kv + " scram '" + key + "' '" + f.root + "/plain.txt' '" + f.data + "s.txt.scram'"));
    // This member is both packed and scrambled. The name that opens it below leaves out both
    // suffixes, and the reader has to undo both layers to get the text.
    ASSERT_EQ(0, shell_run(kv + " gzscram '" + key + "' '" + f.root + "/plain.txt' '" + f.root +
                           "/member.txt.gz.scram'"));
    ASSERT_EQ(0, shell_run(kv + " scram '" + key + "' '" + f.root + "/plain.txt' '" + f.root +
                           "/member2.txt.scram'"));
    put_file(f.data + "more.saf", saf_bytes({{"m/member.txt.gz.scram", file_read_all(f.root + "/member.txt.gz.scram")},
                                             {"m/member2.txt.scram", file_read_all(f.root + "/member2.txt.scram")},
                                             {"m/after.txt", "after"}}));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        EXPECT_EQ(text, open_and_read("@s.txt"));
        EXPECT_EQ(text, open_and_read("@m/member.txt"));
        EXPECT_EQ(text, open_and_read("@m/member2.txt"));
        Stream *s = stream_open("@s.txt", "rb");
        ASSERT_NE(nullptr, s);
        EXPECT_FALSE(stream_seek(s, 0));
        stream_close(s);
    }));
    temp_dir_remove(f.root);
}

TEST(StreamScrambled, MemberEndsAtItsLastWholeBlock)
{
    // The header claims 100 bytes; the member holds one block of 16. The bytes
    // after it in the archive belong to the next member and are not read.
    TestFolders f = test_folders_make("scramshort");
    std::string key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    uint8_t key[32];
    // The same 32 bytes as key_hex, 0 to 31. The body comes from the tool and the header from
    // scram_header, so both must be given one key.
    for (int i = 0; i < 32; i++)
        key[i] = (uint8_t)i;
    put_file(f.root + "/plain.txt", "sixteen bytes!!!");
    ASSERT_EQ(0, shell_run(kvpack_path() + " scram -k " + key_hex + " '" + test_key_path() + "' '" + f.root +
                           "/plain.txt' '" + f.root + "/one.scram'"));
    // The first 64 bytes are the tool's own header, replaced below by one that claims 100 bytes.
    // The text fills one block of 16, so a reader that believed the header would take 84 more
    // bytes from the next member.
    std::string body = file_read_all(f.root + "/one.scram").substr(64);
    ASSERT_EQ(16u, body.size());
    std::string header = scram_header(key, 100);
    ASSERT_EQ(64u, header.size());
    put_file(f.data + "more.saf", saf_bytes({{"m/short.txt.scram", header + body}, {"m/next.txt", std::string(200, 'n')}}));
    put_file(f.data + "loose.txt.scram", header + body);
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        EXPECT_EQ("sixteen bytes!!!", open_and_read("@m/short.txt"));
        // A loose file ends where the file does.
        EXPECT_EQ("sixteen bytes!!!", open_and_read("@loose.txt"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamNames, UnsafeAtNamesAreRefusedInBothModes)
{
    TestFolders f = test_folders_make("names");
    // The file sits in the parent of the home folder, where the first name would lead. A null
    // result therefore means that the name was refused, not that nothing was there.
    put_file(f.root + "/xdg/secret.txt", "secret");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        for (const char *name : {"@../secret.txt", "@a/../../secret.txt", "@/etc/passwd", "@..", "@a\\..\\..\\x"}) {
            EXPECT_EQ(nullptr, stream_open(name, "rb")) << name;
            EXPECT_EQ(nullptr, stream_open(name, "wb")) << name;
        }
        // The last name climbs with backslashes; a write that followed it out of the home folder
        // would leave this file.
        EXPECT_FALSE(file_exists(f.root + "/xdg/x"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamWrite, CreatesFoldersAndFallsBackToTheNextFolder)
{
    TestFolders f = test_folders_make("write");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        Stream *s = stream_open("@demos/new/one.txt", "wb");
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, stream_putc(s, 'x'));
        EXPECT_GE(stream_puts(s, "yz"), 0);
        EXPECT_EQ(3u, stream_write(s, "123", 3));
        EXPECT_EQ(4, stream_printf(s, "%d-%s", 7, "ok"));
        stream_flush(s);
        stream_close(s);
        EXPECT_EQ("xyz1237-ok", file_read_all(f.home + "demos/new/one.txt"));
        EXPECT_EQ("xyz1237-ok", open_and_read("@demos/new/one.txt"));
    }));
    // A home folder that cannot hold folders: the data folder takes the file.
    shell_run("rm -rf '" + f.home + "' && touch '" + f.root + "/xdg/Korvale'");
    // An ordinary file now stands where the home folder was, so no subfolder can be created in it.
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        Stream *s = stream_open("@sub/two.txt", "wb");
        ASSERT_NE(nullptr, s);
        stream_puts(s, "two");
        stream_close(s);
        EXPECT_EQ("two", file_read_all(f.data + "sub/two.txt"));
    }));
    // No folder can take it: no stream.
    shell_run("rm -rf '" + f.data + "' && touch '" + f.root + "/data'");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        EXPECT_EQ(nullptr, stream_open("@sub/three.txt", "wb"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamRead, LinesSeekAndPushedBackByte)
{
    Stream *s = memory_stream("abcdef\nxy");
    char buffer[16];
    // Room for the terminator alone: the result is empty and no byte is taken, as the next call
    // shows. A size of 5 then gives four characters, or fewer when a newline or the end comes
    // first.
    EXPECT_STREQ("", stream_gets(s, buffer, 1));
    EXPECT_STREQ("abcd", stream_gets(s, buffer, 5));
    EXPECT_STREQ("ef\n", stream_gets(s, buffer, 5));
    EXPECT_STREQ("xy", stream_gets(s, buffer, 5));
    EXPECT_EQ(nullptr, stream_gets(s, buffer, 5));

    ASSERT_TRUE(stream_seek(s, 2));
    int n = -1;
    EXPECT_EQ(0, stream_scanf(s, "%d", &n)); // looks at "c" and leaves it pushed back
    EXPECT_EQ('c', s->pushed_back);
    // Reading nothing must keep the pushed-back byte. The two-byte read then takes "c" from there
    // and "d" from the memory behind it.
    EXPECT_EQ(0u, stream_read(s, buffer, 0));
    EXPECT_EQ('c', s->pushed_back);
    EXPECT_EQ(2u, stream_read(s, buffer, 2));
    EXPECT_EQ("cd", std::string(buffer, 2));
    EXPECT_EQ(0, stream_scanf(s, "%d", &n));
    ASSERT_TRUE(stream_seek(s, 0)); // drops the pushed-back "e"
    EXPECT_EQ('a', stream_getc(s));
    EXPECT_FALSE(stream_seek(s, -1));
    stream_close(s);
}

TEST(StreamRead, PreferenceOrderOfForms)
{
    TestFolders f = test_folders_make("forms");
    put_file(f.data + "p.txt", "plain in data");
    put_file(f.home + "p.txt.gz", gzip_member("gzip in home", 0));
    put_file(f.data + "Q.TXT", "case-folded in data");
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        // The packed copy in home wins over the plain one in data: the search goes by folder first
        // and by form second.
        EXPECT_EQ("gzip in home", open_and_read("@p.txt"));
        // Not under that spelling in any folder: found through the index.
        EXPECT_EQ("case-folded in data", open_and_read("@q.txt"));
    }));
    temp_dir_remove(f.root);
}

TEST(StreamRead, FoldersAndPipesAreNotFiles)
{
    TestFolders f = test_folders_make("notfiles");
    // A folder in home carries the name of the file in data. On Linux fopen can open a folder for
    // reading, so its type has to be checked before the search can pass on to the data folder.
    shell_run("mkdir -p '" + f.home + "t'");
    put_file(f.data + "t", "the file");
    ASSERT_EQ(0, shell_run("mkfifo '" + f.home + "pipe'"));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        alarm(20); // opening a pipe for reading would wait for a writer
        EXPECT_EQ("the file", open_and_read("@t"));
        EXPECT_EQ(nullptr, stream_open("@pipe", "rb"));
        EXPECT_EQ(nullptr, stream_open((f.home + "t").c_str(), "rb"));
    }));
    temp_dir_remove(f.root);
}
