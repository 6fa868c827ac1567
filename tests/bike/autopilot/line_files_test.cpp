// The lines files: writer and reader round trip, the 45-line limit, the
// statistics halved into bounds, cut and hostile records, a file for another
// track, and saving only while learning.
#include "tests/bike/autopilot/gate_fixture.h"

#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "tests/common/test_util.h"
#include "tests/render/render_test_util.h"
#include "bike/autopilot/racing_line.h"
#include "terrain/terrain_settings.h"

#include <string>

namespace {

// Fills slot m of a section with values derived from its arguments, so a test can tell where a
// line came from after it has moved: m shows in tested and in the ticks (m = 3 gives 303, 703 and
// sums 900, 2100), and the section number in cancels. Clearing comes first because the pointer and
// count are then overwritten.
RacingLine *line_make(int slot, int m, int count, float x)
{
    RacingLine *line = &g_line_sections[slot].lines[m];
    racing_line_clear(line);
    line->points = (LinePoint *)malloc((size_t)count * sizeof(LinePoint));
    // Speed changes sign from point to point, and z starts at -2.25 x 0, a negative zero, so the
    // text must carry signs even on zero.
    for (int k = 0; k < count; k++)
        line->points[k] = LinePoint{{x, 1.5f, -2.25f * (float)k}, k % 2 ? -20.5f : 20.5f, 0.125f};
    line->point_count = count;
    line->section_ticks = 300 + m;
    line->pair_ticks = 700 + m;
    line->tested = m;
    line->best_section_ticks = 290;
    line->best_pair_ticks = 690;
    line->sum_section_ticks = 300 * m;
    line->sum_pair_ticks = 700 * m;
    line->cancels = slot;
    line->last_picked_tick = 55;
    line->id = ++g_line_next_id;
    return line;
}

// Writes the current database to a real file in dir and returns its text. Each call uses the same
// file name, so a second call replaces the first result.
std::string written(const ScopedTempDir &dir)
{
    std::string path = dir / "lines";
    Stream *s = stream_open(path.c_str(), "wb");
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function returning a string. Hence the separate null test after it.
    EXPECT_NE(s, nullptr);
    if (!s)
        return "";
    lines_write(s);
    // Closed before the file is read back, so that buffered output is in it.
    stream_close(s);
    return file_read_all(path);
}

// Runs the reader over text in memory. The stream is given the string's own buffer, so the string
// has to outlive the call. The result is false for a refused header, yet true when only the
// records after it are bad.
int read_text(const std::string &text)
{
    Stream s;
    stream_init_memory(&s, text.data(), (int)text.size());
    return lines_read_stream(&s);
}

// Builds one line record as the file spells it. count is what the record claims and points is how
// many point lines really follow, so a test can make the two disagree. cancels is written last,
// after both sums, unlike its place in the parameters.
std::string record(int count, int tested, int cancels, int sum_section, int sum_pair, int points)
{
    std::string text = std::to_string(count) + " 300 700 " + std::to_string(tested) + " 290 690 " +
                       std::to_string(sum_section) + " " + std::to_string(sum_pair) + " " +
                       std::to_string(cancels) + "\n";
    for (int k = 0; k < points; k++)
        text += "[1.000000 2.000000 " + std::to_string(k) + ".000000] 20.000000 0.000000\n";
    return text;
}

// Counts the slots that hold points; a slot with statistics but no points is not counted.
int lines_in(int slot)
{
    int n = 0;
    for (const RacingLine &line : g_line_sections[slot].lines)
        n += line.point_count > 0;
    return n;
}

} // namespace

// Each test starts with a track whose section count, 3 for the first lap plus 4 for every further
// lap, matches the 7 in the "ct03 7" header. The base SetUp has to run first: it saves the line id
// counter, which making the track sets to 0.
class LineFileTest : public GateTest {
protected:
    ScopedTempDir dir{"line_files"};
    void SetUp() override
    {
        GateTest::SetUp();
        gate_track_f3_l4();  // 7 sections
    }
};

