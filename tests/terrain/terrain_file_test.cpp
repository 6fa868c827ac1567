// Terrain files: the header and its checks, inline and PNG samples, shading and
// shadows, the tilemap, the method choice and placeholders, decals, saving,
// and freeing without double deletes.
#include <cmath>
#include <string>
#include <vector>

#include "files/ripemd160.h"
#include "files/stream.h"
#include "render/image.h"
#include "terrain/decal_index.h"
#include "terrain/heightfield.h"
#include "render/lighting.h"
#include "tests/terrain/track_folder_fixture.h"
#include "files/services.h"
#include "terrain/terrain_settings.h"

namespace {

// The sizes hang together: N is the power of two of the tiles on a side, T = 2^7 = 128, and S = 2
// * T + 1 = 257 samples, two per tile and one to close the edge. Change one and the others must
// follow.
const int N = 7;
const int S = 257;
const int T = 128;

// "terrain.hf" with inline samples v(i, j), cut after `keep` sample bytes when given.
std::string hf_inline(float lo, float hi, unsigned (*v)(int, int), size_t keep = (size_t)-1)
{
    char header[128];
    // The colon after the header line is what marks inline samples. The fields are the power of
    // two, the sample spacing, and the heights that samples 0 and 65535 stand for.
    snprintf(header, sizeof header, "%d 2.0 %f %f\n:", N, lo, hi);
    std::string bytes;
    for (int j = 0; j < S; j++)
        for (int i = 0; i < S; i++) {
            unsigned x = v(i, j);
            // Samples are stored low byte first, row by row: 0x0102 becomes the bytes 02 01.
            bytes += (char)(x & 255);
            bytes += (char)(x >> 8);
        }
    // The default keep is the largest size_t, so nothing is cut unless a test asks for it.
    if (keep < bytes.size())
        bytes.resize(keep);
    return header + bytes;
}

// The mask keeps the value in 16 bits: at (256, 256) the sum is 66048, which wraps to 512.
// Neighbours differ in both directions, so swapped rows and columns would show.
unsigned sample_pattern(int i, int j) { return (unsigned)(i * 251 + j * 7) & 0xFFFF; }

// One value for every byte makes any pixel enough to tell whether the file was read; the size can
// be set wrong on purpose.
std::string shading_ppm(uint8_t value, int w = S, int h = S)
{
    return ppm_of(w, h, std::vector<uint8_t>((size_t)w * h * 3, value));
}

// A track folder in the data folder from parts: hf text, shading, tileinfo, tilemap.
void folder_write(const TrackRoot &root, const std::string &name, const std::string &hf,
                  const std::string &shading = shading_ppm(100), int tiles = 1,
                  const std::string &tilemap = std::string((size_t)T * T, '\0'))
{
    // An empty shading or tilemap string leaves that file out, which is how tests reach the
    // fallback and failure paths. The default shading goes into shadingx2.ppm, whose bytes are
    // taken as they are, not halved.
    std::string f = root.data + name + "/";
    file_put(f + "terrain.hf", hf);
    if (!shading.empty())
        file_put(f + "shadingx2.ppm", shading);
    file_put(f + "tileinfo", tileinfo_text(tiles));
    if (!tilemap.empty())
        file_put(f + "tilemap", tilemap);
}

// The samples in the header file must be used even though a readable PNG of the right size lies
// beside it.
TEST(TerrainFile, InlineSamplesWinOverThePngAndScaleToTheHeaderRange)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-inline");
        fake_ground_use();
        folder_write(root, "a", hf_inline(-100.0f, 155.0f, sample_pattern));
        // A PNG beside it must not be read.
        std::vector<uint16_t> other((size_t)S * S, 1234);
        ASSERT_TRUE(image_write_png_gray16((root.data + "a/terrain.png").c_str(), other.data(), S, S));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        EXPECT_EQ(t->log2_tiles, N);
        EXPECT_EQ(t->samples, S);
        EXPECT_FLOAT_EQ(t->extent, 2.0f * 2 * T);
        // The range of 255 over 65535 steps makes one step 1/257. Sample (13, 0) is 3263, so its
        // height is -100 + 12.70 = -87.30.
        const float step = 255.0f / 65535.0f;
        for (int j = 0; j < S; j += 37)
            for (int i = 0; i < S; i += 13)
                EXPECT_NEAR(t->heights[j * S + i], -100.0f + sample_pattern(i, j) * step, 1e-3f);
        EXPECT_EQ(t->texture_method, 1);
        EXPECT_EQ(t->shading[0], 100);
        // Without a shadows file the shadow bytes are 0, which means lit.
        EXPECT_EQ(t->shadow[S * S - 1], 0);
        // The error pass is complete at once.
        EXPECT_EQ(t->lod_level, N);
        ASSERT_NE(t->node_error, nullptr);
    });
}

