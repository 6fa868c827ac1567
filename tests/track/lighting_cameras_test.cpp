// "lighting" (keys, clamps, flares, fog and its seam), "cameras" and "flaggers".
#include "track/billboard.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include "tests/track/track_fixture.h"

#include <cmath>

namespace {

// Nothing here resets this count, so the fog test relies on it being zero when its child starts.
int g_fog_calls;
// Slot 0 is the density, slots 1 to 4 are the colour with its alpha last.
float g_fog_seen[5];

// Takes the place of lighting_fog_apply_gl in g_fog_apply, so a test can see what would be applied
// without calling GL.
void fog_record(float density, const float color[4])
{
    g_fog_calls++;
    g_fog_seen[0] = density;
    memcpy(g_fog_seen + 1, color, 4 * sizeof(float));
}

// Four, four and two checkpoints make the ten gates that the flagger test needs for its clamping.
// Both laps list gate 0 alone.
const char *const FIVE_GATES_TEN = "checkpoints:\n"
                                   "1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0]\n"
                                   "1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0]\n"
                                   "1 [0 0 0] [1 0 0] 1 [0 0 0] [1 0 0]\nfirstlap: 0 normallap: 0\n";

// Hands the text straight to lighting_parse. The file lookup and the sky defaults of lighting_read
// are tested separately.
void lighting_text(const std::string &text)
{
    read_text(text, lighting_parse);
}

} // namespace

TEST(Lighting, PlanesAreClamped)
{
    struct Case {
        const char *text;
        // Expected values after clamping: near_plane 0 rises to 1/1024 and 2 drops to 0.875, while
        // far_plane 0.1 rises to 0.25 and 2000000 drops to 1048576. A key that is absent leaves
        // its default, 0.25 or 5000, and a near_plane of nan also ends at 0.25.
        float near_plane, far_plane;
    } cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\n", 0.875f, 5000},
        {"far_plane 0.1\n", 0.25f, 0.25f},
        {"far_plane 2000000\n", 0.25f, 1048576},
        {"near_plane nan\nfar_plane -5\n", 0.25f, 0.25f},
        {"near_plane 0.5\nfar_plane 300\n", 0.5f, 300},
        {"", 0.25f, 5000},
    };
    for (const Case &c : cases) {
        // Each case has its own child, so a plane set by one case can't pass for the default in
        // the next.
        in_child([&] {
            TrackFixture f;
            lighting_text(c.text);
            EXPECT_FLOAT_EQ(g_lighting.near_plane, c.near_plane) << c.text;
            EXPECT_FLOAT_EQ(g_lighting.far_plane, c.far_plane) << c.text;
        });
    }
}

TEST(Lighting, KeysAndTheirValues)
{
    in_child([] {
        TrackFixture f;
        f.put_ppm("north.ppm");
        // The layout is uneven on purpose: a leading tab, trailing spaces, a carriage return,
        // blank lines and brackets with or without inner spaces must all be accepted.
        lighting_text("sun_vector [ 0 2 0 ]\n"
                      "\tsun_color [0.5 0.25 1]   \r\n"
                      "   \t  \n"
                      "\n"
                      "ambient [ 0.1 0.2 ]\n"
                      "global_ambient [0.3 0.3 0.3]\n"
                      "dynamic_lighting 3\n"
                      "sky_n @north.ppm\n"
                      "fog [ 0.5 0.5 0.5 ]\n");
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], 0);
        // The sun vector is scaled to length 1: (0, 2, 0) has length 2, so its middle value
        // becomes 1.
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[1], 1);
        EXPECT_FLOAT_EQ(g_lighting.sun_color[1], 0.25f);
        EXPECT_FLOAT_EQ(g_lighting.ambient[0], 0.1f);
        EXPECT_FLOAT_EQ(g_lighting.ambient[1], 0.2f);
        EXPECT_FLOAT_EQ(g_lighting.ambient[2], 0.5f); // not read: keeps its default
        EXPECT_FLOAT_EQ(g_lighting.global_ambient[2], 0.3f);
        // The value is held to 0 or 1: 3 becomes 1 here, and -1 becomes 0 in the next test.
        EXPECT_EQ(g_lighting.dynamic_lighting, 1);
        EXPECT_STREQ(texture_name(g_sky_textures[0]), "@north.ppm");
        // A fog line without its density changes nothing.
        EXPECT_FLOAT_EQ(g_fog_color[0], 1);
        EXPECT_EQ(g_fog_density, 0.0f);
        EXPECT_EQ(messages_with("Error reading lighting"), 0);
    });
}

