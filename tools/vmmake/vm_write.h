// Writing ".vm" mesh text from plain records, and a few procedural meshes. Shared
// by the mesh maker (vmmake) and the tests, which build their fixtures with it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

struct VmVertex {
    float position[3];
    float normal[3];
    float uv[2]; // v as the file holds it (the reader turns it over)
    std::vector<float> weights; // one per bone of the model, when it has bones
};

struct VmTriangle {
    int corner[3];
};

struct VmPart {
    float mode = 32;
    float strength = 1;
    float colour[3] = {1, 1, 1};
    std::vector<VmVertex> vertices;
    std::vector<VmTriangle> triangles;
};

inline void vm_append_float(std::string *out, float value)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.9g", value);
    *out += buffer;
}

inline std::string vm_part_body(const VmPart &part)
{
    std::string out;
    for (const VmVertex &v : part.vertices) {
        const float values[8] = {v.position[0], v.position[1], v.position[2], v.normal[0],
                                 v.normal[1],   v.normal[2],   v.uv[0],       v.uv[1]};
        for (int i = 0; i < 8; i++) {
            vm_append_float(&out, values[i]);
            out += i == 7 ? "" : " ";
        }
        for (float w : v.weights) {
            out += " ";
            vm_append_float(&out, w);
        }
        out += "\n";
    }
    for (const VmTriangle &t : part.triangles)
        out += std::to_string(t.corner[0]) + " " + std::to_string(t.corner[1]) + " " + std::to_string(t.corner[2]) +
               "\n";
    return out;
}

inline std::string vm_part_text(const VmPart &part)
{
    std::string out;
    const float header[5] = {part.mode, part.strength, part.colour[0], part.colour[1], part.colour[2]};
    for (float f : header) {
        vm_append_float(&out, f);
        out += " ";
    }
    out += std::to_string(part.vertices.size()) + " " + std::to_string(part.triangles.size()) + "\n";
    return out + vm_part_body(part);
}

// "VM1" (bones must be 0) or "VM2" with the bone line; parts in order.
inline std::string vm_text(int version, int bones, const std::vector<VmPart> &parts)
{
    std::string out = "VM" + std::to_string(version) + "\n";
    if (version == 2)
        out += std::to_string(bones) + " skeleton\n";
    for (const VmPart &part : parts)
        out += vm_part_text(part);
    return out;
}

// The older form without a magic: counts, then one part.
inline std::string vm_old_text(const VmPart &part)
{
    return std::to_string(part.vertices.size()) + " " + std::to_string(part.triangles.size()) + "\n" +
           vm_part_body(part);
}

inline VmVertex vm_vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    VmVertex vertex = {{x, y, z}, {nx, ny, nz}, {u, v}, {}};
    return vertex;
}

// A grid of (cells_x + 1) x (cells_y + 1) vertices over [-w/2, w/2] x [0, h] in
// the z = 0 plane, facing +z, u along x and v along y.
inline VmPart vm_grid(int cells_x, int cells_y, float width, float height)
{
    VmPart part;
    for (int j = 0; j <= cells_y; j++)
        for (int i = 0; i <= cells_x; i++) {
            float u = (float)i / (float)cells_x, v = (float)j / (float)cells_y;
            part.vertices.push_back(vm_vertex((u - 0.5f) * width, v * height, 0, 0, 0, 1, u, v));
        }
    for (int j = 0; j < cells_y; j++)
        for (int i = 0; i < cells_x; i++) {
            int a = j * (cells_x + 1) + i, b = a + 1, c = a + cells_x + 1, d = c + 1;
            part.triangles.push_back({{a, b, d}});
            part.triangles.push_back({{a, d, c}});
        }
    return part;
}

// A vertical strip weighted to bones stacked along y: each vertex leans on the
// two bones nearest its height (bones bone heights apart, from y = 0).
inline VmPart vm_skinned_strip(int cells_y, float width, float height, int bones)
{
    VmPart part = vm_grid(1, cells_y, width, height);
    float spacing = height / (float)(bones > 1 ? bones - 1 : 1);
    for (VmVertex &v : part.vertices) {
        v.weights.assign((size_t)bones, 0.0f);
        float at = v.position[1] / spacing;
        int below = (int)floorf(at);
        if (below >= bones - 1)
            below = bones - 1;
        float f = at - (float)below;
        v.weights[(size_t)below] += 1 - f;
        if (below + 1 < bones)
            v.weights[(size_t)below + 1] += f;
    }
    return part;
}

// A closed box of six faces with outward normals.
inline VmPart vm_box(float sx, float sy, float sz)
{
    VmPart part;
    const float faces[6][3][3] = {
        // normal, u axis, v axis
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    const float half[3] = {sx / 2, sy / 2, sz / 2};
    for (const auto &f : faces) {
        int base = (int)part.vertices.size();
        for (int k = 0; k < 4; k++) {
            float a = (k == 1 || k == 2) ? 1.0f : -1.0f, b = k >= 2 ? 1.0f : -1.0f;
            float p[3];
            for (int c = 0; c < 3; c++)
                p[c] = (f[0][c] + a * f[1][c] + b * f[2][c]) * half[c];
            part.vertices.push_back(
                vm_vertex(p[0], p[1], p[2], f[0][0], f[0][1], f[0][2], (a + 1) / 2, (b + 1) / 2));
        }
        part.triangles.push_back({{base, base + 1, base + 2}});
        part.triangles.push_back({{base, base + 2, base + 3}});
    }
    return part;
}
