// The lines the build teaches for the sample tracks: what a real bike can
// ride. Speeds fall toward a bend no faster than braking allows, no line
// starts with the wait before the gate drop, the jumps are marked as flown,
// and every place on the grid has a start line straight ahead of it.
#include "bike/autopilot/gates.h"
#include "bike/autopilot/racing_line.h"
#include "tests/track/sample_track_fixture.h"
#include "bike/physics/race_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

float distance_xz(const float *a, const float *b) { return hypotf(a[0] - b[0], a[2] - b[2]); }

struct SkillLimits {
    const char *file;
    float braking; // ft/s^2 the speeds were planned with
};

// The braking each skill's speeds were planned with.
const SkillLimits SKILLS[] = {{"lines_novice", 8}, {"lines_amateur", 10}, {"lines_expert", 12}};

} // namespace

TEST(LineTeach, SampleTrackLinesAreRideable)
{
    for (const char *track : {"pinewood", "highmoor"})
        for (const SkillLimits &skill : SKILLS)
            track_in_child([&] {
                SampleTrackRoot r = sample_track_setup("line-teach", KV_GAME_DIR);
                ASSERT_EQ(sample_track_load(track, 0, 0), 1) << track;
                ASSERT_TRUE(lines_load(skill.file)) << track << " " << skill.file;
                int slots = g_first_lap_section_count + g_lap_section_count;
                int lines = 0, flown = 0, hard_drops = 0, standing = 0;
                for (int slot = 0; slot < slots; slot++)
                    for (const RacingLine &line : g_line_sections[slot].lines) {
                        if (line.point_count <= 0)
                            continue;
                        lines++;
                        for (int k = 0; k < line.point_count; k++) {
                            const LinePoint &a = line.points[k];
                            flown += a.speed < 0;
                            standing += a.speed == 0;
                            if (k + 1 >= line.point_count)
                                continue;
                            const LinePoint &b = line.points[k + 1];
                            // On level ground (the samples are a quarter second
                            // apart, so there the speed matches their spacing;
                            // on slopes and whoops it carries the climb): the
                            // speed may fall by what braking over the distance
                            // takes off, and some, no more.
                            if (a.speed <= 0 || b.speed <= 0)
                                continue;
                            float d = distance_xz(a.position, b.position);
                            float along = d / (LINE_SAMPLE_TICKS * (float)TICK_SECONDS);
                            if (fabsf(a.position[1] - b.position[1]) > 0.25f || a.speed > 1.1f * along)
                                continue;
                            float lowest2 = a.speed * a.speed - 2 * skill.braking * 1.5f * d - 4;
                            hard_drops += b.speed * b.speed < lowest2;
                        }
                    }
                EXPECT_GT(lines, 0);
                EXPECT_EQ(standing, 0) << track << " " << skill.file;
                EXPECT_EQ(hard_drops, 0) << track << " " << skill.file;
                // Both tracks have jumps: the rides over them leave samples in the air.
                EXPECT_GT(flown, 0) << track << " " << skill.file;

                // Each place on the grid: a line of the first section starts in
                // front of it, within a couple of feet of its own side.
                const LineSection &first = g_line_sections[line_section_slot(0)];
                for (int place = 0; place < g_starting_grid.count; place++) {
                    const float *at = g_starting_grid.positions[place];
                    float heading = g_starting_grid.headings[place];
                    float fx = -sinf(heading), fz = -cosf(heading);
                    int ahead = 0;
                    for (const RacingLine &line : first.lines) {
                        if (line.point_count <= 0)
                            continue;
                        const float *p = line.points[0].position;
                        float dx = p[0] - at[0], dz = p[2] - at[2];
                        float along = dx * fx + dz * fz, side = -dx * fz + dz * fx;
                        ahead += along > 15 && along < 40 && fabsf(side) < 2;
                    }
                    EXPECT_GE(ahead, 1) << track << " " << skill.file << " place " << place;
                }
                lines_empty();
                track_unload();
            });
}
