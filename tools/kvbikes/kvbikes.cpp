// kvbikes: makes the bike and rider data.
//   kvbikes FOLDER DIGEST_HEADER
// writes every mesh (".vm"), collision shape (".shp"), texture (".png") and
// texture sidecar (".info") into FOLDER, and the digest of the stock collision
// shapes, which the game is built with, as a header.
#include "tools/kvbikes/kvbikes.h"

#include "bike/physics/bike_info.h"
#include "files/ripemd160.h"

#include <cstdio>
#include <sys/stat.h>

// Builds all meshes in memory first, then writes meshes, shapes and textures in turn, hashing the
// stock shapes as they go out. The first failed step ends the run with 1, and the header is
// written last, so a failed run leaves any earlier header as it was. Entry detail - 1 belongs to
// detail level detail: level 1 gives "_lod5", level 2 "_lod7".
const int KV_LOD_EXPONENTS[KV_DETAIL_LEVELS - 1] = {5, 7};

static bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "kvbikes: can't write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may only show here. fclose stands first in
    // the && so that the file is closed even after a short write.
    ok = fclose(file) == 0 && ok;
    if (!ok)
        fprintf(stderr, "kvbikes: can't write %s\n", path.c_str());
    return ok;
}

static std::string mesh_text(const NamedMesh &mesh)
{
    return vm_text(mesh.bones ? 2 : 1, mesh.bones, mesh.parts);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: kvbikes FOLDER DIGEST_HEADER\n");
        return 2;
    }
    std::string folder = argv[1];
    // An existing folder is fine: the result is ignored, and an unusable folder shows up when the
    // first file is opened.
    mkdir(folder.c_str(), 0777);

    std::vector<NamedMesh> meshes;
    std::vector<std::string> prefixes;
    for (int i = 0; i < BIKE_INFO_COUNT; i++) {
        // "@P_frame.vm" -> "P".
        std::string frame = g_bike_info_list[i]->frame_mesh + 1;
        std::string prefix = frame.substr(0, frame.size() - std::string("_frame.vm").size());
        bool known = false;
        // Bikes may share a frame mesh; without this check the same files would be built and
        // written again.
        for (const std::string &p : prefixes)
            known = known || p == prefix;
        if (!known)
            prefixes.push_back(prefix);
    }
    for (const std::string &prefix : prefixes)
        bike_meshes_make(prefix, &meshes);
    shared_meshes_make(&meshes);
    for (const NamedMesh &mesh : meshes)
        if (!write_bytes(folder + "/" + mesh.name, mesh_text(mesh)))
            return 1;

    std::vector<OutputFile> shapes;
    shapes_make(&shapes);
    Ripemd160Context digest;
    ripemd160_init(&digest);
    for (const OutputFile &shape : shapes) {
        if (!write_bytes(folder + "/" + shape.name, shape.bytes))
            return 1;
        // Only the bytes are hashed, in list order, so reordering the stock shapes changes the
        // digest.
        for (const char *stock : KV_STOCK_SHAPES)
            if (shape.name == stock)
                ripemd160_update(&digest, shape.bytes.data(), shape.bytes.size());
    }
    ripemd160_final(&digest);

    std::vector<std::string> textures;
    if (!textures_write(folder, &textures))
        return 1;

    // 20 digest bytes make 40 hex digits, plus the terminator.
    char hex[41];
    digest_to_hex(digest.digest, hex);
    std::string header = "// Made by kvbikes: the digest of the stock collision shapes it wrote.\n"
                         "#pragma once\n#define KV_STOCK_SHAPES_DIGEST \"" +
                         std::string(hex) + "\"\n";
    if (!write_bytes(argv[2], header))
        return 1;
    printf("kvbikes: %zu meshes, %zu shapes, %zu textures; stock shapes %s\n", meshes.size(), shapes.size(),
           textures.size(), hex);
    return 0;
}
