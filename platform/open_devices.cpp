/*
 * Defines both shared pointers; static storage starts them as null.
 */
#include "platform/open_devices.h"

AudioDevice *g_audio;
Window *g_window;
