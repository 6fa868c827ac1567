// The track generator: the course it lays out, the same bytes from the same
// seed, and the older file forms it can also write.
#include "tests/track/sample_track_fixture.h"
#include "tests/tools/sky_edges.h"
#include "tools/kvtrack/track_art.h"
#include "tools/kvtrack/track_gen.h"
#include "tools/kvtrack/track_gen_parts.h"

#include "files/ripemd160.h"
#include "terrain/tile_types.h"
#include "track/timing_gates.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

std::vector<std::string> folder_files(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KvTrack, CourseIsClosedSmoothAndCarriesEveryJump)
{
    for (const TrackSpec *spec : {&TRACK_COMPACT, &TRACK_FULL}) {
        SCOPED_TRACE(spec->name);
        Course c;
        course_build(spec, &c);
        ASSERT_GT(c.points.size(), 100u);
        for (size_t k = 0; k < c.points.size(); k++) {
            const CoursePoint &a = c.points[k], &b = c.points[(k + 1) % c.points.size()];
            float gap = hypotf(b.x - a.x, b.z - a.z);
            EXPECT_LT(gap, 1.5f) << "at " << k; // the last point joins the first: the loop is closed
            EXPECT_GT(a.tx * b.tx + a.tz * b.tz, 0.95f) << "a kink at " << k;
            // The course with its run-offs keeps 60 ft inside the field.
            float side = course_half_width(&c, a.s) + kvtrack::SHOULDER + 60;
            EXPECT_GE(a.x, side) << "at " << a.s;
            EXPECT_LE(a.x, c.extent - side) << "at " << a.s;
            EXPECT_GE(a.z, side) << "at " << a.s;
            EXPECT_LE(a.z, c.extent - side) << "at " << a.s;
        }
        EXPECT_NEAR(course_at(&c, c.length + 10).x, course_at(&c, 10).x, 1e-3f);
        // 20 to 30 ft wide, wider where the grid stands.
        EXPECT_NEAR(2 * course_half_width(&c, c.length / 2), 26, 0.01f);
        EXPECT_GE(2 * course_half_width(&c, c.grid_s), 50);
        std::set<int> kinds;
        float previous_end = c.start_length;
        for (const CourseFeature &f : c.features) {
            kinds.insert(f.kind);
            EXPECT_GT(f.start, previous_end) << "jumps stay off the start straight and apart";
            previous_end = f.start + f.length;
        }
        EXPECT_LT(previous_end, c.length);
        EXPECT_EQ(kinds.size(), (size_t)FEATURE_KINDS);
        if (spec == &TRACK_FULL) {
            EXPECT_GT(c.features.size(), 12u);
        }
        for (const CourseFeature &f : c.features) {
            float s = f.start;
            switch (f.kind) {
            case FEATURE_TABLETOP: // up 6 ft over 20 ft, a 30 ft top, a landing
                EXPECT_NEAR(course_feature_height(&c, s + 20), 6, 1e-4f);
                EXPECT_NEAR(course_feature_height(&c, s + 35), 6, 1e-4f);
                EXPECT_NEAR(course_feature_height(&c, s + 50), 6, 1e-4f);
                EXPECT_GT(course_feature_height(&c, s + 10), 1);
                EXPECT_LT(course_feature_height(&c, s + 10), 5);
                EXPECT_LT(course_feature_height(&c, s + 62), 6);
                break;
            case FEATURE_WHOOPS: // 0.8 ft crests every 12 ft
                for (int w = 0; w < 4; w++) {
                    EXPECT_NEAR(course_feature_height(&c, s + 6 + 12 * w), 0.8f, 1e-3f);
                    EXPECT_NEAR(course_feature_height(&c, s + 12 * w + 0.001f), 0, 1e-3f);
                }
                break;
            case FEATURE_DOUBLE: // two humps with a gap to clear between them
                EXPECT_GT(course_feature_height(&c, s + 17), 4.5f);
                EXPECT_LT(course_feature_height(&c, s + 26), 2.0f);
                EXPECT_GT(course_feature_height(&c, s + 37), 4.5f);
                break;
            default: // the landing stands higher than the take-off
                EXPECT_NEAR(course_feature_height(&c, s + 16), 4, 1e-4f);
                EXPECT_NEAR(course_feature_height(&c, s + 38), 7, 1e-4f);
                break;
            }
            if (f.kind != FEATURE_WHOOPS) {
                // The take-off face steepens all the way to its lip: a face
                // that rounds over at the top sends bikes off nose-down.
                float lip = f.kind == FEATURE_TABLETOP ? 20.0f : 16.0f;
                float at_lip = course_feature_height(&c, s + lip) - course_feature_height(&c, s + lip - 1);
                float lower = course_feature_height(&c, s + lip - 4) - course_feature_height(&c, s + lip - 5);
                EXPECT_GT(at_lip, 0.3f) << "kind " << f.kind;
                EXPECT_GT(at_lip, lower) << "kind " << f.kind;
            }
        }
        for (float s = 0; s < c.start_length; s += 5)
            EXPECT_EQ(course_feature_height(&c, s), 0);
    }
}

