/*
 * Checks the built-in table of bike records, the functions that find a record by name, and those
 * that turn stored values into display units. MODELS holds the expected order and classes, and
 * model() fetches a record by name for the tests that look at chosen rows. Values shared by the
 * whole table are compared on every record, while grouped values are compared on rows that tell
 * the groups apart. The tests read the table without changing it; the fallback test also uses the
 * shared message ring, which it clears before each lookup and once at the end.
 */
#include "bike/physics/bike_info.h"
#include "files/services.h"
#include "tests/render/render_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

struct ModelClass {
    const char *name;
    const char *class_name;
};

// The order is part of the check, since records are compared by index. Note that 350sxf(2013) is
// classed as 250f but 350sxf(2011) as 450f. A row too many does not compile; a row too few leaves
// a null name that fails the comparison.
const ModelClass MODELS[BIKE_INFO_COUNT] = {
    {"crf450(2013)", "450f"}, {"kx450f(2013)", "450f"}, {"rmz450(2013)", "450f"}, {"yz450f(2013)", "450f"},
    {"450sxf(2013)", "450f"}, {"350sxf(2013)", "250f"}, {"crf450(2011)", "450f"}, {"kx450f(2011)", "450f"},
    {"rmz450(2011)", "450f"}, {"yz450f(2011)", "450f"}, {"450sxf(2011)", "450f"}, {"350sxf(2011)", "450f"},
    {"250sx(2012)", "250"},   {"cr250(2007)", "250"},   {"kx250(2006)", "250"},   {"rm250(2008)", "250"},
    {"yz250(2012)", "250"},   {"crf250(2013)", "250f"}, {"kx250f(2013)", "250f"}, {"rmz250(2013)", "250f"},
    {"yz250f(2013)", "250f"}, {"250sxf(2013)", "250f"}, {"crf250(2009)", "250f"}, {"kx250f(2009)", "250f"},
    {"rmz250(2009)", "250f"}, {"yz250f(2009)", "250f"}, {"250sxf(2009)", "250f"}, {"crf250(2008)", "250f"},
    {"kx250f(2008)", "250f"}, {"rmz250(2008)", "250f"}, {"yz250f(2008)", "250f"}, {"cr125", "125"},
    {"kx125", "125"},         {"rm125", "125"},         {"yz125", "125"},         {"125sx", "125"},
    {"crf250(2007)", "250f"}, {"kx250f(2007)", "250f"}, {"rmz250(2007)", "250f"}, {"yz250f(2007)", "250f"},
    {"yz250f_se(2006)", "250f"}, {"rs50cr", "50"},    {"rs50kx", "50"},         {"rs50rm", "50"},
    {"rs50yz", "50"},
};

// Uses EXPECT because a fatal assertion cannot return from a function with a result. It can
// therefore return null, and callers that dereference the result in a loop assert on it first.
const BikeInfo *model(const char *name)
{
    const BikeInfo *info = bike_info_find(name);
    EXPECT_NE(info, nullptr) << name;
    return info;
}

} // namespace

TEST(BikeTable, ListsTheModelsInOrderAndEndsWithNullSlots)
{
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        // Fatal, because the next lines dereference the entry.
        ASSERT_NE(g_bike_info_list[i], nullptr) << i;
        EXPECT_STREQ(g_bike_info_list[i]->model_name, MODELS[i].name);
        EXPECT_STREQ(g_bike_info_list[i]->class_name, MODELS[i].class_name) << MODELS[i].name;
    }
    // The list is longer than the number of models, and the spare slots must stay null so that
    // code walking it can tell where the records end.
    for (int i = BIKE_INFO_COUNT; i < BIKE_INFO_SLOTS; i++)
        EXPECT_EQ(g_bike_info_list[i], nullptr);
}

