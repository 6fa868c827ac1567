// The GLSL 1.10 text of the seven programs. The pieces they share are spliced
// in as string literals so every program reads as one plain source.
#include "render/shaders.h"

// Opens every source and sizes the bone arrays, so a bone index reaching the shader has to lie
// between 0 and 9. The newline inside the literal is essential: adjacent literals are joined with
// nothing between them, and the next declaration would otherwise become part of the macro's value.
#define GLSL_HEADER "#define MAX_BONE 10\n"

// The shader's counterpart of the centre, translation and rotation arrays given to model_skin_cpu,
// with each mat3 also stored by columns. Uniforms keep their values in a program between draws, so
// nbones has to be set to 0 again before a part without bones follows a skinned one.
#define GLSL_BONES                                                                                           \
    "uniform int nbones;\n"                                                                                  \
    "uniform vec3 bone_c[MAX_BONE];\n"                                                                       \
    "uniform vec3 bone_t[MAX_BONE];\n"                                                                       \
    "uniform mat3 bone_r[MAX_BONE];\n"

// Position, eye-space viewer and normal, skinned from up to four bones when
// nbones is above 0. With tangents, the tangent is turned the same way.
#define GLSL_SKIN_BODY(TANGENT_REST, TANGENT_SKIN, TANGENT_OUT)                                              \
    "    vec3 skin_n;\n"                                                                                     \
    "    vec4 eye;\n" TANGENT_REST "    if (nbones == 0) {\n"                                                \
    "        skin_n = gl_Normal;\n"                                                                          \
    "        eye = gl_ModelViewMatrix * gl_Vertex;\n"                                                        \
    "        gl_Position = ftransform();\n"                                                                  \
    "    } else {\n"                                                                                         \
    "        vec3 p = vec3(0.0);\n"                                                                          \
    "        skin_n = vec3(0.0);\n"                                                                          \
    "        for (int i = 0; i < 4; i++) {\n"                                                                \
    "            float w = gl_MultiTexCoord2[i];\n"                                                          \
    "            int b = int(gl_MultiTexCoord3[i]);\n"                                                       \
    "            p += w * (bone_r[b] * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);\n"                          \
    "            skin_n += w * (bone_r[b] * gl_Normal);\n" TANGENT_SKIN "        }\n"                        \
    "        eye = gl_ModelViewMatrix * vec4(p, 1.0);\n"                                                     \
    "        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"                                   \
    "    }\n"                                                                                                \
    "    normal = normalize(gl_NormalMatrix * skin_n);\n"                                                    \
    "    viewer = eye.xyz / eye.w;\n" TANGENT_OUT

// The form for programs that need no tangent. It is pasted into main, where it declares skin_n and
// eye and assigns normal and viewer, so those two varyings must be declared earlier in the source
// and the piece can appear once per main.
#define GLSL_SKIN GLSL_SKIN_BODY("", "", "")
// Adds the tangent to the skinning. It starts as the vertex's own tangent and is cleared when
// bones are in use, because the loop then builds it as a weighted sum; without the clearing, the
// unposed tangent would be mixed in. Only the rotation applies, as a tangent is a direction. The
// result is left unnormalised, since GLSL_NORMAL_FROM_MAP straightens and normalises it per pixel.
// The including shader must declare the varying tangent.
#define GLSL_SKIN_TANGENT                                                                                    \
    GLSL_SKIN_BODY("    vec3 skin_t = gl_MultiTexCoord1.xyz;\n"                                              \
                   "    if (nbones != 0)\n"                                                                  \
                   "        skin_t = vec3(0.0);\n",                                                          \
                   "            skin_t += w * (bone_r[b] * gl_MultiTexCoord1.xyz);\n",                       \
                   "    tangent = gl_NormalMatrix * skin_t;\n")

// Spliced into both the vertex and the fragment text of the lit programs, because varyings are
// linked by name and type and the two stages must agree. The values for light, diffuse and ambient
// come from uniform state, so they are equal at all vertices of a draw and interpolation leaves
// them unchanged.
#define GLSL_LIGHT_VARYINGS                                                                                  \
    "varying vec3 normal;\n"                                                                                 \
    "varying vec3 viewer;\n"                                                                                 \
    "varying vec3 light;\n"                                                                                  \
    "varying vec4 diffuse;\n"                                                                                \
    "varying vec4 ambient;\n"

