// The game's own tracks as the build made them: they load cleanly, their files
// read back to what our savers write, their light is the game's own relight,
// and their gates and grid sit where a race needs them.
#include "tests/track/sample_track_fixture.h"

#include "render/image.h"
#include "terrain/heightfield.h"
#include "track/billboard.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "track/statue.h"
#include "track/timing_gates.h"

#include <algorithm>
#include <cmath>

namespace {

const char *const TRACKS[] = {"pinewood", "highmoor"};

// Tile types the generator writes: the grounds first, transitions after.
const int TILE_GRASS = 0, TILE_WOOD = 4, TILE_TRANSITIONS = 5;

int tile_at(float x, float z)
{
    const Terrain *t = g_terrain;
    int T = 1 << t->log2_tiles;
    int tx = (int)floorf(x / (2 * t->spacing)), tz = (int)floorf(z / (2 * t->spacing));
    if (tx < 0 || tz < 0 || tx >= T || tz >= T)
        return -1;
    return t->tilemap[(size_t)tz * T + tx];
}

TEST(SampleTracks, LoadWithoutAWordOfComplaint)
{
    for (const char *name : TRACKS)
        for (int setting : {0, 1}) {
            SCOPED_TRACE(std::string(name) + " setting " + std::to_string(setting));
            track_in_child([name, setting] {
                SampleTrackRoot r = sample_track_setup("st-load", KV_GAME_DIR);
                ASSERT_EQ(sample_track_load(name, 1, setting), 1);
                EXPECT_EQ(sample_complaints().size(), 0u) << joined(sample_complaints());
                EXPECT_EQ(g_terrain->texture_method, setting ? 2 : 1);
                EXPECT_EQ(g_terrain->tile_count, 19);
                for (int t = 0; t < g_terrain->tile_count; t++)
                    EXPECT_TRUE(setting ? g_terrain->tile_texture[t] != 0 : g_terrain->tile_image[t] != nullptr)
                        << "tile " << t;
                EXPECT_GE(g_terrain->decals.count, 6);
                EXPECT_LE(g_terrain->decals.count, 10);
                // One decal crosses an index cell border, one reaches past the field's edge.
                std::vector<int> cells_of(g_terrain->decals.count, 0);
                for (auto &row : g_terrain->decal_index.cells)
                    for (GrowArray &cell : row)
                        for (int k = 0; k < cell.count; k++)
                            cells_of[*(int32_t *)grow_array_at(&cell, k)]++;
                EXPECT_GE(*std::max_element(cells_of.begin(), cells_of.end()), 2);
                int outside = 0;
                for (int k = 0; k < g_terrain->decals.count; k++) {
                    const Decal *d = (const Decal *)grow_array_at(&g_terrain->decals, k);
                    float reach = 0.5f * hypotf(d->size, d->size * d->aspect);
                    outside += d->x + reach > g_terrain->extent || d->x - reach < 0 ||
                               d->z + reach > g_terrain->extent || d->z - reach < 0;
                }
                EXPECT_EQ(outside, 1);
                EXPECT_GE(g_gate_count, 8);
                EXPECT_LE(g_gate_count, 12);
                EXPECT_EQ(g_first_lap_gate_count, g_gate_count);
                EXPECT_EQ(g_lap_section_count, g_gate_count - 1); // the one timed-only gate
                EXPECT_EQ(g_starting_grid.count, 16);
                EXPECT_GT(g_statues.count - g_first_file_statue, 10);
                EXPECT_GT(g_billboards.count - g_first_file_billboard, 20);
                EXPECT_GE(g_flaggers.count, 3);
                EXPECT_LE(g_flaggers.count, 4);
                EXPECT_GE(g_flagger_config.start_billboard, 0);
                EXPECT_GE(g_flagger_config.finish_billboard, 0);
                EXPECT_EQ(g_track_cameras.count, g_gate_count); // one for the way to each gate
                for (int gate = 0; gate < g_gate_count; gate++)
                    EXPECT_GE(g_gate_camera[gate], 0) << "gate " << gate;
                EXPECT_EQ(g_lens_flares.count, 1);
                EXPECT_GT(g_fog_density, 0);
                for (TextureId sky : g_sky_textures)
                    EXPECT_NE(sky, 0u);
                EXPECT_NE(g_env_texture, 0u);
                EXPECT_NE(g_map_texture, 0u);
                EXPECT_STRNE(g_loaded_track_name, "");
                int invisible = 0, facing = 0, shaped = 0;
                for (int i = 0; i < g_statues.count; i++) {
                    const Statue *s = (const Statue *)grow_array_at(&g_statues, i);
                    invisible += !s->model && s->shape;
                    facing += s->facing != 0;
                    shaped += s->shape != nullptr;
                    if (i >= g_first_file_statue && s->model)
                        EXPECT_NE(s->texture, 0u) << "statue " << i;
                }
                EXPECT_EQ(invisible, 1);
                EXPECT_EQ(facing, 1);
                EXPECT_GT(shaped, 16);
                int tinted = 0;
                for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
                    const Billboard *b = (const Billboard *)grow_array_at(&g_billboards, i);
                    EXPECT_NE(b->texture, 0u);
                    tinted += b->color[0] != 255 || b->color[1] != 255 || b->color[2] != 255;
                }
                EXPECT_GT(tinted, 0);
                track_unload();
                EXPECT_EQ(sample_log_complaints(sample_log_text(r)).size(), 0u)
                    << joined(sample_log_complaints(sample_log_text(r)));
            });
        }
}

