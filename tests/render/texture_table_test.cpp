// The texture and image tables over a recording backend: naming, aliases,
// generations, collection and animations without a GL context.
#include "files/paths.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "render/texture.h"
#include "tools/kvbomb/bomb_files.h"

#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Points the global tables at a fake backend and a fresh temporary folder. It has no destructor to
// put the globals back, so each test builds it inside in_child, where the changes end with the
// child process.
struct TableFixture {
    ScopedTempDir dir{"tex"};
    TableFixture()
    {
        g_texture_backend = &FAKE_TEXTURE_BACKEND;
        // The temporary folder becomes the only search folder, which is how names such as
        // "@loop.png" find the files written by put.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        // Tests count messages, so the ring has to start empty.
        message_ring_clear();
    }
    // Creates missing folders first, as a name like "colors/white.png" needs, and returns the full
    // path for loading.
    std::string put(const std::string &name, const std::string &bytes)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        file_write_all(path, bytes);
        return path;
    }
    // Writes one flat colour, so a test can recognise the image by its first byte. The name may
    // end in .png all the same: the loader goes by the file's contents, and
    // LinkToItselfEndsAtWhite relies on that.
    std::string put_ppm(const std::string &name, int w, int h, uint8_t r = 10, uint8_t g = 20, uint8_t b = 30)
    {
        std::vector<uint8_t> rgb((size_t)w * h * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = r;
            rgb[i + 1] = g;
            rgb[i + 2] = b;
        }
        return put(name, ppm_bytes("P6", w, h, 255, rgb));
    }
    // The noise is seeded from the size, so the same call always gives the same picture. A null
    // text writes a PNG without any.
    std::string put_png(const std::string &name, int w, int h, const char *text, int channels = 4)
    {
        std::string path = dir / name;
        std::vector<uint8_t> px = random_pixels((size_t)w * h * channels, (uint32_t)w * 31 + h);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(image_write_png(path.c_str(), px.data(), w, h, channels, text));
        return path;
    }
};

} // namespace

