// The model cache over a search folder of its own: lookups, generations and
// collection, and the detail variants found in the file index.
#include "files/services.h"
#include "render/model.h"

#include "tests/render/model_test_util.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

std::string grid_file(int cells)
{
    return vm_text(1, 0, {vm_grid(cells, cells, 1, 1)});
}

std::string gzip_bytes(const std::string &bytes, const std::string &path)
{
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, bytes.data(), (unsigned)bytes.size());
    gzclose(file);
    return file_read_all(path);
}

std::vector<std::string> lod_names(const Model *model)
{
    std::vector<std::string> names;
    for (const Model *m = model->next_lod; m; m = m->next_lod)
        names.push_back(m->name);
    return names;
}

} // namespace

TEST(ModelCache, OneCopyPerNameAndCaseMismatchWarns)
{
    in_child([] {
        ModelGlobals globals;
        ModelFolder folder;
        folder.put("Gate.vm", grid_file(1));
        Model *model = model_load("@Gate.vm");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(fake_model_backend().compiled.size(), 1u);
        EXPECT_EQ(model_load("@Gate.vm"), model);
        EXPECT_EQ(messages_with("case mismatch"), 0);
        EXPECT_EQ(model_load("@gate.VM"), model);
        EXPECT_EQ(messages_with("Warning: case mismatch on '@gate.VM'"), 1);
        EXPECT_EQ(fake_model_backend().compiled.size(), 1u);
        EXPECT_EQ(g_models.count, 1);
        // A missing file is none, silently, and is not remembered.
        EXPECT_EQ(model_load("@missing.vm"), nullptr);
        EXPECT_EQ(g_models.count, 1);
        EXPECT_EQ(messages_with("missing"), 0);
    });
}

TEST(ModelCache, RequestsRestampAndCollectionFreesTheStale)
{
    in_child([] {
        ModelGlobals globals;
        ModelFolder folder;
        for (const char *name : {"a.vm", "b.vm", "c.vm", "d.vm"})
            folder.put(name, grid_file(1));
        g_model_generation = 0;
        Model *a = model_load("@a.vm"); // start-up model, asked for again below
        Model *b = model_load("@b.vm"); // start-up model, never asked for again
        g_model_generation = 1;
        Model *c = model_load("@c.vm");
        EXPECT_EQ(model_load("@a.vm"), a);
        EXPECT_EQ(a->generation, 1);
        EXPECT_EQ(b->generation, 0);
        g_model_generation = 2;
        Model *d = model_load("@d.vm");
        g_debug_level = 1;
        model_collect();
        g_debug_level = 0;
        // a and c were last asked for in generation 1: gone. b is still generation 0.
        ASSERT_EQ(g_models.count, 2);
        EXPECT_EQ(*(Model **)grow_array_at(&g_models, 0), b);
        EXPECT_EQ(*(Model **)grow_array_at(&g_models, 1), d);
        EXPECT_EQ(messages_with("deleting model @a.vm"), 1);
        EXPECT_EQ(messages_with("deleting model @c.vm"), 1);
        EXPECT_EQ(fake_model_backend().destroyed.size(), 2u);
        (void)c;
        // Asking again moves a generation-0 model into the current generation,
        // where the next track change frees it.
        EXPECT_EQ(model_load("@b.vm"), b);
        EXPECT_EQ(b->generation, 2);
        g_model_generation = 3;
        model_collect();
        EXPECT_EQ(g_models.count, 0);
        // Collected models load afresh.
        Model *again = model_load("@a.vm");
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->generation, 3);
    });
}

TEST(ModelCache, DetailVariantsFromTheFileIndex)
{
    in_child([] {
        ModelGlobals globals;
        ModelFolder folder;
        folder.put("statues/tree.vm", grid_file(4));
        folder.put("statues/tree_lod3.vm.gz", gzip_bytes(grid_file(1), folder.dir / "z.gz"));
        folder.put("statues/tree_lod1.vm", grid_file(2));
        folder.put("statues/tree_lod.vm", grid_file(1));     // no number: no variant
        folder.put("statues/tree_lodx.vm", grid_file(1));    // likewise
        folder.put("statues/tree_lodinf.vm", grid_file(1));  // not a number either
        folder.put("statues/treetop_lod1.vm", grid_file(1)); // another model's
        folder.put("statues/tree_lod2.vm", "not a mesh");    // unreadable: skipped
        // Both stored forms of one variant: loaded once.
        folder.put("statues/bush.vm", grid_file(2));
        folder.put("statues/bush_lod1.vm", grid_file(1));
        folder.put("statues/bush_lod1.vm.gz", gzip_bytes(grid_file(1), folder.dir / "y.gz"));
        g_model_generation = 4;
        Model *tree = model_load("@statues/tree.vm");
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->lod_distance, 0);
        std::vector<std::string> names = lod_names(tree);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "@statues/tree_lod1.vm");
        EXPECT_EQ(names[1], "@statues/tree_lod3.vm");
        EXPECT_EQ(tree->next_lod->lod_distance, 2);
        EXPECT_EQ(tree->next_lod->next_lod->lod_distance, 8);
        EXPECT_EQ(tree->next_lod->vertex_count, 9);
        EXPECT_EQ(tree->next_lod->next_lod->vertex_count, 4);
        // Variants are not cache entries of their own.
        EXPECT_EQ(g_models.count, 1);
        Model *bush = model_load("@statues/bush.vm");
        ASSERT_NE(bush, nullptr);
        EXPECT_EQ(lod_names(bush).size(), 1u);
        // Names without "@" or without a '.' get no variants.
        folder.put("plain_lod1", grid_file(1));
        folder.put("plain", grid_file(1));
        Model *plain = model_load("@plain");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->next_lod, nullptr);
        // Collection frees the variants with their model.
        size_t lists = fake_model_backend().compiled.size();
        g_model_generation = 5;
        model_collect();
        EXPECT_EQ(g_models.count, 0);
        EXPECT_EQ(fake_model_backend().destroyed.size(), lists);
    });
}

TEST(ModelCache, VariantsAreInsertedInOrderOfDistance)
{
    in_child([] {
        ModelGlobals globals;
        ModelFolder folder;
        folder.put("m.vm", grid_file(3));
        // Index order is by name; distances are not: 2^0.5, 2^-1, 2^2, 2^2 (two spellings).
        folder.put("m_lod0.5.vm", grid_file(1));
        folder.put("m_lod-1.vm", grid_file(1));
        folder.put("m_lod2.vm", grid_file(1));
        folder.put("m_lod2b.vm", grid_file(2));
        Model *m = model_load("@m.vm");
        ASSERT_NE(m, nullptr);
        std::vector<float> distances;
        for (Model *v = m->next_lod; v; v = v->next_lod)
            distances.push_back(v->lod_distance);
        ASSERT_EQ(distances.size(), 4u);
        EXPECT_FLOAT_EQ(distances[0], 0.5f);
        EXPECT_FLOAT_EQ(distances[1], sqrtf(2));
        EXPECT_FLOAT_EQ(distances[2], 4);
        EXPECT_FLOAT_EQ(distances[3], 4);
        // Of equal distances, the one found later goes first.
        EXPECT_STREQ(m->next_lod->next_lod->next_lod->name, "@m_lod2b.vm");
    });
}
