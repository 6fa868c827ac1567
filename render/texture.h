// GL textures from mip chains, the texture and raw-image tables with their naming
// rules and generations, and the animated textures.
#pragma once

#include "platform/vesk_core.h"
#include "render/image.h"

#include <cstddef>

// A GL texture name; 0 means none.
#include "render/texture_id.h"

#define TEXTURE_REPEAT_S 1
#define TEXTURE_REPEAT_T 2
#define TEXTURE_COMPRESS 4
#define TEXTURE_NO_MIPS 8

// Textures stay at least this big on their shorter side when levels are skipped.
#define TEXTURE_SKIP_MIN_SIDE 128

// The placeholder an alias points to while its target loads (and after it failed).
#define TEXTURE_ALIAS_PLACEHOLDER "@colors/white.png"

// Where textures go: the GL implementation, or a stand-in that lets the table,
// naming and generation logic run without a GL context.
struct TextureBackend {
    // Makes a texture of every level of the chain (only level 0 with
    // TEXTURE_NO_MIPS) and adds its bytes to g_texture_memory.
    TextureId (*create)(const MipChain *pixels, int width, int height, int channels, int flags);
    void (*destroy)(TextureId id);
    // Replaces every level of an existing texture of the same size.
    void (*replace)(TextureId id, const MipChain *pixels, int width, int height, int channels);
};

extern const TextureBackend TEXTURE_BACKEND_GL;
extern const TextureBackend *g_texture_backend;

struct TextureEntry {
    TextureId id;
    int generation;
    int bytes;
    char *text; // image text of a PNG texture, owned, or null
    char *name; // stored in the same allocation
};

struct TextureAlias {
    char *name;
    char *target; // owned, or the placeholder constant
};

struct ImageEntry {
    int width, height, channels;
    MipChain *pixels;
    int generation;
    int bytes;
    char *name; // stored in the same allocation
};

struct AnimationFrame {
    int width, height, channels;
    MipChain *pixels;
};

struct AnimatedTexture {
    TextureId texture;
    int sequence_length;
    int current_frame;
    int frame_time; // ticks per sequence step
    int loop;
    int start_time;
    int paused;
    int frame_count;
    AnimationFrame *frames; // in the same allocation
    int *sequence;          // in the same allocation
};

// Limits on "ANIM1" files.
#define ANIMATION_MAX_FRAMES 1024
#define ANIMATION_MAX_SEQUENCE 65536
// Pixels of all an animation's frames together (level 0): its frames are held
// in memory for the whole race.
#define ANIMATION_MAX_PIXELS ((size_t)1 << 24)

extern GrowArray g_textures;         // TextureEntry *
extern GrowArray g_texture_aliases;  // TextureAlias
extern GrowArray g_images;           // ImageEntry *
extern GrowArray g_texture_animations; // AnimatedTexture *
extern int g_texture_generation;
extern unsigned long g_texture_memory;

// Creation (through g_texture_backend).
TextureId texture_create(const MipChain *pixels, int width, int height, int channels, int flags);
TextureId texture_create_clamped(const MipChain *pixels, int width, int height, int channels);
TextureId texture_create_nomip(const MipChain *pixels, int width, int height, int channels);
// The chain stays the caller's.
TextureId texture_create_fitted(const MipChain *pixels, int width, int height, int channels, int skip,
                                int flags);
// A power-of-two chain with up to skip top levels dropped; the input is freed
// unless it is returned. Null (the input freed) when memory runs out.
MipChain *image_fit_pow2(MipChain *pixels, int *width, int *height, int channels, int skip);
int is_pow2(int n);
int next_pow2(int n);
// Nearest-pixel resample of level 0 into a new chain of w2 x h2 with its levels
// built; null when memory runs out.
MipChain *image_resample_nearest(const MipChain *pixels, int width, int height, int channels, int w2,
                                 int h2);
// The border colour a clamped texture gets: transparent black for RGBA, else the
// most common edge colour of level 0 (8 x 8 x 8 bins) with alpha 0.
void texture_border_colour(const MipChain *pixels, int width, int height, int channels,
                           float colour[4]);

// The tables.
TextureId texture_load(const char *name);
int image_load(const char *name, MipChain **pixels, int *width, int *height);
const char *texture_name(TextureId id);
const char *texture_text(TextureId id);
const char *image_name(const MipChain *pixels);
void texture_collect();
// Flags from the repeat infixes of a name.
int texture_name_flags(const char *name);

// Animated textures.
// Reads an "ANIM1" file after its token; the texture id, or 0 with nothing kept.
TextureId texture_animation_read(Stream *stream, int flags);
void texture_animate(int time);
void texture_animation_restart(TextureId id, int time);
void texture_animation_pause(TextureId id);
// The sequence step an animation shows at a time (texture_animate's rule).
int texture_animation_step(const AnimatedTexture *animation, int time);
void texture_animation_free(AnimatedTexture *animation);