TEST(Lighting, AZeroSunVectorStaysZeroInsteadOfNaN)
{
    in_child([] {
        TrackFixture f;
        // Scaling this vector to length 1 would divide zero by zero, so the reader has to leave it
        // as it is.
        lighting_text("sun_vector [ 0 0 0 ]\ndynamic_lighting -1\n");
        for (float v : g_lighting.sun_vector)
            EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(g_lighting.dynamic_lighting, 0);
    });
}

TEST(Lighting, UnknownKeyEndsTheReading)
{
    // Three ways to fail: a comment line, a known key with no value on its line, and a key in the
    // wrong case. Each is followed by a valid near_plane line that must not be read.
    const char *const cases[] = {"# a comment\nnear_plane 0.5\n", "near_plane\nnear_plane 0.5\n",
                                 "Near_plane 0.5\nnear_plane 0.5\n"};
    const char *const keys[] = {"'#'", "'near_plane'", "'Near_plane'"};
    for (int i = 0; i < 3; i++) {
        in_child([&] {
            TrackFixture f;
            // The good line in front shows that values read before the bad key are kept.
            lighting_text(std::string("far_plane 100\n") + cases[i]);
            EXPECT_FLOAT_EQ(g_lighting.far_plane, 100);
            EXPECT_FLOAT_EQ(g_lighting.near_plane, 0.25f) << cases[i];
            // The message must appear exactly once and quote the word that stopped the reading.
            EXPECT_EQ(messages_with((std::string("Error reading lighting: Unknown identifier ") + keys[i]).c_str()),
                      1)
                << cases[i];
        });
    }
}

TEST(Lighting, LensFlares)
{
    in_child([] {
        TrackFixture f;
        f.put_ppm("flare.ppm");
        std::string text;
        // Nine elements are offered but a flare holds eight. The first value counts up from 0, so
        // finding 7 in elements[7] shows that the first eight were kept and the ninth was dropped.
        for (int i = 0; i < 9; i++)
            text += "flare_element [ " + std::to_string(i) + " 0.5 ] [ 1 0.5 0.25 ] 2 @flare.ppm\n";
        text += "flare_element [ 1 2 ] [ 1 1 1 ] 2\n"; // a missing value adds nothing
        // A flare_point or flare_vector line gathers the elements listed before it into one flare.
        // The first gives a position, the second a direction.
        text += "flare_point [ 10 20 30 ]\n";
        text += "flare_element [ 0 1 ] [ 1 1 1 ] 1 @flare.ppm\nflare_vector [ 0 1 0 ]\n";
        text += "flare_element [ 0 1 ] [ 1 1 1 ] 1 @flare.ppm\n"; // no flare line after it: dropped
        lighting_text(text);
        ASSERT_EQ(g_lens_flares.count, 2);
        const LensFlare *a = (const LensFlare *)grow_array_at(&g_lens_flares, 0);
        EXPECT_EQ(a->element_count, 8);
        EXPECT_EQ(a->is_direction, 0);
        EXPECT_FLOAT_EQ(a->position[2], 30);
        EXPECT_FLOAT_EQ(a->elements[7].across, 7);
        EXPECT_FLOAT_EQ(a->elements[0].color[2], 0.25f);
        EXPECT_STREQ(texture_name(a->elements[0].texture), "@flare.ppm");
        const LensFlare *b = (const LensFlare *)grow_array_at(&g_lens_flares, 1);
        // One element, not nine: the pending list starts again after each completed flare.
        EXPECT_EQ(b->element_count, 1);
        EXPECT_EQ(b->is_direction, 1);
        EXPECT_EQ(b->visibility, 0.0f);
        lighting_free();
    });
}

