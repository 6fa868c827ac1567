// The game's own data as the build packs it: every file of the archive loads
// through the game's loaders without a warning (the debug level at 1, so missing
// textures would be reported too), the archive passes the start-up check, and the
// fonts' grids hold every character they are asked for.
#include "files/file_index.h"
#include "files/paths.h"
#include "files/game_data.h"
#include "files/stream.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string built_archive()
{
    return KV_DATA_ARCHIVE;
}

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A home and a data folder holding a copy of the built archive; the child's
// search folders point at them.
struct DataFolders {
    std::string root, home, data;
    DataFolders()
    {
        root = temp_dir_make("gamedatafiles");
        home = root + "/xdg/Korvale/";
        data = root + "/data/";
        shell_run("mkdir -p '" + home + "' '" + data + "'");
        shell_run("cp '" + built_archive() + "' '" + data + "zzzz.saf'");
    }
    ~DataFolders() { temp_dir_remove(root); }
    void use() const
    {
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        setenv("KV_HOME", data.c_str(), 1);
        unsetenv("VESK_LOGFILE");
        // The search folders and the file index are built once per process: an
        // earlier test of this one may have built them for other folders.
        g_search_folder_count = -1;
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
    }
};

std::string message_lines()
{
    std::string all;
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (g_message_ring[i][0])
            all += std::string(g_message_ring[i]) + "\n";
    return all;
}

// The archive's files, as "@" names, leaving out what the test folders add.
std::vector<std::string> archive_names()
{
    std::vector<std::string> names;
    for (const char **n = file_index_names(); n && *n; n++) {
        std::string name = *n;
        if (ends_with(name, ".saf") || name == "lastlog.txt")
            continue;
        names.push_back(name);
    }
    return names;
}

} // namespace

TEST(GameDataFiles, EveryFileLoadsWithoutAWarning)
{
    ASSERT_TRUE(file_exists(built_archive())) << built_archive();
    DataFolders folders;
    in_child([&] {
        folders.use();
        EXPECT_EQ(1, game_data_check());
        g_debug_level = 1;
        g_texture_compress = 1;
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        g_model_backend = &MODEL_BACKEND_NONE;
        message_ring_clear();

        std::vector<std::string> names = archive_names();
        std::set<std::string> kinds;
        int textures = 0, models = 0;
        for (const std::string &file : names) {
            std::string name = "@" + file;
            SCOPED_TRACE(name);
            // Text the game reads itself: series files are checked by the series tests.
            if (ends_with(file, ".txt") || ends_with(file, ".info") || ends_with(file, ".series"))
                continue;
            if (ends_with(file, ".vm") || ends_with(file, ".vm.gz")) {
                // Detail variants come with their model.
                if (file.find("_lod") != std::string::npos)
                    continue;
                EXPECT_NE(nullptr, model_load(name.c_str()));
                models++;
                continue;
            }
            if (ends_with(file, ".pgm")) {
                Stream *s = stream_open(name.c_str(), "rb");
                ASSERT_NE(nullptr, s);
                uint8_t *grey = nullptr;
                int w = 0, h = 0;
                EXPECT_EQ(1, image_read_pgm(s, &grey, &w, &h));
                stream_close(s);
                free(grey);
                kinds.insert("P5");
                continue;
            }
            // Everything else is a texture: find its kind from its first word.
            Stream *s = stream_open(name.c_str(), "rb");
            ASSERT_NE(nullptr, s);
            char magic[16] = "";
            stream_scanf(s, "%15s", magic);
            stream_close(s);
            kinds.insert(magic[0] == '\x89' ? "PNG" : magic);
            EXPECT_NE(0u, texture_load(name.c_str()));
            textures++;
            // Raw images too, where the file is an image of its own.
            if (strcmp(magic, "ANIM1") && strcmp(magic, "LINK")) {
                MipChain *pixels = nullptr;
                int w = 0, h = 0;
                EXPECT_EQ(1, image_load(name.c_str(), &pixels, &w, &h));
                EXPECT_EQ(0, w & (w - 1)) << w;
                EXPECT_EQ(0, h & (h - 1)) << h;
            }
        }
        fonts_load();
        EXPECT_NE(0u, g_font.texture);
        EXPECT_NE(nullptr, g_font_numbers.pixels);
        EXPECT_NE(nullptr, g_font_numbers_condensed.pixels);
        EXPECT_EQ("", message_lines());

        EXPECT_GE(textures, 25);
        EXPECT_GE(models, 4);
        for (const char *kind : {"PNG", "P6", "P5", "V6", "V7", "ANIM1", "LINK"})
            EXPECT_EQ(1u, kinds.count(kind)) << kind;

        // What the start-up and the HUD ask for is there.
        for (const char *name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.png", "@sky-n.ppm",
                                 "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm",
                                 "@roost.png", "@startgate.ppm", "@colors/white.png"})
            EXPECT_NE(0u, texture_load(name)) << name;
        EXPECT_NE(nullptr, model_load("@startgate.vm"));

        // The title: 2:1, its name in its text.
        FakeTexture *title = fake_texture(texture_load("!@title.png"));
        ASSERT_NE(nullptr, title);
        EXPECT_EQ(title->width, 2 * title->height);
        ASSERT_NE(nullptr, texture_text(texture_load("!@title.png")));
        EXPECT_NE(nullptr, strstr(texture_text(texture_load("!@title.png")), "Korvale"));
        // The sidecars take effect: the banner carries its own levels (a 256 x 192
        // file is a 256 x 128 texture), the tree may be compressed.
        FakeTexture *banner = fake_texture(texture_load("@banner.png"));
        ASSERT_NE(nullptr, banner);
        EXPECT_EQ(256, banner->width);
        EXPECT_EQ(128, banner->height);
        FakeTexture *tree = fake_texture(texture_load("@tree.png"));
        ASSERT_NE(nullptr, tree);
        EXPECT_TRUE(tree->flags & TEXTURE_COMPRESS);
        EXPECT_NE(nullptr, strstr(texture_text(texture_load("@tree.png")), "[mip_max_alpha]"));
        // The alias resolves to the white texture.
        EXPECT_EQ(texture_load("@colors/white.png"), texture_load("@colors/default.png"));
        // Both flags animate.
        EXPECT_EQ(2, g_texture_animations.count);

        // Models: every material mode, and the hay bale's detail variants at 2 and 8.
        std::set<float> modes;
        for (const char *name : {"@startgate.vm", "@tree.vm", "@haybale.vm", "@banner.vm"})
            for (const ModelPart *p = model_load(name); p; p = p->next)
                modes.insert(p->mode >= 0 ? 0.0f : p->mode);
        EXPECT_EQ((std::set<float>{-2.0f, -1.0f, 0.0f}), modes);
        Model *bale = model_load("@haybale.vm");
        ASSERT_NE(nullptr, bale);
        ASSERT_NE(nullptr, bale->next_lod);
        EXPECT_EQ(2.0f, bale->next_lod->lod_distance);
        ASSERT_NE(nullptr, bale->next_lod->next_lod);
        EXPECT_EQ(8.0f, bale->next_lod->next_lod->lod_distance);
        EXPECT_LT(bale->next_lod->next_lod->triangle_count, bale->next_lod->triangle_count);
        EXPECT_LT(bale->next_lod->triangle_count, bale->triangle_count);
        EXPECT_EQ("", message_lines());
    });
}

