// Track loading and unloading: the order of what is built, the track digest and
// what does and does not enter it, names that may not become folders, the
// loading frame and the editor's life around the track.
#include <string>
#include <vector>

#include "bike/draw/roost.h"
#include "editor/editor.h"
#include "files/ripemd160.h"
#include "platform/vesk_window.h"
#include "tests/terrain/track_folder_fixture.h"
#include "track/billboard.h"
#include "track/flaggers.h"
#include "render/lighting.h"
#include "track/statue.h"
#include "track/timing_gates.h"
#include "track/track_load.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"
#include "terrain/terrain_settings.h"
#include "track/track_files.h"

namespace {

// What the fake loading screen saw: how often each of the three callbacks ran and the arguments of
// the latest draw. Clearing give_surface makes the begin callback return null, which stands for a
// screen that cannot be drawn on.
struct FrameRecord {
    int begun = 0, drawn = 0, ended = 0;
    int width = 0, height = 0;
    float fov = 0;
    std::string message;
    Surface surface = {};
    bool give_surface = true;
};

// The callbacks take no context argument, so they and the tests meet in this one static record. It
// outlives a load, and load_setup resets it for each case.
FrameRecord &frames()
{
    static FrameRecord f;
    return f;
}

// The call is counted even when no surface is handed out, so a test can tell "asked and refused"
// from "never asked".
Surface *frame_begin()
{
    frames().begun++;
    return frames().give_surface ? &frames().surface : nullptr;
}
// The message is copied into a string, so it can be checked after the load whatever becomes of the
// caller's text.
void frame_draw(int w, int h, float fov, const char *message)
{
    FrameRecord &f = frames();
    f.drawn++;
    f.width = w;
    f.height = h;
    f.fov = fov;
    f.message = message;
}
void frame_end() { frames().ended++; }

// The child's set-up for loading: fakes for GL, the one terrain record, a log file.
TrackRoot load_setup(const char *tag)
{
    TrackRoot root = track_root_make(tag);
    setenv("VESK_LOGFILE", (root.root + "/log.txt").c_str(), 1);
    fake_ground_use();
    g_fog_apply = nullptr;
    g_terrain = &g_terrain_record;
    // The reset has to come before the surface size is set, or it would wipe the 640 by 480 that
    // the draw callback is expected to receive.
    frames() = FrameRecord();
    frames().surface.width = 640;
    frames().surface.height = 480;
    g_track_load_screen = {frame_begin, frame_draw, frame_end};
    return root;
}

// Closes the log before reading it, so call this once everything the case wants to find has been
// logged.
std::string log_text(const TrackRoot &root)
{
    vesk_log_close();
    return file_read_all(root.root + "/log.txt");
}

// Both texts end in "10" and a newline. The digest test relies on that when it inserts a zero
// before the last character to turn 10 into 100.
const char *SHAPE_A = "2\n0 0 0 1 1 1000 10\n0 3 0 0.5 1 1000 10\n";
const char *SHAPE_B = "1\n0 1 0 2 1 1000 10\n";

// A complete track `name` in the home folder: terrain, tiles, the digested
// object files and the ones that must not count.
void track_write(const TrackRoot &root, const std::string &name)
{
    track_terrain_write(root, name.c_str(), 7, height_ramp, nullptr);
    std::string f = root.home + name + "/";
    // This text holds no gates, but its bytes still count towards the digest.
    file_put(f + "timing_gates", "not really gates\n");
    // The first and fourth statues share a.shp, which shows that a shape is digested once, and the
    // second has no shape at all. The shape names contain the track's own name, so two tracks
    // written here differ in this file.
    file_put(f + "statues",
             "[10 0 10] 0 null null @" + name + "/a.shp\n"
             "[20 0 20] 1 null null null\n"
             "[30 0 30] 2 null null @" + name + "/b.shp\n"
             "[40 0 40] 3 null null @" + name + "/a.shp\n");
    file_put(f + "a.shp", SHAPE_A);
    file_put(f + "b.shp", SHAPE_B);
    file_put(f + "billboards", "[1 2 3] 4 5 null\n[6 7 8] 9 10 null\n");
    file_put(f + "lighting", "");
    file_put(f + "flaggers", "");
    file_put(f + "cameras", "");
}

// Returns the 20 raw bytes, not hex. The explicit length matters, because a digest may contain
// zero bytes that would end a plain C string early.
std::string digest_of(const std::string &bytes)
{
    Ripemd160Context c;
    ripemd160_init(&c);
    ripemd160_update(&c, bytes.data(), bytes.size());
    ripemd160_final(&c);
    return std::string((const char *)c.digest, 20);
}

// A copy, so the digest of one load can be compared after a later load has overwritten
// g_track_digest.
std::string loaded_digest() { return std::string((const char *)g_track_digest, 20); }

// track_load takes its name from g_track_name and empties it on failure, so the name is set again
// before every load.
int load_named(const char *name)
{
    snprintf(g_track_name, sizeof g_track_name, "%s", name);
    return track_load();
}

TEST(TrackLoad, LoadsEverythingInOrderAndDigestsTheDecidingFiles)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-full");
        track_write(root, "mx");
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_STREQ(g_loaded_track_name, "mx");
        EXPECT_EQ(g_terrain->samples, 257);