// GL keeps the light position in eye space, the space of normal and viewer, so it needs no
// transform here. Only xyz is used, which treats the light as a direction whatever its w. The
// argument is pasted straight before the semicolon of the ambient sum. Adding terms can carry
// alpha past 1, for example 0.8 + 0.4, and the min brings it back to 1.0.
#define GLSL_LIGHT_TERMS(MODEL_AMBIENT)                                                                      \
    "    light = normalize(gl_LightSource[0].position.xyz);\n"                                               \
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"                                  \
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient" MODEL_AMBIENT ";\n"                 \
    "    ambient.a = min(ambient.a, 1.0);\n"

// Adds the scene-wide ambient, scaled by the material. With a material ambient of 0.5, a light
// ambient of 0.4 and a scene ambient of 0.2, the sum is 0.2 + 0.1 = 0.3. The leading plus belongs
// to the text, because it continues an expression already begun in GLSL_LIGHT_TERMS.
#define GLSL_WITH_MODEL_AMBIENT " + gl_LightModel.ambient * gl_FrontMaterial.ambient"

// ndl and rdl for the normal n; both 0 on the side turned away from the light.
#define GLSL_NDL_RDL                                                                                         \
    "    float ndl = dot(n, light);\n"                                                                       \
    "    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"                                 \
    "    if (ndl < 0.0) {\n"                                                                                 \
    "        ndl = 0.0;\n"                                                                                   \
    "        rdl = 0.0;\n"                                                                                   \
    "    }\n"

// e^(-density z) through exp2.
#define GLSL_FOG                                                                                             \
    "    float fog_z = gl_FragCoord.z / gl_FragCoord.w;\n"                                                   \
    "    float fog_f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * fog_z), 0.0, 1.0);\n"               \
    "    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, fog_f);\n"

// The reflected direction on the disc map: straight up at the centre, the
// horizon at radius 0.25, straight down (a single point) on the rim.
#define GLSL_ENV_LOOKUP                                                                                      \
    "    vec3 v = normalize(envmat * reflect(viewer, n));\n"                                                 \
    "    float rho = length(v.xz);\n"                                                                        \
    "    vec2 uv;\n"                                                                                         \
    "    if (rho > 0.0)\n"                                                                                   \
    "        uv = 0.5 + (v.xz / rho) * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535;\n"                 \
    "    else if (v.y > 0.0)\n"                                                                              \
    "        uv = vec2(0.5, 0.5);\n"                                                                         \
    "    else\n"                                                                                             \
    "        uv = vec2(1.0, 0.5);\n"                                                                         \
    "    gl_FragColor = texture2D(tex, uv) * gl_Color;\n"

// The normal from the normal map in the interpolated tangent frame; a tangent
// along the normal leaves the interpolated normal.
#define GLSL_NORMAL_FROM_MAP                                                                                 \
    "    vec3 n = normalize(normal);\n"                                                                      \
    "    vec3 t = tangent - n * dot(n, tangent);\n"                                                          \
    "    if (dot(t, t) > 1e-12) {\n"                                                                         \
    "        t = normalize(t);\n"                                                                            \
    "        vec3 b = cross(n, t);\n"                                                                        \
    "        vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;\n"                                 \
    "        vec3 turned = mat3(t, b, n) * m;\n"                                                             \
    "        if (dot(turned, turned) > 0.0)\n"                                                               \
    "            n = normalize(turned);\n"                                                                   \
    "    }\n"

// ---- 1 "lit"

static const char LIT_VERTEX[] = GLSL_HEADER GLSL_BONES GLSL_LIGHT_VARYINGS
    "void main()\n"
    "{\n" GLSL_SKIN GLSL_LIGHT_TERMS(GLSL_WITH_MODEL_AMBIENT)
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

#define GLSL_LIT_FRAGMENT(DECLARATIONS, NORMAL, SPECULAR)                                                    \
    GLSL_HEADER GLSL_LIGHT_VARYINGS DECLARATIONS "uniform sampler2D tex;\n"                                  \
                                                 "void main()\n"                                             \
                                                 "{\n" NORMAL GLSL_NDL_RDL                                   \
    "    vec4 colour = (ambient + vec4(diffuse.rgb * ndl, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"     \
        SPECULAR GLSL_FOG "    gl_FragColor = colour;\n"                                                     \
                          "}\n"

