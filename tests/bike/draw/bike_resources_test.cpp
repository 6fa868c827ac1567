// Skins, meshes, shapes and the number plate of a bike, from files the test
// writes into a search folder of its own.
#include "tests/bike/physics/bike_fixture.h"

#include "files/paths.h"
#include "render/image.h"
#include "render/text.h"
#include "tests/render/gl_test_util.h"
#include "render/render_settings.h"

#include <cstdlib>
#include <string>

namespace {

// A one-triangle mesh in the headerless form, and a one-sphere shape.
const char MESH[] = "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
// Written under the name of each collision shape; the tests care which file is found, not what it
// looks like.
const char SHAPE[] = "1\n0 0 0 0.5 1 1000 10\n";

const char *const DEFAULT_MESHES[] = {
    "crf450v2013_frame.vm", "crf450v2013_fork_upper.vm", "crf450v2013_fork_lower.vm", "crf450v2013_swingarm.vm",
    "crf450v2013_side_plates.vm", "crf450v2013_front_plate.vm", "front_wheel.vm", "rear_wheel.vm",
    "rider_head.vm", "rider_body.vm", "rider_body_fp.vm", "rider_plate.vm",
};
const char *const SHAPES[] = {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                              "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp",
                              "generic_rider.shp"};
const char *const DEFAULT_TEXTURES[] = {"crf450v2013.png", "wheels.png", "rider_head.png", "rider_body.png"};
// A skin that is incomplete on purpose, to show what happens when one mesh of a group has no
// variant.
const char *const BLUE_MESHES[] = {"crf450v2013_frame-blue.vm", "crf450v2013_fork_upper-blue.vm",
                                   "crf450v2013_fork_lower-blue.vm", "crf450v2013_side_plates-blue.vm",
                                   "crf450v2013_front_plate-blue.vm"};  // no swingarm

// Makes a temporary folder the sole search folder for as long as the object lives, so files
// installed elsewhere cannot satisfy a lookup. The constructor keeps the old first entry and
// count, and the destructor frees its own string before putting them back.
struct SkinFolder {
    ScopedTempDir dir{"bike_skins"};
    char *saved_folder = nullptr;
    int saved_count = 0;

    SkinFolder()
    {
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        // The trailing slash is added by hand, as the entry is used as a prefix. The string is on
        // the heap and is freed in the destructor.
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
    }
    ~SkinFolder()
    {
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
    }
    // Creates folders on the way, so names such as "skins/rider_body-red.vm" work. A failed ASSERT
    // here leaves this helper only; the calling test runs on with the failure recorded.
    void put(const std::string &name, const std::string &bytes)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        ASSERT_TRUE(file_write_all(path, bytes)) << name;
    }
    // Writes an 8 x 8 RGB picture, with optional text stored in the PNG; that text is where the
    // plate colours come from. The length of the name seeds the pixels, so names of equal length
    // share the same picture.
    void put_png(const std::string &name, const char *text = nullptr)
    {
        std::string path = dir / name;
        path_create_folders(path.c_str());
        std::vector<uint8_t> px = random_pixels(8 * 8 * 3, (uint32_t)name.size());
        ASSERT_TRUE(image_write_png(path.c_str(), px.data(), 8, 8, 3, text)) << name;
    }
    // Writes a complete default set. Just the bike's texture, the first in the list, carries the
    // text.
    void put_defaults(const char *bike_texture_text = nullptr)
    {
        for (const char *m : DEFAULT_MESHES)
            put(m, MESH);
        for (const char *s : SHAPES)
            put(s, SHAPE);
        put_png(DEFAULT_TEXTURES[0], bike_texture_text);
        for (int i = 1; i < 4; i++)
            put_png(DEFAULT_TEXTURES[i]);
    }
};

int warnings()
{
    return messages_with("Warning");
}

} // namespace

