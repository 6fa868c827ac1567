// The bike data the build made (build/data/bikes): every model of the table
// loads complete, the stock shapes match the digest built in, the shapes sit
// where the crash and fall rules need them, the triangle budgets hold and the
// rider mesh bends cleanly at the riding pose.
#include "tests/bike/physics/bike_fixture.h"
#include "tests/bike/physics/rider_rest_pose.h"
#include "tests/terrain/terrain_fixture.h"
#include "files/services.h"
#include "game/globals.h"
#include "render/render_settings.h"

#include "files/shape.h"
#include "bike/physics/shape_contact.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "files/stream.h"
#include "game/shell/stock_shapes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::string bike_archive()
{
    return std::string(KV_GAME_DIR) + "/bikes.saf";
}

// Points the search folders at a folder holding (a link to) the made archive,
// or at the given folder; inside in_child, since the file index is built once
// per process.
struct DataFolder {
    ScopedTempDir dir{"bike_data"};
    char *saved_folder;
    int saved_count;
    explicit DataFolder(const std::string &folder = "")
    {
        std::string path = folder;
        if (path.empty()) {
            EXPECT_EQ(symlink(bike_archive().c_str(), (dir / "bikes.saf").c_str()), 0);
            path = dir.path + "/";
        }
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        g_search_folders[0] = strdup(path.c_str());
        g_search_folder_count = 1;
        // An index an earlier test of this process built would list other folders.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
    }
    ~DataFolder()
    {
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
    }
};

// The bytes of an "@" name through the file layer.
std::string read_at(const char *name)
{
    std::string bytes;
    Stream *stream = stream_open(name, "rb");
    if (!stream)
        return bytes;
    char piece[4096];
    size_t got;
    while ((got = stream_read(stream, piece, sizeof piece)) > 0)
        bytes.append(piece, got);
    stream_close(stream);
    return bytes;
}

int triangles_of(const Model *model)
{
    int n = 0;
    for (const ModelPart *part = model; part; part = part->next)
        n += part->triangle_count;
    return n;
}

const Model *coarsest(const Model *model)
{
    while (model && model->next_lod)
        model = model->next_lod;
    return model;
}

const Shape *must_load(const char *name)
{
    const Shape *shape = shape_load(name);
    EXPECT_NE(shape, nullptr) << name;
    return shape;
}

struct WorldSphere {
    float x, y, z, radius;
    int body;
};

// Every sphere of the seven stock shapes, in the bike's rest frame.
std::vector<WorldSphere> rest_spheres(const BikeInfo &b)
{
    const float *origins[7] = {b.chassis_position, b.fork_upper_position, b.fork_lower_position, b.swingarm_position,
                               b.front_wheel.position, b.rear_wheel.position, b.rider_position};
    std::vector<WorldSphere> out;
    for (int i = 0; i < 7; i++) {
        const Shape *shape = must_load(STOCK_SHAPE_FILES[i]);
        if (!shape)
            continue;
        for (int k = 0; k < shape->sphere_count; k++) {
            const ShapeSphere &s = shape->spheres[k];
            out.push_back({s.x + origins[i][0], s.y + origins[i][1], s.z + origins[i][2], s.radius, i});
        }
    }
    return out;
}

} // namespace

class BikeData : public BikeTest {};

