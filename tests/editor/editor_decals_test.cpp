// Decals in the editor: picks, drags, stamps in each orientation, insertion
// levels, groups, selection and deletion. After every operation the decal
// index must equal one built afresh, and the selection must name distinct
// decals other than the current one.
#include "editor/editor_tools.h"
#include "terrain/decal_index.h"
#include "tests/editor/editor_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const float PI = 3.14159265f;

uint8_t g_image_a[16], g_image_b[16];

struct DecalFixture : EditorFixture {
    explicit DecalFixture(int heights = 0) : EditorFixture(heights)
    {
        EXPECT_TRUE(terrain_decals_init(g_terrain));
        g_ed_zoom.value = 2; // marker scale 1: pick radius 0.5, handles 4 feet out
        g_ed_level.index = LEVEL_OVER_CURRENT;
        g_ed_orientation.index = ORIENT_COPY;
        g_ed_hide_different.index = 0;
        g_ed_decal_spacing.value = 0.75;
        g_editor.selected_decal = -1;
        editor_random_seed(99);
    }
    ~DecalFixture() { terrain_decals_free(g_terrain); }
};

// Kind 'a' or 'b': two looks (texture and image).
int add(char kind, float x, float z, float angle = 0, float size = 4)
{
    Decal d = {};
    d.image = kind == 'a' ? g_image_a : g_image_b;
    d.texture = kind == 'a' ? 11 : 12;
    decal_set_geometry(&d, x, z, angle, size, 1);
    EXPECT_TRUE(grow_array_append(&g_terrain->decals, &d));
    int i = g_terrain->decals.count - 1;
    decal_index_insert(g_terrain, i);
    return i;
}

Decal *decal(int i)
{
    return (Decal *)g_terrain->decals.data + i;
}

int count()
{
    return g_terrain->decals.count;
}

std::vector<int> selection()
{
    const GrowArray *s = &g_editor.decal_selection;
    const int32_t *d = (const int32_t *)s->data;
    return d ? std::vector<int>(d, d + s->count) : std::vector<int>();
}

void select(std::vector<int> decals)
{
    g_editor.decal_selection.count = 0;
    for (int32_t i : decals)
        grow_array_append(&g_editor.decal_selection, &i);
}

typedef std::vector<std::vector<int32_t>> Cells;

Cells index_cells()
{
    Cells cells;
    for (auto &row : g_terrain->decal_index.cells)
        for (GrowArray &cell : row) {
            const int32_t *d = (const int32_t *)cell.data;
            cells.push_back(std::vector<int32_t>(d, d + cell.count));
        }
    return cells;
}

// The index against a fresh rebuild, and the selection's invariant.
void check(const char *what)
{
    const Cells kept = index_cells();
    decal_index_rebuild(g_terrain);
    EXPECT_EQ(kept, index_cells()) << what;
    std::vector<int> s = selection();
    for (int i : s) {
        EXPECT_NE(i, g_editor.selected_decal) << what;
        EXPECT_GE(i, 0) << what;
        EXPECT_LT(i, count()) << what;
    }
    std::sort(s.begin(), s.end());
    EXPECT_TRUE(std::adjacent_find(s.begin(), s.end()) == s.end()) << what;
    EXPECT_TRUE(g_editor.selected_decal >= -1 && g_editor.selected_decal < count()) << what;
}

}  // namespace

TEST(DecalTool, PressesKeepOrEmptyTheSelectionOrStampAtTheCursor)
{
    in_child([] {
        DecalFixture f;
        add('a', 50, 50);  // 0, handle at (50, 46)
        add('a', 60, 50);  // 1
        add('b', 80, 80);  // 2
        g_editor.selected_decal = 0;
        select({1});
        EXPECT_EQ(decal_pick(50.3f, 50), 1);
        EXPECT_EQ(g_editor.drag_kind, 1);
        EXPECT_EQ(selection(), (std::vector<int>{1}));
        check("press on the current decal");
        EXPECT_EQ(decal_pick(50, 46.2f), 1);
        EXPECT_EQ(g_editor.drag_kind, 2);
        EXPECT_EQ(selection(), (std::vector<int>{1}));

        // On empty ground: a copy of the current decal there, with its group.
        EXPECT_EQ(decal_pick(100, 120), 1);
        EXPECT_EQ(g_editor.drag_kind, 0);
        ASSERT_EQ(count(), 5);
        // Over Current: the copy goes above the run of look-alikes 0, 1.
        EXPECT_EQ(g_editor.selected_decal, 2);
        EXPECT_EQ(decal(2)->x, 100);
        EXPECT_EQ(decal(2)->z, 120);
        EXPECT_EQ(selection(), (std::vector<int>{3}));
        EXPECT_FLOAT_EQ(decal(3)->x, 110);
        EXPECT_FLOAT_EQ(decal(3)->z, 120);
        EXPECT_EQ(decal(4)->texture, 12u); // the other look moved up
        check("stamp on empty ground");

        // Exactly at the pick radius is not on it; another decal's press empties the group.
        // The new decal goes in at 4, its group's copy at 5, the other look at 6.
        EXPECT_EQ(decal_pick(80.5f, 80), 1);
        EXPECT_EQ(count(), 7);
        EXPECT_EQ(g_editor.selected_decal, 4);
        EXPECT_EQ(selection(), (std::vector<int>{5}));
        check("stamp beside a decal");
        EXPECT_EQ(decal_pick(80, 80), 1);
        EXPECT_EQ(g_editor.selected_decal, 6);
        EXPECT_TRUE(selection().empty());
        check("press on another decal");
    });
}