TEST_F(LineFileTest, RoundTripPacksTheLines)
{
    // The slots used have gaps (3 and 7, then 44), so packing shows: after reading, the lines sit
    // in slots 0 and 1 of section 0 and slot 0 of section 5.
    line_make(0, 3, 4, 10);
    line_make(0, 7, 2, 20);
    line_make(5, 44, 3, 30);
    std::string text = written(dir);
    // Header with the section count, then section 0's line count, then the record: 4 points, 303
    // and 703 ticks, 3 tests, bests 290 and 690, sums 900 and 2100, 0 cancels. The id and
    // last_picked_tick are not part of it.
    const std::string head = "ct03 7\n2\n4 303 703 3 290 690 900 2100 0\n[10.000000 1.500000 -0.000000] 20.500000 0.125000\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\n[10.000000 1.500000 -2.250000] -20.500000 0.125000\n"), std::string::npos) << text;
    lines_empty();
    // Without this the counter would still stand at 3 from line_make, and the ids checked below
    // could not start at 1.
    g_line_next_id = 0;
    ASSERT_TRUE(read_text(text));
    EXPECT_EQ(lines_in(0), 2);
    EXPECT_EQ(lines_in(5), 1);
    const RacingLine &a = g_line_sections[0].lines[0], &b = g_line_sections[0].lines[1];
    const RacingLine &c = g_line_sections[5].lines[0];
    EXPECT_EQ(a.point_count, 4);
    EXPECT_EQ(a.section_ticks, 303);
    EXPECT_EQ(a.pair_ticks, 703);
    EXPECT_EQ(a.tested, 3);
    EXPECT_EQ(a.best_section_ticks, 290);
    EXPECT_EQ(a.best_pair_ticks, 690);
    EXPECT_EQ(a.sum_section_ticks, 900);
    EXPECT_EQ(a.sum_pair_ticks, 2100);
    EXPECT_EQ(a.cancels, 0);
    EXPECT_EQ(b.point_count, 2);
    EXPECT_FLOAT_EQ(b.points[1].position[0], 20);
    EXPECT_FLOAT_EQ(b.points[1].position[2], -2.25f);
    EXPECT_FLOAT_EQ(b.points[1].speed, -20.5f);
    EXPECT_FLOAT_EQ(b.points[1].lean, 0.125f);
    EXPECT_EQ(c.cancels, 5);
    EXPECT_EQ(c.tested, 44);
    // Ids are new, in reading order.
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(b.id, 2);
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(g_line_next_id, 3);
    // Written again, the file is the same.
    EXPECT_EQ(written(dir), text);
}

TEST_F(LineFileTest, FortyFiveLinesASectionTheRestReadPast)
{
    std::string text = "ct03 7\n50\n";
    // tested carries the record's number, so the check on slot 44 proves that the first 45 records
    // were kept and not the last.
    for (int m = 0; m < 50; m++)
        text += record(2, m, 0, 0, 0, 2);
    // Section 1 comes out right only if the five surplus records were consumed; otherwise one of
    // them would be taken for this section's line count.
    text += "1\n" + record(3, 9, 0, 0, 0, 3);
    ASSERT_TRUE(read_text(text));
    EXPECT_EQ(lines_in(0), 45);
    EXPECT_EQ(g_line_sections[0].lines[44].tested, 44);
    ASSERT_EQ(lines_in(1), 1);
    EXPECT_EQ(g_line_sections[1].lines[0].point_count, 3);
    EXPECT_EQ(g_line_sections[1].lines[0].tested, 9);
}

TEST_F(LineFileTest, StatisticsHalvedIntoBounds)
{
    // The limits lie between the values tried: a count of 65535 stays while 100000 is halved, and
    // a sum of 100000000 stays. In the last case tested goes 200000, 100000, 50000 and cancels 10,
    // 5, 2; the mean of 1000 is kept, so each sum ends at 1000 x 50000.
    struct Case {
        int tested, cancels, sum_section, sum_pair;
        int want_tested, want_cancels, want_section, want_pair;
    } cases[] = {
        // Halved once: each sum becomes its mean times the new count.
        {100000, 0, 100000 * 30 + 7, 100000 * 40 + 9, 50000, 0, 30 * 50000, 40 * 50000},
        // Only the cancels are halved while tested stays 1: stops at 50000.
        {1, 200000, 30, 40, 1, 50000, 30, 40},
        // A sum too big for a single test: cancels halved 17 times, then the sum limited.
        {1, 0, 5, 300000000, 1, 0, 5, 100000000},
        {65535, 65535, 1000, 100000000, 65535, 65535, 1000, 100000000},  // already within bounds
        {200000, 10, 200000000, 200000000, 50000, 2, 50000000, 50000000},
    };
    for (const Case &c : cases) {
        lines_empty();
        std::string text = "ct03 7\n1\n" + std::to_string(2) + " 300 700 " + std::to_string(c.tested) + " 290 690 " +
                           std::to_string(c.sum_section) + " " + std::to_string(c.sum_pair) + " " +
                           std::to_string(c.cancels) + "\n[0 0 0] 1 0\n[0 0 1] 1 0\n";
        ASSERT_TRUE(read_text(text));
        const RacingLine &line = g_line_sections[0].lines[0];
        EXPECT_EQ(line.tested, c.want_tested) << c.tested << " " << c.cancels;
        EXPECT_EQ(line.cancels, c.want_cancels) << c.tested << " " << c.cancels;
        EXPECT_EQ(line.sum_section_ticks, c.want_section) << c.tested << " " << c.cancels;
        EXPECT_EQ(line.sum_pair_ticks, c.want_pair) << c.tested << " " << c.cancels;
    }
}

