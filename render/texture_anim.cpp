// Animated textures: "ANIM1" sequence files and the per-frame upload of the frame
// a sequence shows at the race tick.
#include "render/texture.h"

#include "files/services.h"
#include "files/stream.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Loads animations from sequence files and keeps their textures showing the right frame.
// texture_animation_read checks the file, creates a texture from the first step's frame and puts
// the animation into g_texture_animations. texture_animate walks that table and uploads a frame
// only where the picture changes. Restarting and pausing find the animation by its texture id and
// only set fields that the next texture_animate reads. Freeing an animation leaves both the table
// and the texture alone.
void texture_animation_free(AnimatedTexture *animation)
{
    if (!animation)
        return;
    // Each frame's pixels are an allocation of their own, while the frames and the sequence lie in
    // the animation's block and go with the last free.
    for (int i = 0; i < animation->frame_count; i++)
        free(animation->frames[i].pixels);
    free(animation);
}

static int animation_pixels_fit(Stream *stream, int frame_count, int width, int height)
{
    // 64 frames of 512x512 are exactly 16777216 pixels and still fit; a 65th is too much.
    if ((size_t)width * (size_t)height * (size_t)frame_count <= ANIMATION_MAX_PIXELS)
        return 1;
    message_printf("Error reading .seq: %d frames of %dx%d are more than %d pixels in '%.800s'", frame_count,
                   width, height, (int)ANIMATION_MAX_PIXELS, stream->name);
    return 0;
}

// Reads one frame; 0 (after its message) ends the file's reading. Every frame
// has the first one's size, so the first says what all of them will take: a
// PNG's header is enough to refuse too much before any frame is decoded.
static int animation_read_frame(Stream *stream, int index, int frame_count, AnimationFrame *frame)
{
    char token[16];
    if (stream_scanf(stream, "%15s", token) != 1) {
        message_print("EOF while reading .seq");
        return 0;
    }
    // A frame is either delta data in the stream itself, always four channels, or a line naming a
    // PNG file.
    if (!strcmp(token, "V7")) {
        if (image_read_delta("V7", stream, 4, &frame->pixels, &frame->width, &frame->height)) {
            frame->channels = 4;
            return 1;
        }
    } else if (!strcmp(token, "PNG")) {
        char line[1024];
        if (!stream_gets(stream, line, sizeof line)) {
            message_print("EOF while reading .seq");
            return 0;
        }
        // The rest of the line holds the blank after the token and perhaps a line end. Trimming
        // only the two ends lets a file name contain spaces.
        size_t n = strlen(line);
        while (n > 0 && isspace((unsigned char)line[n - 1]))
            line[--n] = 0;
        char *name = line;
        while (*name && isspace((unsigned char)*name))
            name++;
        int w, h;
        // A size that can't be read is no refusal here: image_read_png then decides, and its
        // failure is reported below.
        if (index == 0 && image_png_size(name, &w, &h) && !animation_pixels_fit(stream, frame_count, w, h))
            return 0;
        if (!image_read_png(name, &frame->pixels, &frame->width, &frame->height, &frame->channels,
                            nullptr)) {
            message_printf("Can't read %.900s", name);
            return 0;
        }
        return 1;
    }
    message_printf("Error reading .seq frame %d", index);
    return 0;
}

