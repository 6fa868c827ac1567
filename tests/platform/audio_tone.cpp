// Plays a 2000 Hz tone for a second or more through one real-time audio
// driver into SDL's disk audio driver, then prints the recorded file's format
// as "rate channels encoding bits" for sox.
// usage: audio_tone waveout|dsound <output.raw>
#include "platform/audio_driver.h"
#include "platform/dsound.h"
#include "platform/host/host_audio.h"
#include "platform/vesk.h"
#include "platform/waveout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <sys/stat.h>

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "waveout") != 0 && strcmp(argv[1], "dsound") != 0)) {
        fprintf(stderr, "usage: audio_tone waveout|dsound <output.raw>\n");
        return 2;
    }
    int waveout = strcmp(argv[1], "waveout") == 0;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", argv[2], 1);
    setenv("VESK_OPTIONS", waveout ? "[dsnd:no]" : "[waveout:no]", 1);

    AudioDevice *device = vesk_audio_open(nullptr);
    const AudioDriver *wanted = waveout ? &g_vesk_waveout_driver : &g_vesk_dsound_driver;
    if (!device || g_vesk_audio_driver != wanted) {
        fprintf(stderr, "audio_tone: the %s driver did not open\n", argv[1]);
        return 1;
    }
    int rate, channels, bits;
    const char *encoding;
    if (waveout) {
        rate = g_vesk_waveout.output.rate;
        channels = g_vesk_waveout.output.stereo ? 2 : 1;
        bits = 8;
        encoding = "unsigned-integer";
    } else {
        host_dsound_format(((DsDevice *)device)->ds, &rate, &channels, &bits);
        encoding = "signed-integer";
    }
    // One second of 1000 cycles at 22050 Hz, played at twice that rate.
    std::vector<unsigned char> tone(22050);
    for (int i = 0; i < 22050; i++)
        tone[i] = (unsigned char)lrint(128.0 + 100.0 * sin(2.0 * M_PI * 1000.0 * i / 22050.0));
    Sound *sound = vesk_sound_create(device, (int)tone.size(), tone.data(), 0);
    if (!sound) {
        fprintf(stderr, "audio_tone: no sound\n");
        vesk_audio_close(device);
        return 1;
    }
    vesk_sound_set_loop(sound, 1);
    vesk_sound_set_rate(sound, 44100);
    vesk_sound_play(sound);
    // Until the recording holds 1.3 s (the check reads 0.3 s to 0.9 s of it),
    // however slowly a busy machine plays it; at most half a minute.
    long wanted_bytes = (long)rate * channels * (bits / 8) * 13 / 10;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct stat st;
        if (stat(argv[2], &st) == 0 && st.st_size >= wanted_bytes)
            break;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 30) {
            fprintf(stderr, "audio_tone: the recording stayed short of 1.3 s\n");
            break;
        }
        vesk_sleep(0, 10000);
    }
    vesk_sound_free(sound);

    vesk_audio_close(device);
    printf("%d %d %s %d\n", rate, channels, encoding, bits);
    return 0;
}
