// The terrain brushes against the reference heights, Snap and the level grid.
#include "tests/editor/editor_fixture.h"

#include <cmath>

namespace {

// Height before the running stroke, as held in the editor's reference copy, not the live terrain.
// Indices clamp to the border: with 257 samples, ref(-5, 300) reads sample (0, 256).
float ref(int i, int j)
{
    int s = g_terrain->samples;
    i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
    j = j < 0 ? 0 : (j > s - 1 ? s - 1 : j);
    return g_editor.reference_heights[(size_t)j * s + i];
}

// The Smooth mean computed afresh, in double, over the clamped disc kernel.
double kernel_mean(int x, int z, int u)
{
    double sum = 0;
    int count = 0;
    // Rows stop at u - 1, so u = 1 leaves the single row j = 0 with h = 1, which is three samples.
    // For u = 4 the rows hold 9, 7 and 7, 7 and 7, 5 and 5 samples, 47 in all. Positions off the
    // field count too, with the border height, so the divisor depends on u alone.
    for (int j = -(u - 1); j <= u - 1; j++) {
        int h = (int)sqrtf((float)(u * u - j * j));
        for (int i = x - h; i <= x + h; i++) {
            sum += ref(i, z + j);
            count++;
        }
    }
    return sum / count;
}

}  // namespace

TEST(Brush, RaiseHeldStillBumpsOnceByTheAmount)
{
    in_child([] {
        EditorFixture f;
        // The amount is two to the power of this setting: 0 gives 1, 2 gives 4, -1 gives 1/2.
        g_ed_strength.value = 0; // F = 1
        f.pointer(100, 100);
        f.press();
        f.hold(1);
        EXPECT_FLOAT_EQ(f.h(100, 100), 1.0f);
        EXPECT_EQ(g_terrain->change_flags, 3);
        std::vector<float> once = f.heights();
        // Ticks 2 to 201 include six more applications (33, 65, ... 193). They must not pile up,
        // because the bump is added to the reference and not to the live height.
        f.hold(200);
        EXPECT_TRUE(f.heights() == once);
        // Release and press both offer a snapshot, so the raised ground becomes the new reference
        // and the second stroke builds on it, reaching 2.
        f.release();
        f.press();
        f.hold(1);
        EXPECT_FLOAT_EQ(f.h(100, 100), 2.0f);
        EXPECT_FLOAT_EQ(g_terrain->max_height, 2.0f);
    });
}

TEST(Brush, ActsOnTheFirstTickAndEvery32nd)
{
    in_child([] {
        EditorFixture f;
        g_ed_strength.value = 0;
        f.pointer(50, 100);
        f.press();
        int counter = g_terrain->change_counter;
        f.hold(1);
        EXPECT_EQ(g_terrain->change_counter, counter + 1);
        // Ticks 2 to 32 pass without an application; the next one, tick 33, acts. The counter
        // moves then even though a brush held still leaves the heights as they were.
        f.hold(31);
        EXPECT_EQ(g_terrain->change_counter, counter + 1);
        f.hold(1);
        EXPECT_EQ(g_terrain->change_counter, counter + 2);
    });
}

TEST(Brush, SecondPassInTheStrokeChangesNothing)
{
    in_child([] {
        EditorFixture f;
        g_ed_strength.value = 1;
        f.pointer(60, 100);
        f.press();
        f.hold(1);
        f.pointer(140, 100);
        f.hold(32); // the segment from 60 to 140 is swept
        // Sample 100 is 40 feet from both pointer positions and the radius is 8, so only the sweep
        // between them can have raised it.
        EXPECT_FLOAT_EQ(f.h(100, 100), 2.0f);
        // Both samples lie 3 feet off the swept line, so they must get the same share of the
        // falloff wherever they are along it.
        EXPECT_FLOAT_EQ(f.h(100, 103), f.h(80, 103));
        std::vector<float> swept = f.heights();
        // Still the same press: going back over swept ground must not add a second bump to it.
        f.pointer(60, 100);
        f.hold(32);
        f.pointer(100, 100);
        f.hold(32);
        EXPECT_TRUE(f.heights() == swept);
    });
}