        // The roost sprites come first, in pool order, without textures.
        ASSERT_GE(g_billboards.count, ROOST_POOL_SIZE);
        // Samples the pool in steps of 111. The last entry is checked separately because the steps
        // need not land on it.
        for (int i = 0; i < ROOST_POOL_SIZE; i += 111) {
            EXPECT_EQ(g_roost_pool[i].billboard, i);
            EXPECT_EQ(((const Billboard *)g_billboards.data)[i].texture, 0u);
        }
        EXPECT_EQ(g_roost_pool[ROOST_POOL_SIZE - 1].billboard, ROOST_POOL_SIZE - 1);
        // The track's own billboards follow the roost pool. The second one in the file, "[6 7 8] 9
        // 10", is therefore at ROOST_POOL_SIZE + 1 and has width 9.
        EXPECT_EQ(g_first_file_billboard, ROOST_POOL_SIZE);
        ASSERT_EQ(g_billboards.count, ROOST_POOL_SIZE + 2);
        EXPECT_FLOAT_EQ(((const Billboard *)g_billboards.data)[ROOST_POOL_SIZE + 1].width, 9.0f);
        EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
        // The gates file yields no starting places and so no gate statues, which leaves the first
        // statue of the statues file at index 0.
        EXPECT_EQ(g_first_file_statue, 0);
        ASSERT_EQ(g_statues.count, 4);
        EXPECT_EQ(g_map_texture, 0u);
        // Statues with shapes are in the grid.
        int listed = 0;
        for (auto &row : g_statue_grid)
            for (GrowArray &cell : row)
                listed += cell.count;
        // Three of the four statues have shapes. One shape may be listed in several cells, so
        // three is a lower bound and not an exact count.
        EXPECT_GE(listed, 3);

        // The digest: the five terrain files, gates, statues, then each shape once.
        std::string f = root.home + "mx/";
        // The digest covers the joined bytes, so the order is part of the expectation. Shapes come
        // last, in order of first use: a.shp, then b.shp, with the fourth statue's repeat of a.shp
        // adding nothing.
        std::string expect = file_read_all(f + "terrain.hf") + file_read_all(f + "terrain.png") +
                             file_read_all(f + "tilemap") + file_read_all(f + "tileinfo") +
                             file_read_all(f + "timing_gates") + file_read_all(f + "statues") + SHAPE_A +
                             SHAPE_B;
        EXPECT_EQ(loaded_digest(), digest_of(expect));
        EXPECT_EQ(frames().drawn, 1);
        EXPECT_EQ(frames().message, "Loading track...");
        EXPECT_EQ(frames().width, 640);
        EXPECT_EQ(frames().height, 480);
        EXPECT_FLOAT_EQ(frames().fov, g_cfg_fov);
        EXPECT_EQ(frames().ended, 1);

        // Unloading must reset the pointers as well as release the memory; the second load below
        // starts from this state. g_terrain still points at its record afterwards, only with the
        // arrays gone.
        track_unload();
        EXPECT_EQ(g_billboards.data, nullptr);
        EXPECT_EQ(g_billboard_order.data, nullptr);
        EXPECT_EQ(g_statues.data, nullptr);
        EXPECT_EQ(g_flaggers.data, nullptr);
        EXPECT_EQ(g_statue_grid[0][0].data, nullptr);
        EXPECT_EQ(g_gates, nullptr);
        EXPECT_EQ(g_terrain->heights, nullptr);
        EXPECT_EQ(g_terrain->far_color, nullptr);
        EXPECT_TRUE(fake_textures_deleted_once());
        // A second load of the same folder gives the same digest.
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_EQ(loaded_digest(), digest_of(expect));
        track_unload();
    });
}