TEST(TextureTable, CaseMismatchIsServedWithAWarningOnce)
{
    in_child([] {
        TableFixture t;
        std::string path = t.put_ppm("Tex.ppm", 4, 4);
        TextureId id = texture_load(path.c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(texture_load(path.c_str()), id);
        EXPECT_EQ(messages_with("case mismatch"), 0);
        // No file is written under this spelling. The request is answered from the entry of
        // Tex.ppm, with the same id and no second upload.
        std::string upper = t.dir / "TEX.PPM";
        EXPECT_EQ(texture_load(upper.c_str()), id);
        EXPECT_EQ(messages_with("Warning: case mismatch on '"), 1);
        EXPECT_EQ(fake_textures().size(), 1u);
    });
}

TEST(TextureTable, FullDetailMarkOnlyActsOnTheFirstLoad)
{
    in_child([] {
        TableFixture t;
        // A detail of 2 asks for two skipped levels on each load, which the "!" mark suppresses.
        g_texture_detail = 2;
        std::string big = t.put_ppm("big.ppm", 512, 512);
        TextureId id = texture_load(("!" + big).c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(fake_texture(id)->width, 512);
        // The mark is not part of the key: the plain name finds the entry made by the marked
        // request, still at full size.
        EXPECT_EQ(texture_load(big.c_str()), id);
        // The stored name has no mark.
        EXPECT_STREQ(texture_name(id), big.c_str());
        // Without the mark two levels go: 512 -> 256 -> 128.
        std::string other = t.put_ppm("other.ppm", 512, 256);
        TextureId small = texture_load(other.c_str());
        // Of the two skips only the first is made here, because a height of 128 allows no further
        // one.
        EXPECT_EQ(fake_texture(small)->width, 256);
        EXPECT_EQ(fake_texture(small)->height, 128);
        // An existing entry is returned as it is, so asking for full detail later does not load
        // the file again.
        EXPECT_EQ(texture_load(("!" + other).c_str()), small);
        // "!" does not keep a texture of a later generation alive as generation 0 would.
        g_texture_generation = 1;
        std::string late = t.put_ppm("late.ppm", 4, 4);
        TextureId late_id = texture_load(("!" + late).c_str());
        g_texture_generation = 2;
        texture_collect();
        // A null name shows that the entry is gone. The texture loaded in generation 0 is still
        // there, so it is the generation that decides and not the mark.
        EXPECT_EQ(texture_name(late_id), nullptr);
        EXPECT_STREQ(texture_name(id), big.c_str());
    });
}

TEST(TextureTable, RepeatInfixesSetTheWrapFlags)
{
    // An infix counts only when a dot follows it directly, so "dirt-repeat-2.png" sets nothing. It
    // need not stand before the last dot, and several add up, as in "x-hrepeat.y-vrepeat.png".
    struct Case {
        const char *name;
        int flags;
    } cases[] = {
        {"a.png", 0},
        {"fence-hrepeat.png", TEXTURE_REPEAT_S},
        {"pole-vrepeat.png", TEXTURE_REPEAT_T},
        {"dirt-repeat.png", TEXTURE_REPEAT_S | TEXTURE_REPEAT_T},
        {"dirt-repeat-2.png", 0},
        {"x-hrepeat.y-vrepeat.png", TEXTURE_REPEAT_S | TEXTURE_REPEAT_T},
    };
    for (const Case &c : cases)
        EXPECT_EQ(texture_name_flags(c.name), c.flags) << c.name;
    // The same rule seen through a real load: the flags taken from the name must reach the
    // backend.
    in_child([] {
        TableFixture t;
        std::string path = t.put_ppm("fence-hrepeat.ppm", 4, 4);
        TextureId id = texture_load(path.c_str());
        EXPECT_EQ(fake_texture(id)->flags, TEXTURE_REPEAT_S);
    });
}

TEST(TextureTable, AliasFilesResolveToTheTargetsEntry)
{
    in_child([] {
        TableFixture t;
        std::string target = t.put_ppm("real.ppm", 8, 8);
        // Blanks and tabs around the target and trailing line ends of either style are not part of
        // its name. The alias is plain text even though its name ends in .png.
        std::string alias = t.put("alias.png", "LINK \t " + target + "  \r\n\n");
        TextureId id = texture_load(alias.c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(texture_load(target.c_str()), id);
        // The id belongs to the target's entry, so asking for its name gives the target and not
        // the alias.
        EXPECT_STREQ(texture_name(id), target.c_str());
        EXPECT_EQ(texture_load(alias.c_str()), id);
        EXPECT_EQ(fake_textures().size(), 1u);
        // An alias to a full-detail request.
        g_texture_detail = 1;
        std::string big = t.put_ppm("big.ppm", 256, 256);
        std::string bang = t.put("bang.png", "LINK !" + big + "\n");
        TextureId big_id = texture_load(bang.c_str());
        // With a detail of 1 a 256 x 256 image would shrink to 128. It keeps its size because the
        // "!" inside the link is honoured like one in a direct request.
        EXPECT_EQ(fake_texture(big_id)->width, 256);
    });
}

TEST(TextureTable, LinkToItselfEndsAtWhite)
{
    in_child([] {
        TableFixture t;
        t.put_ppm("colors/white.png", 1, 1, 255, 255, 255);
        std::string loop = t.put("loop.png", "LINK @loop.png\n");
        // While a link is being followed, its own name already answers with white. The second
        // lookup of "@loop.png" therefore ends there and does not recurse.
        TextureId id = texture_load("@loop.png");
        ASSERT_NE(id, 0u);
        EXPECT_STREQ(texture_name(id), "@colors/white.png");
        EXPECT_EQ(fake_texture(id)->level0[0], 255);
        // Two files naming each other.
        t.put("ping.png", "LINK @pong.png");
        t.put("pong.png", "LINK @ping.png");
        // Loading ping leads to pong and back to ping, which is still being resolved, so the whole
        // circle ends at the white texture that already exists.
        EXPECT_EQ(texture_load("@ping.png"), id);
        EXPECT_EQ(messages_with("texture link leads back to '@ping.png' from '@pong.png'"), 1);
        // A failing target keeps the placeholder: the next request is white too.
        t.put("broken.png", "LINK @missing.png");
        // The first request reports the failure as 0, and only later ones find the placeholder
        // left behind.
        EXPECT_EQ(texture_load("@broken.png"), 0u);
        EXPECT_EQ(texture_load("@broken.png"), id);
    });
}

TEST(TextureTable, LongAliasChainsStop)
{
    in_child([] {
        TableFixture t;
        t.put_ppm("end.ppm", 2, 2);
        // Builds l0 to l99, each linking to the next, with l100 closing the chain at a real image.
        // From l0 that is 101 links.
        for (int i = 0; i < 100; i++)
            t.put("l" + std::to_string(i), "LINK @l" + std::to_string(i + 1));
        t.put("l100", "LINK @end.ppm");
        // Far too deep: refused rather than recursing without bound, and said.
        EXPECT_EQ(texture_load("@l0"), 0u);
        EXPECT_EQ(messages_with("more than 32 links in a row"), 1);
        // A short chain works.
        EXPECT_NE(texture_load("@l90"), 0u);
    });
}

TEST(TextureTable, GenerationsLiveAndAreCollected)
{
    in_child([] {
        TableFixture t;
        std::string font = t.put_ppm("font.ppm", 16, 16);
        std::string shared = t.put_ppm("shared.ppm", 8, 8);
        std::string only_a = t.put_ppm("a.ppm", 4, 4);
        const unsigned long shared_bytes = mip_chain_size(8, 8, 3);
        // Loaded in generation 0, so it stands for a texture made at start-up, which no later
        // collection may remove.
        TextureId f = texture_load(font.c_str());
        // Track A.
        g_texture_generation = 1;
        // The counter is cleared with each new generation, so that it adds up what the current one
        // uses. Here that is 255 bytes for the 8 x 8 chain and 63 for the 4 x 4 one.
        g_texture_memory = 0;
        TextureId s = texture_load(shared.c_str());
        TextureId a = texture_load(only_a.c_str());
        EXPECT_EQ(g_texture_memory, shared_bytes + mip_chain_size(4, 4, 3));
        // A hit in the same generation does not count again.
        texture_load(shared.c_str());
        EXPECT_EQ(g_texture_memory, shared_bytes + mip_chain_size(4, 4, 3));
        texture_collect();
        // Collecting within the same generation removes nothing, since both textures carry the
        // current stamp.
        EXPECT_NE(texture_name(a), nullptr);
        // Track B asks for the shared one: restamped and counted once.
        g_texture_generation = 2;
        g_texture_memory = 0;
        EXPECT_EQ(texture_load(shared.c_str()), s);
        // Although nothing is uploaded, the first hit in a new generation counts the texture's 255
        // bytes again. The second hit finds the stamp already current and adds nothing.
        EXPECT_EQ(g_texture_memory, shared_bytes);
        EXPECT_EQ(texture_load(shared.c_str()), s);
        EXPECT_EQ(g_texture_memory, shared_bytes);
        // Deletions are reported only with debugging on. The single message below then shows that
        // just one texture went.
        g_debug_level = 1;
        texture_collect();
        EXPECT_EQ(texture_name(a), nullptr);
        // The fake backend keeps its record after the texture is destroyed, so the test can see
        // that it was destroyed exactly once.
        EXPECT_EQ(fake_texture(a)->destroyed, 1);
        EXPECT_EQ(messages_with("deleting tid "), 1);
        EXPECT_STREQ(texture_name(s), shared.c_str());
        // Track C does not: gone. The start-up texture stays through all of it.
        g_texture_generation = 3;
        g_texture_memory = 0;
        texture_collect();
        EXPECT_EQ(texture_name(s), nullptr);
        EXPECT_EQ(fake_texture(s)->destroyed, 1);
        EXPECT_STREQ(texture_name(f), font.c_str());
        EXPECT_EQ(fake_texture(f)->destroyed, 0);
        // Collected names load afresh.
        TextureId again = texture_load(shared.c_str());
        // A new id proves a real second load; the old one belongs to a destroyed texture.
        EXPECT_NE(again, s);
        EXPECT_EQ(g_texture_memory, shared_bytes);
        // The table kept its order: the start-up texture first.
        EXPECT_EQ((*(TextureEntry **)grow_array_at(&g_textures, 0))->id, f);
    });
}

TEST(TextureTable, NonPowerOfTwoIsWarnedOnceAndFitted)
{
    in_child([] {
        TableFixture t;
        std::string path = t.put_ppm("odd.ppm", 100, 64);
        TextureId id = texture_load(path.c_str());
        // The second request is answered from the table and never reaches the size check, so the
        // warning stays at one.
        texture_load(path.c_str());
        EXPECT_EQ(messages_with("Warning: Non power of 2 texture '"), 1);
        // Only the side that is not a power of two changes: 100 goes up to 128 and 64 stays.
        EXPECT_EQ(fake_texture(id)->width, 128);
        EXPECT_EQ(fake_texture(id)->height, 64);
    });
}

TEST(TextureTable, CompressionFollowsMarkerAndSetting)
{
    // Setting 0 compresses nothing, 1 only marked textures and 2 every PNG, marked or not. The PPM
    // case carries its mark in a .info file and still stays uncompressed.
    struct Case {
        int setting;
        bool marked, png, compressed;
    } cases[] = {
        {0, true, true, false}, {1, true, true, true},  {1, false, true, false},
        {2, false, true, true}, {2, true, false, false}, // only PNG textures compress
    };
    for (const Case &c : cases)
        in_child([&] {
            TableFixture t;
            g_texture_compress = c.setting;
            std::string path = c.png ? t.put_png("t.png", 4, 4, c.marked ? "x [compress] y" : nullptr)
                                     : t.put_ppm("t.ppm", 4, 4);
            if (!c.png && c.marked)
                file_write_all(path + ".info", "[compress]");
            TextureId id = texture_load(path.c_str());
            ASSERT_NE(id, 0u);
            EXPECT_EQ((fake_texture(id)->flags & TEXTURE_COMPRESS) != 0, c.compressed)
                << "setting " << c.setting << " marked " << c.marked << " png " << c.png;
        });
}

TEST(TextureTable, TextOfPngTexturesIsKept)
{
    in_child([] {
        TableFixture t;
        std::string png = t.put_png("plate.png", 2, 2, "[numberbackground:1 2 3]");
        file_write_all(png + ".info", "[numberforeground:4 5 6]");
        std::string ppm = t.put_ppm("p.ppm", 2, 2);
        TextureId a = texture_load(png.c_str()), b = texture_load(ppm.c_str());
        // The text inside the PNG comes first and the .info file is appended to it without a
        // separator.
        EXPECT_STREQ(texture_text(a), "[numberbackground:1 2 3][numberforeground:4 5 6]");
        EXPECT_EQ(texture_text(b), nullptr);
        // An id that is not in the table gives null, the same answer as a texture without text.
        EXPECT_EQ(texture_text(12345), nullptr);
        EXPECT_EQ(texture_name(12345), nullptr);
    });
}

TEST(TextureTable, MissingAndUndecodableFiles)
{
    in_child([] {
        TableFixture t;
        std::string missing = t.dir / "none.png";
        EXPECT_EQ(texture_load(missing.c_str()), 0u);
        EXPECT_EQ(messages_with("Can't open texture"), 0);
        g_debug_level = 1;
        // A failed load leaves no entry behind, so the same name is tried again, and this time the
        // failure is reported because debugging is on.
        EXPECT_EQ(texture_load(missing.c_str()), 0u);
        EXPECT_EQ(messages_with("Can't open texture \""), 1);
        g_debug_level = 0;
        message_ring_clear();
        // The damaged headers promise more than the file holds: "broken ppm" needs 48 bytes of
        // pixels and has 2, "broken v7" needs 16 and has 1.
        struct Case {
            const char *name;
            std::string bytes;
        } cases[] = {
            {"empty", ""},
            {"blank", "   \n"},
            {"text", "hello world"},
            {"broken ppm", "P6 4 4 255\n\x01\x02"},
            {"maxval 0", "P6 1 1 0\n\x01\x02\x03"},
            {"broken v7", "V7 2 2\n\x01"},
            {"huge v6", "V6 100000 2\n"},
        };
        for (const Case &c : cases) {
            std::string path = t.put(c.name, c.bytes);
            EXPECT_EQ(texture_load(path.c_str()), 0u) << c.name;
        }
        // With debugging off all of these fail silently, and neither the table nor the backend
        // keeps a trace of them.
        EXPECT_EQ(g_message_count, 0);
        EXPECT_EQ(g_textures.count, 0);
        EXPECT_TRUE(fake_textures().empty());
    });
}

TEST(ImageTable, RawImagesAreFittedWidenedSharedAndCollected)
{
    in_child([] {
        TableFixture t;
        std::string ppm = t.put_ppm("tile.ppm", 6, 4, 1, 2, 3);
        MipChain *px;
        int w, h;
        ASSERT_TRUE(image_load(ppm.c_str(), &px, &w, &h));
        // 6 x 4 is fitted to 8 x 4: the width goes up to the next power of two and the height
        // already is one.
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 4);
        // A flat colour survives resampling and averaging unchanged, so every pixel visited must
        // still have red 1. The file has no alpha, so 255 is filled in when the pixels are widened
        // to four channels.
        for (size_t i = 0; i < mip_chain_pixels(8, 4); i++) {
            ASSERT_EQ(px[i * 4 + 0], 1);
            ASSERT_EQ(px[i * 4 + 3], 255);
        }
        MipChain *again;
        ASSERT_TRUE(image_load(("!" + ppm).c_str(), &again, &w, &h));
        // The same pointer comes back, so the pixels are shared and belong to the table. Callers
        // must not free them.
        EXPECT_EQ(again, px);
        EXPECT_STREQ(image_name(px), ppm.c_str());
        // Images are looked up by the exact pointer image_load returned, so an address inside the
        // pixels is not recognised.
        EXPECT_EQ(image_name(px + 1), nullptr);
        // V7 images keep their alpha; PNG is the fallback for anything else.
        std::vector<uint8_t> rgba = {9, 8, 7, 6};
        std::string v7 = t.put("a.v7", v7_bytes(rgba, 1, 1));
        ASSERT_TRUE(image_load(v7.c_str(), &px, &w, &h));
        EXPECT_EQ(px[3], 6);
        std::string png = t.put_png("p.png", 2, 2, nullptr, 3);
        ASSERT_TRUE(image_load(png.c_str(), &px, &w, &h));
        // A three-channel PNG is widened as well and gets an opaque alpha.
        EXPECT_EQ(px[3], 255);
        EXPECT_FALSE(image_load((t.dir / "nothing").c_str(), &px, &w, &h));
        // Level skipping with the detail setting.
        g_texture_detail = 1;
        std::string big = t.put_ppm("big.ppm", 300, 300);
        ASSERT_TRUE(image_load(big.c_str(), &px, &w, &h));
        EXPECT_EQ(w, 256); // 150 x 150 after one skip, then fitted
        // Collection by generation.
        g_texture_generation = 1;
        std::string track = t.put_ppm("track.ppm", 2, 2);
        ASSERT_TRUE(image_load(track.c_str(), &px, &w, &h));
        g_texture_generation = 2;
        g_debug_level = 1;
        texture_collect();
        EXPECT_EQ(image_name(px), nullptr);
        EXPECT_EQ(messages_with("deleting image "), 1);
        // The four left are the tile, the V7 image, the small PNG and the big PPM, all loaded in
        // generation 0.
        EXPECT_EQ(g_images.count, 4);
    });
}

namespace {

// One value for all four channels of every pixel, so byte 0 of an uploaded frame tells which frame
// it is.
std::vector<uint8_t> solid(uint8_t v, int w, int h)
{
    std::vector<uint8_t> px((size_t)w * h * 4, v);
    return px;
}

// The header string carries the step count, frame count, ticks per step, loop flag and then the
// frame index of each step. Here they follow ANIM1 on a new line, while other tests keep them on
// the same line; both forms are read.
std::string anim_file(const std::string &header, const std::vector<std::string> &frames)
{
    std::string s = "ANIM1\n" + header + "\n";
    for (const std::string &f : frames)
        s += f;
    return s;
}

} // namespace

TEST(AnimatedTexture, TimelineWithAndWithoutLoop)
{
    for (int loop : {0, 1})
        in_child([loop] {
            TableFixture t;
            std::string frames = v7_bytes(solid(10, 2, 2), 2, 2) + v7_bytes(solid(20, 2, 2), 2, 2) +
                                 v7_bytes(solid(30, 2, 2), 2, 2);
            std::string path =
                t.put("flag.seq", "ANIM1 3 3 8 " + std::to_string(loop) + "\n0 1 2\n" + frames);
            TextureId id = texture_load(path.c_str());
            ASSERT_NE(id, 0u);
            EXPECT_EQ(fake_texture(id)->level0[0], 10);
            EXPECT_EQ(messages_with("Non power"), 0);
            // Moves the start of the timeline to tick 100, so the step shown is (tick - 100) / 8.
            texture_animation_restart(id, 100);
            // Tick 107 is still step 0 and tick 108 is step 1. Tick 124 would be step 3 of 3:
            // without a loop the last frame stays, with one it wraps to the first. Tick 132 is
            // step 4, which wraps to step 1 and shows 20. Tick 50 lies before the start and shows
            // the first frame.
            struct Step {
                int tick;
                uint8_t shown;
            } no_loop[] = {{100, 10}, {107, 10}, {108, 20}, {115, 20}, {116, 30}, {124, 30}, {5000, 30}},
              looping[] = {{100, 10}, {108, 20}, {116, 30}, {123, 30}, {124, 10}, {132, 20}, {50, 10}};
            // Both tables must have the same length. With different array types the conditional
            // would yield a pointer, which a range-based for cannot walk.
            for (const Step &s : loop ? looping : no_loop) {
                texture_animate(s.tick);
                EXPECT_EQ(fake_texture(id)->level0[0], s.shown) << "tick " << s.tick << " loop " << loop;
            }
            // Uploads happen only when the frame changes.
            int uploads = fake_texture(id)->replaced;
            texture_animate(loop ? 50 : 5000);
            // A tick of -1 leaves the frame alone. In the run without a loop the last frame is
            // showing, so a jump back to the first would add an upload.
            texture_animate(-1);
            EXPECT_EQ(fake_texture(id)->replaced, uploads);
        });
}

TEST(AnimatedTexture, PauseKeepsTheFrameAndRestartBeginsTheSequence)
{
    in_child([] {
        TableFixture t;
        std::string frames = v7_bytes(solid(1, 1, 1), 1, 1) + v7_bytes(solid(2, 1, 1), 1, 1);
        // Four steps over two frames, 4 ticks each. The sequence starts with frame 1, so the first
        // picture shown is not the first one in the file.
        std::string path = t.put("a.seq", "ANIM1 4 2 4 1\n1 0 1 1\n" + frames);
        TextureId id = texture_load(path.c_str());
        ASSERT_NE(id, 0u);
        EXPECT_EQ(fake_texture(id)->level0[0], 2); // sequence[0] is frame 1
        texture_animate(4);
        EXPECT_EQ(fake_texture(id)->level0[0], 1);
        texture_animation_pause(id);
        // Tick 8 is step 2, which would show frame 1 with its value 2. The pause holds the value
        // 1.
        texture_animate(8);
        EXPECT_EQ(fake_texture(id)->level0[0], 1);
        // A restart also lifts the pause: tick 500 shows step 0 again and tick 504 moves on to
        // step 1.
        texture_animation_restart(id, 500);
        texture_animate(500);
        EXPECT_EQ(fake_texture(id)->level0[0], 2);
        texture_animate(504);
        EXPECT_EQ(fake_texture(id)->level0[0], 1);
    });
}

TEST(AnimatedTexture, PngFramesAndCollection)
{
    in_child([] {
        TableFixture t;
        std::vector<uint8_t> a = solid(40, 2, 2), b = solid(50, 2, 2);
        ASSERT_TRUE(image_write_png((t.dir / "f0.png").c_str(), a.data(), 2, 2, 4, nullptr));
        ASSERT_TRUE(image_write_png((t.dir / "f1.png").c_str(), b.data(), 2, 2, 4, nullptr));
        // Frames may name PNG files in place of inline pixels. Extra blanks after the PNG keyword
        // and after the file name are not part of the name.
        std::string path = t.put("p.seq", "ANIM1 2 2 1 1\n0 1\nPNG   " + (t.dir / "f0.png") + "  \nPNG " +
                                               (t.dir / "f1.png") + "\n");
        g_texture_generation = 1;
        TextureId id = texture_load(path.c_str());
        ASSERT_NE(id, 0u);
        // At one tick per step, tick 1 is already the second frame.
        texture_animate(1);
        EXPECT_EQ(fake_texture(id)->level0[0], 50);
        EXPECT_EQ(g_texture_animations.count, 1);
        g_texture_generation = 2;
        g_debug_level = 1;
        texture_collect();
        // The animation has to go together with its texture, or the next texture_animate would
        // upload into a destroyed one.
        EXPECT_EQ(g_texture_animations.count, 0);
        EXPECT_EQ(messages_with("deleting anim 0 for tid "), 1);
        texture_animate(2); // nothing left to touch
    });
}

TEST(AnimatedTexture, BadSequenceFilesLoadNothing)
{
    // Frames must agree in size and channel count. These two differ in size, and the RGB PNG below
    // differs in depth from the four-channel V7 frames.
    std::string f2 = v7_bytes(solid(1, 2, 2), 2, 2), f1 = v7_bytes(solid(1, 1, 1), 1, 1);
    std::string rgb_png_frame = "PNG @rgb.png\n";
    struct Case {
        const char *what;
        std::string file;
        const char *message; // every refusal says why
    } cases[] = {
        {"size mismatch", anim_file("2 2 8 0 0 1", {f2, f1}), "Width/height mismatch reading .seq"},
        {"depth mismatch", anim_file("2 2 8 0 0 1", {f1, rgb_png_frame}), "Depth mismatch reading .seq"},
        {"unknown frame token", anim_file("1 2 8 0 0", {f1, "P6 1 1 255\n\x01\x02\x03"}), "Error reading .seq frame 1"},
        {"bad V7 frame", anim_file("1 1 8 0 0", {"V7 0 0\n"}), "Error reading .seq frame 0"},
        {"PNG without a name", anim_file("1 1 8 0 0", {"PNG"}), "EOF while reading .seq"},
        {"PNG missing", anim_file("1 1 8 0 0", {"PNG @gone.png\n"}), "Can't read @gone.png"},
        {"too few frames", anim_file("1 2 8 0 0", {f1}), "EOF while reading .seq"},
        {"frame time 0", anim_file("1 1 0 0 0", {f1}), "Error reading .seq header"},
        {"negative frame time", anim_file("1 1 -3 0 0", {f1}), "Error reading .seq header"},
        {"index past the frames", anim_file("2 1 8 0 0 1", {f1}), "Error reading .seq step 1"},
        {"negative index", anim_file("1 1 8 0 -1", {f1}), "Error reading .seq step 0"},
        {"no sequence", anim_file("0 1 8 0", {f1}), "Error reading .seq header"},
        {"too many frames", anim_file("1 100000 8 0 0", {f1}), "Error reading .seq header"},
        {"frames 2^31-1", anim_file("1 2147483647 8 0 0", {f1}), "Error reading .seq header"},
        {"huge sequence", anim_file("2000000000 1 8 0 0", {f1}), "Error reading .seq header"},
        {"short header", "ANIM1 1 1 8", "Error reading .seq header"},
        // Two frames of 2^24 pixels each, 4 KB of file apiece: more than an
        // animation may hold, refused after the first is read.
        {"frames past the pixel budget", anim_file("1 2 8 0 0", {"PNG @big.png\n", "PNG @big.png\n"}),
         "are more than 16777216 pixels"},
    };
    // A child per case gives each one an empty table and message ring, so the counts below belong
    // to a single file.
    for (const Case &c : cases)
        in_child([&] {
            TableFixture t;
            std::vector<uint8_t> rgb(3, 7);
            ASSERT_TRUE(image_write_png((t.dir / "rgb.png").c_str(), rgb.data(), 1, 1, 3, nullptr));
            // 4096 * 4096 is exactly 16777216 pixels, so the first frame just fits the limit and
            // the second goes over it. The file is written only for the case that names it.
            if (strstr(c.file.c_str(), "@big.png"))
                t.put("big.png", png_file(4096, 4096, 1, ""));
            std::string path = t.put("bad.seq", c.file);
            EXPECT_EQ(texture_load(path.c_str()), 0u) << c.what;
            EXPECT_EQ(messages_with(c.message), 1) << c.what;
            EXPECT_EQ(g_texture_animations.count, 0) << c.what;
            // The fake backend also remembers destroyed textures, so an empty list means that none
            // was ever created for a refused file.
            EXPECT_TRUE(fake_textures().empty()) << c.what;
        });
}