// Added after the texture has been multiplied in, so the highlight keeps the colour of material
// and light. A rdl of 0.9 with a shininess of 10 gives about 0.35. Shininess must be above 0,
// because rdl is 0 on the unlit side and GLSL leaves pow(0, 0) undefined.
#define GLSL_MATERIAL_SPECULAR                                                                               \
    "    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb *\n"                   \
    "                  pow(rdl, gl_FrontMaterial.shininess);\n"

// The normal is normalised again per pixel, because interpolating between unit vectors shortens
// them and would darken the middle of a triangle.
static const char LIT_FRAGMENT[] =
    GLSL_LIT_FRAGMENT("", "    vec3 n = normalize(normal);\n", GLSL_MATERIAL_SPECULAR);

// ---- 2 "env"

#define GLSL_ENV_VERTEX(DECLARATIONS, SKIN, TEXCOORD)                                                        \
    GLSL_HEADER GLSL_BONES "varying vec3 normal;\n"                                                          \
                           "varying vec3 viewer;\n" DECLARATIONS "void main()\n"                             \
                                                                 "{\n" SKIN "    gl_FrontColor = gl_Color;\n" \
                                                                 TEXCOORD "}\n"

// Passes gl_Color through for the fragment shader to multiply with the map. The environment
// coordinates are not computed here but per pixel from the reflected viewer, which keeps the disc
// map's curved layout from being interpolated linearly across a triangle.
static const char ENV_VERTEX[] = GLSL_ENV_VERTEX("", GLSL_SKIN, "");

// NORMAL must declare n before the lookup uses it. Reflection happens in eye space, and envmat
// then turns the result into the frame of the map, where y is up. The disc formula is the one in
// model_reflection_uv, so a direction lands on the same texel whether the CPU or the shader works
// it out. The output is map times vertex colour, with no lighting or fog term.
#define GLSL_ENV_FRAGMENT(DECLARATIONS, NORMAL)                                                              \
    GLSL_HEADER "varying vec3 normal;\n"                                                                     \
                "varying vec3 viewer;\n" DECLARATIONS "uniform mat3 envmat;\n"                               \
                                                      "uniform sampler2D tex;\n"                             \
                                                      "void main()\n"                                        \
                                                      "{\n" NORMAL GLSL_ENV_LOOKUP "}\n"

// reflect assumes a unit normal: at a length of 0.9 its correction would shrink to 0.81 of the
// right size and bend the reflection.
static const char ENV_FRAGMENT[] = GLSL_ENV_FRAGMENT("", "    vec3 n = normalize(normal);\n");

// ---- 3 "norm_lit"

static const char NORM_LIT_VERTEX[] = GLSL_HEADER GLSL_BONES GLSL_LIGHT_VARYINGS
    "varying vec3 tangent;\n"
    "void main()\n"
    "{\n" GLSL_SKIN_TANGENT GLSL_LIGHT_TERMS(GLSL_WITH_MODEL_AMBIENT)
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";

// Needed by GLSL_NORMAL_FROM_MAP, and spliced in wherever that piece is used. The varying must
// match the one declared in the vertex shader. Samplers read unit 0 until they are set, so without
// a unit of its own nmap would sample the same texture as tex.
#define GLSL_NORMAL_MAP_DECLARATIONS                                                                         \
    "varying vec3 tangent;\n"                                                                                \
    "uniform sampler2D nmap;\n"

// The mapped normal replaces n before ndl and rdl are computed, so diffuse light and highlight
// both follow the relief. A texel of (0.5, 0.5, 1.0) decodes to (0, 0, 1), which leaves the
// interpolated normal as it was.
static const char NORM_LIT_FRAGMENT[] =
    GLSL_LIT_FRAGMENT(GLSL_NORMAL_MAP_DECLARATIONS, GLSL_NORMAL_FROM_MAP, GLSL_MATERIAL_SPECULAR);

// ---- 4 "norm_env"

static const char NORM_ENV_VERTEX[] =
    GLSL_ENV_VERTEX("varying vec3 tangent;\n", GLSL_SKIN_TANGENT, "    gl_TexCoord[0] = gl_MultiTexCoord0;\n");