// These values do not depend on make, year or class. An edit to one record that changes any of
// them fails here under that model's name.
TEST(BikeTable, SharedGeometryIsTheSameOnEveryModel)
{
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        const BikeInfo *b = g_bike_info_list[i];
        SCOPED_TRACE(b->model_name);
        EXPECT_FLOAT_EQ(b->front_wheel.position[1], 1.09f);
        EXPECT_FLOAT_EQ(b->front_wheel.position[2], 1.11f);
        // Lengths are in feet, as the factor 304.8 in the display test shows, so 0.8333333 is ten
        // inches. EXPECT_FLOAT_EQ allows a few units of rounding, which such shortened decimals
        // need.
        EXPECT_FLOAT_EQ(b->front_wheel.ring_radius, 0.8333333f);
        EXPECT_FLOAT_EQ(b->front_wheel.tube_radius, 0.3333333f);
        EXPECT_FLOAT_EQ(b->front_wheel.ring_mass, 0.40625f);
        EXPECT_FLOAT_EQ(b->front_wheel.hub_mass, 0.15625f);
        EXPECT_FLOAT_EQ(b->rear_wheel.position[2], 6);
        EXPECT_FLOAT_EQ(b->rear_wheel.ring_radius, 0.75f);
        EXPECT_FLOAT_EQ(b->rear_wheel.ring_mass, 0.46875f);
        EXPECT_FLOAT_EQ(b->rear_wheel.hub_mass, 0.3125f);
        EXPECT_FLOAT_EQ(b->chassis_position[1], 1.98f);
        EXPECT_FLOAT_EQ(b->chassis_size[1], 1.6666667f);
        EXPECT_FLOAT_EQ(b->fork_upper_position[1], 2.9f);
        EXPECT_FLOAT_EQ(b->swingarm_pivot[2], 4.08f);
        EXPECT_FLOAT_EQ(b->fork_lower_position[2], 1.59f);
        EXPECT_FLOAT_EQ(b->fork_travel, 1);
        // This range runs downwards: a fraction of 0 picks the larger level, 0.4166667 ft or 127
        // mm, and a fraction of 1 the smaller, 0.25 ft or 76.2 mm.
        EXPECT_FLOAT_EQ(b->fork_oil_level_range[0], 0.4166667f);
        EXPECT_FLOAT_EQ(b->fork_oil_level_range[1], 0.25f);
        EXPECT_FLOAT_EQ(b->shock_compression_base, 800);
        EXPECT_FLOAT_EQ(b->shock_slow_compression_base, 200);
        EXPECT_FLOAT_EQ(b->swingarm_max_angle, 0.530304f);
        EXPECT_FLOAT_EQ(b->rider_travel_min, -0.6666667f);
        EXPECT_FLOAT_EQ(b->rider_position[2], 4.12f);
        // Index 0 is the side with negative x and index 1 its mirror image; the foot pegs follow
        // the same order.
        EXPECT_FLOAT_EQ(b->shoulder_points[0][0], -0.556f);
        EXPECT_FLOAT_EQ(b->shoulder_points[1][0], 0.556f);
        EXPECT_FLOAT_EQ(b->foot_peg_points[0][0], -0.6f);
        EXPECT_FLOAT_EQ(b->leg_lengths[1], 1.701f);
        // Compares addresses: the records point at one shared skeleton and do not hold copies, so
        // a change to it reaches every model.
        EXPECT_EQ(b->skeleton, &g_rider_skeleton);
        EXPECT_STREQ(b->frame_shape, "@generic_frame.shp");
        EXPECT_STREQ(b->rider_plate_mesh, "@rider_plate.vm");
        EXPECT_STREQ(b->wheel_texture, "@wheels.png");
    }
    // Outside the loop because there is just one skeleton to look at.
    EXPECT_FLOAT_EQ(g_rider_skeleton.bones[4][1], -2.208f);
    EXPECT_FLOAT_EQ(g_rider_skeleton.bones[8][0], 0);
}

// The tuning group cannot be read from class_name alone. Both 350s carry the 450 values here,
// although the 2013 one is classed as 250f.
TEST(BikeTable, GroupValuesFollowTheClassAndTheTwo350sCountWithThe450s)
{
    // Some rows differ in a single column on purpose. rm125 matches kx125 except for max_rpm,
    // 13750 against 12750, and rs50kx matches kx125 except for the lighter chassis.
    struct Case {
        const char *name;
        float chassis_mass, fork_rebound_base, shock_spring_low, downshift, upshift, max_rpm, rider_mass;
    } cases[] = {
        {"crf450(2013)", 4.735f, 32, 2486.285f, 6000, 10500, 12000, 5.46875f},
        {"350sxf(2013)", 4.735f, 32, 2486.285f, 6000, 10500, 12000, 5.46875f},
        {"350sxf(2011)", 4.735f, 32, 2486.285f, 6000, 10500, 12000, 5.46875f},
        {"kx250(2006)", 4.365625f, 30, 2083.104f, 6000, 9000, 10500, 5.46875f},
        {"yz250f_se(2006)", 4.24f, 30, 2217.498f, 8000, 12500, 13250, 4.6875f},
        {"kx125", 3.65375f, 30, 1814.316f, 9400, 12000, 12750, 4.6875f},
        {"rm125", 3.65375f, 30, 1814.316f, 9400, 12000, 13750, 4.6875f},
        {"rs50kx", 3.34125f, 30, 1814.316f, 9400, 12000, 12750, 4.6875f},
        {"rs50rm", 3.34125f, 30, 1814.316f, 9400, 12000, 13750, 4.6875f},
    };
    for (const Case &c : cases) {
        const BikeInfo *b = model(c.name);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(b->chassis_mass, c.chassis_mass);
        EXPECT_FLOAT_EQ(b->fork_rebound_base, c.fork_rebound_base);
        EXPECT_FLOAT_EQ(b->shock_spring_range[0], c.shock_spring_low);
        EXPECT_FLOAT_EQ(b->downshift_rpm, c.downshift);
        EXPECT_FLOAT_EQ(b->upshift_rpm, c.upshift);
        EXPECT_FLOAT_EQ(b->max_rpm, c.max_rpm);
        EXPECT_FLOAT_EQ(b->rider_mass, c.rider_mass);
    }
}

