/*
 * Draws one bike and its rider in two passes, lit surfaces first and reflections second, through a
 * replaceable table of drawing calls. bike_draw copies the simulated bodies into plain frames,
 * leans the rider's copy when the shoulders come close to the grips, and poses head and bones from
 * that leaned copy. The bodies are only read, so drawing does not disturb the simulation. The view
 * and the crash timer decide which models appear.
 */
#include "bike/draw/bike_draw.h"

#include <cmath>

#include "bike/physics/bike.h"
#include "bike/rider/crash.h"
#include "files/services.h"
#include "render/render_settings.h"
#include "render/lighting.h"

// Every draw goes through this pointer, so another table can take the place of the GL one without
// changes to bike_draw.
const BikeDrawOps *g_bike_draw_ops = &BIKE_DRAW_GL;

// ODE stores rotations as rows of four with the last element unused, hence i * 4 on the right and
// a packed 3x3 on the left.
void body_part_frame(dBodyID body, PartFrame *frame)
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        frame->position[i] = (float)p[i];
        for (int j = 0; j < 3; j++)
            frame->rotation[i * 3 + j] = (float)r[i * 4 + j];
    }
}

static void frame_point(const PartFrame *f, const float local[3], float out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = f->position[i] + f->rotation[i * 3 + 0] * local[0] + f->rotation[i * 3 + 1] * local[1] +
                 f->rotation[i * 3 + 2] * local[2];
}

static void cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Fills frame with the rider body's placement, leaned by an amount k that depends on the distance
// from shoulder to grip. k_out may be null; otherwise it receives k even when no lean is applied.
void rider_draw_frame(const Bike *bike, PartFrame *frame, float *k_out)
{
    const BikeInfo *info = &bike->info;
    body_part_frame(bike->bodies[BODY_RIDER], frame);
    PartFrame fork;
    body_part_frame(bike->bodies[BODY_FORK_UPPER], &fork);
    // x is set to 0, so the distance is measured between points on the middle plane of the rider
    // and of the fork.
    float shoulder_local[3] = {0, info->shoulder_points[0][1], info->shoulder_points[0][2]};
    float grip_local[3] = {0, info->grip_points[0][1], info->grip_points[0][2]};
    float p[3], q[3];
    frame_point(frame, shoulder_local, p);
    frame_point(&fork, grip_local, q);
    float d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    // A gap of 1.25 ft or more gives no lean, 0.25 ft or less the full lean, and 0.75 ft gives k =
    // 0.5.
    float k = 1.25f - d;
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    if (k_out)
        *k_out = k;
    // Written this way round so that a NaN distance also leaves the frame as the body has it.
    if (!(k > 0))
        return;
    // Taken before the turn, as the reference for the pivot below.
    float hip[3];
    frame_point(frame, info->hip_points[0], hip);
    float *r = frame->rotation;
    // The columns of the rotation are the body's axes in world space.
    float x[3] = {r[0], r[3], r[6]}, y[3] = {r[1], r[4], r[7]}, z[3] = {r[2], r[5], r[8]};
    float yp[3];
    // Tips the up axis toward z while x stays fixed. At k = 1 the slope is 0.375, about 20.6
    // degrees; at k = 0.5 it is about 10.6.
    for (int i = 0; i < 3; i++)
        yp[i] = y[i] + z[i] * 0.375f * k;
    float len = std::sqrt(yp[0] * yp[0] + yp[1] * yp[1] + yp[2] * yp[2]);
    for (float &v : yp)
        v /= len;
    float nz[3], ny[3];
    // yp is unit length and square to x, so the two cross products give a proper rotation again,
    // without scale or skew.
    cross(nz, x, yp);
    cross(ny, nz, x);
    for (int i = 0; i < 3; i++) {
        r[i * 3 + 0] = x[i];
        r[i * 3 + 1] = ny[i];
        r[i * 3 + 2] = nz[i];
    }
    // Pivot on the hip: it stays where the unturned body had it.
    float moved[3];
    // The position is still the old one here, so the difference is exactly how far the turn alone
    // moved the hip.
    frame_point(frame, info->hip_points[0], moved);
    for (int i = 0; i < 3; i++)
        frame->position[i] += hip[i] - moved[i];
}

