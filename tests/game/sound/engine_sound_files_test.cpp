// Engine models from the built-ins, ".braap" files and sample tables.
#include "tests/game/sound/engine_sound_fixture.h"

#include <cmath>
#include <memory>

namespace {

std::unique_ptr<EngineVoice> voice_for(const char *bike_class, const char *texture)
{
    std::unique_ptr<EngineVoice> v(new EngineVoice());
    v->sound = nullptr;
    engine_voice_init(v.get(), bike_class, texture);
    return v;
}

// Compares the floats exactly: both pipes are expected to come from the same arithmetic, so a
// single differing bit is a difference.
bool same_pipe(const EngineModel &a, const EngineModel &b)
{
    for (int i = 0; i < ENGINE_PIPE_BANDS; i++)
        if (a.pipe_offset[i] != b.pipe_offset[i] || a.pipe_gain[i] != b.pipe_gain[i])
            return false;
    return true;
}

TEST(EngineSoundBuiltins, TablesHoldTheDefaultWavesAndModelsTheirValues)
{
    SoundTable *four = engine_table_default_four_stroke();
    SoundTable *two = engine_table_default_two_stroke();
    ASSERT_EQ(four->rows, 1);
    ASSERT_EQ(four->columns, 2);
    EXPECT_STREQ(four->name, "default_four_stroke");
    EXPECT_STREQ(two->name, "default_two_stroke");
    const float pi = 3.14159265358979f;
    // The burst term ends at x = 0.25, and the indices straddle that point: 255 / 1023 is 0.2493
    // and still has it, 256 / 1023 is 0.2502 and does not. The first and last samples are checked
    // too.
    for (int i : {0, 100, 255, 256, 700, 1023}) {
        float x = (float)i / 1023.0f;
        // The four-stroke wave is a rectified sine moved down to -0.25..0.25, plus a burst of two
        // cycles that fades to nothing over the first quarter. The two-stroke wave has only such a
        // burst, of one cycle.
        float w4 = (fabsf(sinf(3 * pi * x + 0.5246f)) - 0.5f) * 0.5f + (x < 0.25f ? sinf(16 * pi * x) * (1 - 4 * x) : 0);
        float w2 = x < 0.25f ? sinf(8 * pi * x) * (1 - 4 * x) : 0;
        EXPECT_NEAR(four->cells[1].sample[i], w4, 1e-6) << i;
        EXPECT_NEAR(four->cells[0].sample[i], 0.25f * w4, 1e-6) << i;
        EXPECT_NEAR(two->cells[1].sample[i], w2, 1e-6) << i;
        EXPECT_NEAR(two->cells[0].sample[i], 0.25f * w2, 1e-6) << i;
    }
    // With a period of 1 the whole sample belongs to a single firing. Cell 0 is the quiet end at a
    // quarter of the amplitude, cell 1 the full-load end.
    EXPECT_EQ(four->cells[0].period, 1);
    EXPECT_EQ(four->cells[1].load, 1.0f);
    EXPECT_EQ(four->cells[0].rpm, 0.0f);

    const EngineModel *m4 = engine_model_builtin_four_stroke(), *m2 = engine_model_builtin_two_stroke(),
                      *m50 = engine_model_builtin_50cc();
    EXPECT_EQ(m4->table, four);
    EXPECT_EQ(m2->table, two);
    EXPECT_EQ(m50->table, two);
    EXPECT_EQ(m4->firings_per_rev, 0.5f);
    EXPECT_EQ(m2->firings_per_rev, 1.0f);
    EXPECT_EQ(m4->low_torque, -2.5f);
    EXPECT_EQ(m2->high_torque, 3.5f);
    EXPECT_EQ(m50->high_torque, 1.5f);
    EXPECT_EQ(m50->low_torque, -3.5f);
    EXPECT_EQ(m4->min_rpm, 1000.0f);
    // The default pipe runs from 5 ft (386 samples there and back) to ~4.08 ft.
    EXPECT_EQ(m4->pipe_offset[0], 32768 - 386);
    // Offsets are 32768 minus the delay cut to a whole sample. 2 * 5 * 44100 / 1140.63 is 386.6,
    // which gives 386 for band 0; band 15 ends at 315.
    EXPECT_EQ(m4->pipe_offset[15], 32768 - 315);
    // The total gain of -0.85 is shared equally by the 16 bands, so the strength of the echo does
    // not depend on how many bands a range covers.
    EXPECT_FLOAT_EQ(m4->pipe_gain[7], -0.85f / 16);
    EXPECT_EQ(m2->pipe_offset[0], 32768 - (int)(2 * 1.75f * 44100 / 1140.63f));
}

TEST(EngineSoundBuiltins, PipeBandsClampTheirRangeAndKeepOthers)
{
    EngineModel m = *engine_model_builtin_four_stroke();
    EngineModel before = m;
    engine_pipe_bands_set(&m, 3, 1, -0.5f, 4, 4);
    for (int i = 0; i < ENGINE_PIPE_BANDS; i++) {
        if (i == 4)
            continue;
        EXPECT_EQ(m.pipe_offset[i], before.pipe_offset[i]);
        EXPECT_EQ(m.pipe_gain[i], before.pipe_gain[i]);
    }
    // A range of one band takes the first length and the whole gain: 2 * 3 * 44100 / 1140.63 is
    // 231.98, cut to 231, and -0.5 is divided by 1.
    EXPECT_EQ(m.pipe_offset[4], 32768 - 231);
    EXPECT_FLOAT_EQ(m.pipe_gain[4], -0.5f);
    // First below 0 and last above 15 are held to the bands; last below first is first.
    engine_pipe_bands_set(&m, 2, 1, -1, -5, 40);
    EXPECT_FLOAT_EQ(m.pipe_gain[0], -1.0f / 16);
    EXPECT_FLOAT_EQ(m.pipe_gain[15], -1.0f / 16);
    // The range 9 to 3 becomes band 9 alone, so it gets the undivided 0.5 while band 8 still has
    // its share from the call before.
    engine_pipe_bands_set(&m, 2, 1, 0.5f, 9, 3);
    EXPECT_FLOAT_EQ(m.pipe_gain[9], 0.5f);
    EXPECT_FLOAT_EQ(m.pipe_gain[8], -1.0f / 16);
    // Lengths no ring can hold (or no number) give a delay within the ring.
    engine_pipe_bands_set(&m, 1e30f, 1e30f, 0, 0, 0);
    EXPECT_EQ(m.pipe_offset[0], 0);
    engine_pipe_bands_set(&m, NAN, NAN, 0, 1, 1);
    // 65536 corresponds to a delay of -32768. It is a whole multiple of 32768, as is the 0 above.
    EXPECT_EQ(m.pipe_offset[1], 2 * 32768);
}

TEST_F(EngineSoundFilesTest, DescriptionNameTriesCutAtDashesThenTheClassDefault)
{
    auto v = voice_for("250f", "@bikes/stock-red-big.png");
    // The order matters as much as the names: the most specific description comes first, each
    // further try drops the last dash part, and the class default is reached only when those fail.
    std::vector<std::string> expected = {"@bikes/stock-red-big.braap", "@bikes/stock-red.braap", "@bikes/stock.braap",
                                         "@default250f.braap"};
    EXPECT_EQ(folder.tries, expected);
    EXPECT_EQ(v->model.table, engine_table_default_four_stroke());
    EXPECT_EQ(v->model.firings_per_rev, 0.5f);
    EXPECT_TRUE(same_pipe(v->model, *engine_model_builtin_four_stroke()));

    // A file found on the way ends the search, and its lines apply.
    put("@bikes/stock-red.braap", "minrpm 1234\n");
    // The recorder only appends, so the list has to be emptied before each voice whose tries are
    // compared.
    folder.tries.clear();
    v = voice_for("250f", "@bikes/stock-red-big.png");
    expected = {"@bikes/stock-red-big.braap", "@bikes/stock-red.braap"};
    EXPECT_EQ(folder.tries, expected);
    EXPECT_EQ(v->model.min_rpm, 1234.0f);
    for (int i = 0; i < ENGINE_PIPE_BANDS; i++)
        EXPECT_EQ(v->model.pipe_gain[i], 0.0f) << "a file starts from a silent pipe";

    // Dashes before the last "/" are not cut; no dot means no tries at all.
    struct Case {
        const char *texture;
        std::vector<std::string> tries;
    } cases[] = {
        {"@my-bikes/plain.png", {"@my-bikes/plain.braap", "@default250f.braap"}},
        {"@bikes/noext", {"@default250f.braap"}},
        {nullptr, {"@default250f.braap"}},
        {"@a.b/c-d", {"@default250f.braap"}},
    };
    // The voice is dropped at once, since only the names tried matter here. A dot in a folder does
    // not count as an extension, so "@a.b/c-d" goes straight to the class default.
    for (const Case &c : cases) {
        folder.tries.clear();
        voice_for("250f", c.texture);
        EXPECT_EQ(folder.tries, c.tries) << (c.texture ? c.texture : "(none)");
    }
}

TEST_F(EngineSoundFilesTest, ClassesChooseTheBuiltInModelAndTheirDefaultFile)
{
    // "350f" shows that the model and the default file are chosen separately: it gets the
    // four-stroke model although no file is tried for it. Unknown and empty classes fall back to
    // the two-stroke.
    struct Case {
        const char *bike_class;
        const EngineModel *model;
        const char *default_file; // null: none tried
    } cases[] = {
        {"50", engine_model_builtin_50cc(), "@default50.braap"},
        {"125", engine_model_builtin_two_stroke(), "@default125.braap"},
        {"250", engine_model_builtin_two_stroke(), "@default250.braap"},
        {"250f", engine_model_builtin_four_stroke(), "@default250f.braap"},
        {"450f", engine_model_builtin_four_stroke(), "@default450f.braap"},
        {"350f", engine_model_builtin_four_stroke(), nullptr},
        {"moped", engine_model_builtin_two_stroke(), nullptr},
        {"", engine_model_builtin_two_stroke(), nullptr},
    };
    for (const Case &c : cases) {
        folder.tries.clear();
        auto v = voice_for(c.bike_class, nullptr);
        EXPECT_EQ(v->model.firings_per_rev, c.model->firings_per_rev) << c.bike_class;
        // The high torque tells the 50cc model (1.5) from the other two-stroke (3.5), and the
        // firings per turn tell the four-stroke (0.5) from the two-stroke (1).
        EXPECT_EQ(v->model.high_torque, c.model->high_torque) << c.bike_class;
        EXPECT_TRUE(same_pipe(v->model, *c.model)) << c.bike_class;
        std::vector<std::string> tries;
        if (c.default_file)
            tries.push_back(c.default_file);
        EXPECT_EQ(folder.tries, tries) << c.bike_class;
    }
    // A fresh voice: ring silent, state as the synthesis expects it.
    auto v = voice_for("125", nullptr);
    EXPECT_EQ(v->write_position, ENGINE_START_WRITE);
    // The synthesis moves from the previous rpm to the new one within a block, so a first frame at
    // 3000 rpm starts its ramp at 1000.
    EXPECT_EQ(v->previous_rpm, 1000.0f);
    EXPECT_EQ(v->firing_rate, 10.0f);
    EXPECT_EQ(v->firing_count, 0);
    // The synthesis reads every voice's sample even before the first firing has chosen cells. Each
    // voice therefore needs a real sample from the start, and a gain of 0 keeps it unheard.
    EXPECT_EQ(v->voices[2].sample, engine_table_default_two_stroke()->cells[0].sample);
    EXPECT_EQ(v->voices[2].gain, 0.0f);
    EXPECT_EQ(v->ring[100], 0.0f);
}

TEST_F(EngineSoundFilesTest, DescriptionLinesSetTheModel)
{
    // Only the first length is given; the second length, the gain and the band range take
    // defaults, and these match the built-in four-stroke pipe.
    put("@default125.braap", "pipe 5\n");
    auto v = voice_for("125", nullptr);
    EngineModel four = *engine_model_builtin_four_stroke();
    EXPECT_TRUE(same_pipe(v->model, four)) << "\"pipe 5\" is the four-stroke pipe";

    // Rewriting the file is enough to change the next voice, because descriptions are read anew
    // for each voice, whereas tables and samples are cached by name.
    put("@default125.braap", "pipe 3 1 -0.5 4 4\n");
    v = voice_for("125", nullptr);
    EngineModel silent = four;
    // Builds the offsets a description starts from: both lengths 1 with no gain, a delay of 77
    // samples (2 * 44100 / 1140.63 is 77.3) in every band. Only band 4 may move away from that.
    engine_pipe_bands_set(&silent, 1, 1, 0, 0, 15);
    for (int i = 0; i < ENGINE_PIPE_BANDS; i++) {
        if (i == 4)
            continue;
        EXPECT_EQ(v->model.pipe_offset[i], silent.pipe_offset[i]) << i;
        EXPECT_EQ(v->model.pipe_gain[i], 0.0f) << i;
    }
    EXPECT_EQ(v->model.pipe_offset[4], 32768 - 231);
    EXPECT_FLOAT_EQ(v->model.pipe_gain[4], -0.5f);

    put("@default125.braap", "# minrpm 5\n"
                             "minrpm 900 # idle\n"
                             "lowtorque -3\n"
                             "hightorque 9\n"
                             "hightorque 12\n"
                             " minrpm 7\n"
                             "bias\n"
                             "  scale 0.5 2 x 3\n"
                             "biased 4\n"
                             "scalefactor 9\n"
                             "pipe\n");
    v = voice_for("125", nullptr);
    // " minrpm 7" comes later and would win if it counted, but the leading blank disqualifies it.
    // Text after the number, here "# idle", does no harm.
    EXPECT_EQ(v->model.min_rpm, 900.0f) << "keywords with values stand at the start of the line";
    EXPECT_EQ(v->model.low_torque, -3.0f);
    EXPECT_EQ(v->model.high_torque, 12.0f) << "later lines override";
    // A bare "bias" leaves one entry of 0 rather than an empty list. A firing picks its entry by
    // the firing count modulo bias_count, so the count must not become 0. "biased 4" is no bias
    // line.
    EXPECT_EQ(v->model.bias_count, 1);
    EXPECT_EQ(v->model.bias[0], 0.0f);
    // Unlike minrpm, scale may be indented. Its list ends at the first word that is no number, so
    // "0.5 2 x 3" keeps two values, and "scalefactor 9" does not replace them.
    ASSERT_EQ(v->model.scale_count, 2);
    EXPECT_EQ(v->model.scale[0], 0.5f);
    EXPECT_EQ(v->model.scale[1], 2.0f);
    for (int i = 0; i < ENGINE_PIPE_BANDS; i++)
        EXPECT_EQ(v->model.pipe_gain[i], 0.0f) << "\"pipe\" needs its first value";

    // At most 100 numbers are kept.
    std::string many = "bias";
    for (int i = 0; i < 150; i++)
        many += " " + std::to_string(i);
    put("@default125.braap", many + "\n");
    v = voice_for("125", nullptr);
    // The numbers run from 0 to 149. The first hundred stay, so the last one kept is 99, and the
    // rest are dropped without a message.
    EXPECT_EQ(v->model.bias_count, 100);
    EXPECT_EQ(v->model.bias[99], 99.0f);
    EXPECT_TRUE(sound_messages().empty());
}

TEST_F(EngineSoundFilesTest, TablesRemapTheirFiringsAndAreLoadedOncePerName)
{
    put_ramp("@tr/a.raw");
    put_ramp("@tr/b.raw");
    // The text gives rows and columns, then one rpm per row and one load per column, then for each
    // cell its remap entries ended by -1, its period and its sample file.
    put("@tr/t.table", "SOUNDTABLE 1 2\n 1000\n 0 1\n 5 7 -1 4 @tr/a.raw\n -1 4.9 @tr/b.raw\n");
    put("@bikes/x.braap", "soundtable   @tr/t.table  \n");
    put("@bikes/y.braap", "soundtable @tr/t.table\n");
    auto v = voice_for("250", "@bikes/x.png");
    const SoundTable *t = v->model.table;
    ASSERT_STREQ(t->name, "@tr/t.table");
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    ASSERT_EQ(t->cells[0].remap_count, 2);
    // Remap entries are reduced modulo the period when the table loads: with a period of 4, 5
    // becomes 1 and 7 becomes 3.
    EXPECT_EQ(t->cells[0].remap[0], 1);
    EXPECT_EQ(t->cells[0].remap[1], 3);
    EXPECT_EQ(t->cells[1].remap_count, 0);
    EXPECT_EQ(t->cells[1].period, 4) << "the period is truncated";
    EXPECT_EQ(t->cells[0].count, 64);
    EXPECT_EQ(t->cells[0].rpm, 1000.0f);
    EXPECT_EQ(t->cells[1].load, 1.0f);
    // put_ramp stores index * 100, so sample 3 is 300 before it is divided by 32768.
    EXPECT_FLOAT_EQ(t->cells[1].sample[3], 300.0f / 32768);
    EXPECT_EQ(v->voices[0].sample, t->cells[0].sample);

    auto w = voice_for("250", "@bikes/y.png");
    EXPECT_EQ(w->model.table, t) << "a second bike reuses the loaded table";
    EXPECT_EQ(opens_of("@tr/t.table"), 1);
    EXPECT_EQ(opens_of("@tr/a.raw"), 1);
    EXPECT_EQ(opens_of("@tr/b.raw"), 1);

    // Another table naming the same sample file takes it from the cache.
    put("@tr/u.table", "SOUNDTABLE 1 1 0 0 -1 2 @tr/a.raw");
    // The new table uses a period of 2 where the first had 4. That is possible because the period
    // belongs to the cell and only the sample data is shared.
    SoundTable *u = engine_table_get("@tr/u.table");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->cells[0].sample, t->cells[0].sample);
    EXPECT_EQ(opens_of("@tr/a.raw"), 1);
    EXPECT_TRUE(sound_messages().empty());

