// The block-queue output device over an SDL audio device: blocks are played
// in the order written from SDL's callback, each flagged done once its last
// byte has been handed to SDL.
#include "platform/host/host_audio.h"

#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One open device. The callback runs on SDL's audio thread, so other code touches head, tail and
// offset only under the device lock.
struct HostWaveOut {
    SDL_AudioDeviceID id;
    unsigned char silence;
    HostWaveHeader *head; // queue, guarded by SDL's device lock
    HostWaveHeader *tail;
    uint32_t offset; // bytes of the head block already played
};

// Flags are shared between threads without the lock. The acquire here pairs with the release in
// header_flags_store, so whoever sees HOST_WAVE_DONE also sees what was written to the header
// before it.
static uint32_t header_flags_load(const HostWaveHeader *h)
{
    return std::atomic_ref<uint32_t>(*(uint32_t *)&h->flags).load(std::memory_order_acquire);
}

static void header_flags_store(HostWaveHeader *h, uint32_t flags)
{
    std::atomic_ref<uint32_t>(h->flags).store(flags, std::memory_order_release);
}

uint32_t host_waveout_header_flags(const HostWaveHeader *h)
{
    return h ? header_flags_load(h) : 0;
}

// Fills len bytes from the queue, crossing blocks as needed: with 2048 wanted and 500 left in the
// head block, it copies 500, flags that block done and takes 1548 from the next. An empty queue
// gives silence.
static void waveout_callback(void *user, Uint8 *stream, int len)
{
    HostWaveOut *w = (HostWaveOut *)user;
    while (len > 0) {
        HostWaveHeader *h = w->head;
        if (!h) {
            memset(stream, w->silence, (size_t)len);
            return;
        }
        uint32_t n = h->length - w->offset;
        if (n > (uint32_t)len)
            n = (uint32_t)len;
        memcpy(stream, h->data + w->offset, n);
        stream += n;
        len -= (int)n;
        w->offset += n;
        if (w->offset >= h->length) {
            w->head = h->next;
            if (!w->head)
                w->tail = nullptr;
            w->offset = 0;
            // The link is cleared before the done flag is stored, because the owner may reuse the
            // header as soon as it sees the flag.
            h->next = nullptr;
            header_flags_store(h, (header_flags_load(h) & ~(uint32_t)HOST_WAVE_INQUEUE) | HOST_WAVE_DONE);
        }
    }
}

// Brings audio up just for the question. SDL counts these starts, so the matching quit leaves an
// already open device running. Two channels are assumed when SDL cannot describe the default
// device.
int host_waveout_caps(HostWaveCaps *caps)
{
    if (!caps)
        return 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    const char *driver = SDL_GetCurrentAudioDriver();
    snprintf(caps->name, sizeof caps->name, "%s output", driver ? driver : "sound");
    caps->channels = 2;
    char *name = nullptr;
    SDL_AudioSpec spec;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        caps->channels = spec.channels >= 2 ? 2 : 1;
        SDL_free(name);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 1;
}

// Opens and starts a device for 8 or 16-bit mono or stereo; it plays silence until a block is
// written. Each failure path undoes the steps before it.
HostWaveOut *host_waveout_open(int rate, int channels, int bits)
{
    if (rate < 1000 || rate > 384000 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return nullptr;
    HostWaveOut *w = (HostWaveOut *)calloc(1, sizeof(HostWaveOut));
    if (!w)
        return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        free(w);
        return nullptr;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = (Uint8)channels;
    want.samples = 512;
    want.callback = waveout_callback;
    want.userdata = w;
    // No changes allowed: SDL converts to whatever the hardware takes.
    SDL_AudioSpec have;
    w->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (w->id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        free(w);
        return nullptr;
    }
    // Unsigned 8-bit samples rest at 128. The device opens paused, so this is set before the
    // callback can first run.
    w->silence = bits == 8 ? 128 : 0;
    SDL_PauseAudioDevice(w->id, 0);
    return w;
}

// Closing the device ends the callback, and only then may w be freed. Blocks still queued are
// handed back by calling host_waveout_reset first.
void host_waveout_close(HostWaveOut *w)
{
    if (!w)
        return;
    SDL_CloseAudioDevice(w->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    free(w);
}

int host_waveout_prepare(HostWaveOut *w, HostWaveHeader *h)
{
    if (!w || !h || !h->data)
        return 0;
    header_flags_store(h, header_flags_load(h) | HOST_WAVE_PREPARED);
    return 1;
}

int host_waveout_unprepare(HostWaveOut *w, HostWaveHeader *h)
{
    if (!w || !h)
        return 0;
    uint32_t flags = header_flags_load(h);
    // A queued block is still being read by the callback, so it stays prepared until it is done.
    if (flags & HOST_WAVE_INQUEUE)
        return 0;
    header_flags_store(h, flags & ~(uint32_t)HOST_WAVE_PREPARED);
    return 1;
}

// Appends a prepared block to the queue. The header and its data must stay in place until the done
// flag appears; a block already queued is refused, as linking it twice would break the list.
int host_waveout_write(HostWaveOut *w, HostWaveHeader *h)
{
    if (!w || !h)
        return 0;
    uint32_t flags = header_flags_load(h);
    if (!(flags & HOST_WAVE_PREPARED) || (flags & HOST_WAVE_INQUEUE))
        return 0;
    SDL_LockAudioDevice(w->id);
    header_flags_store(h, (flags & ~(uint32_t)HOST_WAVE_DONE) | HOST_WAVE_INQUEUE);
    h->next = nullptr;
    // An empty block is flagged done at once and never queued, even if earlier blocks are still
    // playing.
    if (h->length == 0) {
        header_flags_store(h, (flags & ~(uint32_t)HOST_WAVE_INQUEUE) | HOST_WAVE_DONE);
    } else if (w->tail) {
        w->tail->next = h;
        w->tail = h;
    } else {
        w->head = w->tail = h;
    }
    SDL_UnlockAudioDevice(w->id);
    return 1;
}

// Empties the queue and flags every block done, including a partly played one. The lock keeps the
// callback out meanwhile.
void host_waveout_reset(HostWaveOut *w)
{
    if (!w)
        return;
    SDL_LockAudioDevice(w->id);
    for (HostWaveHeader *h = w->head; h;) {
        // The next link is read before the flag is stored, after which the header belongs to its
        // owner again.
        HostWaveHeader *next = h->next;
        h->next = nullptr;
        header_flags_store(h, (header_flags_load(h) & ~(uint32_t)HOST_WAVE_INQUEUE) | HOST_WAVE_DONE);
        h = next;
    }
    w->head = w->tail = nullptr;
    w->offset = 0;
    SDL_UnlockAudioDevice(w->id);
}

// The queue and the offset are kept, so host_waveout_restart goes on at the same byte. Blocks may
// still be written while paused.
void host_waveout_pause(HostWaveOut *w)
{
    if (w)
        SDL_PauseAudioDevice(w->id, 1);
}

void host_waveout_restart(HostWaveOut *w)
{
    if (w)
        SDL_PauseAudioDevice(w->id, 0);
}
