// The waveOut driver: the mixer's output played through the host's block-queue
// device. The audio thread mixes each fragment just before it queues it and
// waits for the fragment queued `mixahead` writes ago, so between mixahead - 1
// and mixahead fragments are queued at any time.
#include "platform/audio_driver.h"
#include "platform/host/host.h"
#include "platform/host/host_audio.h"
#include "platform/waveout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Shared by the application and the audio thread; its address is the device handle that open
// returns.
WaveOutState g_vesk_waveout;

// Waiting is counted in steps of 15 ms, so the time-out fires after 67 polls, at 1005 ms of
// requested sleep.
static const int WAVEOUT_TIMEOUT_MS = 1000;
static const int WAVEOUT_POLL_MS = 15;

// Drops the pointers without freeing them, so it may run only while the device is closed. The
// atomics are stored singly; memset is kept for the plain output record.
static void waveout_state_zero()
{
    WaveOutState *w = &g_vesk_waveout;
    w->device = nullptr;
    w->fragments_written.store(0);
    w->mixahead = 0;
    w->stop_request.store(0);
    w->memory_handle = nullptr;
    w->memory = nullptr;
    w->headers = nullptr;
    w->fragments = nullptr;
    w->fragment_bytes = 0;
    w->thread_running = 0;
    w->thread = nullptr;
    w->mutex = nullptr;
    w->accumulators = nullptr;
    memset(&w->output, 0, sizeof w->output);
}

// Prepares the ring's headers, then mixes, queues and waits until told to stop, and unprepares
// them on the way out. Open must have filled in the whole state before this starts.
static void vesk_waveout_thread(void *)
{
    WaveOutState *w = &g_vesk_waveout;
    vesk_log("Audio thread begin\n");
    for (int i = 0; i < WAVEOUT_FRAGMENTS; i++)
        w->headers[i].flags = HOST_WAVE_DONE;
    for (int i = 0; i < WAVEOUT_FRAGMENTS; i++) {
        HostWaveHeader *h = &w->headers[i];
        h->length = (uint32_t)w->fragment_bytes;
        // Fragments lie end to end: at 22050 Hz stereo one takes 344 * 2 = 688 bytes, so fragment
        // 3 starts at byte 2064.
        h->data = w->fragments + (size_t)i * (size_t)w->fragment_bytes;
        h->loops = 0;
        h->flags = 0;
        if (!host_waveout_prepare(w->device, h))
            vesk_log("Audio thread: Can't prepare header\n");
    }
    // A close straight after open may have asked for the stop already; then nothing is queued.
    if (!w->stop_request.load()) {
        int b = 0;
        for (;;) {
            // Counted before mixing, so the number includes the fragment now being made.
            w->fragments_written++;
            // The mixer writes straight into the queued memory, so the output pointer moves to a
            // new fragment each round. With at most 32 of the 64 fragments queued, this one is no
            // longer in use.
            w->output.output = w->headers[b].data;
            // Held for the mixing only, so sound calls from the application are not blocked while
            // this thread writes or sleeps.
            vesk_mutex_lock(w->mutex);
            vesk_mixer_mix(&w->output);
            vesk_mutex_unlock(w->mutex);
            if (!host_waveout_write(w->device, &w->headers[b]))
                vesk_log("Audio thread: Write error\n");
            b = (b + 1) % WAVEOUT_FRAGMENTS;
            // The first mixahead - 1 rounds skip the wait, which fills the queue at the start.
            if (w->fragments_written >= w->mixahead) {
                // b is already one past the fragment just written. With mixahead 8 and fragment 2
                // just written, b is 3 and the oldest is (3 - 8 + 64) % 64 = 59; adding the ring
                // size keeps the remainder from going negative.
                HostWaveHeader *oldest = &w->headers[(b - w->mixahead + WAVEOUT_FRAGMENTS) % WAVEOUT_FRAGMENTS];
                int waited = 0;
                // A stop is not looked at while waiting: close returns only once
                // this fragment is done, or the device was reset after the time-out.
                while (!(host_waveout_header_flags(oldest) & HOST_WAVE_DONE)) {
                    // A plain sleep of the operating system: these waits need no
                    // precision, and the library sleep's yield loop for its last
                    // millisecond made an idle driver cost some 5% of a core.
                    host_sleep_ms(WAVEOUT_POLL_MS);
                    waited += WAVEOUT_POLL_MS;
                    if (waited >= WAVEOUT_TIMEOUT_MS) {
                        host_waveout_reset(w->device);
                        vesk_log("Audio thread: Timeout on fragment %d\n", w->fragments_written.load());
                        // Starts a fresh time-out, as the loop still leaves only when the header
                        // reads done.
                        waited = 0;
                    }
                }
            }
            if (w->stop_request.load())
                break;
        }
    }
    // Must happen before the header memory is freed; release joins this thread first for that
    // reason.
    for (int i = 0; i < WAVEOUT_FRAGMENTS; i++)
        host_waveout_unprepare(w->device, &w->headers[i]);
    vesk_log("Audio thread end\n");
    w->stop_request.store(0);
}

