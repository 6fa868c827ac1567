// One menu with every widget kind drawn by the GL walker at 1024 x 768, with
// culling on as in the game; checked at known places and compared exactly with
// the frame it was first looked at as.
#include "ui/widgets.h"

#include "files/ripemd160.h"
#include "render/text.h"
#include "render/texture.h"
#include "tests/render/gl_test_util.h"
#include "tests/render/render_test_util.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screen.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Glyphs of 3 x 5 dots, rows top first; lower case shares the upper-case shapes.
struct Glyph {
    // Matched after glyph_dots has folded a to z into capitals, so the table needs no lower-case
    // entries.
    char c;
    // Five groups of three dots with a blank between groups; glyph_dots drops the blanks, which
    // leaves the 15 dots readable_font indexes.
    const char *rows;
};
const Glyph GLYPHS[] = {
    {'A', ".#. #.# ### #.# #.#"}, {'B', "##. #.# ##. #.# ##."}, {'C', ".## #.. #.. #.. .##"},
    {'D', "##. #.# #.# #.# ##."}, {'E', "### #.. ##. #.. ###"}, {'F', "### #.. ##. #.. #.."},
    {'G', ".## #.. #.# #.# .##"}, {'H', "#.# #.# ### #.# #.#"}, {'I', "### .#. .#. .#. ###"},
    {'J', "..# ..# ..# #.# .#."}, {'K', "#.# #.# ##. #.# #.#"}, {'L', "#.. #.. #.. #.. ###"},
    {'M', "#.# ### ### #.# #.#"}, {'N', "##. #.# #.# #.# #.#"}, {'O', ".#. #.# #.# #.# .#."},
    {'P', "##. #.# ##. #.. #.."}, {'Q', ".#. #.# #.# ##. .##"}, {'R', "##. #.# ##. #.# #.#"},
    {'S', ".## #.. .#. ..# ##."}, {'T', "### .#. .#. .#. .#."}, {'U', "#.# #.# #.# #.# ###"},
    {'V', "#.# #.# #.# #.# .#."}, {'W', "#.# #.# ### ### #.#"}, {'X', "#.# #.# .#. #.# #.#"},
    {'Y', "#.# #.# .#. .#. .#."}, {'Z', "### ..# .#. #.. ###"}, {'0', "### #.# #.# #.# ###"},
    {'1', ".#. ##. .#. .#. ###"}, {'2', "##. ..# .#. #.. ###"}, {'3', "##. ..# .#. ..# ##."},
    {'4', "#.# #.# ### ..# ..#"}, {'5', "### #.. ##. ..# ##."}, {'6', ".## #.. ### #.# ###"},
    {'7', "### ..# .#. .#. .#."}, {'8', "### #.# ### #.# ###"}, {'9', "### #.# ### ..# ##."},
    {'.', "... ... ... ... .#."}, {',', "... ... ... .#. #.."}, {':', "... .#. ... .#. ..."},
    {'-', "... ... ### ... ..."}, {'+', "... .#. ### .#. ..."}, {'!', ".#. .#. .#. ... .#."},
    {'?', "##. ..# .#. ... .#."}, {'(', "..# .#. .#. .#. ..#"}, {')', "#.. .#. .#. .#. #.."},
    {'/', "..# ..# .#. #.. #.."}, {'%', "#.# ..# .#. #.. #.#"}, {'=', "... ### ... ### ..."},
    {'_', "... ... ... ... ###"}, {'\'', ".#. .#. ... ... ..."},
};

// The 15 dots of a character; a checker for those without a shape.
std::string glyph_dots(char c)
{
    // Folding comes before the search because the table holds capitals only: 'q' is looked up as
    // 'Q'.
    if (c >= 'a' && c <= 'z')
        c = (char)(c - 'a' + 'A');
    for (const auto &g : GLYPHS)
        if (g.c == c) {
            // The dots come out row by row, so dot d lies in column d % 3 of row d / 3.
            std::string dots;
            for (const char *p = g.rows; *p; p++)
                if (*p != ' ')
                    dots += *p;
            return dots;
        }
    // Must be 15 characters like the shapes from the table, since readable_font reads dots[0] to
    // dots[14] unchecked. Alternating over an odd width of 3 shifts the pattern by one in the next
    // row, which makes the checker.
    return "#.#.#.#.#.#.#.#";
}