TEST(Brush, FocusOneIsAFlatDiscAndFocusZeroFallsOff)
{
    in_child([] {
        EditorFixture f;
        g_ed_strength.value = 2; // F = 4
        g_ed_radius.value = 8;   // 8 feet at one foot per pixel
        g_ed_focus.value = 1;
        f.stroke(100, 100);
        // The square reaches 4 samples past the radius on each side, so ground outside the disc is
        // checked too. A sample exactly 8 feet away, such as (108, 100), is outside.
        for (int j = 88; j <= 112; j++)
            for (int i = 88; i <= 112; i++) {
                float d = sqrtf((float)((i - 100) * (i - 100) + (j - 100) * (j - 100)));
                ASSERT_EQ(f.h(i, j), d < 8 ? 4.0f : 0.0f) << i << "," << j;
            }
        g_ed_focus.value = 0;
        f.stroke(50, 50);
        EXPECT_FLOAT_EQ(f.h(50, 50), 4.0f);
        EXPECT_NEAR(f.h(54, 50), 4.0f * 0.5f, 1e-5); // q = 1/2: 2q^3 - 3q^2 + 1 = 1/2
        // The last step compares 57 with 58: at q = 7/8 the height is still about 0.17, and at the
        // radius it is 0.
        for (int i = 50; i < 58; i++)
            EXPECT_GT(f.h(i, 50), f.h(i + 1, 50)) << i;
        EXPECT_EQ(f.h(58, 50), 0.0f);
    });
}

TEST(Brush, SmoothWithStrengthBelowOneAveragesThreeSamples)
{
    in_child([] {
        EditorFixture f(2);
        g_editor.mode = MODE_SMOOTH;
        g_ed_strength.value = -1; // F = 1/2, U = 1
        g_ed_focus.value = 1;
        g_ed_radius.value = 4;
        f.stroke(100, 100);
        editor_undo();
        // There is no release before the checks: its snapshot would make the smoothed heights the
        // reference, and ref() would no longer give the values the mean was taken from.
        f.pointer(100, 100);
        f.press();
        f.hold(1);
        for (int j = 97; j <= 103; j++)
            for (int i = 97; i <= 103; i++) {
                if ((i - 100) * (i - 100) + (j - 100) * (j - 100) >= 16)
                    continue;
                float mean = (ref(i - 1, j) + ref(i, j) + ref(i + 1, j)) / 3;
                EXPECT_NEAR(f.h(i, j), mean, 1e-5) << i << "," << j;
            }
    });
}

TEST(Brush, SmoothRunningSumEqualsTheFullMean)
{
    struct Case {
        double strength;
        int u;
        int x, z;
    } cases[] = {{2, 4, 100, 100}, {5, 32, 120, 90}, {5, 32, 3, 2}, {3, 8, 255, 1}};
    // u must be two to the power of strength, as the brush derives it. The last two cases sit near
    // corners, so both the disc and the kernel reach past the border.
    for (const Case &c : cases) {
        in_child([&] {
            EditorFixture f(2);
            g_editor.mode = MODE_SMOOTH;
            g_ed_strength.value = c.strength;
            g_ed_focus.value = 1;
            g_ed_radius.value = 12;
            f.pointer(c.x, c.z);
            f.press();
            f.hold(1);
            int checked = 0;
            for (int j = c.z - 11; j <= c.z + 11; j++)
                for (int i = c.x - 11; i <= c.x + 11; i++) {
                    // f.h() does not clamp its indices as ref() does, so samples off the field
                    // have to be skipped here.
                    if (i < 0 || j < 0 || i > 256 || j > 256)
                        continue;
                    if ((i - c.x) * (i - c.x) + (j - c.z) * (j - c.z) >= 144)
                        continue;
                    float mean = (float)kernel_mean(i, j, c.u);
                    if (mean == ref(i, j))
                        continue;
                    ASSERT_NEAR(f.h(i, j), mean, 2e-5) << c.u << ": " << i << "," << j;
                    checked++;
                }
            // Keeps the test from passing with hardly anything compared. A whole disc of radius 12
            // has 437 samples; the corner cases have fewer.
            EXPECT_GT(checked, 100);
        });
    }
}