// The digest of the raw sample bytes appears in the log at debug level 2 and not at level 1, while
// the texture memory line appears at both.
TEST(TerrainFile, SuperDebugLogsTheSampleDigest)
{
    for (int level : {1, 2}) {
        track_in_child([level] {
            TrackRoot root = track_root_make("tf-digest");
            // Set before the load, so that the log lines go to a file in this test's own folder.
            setenv("VESK_LOGFILE", (root.root + "/log.txt").c_str(), 1);
            fake_ground_use();
            std::string hf = hf_inline(0, 1, sample_pattern);
            folder_write(root, "a", hf);
            g_debug_level = level;
            TerrainHeap t;
            ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
            // Closed before the file is read back, so that no line is still waiting in a buffer.
            vesk_log_close();
            // The header holds no colon of its own, so the first one found ends it, even if a
            // sample byte has the same value.
            std::string samples = hf.substr(hf.find(':') + 1);
            Ripemd160Context c;
            ripemd160_init(&c);
            ripemd160_update(&c, samples.data(), samples.size());
            ripemd160_final(&c);
            // Twenty digest bytes give 40 hex digits, and one more char ends the string.
            char hex[41];
            digest_to_hex(c.digest, hex);
            std::string log = file_read_all(root.root + "/log.txt");
            EXPECT_EQ(log.find(std::string(hex) + "\n") != std::string::npos, level == 2) << log;
            EXPECT_NE(log.find("bytes texture memory used after ground tiles loaded"), std::string::npos);
        });
    }
}

// A header without a colon sends the loader to terrain.png. A picture smaller than the field is
// stretched by repeating its edge, not by scaling.
TEST(TerrainFile, WithoutColonTheSmallPngRepeatsItsLastRowAndColumn)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-png");
        fake_ground_use();
        // A range of 0 to 65535 makes the step 1, so a height equals its sample and can be
        // compared with the picture directly.
        folder_write(root, "a", "7 2.0 0 65535\n");
        const uint16_t px[6] = {0, 100, 200, 1000, 1100, 65535};  // 3 x 2
        ASSERT_TRUE(image_write_png_gray16((root.data + "a/terrain.png").c_str(), px, 3, 2));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        EXPECT_NEAR(t->heights[0], 0.0f, 1e-3f);
        EXPECT_NEAR(t->heights[1], 100.0f, 1e-3f);
        EXPECT_NEAR(t->heights[2], 200.0f, 1e-2f);
        EXPECT_NEAR(t->heights[200], 200.0f, 1e-2f);      // column 200 repeats column 2
        // Index S + 1 is column 1 of row 1, which is the fifth pixel of the picture.
        EXPECT_NEAR(t->heights[S + 1], 1100.0f, 1e-2f);
        EXPECT_NEAR(t->heights[(size_t)S * 250 + 0], 1000.0f, 1e-2f);  // row 250 repeats row 1
        // Past both edges the last row and the last column apply together, giving the corner
        // pixel.
        EXPECT_NEAR(t->heights[(size_t)S * S - 1], 65535.0f, 1e-1f);
    });
}

// A broken picture does not fail the load: the samples count as 0, and 0 maps to the lower bound
// of the header, here -5.
TEST(TerrainFile, UnreadablePngGivesFlatGroundAtTheLowestHeight)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-nopng");
        fake_ground_use();
        folder_write(root, "a", "7 2.0 -5 20\n");
        file_put(root.data + "a/terrain.png", "not a png");
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        for (int k = 0; k < S * S; k += 999)
            EXPECT_EQ(t->heights[k], -5.0f);
    });
}

// A cut sample block still loads. The missing bytes read as 255, so the missing samples lie at the
// top of the range.
TEST(TerrainFile, ShortRawBlockReadsMissingBytesAs255)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-short");
        fake_ground_use();
        // Sample 10 keeps its low byte only; everything after it is missing.
        folder_write(root, "a", hf_inline(0.0f, 65535.0f, [](int, int) { return 0x0102u; }, 21));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        // The 21 bytes kept hold samples 0 to 9 in full, so sample 9 is still 0x0102 = 258.
        EXPECT_NEAR(t->heights[9], 258.0f, 1e-2f);
        // The low byte 02 was kept and the high byte reads as FF, giving 0xFF02 = 65282.
        EXPECT_NEAR(t->heights[10], (float)0xFF02, 1e-1f);
        EXPECT_NEAR(t->heights[11], 65535.0f, 1e-1f);
        EXPECT_NEAR(t->heights[(size_t)S * S - 1], 65535.0f, 1e-1f);
    });
}