TEST(Lighting, ReadAppliesFogAndSkyDefaults)
{
    in_child([] {
        TrackFixture f;
        f.put_ppm("sky-e.ppm");
        f.put_ppm("sky-env.ppm");
        f.put_ppm("mine.ppm");
        // The file names neither sky-e nor any other side, so that texture can come only from the
        // default lookup beside it. For sky_env both a default file and a named one exist, and the
        // named one must win.
        f.put("trk/lighting", "sky_env @mine.ppm\nfog [0.25 0.5 0.75] 0.01\n");
        // The recorder has to be in place before lighting_read, which applies the fog itself.
        g_fog_apply = fog_record;
        lighting_read("@trk/lighting");
        EXPECT_EQ(g_fog_calls, 1);
        EXPECT_FLOAT_EQ(g_fog_seen[0], 0.01f);
        EXPECT_FLOAT_EQ(g_fog_seen[1], 0.25f);
        EXPECT_FLOAT_EQ(g_fog_seen[3], 0.75f);
        // The fog line gives three colour values, and the fourth is filled in as 1.
        EXPECT_FLOAT_EQ(g_fog_seen[4], 1);
        EXPECT_STREQ(texture_name(g_sky_textures[1]), "@sky-e.ppm");
        // Side 0 is the one sky_n sets. No default file was put for it, so it stays without a
        // texture.
        EXPECT_EQ(g_sky_textures[0], 0u);
        EXPECT_STREQ(texture_name(g_env_texture), "@mine.ppm");
        // A missing file: defaults, no sky, no flares; the fog colour stays from the last track.
        lighting_read("@trk/none");
        // Still 1: a missing file causes no further fog call.
        EXPECT_EQ(g_fog_calls, 1);
        EXPECT_EQ(g_sky_textures[1], 0u);
        EXPECT_EQ(g_fog_density, 0.0f);
        EXPECT_FLOAT_EQ(g_fog_color[0], 0.25f);
        EXPECT_FLOAT_EQ(g_lighting.sun_vector[0], 1);
        EXPECT_EQ(g_lens_flares.count, 0);
        g_fog_apply = lighting_fog_apply_gl;
    });
}

TEST(Cameras, GatesFieldOfViewAndPositions)
{
    in_child([] {
        TrackFixture f;
        // Gate, fov and autofovsize lines collect settings for the next addcamera, which uses them
        // up. Signs are dropped, so -60 gives 60. The indented gate line and "gates 9" are
        // ignored, "gate 1 x 2" stops at the x after taking gate 1, and the addcamera with two
        // numbers adds nothing.
        read_text("gate 3 7\n"
                  "fov -60\n"
                  "autofovsize -12\n"
                  "addcamera 10 5 20\n"
                  "  gate 300 4\n"
                  "gate 1 x 2\n"
                  "gates 9\n"
                  " fov 10\n"
                  "addcamera 30 0 40\n"
                  "addcamera 30 0\n"
                  "nonsense\n",
                  cameras_read_stream);
        ASSERT_EQ(g_track_cameras.count, 2);
        const TrackCamera *a = (const TrackCamera *)grow_array_at(&g_track_cameras, 0);
        // The middle number of addcamera is a height above the ground at that x and z, not an
        // absolute height.
        EXPECT_FLOAT_EQ(a->position[1], terrain_height(g_terrain, 10, 20) + 5);
        EXPECT_FLOAT_EQ(a->fov, 60);
        EXPECT_FLOAT_EQ(a->autofov_size, 12);
        const TrackCamera *b = (const TrackCamera *)grow_array_at(&g_track_cameras, 1);
        EXPECT_FLOAT_EQ(b->fov, 90); // " fov" does not start in the first column
        EXPECT_FLOAT_EQ(b->autofov_size, 0);
        // Gates hold a camera's index, or -1 when no camera was given to them.
        EXPECT_EQ(g_gate_camera[3], 0);
        EXPECT_EQ(g_gate_camera[7], 0);
        EXPECT_EQ(g_gate_camera[4], -1);
        EXPECT_EQ(g_gate_camera[1], 1);
        EXPECT_EQ(g_gate_camera[2], -1);
        EXPECT_EQ(g_gate_camera[9], -1);
        // Reading a missing file must also clear the cameras and gate links of the previous track.
        cameras_read("@trk/none");
        EXPECT_EQ(g_track_cameras.count, 0);
        EXPECT_EQ(g_gate_camera[3], -1);
    });
}

