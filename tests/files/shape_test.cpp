// Collision shapes: the ".shp" reader, the cache by name and private instances.
#include "files/shape.h"
#include "files/paths.h"
#include "files/services.h"
#include "tests/common/test_util.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The cache lives for the process: each case runs in a child of its own.
void shape_case(const std::function<void(const std::string &dir)> &body)
{
    std::string dir = temp_dir_make("shapes");
    int status = run_in_child([&] {
        body(dir);
        // _exit does not flush stdio, so the text of a failure would be lost without this.
        fflush(stdout);
        // Failed expectations are recorded in the child's memory alone, so they are turned into
        // exit status 1 for the parent. A failed ASSERT returns from body and still arrives here.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
    temp_dir_remove(dir);
}

std::string put(const std::string &dir, const std::string &name, const std::string &text)
{
    std::string path = dir + "/" + name;
    EXPECT_TRUE(file_write_all(path, text));
    return path;
}

} // namespace

TEST(Shape, ReadsSpheresAndBoundingRadius)
{
    shape_case([](const std::string &dir) {
        // A sphere is seven numbers: centre, radius, friction, stiffness and damping, and line
        // breaks may fall between them. The second lies at y = 2 with radius 0.5, so the bounding
        // radius is 2 + 0.5 = 2.5.
        std::string path = put(dir, "two.shp", "2\n0 0 0\n1 0.5 1000 20\n 0\n2 0 0.5 0.25\n3000 40");
        Shape *s = shape_load(path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->sphere_count, 2);
        EXPECT_FLOAT_EQ(shape_radius(s), 2.5f);
        EXPECT_STREQ(shape_name(s), path.c_str());
        EXPECT_EQ(s->source, nullptr);
        EXPECT_FLOAT_EQ(s->spheres[1].friction, 0.25f);
        EXPECT_FLOAT_EQ(s->spheres[1].stiffness, 3000);
        EXPECT_FLOAT_EQ(s->spheres[1].damping, 40);
        float c[3] = {9, 9, 9}, r = 9;
        EXPECT_EQ(shape_sphere(s, 1, c, &r), 1);
        EXPECT_FLOAT_EQ(c[1], 2);
        EXPECT_FLOAT_EQ(r, 0.5f);
        c[1] = 7;
        // An index past the last sphere returns 0 and leaves the outputs alone, so the 7 must
        // survive.
        EXPECT_EQ(shape_sphere(s, 2, c, &r), 0);
        EXPECT_FLOAT_EQ(c[1], 7);

        // Zero spheres make a valid shape of radius 0, not a failed load.
        std::string empty = put(dir, "empty.shp", "0");
        Shape *e = shape_load(empty.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->sphere_count, 0);
        EXPECT_EQ(shape_radius(e), 0.0f);
    });
}

TEST(Shape, CachedOnceAndInstancesArePrivate)
{
    shape_case([](const std::string &dir) {
        std::string path = put(dir, "one.shp", "1 0 1 0 0.5 1 2 3");
        Shape *a = shape_load(path.c_str());
        ASSERT_NE(a, nullptr);
        // The file is read once: a changed file does not change the cached shape.
        put(dir, "one.shp", "1 0 5 0 0.5 1 2 3");
        EXPECT_EQ(shape_load(path.c_str()), a);
        Shape *i1 = shape_instance(path.c_str());
        Shape *i2 = shape_instance(path.c_str());
        ASSERT_NE(i1, nullptr);
        ASSERT_NE(i2, nullptr);
        // Instances have their own spheres and name, and point back to the cached shape. Moving a
        // sphere of one to y = 40 must leave the cache and the other instance at 1, with radius 1
        // + 0.5.
        EXPECT_NE(i1->spheres, i2->spheres);
        EXPECT_NE(i1->spheres, a->spheres);
        EXPECT_EQ(i1->source, a);
        EXPECT_STREQ(shape_name(i1), path.c_str());
        EXPECT_NE(shape_name(i1), shape_name(a));
        i1->spheres[0].y = 40;
        EXPECT_FLOAT_EQ(i2->spheres[0].y, 1);
        EXPECT_FLOAT_EQ(a->spheres[0].y, 1);
        EXPECT_FLOAT_EQ(shape_radius(i2), 1.5f);
        // An instance belongs to its caller and goes with one free. Instances add nothing to the
        // cache, whose count stays 1.
        free(i1);
        free(i2);
        EXPECT_EQ(g_shape_cache.count, 1);
    });
}

TEST(Shape, MalformedFilesGiveNullAndAreNotCached)
{
    shape_case([](const std::string &dir) {
        const char *bad[] = {
            "",                                                       // no count
            "x",                                                      // not a number
            "-1",                                                     // negative count
            "999999999",                                              // more than the limit
            "4 0 0 0 1 1 1 1  0 0 0 1 1 1 1  0 0 0 1 1 1 1  0 0 0 1", // ends in the fourth sphere
            "2 0 0 0 1 1 1 1 0 0 x 1 1 1 1",                          // a word among the numbers
        };
        int n = 0;
        for (const char *text : bad) {
            std::string path = put(dir, "bad" + std::to_string(n++) + ".shp", text);
            EXPECT_EQ(shape_load(path.c_str()), nullptr) << text;
            EXPECT_EQ(shape_instance(path.c_str()), nullptr) << text;
        }
        EXPECT_EQ(shape_load((dir + "/missing.shp").c_str()), nullptr);
        // The bad4.shp rewritten below is the fifth text, which ends after four of a sphere's
        // seven numbers.
        EXPECT_EQ(g_shape_cache.count, 0);
        // A file mended after a failed load is read again.
        std::string path = put(dir, "bad4.shp", "1 0 0 0 1 1 1 1");
        EXPECT_NE(shape_load(path.c_str()), nullptr);
    });
}

TEST(Shape, AtNamesAndTheCacheGrowth)
{
    shape_case([](const std::string &dir) {
        // strdup gives the folder table text that outlives the temporary string built here.
        g_search_folders[0] = strdup((dir + "/").c_str());
        g_search_folder_count = 1;
        put(dir, "startgate.shp", "1 0 0 0 2 1 1 1");
        Shape *gate = shape_load("@startgate.shp");
        ASSERT_NE(gate, nullptr);
        EXPECT_STREQ(shape_name(gate), "@startgate.shp");
        // Climbing out of the search folder gives no shape and adds no entry, as the count of 17
        // below shows.
        EXPECT_EQ(shape_load("@../startgate.shp"), nullptr);
        for (int i = 0; i < 16; i++) {
            put(dir, "s" + std::to_string(i) + ".shp", "0");
            ASSERT_NE(shape_load(("@s" + std::to_string(i) + ".shp").c_str()), nullptr);
        }
        // The gate and 16 more shapes take the cache past 16 entries, to a capacity of 32. A
        // lookup after the growth must still find the pointer handed out before it.
        EXPECT_EQ(g_shape_cache.count, 17);
        EXPECT_EQ(g_shape_cache.capacity, 32);
        EXPECT_EQ(shape_load("@startgate.shp"), gate);
    });
}

// Counts past the sphere table and values no sphere can have refuse the shape,
// and the refusal names the file and says why.
TEST(Shape, HostileCountsAndValuesAreRefusedAndSaid)
{
    struct Case {
        const char *what;
        const char *text;
        const char *message;
    } cases[] = {
        {"count past the table", "2147483647\n", "2147483647 spheres (0..65536)"},
        {"negative count", "-1\n", "-1 spheres (0..65536)"},
        {"radius past any shape", "1 0 0 0 1e39 1 1000 10\n", "sphere 0 out of range"},
        {"negative radius", "1 0 0 0 -1 1 1000 10\n", "sphere 0 out of range"},
        {"centre past any shape", "2 0 0 0 1 1 1000 10 0 3e38 0 1 1 1000 10\n", "sphere 1 out of range"},
    };
    // 1e39 does not fit in a float, while 3e38 does, so the limit on a centre has to be tighter
    // than the float range. The sphere number in the message counts from 0.
    for (const Case &c : cases)
        shape_case([&](const std::string &dir) {
            std::string path = put(dir, "bad.shp", c.text);
            // Clearing puts the next slot back to 0, so the loop below sees just the lines of this
            // load.
            message_ring_clear();
            EXPECT_EQ(shape_load(path.c_str()), nullptr) << c.what;
            int said = 0;
            for (int i = 0; i < g_message_next; i++)
                said += strstr(g_message_ring[i], c.message) && strstr(g_message_ring[i], path.c_str());
            // One line must hold both the reason and the path, and it must be said once.
            EXPECT_EQ(said, 1) << c.what;
        });
}