TEST(TerrainFile, HostileHeadersFailCleanly)
{
    // The first row has powers of two out of range, with 6 just below the 7 used elsewhere, then
    // spacings that are zero, negative or not finite. After those come a lower bound above the
    // upper, bounds that are not finite, a missing field, and text with no number at all.
    const char *headers[] = {
        "31 2.0 0 1\n:",  "6 2.0 0 1\n:",   "13 2.0 0 1\n:", "-1 2.0 0 1\n:", "7 0 0 1\n:",
        "7 -2 0 1\n:",    "7 nan 0 1\n:",   "7 inf 0 1\n:",  "7 2.0 5 1\n:",  "7 2.0 nan 1\n:",
        "7 2.0 0 inf\n:", "7 2.0 0\n",      "garbage",       "",
    };
    for (const char *header : headers) {
        SCOPED_TRACE(header);
        track_in_child([header] {
            TrackRoot root = track_root_make("tf-hostile");
            fake_ground_use();
            folder_write(root, "a", header);
            TerrainHeap t;
            EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
            // Two messages are expected, one for the cause and one for the step that failed.
            EXPECT_EQ(messages_holding("Bad height field parameters"), 1);
            EXPECT_EQ(messages_holding("Error reading heights"), 1);
            EXPECT_EQ(t->heights, nullptr);
            EXPECT_EQ(t->node_error, nullptr);
            // No texture may be made before the header has passed its checks.
            EXPECT_EQ(fake_ground().created, 0);
        });
    }
}

// Fields past the largest a track may load are refused before anything is
// built: with or without samples, their tables alone pass the memory a track
// may take.
TEST(TerrainFile, FieldsPastTheLargestTrackAreRefusedBeforeBuilding)
{
    // A power of 11 gives 2^12 + 1 = 4097 samples on a side, while the limit of 2049 belongs to a
    // power of 10. These headers are well formed, so it is the size that refuses them.
    for (const char *header : {"11 1 0 1\n", "12 1 0 1\n", "12 1 0 1\n:"}) {
        SCOPED_TRACE(header);
        track_in_child([header] {
            TrackRoot root = track_root_make("tf-huge");
            fake_ground_use();
            folder_write(root, "a", header);
            TerrainHeap t;
            EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
            EXPECT_EQ(messages_holding("is more than a track may have (2049x2049)"), 1);
            EXPECT_EQ(messages_holding("Error reading heights"), 1);
            EXPECT_EQ(t->heights, nullptr);
            EXPECT_EQ(fake_ground().created, 0);
        });
    }
}

// Each file is taken out of a complete folder in turn, so the failure can come from that one only.
TEST(TerrainFile, MissingRequiredFilesFailWithThePath)
{
    struct Case {
        const char *drop;
        const char *message;
    } cases[] = {
        {"terrain.hf", "Can't open '@a/terrain.hf'"},
        {"shadingx2.ppm", "Can't open '@a/shading.ppm'"},
        {"tilemap", "Can't open '@a/tilemap'"},
        {"tileinfo", "Can't open '@a/texturelist'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drop);
        track_in_child([&c] {
            TrackRoot root = track_root_make("tf-missing");
            fake_ground_use();
            folder_write(root, "a", hf_inline(0, 1, sample_pattern));
            remove((root.data + "a/" + c.drop).c_str());
            TerrainHeap t;
            EXPECT_EQ(terrain_load(t.t, "@a", 2), 0);
            EXPECT_EQ(messages_holding(c.message), 1);
            // A failed load leaves no half-built terrain: even tables read before the missing file
            // was reached are released and their pointers cleared.
            EXPECT_EQ(t->heights, nullptr);
            EXPECT_EQ(t->shading, nullptr);
            EXPECT_EQ(t->tilemap, nullptr);
            EXPECT_TRUE(fake_textures_deleted_once());
        });
    }
}

// The terrain holds shading at half strength. Loading shading.ppm halves each byte, and saving
// writes both that form, doubled, and the held bytes in shadingx2.ppm.
TEST(TerrainFile, ShadingPpmIsHalvedAndSavedDoubled)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-shading");
        fake_ground_use();
        // The empty string leaves out shadingx2.ppm, which would otherwise be read in place of
        // shading.ppm.
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), "");
        file_put(root.data + "a/shading.ppm", shading_ppm(255));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        // 255 / 2 is 127 in whole numbers, so the lowest bit is lost and the save below gives 254,
        // not 255.
        EXPECT_EQ(t->shading[0], 127);
        EXPECT_EQ(t->shading[(size_t)S * S * 3 - 1], 127);
        // The save takes its folder from this name and writes under the home folder, while the
        // load read from the data folder.
        snprintf(g_track_name, sizeof g_track_name, "a");
        ASSERT_EQ(terrain_save(t.t), 1);
        std::string doubled = file_read_all(root.home + "a/shading.ppm");
        std::string held = file_read_all(root.home + "a/shadingx2.ppm");
        const std::string head = "P6\n257 257\n255\n";
        // The exact length shows that the header is followed by three bytes per sample and nothing
        // more.
        ASSERT_EQ(doubled.size(), head.size() + (size_t)S * S * 3);
        EXPECT_EQ(doubled.substr(0, head.size()), head);
        EXPECT_EQ((uint8_t)doubled.back(), 254);
        EXPECT_EQ((uint8_t)held.back(), 127);
    });
}