TEST(SampleTracks, ShadingIsTheGamesOwnRelight)
{
    for (const char *name : TRACKS) {
        SCOPED_TRACE(name);
        track_in_child([name] {
            SampleTrackRoot r = sample_track_setup("st-light", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(name, 0, 0), 1);
            Terrain *t = g_terrain;
            size_t bytes = (size_t)t->samples * t->samples * 3;
            std::vector<uint8_t> shipped(t->shading, t->shading + bytes);
            terrain_relight_rect(t, 0, 0, t->samples - 1, t->samples - 1);
            size_t differ = 0;
            int worst = 0;
            for (size_t k = 0; k < bytes; k++)
                if (shipped[k] != t->shading[k]) {
                    differ++;
                    worst = std::max(worst, abs((int)shipped[k] - (int)t->shading[k]));
                }
            EXPECT_EQ(differ, 0u) << "worst " << worst;
            // Shadows are there, and lit ground is the common case.
            size_t dark = 0;
            for (size_t k = 0; k < (size_t)t->samples * t->samples; k++)
                dark += t->shadow[k] > 60;
            EXPECT_GT(dark, 0u);
            EXPECT_LT(dark, (size_t)t->samples * t->samples / 4);
            track_unload();
        });
    }
}

TEST(SampleTracks, SaversWriteBackTheShippedFiles)
{
    for (const char *name : TRACKS) {
        SCOPED_TRACE(name);
        track_in_child([name] {
            SampleTrackRoot r = sample_track_setup("st-save", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(name, 0, 0), 1);
            std::string shipped = r.data + name + "/";
            // The savers write into the home folder's copy of the track.
            shell_run("mkdir -p '" + r.root.home + name + "'");
            EXPECT_TRUE(statues_save());
            EXPECT_TRUE(billboards_save());
            EXPECT_TRUE(timing_gates_save());
            EXPECT_TRUE(terrain_save(g_terrain));
            std::string saved = r.root.home + name + "/";
            for (const char *file : {"statues", "billboards", "timing_gates", "tilemap", "shadingx2.ppm", "decals"})
                EXPECT_TRUE(file_read_all(saved + file) == file_read_all(shipped + file)) << file;
            uint16_t *values = nullptr;
            int w = 0, h = 0;
            ASSERT_TRUE(image_read_png_gray16((saved + "terrain.png").c_str(), &values, &w, &h));
            ASSERT_EQ(w, g_terrain->samples);
            ASSERT_EQ(h, g_terrain->samples);
            float lo = g_terrain->min_height, hi = g_terrain->max_height;
            // The saver takes the range from the heights again: its top can
            // differ from the file's by a float rounding, which moves a value
            // that sat half-way by one step.
            float step = (hi - lo) / 65535.0f * 1.01f;
            size_t off = 0;
            for (size_t k = 0; k < (size_t)w * h; k++)
                if (fabsf(lo + values[k] * (hi - lo) / 65535.0f - g_terrain->heights[k]) > step)
                    off++;
            EXPECT_EQ(off, 0u);
            free(values);
            track_unload();

            // The saved copy (with the files nothing writes) loads to the same track.
            shell_run("cd '" + shipped + "' && cp tileinfo lighting flaggers cameras '" + saved + "'");
            ASSERT_EQ(sample_track_load(name, 0, 0), 1);
            EXPECT_EQ(sample_complaints().size(), 0u) << joined(sample_complaints());
            EXPECT_EQ(g_starting_grid.count, 16);
            EXPECT_GE(g_gate_count, 8);
            track_unload();
        });
    }
}

