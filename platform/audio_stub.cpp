// Placeholder until the audio front exists: nothing can be open yet.
#include "platform/vesk_audio.h"

void vesk_audio_close(AudioDevice *) {}