std::string track_digest_at(const std::string &root, const char *name)
{
    SampleTrackRoot r = sample_track_setup("kvtrack-digest", root);
    EXPECT_EQ(sample_track_load(name, 0, 0), 1);
    EXPECT_EQ(sample_complaints().size(), 0u) << joined(sample_complaints());
    std::string digest((const char *)g_track_digest, 20);
    track_unload();
    return digest;
}

TEST(KvTrack, SameSeedSameBytesSameDigest)
{
    track_in_child([] {
        log_and_messages_restart();
        std::string a = temp_dir_make("kvtrack-a"), b = temp_dir_make("kvtrack-b");
        ASSERT_TRUE(track_generate(a.c_str(), &TRACK_COMPACT));
        ASSERT_TRUE(track_generate(b.c_str(), &TRACK_COMPACT));
        std::vector<std::string> files = folder_files(a + "/pinewood");
        EXPECT_EQ(files, folder_files(b + "/pinewood"));
        EXPECT_GT(files.size(), 60u);
        for (const std::string &f : files)
            EXPECT_TRUE(file_read_all(a + "/pinewood/" + f) == file_read_all(b + "/pinewood/" + f)) << f;
        std::string da = track_digest_at(a, "pinewood");
        EXPECT_EQ(da, track_digest_at(b, "pinewood"));
        // And the same as the build's own run.
        EXPECT_EQ(da, track_digest_at(KV_GAME_DIR, "pinewood"));
        temp_dir_remove(a);
        temp_dir_remove(b);
    });
}

// A gate stands well wide of the course, so a rider thrown off it in a crash
// or running wide out of a bend still takes it, but its half of a disc never
// reaches another part of the course, where riders would take it early.
TEST(KvTrack, GatesReachWideOfTheCourseButNotAcrossIt)
{
    for (const TrackSpec *spec : {&TRACK_COMPACT, &TRACK_FULL}) {
        SCOPED_TRACE(spec->name);
        track_in_child([spec] {
            Course c;
            course_build(spec, &c);
            SampleTrackRoot r = sample_track_setup("kvtrack-gates", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(spec->name, 0, 0), 1);
            ASSERT_GT(g_gate_count, 0);
            for (int k = 0; k < g_gate_count; k++) {
                SCOPED_TRACE(k);
                const TimingGate &gate = g_gates[k];
                float best = 1e30f, gate_s = 0;
                for (const CoursePoint &p : c.points) {
                    float dx = p.x - gate.position[0], dz = p.z - gate.position[2];
                    if (dx * dx + dz * dz < best) {
                        best = dx * dx + dz * dz;
                        gate_s = p.s;
                    }
                }
                EXPECT_LT(best, 1.0f) << "the gate stands on the centre line";
                EXPECT_GE(gate.radius, course_half_width(&c, gate_s) + 17) << "at " << gate_s;
                float dl = sqrtf(gate.direction[0] * gate.direction[0] + gate.direction[2] * gate.direction[2]);
                for (const CoursePoint &p : c.points) {
                    float ds = fabsf(p.s - gate_s);
                    if (ds < 80 || c.length - ds < 80)
                        continue;
                    float dx = p.x - gate.position[0], dz = p.z - gate.position[2];
                    if ((dx * gate.direction[0] + dz * gate.direction[2]) / dl < -course_half_width(&c, p.s))
                        continue;
                    ASSERT_GT(sqrtf(dx * dx + dz * dz) - course_half_width(&c, p.s), gate.radius)
                        << "the gate at " << gate_s << " reaches the course at " << p.s;
                }
            }
            track_unload();
        });
    }
}

// The first line of "desc" is the name the menus and the race title show in
// one line at their size: a description on that line runs off the screen.
TEST(KvTrack, DescStartsWithAShortNameAndDescribesBelowIt)
{
    for (const char *track : {"pinewood", "highmoor"}) {
        std::string desc = file_read_all(std::string(KV_GAME_DIR) + "/" + track + "/desc");
        size_t end = desc.find_first_of("\r\n");
        ASSERT_NE(end, std::string::npos) << track;
        std::string name = desc.substr(0, end);
        EXPECT_FALSE(name.empty()) << track;
        EXPECT_LE(name.size(), 24u) << track << ": " << name;
        EXPECT_GT(desc.size(), end + 2) << track << " keeps its description below the name";
    }
}

