// The POV-Ray export: identifiers, the scene text for fixtures, and a real
// render of an exported track by povray.
#include "tests/editor/editor_fixture.h"
#include "files/file_index.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "terrain/terrain_file.h"

#include <string>

namespace {

// The file index as the game builds it at start-up, over the files put so far.
void file_index_rebuild()
{
    g_file_index_built = 0;
    g_file_index.count = 0;
    g_file_names = nullptr;
    file_index_build();
}

std::string identifier_of(const std::string &dir, const char *name)
{
    std::string path = dir + "/id.txt";
    Stream *s = stream_open(path.c_str(), "wb");
    pov_identifier_write(s, name);
    stream_close(s);
    return file_read_all(path);
}

const char *HEADER = "// Korvale track: game coordinates; POV-Ray is left-handed, so the scene shows the track "
                     "mirrored.\n";

std::string ground_text(const char *scale_y, const char *min)
{
    return std::string("#declare ground = height_field {\n\tpng \"track_ground.png\"\n\tscale <1, 1, -1>\n"
                       "\ttranslate <0, 0, 1>\n\tscale <256.000000,") +
           scale_y + ",256.000000>\n\ttranslate <0," + min + ",0>\n}\n";
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

}  // namespace

TEST(PovIdentifier, FileNamesBecomeIdentifiers)
{
    ScopedTempDir dir("pov-id");
    struct Case {
        const char *name, *want;
    } cases[] = {
        {"@models/tree.vm", "_tree"}, {"@rock.vm", "rock"},   {"@3rock.vm", "_3rock"},
        {"@a-b.c.vm", "a_b_c"},       {"plain", "plain"},     {"@dir.x/name", "_name"},
        {"@x/", "_"},                 {"", ""},                {"@9", "_9"},
    };
    // In a child: the first stream opened sets up the process's file tables.
    in_child([&] {
        for (const Case &c : cases)
            EXPECT_EQ(identifier_of(dir.path, c.name), c.want) << c.name;
    });
}

TEST(PovExport, NoStatuesGivesAnEmptyBillboardUnionAndTheGround)
{
    in_child([] {
        EditorFixture f;
        billboard_add(5, 0, 5, 1, 1, nullptr); // no texture: left out
        ASSERT_EQ(editor_pov_export(), 1);
        EXPECT_EQ(f.read("trk/track.pov"),
                  std::string(HEADER) + "#declare billboards = union {\n}\n" + ground_text("1.000000", "0.000000"));
        EXPECT_FALSE(file_exists(f.dir / "trk/track.pov.new"));
    });
}

TEST(PovExport, StatuesShareDeclarationsAndBillboardsCallMacros)
{
    in_child([] {
        EditorFixture f(1);
        f.put_model("models/tree.vm");
        f.put_model("other/tree.vm");
        f.put_model("rock.vm");
        f.put_ppm("tex/stone.ppm");
        f.put_ppm("stone.png");
        f.put_ppm("bush.ppm");
        file_index_rebuild();
        statue_add(1, 0, 2, 0, "@models/tree.vm", "@tex/stone.ppm", nullptr);
        statue_add(3, 0, 4, 0, "@rock.vm", "@stone.png", nullptr);
        statue_add(5, 0, 6, 0, nullptr, nullptr, nullptr); // no model: skipped
        statue_add(7, 0, 8, 0, "@models/tree.vm", nullptr, nullptr);
        statue_add(9, 0, 10, 0, "@other/tree.vm", nullptr, nullptr);
        f.put_ppm("q\"uote\"} #declare x=1 //.png");
        statue_add(9, 0, 10, 0, "@rock.vm", "@q\"uote\"} #declare x=1 //.png", nullptr);
        Statue *st = (Statue *)g_statues.data;
        for (int k = 0; k < 9; k++)
            st[0].orientation[k] = (float)(k + 1);
        billboard_add(20, 1, 30, 2, 3, "@bush.ppm");
        billboard_add(21, 1, 31, 2, 3, nullptr);
        ASSERT_EQ(editor_pov_export(), 1);
        std::string text = f.read("trk/track.pov");
        EXPECT_EQ(count_of(text, "#declare kv__tree = mesh2 {"), 1);
        EXPECT_EQ(count_of(text, "#declare kv_rock = mesh2 {"), 1);
        // Another folder's tree.vm gives the same plain name: it gets a number.
        EXPECT_EQ(count_of(text, "#declare kv__tree_2 = mesh2 {"), 1);
        EXPECT_EQ(count_of(text, "\n#declare "), 6);
        EXPECT_LT(text.find("#declare kv__tree ="), text.find("#declare kv_rock ="));
        EXPECT_LT(text.find("#declare kv_rock ="), text.find("#declare statues = union {\n"));
        EXPECT_EQ(count_of(text, "\tobject {\n\t\tkv__tree\n"), 2);
        EXPECT_EQ(count_of(text, "\tobject {\n\t\tkv__tree_2\n"), 1);
        // Textures are named by the files they stand for, which POV-Ray opens
        // from the track's folder as well as from anywhere else.
        const std::string stone = f.dir / "tex/stone.ppm";
        EXPECT_NE(text.find("\tobject {\n\t\tkv__tree\n"
                            "\t\ttexture { uv_mapping pigment { image_map { ppm \"" + stone + "\"} } "
                            "scale <1,-1,1> }\n"
                            "\t\tmatrix <1.000000,4.000000,7.000000,2.000000,5.000000,8.000000,3.000000,"
                            "6.000000,9.000000,0,0,0>\n"
                            "\t\ttranslate <1.000000,0.500000,2.000000>\n\t}\n"),
                  std::string::npos);
        EXPECT_NE(text.find("image_map { png \"" + (f.dir / "stone.png") + "\"}"), std::string::npos);
        // A quote in a texture name cannot end the string early.
        EXPECT_NE(text.find("image_map { png \"q_uote_} #declare x=1 //.png\"}"), std::string::npos);
        EXPECT_NE(text.find("#declare billboards = union {\nobject {\n\tkv_bush()\n"
                            "\ttranslate <20.000000,11.000000,30.000000>\n}\n}\n"),
                  std::string::npos);
        EXPECT_NE(text.find(ground_text("128.000000", "0.000000")), std::string::npos);
    });
}

TEST(PovExport, UnwritableFileReportsNothing)
{
    in_child([] {
        EditorFixture f;
        shell_run("mkdir -p '" + (f.dir / "trk/track.pov/x") + "'");
        message_ring_clear();
        EXPECT_EQ(editor_pov_export(), 0);
        EXPECT_EQ(g_message_count, 0);
    });
}

TEST(PovExport, PovRayRendersTheExportedTrack)
{
    if (!tool_available("povray"))
        GTEST_SKIP() << "povray not installed";
    in_child([] {
        EditorFixture f(1);
        g_ed_strength.value = 5;
        g_ed_radius.value = 40;
        f.stroke(128, 128); // a 32-foot hill in the middle of the slope
        f.stroke(250, 128); // and one at the top, above the height the track was loaded with
        f.put_model("models/tree.vm");
        f.put_ppm("bush.ppm");
        f.put_ppm("tex/bark.ppm"); // beside the data, not in the track's folder
        file_index_rebuild();
        statue_add(60, 0, 60, 0, "@models/tree.vm", "@tex/bark.ppm", nullptr);
        billboard_add(200, 0, 60, 2, 1, "@bush.ppm");
        // Exported before any save: the scene has its own ground image, of the
        // edited heights at their own range, and needs nothing else.
        ASSERT_EQ(editor_pov_export(), 1);
        EXPECT_FALSE(file_exists(f.dir / "trk/terrain.png")) << "the saved track's height image was written";
        float lo, hi;
        terrain_height_extremes(g_terrain, &lo, &hi);
        EXPECT_GT(hi - lo, 128.5f) << "the stroke did not raise the ramp";
        char range[64];
        snprintf(range, sizeof range, "scale <256.000000,%f,256.000000>", hi - lo);
        EXPECT_NE(f.read("trk/track.pov").find(range), std::string::npos) << range;
        f.put("trk/scene.pov", "#macro kv_bush() sphere { <0, 3, 0>, 3 pigment { color rgb <0, 1, 0> } } #end\n"
                               "#include \"track.pov\"\n"
                               "camera { location <128, 260, -120> look_at <128, 40, 128> }\n"
                               "light_source { <-200, 600, -300> color rgb 1 }\n"
                               "background { color rgb <0, 0, 1> }\n"
                               "object { ground pigment { color rgb <1, 0.8, 0.5> } }\n"
                               "object { statues scale 10 pigment { color rgb <1, 0, 0> } }\n"
                               "object { billboards }\n");
        const std::string folder = f.dir / "trk";
        std::string command = "cd '" + folder + "' && povray -D +Iscene.pov +Oscene.ppm +W64 +H48 -GA +FP "
                              ">povray.log 2>&1 && povray -D +Iscene.pov +Oscene.png +W320 +H240 -GA +FN "
                              ">>povray.log 2>&1";
        ASSERT_EQ(shell_run(command), 0) << file_read_all(folder + "/povray.log");
        shell_run("cp '" + folder + "/scene.png' '" KV_BINARY_DIR "/editor_pov_render.png'");
        std::string ppm = file_read_all(folder + "/scene.ppm");
        ASSERT_GT(ppm.size(), 64u * 48 * 3);
        const unsigned char *px = (const unsigned char *)ppm.data() + ppm.size() - 64 * 48 * 3;
        auto at = [&](int x, int y) { return px + ((size_t)y * 64 + x) * 3; };
        // The sky at the top, the lit ground (red and green over blue) at the bottom.
        EXPECT_GT(at(32, 0)[2], 200);
        EXPECT_LT(at(32, 0)[0], 30);
        const unsigned char *ground = at(32, 30);
        EXPECT_GT(ground[0], ground[2]);
        EXPECT_GT(ground[0], 40);
        // The hill's shading differs from one side to the other.
        int differ = 0;
        for (int x = 0; x < 63; x++)
            differ += abs(at(x, 20)[0] - at(x + 1, 20)[0]) > 4 && at(x, 20)[0] > 0 && at(x + 1, 20)[0] > 0;
        EXPECT_GT(differ, 0);
    });
}