// Closes whatever open or a failed open has made so far.
static void waveout_release()
{
    // The order matters: the thread is joined before the mutex, headers and accumulators it uses
    // go away, and the device is reset before its fragments are freed. Steps that a failed open
    // did not reach are skipped or get null.
    WaveOutState *w = &g_vesk_waveout;
    // Set only after the thread has started, so a failed open does not try to join one.
    if (w->thread_running) {
        w->stop_request.store(1);
        host_audio_thread_join(w->thread);
        w->thread = nullptr;
        w->thread_running = 0;
    }
    vesk_mutex_destroy(w->mutex);
    w->mutex = nullptr;
    host_waveout_reset(w->device);
    if (w->memory_handle) {
        // Memory that was allocated but could not be locked is freed without an unlock.
        if (w->memory)
            host_global_unlock(w->memory_handle);
        host_global_free(w->memory_handle);
    }
    w->memory_handle = nullptr;
    w->memory = nullptr;
    w->headers = nullptr;
    w->fragments = nullptr;
    host_waveout_close(w->device);
    free(w->accumulators);
    w->accumulators = nullptr;
    w->output.left = nullptr;
    w->output.right = nullptr;
    w->output.output = nullptr;
    // A null device is what open and close test for, so this marks the driver closed and lets it
    // be opened again.
    w->device = nullptr;
}

// Failures before the device is open return directly, as nothing is held yet; later ones go
// through waveout_release.
static AudioDevice *vesk_waveout_open(Window *)
{
    WaveOutState *w = &g_vesk_waveout;
    vesk_log("Opening waveOut audio...\n");
    if (w->device) {
        vesk_log("Audio already open\n");
        return nullptr;
    }
    // Comes after the open test, since zeroing a live state would lose its pointers.
    waveout_state_zero();
    HostWaveCaps caps;
    if (!host_waveout_caps(&caps)) {
        vesk_log("No audio device\n");
        return nullptr;
    }
    vesk_log("Found a %s\n", caps.name);

    MixOutput *o = &w->output;
    o->limit = vesk_option_int("sound-channels", 16);
    o->rate = vesk_option_int("sound-rate", 22050);
    // A fragment is 1/64 s rounded down to whole frames: 22050 / 64 gives 344.
    o->frames = o->rate / 64;
    o->bits16 = 0;
    // Converts milliseconds to fragments: the default 125 gives 125 * 64 / 1000 = 8. The product
    // is taken in 64 bits so that a huge option value can't overflow before the clamp to 1..32.
    int64_t mixahead = (int64_t)vesk_option_int("sound-mixahead", 125) * 64 / 1000;
    w->mixahead = (int)(mixahead < 1 ? 1 : mixahead > 32 ? 32 : mixahead);
    o->stereo = caps.channels == 2;
    int channels = o->stereo ? 2 : 1;

    vesk_log("Waveout rate: %d\n", o->rate);
    vesk_log("Waveout channels: %d\n", o->limit);
    vesk_log("Waveout mixahead: %d\n", w->mixahead * 1000 / 64);

    w->device = host_waveout_open(o->rate, channels, 8);
    if (!w->device) {
        vesk_log("Can't open waveOut\n");
        return nullptr;
    }

    // Samples are 8-bit, so a frame has one byte per channel.
    w->fragment_bytes = o->frames * channels;
    size_t header_bytes = sizeof(HostWaveHeader) * WAVEOUT_FRAGMENTS;
    w->memory_handle = host_global_alloc(header_bytes + (size_t)WAVEOUT_FRAGMENTS * (size_t)w->fragment_bytes);
    if (!w->memory_handle) {
        vesk_log("GlobalAlloc() failed\n");
        waveout_release();
        return nullptr;
    }
    w->memory = (unsigned char *)host_global_lock(w->memory_handle);
    if (!w->memory) {
        vesk_log("GlobalLock() failed\n");
        waveout_release();
        return nullptr;
    }
    w->headers = (HostWaveHeader *)w->memory;
    w->fragments = w->memory + header_bytes;
    for (int i = 0; i < WAVEOUT_FRAGMENTS; i++)
        w->headers[i].flags = 0;

    // One 32-bit accumulator per frame and channel: 344 stereo frames need 2752 bytes, with right
    // starting at byte 1376.
    w->accumulators = malloc((size_t)o->frames * (o->stereo ? 8 : 4));
    if (!w->accumulators) {
        vesk_log("malloc() failed\n");
        waveout_release();
        return nullptr;
    }
    o->left = (int32_t *)w->accumulators;
    o->right = o->stereo ? o->left + o->frames : nullptr;

    // Must exist before the thread starts, because the thread locks it for its first mix.
    w->mutex = vesk_mutex_create();
    if (!w->mutex) {
        vesk_log("Can't create mutex\n");
        waveout_release();
        return nullptr;
    }
    // The default stack: a log line alone needs more than a kilobyte here.
    w->thread = host_audio_thread_start(vesk_waveout_thread, nullptr);
    if (!w->thread) {
        vesk_log("Can't create thread\n");
        waveout_release();
        return nullptr;
    }
    // Tells waveout_release that there is a thread to stop and join.
    w->thread_running = 1;
    vesk_log("Audio opened!\n");
    return (AudioDevice *)w;
}

