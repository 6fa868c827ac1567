// A bike ridden on the sample track and drawn there from behind: riding off
// the start, through a turn throwing roost, and off a jump.
#include "bike/physics/bike.h"
#include "bike/draw/bike_draw.h"
#include "bike/draw/roost.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/services.h"
#include "game/race/race_tick.h"
#include "render/gl_caps.h"
#include "render/texture.h"
#include "terrain/heightfield.h"
#include "terrain/terrain_draw.h"
#include "terrain/terrain_file.h"
#include "tests/render/model_gl_util.h"
#include "tests/track/sample_track_fixture.h"
#include "track/billboard.h"
#include "track/timing_gates.h"
#include "bike/physics/race_clock.h"
#include "game/globals.h"
#include "render/render_settings.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

void camera_at(const float eye[3], const float centre[3], int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float n = 0.5f, f = n * tanf(45 * 0.5f * 3.14159265f / 180), aspect = (float)w / (float)h;
    glFrustum(-f * aspect, f * aspect, -f, f, n, 3000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float d[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float &v : d)
        v /= l;
    float s[3] = {-d[2], 0, d[0]};
    float sl = sqrtf(s[0] * s[0] + s[2] * s[2]);
    s[0] /= sl;
    s[2] /= sl;
    float u[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
    const float m[16] = {s[0], u[0], -d[0], 0, s[1], u[1], -d[1], 0, s[2], u[2], -d[2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    memcpy(g_terrain->camera_pos, eye, sizeof g_terrain->camera_pos);
    memcpy(g_terrain->camera_dir, d, sizeof g_terrain->camera_dir);
}

float g_ride_steer;
void ride_controls(void *, int, Bike *b)
{
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    bike_set_steer(b, g_ride_steer);
}

void frame_draw(Bike *bike, const char *name, int W, int H)
{
    const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
    const dReal *r = dBodyGetRotation(bike->bodies[BODY_CHASSIS]);
    // Forward is the chassis' -z.
    float fx = -(float)r[2], fz = -(float)r[10];
    float fl = sqrtf(fx * fx + fz * fz);
    fx /= fl, fz /= fl;
    float centre[3] = {(float)c[0], (float)c[1] + 1.5f, (float)c[2]};
    float eye[3] = {centre[0] - fx * 14, centre[1] + 4, centre[2] - fz * 14};
    float ground = terrain_height(g_terrain, eye[0], eye[2]) + 2;
    if (eye[1] < ground)
        eye[1] = ground;
    glClearColor(0.55f, 0.72f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    camera_at(eye, centre, W, H);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.6f, 0.5f, 0.36f);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 10);
    glFogf(GL_FOG_END, 400);
    const GLfloat fog[4] = {0.3f, 0.25f, 0.2f, 1};
    glFogfv(GL_FOG_COLOR, fog);
    terrain_update(g_terrain);
    terrain_draw(g_terrain);
    glDisable(GL_FOG);
    glColor3f(1, 1, 1);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHT0);
    const GLfloat ambient[4] = {0.4f, 0.4f, 0.4f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    const GLfloat sun[4] = {0.4f, 1.0f, 0.3f, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    bike_draw(bike, BIKE_VIEW_OUTSIDE, eye);
    glDisable(GL_CULL_FACE);
    // The roost as plain points where its sprites stand (the sprites'
    // renderer is the world renderer's).
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPointSize(4);
    glBegin(GL_POINTS);
    glColor3f(0.35f, 0.25f, 0.15f);
    for (RoostParticle *p = g_roost_live; p; p = p->next)
        glVertex3fv(p->position);
    glEnd();
    glColor3f(1, 1, 1);
    gl_save_png(gl_read_rgb(W, H), W, H, name);
}


std::vector<double> body_states(const Bike *b)
{
    std::vector<double> out;
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body), *q = dBodyGetQuaternion(body);
        const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body);
        out.insert(out.end(), {p[0], p[1], p[2], q[0], q[1], q[2], q[3], v[0], v[1], v[2], w[0], w[1], w[2]});
    }
    return out;
}

// Rides off the start for 12 s on full gas over the dropped start gate,
// turning from the first second (the spinning rear wheel throws roost) and
// now and then after that (the open steer lays the bike down); with
// drawn set, looks at it from behind at the start, in a turn throwing roost,
// in the air and at the end. The bodies of every tick go to states.
void ride(int drawn, std::vector<double> *states, int W, int H)
{
    ASSERT_TRUE(physics_world_create());
    mt_seed(99);
    g_tick = 0;
    Bike *bike = bike_create("crf450(2013)", 0, "42", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    const float *start = g_starting_grid.positions[0];
    bike_rotate(bike, 0, 1, 0, g_starting_grid.headings[0]);
    bike_translate(bike, start[0], terrain_height(g_terrain, start[0], start[2]), start[2]);
    ASSERT_TRUE(bike_place_on_ground(bike));
    g_bikes[0] = bike;
    g_rider_kind[0] = RIDER_LOCAL;
    roost_pool_reset();
    g_roost_frequency = 400;
    int airborne_shot = 0, turn_shot = 0;
    if (drawn)
        frame_draw(bike, "ride_start.png", W, H);
    for (int tick = 0; tick < 128 * 12; tick++) {
        g_ride_steer = ((tick + 128) / 256) % 2 ? 0.3f : 0.0f;
        race_tick_headless(ride_controls, nullptr);
        std::vector<double> now = body_states(bike);
        states->insert(states->end(), now.begin(), now.end());
        if (!drawn)
            continue;
        int in_air = !(bike->front_contact.contact.depth > 0) && !(bike->rear_contact.contact.depth > 0);
        if (in_air && !airborne_shot && tick > 64) {
            const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
            if (c[1] - terrain_height(g_terrain, (float)c[0], (float)c[2]) > 2.2) {
                frame_draw(bike, "ride_jump.png", W, H);
                airborne_shot = 1;
            }
        }
        if (!turn_shot && g_ride_steer != 0 && tick % 256 == 200) {
            int live = 0;
            for (RoostParticle *p = g_roost_live; p; p = p->next)
                live++;
            if (live > 20) {
                frame_draw(bike, "ride_turn_roost.png", W, H);
                turn_shot = 1;
            }
        }
        if (tick % 16 == 0)
            frame_draw(bike, "ride_last.png", W, H);
    }
    if (drawn) {
        EXPECT_TRUE(turn_shot);
        printf("airborne shot %d, turn shot %d\n", airborne_shot, turn_shot);
    }
    g_bikes[0] = nullptr;
    bike_destroy(bike);
    physics_world_destroy();
}

}  // namespace

TEST(BikeRideGl, PinewoodFromBehind)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    track_in_child([] {
        SampleTrackRoot root = sample_track_setup("ride-gl", KV_GAME_DIR);
        // A fresh file index over these folders (bikes.saf among them), not one
        // an earlier test of this program built; nor its cached meshes.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        g_model_generation += 1000;
        model_collect();
        const int W = 640, H = 360;
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        g_texture_backend = &TEXTURE_BACKEND_GL;
        g_terrain_file_ops = TERRAIN_FILE_OPS_GL;
        g_model_backend = &MODEL_BACKEND_GL;
        ASSERT_EQ(sample_track_load("pinewood", 0, 0), 1);
        std::vector<double> drawn_run, headless_run;
        for (int drawn = 1; drawn >= 0; drawn--)
            ride(drawn, drawn ? &drawn_run : &headless_run, W, H);
        ASSERT_FALSE(drawn_run.empty());
        // Drawing reads the bodies only: the drawn race is the headless one, bit for bit.
        EXPECT_EQ(drawn_run, headless_run);
        track_unload();
        vesk_gl_window_close(window);
    });
}