TEST(DecalTool, MoveAndTurnDragsCarryTheGroup)
{
    in_child([] {
        DecalFixture f;
        add('a', 50, 50);
        add('b', 54, 50, 0.5f);
        g_editor.selected_decal = 0;
        select({1});
        decal_pick(50, 50);
        g_terrain->change_flags = 0;
        EXPECT_EQ(decal_drag(50.0005f, 50), 0); // too small a step
        EXPECT_EQ(decal_drag(70, 90), 1);
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        EXPECT_EQ(decal(0)->x, 70);
        EXPECT_FLOAT_EQ(decal(1)->x, 74);
        EXPECT_FLOAT_EQ(decal(1)->z, 90);
        check("move");

        g_editor.drag_kind = 2;
        // The handle put under the cursor at -x: the angle becomes pi/2, and
        // the member 4 feet to +x swings with it to 4 feet towards -z.
        EXPECT_EQ(decal_drag(66, 90), 1);
        EXPECT_NEAR(decal(0)->angle, PI / 2, 1e-6);
        EXPECT_NEAR(decal(0)->sin_angle, 1, 1e-6);
        EXPECT_NEAR(decal(1)->x, 70, 1e-4);
        EXPECT_NEAR(decal(1)->z, 86, 1e-4);
        EXPECT_NEAR(decal(1)->angle, 0.5f + PI / 2, 1e-5);
        check("turn");
    });
}

TEST(DecalTool, StampOrientations)
{
    struct Case {
        int orientation, step;
        float cx, cz;
        float x, z, angle; // the new decal
    } cases[] = {
        {ORIENT_COPY, 0, 80, 50, 80, 50, 0.25f},
        {ORIENT_COPY, 1, 80, 50, 53, 50, 0.25f},             // one Spacing x size (3 feet) towards the cursor
        {ORIENT_FLOW, 0, 80, 50, 80, 50, -PI / 2},           // facing from the decal to the cursor
        {ORIENT_FLOW, 1, 50, 20, 50, 47, 0},
        // The front joint of the decal (angle 0.25) lies 1.5 feet along (-sin, -cos).
        {ORIENT_FLOW2, 1, 50, 20, 0, 0, 0}, // position and angle worked out below
        {ORIENT_FLOW2, 0, 50, 20, 0, 0, 0},
    };
    for (const Case &c : cases) {
        in_child([&] {
            DecalFixture f;
            add('a', 50, 50, 0.25f);
            g_editor.selected_decal = 0;
            g_ed_orientation.index = c.orientation;
            ASSERT_EQ(decal_stamp(c.cx, c.cz, c.step), 1);
            const Decal *n = decal(g_editor.selected_decal);
            if (c.orientation == ORIENT_FLOW2) {
                const float jx = 50 - 1.5f * sinf(0.25f), jz = 50 - 1.5f * cosf(0.25f);
                const float a = atan2f(-(c.cx - jx), -(c.cz - jz));
                EXPECT_NEAR(n->angle, a, 1e-5);
                // Stepping it starts at the joint, else it ends at the cursor.
                const float ex = c.step ? jx : c.cx, ez = c.step ? jz : c.cz;
                EXPECT_NEAR(c.step ? n->x + 1.5f * sinf(a) : n->x - 1.5f * sinf(a), ex, 1e-4);
                EXPECT_NEAR(c.step ? n->z + 1.5f * cosf(a) : n->z - 1.5f * cosf(a), ez, 1e-4);
            } else {
                EXPECT_NEAR(n->x, c.x, 1e-4) << c.orientation << " " << c.step;
                EXPECT_NEAR(n->z, c.z, 1e-4) << c.orientation << " " << c.step;
                EXPECT_NEAR(n->angle, c.angle, 1e-5) << c.orientation << " " << c.step;
            }
            EXPECT_NEAR(n->sin_angle, sinf(n->angle), 1e-6);
            EXPECT_EQ(n->size, 4);
            check("stamp");
        });
    }
}

