/*
 * Reads light settings from a text of one key per line into globals: sun, ambient light, fog, sky
 * textures, lens flares and the near and far planes. lighting_read opens the file and hands it to
 * lighting_parse, which resets the globals, applies lines through lighting_line until a key is
 * unknown, then clamps the planes and normalises the sun vector. Default sky textures come after
 * the parse, since only then is it known which ids are still 0. The fog goes out last, through
 * g_fog_apply.
 */
#include "render/lighting.h"

#include "files/line_text.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const Lighting LIGHTING_DEFAULTS = {
    {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000, 0};

Lighting g_lighting = LIGHTING_DEFAULTS;
TextureId g_sky_textures[5];
TextureId g_env_texture;
// The fourth component stays 1 here: a fog line fills only the first three.
float g_fog_color[4] = {1, 1, 1, 1};
float g_fog_density;
GrowArray g_lens_flares;
// May be null: lighting_read tests it before the call.
void (*g_fog_apply)(float density, const float color[4]) = lighting_fog_apply_gl;

void lighting_set_defaults()
{
    g_lighting = LIGHTING_DEFAULTS;
}

void lighting_free()
{
    grow_array_free(&g_lens_flares);
}

static void lens_flare_reset(LensFlare *flare)
{
    memset(flare, 0, sizeof *flare);
    for (LensFlareElement &e : flare->elements) {
        e.color[0] = e.color[1] = e.color[2] = 1;
        e.size = 1;
    }
    flare->is_direction = 1;
}

static int is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Wider than is_blank, which splits key from value: this one trims the line's end, so it has to
// take line endings too.
static int is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Colours, directions and places on the field: past this a value is none of
// them, and squaring it (lengths, fog) must stay finite.
#define LIGHTING_MAX_VALUE 1.0e6f

// One bad value among the n refuses them all, so callers check before they store. NaN needs the
// isfinite test, as it would pass the comparison with the limit.
static int lighting_values_usable(const float *v, int n, const char *key)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]) || fabsf(v[i]) > LIGHTING_MAX_VALUE) {
            message_printf("Warning: lighting: %.900s holds a value out of range: the line is ignored\n", key);
            return 0;
        }
    return 1;
}

// Scans into a scratch array so that a refused line leaves v as it was.
static void vector_read(LineText *line, float v[3], const char *key)
{
    float r[3];
    int n = stream_scanf(&line->stream, " [ %f %f %f ] ", &r[0], &r[1], &r[2]);
    if (n > 0 && !lighting_values_usable(r, n < 3 ? n : 3, key))
        return;
    // A short line sets only what it gave: "[ 1 2" changes v[0] and v[1] and keeps v[2]. With
    // nothing read, n is 0 or negative and v is untouched.
    for (int i = 0; i < n && i < 3; i++)
        v[i] = r[i];
}

