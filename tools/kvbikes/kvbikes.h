// kvbikes: the bike and rider data of the game, made from nothing but code.
// Every output is a pure function of the tables here and in the bike table, so
// two runs give the same bytes.
#pragma once

#include "render/model.h"
#include "tools/kvbikes/mesh_build.h"

#include <string>
#include <vector>

// Where each kind of surface sits in the bike graphics texture (file uv).
namespace bike_uv {
const UvRect PLASTIC = {0.02f, 0.52f, 0.48f, 0.98f};
const UvRect SECOND = {0.52f, 0.52f, 0.98f, 0.98f};
const UvRect SEAT = {0.02f, 0.27f, 0.23f, 0.48f};
const UvRect FRAME = {0.27f, 0.27f, 0.48f, 0.48f};
const UvRect ENGINE = {0.52f, 0.27f, 0.73f, 0.48f};
const UvRect DARK = {0.77f, 0.27f, 0.98f, 0.48f};
const UvRect ACCENT = {0.02f, 0.02f, 0.23f, 0.23f};
const UvRect PLATE = {0.27f, 0.02f, 0.48f, 0.23f}; // behind the numbers
const UvRect FORK = {0.52f, 0.02f, 0.73f, 0.23f};
const UvRect METAL = {0.77f, 0.02f, 0.98f, 0.23f};
} // namespace bike_uv

namespace wheel_uv {
const UvRect TREAD = {0.0f, 0.52f, 1.0f, 0.98f};
const UvRect SIDEWALL = {0.02f, 0.27f, 0.48f, 0.48f};
const UvRect RIM = {0.52f, 0.27f, 0.98f, 0.48f};
const UvRect SPOKE = {0.02f, 0.02f, 0.48f, 0.23f};
const UvRect HUB = {0.52f, 0.02f, 0.98f, 0.23f};
} // namespace wheel_uv

namespace rider_uv {
const UvRect JERSEY = {0.02f, 0.52f, 0.48f, 0.98f};
const UvRect SLEEVE = {0.52f, 0.52f, 0.98f, 0.98f};
const UvRect PANTS = {0.02f, 0.27f, 0.48f, 0.48f};
const UvRect GLOVE = {0.52f, 0.27f, 0.73f, 0.48f};
const UvRect BOOT = {0.77f, 0.27f, 0.98f, 0.48f};
const UvRect BRACE = {0.02f, 0.02f, 0.48f, 0.23f};
const UvRect NECK = {0.52f, 0.02f, 0.98f, 0.23f};
} // namespace rider_uv

namespace head_uv {
const UvRect SHELL = {0.0f, 0.42f, 1.0f, 0.98f};
const UvRect GOGGLE = {0.02f, 0.02f, 0.48f, 0.38f};
const UvRect VISOR = {0.52f, 0.02f, 0.98f, 0.38f};
} // namespace head_uv

struct NamedMesh {
    std::string name; // file name without "@"
    int bones;        // 0: "VM1"; else "VM2" with that many bones
    std::vector<VmPart> parts;
};

// Detail levels: 0 full, 1 and 2 the coarser variants.
#define KV_DETAIL_LEVELS 3
// The exponents of the "_lodN" variants (used from 2^N ft).
extern const int KV_LOD_EXPONENTS[KV_DETAIL_LEVELS - 1];

// The six meshes of one mesh prefix (and the frame's coarser variants).
void bike_meshes_make(const std::string &prefix, std::vector<NamedMesh> *out);
// Wheels, helmet, rider bodies and the rider plate, shared by every model.
void shared_meshes_make(std::vector<NamedMesh> *out);

// One file's bytes.
struct OutputFile {
    std::string name;
    std::string bytes;
};

// The collision shapes, stock ones first, in the order their digest takes them.
void shapes_make(std::vector<OutputFile> *out);
extern const char *const KV_STOCK_SHAPES[7];

// Textures (written straight to folder, since the writer is the game's own PNG
// writer), with their ".info" sidecars. 1 on success.
int textures_write(const std::string &folder, std::vector<std::string> *written);
