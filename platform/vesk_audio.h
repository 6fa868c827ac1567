// The audio front: devices and sounds over interchangeable drivers.
#pragma once

struct AudioDevice;

void vesk_audio_close(AudioDevice *device);