// One terrain goes through four failing loads, so each failure must also leave it fit for the next
// load.
TEST(TerrainFile, WrongShadingOrShadowSizeFailsTheLoad)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-shading-size");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), shading_ppm(9, 3, 4));
        TerrainHeap t;
        EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
        EXPECT_EQ(messages_holding("Bad shading dimensions (3x4)"), 1);
        EXPECT_EQ(t->shading, nullptr);

        // The size in this header is right, but 5 bytes follow where 257 * 257 * 3 = 198147 are
        // needed.
        file_put(root.data + "a/shadingx2.ppm", "P6\n257 257\n255\nshort");
        EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
        EXPECT_EQ(messages_holding("Error reading shading"), 1);

        // The shading is made good first, so that the load gets as far as the shadows. The shadow
        // picture is one row short, 257 x 256.
        file_put(root.data + "a/shadingx2.ppm", shading_ppm(9));
        file_put(root.data + "a/shadows.pgm", pgm_of(S, S - 1, std::vector<uint8_t>((size_t)S * (S - 1), 7)));
        EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
        EXPECT_EQ(t->shadow, nullptr);
        // This header promises one pixel and the file ends before it.
        file_put(root.data + "a/shadows.pgm", "P5\n1 1\n255\n");
        EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
        EXPECT_EQ(messages_holding("Error reading shadows"), 1);
        EXPECT_TRUE(fake_textures_deleted_once());
    });
}

// The file holds light and the terrain holds shadow, so each byte is stored as 255 minus its
// value: 255 becomes 0, 0 becomes 255, and 55 becomes 200.
TEST(TerrainFile, ShadowsAreInvertedSoZeroIsLit)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-shadows");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern));
        std::vector<uint8_t> grey((size_t)S * S, 255);
        grey[5] = 0;
        grey[6] = 55;
        file_put(root.data + "a/shadows.pgm", pgm_of(S, S, grey));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        EXPECT_EQ(t->shadow[0], 0);
        EXPECT_EQ(t->shadow[5], 255);
        EXPECT_EQ(t->shadow[6], 200);
    });
}

TEST(TerrainFile, TilemapBytesAreClampedToTheTileCountAndShortFilesEndInZeros)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-tilemap");
        fake_ground_use();
        // With five tile types the highest index is 4. The bytes 200, 5 and 255 must all come down
        // to it, and 200 and 255 must be read as unsigned or they would look negative.
        std::string map = {(char)200, 3, 4, 5, (char)255, 0};
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), shading_ppm(1), 5, map);
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        ASSERT_EQ(t->tile_count, 5);
        const uint8_t expect[] = {4, 3, 4, 4, 4, 0, 0};
        for (int k = 0; k < 7; k++)
            EXPECT_EQ(t->tilemap[k], expect[k]) << k;
        // The file gives 6 of the 16384 bytes; the rest, to the last, must be tile 0.
        EXPECT_EQ(t->tilemap[T * T - 1], 0);
    });
}

// With a count of 0 there is no tile that a tilemap byte could be clamped to, so the load is
// refused rather than given an index without an entry.
TEST(TerrainFile, TrackWithoutTileTypesFailsToLoad)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-notiles");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), shading_ppm(1), 0);
        TerrainHeap t;
        EXPECT_EQ(terrain_load(t.t, "@a", 1), 0);
        EXPECT_EQ(t->tilemap, nullptr);
    });
}

