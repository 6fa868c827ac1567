/*
 * Checks the setters, queries and suspension telemetry of a Bike by calling them directly and then
 * reading its fields or its ODE bodies; no test here steps the world. The fixture's make()
 * supplies the bike, and tests that need known numbers name a model, so that expected values can
 * be computed from the same BikeInfo the setters scale. Tables of cases are run in turn against
 * one bike, so a setter has to give the same result whatever the previous case left behind. The
 * personality test needs no physics and runs in a child process, because it changes the
 * environment and the global log state.
 */
#include "tests/bike/physics/bike_fixture.h"

#include "platform/vesk.h"

#include <string>

// Each row pairs a setter with the address of the field it must write, so one loop covers all of
// them. The float fields are compared exactly, since a value inside the range must be stored
// unchanged and a value outside must become the bound itself.
TEST_F(BikeTest, EverySetupSetterClampsToItsRange)
{
    Bike *b = make();
    struct Case {
        const char *name;
        void (*set)(Bike *, float);
        float *field;
        float lo, hi;
    } cases[] = {
        {"leveling", bike_set_leveling, &b->leveling, 0, 100},
        {"roll_damping", bike_set_roll_damping, &b->roll_damping, 0, 100},
        {"roll_limit_angle", bike_set_roll_limit_angle, &b->roll_limit_angle, 0, (float)M_PI},
        {"roll_limit_factor", bike_set_roll_limit_factor, &b->roll_limit_factor, 0, 64},
        {"steering_damping", bike_set_steering_damping, &b->steering_damping, 0, 100},
        {"steering_strength", bike_set_steering_strength, &b->steering_strength, 0, 100},
        {"max_steering_force", bike_set_max_steering_force, &b->max_steering_force, 0, 1000},
        {"direct_steering", bike_set_direct_steering, &b->direct_steering, 0, 1},
        {"slow_damping_speed", bike_set_slow_damping_speed, &b->slow_damping_speed, 0, 100},
        {"slow_damping_factor", bike_set_slow_damping_factor, &b->slow_damping_factor, 1, 10},
        {"land_damping_falloff", bike_set_land_damping_falloff, &b->land_damping_falloff, 0, 0.5f},
        {"land_damping_factor", bike_set_land_damping_factor, &b->land_damping_factor, 1, 3},
        {"full_lock_speed", bike_set_full_lock_speed, &b->full_lock_speed, 1, 100},
        {"restricted_lock_speed", bike_set_restricted_lock_speed, &b->restricted_lock_speed, 1, 100},
        {"restricted_lock", bike_set_restricted_lock, &b->restricted_lock, 0, (float)(M_PI / 4)},
        {"auto_clutch_rpms", bike_set_auto_clutch_rpms, &b->auto_clutch_rpms, 0, 5000},
        {"brake_torque", bike_set_brake_torque, &b->brake_torque, 0, 500},
        {"rear_brake_torque", bike_set_rear_brake_torque, &b->rear_brake_torque, 0, 500},
        {"max_dab_speed", bike_set_max_dab_speed, &b->max_dab_speed, 7, 100},
    };
    for (const Case &c : cases) {
        // A point three eighths of the way up is off centre, so it can't be mistaken for either
        // bound or the midpoint. For max_dab_speed it is 7 + 93 * 0.375 = 41.875.
        float mid = c.lo + (c.hi - c.lo) * 0.375f;
        c.set(b, mid);
        EXPECT_EQ(*c.field, mid) << c.name;
        c.set(b, c.lo - 1);
        EXPECT_EQ(*c.field, c.lo) << c.name << " below";
        // Adding 1000 passes the top of even the widest range, where auto_clutch_rpms gets 6000
        // against a limit of 5000.
        c.set(b, c.hi + 1000);
        EXPECT_EQ(*c.field, c.hi) << c.name << " above";
        // The field holds the upper bound at this point, so the low bound has to be really written
        // to pass.
        c.set(b, c.lo);
        EXPECT_EQ(*c.field, c.lo) << c.name << " at the low end";
    }
    // Zero is no special "off" value for this setter: it rises to the minimum of 7 like any other
    // low speed.
    bike_set_max_dab_speed(b, 0);
    EXPECT_EQ(b->max_dab_speed, 7);
}