TEST(Flaggers, StartFinishAndGateClamps)
{
    in_child([] {
        TrackFixture f;
        for (const char *n : {"s0.ppm", "s1.ppm", "f0.ppm", "n.ppm", "a.ppm"})
            f.put_ppm(n);
        // Gates come first because the flagger reader limits gate numbers to those that exist.
        read_text(std::string(FIVE_GATES_TEN), [](Stream *s) { timing_gates_read_stream(s); });
        ASSERT_EQ(g_gate_count, 10);
        // The third entry tests the limits: with ten gates, -5 becomes -1 and 999 becomes 9, while
        // 3 and -1 stay. The last entry has one texture where two are needed, so it adds no
        // flagger.
        f.put("trk/flaggers", "[1 2 3] [4 5 6] 1.5 2.5 4\n@s0.ppm @s1.ppm @s1.ppm @s1.ppm @s1.ppm\n"
                              "[7 0 8] 2 3 @f0.ppm @f0.ppm @f0.ppm @f0.ppm\n"
                              "[9 1 9] 1 2 -5 999 3 -1 @n.ppm @a.ppm\n"
                              "[9 1 9] 1 2 0 1 2 3 @n.ppm\n");
        flaggers_read("@trk/flaggers");
        // Billboards are added in file order: the start is 0, the finish 1 and the first flagger
        // 2.
        EXPECT_EQ(g_flagger_config.start_billboard, 0);
        EXPECT_FLOAT_EQ(g_flagger_config.start_walk_time, 4);
        EXPECT_FLOAT_EQ(g_flagger_config.start_to[2], 6);
        EXPECT_STREQ(texture_name(g_flagger_config.start_textures[1]), "@s1.ppm");
        EXPECT_EQ(g_flagger_config.finish_billboard, 1);
        EXPECT_STREQ(texture_name(g_flagger_config.finish_textures[3]), "@f0.ppm");
        const Billboard *start = (const Billboard *)grow_array_at(&g_billboards, 0);
        EXPECT_FLOAT_EQ(start->width, 1.5f);
        // The middle value of the start position [1 2 3] becomes the billboard's height offset.
        EXPECT_FLOAT_EQ(start->height_offset, 2);
        ASSERT_EQ(g_flaggers.count, 1);
        const Flagger *fl = (const Flagger *)grow_array_at(&g_flaggers, 0);
        EXPECT_EQ(fl->gates[0], -1);
        EXPECT_EQ(fl->gates[1], 9);
        EXPECT_EQ(fl->gates[2], 3);
        EXPECT_EQ(fl->gates[3], -1);
        EXPECT_STREQ(texture_name(fl->alert_texture), "@a.ppm");
        EXPECT_EQ(fl->billboard, 2);
        flaggers_free();
        // A missing file: no flaggers, both billboards none.
        flaggers_read("@trk/none");
        EXPECT_EQ(g_flagger_config.start_billboard, -1);
        EXPECT_EQ(g_flagger_config.finish_billboard, -1);
        EXPECT_EQ(g_flaggers.count, 0);
        timing_gates_free();
    });
}

