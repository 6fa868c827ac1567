// Tile tables from "tileinfo" and "texturelist": keywords, quoting, clamps,
// warnings, the type cap, corner codes and the curve lookups.
#include "files/paths.h"
#include "files/services.h"
#include "files/stream.h"
#include "terrain/terrain.h"
#include "terrain/tile_types.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct TerrainFree {
    // The record comes from calloc, so it has to go back through free, not delete.
    void operator()(Terrain *t) const { free(t); }
};

// An empty terrain record, a temporary folder for images and a cleared message list. The
// constructor sets global state and nothing here puts it back, so the tests create the fixture
// inside in_child.
struct TileFixture {
    ScopedTempDir dir{"tiles"};
    std::unique_ptr<Terrain, TerrainFree> terrain{(Terrain *)calloc(1, sizeof(Terrain))};
    TileFixture(int method = 2)
    {
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        // The joined path is a temporary string; strdup gives the global slot a copy that outlives
        // it.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        message_ring_clear();
        terrain->texture_method = method;
    }
    // Writes a 4 by 4 PPM image whatever the extension says, so the .png files in these tests hold
    // PPM bytes. Names may contain folders, which are created first.
    void put_ppm(const std::string &name)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        std::vector<uint8_t> rgb(4 * 4 * 3, 90);
        file_write_all(path, ppm_bytes("P6", 4, 4, 255, rgb));
    }
    // Runs the reader over the text in memory and expects 1 back, also for text that gives
    // warnings: a bad line does not make the parse fail.
    Terrain *parse(const std::string &text, int (*reader)(Terrain *, Stream *) = tileinfo_parse)
    {
        Stream s;
        stream_init_memory(&s, text.data(), (int)text.size());
        EXPECT_EQ(reader(terrain.get(), &s), 1);
        return terrain.get();
    }
};

} // namespace

TEST(TileInfo, FrictionCurvesSortClampAndDefault)
{
    in_child([] {
        TileFixture f;
        // Each addtile closes the type described by the lines before it. Type 0 has no friction
        // line, type 1 has one point, type 2 has three out of order, and type 3 has values below
        // the allowed range.
        Terrain *t = f.parse("addtile\n"
                             "friction 0.8 10\naddtile\n"
                             "friction 0.5 20\nfriction 0.9 5\n  friction\t0.7 10\r\naddtile\n"
                             "friction -1 0\naddtile\n");
        ASSERT_EQ(t->tile_count, 4);
        for (float v : {0.0f, 3.0f, 100.0f}) {
            // The lookup takes the squared speed, hence v * v.
            EXPECT_FLOAT_EQ(tile_friction_at(t, 0, v * v), 1.0f) << v;
            EXPECT_FLOAT_EQ(tile_friction_at(t, 1, v * v), 0.8f) << v;
        }
        const float want_speed[3] = {5, 10, 20}, want_mu[3] = {0.9f, 0.7f, 0.5f};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(t->tile_friction_speed[2][i], want_speed[i]);
            EXPECT_FLOAT_EQ(t->tile_friction[2][i], want_mu[i]);
        }
        // A speed of 0 marks an unused slot. That is why the speed 0 given for type 3 is stored as
        // a tiny positive number below: it stays a real point.
        EXPECT_EQ(t->tile_friction_speed[2][3], 0.0f);
        EXPECT_FLOAT_EQ(t->tile_friction[3][0], 0.0f);
        EXPECT_FLOAT_EQ(t->tile_friction_speed[3][0], 1.0f / 1048576.0f);
        // Interpolated in the squared speed between 5 and 10: half-way is sqrt(62.5).
        EXPECT_NEAR(tile_friction_at(t, 2, 62.5f), 0.8f, 1e-5);
        // Outside the curve the end values hold: 1 is below 5 squared and gives 0.9, while 900 is
        // above 20 squared and gives 0.5.
        EXPECT_FLOAT_EQ(tile_friction_at(t, 2, 1.0f), 0.9f);
        EXPECT_FLOAT_EQ(tile_friction_at(t, 2, 900.0f), 0.5f);
        EXPECT_EQ(messages_with("tileinfo warning"), 0);
    });
}