TEST(DecalTool, RandomAndUphillAngles)
{
    in_child([] {
        DecalFixture f(1); // the ground rises along +x
        add('a', 50, 50);
        g_editor.selected_decal = 0;
        g_ed_orientation.index = ORIENT_UPHILL;
        decal_stamp(60, 60, 0);
        // Forward (-sin, -cos) points up the slope: +x.
        EXPECT_NEAR(decal(g_editor.selected_decal)->angle, -PI / 2, 1e-5);
        g_ed_orientation.index = ORIENT_RANDOM;
        std::vector<float> angles;
        for (int k = 0; k < 20; k++) {
            decal_stamp(60 + k, 70, 0);
            float a = decal(g_editor.selected_decal)->angle;
            EXPECT_GE(a, -PI - 1e-6);
            EXPECT_LE(a, PI + 1e-6);
            angles.push_back(a);
        }
        std::sort(angles.begin(), angles.end());
        EXPECT_TRUE(std::adjacent_find(angles.begin(), angles.end()) == angles.end());
        check("random stamps");
    });
    in_child([] {
        DecalFixture f; // flat: uphill has no direction, so it falls back to random
        add('a', 50, 50);
        g_editor.selected_decal = 0;
        g_ed_orientation.index = ORIENT_UPHILL;
        decal_stamp(60, 60, 0);
        decal_stamp(60, 70, 0);
        EXPECT_NE(decal(1)->angle, decal(2)->angle);
    });
}

TEST(DecalTool, InsertionIndexFollowsTheLevel)
{
    in_child([] {
        DecalFixture f;
        for (char k : std::string("aabaaab"))
            add(k, 10.0f * (float)count() + 10, 100);
        struct Case {
            int level, decal, want;
        } cases[] = {
            {LEVEL_TOP, 5, 7},           {LEVEL_BOTTOM, 5, 0},        {LEVEL_UNDER_CURRENT, 5, 3},
            {LEVEL_UNDER_CURRENT, 1, 0}, {LEVEL_UNDER_CURRENT, 2, 2}, {LEVEL_OVER_CURRENT, 3, 6},
            {LEVEL_OVER_CURRENT, 6, 7},  {LEVEL_OVER_CURRENT, 2, 3},
        };
        for (const Case &c : cases) {
            g_ed_level.index = c.level;
            EXPECT_EQ(decal_insert_index(c.decal), c.want) << c.level << " " << c.decal;
        }
        // A stamp under the current decal 5 goes in at 3; the selection entries move up.
        g_ed_level.index = LEVEL_UNDER_CURRENT;
        g_editor.selected_decal = 5;
        ASSERT_EQ(decal_stamp(200, 200, 0), 1);
        EXPECT_EQ(g_editor.selected_decal, 3);
        EXPECT_EQ(decal(3)->x, 200);
        EXPECT_EQ(decal(6)->x, 60); // the old current decal, one up
        check("stamp under the current decal");

        // With a group each copy goes under its own run, every stored index kept right.
        select({2, 5});
        const unsigned textures[2] = {decal(2)->texture, decal(5)->texture};
        ASSERT_EQ(decal_stamp(150, 150, 0), 1);
        EXPECT_EQ(count(), 11);
        ASSERT_EQ(selection().size(), 2u);
        EXPECT_EQ(decal(selection()[0])->texture, textures[0]);
        EXPECT_EQ(decal(selection()[1])->texture, textures[1]);
        EXPECT_EQ(decal(g_editor.selected_decal)->x, 150);
        check("group stamp under the current decal");
    });
}

TEST(DecalTool, SelectNearTogglesAndNeverTakesTheCurrentDecal)
{
    in_child([] {
        DecalFixture f;
        add('a', 50, 50);
        add('a', 51, 50);
        add('b', 60, 50);     // handle at (60, 46)
        add('a', 100, 100);
        g_editor.selected_decal = 0;
        decal_select_near(50, 50, 1, 2);
        EXPECT_EQ(selection(), (std::vector<int>{1}));
        decal_select_near(60, 46.3f, 1, 0); // by its handle
        EXPECT_EQ(selection(), (std::vector<int>{1, 2}));
        decal_select_near(51, 50, 1, 0); // toggled off again
        EXPECT_EQ(selection(), (std::vector<int>{2}));
        decal_select_near(55, 50, 0, 10); // 'M': adds, never removes
        EXPECT_EQ(selection(), (std::vector<int>{2, 1}));
        check("select");
    });
}