TEST(TerrainFile, MethodChoiceFollowsTheDriver)
{
    struct Case {
        int requested, has_fbo, fbo_id, size_setting;
        int method, size;
        const char *message;
    } cases[] = {
        {3, 0, 0, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
        {3, 1, 0, 512, 1, 256, "Terrain texture rendering with TexSubImage"},
        {3, 1, 9, 512, 3, 512, "Terrain texture rendering with framebuffer objects"},
        {2, 1, 9, 512, 2, 256, "Terrain texture rendering with CopyTexSubImage"},
        {2, 0, 0, 128, 2, 128, "Terrain texture rendering with CopyTexSubImage"},
        {1, 1, 9, 128, 1, 128, "Terrain texture rendering with TexSubImage"},
        {7, 1, 9, 128, 1, 128, "Terrain texture rendering with TexSubImage"},
    };
    for (const Case &c : cases) {
        // The trace number packs the case into digits: request 3 with the extension and an id
        // shows as 311.
        SCOPED_TRACE(c.requested * 100 + c.has_fbo * 10 + (c.fbo_id != 0));
        track_in_child([&c] {
            fake_ground_use();
            g_gl_caps.has_framebuffer_object = c.has_fbo;
            fake_ground().framebuffer_to_give = c.fbo_id;
            g_ground_texture_size = c.size_setting;
            TerrainHeap t;
            terrain_reset(t.t);
            EXPECT_EQ(terrain_method_choose(t.t, c.requested), c.method);
            EXPECT_EQ(t->texture_method, c.method);
            EXPECT_EQ(t->texture_size, c.size);
            // An id is expected only when method 3 was chosen, even if the driver could have given
            // one.
            EXPECT_EQ(t->framebuffer, c.method == 3 ? (uint32_t)c.fbo_id : 0u);
            EXPECT_EQ(messages_holding(c.message), 1);
        });
    }
}

// A square is grey where x / 16 + y / 16 is odd and black elsewhere. The pixels checked lie on
// both sides of a square's edge, so a shift by one would fail.
TEST(TerrainFile, PlaceholderIsACheckerboardScaledByGrey)
{
    track_in_child([] {
        fake_ground_use();
        g_ground_mipmaps = 0;
        TerrainHeap t;
        terrain_reset(t.t);
        t->texture_method = 1;
        t->texture_size = 128;
        TextureId id = terrain_placeholder_texture(t.t, 16, 170);
        ASSERT_EQ(id, 1u);
        // The fake numbers its textures from 1, so texture id has its pixels at id - 1.
        const std::vector<uint8_t> &px = fake_ground().pixels[0];
        auto at = [&](int x, int y) { return px[((size_t)y * 128 + x) * 3]; };
        EXPECT_EQ(at(0, 0), 0);
        EXPECT_EQ(at(16, 0), 170);
        EXPECT_EQ(at(15, 0), 0);
        EXPECT_EQ(at(16, 16), 0);
        EXPECT_EQ(at(0, 31), 170);
        // The third byte of the same pixel shows that the value fills the whole pixel and not its
        // first channel alone.
        EXPECT_EQ(px[((size_t)31 * 128) * 3 + 2], 170);
        EXPECT_EQ(fake_ground().mip_filters, 0);
    });
}

TEST(TerrainFile, PlaceholderMipFilterByMethod)
{
    struct Case {
        int method, mipmaps, generate;
        int mip_filters, auto_mips, generated;
    } cases[] = {
        {1, 1, 0, 1, 0, 0}, {2, 1, 0, 0, 0, 0}, {2, 1, 1, 1, 1, 0},
        {3, 1, 0, 1, 0, 1}, {3, 0, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method * 100 + c.mipmaps * 10 + c.generate);
        track_in_child([&c] {
            fake_ground_use();
            g_ground_mipmaps = c.mipmaps;
            g_gl_caps.has_generate_mipmap = c.generate;
            TerrainHeap t;
            terrain_reset(t.t);
            t->texture_method = c.method;
            terrain_placeholder_texture(t.t, 8, 255);
            EXPECT_EQ(fake_ground().mip_filters, c.mip_filters);
            EXPECT_EQ(fake_ground().auto_mipmaps, c.auto_mips);
            EXPECT_EQ(fake_ground().generated_mipmaps, c.generated);
        });
    }
}

// Follows the textures of one load from creation to deletion, counting them in the fake so that
// neither a leak nor a second delete can pass.
TEST(TerrainFile, LoadMakesPlaceholdersAndLowDetailTexturesAndFreesEachOnce)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-textures");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), shading_ppm(77));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 2), 1);
        EXPECT_EQ(t->texture_method, 2);
        // Near rings: grey falls with the level, squares halve.
        const int greys[6] = {255, 212, 170, 127, 85, 42};
        for (int m = 0; m < 6; m++) {
            TextureId id = t->near_color[m][3][3];
            ASSERT_NE(id, 0u);
            const std::vector<uint8_t> &px = fake_ground().pixels[id - 1];
            // Squares are 64 pixels wide at level 0 and 2 at level 5, so pixel 64 >> m of the top
            // row is the first of the second square, which is the grey one.
            EXPECT_EQ(px[(64 >> m) * 3], greys[m]) << m;
            EXPECT_EQ(t->near_normal[m][0][0], 0u);
        }
        // Far blocks: 2 x 2 black placeholders, never rendered.
        ASSERT_NE(t->far_color, nullptr);
        for (int k = 0; k < 4; k++) {
            ASSERT_NE(t->far_color[k], 0u);
            EXPECT_EQ(fake_ground().pixels[t->far_color[k] - 1][16 * 3], 0);
            // A state of -1 marks a block whose texture still shows the placeholder.
            EXPECT_EQ(t->far_state[k], -1);
        }
        // One low-detail texture of 512 x 512 copying the shading.
        EXPECT_EQ(t->low_detail_per_side, 1);
        ASSERT_NE(t->low_detail_textures, nullptr);
        TextureId low = t->low_detail_textures[0];
        EXPECT_EQ(fake_ground().sizes[low - 1], 512);
        EXPECT_EQ(fake_ground().pixels[low - 1][0], 77);
        EXPECT_FLOAT_EQ(t->low_detail_texel, 1.0f / 512.0f);

        const int made = fake_ground().created;
        // Six near levels of 4 x 4 textures make 96, then come four far blocks and one low-detail
        // texture, 101 in all.
        EXPECT_EQ(made, 96 + 4 + 1);
        terrain_free(t.t);
        // The second call must find nothing left to delete; the loop below would count a repeated
        // delete as 2.
        terrain_free(t.t);
        for (int id = 1; id <= made; id++)
            EXPECT_EQ(fake_ground().deleted[id], 1) << id;
        EXPECT_EQ(t->far_color, nullptr);
        EXPECT_EQ(t->near_color[0][0][0], 0u);
        // After freeing, the terrain is back at its starting values, so it can be loaded again.
        EXPECT_EQ(t->texture_size, 128);
        EXPECT_EQ(t->camera_cell_x, TERRAIN_NO_CAMERA_CELL);
    });
}