TEST(GameDataFiles, FontGridsHoldEveryCharacter)
{
    ASSERT_TRUE(file_exists(built_archive()));
    DataFolders folders;
    in_child([&] {
        folders.use();
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        std::string printable;
        for (int c = '!'; c <= '~'; c++)
            printable += (char)c;
        Font font;
        font_reset(&font);
        ASSERT_EQ(1, font_load(&font, "@font.png", printable.c_str()));
        std::set<int> row_tops;
        for (int c = '!'; c <= '~'; c++) {
            const int *b = font.pixel_box[c];
            SCOPED_TRACE(std::string(1, (char)c));
            EXPECT_GT(b[2], b[0]);
            EXPECT_EQ(64, b[3] - b[1]);
            EXPECT_GT(font.glyph_width[c], 0.05f);
            EXPECT_LT(font.glyph_width[c], 1.6f);
            row_tops.insert(b[1]);
        }
        // Rows of 64 pixels filling the image exactly; no two characters share a cell.
        EXPECT_EQ(font.height, 64 * (int)row_tops.size());
        EXPECT_EQ(0, font.width & (font.width - 1));
        EXPECT_EQ(0, font.height & (font.height - 1));
        for (int c = '!'; c < '~'; c++)
            for (int d = c + 1; d <= '~'; d++)
                EXPECT_FALSE(font.pixel_box[c][0] == font.pixel_box[d][0] &&
                             font.pixel_box[c][1] == font.pixel_box[d][1])
                    << (char)c << (char)d;
        // Wide letters are wider than narrow ones, and the blank takes the width of '-'.
        EXPECT_GT(font.glyph_width['W'], font.glyph_width['i'] * 2);
        EXPECT_EQ(font.glyph_width[' '], font.glyph_width['-']);
        font_free(&font);

        // The digits: one row as high as a plate; two normal digits fit 9/8 of a
        // plate, and more switch to the condensed ones, of which three fit the plate.
        for (const char *name : {"@numbers.png", "@numbers-condensed.png"}) {
            SCOPED_TRACE(name);
            Font digits;
            font_reset(&digits);
            ASSERT_EQ(1, font_load(&digits, name, "0123456789"));
            EXPECT_EQ(128, digits.height);
            int widest = 0;
            for (int c = '0'; c <= '9'; c++) {
                EXPECT_EQ(128, digits.pixel_box[c][3] - digits.pixel_box[c][1]);
                widest = std::max(widest, digits.pixel_box[c][2] - digits.pixel_box[c][0]);
            }
            if (!strcmp(name, "@numbers.png")) {
                EXPECT_LE(2 * widest, 144);
                EXPECT_GT(3 * widest, 144);
            } else {
                EXPECT_LE(3 * widest, 128);
            }
            // Black digit strokes inside an opaque white rim, transparent around.
            int black = 0, white = 0, clear = 0;
            for (int i = 0; i < digits.width * digits.height; i++) {
                const uint8_t *p = digits.pixels + (size_t)i * 4;
                if (p[3] == 255 && p[0] < 16)
                    black++;
                else if (p[3] == 255 && p[0] > 240)
                    white++;
                else if (p[3] == 0)
                    clear++;
            }
            EXPECT_GT(black, 1000);
            EXPECT_GT(white, 1000);
            EXPECT_GT(clear, digits.width * digits.height / 2);
            font_free(&digits);
        }
    });
}