// Compares with EXPECT_EQ, so a ratio written with one digit more or less in the table can fail
// even where the difference would not matter in use.
TEST(BikeTable, TellingDrivetrainRowsAreExact)
{
    // A ratio of -1 in the last place means there is no sixth gear. The rs50 rows also stand apart
    // in clutch values, 1200 and 1 where the other rows have 7500 and 0.75.
    struct Case {
        const char *name;
        float primary, front, rear, gears[6], inertia, gain, factor;
    } cases[] = {
        {"crf450(2013)", 2.73913f, 13, 48, {1.8f, 1.47059f, 1.23529f, 1.05f, 0.909091f, -1}, 0.0088501f, 7500, 0.75f},
        {"450sxf(2013)", 2.375f, 14, 50, {2, 1.66667f, 1.4f, 1.18182f, 1, -1}, 0.0088501f, 7500, 0.75f},
        {"350sxf(2013)", 3.04167f, 14, 50, {2, 1.625f, 1.33333f, 1.14286f, 0.954545f, -1}, 0.00683594f, 7500, 0.75f},
        {"cr250(2007)", 3, 13, 49, {1.8f, 1.47059f, 1.21053f, 1, 0.869565f, -1}, 0.00683594f, 7500, 0.75f},
        {"crf250(2013)", 3.16667f, 13, 49, {2.35714f, 1.88235f, 1.55f, 1.33333f, 1.13636f, -1}, 0.00488281f, 7500,
         0.75f},
        {"250sxf(2013)", 3.04167f, 13, 50, {2.46154f, 2, 1.64706f, 1.36842f, 1.19048f, 1.09091f}, 0.00488281f, 7500,
         0.75f},
        {"yz125", 3.36842f, 13, 48, {2.38462f, 1.93333f, 1.58824f, 1.35294f, 1.2f, 1.09524f}, 0.00488281f, 7500,
         0.75f},
        {"rm125", 3.36842f, 12, 50, {2.07143f, 1.6875f, 1.44444f, 1.2f, 1.05263f, 0.95f}, 0.00488281f, 7500, 0.75f},
        {"rs50cr", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1},
        {"rs50yz", 3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f}, 0.00119358f, 1200, 1},
    };
    for (const Case &c : cases) {
        const BikeInfo *b = model(c.name);
        ASSERT_NE(b, nullptr);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(b->primary_ratio, c.primary);
        EXPECT_EQ(b->front_sprocket, c.front);
        EXPECT_EQ(b->rear_sprocket, c.rear);
        for (int g = 0; g < 6; g++)
            EXPECT_EQ(b->gear_ratios[g], c.gears[g]) << g;
        EXPECT_EQ(b->engine_inertia, c.inertia);
        EXPECT_EQ(b->clutch_gain, c.gain);
        EXPECT_EQ(b->clutch_factor, c.factor);
    }
}