// Two different coordinates are at work: nmap is read with the part's own uv from gl_TexCoord[0],
// while tex is read where the reflection about the mapped normal points. That is why
// NORM_ENV_VERTEX has to pass the uv on.
static const char NORM_ENV_FRAGMENT[] = GLSL_ENV_FRAGMENT(GLSL_NORMAL_MAP_DECLARATIONS, GLSL_NORMAL_FROM_MAP);

// ---- 5 "norm_spec_lit"

// The specular map's alpha gives the exponent; a fully opaque texel hands it
// back to the material.
#define GLSL_MAP_SPECULAR                                                                                    \
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"                                                     \
    "    float exponent = s.a * 128.0 + 0.125;\n"                                                            \
    "    if (exponent >= 127.875)\n"                                                                         \
    "        exponent = gl_FrontMaterial.shininess;\n"                                                       \
    "    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);\n"

// Shares NORM_LIT_VERTEX, since the specular map uses the same uv. The map's rgb takes the place
// of the material's specular colour. In GLSL_MAP_SPECULAR an alpha of 0.5 gives an exponent of
// 64.125. At 254 of 255 it is about 127.62 and still comes from the map, while 255 gives 128.125,
// passes the 127.875 threshold and selects the material's shininess. The added 0.125 keeps the
// exponent above 0.
static const char NORM_SPEC_LIT_FRAGMENT[] = GLSL_LIT_FRAGMENT(
    GLSL_NORMAL_MAP_DECLARATIONS "uniform sampler2D smap;\n", GLSL_NORMAL_FROM_MAP, GLSL_MAP_SPECULAR);

// ---- 6 "terrain_normals"

static const char TERRAIN_NORMALS_VERTEX[] = GLSL_HEADER
    "varying vec2 tc;\n"
    "void main()\n"
    "{\n"
    "    vec4 base_position = gl_TextureMatrix[1] * gl_Vertex;\n"
    "    tc = base_position.xy / base_position.w;\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// A decal's normal map, turned to follow the decal's direction on screen, is set
// into the frame of the ground's normal below it. Ground normal maps hold x in
// red and z in blue; y is rebuilt and green carries the light factor.
static const char TERRAIN_NORMALS_FRAGMENT[] = GLSL_HEADER
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "varying vec2 tc;\n"
    "void main()\n"
    "{\n"
    "    vec2 g = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));\n"
    "    float gl2 = dot(g, g);\n"
    "    vec2 m0 = gl2 > 0.0 ? g * inversesqrt(gl2) : vec2(1.0, 0.0);\n"
    "    vec2 m1 = vec2(-m0.y, m0.x);\n"
    "    vec4 decal = texture2D(tex, gl_TexCoord[0].st);\n"
    "    vec3 n = decal.xzy * 2.0 - 1.0;\n"
    "    n.x = -n.x;\n"
    "    vec2 xz = vec2(dot(n.xz, m0), dot(n.xz, m1));\n"
    "    n.x = xz.x;\n"
    "    n.z = xz.y;\n"
    "    vec4 ground = texture2D(base, tc);\n"
    "    vec3 r1 = vec3(ground.r * 2.0 - 1.0, 0.0, ground.b * 2.0 - 1.0);\n"
    "    r1.y = sqrt(max(1.0 - r1.x * r1.x - r1.z * r1.z, 0.0));\n"
    "    float baselen = ground.g;\n"
    "    if (dot(r1, r1) == 0.0)\n"
    "        r1 = vec3(0.0, 1.0, 0.0);\n"
    "    r1 = normalize(r1);\n"
    "    vec3 r0 = vec3(1.0, 0.0, 0.0);\n"
    "    vec3 r2 = cross(r0, r1);\n"
    "    r2 = dot(r2, r2) > 1e-12 ? normalize(r2) : vec3(0.0, 0.0, 1.0);\n"
    "    r0 = normalize(cross(r1, r2));\n"
    "    vec3 turned = mat3(r0, r1, r2) * n;\n"
    "    n = dot(turned, turned) > 0.0 ? normalize(turned) : r1;\n"
    "    if (dot(n.xz, n.xz) > 0.96899414) {\n"
    "        n.y = 0.0;\n"
    "        n = normalize(n) * 0.984375;\n"
    "    }\n"
    "    vec3 encoded = (n + 1.0) * 0.5;\n"
    "    gl_FragColor = vec4(encoded.r, baselen, encoded.b, decal.a);\n"
    "}\n";