    // At exit the tables and samples go (the voices first); a later load
    // reads the files again.
    v.reset();
    w.reset();
    // The pointers t and u dangle after this call and must not be used again. The open counts
    // below reach 2 because the recorder keeps the opens from before the free.
    engine_tables_free();
    ASSERT_NE(engine_table_get("@tr/u.table"), nullptr);
    EXPECT_EQ(opens_of("@tr/u.table"), 2);
    EXPECT_EQ(opens_of("@tr/a.raw"), 2);
    engine_tables_free();
}

TEST_F(EngineSoundFilesTest, SamplesAreSignedLittleEndianOverFullScale)
{
    // The explicit length is needed because the data holds zero bytes, at which a plain C string
    // would end. Low byte first, the pair 00 80 is -32768 and ff 7f is 32767.
    put("@sr/s.raw", std::string("\x00\x80\xff\x7f\x01\x00\xff\xff\x05", 9));
    int count = 0;
    const float *s = engine_sample_get("@sr/s.raw", &count);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(count, 4) << "an odd last byte is no sample";
    EXPECT_EQ(s[0], -1.0f);
    EXPECT_EQ(s[1], 32767.0f / 32768);
    EXPECT_EQ(s[2], 1.0f / 32768);
    EXPECT_EQ(s[3], -1.0f / 32768);
    put("@sr/empty.raw", std::string("\x07", 1));
    EXPECT_EQ(engine_sample_get("@sr/empty.raw", &count), nullptr);
    EXPECT_EQ(engine_sample_get("@sr/none.raw", &count), nullptr);
    EXPECT_EQ(count, 0);
}