// Applies one line; 0 when its key is unknown and the reading ends.
static int lighting_line(LineText *line, LensFlare *pending)
{
    char *text = line->text;
    int start = 0;
    while (start < line->length && is_blank(text[start]))
        start++;
    int end = line->length;
    while (end > start && is_white(text[end - 1]))
        end--;
    // A line of white space only is blank too.
    if (end == start)
        return 1;
    int key_end = start;
    while (key_end < line->length && !is_blank(text[key_end]))
        key_end++;
    // The key must be followed by a blank or tab: a key alone on its line is
    // not one the table knows.
    int known_position = key_end < line->length;
    // The key scan stops only at a blank, so for a key alone on its line it runs over the line
    // ending; this takes it back to the trimmed end.
    if (key_end > end)
        key_end = end;
    char key[LINE_TEXT_BYTES];
    memcpy(key, text + start, (size_t)(key_end - start));
    key[key_end - start] = 0;
    int value = key_end;
    while (value < end && is_blank(text[value]))
        value++;
    // Ends the value where the trimmed text ends, so that v can serve as a texture name. Blanks
    // inside the name are kept.
    text[end] = 0;
    line->length = end;
    line_text_scan_from(line, value);
    const char *v = text + value;

    // Same order as SKY_DEFAULTS in lighting_sky_defaults: both index g_sky_textures.
    static const char *const SKY_KEYS[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    if (known_position) {
        if (strcmp(key, "sun_vector") == 0) {
            vector_read(line, g_lighting.sun_vector, key);
            return 1;
        }
        if (strcmp(key, "sun_color") == 0) {
            vector_read(line, g_lighting.sun_color, key);
            return 1;
        }
        if (strcmp(key, "ambient") == 0) {
            vector_read(line, g_lighting.ambient, key);
            return 1;
        }
        if (strcmp(key, "global_ambient") == 0) {
            vector_read(line, g_lighting.global_ambient, key);
            return 1;
        }
        for (int i = 0; i < 5; i++)
            if (strcmp(key, SKY_KEYS[i]) == 0) {
                g_sky_textures[i] = texture_load(v);
                return 1;
            }
        if (strcmp(key, "sky_env") == 0) {
            g_env_texture = texture_load(v);
            return 1;
        }
        if (strcmp(key, "flare_element") == 0) {
            LensFlareElement e;
            char name[LINE_TEXT_BYTES];
            // All seven fields must be read, and the texture is loaded only once the element is
            // accepted. Checking two values from &e.across relies on along lying right behind it.
            // A refused or surplus element is skipped and the reading goes on.
            if (stream_scanf(&line->stream, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.across, &e.along, &e.color[0],
                             &e.color[1], &e.color[2], &e.size, name) == 7 &&
                pending->element_count < LENS_FLARE_MAX_ELEMENTS && lighting_values_usable(&e.across, 2, key) &&
                lighting_values_usable(e.color, 3, key) && lighting_values_usable(&e.size, 1, key)) {
                e.texture = texture_load(name);
                pending->elements[pending->element_count++] = e;
            }
            return 1;
        }
        if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
            // This line closes a flare: it takes the flare_element lines gathered since the last
            // one, so elements must come before their point or vector. Elements after the last
            // such line are never stored.
            vector_read(line, pending->position, key);
            pending->is_direction = strcmp(key, "flare_vector") == 0;
            if (!g_lens_flares.data)
                grow_array_init(&g_lens_flares, sizeof(LensFlare));
            grow_array_append(&g_lens_flares, pending);
            lens_flare_reset(pending);
            return 1;
        }
        if (strcmp(key, "fog") == 0) {
            float f[4];
            if (stream_scanf(&line->stream, " [ %f %f %f ] %f ", &f[0], &f[1], &f[2], &f[3]) == 4 &&
                lighting_values_usable(f, 4, key)) {
                memcpy(g_fog_color, f, 3 * sizeof(float));
                g_fog_density = f[3];
            }
            return 1;
        }
        if (strcmp(key, "dynamic_lighting") == 0) {
            int d = 0;
            // Any positive number becomes 1; zero, a negative or an unreadable value gives 0.
            if (stream_scanf(&line->stream, "%d", &d) == 1)
                g_lighting.dynamic_lighting = d > 0;
            else
                g_lighting.dynamic_lighting = 0;
            return 1;
        }
        if (strcmp(key, "near_plane") == 0) {
            // Not range-checked here: lighting_parse clamps both planes after the last line. An
            // unreadable number keeps the earlier value.
            stream_scanf(&line->stream, "%f", &g_lighting.near_plane);
            return 1;
        }
        if (strcmp(key, "far_plane") == 0) {
            stream_scanf(&line->stream, "%f", &g_lighting.far_plane);
            return 1;
        }
    }
    message_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
    return 0;
}

static void lighting_reset()
{
    g_lighting = LIGHTING_DEFAULTS;
    // Id 0 marks a texture as not set, which is what lighting_sky_defaults looks for.
    memset(g_sky_textures, 0, sizeof g_sky_textures);
    g_env_texture = 0;
    g_fog_density = 0;
    grow_array_free(&g_lens_flares);
    grow_array_init(&g_lens_flares, sizeof(LensFlare));
}

void lighting_parse(Stream *stream)
{
    lighting_reset();
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    LineText *line = (LineText *)xmalloc(sizeof(LineText));
    LensFlare pending;
    lens_flare_reset(&pending);
    // Stops at the end of the text or at the first unknown key; what earlier lines set stays in
    // force.
    while (line_text_read(line, stream, 1023) && lighting_line(line, &pending)) {
    }
    free(line);
    Lighting &l = g_lighting;
    // NaN fails every comparison: it takes the lower bound.
    if (!(l.near_plane >= 1.0f / 1024))
        l.near_plane = 1.0f / 1024;
    if (l.near_plane > 0.875f)
        l.near_plane = 0.875f;
    // Near is clamped first because far is held against it, whatever order the lines came in: near
    // 2 with far 0.5 ends as 0.875 for both.
    if (!(l.far_plane >= l.near_plane))
        l.far_plane = l.near_plane;
    if (l.far_plane > 1048576)
        l.far_plane = 1048576;
    float *s = l.sun_vector;
    float length = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    // A zero vector has no direction and is left as it is. Otherwise (3, 0, 4) has length 5 and
    // becomes (0.6, 0, 0.8).
    if (length > 0 && std::isfinite(length)) {
        s[0] /= length;
        s[1] /= length;
        s[2] /= length;
    }
}

void lighting_sky_defaults()
{
    static const char *const SKY_DEFAULTS[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                "@sky-u.ppm"};
    // Fills only the ids still 0, so textures named in the file win.
    for (int i = 0; i < 5; i++)
        if (!g_sky_textures[i])
            g_sky_textures[i] = texture_load(SKY_DEFAULTS[i]);
    if (!g_env_texture)
        g_env_texture = texture_load("@sky-env.ppm");
}

void lighting_read(const char *path)
{
    Stream *stream = stream_open(path, "rb");
    if (!stream) {
        // A file that will not open leaves the reset values, with the sky ids at 0 and g_fog_apply
        // not called.
        lighting_reset();
        return;
    }
    lighting_parse(stream);
    stream_close(stream);
    lighting_sky_defaults();
    if (g_fog_apply)
        g_fog_apply(g_fog_density, g_fog_color);
}