TEST(TileInfo, RollingResistanceAndErosion)
{
    in_child([] {
        TileFixture f;
        // The second roll_resist line has the lower speed, so it sorts into slot 0, with its -1
        // raised to 0 and its speed 0 raised to the tiny minimum.
        Terrain *t = f.parse("roll_resist 2 4 10\nroll_resist -1 8 0\nerode_depth 3\nerode_on_speed 22\n"
                             "erode_radius x\naddtile\naddtile\n");
        ASSERT_EQ(t->tile_count, 2);
        EXPECT_FLOAT_EQ(t->tile_roll_speed[0][0], 1.0f / 1048576.0f);
        EXPECT_FLOAT_EQ(t->tile_roll[0][0][0], 0.0f);
        EXPECT_FLOAT_EQ(t->tile_roll[0][0][1], 8.0f);
        EXPECT_FLOAT_EQ(t->tile_roll_speed[0][1], 10.0f);
        float a, b;
        // Rolling resistance is blended in the plain speed, unlike friction. Speed 5 is half-way
        // between about 0 and 10, giving (0 + 2) / 2 = 1 and (8 + 4) / 2 = 6.
        tile_roll_at(t, 0, 5.0f, &a, &b);
        EXPECT_NEAR(a, 1.0f, 1e-5);
        EXPECT_NEAR(b, 6.0f, 1e-5);
        // Type 1 had no lines of its own and gets the defaults 5 and 15: nothing carries over from
        // the type before it.
        tile_roll_at(t, 1, 3.0f, &a, &b);
        EXPECT_FLOAT_EQ(a, 5.0f);
        EXPECT_FLOAT_EQ(b, 15.0f);
        EXPECT_FLOAT_EQ(t->tile_erosion[0].erode_depth, 3);
        EXPECT_FLOAT_EQ(t->tile_erosion[0].erode_on_speed, 22);
        // The unreadable radius is reported, and the field still holds a usable 4.
        EXPECT_FLOAT_EQ(t->tile_erosion[0].erode_radius, 4);
        EXPECT_FLOAT_EQ(t->tile_erosion[1].erode_depth, 1);
        EXPECT_EQ(messages_with("tileinfo warning: bad erode_radius"), 1);
    });
}

TEST(TileInfo, WarningsRefuseExtraPointsAndUnknownWords)
{
    in_child([] {
        TileFixture f;
        std::string text;
        // A type holds eight points of each curve, so the ninth line of each kind is one too many.
        for (int i = 0; i < 9; i++)
            text += "friction 1 " + std::to_string(i + 1) + "\nroll_resist 1 2 " + std::to_string(i + 1) + "\n";
        for (int i = 0; i < 5; i++)
            text += "roost count=" + std::to_string(i) + "\n";
        text += "friction 1\nroll_resist 1 2\nbogus 1 2\n# note\n\n   \t\naddtile\nfriction 0.3 1\n";
        Terrain *t = f.parse(text);
        ASSERT_EQ(t->tile_count, 1); // the last pending tile has no addtile
        EXPECT_FLOAT_EQ(t->tile_friction_speed[0][7], 8.0f);
        // The two are the ninth point and the later "friction 1". With the table full, that line
        // is reported as too many, not as bad parameters, so the room check comes first. The same
        // goes for roll_resist.
        EXPECT_EQ(messages_with("tileinfo warning: too many friction points"), 2);
        EXPECT_EQ(messages_with("tileinfo warning: too many roll_resist points"), 2);
        EXPECT_EQ(messages_with("tileinfo warning: too many roost types"), 1);
        EXPECT_EQ(messages_with("tileinfo warning: Unknown identifier 'bogus'"), 1);
        // The format has no comment lines: "# note" is an unknown word, while blank lines pass
        // without a warning.
        EXPECT_EQ(messages_with("tileinfo warning: Unknown identifier '#'"), 1);
        // Four roosts fit. The first four are kept in order, and the fifth, with count=4, is
        // dropped.
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(t->tile_roost[0][i].splash, 1);
            EXPECT_FLOAT_EQ(t->tile_roost[0][i].count, (float)i);
        }
    });
}