// The caches outlive a single test, so this one empties them before it counts what fits, and again
// at the end so that its large samples do not use up the room of later tests.
TEST_F(EngineSoundFilesTest, CachedSamplesStopAtTheirBudgetWithAMessage)
{
    // Samples of the largest length one may have: four fill the cache.
    engine_tables_free();
    // 2097152 samples are 4 MiB of file each. Four of them make 8388608 samples, the whole budget,
    // so the fifth cannot fit.
    const int longest = 1 << 21;
    for (const char *name : {"@sb/a.raw", "@sb/b.raw", "@sb/c.raw", "@sb/d.raw", "@sb/e.raw"})
        put(name, std::string((size_t)longest * 2, '\x01'));
    int count = 0;
    for (const char *name : {"@sb/a.raw", "@sb/b.raw", "@sb/c.raw", "@sb/d.raw"}) {
        ASSERT_NE(engine_sample_get(name, &count), nullptr) << name;
        EXPECT_EQ(count, longest);
    }
    EXPECT_TRUE(sound_messages().empty());
    EXPECT_EQ(engine_sample_get("@sb/e.raw", &count), nullptr);
    // The count still held the length of the fourth sample, so this shows that a refusal resets
    // it.
    EXPECT_EQ(count, 0);
    ASSERT_EQ(sound_messages().size(), 1u);
    EXPECT_NE(sound_messages()[0].find("'@sb/e.raw' is not loaded"), std::string::npos) << sound_messages()[0];
    // What is cached still comes from the cache; after a free there is room again.
    EXPECT_NE(engine_sample_get("@sb/a.raw", &count), nullptr);
    engine_tables_free();
    EXPECT_NE(engine_sample_get("@sb/e.raw", &count), nullptr);
    engine_tables_free();
}

