// What the GL driver offers, probed once after the context exists, and the
// extension entry points the game calls. Every use of an entry point is gated on
// its flag: a non-null pointer alone does not prove the driver has the function.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct GlCaps {
    const char *extensions; // the driver's strings, or "NULL"
    const char *version;
    const char *renderer;
    const char *vendor;
    int minor, major;
    int has_multitexture;
    int has_vertex_shader;
    int has_fragment_shader;
    int has_generate_mipmap;
    int has_framebuffer_object;
    int texture_units;
};

// Entry points, fetched only for the groups whose extension is offered.
struct GlProcs {
    // GL_ARB_multitexture
    PFNGLACTIVETEXTUREARBPROC ActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC ClientActiveTextureARB;
    PFNGLMULTITEXCOORD3FVARBPROC MultiTexCoord3fvARB;
    PFNGLMULTITEXCOORD4FVARBPROC MultiTexCoord4fvARB;
    PFNGLMULTITEXCOORD4IVARBPROC MultiTexCoord4ivARB;
    // GL_EXT_framebuffer_object
    PFNGLGENFRAMEBUFFERSEXTPROC GenFramebuffersEXT;
    PFNGLBINDFRAMEBUFFEREXTPROC BindFramebufferEXT;
    PFNGLDELETEFRAMEBUFFERSEXTPROC DeleteFramebuffersEXT;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC FramebufferTexture2DEXT;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC CheckFramebufferStatusEXT;
    PFNGLGENERATEMIPMAPEXTPROC GenerateMipmapEXT;
    // GL_ARB_vertex_shader and GL_ARB_fragment_shader (shader objects)
    PFNGLCREATESHADEROBJECTARBPROC CreateShaderObjectARB;
    PFNGLSHADERSOURCEARBPROC ShaderSourceARB;
    PFNGLCOMPILESHADERARBPROC CompileShaderARB;
    PFNGLCREATEPROGRAMOBJECTARBPROC CreateProgramObjectARB;
    PFNGLATTACHOBJECTARBPROC AttachObjectARB;
    PFNGLLINKPROGRAMARBPROC LinkProgramARB;
    PFNGLUSEPROGRAMOBJECTARBPROC UseProgramObjectARB;
    PFNGLDETACHOBJECTARBPROC DetachObjectARB;
    PFNGLDELETEOBJECTARBPROC DeleteObjectARB;
    PFNGLGETOBJECTPARAMETERIVARBPROC GetObjectParameterivARB;
    PFNGLGETINFOLOGARBPROC GetInfoLogARB;
    PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
    PFNGLUNIFORM1IARBPROC Uniform1iARB;
    PFNGLUNIFORM3FVARBPROC Uniform3fvARB;
    PFNGLUNIFORMMATRIX3FVARBPROC UniformMatrix3fvARB;
};

extern GlCaps g_gl_caps;
extern GlProcs g_gl;

// Fills g_gl_caps and g_gl; the GL context must be current.
void gl_caps_probe();

// The parsing steps of the probe, on plain strings.
// 1 when name occurs in extensions as a whole blank-separated word.
int gl_extension_listed(const char *extensions, const char *name);
// Fills the strings and flags from the four driver strings (null becomes "NULL");
// major and minor stay as they were when the version does not begin "%d.%d".
void gl_caps_parse(GlCaps *caps, const char *extensions, const char *version, const char *renderer,
                   const char *vendor);
