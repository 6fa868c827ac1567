// The "timing_gates" file: starting places with their gate statues, the
// checkpoints, the lap lists with their corrections, the racing-line tables,
// failures and the writer.
#include "files/shape.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "terrain/terrain_settings.h"

#include "tests/track/track_fixture.h"

#include <cmath>

namespace {

// Each row gives a radius, a position and a direction, so row 2 (counting from 0) has radius 7.
// The text ends in a newline because the tests append their lap lists straight after it; valid
// gate numbers in those lists are 0 to 4.
const char *const FIVE_GATES = "checkpoints:\n"
                               "5 [10 0 10] [1 0 0]\n6 [20 0 10] [1 0 0]\n7 [30 0 10] [0 0 1]\n"
                               "8 [40 0 10] [0 0 1]\n9 [50 0 10] [-1 0 0]\n";

// The parsed tables land in globals, so callers inspect g_gates, g_lap_gates and g_starting_grid
// afterwards instead of a return value.
void gates_read(const std::string &text)
{
    read_text(text, timing_gates_read_stream);
}

} // namespace

TEST(TimingGates, CheckpointsWithoutStartingGrid)
{
    in_child([] {
        TrackFixture f;
        gates_read(std::string(FIVE_GATES) + "firstlap:\n0 1 2 3 4\nnormallap:\n0 100001 2 3 4\n");
        EXPECT_EQ(g_starting_grid.count, 0);
        ASSERT_EQ(g_gate_count, 5);
        EXPECT_FLOAT_EQ(g_gates[2].radius, 7);
        EXPECT_FLOAT_EQ(g_gates[3].position[0], 40);
        EXPECT_FLOAT_EQ(g_gates[4].direction[0], -1);
        EXPECT_EQ(g_first_lap_gate_count, 5);
        EXPECT_EQ(g_lap_gate_count, 5);
        // An entry of 100000 or more stays in the lap list but adds no section. The normal lap has
        // five entries, one of them 100001, which leaves four sections.
        EXPECT_EQ(g_first_lap_section_count, 5);
        EXPECT_EQ(g_lap_section_count, 4);
        // Both laps share one array, the first lap in front. With five first-lap entries the
        // normal lap starts at index 5, so index 6 is its second entry.
        EXPECT_EQ(g_lap_gates[6], 100001);
        ASSERT_NE(g_line_sections, nullptr);
        // The sections of both laps are also stored together: 5 + 4 = 9, which makes index 8 the
        // last one. Looking there shows that the starting values reach the end of the table.
        const RacingLine &line = g_line_sections[8].lines[44];
        EXPECT_EQ(line.point_count, 0);
        EXPECT_EQ(line.points, nullptr);
        EXPECT_EQ(line.section_ticks, 1000000);
        EXPECT_EQ(line.best_pair_ticks, 1000000);
        EXPECT_EQ(line.tested, 0);
        EXPECT_EQ(line.last_picked_tick, 0);
        // The index comes to 26, the last of three entries for each of the nine sections.
        EXPECT_EQ(g_line_plans[3 * 9 - 1], 0);
        EXPECT_EQ(g_line_next_id, 0);
        timing_gates_free();
    });
}

TEST(TimingGates, LapEntryCorrections)
{
    in_child([] {
        TrackFixture f;
        gates_read(std::string(FIVE_GATES) + "firstlap:\n100007 7 -3 2\nnormallap:\n1 250000\n");
        ASSERT_EQ(g_gate_count, 5);
        ASSERT_EQ(g_first_lap_gate_count, 4);
        // Gate numbers are clamped to 0..4, and the 100000 mark is taken off first and put back
        // afterwards. So 100007 becomes 100004, 7 becomes 4, -3 becomes 0, and 250000, which is
        // 150000 past the mark, also ends as 100004.
        const int want[6] = {100004, 4, 0, 2, 1, 100004};
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(g_lap_gates[i], want[i]) << i;
        // The marked entries drop out of the section counts after correction too: 4 - 1 = 3 for
        // the first lap and 2 - 1 = 1 for the normal lap.
        EXPECT_EQ(g_first_lap_section_count, 3);
        EXPECT_EQ(g_lap_section_count, 1);
        timing_gates_free();
    });
}