void bike_draw(const Bike *bike, int view, const float eye[3])
{
    const BikeDrawOps *ops = g_bike_draw_ops;
    // True in the first-person views while no crash is being counted down; it hides parts of the
    // bike below.
    int first_alive = view != BIKE_VIEW_OUTSIDE && bike->crash_timer == 0;
    PartFrame chassis, fork_upper, fork_lower, swingarm, front, rear, rider;
    body_part_frame(bike->bodies[BODY_CHASSIS], &chassis);
    body_part_frame(bike->bodies[BODY_FORK_UPPER], &fork_upper);
    body_part_frame(bike->bodies[BODY_FORK_LOWER], &fork_lower);
    body_part_frame(bike->bodies[BODY_SWINGARM], &swingarm);
    body_part_frame(bike->bodies[BODY_FRONT_WHEEL], &front);
    body_part_frame(bike->bodies[BODY_REAR_WHEEL], &rear);
    rider_draw_frame(bike, &rider, nullptr);
    // The poses read the leaned copy of the rider body, never the body.
    RiderPoseInput pose;
    // The input is filled from the bike first and its rider frame then overwritten; the other
    // order would lose the lean.
    rider_pose_input(bike, &pose);
    pose.rider.position[0] = rider.position[0];
    pose.rider.position[1] = rider.position[1];
    pose.rider.position[2] = rider.position[2];
    for (int i = 0; i < 9; i++)
        pose.rider.rotation[i] = rider.rotation[i];
    PartFrame helmet;
    rider_head_pose(&bike->info, &pose, helmet.position, helmet.rotation);

    // The first-person body falls back to the ordinary model when the bike has no special one; the
    // hidden view draws no body.
    Model *body_model = nullptr;
    if (view == BIKE_VIEW_FIRST_BODY && bike->rider_body_fp_model)
        body_model = bike->rider_body_fp_model;
    else if (view != BIKE_VIEW_FIRST_HIDDEN)
        body_model = bike->rider_body_model;
    // The bones are filled only when there is a skeleton, so their use must stay behind
    // have_bones.
    RiderBones bones;
    const float *centres = bike->info.skeleton ? &bike->info.skeleton->bones[0][0] : nullptr;
    int have_bones = centres != nullptr;
    if (have_bones) {
        rider_arm_pose(&bike->info, &pose, &bones);
        rider_leg_pose(&bike->info, &pose, &bones);
        rider_torso_bone(&bike->info, &pose, &bones);
    }
    Model *head = view == BIKE_VIEW_OUTSIDE ? bike->head_model : nullptr;
    Model *rider_plate = view == BIKE_VIEW_OUTSIDE ? bike->rider_plate_model : nullptr;

    // Both helpers skip a null model, so callers can pass optional parts unchecked.
    auto rigid = [&](Model *m, const PartFrame *f, int reflective) {
        if (m)
            ops->draw_rigid(m, eye, f, reflective);
    };
    auto skinned = [&](Model *m, int reflective) {
        // Skinned parts are placed by the leaned frame, the same one the bones were posed from.
        if (m && have_bones)
            ops->draw_skinned(m, eye, &rider, centres, &bones.translation[0][0], &bones.rotation[0][0],
                              RIDER_BONES, reflective);
    };

    ops->lit_pass_begin(g_bike_alpha);
    ops->bind_lit(bike->bike_texture, bike->bike_normal_map, bike->bike_specular_map);
    rigid(bike->frame_model, &chassis, 0);
    rigid(bike->fork_upper_model, &fork_upper, 0);
    rigid(bike->fork_lower_model, &fork_lower, 0);
    if (!first_alive)
        rigid(bike->swingarm_model, &swingarm, 0);
    ops->bind_lit(bike->wheel_texture, bike->wheel_normal_map, bike->wheel_specular_map);
    rigid(bike->front_wheel_model, &front, 0);
    if (!first_alive)
        rigid(bike->rear_wheel_model, &rear, 0);
    // Tested here as well as in the helper, to avoid binding textures for a body that will not be
    // drawn.
    if (body_model && have_bones) {
        ops->bind_lit(bike->rider_texture, bike->rider_normal_map, bike->rider_specular_map);
        skinned(body_model, 0);
    }
    if (head) {
        ops->bind_lit(bike->head_texture, bike->head_normal_map, bike->head_specular_map);
        rigid(head, &helmet, 0);
    }
    // The plates have no normal or specular map. The front plate turns with the upper fork, the
    // side plates follow the chassis.
    ops->bind_lit(bike->number_plate_texture, 0, 0);
    rigid(bike->front_plate_model, &fork_upper, 0);
    rigid(bike->side_plates_model, &chassis, 0);
    skinned(rider_plate, 0);

    // Reflections: each group binds its normal map once, before its first
    // reflective part, and only when it has one.
    ops->env_pass_begin();
    // A null model drops its row. In first person the lower fork and front wheel, though drawn in
    // the lit pass, get no reflection.
    struct Part {
        Model *model;
        const PartFrame *frame;  // null: skinned
        TextureId normal_map;
        // Rows of one group must stay next to each other, since a bind happens whenever the group
        // changes from the last part drawn.
        int group;
    } parts[] = {
        {bike->frame_model, &chassis, bike->bike_normal_map, 0},
        {bike->fork_upper_model, &fork_upper, bike->bike_normal_map, 0},
        {first_alive ? nullptr : bike->fork_lower_model, &fork_lower, bike->bike_normal_map, 0},
        {first_alive ? nullptr : bike->swingarm_model, &swingarm, bike->bike_normal_map, 0},
        {first_alive ? nullptr : bike->front_wheel_model, &front, bike->wheel_normal_map, 1},
        {first_alive ? nullptr : bike->rear_wheel_model, &rear, bike->wheel_normal_map, 1},
        {have_bones ? body_model : nullptr, nullptr, bike->rider_normal_map, 2},
        {head, &helmet, bike->head_normal_map, 3},
        {bike->front_plate_model, &fork_upper, 0, 4},
        {bike->side_plates_model, &chassis, 0, 4},
        {have_bones ? rider_plate : nullptr, nullptr, 0, 4},
    };
    // No group is -1, so the first reflective part always binds.
    int bound_group = -1;
    for (const Part &part : parts) {
        // Skipped before the group test, so a group without reflective parts binds nothing.
        if (!part.model || !model_has_reflective(part.model))
            continue;
        if (part.group != bound_group) {
            ops->bind_env(part.normal_map);
            bound_group = part.group;
        }
        if (part.frame)
            rigid(part.model, part.frame, 1);
        else
            skinned(part.model, 1);
    }
    ops->passes_end();
    // Optional in the table, and drawn only at debug level 2, after both passes are closed.
    if (g_debug_level == 2 && ops->path_markers)
        ops->path_markers(bike);
}