TEST_F(BikeData, EveryModelLoadsWithAllItsMeshesShapesAndTextures)
{
    in_child([&] {
        DataFolder folder;
        g_debug_level = 1;
        for (int i = 0; i < BIKE_INFO_COUNT; i++) {
            const char *name = g_bike_info_list[i]->model_name;
            message_ring_clear();
            Bike *b = make(name);
            ASSERT_NE(b, nullptr) << name;
            const Model *models[] = {b->frame_model,      b->fork_upper_model,  b->fork_lower_model,
                                     b->swingarm_model,   b->side_plates_model, b->front_plate_model,
                                     b->front_wheel_model, b->rear_wheel_model, b->head_model,
                                     b->rider_body_model, b->rider_body_fp_model, b->rider_plate_model};
            for (const Model *m : models)
                EXPECT_NE(m, nullptr) << name;
            const Shape *shapes[] = {b->frame_shape,       b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
                                     b->front_wheel_shape, b->rear_wheel_shape, b->rider_shape};
            for (const Shape *s : shapes)
                EXPECT_NE(s, nullptr) << name;
            EXPECT_TRUE(b->bike_texture && b->wheel_texture && b->rider_texture && b->head_texture) << name;
            EXPECT_EQ(messages_with("Can't"), 0) << name;
            EXPECT_EQ(messages_with("Warning"), 0) << name;
            // The skinned meshes carry the nine bones of the skeleton.
            EXPECT_EQ(b->rider_body_model->bone_count, RIDER_BONES) << name;
            EXPECT_EQ(b->rider_plate_model->bone_count, RIDER_BONES) << name;
            // Detail variants of the wheels and the rider, far then farther.
            for (const Model *m : {b->front_wheel_model, b->rear_wheel_model, b->rider_body_model}) {
                ASSERT_NE(m->next_lod, nullptr) << name;
                ASSERT_NE(m->next_lod->next_lod, nullptr) << name;
                EXPECT_LT(m->next_lod->lod_distance, m->next_lod->next_lod->lod_distance);
            }
            // Chrome fork legs and a shiny exhaust.
            EXPECT_TRUE(model_has_reflective(b->fork_lower_model)) << name;
            EXPECT_TRUE(model_has_reflective(b->frame_model)) << name;
        }
    });
}

