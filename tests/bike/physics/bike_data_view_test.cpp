// A look at the made bike data: each make's bike with its rider at the rest
// pose, drawn from the side and from three quarters with fixed-function light,
// saved beside the build as bike_view_<prefix>.png.
#include "bike/physics/bike_info.h"
#include "files/file_index.h"
#include "files/paths.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "render/render_settings.h"

#include "tests/bike/physics/rider_rest_pose.h"
#include "tests/render/model_gl_util.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

namespace {

using namespace rest_pose;

// The parts are moved into place but not turned. An identity reads the same by rows or by columns,
// so its storage order does not matter here.
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Places one unskinned part. The same point goes to GL as a translation and to model_draw as an
// argument, so the two must stay equal.
void draw_rigid(Model *model, TextureId texture, P3 at, const float eye[3])
{
    // A fatal assertion returns from this helper alone, so a missing part is reported and the
    // caller goes on to the next one. It stands before glPushMatrix, which keeps the matrix stack
    // balanced on that early return.
    ASSERT_NE(model, nullptr);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushMatrix();
    glTranslatef(at.x, at.y, at.z);
    const float position[3] = {at.x, at.y, at.z};
    model_draw(model, eye, position, IDENTITY);
    glPopMatrix();
}

// Draws the reflective share of a part with whatever texture is bound, so the caller binds the
// environment map once for all of them. A null model is passed over quietly because draw_rigid has
// already failed the test for it.
void draw_reflective(Model *model, P3 at, const float eye[3])
{
    if (!model || !model_has_reflective(model))
        return;
    glPushMatrix();
    glTranslatef(at.x, at.y, at.z);
    const float position[3] = {at.x, at.y, at.z};
    model_draw_reflective(model, eye, position, IDENTITY);
    glPopMatrix();
}

// A disc environment map: sky above, dusty ground below.
GLuint env_texture()
{
    const int n = 64;
    std::vector<uint8_t> px((size_t)n * n * 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // The rows split evenly: row 31 gives 31/63 = 0.49 and takes the ground colour, row 32
            // gives 0.51 and takes the sky. GL puts the first uploaded row at t = 0, so the ground
            // is the low half.
            float v = (float)y / (float)(n - 1);
            uint8_t *p = &px[((size_t)y * n + x) * 3];
            p[0] = (uint8_t)(v > 0.5f ? 150 : 120);
            p[1] = (uint8_t)(v > 0.5f ? 190 : 100);
            p[2] = (uint8_t)(v > 0.5f ? 230 : 70);
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter expects mipmaps. With level 0 alone uploaded the texture would
    // be incomplete, so a filter without mipmaps has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    return id;
}

// Multiplies a perspective projection onto the current matrix, with fov_y as the full vertical
// angle in degrees. For 38 degrees and a near plane at 0.5, the half height is 0.5 * tan(19
// degrees) = 0.172; an aspect of 320/360 makes the half width 0.153.
void perspective(float fov_y, float aspect, float near_plane, float far_plane)
{
    float f = near_plane * tanf(fov_y * 0.5f * 3.14159265f / 180);
    glFrustum(-f * aspect, f * aspect, -f, f, near_plane, far_plane);
}

// Multiplies a camera transform onto the current matrix. The view must not run straight up or
// down, because its cross product with the y axis would then be zero and give no sideways
// direction.
void look_at(P3 eye, P3 centre)
{
    P3 f = unit(centre - eye), s = unit(cross(f, {0, 1, 0})), u = cross(s, f);
    // GL reads this by columns, so s, u and -f end up as the rows of the rotation. Forward is
    // negated because a GL camera looks along its negative z axis.
    const float m[16] = {s.x, u.x, -f.x, 0, s.y, u.y, -f.y, 0, s.z, u.z, -f.z, 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    // Issued after the rotation so that it acts on points first: the world is shifted to put the
    // eye at the origin, then turned.
    glTranslatef(-eye.x, -eye.y, -eye.z);
}

// The test fills this by position, eleven meshes and then five textures, so the order of the
// fields must match the order of the loads there.
struct BikeSet {
    Model *frame, *fork_upper, *fork_lower, *swingarm, *side_plates, *front_plate;
    Model *front_wheel, *rear_wheel, *head, *body, *rider_plate;
    TextureId bike, wheels, rider, helmet, plate;
};

// Draws the bike in two passes over the camera matrix already loaded: lit, textured parts first,
// then reflections added on top. The GL state each pass needs is set here because ground() leaves
// lighting and texturing off.
void draw_bike(const BikeInfo &b, const BikeSet &s, P3 eye_at, GLuint env)
{
    const float eye[3] = {eye_at.x, eye_at.y, eye_at.z};
    Bones bones = rest_bones(b);
    const float *centres = &g_rider_skeleton.bones[0][0];
    float head[16];
    helmet_rest_matrix(p3(b.rider_position) + p3(b.head_point), head);

    glEnable(GL_LIGHTING);
    const GLfloat white[4] = {1, 1, 1, 1};
    // White material under GL_MODULATE leaves the texture as the source of colour, scaled by the
    // light.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    draw_rigid(s.frame, s.bike, p3(b.chassis_position), eye);
    draw_rigid(s.fork_upper, s.bike, p3(b.fork_upper_position), eye);
    draw_rigid(s.fork_lower, s.bike, p3(b.fork_lower_position), eye);
    draw_rigid(s.swingarm, s.bike, p3(b.swingarm_position), eye);
    draw_rigid(s.front_wheel, s.wheels, p3(b.front_wheel.position), eye);
    draw_rigid(s.rear_wheel, s.wheels, p3(b.rear_wheel.position), eye);
    glBindTexture(GL_TEXTURE_2D, s.rider);
    const float rider_at[3] = {b.rider_position[0], b.rider_position[1], b.rider_position[2]};
    // Unlike the rigid parts, no translation is pushed here: the GL matrix holds just the camera,
    // and the pose goes in through the bone arrays.
    model_draw_skinned(s.body, eye, rider_at, IDENTITY, centres, bones.translations, bones.rotations, RIDER_BONES);
    glBindTexture(GL_TEXTURE_2D, s.helmet);
    glPushMatrix();
    glMultMatrixf(head);
    model_draw(s.head, eye, rider_at, IDENTITY);
    glPopMatrix();
    // The number plates have no positions of their own. The front one takes the upper fork's
    // origin and the side ones the chassis origin, so they must move with those parts.
    draw_rigid(s.front_plate, s.plate, p3(b.fork_upper_position), eye);
    draw_rigid(s.side_plates, s.plate, p3(b.chassis_position), eye);
    glBindTexture(GL_TEXTURE_2D, s.plate);
    model_draw_skinned(s.rider_plate, eye, rider_at, IDENTITY, centres, bones.translations, bones.rotations,
                       RIDER_BONES);

    glDisable(GL_LIGHTING);
    // Adds the environment colour to what is already in the picture, so black texels change
    // nothing and bright ones lighten the part.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, env);
    draw_reflective(s.frame, p3(b.chassis_position), eye);
    draw_reflective(s.fork_upper, p3(b.fork_upper_position), eye);
    draw_reflective(s.fork_lower, p3(b.fork_lower_position), eye);
    draw_reflective(s.swingarm, p3(b.swingarm_position), eye);
    draw_reflective(s.front_wheel, p3(b.front_wheel.position), eye);
    draw_reflective(s.rear_wheel, p3(b.rear_wheel.position), eye);
    // Left on, the additive blend would mix the next view's ground into the sky colour instead of
    // covering it.
    glDisable(GL_BLEND);
}

// A flat square at height zero. Its corners run counter-clockwise seen from above, so it survives
// back-face culling for a camera above it.
void ground()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor3f(0.55f, 0.45f, 0.32f);
    glVertex3f(-20, 0, -20);
    glVertex3f(-20, 0, 20);
    glVertex3f(20, 0, 20);
    glVertex3f(20, 0, -20);
    glEnd();
    // Unlit drawing multiplies textures by the current colour, so the brown must not carry over
    // into the reflective pass.
    glColor3f(1, 1, 1);
}

// Points the file search at a temporary folder holding a link to the bike archive, and puts the
// old search list back afterwards. Just slot 0 and the count change, so restoring those two
// restores the whole list.
class BikeDataView : public ::testing::Test {
  protected:
    void SetUp() override
    {
        saved_folder = g_search_folders[0];
        saved_count = g_search_folder_count;
        symlink((std::string(KV_GAME_DIR) + "/bikes.saf").c_str(), (dir / "bikes.saf").c_str());
        g_search_folders[0] = strdup((dir.path + "/").c_str());
        g_search_folder_count = 1;
    }
    void TearDown() override
    {
        // This frees the strdup copy from SetUp, so it has to come before the saved pointer goes
        // back into the slot.
        free(g_search_folders[0]);
        g_search_folders[0] = saved_folder;
        g_search_folder_count = saved_count;
    }
    ScopedTempDir dir{"bike_view"};
    char *saved_folder = nullptr;
    int saved_count = 0;
};

} // namespace

TEST_F(BikeDataView, EachMakeWithItsRiderFromTheSideAndThreeQuarters)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    in_child([&] {
        // The archive is read through a fresh file index.
        g_file_index_built = 0;
        g_file_index.count = 0;
        g_file_names = nullptr;
        file_index_build();
        const int W = 640, H = 360;
        Window *window = vesk_gl_window_open("Korvale", W, H, 24, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        gl_caps_probe();
        // Rows of three-byte pixels are packed tightly here, while GL's default alignment of 4
        // would expect padding at widths that are not a multiple of four.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_use_shaders = 0;
        GLuint env = env_texture();
        const char *models[] = {"crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)",
                                "450sxf(2013)", "yz250(2012)",  "yz250f_se(2006)", "rs50kx"};
        for (const char *name : models) {
            const BikeInfo *b = bike_info_find(name);
            ASSERT_NE(b, nullptr) << name;
            BikeSet s = {model_load(b->frame_mesh),       model_load(b->fork_upper_mesh),
                         model_load(b->fork_lower_mesh),  model_load(b->swingarm_mesh),
                         model_load(b->side_plates_mesh), model_load(b->front_plate_mesh),
                         model_load(b->front_wheel_mesh), model_load(b->rear_wheel_mesh),
                         model_load(b->head_mesh),        model_load(b->rider_body_mesh),
                         model_load(b->rider_plate_mesh), texture_load(b->bike_texture),
                         texture_load(b->wheel_texture),  texture_load(b->rider_texture),
                         texture_load(b->head_texture),   0};
            unsigned char back[3] = {255, 255, 255}, digits[3] = {0, 0, 0};
            s.plate = number_plate_texture("42", 128, 128, back, digits);
            // The other meshes are checked for null in draw_rigid. A failure here leaves the
            // lambda, so the makes after it are not drawn.
            ASSERT_TRUE(s.bike && s.wheels && s.rider && s.helmet) << name;
            ASSERT_TRUE(s.body && s.head && s.rider_plate) << name;

            glViewport(0, 0, W, H);
            glClearColor(0.55f, 0.72f, 0.9f, 1);
            // glClear ignores the viewport, so one clear covers both halves of the window before
            // either view is drawn.
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_CULL_FACE);
            glEnable(GL_LIGHT0);
            const GLfloat ambient[4] = {0.35f, 0.35f, 0.35f, 1}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
            glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
            P3 centre = {0, 2.6f, 3.7f};
            // The front wheel has the smaller z, so the second eye, at z = -4.5, looks from ahead
            // of the bike and from the opposite side to the first.
            const P3 eyes[2] = {{11.5f, 3.2f, 3.7f}, {-7.5f, 5.0f, -4.5f}};
            for (int view = 0; view < 2; view++) {
                glViewport(view * W / 2, 0, W / 2, H);
                glMatrixMode(GL_PROJECTION);
                glLoadIdentity();
                perspective(38, (float)(W / 2) / (float)H, 0.5f, 100);
                glMatrixMode(GL_MODELVIEW);
                glLoadIdentity();
                look_at(eyes[view], centre);
                const GLfloat sun[4] = {0.4f, 1.0f, -0.3f, 0};
                // GL transforms a light position by the modelview matrix current at this call.
                // Setting it after look_at keeps the sun fixed in the world for both views; the
                // zero in its last place makes it a direction.
                glLightfv(GL_LIGHT0, GL_POSITION, sun);
                ground();
                draw_bike(*b, s, eyes[view], env);
            }
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << name;
            std::vector<uint8_t> px = gl_read_rgb(W, H);
            // Something other than sky and ground was drawn: many pixels away
            // from both colours.
            int drawn = 0;
            for (size_t i = 0; i < px.size(); i += 3) {
                // The reference colours are the clear and ground colours in bytes: 0.55, 0.72 and
                // 0.9 times 255 round to 140, 184 and 230. Change them together with the drawing
                // code.
                int sky = abs(px[i] - 140) + abs(px[i + 1] - 184) + abs(px[i + 2] - 230);
                int dirt = abs(px[i] - 140) + abs(px[i + 1] - 115) + abs(px[i + 2] - 82);
                if (sky > 60 && dirt > 60)
                    drawn++;
            }
            // One pixel in twenty: 640 * 360 / 20 = 11520.
            EXPECT_GT(drawn, W * H / 20) << name;
            std::string prefix = b->frame_mesh + 1;
            // Drops the nine characters of "_frame.vm", the '@' having gone above:
            // "@crf450v2013_frame.vm" becomes "crf450v2013".
            prefix = prefix.substr(0, prefix.size() - 9);
            gl_save_png(px, W, H, ("bike_view_" + prefix + ".png").c_str());
        }
        vesk_gl_window_close(window);
    });
}