// The arguments are tooth offsets from the model's sprockets, and the drive ratio is rear teeth
// over front teeth. Offsets are limited to two teeth either way, so -5 at the front still gives 13
// - 2 = 11, and 9 with 9 gives 50 / 15.
TEST_F(BikeTest, SprocketsSetTheFinalDrive)
{
    Bike *b = make("crf450(2013)");  // 13 / 48
    // The fractional rows show that offsets are rounded down, not towards zero: 0.9 becomes 0 and
    // keeps 13 teeth, while -0.5 becomes -1 and leaves 12.
    struct Case {
        float front, rear, ratio;
    } cases[] = {
        {0, 0, 48.0f / 13}, {-2, 2, 50.0f / 11}, {-5, 0, 48.0f / 11}, {1, -1, 47.0f / 14},
        {0.9f, 0, 48.0f / 13}, {-0.5f, 0, 48.0f / 12}, {9, 9, 50.0f / 15},
    };
    for (const Case &c : cases) {
        bike_set_sprockets(b, c.front, c.rear);
        EXPECT_FLOAT_EQ(b->final_drive_ratio, c.ratio) << c.front << " " << c.rear;
    }
    // The front sprocket has a floor of three teeth: 4 - 2 would be 2, but the ratio expected is
    // 48 / 3. The change is made to this bike's own info, which the setter reads again on the next
    // call.
    b->info.front_sprocket = 4;
    bike_set_sprockets(b, -2, 0);
    EXPECT_FLOAT_EQ(b->final_drive_ratio, 48.0f / 3);
}

TEST_F(BikeTest, ForkShockAndRiderSettersScaleTheBasesAndRanges)
{
    Bike *b = make("crf450(2013)");
    const BikeInfo &i = b->info;
    // Damping arguments multiply the model's base values, while the last three pick a point in a
    // range. Here 8 is cut to 4, -3 to -1 and 0.1 is raised to 0.25; the spring's -1 becomes 0,
    // the low end, the preload's 2 becomes 1, the high end, and 0.5 for the oil gives the
    // midpoint.
    bike_set_fork(b, 8, -3, 0.1f, 0.5f, -1, 2, 0.5f);
    EXPECT_EQ(b->fork_compression_damping, 4 * i.fork_compression_base);
    EXPECT_EQ(b->fork_slow_compression_damping, -i.fork_slow_compression_base);
    EXPECT_EQ(b->fork_rebound_damping, 0.25f * i.fork_rebound_base);
    EXPECT_EQ(b->fork_slow_rebound_damping, 0.5f * i.fork_slow_rebound_base);
    EXPECT_EQ(b->fork_spring_rate, i.fork_spring_range[0]);
    EXPECT_EQ(b->fork_preload, i.fork_preload_range[1]);
    EXPECT_FLOAT_EQ(b->fork_oil_level, (i.fork_oil_level_range[0] + i.fork_oil_level_range[1]) / 2);

    // The shock's damping is compared with plain numbers instead of info fields. A factor of 2
    // giving 1600 means 800 per unit, the same 800 that the telemetry test uses for fast
    // compression. The slow factors may be negative, down to -1 here.
    bike_set_shock(b, 2, 1, 4, -1, 1, 0);
    EXPECT_EQ(b->shock_compression_damping, 1600);
    EXPECT_EQ(b->shock_slow_compression_damping, 200);
    EXPECT_EQ(b->shock_rebound_damping, 2600);
    EXPECT_EQ(b->shock_slow_rebound_damping, -150);
    EXPECT_EQ(b->shock_spring_rate, i.shock_spring_range[1]);
    EXPECT_EQ(b->shock_preload, 0);

    // Rider springs and damping are kept as fractions from 0 to 1 with no base applied, so 1.5 is
    // stored as 1 and -1 as 0.
    bike_set_rider_springs(b, 1.5f, 0.25f);
    bike_set_rider_damping(b, -1, 0.75f);
    EXPECT_EQ(b->rider_yspring, 1);
    EXPECT_EQ(b->rider_zspring, 0.25f);
    EXPECT_EQ(b->rider_ydamping, 0);
    EXPECT_EQ(b->rider_zdamping, 0.75f);
}

