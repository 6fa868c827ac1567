// The POV-Ray "mesh2" writer: the exact block for a triangle, and POV-Ray itself
// parsing and rendering a scene that includes a written block.
#include "render/model.h"

#include "tests/render/model_test_util.h"

#include <gtest/gtest.h>

namespace {

// Writes the model's mesh2 block to a file at path and hands back the file's bytes, so one test
// can compare the text while the other lets POV-Ray include the file. A stream that fails to open
// is recorded as a test failure and gives an empty string. The model still belongs to the caller,
// who frees it.
std::string pov_of(const Model *model, const std::string &path)
{
    Stream *stream = stream_open(path.c_str(), "wb");
    EXPECT_NE(stream, nullptr);
    if (!stream)
        return "";
    EXPECT_EQ(model_write_pov(model, stream), 1);
    // Closed before the read, so that what comes back is the finished block.
    stream_close(stream);
    return file_read_all(path);
}

} // namespace

TEST(ModelPov, TriangleBlock)
{
    ModelGlobals globals;
    VmPart part;
    // The arguments are position, normal, then u and v. The writer gives v as 1 - v: 0.25 here is
    // expected as 0.750000 below, and 0 as 1.000000.
    part.vertices = {vm_vertex(0, 0, 0, 0, 0, 1, 0, 0), vm_vertex(1, 0, 0, 0, 0, 1, 1, 0),
                     vm_vertex(0, 1.5f, -2, 0, 0, 1, 0, 0.25f)};
    part.triangles = {{{0, 1, 2}}};
    // If this part were written too, the counts 3 and 1 in the expected text would no longer hold.
    VmPart second = vm_grid(1, 1, 1, 1);
    Model *model = vm_parse(vm_text(1, 0, {part, second}));
    ASSERT_NE(model, nullptr);
    ScopedTempDir dir("pov");
    std::string text = pov_of(model, dir / "tri.inc");
    // Only the first part; v as stored (turned over).
    EXPECT_EQ(text, "mesh2 {\n"
                    "\tvertex_vectors {\n\t\t3\n"
                    "\t\t<0.000000,0.000000,0.000000>,\n"
                    "\t\t<1.000000,0.000000,0.000000>,\n"
                    "\t\t<0.000000,1.500000,-2.000000>\n"
                    "\t}\n"
                    "\tnormal_vectors {\n\t\t3\n"
                    "\t\t<0.000000,0.000000,1.000000>,\n"
                    "\t\t<0.000000,0.000000,1.000000>,\n"
                    "\t\t<0.000000,0.000000,1.000000>\n"
                    "\t}\n"
                    "\tuv_vectors {\n\t\t3\n"
                    "\t\t<0.000000,1.000000>,\n"
                    "\t\t<1.000000,1.000000>,\n"
                    "\t\t<0.000000,0.750000>\n"
                    "\t}\n"
                    "\tface_indices {\n\t\t1\n"
                    "\t\t<0,1,2>\n"
                    "\t}\n"
                    "}\n");
    // A null model is refused with 0 before any stream is needed.
    EXPECT_EQ(model_write_pov(nullptr, nullptr), 0);
    model_parts_free(model);
}

TEST(ModelPov, PovRayRendersAWrittenBlock)
{
    if (!tool_available("povray"))
        GTEST_SKIP() << "povray not installed";
    ModelGlobals globals;
    Model *model = vm_parse(vm_text(1, 0, {vm_box(1, 1, 1)}));
    ASSERT_NE(model, nullptr);
    ScopedTempDir dir("pov");
    // The returned text is not needed here, but the checks inside pov_of still run.
    pov_of(model, dir / "box.inc");
    model_parts_free(model);
    // The uv_mapping pigment depends on the uv_vectors of the included block. The include is a
    // bare file name, which is why the command below first changes into this folder.
    file_write_all(dir / "scene.pov", "camera { location <2, 1.5, -3> look_at <0, 0, 0> }\n"
                                      "light_source { <5, 10, -10> color rgb 1 }\n"
                                      "background { color rgb 0 }\n"
                                      "object {\n#include \"box.inc\"\n"
                                      "  pigment { uv_mapping checker color rgb <1, 0, 0> color rgb 1 scale 0.5 }\n"
                                      "}\n");
    // The +W and +H sizes must agree with the 32 and 24 used in the pixel arithmetic below. Output
    // is redirected to a log so that a failed run can show it.
    std::string command = "cd '" + dir.path + "' && povray -D +L. +Iscene.pov +Oscene.ppm +W32 +H24 -GA "
                                              "+FP >povray.log 2>&1";
    ASSERT_EQ(shell_run(command), 0) << file_read_all(dir / "povray.log");
    // A binary PPM of 32 x 24; the box covers the middle of the picture, the
    // corners show the black background.
    std::string ppm = file_read_all(dir / "scene.ppm");
    // Strictly greater, since a PPM header comes before the 2304 bytes of pixels.
    ASSERT_GT(ppm.size(), 32u * 24 * 3);
    // Counting back from the end finds the pixels without parsing the header.
    const unsigned char *px = (const unsigned char *)ppm.data() + ppm.size() - 32 * 24 * 3;
    // Three bytes per pixel, rows top first: (16, 12) starts at (12 * 32 + 16) * 3 = 1200.
    auto at = [&](int x, int y) { return px + ((size_t)y * 32 + x) * 3; };
    EXPECT_GT(at(16, 12)[0] + at(16, 12)[1] + at(16, 12)[2], 60);
    EXPECT_EQ(at(0, 0)[0] + at(0, 0)[1] + at(0, 0)[2], 0);
}