TEST(TileInfo, FrictionLinesThatAreNotTwoNumbersWarn)
{
    in_child([] {
        TileFixture f;
        Terrain *t = f.parse("friction 1\nfriction\nfriction a b\nroll_resist 1 2 x\naddtile\n");
        ASSERT_EQ(t->tile_count, 1);
        EXPECT_EQ(messages_with("tileinfo warning: bad friction parameters"), 3);
        EXPECT_EQ(messages_with("tileinfo warning: bad roll_resist parameters"), 1);
        // The refused lines leave no point behind, so the type ends up with the default curve,
        // whose first speed is 1.
        EXPECT_FLOAT_EQ(t->tile_friction_speed[0][0], 1.0f);
    });
}

TEST(TileInfo, RoostParameters)
{
    in_child([] {
        TileFixture f;
        f.put_ppm("my dust.png");
        f.put_ppm("roost.png");
        // The quotes go round the whole key=value pair, which lets the file name contain a blank.
        Terrain *t = f.parse("roost count=abc \"texture=@my dust.png\" r=300 fade_a=-256 fade_r=200 size=0.5 "
                             "splash=1 wobble=3\n"
                             "roost\naddtile\n");
        ASSERT_EQ(t->tile_count, 1);
        const RoostType &r = t->tile_roost[0][0];
        // Splash is stored one higher than written, so that 0 can mark an unused slot: splash=1
        // becomes 2, a plain roost becomes 1, and the slot after the last roost stays 0.
        EXPECT_EQ(r.splash, 2);
        EXPECT_EQ(r.count, 0.0f);
        EXPECT_STREQ(texture_name(r.texture), "@my dust.png");
        // The colour keeps its low eight bits: 300 - 256 = 44. Green was not given and stays at
        // 255.
        EXPECT_EQ(r.r, 44);
        EXPECT_EQ(r.g, 255);
        // Fades are stored in coarser steps: -256 comes back as -2 and 200 as 1, as dividing by
        // 128 and dropping the fraction gives.
        EXPECT_EQ(r.fade_a, -2);
        EXPECT_EQ(r.fade_r, 1);
        EXPECT_FLOAT_EQ(r.size, 0.5f);
        EXPECT_EQ(messages_with("tileinfo warning: bad count"), 1);
        EXPECT_EQ(messages_with("tileinfo warning: unknown roost parameter 'wobble=3'"), 1);
        const RoostType &d = t->tile_roost[0][1];
        EXPECT_EQ(d.splash, 1);
        EXPECT_STREQ(texture_name(d.texture), "@roost.png");
        EXPECT_FLOAT_EQ(d.count, 10);
        EXPECT_FLOAT_EQ(d.slow_angle, (float)(M_PI / 2));
        EXPECT_FLOAT_EQ(d.fast_speed, 64);
        EXPECT_EQ(d.fade_a, -2);
        EXPECT_EQ(t->tile_roost[0][2].splash, 0);
    });
}

// Numbers that are no numbers, or past anything an emitter can use, are bad
// values: stored as 0 and warned, as text that reads as no number is.
TEST(TileInfo, RoostValuesPastTheirUseAreBad)
{
    in_child([] {
        TileFixture f;
        f.put_ppm("roost.png");
        // 1e39 is past the largest float, whereas -1e30 is an ordinary float and is refused for
        // its size alone. dig=2 shows that bad neighbours do not spoil a good value.
        Terrain *t = f.parse("roost count=nan size=inf drag=1e39 grow=-1e30 dig=2\naddtile\n");
        ASSERT_EQ(t->tile_count, 1);
        const RoostType &r = t->tile_roost[0][0];
        EXPECT_EQ(r.count, 0.0f);
        EXPECT_EQ(r.size, 0.0f);
        EXPECT_EQ(r.drag, 0.0f);
        EXPECT_EQ(r.grow, 0.0f);
        EXPECT_EQ(r.dig, 2.0f);
        for (const char *key : {"count", "size", "drag", "grow"})
            EXPECT_EQ(messages_with((std::string("tileinfo warning: bad ") + key).c_str()), 1) << key;
    });
}

