// Bike state records from demo files and the network, as they come: decoded
// (type 5 and the old type 4), applied to an asleep or awake bike, blended and
// stored in a state history, then one world step. Nothing may crash, and no
// body of the bike may hold a non-finite value afterwards.
//
// Input: a mode byte (bit 0: type 4 instead of 5; bits 1-2: awake level;
// bit 3: also a world step and the bike's physics step), a ticks byte
// (signed), a blend byte, then up to three 39-byte records (current, previous,
// next), zero-filled when short.
#include "bike/physics/bike_state.h"
#include "bike/physics/physics.h"
#include "bike/physics/state_history.h"
#include "bike/physics/world.h"
#include "game/globals.h"
#include "render/model.h"
#include "render/texture.h"
#include "terrain/terrain_build.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static TextureId g_fuzz_next_id;
static TextureId fuzz_texture_create(const MipChain *, int, int, int, int) { return ++g_fuzz_next_id; }
static void fuzz_texture_destroy(TextureId) {}
static void fuzz_texture_replace(TextureId, const MipChain *, int, int, int) {}
static const TextureBackend FUZZ_TEXTURE_BACKEND = {fuzz_texture_create, fuzz_texture_destroy,
                                                    fuzz_texture_replace};

static Bike *g_fuzz_bike;
static const int SLOT = 3;

static float fuzz_height(void *, int i, int j) { return (float)((i * 7 + j * 3) % 11) * 0.5f; }

static void check(int ok)
{
    if (!ok)
        __builtin_trap();
}

// A decoded record holds a crash timer of at most 128; a crash in the physics
// step starts at 512 plus the knockout time, which is at most 1280.
static void check_bike(const Bike *bike, int max_crash_timer = 128)
{
    for (int b = 0; b < BIKE_BODIES; b++) {
        dBodyID body = bike->bodies[b];
        const dReal *v[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                             dBodyGetAngularVel(body)};
        for (int k = 0; k < 4; k++)
            for (int i = 0; i < (k == 1 ? 4 : 3); i++)
                check(std::isfinite(v[k][i]));
        const dReal *f = dBodyGetForce(body);
        const dReal *t = dBodyGetTorque(body);
        for (int i = 0; i < 3; i++)
            check(std::isfinite(f[i]) && std::isfinite(t[i]));
    }
    check(std::isfinite(bike->engine_speed) && bike->engine_speed >= 0);
    check(bike->gear >= 0 && bike->gear <= 5);
    check(bike->crash_timer >= 0 && bike->crash_timer <= max_crash_timer);
    check(std::isfinite(bike->throttle) && std::isfinite(bike->steer) && std::isfinite(bike->lean));
    check(std::isfinite(bike->dab_level) && bike->dab_level <= 1);
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < 3; i++)
            check(std::isfinite(bike->foot_points[f].position[i]) && std::isfinite(bike->foot_points[f].velocity[i]));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_texture_backend = &FUZZ_TEXTURE_BACKEND;
    g_model_backend = &MODEL_BACKEND_NONE;
    static Terrain terrain;
    TerrainBuildParams p = {};
    p.log2_tiles = 7;
    p.spacing = 4;
    p.texture_method = 1;
    p.height = fuzz_height;
    p.tile_count = 1;
    if (!terrain_build(&terrain, &p) || !physics_world_create())
        abort();
    g_terrain = &terrain;
    g_fuzz_bike = bike_create("crf450(2013)", SLOT, "1", nullptr, nullptr, nullptr, nullptr);
    g_bikes[SLOT] = g_fuzz_bike;
    g_rider_kind[SLOT] = RIDER_REMOTE;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    int mode = data[0];
    int ticks = (int8_t)data[1];
    float fraction = (float)(int8_t)data[2] / 16.0f;
    BikeStateRecord records[3];
    memset(records, 0, sizeof(records));
    size_t rest = size - 3;
    if (rest > sizeof(records))
        rest = sizeof(records);
    memcpy(records, data + 3, rest);

    Bike *bike = g_fuzz_bike;
    bike_reset_pose(bike);
    static const float LEVELS[4] = {0.0f, 0.3f, 0.6f, 0.9f};
    bike->awake_level = LEVELS[(mode >> 1) & 3];
    int type = mode & 1 ? BIKE_STATE_TYPE_OLD : BIKE_STATE_TYPE;

    bike_state_decode(bike, &records[0], type);
    check_bike(bike);
    bike_state_apply(bike, &records[0], &records[1], &records[2], ticks, type);
    check_bike(bike);

    BikeStateRecord blended;
    bike_state_interpolate(&blended, &records[1], &records[2], fraction);
    check((blended.bytes[BIKE_STATE_SWINGARM] & 1) == 0 || fraction == 0);
    bike_state_apply(bike, &blended, &records[1], &records[2], ticks, type);
    check_bike(bike);

    // Through the history as a demo or the network would fill it.
    state_history_clear(SLOT);
    add_state_to_history(SLOT, &records[1], ticks + 100);
    add_state_to_history(SLOT, &records[2], 108);
    add_state_to_history(SLOT, &records[0], 104);
    state_history_apply(SLOT, 100 + (int8_t)data[2]);
    check_bike(bike);

    if (mode & 8) {
        physics_world_step();
        bike_physics_step(bike);
        check_bike(bike, 512 + 1280);
    }
    return 0;
}
