/*
 * Turns the text of a tileinfo or texturelist stream into the terrain's per-type tables, and
 * interpolates friction and rolling resistance from those tables by speed. Lines of a tileinfo
 * collect in one pending tile, which "addtile" copies into the next slot, while a texturelist line
 * fills its slot directly. Both parsers keep the base names in a temporary array until the last
 * type is in, because a corner code may refer to a type listed later. A curve is stored with
 * rising speeds and a speed of 0 after its last point, and the two lookups rely on both.
 */
#include "terrain/tile_types.h"

#include "files/line_text.h"
#include "files/services.h"
#include "files/stream.h"
#include "render/texture.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define TILE_PI 3.14159265358979323846

// Splash is 0 in a slot no line has claimed. The parsers raise it to 1 for a slot they use, and a
// nonzero "splash=" makes it 2. The memset also clears members that get no value below.
void roost_type_defaults(RoostType *roost, TextureId texture)
{
    memset(roost, 0, sizeof *roost);
    roost->splash = 0;
    roost->texture = texture;
    roost->count = 10;
    roost->dig = 1;
    roost->slip_threshold = 4;
    // Angles are in radians: 90 degrees here and 11.25 degrees for fast_angle.
    roost->slow_angle = (float)(TILE_PI / 2);
    roost->fast_angle = (float)(TILE_PI / 16);
    roost->slow_speed = 0;
    roost->fast_speed = 64;
    roost->size = 0.25f;
    roost->grow = 4;
    roost->drag = 0.5f;
    roost->vscale = 1;
    roost->randomize = 15;
    roost->r = roost->g = roost->b = roost->a = 255;
    roost->fade_r = roost->fade_g = roost->fade_b = 0;
    roost->fade_a = -2;
}

// The values go in by position, so they depend on the order in which TileErosion declares its
// members.
void tile_erosion_defaults(TileErosion *erosion)
{
    *erosion = TileErosion{1, 50, 150, 2, 4, 0.25f, 10, 15};
}

// The tile being read: everything one "addtile" stores.
struct PendingTile {
    TextureId texture;
    // Set instead of texture when texture_method is 1. tile_store hands the pointer to the
    // terrain, and the reset that follows clears it here without freeing the pixels.
    uint8_t *image;
    int image_width, image_height;
    char name[LINE_TEXT_BYTES];
    // Points read so far, at most 8. While it is 0 the default point from pending_tile_reset
    // stands.
    int friction_points;
    float friction[8];
    float friction_speed[8];
    int roll_points;
    float roll[8][2];
    float roll_speed[8];
    int roost_count;
    RoostType roost[4];
    TileErosion erosion;
};

// Leaves curves that work even if the file gives no points. The memset makes the speeds 0, which
// ends a curve, and the first speed then becomes 1, so there is one point and the lookup gives its
// value at any speed: friction 1, rolling resistance 5 and 15. Nothing carries over from the tile
// before.
static void pending_tile_reset(PendingTile *tile, TextureId roost_texture)
{
    memset(tile, 0, sizeof *tile);
    for (int i = 0; i < 8; i++) {
        tile->friction[i] = 1;
        tile->roll[i][0] = 5;
        tile->roll[i][1] = 15;
    }
    tile->friction_speed[0] = 1;
    tile->roll_speed[0] = 1;
    for (int i = 0; i < 4; i++)
        roost_type_defaults(&tile->roost[i], roost_texture);
    tile_erosion_defaults(&tile->erosion);
}

// Writes either the texture or the image with its size, depending on texture_method, and leaves
// the other untouched. Callers therefore clear both beforehand.
static void tile_texture_load(const Terrain *terrain, const char *name, TextureId *texture, uint8_t **image,
                              int *width, int *height)
{
    if (terrain->texture_method == 1) {
        MipChain *pixels = nullptr;
        int w = 0, h = 0;
        if (image_load(name, &pixels, &w, &h)) {
            *image = pixels;
            *width = w;
            *height = h;
        } else {
            *image = nullptr;
            *width = *height = 0;
        }
    } else {
        *texture = texture_load(name);
    }
}