TEST(KvTrack, FullSizeTrackIsTheSameOnEveryRun)
{
    track_in_child([] {
        log_and_messages_restart();
        std::string a = temp_dir_make("kvtrack-full");
        ASSERT_TRUE(track_generate(a.c_str(), &TRACK_FULL));
        EXPECT_EQ(track_digest_at(a, "highmoor"), track_digest_at(KV_GAME_DIR, "highmoor"));
        std::string built = std::string(KV_GAME_DIR) + "/highmoor/";
        for (const char *f : {"terrain.hf", "terrain.png", "statues", "billboards", "timing_gates", "decals"})
            EXPECT_TRUE(file_read_all(a + "/highmoor/" + f) == file_read_all(built + f)) << f;
        temp_dir_remove(a);
    });
}

TEST(KvTrack, HeightsInlineAfterTheHeaderOrInAPicture)
{
    track_in_child([] {
        log_and_messages_restart();
        std::string root = temp_dir_make("kvtrack-forms");
        ASSERT_TRUE(track_generate(root.c_str(), &TRACK_COMPACT));
        ASSERT_TRUE(track_generate(root.c_str(), &TRACK_COMPACT_CLASSIC));
        std::string hf = file_read_all(root + "/pinewood/terrain.hf");
        size_t colon = hf.find(':');
        ASSERT_NE(colon, std::string::npos);
        EXPECT_EQ(hf.size() - colon - 1, (size_t)257 * 257 * 2);
        EXPECT_EQ(file_read_all(root + "/pinewood/terrain.png"), "");
        EXPECT_EQ(file_read_all(root + "/pinewood/texturelist"), "");
        std::string classic = file_read_all(root + "/pinewood-classic/terrain.hf");
        EXPECT_EQ(classic.find(':'), std::string::npos);
        EXPECT_EQ(classic, hf.substr(0, colon)) << "the same header";
        EXPECT_NE(file_read_all(root + "/pinewood-classic/terrain.png"), "");
        EXPECT_NE(file_read_all(root + "/pinewood-classic/texturelist"), "");
        EXPECT_EQ(file_read_all(root + "/pinewood-classic/tileinfo"), "");

        // Both forms give the same ground; the classic one takes its tiles from the texture list.
        SampleTrackRoot r = sample_track_setup("kvtrack-forms-load", root);
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        int S = g_terrain->samples;
        std::vector<float> heights(g_terrain->heights, g_terrain->heights + (size_t)S * S);
        std::vector<uint8_t> tiles(g_terrain->tilemap, g_terrain->tilemap + 128 * 128);
        int mud_splash = g_terrain->tile_roost[2][1].splash;
        int dirt_corners = g_terrain->tile_corners[1];
        int transition = g_terrain->tile_corners[5 + 5]; // grass-dirt-0110
        track_unload();
        EXPECT_EQ(mud_splash, 2);
        EXPECT_EQ(dirt_corners, (1 << 16) | (1 << 8));
        EXPECT_EQ(transition, (0 << 16) | (1 << 8) | 6);
        ASSERT_EQ(sample_track_load("pinewood-classic", 0, 0), 1);
        EXPECT_EQ(sample_complaints().size(), 0u) << joined(sample_complaints());
        EXPECT_EQ(g_terrain->tile_count, 19);
        EXPECT_TRUE(std::equal(heights.begin(), heights.end(), g_terrain->heights));
        EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), g_terrain->tilemap));
        EXPECT_EQ(g_terrain->tile_corners[5 + 5], transition);
        track_unload();
        temp_dir_remove(root);
    });
}

// One picture's alpha-weighted mean colour, mean alpha (0..1), the largest
// alpha on its border and the largest step between neighbouring alphas.
struct SpriteLook {
    float rgb[3] = {0, 0, 0};
    float coverage = 0;
    int border = 0, steepest = 0, peak = 0;
};

void sprite_look_pixels(const uint8_t *pixels, int w, int h, int channels, SpriteLook *look)
{
    double sum[3] = {0, 0, 0}, alpha = 0;
    auto a_at = [&](int x, int y) { return channels == 4 ? (int)pixels[((size_t)y * w + x) * 4 + 3] : 255; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = pixels + ((size_t)y * w + x) * channels;
            int a = a_at(x, y);
            for (int c = 0; c < 3; c++)
                sum[c] += p[c] * (double)a;
            alpha += a;
            look->peak = std::max(look->peak, a);
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                look->border = std::max(look->border, a);
            if (x > 0)
                look->steepest = std::max(look->steepest, abs(a - a_at(x - 1, y)));
            if (y > 0)
                look->steepest = std::max(look->steepest, abs(a - a_at(x, y - 1)));
        }
    for (int c = 0; c < 3; c++)
        look->rgb[c] = alpha > 0 ? (float)(sum[c] / alpha) : 0;
    look->coverage = (float)(alpha / (255.0 * w * h));
}