// The skin's file name supplies the word between its first two dashes: "crf450v2013-blue-1" gives
// "blue", and "red-white-2" gives "red". The base loses its extension and any variant of its own,
// then takes "-blue" and the new extension. Dashes and dots in folder names do not count, and a
// name that cannot be formed gives null.
TEST(SkinVariantName, Examples)
{
    struct Case {
        const char *base, *skin, *extension, *result;
    } cases[] = {
        {"@crf450v2013_frame.vm", "@crf450v2013-blue-1.png", ".vm", "@crf450v2013_frame-blue.vm"},
        {"@crf450v2013_frame.vm", "@skins/crf450v2013-red-white-2.png", ".vm", "@crf450v2013_frame-red.vm"},
        {"@rider_body-old.vm", "@rider_body-new-3.png", ".vm", "@rider_body-new.vm"},
        {"@a-b/frame.vm", "@x-y-z.png", ".vm", "@a-b/frame-y.vm"},  // the base's '-' before its '/' is no cut
        {"@crf450v2013.png", "@crf450v2013-blue-1.png", ".foo", "@crf450v2013-blue.foo"},
        {"@crf450v2013_frame.vm", "@crf450v2013-blue.png", ".vm", nullptr},  // one '-' only
        {"@crf450v2013_frame.vm", "@crf450v2013.png", ".vm", nullptr},
        {"@skins-a/crf450.png", "@skins-a/crf450v2013.png", ".vm", nullptr},  // dashes only in the folder
        {"@frame", "@x-y-z.png", ".vm", nullptr},                             // the base has no '.'
        {"@dir.d/frame", "@x-y-z.png", ".vm", nullptr},                       // its last '.' is in a folder
    };
    for (const Case &c : cases) {
        char *name = skin_variant_name(c.base, c.skin, c.extension);
        if (c.result)
            EXPECT_STREQ(name, c.result) << c.base << " + " << c.skin;
        else
            EXPECT_EQ(name, nullptr) << c.base << " + " << c.skin << " gave " << name;
        // The name is heap memory owned by the caller; free also accepts the null of the failing
        // cases.
        free(name);
    }
}

// Numbers are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127, 0.25 gives 63, 2 gives
// 255 and -1 gives 0. With fewer than three numbers, another marker, or empty or null text, the
// result is 0 and the colour stays as it was.
TEST(NumberPlateColour, ReadsThreeClampedNumbersAfterTheMarker)
{
    struct Case {
        const char *text;
        int found;
        unsigned char colour[3];
    } cases[] = {
        {"[numberbackground:0.5,2,-1]", 1, {127, 255, 0}},
        {"Comment [numberbackground:1,0,0.25] more", 1, {255, 0, 63}},
        {"[numberbackground:0.5,0.5]", 0, {9, 9, 9}},
        {"[numberbackground:]", 0, {9, 9, 9}},
        {"[numberforeground:0,0,0]", 0, {9, 9, 9}},
        {"", 0, {9, 9, 9}},
        {nullptr, 0, {9, 9, 9}},
    };
    for (const Case &c : cases) {
        // Reset for each case: the 9s reveal a partial write when parsing fails, as with
        // "0.5,0.5".
        unsigned char colour[3] = {9, 9, 9};
        EXPECT_EQ(number_plate_colour(c.text, "[numberbackground:", colour), c.found) << (c.text ? c.text : "null");
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(colour[i], c.colour[i]) << (c.text ? c.text : "null") << " " << i;
    }
}