// ---- 7 "terrain"

static const char TERRAIN_VERTEX[] = GLSL_HEADER GLSL_LIGHT_VARYINGS
    "void main()\n"
    "{\n" GLSL_LIGHT_TERMS("")
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "    viewer = eye.xyz / eye.w;\n"
    "    normal = vec3(0.0, 1.0, 0.0);\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Reads the encoding TERRAIN_NORMALS_FRAGMENT writes, so the two must change together. Red and
// blue hold x and z, and y is rebuilt as the positive root: red 0.8 and blue 0.5 give x = 0.6, z =
// 0 and y = 0.8. The max guards the root against texels whose x and z are too long together. Green
// scales diffuse and specular but not ambient, so a fully shaded spot keeps its ambient light. In
// smap red is the strength and green the exponent: 0.25 gives 32.125.
static const char TERRAIN_FRAGMENT[] = GLSL_HEADER GLSL_LIGHT_VARYINGS
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "void main()\n"
    "{\n"
    "    vec4 encoded = texture2D(nmap, gl_TexCoord[0].st);\n"
    "    float len = encoded.g;\n"
    "    vec3 m = encoded.rgb * 2.0 - 1.0;\n"
    "    m.y = sqrt(max(1.0 - m.x * m.x - m.z * m.z, 0.0));\n"
    "    vec3 n = gl_NormalMatrix * m;\n"
    "    n = dot(n, n) > 0.0 ? normalize(n) : normalize(gl_NormalMatrix * vec3(0.0, 1.0, 0.0));\n" GLSL_NDL_RDL
    "    vec4 colour = (ambient + vec4(diffuse.rgb * ndl * len, 0.0)) * texture2D(tex, gl_TexCoord[0].st);\n"
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    colour.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * len;\n" GLSL_FOG
    "    gl_FragColor = colour;\n"
    "}\n";

// One program's texts. The pointers refer to the static arrays above, so nothing here is owned or
// freed.
struct ShaderSource {
    const char *name;
    const char *vertex;
    const char *fragment;
};

// Indexed directly by slot, so a row's position is its program number and matches the numbered
// headings above. Row 0 is a placeholder that lets numbering start at 1. A new program needs its
// row at its own slot: reordering would hand callers the wrong sources without any error, and a
// missing row at the end would read as null pointers. Rows 3 and 5 share a vertex shader and
// differ only in the fragment stage.
static const ShaderSource SHADER_SOURCES[SHADER_SLOT_COUNT] = {
    {nullptr, nullptr, nullptr},
    {"lit", LIT_VERTEX, LIT_FRAGMENT},
    {"env", ENV_VERTEX, ENV_FRAGMENT},
    {"norm_lit", NORM_LIT_VERTEX, NORM_LIT_FRAGMENT},
    {"norm_env", NORM_ENV_VERTEX, NORM_ENV_FRAGMENT},
    {"norm_spec_lit", NORM_LIT_VERTEX, NORM_SPEC_LIT_FRAGMENT},
    {"terrain_normals", TERRAIN_NORMALS_VERTEX, TERRAIN_NORMALS_FRAGMENT},
    {"terrain", TERRAIN_VERTEX, TERRAIN_FRAGMENT},
};

// Slot 0, negative slots and those from SHADER_SLOT_COUNT up give null instead of reading outside
// the table, so a caller looping over slots has to start at 1 or check the result. The string is
// static and must not be freed.
const char *shader_name(int slot)
{
    return slot > 0 && slot < SHADER_SLOT_COUNT ? SHADER_SOURCES[slot].name : nullptr;
}

// Returns the whole stage as one null-terminated string, ready to be passed to GL without a
// length. The range check is the one in shader_name, so a slot that has a name also has both
// sources.
const char *shader_vertex_source(int slot)
{
    return slot > 0 && slot < SHADER_SLOT_COUNT ? SHADER_SOURCES[slot].vertex : nullptr;
}

// Must be linked with the vertex source of the same slot: the varyings are matched by name, and a
// fragment shader such as norm_lit's reads a tangent that the plain lit vertex shader does not
// write.
const char *shader_fragment_source(int slot)
{
    return slot > 0 && slot < SHADER_SLOT_COUNT ? SHADER_SOURCES[slot].fragment : nullptr;
}