static void vesk_waveout_close(AudioDevice *)
{
    if (!g_vesk_waveout.device) {
        vesk_log("Can't close audio, not open\n");
        return;
    }
    vesk_log("Closing audio\n");
    waveout_release();
}

// Output here goes to a device, so blocks on request are refused.
static AudioDevice *vesk_waveout_open_readback(Window *, int, int)
{
    return nullptr;
}

static int vesk_waveout_update(AudioDevice *)
{
    return 1;
}

static const unsigned char *vesk_waveout_mix_readback(AudioDevice *)
{
    return nullptr;
}

// Every sound operation holds the mixer mutex against the audio thread.
struct WaveOutLock {
    // Kept as a copy so that the destructor unlocks the very mutex the constructor locked. While
    // the driver is closed it is null, and both calls do nothing.
    Mutex mutex;
    WaveOutLock() : mutex(g_vesk_waveout.mutex) { vesk_mutex_lock(mutex); }
    ~WaveOutLock() { vesk_mutex_unlock(mutex); }
};

// The handle is ignored: it points to the WaveOutState, while the mixer needs the output record
// inside it. The result is computed before the lock's destructor runs, so the whole mixer call is
// covered.
static Sound *waveout_sound_create(AudioDevice *, int bytes, const unsigned char *samples, int rate)
{
    WaveOutLock lock;
    return (Sound *)vesk_mixer_sound_create(&g_vesk_waveout.output, bytes, samples, rate);
}

static void waveout_sound_free(Sound *s)
{
    WaveOutLock lock;
    vesk_mixer_sound_free((MixerVoice *)s);
}

static int waveout_sound_play(Sound *s)
{
    WaveOutLock lock;
    return vesk_mixer_sound_play((MixerVoice *)s);
}

static int waveout_sound_set_rate(Sound *s, int rate)
{
    WaveOutLock lock;
    return vesk_mixer_sound_set_rate((MixerVoice *)s, rate);
}

static int waveout_sound_set_volume(Sound *s, int volume)
{
    WaveOutLock lock;
    return vesk_mixer_sound_set_volume((MixerVoice *)s, volume);
}

static int waveout_sound_set_pan(Sound *s, int pan)
{
    WaveOutLock lock;
    return vesk_mixer_sound_set_pan((MixerVoice *)s, pan);
}

static int waveout_sound_set_loop(Sound *s, int flag)
{
    WaveOutLock lock;
    return vesk_mixer_sound_set_loop((MixerVoice *)s, flag);
}

// Locked although it only reads, because the audio thread may be mixing the same voice.
static int waveout_sound_position(Sound *s)
{
    WaveOutLock lock;
    return vesk_mixer_sound_position((MixerVoice *)s);
}

// The lock keeps new data from landing in the middle of a mix, so a long write can delay the audio
// thread.
static int waveout_sound_write(Sound *s, int bytes, const unsigned char *data, int position)
{
    WaveOutLock lock;
    return vesk_mixer_sound_write((MixerVoice *)s, bytes, data, position);
}

// Positional, so the order must match AudioDriver and the readback driver's table.
AudioDriver g_vesk_waveout_driver = {
    vesk_waveout_open,        vesk_waveout_open_readback, vesk_waveout_close,
    vesk_waveout_update,      vesk_waveout_mix_readback,  waveout_sound_create,
    waveout_sound_free,       waveout_sound_play,         waveout_sound_set_rate,
    waveout_sound_set_volume, waveout_sound_set_pan,      waveout_sound_set_loop,
    waveout_sound_position,   waveout_sound_write,
};