// The texture name runs to the line's end, blanks included: a name that then
// loads nothing says so, and why.
TEST(TileInfo, TextureThatLoadsNothingIsSaid)
{
    in_child([] {
        TileFixture f;
        f.put_ppm("dirt.png");
        f.put_ppm("roost.png");
        Terrain *t = f.parse("texture @dirt.png  \naddtile\ntexture @dirt.png\naddtile\n");
        ASSERT_EQ(t->tile_count, 2);
        EXPECT_EQ(messages_with("tileinfo warning: can't load texture '@dirt.png  ' (the name ends in blanks)"), 1);
        // One message in total, so the second line, the same name without the blanks, did load.
        EXPECT_EQ(messages_with("can't load texture"), 1);
    });
}

TEST(TileInfo, ReadingStopsAtTheTypeCap)
{
    in_child([] {
        TileFixture f;
        std::string text;
        for (int i = 0; i < MAX_TILE_TYPES; i++)
            text += "addtile\n";
        // If the reader went past the cap, this line would give an unknown-word warning that
        // quotes it; the test looks for that text.
        text += "never_read\naddtile\n";
        g_debug_level = 1; // missing textures are reported only then
        Terrain *t = f.parse(text);
        EXPECT_EQ(t->tile_count, MAX_TILE_TYPES);
        EXPECT_EQ(messages_with("never_read"), 0);
        // The missing default sprite is reported once, not once per tile.
        EXPECT_EQ(messages_with("Can't open texture \"@roost.png\""), 1);
        EXPECT_EQ(t->tile_corners[255], (255 << 16) | (255 << 8));
    });
}

TEST(TileInfo, TexturesGiveCornerCodesAndImagesForMethodOne)
{
    in_child([] {
        TileFixture f(1);
        for (const char *n : {"trk/grass.png", "trk/dirt.png", "trk/grass-dirt-0110.png"})
            f.put_ppm(n);
        Terrain *t = f.parse("texture @trk/grass.png\naddtile\ntexture @trk/dirt.png  \r\naddtile\n"
                             "texture @trk/grass-dirt-0110.png\naddtile\naddtile\n");
        ASSERT_EQ(t->tile_count, 4);
        // With texture method 1 the pixels are kept in tile_image and tile_texture stays 0. The
        // fixture's default method 2 gives texture handles instead.
        EXPECT_NE(t->tile_image[0], nullptr);
        EXPECT_EQ(t->tile_image_width[0], 4);
        EXPECT_EQ(t->tile_texture[0], 0u);
        EXPECT_EQ(t->tile_corners[0], 0);
        EXPECT_EQ(t->tile_corners[1], (1 << 16) | (1 << 8));
        // The name joins types 0 and 1, and the digits 0110 read as binary 6. A type with no such
        // pair in its name stands for itself on both sides, as type 3 does below even without a
        // texture.
        EXPECT_EQ(t->tile_corners[2], (0 << 16) | (1 << 8) | 6);
        EXPECT_EQ(t->tile_corners[3], (3 << 16) | (3 << 8));
    });
}