TEST(Brush, SmudgeHeldStillDoesNothingAndMovingDragsGround)
{
    in_child([] {
        EditorFixture f(2);
        g_editor.mode = MODE_SMUDGE;
        g_ed_strength.value = 3;
        f.pointer(100, 100);
        f.press();
        // press() has put the smudge anchor on the pointer, so the applications in the next 100
        // ticks have no movement to drag along.
        std::vector<float> before = f.heights();
        f.hold(100);
        EXPECT_TRUE(f.heights() == before);
        EXPECT_STREQ(g_editor.status_text, "OK");
        f.pointer(110, 100);
        f.hold(32);
        EXPECT_FALSE(f.heights() == before);
        // The anchor trails the pointer by one foot, on the side it came from.
        EXPECT_FLOAT_EQ(g_editor.smudge_x, 109.0f);
        EXPECT_FLOAT_EQ(g_editor.smudge_z, 100.0f);
    });
}

TEST(Brush, SubModesLimitTheDirection)
{
    in_child([] {
        EditorFixture f(2);
        std::vector<float> before = f.heights();
        g_editor.mode = MODE_LOWER;
        // The stroke lowers while the sub-mode lets heights only rise, so the two cancel out.
        g_ed_submode.index = SUBMODE_RAISE_ONLY;
        f.stroke(100, 100);
        EXPECT_TRUE(f.heights() == before);
        // "Lower Only" with Smooth only takes bumps down.
        g_editor.mode = MODE_SMOOTH;
        g_ed_submode.index = SUBMODE_LOWER_ONLY;
        g_ed_strength.value = 1;
        f.stroke(100, 100);
        int lowered = 0;
        // Runs over the whole field, not just the disc: no sample may rise. The count below shows
        // that the stroke did something, since untouched ground would pass this loop as well.
        for (size_t k = 0; k < before.size(); k++) {
            ASSERT_LE(g_terrain->heights[k], before[k]);
            lowered += g_terrain->heights[k] < before[k];
        }
        EXPECT_GT(lowered, 10);
    });
}

TEST(Snap, AtCellsOfOneSampleKeepsTheReference)
{
    in_child([] {
        EditorFixture f(2);
        g_ed_strength.value = 0;
        f.pointer(100, 100);
        f.press();
        f.hold(1); // raised, still pending
        g_editor.mode = MODE_SNAP;
        g_ed_strength.value = -5; // F below the spacing: c = 0
        // Reset by hand instead of through press(), whose snapshot would take the raised ground as
        // the reference and leave nothing to restore.
        g_editor.press_ticks = 0;
        f.hold(1);
        for (int j = 100; j <= 101; j++)
            for (int i = 100; i <= 101; i++)
                EXPECT_EQ(f.h(i, j), ref(i, j)) << i << "," << j;
        // The neighbour just outside the cell keeps its bump, so the snap wrote to the cell under
        // the pointer and not to the whole raised disc.
        EXPECT_GT(f.h(99, 100), ref(99, 100));
        EXPECT_EQ(g_editor.snapshot_pending, 1);
    });
}

