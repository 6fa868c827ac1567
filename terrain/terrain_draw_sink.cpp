// Where the ground's fans go: GL immediate mode, one small vertex array, or a
// capture in memory for the tests and benchmarks.
#include <cstdlib>
#include <cstring>

#include "render/gl_caps.h"
#include "render/shaders.h"
#include "terrain/terrain_draw.h"

namespace {

int multitexture()
{
    // Needs both the capability flag and the loaded entry point, since texture_unit calls through
    // that pointer.
    return g_gl_caps.has_multitexture && g_gl.ActiveTextureARB;
}

void texture_unit(int unit)
{
    if (multitexture())
        g_gl.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Must leave unit 0 active: the last two calls here and the first bind in gl_bind act on whichever
// unit is current.
void gl_begin_state(const Terrain *terrain)
{
    glDisable(GL_BLEND);
    if (terrain->normal_maps && multitexture()) {
        shader_use(SHADER_TERRAIN);
        for (int unit = 1; unit <= 2; unit++) {
            texture_unit(unit);
            glEnable(GL_TEXTURE_2D);
        }
        texture_unit(0);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Tests the same condition as gl_begin_state, so normal_maps must not change between the two or
// units 1 and 2 would stay enabled.
void gl_end_state(const Terrain *terrain)
{
    if (terrain->normal_maps && multitexture()) {
        shader_use(SHADER_FIXED);
        for (int unit = 2; unit >= 1; unit--) {
            texture_unit(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        texture_unit(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void gl_bind(const Terrain *terrain, const GroundTextureSet *set)
{
    glBindTexture(GL_TEXTURE_2D, set->color);
    if (terrain->normal_maps && multitexture()) {
        texture_unit(1);
        glBindTexture(GL_TEXTURE_2D, set->normal);
        texture_unit(2);
        glBindTexture(GL_TEXTURE_2D, set->specular);
        // Back to unit 0, or the next colour texture would land on the specular unit.
        texture_unit(0);
    }
}

void immediate_fan(const TerrainVertex *v, int count)
{
    // GL_MODULATE multiplies the texture by this colour, so white leaves the ground texture
    // unchanged.
    glColor3f(1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < count; k++) {
        glTexCoord2f(v[k].s, v[k].t);
        glVertex3f(v[k].x, v[k].y, v[k].z);
    }
    glEnd();
}

// The one buffer the array form draws from: a fan has at most 10 vertices.
struct ArrayVertex {
    float position[3];
    float texcoord[2];
    uint8_t color[4];
};
// Static because arrays_begin hands GL its address once per frame. glDrawArrays reads client
// memory during the call, so the next fan may overwrite it.
ArrayVertex s_fan_buffer[10];

void arrays_begin(const Terrain *terrain)
{
    glVertexPointer(3, GL_FLOAT, sizeof(ArrayVertex), s_fan_buffer[0].position);
    glTexCoordPointer(2, GL_FLOAT, sizeof(ArrayVertex), s_fan_buffer[0].texcoord);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(ArrayVertex), s_fan_buffer[0].color);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_begin_state(terrain);
}

void arrays_fan(const TerrainVertex *v, int count)
{
    // Keeps the copy inside the buffer; a longer fan would lose its last vertices.
    if (count > 10)
        count = 10;
    for (int k = 0; k < count; k++) {
        ArrayVertex *a = &s_fan_buffer[k];
        a->position[0] = v[k].x;
        a->position[1] = v[k].y;
        a->position[2] = v[k].z;
        a->texcoord[0] = v[k].s;
        a->texcoord[1] = v[k].t;
        memset(a->color, 255, sizeof a->color);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glColor3f(1, 1, 1);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

void arrays_end(const Terrain *terrain)
{
    gl_end_state(terrain);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

void capture_begin(const Terrain *) {}
void capture_end(const Terrain *) {}

// terrain_bind_ground_texture skips repeated binds, so binds counts changes of texture or level,
// not fans. Only the colour id is kept.
void capture_bind(const Terrain *, const GroundTextureSet *set)
{
    g_terrain_capture.bound = set->color;
    g_terrain_capture.binds++;
}

void capture_fan(const TerrainVertex *v, int count)
{
    TerrainCapture *cap = &g_terrain_capture;
    // The sizes are set on first use, as the capture starts zeroed and terrain_capture_free zeroes
    // it again.
    if (cap->vertices.element_size == 0) {
        cap->vertices.element_size = sizeof(TerrainVertex);
        cap->fans.element_size = sizeof(TerrainCapturedFan);
    }
    // Takes first before the vertices are added; the loop below restores count, so the index stays
    // right.
    TerrainCapturedFan fan = {cap->vertices.count, count, cap->bound};
    // Growing from a full array doubles it; the fan is then copied in at once.
    while (cap->vertices.capacity - cap->vertices.count < count) {
        // Pretending the array is full makes the append grow it. With capacity 16, count 10 and a
        // fan of 9, only 6 places are free; capacity becomes 32, count returns to 10 and 22 are
        // free.
        int before = cap->vertices.count;
        cap->vertices.count = cap->vertices.capacity;
        int grown = vesk_grow_array_append(&cap->vertices, nullptr);
        cap->vertices.count = before;
        if (!grown) {
            // The sink returns nothing, so this flag is how a reader learns that the capture is
            // incomplete. It stays set until a reset or free.
            cap->failed = 1;
            return;
        }
    }
    memcpy((TerrainVertex *)cap->vertices.data + cap->vertices.count, v, sizeof(TerrainVertex) * count);
    cap->vertices.count += count;
    if (!vesk_grow_array_append(&cap->fans, &fan))
        cap->failed = 1;
}

}  // namespace

// The initialisers go by position: begin, bind, fan, end. The extern declarations in the header
// give these const tables external linkage, so it must stay included.
const TerrainDrawOps TERRAIN_DRAW_IMMEDIATE = {gl_begin_state, gl_bind, immediate_fan, gl_end_state};
const TerrainDrawOps TERRAIN_DRAW_ARRAYS = {arrays_begin, gl_bind, arrays_fan, arrays_end};
const TerrainDrawOps TERRAIN_DRAW_CAPTURE = {capture_begin, capture_bind, capture_fan, capture_end};

TerrainCapture g_terrain_capture;

// Leaves the bind cache in terrain_draw alone. terrain_draw clears that itself, but a caller using
// terrain_draw_node directly should call terrain_bind_cache_reset, or a skipped bind would record
// texture 0.
void terrain_capture_reset()
{
    g_terrain_capture.vertices.count = 0;
    g_terrain_capture.fans.count = 0;
    g_terrain_capture.bound = 0;
    g_terrain_capture.binds = 0;
    g_terrain_capture.failed = 0;
}

void terrain_capture_free()
{
    free(g_terrain_capture.vertices.data);
    free(g_terrain_capture.fans.data);
    // Nulls the data pointers, which makes a second call harmless, and clears element_size so that
    // capture_fan sets it up again.
    memset(&g_terrain_capture, 0, sizeof g_terrain_capture);
}