TEST_F(BikeTest, DefaultSkinsLoadWithoutWarnings)
{
    in_child([&] {
        SkinFolder f;
        f.put_defaults("[numberbackground:0.5,2,-1] [numberforeground:0.2,0.4]");
        // The four nulls are the skins, so each group takes its default files.
        Bike *b = bike_create("crf450(2013)", 1, "17", nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(warnings(), 0);
        Model *models[] = {b->frame_model,      b->side_plates_model,   b->fork_upper_model,  b->front_plate_model,
                           b->fork_lower_model, b->swingarm_model,      b->front_wheel_model, b->rear_wheel_model,
                           b->head_model,       b->rider_body_model,    b->rider_body_fp_model,
                           b->rider_plate_model};
        for (Model *m : models)
            EXPECT_NE(m, nullptr);
        EXPECT_STREQ(model_name(b->frame_model), "@crf450v2013_frame.vm");
        Shape *shapes[] = {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
                           b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape};
        for (Shape *s : shapes)
            EXPECT_NE(s, nullptr);
        EXPECT_STREQ(shape_name(b->rider_shape), "@generic_rider.shp");
        EXPECT_STREQ(bike_get_bike_texture(b), "@crf450v2013.png");
        EXPECT_STREQ(bike_get_wheel_texture(b), "@wheels.png");
        EXPECT_STREQ(bike_get_rider_texture(b), "@rider_body.png");
        EXPECT_STREQ(bike_get_head_texture(b), "@rider_head.png");
        // No shaders: no normal or specular maps are looked for.
        EXPECT_EQ(b->bike_normal_map, 0u);

        // The plate: background from the texture text, foreground left black (two numbers only).
        FakeTexture *plate = fake_texture(b->number_plate_texture);
        ASSERT_NE(plate, nullptr);
        // Row 64, column 64 of a 128-wide picture with 4 bytes a pixel. It falls on the background
        // with a two-digit number, so it shows the plate's background colour.
        const uint8_t *centre = plate->level0.data() + ((size_t)64 * 128 + 64) * 4;
        EXPECT_EQ(centre[0], 127);
        EXPECT_EQ(centre[1], 255);
        EXPECT_EQ(centre[2], 0);
        // Lends only its size, 128 * 128 * 4 = 65536 bytes, to the comparison below. That covers
        // the largest level, which is read from the start of the chain.
        std::vector<uint8_t> expected(128 * 128 * 4);
        // What the texture text should yield: the clamped background and, as the foreground lists
        // two numbers, the untouched black.
        unsigned char bg[3] = {127, 255, 0}, fg[3] = {0, 0, 0};
        MipChain *reference = number_plate_pixels("17", 128, 128, bg, fg);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(memcmp(reference, plate->level0.data(), expected.size()), 0);
        free(reference);
        bike_destroy(b);
    });
}

// Two kinds of gap behave differently. A missing swingarm variant costs that mesh alone, while a
// missing front wheel variant sends the whole wheel group, texture included, back to its defaults.
TEST_F(BikeTest, SkinVariantsAndTheirFallbacks)
{
    in_child([&] {
        SkinFolder f;
        f.put_defaults();
        f.put_png("crf450v2013-blue-1.png");
        for (const char *m : BLUE_MESHES)
            f.put(m, MESH);
        f.put_png("crf450v2013-green.png");     // one '-': the base meshes carry it
        f.put_png("wheels-gold-1.png");         // no gold wheel meshes: back to the default wheels
        f.put_png("skins/rider_body-red-1.png");
        f.put("skins/rider_body-red.vm", MESH);  // found beside the skin

        // Emptied so that the message counts below belong to this bike alone.
        message_ring_clear();
        // The skins are passed in the order rider, head, bike, wheels; the null leaves the head on
        // its default.
        Bike *b = bike_create("crf450(2013)", 0, "5", "@skins/rider_body-red-1.png", nullptr,
                              "@crf450v2013-blue-1.png", "@wheels-gold-1.png");
        EXPECT_STREQ(model_name(b->frame_model), "@crf450v2013_frame-blue.vm");
        EXPECT_STREQ(model_name(b->side_plates_model), "@crf450v2013_side_plates-blue.vm");
        EXPECT_EQ(b->swingarm_model, nullptr);  // its variant is missing: warned, the group stays
        EXPECT_EQ(messages_with("Warning: Can't load @crf450v2013_swingarm-blue.vm"), 1);
        EXPECT_STREQ(bike_get_bike_texture(b), "@crf450v2013-blue-1.png");

        EXPECT_STREQ(bike_get_wheel_texture(b), "@wheels.png");
        EXPECT_STREQ(model_name(b->front_wheel_model), "@front_wheel.vm");
        EXPECT_EQ(messages_with("Warning: Can't load @front_wheel-gold.vm"), 1);

        // The mesh variant was written in the skin's folder, not beside the default mesh, and is
        // found there.
        EXPECT_STREQ(model_name(b->rider_body_model), "@skins/rider_body-red.vm");
        EXPECT_STREQ(bike_get_rider_texture(b), "@skins/rider_body-red-1.png");
        // Optional meshes of a skin fail quietly.
        EXPECT_EQ(b->rider_plate_model, nullptr);
        EXPECT_EQ(messages_with("rider_plate"), 0);
        EXPECT_STREQ(bike_get_head_texture(b), "@rider_head.png");
        bike_destroy(b);

        // Cleared again, since the first bike's warnings would otherwise be counted with the
        // second's.
        message_ring_clear();
        b = bike_create("crf450(2013)", 0, "5", "@skins/rider_body-blue-1.png", nullptr, "@crf450v2013-green.png",
                        nullptr);
        // "crf450v2013-green" has a single dash, so no variant name can be formed: the base meshes
        // stay and just the texture changes.
        EXPECT_STREQ(model_name(b->frame_model), "@crf450v2013_frame.vm");
        EXPECT_STREQ(bike_get_bike_texture(b), "@crf450v2013-green.png");
        // A skin texture that does not exist drops its group back to the default.
        EXPECT_STREQ(bike_get_rider_texture(b), "@rider_body.png");
        // One warning names both places tried, beside the default mesh and in the skin's folder.
        EXPECT_EQ(messages_with("Warning: Can't load @rider_body-blue.vm or @skins/rider_body-blue.vm"), 1);
        bike_destroy(b);
    });
}

// With an empty search folder the bike is still created, with null meshes and shapes and a zero
// texture. Callers therefore have to expect missing parts on a valid bike.
TEST_F(BikeTest, MissingFilesOnlyWarn)
{
    in_child([&] {
        SkinFolder f;
        Bike *b = bike_create("rs50kx", 0, "1", nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(b->frame_model, nullptr);
        EXPECT_EQ(b->rider_shape, nullptr);
        EXPECT_EQ(b->bike_texture, 0u);
        // This bike type takes its frame mesh from the kx125 files, hence the different name in
        // the warning.
        EXPECT_GE(messages_with("Warning: Can't load @kx125_frame.vm"), 1);
        // The plate is painted from the number, not loaded, so it exists even without files.
        EXPECT_NE(b->number_plate_texture, 0u);
        // No shape file was there to give the parts their mass, so the total stays within 20 of
        // zero.
        EXPECT_NEAR(b->total_mass, 0, 20);
        bike_destroy(b);
    });
}

TEST_F(BikeTest, NormalAndSpecularMapsAreFoundForTheSkin)
{
    in_child([&] {
        SkinFolder f;
        // The lookup gives zero for both maps unless shaders are on, as the end of the test shows.
        g_use_shaders = 1;
        f.put_png("skins/crf450v2013-blue-1_norm.png");
        // This name lacks the skin's final "-1" and ends in .ppm, so it covers two variations of
        // the lookup: a map shared by the numbered skins of one colour, and another extension. The
        // bytes are still those of a PNG.
        f.put_png("skins/crf450v2013-blue_spec.ppm");
        f.put_png("crf450v2013-red_norm.png");
        f.put_png("crf450v2013-red_spec.png");
        // Non-zero starting values, so an output left unwritten would show up.
        TextureId normal = 9, specular = 9;
        texture_find_norm_spec(&normal, &specular, "@skins/crf450v2013-blue-1.png", "@crf450v2013.png");
        EXPECT_STREQ(texture_name(normal), "@skins/crf450v2013-blue-1_norm.png");
        EXPECT_STREQ(texture_name(specular), "@skins/crf450v2013-blue_spec.ppm");
        // Failing the skin's own folder, the maps beside the model's texture under the skin's colour.
        texture_find_norm_spec(&normal, &specular, "@skins/crf450v2013-red-1.png", "@crf450v2013.png");
        EXPECT_STREQ(texture_name(normal), "@crf450v2013-red_norm.png");
        EXPECT_STREQ(texture_name(specular), "@crf450v2013-red_spec.png");
        // Finding nothing must overwrite the handles left from the previous lookup with zero.
        texture_find_norm_spec(&normal, &specular, "@plain.png", "@crf450v2013.png");
        EXPECT_EQ(normal, 0u);
        EXPECT_EQ(specular, 0u);
        // The blue maps are still in the folder, so the zeros that follow come from the switch
        // alone.
        g_use_shaders = 0;
        texture_find_norm_spec(&normal, &specular, "@skins/crf450v2013-blue-1.png", "@crf450v2013.png");
        EXPECT_EQ(normal, 0u);
        EXPECT_EQ(specular, 0u);
    });
}

// With a real GL context: the plate's texture memory comes back on destroy.
TEST(BikeResourcesGl, NumberPlateMemoryIsReturned)
{
    in_child([] {
        Window *window = gl_test_open();
        if (!window) {
            // Without a window the child returns early and the test counts as passed, not as
            // skipped.
            fprintf(stderr, "no display: skipped\n");
            return;
        }
        // A plain TEST has no BikeTest fixture behind it, so the world is created here and
        // destroyed below.
        ASSERT_TRUE(physics_world_create());
        SkinFolder f;
        f.put_defaults("[numberbackground:1,0.8,0]");
        // Taken before the bike exists, as the base for the memory its textures add.
        unsigned long before = g_texture_memory;
        Bike *b = bike_create("crf450(2013)", 0, "99", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(b->number_plate_texture, 0u);
        EXPECT_STREQ(bike_get_bike_texture(b), "@crf450v2013.png");
        EXPECT_STREQ(texture_text(b->bike_texture), "[numberbackground:1,0.8,0]");
        EXPECT_EQ(gl_level_param(b->number_plate_texture, 0, GL_TEXTURE_WIDTH), 128);
        std::vector<uint8_t> px = gl_level_pixels(b->number_plate_texture, 0, 4);
        const uint8_t *centre = px.data() + ((size_t)64 * 128 + 64) * 4;
        EXPECT_EQ(centre[0], 255);
        // 0.8 * 255 = 204.
        EXPECT_EQ(centre[1], 204);
        EXPECT_EQ(centre[2], 0);
        unsigned long with_textures = g_texture_memory;
        // The plate alone takes 87380 bytes, so this bound holds whatever the small skin textures
        // add.
        EXPECT_GT(with_textures, before + 87000);
        bike_destroy(b);
        // 4 bytes * (128² + 64² + 32² + 16² + 8² + 4² + 2² + 1) = 4 * 21845 = 87380. The equality
        // is exact, so the skin textures loaded with the bike remain counted after it is
        // destroyed; the plate is what it gives back.
        EXPECT_EQ(with_textures - g_texture_memory, 87380u);  // every level of the 128 x 128 plate
        // The bike is already gone, so no body outlives its world; the window closes last because
        // releasing the plate's texture needs the GL context.
        physics_world_destroy();
        vesk_gl_window_close(window);
    });
}
