// Billboards and statues: colour prefixes, placement on the terrain, the
// savers and readers, texture variants and the statue grid.
#include "files/shape.h"
#include "track/billboard.h"
#include "track/statue.h"
#include "render/render_settings.h"

#include "tests/track/track_fixture.h"

#include <cmath>

// Drives billboards and statues through the global arrays that hold them, with a small fixture
// track supplying the files and a ramp for terrain. The add calls append an entry seated on the
// ground and return its index, which the tests use to look the entry up. A first-file marker
// splits each array: the savers write only entries from the marker on, and the readers append what
// they parse, so a saved text can be read back and compared field by field. The statue grid is
// derived from the statue array, so it is rebuilt after the adds.
TEST(Billboard, ColourPrefixes)
{
    // A colour counts only as a hash, six hex digits in either case and a closing hash. Otherwise
    // the billboard stays white and the whole string, hash included, fails to give a texture, as
    // with #ff80g0# (bad digit) or #ff8000@ (no closing hash).
    in_child([] {
        TrackFixture f;
        f.put_ppm("tex.ppm");
        struct Case {
            const char *name;
            uint8_t r, g, b;
            bool textured;
        } cases[] = {
            {"#ff8000#@tex.ppm", 255, 128, 0, true}, {"#FF8000#@tex.ppm", 255, 128, 0, true},
            {"#ff80g0#@tex.ppm", 255, 255, 255, false}, {"#ff8000@tex.ppm", 255, 255, 255, false},
            {"#ff80#", 255, 255, 255, false},          {"@tex.ppm", 255, 255, 255, true},
            {"#000000#", 0, 0, 0, false},
        };
        for (const Case &c : cases) {
            int i = billboard_add(10, 2, 20, 3, 4, c.name);
            const Billboard *b = (const Billboard *)grow_array_at(&g_billboards, i);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->color[0], c.r) << c.name;
            EXPECT_EQ(b->color[1], c.g) << c.name;
            EXPECT_EQ(b->color[2], c.b) << c.name;
            EXPECT_EQ(b->color[3], 255) << c.name;
            EXPECT_EQ(b->texture != 0, c.textured) << c.name;
        }
        // A null name still adds a billboard, just without a texture. The ramp is 5 ft high at x =
        // 10, so an offset of 2 puts it at 7.
        int i = billboard_add(10, 2, 20, 3, 4, nullptr);
        const Billboard *b = (const Billboard *)grow_array_at(&g_billboards, i);
        EXPECT_EQ(b->texture, 0u);
        EXPECT_FLOAT_EQ(b->y, terrain_height(g_terrain, 10, 20) + 2);
        EXPECT_FLOAT_EQ(b->y, 7.0f);
        // The order array holds two entries for each billboard, untextured ones included, so the
        // two arrays must grow together.
        EXPECT_EQ(g_billboard_order.count, 2 * g_billboards.count);
        EXPECT_EQ(i, g_billboards.count - 1);
    });
}

TEST(Billboard, SaveWritesPrefixesAndReadsBack)
{
    in_child([] {
        TrackFixture f;
        f.put_ppm("trk/a.ppm");
        billboard_add(0, 0, 0, 1, 1, "@trk/a.ppm"); // before the file's billboards: not saved
        // The marker is the index of the first billboard that belongs to the file; with one
        // already added it becomes 1, and the saver leaves index 0 out.
        g_first_file_billboard = g_billboards.count;
        billboard_add(1.5f, 2, 3, 4, 5, "@trk/a.ppm");
        // One step off white in blue is enough to need a colour prefix; pure white is written
        // without one.
        billboard_add(6, 0.25f, 7, 8, 9, "#fffffe#@trk/a.ppm");
        billboard_add(6, 0, 7, 8, 9, "#123456#@trk/missing.ppm"); // no texture: skipped
        billboard_add(6, 0, 7, 8, 9, nullptr);
        ((Billboard *)grow_array_at(&g_billboards, 1))->color[3] = 7;
        ASSERT_EQ(billboards_save(), 1);
        std::string text = f.read("trk/billboards");
        // The first line carries no prefix although that billboard's alpha was set to 7: alpha
        // neither reaches the text nor counts as a colour.
        EXPECT_EQ(text, "[1.500000 2.000000 3.000000] 4.000000 5.000000 @trk/a.ppm\n"
                        "[6.000000 0.250000 7.000000] 8.000000 9.000000 #fffffe#@trk/a.ppm\n");
        // Copied by value, because the arrays are freed before the text is read back and pointers
        // into them would go stale.
        std::vector<Billboard> saved;
        for (int i = 1; i <= 2; i++)
            saved.push_back(*(Billboard *)grow_array_at(&g_billboards, i));
        // Emptying both arrays and the marker makes the billboards read back start at index 0,
        // which lines them up with the saved copies.
        grow_array_free(&g_billboards);
        grow_array_free(&g_billboard_order);
        g_first_file_billboard = 0;
        read_text(text, billboards_read);
        ASSERT_EQ(g_billboards.count, 2);
        for (int i = 0; i < 2; i++) {
            const Billboard *b = (const Billboard *)grow_array_at(&g_billboards, i);
            EXPECT_FLOAT_EQ(b->x, saved[i].x);
            EXPECT_FLOAT_EQ(b->y, saved[i].y);
            EXPECT_FLOAT_EQ(b->z, saved[i].z);
            EXPECT_FLOAT_EQ(b->width, saved[i].width);
            EXPECT_FLOAT_EQ(b->height, saved[i].height);
            EXPECT_FLOAT_EQ(b->height_offset, saved[i].height_offset);
            EXPECT_EQ(b->texture, saved[i].texture);
            // Only red, green and blue are compared, since the first copy has the alpha of 7 that
            // the file does not keep.
            EXPECT_EQ(memcmp(b->color, saved[i].color, 3), 0);
        }
    });
}