TEST_F(LineFileTest, CutAndHostileRecords)
{
    // section is the text after the header, beginning with the line count. Where a bad record is
    // followed by a good one, the good one lands in slot 1: a refused record still uses up its
    // slot, and reading resumes at the next record. 1e39 is beyond the largest float, about
    // 3.4e38.
    struct Case {
        const char *name;
        std::string section;
        int filled;  // lines with points in section 0
        int slot;    // where the last, good record landed (-1: none)
        // False also for letters where numbers belong: the reader treats them like a file that
        // ends.
        bool said = true; // the refusal is reported
    } cases[] = {
        {"cut in the points", "2\n" + record(3, 1, 0, 0, 0, 2), 0, -1, false},
        {"cut in the numbers", "1\n3 300 700 1 290", 0, -1, false},
        {"negative count", "2\n" + record(-5, 1, 0, 0, 0, 0) + record(2, 1, 0, 0, 0, 2), 1, 1},
        {"count over the cap", "2\n" + record(100001, 1, 0, 0, 0, 0) + record(2, 1, 0, 0, 0, 2), 1, 1},
        {"huge count", "2\n" + record(2000000000, 1, 0, 0, 0, 1) + record(2, 1, 0, 0, 0, 2), 1, 1},
        {"huge line count in a short file", "2000000000\n" + record(2, 1, 0, 0, 0, 2), 1, 0},
        {"negative line count", "-3\n" + record(2, 1, 0, 0, 0, 2), 0, -1},
        {"points not numbers", "1\n" + record(2, 1, 0, 0, 0, 0) + "[a b c] d e\n", 0, -1, false},
        {"point past any field", "2\n1 1 1 0 0 0 0 0 0\n[ 1e39 0 0 ] 1 0\n" + record(2, 1, 0, 0, 0, 2), 1, 1},
        {"speed no float holds", "1\n1 1 1 0 0 0 0 0 0\n[ 1 0 0 ] 1e39 0\n", 0, -1},
    };
    for (const Case &c : cases) {
        lines_empty();
        // Emptied for each case, so that a message from an earlier one cannot pass for this one's.
        message_ring_clear();
        ASSERT_TRUE(read_text("ct03 7\n" + c.section)) << c.name;
        EXPECT_EQ(lines_in(0), c.filled) << c.name;
        // Counts past the tables and values past the field are said; a file
        // that merely ends is not.
        EXPECT_EQ(g_message_next > 0, c.said) << c.name;
        if (c.slot >= 0) {
            EXPECT_EQ(g_line_sections[0].lines[c.slot].point_count, 2) << c.name;
        }
        // A refused or cut line must not leave a point array behind on a slot that counts as
        // empty.
        for (const RacingLine &line : g_line_sections[0].lines) {
            if (line.point_count == 0) {
                EXPECT_EQ(line.points, nullptr) << c.name;
            }
        }
    }
    // A record cut in its points keeps the slot's other fields as they were.
    lines_empty();
    // Three points are promised and one is given. The record's 8 tests and 300 ticks must not show
    // in the slot, so statistics may not remain from a line whose points failed.
    ASSERT_TRUE(read_text("ct03 7\n1\n" + record(3, 8, 0, 0, 0, 1)));
    EXPECT_EQ(g_line_sections[0].lines[0].tested, 0);
    EXPECT_EQ(g_line_sections[0].lines[0].section_ticks, LINE_EMPTY_TICKS);
}

