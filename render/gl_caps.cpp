/*
 * Turns the driver's strings into flags and a texture unit count in g_gl_caps, then fetches entry
 * points into g_gl. gl_caps_probe drives it: it parses first, because the flags decide both
 * whether the unit count is queried and which groups of entry points are looked up. Parsing works
 * on plain strings and makes no GL calls, while the probe itself needs a current context. Both
 * globals are plain shared state that a second probe overwrites.
 */
#include "render/gl_caps.h"

#include "platform/vesk_core.h"
#include "platform/vesk_window.h"

#include <cstdio>
#include <cstring>

GlCaps g_gl_caps;
GlProcs g_gl;

int gl_extension_listed(const char *extensions, const char *name)
{
    size_t n = strlen(name);
    // An empty name must stop here: strstr would match it at once and the loop, advancing by zero,
    // might never end.
    if (!extensions || n == 0)
        return 0;
    // Skipping the whole hit cannot jump over a real match, since a listed name starts after a
    // blank and name holds none. With "GL_ARB_multitexture_x GL_ARB_multitexture" the first hit
    // fails on the "_" and the second succeeds.
    for (const char *p = extensions; (p = strstr(p, name)) != nullptr; p += n) {
        // A hit inside a longer name does not count; look further on.
        int starts = p == extensions || p[-1] == ' ';
        int ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

static const char *gl_string_or_null(const char *text)
{
    return text ? text : "NULL";
}

void gl_caps_parse(GlCaps *caps, const char *extensions, const char *version, const char *renderer,
                   const char *vendor)
{
    // Only the pointers are kept, so the strings must live as long as caps is read.
    caps->extensions = gl_string_or_null(extensions);
    caps->version = gl_string_or_null(version);
    caps->renderer = gl_string_or_null(renderer);
    caps->vendor = gl_string_or_null(vendor);
    int major, minor;
    // The raw version is tested because sscanf must not get null. Reading into locals keeps a half
    // match such as "2" from changing caps; "2.1.2" gives 2 and 1.
    if (version && sscanf(version, "%d.%d", &major, &minor) == 2) {
        caps->major = major;
        caps->minor = minor;
    }
    caps->has_generate_mipmap = gl_extension_listed(extensions, "GL_SGIS_generate_mipmap");
    caps->has_framebuffer_object = gl_extension_listed(extensions, "GL_EXT_framebuffer_object");
    caps->has_multitexture = gl_extension_listed(extensions, "GL_ARB_multitexture");
    caps->has_fragment_shader = gl_extension_listed(extensions, "GL_ARB_fragment_shader");
    caps->has_vertex_shader = gl_extension_listed(extensions, "GL_ARB_vertex_shader");
    caps->texture_units = 1;
}

// The slot's own type drives the cast, so each pointer gets the signature its field declares.
template <typename T> static void gl_fetch(T *slot, const char *name)
{
    *slot = (T)vesk_gl_proc_address(name);
}

void gl_caps_probe()
{
    gl_caps_parse(&g_gl_caps, (const char *)glGetString(GL_EXTENSIONS),
                  (const char *)glGetString(GL_VERSION), (const char *)glGetString(GL_RENDERER),
                  (const char *)glGetString(GL_VENDOR));
    if (g_gl_caps.has_multitexture) {
        // Starts at 1 so that a failed query still leaves a usable count.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        vesk_log("%d texture units\n", units);
        g_gl_caps.texture_units = units;
    }
    // Clears the table first, so groups not offered stay null, even after an earlier probe.
    memset(&g_gl, 0, sizeof g_gl);
    if (g_gl_caps.has_multitexture) {
        gl_fetch(&g_gl.ActiveTextureARB, "glActiveTextureARB");
        gl_fetch(&g_gl.ClientActiveTextureARB, "glClientActiveTextureARB");
        gl_fetch(&g_gl.MultiTexCoord3fvARB, "glMultiTexCoord3fvARB");
        gl_fetch(&g_gl.MultiTexCoord4fvARB, "glMultiTexCoord4fvARB");
        gl_fetch(&g_gl.MultiTexCoord4ivARB, "glMultiTexCoord4ivARB");
    }
    if (g_gl_caps.has_framebuffer_object) {
        gl_fetch(&g_gl.GenFramebuffersEXT, "glGenFramebuffersEXT");
        gl_fetch(&g_gl.BindFramebufferEXT, "glBindFramebufferEXT");
        gl_fetch(&g_gl.DeleteFramebuffersEXT, "glDeleteFramebuffersEXT");
        gl_fetch(&g_gl.FramebufferTexture2DEXT, "glFramebufferTexture2DEXT");
        gl_fetch(&g_gl.CheckFramebufferStatusEXT, "glCheckFramebufferStatusEXT");
        gl_fetch(&g_gl.GenerateMipmapEXT, "glGenerateMipmapEXT");
    }
    // Both shader extensions work through the same shader object calls, so either one is enough to
    // fetch the group.
    if (g_gl_caps.has_vertex_shader || g_gl_caps.has_fragment_shader) {
        gl_fetch(&g_gl.CreateShaderObjectARB, "glCreateShaderObjectARB");
        gl_fetch(&g_gl.ShaderSourceARB, "glShaderSourceARB");
        gl_fetch(&g_gl.CompileShaderARB, "glCompileShaderARB");
        gl_fetch(&g_gl.CreateProgramObjectARB, "glCreateProgramObjectARB");
        gl_fetch(&g_gl.AttachObjectARB, "glAttachObjectARB");
        gl_fetch(&g_gl.LinkProgramARB, "glLinkProgramARB");
        gl_fetch(&g_gl.UseProgramObjectARB, "glUseProgramObjectARB");
        gl_fetch(&g_gl.DetachObjectARB, "glDetachObjectARB");
        gl_fetch(&g_gl.DeleteObjectARB, "glDeleteObjectARB");
        gl_fetch(&g_gl.GetObjectParameterivARB, "glGetObjectParameterivARB");
        gl_fetch(&g_gl.GetInfoLogARB, "glGetInfoLogARB");
        gl_fetch(&g_gl.GetUniformLocationARB, "glGetUniformLocationARB");
        gl_fetch(&g_gl.Uniform1iARB, "glUniform1iARB");
        gl_fetch(&g_gl.Uniform3fvARB, "glUniform3fvARB");
        gl_fetch(&g_gl.UniformMatrix3fvARB, "glUniformMatrix3fvARB");
    }
}
