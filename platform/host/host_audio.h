// The host layer's sound devices, over SDL2's audio device: a block-queue
// output device (open, write blocks, each block flagged done once played,
// reset, close) and a buffer mixer (secondary buffers of 8-bit mono PCM, each
// with its own rate, volume and pan, mixed onto one device). Also the threads
// and movable memory the audio drivers need. Nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>

// Movable memory: allocated by handle, locked to get its address.
struct HostGlobal;
HostGlobal *host_global_alloc(size_t bytes);
void *host_global_lock(HostGlobal *memory);
void host_global_unlock(HostGlobal *memory);
void host_global_free(HostGlobal *memory);

// A thread with the default stack; join waits for it to end and frees it.
struct HostThread;
HostThread *host_audio_thread_start(void (*body)(void *), void *argument);
void host_audio_thread_join(HostThread *thread);

// ---- Block-queue output device ----

enum {
    HOST_WAVE_DONE = 0x01,     // played (or returned by a reset)
    HOST_WAVE_PREPARED = 0x02, // may be written
    HOST_WAVE_INQUEUE = 0x10,  // queued on the device
};

// One block of output, owned by the caller. While it is queued the device
// sets its flags from its own thread: read them with host_waveout_header_flags.
struct HostWaveHeader {
    unsigned char *data;
    uint32_t length;
    uint32_t flags;
    HostWaveHeader *next; // the device's queue
    uint32_t loops;
    uint32_t reserved;
};

struct HostWaveCaps {
    char name[32]; // product name
    int channels;  // 1 or 2
};

struct HostWaveOut;

// The default device's capabilities; 0 when there is no sound device at all.
int host_waveout_caps(HostWaveCaps *caps);
// Opens the default device for unsigned 8-bit (or signed 16-bit) PCM; it plays
// written blocks in order and silence when none is queued. 0 when the format
// is not supported (rates 1000..384000 Hz, 1 or 2 channels) or no device opens.
HostWaveOut *host_waveout_open(int rate, int channels, int bits);
void host_waveout_close(HostWaveOut *device);
int host_waveout_prepare(HostWaveOut *device, HostWaveHeader *header);
// Refused (0) while the block is queued.
int host_waveout_unprepare(HostWaveOut *device, HostWaveHeader *header);
// Queues a prepared block: clears its done flag; done is set once it has played.
int host_waveout_write(HostWaveOut *device, HostWaveHeader *header);
// Stops playing and returns every queued block (marked done).
void host_waveout_reset(HostWaveOut *device);
// Pause holds the queue (silence is played); restart resumes it.
void host_waveout_pause(HostWaveOut *device);
void host_waveout_restart(HostWaveOut *device);
uint32_t host_waveout_header_flags(const HostWaveHeader *header);

// ---- Buffer mixer ----

enum {
    HOST_DSBUF_CTRL_FREQUENCY = 0x20,
    HOST_DSBUF_CTRL_PAN = 0x40,
    HOST_DSBUF_CTRL_VOLUME = 0x80,
};

// Volumes and pans are in hundredths of a decibel.
#define HOST_DS_VOLUME_MIN (-10000)
#define HOST_DS_VOLUME_MAX 0
#define HOST_DS_PAN_LEFT (-10000)
#define HOST_DS_PAN_RIGHT 10000
#define HOST_DS_FREQUENCY_MIN 100
#define HOST_DS_FREQUENCY_MAX 200000

struct HostDsound;
struct HostDsBuffer;

// Opens the mixing device (0 when no sound device can be opened, or when the
// environment sets VESK_HOST_NO_DSOUND=1: the buffer mixer is then "not installed").
HostDsound *host_dsound_create();
void host_dsound_release(HostDsound *ds);
int host_dsound_set_cooperative_level(HostDsound *ds, const void *window);
// The format the device mixes into (rate in Hz, channels, bits per sample).
void host_dsound_format(const HostDsound *ds, int *rate, int *channels, int *bits);
// Takes the device away from every buffer, as when another program grabs the
// sound hardware: buffers stop, lose their contents and refuse play and lock
// until restored.
void host_dsound_lose_buffers(HostDsound *ds);

// A buffer of `bytes` (4..0x0fffffff) 8-bit mono samples at `rate` Hz; its
// memory starts as silence. `flags`: the HOST_DSBUF_CTRL_* it will be controlled by.
HostDsBuffer *host_dsound_buffer_create(HostDsound *ds, int rate, int bytes, int flags);
void host_dsound_buffer_release(HostDsBuffer *buffer);
// Locks `bytes` from `offset` (both inside the buffer): the range comes back as
// one part, or two when it wraps past the end. Unlock with the same parts.
int host_dsound_buffer_lock(HostDsBuffer *buffer, uint32_t offset, uint32_t bytes, void **part1,
                            uint32_t *bytes1, void **part2, uint32_t *bytes2);
int host_dsound_buffer_unlock(HostDsBuffer *buffer, void *part1, uint32_t bytes1, void *part2,
                              uint32_t bytes2);
int host_dsound_buffer_set_position(HostDsBuffer *buffer, uint32_t position);
int host_dsound_buffer_position(HostDsBuffer *buffer, uint32_t *play);
int host_dsound_buffer_play(HostDsBuffer *buffer, int looping);
int host_dsound_buffer_stop(HostDsBuffer *buffer);
int host_dsound_buffer_playing(HostDsBuffer *buffer);
int host_dsound_buffer_set_volume(HostDsBuffer *buffer, int volume);
int host_dsound_buffer_volume(HostDsBuffer *buffer, int *volume);
int host_dsound_buffer_set_pan(HostDsBuffer *buffer, int pan);
int host_dsound_buffer_pan(HostDsBuffer *buffer, int *pan);
// Only for buffers made with HOST_DSBUF_CTRL_FREQUENCY; 0 restores the original rate.
int host_dsound_buffer_set_frequency(HostDsBuffer *buffer, int rate);
int host_dsound_buffer_frequency(HostDsBuffer *buffer, int *rate);
int host_dsound_buffer_lost(HostDsBuffer *buffer);
int host_dsound_buffer_restore(HostDsBuffer *buffer);