TEST_F(BikeTest, RiderMassDistributionMovesMassBetweenChassisAndRider)
{
    Bike *b = make("crf450(2013)");
    const BikeInfo &i = b->info;
    struct Case {
        float fraction, share;
    } cases[] = {{0.4f, 0.4f}, {0.1f, 0.33f}, {0.9f, 0.5f}, {0.33f, 0.33f}};
    for (const Case &c : cases) {
        bike_set_rider_mass_distribution(b, c.fraction);
        dMass chassis, rider;
        dBodyGetMass(b->bodies[BODY_CHASSIS], &chassis);
        dBodyGetMass(b->bodies[BODY_RIDER], &rider);
        EXPECT_NEAR(rider.mass, c.share * i.rider_mass, 1e-6) << c.fraction;
        EXPECT_NEAR(chassis.mass, i.chassis_mass + (1 - c.share) * i.rider_mass, 1e-6) << c.fraction;
        // A solid sphere has an inertia of 2/5 * m * r * r, which is 0.4 * m at radius 1.
        EXPECT_NEAR(rider.I[0], 0.4 * rider.mass, 1e-6);  // a sphere of radius 1
    }
}

// The stop wheelies setting takes the low two bits of its value and stores them at bits 1 and 2: 3
// gives 0x06, 2 gives 0x04, and 7 is cut to 3 and gives 0x06 again. The switches look at the
// lowest bit alone, so 2 turns the front antilock off and 3 turns auto shift on.
TEST_F(BikeTest, OptionSettersWriteOnlyTheirOwnBits)
{
    Bike *b = make();
    struct Case {
        const char *name;
        void (*set)(Bike *, int);
        uint8_t *byte;
        int value;
        uint8_t mask, bits;
    } cases[] = {
        {"stop wheelies yes", bike_set_stop_wheelies, &b->options, 3, 0x06, 0x06},
        {"stop wheelies front only", bike_set_stop_wheelies, &b->options, 2, 0x06, 0x04},
        {"stop wheelies no", bike_set_stop_wheelies, &b->options, 0, 0x06, 0x00},
        {"stop wheelies 7", bike_set_stop_wheelies, &b->options, 7, 0x06, 0x06},
        {"front antilock", bike_set_front_brake_antilock, &b->options, 1, 0x08, 0x08},
        {"front antilock off", bike_set_front_brake_antilock, &b->options, 2, 0x08, 0x00},
        {"rear antilock", bike_set_rear_brake_antilock, &b->options, 1, 0x10, 0x10},
        {"auto shift", bike_set_auto_shift, &b->options, 3, 0x20, 0x20},
        {"auto dab", bike_set_auto_dab, &b->options, 1, 0x40, 0x40},
        {"auto align off", bike_set_auto_align, &b->options, 0, 0x80, 0x00},
        {"arcade", bike_set_arcade, &b->options2, 1, 0x01, 0x01},
        {"arcade off", bike_set_arcade, &b->options2, 0, 0x01, 0x00},
    };
    for (const Case &c : cases) {
        // Starting from all clear, all set and a mixture shows that a setter both sets and clears
        // its bits, and that neighbours survive in either state.
        for (int start : {0x00, 0xFF, 0x8D}) {
            b->options = b->options2 = (uint8_t)start;
            c.set(b, c.value);
            EXPECT_EQ(*c.byte & c.mask, c.bits) << c.name;
            EXPECT_EQ(*c.byte & ~c.mask, start & ~c.mask) << c.name;
            // The byte the setter does not own must still hold the start pattern in full.
            uint8_t *other = c.byte == &b->options ? &b->options2 : &b->options;
            EXPECT_EQ(*other, start) << c.name;
        }
    }
}

