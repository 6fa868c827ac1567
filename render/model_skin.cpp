// The arithmetic of mesh drawing, kept apart from GL: level-of-detail choice,
// skinning on the CPU, reflection texture coordinates and the shininess clamp.
#include "render/model.h"

#include "render/render_settings.h"

#include <cmath>
#include <cstring>

// Above this GL refuses GL_SHININESS; below the floor a highlight would cover the part.
#define SHININESS_MIN 0.125f
#define SHININESS_MAX 128.0f

// Turns an angle of 0 to pi into a disc radius of 0 to 0.5.
#define INV_TWO_PI 0.15915494309189535f

// Follows next_lod for as long as the next level's distance has been reached, comparing squares to
// avoid a root. With scale 1, bias 0, a camera 50 away and levels at 40 and 100, 1600 is not above
// 2500, so the first is taken; 10000 is, so the walk stops there. The chain must be ordered by
// rising distance, because the first level not reached ends the search.
Model *model_lod_pick(Model *model, const float position[3])
{
    if (!model)
        return nullptr;
    float d[3] = {position[0] - g_camera_position[0], position[1] - g_camera_position[1],
                  position[2] - g_camera_position[2]};
    float d2 = (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * g_lod_scale * g_lod_scale;
    Model *current = model;
    while (Model *next = current->next_lod) {
        float e = next->lod_distance - g_lod_bias;
        // A bias larger than the level's distance makes e negative, and its square could look far
        // away; the sign test counts such a level as reached.
        if (e > 0 && e * e > d2)
            break;
        current = next;
    }
    return current;
}

float model_shininess(float mode)
{
    // Written as a negated comparison so that a NaN also ends up at the floor.
    if (!(mode >= SHININESS_MIN))
        return SHININESS_MIN;
    return mode > SHININESS_MAX ? SHININESS_MAX : mode;
}

// R·v with the rotation's nine values in column-major order.
static void rotate(const float *r, const float *v, float *out)
{
    out[0] = r[0] * v[0] + r[3] * v[1] + r[6] * v[2];
    out[1] = r[1] * v[0] + r[4] * v[1] + r[7] * v[2];
    out[2] = r[2] * v[0] + r[5] * v[1] + r[8] * v[2];
}

// For a pure rotation the transpose is the inverse, so this undoes rotate with the same nine
// values.
static void rotate_transposed(const float *r, const float *v, float *out)
{
    out[0] = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
    out[1] = r[3] * v[0] + r[4] * v[1] + r[5] * v[2];
    out[2] = r[6] * v[0] + r[7] * v[1] + r[8] * v[2];
}

static void normalise(float *v)
{
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of turning into NaN.
    if (length > 0) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Poses a part by blending its bones, always starting from the bind pose, so repeated calls do not
// build up error. It does nothing when shaders are on, as the vertex shader then blends the bones,
// or when the caller's bone count differs from the part's.
void model_skin_cpu(ModelPart *part, const float *centres, const float *translations, const float *rotations,
                    int bone_count)
{
    if (g_use_shaders || !part || bone_count <= 0 || bone_count != part->bone_count || !centres ||
        !translations || !rotations)
        return;
    // Positions, normals and tangents hold two runs of vertex_count * 3 floats: the posed output
    // first, the bind pose after it. For 100 vertices the bind pose begins at float 300.
    size_t half = (size_t)part->vertex_count * 3;
    // Sums are kept in locals: the output arrays could alias the bones as far as
    // the compiler knows, which would reload every bone value per term.
    for (int i = 0; i < part->vertex_count; i++) {
        const float *bind_p = part->positions + half + (size_t)i * 3;
        const float *bind_n = part->normals + half + (size_t)i * 3;
        const float *bind_t = part->tangents + half + (size_t)i * 3;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int slot = 0; slot < MODEL_BONE_SLOTS; slot++) {
            float w = part->weights[(size_t)i * MODEL_BONE_SLOTS + slot];
            // An empty slot is skipped before its bone index is read, so that index need not be
            // valid.
            if (!(w > 0))
                continue;
            int b = part->bone_indices[(size_t)i * MODEL_BONE_SLOTS + slot];
            const float *c = centres + (size_t)b * 3, *tr = translations + (size_t)b * 3;
            const float *r = rotations + (size_t)b * 9;
            // The vertex is turned about the bone's centre and then moved by its translation.
            // Normals and tangents are directions and take the rotation alone.
            float d[3] = {bind_p[0] - c[0], bind_p[1] - c[1], bind_p[2] - c[2]}, v[3];
            rotate(r, d, v);
            for (int k = 0; k < 3; k++)
                p[k] += w * (v[k] + tr[k]);
            rotate(r, bind_n, v);
            for (int k = 0; k < 3; k++)
                n[k] += w * v[k];
            rotate(r, bind_t, v);
            for (int k = 0; k < 3; k++)
                t[k] += w * v[k];
        }
        // Blended directions come out short: two perpendicular unit normals at weight 0.5 each sum
        // to a length of about 0.71.
        normalise(n);
        normalise(t);
        memcpy(part->positions + (size_t)i * 3, p, sizeof p);
        memcpy(part->normals + (size_t)i * 3, n, sizeof n);
        memcpy(part->tangents + (size_t)i * 3, t, sizeof t);
    }
}

void model_reflection_uv(const float direction[3], float uv[2])
{
    float w[3] = {direction[0], direction[1], direction[2]};
    float length = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (!(length > 0)) {
        uv[0] = uv[1] = 0.5f;
        return;
    }
    w[0] /= length;
    w[1] /= length;
    w[2] /= length;
    float rho = sqrtf(w[0] * w[0] + w[2] * w[2]);
    if (!(rho > 0)) {
        // Straight up is the disc's centre; straight down, every point of its rim
        // at once, is given one of them.
        uv[0] = w[1] > 0 ? 0.5f : 1.0f;
        uv[1] = 0.5f;
        return;
    }
    // Rounding can push a normalised component just past 1, where acosf would return NaN. For the
    // level direction (1, 0, 0) the angle is pi/2 and rho is 1, so scale is 0.25 and uv is (0.75,
    // 0.5).
    float y = w[1] > 1 ? 1 : (w[1] < -1 ? -1 : w[1]);
    float scale = acosf(y) * INV_TWO_PI / rho;
    uv[0] = 0.5f + scale * w[0];
    uv[1] = 0.5f + scale * w[2];
}

// Overwrites the part's uvs with reflection coordinates. The eye-to-part offset is turned into the
// frame of the vertices once, each reflection is worked out there, and the transposed rotation
// takes the result back before the disc lookup.
void model_reflect_uvs(ModelPart *part, const float eye[3], const float position[3], const float orientation[9])
{
    float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]}, rd[3];
    rotate(orientation, d, rd);
    for (int i = 0; i < part->vertex_count; i++) {
        const float *p = part->positions + (size_t)i * 3, *n = part->normals + (size_t)i * 3;
        float v[3] = {p[0] + rd[0], p[1] + rd[1], p[2] + rd[2]};
        float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
        // Mirroring needs a unit normal, but v may have any length because model_reflection_uv
        // normalises what it is given.
        float r[3] = {v[0] - 2 * nv * n[0], v[1] - 2 * nv * n[1], v[2] - 2 * nv * n[2]}, w[3];
        rotate_transposed(orientation, r, w);
        model_reflection_uv(w, part->uvs + (size_t)i * 2);
    }
}