// The framebuffer id must be cleared when it is deleted, or the second terrain_free would delete
// it again.
TEST(TerrainFile, FramebufferIsDeletedWithTheTerrain)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-fbo");
        fake_ground_use();
        g_gl_caps.has_framebuffer_object = 1;
        fake_ground().framebuffer_to_give = 5;
        folder_write(root, "a", hf_inline(0, 10, sample_pattern));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 3), 1);
        EXPECT_EQ(t->texture_method, 3);
        EXPECT_EQ(t->framebuffer, 5u);
        terrain_free(t.t);
        terrain_free(t.t);
        EXPECT_EQ(fake_ground().framebuffers_deleted, 1);
    });
}

TEST(TerrainFile, DecalsWithMissingTexturesAreDroppedAndTheRestLoad)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-decals");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern));
        file_put(root.data + "a/mark.ppm", ppm_of(2, 2, std::vector<uint8_t>(12, 9)));
        // Seven lines of which three load. The second names a missing texture, and 1e39 in the
        // fourth is beyond what a float can hold. The broken sixth line ends the reading, so the
        // good line after it is not taken. On each line the position comes first, then the angle,
        // and the aspect stands last before the name.
        file_put(root.data + "a/decals",
                 "[ 10 20 ] 0.5 4 2 @a/mark.ppm\n"
                 "[ 1 2 ] 0 1 1 @a/missing.ppm\n"
                 "[100 200] 1.5 8 0.5 @a/mark.ppm\n"
                 "[ 1e39 5 ] 0 1 1 @a/mark.ppm\n"
                 "[ 5 5 ] 0 1 1 @a/mark.ppm\n"
                 "[ broken\n"
                 "[ 5 5 ] 0 1 1 @a/mark.ppm\n");
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 2), 1);
        // The decal off any field is skipped and said; the one after it loads.
        EXPECT_EQ(messages_holding("decal 3 out of range skipped in"), 1);
        ASSERT_EQ(t->decals.count, 3);
        const Decal *d = (const Decal *)t->decals.data;
        EXPECT_FLOAT_EQ(d[0].x, 10);
        EXPECT_FLOAT_EQ(d[0].z, 20);
        EXPECT_FLOAT_EQ(d[0].sin_angle, sinf(0.5f));
        EXPECT_FLOAT_EQ(d[1].x, 100);
        EXPECT_FLOAT_EQ(d[1].aspect, 0.5f);
        EXPECT_NE(d[0].texture, 0u);
        // Two decals that name the same file share one texture.
        EXPECT_EQ(d[0].texture, d[1].texture);
        // Both decals are in the index.
        const GrowArray *near0 = decal_index_query(t.t, 9, 19, 11, 21);
        ASSERT_GE(near0->count, 1);
        EXPECT_EQ(((const int32_t *)near0->data)[0], 0);

        // Saved back under their texture names; a reload gives the same decals.
        snprintf(g_track_name, sizeof g_track_name, "a");
        ASSERT_EQ(terrain_save(t.t), 1);
        std::string saved = file_read_all(root.home + "a/decals");
        // Numbers are written with six decimals whatever form they were read in, and the dropped
        // lines do not come back.
        EXPECT_EQ(saved, "[10.000000 20.000000] 0.500000 4.000000 2.000000 @a/mark.ppm\n"
                         "[100.000000 200.000000] 1.500000 8.000000 0.500000 @a/mark.ppm\n"
                         "[5.000000 5.000000] 0.000000 1.000000 1.000000 @a/mark.ppm\n");
    });
}

