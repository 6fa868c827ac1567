/*
 * Runs the bike's control setters and its gear shifter through tables of inputs and checks the
 * values they leave in the Bike. The first test takes each setter twice, riding and crashed,
 * telling apart clamping, passing through and being forced to zero. The second feeds one bike a
 * sequence of shift requests whose result depends on the request before, then tries the top gear
 * and a crash on a second bike.
 */
#include "tests/bike/physics/bike_fixture.h"

TEST_F(BikeTest, ControlInputsClampAndSomeAreRefusedWhileCrashed)
{
    Bike *b = make();
    struct Case {
        const char *name;
        void (*set)(Bike *, float);
        float *field;
        float input, stored, stored_crashed;
    } cases[] = {
        {"throttle", bike_set_throttle, &b->throttle, 0.8f, 0.8f, 0},
        {"throttle high", bike_set_throttle, &b->throttle, 3, 1, 0},
        {"throttle low", bike_set_throttle, &b->throttle, -1, 0, 0},
        {"clutch", bike_set_clutch, &b->clutch, 0.3f, 0.3f, 0.3f},
        {"clutch high", bike_set_clutch, &b->clutch, 2, 1, 1},
        {"front brake", bike_set_front_brake, &b->front_brake_input, 0.6f, 0.6f, 0.6f},
        {"front brake low", bike_set_front_brake, &b->front_brake_input, -4, 0, 0},
        {"rear brake", bike_set_rear_brake, &b->rear_brake_input, 7, 1, 1},
        {"steer", bike_set_steer, &b->steer, 2, 1, 1},
        {"steer left", bike_set_steer, &b->steer, -0.25f, -0.25f, -0.25f},
        {"steer far left", bike_set_steer, &b->steer, -9, -1, -1},
        {"dab", bike_set_dab, &b->dab, 1, 1, 0},
        {"dab high", bike_set_dab, &b->dab, 1.5f, 1, 0},
        {"back up", bike_set_back_up, &b->back_up, 0.5f, 0.5f, 0},
        {"lean", bike_set_lean, &b->lean, -3, -1, 0},
        {"lean back", bike_set_lean, &b->lean, 0.4f, 0.4f, 0},
        {"NaN steer", bike_set_steer, &b->steer, NAN, 0, 0},
    };
    // One bike serves all the cases, so each sets crash_timer itself before both calls.
    for (const Case &c : cases) {
        b->crash_timer = 0;
        c.set(b, c.input);
        EXPECT_EQ(*c.field, c.stored) << c.name;
        // Half is put in the field first, so an expected 0 proves that the setter writes zero
        // during a crash and doesn't just leave the old value. Throttle 0.8 ends at 0, while
        // clutch 0.3 still ends at 0.3.
        b->crash_timer = 200;
        *c.field = 0.5f;
        c.set(b, c.input);
        EXPECT_EQ(*c.field, c.stored_crashed) << c.name << " while crashed";
    }
    b->crash_timer = 0;
}

TEST_F(BikeTest, ShiftingTakesOneGearAPressAndSkipsMissingGears)
{
    Bike *b = make("crf450(2013)");  // five gears
    struct Step {
        int request, gear, shift_request;
    };
    // Gears count from 0, so gear 4 is fifth. A shift needs a request that differs from the stored
    // one; going straight from 1 to -1 is enough, without a 0 between them.
    const Step sequence[] = {
        {1, 1, 1},   {1, 1, 1},  // held: one shift
        {0, 1, 0},   {1, 2, 1},  {0, 2, 0}, {1, 3, 1}, {0, 3, 0}, {1, 4, 1},
        {0, 4, 0},   {1, 4, 1},  // no sixth gear: stays in fifth
        {2, 4, 1},               // out of range: ignored, request kept
        {-1, 3, -1}, {-1, 3, -1}, {0, 3, 0}, {-1, 2, -1}, {0, 2, 0}, {-1, 1, -1}, {0, 1, 0},
        {-1, 0, -1}, {0, 0, 0},  {-1, 0, -1},  // first gear is the bottom
        {-2, 0, -1},
    };
    // State carries over from row to row, so the order matters and one wrong step can make later
    // ones fail too.
    for (size_t i = 0; i < sizeof(sequence) / sizeof(sequence[0]); i++) {
        bike_shift(b, sequence[i].request);
        EXPECT_EQ(b->gear, sequence[i].gear) << "step " << i;
        EXPECT_EQ(b->shift_request, sequence[i].shift_request) << "step " << i;
    }

    // Six gears: an upshift from sixth stays there.
    Bike *six = make("250sxf(2013)");
    six->gear = 5;
    bike_shift(six, 1);
    EXPECT_EQ(six->gear, 5);

    // A model whose sixth ratio is 0 stays in fifth too.
    six->info.gear_ratios[5] = 0;
    six->gear = 4;
    // A refused upshift still stores its request, so without this the next press would pass for a
    // held one and the zero ratio would go untested.
    six->shift_request = 0;
    bike_shift(six, 1);
    EXPECT_EQ(six->gear, 4);

    // A crash ignores the shift and keeps the old request, so a held request acts afterwards.
    six->shift_request = 0;
    six->gear = 1;
    six->crash_timer = 10;
    bike_shift(six, 1);
    EXPECT_EQ(six->gear, 1);
    EXPECT_EQ(six->shift_request, 0);
    six->crash_timer = 0;
    bike_shift(six, 1);
    EXPECT_EQ(six->gear, 2);
}
