// Plays a 2000 Hz tone for a little over a second through one real-time audio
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
#include <vector>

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
    vesk_sleep(1, 300000);
    vesk_sound_free(sound);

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
    vesk_audio_close(device);
    printf("%d %d %s %d\n", rate, channels, encoding, bits);
    return 0;
}