TEST(Billboard, ReaderStopsAtTheFirstBadRecord)
{
    in_child([] {
        TrackFixture f;
        // The x where a height belongs ends the reading, so the valid third record is not added
        // either and the count stays at 1.
        read_text("[1 2 3] 4 5 a.ppm\n[1 2 3] 4 x b.ppm\n[1 2 3] 4 5 c.ppm\n", billboards_read);
        EXPECT_EQ(g_billboards.count, 1);
        // Reading appends to what is there, so a record cut off before its name must leave the
        // count at 1 rather than add a partial billboard.
        read_text("[1 2 3] 4 5", billboards_read);
        EXPECT_EQ(g_billboards.count, 1);
        // A statue record needs all three names after its angle; the second has two and is
        // dropped, while the word null is accepted as a name.
        read_text("[1 2 3] 0 null null null\n[1 2 3] 0 null null\n", statues_read);
        EXPECT_EQ(g_statues.count, 1);
        read_text("[1 2 3 0 null null null\n", statues_read);
        EXPECT_EQ(g_statues.count, 1);
        statues_free();
    });
}

TEST(Statue, FacingAngleAndOrientation)
{
    in_child([] {
        TrackFixture f;
        // The two angles fall on either side of a switch: 3.25 makes a facing statue, with 2 to
        // the power 3.25 (about 9.5) in facing and an upright identity orientation, while 3.2 is a
        // plain angle and follows the slope.
        int a = statue_add(10, 1, 10, 3.25f, nullptr, nullptr, nullptr);
        int b = statue_add(10, 1, 10, 3.2f, nullptr, nullptr, nullptr);
        const Statue *s = (const Statue *)grow_array_at(&g_statues, a);
        EXPECT_FLOAT_EQ(s->facing, powf(2, 3.25f));
        for (int k = 0; k < 9; k++)
            EXPECT_FLOAT_EQ(s->orientation[k], k % 4 == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(s->y, 6.0f);
        EXPECT_EQ(s->update_tick, 0);
        const Statue *t = (const Statue *)grow_array_at(&g_statues, b);
        EXPECT_EQ(t->facing, 0.0f);
        // On the ramp the up axis leans against the slope.
        EXPECT_LT(t->orientation[1], 0.0f);
        EXPECT_EQ(b, 1);
    });
}

TEST(Statue, NamesModelsShapesAndMaps)
{
    // The maps are looked up while a statue is added, so g_use_shaders must be set before the
    // call; statue d, added after it is cleared, gets its texture but no maps.
    in_child([] {
        TrackFixture f;
        f.put_model("trk/rock.vm");
        f.put_ppm("trk/rock.ppm");
        f.put_ppm("trk/rock_norm.png");
        f.put_ppm("trk/rock_spec.ppm");
        f.put_ppm("trk/wall-repeat.png");
        f.put_ppm("trk/wall_norm-repeat.seq");
        f.put(std::string("trk/rock.shp"), "1 0 0 0 2 1 1 1");
        g_use_shaders = 1;
        int a = statue_add(5, 0, 5, 0, "@trk/rock.vm", "@trk/rock.ppm", "@trk/rock.shp");
        int b = statue_add(5, 0, 5, 0, nullptr, "@trk/rock.ppm", "@trk/rock.shp");
        int c = statue_add(5, 0, 5, 0, "@trk/rock.vm", "@trk/wall-repeat.png", "@trk/none.shp");
        g_use_shaders = 0;
        int d = statue_add(5, 0, 5, 0, "@trk/rock.vm", "@trk/rock.ppm", nullptr);
        const Statue *s = (const Statue *)grow_array_at(&g_statues, a);
        ASSERT_NE(s->model, nullptr);
        EXPECT_STREQ(texture_name(s->texture), "@trk/rock.ppm");
        EXPECT_STREQ(texture_name(s->normal_map), "@trk/rock_norm.png");
        EXPECT_STREQ(texture_name(s->specular_map), "@trk/rock_spec.ppm");
        ASSERT_NE(s->shape, nullptr);
        EXPECT_NE(s->shape->source, nullptr);
        const Statue *t = (const Statue *)grow_array_at(&g_statues, b);
        EXPECT_EQ(t->model, nullptr);
        // Without a model the texture name is ignored, though the file exists; the shape is still
        // loaded.
        EXPECT_EQ(t->texture, 0u);
        EXPECT_EQ(t->normal_map, 0u);
        EXPECT_NE(t->shape, nullptr);
        // Two statues naming the same shape file get separate shape objects.
        EXPECT_NE(t->shape, s->shape);
        const Statue *u = (const Statue *)grow_array_at(&g_statues, c);
        // The _norm part goes in front of -repeat, not at the end of the name, and the map may
        // have another extension than its texture.
        EXPECT_STREQ(texture_name(u->normal_map), "@trk/wall_norm-repeat.seq");
        // The specular map falls back to the one beside the model.
        EXPECT_STREQ(texture_name(u->specular_map), "@trk/rock_spec.ppm");
        EXPECT_EQ(u->shape, nullptr);
        EXPECT_EQ(messages_with("Warning: missing shape file @trk/none.shp"), 1);
        const Statue *v = (const Statue *)grow_array_at(&g_statues, d);
        EXPECT_NE(v->texture, 0u);
        EXPECT_EQ(v->normal_map, 0u);
        EXPECT_EQ(v->specular_map, 0u);
        statues_free();
    });
}

TEST(Statue, TextureVariants)
{
    in_child([] {
        TrackFixture f;
        f.put_ppm("a_norm.ppm");
        // The ending given second is cut from the name and replaced by the third argument, so
        // @a.png becomes @a_norm.ppm. A name without that ending, a variant with no file, or a
        // name shorter than the ending gives 0.
        EXPECT_NE(texture_variant_load("@a.png", ".png", "_norm.ppm"), 0u);
        EXPECT_EQ(texture_variant_load("@a.png", ".ppm", "_norm.ppm"), 0u);
        EXPECT_EQ(texture_variant_load("@a.png", ".png", "_spec.ppm"), 0u);
        EXPECT_EQ(texture_variant_load(".png", "x.png", "_norm.ppm"), 0u);
    });
}

TEST(Statue, SaveWritesTheFileStatuesAndReadsBack)
{
    in_child([] {
        TrackFixture f;
        f.put_model("trk/rock.vm");
        f.put_ppm("trk/rock.ppm");
        f.put("trk/rock.shp", "1 0 0 0 2 1 1 1");
        statue_add(1, 1, 1, 0, nullptr, nullptr, "@trk/rock.shp"); // a starting gate: not in the file
        // Statue 0 comes before the marker, so the text starts with the statue at index 1.
        g_first_file_statue = g_statues.count;
        statue_add(10, 0.5f, 20, 1.25f, "@trk/rock.vm", "@trk/rock.ppm", "@trk/rock.shp");
        statue_add(30, 0, 40, 3.5f, nullptr, nullptr, "@trk/rock.shp");
        statue_add(50, 2, 60, -1, "@trk/rock.vm", nullptr, nullptr);
        ASSERT_EQ(statues_save(), 1);
        std::string text = f.read("trk/statues");
        EXPECT_EQ(text, "[10.000000 0.500000 20.000000] 1.250000 @trk/rock.vm @trk/rock.ppm @trk/rock.shp\n"
                        "[30.000000 0.000000 40.000000] 3.500000 null null @trk/rock.shp\n"
                        "[50.000000 2.000000 60.000000] -1.000000 @trk/rock.vm null null\n");
        std::vector<Statue> saved;
        for (int i = 1; i < g_statues.count; i++)
            saved.push_back(*(Statue *)grow_array_at(&g_statues, i));
        // The old statues are kept, so the three read back sit at indices 4 to 6 and are compared
        // with the copies of 1 to 3.
        int before = g_statues.count;
        read_text(text, statues_read);
        ASSERT_EQ(g_statues.count, before + 3);
        for (int i = 0; i < 3; i++) {
            const Statue *s = (const Statue *)grow_array_at(&g_statues, before + i);
            EXPECT_FLOAT_EQ(s->x, saved[i].x);
            EXPECT_FLOAT_EQ(s->y, saved[i].y);
            EXPECT_FLOAT_EQ(s->angle, saved[i].angle);
            EXPECT_FLOAT_EQ(s->facing, saved[i].facing);
            // The same name gives the same model and texture again, so these compare directly;
            // shapes are made per statue, so only their presence can be compared.
            EXPECT_EQ(s->model, saved[i].model);
            EXPECT_EQ(s->texture, saved[i].texture);
            EXPECT_EQ(s->shape != nullptr, saved[i].shape != nullptr);
            for (int k = 0; k < 9; k++)
                EXPECT_FLOAT_EQ(s->orientation[k], saved[i].orientation[k]);
        }
        statues_free();
    });
}

TEST(Statue, ResetSeatsOnTheChangedTerrain)
{
    in_child([] {
        TrackFixture f;
        int i = statue_add(20, 1, 20, 0.5f, nullptr, nullptr, nullptr);
        Statue *s = (Statue *)grow_array_at(&g_statues, i);
        // The ramp is 10 ft high at x = 20, plus the offset of 1. On ground flattened to 3 the
        // same offset gives 4, and the up axis becomes vertical.
        EXPECT_FLOAT_EQ(s->y, 11);
        for (int k = 0; k < g_terrain->samples * g_terrain->samples; k++)
            g_terrain->heights[k] = 3;
        statue_reseat(s);
        EXPECT_FLOAT_EQ(s->y, 4);
        EXPECT_NEAR(s->orientation[4], 1.0f, 1e-6);
        statues_free();
    });
}

TEST(StatueGrid, CellsAndRebuild)
{
    in_child([] {
        TrackFixture f;
        float e = g_terrain->extent;
        struct Case {
            float v;
            // The eight cells each way share the middle three quarters of the field: at 256 ft
            // they start at 32 and are 24 ft wide, so 56 falls in cell 1 and 128 in cell 4. Values
            // outside clamp to the end cells, and NAN must give 0, not a wild index.
            int cell;
        } cases[] = {{0, 0}, {e / 8, 0}, {e / 8 + 3 * e / 32, 1}, {e / 2, 4}, {7 * e / 8 - 0.01f, 7},
                     {e, 7}, {-100, 0}, {1e9f, 7}, {NAN, 0}};
        for (const Case &c : cases)
            EXPECT_EQ(statue_grid_cell(c.v, e), c.cell) << c.v;
        f.put("small.shp", "1 0 0 0 1 1 1 1");
        f.put("wide.shp", "1 0 0 0 20 1 1 1");
        statue_add(0, 0, 0, 0, nullptr, nullptr, "@small.shp");             // 0: cell (0, 0)
        // The row comes from z and the column from x: z = 140 lies in row 4, and x at the far edge
        // clamps to column 7.
        statue_add(e, 0, e / 2 + 12, 0, nullptr, nullptr, "@small.shp");    // 1: row 4, column 7
        statue_add(e / 2, 0, e / 2, 0, nullptr, nullptr, nullptr);           // 2: no shape, no cell
        statue_add(e / 2, 0, e / 2, 0, nullptr, nullptr, "@wide.shp");      // 3: a 3 x 3 block
        statue_grid_rebuild();
        EXPECT_EQ(g_statue_grid[0][0].count, 1);
        EXPECT_EQ(g_statue_grid[4][7].count, 1);
        EXPECT_EQ(*(int32_t *)grow_array_at(&g_statue_grid[4][7], 0), 1);
        int cells_with_3 = 0, total = 0;
        for (auto &row : g_statue_grid)
            for (GrowArray &cell : row) {
                total += cell.count;
                for (int k = 0; k < cell.count; k++) {
                    int32_t n = *(int32_t *)grow_array_at(&cell, k);
                    EXPECT_NE(n, 2);
                    if (n == 3)
                        cells_with_3++;
                    if (k > 0) {
                        // Strictly rising indices also mean that no statue is listed twice in a
                        // cell.
                        EXPECT_LT(*(int32_t *)grow_array_at(&cell, k - 1), n);
                    }
                }
            }
        // 20 ft either side of the middle of a 256 ft field: cells 3 and 4 each way.
        EXPECT_EQ(cells_with_3, 4);
        // One cell each for statues 0 and 1, plus the four of statue 3, whose span of 108 to 148
        // ft touches cells 3 and 4 in both directions.
        EXPECT_EQ(total, 6);
        // A rebuild has to empty the cells first; otherwise this second one would bring the total
        // to 12.
        statue_grid_rebuild();
        int again = 0;
        for (auto &row : g_statue_grid)
            for (GrowArray &cell : row)
                again += cell.count;
        EXPECT_EQ(again, total);
        statues_free();
        EXPECT_EQ(g_statues.count, 0);
        // Freeing the statues must release the cells too, as they hold indices into the array that
        // is now empty.
        EXPECT_EQ(g_statue_grid[0][0].data, nullptr);
    });
}