TEST(TerrainFile, NormalMapsWithShadersDynamicLightAndMethod2Or3)
{
    struct Case {
        int method, shaders, dynamic, normal_maps;
    } cases[] = {{2, 1, 1, 1}, {1, 1, 1, 0}, {2, 0, 1, 0}, {2, 1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method * 100 + c.shaders * 10 + c.dynamic);
        track_in_child([&c] {
            TrackRoot root = track_root_make("tf-normals");
            fake_ground_use();
            g_terrain_shaders = c.shaders;
            g_lighting.dynamic_lighting = c.dynamic;
            // The wide height range gives real slopes, so the normals differ from straight up.
            folder_write(root, "a", hf_inline(0, 300, sample_pattern), shading_ppm(50));
            std::vector<uint8_t> grey((size_t)S * S, 255);
            grey[3] = 55;  // shadow 200 at sample 3
            file_put(root.data + "a/shadows.pgm", pgm_of(S, S, grey));
            file_put(root.data + "a/mark.ppm", ppm_of(1, 1, {1, 2, 3}));
            // The companion names are the decal's name with _tnorm or _tspec put before the
            // extension.
            file_put(root.data + "a/mark_tnorm.ppm", ppm_of(1, 1, {4, 5, 6}));
            file_put(root.data + "a/mark_tspec.png", "");  // unreadable: the PPM is tried next
            file_put(root.data + "a/mark_tspec.ppm", ppm_of(1, 1, {7, 8, 9}));
            file_put(root.data + "a/plain", ppm_of(1, 1, {1, 1, 1}));
            file_put(root.data + "a/decals", "[ 1 1 ] 0 1 1 @a/mark.ppm\n[ 2 2 ] 0 1 1 @a/plain\n");
            TerrainHeap t;
            ASSERT_EQ(terrain_load(t.t, "@a", c.method), 1);
            EXPECT_EQ(t->normal_maps, c.normal_maps);
            ASSERT_EQ(t->decals.count, 2);
            const Decal *d = (const Decal *)t->decals.data;
            if (!c.normal_maps) {
                EXPECT_EQ(t->normal_map, nullptr);
                EXPECT_EQ(t->far_normal, nullptr);
                EXPECT_EQ(d[0].normal_texture, 0u);
                // This leaves the lambda; the checks below hold only with normal maps.
                return;
            }
            ASSERT_NE(t->normal_map, nullptr);
            // Sample 3 is the shadowed one, 1000 lies inside the field, and the last sits in the
            // corner, where there are no neighbours on two sides.
            for (int k : {3, 1000, S * S - 1}) {
                float n[3];
                terrain_normal_at(t.t, k % S, k / S, n);
                const uint8_t *px = t->normal_map + (size_t)k * 3;
                // A component from -1 to 1 is packed as 128 + 127 * n, so 0 gives 128 and 1 gives
                // 255. The middle byte does not hold the normal's second component but the light,
                // 255 minus the shadow.
                EXPECT_EQ(px[0], 128 + (int)(127.0f * n[0])) << k;
                EXPECT_EQ(px[1], 255 - t->shadow[k]) << k;
                EXPECT_EQ(px[2], 128 + (int)(127.0f * n[2])) << k;
            }
            EXPECT_EQ(t->normal_map[3 * 3 + 1], 55);
            // The low-detail texture copies the normal map.
            TextureId low = t->low_detail_textures[0];
            // Pixel (64, 64) of the 512-wide texture must match the middle byte of sample 0.
            EXPECT_EQ(fake_ground().pixels[low - 1][64 * 512 * 3 + 64 * 3 + 1], t->normal_map[1]);
            for (int m = 0; m < 6; m++) {
                EXPECT_NE(t->near_normal[m][1][2], 0u);
                EXPECT_NE(t->near_specular[m][3][0], 0u);
            }
            // The three far lists lie in one array, four ids each, with colour first. Only its
            // start may be freed.
            ASSERT_EQ(t->far_normal, t->far_color + 4);
            ASSERT_EQ(t->far_specular, t->far_color + 8);
            EXPECT_NE(t->far_specular[3], 0u);
            EXPECT_EQ(fake_ground().pixels[d[0].normal_texture - 1], (std::vector<uint8_t>{4, 5, 6}));
            EXPECT_EQ(fake_ground().pixels[d[0].specular_texture - 1], (std::vector<uint8_t>{7, 8, 9}));
            // A name without '.' has no companions.
            EXPECT_EQ(d[1].normal_texture, 0u);
            EXPECT_EQ(d[1].specular_texture, 0u);
            const int made = fake_ground().created;
            terrain_free(t.t);
            int deleted = 0;
            for (int id = 1; id <= made; id++)
                deleted += fake_ground().deleted[id];
            // Everything but the four decal textures (the texture table's) is gone.
            EXPECT_EQ(deleted, made - 4);
            EXPECT_TRUE(fake_textures_deleted_once());
        });
    }
}

TEST(TerrainFile, TexturelistIsReadWhenTileinfoIsMissing)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-texturelist");
        fake_ground_use();
        // The single tilemap byte of 9 is out of range for three tiles and must become 2, which
        // shows that the count came from the texturelist.
        folder_write(root, "a", hf_inline(0, 10, sample_pattern), shading_ppm(1), 1, std::string(1, (char)9));
        remove((root.data + "a/tileinfo").c_str());
        // The second line has a name and no numbers, and it still counts as a tile. The first
        // number of the first line is read as friction.
        file_put(root.data + "a/texturelist", "0.5 4 12 a/dirt.ppm\ngrass.ppm\n1 2 3 x.ppm\n");
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        EXPECT_EQ(t->tile_count, 3);
        EXPECT_FLOAT_EQ(t->tile_friction[0][0], 0.5f);
        EXPECT_EQ(t->tilemap[0], 2);
    });
}

// A missing decals file is no error, and a terrain without decals must not write an empty one when
// saved.
TEST(TerrainFile, NoDecalsFileMeansNoDecalArray)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-nodecals");
        fake_ground_use();
        folder_write(root, "a", hf_inline(0, 10, sample_pattern));
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@a", 1), 1);
        EXPECT_EQ(t->decals.data, nullptr);
        snprintf(g_track_name, sizeof g_track_name, "a");
        ASSERT_EQ(terrain_save(t.t), 1);
        EXPECT_FALSE(file_exists(root.home + "a/decals"));
    });
}