// A font of the printable characters: cells 8 x 14, each glyph's dots 2 x 2 pixels.
void readable_font(Font *font)
{
    // The 94 characters '!' to '~' take six rows of 16 cells, the last one not full. A glyph is 6
    // x 10 pixels, so in its 8 x 14 cell it keeps one free column at both sides and two free rows
    // above and below.
    const int per_row = 16, cw = 8, ch = 14;
    int w, h;
    MipChain *chain = font_uniform_image(94, per_row, cw, ch, &w, &h);
    // Pixels equal to FONT_MARKER stay as they are for font_parse; the others become white with
    // alpha 0, so a glyph's dots differ from their surroundings in alpha alone.
    for (size_t i = 0; i < (size_t)w * h; i++)
        if (memcmp(chain + i * 4, FONT_MARKER, 4))
            memcpy(chain + i * 4, "\xff\xff\xff\x00", 4);
    for (int k = 0; k < 94; k++) {
        std::string dots = glyph_dots((char)('!' + k));
        // 'A' is k = 32: column 0 of cell row 2, so its dots start at x 1, y 30.
        int x0 = (k % per_row) * cw + 1, y0 = (k / per_row) * ch + 2;
        for (int d = 0; d < 15; d++)
            if (dots[d] == '#')
                for (int dy = 0; dy < 2; dy++)
                    for (int dx = 0; dx < 2; dx++) {
                        // Dot 7, the middle of a glyph, is column 1 of row 2 and lands 2 pixels
                        // right and 4 down from x0, y0.
                        int x = x0 + (d % 3) * 2 + dx, y = y0 + (d / 3) * 2 + dy;
                        memcpy(chain + ((size_t)y * w + x) * 4, "\xff\xff\xff\xff", 4);
                    }
    }
    font_parse(font, chain, w, h, font_printable());
}

// The frame this menu was first looked at as, on llvmpipe.
const char *MENU_FRAME_DIGEST = "12b1c668d308d7582cd94397737fcb3ebb965028";

} // namespace

// An alias, not a derived class: it gives these tests a suite name of their own while the setup
// and restoring stay those of UiFixture.
typedef UiFixture MenuScreenshot;