TEST_F(EngineSoundFilesTest, BadTablesAreDroppedWithTheirMessages)
{
    put_ramp("@bt/ok.raw", 8);
    // Messages are listed in the order they appear: a fault in a cell is named first with its row
    // and column, then the table as a whole. Faults in the header or the axes give the table line
    // alone.
    struct Case {
        const char *name;
        const char *text; // null: no file
        std::vector<std::string> messages;
    } cases[] = {
        {"@bt/missing.table", nullptr, {"Error reading '@bt/missing.table'"}},
        {"@bt/header.table", "SOUNDTABL 1 1 0 0 -1 1 @bt/ok.raw", {"Error reading '@bt/header.table'"}},
        {"@bt/one.table", "SOUNDTABLE 1", {"Error reading '@bt/one.table'"}},
        {"@bt/short.table", "SOUNDTABLE 2 1 100", {"Error reading '@bt/short.table'"}},
        {"@bt/rows0.table", "SOUNDTABLE 0 1 0 -1 1 @bt/ok.raw", {"Error reading '@bt/rows0.table'"}},
        {"@bt/cols0.table", "SOUNDTABLE 1 0 0 -1 1 @bt/ok.raw", {"Error reading '@bt/cols0.table'"}},
        {"@bt/huge.table", "SOUNDTABLE 100000 100000", {"Error reading '@bt/huge.table'"}},
        {"@bt/order.table", "SOUNDTABLE 2 1 500 400 0", {"Error reading '@bt/order.table'"}},
        {"@bt/equal.table", "SOUNDTABLE 1 2 0 1 1", {"Error reading '@bt/equal.table'"}},
        {"@bt/remap.table", "SOUNDTABLE 1 1 0 0 3 x -1 1 @bt/ok.raw",
         {"(0, 0) Bad remap entry", "Error reading '@bt/remap.table'"}},
        {"@bt/remapend.table", "SOUNDTABLE 1 1 0 0 3", {"(0, 0) Bad remap entry", "Error reading '@bt/remapend.table'"}},
        {"@bt/sample.table", "SOUNDTABLE 1 2 0 0 1 -1 1 @bt/ok.raw -1 1 @bt/nothing.raw",
         {"(0, 1) Error reading '@bt/nothing.raw'", "Error reading '@bt/sample.table'"}},
        {"@bt/period0.table", "SOUNDTABLE 1 1 0 0 -1 0.5 @bt/ok.raw",
         {"(0, 0) Error reading '@bt/ok.raw'", "Error reading '@bt/period0.table'"}},
        {"@bt/period8.table", "SOUNDTABLE 1 1 0 0 -1 8 @bt/ok.raw",
         {"(0, 0) Error reading '@bt/ok.raw'", "Error reading '@bt/period8.table'"}},
        {"@bt/noname.table", "SOUNDTABLE 1 1 0 0 -1 2", {"(0, 0) Error reading ''", "Error reading '@bt/noname.table'"}},
        {"@bt/realpath.table", "SOUNDTABLE 1 1 0 0 -1 2 /etc/passwd",
         {"(0, 0) Error reading '/etc/passwd'", "Error reading '@bt/realpath.table'"}},
    };
    // Rows and columns must rise strictly, because blending divides by the gap between neighbours.
    // The period must be at least 1 after truncation and below the sample count: 0.5 becomes 0,
    // and 8 is refused for the 8 values of ok.raw.
    for (const Case &c : cases) {
        if (c.text)
            put(c.name, c.text);
        put("@bikes/bad.braap", std::string("soundtable ") + c.name + "\n");
        message_ring_clear();
        auto v = voice_for("450f", "@bikes/bad.png");
        // A failed table costs the voice only that line of its description: it keeps the table of
        // its class's built-in model.
        EXPECT_EQ(v->model.table, engine_table_default_four_stroke()) << c.name;
        EXPECT_EQ(sound_messages(), c.messages) << c.name;
    }
    // A table name that is no "@" name is refused without opening anything.
    put("@bikes/bad.braap", "soundtable /etc/hostname\n");
    folder.tries.clear();
    message_ring_clear();
    auto v = voice_for("450f", "@bikes/bad.png");
    EXPECT_EQ(v->model.table, engine_table_default_four_stroke());
    // The recording open notes a name before it looks at the "@", so an attempt on the refused
    // name would show up in this list.
    EXPECT_EQ(folder.tries, std::vector<std::string>{"@bikes/bad.braap"});
    EXPECT_EQ(sound_messages(), std::vector<std::string>{"Error reading '/etc/hostname'"});
}