// Drops a leading '@' and the folders: "@ground/dirt.png" gives "dirt.png". The result points into
// the argument, so it must be copied to outlive it.
const char *tile_base_name(const char *name)
{
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Index of the first name that is the text [start, start + n) followed by '.'.
static int tile_type_named(const char *start, size_t n, const char *const *names, int count)
{
    for (int i = 0; i < count; i++) {
        const char *other = names[i];
        // The length test guards the look at other[n], and the dot makes the match exact: "dirt"
        // finds "dirt.png" but not "dirt2.png". With duplicates the lowest index wins.
        if (strncmp(other, start, n) == 0 && strlen(other) > n && other[n] == '.')
            return i;
    }
    return -1;
}

// Packs a name such as "dirt-sand-0110.png" into one number: first type from bit 16, second from
// bit 8, corner mask in the low bits. With dirt as type 2 and sand as type 5 that is 0x020506. It
// gives -1 when there is no dash or the first part names no type.
int tile_corner_code(const char *name, const char *const *names, int count)
{
    const char *dash = strchr(name, '-');
    if (!dash)
        return -1;
    int a = tile_type_named(name, (size_t)(dash - name), names, count);
    if (a < 0)
        return -1;
    const char *rest = dash + 1;
    // A variant such as "dirt-alt1.png" has the same type on both sides and an empty mask.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return (a << 16) | (a << 8);
    const char *second = strchr(rest, '-');
    int b = second ? tile_type_named(rest, (size_t)(second - rest), names, count) : -1;
    if (b < 0)
        return (int32_t)((uint32_t)(a << 16) | 0xFFFFFF00u);
    // The first digit ends up in bit 3 and the fourth in bit 0, so "0110" becomes 6. A character
    // other than 0 or 1, the string's end included, stops the loop before it can read further and
    // leaves the mask at 0.
    int mask = 0;
    for (int i = 0; i < 4; i++) {
        char c = second[1 + i];
        if (c != '0' && c != '1')
            return (a << 16) | (b << 8);
        mask = (mask << 1) | (c - '0');
    }
    return (a << 16) | (b << 8) | mask;
}

// Fills tile_corners from the base names of the types.
static void tile_corners_compute(Terrain *terrain, char **names)
{
    for (int t = 0; t < terrain->tile_count; t++) {
        // All names must be present by now, since each is looked up among the whole list. A name
        // that gives -1 counts as a plain tile with its own index on both sides: type 3 gets
        // 0x030300.
        int code = tile_corner_code(names[t], names, terrain->tile_count);
        terrain->tile_corners[t] = code == -1 ? (t << 16) | (t << 8) : code;
    }
}

static int is_line_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The C library's string-to-double of a key's rest; 0 and a warning when it reads nothing.
static float roost_number(const char *text, const char *key)
{
    // Reading stops at the first character that does not fit, so "4x" gives 4 without a warning.
    // If end has not moved there was no number, which tells bad text from a real 0.
    char *end = nullptr;
    double v = strtod(text, &end);
    // Emitter counts, sizes, speeds and colours: a value no float holds, or one
    // past any of those uses, is as bad as no number.
    if (end == text || !std::isfinite(v) || std::fabs(v) > TERRAIN_VALUE_MAX) {
        message_printf("tileinfo warning: bad %s\n", key);
        return 0;
    }
    return (float)v;
}

// Low 8 bits of a number truncated toward zero; values no integer type holds give 0.
static uint8_t low_byte(double v)
{
    v = trunc(v);
    // Written as a negated range so that NaN fails it too. The limits lie just inside the 64-bit
    // range, which keeps the cast below defined.
    if (!(v > -9.2e18 && v < 9.2e18))
        return 0;
    // Wraps instead of saturating: 300 gives 44 and -2 gives 254.
    return (uint8_t)((uint64_t)(int64_t)v & 255u);
}

// Applies one "key=value" token. Texture and splash have their own handling, and the remaining
// keys are looked up in two tables that map a name to a member's offset.
static void roost_apply(RoostType *roost, const char *token)
{
    struct FloatKey {
        const char *key;
        size_t offset;
    };
    // Members listed here are written through a float pointer, so an entry must name a float
    // member.
    static const FloatKey FLOAT_KEYS[] = {
        {"count", offsetof(RoostType, count)},
        {"dig", offsetof(RoostType, dig)},
        {"slip_threshold", offsetof(RoostType, slip_threshold)},
        {"slow_angle", offsetof(RoostType, slow_angle)},
        {"fast_angle", offsetof(RoostType, fast_angle)},
        {"slow_speed", offsetof(RoostType, slow_speed)},
        {"fast_speed", offsetof(RoostType, fast_speed)},
        {"size", offsetof(RoostType, size)},
        {"grow", offsetof(RoostType, grow)},
        {"drag", offsetof(RoostType, drag)},
        {"vscale", offsetof(RoostType, vscale)},
        {"randomize", offsetof(RoostType, randomize)},
    };
    struct ByteKey {
        const char *key;
        size_t offset;
        int fade;
    };
    // These members are written as single bytes. A fade of 1 marks values that the file gives in
    // 128ths.
    static const ByteKey BYTE_KEYS[] = {
        {"r", offsetof(RoostType, r), 0},           {"g", offsetof(RoostType, g), 0},
        {"b", offsetof(RoostType, b), 0},           {"a", offsetof(RoostType, a), 0},
        {"fade_r", offsetof(RoostType, fade_r), 1}, {"fade_g", offsetof(RoostType, fade_g), 1},
        {"fade_b", offsetof(RoostType, fade_b), 1}, {"fade_a", offsetof(RoostType, fade_a), 1},
    };
    if (strncmp(token, "texture=", 8) == 0) {
        roost->texture = texture_load(token + 8);
        return;
    }
    if (strncmp(token, "splash=", 7) == 0) {
        // "splash=0" changes nothing: the slot keeps the 1 that tileinfo_line gave it.
        if (strtod(token + 7, nullptr) != 0)
            roost->splash = 2;
        return;
    }
    for (const FloatKey &k : FLOAT_KEYS) {
        size_t n = strlen(k.key);
        // The '=' check keeps a key from matching a longer one that starts with it.
        if (strncmp(token, k.key, n) == 0 && token[n] == '=') {
            *(float *)((char *)roost + k.offset) = roost_number(token + n + 1, k.key);
            return;
        }
    }
    for (const ByteKey &k : BYTE_KEYS) {
        size_t n = strlen(k.key);
        // Without the '=' check "r" would also match any longer key that begins with that letter.
        if (strncmp(token, k.key, n) == 0 && token[n] == '=') {
            // For example "fade_a=-256" becomes -2 and is stored as 254, the byte pattern of a
            // signed -2. Fractions are cut toward zero, so "fade_r=-100" ends as 0.
            double v = roost_number(token + n + 1, k.key);
            *((uint8_t *)roost + k.offset) = low_byte(k.fade ? v * (1.0 / 128.0) : v);
            return;
        }
    }
    message_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
}

// Splits a "roost" value into its tokens (double quotes group) and applies each.
static void roost_parse(RoostType *roost, const char *value)
{
    static const char SEPARATORS[] = " \f\n\r\t\b";
    char token[LINE_TEXT_BYTES];
    const char *p = value;
    for (;;) {
        // The test of *p must come first, because strchr also finds the terminating zero of
        // SEPARATORS and the loop would run past the end of the value.
        while (*p && strchr(SEPARATORS, *p))
            p++;
        if (!*p)
            return;
        size_t n = 0;
        while (*p && !strchr(SEPARATORS, *p)) {
            // Quotes may open inside a token and are dropped: texture="my dust.png" yields the
            // single token texture=my dust.png. Without a closing quote the token runs on to the
            // end of the value.
            if (*p == '"') {
                p++;
                while (*p && *p != '"' && n < sizeof token - 1)
                    token[n++] = *p++;
                if (*p == '"')
                    p++;
            } else if (n < sizeof token - 1) {
                token[n++] = *p++;
            } else {
                // The token is full, so the rest is skipped, which also keeps the loop moving.
                p++;
            }
        }
        token[n] = 0;
        roost_apply(roost, token);
    }
}

// Sorts n points by speed, carrying each point's values (width floats per point).
static void curve_sort(float *speed, float *values, int width, int n)
{
    // Only the n points read take part. The unused entries hold speed 0 and must stay behind them,
    // where they mark the end of the curve. With n at most 8 a plain exchange sort is enough.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            if (speed[i] > speed[j]) {
                float s = speed[i];
                speed[i] = speed[j];
                speed[j] = s;
                for (int k = 0; k < width; k++) {
                    float v = values[i * width + k];
                    values[i * width + k] = values[j * width + k];
                    values[j * width + k] = v;
                }
            }
}