// The sixth slot is the sign of a five-speed box: it must be exactly -1 there and positive on the
// ten models named below.
TEST(BikeTable, SixGearsOnlyWhereListedAndInertiaByGroup)
{
    std::set<std::string> six = {"250sxf(2013)", "250sxf(2009)", "kx125", "rm125", "yz125", "125sx",
                                 "rs50cr",       "rs50kx",       "rs50rm", "rs50yz"};
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        const BikeInfo *b = g_bike_info_list[i];
        SCOPED_TRACE(b->model_name);
        // The first five gears must be real on every model, so -1 is accepted in the last slot
        // alone.
        for (int g = 0; g < 5; g++)
            EXPECT_GT(b->gear_ratios[g], 0);
        if (six.count(b->model_name))
            EXPECT_GT(b->gear_ratios[5], 0);
        else
            EXPECT_EQ(b->gear_ratios[5], -1);
        const char *cls = b->class_name;
        bool is_350 = strstr(b->model_name, "350") != nullptr;
        // The 350 test has to come first. By class the 2013 model would fall through to the 250f
        // value and the 2011 one would take the 450f value, but both share the inertia of the 250
        // class. The last value covers 250f and 125.
        float inertia = is_350 || !strcmp(cls, "250")               ? 0.00683594f
                        : !strcmp(cls, "450f")                       ? 0.0088501f
                        : !strcmp(cls, "50")                         ? 0.00119358f
                                                                     : 0.00488281f;
        EXPECT_EQ(b->engine_inertia, inertia);
    }
}

// Curve points are 500 rpm apart, so index 24 is 12000 rpm and the last index, 49, is 24500 rpm.
TEST(BikeTable, TorqueCurvesFollowTheTellingRows)
{
    const BikeInfo *crf450 = model("crf450(2013)");
    const BikeInfo *sx250 = model("250sx(2012)");
    const BikeInfo *crf250 = model("crf250(2013)");
    const BikeInfo *rs50 = model("rs50cr");
    ASSERT_TRUE(crf450 && sx250 && crf250 && rs50);
    // Closed throttle: the four-stroke curve falls by 1 every second point.
    const float four[] = {2, 2, 1, 0, -1, -1, -2, -2};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(crf450->closed_throttle_torque[i], four[i]);
    // Fits the same pattern as the first points: from index 4 the value is 1 - i / 2 in whole
    // numbers, and 1 - 49 / 2 = 1 - 24 = -23. Index 48 gives the same.
    EXPECT_EQ(crf450->closed_throttle_torque[49], -23);
    EXPECT_EQ(crf250->closed_throttle_torque[48], -23);
    // The two-stroke curve has no single step: it falls by 0.2 from index 4, then by larger
    // amounts, so its first 26 points are written out.
    const float two[] = {2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f,
                         -4, -5, -6, -7, -8, -9, -10, -10, -11, -11};
    for (int i = 0; i < 26; i++) {
        EXPECT_EQ(sx250->closed_throttle_torque[i], two[i]) << i;
        EXPECT_EQ(model("kx125")->closed_throttle_torque[i], two[i]) << i;
        // The rs50 takes half the two-stroke braking from index 4 on, while the first four points
        // stay whole: index 3 is 0 and index 4 is -0.5. Its last point follows suit, -23 / 2 =
        // -11.5.
        EXPECT_EQ(rs50->closed_throttle_torque[i], i < 4 ? two[i] : two[i] / 2) << i;
    }
    EXPECT_EQ(sx250->closed_throttle_torque[49], -23);
    EXPECT_EQ(rs50->closed_throttle_torque[49], -11.5f);
    // Open throttle: zero at the named speed, then falling to the last value.
    EXPECT_EQ(crf450->open_throttle_torque[14], 31);
    EXPECT_EQ(crf450->open_throttle_torque[24], 0);  // 12000 rpm
    // The two checked ends agree with a fall of 1 per point: -10 at index 25 and 24 points later
    // -34.
    EXPECT_EQ(crf450->open_throttle_torque[25], -10);
    EXPECT_EQ(crf450->open_throttle_torque[49], -34);
    EXPECT_EQ(sx250->open_throttle_torque[16], 32.58f);
    EXPECT_EQ(sx250->open_throttle_torque[21], 0);  // 10500 rpm
    EXPECT_EQ(sx250->open_throttle_torque[22], -10);
    // Half as steep as the 450: 27 points after index 22 the value has dropped by 13.5, from -10
    // to -23.5. The crf250 keeps the same half step, from -13.5 at index 29 to -23.5 at index 49.
    EXPECT_EQ(sx250->open_throttle_torque[49], -23.5f);
    EXPECT_EQ(crf250->open_throttle_torque[27], 12);
    EXPECT_EQ(crf250->open_throttle_torque[28], 0);  // 14000 rpm
    EXPECT_EQ(crf250->open_throttle_torque[29], -13.5f);
    EXPECT_EQ(crf250->open_throttle_torque[49], -23.5f);
    EXPECT_EQ(rs50->open_throttle_torque[9], 1);
    EXPECT_EQ(rs50->open_throttle_torque[10], 1.101f);
    EXPECT_EQ(rs50->open_throttle_torque[27], 0);
    EXPECT_EQ(rs50->open_throttle_torque[28], -0.5f);
    EXPECT_EQ(rs50->open_throttle_torque[49], -5.5f);
}