TEST(SampleTracks, GatesAndGridSitWhereARaceNeedsThem)
{
    for (const char *name : TRACKS) {
        SCOPED_TRACE(name);
        track_in_child([name] {
            SampleTrackRoot r = sample_track_setup("st-geometry", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(name, 0, 0), 1);
            int n = g_gate_count;
            ASSERT_GT(n, 0);
            for (int k = 0; k < n; k++) {
                SCOPED_TRACE(k);
                const TimingGate &a = g_gates[k], &b = g_gates[(k + 1) % n];
                int tile = tile_at(a.position[0], a.position[2]);
                EXPECT_NE(tile, TILE_GRASS);
                EXPECT_LT(tile, TILE_TRANSITIONS) << "a gate's centre is on the course itself";
                EXPECT_GE(a.radius, 30);
                EXPECT_LE(a.radius, 45);
                float dx = b.position[0] - a.position[0], dz = b.position[2] - a.position[2];
                float len = sqrtf(dx * dx + dz * dz);
                float la = sqrtf(a.direction[0] * a.direction[0] + a.direction[2] * a.direction[2]);
                float lb = sqrtf(b.direction[0] * b.direction[0] + b.direction[2] * b.direction[2]);
                // Each gate faces on toward the next, and the next is passed the same way.
                EXPECT_GT((a.direction[0] * dx + a.direction[2] * dz) / (la * len), 0.2f);
                EXPECT_GT((b.direction[0] * dx + b.direction[2] * dz) / (lb * len), 0.2f);
                EXPECT_NEAR(a.position[1], terrain_height(g_terrain, a.position[0], a.position[2]), 0.01f);
            }
            // The laps: every gate once, gate 0 (the line) last; one timed-only entry.
            int flagged = 0;
            for (int k = 0; k < g_first_lap_gate_count + g_lap_gate_count; k++)
                flagged += g_lap_gates[k] >= LAP_GATE_NO_SWITCH_POINT;
            EXPECT_EQ(flagged, 1);
            EXPECT_EQ(g_lap_gates[g_first_lap_gate_count - 1], 0);
            EXPECT_EQ(g_lap_gates[g_first_lap_gate_count + g_lap_gate_count - 1] % LAP_GATE_NO_SWITCH_POINT, 0);

            const TimingGate &line = g_gates[0];
            for (int p = 0; p < g_starting_grid.count; p++) {
                SCOPED_TRACE(p);
                const float *at = g_starting_grid.positions[p];
                float h = g_starting_grid.headings[p];
                EXPECT_EQ(at[1], 0.0f);
                EXPECT_EQ(tile_at(at[0], at[2]), TILE_WOOD) << "on the start pad";
                // Facing down the straight toward the line: a bike with heading
                // h faces (-sin h, -cos h).
                float dx = line.position[0] - at[0], dz = line.position[2] - at[2];
                float len = sqrtf(dx * dx + dz * dz);
                EXPECT_GT(-(sinf(h) * dx + cosf(h) * dz) / len, 0.8f);
                EXPECT_GT(-(sinf(h) * line.direction[0] + cosf(h) * line.direction[2]), 0.99f);
                // Flat and level around the place and under its gate.
                float centre = terrain_height(g_terrain, at[0], at[2]);
                for (float ox = -4; ox <= 4; ox += 2)
                    for (float oz = -4; oz <= 4; oz += 2)
                        EXPECT_NEAR(terrain_height(g_terrain, at[0] + ox, at[2] + oz), centre, 0.02f);
                const Statue *gate = (const Statue *)grow_array_at(&g_statues, g_starting_grid.gate_statues[p]);
                ASSERT_NE(gate, nullptr);
                EXPECT_NE(gate->shape, nullptr);
                EXPECT_NEAR(gate->y, centre, 0.02f);
            }
            // Neighbouring places stand apart.
            for (int p = 1; p < g_starting_grid.count; p++) {
                float dx = g_starting_grid.positions[p][0] - g_starting_grid.positions[p - 1][0];
                float dz = g_starting_grid.positions[p][2] - g_starting_grid.positions[p - 1][2];
                EXPECT_GT(sqrtf(dx * dx + dz * dz), 2.7f);
            }
            track_unload();
        });
    }
}