TEST(Snap, FlattensTheCellOntoItsTwoTriangles)
{
    in_child([] {
        EditorFixture f(2);
        g_editor.mode = MODE_SNAP;
        g_ed_strength.value = 3; // F = 8: c = 3, cells of 8 samples
        f.pointer(100, 101);
        f.press();
        f.hold(1);
        // Cell (96..104)^2; cell column and row 12 have equal parity: the
        // diagonal runs from (96, 96) to (104, 104).
        EXPECT_EQ(f.h(96, 96), ref(96, 96));
        EXPECT_EQ(f.h(104, 104), ref(104, 104));
        EXPECT_NEAR(f.h(100, 96), (ref(96, 96) + ref(104, 96)) / 2, 1e-5);
        float h00 = ref(96, 96), h01 = ref(96, 104), h11 = ref(104, 104);
        // Within the cell (98, 102) is at 2/8 = 0.25 in x and 6/8 = 0.75 in z. As z is the larger,
        // the point lies in the triangle of h00, h01 and h11.
        EXPECT_NEAR(f.h(98, 102), h00 + 0.75f * (h01 - h00) + 0.25f * (h11 - h01), 1e-5);
        EXPECT_EQ(f.h(95, 100), ref(95, 100));
        // Held on, the result repeats.
        std::vector<float> once = f.heights();
        f.hold(16);
        EXPECT_TRUE(f.heights() == once);
        // The other parity: cell (104..112, 96..104) splits from (112, 96) to (104, 104).
        f.pointer(108, 100);
        // The press goes on, so ref() still gives the heights from before the first cell was
        // flattened.
        f.hold(16);
        float a = ref(104, 96), b = ref(112, 96), c = ref(104, 104);
        // Column 13 and row 12 differ in parity. The point is at 0.25, 0.25, on the (104, 96) side
        // of the diagonal, hence the corners a, b and c.
        EXPECT_NEAR(f.h(106, 98), a + 0.25f * (b - a) + 0.25f * (c - a), 1e-5);
    });
}

// Level 0 is the coarsest grid (cells of 2^n samples, two per side); a larger
// amount gives no coarser one.
TEST(Snap, HugeCellsStopAtLevelZero)
{
    in_child([] {
        EditorFixture f(2);
        g_editor.mode = MODE_SNAP;
        // Asks for cells of 2^20 samples. With n = 7 the coarsest are 128 wide, so the pointer's
        // cell runs from (0, 0) to (128, 128), and (129, 129) must stay as it was.
        g_ed_strength.value = 20;
        f.pointer(100, 100);
        f.press();
        f.hold(1);
        EXPECT_EQ(f.h(0, 0), ref(0, 0));
        EXPECT_EQ(f.h(128, 128), ref(128, 128));
        EXPECT_NEAR(f.h(64, 0), (ref(0, 0) + ref(128, 0)) / 2, 1e-5);
        EXPECT_EQ(f.h(129, 129), ref(129, 129));
    });
}

TEST(Brush, GradientPaintReachesTheProfileAfter32Applications)
{
    in_child([] {
        EditorFixture f;
        gradient_new();
        Gradient *g = gradient_selected();
        g->x0 = 100, g->z0 = 100, g->x1 = 150, g->z1 = 100;
        gradient_flatten();
        ((GradientPoint *)g->points.data)[1].height = 10;
        g_editor.mode = MODE_GRADIENT_LINEAR_PAINT;
        // F = 1/32, so each application brings the ground 1/32 of the way to the profile. At x =
        // 120, 20 of the 50 feet along, the profile is 10 * 20/50 = 4.
        g_ed_strength.value = -5;
        g_ed_focus.value = 1;
        g_ed_radius.value = 3;
        f.pointer(120, 100);
        g_editor.press_ticks = 0;
        // 961 ticks: applications fall on ticks 1, 33, ... 961, which makes 31.
        f.hold(31 * 32 + 1 - 32); // 31 applications
        EXPECT_FLOAT_EQ(f.h(120, 100), 4.0f * 31 / 32);
        f.hold(32);
        EXPECT_FLOAT_EQ(f.h(120, 100), 4.0f);
        EXPECT_FLOAT_EQ(f.h(121, 100), 4.2f);
        // Two more applications: once the profile is reached, painting on must not overshoot it.
        f.hold(64);
        EXPECT_FLOAT_EQ(f.h(120, 100), 4.0f);
    });
}

