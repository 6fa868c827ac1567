// The bike and rider drawn under GL from its real meshes: a look from behind,
// and proof that drawing leaves every body exactly as it was.
#include "bike/physics/bike.h"
#include "bike/draw/bike_draw.h"
#include "bike/physics/world.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "render/render_settings.h"
#include "render/model.h"
#include "render/texture.h"
#include "render/lighting.h"
#include "tests/render/model_gl_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Builds the projection and a look-at view by hand with fixed-function matrices. The eye must not
// lie straight above or below the centre, because the sideways vector would then have zero length
// and be divided by it.
void camera_behind(const float eye[3], const float centre[3], int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half the height of the near plane for a 40 degree vertical field: 0.5 * tan(20 degrees) is
    // about 0.18, and the aspect ratio widens it sideways.
    float n = 0.5f, f = n * tanf(40 * 0.5f * 3.14159265f / 180), aspect = (float)w / (float)h;
    glFrustum(-f * aspect, f * aspect, -f, f, n, 500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float d[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float &v : d)
        v /= l;
    // The view direction crossed with the world's up (0, 1, 0), which is why the middle component
    // is zero.
    float s[3] = {-d[2], 0, d[0]};
    float sl = sqrtf(s[0] * s[0] + s[2] * s[2]);
    s[0] /= sl;
    s[2] /= sl;
    float u[3] = {s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
    // Column by column, as GL expects: side, up and the negated view direction form the rows,
    // since a GL camera looks down -z.
    const float m[16] = {s[0], u[0], -d[0], 0, s[1], u[1], -d[1], 0, s[2], u[2], -d[2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    // Issued after the rotation, so it acts on vertices first and brings the eye to the origin
    // before they are turned.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

// Copies 13 numbers for each body: position, quaternion, linear and angular velocity. ODE returns
// pointers into the live body, so only a copy can serve as the "before" side of a comparison.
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

}  // namespace

TEST(BikeDrawGl, RiderFromBehindAndBodiesUntouched)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([&] {
        ScopedTempDir dir{"bike_draw"};
        ASSERT_EQ(symlink((std::string(KV_GAME_DIR) + "/bikes.saf").c_str(), (dir.path + "/bikes.saf").c_str()), 0);
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
        // The index state is reset before the build, so that it is made from the temporary folder
        // set just above.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        const int W = 640, H = 360;
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        ASSERT_TRUE(physics_world_create());
        Bike *bike = bike_create("crf450(2013)", 0, "42", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        ASSERT_NE(bike->rider_body_model, nullptr);
        // Leaning into a turn.
        bike_rotate(bike, 0, 0, 1, 0.35f);

        glClearColor(0.55f, 0.72f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHT0);
        // The fixed-function light; shaders were switched off above.
        const GLfloat ambient[4] = {0.35f, 0.35f, 0.35f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        const dReal *c = dBodyGetPosition(bike->bodies[BODY_CHASSIS]);
        // The bike faces -z: the camera stands behind it on +z.
        float centre[3] = {(float)c[0], (float)c[1] + 1, (float)c[2]};
        float eye[3] = {centre[0] + 3, centre[1] + 2, centre[2] + 12};
        camera_behind(eye, centre, W, H);
        // GL transforms a light position by the modelview matrix current at this call, so it has
        // to follow camera_behind. The zero w makes it a direction, not a place.
        const GLfloat sun[4] = {0.4f, 1.0f, 0.3f, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glBegin(GL_QUADS);
        glColor3f(0.55f, 0.45f, 0.32f);
        float g = centre[1] - 3.5f;
        // The corners run counter-clockwise seen from above. Face culling is on, so the reverse
        // order would make the ground vanish from this camera.
        glVertex3f(centre[0] - 40, g, centre[2] - 40);
        glVertex3f(centre[0] - 40, g, centre[2] + 40);
        glVertex3f(centre[0] + 40, g, centre[2] + 40);
        glVertex3f(centre[0] + 40, g, centre[2] - 40);
        glEnd();
        // The current colour outlives glEnd, so white is restored to keep the ground's brown from
        // carrying over into the bike.
        glColor3f(1, 1, 1);

        std::vector<double> before = body_states(bike);
        g_triangles_drawn = 0;
        bike_draw(bike, BIKE_VIEW_OUTSIDE, eye);
        EXPECT_GT(g_triangles_drawn, 0);
        printf("triangles for one bike with rider: %d\n", g_triangles_drawn);
        // Compared exactly, without a tolerance: drawing must not write to a body at all, not even
        // a rounding difference.
        EXPECT_EQ(body_states(bike), before);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> px = gl_read_rgb(W, H);
        int drawn = 0;
        for (size_t i = 0; i < px.size(); i += 3) {
            // Distance from the clear colour in 0-255 steps, 0.55, 0.72, 0.9 giving 140, 184, 230;
            // the next line does the same for the ground colour. A pixel far from both counts as
            // bike or rider.
            int sky = abs(px[i] - 140) + abs(px[i + 1] - 184) + abs(px[i + 2] - 230);
            int dirt = abs(px[i] - 140) + abs(px[i + 1] - 115) + abs(px[i + 2] - 82);
            if (sky > 60 && dirt > 60)
                drawn++;
        }
        // At least 2 % of the picture: 640 * 360 / 50 = 4608 pixels.
        EXPECT_GT(drawn, W * H / 50);
        gl_save_png(px, W, H, "bike_draw_behind.png");
        // The bike goes before the world that holds its bodies, and the window with its GL context
        // goes last.
        bike_destroy(bike);
        physics_world_destroy();
        vesk_gl_window_close(window);
    });
}