float terrain_sample(const Terrain *t, int i, int j) { return t->heights[(size_t)j * t->samples + i]; }

// 1 when the ground stands nowhere between the two points.
int sight_clear(const float a[3], const float b[3])
{
    float d = sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[2] - a[2]) * (b[2] - a[2]));
    int steps = (int)(d / 2) + 1;
    for (int k = 1; k < steps; k++) {
        float t = (float)k / (float)steps;
        float x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t, z = a[2] + (b[2] - a[2]) * t;
        if (terrain_height(g_terrain, x, z) + 0.5f > y)
            return 0;
    }
    return 1;
}

// A rider run wide finds the field's edge far off and the ground rising
// toward it; each gate's trackside camera sees most of the way to its gate.
TEST(SampleTracks, TheFieldKeepsRidersInAndTheCamerasSeeThem)
{
    for (const char *name : TRACKS) {
        SCOPED_TRACE(name);
        track_in_child([name] {
            SampleTrackRoot r = sample_track_setup("st-field", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(name, 0, 0), 1);
            const Terrain *t = g_terrain;
            const float extent = (float)(t->samples - 1) * t->spacing;
            // Nothing of the course (its tiles, bare or blending into grass)
            // lies within 60 ft of an edge, nor any grid place or gate.
            int T = 1 << t->log2_tiles;
            float tile = 2 * t->spacing;
            int nearest = 1 << 30;
            for (int tz = 0; tz < T; tz++)
                for (int tx = 0; tx < T; tx++) {
                    if (t->tilemap[(size_t)tz * T + tx] == TILE_GRASS)
                        continue;
                    int d = std::min(std::min(tx, T - 1 - tx), std::min(tz, T - 1 - tz));
                    nearest = std::min(nearest, d);
                }
            EXPECT_GE((float)nearest * tile, 60.0f);
            for (int p = 0; p < g_starting_grid.count; p++) {
                const float *at = g_starting_grid.positions[p];
                EXPECT_GE(std::min(std::min(at[0], extent - at[0]), std::min(at[2], extent - at[2])), 60.0f);
            }
            // The edge stands well above the ground 60 ft in, all the way round.
            int S = t->samples, low = 0;
            int in = (int)(60 / t->spacing);
            for (int k = 0; k < S; k++) {
                int i = std::min(std::max(k, in), S - 1 - in);
                float pairs[4][2] = {{terrain_sample(t, k, 0), terrain_sample(t, i, in)},
                                     {terrain_sample(t, k, S - 1), terrain_sample(t, i, S - 1 - in)},
                                     {terrain_sample(t, 0, k), terrain_sample(t, in, i)},
                                     {terrain_sample(t, S - 1, k), terrain_sample(t, S - 1 - in, i)}};
                for (auto &pair : pairs)
                    low += pair[0] < pair[1] + 4;
            }
            EXPECT_EQ(low, 0) << "edge samples less than 4 ft above the ground 60 ft in";
            // Each camera sees at least half of the way to its gate over the
            // ground, from a rider's height, within 260 ft (the straight way
            // from the gate before: the course runs near it, out along one
            // straight and in along the next).
            for (int gate = 0; gate < g_gate_count; gate++) {
                SCOPED_TRACE(gate);
                int c = g_gate_camera[gate];
                ASSERT_GE(c, 0);
                ASSERT_LT(c, g_track_cameras.count);
                const TrackCamera *camera = (const TrackCamera *)g_track_cameras.data + c;
                const TimingGate &a = g_gates[(gate + g_gate_count - 1) % g_gate_count], &b = g_gates[gate];
                int seen = 0, points = 0;
                for (float u = 0; u <= 1; u += 0.05f, points++) {
                    float at[3] = {a.position[0] + (b.position[0] - a.position[0]) * u, 0,
                                   a.position[2] + (b.position[2] - a.position[2]) * u};
                    at[1] = terrain_height(g_terrain, at[0], at[2]) + 3;
                    float dx = at[0] - camera->position[0], dz = at[2] - camera->position[2];
                    seen += sqrtf(dx * dx + dz * dz) <= 260 && sight_clear(camera->position, at);
                }
                EXPECT_GE(2 * seen, points) << seen << " of " << points;
            }
            track_unload();
        });
    }
}

} // namespace
