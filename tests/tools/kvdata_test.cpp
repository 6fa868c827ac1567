// The data tool: the same data on every run (so the digest the game is built with
// stays valid), files the real tools accept, names the game can ask for.
#include "tests/files/files_fixture.h"
#include "tests/tools/sky_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string kvdata_path()
{
    return std::string(KV_BINARY_DIR) + "/tools/kvdata";
}

// Every file below folder, as paths relative to it, sorted.
std::vector<std::string> files_below(const std::string &folder)
{
    // The list lies beside the folder, "/a.list" for "/a", so find does not report it as one of
    // the files.
    std::string list_file = folder + ".list";
    shell_run("cd '" + folder + "' && find . -type f | sed 's#^\\./##' > '" + list_file + "'");
    std::string list = file_read_all(list_file);
    std::vector<std::string> names;
    size_t at = 0;
    while (at < list.size()) {
        // Splits at newlines: a last line without one still counts, and empty lines are dropped.
        size_t end = list.find('\n', at);
        if (end == std::string::npos)
            end = list.size();
        if (end > at)
            names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Kvdata : public ::testing::Test {
  protected:
    void SetUp() override { dir = temp_dir_make("kvdata"); }
    void TearDown() override { temp_dir_remove(dir); }
    // Runs the tool and returns its exit status. Its stderr goes to stderr.txt in the test's
    // folder, which each call overwrites, so a test that wants the message must read it before the
    // next make.
    int make(const std::string &out, const std::string &fonts = KV_FONT_FOLDER)
    {
        return shell_run(kvdata_path() + " '" + out + "' '" + fonts + "' 2>'" + dir + "/stderr.txt'");
    }
    std::string dir;
};

} // namespace

TEST_F(Kvdata, RebuildingGivesByteIdenticalFilesAndArchive)
{
    ASSERT_EQ(0, make(dir + "/a"));
    ASSERT_EQ(0, make(dir + "/b"));
    std::vector<std::string> a = files_below(dir + "/a"), b = files_below(dir + "/b");
    // This has to stop the test, since the loop below uses the names of a to read from both
    // folders.
    ASSERT_EQ(a, b);
    ASSERT_GE(a.size(), 30u);
    for (const std::string &name : a)
        EXPECT_EQ(file_read_all(dir + "/a/" + name), file_read_all(dir + "/b/" + name)) << name;
    // Packed with the checked-in base data, both runs give the archive the build
    // made, so the digest compiled into the game matches.
    std::string base = std::string(KV_SOURCE_DIR) + "/data/base";
    // The order of the folders matters: a file in a later folder replaces one of the same name in
    // an earlier one, so generated data goes after the base data.
    ASSERT_EQ(0, shell_run(kvpack_path() + " pack '" + dir + "/a.saf' '" + base + "' '" + dir + "/a'"));
    ASSERT_EQ(0, shell_run(kvpack_path() + " pack '" + dir + "/b.saf' '" + base + "' '" + dir + "/b'"));
    std::string archive = file_read_all(dir + "/a.saf");
    EXPECT_EQ(archive, file_read_all(dir + "/b.saf"));
    EXPECT_EQ(archive, file_read_all(KV_DATA_ARCHIVE));
}

TEST_F(Kvdata, FilesPassTheRealToolsAndNamesAreTheGamesOwn)
{
    ASSERT_EQ(0, make(dir + "/out"));
    int png = 0, netpbm = 0, gz = 0;
    for (const std::string &name : files_below(dir + "/out")) {
        SCOPED_TRACE(name);
        std::string path = dir + "/out/" + name;
        // Lower case, "/" separators, no blanks.
        for (char c : name)
            EXPECT_TRUE(islower((unsigned char)c) || isdigit((unsigned char)c) || strchr("/._-", c)) << c;
        if (ends_with(name, ".png")) {
            // A ".png" whose first four bytes are "LINK" holds no image. It is neither given to
            // pngcheck nor counted, and it can't be confused with a real PNG, whose first byte is
            // 0x89.
            std::string head = file_read_all(path).substr(0, 4);
            if (head == "LINK")
                continue;
            EXPECT_EQ(0, shell_run("pngcheck -q '" + path + "' >/dev/null"));
            png++;
        } else if (ends_with(name, ".ppm") || ends_with(name, ".pgm")) {
            EXPECT_EQ(0, shell_run("pamfile '" + path + "' >/dev/null 2>&1"));
            // pamfile describes the image from its header; the conversion has to read the pixels
            // too, so a file cut short fails here.
            EXPECT_EQ(0, shell_run("pnmtopng '" + path + "' >/dev/null 2>&1"));
            netpbm++;
        } else if (ends_with(name, ".gz")) {
            EXPECT_EQ(0, shell_run("gzip -t '" + path + "'"));
            // No name and no time stamp in the member header.
            std::string bytes = file_read_all(path);
            // A gzip member header takes at least 10 bytes. Bit 0x08 of byte 3 says a file name
            // follows, and bytes 4 to 7 hold the time; either one could make two runs differ.
            ASSERT_GE(bytes.size(), 10u);
            EXPECT_EQ(0, bytes[3] & 0x08);
            EXPECT_EQ(std::string(4, '\0'), bytes.substr(4, 4));
            gz++;
        }
    }
    // Without these counts the loop would pass on a folder that holds none of the kinds it checks.
    EXPECT_GE(png, 10);
    EXPECT_GE(netpbm, 8);
    EXPECT_EQ(1, gz);
    // The sky faces are the sizes of a sky box.
    ASSERT_EQ(0, shell_run("pamfile '" + dir + "/out/sky-n.ppm' > '" + dir + "/pamfile.txt'"));
    EXPECT_NE(std::string::npos, file_read_all(dir + "/pamfile.txt").find("256 by 256"));
}

TEST_F(Kvdata, RefusesBadArgumentsAndAMissingFontFolder)
{
    EXPECT_NE(0, shell_run(kvdata_path() + " >/dev/null 2>&1"));
    EXPECT_NE(0, make(dir + "/out", dir + "/no-fonts-here"));
    EXPECT_NE(std::string::npos, file_read_all(dir + "/stderr.txt").find("DejaVuSans"));
}

TEST_F(Kvdata, DefaultSkyFacesMeetWithoutSeams)
{
    ASSERT_EQ(0, make(dir + "/out"));
    // The position in this list is the face index under which the pixels go to sky_edges_compare.
    static const char *const NAMES[SKY_FACES] = {"sky-n", "sky-e", "sky-s", "sky-w", "sky-u"};
    std::vector<uint8_t> pixels[SKY_FACES];
    SkyFacePixels faces[SKY_FACES];
    for (int f = 0; f < SKY_FACES; f++) {
        SCOPED_TRACE(NAMES[f]);
        // Read back through netpbm's plain form rather than our own reader.
        std::string plain = dir + "/" + NAMES[f] + ".plain";
        ASSERT_EQ(0, shell_run("pnmtoplainpnm '" + dir + "/out/" + NAMES[f] + ".ppm' > '" + plain + "'"));
        std::istringstream in(file_read_all(plain));
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        ASSERT_EQ("P3", magic);
        // A face is handed on with one side length only, so it must be square.
        ASSERT_EQ(w, h);
        ASSERT_EQ(255, max);
        pixels[f].resize((size_t)w * h * 3);
        for (uint8_t &v : pixels[f]) {
            // Samples are read as int because >> into a uint8_t would take a single character.
            // When the text runs out x keeps its -1, so a short file fails the range check.
            int x = -1;
            in >> x;
            ASSERT_TRUE(x >= 0 && x <= 255);
            v = (uint8_t)x;
        }
        // The face only points into pixels[f], which must not be resized from here until the
        // comparison is done.
        faces[f] = {w, pixels[f].data()};
    }
    SkyEdgeReport r = sky_edges_compare(faces, 200);
    // Five faces of a box have 20 edges. The 4 that border the absent sixth face have no partner,
    // which leaves 16: 8 meetings, each counted from both sides.
    EXPECT_EQ(16, r.shared_edges);
    EXPECT_LE(r.worst, 6.0f) << r.where;
    EXPECT_LT(r.mean, 1.0);
}

// The roost particle fades to nothing: no pixel at its edge shows, and its
// density never jumps between neighbours, so a cloud of them shows no disc.
TEST_F(Kvdata, RoostParticleFadesSoftlyToNothing)
{
    ASSERT_EQ(0, make(dir + "/out"));
    std::string plain = dir + "/roost-alpha.plain";
    // With -alpha the transparency mask itself comes out as a grey map, hence the "P2" expected
    // below and not "P3".
    ASSERT_EQ(0, shell_run("pngtopnm -alpha '" + dir + "/out/roost.png' 2>/dev/null | pnmtoplainpnm > '" + plain + "'"));
    std::istringstream in(file_read_all(plain));
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    ASSERT_EQ("P2", magic);
    ASSERT_EQ(255, max);
    ASSERT_GT(w, 8);
    // The filler of -1 marks samples that were never read; the check in the loop below stops on
    // them.
    std::vector<int> a((size_t)w * h, -1);
    for (int &v : a)
        in >> v;
    int peak = 0, steepest = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v = a[(size_t)y * w + x];
            ASSERT_GE(v, 0);
            peak = std::max(peak, v);
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                EXPECT_EQ(v, 0) << x << "," << y;
            // Looking only left and up compares each pair of neighbours once.
            if (x > 0)
                steepest = std::max(steepest, abs(v - a[(size_t)y * w + x - 1]));
            if (y > 0)
                steepest = std::max(steepest, abs(v - a[(size_t)(y - 1) * w + x]));
        }
    // A wholly transparent image would pass the edge and step checks, so the peak must be high
    // enough to see. With steps of at most 48, going from 0 at the edge to above 120 takes at
    // least three pixels (48, 96, 144).
    EXPECT_GT(peak, 120);
    EXPECT_LE(steepest, 48);
}