// Copies the pending tile into the slot at tile_count. The caller's loop makes sure that this slot
// is below MAX_TILE_TYPES, and one line adds no more than one tile.
static void tile_store(Terrain *terrain, PendingTile *tile, char **names)
{
    int t = terrain->tile_count;
    curve_sort(tile->friction_speed, tile->friction, 1, tile->friction_points);
    curve_sort(tile->roll_speed, &tile->roll[0][0], 2, tile->roll_points);
    terrain->tile_texture[t] = tile->texture;
    terrain->tile_image[t] = tile->image;
    terrain->tile_image_width[t] = tile->image_width;
    terrain->tile_image_height[t] = tile->image_height;
    memcpy(terrain->tile_friction[t], tile->friction, sizeof tile->friction);
    memcpy(terrain->tile_friction_speed[t], tile->friction_speed, sizeof tile->friction_speed);
    memcpy(terrain->tile_roll[t], tile->roll, sizeof tile->roll);
    memcpy(terrain->tile_roll_speed[t], tile->roll_speed, sizeof tile->roll_speed);
    memcpy(terrain->tile_roost[t], tile->roost, sizeof tile->roost);
    terrain->tile_erosion[t] = tile->erosion;
    // A heap copy, since the pending tile is reset right after. names_free releases it once the
    // corner codes are done.
    names[t] = xstrdup(tile_base_name(tile->name));
    terrain->tile_count = t + 1;
}