// Mesh prefix and texture base are separate and need not match the model name. yz250f_se(2006)
// uses the yz250f meshes with its own texture, crf250(2013) uses files marked v2010, and rs50rm
// uses those of the rm125.
TEST(BikeTable, FileNamesComeFromTheMeshPrefixAndTextureBase)
{
    struct Case {
        const char *name, *frame, *side_plates, *texture;
    } cases[] = {
        {"crf450(2013)", "@crf450v2013_frame.vm", "@crf450v2013_side_plates.vm", "@crf450v2013.png"},
        {"kx450f(2011)", "@kx450f_frame.vm", "@kx450f_side_plates.vm", "@kx450f.png"},
        {"350sxf(2011)", "@350sxf_frame.vm", "@350sxf_side_plates.vm", "@350sxf.png"},
        {"crf250(2013)", "@crf250v2010_frame.vm", "@crf250v2010_side_plates.vm", "@crf250v2010.png"},
        {"kx250f(2013)", "@kx250fv2013_frame.vm", "@kx250fv2013_side_plates.vm", "@kx250fv2013.png"},
        {"yz250f(2007)", "@yz250f_frame.vm", "@yz250f_side_plates.vm", "@yz250f.png"},
        {"yz250f_se(2006)", "@yz250f_frame.vm", "@yz250f_side_plates.vm", "@yz250f_se.png"},
        {"rs50rm", "@rm125_frame.vm", "@rm125_side_plates.vm", "@rm125.png"},
    };
    for (const Case &c : cases) {
        const BikeInfo *b = model(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->frame_mesh, c.frame);
        EXPECT_STREQ(b->side_plates_mesh, c.side_plates);
        EXPECT_STREQ(b->bike_texture, c.texture);
    }
    // The remaining part suffixes are checked on one model. The rider files carry no make prefix.
    const BikeInfo *b = model("crf450(2013)");
    EXPECT_STREQ(b->fork_upper_mesh, "@crf450v2013_fork_upper.vm");
    EXPECT_STREQ(b->fork_lower_mesh, "@crf450v2013_fork_lower.vm");
    EXPECT_STREQ(b->swingarm_mesh, "@crf450v2013_swingarm.vm");
    EXPECT_STREQ(b->front_plate_mesh, "@crf450v2013_front_plate.vm");
    EXPECT_STREQ(b->rider_body_fp_mesh, "@rider_body_fp.vm");
    EXPECT_STREQ(b->rider_shape, "@generic_rider.shp");
}

// The plain find does no guessing: a different case, a missing year, an empty name and null all
// give null. Index 18 ties the result to the order in MODELS.
TEST(BikeTable, FindIsExactAndCaseSensitive)
{
    EXPECT_EQ(bike_info_find("kx250f(2013)"), g_bike_info_list[18]);
    EXPECT_EQ(bike_info_find("KX250F(2013)"), nullptr);
    EXPECT_EQ(bike_info_find("kx250f"), nullptr);
    EXPECT_EQ(bike_info_find(""), nullptr);
    EXPECT_EQ(bike_info_find(nullptr), nullptr);
}

// Unlike the plain find, the lookup supplies a substitute for an unknown name and reports it.
// Names containing "125" get cr125 and the other unknown ones here get kx250f(2013), so "kx250f"
// lands there by default just as "harley" does. The message shows at most twenty characters of the
// name, which is why the alphabet stops at 't'.
TEST(BikeTable, LookupFallsBackWithItsMessage)
{
    struct Case {
        const char *name, *found, *message;
    } cases[] = {
        {"kx250f(2013)", "kx250f(2013)", nullptr},
        {"rs50yz", "rs50yz", nullptr},
        {"kx250f", "kx250f(2013)", "bike info for 'kx250f' not found using 'kx250f(2013)' instead"},
        {"my125special", "cr125", "bike info for 'my125special' not found using 'cr125' instead"},
        {"Kx125", "cr125", "bike info for 'Kx125' not found using 'cr125' instead"},
        {"harley", "kx250f(2013)", "bike info for 'harley' not found using 'kx250f(2013)' instead"},
        {"", "kx250f(2013)", "bike info for '' not found using 'kx250f(2013)' instead"},
        {"abcdefghijklmnopqrstuvwxyz", "kx250f(2013)",
         "bike info for 'abcdefghijklmnopqrst' not found using 'kx250f(2013)' instead"},
    };
    for (const Case &c : cases) {
        // Emptied for each case so that the counts below belong to a single lookup.
        message_ring_clear();
        const BikeInfo *b = bike_info_lookup(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->model_name, c.found) << c.name;
        if (c.message) {
            EXPECT_EQ(g_message_count, 1) << c.name;
            EXPECT_EQ(messages_with(c.message), 1) << c.name;
        } else {
            // An exact match must stay silent.
            EXPECT_EQ(g_message_count, 0) << c.name;
        }
    }
    message_ring_clear();
}

