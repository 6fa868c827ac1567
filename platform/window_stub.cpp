// Placeholder until the window layer exists: nothing can be open yet.
#include "platform/vesk_window.h"

void vesk_gl_window_close(Window *) {}
