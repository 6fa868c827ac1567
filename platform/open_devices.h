// The window and the audio device the game has open (null when none), so that
// whatever has to close them in a hurry, or draw a frame while loading, finds them.
#pragma once

struct Window;
struct AudioDevice;

extern Window *g_window;
extern AudioDevice *g_audio;