// Draws the widgets through the real draw calls, reads the frame back, checks a few rectangles and
// pixels whose values can be worked out by hand, and last compares a digest of the whole frame.
// The early checks say what is wrong when the digest only says that something is.
TEST_F(MenuScreenshot, EveryWidgetKind)
{
    // Opening the window needs an X display, so a machine without one skips the test instead of
    // failing it.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // The ASSERT macros return from the function they stand in, here the lambda, so a failed one
    // skips the rest of the drawing and checking.
    in_child([&] {
        Window *window = vesk_gl_window_open("Korvale", 1024, 768, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_texture_backend = &TEXTURE_BACKEND_GL;
        Surface *surface = vesk_gl_begin_frame(window);
        ASSERT_NE(surface, nullptr);
        // The viewport, the size of the read-back buffer and the sample positions below are
        // written for exactly this size; a window of another size would make them all wrong.
        ASSERT_EQ(surface->width, 1024);
        ASSERT_EQ(surface->height, 768);
        // menu_begin is given neither the view size nor the tangents, so these globals must be set
        // before the first menu call. The fixture's destructor puts the old values back.
        g_view_width = surface->width;
        g_view_height = surface->height;

        // Replaces the uniform font the fixture installed, so that the picture can be read by eye.
        readable_font(&g_font);
        g_font.texture = texture_create_clamped(g_font.pixels, g_font.width, g_font.height, 4);
        // The texture has been made from the pixels by now; clearing the pointer leaves no
        // dangling one in g_font.
        free(g_font.pixels);
        g_font.pixels = nullptr;

        // The game's perspective: near plane 0.25, the tangents of a 60 degree view.
        view_tangents(1024, 768, 60, &g_view_tan_x, &g_view_tan_y);
        const float n = 0.25f;
        glViewport(0, 0, 1024, 768);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // glFrustum wants the edges on the near plane, hence the tangents times n: 0.577 x 0.25 =
        // 0.144 sideways and 0.433 x 0.25 = 0.108 up.
        glFrustum(-g_view_tan_x * n, g_view_tan_x * n, -g_view_tan_y * n, g_view_tan_y * n, n, 5000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With culling on, a quad whose corners run the wrong way round is missing from the frame,
        // so the test covers the winding too.
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        // The colour checks below count on this background: red 0.1 and blue 0.3.
        glClearColor(0.1f, 0.15f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // The rectangles start empty; drawing a widget fills its own in, and the checks read those
        // of race and volume afterwards.
        ButtonWidget title = {"Settings", {}};
        ButtonWidget race = {"Start Race", {}}, quit = {"Quit", {}};
        ButtonWidget sound_on = {"Sound Effects", {}}, music_off = {"Music", {}};
        const char *skills[] = {"Novice", "Amateur", "Expert"};
        ChoiceWidget skill = {"Robot Skill", skills, 3, 2, {}};
        // "pe" occurs in the chosen option "Expert", so the frame also holds the red marking of a
        // type-ahead.
        g_typeahead_owner = &skill;
        strcpy(g_typeahead, "pe");
        SliderWidget volume = {"Volume", 0.35, 0.05, 0, 1, {}, 0, 0};
        SliderWidget roost = {"Roost", 250, 10, 0, 1000, {}, 0, 0};
        // Room for the 32 characters the field allows and the terminator. Cursor 5 is the blank
        // between the two words.
        char name[33] = "Rider One";
        TextFieldWidget rider = {"Name", 32, name, 5, 1, {}};

        float origin[2], scale[2];
        // Twenty lines to the menu's height. Widgets reach from their origin one unit up, so y -1
        // puts the title on the first line.
        menu_begin(20, 0, -1, origin, scale);
        widget_label_draw(&title, 0, origin, scale, g_widget_width, 0.5f, g_style_label.text,
                          g_style_good.box);
        // One line for the widget and half a line of gap. The same origin goes into the stored
        // rectangles, so picture and pointer areas move together.
        menu_translate(origin, scale, 0, -1.5f);
        widget_button_draw(&race, 1, origin, scale, g_widget_width, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        widget_button_draw(&quit, 0, origin, scale, g_widget_width, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        widget_toggle_draw(&sound_on, 0, origin, scale, g_widget_width, 0, 1);
        menu_translate(origin, scale, 0, -1.5f);
        widget_toggle_draw(&music_off, 0, origin, scale, g_widget_width, 0, 0);
        menu_translate(origin, scale, 0, -1.5f);
        widget_choice_draw(&skill, 0, origin, scale, g_widget_width, 0, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        widget_slider_draw(&volume, 0, origin, scale, g_widget_width, 0, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        widget_slider_draw(&roost, 1, origin, scale, g_widget_width, 0, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        widget_text_field_draw(&rider, 1, origin, scale, g_widget_width, 0, 0.5f);
        menu_translate(origin, scale, 0, -1.5f);
        // The push and pop keep any matrix change made while drawing the text away from the menu's
        // own matrix.
        glPushMatrix();
        text_draw_shadowed(1, 1, 1, 1, "Shadowed \x1b[32mgreen\x1b[0m and \x1b[1;31mbright red");
        glPopMatrix();
        menu_end();
        text_lines_begin(40);
        // The view is 40 lines high here, so its width in the same units is 40 x 4/3 = 53.3, the
        // right edge the text ends at.
        text_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 40 * g_view_tan_x / g_view_tan_y, "Text lines");
        menu_end();
        glFinish();
        // GL holds an error until it is asked for, so one check after the drawing is enough.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

        std::vector<uint8_t> frame(1024 * 768 * 3);
        // Read before vesk_gl_end_frame, as a back buffer's content is undefined after a swap. GL
        // hands over the bottom row first, which is why the lookup below turns y round.
        glReadPixels(0, 0, 1024, 768, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
        std::string path = std::string(KV_BINARY_DIR) + "/menu_widgets.png";
        // Written ahead of the checks, so a picture is there to look at when one of them fails.
        ASSERT_TRUE(image_write_png_rgb(path.c_str(), frame.data(), 1024, 768));
        // Client pixels, y down.
        auto at = [&](int x, int y) { return frame.data() + ((size_t)(767 - y) * 1024 + x) * 3; };

        // 4:3 fills the view: the menu's 20 lines are 38.4 pixels each.
        EXPECT_EQ(race.rect.x0, 0);
        EXPECT_EQ(race.rect.y0, 57); // its top 1.5 lines down: 57.6
        // 15 units of widget width x 38.4 pixels.
        EXPECT_EQ(race.rect.x1, 576);
        // The highlighted button's inside is its box colour over the background.
        const uint8_t *inside = at(race.rect.x0 + 4, (race.rect.y0 + race.rect.y1) / 2);
        // Box colour 0.9 at alpha 0.8 over the background: 0.72 + 0.02 = 0.74, about 189 of 255.
        // The sample lies 4 pixels from the left edge, clear of the centred text.
        EXPECT_NEAR(inside[0], (0.9 * 0.8 + 0.1 * 0.2) * 255, 3);
        EXPECT_NEAR(inside[2], (0.9 * 0.8 + 0.3 * 0.2) * 255, 3);
        // The filled part of the volume bar (35%) shows the text colour; past it not.
        int bar_y = (volume.rect.y0 + volume.rect.y1) / 2;
        // 30% and 50% lie well to either side of the 35% fill, so rounding of the bar's ends
        // cannot tip the result.
        int filled = volume.bar_start + (int)((volume.bar_end - volume.bar_start) * 0.3);
        int empty = volume.bar_start + (int)((volume.bar_end - volume.bar_start) * 0.5);
        EXPECT_GT(at(filled, bar_y)[0], 150);
        EXPECT_LT(at(empty, bar_y)[0], 120);
        // Nothing beyond the menu's widgets.
        const uint8_t *background = at(1000, 700);
        // x 1000 is right of the widgets, which end at 576, and y 700 is below the last menu line,
        // which ends near 557.
        EXPECT_NEAR(background[0], 0.1 * 255, 2);

        Ripemd160Context digest;
        ripemd160_init(&digest);
        ripemd160_update(&digest, frame.data(), frame.size());
        ripemd160_final(&digest);
        // 20 digest bytes as two hex digits each, and the terminator.
        char hex[41];
        digest_to_hex(digest.digest, hex);
        EXPECT_STREQ(hex, MENU_FRAME_DIGEST) << "the frame differs from the one looked at: " << path;

        vesk_gl_end_frame(window);
        vesk_gl_window_close(window);
    });
}