// Heights are stored as 16-bit samples between the lowest and highest, so rounding may move each
// by up to half a step, and a second save must not add to the drift.
TEST(TerrainFile, SaveAndLoadRoundTripWithinHalfASampleStep)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-roundtrip");
        fake_ground_use();
        track_terrain_write(root, "r", N, height_ramp, nullptr);
        // The header is written alone, with the scanned range.
        std::string hf = file_read_all(root.home + "r/terrain.hf");
        EXPECT_EQ(hf.find(':'), std::string::npos);
        EXPECT_EQ(hf, "7 2.000000 -10.000000 118.000000\n");
        // The file is written under a .new name first, and nothing of that name may remain after a
        // good save.
        EXPECT_FALSE(file_exists(root.home + "r/terrain.hf.new"));

        TerrainHeap a;
        ASSERT_EQ(terrain_load(a.t, "@r", 1), 1);
        // The range from -10 to 118 is 128, so a step is about 0.00195 and half of it 0.00098. The
        // factor 1.01 below leaves room for float rounding.
        const float half_step = (a->max_height - a->min_height) / 65535.0f / 2.0f;
        for (int j = 0; j < S; j += 5)
            for (int i = 0; i < S; i += 3)
                ASSERT_NEAR(a->heights[j * S + i], height_ramp(nullptr, i, j), half_step * 1.01f) << i << "," << j;

        // Saving the loaded track and loading again keeps heights, shading and tiles.
        std::vector<float> before(a->heights, a->heights + S * S);
        std::vector<uint8_t> shading(a->shading, a->shading + S * S * 3);
        ASSERT_EQ(terrain_save(a.t), 1);
        TerrainHeap b;
        ASSERT_EQ(terrain_load(b.t, "@r", 1), 1);
        for (int k = 0; k < S * S; k += 7)
            ASSERT_NEAR(b->heights[k], before[k], half_step * 1.01f);
        EXPECT_EQ(std::vector<uint8_t>(b->shading, b->shading + S * S * 3), shading);
        EXPECT_EQ(memcmp(a->tilemap, b->tilemap, T * T), 0);
    });
}

// On flat ground the lowest and highest heights are equal, so there is no range to scale by. The
// samples must come out as 0 and not as the result of a division by zero.
TEST(TerrainFile, FlatGroundSavesAllZeroSamples)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-flat");
        fake_ground_use();
        track_terrain_write(root, "f", N, nullptr, nullptr);
        uint16_t *v = nullptr;
        int w = 0, h = 0;
        ASSERT_TRUE(image_read_png_gray16((root.home + "f/terrain.png").c_str(), &v, &w, &h));
        EXPECT_EQ(w, S);
        EXPECT_EQ(h, S);
        int nonzero = 0;
        for (int k = 0; k < S * S; k++)
            nonzero += v[k] != 0;
        // The reader allocated the samples and leaves it to the caller to free them.
        free(v);
        EXPECT_EQ(nonzero, 0);
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@f", 1), 1);
        // With both bounds equal, loading maps a sample back to that same height.
        EXPECT_EQ(t->heights[1234], 0.0f);
    });
}

TEST(TerrainFile, SaveReportsAFileThatCannotBeCreated)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-savefail");
        fake_ground_use();
        track_terrain_write(root, "s", N, height_ramp, nullptr);
        TerrainHeap t;
        ASSERT_EQ(terrain_load(t.t, "@s", 1), 1);
        // A folder where the tilemap's new file would go makes it fail.
        shell_run("mkdir -p '" + root.home + "s/tilemap.new'");
        EXPECT_EQ(terrain_save(t.t), 0);
        EXPECT_EQ(messages_holding("Can't open 'tilemap'"), 1);
        // What came before it was written.
        EXPECT_TRUE(file_exists(root.home + "s/shadingx2.ppm"));
    });
}

// The last argument decides only whether a failure is reported; the result is null either way.
TEST(TerrainFile, TrackFileOpenWarnsOnlyWhenAsked)
{
    track_in_child([] {
        TrackRoot root = track_root_make("tf-open");
        EXPECT_EQ(track_file_open("@nothere", "x", "rb", 0), nullptr);
        // The quiet call must leave no message, so the single one counted below comes from the
        // second call.
        EXPECT_EQ(messages_holding("Can't open"), 0);
        EXPECT_EQ(track_file_open("@nothere", "x", "rb", 1), nullptr);
        EXPECT_EQ(messages_holding("Can't open '@nothere/x'"), 1);
        // The leading @ is not part of the folder's name on disk: @here is found as here in the
        // data folder.
        file_put(root.data + "here/x", "hi");
        Stream *s = track_file_open("@here", "x", "rb", 1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(stream_getc(s), 'h');
        stream_close(s);
    });
}

}  // namespace