// Frees the strings only, as the array itself lives on the parser's stack.
static void names_free(char **names, int count)
{
    for (int i = 0; i < count; i++)
        free(names[i]);
}

// Splits the line into a keyword and a value, then acts on the keyword. Blank lines do nothing,
// and a bad or surplus line brings a warning while the tile keeps what it had.
static void tileinfo_line(Terrain *terrain, PendingTile *tile, LineText *line, char **names,
                          TextureId roost_texture)
{
    char *text = line->text;
    int start = 0;
    while (start < line->length && is_line_space(text[start]))
        start++;
    if (start == line->length)
        return;
    int key_end = start;
    while (key_end < line->length && !is_line_space(text[key_end]))
        key_end++;
    int value = key_end;
    while (value < line->length && (text[value] == ' ' || text[value] == '\t'))
        value++;
    // The value runs to the line's end with inner and trailing blanks kept, so texture names may
    // contain spaces.
    int value_end = value;
    while (value_end < line->length && text[value_end] != '\r' && text[value_end] != '\n')
        value_end++;
    char keyword[LINE_TEXT_BYTES];
    memcpy(keyword, text + start, (size_t)(key_end - start));
    keyword[key_end - start] = 0;
    // Text and length are cut to the value's end before the scan is set up on it, so the string v
    // and the numbers read through line->stream cover the same text.
    text[value_end] = 0;
    line->length = value_end;
    const char *v = text + value;
    line_text_scan_from(line, value);

    // Entry i here and entry i of ERODE_OFFSETS belong together, so both lists must change in
    // step.
    static const char *const ERODE_KEYS[8] = {"erode_depth",     "erode_lower",    "erode_upper",
                                              "erode_displacement", "erode_radius", "erode_max_slope",
                                              "erode_off_speed", "erode_on_speed"};
    static const size_t ERODE_OFFSETS[8] = {
        offsetof(TileErosion, erode_depth),     offsetof(TileErosion, erode_lower),
        offsetof(TileErosion, erode_upper),     offsetof(TileErosion, erode_displacement),
        offsetof(TileErosion, erode_radius),    offsetof(TileErosion, erode_max_slope),
        offsetof(TileErosion, erode_off_speed), offsetof(TileErosion, erode_on_speed)};
    // This keyword closes a tile: its properties come from the lines before it, and lines after
    // the last "addtile" reach no slot.
    if (strcmp(keyword, "addtile") == 0) {
        tile_store(terrain, tile, names);
        pending_tile_reset(tile, roost_texture);
    } else if (strcmp(keyword, "texture") == 0) {
        // Kept even if the load fails, so that other tiles' names can still refer to this type.
        snprintf(tile->name, sizeof tile->name, "%s", v);
        tile_texture_load(terrain, v, &tile->texture, &tile->image, &tile->image_width, &tile->image_height);
        // The name runs to the line's end, blanks and all: say so when that is
        // why nothing loaded.
        if (!tile->texture && !tile->image)
            message_printf("tileinfo warning: can't load texture '%.900s'%s\n", v,
                           *v && is_line_space(v[strlen(v) - 1]) ? " (the name ends in blanks)" : "");
    } else if (strcmp(keyword, "friction") == 0) {
        float mu = 0, speed = 0;
        if (tile->friction_points >= 8) {
            message_print("tileinfo warning: too many friction points\n");
        } else if (stream_scanf(&line->stream, "%f %f", &mu, &speed) != 2) {
            message_print("tileinfo warning: bad friction parameters\n");
        } else {
            int k = tile->friction_points++;
            // Anything not above 0, NaN included, becomes 0.
            tile->friction[k] = mu > 0 ? mu : 0;
            // The floor matters because a stored speed of 0 would end the curve at this point in
            // tile_friction_at.
            tile->friction_speed[k] = speed > TILE_MIN_SPEED ? speed : TILE_MIN_SPEED;
        }
    } else if (strcmp(keyword, "roll_resist") == 0) {
        float a = 0, b = 0, speed = 0;
        if (tile->roll_points >= 8) {
            message_print("tileinfo warning: too many roll_resist points\n");
        } else if (stream_scanf(&line->stream, "%f %f %f", &a, &b, &speed) != 3) {
            message_print("tileinfo warning: bad roll_resist parameters\n");
        } else {
            int k = tile->roll_points++;
            tile->roll[k][0] = a > 0 ? a : 0;
            tile->roll[k][1] = b > 0 ? b : 0;
            // As with friction, a stored 0 would cut the curve short, here in tile_roll_at.
            tile->roll_speed[k] = speed > TILE_MIN_SPEED ? speed : TILE_MIN_SPEED;
        }
    } else if (strcmp(keyword, "roost") == 0) {
        if (tile->roost_count >= 4) {
            message_print("tileinfo warning: too many roost types\n");
        } else {
            RoostType *roost = &tile->roost[tile->roost_count++];
            // Set before the parameters are read, as a "splash=" among them may raise it to 2.
            roost->splash = 1;
            roost_parse(roost, v);
        }
    } else {
        for (int i = 0; i < 8; i++) {
            if (strcmp(keyword, ERODE_KEYS[i]) != 0)
                continue;
            // Copied to the member only if the read succeeds, so a bad line leaves the default or
            // earlier value in place.
            float x = 0;
            if (stream_scanf(&line->stream, "%f", &x) == 1)
                *(float *)((char *)&tile->erosion + ERODE_OFFSETS[i]) = x;
            else
                message_printf("tileinfo warning: bad %s\n", ERODE_KEYS[i]);
            return;
        }
        message_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
}

// At the last tile type a table can hold: says so when the file goes on.
static void tile_types_rest_said(const Terrain *terrain, Stream *stream, LineText *line)
{
    if (terrain->tile_count < MAX_TILE_TYPES)
        return;
    // Blank lines after the last type lose nothing. The first line with text brings the warning,
    // and one is enough.
    while (line_text_read(line, stream, 1022)) {
        for (int i = 0; i < line->length; i++)
            if (!is_line_space(line->text[i])) {
                message_printf("Warning: tile types past %d ignored in '%.900s'", MAX_TILE_TYPES, stream->name);
                return;
            }
    }
}

// Reads until the stream ends or the table is full. The result is 1 in either case, so the caller
// judges by tile_count, and closing the stream is left to the caller as well.
int tileinfo_parse(Terrain *terrain, Stream *stream)
{
    // Not initialized: only entries below tile_count are valid, which is why the count is set to 0
    // before the first line.
    char *names[MAX_TILE_TYPES];
    PendingTile tile;
    LineText *line = (LineText *)xmalloc(sizeof(LineText));
    // One look-up of the default sprite: a missing one is reported once, not per tile.
    TextureId roost_texture = texture_load("@roost.png");
    terrain->tile_count = 0;
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    pending_tile_reset(&tile, roost_texture);
    // The count is tested before reading, so a full table consumes no further line and
    // tile_types_rest_said can still see it.
    while (terrain->tile_count < MAX_TILE_TYPES && line_text_read(line, stream, 1023))
        tileinfo_line(terrain, &tile, line, names, roost_texture);
    tile_types_rest_said(terrain, stream, line);
    free(line);
    // Must run before the names are freed, and only after the last tile is in.
    tile_corners_compute(terrain, names);
    names_free(names, terrain->tile_count);
    return 1;
}

// Takes one type per non-blank line: three optional numbers, then the texture name. "0.8 5 20
// dirt.png" gives friction 0.8, rolling resistance 5 and 20 and the name "@dirt.png".
int texturelist_parse(Terrain *terrain, Stream *stream)
{
    char *names[MAX_TILE_TYPES];
    LineText *line = (LineText *)xmalloc(sizeof(LineText));
    TextureId roost_texture = texture_load("@roost.png");
    terrain->tile_count = 0;
    stream_set_budget(stream, STREAM_TEXT_BUDGET);
    while (terrain->tile_count < MAX_TILE_TYPES && line_text_read(line, stream, 1022)) {
        // The line's end is not part of the name: a CRLF file and a last line
        // without a newline give whole names alike.
        while (line->length > 0 && (line->text[line->length - 1] == '\n' || line->text[line->length - 1] == '\r'))
            line->text[--line->length] = 0;
        int start = 0;
        while (start < line->length && is_line_space(line->text[start]))
            start++;
        if (start == line->length)
            continue;
        line_text_scan_from(line, start);
        float mu = 1, shallow = 5, deep = 15;
        int name_at = start;
        // Read into a spare array so that a partial match leaves the defaults alone. With fewer
        // than three numbers the whole line, digits included, is the name.
        float v[3];
        if (stream_scanf(&line->stream, "%f %f %f", &v[0], &v[1], &v[2]) == 3) {
            mu = v[0];
            shallow = v[1];
            deep = v[2];
            // Where the scan stopped, just behind the third number. The blanks before the name are
            // skipped next.
            name_at = line_text_offset(line);
            while (name_at < line->length && (line->text[name_at] == ' ' || line->text[name_at] == '\t'))
                name_at++;
        }
        int t = terrain->tile_count;
        for (int i = 0; i < 8; i++) {
            terrain->tile_friction[t][i] = mu;
            terrain->tile_friction_speed[t][i] = 0;
            terrain->tile_roll[t][i][0] = shallow;
            terrain->tile_roll[t][i][1] = deep;
            terrain->tile_roll_speed[t][i] = 0;
        }
        // Together with the zeros behind it this makes a curve of one point, constant at any
        // speed.
        terrain->tile_friction_speed[t][0] = 1;
        terrain->tile_roll_speed[t][0] = 1;
        for (int i = 0; i < 4; i++)
            roost_type_defaults(&terrain->tile_roost[t][i], roost_texture);
        terrain->tile_roost[t][0].splash = 1;
        tile_erosion_defaults(&terrain->tile_erosion[t]);
        // One byte more than a line, for the '@' put in front.
        char name[LINE_TEXT_BYTES + 1];
        snprintf(name, sizeof name, "@%s", line->text + name_at);
        // tile_texture_load sets only one of texture and image, so both are cleared first in case
        // the slot holds values from an earlier load.
        terrain->tile_texture[t] = 0;
        terrain->tile_image[t] = nullptr;
        terrain->tile_image_width[t] = terrain->tile_image_height[t] = 0;
        tile_texture_load(terrain, name, &terrain->tile_texture[t], &terrain->tile_image[t],
                          &terrain->tile_image_width[t], &terrain->tile_image_height[t]);
        names[t] = xstrdup(tile_base_name(name));
        terrain->tile_count = t + 1;
    }
    tile_types_rest_said(terrain, stream, line);
    free(line);
    tile_corners_compute(terrain, names);
    names_free(names, terrain->tile_count);
    return 1;
}

// Takes the squared speed, which spares callers a square root, and interpolates linearly in
// squared speed. With friction 1.0 at speed 10 and 0.6 at speed 20, a v2 of 250 lies halfway
// between 100 and 400 and gives 0.8.
float tile_friction_at(const Terrain *terrain, int t, float v2)
{
    const float *speed = terrain->tile_friction_speed[t];
    const float *mu = terrain->tile_friction[t];
    int k = 0;
    // Stops at the first point faster than v2, at the end mark, or after all 8 points.
    while (k < 8 && speed[k] != 0 && speed[k] * speed[k] <= v2)
        k++;
    if (k == 0)
        return mu[0];
    // Past the last point its value holds on, just as the first one holds below the first point.
    if (k == 8 || speed[k] == 0)
        return mu[k - 1];
    float s0 = speed[k - 1] * speed[k - 1], s1 = speed[k] * speed[k];
    float u = s1 > s0 ? (v2 - s0) / (s1 - s0) : 1;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    return mu[k - 1] + u * (mu[k] - mu[k - 1]);
}

// Works on the plain speed, unlike tile_friction_at. With 5 and 15 at speed 2, and 9 and 25 at
// speed 6, a v of 3 is a quarter of the way and gives 6 and 17.5.
void tile_roll_at(const Terrain *terrain, int t, float v, float *shallow, float *deep)
{
    const float *speed = terrain->tile_roll_speed[t];
    const float (*roll)[2] = terrain->tile_roll[t];
    int k = 0;
    while (k < 8 && speed[k] != 0 && speed[k] <= v)
        k++;
    // Outside the curve, or with a single point, the nearest point's pair is used unchanged.
    if (k == 0 || k == 8 || speed[k] == 0) {
        int i = k == 0 ? 0 : k - 1;
        *shallow = roll[i][0];
        *deep = roll[i][1];
        return;
    }
    float u = speed[k] > speed[k - 1] ? (v - speed[k - 1]) / (speed[k] - speed[k - 1]) : 1;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    *shallow = roll[k - 1][0] + u * (roll[k][0] - roll[k - 1][0]);
    *deep = roll[k - 1][1] + u * (roll[k][1] - roll[k - 1][1]);
}
