// The main loop's rules that need no window: time steps, view modes, keys.
#include "bike/physics/race_clock.h"
#include "game/shell/shell.h"

#include <cstring>

// Holds the arithmetic of the frame loop apart from its state: these functions work from their
// arguments alone, and frame_pace is even handed its clock and sleep. The loop sorts each frame
// into a histogram, paces it, turns it into a time step and corrects the view mode; key presses
// and recording use the rest. Histogram bins double in width, so a frame of 3 ticks falls in bin
// 2, below 4 ticks, and 64 ticks or more in bin 7.
int frame_histogram_bin(double dt)
{
    for (int b = 0; b < 7; b++)
        if (dt < (double)(1 << b) * TICK_SECONDS)
            return b;
    return 7;
}

double frame_dt_offline(double measured, float lock_fps, int warp)
{
    // A clock stepping backwards gives no time, never negative time.
    if (!(measured > 0))
        measured = 0;
    // The lock wins over warp when both are set.
    if (lock_fps > 0)
        return 1.0 / lock_fps;
    if (warp)
        return 100 * TICK_SECONDS;
    // A stall of 2 s counts as 0.125 s, so the game falls behind instead of running a flood of
    // ticks.
    return measured < 0.125 ? measured : 0.125;
}

double frame_pace_period(int pace_rate)
{
    double period = TICK_SECONDS;
    if (pace_rate > 0 && 1.0 / pace_rate > period)
        period = 1.0 / pace_rate;
    return period;
}

double frame_pace(double last, double period, double (*now)(), void (*sleep)(double seconds))
{
    double t = now();
    // A clock stepping backwards is not waited for.
    while (t - last >= 0 && t - last < period) {
        // A microsecond over, so that sleeps that wake early still end.
        sleep(period - (t - last) + 1e-6);
        t = now();
    }
    return t;
}

static float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

double frame_catch_up_scale(int32_t server_tick, int32_t tick, int32_t start_tick)
{
    // Seconds behind the server's previous tick. Being 0.25 s ahead gives 0.875; being 1 s behind
    // gives 4 before the start but 1.125 after it.
    float b = (float)((double)(server_tick - tick - 1) * TICK_SECONDS);
    if (b < 0)
        return 0.5 + 0.5 * clampf(1 + b, 0, 1);
    if (tick < start_tick)
        return 1 + 3 * (b < 1 ? b : 1.0f);
    float eight = 8 * b;
    return 1 + (eight < 1 ? eight : 1.0f) / 8;
}

int view_mode_fix(int mode, int track_loaded, int viewed_local, int viewed_has_bike)
{
    if (mode == VIEW_TITLE && track_loaded)
        mode = VIEW_FIRST_PERSON;
    if (viewed_local && mode != VIEW_EDITOR && mode != VIEW_FIRST_PERSON && mode != VIEW_CHASE)
        mode = VIEW_FIRST_PERSON;
    // Later tests override earlier ones: a local rider without a bike ends in TV, and a missing
    // track beats everything.
    if (!viewed_has_bike)
        mode = VIEW_TV;
    if (!track_loaded)
        mode = VIEW_TITLE;
    return mode;
}

int view_mode_next(int mode, int editor_enabled)
{
    switch (mode) {
    case VIEW_FIRST_PERSON:
        return editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_EDITOR:
        return VIEW_CHASE;
    case VIEW_CHASE:
        return VIEW_TV;
    case VIEW_TV:
        return VIEW_FIRST_PERSON;
    default:
        return mode;
    }
}

int tv_camera_from_digit(int digit, int camera_count)
{
    if (digit > camera_count)
        digit = camera_count;
    if (digit < 0)
        digit = 0;
    return digit - 1;
}

int viewed_position_step(int position, int step, int count)
{
    int p = position + step;
    if (p > count - 1)
        p = count - 1;
    if (p < 0)
        p = 0;
    return p;
}

int screenshot_first_number(const char *const *names)
{
    unsigned largest = 0;
    for (int i = 0; names && names[i]; i++) {
        unsigned n = 0;
        // sscanf counts only the number, so the file's extension doesn't matter. The upper limit
        // keeps the result plus one within an int.
        if (sscanf(names[i], "screenshot%u.ppm", &n) >= 1 && n > largest && n < 100000000u)
            largest = n;
    }
    return (int)largest + 1;
}

int video_frame_write(FILE *out, const uint8_t *rgb, int width, int height)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return 0;
    size_t row = (size_t)width * 3;
    // Rows arrive bottom first but the image format wants the top row first.
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(rgb + row * (size_t)y, 1, row, out) != row)
            return 0;
    return fflush(out) == 0;
}

int warp_leader_laps(int gates_passed, int first_lap_gates, int lap_gates)
{
    if (gates_passed < first_lap_gates)
        return 0;
    if (lap_gates <= 0)
        return 1;
    // With 9 gates in the first lap and 8 in later ones, 25 gates passed make 3 laps.
    return (gates_passed - first_lap_gates) / lap_gates + 1;
}