TEST(Brush, GradientModesWithoutAGradient)
{
    in_child([] {
        // The ramp makes the two results differ: without a gradient the profile counts as 0, so
        // adding changes nothing, while painting at F = 1 takes the ground from 50 down to 0.
        EditorFixture f(1);
        std::vector<float> before = f.heights();
        g_ed_strength.value = 0;
        g_ed_focus.value = 1;
        g_editor.mode = MODE_GRADIENT_RADIAL_ADD;
        f.stroke(100, 100);
        EXPECT_TRUE(f.heights() == before);
        g_editor.mode = MODE_GRADIENT_LINEAR_PAINT;
        f.stroke(100, 100);
        EXPECT_EQ(f.h(100, 100), 0.0f);
        EXPECT_EQ(f.h(103, 100), 0.0f);
    });
}

TEST(Brush, LockedTerrainStaysUnchanged)
{
    in_child([] {
        EditorFixture f(2);
        std::vector<float> before = f.heights();
        g_terrain->deform_lock = 1;
        for (int mode : {MODE_RAISE, MODE_SMOOTH, MODE_SNAP}) {
            g_editor.mode = mode;
            f.pointer(100, 100);
            f.press();
            f.hold(1);
            // The tick still marks a snapshot as pending, although the lock kept it from changing
            // a height.
            EXPECT_EQ(g_editor.snapshot_pending, 1) << mode;
            EXPECT_STREQ(g_editor.status_text, "Update needed!");
            f.release();
        }
        EXPECT_TRUE(f.heights() == before);
        EXPECT_EQ(g_terrain->change_flags, 0);
        g_terrain->deform_lock = 0;
    });
}

TEST(Brush, PointerOutsideTheFieldTouchesOnlyTheField)
{
    in_child([] {
        EditorFixture f;
        g_ed_radius.value = 64;
        g_ed_focus.value = 1;
        // The centre is off the field but only about 14 feet from sample (0, 0), well within the
        // radius of 64. From (400, 400) the nearest corner is over 200 feet away, and from (300,
        // 260) about 44.
        f.stroke(-10, -10);
        EXPECT_FLOAT_EQ(f.h(0, 0), 1.0f);
        f.stroke(400, 400);
        EXPECT_EQ(f.h(256, 256), 0.0f);
        f.stroke(300, 260);
        EXPECT_FLOAT_EQ(f.h(256, 256), 1.0f);
        // No height is checked after these far positions; what counts is that the ticks come back
        // without bringing down the child.
        f.stroke(-100000000, 50);
        g_editor.mode = MODE_SNAP;
        f.stroke(-100000000, 100000000);
    });
}

TEST(LevelGrid, FinestLevelInterpolatesTheReference)
{
    in_child([] {
        EditorFixture f(2);
        int n = g_terrain->log2_tiles;
        // At level n a cell is one sample wide, so whole coordinates hit samples exactly and both
        // functions must return the reference unchanged.
        EXPECT_EQ(reference_level_height(n, 10, 20), ref(10, 20));
        EXPECT_EQ(reference_level_height_at_sample(n, 10, 20), ref(10, 20));
        // Cell (10, 20): even parity, diagonal from (10, 20) to (11, 21).
        float h = reference_level_height(n, 10.5f, 20.25f);
        // The point is 0.5 across and 0.25 down the cell, so it lies in the triangle (10, 20),
        // (11, 20), (11, 21).
        EXPECT_NEAR(h, ref(10, 20) + 0.5f * (ref(11, 20) - ref(10, 20)) + 0.25f * (ref(11, 21) - ref(11, 20)), 1e-5);
        // Beyond the field the border samples are used.
        EXPECT_EQ(reference_level_height(n, -5, -5), ref(0, 0));
        EXPECT_EQ(reference_level_height(n, 300, 300), ref(256, 256));
    });
}
