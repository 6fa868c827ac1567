// Writes the seeds of the "edinfo" fuzz target when KV_EDINFO_SEEDS_DIR names a
// folder: our writer's own files for a few gradient sets. Skipped otherwise.
#include "tests/editor/editor_fixture.h"

#include <cstdlib>

TEST(EdinfoSeeds, WrittenByTheWriter)
{
    const char *out = getenv("KV_EDINFO_SEEDS_DIR");
    if (!out)
        GTEST_SKIP() << "KV_EDINFO_SEEDS_DIR not set";
    std::string dir = out;
    // A failed ASSERT inside the seed lambda returns from that lambda alone, so a file that can't
    // be opened fails the test but the next seed is still tried.
    in_child([&] {
        EditorFixture f;
        auto seed = [&](const char *name) {
            std::string path = dir + "/" + name;
            Stream *s = stream_open(path.c_str(), "wb");
            ASSERT_NE(s, nullptr) << path;
            edinfo_write(s);
            stream_close(s);
        };
        gradient_new();
        seed("one_flat");
        Gradient *g = gradient_selected();
        g->x1 = 40, g->z1 = 90;
        // Goes in at index 1 only after the old point there, moved to 30, has been copied to the
        // end, so the end point isn't lost.
        GradientPoint p = {20, 3};
        uint8_t curve = SEGMENT_CURVE;
        GradientPoint *points = (GradientPoint *)g->points.data;
        points[1].distance = 30;
        grow_array_append(&g->points, &points[1]);
        grow_array_append(&g->segment_types, &curve);
        ((GradientPoint *)g->points.data)[1] = p;
        ((uint8_t *)g->segment_types.data)[1] = SEGMENT_CURVE;
        gradient_new();
        Gradient *empty = gradient_selected();
        // Only the counts are cleared. The gradient made next becomes the selected one, so the
        // second seed is written while this empty one is not selected.
        empty->points.count = 0;
        empty->segment_types.count = 0;
        gradient_new();
        seed("curves_and_empty");
    });
}