TEST(TimingGates, FilesThatLeaveNoGates)
{
    // The rows without a remark break the order or the shape of the file: an unknown heading, a
    // blank line between the starting places and the checkpoints, starting places with nothing
    // after them, and a vector cut off halfway.
    const char *const cases[] = {
        "",
        "checkpoints:\nfirstlap:\n0\nnormallap:\n0\n",           // no gates
        "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap:\n0\n",         // no normal lap
        "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap:\nnormallap:\n0\n",
        "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n100000\n", // no section
        "checkpoints:\n1 [0 0 0] [1 0 0]\nnormallap:\n0\n",        // no first lap
        "gates:\n1 [0 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n",
        "startinggate:\n[0 0 0] 1\n\ncheckpoints:\n1 [0 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n",
        "startinggate:\n[0 0 0] 1\n",
        "checkpoints:\n1 [0 0 0] [1 0",
    };
    // A child for each text keeps tables left by one case from affecting the next.
    for (const char *text : cases) {
        in_child([&] {
            TrackFixture f;
            gates_read(text);
            // Reading is all or nothing for the gates. Several of these texts hold a well-formed
            // checkpoint, yet a fault in a later list must still leave no gate, no lap entry and
            // no racing-line table behind.
            EXPECT_EQ(g_gate_count, 0) << text;
            EXPECT_EQ(g_gates, nullptr) << text;
            EXPECT_EQ(g_lap_gates, nullptr) << text;
            EXPECT_EQ(g_first_lap_gate_count + g_lap_gate_count, 0) << text;
            EXPECT_EQ(g_first_lap_section_count + g_lap_section_count, 0) << text;
            EXPECT_EQ(g_line_sections, nullptr) << text;
        });
    }
}

TEST(TimingGates, StartingPlacesHeadingsAndGateStatues)
{
    in_child([] {
        TrackFixture f;
        // These are the default names for a gate statue. They must exist before the read, because
        // the first place names no files of its own and still has to get a model.
        f.put_model("startgate.vm");
        f.put_ppm("startgate.ppm");
        f.put("startgate.shp", "1 0 0 0 1 1 1 1");
        f.put("other.shp", "1 0 0 0 2 1 1 1");
        // A place is a position and a heading, optionally followed by model, texture and shape
        // names. The three rows cover no names, a partial list and a full list.
        gates_read("startinggate:\n"
                   "[20 1 30] 0\n"
                   "[20 1 40] 4.0 null\n"
                   "[20 1 50] 3.14159265358979 @startgate.vm @startgate.ppm @other.shp\n"
                   "checkpoints:\n1 [0 0 0] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n");
        ASSERT_EQ(g_starting_grid.count, 3);
        EXPECT_EQ(g_gate_count, 1);
        EXPECT_FLOAT_EQ(g_starting_grid.headings[0], 0);
        // Headings are brought into the range around zero by whole turns: 4.0 - 6.2832 = -2.2832.
        // The next check shows that a half turn stays positive and is not flipped to minus pi.
        EXPECT_NEAR(g_starting_grid.headings[1], 4.0 - 2 * M_PI, 1e-5);
        EXPECT_FLOAT_EQ(g_starting_grid.headings[2], (float)M_PI);
        EXPECT_FLOAT_EQ(g_starting_grid.positions[1][2], 40);
        ASSERT_EQ(g_statues.count, 3);
        // The grid stores an index into g_statues for each place, so the statue has to be looked
        // up through the array.
        const Statue *s0 = (const Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[0]);
        EXPECT_FLOAT_EQ(s0->x, 20);
        // The statue is set 3 units from the starting place, turned with the heading. At heading 0
        // it goes from z 30 to 27; at half a turn, checked below, it goes from 50 to 53. The
        // place's height, 1, becomes the statue's height offset.
        EXPECT_FLOAT_EQ(s0->z, 27);
        EXPECT_FLOAT_EQ(s0->height_offset, 1);
        ASSERT_NE(s0->model, nullptr);
        EXPECT_STREQ(shape_name(s0->shape), "@startgate.shp");
        const Statue *s1 = (const Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[1]);
        EXPECT_EQ(s1->model, nullptr); // "null" names no model; texture and shape take the defaults
        EXPECT_STREQ(shape_name(s1->shape), "@startgate.shp");
        const Statue *s2 = (const Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[2]);
        EXPECT_NEAR(s2->z, 53, 1e-4);
        EXPECT_STREQ(shape_name(s2->shape), "@other.shp");
        timing_gates_free();
        statues_free();
    });
}

TEST(TimingGates, AtMostOneHundredSixtyPlaces)
{
    in_child([] {
        TrackFixture f;
        std::string text = "startinggate:\n";
        // One place more than the table holds. Each x equals its index, so the last kept place can
        // be recognised by its position.
        for (int i = 0; i < 161; i++)
            text += "[" + std::to_string(i) + " 0 10] 0 null null null\n";
        text += std::string(FIVE_GATES) + "firstlap:\n0\nnormallap:\n0\n";
        gates_read(text);
        // The surplus place is dropped together with its statue, and reading carries on: the
        // checkpoints and laps behind it must still arrive.
        EXPECT_EQ(g_starting_grid.count, 160);
        EXPECT_EQ(g_statues.count, 160);
        EXPECT_FLOAT_EQ(g_starting_grid.positions[159][0], 159);
        EXPECT_EQ(g_gate_count, 5);
        EXPECT_EQ(g_first_lap_section_count, 1);
        EXPECT_EQ(g_lap_section_count, 1);
        timing_gates_free();
        statues_free();
    });
}