TEST(DecalTool, DeletingTheCurrentDecalPassesToTheHighestLookAlike)
{
    in_child([] {
        DecalFixture f;
        add('a', 50, 50);   // 0
        add('b', 70, 50);   // 1
        add('a', 90, 50);   // 2
        add('a', 50, 51);   // 3 (near 0)
        add('b', 120, 50);  // 4
        g_editor.selected_decal = 2;
        select({0, 4});
        // A non-current decal: indices above it come down.
        EXPECT_EQ(decal_delete_near(70, 50, 0), 1);
        EXPECT_EQ(count(), 4);
        EXPECT_EQ(g_editor.selected_decal, 1);
        EXPECT_EQ(selection(), (std::vector<int>{0, 3}));
        check("delete another decal");

        EXPECT_EQ(decal_delete_near(90, 50, 0), 1);
        EXPECT_EQ(g_editor.selected_decal, 1); // 'a' at (50, 51), now index 1
        EXPECT_EQ(decal(1)->z, 51);
        EXPECT_TRUE(selection().empty());
        check("delete the current decal");

        // 'X' with a radius takes both near ones.
        EXPECT_EQ(decal_delete_near(50, 50, 3), 1);
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(g_editor.selected_decal, -1); // no 'a' left
        check("delete near with a radius");
        EXPECT_EQ(decal_delete_near(0, 0, 0), 0);
    });
}

TEST(DecalTool, GroupScaleKeysAndHideDifferent)
{
    in_child([] {
        DecalFixture f;
        add('a', 50, 50);
        add('b', 66, 50);
        add('a', 50, 34);
        g_terrain->change_flags = 0;
        EXPECT_EQ(decal_group_scale(0.9375f), 0); // no current decal: the flags only
        EXPECT_EQ(g_terrain->change_flags, TERRAIN_CHANGED | TERRAIN_UNSAVED);
        g_editor.selected_decal = 0;
        select({1, 2});
        EXPECT_EQ(decal_group_scale(0.9375f), 1);
        EXPECT_FLOAT_EQ(decal(1)->x, 65);
        EXPECT_FLOAT_EQ(decal(2)->z, 35);
        EXPECT_EQ(decal_group_scale(1.0666667f), 1);
        EXPECT_NEAR(decal(1)->x, 66, 1e-4);
        EXPECT_EQ(decal(1)->size, 4); // sizes stay
        check("scale");

        g_ed_hide_different.index = 1;
        g_editor.decal_selection.count = 0;
        decal_select_near(58, 42, 0, 20);
        EXPECT_EQ(selection(), (std::vector<int>{2})); // the 'b' decal is hidden
        EXPECT_EQ(decal_delete_near(66, 50, 0), 0);
        g_editor.selected_decal = -1;
        g_editor.decal_selection.count = 0;
        // No current decal: nothing can be picked, selected or deleted.
        EXPECT_EQ(decal_pick(50, 50), 0);
        EXPECT_EQ(decal_select_near(50, 50, 0, 30), 0);
        EXPECT_EQ(decal_delete_near(50, 50, 30), 0);
        EXPECT_EQ(count(), 3);
        check("hidden");
        g_ed_hide_different.index = 0;
    });
}

TEST(DecalTool, PaintingDragLaysATrailSpacingTimesSizeApart)
{
    in_child([] {
        DecalFixture f;
        add('a', 20, 100);
        g_editor.selected_decal = 0;
        g_ed_orientation.index = ORIENT_FLOW;
        g_ed_level.index = LEVEL_TOP;
        g_editor.drag_kind = 0;
        for (float x = 20.25f; x <= 40; x += 0.25f)
            decal_drag(x, 100);
        // Spacing 0.75 x size 4: a new decal once the cursor is more than 3 feet on.
        std::vector<float> xs;
        for (int i = 0; i < count(); i++)
            xs.push_back(decal(i)->x);
        EXPECT_EQ(xs, (std::vector<float>{20, 23.25f, 26.5f, 29.75f, 33, 36.25f, 39.5f}));
        check("trail");
    });
}

TEST(DecalTool, WithoutDecalsNothingHappens)
{
    in_child([] {
        EditorFixture f;
        terrain_decals_free(g_terrain);
        g_editor.selected_decal = 0;
        EXPECT_EQ(decal_pick(10, 10), 0);
        EXPECT_EQ(decal_drag(10, 10), 0);
        EXPECT_EQ(decal_stamp(10, 10, 1), 0);
        EXPECT_EQ(decal_select_near(10, 10, 1, 5), 0);
        EXPECT_EQ(decal_delete_near(10, 10, 5), 0);
        EXPECT_EQ(decal_group_scale(0.9375f), 0);
        EXPECT_EQ(g_terrain->decals.count, 0);
    });
}