TEST(Flaggers, TruncatedFilesKeepWhatWasRead)
{
    struct Case {
        const char *text;
        // Expected billboard indices for start and finish, -1 for none, then the two list sizes.
        // The start survives with two of its five textures, but a finish with no texture is not
        // added. A flagger's billboard is added once its first texture is read, so a file ending
        // there leaves three billboards and no flagger.
        int start, finish, flaggers, billboards;
    } cases[] = {
        {"", -1, -1, 0, 0},
        {"[1 2 3] [4 5 6] 1 2", -1, -1, 0, 0},
        {"[1 2 3] [4 5 6] 1 2 3 @a.ppm @a.ppm", 0, -1, 0, 1},
        {"[1 2 3] [4 5 6] 1 2 3 a b c d e [1 2 3] 1 2", 0, -1, 0, 1},
        {"[1 2 3] [4 5 6] 1 2 3 a b c d e [1 2 3] 1 2 f g h i [1 1 1] 1 1 0 0 0", 0, 1, 0, 2},
        {"[1 2 3] [4 5 6] 1 2 3 a b c d e [1 2 3] 1 2 f g h i [1 1 1] 1 1 0 0 0 0 n", 0, 1, 0, 3},
        {"[1 2 3] [4 5 6] 1 2 3 a b c d e [1 2 3] 1 2 f g h i [1 1 1] 1 1 0 0 0 0 n a [", 0, 1, 1, 3},
    };
    for (const Case &c : cases) {
        in_child([&] {
            TrackFixture f;
            read_text(c.text, flaggers_read_stream);
            EXPECT_EQ(g_flagger_config.start_billboard, c.start) << c.text;
            EXPECT_EQ(g_flagger_config.finish_billboard, c.finish) << c.text;
            EXPECT_EQ(g_flaggers.count, c.flaggers) << c.text;
            EXPECT_EQ(g_billboards.count, c.billboards) << c.text;
        });
    }
}

// Values past any field (or no float at all) never reach the game's state:
// each reader refuses the item, or keeps the default, and says so.
TEST(TrackFiles, ValuesOutOfRangeAreRefusedAndSaid)
{
    // 1e39 is past the largest float, about 3.4e38, and would turn into infinity. 1e30 does fit a
    // float, yet a statue that far out is refused as well. Where a valid item follows the bad one,
    // it shows that reading goes on.
    struct Case {
        const char *what;
        const char *text;
        void (*read)(Stream *);
        const char *message;
    } cases[] = {
        {"camera", "addcamera 1e39 0 0\naddcamera 1 2 3\n", cameras_read_stream, "camera 0 out of range skipped"},
        {"sun", "sun_vector [ 1e39 0 0 ]\n", lighting_parse, "sun_vector holds a value out of range"},
        {"fog", "fog [ 1 1 1 ] 1e39\n", lighting_parse, "fog holds a value out of range"},
        {"statue", "[ 1e30 0 5 ] 0.5 null null null\n[ 5 0 5 ] 0.5 null null null\n", statues_read,
         "statue 0 out of range skipped"},
        {"billboard", "[ 1 2 3 ] 1e39 1 @t.ppm\n[ 1 2 3 ] 1 1 @t.ppm\n", billboards_read,
         "billboard 0 out of range skipped"},
        {"flagger", "[0 0 0] [1 0 1] 2 4 3 @t.ppm a b c d\n[ 9 0 9 ] 2 4 f1 f2 f3 f4\n"
                    "[ 1e39 0 5 ] 1 2 0 1 2 3 @t.ppm al\n",
         flaggers_read_stream, "flagger 0 out of range"},
    };
    for (const Case &c : cases)
        in_child([&] {
            TrackFixture f;
            f.put_ppm("t.ppm");
            g_fog_apply = nullptr;
            // Emptied so that the count below covers this read alone.
            message_ring_clear();
            read_text(c.text, c.read);
            EXPECT_EQ(messages_with(c.message), 1) << c.what;
            // These checks run for each case, whichever reader it used. A camera that was kept
            // must be the second one, with x at 1.
            for (int i = 0; i < g_track_cameras.count; i++) {
                const TrackCamera *camera = (const TrackCamera *)grow_array_at(&g_track_cameras, i);
                EXPECT_FLOAT_EQ(camera->position[0], 1) << c.what;
            }
            for (float v : g_lighting.sun_vector)
                EXPECT_TRUE(std::isfinite(v)) << c.what;
            EXPECT_TRUE(std::isfinite(g_fog_density)) << c.what;
            // Likewise, a statue in the list must be the valid one at x 5.
            for (int i = 0; i < g_statues.count; i++)
                EXPECT_FLOAT_EQ(((const Statue *)grow_array_at(&g_statues, i))->x, 5) << c.what;
            for (int i = 0; i < g_billboards.count; i++)
                EXPECT_TRUE(std::isfinite(((const Billboard *)grow_array_at(&g_billboards, i))->width)) << c.what;
        });
}