// The data build's own files: every class default loads its table cleanly.
TEST_F(EngineSoundFilesTest, GameDataDefaultsLoadTheirTables)
{
    // Only folder.dir moves to the game data; the fixture still removes its own folder through
    // "made". put() writes under folder.dir, so it must not be used from here on.
    folder.dir = std::string(KV_GAME_DIR) + "/";
    struct Case {
        const char *bike_class;
        const char *table;
        float firings;
    } cases[] = {
        {"50", "@engine/twostroke.table", 1.0f},      {"125", "@engine/twostroke.table", 1.0f},
        {"250", "@engine/twostroke.table", 1.0f},     {"250f", "@engine/fourstroke.table", 0.5f},
        {"450f", "@engine/fourstroke.table", 0.5f},
    };
    for (const Case &c : cases) {
        auto v = voice_for(c.bike_class, nullptr);
        ASSERT_STREQ(v->model.table->name, c.table) << c.bike_class;
        EXPECT_EQ(v->model.firings_per_rev, c.firings);
        EXPECT_EQ(v->model.table->rows, 4);
        EXPECT_EQ(v->model.table->columns, 2);
        // The load is the torque's place between these two, found by dividing by their difference,
        // so they must neither be equal nor swapped.
        EXPECT_LT(v->model.low_torque, v->model.high_torque);
        float gains = 0;
        for (int i = 0; i < ENGINE_PIPE_BANDS; i++)
            gains += v->model.pipe_gain[i];
        EXPECT_LT(gains, 0.0f) << c.bike_class << ": the pipe is on";
    }
    EXPECT_TRUE(sound_messages().empty());
}

} // namespace