TEST_F(LineFileTest, FilesForAnotherTrackAreIgnored)
{
    // Too few sections, too many, another tag, no header, a tag without a count, and a count
    // without a tag. Any of these makes the reader return false, unlike a bad record under a good
    // header.
    const char *const texts[] = {"ct03 6\n1\n", "ct03 8\n", "ct02 7\n", "", "ct03\n", "7\n1\n"};
    for (const char *text : texts) {
        lines_empty();
        std::string full = std::string(text) + record(2, 1, 0, 0, 0, 2);
        EXPECT_FALSE(read_text(full)) << text;
        EXPECT_EQ(lines_in(0), 0) << text;
    }
}

TEST_F(LineFileTest, SavedOnlyWhileLearning)
{
    // The search folders and track name set in here are not among the globals that the fixture's
    // TearDown restores.
    in_child([&] {
        // Copied with strdup because the joined string is a temporary that dies at the end of the
        // statement, while the table keeps the pointer.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        snprintf(g_track_name, sizeof g_track_name, "trk");
        path_create_folders((dir / "trk/x").c_str());
        line_make(2, 5, 3, 7);
        g_learn_lines = 0;
        lines_save("lines_expert");
        EXPECT_FALSE(file_exists(dir / "trk/lines_expert"));
        g_learn_lines = 1;
        lines_save("lines_expert");
        EXPECT_TRUE(file_exists(dir / "trk/lines_expert"));
        // Once the save is done, no file with the .new suffix may remain beside the finished one.
        EXPECT_FALSE(file_exists(dir / "trk/lines_expert.new"));
        std::string saved = file_read_all(dir / "trk/lines_expert");
        lines_empty();
        EXPECT_TRUE(lines_load("lines_expert"));
        // Saved from slot 5, the line comes back in slot 0.
        EXPECT_EQ(lines_in(2), 1);
        EXPECT_EQ(g_line_sections[2].lines[0].point_count, 3);
        EXPECT_FALSE(lines_load("lines_novice"));
        // Saving again replaces the file whole.
        lines_empty();
        // An empty database is still written while learning: the header and a zero line count for
        // each of the seven sections, with nothing left of the longer file before it.
        lines_save("lines_expert");
        EXPECT_EQ(file_read_all(dir / "trk/lines_expert"), "ct03 7\n0\n0\n0\n0\n0\n0\n0\n");
        EXPECT_NE(saved, file_read_all(dir / "trk/lines_expert"));
    });
}

// Writes the lines fuzz target's seeds when KV_FUZZ_SEEDS_DIR names a folder:
// the writer's own files for the target's seven sections. Skipped otherwise.
TEST_F(LineFileTest, FuzzSeedsWrittenByTheWriter)
{
    const char *out = getenv("KV_FUZZ_SEEDS_DIR");
    if (!out)
        GTEST_SKIP() << "KV_FUZZ_SEEDS_DIR not set";
    std::string folder = std::string(out) + "/line_files_fuzz";
    path_create_folders((folder + "/x").c_str());
    // Stores whatever the database holds at the moment of the call, so the order of the calls and
    // the line_make steps between them decides each seed's content.
    auto seed = [&](const char *name) { EXPECT_TRUE(file_write_all(folder + "/" + name, written(dir))); };
    seed("empty");
    line_make(0, 0, 3, 10);
    line_make(0, 1, 5, 12);
    line_make(4, 9, 4, 30);
    seed("three_lines");
    // Needed because the lanes below refill only slots 0 to 2; the line in slot 9 of section 4
    // would otherwise end up in the next seed.
    lines_empty();
    // A lap of lanes that link: every section holds arcs of the same circles.
    for (int s = 0; s < 7; s++)
        for (int lane = 0; lane < 3; lane++) {
            RacingLine *line = line_make(s, lane, 8, 0);
            for (int k = 0; k < 8; k++) {
                // Each section spans a seventh of the circle in 8 steps. Its last point is at 7/8
                // of that span, so the next section's first point follows one even step later.
                double a = (s + k / 8.0) * 2 * M_PI / 7;
                // Lanes at 50, 51.5 and 53 ft: neighbours are within the 2.5 ft that lets one line
                // continue into another, the outer two are not.
                float r = 50.0f + 1.5f * (float)lane;
                line->points[k] = LinePoint{{(float)(r * cos(a)), 0, (float)(r * sin(a))}, 20, 0};
            }
            // At least five tests, the number from which a plan may name a line; line_make alone
            // would have left 0, 1 and 2.
            line->tested = 5 + lane;
        }
    seed("linked_lap");
}