// The fraction is held to 0..1 before it is applied, so 1.5 reads as the top of the range and -1
// as the bottom. Lengths are shown in millimetres, 304.8 to the foot.
TEST(BikeTable, DisplayConversionsClampTheFraction)
{
    const BikeInfo *b = model("crf450(2013)");
    EXPECT_FLOAT_EQ(bike_info_fork_preload(b, 1.5f), b->fork_preload_range[1] * 304.8f);
    EXPECT_FLOAT_EQ(bike_info_fork_preload(b, -1), 0);
    EXPECT_FLOAT_EQ(bike_info_fork_oil_level(b, 0), b->fork_oil_level_range[0] * 304.8f);
    // The fork factor is half of the shock's, so the same stored rate shows as half as much for
    // the fork. Here 376.3026 comes out at about 0.28.
    EXPECT_FLOAT_EQ(bike_info_fork_spring_rate(b, 0), 376.3026f * 0.0007440819724087572f);
    EXPECT_FLOAT_EQ(bike_info_fork_spring_rate(b, 1), 913.8778f * 0.0007440819724087572f);
    // Halfway through the range is the mean of its ends, 3830.223, which shows as about 5.7
    // kilograms-force per millimetre.
    EXPECT_FLOAT_EQ(bike_info_shock_spring_rate(b, 0.5f), (2486.285f + 5174.161f) / 2 * 0.0014881639448175144f);
    EXPECT_FLOAT_EQ(bike_info_shock_preload(b, 1), 0.3333333f * 304.8f);
    EXPECT_EQ(bike_info_front_sprocket(b), 13);
    EXPECT_EQ(bike_info_rear_sprocket(b), 48);
    // A kilogram-force per millimetre is about 672 lbf/ft.
    EXPECT_NEAR(bike_info_shock_spring_rate(b, 0) * 672.0f, 2486.285f, 5);
}

// The curve has points at 0, 0.75 and 1. Past the last one the value holds, so 2 gives the same as
// 1.
TEST(BikeTable, LinkageCurvePassesItsPointsWithItsSlopes)
{
    const BikeInfo *b = model("crf450(2013)");
    EXPECT_FLOAT_EQ(bike_info_linkage(b, 0), 0);
    EXPECT_FLOAT_EQ(bike_info_linkage(b, 0.75f), 0.283652f);
    EXPECT_FLOAT_EQ(bike_info_linkage(b, 1), 0.413386f);
    EXPECT_FLOAT_EQ(bike_info_linkage(b, 2), 0.413386f);
    EXPECT_NEAR(bike_info_linkage_leverage(b, 0), 0.315039f, 1e-5);
    EXPECT_NEAR(bike_info_linkage_leverage(b, 0.75f), 0.460479f, 1e-5);
    // Steps just past the middle point to show that the slope does not jump where the two pieces
    // of the curve meet.
    EXPECT_NEAR(bike_info_linkage_leverage(b, 0.7500001f), 0.460479f, 1e-4);
    EXPECT_NEAR(bike_info_linkage_leverage(b, 1), 0.607049f, 1e-5);
    // The leverage is the curve's slope.
    for (float x = 0.05f; x < 0.96f; x += 0.1f) {
        // The difference is taken on both sides of x, and x runs from 0.05 to about 0.95, so both
        // samples stay inside the curve. A much smaller step would let float rounding swamp the
        // difference.
        float h = 1e-3f;
        float slope = (bike_info_linkage(b, x + h) - bike_info_linkage(b, x - h)) / (2 * h);
        EXPECT_NEAR(bike_info_linkage_leverage(b, x), slope, 2e-3) << x;
    }
}