TEST(TrackLoad, DigestIgnoresBillboardsLightingFlaggersCamerasAndMap)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-ignore");
        track_write(root, "a");
        track_write(root, "b");
        std::string f = root.home + "b/";
        // The statues name their shapes by folder: give b the same text as a.
        shell_run("cp '" + root.home + "a/statues' '" + f + "statues'");
        // From here on b differs from a in every file that must not count. Its statues still name
        // the shapes in folder a, so the digested shape bytes are the same for both.
        file_put(f + "billboards", "[9 9 9] 1 1 null\n");
        file_put(f + "lighting", "sun_vector 0 1 0\n");
        file_put(f + "flaggers", "[ 1 2 3 ] [ 4 5 6 ] 1 2 3 x y z w v\n");
        file_put(f + "cameras", "[ 1 2 3 ] 40\n");
        // Not a real picture, and the load is still expected to succeed.
        file_put(f + "map.png", "whatever");
        ASSERT_EQ(load_named("a"), 1);
        std::string a = loaded_digest();
        track_unload();
        ASSERT_EQ(load_named("b"), 1);
        EXPECT_EQ(loaded_digest(), a);
        track_unload();
    });
}

TEST(TrackLoad, EachDigestedFileAndShapeChangesTheDigest)
{
    const char *files[] = {"terrain.hf", "terrain.png", "tilemap", "tileinfo", "texturelist",
                           "timing_gates", "statues", "a.shp", "b.shp"};
    // One file is changed per child, each in a newly written track, so a changed digest can be
    // traced to that file alone.
    for (const char *file : files) {
        SCOPED_TRACE(file);
        track_in_child([file] {
            TrackRoot root = load_setup("tl-change");
            track_write(root, "mx");
            ASSERT_EQ(load_named("mx"), 1);
            std::string before = loaded_digest();
            track_unload();
            std::string path = root.home + "mx/" + file;
            std::string bytes = file_read_all(path);
            // Each edit has to leave a track that still loads, since the second load is asserted
            // to succeed. The added statue names no shape, so only the bytes of the statues file
            // change and no further shape enters the digest.
            if (!strcmp(file, "statues"))
                bytes += "[50 0 50] 0 null null null\n";
            else if (!strcmp(file, "terrain.hf"))
                bytes += "\n";  // trailing whitespace: the terrain reads the same
            else if (!strcmp(file, "tileinfo"))
                bytes += "# comment\n";
            else if (!strcmp(file, "terrain.png"))
                bytes += "trailing bytes";
            else if (strstr(file, ".shp"))
                bytes.insert(bytes.size() - 1, "0");  // damping 10 -> 100
            else
                bytes += "x";
            file_put(path, bytes);
            ASSERT_EQ(load_named("mx"), 1);
            EXPECT_NE(loaded_digest(), before);
            track_unload();
        });
    }
}

TEST(TrackLoad, InlineTerrainWithoutPngAndNoGatesStillLoads)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-inline");
        track_write(root, "mx");
        std::string f = root.home + "mx/";
        // The samples follow the colon inside the file itself: 257 * 257 * 2 = 132098 zero bytes.
        // The string is built with an explicit count because zero bytes could not come from a
        // literal read as a C string.
        std::string hf = "7 2.0 0 1\n:" + std::string((size_t)257 * 257 * 2, '\0');
        file_put(f + "terrain.hf", hf);
        // With the picture gone, the heights can come only from the inline samples.
        remove((f + "terrain.png").c_str());
        remove((f + "timing_gates").c_str());
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_EQ(g_gate_count, 0);
        // Missing files add nothing to the digest, not even a marker. The remaining files are
        // joined in the usual order.
        std::string expect = hf + file_read_all(f + "tilemap") + file_read_all(f + "tileinfo") +
                             file_read_all(f + "statues") + SHAPE_A + SHAPE_B;
        EXPECT_EQ(loaded_digest(), digest_of(expect));
        track_unload();
    });
}

TEST(TrackLoad, ListedTrackShowsItsLongName)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-names");
        track_write(root, "mx");
        // The two lists run in parallel: "mx" at index 1 belongs to "Motocross One". It is placed
        // second so that simply taking the first entry would fail the test.
        static const char *dirs[] = {"other", "mx"};
        static const char *longs[] = {"Other Track", "Motocross One"};
        g_track_dirs = dirs;
        g_track_long_names = longs;
        g_track_count = 2;
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_STREQ(g_loaded_track_name, "Motocross One");
        // The shown name stays when the chosen name changes.
        snprintf(g_track_name, sizeof g_track_name, "next");
        EXPECT_STREQ(g_loaded_track_name, "Motocross One");
        track_unload();
        // A folder that is not in the list is shown under its own name.
        EXPECT_STREQ(track_display_name("unknown"), "unknown");
    });
}