// The log opens on its first line; a child starts it afresh on its own file.
extern int g_vesk_log_started;

TEST(BikePersonality, ByNameWithFallbackAndLogLine)
{
    ScopedTempDir dir("bike_personality");
    std::string log_path = dir / "log.txt";
    // gtest failures recorded in a child would not reach the parent, so the child gathers
    // mismatches in bad and hands them back as its exit status.
    int status = run_in_child([&] {
        setenv("VESK_LOGFILE", log_path.c_str(), 1);
        unsetenv("VESK_LOGFILE_FLAGS");
        vesk_log_close();
        g_vesk_log_started = 0;
        Bike bike = {};
        struct Case {
            const char *name;
            int index;
        } cases[] = {{"quon", 1}, {"zephor", 2}, {"flet", 3}, {"tester", 4}, {"Flet", 1}, {"empty", 1}, {"", 1}};
        int bad = 0;
        for (const Case &c : cases) {
            // No case expects 9, so a setter that left the index alone would be caught. Names
            // match by exact case: "flet" is 3, but "Flet" falls back to 1, the index that "quon"
            // has too.
            bike.autopilot_personality = 9;
            bike_set_autopilot_personality(&bike, c.name);
            bad |= bike.autopilot_personality != c.index;
        }
        vesk_log(nullptr);
        _exit(bad);
    });
    EXPECT_EQ(status, 0);
    std::string log = file_read_all(log_path);
    EXPECT_NE(log.find("auto pilot personality 'empty' not found\n"), std::string::npos) << log;
    EXPECT_NE(log.find("auto pilot personality 'Flet' not found\n"), std::string::npos) << log;
    // A name that is found leaves no line with its quoted name; the log is for the fallback.
    EXPECT_EQ(log.find("'quon'"), std::string::npos) << log;
}