TextureId texture_animation_read(Stream *stream, int flags)
{
    int length, frame_count, frame_time, loop;
    if (stream_scanf(stream, "%d %d %d %d", &length, &frame_count, &frame_time, &loop) != 4) {
        message_printf("Error reading .seq header in '%.900s'", stream->name);
        return 0;
    }
    // A frame time under one tick would divide by zero; the counts come from the
    // file and are held to what an animation can sensibly use.
    if (length < 1 || frame_count < 1 || frame_time < 1 || length > ANIMATION_MAX_SEQUENCE ||
        frame_count > ANIMATION_MAX_FRAMES) {
        message_printf("Error reading .seq header: %d steps of %d frames (1..%d, 1..%d), frame time %d in '%.800s'",
                       length, frame_count, ANIMATION_MAX_SEQUENCE, ANIMATION_MAX_FRAMES, frame_time, stream->name);
        return 0;
    }
    size_t bytes = sizeof(AnimatedTexture) + sizeof(AnimationFrame) * (size_t)frame_count +
                   sizeof(int) * (size_t)length;
    AnimatedTexture *animation = (AnimatedTexture *)xmalloc(bytes);
    // Zeroing leaves the animation unpaused with start_time 0, so it counts from tick 0 until it
    // is restarted.
    memset(animation, 0, bytes);
    animation->sequence_length = length;
    animation->frame_time = frame_time;
    animation->loop = loop;
    // The arrays follow the struct in one block, frames before sequence: the frames hold pointers
    // and need the stricter alignment, and the ints can follow them anywhere.
    animation->frames = (AnimationFrame *)(animation + 1);
    animation->sequence = (int *)(animation->frames + frame_count);
    // frame_count counts the frames read so far, so a failure frees just those.
    animation->frame_count = 0;

    int ok = 1;
    for (int i = 0; ok && i < length; i++) {
        // Every step must name a frame in 0 to frame_count - 1, because texture_animate indexes
        // the frames without checking again.
        ok = stream_scanf(stream, "%d ", &animation->sequence[i]) == 1 &&
             animation->sequence[i] >= 0 && animation->sequence[i] < frame_count;
        if (!ok)
            message_printf("Error reading .seq step %d in '%.900s'", i, stream->name);
    }
    // Too much is refused before the second frame is read (before the first is
    // decoded, for a PNG); a frame of another size ends the reading as soon as
    // it is read.
    for (int i = 0; ok && i < frame_count; i++) {
        ok = animation_read_frame(stream, i, frame_count, &animation->frames[i]);
        if (!ok)
            break;
        // Counted before the size checks, so that a frame refused by them is freed with the
        // others.
        animation->frame_count++;
        // All frames must match the first, since they are uploaded in turn into one texture whose
        // size and format are fixed when it is created.
        const AnimationFrame *first = &animation->frames[0], *frame = &animation->frames[i];
        if (i == 0 && !animation_pixels_fit(stream, frame_count, frame->width, frame->height)) {
            ok = 0;
        } else if (frame->width != first->width || frame->height != first->height) {
            message_print("Width/height mismatch reading .seq");
            ok = 0;
        } else if (frame->channels != first->channels) {
            message_print("Depth mismatch reading .seq");
            ok = 0;
        }
    }
    if (!ok) {
        texture_animation_free(animation);
        return 0;
    }
    // The first step need not show frame 0: a sequence starting with 2 starts with frame 2.
    // current_frame has to name what the texture holds, or texture_animate would skip a needed
    // upload.
    animation->current_frame = animation->sequence[0];
    const AnimationFrame *shown = &animation->frames[animation->current_frame];
    // Only the repeat flags pass. TEXTURE_NO_MIPS must not, because replace writes every level and
    // the texture needs them all to exist.
    TextureId id = texture_create(shown->pixels, shown->width, shown->height, shown->channels,
                                  flags & (TEXTURE_REPEAT_S | TEXTURE_REPEAT_T));
    animation->texture = id;
    // If the table can't grow, the texture is still returned and simply stays on its first
    // picture.
    if (!grow_array_append(&g_texture_animations, &animation))
        texture_animation_free(animation);
    return id;
}

int texture_animation_step(const AnimatedTexture *animation, int time)
{
    // Widened before subtracting so that distant times can't overflow an int. A time before the
    // start counts as the start.
    long long elapsed = (long long)time - animation->start_time;
    if (elapsed < 0)
        elapsed = 0;
    // With a frame time of 3 and 4 steps, 14 ticks give step 4: looping wraps it to 0, otherwise
    // it stays on the last step, 3. The reader's check keeps frame_time at 1 or more.
    long long step = elapsed / animation->frame_time;
    if (animation->loop)
        step %= animation->sequence_length;
    else if (step > animation->sequence_length - 1)
        step = animation->sequence_length - 1;
    return (int)step;
}

void texture_animate(int time)
{
    if (time < 0)
        return;
    for (int i = 0; i < g_texture_animations.count; i++) {
        AnimatedTexture *animation = *(AnimatedTexture **)grow_array_at(&g_texture_animations, i);
        if (animation->paused)
            continue;
        int frame = animation->sequence[texture_animation_step(animation, time)];
        // Compares frames, not steps, so a sequence 0 0 1 uploads nothing between its first two
        // steps.
        if (frame == animation->current_frame)
            continue;
        const AnimationFrame *shown = &animation->frames[frame];
        g_texture_backend->replace(animation->texture, shown->pixels, shown->width, shown->height,
                                   shown->channels);
        animation->current_frame = frame;
    }
}

// Linear search of the table; null for a texture that isn't animated, which restart and pause then
// ignore.
static AnimatedTexture *animation_of_texture(TextureId id)
{
    for (int i = 0; i < g_texture_animations.count; i++) {
        AnimatedTexture *animation = *(AnimatedTexture **)grow_array_at(&g_texture_animations, i);
        if (animation->texture == id)
            return animation;
    }
    return nullptr;
}

void texture_animation_restart(TextureId id, int time)
{
    AnimatedTexture *animation = animation_of_texture(id);
    if (animation) {
        // Also ends a pause. With start_time at the given time the sequence is back at step 0,
        // which the texture shows after the next texture_animate.
        animation->paused = 0;
        animation->start_time = time;
    }
}

void texture_animation_pause(TextureId id)
{
    AnimatedTexture *animation = animation_of_texture(id);
    // The texture keeps its current picture. start_time isn't touched, so the sequence is not
    // resumed from here: a restart begins it anew.
    if (animation)
        animation->paused = 1;
}