TEST(TrackLoad, FailedTerrainClearsTheNamesAndKeepsTheDigest)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-fail");
        track_write(root, "mx");
        // A successful load comes first, so that there is a digest for the failed one to keep.
        ASSERT_EQ(load_named("mx"), 1);
        std::string kept = loaded_digest();
        track_unload();
        // Enabled so that the later check means something: the editor stays closed because the
        // load failed, not because it was switched off.
        g_editor_enabled = 1;
        EXPECT_EQ(load_named("missing"), 0);
        // After a failure both names are cleared but the digest is still that of the last good
        // load, so the digest alone does not tell whether a track is loaded.
        EXPECT_STREQ(g_track_name, "");
        EXPECT_EQ(g_loaded_track_name, nullptr);
        EXPECT_EQ(loaded_digest(), kept);
        EXPECT_EQ(g_editor.open, 0);
        // An unload after a failed load is safe, the editor never having opened.
        track_unload();
        track_unload();
        EXPECT_EQ(g_terrain->heights, nullptr);
        EXPECT_TRUE(fake_textures_deleted_once());
    });
}

TEST(TrackLoad, NamesThatLeaveTheirFolderFailToLoad)
{
    // Two dots are refused even where they are no parent step, as in "..b", while the single dot
    // in "a.b" passes. Relative subfolders are allowed; empty names, absolute paths, backslashes
    // and colons are not.
    struct Case {
        const char *name;
        int valid;
    } cases[] = {
        {"mx", 1},         {"tracks/mx", 1}, {"a.b", 1},     {"", 0},       {"..", 0},
        {"a/../b", 0},     {"..b", 0},       {"/abs", 0},    {"a\\b", 0},   {"c:mx", 0},
        {"mx:", 0},        {"\\\\host", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(track_name_valid(c.name), c.valid) << c.name;
    track_in_child([] {
        TrackRoot root = load_setup("tl-badname");
        track_write(root, "mx");
        // With folder x present, "x/../mx" would lead to the real track. The load can then fail
        // only because of the name, not because a folder is missing.
        shell_run("mkdir -p '" + root.home + "x'");
        EXPECT_EQ(load_named("x/../mx"), 0);
        EXPECT_STREQ(g_track_name, "");
        EXPECT_EQ(g_loaded_track_name, nullptr);
        EXPECT_EQ(g_terrain->heights, nullptr);
        track_unload();
    });
}

TEST(TrackLoad, EditorOpensWithTheTrackAndClosesWithIt)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-editor");
        track_write(root, "mx");
        // Must be set before the load, since it is track_load that opens the editor.
        g_editor_enabled = 1;
        editor_close();  // safe without an open editor
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_EQ(g_editor.open, 1);
        // The editor works on the loaded terrain itself, not on a copy.
        EXPECT_EQ(g_editor.edited_terrain, g_terrain);
        track_unload();
        EXPECT_EQ(g_editor.open, 0);
    });
}

TEST(TrackLoad, NoFrameMeansNothingDrawn)
{
    track_in_child([] {
        TrackRoot root = load_setup("tl-noframe");
        track_write(root, "mx");
        // Without a surface the load carries on. The frame is asked for once, and neither draw nor
        // end may follow a begin that returned null.
        frames().give_surface = false;
        ASSERT_EQ(load_named("mx"), 1);
        EXPECT_EQ(frames().begun, 1);
        EXPECT_EQ(frames().drawn, 0);
        EXPECT_EQ(frames().ended, 0);
        track_unload();
    });
}

TEST(TrackLoad, DebugLinesOnlyWithDebugLevel)
{
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        track_in_child([level] {
            TrackRoot root = load_setup("tl-log");
            track_write(root, "mx");
            // Set after the set-up and before the load, so the load's own messages are written at
            // this level.
            g_debug_level = level;
            ASSERT_EQ(load_named("mx"), 1);
            track_unload();
            // Read after the unload, so that the deallocation lines are in the text as well.
            std::string log = log_text(root);
            // Comparing "found" with "level is 1" tests both directions: the line must appear at
            // level 1 and be absent at level 0. The two deallocation lines further down are
            // expected at either level.
            EXPECT_EQ(log.find("Loading '@mx'") != std::string::npos, level == 1);
            EXPECT_EQ(log.find("bytes texture memory used after hf creation") != std::string::npos, level == 1);
            EXPECT_EQ(log.find("after statue creation") != std::string::npos, level == 1);
            EXPECT_NE(log.find("Deallocating track"), std::string::npos);
            EXPECT_NE(log.find("Finished deallocating track"), std::string::npos);
        });
    }
}

TEST(TrackLoad, RenderMethodSettingMapsToTheGroundMethod)
{
    // Settings 3 and 4 map to the same methods as 1 and 2, and a setting outside 0..4 falls back
    // to method 1. The function's result depends on its argument here, so no child or track is
    // needed.
    const int expect[] = {1, 2, 3, 2, 3};
    for (int setting = 0; setting < 5; setting++)
        EXPECT_EQ(track_texture_method(setting), expect[setting]);
    EXPECT_EQ(track_texture_method(-1), 1);
    EXPECT_EQ(track_texture_method(5), 1);
}

}  // namespace
