/*
 * Checks that the game data is recognised by a digest over the start of zzzz.saf, that the working
 * set range follows from physical memory, and that the built game stops early when data or tracks
 * are missing. Checks that depend on the environment or write the log run in a child, and the
 * parent then reads the log from disk. The last test runs the game program itself and judges it by
 * exit status, output and log, adding first the data and then a track folder between runs.
 */
#include "files/game_data.h"
#include "files/ripemd160.h"
#include "platform/vesk_core.h"
#include "tests/files/files_fixture.h"

#include <gtest/gtest.h>

static std::string digest_hex(const std::string &bytes)
{
    Ripemd160Context context;
    ripemd160_init(&context);
    ripemd160_update(&context, bytes.data(), bytes.size());
    ripemd160_final(&context);
    char hex[41];
    digest_to_hex(context.digest, hex);
    return hex;
}

// The same seed gives the same bytes, so digests can be repeated. Each byte comes from bits 16 to
// 23 of the state, since the lowest bits of such a generator repeat after very few steps.
static std::string patterned(size_t n, int seed)
{
    std::string s(n, '\0');
    uint32_t x = (uint32_t)seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

TEST(GameDataCheck, FindsTheArchiveAndPointsTheLogHome)
{
    TestFolders f = test_folders_make("gamedata");
    std::string big = patterned(GAME_DATA_DIGEST_BYTES + 5000, 1);
    std::string first_mib = big.substr(0, GAME_DATA_DIGEST_BYTES);
    std::string expected = digest_hex(first_mib);
    // Shares the digested part with big but differs after it, so it must pass with the same
    // digest.
    std::string other_tail = first_mib + patterned(3000, 2);
    std::string small = "a short archive";
    struct Case {
        const char *what;
        std::string home_archive; // empty: none
        std::string data_archive;
        std::string digest;
        int result;
    } cases[] = {
        {"only in the data folder", "", big, expected, 1},
        {"same first MiB, other tail", "", other_tail, expected, 1},
        {"shorter than 1 MiB, digested whole", "", small, digest_hex(small), 1},
        {"upper-case digest text", "", small, [] {
             std::string s = digest_hex("a short archive");
             for (char &c : s)
                 c = (char)toupper(c);
             return s;
         }(), 1},
        {"wrong digest", "", big, digest_hex(small), 0},
        {"wrong archive in home, right one in data", small, big, expected, 1},
        {"first MiB differs", "", "x" + big.substr(1), expected, 0},
        {"no archive anywhere", "", "", expected, 0},
    };
    for (const Case &c : cases) {
        // The cases share the folders, so an archive or log left by the one before could decide
        // the result of the next.
        shell_run("rm -f '" + f.home + "zzzz.saf' '" + f.data + "zzzz.saf' '" + f.home + "lastlog.txt'");
        if (!c.home_archive.empty())
            put_file(f.home + "zzzz.saf", c.home_archive);
        if (!c.data_archive.empty())
            put_file(f.data + "zzzz.saf", c.data_archive);
        EXPECT_EQ(0, in_child([&] {
            test_folders_use(f);
            // A wrong archive in home does not end the search: the right one in data is still
            // found. The log must end up in the home folder whether the check passes or not.
            EXPECT_EQ(c.result, game_data_check_digest(c.digest.c_str())) << c.what;
            vesk_log("after the check\n");
            vesk_log(nullptr);
        })) << c.what;
        std::string log = file_read_all(f.home + "lastlog.txt");
        EXPECT_NE(std::string::npos, log.find("after the check")) << c.what;
    }
    temp_dir_remove(f.root);
}

TEST(GameDataCheck, TheBuiltArchivePassesTheBuiltInDigest)
{
    TestFolders f = test_folders_make("builtdata");
    put_file(f.data + "zzzz.saf", file_read_all(std::string(KV_GAME_DIR) + "/zzzz.saf"));
    EXPECT_EQ(0, in_child([&] {
        test_folders_use(f);
        EXPECT_EQ(1, game_data_check());
    }));
    temp_dir_remove(f.root);
}

TEST(WorkingSet, RangeFromPhysicalMemory)
{
    // Unsigned, because 2048 * MIB is 2147483648, one more than a 32-bit int can hold.
    const uint32_t MIB = 1048576;
    struct Case {
        uint32_t physical;
        int result;
        uint32_t minimum, maximum;
    } cases[] = {
        {512 * MIB, 1, 480 * MIB, 480 * MIB},
        {0xFFFFFFFFu, 1, 1024 * MIB, 2048 * MIB - 32 * MIB}, // 4 GiB and more, saturated
        {2048 * MIB, 1, 1024 * MIB, 2016 * MIB},
        {64 * MIB, 1, 32 * MIB, 32 * MIB},
        {64 * MIB - 1, 0, 0, 0},
        {48 * MIB, 0, 0, 0},
        {0, 0, 0, 0},
    };
    // Memory is capped at 2048 MiB, and 32 MiB less than that is the maximum; the minimum is the
    // same figure, but at most 1024 MiB. So 512 MiB gives 480 for both. Below 64 MiB the call
    // refuses, and both values are expected to be 0.
    for (const Case &c : cases) {
        uint32_t minimum = 0, maximum = 0;
        EXPECT_EQ(c.result, working_set_range(c.physical, &minimum, &maximum)) << c.physical;
        EXPECT_EQ(c.minimum, minimum) << c.physical;
        EXPECT_EQ(c.maximum, maximum) << c.physical;
    }
}

TEST(WorkingSet, UpdateSaysItFailedOnThisSystem)
{
    std::string dir = temp_dir_make("workset");
    EXPECT_EQ(0, in_child([&] {
        setenv("VESK_LOGFILE", (dir + "/log.txt").c_str(), 1);
        working_set_update();
        vesk_log(nullptr);
    }));
    std::string log = file_read_all(dir + "/log.txt");
    // These are 1024 MiB and 2016 MiB in bytes, the range the table above gives for 2048 MiB of
    // memory or more.
    EXPECT_NE(std::string::npos, log.find("Setting working set range to 1073741824 - 2113929216\n")) << log;
    EXPECT_NE(std::string::npos, log.find("Working set update failed\n")) << log;
    temp_dir_remove(dir);
}

TEST(GameDataCheck, TheGameStartsOnlyWithItsData)
{
    TestFolders f = test_folders_make("startup");
    std::string game = std::string(KV_GAME_DIR) + "/korvale";
    std::string env = "VESK_HOST_NO_DIALOGS=1 XDG_DATA_HOME='" + f.root + "/xdg' KV_HOME='" + f.data + "' ";
    // Without its data the game reports the problem but still exits with status 0, so the output
    // has to be checked as well.
    EXPECT_EQ(0, shell_run(env + "'" + game + "' > '" + f.root + "/out' 2>&1"));
    EXPECT_NE(std::string::npos, file_read_all(f.root + "/out").find("Problem starting Korvale"));
    EXPECT_NE(std::string::npos, file_read_all(f.root + "/out").find("Can't find game data"));
    EXPECT_EQ(std::string::npos, file_read_all(f.home + "lastlog.txt").find("Creating window"));

    // With its data but no track folder it stops before any window, saying why.
    put_file(f.data + "zzzz.saf", file_read_all(std::string(KV_GAME_DIR) + "/zzzz.saf"));
    EXPECT_EQ(1, shell_run("SDL_AUDIODRIVER=dummy " + env + "'" + game + "' > '" + f.root + "/out' 2>&1"));
    std::string out = file_read_all(f.root + "/out");
    EXPECT_NE(std::string::npos, out.find("No tracks found")) << out;
    EXPECT_EQ(std::string::npos, file_read_all(f.home + "lastlog.txt").find("Creating window"));

    // With a track folder too the game goes on to open its window (which needs a
    // display; without one it stops there with status 1), and runs three frames.
    shell_run("mkdir -p '" + f.data + "plain'");
    // An empty terrain.hf is enough for the folder to count as a track when the game starts.
    put_file(f.data + "plain/terrain.hf", "");
    int status = shell_run("VESK_HOST_FRAMES=3 SDL_AUDIODRIVER=dummy " + env + "'" + game + "' > '" + f.root +
                           "/out' 2>&1");
    EXPECT_TRUE(status == 0 || status == 1) << status;
    EXPECT_EQ(std::string::npos, file_read_all(f.root + "/out").find("Problem starting Korvale"));
    // Logged with or without a display, so this line, not the status, shows that the game got past
    // its data and track checks.
    EXPECT_NE(std::string::npos, file_read_all(f.home + "lastlog.txt").find("Creating window"));
    temp_dir_remove(f.root);
}