TEST(TimingGates, SaveReadsBackTheSameTables)
{
    in_child([] {
        TrackFixture f;
        f.put_model("startgate.vm");
        f.put_ppm("startgate.ppm");
        f.put("startgate.shp", "1 0 0 0 1 1 1 1");
        f.put("other.shp", "1 0 0 0 2 1 1 1");
        // The first place leaves its file names out and the second spells them out, since the
        // writer has to reproduce both forms.
        const std::string text = "startinggate:\n[20 1 30] 0.5\n[25 1 30] -0.5 null null @other.shp\n" +
                                 std::string(FIVE_GATES) + "firstlap:\n0 1 100002 3 4\nnormallap:\n4 0 100001\n";
        gates_read(text);
        ASSERT_EQ(g_gate_count, 5);
        ASSERT_EQ(timing_gates_save(), 1);
        std::string saved = f.read("trk/timing_gates");
        // Numbers are written with six decimals. Names left out in the source stay out, and "null"
        // is written back as a word, so defaults are not turned into explicit names.
        EXPECT_EQ(saved.substr(0, saved.find("checkpoints:")),
                  "startinggate:\n[20.000000 1.000000 30.000000] 0.500000\n"
                  "[25.000000 1.000000 30.000000] -0.500000 null null @other.shp\n");
        EXPECT_NE(saved.find("checkpoints:\n5.000000 [10.000000 0.000000 10.000000] [1.000000 0.000000 0.000000]\n"),
                  std::string::npos);
        EXPECT_NE(saved.find("firstlap:\n0 1 100002 3 4 \nnormallap:\n4 0 100001 \n"), std::string::npos);
        // The tables are copied by value, because the second read replaces the globals they are
        // compared with. The lap copy spans both lists, 5 + 3 entries.
        StartingGrid grid = g_starting_grid;
        std::vector<TimingGate> gates(g_gates, g_gates + g_gate_count);
        std::vector<int32_t> laps(g_lap_gates, g_lap_gates + g_first_lap_gate_count + g_lap_gate_count);
        int first = g_first_lap_gate_count;
        // Only the statues are freed between the reads; the gate tables are left in place for the
        // reader to replace.
        statues_free();
        gates_read(saved);
        ASSERT_EQ(g_starting_grid.count, grid.count);
        for (int k = 0; k < grid.count; k++) {
            EXPECT_FLOAT_EQ(g_starting_grid.headings[k], grid.headings[k]);
            // The comparison is bit for bit, which works because the chosen numbers survive being
            // printed with six decimals.
            EXPECT_EQ(memcmp(g_starting_grid.positions[k], grid.positions[k], sizeof grid.positions[k]), 0);
        }
        ASSERT_EQ(g_gate_count, (int)gates.size());
        for (int i = 0; i < g_gate_count; i++)
            EXPECT_EQ(memcmp(&g_gates[i], &gates[i], sizeof(TimingGate)), 0);
        EXPECT_EQ(g_first_lap_gate_count, first);
        EXPECT_EQ(std::vector<int32_t>(g_lap_gates, g_lap_gates + laps.size()), laps);
        // Saved again, the file is the same.
        ASSERT_EQ(timing_gates_save(), 1);
        EXPECT_EQ(f.read("trk/timing_gates"), saved);
        timing_gates_free();
        statues_free();
    });
}

TEST(TimingGates, MissingFileAndUnwritableFolder)
{
    in_child([] {
        TrackFixture f;
        // A good table is loaded first, so the zero counts below prove that a missing file clears
        // what was there before.
        gates_read(std::string(FIVE_GATES) + "firstlap:\n0\nnormallap:\n0\n");
        timing_gates_read((f.dir.path + "/nothing").c_str());
        EXPECT_EQ(g_gate_count, 0);
        EXPECT_EQ(g_starting_grid.count, 0);
        EXPECT_EQ(timing_gates_save(), 1); // nothing to write: an empty file
        EXPECT_EQ(f.read("trk/timing_gates"), "");
        // The save path is built from g_track_name. With a name that leads out of the home folder
        // the save must return 0 and report it exactly once.
        snprintf(g_track_name, sizeof g_track_name, "../outside");
        EXPECT_EQ(timing_gates_save(), 0);
        EXPECT_EQ(messages_with("Can't open 'timing_gates'"), 1);
    });
}