TEST_F(BikeTest, QueriesReadTheBike)
{
    Bike *b = make("rs50kx");
    b->throttle = 0.25f;
    b->clutch = 0.75f;
    b->gear = 3;
    EXPECT_EQ(bike_get_throttle(b), 0.25f);
    EXPECT_EQ(bike_get_clutch(b), 0.75f);
    EXPECT_EQ(bike_get_gear(b), 3);
    EXPECT_EQ(bike_get_chassis_body(b), b->bodies[BODY_CHASSIS]);
    EXPECT_EQ(bike_get_rider_body(b), b->bodies[BODY_RIDER]);
    EXPECT_STREQ(bike_get_model_name(b), "rs50kx");
    EXPECT_STREQ(bike_get_class(b), "50");
    EXPECT_STREQ(bike_get_number(b), "42");
    // No skins were found headless: the texture queries have nothing to name.
    EXPECT_EQ(bike_get_bike_texture(b), nullptr);
    EXPECT_EQ(bike_get_wheel_texture(b), nullptr);
    // A bike counts as fallen if fallen is nonzero and it has not finished. The answer is 0 or 1,
    // so a fallen value of 2 still reads as 1.
    struct Fallen {
        int fallen, finished, result;
    } fallen[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    for (const Fallen &f : fallen) {
        b->fallen = f.fallen;
        b->finished = f.finished;
        EXPECT_EQ(bike_has_fallen(b), f.result) << f.fallen << " " << f.finished;
    }
    b->fallen = b->finished = 0;
    EXPECT_EQ(bike_state_record_size(4), 26);
    EXPECT_EQ(bike_state_record_size(5), 39);
    EXPECT_EQ(bike_state_record_size(3), 0);
    EXPECT_EQ(bike_state_record_size(6), 0);
    EXPECT_EQ(bike_state_record_size(-1), 0);
}

TEST_F(BikeTest, SuspensionTelemetry)
{
    Bike *b = make("crf450(2013)");
    const BikeInfo &i = b->info;
    float travel, speed, ratio;
    // The ratio is the slow damping's share of the total, slow / (slow + |speed| * fast). With no
    // speed the fast part vanishes and the share is 1.
    bike_fork_telemetry(b, &travel, &speed, &ratio);
    EXPECT_NEAR(travel, 0, 1e-6);
    EXPECT_NEAR(speed, 0, 1e-6);
    EXPECT_FLOAT_EQ(ratio, 1);  // at rest only the slow part acts
    bike_shock_telemetry(b, &travel, &speed, &ratio);
    EXPECT_NEAR(travel, 0, 1e-6);
    EXPECT_FLOAT_EQ(ratio, 1);

    // Fork a quarter compressed and compressing at 2 ft/s along its axis.
    dVector3 axis;
    dJointGetSliderAxis(b->joints[JOINT_FORK_SLIDER], axis);
    const dReal *p = dBodyGetPosition(b->bodies[BODY_FORK_UPPER]);
    // Moving the upper fork body alone changes the slider's length while the rest of the bike
    // stays put. Travel grows with compression, but the speed is negative while compressing, hence
    // 0.25 and -2 below.
    dBodySetPosition(b->bodies[BODY_FORK_UPPER], p[0] - 0.25 * axis[0], p[1] - 0.25 * axis[1],
                     p[2] - 0.25 * axis[2]);
    dBodySetLinearVel(b->bodies[BODY_FORK_UPPER], -2 * axis[0], -2 * axis[1], -2 * axis[2]);
    bike_fork_telemetry(b, &travel, &speed, &ratio);
    EXPECT_NEAR(travel, 0.25, 1e-5);
    EXPECT_NEAR(speed, -2, 1e-5);
    EXPECT_FLOAT_EQ(ratio, i.fork_slow_compression_base / (i.fork_slow_compression_base + 2 * i.fork_compression_base));
    // Rebounding at 1 ft/s.
    dBodySetLinearVel(b->bodies[BODY_FORK_UPPER], axis[0], axis[1], axis[2]);
    // The direction of the speed selects the damping pair: now the rebound bases apply, with a
    // factor of 1 for 1 ft/s.
    bike_fork_telemetry(b, &travel, &speed, &ratio);
    EXPECT_FLOAT_EQ(ratio, i.fork_slow_rebound_base / (i.fork_slow_rebound_base + i.fork_rebound_base));
    // A slow base of 0 has no slow part, at rest as at speed, rather than 0/0.
    b->info.fork_slow_rebound_base = 0;
    dBodySetLinearVel(b->bodies[BODY_FORK_UPPER], 0, 0, 0);
    bike_fork_telemetry(b, &travel, &speed, &ratio);
    EXPECT_EQ(ratio, 0);
    // Undoes the displaced fork, so that the swingarm is measured from the model's rest pose.
    bike_reset_pose(b);

    // Swingarm at the linkage's split point, compressing at 0.5 rad/s.
    float angle = -0.75f * i.swingarm_max_angle;
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, angle);
    dBodySetRotation(b->bodies[BODY_SWINGARM], r);
    dBodySetAngularVel(b->bodies[BODY_SWINGARM], -0.5, 0, 0);
    bike_shock_telemetry(b, &travel, &speed, &ratio);
    EXPECT_NEAR(travel, 0.75, 1e-5);
    // The linkage turns angular speed into shock speed, with a leverage that depends on the
    // travel. The result is negative when compressing, which is why the next line subtracts speed
    // * 800 to add to the total.
    EXPECT_NEAR(speed, -0.5 * bike_info_linkage_leverage(&i, 0.75f), 1e-5);
    EXPECT_NEAR(ratio, i.shock_slow_compression_base / (i.shock_slow_compression_base - speed * 800), 1e-5);
    // Past full travel the travel output stays at 1.
    dRFromAxisAndAngle(r, 1, 0, 0, -2 * i.swingarm_max_angle);
    dBodySetRotation(b->bodies[BODY_SWINGARM], r);
    bike_shock_telemetry(b, &travel, &speed, &ratio);
    EXPECT_EQ(travel, 1);
}