bool sprite_look(const char *name, SpriteLook *look)
{
    MipChain *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    if (!name || !image_read_png(name, &pixels, &w, &h, &channels, nullptr))
        return false;
    sprite_look_pixels(pixels, w, h, channels, look);
    free(pixels);
    return true;
}

float luminance(const float rgb[3])
{
    return 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
}

// Roost seen against the sky: each tile's sprites, as the renderer draws them
// (texture times the emitter's colour), are about the colour of the ground they
// come from, not a darker tint of it; a thrown clod's sprite is a clump that
// covers little of its square (its smallest mipmaps a faint speck, not a solid
// round blotch); every sprite fades softly to nothing before its edge.
TEST(KvTrack, RoostIsTheColourOfItsGroundAndFadesBeforeItsEdge)
{
    for (const TrackSpec *spec : {&TRACK_COMPACT, &TRACK_FULL}) {
        SCOPED_TRACE(spec->name);
        track_in_child([spec] {
            SampleTrackRoot r = sample_track_setup("kvtrack-roost", KV_GAME_DIR);
            ASSERT_EQ(sample_track_load(spec->name, 0, 0), 1);
            int emitters = 0;
            for (int t = 0; t < g_terrain->tile_count; t++) {
                // The ground's picture: raw pixels with the software ground, else its texture.
                SpriteLook ground;
                if (g_terrain->tile_image[t])
                    sprite_look_pixels(g_terrain->tile_image[t], g_terrain->tile_image_width[t],
                                       g_terrain->tile_image_height[t], 4, &ground);
                else
                    ASSERT_TRUE(sprite_look(texture_name(g_terrain->tile_texture[t]), &ground)) << t;
                for (const RoostType &e : g_terrain->tile_roost[t]) {
                    if (!e.splash)
                        break;
                    const char *name = texture_name(e.texture);
                    SCOPED_TRACE(std::string(name) + " on tile " + std::to_string(t));
                    SpriteLook sprite;
                    ASSERT_TRUE(sprite_look(name, &sprite));
                    float drawn[3] = {sprite.rgb[0] * e.r / 255, sprite.rgb[1] * e.g / 255, sprite.rgb[2] * e.b / 255};
                    EXPECT_GE(luminance(drawn), 0.8f * luminance(ground.rgb));
                    EXPECT_EQ(sprite.border, 0);
                    // No hard rim: under a third of full alpha from one texel to the next.
                    EXPECT_LE(sprite.steepest, 85);
                    EXPECT_GT(sprite.peak, 150);
                    // Clods stay small and solid enough to see; the wide haze of
                    // dust is thin from the emitter's own alpha.
                    if (e.grow <= 2)
                        EXPECT_LT(sprite.coverage, 0.15f);
                    else
                        EXPECT_LT(sprite.coverage * e.a / 255, 0.15f);
                    emitters++;
                }
            }
            EXPECT_GE(emitters, 5);
            track_unload();
        });
    }
}

} // namespace

TEST(KvTrack, SkyFacesMeetWithoutSeams)
{
    for (const TrackSpec *spec : {&TRACK_COMPACT, &TRACK_FULL}) {
        SCOPED_TRACE(spec->name);
        Picture pictures[SKY_FACES];
        SkyFacePixels faces[SKY_FACES];
        for (int f = 0; f < SKY_FACES; f++) {
            pictures[f] = art_sky(f, spec->seed);
            ASSERT_EQ(SKY_FACE_SIZE, pictures[f].width);
            ASSERT_EQ(SKY_FACE_SIZE, pictures[f].height);
            ASSERT_EQ(3, pictures[f].channels);
            faces[f] = {pictures[f].width, pictures[f].pixels.data()};
        }
        SkyEdgeReport r = sky_edges_compare(faces, 200);
        // The up face meets all four sides, and each side its two neighbours.
        EXPECT_EQ(16, r.shared_edges);
        EXPECT_LE(r.worst, 4.0f) << r.where;
        EXPECT_LT(r.mean, 1.0);
        // Not a flat colour that would pass trivially: the sky has clouds and a gradient.
        int lo = 255, hi = 0;
        for (uint8_t v : pictures[0].pixels) {
            lo = std::min(lo, (int)v);
            hi = std::max(hi, (int)v);
        }
        EXPECT_GT(hi - lo, 80);
    }
}