TEST_F(BikeData, RosterAndVariantSkinsLoadWithoutFallingBack)
{
    in_child([&] {
        DataFolder folder;
        struct Case {
            const char *model, *rider, *head, *bike, *wheels;
        } cases[] = {
            {"kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx125-alt1.png", "@wheels-alt1.png"},
            {"rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rm125-alt1.png", "@wheels-alt1.png"},
            {"crf250(2008)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@crf250-alt2.png", "@wheels-alt2.png"},
            {"kx250f(2008)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
            {"yz250f(2008)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
            {"rmz250(2008)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
            {"yz250f_se(2006)", nullptr, nullptr, "@yz250f_se-alt2.png", nullptr},
        };
        for (const Case &c : cases) {
            message_ring_clear();
            bike_destroy(bike);
            bike = bike_create(c.model, 0, "7", c.rider, c.head, c.bike, c.wheels);
            ASSERT_NE(bike, nullptr) << c.model;
            EXPECT_EQ(messages_with("Can't"), 0) << c.model;
            EXPECT_EQ(messages_with("Warning"), 0) << c.model;
            if (c.bike) {
                EXPECT_STREQ(bike_get_bike_texture(bike), c.bike);
            }
        }
        // Every texture base has both variants and its plate colours.
        for (int i = 0; i < BIKE_INFO_COUNT; i++) {
            std::string base = g_bike_info_list[i]->bike_texture;
            base = base.substr(0, base.size() - 4);
            for (const char *tail : {".png.info", "-alt1.png", "-alt2.png", "-alt1.png.info", "-alt2.png.info"}) {
                Stream *s = stream_open((base + tail).c_str(), "rb");
                EXPECT_NE(s, nullptr) << base << tail;
                stream_close(s);
            }
        }
        // The shader path finds maps for the first model's own graphics.
        g_use_shaders = 1;
        message_ring_clear();
        Bike *shaded = make("crf450(2013)");
        EXPECT_NE(shaded->bike_normal_map, 0u);
        EXPECT_NE(shaded->bike_specular_map, 0u);
    });
}

TEST_F(BikeData, PlateColoursComeFromTheTextureSidecar)
{
    in_child([&] {
        DataFolder folder;
        Bike *b = make("kx450f(2013)");
        const char *text = texture_text(b->bike_texture);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(strstr(text, "[numberbackground:"), nullptr);
        EXPECT_NE(strstr(text, "[numberforeground:"), nullptr);
        unsigned char colour[3] = {1, 2, 3};
        EXPECT_TRUE(number_plate_colour(text, "[numberforeground:", colour));
    });
}

TEST_F(BikeData, StockShapesMatchTheBuiltInDigestAndAnEditBreaksIt)
{
    in_child([&] {
        DataFolder folder;
        EXPECT_EQ(strlen(g_stock_shapes_expected), 40u);
        g_stock_shapes_ok = 0;
        EXPECT_EQ(stock_shapes_check(), 1);
        EXPECT_EQ(g_stock_shapes_ok, 1);
    });
    in_child([&] {
        // A copy of the data with one sphere of the rider moved.
        ScopedTempDir dir{"stock_shapes"};
        {
            DataFolder made;
            for (const char *name : STOCK_SHAPE_FILES) {
                std::string bytes = read_at(name);
                ASSERT_FALSE(bytes.empty()) << name;
                if (strcmp(name, "@generic_rider.shp") == 0)
                    bytes[bytes.find('.') - 1] = '9';
                ASSERT_TRUE(file_write_all(dir / (name + 1), bytes));
            }
        }
        DataFolder folder(dir.path + "/");
        EXPECT_EQ(stock_shapes_check(), 0);
        EXPECT_EQ(g_stock_shapes_ok, 0);
        // A missing file changes the digest too, and nothing else happens.
        remove((dir / "generic_frame.shp").c_str());
        EXPECT_EQ(stock_shapes_check(), 0);
        g_stock_shapes_ok = 1;
    });
}

// The start gates, the default one and the sample tracks' own: as they lie at
// rest every sphere is under the ground, so a dropped gate is no bump; turned
// up by the race's 33.75 degrees, the spheres nearest the bike stand at the
// front axle's height or above, so the wheel pushes into them instead of
// climbing them.
TEST_F(BikeData, StartGatesLieUnderTheGroundDownAndStandAtTheAxleUp)
{
    struct Case {
        std::string folder; // empty: the bike archive
        const char *name;
    };
    const std::string built = std::string(KV_GAME_DIR) + "/";
    const Case cases[] = {{"", "@startgate.shp"},
                          {built, "@pinewood/startgate.shp"},
                          {built, "@highmoor/startgate.shp"}};
    for (const Case &c : cases)
        in_child([&] {
            DataFolder folder(c.folder);
            const Shape *gate = must_load(c.name);
            ASSERT_NE(gate, nullptr);
            ASSERT_GE(gate->sphere_count, 1);
            const float up = 0.5890486f, cu = cosf(up), su = sinf(up);
            float top = -1e9f, nearest = -1e9f, nearest_height = 0;
            for (int k = 0; k < gate->sphere_count; k++) {
                const ShapeSphere &s = gate->spheres[k];
                top = std::max(top, s.y + s.radius);
                float y = cu * s.y + su * s.z, z = -su * s.y + cu * s.z;
                if (z + s.radius > nearest) {
                    nearest = z + s.radius;
                    nearest_height = y;
                }
            }
            EXPECT_LE(top, -0.2f) << c.name;
            EXPECT_GE(nearest_height, g_bike_info_list[0]->front_wheel.position[1]) << c.name;
        });
}

TEST_F(BikeData, ShapesClearTheGroundUprightAndTouchItFallenOrUpsideDown)
{
    in_child([&] {
        DataFolder folder;
        const BikeInfo &b = *g_bike_info_list[0];
        std::vector<WorldSphere> spheres = rest_spheres(b);
        ASSERT_FALSE(spheres.empty());
        // Upright: no body shape reaches the ground (the tyres do, as tori).
        for (const WorldSphere &s : spheres) {
            if (s.body != 4 && s.body != 5) {
                EXPECT_GT(s.y - s.radius, 0.3f) << "body " << s.body;
            }
        }

        // Upside down the highest point is the rider's: the rider shape lands first.
        float top = 0;
        int top_body = -1;
        for (const WorldSphere &s : spheres)
            if (s.y + s.radius > top) {
                top = s.y + s.radius;
                top_body = s.body;
            }
        float tyre_top = fmaxf(b.front_wheel.position[1] + b.front_wheel.ring_radius + b.front_wheel.tube_radius,
                               b.rear_wheel.position[1] + b.rear_wheel.ring_radius + b.rear_wheel.tube_radius);
        EXPECT_EQ(top_body, 6);
        EXPECT_GT(top, tyre_top + 1);

        // On either side the bike rests on its bar end, a fork leg and the
        // swingarm: the plane touching those three spheres has every other
        // sphere and both tyres on the bike's side of it.
        for (int side = -1; side <= 1; side += 2) {
            auto outermost = [&](int body) {
                WorldSphere best = {0, 0, 0, 0, -1};
                float reach = -1e9f;
                for (const WorldSphere &s : spheres)
                    if (s.body == body && side * s.x + s.radius > reach) {
                        reach = side * s.x + s.radius;
                        best = s;
                    }
                return best;
            };
            WorldSphere bar = outermost(1), fork = outermost(2), arm = outermost(3);
            // With equal radii the tangent plane is the centres' plane moved out by the radius.
            using rest_pose::P3;
            P3 a = {bar.x, bar.y, bar.z}, c = {fork.x, fork.y, fork.z}, d = {arm.x, arm.y, arm.z};
            P3 n = rest_pose::unit(rest_pose::cross(c - a, d - a));
            if (n.x * (float)side < 0)
                n = n * -1;
            auto height = [&](P3 p, float r) { return rest_pose::dot(p - a, n) + r - bar.radius; };
            EXPECT_NEAR(height(c, fork.radius), 0, 0.05f);
            EXPECT_NEAR(height(d, arm.radius), 0, 0.05f);
            for (const WorldSphere &s : spheres) {
                if (s.body != 4 && s.body != 5) {
                    EXPECT_LT(height({s.x, s.y, s.z}, s.radius), 0.05f) << "body " << s.body << " side " << side;
                }
            }
            for (const WheelInfo *w : {&b.front_wheel, &b.rear_wheel}) {
                // The tyre's farthest point along n: the ring's reach in the wheel
                // plane plus the tube radius.
                P3 centre = {w->position[0], w->position[1], w->position[2]};
                float in_plane = sqrtf(n.y * n.y + n.z * n.z);
                EXPECT_LT(height(centre, w->ring_radius * in_plane + w->tube_radius), 0) << side;
            }
        }
    });
}

TEST_F(BikeData, WholeBikeWithRiderKeepsItsTriangleBudgets)
{
    in_child([&] {
        DataFolder folder;
        for (int i = 0; i < BIKE_INFO_COUNT; i++) {
            const BikeInfo &b = *g_bike_info_list[i];
            const char *meshes[] = {b.frame_mesh,       b.fork_upper_mesh, b.fork_lower_mesh, b.swingarm_mesh,
                                    b.side_plates_mesh, b.front_plate_mesh, b.front_wheel_mesh, b.rear_wheel_mesh,
                                    b.head_mesh,        b.rider_body_mesh, b.rider_plate_mesh};
            int full = 0, far = 0;
            for (const char *name : meshes) {
                const Model *m = model_load(name);
                ASSERT_NE(m, nullptr) << name;
                full += triangles_of(m);
                far += triangles_of(coarsest(m));
            }
            EXPECT_LT(full, 4000) << b.model_name;
            EXPECT_LT(far, 1000) << b.model_name;
            EXPECT_GT(full, 2 * far) << b.model_name;
            if (i == 0) {
                printf("%s: %d triangles in full, %d at the coarsest detail\n", b.model_name, full, far);
            }
        }
    });
}

TEST_F(BikeData, RiderMeshBendsCleanlyAtTheRidingPose)
{
    in_child([&] {
        DataFolder folder;
        g_use_shaders = 0;
        const BikeInfo &b = *g_bike_info_list[0];
        rest_pose::Bones bones = rest_pose::rest_bones(b);
        for (const char *name : {"@rider_body.vm", "@rider_body_fp.vm", "@rider_plate.vm"}) {
            Model *model = model_load(name);
            ASSERT_NE(model, nullptr);
            for (Model *variant = model; variant; variant = variant->next_lod)
                for (ModelPart *part = variant; part; part = part->next) {
                    ASSERT_EQ(part->bone_count, RIDER_BONES);
                    model_skin_cpu(part, &g_rider_skeleton.bones[0][0], bones.translations, bones.rotations,
                                   RIDER_BONES);
                    const float *now = part->positions, *bind = part->positions + (size_t)part->vertex_count * 3;
                    // No triangle edge stretches to more than twice its bind length:
                    // the joints blend instead of tearing.
                    int stretched = 0;
                    for (int t = 0; t < part->triangle_count; t++)
                        for (int e = 0; e < 3; e++) {
                            int i = part->triangles[t * 3 + e], j = part->triangles[t * 3 + (e + 1) % 3];
                            float d0 = 0, d1 = 0;
                            for (int k = 0; k < 3; k++) {
                                d0 += (bind[i * 3 + k] - bind[j * 3 + k]) * (bind[i * 3 + k] - bind[j * 3 + k]);
                                d1 += (now[i * 3 + k] - now[j * 3 + k]) * (now[i * 3 + k] - now[j * 3 + k]);
                            }
                            if (d1 > 4 * d0 + 0.01f)
                                stretched++;
                        }
                    EXPECT_EQ(stretched, 0) << name;
                    // The posed rider sits above the bike: nothing below the pegs' soles.
                    for (int v = 0; v < part->vertex_count; v++)
                        EXPECT_GT(now[v * 3 + 1], 1.0f) << name;
                }
        }
    });
}

// The made shapes against flat ground through the game's own contact test:
// upright nothing touches, upside down the rider does, rolled onto either side
// the handlebar (a fork body) does.
TEST_F(BikeData, ShapesAgainstFlatGroundThroughTheContactCode)
{
    in_child([&] {
        DataFolder folder;
        TerrainPtr ground = terrain_make(terrain_params(7, 1.0f));
        ASSERT_TRUE(ground);
        const BikeInfo &b = *g_bike_info_list[0];
        const float *rest[5] = {b.chassis_position, b.fork_upper_position, b.fork_lower_position,
                                b.swingarm_position, b.rider_position};
        const char *names[5] = {b.frame_shape, b.fork_upper_shape, b.fork_lower_shape, b.swingarm_shape,
                                b.rider_shape};
        Shape *shapes[5];
        for (int i = 0; i < 5; i++) {
            shapes[i] = shape_instance(names[i]);
            ASSERT_NE(shapes[i], nullptr) << names[i];
        }
        // Touches per body with the whole bike turned by rotation (rows) about
        // the rest frame's origin and then raised by lift, at the middle of the ground.
        auto touches = [&](const float r[9], float lift) {
            int bits = 0;
            for (int i = 0; i < 5; i++) {
                const float *p = rest[i];
                float at[3] = {r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + 64,
                               r[3] * p[0] + r[4] * p[1] + r[5] * p[2] + lift,
                               r[6] * p[0] + r[7] * p[1] + r[8] * p[2] + 64};
                if (shape_terrain_contacts(shapes[i], nullptr, at, r, ground.get()))
                    bits |= 1 << i;
            }
            return bits;
        };
        // The lowest lift at which nothing touches, found by halving.
        auto clear_lift = [&](const float r[9]) {
            float lo = -10, hi = 10;
            for (int k = 0; k < 40; k++) {
                float mid = (lo + hi) / 2;
                (touches(r, mid) ? lo : hi) = mid;
            }
            return hi;
        };
        const float upright[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        EXPECT_EQ(touches(upright, 0), 0);
        EXPECT_EQ(touches(upright, -0.5f), 0);

        const float upside_down[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
        float lift = clear_lift(upside_down);
        EXPECT_EQ(touches(upside_down, lift - 0.02f), 1 << 4);

        const float on_left[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, on_right[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        for (const float *r : {on_left, on_right}) {
            lift = clear_lift(r);
            EXPECT_EQ(touches(r, lift - 0.02f), 1 << 1);
        }
        for (Shape *s : shapes)
            free(s);
    });
}