TEST(TileCorners, CodesFromNames)
{
    const char *names[] = {"grass.png", "dirt.png", "grass-dirt-0110.png", "mud-x.png"};
    // A code packs the first type's index from bit 16, the second's from bit 8 and the four corner
    // digits in the low bits: 1001 gives 9. Digits other than 0 and 1, or too few of them, leave
    // the low bits 0.
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"grass.png", -1},
        {"grass-dirt-0110.png", (0 << 16) | (1 << 8) | 6},
        {"grass-dirt-1001.png", (0 << 16) | (1 << 8) | 9},
        {"dirt-grass-0120.png", (1 << 16) | (0 << 8)},
        {"dirt-grass-01.png", (1 << 16) | (0 << 8)},
        {"grass-alt1.png", (0 << 16) | (0 << 8)},
        {"grass-altx.png", -256},
        {"grass-mud-0110.png", -256},
        {"grass-dirt.png", -256},
        {"mud-grass-0110.png", -1},
        {"gras-dirt-0110.png", -1},
        {"-dirt-0110.png", -1},
    };
    // -1 means that the name has no dash or that its first part is no listed type; part of a name,
    // such as "gras", does not count. -256 is first type 0 with the second not found: index -1
    // times 256.
    for (const Case &c : cases)
        EXPECT_EQ(tile_corner_code(c.name, names, 4), c.code) << c.name;
    EXPECT_STREQ(tile_base_name("@trk/grass.png"), "grass.png");
    EXPECT_STREQ(tile_base_name("@grass.png"), "grass.png");
    EXPECT_STREQ(tile_base_name(""), "");
}

TEST(TextureList, LinesNumbersAndNames)
{
    in_child([] {
        TileFixture f;
        for (const char *n : {"grass.png", "dirt.png", "grass-dirt-0110.png", "my dirt.png"})
            f.put_ppm(n);
        // A line is a name alone, or friction, two roll values and a name. Leading blanks, blank
        // lines and a carriage return are skipped, a name may contain blanks, and the last line
        // counts without a newline.
        Terrain *t = f.parse("grass.png\n\n   \r\n  0.6 3 9 dirt.png\r\n0.5 2 grass-dirt-0110.png\n"
                             "1 2 3   my dirt.png",
                             texturelist_parse);
        ASSERT_EQ(t->tile_count, 4);
        EXPECT_STREQ(texture_name(t->tile_texture[0]), "@grass.png");
        EXPECT_STREQ(texture_name(t->tile_texture[1]), "@dirt.png");
        EXPECT_STREQ(texture_name(t->tile_texture[3]), "@my dirt.png");
        EXPECT_EQ(t->tile_texture[2], 0u); // its line has two numbers: the whole line is the name
        // A constant fills the whole table, so late slots hold it too. Only slot 0 has a speed
        // above 0, which makes the curve a single point.
        EXPECT_FLOAT_EQ(t->tile_friction[0][7], 1);
        EXPECT_FLOAT_EQ(t->tile_roll[0][3][0], 5);
        EXPECT_FLOAT_EQ(t->tile_roll[0][3][1], 15);
        EXPECT_FLOAT_EQ(t->tile_friction[1][5], 0.6f);
        EXPECT_FLOAT_EQ(t->tile_roll[1][7][1], 9);
        EXPECT_FLOAT_EQ(t->tile_friction_speed[1][0], 1);
        EXPECT_FLOAT_EQ(t->tile_friction_speed[1][1], 0);
        EXPECT_FLOAT_EQ(tile_friction_at(t, 1, 1e6f), 0.6f);
        EXPECT_EQ(t->tile_roost[1][0].splash, 1);
        EXPECT_EQ(t->tile_roost[1][1].splash, 0);
        EXPECT_FLOAT_EQ(t->tile_erosion[1].erode_upper, 150);
        EXPECT_EQ(t->tile_corners[1], (1 << 16) | (1 << 8));
    });
}

TEST(TextureList, StopsAtTheTypeCap)
{
    in_child([] {
        TileFixture f;
        std::string text;
        // 300 must stay above MAX_TILE_TYPES, or the list would end before the cap is reached.
        for (int i = 0; i < 300; i++)
            text += "t" + std::to_string(i) + ".png\n";
        Terrain *t = f.parse(text, texturelist_parse);
        EXPECT_EQ(t->tile_count, MAX_TILE_TYPES);
    });
}
